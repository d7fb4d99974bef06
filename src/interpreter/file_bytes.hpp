// A log's bytes read and its values written past the file objects' methods,
// where nobody can tell: on 2.7 straight through the file's FILE*, as its
// own methods do; on 3.x through the file descriptor beneath the standard io
// objects for the read, and through the output's own write method, with a
// text made without the interpreter's formatting, for the values.
#pragma once

#include "bytes/log_bytes.hpp"
#include "bytes/log_scan.hpp"
#include "interpreter/capabilities.hpp"
#include "interpreter/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tallyspan {

// A descriptor of our own, closed with its holder.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A log as a fast read takes it in (bytes::BlockIntake), where a regular
// file lets its bytes go: a descriptor of our own is kept, through which
// the lines are read again should anything need them after all (a parser
// or get_start_time that is not this module's, a locale that changed).
// What is read again is checked against what the first read recorded, and
// a log that differs raises the error of a log changed under the
// conversion. Otherwise (a pipe, say, or too few descriptors free) the
// bytes are kept whole.
class LogIntake {
public:
    // What the scan looks for, and whether the bytes may be let go where
    // the file can be read again: where a later step is already known to
    // need them, they are kept, so that they need not be read twice.
    // The output's path, if it is a plain one, lets the bytes be kept when
    // it names the log itself, which opening it for writing will empty.
    // `log_name` (the conversion's input_file) names the log in errors.
    void prepare(bytes::Span iteration_marker, bytes::Span start_marker, bool may_let_go,
                 PyObject* output_path, PyObject* log_name);
    // The read starts on `fd` at byte `start` (-1 where it cannot be
    // told): a regular file can be read again from there; the bytes of
    // anything else are kept.
    void begin(int fd, std::int64_t start);
    // The copy of the read's descriptor, taken where enough descriptors are
    // free (-1 otherwise), which another thread cannot close under the read.
    int copy() const { return copy_.get(); }
    // Where the next read puts its bytes, and how many fit; that read's
    // bytes arrived; the read is at the end of the file. Each raises
    // MemoryError when what is kept does not fit.
    char* room(std::size_t& size);
    void filled(std::size_t size);
    void finish();
    // A read that was declined half-way: nothing of it stays.
    void reset();

    const bytes::LogScan& scan() const { return intake_->scan(); }

    // The log's raw lines again, from iteration line `first` on (the first
    // of a checkpoint's stretch, or 0 from the log's beginning), which
    // begins at byte `offset`; each valid until the next. Only bytes that
    // the read took are read again: lines appended since do not count.
    // Where they were let go, each iteration line is checked against what
    // the scan recorded of it, and the end against where the read ended
    // and the number of iteration lines; a difference raises the error of
    // a log changed under the conversion.
    class Lines {
    public:
        Lines(const LogIntake& log, std::size_t first, std::uint64_t offset);
        bool next(bytes::Span& line);
        // The next iteration line, and its index.
        bool next_iteration(bytes::Span& line, std::size_t& index);

    private:
        bool next_line(bytes::Span& line, std::uint64_t& offset);
        bool read_more();
        [[noreturn]] void changed() const;

        const LogIntake& log_;
        bytes::Span marker_;
        std::size_t iteration_;      // the index of the next iteration line
        bool is_iteration_ = false;  // whether the last line was one
        std::uint64_t next_offset_;  // of the first byte not yet read
        bytes::Block block_;
        std::size_t at_ = 0;  // in the block, or in the kept bytes
        bool ended_ = false;
    };

private:
    std::string iteration_marker_;
    std::string start_marker_;
    std::string output_path_;  // empty when it is not a plain path
    Ref log_name_;
    bool may_let_go_ = false;
    std::optional<bytes::BlockIntake> intake_;
    Descriptor copy_;
    std::int64_t start_ = 0;
};

// f.readlines() on the interpreter's own input file, into `log`: the same
// bytes and the same errors. Declines (false), having changed nothing,
// where the method would do anything else, or anything that can be told
// apart.
// - 2.7: the same reads (until one comes back short and the file reports no
//   error); a read that a signal interrupted runs the Python handlers, ends
//   with what they raise, and otherwise goes on. Declines for what is not
//   the interpreter's own file, a closed, unreadable or universal-newline
//   file, or one with read-ahead from iteration.
// - 3.x: read(2) on the descriptor to its end, an OSError from errno on
//   failure, as FileIO reads. Only the standard BufferedReader over the
//   standard FileIO qualifies, open, blocking, seekable, with nothing
//   buffered that the descriptor has passed, and with no attribute of its
//   own in the way of the methods that readlines() uses. The interpreter
//   lock is left around each read(2), as the method leaves it, where the
//   read goes through the log's own copy of the descriptor. A read that a
//   signal interrupts is undone (the descriptor is put back where it was)
//   and declined, so that the handlers run where the method runs them.
bool read_all(PyObject* f, LogIntake& log);

// The path that `object` names, when it is an exact byte string (2.7's
// `str`) or an exact 3.x `str`, encoded as the file system takes it, with no
// Python code run; otherwise false.
bool plain_path(PyObject* object, std::string& path);

// Whether the lines of a log are classified for strip() and split() by
// bytes::is_space() alone: always on 3.x, whose byte strings ignore the
// locale; on 2.7 while the locale's whitespace is those six bytes.
bool line_whitespace_is_plain();

// Whether write_texts() can hand the values to `out`: on 2.7 the
// interpreter's own file object, open for writing; on 3.x any object, for
// there each value goes to its `write` method.
bool is_writable_file(PyObject* out);

// out.write(text) for each of `count` texts in turn (text i ends at
// ends[i]).
// - 2.7, on the interpreter's own file object, as its method does it: the
//   print statement's soft space cleared, one fwrite of each whole text
//   through the file's FILE*, the first failure an IOError from errno that
//   ends the writes, and the method's errors for a closed or unwritable
//   file. Only the interpreter lock is taken once for them all, not once
//   each. No Python code runs.
// - 3.x: `write_name` looked up on `out` and called with the text as a
//   `str`, once per text, as the statement does; each call may run any
//   Python code (writes_run_python_code).
void write_texts(PyObject* out, PyObject* write_name, const char* texts, const std::uint16_t* ends,
                 int count);
inline constexpr bool writes_run_python_code = !capability::file_pointer_files;

// The bytes of an exact byte string.
inline bytes::Span span_of(PyObject* exact_bytes) {
    const char* text = PyBytes_AS_STRING(exact_bytes);
    return {text, text + PyBytes_GET_SIZE(exact_bytes)};
}

// A byte string of these bytes.
Ref bytes_object(bytes::Span text);

}  // namespace tallyspan
