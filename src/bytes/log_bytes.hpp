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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The raw line (with its '\n') after `at` that holds `marker`, as a search
// of the stripped line finds it: the marker holds no whitespace at either
// end, so it is in the stripped line exactly when it is in the line. `at`
// is the start of a line; it moves past the line found, or to `end`.
bool next_line_holding(const char*& at, const char* end, Span marker, Span& line);

// str.strip() with no arguments.
inline Span strip(Span text) {
    while (text.begin != text.end && is_space(*text.begin)) ++text.begin;
    while (text.end != text.begin && is_space(text.end[-1])) --text.end;
    return text;
}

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
inline bool read_header(Span stripped_line, HeaderFields& fields);
// The general reading, by tokens and fields, which read_header() falls
// back on where the header is not in the usual layout.
bool read_header_by_tokens(Span stripped_line, HeaderFields& fields);

// Whether datetime.datetime(year, month, day, hour, minute, second,
// microsecond) accepts these values.
inline bool datetime_accepts(std::int64_t year, const HeaderFields& fields);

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

// Definitions that the loops over every line take inline.

inline bool is_leap_year(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

inline int days_in_month(std::int64_t year, std::int64_t month) {
    static constexpr int days[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month];
}

inline bool datetime_accepts(std::int64_t year, const HeaderFields& f) {
    // The type's limits: years 1 to 9999, the real days of each month.
    if (year < 1 || year > 9999) return false;
    if (f.month < 1 || f.month > 12) return false;
    if (f.day < 1 || f.day > days_in_month(year, f.month)) return false;
    return f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && f.second >= 0 &&
           f.second <= 59 && f.microsecond >= 0 && f.microsecond <= 999999;
}

namespace usual_header {

// The layout that solvers write, "Xmmdd hh:mm:ss.uuuuuu" at the very start
// of the line, read at fixed positions: the general reading gives the same
// fields for it.
constexpr char layout[] = "Xdddd dd:dd:dd.dddddd";
constexpr std::size_t size = sizeof layout - 1;

// The digit positions of the layout as a bit mask, position 0 lowest.
constexpr std::uint32_t digit_places() {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (layout[i] == 'd') mask |= std::uint32_t{1} << i;
    }
    return mask;
}

// Which of the 24 bytes at `p` are decimal digits, as a bit mask.
inline std::uint32_t digits_at(const char* p) {
#ifdef __SSE2__
    // Unsigned (c - '0') <= 9, sixteen bytes at a time: bytes 0 to 15, then
    // 8 to 23.
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    auto digits = [&](const char* from) {
        const __m128i offset =
            _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), zero);
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset)));
    };
    return digits(p) | (digits(p + 8) << 8);
#else
    std::uint32_t mask = 0;
    for (int i = 0; i < 24; ++i) {
        if (p[i] >= '0' && p[i] <= '9') mask |= std::uint32_t{1} << i;
    }
    return mask;
#endif
}

inline int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

inline bool read(Span line, HeaderFields& fields) {
    // The block compares read 24 bytes: the iteration lines that the fast
    // loop reads hold the marker after the header, so they have them.
    if (line.size() < 24 || !is_space(line.begin[size])) return false;
    const char* p = line.begin;
    constexpr std::uint32_t wanted = digit_places();
    if ((digits_at(p) & wanted) != wanted) return false;
    if (is_space(p[0]) || !is_space(p[5]) || p[8] != ':' || p[11] != ':' || p[14] != '.') {
        return false;
    }
    fields.month = two_digits(p + 1);
    fields.day = two_digits(p + 3);
    fields.hour = two_digits(p + 6);
    fields.minute = two_digits(p + 9);
    fields.second = two_digits(p + 12);
    fields.microsecond = two_digits(p + 15) * 10000 + two_digits(p + 17) * 100 + two_digits(p + 19);
    return true;
}

}  // namespace usual_header

inline bool read_header(Span line, HeaderFields& fields) {
    return usual_header::read(line, fields) || read_header_by_tokens(line, fields);
}

}  // namespace tallyspan::bytes
