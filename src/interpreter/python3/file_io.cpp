// The standard io objects of a 3.x interpreter, read past their methods
// where nobody can tell, and the values of a conversion handed to the
// output's own write method.
//
// What the cached `open` gives for "rb" is a BufferedReader over a FileIO.
// Its readlines() takes lines from the buffer until a read of the FileIO's
// descriptor comes back empty; with exact standard types every step of
// that is C code that runs no Python code (the FileIO's read retries an
// interrupted read after running the signal handlers). So where nothing
// stands in the way, reading the descriptor to its end gives the same
// bytes and the same errors.
#include "interpreter/file_bytes.hpp"
#include "interpreter/lookup.hpp"
#include "interpreter/python3/standard_io.hpp"
#include "interpreter/text_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tallyspan {
namespace {

// The type's own method `name` called on `object`, whatever the instance
// holds; empty, with nothing pending, when it fails.
Ref call_type_method(PyObject* object, const char* name) {
    Ref method = Ref::steal_or_null(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), name));
    Ref result = method ? Ref::steal_or_null(PyObject_CallOneArg(method.get(), object)) : Ref{};
    if (!result) PyErr_Clear();
    return result;
}

Ref interned(const char* name) { return Ref::steal_or_null(PyUnicode_InternFromString(name)); }

// The descriptor beneath `f`, a BufferedReader, when reading it to its end
// gives what f.readlines() gives, and where the read starts; otherwise -1.
int descriptor_to_read(PyObject* f, off_t& start) {
    if (!is_standard_io(f, "_io.BufferedReader")) return -1;
    Ref readlines = interned("readlines");
    Ref readinto = interned("readinto");
    Ref tell = interned("tell");
    Ref raw_name = interned("raw");
    if (!readlines || !readinto || !tell || !raw_name) {
        PyErr_Clear();
        return -1;
    }
    // f.readlines, and the readinto and tell of the FileIO beneath that its
    // readline and tell call, are the types' own.
    if (!attribute_is_the_type_s(f, readlines.get())) return -1;
    // `raw` is a member of the type, which an instance cannot hide.
    Ref raw = Ref::steal_or_null(PyObject_GetAttr(f, raw_name.get()));
    if (!raw) {
        PyErr_Clear();
        return -1;
    }
    if (!is_standard_io(raw.get(), "_io.FileIO") ||
        !attribute_is_the_type_s(raw.get(), readinto.get()) ||
        !attribute_is_the_type_s(raw.get(), tell.get())) {
        return -1;
    }
    // A closed file fails these calls, and then the method raises.
    Ref readable = call_type_method(raw.get(), "readable");
    Ref fileno = call_type_method(raw.get(), "fileno");
    if (!readable || readable.get() != Py_True || !fileno || !PyLong_CheckExact(fileno.get())) {
        return -1;
    }
    const long fd = PyLong_AsLong(fileno.get());
    if (fd < 0 || fd > INT_MAX) {
        PyErr_Clear();
        return -1;
    }
    // A non-blocking descriptor makes the method return what it has.
    const int flags = fcntl(static_cast<int>(fd), F_GETFL);
    if (flags == -1 || (flags & O_NONBLOCK) != 0) return -1;
    // The reader's position is the descriptor's when nothing that the
    // descriptor has passed waits in the buffer (it fails where the file
    // cannot seek).
    Ref position = call_type_method(f, "tell");
    if (!position) return -1;
    const long long at = PyLong_AsLongLong(position.get());
    if (at == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return -1;
    }
    start = lseek(static_cast<int>(fd), 0, SEEK_CUR);
    if (start == -1 || start != at) return -1;
    return static_cast<int>(fd);
}

}  // namespace

bool read_all(PyObject* f, LogIntake& log) {
    off_t start = 0;
    const int fd = descriptor_to_read(f, start);
    if (fd < 0) return false;
    log.begin(fd, start);
    // The method holds the reader's own lock while it reads, so that no
    // other thread can close the file meanwhile, and leaves the
    // interpreter's around each read(2). Through our own copy of the
    // descriptor, which no other thread can close, the interpreter lock is
    // left the same way; where there is no copy it is kept instead.
    const int via = log.copy() >= 0 ? log.copy() : fd;
    for (;;) {
        std::size_t room = 0;
        char* into = log.room(room);
        ssize_t got;
        int error;
        if (via != fd) {
            Py_BEGIN_ALLOW_THREADS
            got = read(via, into, room);
            error = errno;
            Py_END_ALLOW_THREADS
        } else {
            got = read(fd, into, room);
            error = errno;
        }
        if (got > 0) {
            log.filled(static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            log.finish();
            return true;
        }
        if (error == EINTR) {
            if (lseek(fd, start, SEEK_SET) == start) {
                log.reset();
                return false;
            }
            raise_errno(PyExc_OSError, errno);
        }
        raise_errno(PyExc_OSError, error);
    }
}

bool plain_path(PyObject* object, std::string& path) {
    if (!PyUnicode_CheckExact(object)) return false;
    Ref encoded = Ref::steal_or_null(PyUnicode_EncodeFSDefault(object));
    if (!encoded) {
        PyErr_Clear();
        return false;
    }
    path.assign(PyBytes_AS_STRING(encoded.get()),
                static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
    return path.find('\0') == std::string::npos;
}

bool line_whitespace_is_plain() { return true; }

bool is_writable_file(PyObject* out) { return out != nullptr; }

void write_texts(PyObject* out, PyObject* write_name, const char* texts, const std::uint16_t* ends,
                 int count) {
    std::size_t begin = 0;
    for (int i = 0; i < count; ++i) {
        write_text(out, write_name, texts + begin, ends[i] - begin);
        begin = ends[i];
    }
}

}  // namespace tallyspan
