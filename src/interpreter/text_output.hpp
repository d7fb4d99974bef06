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

    // The object last confirmed and what it was confirmed with: identities
    // only, never followed. (2.7 confirms nothing.)
    struct Confirmed {
        PyObject* out = nullptr;
        PyObject* buffer = nullptr;
        void (*encodefunc)() = nullptr;
    };
    Confirmed confirmed_;
};

// What out.write(text) of `size` ASCII characters does with the buffer,
// where GroupableOutput::check() holds: whether it hands the text pending before
// to the buffer's write before it adds the text, and whether it hands on
// all it holds after; `pending` becomes what it then holds. Each hand-over
// is the one point of the call where Python code can run (a signal handler
// while the descriptor is written, say). CPython's Modules/_io/textio.c:
// - 3.11: when the count with the text would pass the chunk size, what is
//   pending goes first, and the text starts the next count;
// - 3.13 to 3.15: only a text of at least the chunk size sends what is
//   pending first; the count may pass the chunk size by the last text.
// 3.12 changed from the one to the other in a patch release, and later
// versions are not known yet: neither groups its writes; nor does an
// interpreter without the global lock, where another thread may write to
// the output while its fields are read.
struct WriteHandOvers {
    bool before = false;
    bool after = false;
};
#if defined(Py_GIL_DISABLED)
#define TALLYSPAN_TEXT_WRITE_RULE 0
#elif PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
#define TALLYSPAN_TEXT_WRITE_RULE 1
#elif PY_VERSION_HEX >= 0x030D0000 && PY_VERSION_HEX < 0x03100000
#define TALLYSPAN_TEXT_WRITE_RULE 2
#else
#define TALLYSPAN_TEXT_WRITE_RULE 0
#endif
inline WriteHandOvers text_write_hand_overs(PendingText& pending, std::size_t size) {
    WriteHandOvers hand_overs;
    if (TALLYSPAN_TEXT_WRITE_RULE == 1 ? pending.count + size > pending.chunk_size
                                       : size >= pending.chunk_size) {
        hand_overs.before = true;
        pending.count = 0;
    }
    pending.count += size;
    if (pending.count >= pending.chunk_size) {
        hand_overs.after = true;
        pending.count = 0;
    }
    return hand_overs;
}

// out.write(text) once, with `text` as an ASCII `str`, by the name
// `write_name`; the result is dropped.
void write_text(PyObject* out, PyObject* write_name, const char* text, std::size_t size);

}  // namespace tallyspan
