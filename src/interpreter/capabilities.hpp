// What the running interpreter's C API offers, by name, chosen once here
// for each interpreter the module is built for. The rest of the module asks
// "does this interpreter have simple slicing?", never "is this 2.7?": the
// frame and the bodies test these constants, and what differs in shape
// lives in the interpreter layer's python2/ and python3/ files.
#pragma once

#include "interpreter/python.hpp"

// As macros too, for the interpreter layer's own preprocessor tests.
#if PY_MAJOR_VERSION >= 3
#define TALLYSPAN_HAS_SIMPLE_SLICING 0
#define TALLYSPAN_HAS_FILE_POINTER_FILES 0
#define TALLYSPAN_HAS_SOFT_SPACE 0
#define TALLYSPAN_HAS_STRING_ONLY_DICT_LOOKUP 0
#define TALLYSPAN_HAS_IMPLICIT_RELATIVE_IMPORT 0
#define TALLYSPAN_HAS_UNICODE_STR 1
#define TALLYSPAN_HAS_INT_DIGIT_LIMIT 1
#define TALLYSPAN_HAS_MULTI_PHASE_INIT 1
#define TALLYSPAN_HAS_EXCEPTION_TRACEBACK 1
#define TALLYSPAN_HAS_NAME_ERROR_NAME 1
#define TALLYSPAN_HAS_SILENT_PRINT_TO_NONE 1
#else
#define TALLYSPAN_HAS_SIMPLE_SLICING 1
#define TALLYSPAN_HAS_FILE_POINTER_FILES 1
#define TALLYSPAN_HAS_SOFT_SPACE 1
#define TALLYSPAN_HAS_STRING_ONLY_DICT_LOOKUP 1
#define TALLYSPAN_HAS_IMPLICIT_RELATIVE_IMPORT 1
#define TALLYSPAN_HAS_UNICODE_STR 0
#define TALLYSPAN_HAS_INT_DIGIT_LIMIT 0
#define TALLYSPAN_HAS_MULTI_PHASE_INIT 0
#define TALLYSPAN_HAS_EXCEPTION_TRACEBACK 0
#define TALLYSPAN_HAS_NAME_ERROR_NAME 0
#define TALLYSPAN_HAS_SILENT_PRINT_TO_NONE 0
#endif

#if PY_VERSION_HEX >= 0x030C0000
#define TALLYSPAN_HAS_PER_INTERPRETER_GIL 1
#else
#define TALLYSPAN_HAS_PER_INTERPRETER_GIL 0
#endif

#if PY_VERSION_HEX >= 0x030C0000
#define TALLYSPAN_HAS_DICT_WATCHERS 1
#else
#define TALLYSPAN_HAS_DICT_WATCHERS 0
#endif

#if PY_MAJOR_VERSION >= 3 && PY_VERSION_HEX < 0x030C0000
#define TALLYSPAN_HAS_DICT_VERSION_TAGS 1
#else
#define TALLYSPAN_HAS_DICT_VERSION_TAGS 0
#endif

#if PY_VERSION_HEX >= 0x030D0000
#define TALLYSPAN_HAS_DICT_GET_ITEM_REF 1
#else
#define TALLYSPAN_HAS_DICT_GET_ITEM_REF 0
#endif

namespace tallyspan::capability {

// Objects may offer slicing by two integers (sq_slice, __getslice__).
inline constexpr bool simple_slicing = TALLYSPAN_HAS_SIMPLE_SLICING;
// The built-in file object is a FILE* that the module may read and write.
inline constexpr bool file_pointer_files = TALLYSPAN_HAS_FILE_POINTER_FILES;
// Streams carry the print statement's soft-space flag.
inline constexpr bool soft_space = TALLYSPAN_HAS_SOFT_SPACE;
// A dictionary whose keys are all exact byte strings says so through its
// lookup function, which then runs no Python code.
inline constexpr bool string_only_dict_lookup = TALLYSPAN_HAS_STRING_ONLY_DICT_LOOKUP;
// `import` tries the importing package first (level -1).
inline constexpr bool implicit_relative_import = TALLYSPAN_HAS_IMPLICIT_RELATIVE_IMPORT;
// `str` is a unicode string, beside a separate `bytes`; keywords are `str`.
inline constexpr bool unicode_str = TALLYSPAN_HAS_UNICODE_STR;
// int() refuses a text of more digits than its limit, at once.
inline constexpr bool int_digit_limit = TALLYSPAN_HAS_INT_DIGIT_LIMIT;
// Modules are made by the loader from a definition and executed after
// (PyModuleDef_Init, Py_mod_exec), with per-module state and heap types.
inline constexpr bool multi_phase_init = TALLYSPAN_HAS_MULTI_PHASE_INIT;
// A module may declare that it runs in a subinterpreter with a lock of its
// own (Py_mod_multiple_interpreters).
inline constexpr bool per_interpreter_gil = TALLYSPAN_HAS_PER_INTERPRETER_GIL;
// PyDict_AddWatcher: the interpreter tells a module when a dictionary that
// it watches changes.
inline constexpr bool dict_watchers = TALLYSPAN_HAS_DICT_WATCHERS;
// A dictionary's ma_version_tag changes with its every change (3.x before
// the watchers, which deprecate it).
inline constexpr bool dict_version_tags = TALLYSPAN_HAS_DICT_VERSION_TAGS;
// PyDict_GetItemRef: a lookup that reports a key's error instead of
// reporting it to sys.unraisablehook, which PyDict_GetItem does from 3.13.
inline constexpr bool dict_get_item_ref = TALLYSPAN_HAS_DICT_GET_ITEM_REF;
// An exception instance carries its traceback (__traceback__).
inline constexpr bool exception_traceback = TALLYSPAN_HAS_EXCEPTION_TRACEBACK;
// NameError has a `name` attribute, which the interpreter sets.
inline constexpr bool name_error_name = TALLYSPAN_HAS_NAME_ERROR_NAME;
// print() to a stream that is None writes nothing and succeeds (Python 3
// sets sys.stdout to None when standard output is closed).
inline constexpr bool silent_print_to_none = TALLYSPAN_HAS_SILENT_PRINT_TO_NONE;

}  // namespace tallyspan::capability
