// The module on the 2.7 interpreter: single-phase initialisation. Each
// initialisation (a second module file that links to the same one is
// initialised again) gets a state of its own, held by a capsule that the
// module's function objects hold.
#include "interpreter/module_entry.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tallyspan {
namespace {

const char state_capsule_name[] = "log.tallyspan.state";
const ModuleDefinition* the_definition = nullptr;

// Every state that lives, listed from the process's own memory: a ready
// module holds itself and its state for as long as its functions live,
// which for a module taken out of sys.modules is the life of the process,
// and a leak checker must see that it is still held. Each state sits
// behind its link.
struct StateLink {
    StateLink* previous;
    StateLink* next;
};
constexpr std::size_t state_offset =
    (sizeof(StateLink) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);
StateLink* living_states = nullptr;

void* new_state(std::size_t size) {
    void* block = std::calloc(1, state_offset + size);
    if (block == nullptr) return nullptr;
    StateLink* link = static_cast<StateLink*>(block);
    link->next = living_states;
    if (living_states != nullptr) living_states->previous = link;
    living_states = link;
    return static_cast<char*>(block) + state_offset;
}

void delete_state(void* state) {
    StateLink* link = reinterpret_cast<StateLink*>(static_cast<char*>(state) - state_offset);
    if (link->previous != nullptr) link->previous->next = link->next;
    if (link->next != nullptr) link->next->previous = link->previous;
    if (living_states == link) living_states = link->next;
    std::free(link);
}

void free_state(PyObject* capsule) {
    void* state = PyCapsule_GetPointer(capsule, state_capsule_name);
    if (state == nullptr) {
        PyErr_Clear();
        return;
    }
    the_definition->clear(state);
    delete_state(state);
}

// The module, registered under the name the loader is loading, and
// executed; on failure, an exception pending.
void make_module(const ModuleDefinition& definition) {
    the_definition = &definition;
    if (!definition.check_version()) return;
    static PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};
    PyObject* module = Py_InitModule4(definition.name, no_methods, nullptr, nullptr,
                                      PYTHON_API_VERSION);
    if (module == nullptr) return;
    void* state = new_state(definition.state_size);
    if (state == nullptr) {
        PyErr_NoMemory();
        return;
    }
    PyObject* owner = PyCapsule_New(state, state_capsule_name, free_state);
    if (owner == nullptr) {
        delete_state(state);
        return;
    }
    definition.execute(module, owner, state);
    Py_DECREF(owner);
}

}  // namespace

PyObject* enter_module(const ModuleDefinition& definition) noexcept {
    make_module(definition);
    return nullptr;
}

void run_module_as_main(const ModuleDefinition& definition) noexcept { make_module(definition); }

bool same_version(char (&built_for)[8], char (&running)[8]) {
    std::snprintf(built_for, sizeof built_for, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    std::strncpy(running, Py_GetVersion(), 3);
    return built_for[0] == running[0] && built_for[2] == running[2];
}

void* state_of_owner(PyObject* owner) { return PyCapsule_GetPointer(owner, state_capsule_name); }

}  // namespace tallyspan
