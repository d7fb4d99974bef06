// The initialisation entry: creates the module, its constants and its
// function objects, in the order the module's users can observe.
#include "frame/module.hpp"

#include "bodies/constants.hpp"
#include "frame/constants.hpp"
#include "frame/function.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/objects.hpp"
#include "interpreter/ops.hpp"

#include <cstdio>
#include <cstring>

namespace tallyspan {
namespace {

bool main_module_mode = false;

// The running interpreter's version as far as the check compares it. On 2.7
// its first three characters, of which the first and third are compared, as
// the interpreter's own extension modules do; on 3.x the major and minor
// version, up to the second dot, whose minor version may have two digits.
bool same_version(const char* built_for, char (&running)[8]) {
    const char* version = Py_GetVersion();
    if (!python3) {
        std::strncpy(running, version, 3);
        return built_for[0] == running[0] && built_for[2] == running[2];
    }
    const char* second_dot = std::strchr(version, '.');
    if (second_dot != nullptr) second_dot = std::strchr(second_dot + 1, '.');
    std::size_t length = second_dot != nullptr ? static_cast<std::size_t>(second_dot - version)
                                               : std::strlen(version);
    if (length > sizeof running - 1) length = sizeof running - 1;
    std::memcpy(running, version, length);
    return std::strcmp(built_for, running) == 0;
}

// Warns when the running interpreter is not the one this module is built
// for. Returns false when the warning was turned into an error.
bool check_version() {
    char built_for[8];
    std::snprintf(built_for, sizeof built_for, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    char running[8] = {};
    if (same_version(built_for, running)) return true;
    char message[200];
    PyOS_snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  built_for, module_full_name_text, running);
    return PyErr_WarnEx(nullptr, message, 1) == 0;
}

// Imports a standard module through the builtins' __import__ (on 2.7
// relative to the package first, on 3.x absolute), and stores it in the
// namespace.
Ref import_into(PyObject* namespace_dict, PyObject* builtins, PyObject* name) {
    const Constants& c = constants();
    Ref import = get_attribute(builtins, c.dunder_import);
    Ref locals = Ref::steal(PyDict_New());
    Ref from_list = Ref::steal(PyList_New(0));
    Ref module = call(import.get(), {name, namespace_dict, locals.get(), from_list.get(), c.import_level});
    check(PyDict_SetItem(namespace_dict, name, module.get()));
    return module;
}

// `==` as the interpreter applies it to `__name__ == "__main__"`.
bool equals_main(PyObject* name) {
    PyObject* main_name = constants().main_module_name;
    if (name == main_name || is_same_exact_text(name, main_name)) return true;
    if (Py_TYPE(name) == Py_TYPE(main_name)) return false;
    return compare(name, main_name, Py_EQ);
}

// After a failure the half-built module must not stay importable: a second
// import then runs the initialisation again instead of handing it back.
void unregister(PyObject* registered_name, PyObject* module) {
    ExceptionSetAside pending;
    PyObject* modules = PyImport_GetModuleDict();
    if (registered_name != nullptr && PyDict_GetItem(modules, registered_name) == module) {
        if (PyDict_DelItem(modules, registered_name) != 0) PyErr_Clear();
    }
}

// The module object, under the name the loader is loading: the full dotted
// name when imported from the package. On 2.7 it is registered already.
Ref create_module() {
    static PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};
#if PY_MAJOR_VERSION >= 3
    // Made once per process, as on 2.7; no per-module state.
    static PyModuleDef definition = {
        PyModuleDef_HEAD_INIT, "tallyspan", nullptr, -1, no_methods,
        nullptr, nullptr, nullptr, nullptr,
    };
    return Ref::steal(PyModule_Create(&definition));
#else
    PyObject* created = Py_InitModule4("tallyspan", no_methods, nullptr, nullptr, PYTHON_API_VERSION);
    if (created == nullptr) throw_pending();
    return Ref::borrow(created);
#endif
}

// The module, ready, for the loader.
Ref initialise() {
    if (!check_version()) throw_pending();
    make_basic_constants();
    if (!ready_function_type()) throw_pending();

    Ref module = create_module();
    PyObject* const created = module.get();
    Ref registered_name = Ref::borrow(PyDict_GetItemString(PyModule_GetDict(created), "__name__"));
    Ref namespace_dict = Ref::borrow(PyModule_GetDict(created));
    Body body(Entry::init, source_line::module);

    try {
        const Constants& c = constants();
        Ref builtins = Ref::borrow(PyImport_AddModule(builtins_module_name));
        if (!builtins) throw_pending();
        check(PyObject_SetAttrString(module.get(), "__builtins__", builtins.get()));
        make_text_and_number_constants();
        if (main_module_mode) check(PyObject_SetAttr(module.get(), c.dunder_name, c.main_module_name));

        // Reported at the statements that use them.
        body.at(source_line::exit_call);
        Ref exit = lookup_builtin(builtins, c.exit);
        body.at(source_line::open_input);
        Ref open = lookup_builtin(builtins, c.open);
        cache_builtins(std::move(exit), std::move(open));

        make_derived_constants(body);

        PyObject* const standard_modules[] = {c.datetime, c.os, c.sys};
        static_assert(source_line::import_sys == source_line::import_datetime + 2);
        for (int i = 0; i < 3; ++i) {
            body.at(source_line::import_datetime + i);
            Ref imported = import_into(namespace_dict.get(), builtins.get(), standard_modules[i]);
            if (i == 0) learn_standard_datetime(imported.get());
        }

        const Scope scope{namespace_dict.get(), builtins.get()};
        for (int i = 0; i < function_count; ++i) {
            body.at(function_definitions[i].def_line);
            Ref function = make_function(i, scope);
            check(PyDict_SetItem(namespace_dict.get(), c.function_names[i], function.get()));
        }

        body.at(source_line::main_test);
        Ref name = lookup_global(scope, c.dunder_name);
        if (equals_main(name.get())) run_command_line(body, scope);

        body.at(source_line::module);
        Ref test = Ref::steal(PyDict_New());
        check(PyDict_SetItem(namespace_dict.get(), c.dunder_test, test.get()));

        // A ready module is held for the life of the process, as its
        // constants are.
        Ref::borrow(module).release();
        return module;
    } catch (const PythonError&) {
        add_traceback_entry(body.entry(), body.line(), namespace_dict.get());
        unregister(registered_name.get(), module.get());
        throw;
    }
}

}  // namespace

void set_main_module_mode(bool on) { main_module_mode = on; }

}  // namespace tallyspan

TALLYSPAN_ENTRY_RESULT TALLYSPAN_ENTRY() noexcept {
    try {
        tallyspan::Ref module = tallyspan::initialise();
#if PY_MAJOR_VERSION >= 3
        return module.release();
#endif
    } catch (...) {
        tallyspan::set_pending_from_current_exception();
        // A failure before the module exists may leave no exception of
        // its own; the import must still fail with one.
        if (PyErr_Occurred() == nullptr) PyErr_SetString(PyExc_ImportError, "init log.tallyspan");
    }
#if PY_MAJOR_VERSION >= 3
    return nullptr;
#endif
}
