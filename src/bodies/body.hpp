// The source line that a failure reports, kept beside the statements.
//
// Each module function and the initialisation have a traceback name; each of
// their statements has a source line (source_lines.hpp). A body moves its
// `Body` to the line of the statement it is about to run, and when a
// PythonError leaves the body the boundary adds one traceback entry for
// that line.
#pragma once

#include "bodies/source_lines.hpp"
#include "interpreter/python.hpp"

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
inline constexpr int function_count = static_cast<int>(Entry::init);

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

struct ModuleState;

// Adds the entry (traceback name of `entry`, `line`) to the traceback of the
// pending exception, in a frame whose globals are `globals`, with a code
// object that `state` keeps. Never fails: if the entry cannot be built, the
// exception stays as it was. (traceback.cpp)
void add_traceback_entry(ModuleState& state, Entry entry, int line, PyObject* globals);

}  // namespace tallyspan
