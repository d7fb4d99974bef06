/*
 * Tests a line for a marker through the line's own find method.
 */
#include "bodies/marked_lines.hpp"

namespace tallyspan {

bool holds_marker(Borrowed line, Borrowed marker) {
    Ref position = call_method(line, constants().find, {marker});
    // A match at position 0 counts too.
    return compare(position, constants().minus_one, Py_NE);
}

}  // namespace tallyspan
