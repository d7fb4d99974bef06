// A 3.x output file's write method, seen from the outside: for the
// standard text file that the cached `open` makes, which keeps the texts
// written until enough are pending and then hands them to its buffer's
// write in one call, when that hand-over comes is known, so that values
// written one at a time can be handed to it a group at a time with the
// same calls of the buffer's write. (python3/text_output.cpp; on 2.7,
// whose writes go straight to the file, nothing qualifies:
// python2/text_output.cpp.)
#pragma once

#include "interpreter/ref.hpp"

#include <cstddef>

namespace tallyspan {

// What an output's pending text is now, where its writes of ASCII texts
// follow the rule below.
struct PendingText {
    std::size_t count = 0;       // the characters pending, each one byte
    std::size_t chunk_size = 0;  // what makes the wrapper pass them on
};

// Whether `out` is such a file as it stands: a standard TextIOWrapper over
// a standard BufferedWriter over a standard FileIO, attached, with neither
// line buffering nor write-through, no newline translation, an encoding
// that writes ASCII text as it is, and no `write_name` of its own. Then
// `pending` is what it holds. Reads the object without running Python
// code; false where anything does not hold, or cannot be told. What was
// confirmed of one object is confirmed again only where its fields show
// that it may have changed (its buffer, its encoding).
class GroupableOutput {
public:
    bool check(PyObject* out, PyObject* write_name, PendingText& pending);

private:
    bool confirm(PyObject* out);

    // Identities only, never followed.
    PyObject* out_ = nullptr;
    PyObject* buffer_ = nullptr;
    void (*encodefunc_)() = nullptr;
};

// What out.write(text) of `size` ASCII characters does with the buffer,
// where groupable_output() holds: whether it hands the text pending before
// to the buffer's write before it adds the text, and whether it hands on
// all it holds after; `pending` becomes what it then holds. Each hand-over
// is the one point of the call where Python code can run (a signal handler
// while the descriptor is written, say).
struct WriteHandOvers {
    bool before = false;
    bool after = false;
};
WriteHandOvers text_write_hand_overs(PendingText& pending, std::size_t size);

// out.write(text) once, with `text` as an ASCII `str`, by the name
// `write_name`; the result is dropped.
void write_text(PyObject* out, PyObject* write_name, const char* text, std::size_t size);

}  // namespace tallyspan
