// The fast path of tallyspan(input_file, output_file).
//
// It runs the conversion's statements in their order, with the same calls
// where anybody could see them (open, __enter__, __exit__, the year, the
// start time, close), and does on bytes only what no caller can tell apart:
// - with the interpreter's own input file, the log is read as its
//   readlines() reads it, but kept as one block of bytes instead of a list
//   of line objects;
// - with this module's own get_start_time, which only strips and searches
//   lines until the start marker, it is handed the marker line alone;
// - for each iteration line, with this module's own parser, standard
//   Timestamps, an exact int year and the interpreter's own output file,
//   the line is parsed, measured and written straight from its bytes.
// Whatever is irregular goes through the conversion's own steps, for that
// line or from that point on, so every error comes from one place.
#include "conversion.hpp"
#include "fast_paths.hpp"
#include "ops.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tallyspan {
namespace {

// The bytes of the whole log.
class LogText {
public:
    LogText() = default;
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;
    ~LogText() { std::free(data_); }

    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    // Room for at least `more` bytes after the end.
    char* reserve(std::size_t more) {
        if (capacity_ - size_ < more) {
            std::size_t wanted = capacity_ * 2 > size_ + more ? capacity_ * 2 : size_ + more;
            char* grown = data_ == nullptr ? allocate(wanted)
                                           : static_cast<char*>(std::realloc(data_, wanted));
            // Raised where it happens, so that it leaves the `with`
            // statement through __exit__ like any error of the read.
            if (grown == nullptr) {
                PyErr_NoMemory();
                throw PythonError{};
            }
            data_ = grown;
            capacity_ = wanted;
        }
        return data_ + size_;
    }
    std::size_t room() const { return capacity_ - size_; }
    void grow(std::size_t added) { size_ += added; }

private:
    // A large log is read into huge pages where the system offers them:
    // faulting in a few hundred megabytes 4 KiB at a time costs more than
    // reading them.
    static char* allocate(std::size_t& size) {
        constexpr std::size_t huge_page = std::size_t{2} << 20;
        if (size < huge_page) return static_cast<char*>(std::malloc(size));
        size = (size + huge_page - 1) & ~(huge_page - 1);
        void* block = std::aligned_alloc(huge_page, size);
        if (block != nullptr) madvise(block, size, MADV_HUGEPAGE);
        return static_cast<char*>(block);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

PyFileObject* as_file(PyObject* object) { return reinterpret_cast<PyFileObject*>(object); }

// The file methods' error for a file that has been closed.
[[noreturn]] void raise_closed_file() {
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed file");
    throw PythonError{};
}

// The interpreter's file methods leave the interpreter lock while they wait
// for the file, counting the sections so that a close from another thread
// waits for them.
class FileSection {
public:
    explicit FileSection(PyFileObject* file) : file_(file), state_(nullptr) {
        ++file_->unlocked_count;
        state_ = PyEval_SaveThread();
    }
    FileSection(const FileSection&) = delete;
    FileSection& operator=(const FileSection&) = delete;
    ~FileSection() {
        PyEval_RestoreThread(state_);
        --file_->unlocked_count;
    }

private:
    PyFileObject* file_;
    PyThreadState* state_;
};

// f.readlines() on the interpreter's own file object, keeping the bytes:
// the same reads (until one comes back short and the file reports no
// error) and the same errors. A read that a signal interrupted runs the
// Python handlers, ends with what they raise, and otherwise goes on.
// Declines (false) where the method would do anything else: a closed,
// unreadable or universal-newline file, or one with read-ahead from
// iteration.
bool read_all(PyObject* f, LogText& text) {
    if (!PyFile_CheckExact(f)) return false;
    PyFileObject* file = as_file(f);
    if (file->f_fp == nullptr || !file->readable || file->f_univ_newline || file->f_buf != nullptr) {
        return false;
    }
    // The size is only a first guess for the buffer: pipes and growing
    // files are read to their end all the same.
    struct stat status;
    std::size_t guess = 64 * 1024;
    if (fstat(fileno(file->f_fp), &status) == 0 && S_ISREG(status.st_mode)) {
        guess = static_cast<std::size_t>(status.st_size) + 1;
    }
    text.reserve(guess);
    for (;;) {
        if (text.room() == 0) text.reserve(text.size());
        const std::size_t wanted = text.room();
        char* into = text.reserve(wanted);
        std::size_t got;
        int error = 0;
        bool failed;
        {
            FileSection section(file);
            errno = 0;
            got = std::fread(into, 1, wanted, file->f_fp);
            failed = got < wanted && std::ferror(file->f_fp);
            error = errno;
        }
        text.grow(got);
        if (got == wanted) continue;
        if (!failed) return true;
        if (error == EINTR) {
            check_signals();
            // A handler may have closed the file; the method would then
            // read from nothing.
            if (file->f_fp == nullptr) raise_closed_file();
            std::clearerr(file->f_fp);
            continue;
        }
        errno = error;
        PyErr_SetFromErrno(PyExc_IOError);
        std::clearerr(file->f_fp);
        throw PythonError{};
    }
}

// out.write(text) on the interpreter's own file object, as its method does
// it: one write of the whole text through the file's FILE*, the print
// statement's soft space cleared, and an IOError from errno on failure.
// Declines where the method would raise before writing.
bool write_text(PyObject* out, const char* text, std::size_t size) {
    PyFileObject* file = as_file(out);
    if (file->f_fp == nullptr || !file->writable) return false;
    file->f_softspace = 0;
    bool failed;
    int error;
    {
        FileSection section(file);
        errno = 0;
        const std::size_t written = std::fwrite(text, 1, size, file->f_fp);
        failed = written != size || std::ferror(file->f_fp);
        error = errno;
    }
    if (failed) {
        errno = error;
        PyErr_SetFromErrno(PyExc_IOError);
        std::clearerr(file->f_fp);
        throw PythonError{};
    }
    return true;
}

Ref line_object(bytes::Span line) {
    return Ref::steal(PyString_FromStringAndSize(line.begin, static_cast<Py_ssize_t>(line.size())));
}

// The list that readlines() would have returned for these bytes.
Ref line_list(bytes::Span text) {
    Ref lines = Ref::steal(PyList_New(0));
    for (const char* at = text.begin; at != text.end;) {
        const bytes::Span line = bytes::line_at(at, text.end);
        Ref item = line_object(line);
        check(PyList_Append(lines.get(), item.get()));
        at = line.end;
    }
    return lines;
}

// The lines that the module's own get_start_time would look at and act
// on: it strips and searches every line up to the first that holds the
// marker, which it parses, and stops. The marker holds no whitespace at
// either end, so it is in a stripped line exactly when it is in the line.
Ref start_candidates(const LogText& text) {
    const Constants& c = constants();
    Ref candidates = Ref::steal(PyList_New(0));
    const char* hit = bytes::find({text.begin(), text.end()}, span_of(c.start_marker));
    if (hit == nullptr) return candidates;
    const void* previous_end =
        memrchr(text.begin(), '\n', static_cast<std::size_t>(hit - text.begin()));
    const char* line_start =
        previous_end != nullptr ? static_cast<const char*>(previous_end) + 1 : text.begin();
    Ref line = line_object(bytes::line_at(line_start, text.end()));
    check(PyList_Append(candidates.get(), line.get()));
    return candidates;
}

// "%f\n" % elapsed_seconds for the time difference of two standard
// Timestamps, where total_seconds() is the microseconds divided by one
// million as the interpreter's long division does it.
std::size_t elapsed_text(std::int64_t microseconds, char* out) {
    if (std::size_t size = bytes::format_elapsed(microseconds, out)) return size;
    Ref numerator = Ref::steal(PyLong_FromLongLong(microseconds));
    Ref denominator = Ref::steal(PyLong_FromLong(1000000));
    Ref seconds = Ref::steal(PyNumber_TrueDivide(numerator.get(), denominator.get()));
    char* formatted = PyOS_double_to_string(PyFloat_AS_DOUBLE(seconds.get()), 'f', 6, 0, nullptr);
    if (formatted == nullptr) throw PythonError{};
    const std::size_t size = std::strlen(formatted);
    std::memcpy(out, formatted, size);
    out[size] = '\n';
    PyMem_Free(formatted);
    return size + 1;
}

// How far one search for the iteration marker reaches, at most.
constexpr std::size_t search_stretch = std::size_t{1} << 20;

class FastLoop {
public:
    FastLoop(Body& body, const Scope& scope, LoopState& state)
        : body_(body), scope_(scope), state_(state) {
        start_known_ = standard_moment(state.start_datetime, start_);
        last_known_ = start_known_;
        last_ = start_;
        out_is_file_ = PyFile_CheckExact(state.out);
    }

    void run(const LogText& text) {
        const Constants& c = constants();
        const bytes::Span marker = span_of(c.iteration_marker);
        for (const char* at = text.begin(); at != text.end();) {
            body_.at(loop_line);
            check_signals();
            // A handler may have changed the locale, and with it what
            // strip() removes: the lines left go the generic way.
            if (!bytes::whitespace_is_plain()) {
                make_last_dt();
                Ref rest = line_list({at, text.end()});
                convert_lines(body_, scope_, rest.get(), state_);
                return;
            }
            // The lines before the next one that holds the marker give
            // nothing: one search passes them all, a stretch of whole lines
            // at a time, so that signals are still checked often.
            const char* stretch_end = text.end();
            if (static_cast<std::size_t>(text.end() - at) > search_stretch) {
                stretch_end = bytes::line_at(at + search_stretch, text.end()).end;
            }
            const char* hit = bytes::find({at, stretch_end}, marker);
            if (hit == nullptr) {
                at = stretch_end;
                continue;
            }
            const void* previous_end = memrchr(at, '\n', static_cast<std::size_t>(hit - at));
            const char* line_start =
                previous_end != nullptr ? static_cast<const char*>(previous_end) + 1 : at;
            const bytes::Span raw = bytes::line_at(line_start, text.end());
            at = raw.end;
            const bytes::Span line = bytes::strip(raw);
            if (!convert_directly(line)) convert_generically(line);
        }
        body_.at(loop_line);
    }

private:
    // The whole of lines 56 to 65 on the line's bytes, or false, before
    // anything was written, when any object is not the one it must be.
    bool convert_directly(bytes::Span line) {
        if (!start_known_ || !last_known_ || !out_is_file_) return false;
        PyObject* year = state_.log_created_year.get();
        bytes::Moment moment;
        if (!parse(line, year, moment)) return false;
        Ref raised_year;
        if (moment.month < last_.month) {
            // The in-place addition of 1 to an exact int, short of overflow.
            const long value = PyInt_AS_LONG(year);
            if (value == LONG_MAX) return false;
            raised_year = Ref::steal(PyInt_FromLong(value + 1));
            if (!parse(line, raised_year.get(), moment)) return false;
        }
        char text[64];
        body_.at(write_line);
        const std::size_t size = elapsed_text(bytes::microseconds_between(moment, start_), text);
        if (!write_text(state_.out, text, size)) return false;
        if (raised_year) state_.log_created_year = std::move(raised_year);
        last_ = moment;
        state_.last_dt = Ref{};
        return true;
    }

    // The parser as the conversion would call it (line 56, or 61 after a
    // rollover): looked up anew in the namespace, and read directly only
    // while it is this module's own.
    // The lookup is made only where it cannot run Python code, so that
    // nobody sees it, and what it found is used before anything else runs.
    bool parse(bytes::Span line, PyObject* year, bytes::Moment& moment) {
        PyObject* parser = nullptr;
        return peek(scope_.globals, constants().name_of(Entry::extract_datetime_from_line), parser) &&
               parser != nullptr && is_own_function(parser, Entry::extract_datetime_from_line) &&
               read_moment(scope_of_own_function(parser), line, year, moment);
    }

    // The generic steps need the previous Timestamp as an object.
    void make_last_dt() {
        if (!state_.last_dt) state_.last_dt = new_standard_datetime(last_);
    }

    void convert_generically(bytes::Span line) {
        make_last_dt();
        Ref line_text = line_object(line);
        convert_iteration_line(body_, scope_, line_text.get(), state_);
        last_known_ = standard_moment(state_.last_dt.get(), last_);
    }

    Body& body_;
    const Scope& scope_;
    LoopState& state_;
    bytes::Moment start_{};
    bytes::Moment last_{};
    bool start_known_ = false;
    bool last_known_ = false;
    bool out_is_file_ = false;
};

}  // namespace

Ref fast_tallyspan(Body& body, const Scope& scope, PyObject* const* arguments) {
    const Constants& c = constants();
    PyObject* const input_file = arguments[0];
    PyObject* const output_file = arguments[1];

    // Under a locale whose whitespace is not the usual six bytes, strip()
    // would remove what the byte reading keeps: every step declines.
    const bool plain_whitespace = bytes::whitespace_is_plain();
    LogText text;
    bool have_text = false;
    Ref lines;
    const bool read = run_input_stage(body, scope, input_file, [&](PyObject* f) {
        have_text = plain_whitespace && read_all(f, text);
        if (!have_text) lines = call_method(f, c.readlines);
    });

    Ref log_created_year = get_year(body, scope, input_file);

    body.at(48);
    Ref start_function = lookup_global(scope, c.name_of(Entry::get_start_time));
    if (!read) raise_unbound_lines();
    if (have_text && !is_own_function(start_function.get(), Entry::get_start_time)) {
        // Somebody else's get_start_time sees the list, and may change it.
        lines = line_list({text.begin(), text.end()});
        text.release();
        have_text = false;
    }
    Ref start_datetime = call(start_function.get(),
                              {have_text ? start_candidates(text).get() : lines.get(),
                               log_created_year.get()});

    assert_start_time(body, start_datetime.get());

    Ref out = open_output(body, output_file);
    LoopState state{std::move(log_created_year), Ref::borrow(start_datetime.get()),
                    start_datetime.get(), out.get()};
    if (have_text) {
        FastLoop(body, scope, state).run(text);
    } else {
        convert_lines(body, scope, lines.get(), state);
    }

    return close_output(body, out.get());
}

}  // namespace tallyspan
