// The interpreter's own types where its two editions differ: `str` (a byte
// string on 2.7, a unicode string on 3.x), `int` (2.7 also has `long`), and
// how a text reaches a C string. The build takes one implementation,
// python2/objects.cpp or python3/objects.cpp.
#pragma once

#include "interpreter/capabilities.hpp"
#include "interpreter/ref.hpp"

#include <cstdarg>

namespace tallyspan {

// A new `str` of this ASCII text; `new_name` interns it, as the names of
// attributes and globals are.
Ref new_text(const char* text);
Ref new_name(const char* name);

// A new `str` from a printf-style format, as the interpreter's own
// messages are made. Only format_text_v differs between the editions.
Ref format_text_v(const char* format, std::va_list arguments);

inline Ref format_text(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Ref text = format_text_v(format, arguments);
    va_end(arguments);
    return text;
}

// The characters of a `str` as a C string (UTF-8 on 3.x), for a message.
const char* text_of(Borrowed text);

// Whether `text` is an exact `str` with the same characters as `constant`,
// an exact `str` too. Runs no Python code.
bool is_same_exact_text(Borrowed text, Borrowed constant);

Ref new_int(long value);

// The value of an object of exactly the type `int` that fits a C long.
bool exact_int_value(Borrowed object, long& value);

// The module that holds the builtins: `__builtin__` or `builtins`.
inline constexpr const char* builtins_module_name =
    capability::unicode_str ? "builtins" : "__builtin__";

// The level that `import` statements of the module's source pass to
// `__import__`: the package first (-1), or only absolute (0).
inline constexpr long import_level = capability::implicit_relative_import ? -1 : 0;

// Keywords of a call. Whether `key` names the parameter `parameter` (an
// interned `str`): the very object or a `str` of the same characters; on
// 2.7 also a byte string of the same bytes or a unicode string that
// compares equal (which may raise).
bool keyword_names(PyObject* key, PyObject* parameter);

// Whether a key is a text at all, for the binding's messages.
bool is_keyword_text(PyObject* key);

// `start`, then the first `limit` characters of the key (all when
// negative), then a closing quote. On 2.7 a unicode key is encoded in the
// interpreter's default encoding, which may fail: that error is then the
// binding's.
Ref keyword_message(Ref start, PyObject* key, Py_ssize_t limit);

}  // namespace tallyspan
