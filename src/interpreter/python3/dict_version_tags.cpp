// How a 3.x interpreter before the dictionary watchers (3.11) tells that a
// dictionary changed: its version tag, which changes with every change, and
// which no two dictionaries ever share, so that a freed dictionary's
// address taken by a new one does not match. Every interpreter of the
// process runs under one lock, so these facts are shared by all of them.
#include "interpreter/capabilities.hpp"
#include "interpreter/dict_stamp.hpp"
#include "interpreter/lookup.hpp"
#include "interpreter/python3/dict_changes.hpp"

#include <cstdint>

namespace tallyspan {

static_assert(capability::dict_version_tags,
              "CMakeLists.txt chose this file for an interpreter without version tags");

namespace {

// Dictionaries whose keys were all found to be exact `str`, with their
// version tags then.
struct DictFacts {
    static constexpr int verified_count = 8;
    PyObject* verified[verified_count] = {};
    std::uint64_t verified_tags[verified_count] = {};
    int next_verified = 0;
};

DictFacts& dict_facts() {
    static DictFacts facts;
    return facts;
}

std::uint64_t version_of(PyObject* dict) {
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
}

}  // namespace

bool known_exact_text_keys(PyObject* dict) {
    const DictFacts& facts = dict_facts();
    for (int i = 0; i < DictFacts::verified_count; ++i) {
        if (facts.verified[i] == dict && facts.verified_tags[i] == version_of(dict)) return true;
    }
    return false;
}

void remember_exact_text_keys(PyObject* dict) {
    DictFacts& facts = dict_facts();
    facts.verified[facts.next_verified] = dict;
    facts.verified_tags[facts.next_verified] = version_of(dict);
    facts.next_verified = (facts.next_verified + 1) % DictFacts::verified_count;
}

// The version tags need nothing learnt.
void learn_string_key_lookup() {}

void DictStamp::note(PyObject* dict) {
    if (count_ == most) {
        complete_ = false;
        return;
    }
    tags_[count_] = version_of(dict);
    dicts_[count_++] = dict;
}

bool DictStamp::unchanged() const {
    if (!complete_) return false;
    for (int i = 0; i < count_; ++i) {
        if (version_of(dicts_[i]) != tags_[i]) return false;
    }
    return true;
}

}  // namespace tallyspan
