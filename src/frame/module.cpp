// The initialisation: the module's constants and its function objects, in
// the order the module's users can observe, made into the module that the
// interpreter has created (interpreter/module_entry.hpp).
#include "frame/module.hpp"

#include "bodies/constants.hpp"
#include "frame/constants.hpp"
#include "frame/function.hpp"
#include "frame/module_state.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/objects.hpp"
#include "interpreter/ops.hpp"

namespace tallyspan {
namespace {

bool main_module_mode = false;

// Room for the version warning: its text, two short versions, and the
// module's name cut at 100 bytes.
constexpr std::size_t version_warning_room = 200;

// Warns when the running interpreter is not the one this module is built
// for. Returns false when the warning was turned into an error.
bool check_version() noexcept {
    char built_for[8] = {};
    char running[8] = {};
    if (same_version(built_for, running)) return true;
    char message[version_warning_room];
    PyOS_snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  built_for, module_full_name_text, running);
    return PyErr_WarnEx(nullptr, message, 1) == 0;
}

// Imports a standard module through the builtins' __import__ (relative to
// the package first where the interpreter's imports are, else absolute),
// and stores it in the namespace.
Ref import_into(const Constants& c, PyObject* namespace_dict, PyObject* builtins, PyObject* name) {
    Ref import = get_attribute(builtins, c.dunder_import);
    Ref locals = Ref::steal(PyDict_New());
    Ref from_list = Ref::steal(PyList_New(0));
    Ref module =
        call(import.get(), {name, namespace_dict, locals.get(), from_list.get(), c.import_level});
    check(PyDict_SetItem(namespace_dict, name, module.get()));
    return module;
}

// `==` as the interpreter applies it to `__name__ == "__main__"`.
bool equals_main(const Constants& c, PyObject* name) {
    PyObject* main_name = c.main_module_name;
    if (name == main_name || is_same_exact_text(name, main_name)) return true;
    if (Py_TYPE(name) == Py_TYPE(main_name)) return false;
    return compare(name, main_name, Py_EQ);
}

// After a failure the half-built module must not stay importable: a second
// import then runs the initialisation again instead of handing it back.
void unregister(PyObject* registered_name, PyObject* module) {
    ExceptionSetAside pending;
    PyObject* modules = PyImport_GetModuleDict();
    if (registered_name != nullptr && dict_get(modules, registered_name).get() == module) {
        if (PyDict_DelItem(modules, registered_name) != 0) PyErr_Clear();
    }
}

// The module, ready: its namespace filled in the order of the module's
// source. A failure leaves the exception pending, with the entry "init
// log.tallyspan" for the failing step.
void initialise(ModuleState& state, PyObject* module, PyObject* state_owner) {
    make_basic_constants(state);

    Ref registered_name = Ref::borrow(PyDict_GetItemString(PyModule_GetDict(module), "__name__"));
    Ref namespace_dict = Ref::borrow(PyModule_GetDict(module));
    Body body(Entry::init, source_line::module);

    try {
        make_function_type(state, module);
        const Constants& c = state.constants;
        Ref builtins = Ref::borrow(PyImport_AddModule(builtins_module_name));
        if (!builtins) throw_pending();
        check(PyObject_SetAttrString(module, "__builtins__", builtins.get()));
        make_text_and_number_constants(state);
        if (main_module_mode) check(PyObject_SetAttr(module, c.dunder_name, c.main_module_name));

        // Reported at the statements that use them.
        body.at(source_line::exit_call);
        Ref exit = lookup_builtin(builtins, c.exit);
        body.at(source_line::open_input);
        Ref open = lookup_builtin(builtins, c.open);
        CachedBuiltins& cached = state.builtins;
        cached.exit = exit.release();
        cached.open = open.release();

        make_derived_constants(state, body);

        PyObject* const standard_modules[] = {c.datetime, c.os, c.sys};
        static_assert(source_line::import_sys == source_line::import_datetime + 2);
        for (int i = 0; i < 3; ++i) {
            body.at(source_line::import_datetime + i);
            Ref imported =
                import_into(c, namespace_dict.get(), builtins.get(), standard_modules[i]);
            if (i == 0) learn_standard_datetime(state.datetime, imported.get());
        }

        const Scope scope{namespace_dict.get(), builtins.get(), &state};
        for (int i = 0; i < function_count; ++i) {
            body.at(function_definitions[i].def_line);
            Ref function = make_function(i, scope, state_owner);
            check(PyDict_SetItem(namespace_dict.get(), c.function_names[i], function.get()));
        }

        body.at(source_line::main_test);
        Ref name = lookup_global(scope, c.dunder_name);
        if (equals_main(c, name.get())) run_command_line(body, scope);

        body.at(source_line::module);
        Ref test = Ref::steal(PyDict_New());
        check(PyDict_SetItem(namespace_dict.get(), c.dunder_test, test.get()));
    } catch (const PythonError&) {
        add_traceback_entry(state, body.entry(), body.line(), namespace_dict.get());
        unregister(registered_name.get(), module);
        throw;
    }
    // Where the interpreter does not hold the module for its functions (2.7),
    // a ready module holds itself, for as long as they live.
    if (!capability::multi_phase_init) state.module = Ref::borrow(module).release();
}

bool execute(PyObject* module, PyObject* state_owner, void* state) noexcept {
    try {
        initialise(*static_cast<ModuleState*>(state), module, state_owner);
        return true;
    } catch (...) {
        set_pending_from_current_exception();
        // A failure before the module's texts exist may leave no exception
        // of its own; the import must still fail with one.
        if (PyErr_Occurred() == nullptr) PyErr_SetString(PyExc_ImportError, "init log.tallyspan");
        return false;
    }
}

int traverse(void* state, visitproc visit, void* arg) {
    return traverse_state(*static_cast<ModuleState*>(state), visit, arg);
}

void clear(void* state) { clear_state(*static_cast<ModuleState*>(state)); }

const ModuleDefinition the_definition = {
    "tallyspan", sizeof(ModuleState), check_version, execute, traverse, clear,
};

}  // namespace

void set_main_module_mode(bool on) { main_module_mode = on; }

const ModuleDefinition& module_definition() { return the_definition; }

}  // namespace tallyspan

TALLYSPAN_DEFINE_MODULE_ENTRY(tallyspan::module_definition())
