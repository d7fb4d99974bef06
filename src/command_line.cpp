// The command-line block, run by the initialisation in main-module mode:
// `tallyspan(sys.argv[1], sys.argv[2])`, or the usage line and exit(1).
#include "constants.hpp"
#include "module_state.hpp"
#include "ops.hpp"

namespace tallyspan {
namespace {

// One value and a newline, as the interpreter's print statement writes them.
void print_line(PyObject* value) {
    PyObject* stdout_stream = PySys_GetObject(const_cast<char*>("stdout"));
    if (stdout_stream == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "lost sys.stdout");
        throw PythonError{};
    }
    Ref stream = Ref::borrow(stdout_stream);
    // Reads the soft-space flag and clears it in one call.
    if (PyFile_SoftSpace(stream.get(), 0)) check(PyFile_WriteString(" ", stream.get()));
    check(PyFile_WriteObject(value, stream.get(), Py_PRINT_RAW));
    check(PyFile_WriteString("\n", stream.get()));
}

// `sys.argv`, looked up anew at each use.
Ref sys_argv(const Scope& scope) {
    Ref sys_module = lookup_global(scope, constants().sys);
    return get_attribute(sys_module.get(), constants().argv);
}

Ref argument(const Scope& scope, Py_ssize_t index) {
    return item_at(sys_argv(scope).get(), index);
}

}  // namespace

void run_command_line(Body& body, const Scope& scope) {
    const Constants& c = constants();

    body.at(69);
    Py_ssize_t count = PyObject_Size(sys_argv(scope).get());
    if (count == -1 && PyErr_Occurred()) throw PythonError{};

    if (count < 3) {
        body.at(70);
        print_line(c.usage_line);
        body.at(71);
        // Normally raises SystemExit(1); an exit that returns lets the
        // block go on, as the module's source has no other branch.
        Ref exit = Ref::borrow(cached_builtins().exit);
        call_with_tuple(exit.get(), c.one_tuple);
    }

    body.at(72);
    Ref convert = lookup_global(scope, c.name_of(Entry::tallyspan));
    Ref input_file = argument(scope, 1);
    Ref output_file = argument(scope, 2);
    call(convert.get(), {input_file.get(), output_file.get()});
}

}  // namespace tallyspan
