// The fast variants of the bodies' steps. Each does on bytes what its step
// does on objects, where nobody can tell the two apart, or declines before
// it has done anything that anybody could see, and the step runs as
// written. A build without fast paths (for the tests that compare the two)
// is the same bodies with every variant declining.
#pragma once

#include "bodies/conversion.hpp"
#include "bytes/log_bytes.hpp"

namespace tallyspan::fast {

#if defined(TALLYSPAN_NO_FAST_PATHS)
inline constexpr bool enabled = false;
#else
inline constexpr bool enabled = true;
#endif

// extract_datetime_from_line, whole: the Timestamp of a byte-string line's
// header in an exact int year, when it reads cleanly as plain digits, the
// name `datetime` leads to the standard type without running Python code,
// and the type accepts the values. Otherwise an empty Ref.
Ref datetime_from_header(Body& body, const Scope& scope, Borrowed line, Borrowed year);

// The numbers such a line gives in `year`, on the same conditions, for a
// parser that runs in `scope`.
bool read_moment(const Scope& scope, bytes::Span line, PyObject* year, bytes::Moment& moment);

// The parts of that: whether the parser's `datetime` leads to the standard
// type without running Python code (and the dictionary of the module that
// holds it, which vouches for that while it stays unchanged), and whether
// the type takes the fields in `year` (and then the moment they make).
bool standard_datetime_reachable(const Scope& scope);
bool standard_datetime_reachable(const Scope& scope, PyObject*& module_dict);
bool moment_in_year(long year, const bytes::HeaderFields& fields, bytes::Moment& moment);

// Line 46: the interpreter's own input file read as its readlines() reads
// it, into `lines` as what the later fast steps need of its bytes; of the
// log `input_file`, whose conversion writes to `output_file`.
bool read_lines(const Scope& scope, Borrowed input_file, Borrowed f, Borrowed output_file,
                LogLines& lines);

// Line 48: for this module's own get_start_time, which only strips and
// searches lines until the first with the start marker and parses that one,
// a list of that line alone. Otherwise an empty Ref, and it gets `lines`.
Ref start_candidates(const Scope& scope, const LogLines& lines, Borrowed start_function);

// Lines 53 to 65 over what the fast read took in, each iteration line
// converted straight from its header where that gives what its statements
// give, and by the statements otherwise (on its text, kept or read again).
// Declines (false) for lines held as a list.
bool convert_lines(Body& body, const Scope& scope, LogLines& lines, LoopState& state);

}  // namespace tallyspan::fast
