// File objects on a 3.x interpreter: its io objects are read and written
// only through their methods. The direct read and write of the 2.7 edition
// have no counterpart here, so they always decline.
#include "interpreter/file_bytes.hpp"

namespace tallyspan {

bool read_all(PyObject*, LogText&) { return false; }

bool is_writable_file(PyObject*) { return false; }

void write_texts(PyObject*, const char*, const std::uint16_t*, int) {
    // Only reached through is_writable_file(), which never holds here.
    raise(PyExc_SystemError, "log.tallyspan: no direct write on this interpreter");
}

}  // namespace tallyspan
