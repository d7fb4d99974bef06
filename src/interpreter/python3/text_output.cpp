// The standard TextIOWrapper's write, as CPython's Modules/_io/textio.c
// does it for a text file opened "w" with the default newline: the text,
// when ASCII and the encoding leaves ASCII as it is, is kept as it is
// (otherwise encoded, to the same bytes); it joins what is pending; the
// pending count is its characters; the pending texts are handed to the
// buffer's write as one byte string when the count reaches the chunk size
// (text_output.hpp says what happens before a text is added, which
// differs between versions).
//
// The wrapper's fields are read in place, through the layout that these
// versions share up to the pending count, and only once the layout is
// confirmed by what the object's own attributes give.
#include "interpreter/text_output.hpp"
#include "interpreter/errors.hpp"
#include "interpreter/lookup.hpp"
#include "interpreter/python3/standard_io.hpp"

#include <strings.h>

#include <cstring>

namespace tallyspan {
namespace {

// The leading fields of textio.c's `textio`, the same in 3.11 to 3.15.
struct TextWrapperFields {
    PyObject_HEAD
    int ok;
    int detached;
    Py_ssize_t chunk_size;
    PyObject* buffer;
    PyObject* encoding;
    PyObject* encoder;
    PyObject* decoder;
    PyObject* readnl;
    PyObject* errors;
    const char* writenl;
    char line_buffering;
    char write_through;
    char readuniversal;
    char readtranslate;
    char writetranslate;
    char seekable;
    char has_read1;
    char telling;
    char finalizing;
    void (*encodefunc)();
    char encoding_start_of_stream;
    PyObject* decoded_chars;
    Py_ssize_t decoded_chars_used;
    PyObject* pending_bytes;
    Py_ssize_t pending_bytes_count;
};

const TextWrapperFields& fields_of(PyObject* out) {
    return *reinterpret_cast<const TextWrapperFields*>(out);
}

// Encodings whose codec the wrapper encodes with its own ASCII-compatible
// function (utf-8, ascii), by the names that the locale and `open` give.
bool ascii_as_is(PyObject* encoding) {
    if (!PyUnicode_CheckExact(encoding) || !PyUnicode_IS_ASCII(encoding)) return false;
    const char* name = reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(encoding));
    for (const char* known : {"utf-8", "utf8", "ascii", "us-ascii", "ansi_x3.4-1968"}) {
        if (strcasecmp(name, known) == 0) return true;
    }
    return false;
}

// The attribute `name` of `object`, or empty with nothing pending.
Ref attribute(PyObject* object, const char* name) {
    Ref value = Ref::steal_or_null(PyObject_GetAttrString(object, name));
    if (!value) PyErr_Clear();
    return value;
}

// What the wrapper's own state says about writing ASCII text through it.
bool writes_ascii_as_is(const TextWrapperFields& w) {
    return w.ok == 1 && w.detached == 0 && w.buffer != nullptr && w.chunk_size > 0 &&
           w.decoder == nullptr && w.writenl == nullptr && w.line_buffering == 0 &&
           w.write_through == 0 && w.encodefunc != nullptr && w.decoded_chars == nullptr &&
           w.pending_bytes_count >= 0 &&
           (w.pending_bytes != nullptr || w.pending_bytes_count == 0);
}

}  // namespace

bool GroupableOutput::check(PyObject* out, PyObject* write_name, PendingText& pending) {
    if (TALLYSPAN_TEXT_WRITE_RULE == 0 || out == nullptr ||
        !is_standard_io(out, "_io.TextIOWrapper") ||
        Py_TYPE(out)->tp_basicsize < static_cast<Py_ssize_t>(sizeof(TextWrapperFields))) {
        return false;
    }
    const TextWrapperFields& w = fields_of(out);
    if (!writes_ascii_as_is(w) || !attribute_is_the_type_s(out, write_name)) {
        return false;
    }
    // The wrapper, its buffer and its encoding function as confirmed last
    // stay what they were: an encoding function is one per codec, so the
    // same one writes ASCII as it is again.
    if (out != confirmed_.out || w.buffer != confirmed_.buffer ||
        w.encodefunc != confirmed_.encodefunc) {
        if (!confirm(out)) return false;
    }
    pending.count = static_cast<std::size_t>(w.pending_bytes_count);
    pending.chunk_size = static_cast<std::size_t>(w.chunk_size);
    return true;
}

bool GroupableOutput::confirm(PyObject* out) {
    confirmed_.out = nullptr;
    const TextWrapperFields& w = fields_of(out);
    // The layout: what the attributes give is what the fields hold.
    Ref buffer = attribute(out, "buffer");
    Ref encoding = attribute(out, "encoding");
    Ref errors = attribute(out, "errors");
    Ref chunk_size = attribute(out, "_CHUNK_SIZE");
    if (!buffer || buffer.get() != w.buffer || !encoding || encoding.get() != w.encoding ||
        !errors || errors.get() != w.errors || !chunk_size ||
        !PyLong_CheckExact(chunk_size.get()) ||
        PyLong_AsSsize_t(chunk_size.get()) != w.chunk_size) {
        PyErr_Clear();
        return false;
    }
    if (!ascii_as_is(w.encoding) || !is_standard_io(w.buffer, "_io.BufferedWriter")) return false;
    Ref raw = attribute(w.buffer, "raw");
    if (!raw || !is_standard_io(raw.get(), "_io.FileIO")) return false;
    confirmed_ = {out, w.buffer, w.encodefunc};
    return true;
}

void write_text(PyObject* out, PyObject* write_name, const char* text, std::size_t size) {
    Ref value = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));
    std::memcpy(PyUnicode_1BYTE_DATA(value.get()), text, size);
    PyObject* arguments[] = {out, value.get()};
    Ref written = Ref::steal(PyObject_VectorcallMethod(write_name, arguments, 2, nullptr));
}

}  // namespace tallyspan
