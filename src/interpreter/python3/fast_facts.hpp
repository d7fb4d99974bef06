// What the fast steps learn about a 3.x interpreter as they go, in one place
// behind one accessor, so that it can move into per-module state as one.
#pragma once

#include "interpreter/python.hpp"

#include <cstdint>

// The interpreter tells a change of a dictionary through a watcher from 3.12
// on; 3.11 has only the version tag that its dictionaries carry.
#if PY_VERSION_HEX >= 0x030C0000
#define TALLYSPAN_HAVE_DICT_WATCHERS 1
#endif

namespace tallyspan {

struct FastFacts {
    // Dictionaries whose keys were all found to be exact `str`, as long as
    // they have not changed since.
    static constexpr int verified_count = 8;
    PyObject* verified[verified_count] = {};
#ifdef TALLYSPAN_HAVE_DICT_WATCHERS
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

FastFacts& fast_facts();

}  // namespace tallyspan
