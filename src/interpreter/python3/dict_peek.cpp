// Dictionary lookups that run no Python code, on a 3.x interpreter: not
// offered. Its dictionaries do not say, through any interface this module
// uses, that no key's __eq__ can run, so every peek declines and with it
// every fast step that depends on one; the statements run instead.
#include "interpreter/lookup.hpp"

namespace tallyspan {

bool peek(PyObject*, PyObject*, PyObject*&) { return false; }

void learn_string_key_lookup() {}

}  // namespace tallyspan
