// The bytes of a log as the interpreter's byte strings.
#include "interpreter/file_bytes.hpp"

namespace tallyspan {

Ref bytes_object(bytes::Span line) {
    return Ref::steal(PyBytes_FromStringAndSize(line.begin, static_cast<Py_ssize_t>(line.size())));
}

Ref line_list(bytes::Span text) {
    Ref lines = Ref::steal(PyList_New(0));
    for (const char* at = text.begin; at != text.end;) {
        const bytes::Span line = bytes::line_at(at, text.end);
        Ref item = bytes_object(line);
        check(PyList_Append(lines.get(), item.get()));
        at = line.end;
    }
    return lines;
}

}  // namespace tallyspan
