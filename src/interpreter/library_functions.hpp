// Functions of the standard library told apart from stand-ins without
// running Python code, where a fast step depends on what they do.
#pragma once

#include "interpreter/ref.hpp"

namespace tallyspan {

// Whether `function` is os.path.getctime as the standard library defines it
// (genericpath's `return os.stat(filename).st_ctime`) over the posix
// module's own os.stat: then calling it with a plain path runs no Python
// code.
bool is_standard_getctime(PyObject* function);

}  // namespace tallyspan
