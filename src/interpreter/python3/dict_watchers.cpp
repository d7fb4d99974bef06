// How a 3.x interpreter from 3.12 on tells that a dictionary changed: a
// dictionary watcher, which it calls at each change of a dictionary that
// the watcher watches.
#include "interpreter/capabilities.hpp"
#include "interpreter/dict_stamp.hpp"
#include "interpreter/lookup.hpp"
#include "interpreter/python3/dict_changes.hpp"

#include <cstdint>

namespace tallyspan {

static_assert(capability::dict_watchers,
              "CMakeLists.txt chose this file for an interpreter without watchers");

namespace {

// What these lookups learn about the interpreter's dictionaries. A watcher
// belongs to an interpreter, not to a module, and is called whatever module
// runs; and subinterpreters may each run under a lock of their own. So
// these facts are the main interpreter's, kept once for the process and
// touched only in it, under its lock: every access below is behind a test
// that the running interpreter is the main one, or behind a stamp that
// watch() completed there (the watcher itself runs only there). Any other
// interpreter walks the keys at every lookup, and its stamps vouch for
// nothing.
struct DictFacts {
    // Dictionaries whose keys were all found to be exact `str`, as long as
    // they have not changed since.
    static constexpr int verified_count = 8;
    PyObject* verified[verified_count] = {};
    int next_verified = 0;
    // The watcher, in the interpreter that registered it; it forgets a
    // dictionary of `verified` at its first change (or its end) and counts
    // the changes of every dictionary that it watches.
    int watcher = -1;
    PyInterpreterState* interpreter = nullptr;
    bool watcher_failed = false;
    std::uint64_t changes = 0;
};

DictFacts& dict_facts() {
    static DictFacts facts;
    return facts;
}

bool in_main_interpreter() { return PyInterpreterState_Get() == PyInterpreterState_Main(); }

int on_dict_change(PyDict_WatchEvent, PyObject* dict, PyObject*, PyObject*) {
    DictFacts& facts = dict_facts();
    ++facts.changes;
    for (PyObject*& verified : facts.verified) {
        if (verified == dict) verified = nullptr;
    }
    return 0;
}

// Whether `dict` is watched (it is from now on, where that can be done):
// only in the main interpreter, which registered the watcher, as watchers
// are an interpreter's own.
bool watch(PyObject* dict) {
    if (!in_main_interpreter()) return false;
    DictFacts& facts = dict_facts();
    PyInterpreterState* const interpreter = PyInterpreterState_Get();
    if (facts.watcher < 0 && !facts.watcher_failed) {
        facts.watcher = PyDict_AddWatcher(on_dict_change);
        facts.watcher_failed = facts.watcher < 0;
        if (facts.watcher_failed) PyErr_Clear();
        facts.interpreter = interpreter;
    }
    if (facts.watcher < 0 || facts.interpreter != interpreter) return false;
    if (PyDict_Watch(facts.watcher, dict) != 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace

bool known_exact_text_keys(PyObject* dict) {
    if (!in_main_interpreter()) return false;
    const DictFacts& facts = dict_facts();
    if (facts.interpreter != PyInterpreterState_Get()) return false;
    for (PyObject* verified : facts.verified) {
        if (verified == dict) return true;
    }
    return false;
}

void remember_exact_text_keys(PyObject* dict) {
    if (!watch(dict)) return;
    DictFacts& facts = dict_facts();
    facts.verified[facts.next_verified] = dict;
    facts.next_verified = (facts.next_verified + 1) % DictFacts::verified_count;
}

// An interpreter made after another one ended may have its address, but
// none of its watchers: the facts are forgotten the first time that this
// module is initialised in a main interpreter that carries no mark of ours.
void learn_string_key_lookup() {
    PyObject* const state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) return;
    static const char mark[] = "log.tallyspan fast facts";
    PyObject* found = PyDict_GetItemString(state, mark);
    if (found != nullptr) return;
    if (!in_main_interpreter()) return;
    dict_facts() = DictFacts{};
    if (PyDict_SetItemString(state, mark, Py_True) != 0) PyErr_Clear();
}

void DictStamp::note(PyObject* dict) {
    // The count is read only where watch() holds: in the main interpreter,
    // under the lock that the watcher counts under.
    if (count_ == most || !watch(dict)) {
        complete_ = false;
        return;
    }
    if (count_ == 0) changes_ = dict_facts().changes;
    ++count_;
}

// Complete, a stamp was noted in the main interpreter, whose module state
// holds it: it is read there again, under its lock.
bool DictStamp::unchanged() const {
    if (!complete_) return false;
    return count_ == 0 || changes_ == dict_facts().changes;
}

}  // namespace tallyspan
