// The fast steps of tallyspan(input_file, output_file), on the log's bytes:
// - with the interpreter's own input file, the log is read as its
//   readlines() reads it, but kept as one block of bytes instead of a list
//   of line objects;
// - with this module's own get_start_time, which only strips and searches
//   lines until the start marker, it is handed the marker line alone;
// - for each iteration line, with this module's own parser, standard
//   Timestamps, an exact int year and the interpreter's own output file,
//   the line is parsed, measured and written straight from its bytes.
// Whatever is irregular goes through the conversion's own statements, for
// that line or from that point on, so every error comes from one place.
//
// Under a locale whose whitespace is not the usual six bytes, strip() would
// remove what the byte reading keeps: every step declines.
#include "bodies/fast_steps.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/ops.hpp"

#include <cstring>

namespace tallyspan::fast {
namespace {

// "%f\n" % elapsed_seconds for the time difference of two standard
// Timestamps, where total_seconds() is the microseconds divided by one
// million as the interpreter's long division does it.
std::size_t elapsed_text(std::int64_t microseconds, char* out) {
    if (std::size_t size = bytes::format_elapsed(microseconds, out)) return size;
    Ref numerator = Ref::steal(PyLong_FromLongLong(microseconds));
    Ref denominator = Ref::steal(PyLong_FromLong(1000000));
    Ref seconds = Ref::steal(PyNumber_TrueDivide(numerator.get(), denominator.get()));
    char* formatted = PyOS_double_to_string(PyFloat_AS_DOUBLE(seconds.get()), 'f', 6, 0, nullptr);
    if (formatted == nullptr) throw_pending();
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
            body_.at(source_line::loop);
            check_signals();
            // A handler may have changed the locale, and with it what
            // strip() removes: the lines left go the generic way.
            if (!bytes::whitespace_is_plain()) {
                make_last_dt();
                Ref rest = line_list({at, text.end()});
                convert_list(body_, scope_, rest, state_);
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
        body_.at(source_line::loop);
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
        body_.at(source_line::write);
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
        Ref line_text = bytes_object(line);
        convert_iteration_line(body_, scope_, line_text, state_);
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

bool read_lines(Borrowed f, LogLines& lines) {
    if (!enabled || !bytes::whitespace_is_plain() || !read_all(f.get(), lines.text())) return false;
    lines.hold_bytes();
    return true;
}

// The lines that the module's own get_start_time would look at and act
// on: it strips and searches every line up to the first that holds the
// marker, which it parses, and stops. The marker holds no whitespace at
// either end, so it is in a stripped line exactly when it is in the line.
Ref start_candidates(const LogLines& lines, Borrowed start_function) {
    if (!lines.in_bytes() || !is_own_function(start_function.get(), Entry::get_start_time)) {
        return Ref{};
    }
    const LogText& text = lines.text();
    Ref candidates = Ref::steal(PyList_New(0));
    const char* hit = bytes::find(text.span(), span_of(constants().start_marker));
    if (hit == nullptr) return candidates;
    const void* previous_end =
        memrchr(text.begin(), '\n', static_cast<std::size_t>(hit - text.begin()));
    const char* line_start =
        previous_end != nullptr ? static_cast<const char*>(previous_end) + 1 : text.begin();
    Ref line = bytes_object(bytes::line_at(line_start, text.end()));
    check(PyList_Append(candidates.get(), line.get()));
    return candidates;
}

bool convert_lines(Body& body, const Scope& scope, LogLines& lines, LoopState& state) {
    if (!lines.in_bytes()) return false;
    FastLoop(body, scope, state).run(lines.text());
    return true;
}

}  // namespace tallyspan::fast
