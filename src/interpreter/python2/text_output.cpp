// On 2.7 the values go straight to the file's FILE* (python2/file_io.cpp),
// with no method between that could keep them: nothing is grouped.
#include "interpreter/file_bytes.hpp"
#include "interpreter/text_output.hpp"

#include <cstdint>

namespace tallyspan {

bool GroupableOutput::check(PyObject*, PyObject*, PendingText&) { return false; }

bool GroupableOutput::confirm(PyObject*) { return false; }

void write_text(PyObject* out, PyObject* write_name, const char* text, std::size_t size) {
    const std::uint16_t end = static_cast<std::uint16_t>(size);
    write_texts(out, write_name, text, &end, 1);
}

}  // namespace tallyspan
