// What a fast step learnt from dictionaries (the namespaces it peeked into)
// holds for as long as they stay unchanged. A 3.x interpreter tells when a
// dictionary changes (its version tag on 3.11, a dictionary watcher from
// 3.12 on); the 2.7 interpreter does not, and there a stamp never vouches
// for anything. (python2/dict_peek.cpp; python3/dict_version_tags.cpp or
// python3/dict_watchers.cpp, whichever the interpreter's capability.)
#pragma once

#include "interpreter/capabilities.hpp"
#include "interpreter/ref.hpp"

#include <cstdint>

namespace tallyspan {

class DictStamp {
public:
    // Forgets the dictionaries noted so far.
    void clear() {
        count_ = 0;
        complete_ = true;
    }

    // Takes note of `dict` as it is now.
    void note(PyObject* dict);

    // Whether every dictionary noted is still as it was when it was noted.
    // They are compared in the order noted, up to the first that changed, so
    // a later one may be a dictionary that only the earlier ones kept alive.
    bool unchanged() const;

    // Whether unchanged() can ever hold for what has been noted.
    bool can_vouch() const { return complete_ && count_ > 0; }

private:
    static constexpr int most = 4;
    // What is kept of the dictionaries noted: only what the interpreter's
    // way of telling a change compares.
#if TALLYSPAN_HAS_DICT_WATCHERS
    // The watcher's count of changes when the first was noted: a change of
    // any dictionary watched since ends the vouching.
    std::uint64_t changes_ = 0;
#elif TALLYSPAN_HAS_DICT_VERSION_TAGS
    PyObject* dicts_[most] = {};
    std::uint64_t tags_[most] = {};
#endif
    int count_ = 0;
    bool complete_ = true;  // false once a note could not be taken
};

}  // namespace tallyspan
