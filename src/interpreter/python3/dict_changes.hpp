// What a 3.x interpreter tells of a dictionary's changes, as the lookups of
// python3/dict_peek.cpp use it. The build chooses one way by the
// interpreter's capability: python3/dict_version_tags.cpp (the version tag
// of a dictionary, 3.11) or python3/dict_watchers.cpp (a dictionary
// watcher, from 3.12 on). Each also defines DictStamp's note and unchanged.
#pragma once

#include "interpreter/python.hpp"

namespace tallyspan {

// Whether `dict` was found to hold only exact `str` keys and has not
// changed since.
bool known_exact_text_keys(PyObject* dict);

// Keeps the finding that `dict` holds only exact `str` keys, where it can
// be kept until the dictionary changes.
void remember_exact_text_keys(PyObject* dict);

}  // namespace tallyspan
