// The module on a 3.x interpreter: multi-phase initialisation, the state in
// the module object, one module for each interpreter and each import.
#include "interpreter/module_entry.hpp"
#include "interpreter/ref.hpp"

#include <cstdio>
#include <cstring>

namespace tallyspan {
namespace {

const ModuleDefinition* the_definition = nullptr;

int execute_slot(PyObject* module) {
    void* state = PyModule_GetState(module);
    if (state == nullptr) return -1;
    return the_definition->execute(module, module, state) ? 0 : -1;
}

int traverse_state(PyObject* module, visitproc visit, void* arg) {
    void* state = PyModule_GetState(module);
    return state != nullptr ? the_definition->traverse(state, visit, arg) : 0;
}

int clear_state(PyObject* module) {
    if (void* state = PyModule_GetState(module)) the_definition->clear(state);
    return 0;
}

void free_state(void* module) { clear_state(static_cast<PyObject*>(module)); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(execute_slot)},
#if TALLYSPAN_HAS_PER_INTERPRETER_GIL
    // Nothing of the module is shared between interpreters: every object
    // and fact it keeps is in its state.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, nullptr},
};

// Made once per process, the same for every interpreter, and filled
// before any of them can see it: interpreters with locks of their own may
// run the entry for the first time together.
PyModuleDef* definition_for(const ModuleDefinition& definition) {
    static PyModuleDef* const made = [&definition] {
        static PyModuleDef module_def = {PyModuleDef_HEAD_INIT};
        the_definition = &definition;
        module_def.m_name = definition.name;
        module_def.m_size = static_cast<Py_ssize_t>(definition.state_size);
        module_def.m_slots = slots;
        module_def.m_traverse = traverse_state;
        module_def.m_clear = clear_state;
        module_def.m_free = free_state;
        return &module_def;
    }();
    return made;
}

}  // namespace

PyObject* enter_module(const ModuleDefinition& definition) noexcept {
    if (!definition.check_version()) return nullptr;
    return PyModuleDef_Init(definition_for(definition));
}

void run_module_as_main(const ModuleDefinition& definition) noexcept {
    if (!definition.check_version()) return;
    PyModuleDef* def = definition_for(definition);
    // Each step ends the run where it fails, its exception pending for the
    // program to print.
    Ref machinery = Ref::steal_or_null(PyImport_ImportModule("importlib.machinery"));
    if (!machinery) return;
    Ref module_description = Ref::steal_or_null(
        PyObject_CallMethod(machinery.get(), "ModuleSpec", "sO", definition.name, Py_None));
    if (!module_description) return;
    Ref module = Ref::steal_or_null(PyModule_FromDefAndSpec(def, module_description.get()));
    if (!module) return;
    // The module's function objects hold it for as long as they live.
    PyModule_ExecDef(module.get(), def);
}

bool same_version(char (&built_for)[8], char (&running)[8]) {
    std::snprintf(built_for, sizeof built_for, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    const char* version = Py_GetVersion();
    const char* second_dot = std::strchr(version, '.');
    if (second_dot != nullptr) second_dot = std::strchr(second_dot + 1, '.');
    std::size_t length = second_dot != nullptr ? static_cast<std::size_t>(second_dot - version)
                                               : std::strlen(version);
    if (length > sizeof running - 1) length = sizeof running - 1;
    std::memcpy(running, version, length);
    return std::strcmp(built_for, running) == 0;
}

void* state_of_owner(PyObject* owner) { return PyModule_GetState(owner); }

}  // namespace tallyspan
