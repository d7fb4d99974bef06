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
    if (file->f_fp == nullptr || !file->readable || file->f_univ_newline || file->f_buf != nullptr) {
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
        std::size_t begin = 0;
        for (int i = 0; i < count && !failed; ++i) {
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
