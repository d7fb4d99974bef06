// Dictionary lookups that run no Python code, on the 2.7 interpreter: a
// dictionary that has only ever held exact byte strings as keys keeps the
// interpreter's string-only lookup, which compares bytes alone.
#include "interpreter/dict_stamp.hpp"
#include "interpreter/lookup.hpp"

namespace tallyspan {
namespace {

// A dictionary keeps this lookup for as long as it has held nothing but
// exact byte strings as keys; the first other key replaces it for good.
decltype(PyDictObject::ma_lookup) string_key_lookup = nullptr;

}  // namespace

bool peek(PyObject* dict, PyObject* name, PyObject*& found) {
    if (!PyDict_CheckExact(dict) ||
        reinterpret_cast<PyDictObject*>(dict)->ma_lookup != string_key_lookup) {
        return false;
    }
    found = PyDict_GetItem(dict, name);
    return true;
}

void learn_string_key_lookup() {
    if (string_key_lookup != nullptr) return;
    Ref fresh = Ref::steal(PyDict_New());
    string_key_lookup = reinterpret_cast<PyDictObject*>(fresh.get())->ma_lookup;
}

}  // namespace tallyspan

namespace tallyspan {

// The 2.7 interpreter keeps no version of a dictionary: nothing noted is
// ever vouched for.
void DictStamp::note(PyObject*) { complete_ = false; }

bool DictStamp::unchanged() const { return false; }

}  // namespace tallyspan
