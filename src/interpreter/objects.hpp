// The interpreter's own types where its two editions differ: `str` (a byte
// string on 2.7, a unicode string on 3.x), `int` (2.7 also has `long`), and
// how a text reaches a C string. The build takes one implementation,
// python2/objects.cpp or python3/objects.cpp.
#pragma once

#include "interpreter/ref.hpp"

#include <cstdarg>

namespace tallyspan {

// Whether this build is the edition for a 3.x interpreter.
inline constexpr bool python3 = PY_MAJOR_VERSION >= 3;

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
inline constexpr const char* builtins_module_name = python3 ? "builtins" : "__builtin__";

// The level that `import` statements of the module's source pass to
// `__import__`: 2.7 tries the package first (-1), 3.x only absolute (0).
inline constexpr long import_level = python3 ? 0 : -1;

}  // namespace tallyspan
