// The interpreter's C API. Included through this one header so that the
// build can mark the interpreter's headers as system headers (they use the
// `register` keyword that C++17 removed).
#pragma once

#include <Python.h>
#include <frameobject.h>
