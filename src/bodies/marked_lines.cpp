/*
 * Asks the line's own find method for the marker.
 */
#include "bodies/marked_lines.hpp"

namespace tallyspan {

bool holds_marker(const Constants& c, Borrowed line, Borrowed marker) {
    Ref position = call_method(line, c.find, {marker});
    // A match at 0 counts too.
    return compare(position, c.minus_one, Py_NE);
}

}  // namespace tallyspan
