// A log's bytes read and its values written past the file objects' methods,
// where nobody can tell: on 2.7 straight through the file's FILE*, as its
// own methods do; on 3.x through the file descriptor beneath the standard io
// objects for the read, and through the output's own write method, with a
// text made without the interpreter's formatting, for the values.
#pragma once

#include "bytes/log_bytes.hpp"
#include "interpreter/capabilities.hpp"
#include "interpreter/ref.hpp"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tallyspan {

// The bytes of a whole log, read in one block.
class LogText {
public:
    LogText() = default;
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;
    ~LogText() { std::free(data_); }

    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    bytes::Span span() const { return {begin(), end()}; }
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
            if (grown == nullptr) raise_no_memory();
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

// f.readlines() on the interpreter's own input file, keeping the bytes: the
// same bytes and the same errors. Declines (false), having changed nothing,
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
//   own in the way of the methods that readlines() uses. A read that a
//   signal interrupts is undone (the descriptor is put back where it was)
//   and declined, so that the handlers run where the method runs them.
bool read_all(PyObject* f, LogText& text);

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

// The list that readlines() would have returned for these bytes.
Ref line_list(bytes::Span text);

}  // namespace tallyspan
