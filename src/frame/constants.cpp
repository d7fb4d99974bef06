/*
 * Fills the constants held in the module's state, which the function bodies, the argument binding
 * and the initialisation then read. The initialisation calls the three steps in order: the basic
 * constants, then texts, names and integers, then the objects built from those. Every slot is
 * tested for null before it is filled, and the state keeps the reference. The last step also sets
 * the current source line on the body, so that a failure is reported at the statement the constant
 * serves.
 */
#include "frame/constants.hpp"

#include "bodies/constants.hpp"
#include "bodies/functions.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/code_objects.hpp"
#include "interpreter/objects.hpp"

namespace tallyspan {
namespace {

// Each maker fills its slot only when it is still empty, so a second
// initialisation after a failed one makes only what is missing.
void make_text(PyObject*& slot, const char* text) {
    if (slot != nullptr) return;
    slot = new_text(text).release();
    PyObject_Hash(slot);  // hashed once, when made
}

void make_name(PyObject*& slot, const char* name) {
    if (slot == nullptr) slot = new_name(name).release();
}

void make_int(PyObject*& slot, long value) {
    if (slot == nullptr) slot = new_int(value).release();
}

// Where `str` is the byte string, the text is the byte string itself;
// otherwise a `str` beside it.
void make_line_text(LineText& slot, const char* text, bool intern) {
    // With `intern` true and `str` the byte string, "Iteration" is one object made by new_name and
    // both slots point to it. Where `str` is unicode, as_bytes is a plain byte string and as_text
    // a separate object.
    const bool bytes_are_text = !capability::unicode_str;
    if (slot.as_bytes == nullptr) {
        slot.as_bytes = !bytes_are_text || !intern ? check(PyBytes_FromString(text))
                                                   : new_name(text).release();
        PyObject_Hash(slot.as_bytes);
    }
    // Tested apart from as_bytes: a failure between the two leaves only the first filled, and the
    // next run completes the pair.
    if (slot.as_text != nullptr) return;
    if (bytes_are_text) {
        // The shared object gets a second reference, so that each slot owns one.
        slot.as_text = Ref::borrow(slot.as_bytes).release();
    } else if (intern) {
        make_name(slot.as_text, text);
    } else {
        make_text(slot.as_text, text);
    }
}

// The maker is called only for an empty slot, and a failed one leaves the slot null for a later
// run.
template <typename Maker>
void make(PyObject*& slot, Maker maker) {
    if (slot == nullptr) slot = check(maker());
}

// PyTuple_SET_ITEM takes over the reference, hence the release of each name. Until the end `names`
// owns the tuple, so an exception from new_name frees the part already filled.
PyObject* local_names_tuple(const FunctionDefinition& definition) {
    Ref names = Ref::steal(PyTuple_New(definition.local_count));
    for (int i = 0; i < definition.local_count; ++i) {
        PyTuple_SET_ITEM(names.get(), i, new_name(definition.local_names[i]).release());
    }
    return names.release();
}

}  // namespace

// Runs before initialise enters its try block, so a failure here adds no traceback entry.
void make_basic_constants(ModuleState& state) {
    Constants& c = state.constants;
    make(c.empty_tuple, [] { return PyTuple_New(0); });
    make(c.empty_bytes, [] { return PyBytes_FromStringAndSize("", 0); });
    // Made with the basic constants, not with the other texts: a failure
    // before those exist still needs it for its traceback entry.
    make_text(c.source_file_name, source_file_name_text);
    learn_string_key_lookup();
}

// Has to precede make_derived_constants, which uses the integers and function names made here.
void make_text_and_number_constants(ModuleState& state) {
    Constants& c = state.constants;
    make_line_text(c.iteration_marker, "Iteration", true);
    make_line_text(c.start_marker, "Solver scaffolding done", false);
    make_text(c.start_time_not_found, "Start time not found");
    make_text(c.output_line_format, "%f\n");
    make_line_text(c.dot, ".", false);
    make_line_text(c.colon, ":", false);
    make_text(c.usage_line, "Usage: ./tallyspan input_file output_file");
    make_text(c.main_module_name, "__main__");
    // The log is read as bytes on 3.x too, so that every log converts as
    // it does on 2.7, whatever bytes it holds.
    make_text(c.read_mode, capability::unicode_str ? "rb" : "r");
    make_text(c.write_mode, "w");

    make_name(c.module_full_name, module_full_name_text);
    make_name(c.datetime, "datetime");
    make_name(c.os, "os");
    make_name(c.sys, "sys");
    make_name(c.path, "path");
    make_name(c.getctime, "getctime");
    make_name(c.fromtimestamp, "fromtimestamp");
    make_name(c.year, "year");
    make_name(c.month, "month");
    make_name(c.strip, "strip");
    make_name(c.split, "split");
    make_name(c.rfind, "rfind");
    make_name(c.find, "find");
    make_name(c.readlines, "readlines");
    make_name(c.write, "write");
    make_name(c.close, "close");
    make_name(c.total_seconds, "total_seconds");
    make_name(c.argv, "argv");
    make_name(c.dunder_enter, "__enter__");
    make_name(c.dunder_exit, "__exit__");
    make_name(c.dunder_import, "__import__");
    make_name(c.dunder_name, "__name__");
    make_name(c.dunder_builtins, "__builtins__");
    make_name(c.dunder_test, "__test__");
    make_name(c.exit, "exit");
    make_name(c.open, "open");
    make_name(c.datetime_capsule, "datetime_CAPI");
    // Must be set before initialise imports datetime and hands state.datetime to
    // learn_standard_datetime.
    state.datetime.capsule_key = c.datetime_capsule;
    // Names, local names and code objects share the index of function_definitions, and
    // make_function relies on that.
    for (int i = 0; i < function_count; ++i) {
        make_name(c.function_names[i], function_definitions[i].name);
    }

    make_int(c.one, 1);
    make_int(c.three, 3);
    make_int(c.minus_one, -1);
    make_int(c.import_level, import_level);
}

void make_derived_constants(ModuleState& state, Body& body) {
    Constants& c = state.constants;
    body.at(source_line::month);
    // A null bound stands for None. Of "I0612", [1:3] gives "06" and [3:] gives "12".
    make(c.slice_1_to_3, [&] { return PySlice_New(c.one, c.three, nullptr); });
    body.at(source_line::day);
    make(c.slice_from_3, [&] { return PySlice_New(c.three, nullptr, nullptr); });
    body.at(source_line::open_input);
    make(c.three_nones, [] { return PyTuple_Pack(3, Py_None, Py_None, Py_None); });
    for (int i = 0; i < function_count; ++i) {
        const FunctionDefinition& definition = function_definitions[i];
        body.at(definition.def_line);
        // Needed by the code object below, and by bind_arguments, which reads the parameters'
        // names from the front of this tuple.
        if (c.local_names[i] == nullptr) c.local_names[i] = local_names_tuple(definition);
        if (c.codes[i] != nullptr) continue;
        const CodeObjectParts parts{c.empty_tuple, c.empty_bytes, c.source_file_name};
        c.codes[i] = new_code_object(parts, c.function_names[i], definition.argument_count,
                                     c.local_names[i], definition.def_line).release();
    }
    body.at(source_line::exit_call);
    // The argument tuple that run_command_line passes to exit.
    make(c.one_tuple, [&] { return PyTuple_Pack(1, c.one); });
}

}  // namespace tallyspan
