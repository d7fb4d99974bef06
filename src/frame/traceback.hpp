// Code objects without instructions, for introspection and for traceback
// entries (add_traceback_entry, declared with `Body`).
#pragma once

#include "interpreter/ref.hpp"

namespace tallyspan {

// The name, the argument count, the local names and the first line.
Ref new_code_object(PyObject* name, int argument_count, PyObject* local_names, int first_line);

}  // namespace tallyspan
