// Owned and borrowed references.
#pragma once

#include "interpreter/errors.hpp"

#include <utility>

namespace tallyspan {

// Drops an owned reference. An object released while an exception is
// pending (the locals of a failing body, say) is destroyed with that
// exception set aside and restored after, so that a destructor that fails
// and reports its own error (a file whose last flush fails) cannot replace
// it.
inline void release_owned(PyObject* object) {
    if (Py_REFCNT(object) == 1 && PyErr_Occurred() != nullptr) {
        ExceptionSetAside pending;
        Py_DECREF(object);
    } else {
        Py_DECREF(object);
    }
}

class Ref;

// A pointer lent for a call: what a function takes when it only looks at an
// object. Made implicitly from a plain pointer or from a Ref, and never
// turned back into ownership except by `Ref::borrow`. It is good only as
// long as its owner keeps the object, and across nothing that could run
// Python code unless somebody holds a reference.
class Borrowed {
public:
    Borrowed(PyObject* object) : object_(object) {}  // NOLINT: implicit on purpose
    inline Borrowed(const Ref& owner);                // NOLINT: implicit on purpose
    PyObject* get() const { return object_; }

private:
    PyObject* object_;
};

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
    static Ref borrow(Borrowed borrowed) {
        Py_XINCREF(borrowed.get());
        return Ref(borrowed.get());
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

inline Borrowed::Borrowed(const Ref& owner) : object_(owner.get()) {}

}  // namespace tallyspan
