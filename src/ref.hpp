// Owned references and the module's one error convention.
//
// Inside the module every interpreter call that fails throws `PythonError`,
// which only means "a Python exception is pending". The boundaries that the
// interpreter calls (the function type's call slot and the init entry) catch
// it, add their traceback entry and return NULL, so no C++ exception ever
// crosses into the interpreter.
#pragma once

#include "exception.hpp"
#include "python.hpp"

#include <utility>

namespace tallyspan {

struct PythonError {};

// A new reference from the API, or NULL with an exception pending.
inline PyObject* check(PyObject* result) {
    if (result == nullptr) throw PythonError{};
    return result;
}

// A status from the API: -1 with an exception pending.
inline int check(int status) {
    if (status == -1) throw PythonError{};
    return status;
}

// Drops an owned reference. An object released while an exception is
// pending (the locals of a failing body, say) is destroyed with that
// exception set aside and restored after, so that a destructor that fails
// and reports its own error (a file whose last flush fails) cannot replace
// it.
inline void release_aside(PyObject* object) {
    ExceptionSetAside pending;
    Py_DECREF(object);
}

inline void release_owned(PyObject* object) {
    if (Py_REFCNT(object) == 1 && PyErr_Occurred() != nullptr) {
        release_aside(object);
    } else {
        Py_DECREF(object);
    }
}

// One owned reference, or none. Built only by name so that every place
// that takes ownership says so; `get()` lends the pointer, `release()`
// hands the reference on.
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_ != nullptr) release_owned(object_);
    }

    // Takes over a new reference that an API call returned; NULL means
    // that the call failed, which becomes a PythonError.
    static Ref steal(PyObject* new_reference) { return Ref(check(new_reference)); }

    // Takes over a new reference that may legitimately be NULL without an
    // exception pending (an exhausted iterator, say).
    static Ref steal_or_null(PyObject* new_reference) { return Ref(new_reference); }

    // Adds a reference of our own to a borrowed one (which may be NULL).
    static Ref borrow(PyObject* borrowed) {
        Py_XINCREF(borrowed);
        return Ref(borrowed);
    }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    PyObject* release() {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }

private:
    explicit Ref(PyObject* object) : object_(object) {}
    PyObject* object_ = nullptr;
};

}  // namespace tallyspan

