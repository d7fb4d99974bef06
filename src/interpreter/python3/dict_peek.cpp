// Dictionary lookups that run no Python code, on a 3.x interpreter. When
// every key of a dictionary is an exact `str`, a lookup by an exact `str`
// compares characters alone: no key's __eq__ can run. The keys are walked
// to find that out, and the finding is kept for as long as the dictionary
// stays unchanged, which the interpreter tells: through the version tag of
// its dictionaries on 3.11, through a dictionary watcher from 3.12 on.
#include "interpreter/capabilities.hpp"
#include "interpreter/dict_stamp.hpp"
#include "interpreter/lookup.hpp"

#include <cstdint>

namespace tallyspan {
namespace {

// What these lookups learn about the interpreter's dictionaries. A watcher
// belongs to an interpreter, not to a module, and is called whatever module
// runs; and from 3.12 subinterpreters may each run under a lock of their
// own. So these facts are the main interpreter's, kept once for the process
// and touched only under its lock; any other interpreter walks the keys at
// every lookup and its stamps vouch for nothing.
struct DictFacts {
    // Dictionaries whose keys were all found to be exact `str`, as long as
    // they have not changed since.
    static constexpr int verified_count = 8;
    PyObject* verified[verified_count] = {};
#if TALLYSPAN_HAS_DICT_WATCHERS
    // The watcher, in the interpreter that registered it; it forgets a
    // dictionary of `verified` at its first change (or its end) and counts
    // the changes of every dictionary that it watches.
    int watcher = -1;
    PyInterpreterState* interpreter = nullptr;
    bool watcher_failed = false;
    std::uint64_t changes = 0;
#else
    std::uint64_t verified_tags[verified_count] = {};
#endif
    int next_verified = 0;
};

DictFacts& dict_facts() {
    static DictFacts facts;
    return facts;
}


#if TALLYSPAN_HAS_DICT_WATCHERS

int on_dict_change(PyDict_WatchEvent, PyObject* dict, PyObject*, PyObject*) {
    DictFacts& facts = dict_facts();
    ++facts.changes;
    for (PyObject*& verified : facts.verified) {
        if (verified == dict) verified = nullptr;
    }
    return 0;
}

// Whether `dict` is watched (it is from now on, where that can be done):
// only by the interpreter that registered the watcher, as watchers are its
// own.
bool watch(PyObject* dict) {
    DictFacts& facts = dict_facts();
    PyInterpreterState* const interpreter = PyInterpreterState_Get();
    if (interpreter != PyInterpreterState_Main()) return false;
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

bool still_verified(const DictFacts& facts, int i, PyObject* dict) {
    PyInterpreterState* const interpreter = PyInterpreterState_Get();
    return facts.verified[i] == dict && facts.interpreter == interpreter &&
           interpreter == PyInterpreterState_Main();
}

// An interpreter made after another one ended may have its address, but
// none of its watchers: the facts are forgotten the first time that this
// module is initialised in an interpreter that carries no mark of ours.
void forget_facts_of_ended_interpreters() {
    PyObject* const state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) return;
    static const char mark[] = "log.tallyspan fast facts";
    PyObject* found = PyDict_GetItemString(state, mark);
    if (found != nullptr) return;
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) return;
    DictFacts& facts = dict_facts();
    facts = DictFacts{};
    if (PyDict_SetItemString(state, mark, Py_True) != 0) PyErr_Clear();
}

void remember_verified(DictFacts& facts, PyObject* dict) {
    if (!watch(dict)) return;
    facts.verified[facts.next_verified] = dict;
    facts.next_verified = (facts.next_verified + 1) % DictFacts::verified_count;
}

#else

// A dictionary's version tag changes with every change, and no two
// dictionaries ever share one: a freed dictionary's address taken by a new
// one does not match.
std::uint64_t version_of(PyObject* dict) {
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}

bool still_verified(const DictFacts& facts, int i, PyObject* dict) {
    return facts.verified[i] == dict && facts.verified_tags[i] == version_of(dict);
}

void remember_verified(DictFacts& facts, PyObject* dict) {
    facts.verified[facts.next_verified] = dict;
    facts.verified_tags[facts.next_verified] = version_of(dict);
    facts.next_verified = (facts.next_verified + 1) % DictFacts::verified_count;
}

#endif

bool keys_are_exact_text(PyObject* dict) {
    DictFacts& facts = dict_facts();
#if TALLYSPAN_HAS_DICT_WATCHERS
    const bool remembered = PyInterpreterState_Get() == PyInterpreterState_Main();
#else
    const bool remembered = true;
#endif
    for (int i = 0; remembered && i < DictFacts::verified_count; ++i) {
        if (still_verified(facts, i, dict)) return true;
    }
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
    }
    if (remembered) remember_verified(facts, dict);
    return true;
}

}  // namespace

bool peek(PyObject* dict, PyObject* name, PyObject*& found) {
    if (!PyDict_CheckExact(dict) || !PyUnicode_CheckExact(name) || !keys_are_exact_text(dict)) {
        return false;
    }
    found = PyDict_GetItemWithError(dict, name);
    if (found == nullptr && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

void learn_string_key_lookup() {
#if TALLYSPAN_HAS_DICT_WATCHERS
    forget_facts_of_ended_interpreters();
#endif
}

void DictStamp::note(PyObject* dict) {
    if (count_ == most) {
        complete_ = false;
        return;
    }
#if TALLYSPAN_HAS_DICT_WATCHERS
    if (!watch(dict)) complete_ = false;
    marks_[count_] = dict_facts().changes;
#else
    marks_[count_] = version_of(dict);
#endif
    dicts_[count_++] = dict;
}

bool DictStamp::unchanged() const {
    if (!complete_) return false;
#if TALLYSPAN_HAS_DICT_WATCHERS
    return count_ == 0 || marks_[0] == dict_facts().changes;
#else
    for (int i = 0; i < count_; ++i) {
        if (version_of(dicts_[i]) != marks_[i]) return false;
    }
    return true;
#endif
}

}  // namespace tallyspan
