// The 2.7 interpreter's own file objects read and written straight through
// their FILE*, as their methods read and write them.
#include "interpreter/file_bytes.hpp"
#include "interpreter/ops.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace tallyspan {
namespace {

PyFileObject* as_file(PyObject* object) { return reinterpret_cast<PyFileObject*>(object); }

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

}  // namespace

bool read_all(PyObject* f, LogIntake& log) {
    if (!PyFile_CheckExact(f)) return false;
    PyFileObject* file = as_file(f);
    if (file->f_fp == nullptr || !file->readable || file->f_univ_newline ||
        file->f_buf != nullptr) {
        return false;
    }
    // The read starts at the stream's position, which counts what it has
    // buffered already (-1 where the file cannot seek).
    log.begin(fileno(file->f_fp), std::ftell(file->f_fp));
    for (;;) {
        std::size_t wanted = 0;
        char* into = log.room(wanted);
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
        log.filled(got);
        if (got == wanted) continue;
        if (!failed) {
            log.finish();
            return true;
        }
        if (error == EINTR) {
            check_signals();
            // A handler may have closed the file; the method would then
            // read from nothing.
            if (file->f_fp == nullptr) raise(PyExc_ValueError, "I/O operation on closed file");
            std::clearerr(file->f_fp);
            continue;
        }
        std::clearerr(file->f_fp);
        raise_errno(PyExc_IOError, error);
    }
}

bool plain_path(PyObject* object, std::string& path) {
    if (!PyString_CheckExact(object)) return false;
    path.assign(PyString_AS_STRING(object), static_cast<std::size_t>(PyString_GET_SIZE(object)));
    return path.find('\0') == std::string::npos;
}

bool line_whitespace_is_plain() { return bytes::whitespace_is_plain(); }

namespace {

// Whether one fwrite of `size` bytes does to the stream what fwrites of
// its pieces (of a value each, 64 bytes at most) in turn do, up to the
// first that fails: glibc copies into a fully buffered stream's buffer
// what fits, writes the buffer out when full, and copies on; only a rest
// of a whole buffer or more after that would go to the descriptor at once,
// which a piece never is. A line-buffered stream (a terminal) writes out
// each line, and one whose buffer is not made yet may become one.
bool copied_alike_whole(FILE* stream, std::size_t size) {
#if defined(__GLIBC__)
    // The flags of struct _IO_FILE, fixed by glibc's ABI (libio.h, which
    // glibc no longer installs).
    constexpr int unbuffered = 0x0002;
    constexpr int line_buffered = 0x0200;
    const std::size_t buffer = static_cast<std::size_t>(stream->_IO_buf_end - stream->_IO_buf_base);
    return stream->_IO_buf_base != nullptr && stream->_mode <= 0 &&
           (stream->_flags & (line_buffered | unbuffered)) == 0 && buffer >= 128 &&
           size < buffer;
#else
    (void)stream;
    (void)size;
    return false;
#endif
}

}  // namespace

bool is_writable_file(PyObject* out) {
    return PyFile_CheckExact(out) && as_file(out)->f_fp != nullptr && as_file(out)->writable;
}

void write_texts(PyObject* out, PyObject*, const char* texts, const std::uint16_t* ends,
                 int count) {
    PyFileObject* file = as_file(out);
    // The method's own errors, before it writes.
    if (file->f_fp == nullptr) raise(PyExc_ValueError, "I/O operation on closed file");
    if (!file->writable) raise(PyExc_IOError, "File not open for writing");
    bool failed = false;
    int error = 0;
    {
        FileSection section(file);
        // The stream's own lock once for the stretch, not twice a value: a
        // write of another thread's waits for the stretch, as it would wait
        // for any one write.
        flockfile(file->f_fp);
        const std::size_t total = ends[count - 1];
        const bool whole = copied_alike_whole(file->f_fp, total);
        if (whole) {
            file->f_softspace = 0;
            errno = 0;
            failed = fwrite_unlocked(texts, 1, total, file->f_fp) != total ||
                     ferror_unlocked(file->f_fp);
            error = errno;
        }
        std::size_t begin = 0;
        for (int i = 0; i < count && !whole && !failed; ++i) {
            file->f_softspace = 0;
            const std::size_t size = ends[i] - begin;
            errno = 0;
            const std::size_t written = fwrite_unlocked(texts + begin, 1, size, file->f_fp);
            failed = written != size || ferror_unlocked(file->f_fp);
            error = errno;
            begin = ends[i];
        }
        funlockfile(file->f_fp);
    }
    if (failed) {
        std::clearerr(file->f_fp);
        raise_errno(PyExc_IOError, error);
    }
}

}  // namespace tallyspan
