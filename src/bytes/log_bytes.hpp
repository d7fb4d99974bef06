// The byte-level work of the fast paths: lines, whitespace, the header's
// fields, calendar arithmetic and the output text. Plain C++ with no
// interpreter calls, so that it can be tested and fuzzed on its own.
//
// Every function here either gives exactly what the interpreter's own
// operations would give for the same bytes, or says that it cannot tell
// (returns false), and then the interpreter's operations run instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tallyspan::bytes {

struct Span {
    const char* begin;
    const char* end;

    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

// A byte string's whitespace for strip() and split(): exactly these six,
// whatever the locale.
inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether the C library's isspace(), which the interpreter's strip() and
// int() of a byte string consult and which follows the locale, takes exactly
// these six bytes. Quick when asked again under the same locale. Callers
// take turns (they hold the interpreter lock): it keeps what it last found.
bool whitespace_is_plain();

// The line starting at `from`, up to and including its '\n', or to `end`
// for a last line without one; as a file's readlines() splits.
Span line_at(const char* from, const char* end);

// str.strip() with no arguments.
Span strip(Span text);

// The first place where `text` holds `needle`, or nullptr: what
// str.find(needle) finds. Compares a block of positions at a time.
const char* find(Span text, Span needle);

// The fields of a log line header, read from the stripped line the way the
// parser reads them (tokens, fixed positions, ":" fields, the digits after
// the last "."), but only when every field that goes through int() is plain
// decimal digits short enough to be exact in 64 bits. Values are not range
// checked here.
struct HeaderFields {
    std::int64_t month, day, hour, minute, second, microsecond;
};
bool read_header(Span stripped_line, HeaderFields& fields);

// Whether datetime.datetime(year, month, day, hour, minute, second,
// microsecond) accepts these values.
bool datetime_accepts(std::int64_t year, const HeaderFields& fields);

// A naive Timestamp as plain numbers.
struct Moment {
    int year, month, day, hour, minute, second, microsecond;
};

// (moment - start) in microseconds, exactly as the time difference of two
// naive Timestamps holds it, for moment after moment against one fixed
// start: the day's ordinal is kept while the date stays the same, as it
// does for most lines of a log.
class ElapsedClock {
public:
    explicit ElapsedClock(const Moment& start);
    std::int64_t microseconds_since_start(const Moment& moment);

private:
    std::int64_t start_microseconds_of_day_;
    std::int64_t start_ordinal_;
    int year_ = 0, month_ = 0, day_ = 0;
    std::int64_t days_since_start_ = 0;
};

// The text "%f\n" % (microseconds / 1e6) when it can be written straight
// from the integer: always, while the float's rounding cannot reach the
// sixth decimal (below 2**33 seconds). Returns its length, or 0 when the
// float must be formatted by the interpreter. `out` holds at least 32 bytes.
std::size_t format_elapsed(std::int64_t microseconds, char* out);

}  // namespace tallyspan::bytes
