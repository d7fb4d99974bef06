// `str`, `int` and texts on the 2.7 interpreter: byte strings and machine
// integers.
#include "interpreter/objects.hpp"

#include "interpreter/ops.hpp"

#include <cstring>

namespace tallyspan {

Ref new_text(const char* text) { return Ref::steal(PyString_FromString(text)); }

Ref new_name(const char* name) { return Ref::steal(PyString_InternFromString(name)); }

Ref format_text_v(const char* format, std::va_list arguments) {
    return Ref::steal(PyString_FromFormatV(format, arguments));
}

// The pointer leads into the string's own buffer, so it is good only while `text` lives.
const char* text_of(Borrowed text) { return PyString_AS_STRING(text.get()); }

bool is_same_exact_text(Borrowed text, Borrowed constant) {
    PyObject* const t = text.get();
    // The type check comes first because the size and buffer macros check nothing themselves.
    return PyString_CheckExact(t) && PyString_GET_SIZE(t) == PyString_GET_SIZE(constant.get()) &&
           std::memcmp(PyString_AS_STRING(t), PyString_AS_STRING(constant.get()),
                       PyString_GET_SIZE(t)) == 0;
}

Ref new_int(long value) { return Ref::steal(PyInt_FromLong(value)); }

bool exact_int_value(Borrowed object, long& value) {
    // A bool or a `long` is refused here, whatever its value, and `value` is then left untouched.
    if (!PyInt_CheckExact(object.get())) return false;
    value = PyInt_AS_LONG(object.get());
    return true;
}

}  // namespace tallyspan

namespace tallyspan {

bool keyword_names(PyObject* key, PyObject* parameter) {
    // Interned names usually match by identity, which spares the comparison of characters.
    if (key == parameter) return true;
    if (PyString_Check(key)) return same_bytes(key, parameter);
    if (PyUnicode_Check(key)) {
        int comparison = PyUnicode_Compare(key, parameter);
        // -1 means either "less" or an error, and only a pending exception tells them apart.
        if (comparison == -1 && PyErr_Occurred()) throw_pending();
        return comparison == 0;
    }
    return false;
}

bool is_keyword_text(PyObject* key) { return PyString_Check(key) || PyUnicode_Check(key); }

Ref keyword_message(Ref start, PyObject* key, Py_ssize_t limit) {
    Ref text = PyUnicode_Check(key) ? Ref::steal(PyUnicode_AsEncodedString(key, nullptr, nullptr))
                                    : Ref::borrow(key);
    const Py_ssize_t size = PyString_GET_SIZE(text.get());
    // PyString_ConcatAndDel consumes its second argument and replaces `joined`, setting it to NULL
    // on failure; the second call then passes that NULL on. `start` gives up its reference first,
    // so it is not dropped twice.
    PyObject* joined = start.release();
    // For the key `colour`, a limit of 3 gives `col`, while -1 or 10 gives the whole key.
    PyString_ConcatAndDel(&joined, PyString_FromStringAndSize(
        PyString_AS_STRING(text.get()), limit >= 0 && limit < size ? limit : size));
    PyString_ConcatAndDel(&joined, PyString_FromString("'"));
    return Ref::steal(joined);
}

}  // namespace tallyspan
