// `str`, `int` and texts on a 3.x interpreter: unicode strings and
// integers of any size.
#include "interpreter/objects.hpp"

namespace tallyspan {

Ref new_text(const char* text) { return Ref::steal(PyUnicode_FromString(text)); }

Ref new_name(const char* name) { return Ref::steal(PyUnicode_InternFromString(name)); }

Ref format_text_v(const char* format, std::va_list arguments) {
    return Ref::steal(PyUnicode_FromFormatV(format, arguments));
}

const char* text_of(Borrowed text) {
    // Only the module's own names come here, which always encode.
    const char* utf8 = PyUnicode_AsUTF8(text.get());
    if (utf8 == nullptr) throw_pending();
    return utf8;
}

bool is_same_exact_text(Borrowed text, Borrowed constant) {
    // Between two exact unicode strings the comparison is the characters'.
    return PyUnicode_CheckExact(text.get()) && PyUnicode_Compare(text.get(), constant.get()) == 0;
}

Ref new_int(long value) { return Ref::steal(PyLong_FromLong(value)); }

bool exact_int_value(Borrowed object, long& value) {
    if (!PyLong_CheckExact(object.get())) return false;
    int overflow = 0;
    value = PyLong_AsLongAndOverflow(object.get(), &overflow);
    return overflow == 0 && !(value == -1 && PyErr_Occurred());
}

}  // namespace tallyspan

namespace tallyspan {

// Compared as characters, which runs no Python code.
bool keyword_names(PyObject* key, PyObject* parameter) {
    return key == parameter || (PyUnicode_Check(key) && PyUnicode_Compare(key, parameter) == 0);
}

bool is_keyword_text(PyObject* key) { return PyUnicode_Check(key); }

Ref keyword_message(Ref start, PyObject* key, Py_ssize_t limit) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(key);
    Ref shown =
        Ref::steal(PyUnicode_Substring(key, 0, limit >= 0 && limit < length ? limit : length));
    Ref quote = new_text("'");
    Ref with_key = Ref::steal(PyUnicode_Concat(start.get(), shown.get()));
    return Ref::steal(PyUnicode_Concat(with_key.get(), quote.get()));
}

}  // namespace tallyspan
