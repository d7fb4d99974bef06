// The source line that a failure reports, kept beside the statements.
//
// Each module function and the initialisation have a traceback name; each of
// their statements has a source line. A body moves its `Body` to the line of
// the statement it is about to run, and when a PythonError leaves the body the
// boundary adds one traceback entry for that line.
#pragma once

#include "python.hpp"

namespace tallyspan {

// Whose traceback entry it is: the four functions, in the order in which
// they are published, and the initialisation.
enum class Entry {
    extract_datetime_from_line,
    get_log_created_year,
    get_start_time,
    tallyspan,
    init,
};

class Body {
public:
    Body(Entry entry, int first_line) : entry_(entry), line_(first_line) {}

    void at(int line) { line_ = line; }
    int line() const { return line_; }
    Entry entry() const { return entry_; }

private:
    Entry entry_;
    int line_;
};

// Adds the entry (traceback name of `entry`, `line`) to the traceback of the
// pending exception, in a frame whose globals are `globals`. Never fails: if
// the entry cannot be built, the exception stays as it was.
void add_traceback_entry(Entry entry, int line, PyObject* globals);

// A code object without instructions, for introspection and for traceback
// entries: the name, the argument count, the local names and the first line.
// Returns a new reference, or NULL with an exception set.
PyObject* new_code_object(PyObject* name, int argument_count, PyObject* local_names,
                          int first_line);

}  // namespace tallyspan
