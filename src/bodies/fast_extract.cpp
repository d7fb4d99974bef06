// The fast step of extract_datetime_from_line: the header of a byte-string
// line read straight into a standard Timestamp.
//
// The body's statements on an exact byte string run no Python code until
// line 18 (strip, split, slicing and int() of the byte string's own type),
// and their only results that anybody sees are the values handed to
// datetime.datetime. So when the header reads cleanly as plain digits, and
// the name `datetime` leads to the standard type, the same Timestamp can be
// made without the intermediate objects. Anything else declines, and the
// body runs and raises where it must.
#include "bodies/fast_steps.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/objects.hpp"

namespace tallyspan::fast {

bool moment_in_year(long year, const bytes::HeaderFields& fields, bytes::Moment& moment) {
    if (!bytes::datetime_accepts(year, fields)) return false;
    moment = {static_cast<int>(year),          static_cast<int>(fields.month),
              static_cast<int>(fields.day),    static_cast<int>(fields.hour),
              static_cast<int>(fields.minute), static_cast<int>(fields.second),
              static_cast<int>(fields.microsecond)};
    return true;
}

bool standard_datetime_reachable(const Scope& scope, PyObject*& module_dict) {
    // While the namespace and the module's dictionary are as they were, the
    // lookups find what they found last time. The module's type is asked
    // again: assigning to a module's __class__ changes neither dictionary.
    DatetimeFacts& facts = scope.state->datetime;
    if (facts.reached_from == scope.globals && facts.reached.unchanged() &&
        PyModule_CheckExact(facts.reached_module)) {
        module_dict = facts.reached_dict;
        return true;
    }
    facts.reached_from = nullptr;

    // `datetime.datetime` through the namespace and a module's own
    // dictionary, when neither lookup can run Python code (which could also
    // free what the first one found while the second runs). Otherwise the
    // body looks it up, as the only one to do so.
    const Constants& c = scope.state->constants;
    PyObject* module = nullptr;
    if (!peek(scope.globals, c.datetime, module) || module == nullptr ||
        !PyModule_CheckExact(module)) {
        return false;
    }
    PyObject* type = nullptr;
    module_dict = PyModule_GetDict(module);
    if (!peek(module_dict, c.datetime, type) || type == nullptr) return false;
    learn_standard_datetime(facts, module);
    if (!is_standard_datetime_type(facts, type)) return false;

    if (facts.reached_cannot_be_kept) return true;
    // In the order in which each keeps the next alive.
    facts.reached.clear();
    facts.reached.note(scope.globals);
    facts.reached.note(module_dict);
    if (!facts.reached.can_vouch()) {
        facts.reached_cannot_be_kept = true;
        return true;
    }
    facts.reached_from = scope.globals;
    facts.reached_module = module;
    facts.reached_dict = module_dict;
    return true;
}

bool standard_datetime_reachable(const Scope& scope) {
    PyObject* module_dict = nullptr;
    return standard_datetime_reachable(scope, module_dict);
}

bool read_moment(const Scope& scope, bytes::Span line, PyObject* year, bytes::Moment& moment) {
    long year_value;
    if (!exact_int_value(year, year_value) || !line_whitespace_is_plain()) return false;
    bytes::HeaderFields fields;
    return bytes::read_header(line, fields) && standard_datetime_reachable(scope) &&
           moment_in_year(year_value, fields, moment);
}

Ref datetime_from_header(Body& body, const Scope& scope, Borrowed line, Borrowed year) {
    bytes::Moment moment;
    if (!enabled || !PyBytes_CheckExact(line.get()) ||
        !read_moment(scope, span_of(line.get()), year.get(), moment)) {
        return Ref{};
    }
    body.at(source_line::make_datetime);
    return new_standard_datetime(scope.state->datetime, moment);
}

}  // namespace tallyspan::fast
