#include "bytes/log_bytes.hpp"

#include "bytes/byte_blocks.hpp"

#include <cctype>
#include <cstring>

namespace tallyspan::bytes {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The most digits that int() takes from a text under any limit a 3.x
// interpreter may set on their number (the least limit that can be set);
// longer fields, with leading zeros or not, are left to the interpreter.
constexpr std::size_t longest_digit_field = 640;

bool all_digits(Span text) {
    if (text.begin == text.end || text.size() > longest_digit_field) return false;
    for (const char* p = text.begin; p != text.end; ++p) {
        if (!is_digit(*p)) return false;
    }
    return true;
}

// int() of plain digits, when the value has at most 18 significant digits
// (so it is exact in 64 bits); longer values are left to the interpreter.
bool decimal_value(Span text, std::int64_t& value) {
    if (text.begin == text.end || text.size() > longest_digit_field) return false;
    std::int64_t result = 0;
    int significant = 0;
    for (const char* p = text.begin; p != text.end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - '0';
        if (digit > 9) return false;
        if ((result != 0 || digit != 0) && ++significant > 18) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

// The next whitespace-separated token at or after `from`, as split() finds
// them; empty when there is none.
Span next_token(const char* from, const char* end) {
    while (from != end && is_space(*from)) ++from;
    const char* stop = from;
    while (stop != end && !is_space(*stop)) ++stop;
    return {from, stop};
}

// Days from 1 January of the year 1 to the given date, in the proleptic
// Gregorian calendar that the Timestamp type uses.
std::int64_t ordinal(int year, int month, int day) {
    static const int before_month[] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const std::int64_t y = year - 1;
    std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    days += before_month[month] + (month > 2 && is_leap_year(year) ? 1 : 0);
    return days + day;
}


}  // namespace

bool whitespace_is_plain() {
#ifdef __GLIBC__
    // The C library's classification table of the thread's locale: the
    // last one that passed is known by its address. (A thread_local would
    // trip LeakSanitizer's scan of a loaded module's thread storage.)
    static const unsigned short* checked_table = nullptr;
    const unsigned short* const table = *__ctype_b_loc();
    if (table == checked_table) return true;
#endif
    for (int c = 0; c < 256; ++c) {
        if ((std::isspace(c) != 0) != is_space(static_cast<char>(c))) return false;
    }
#ifdef __GLIBC__
    checked_table = table;
#endif
    return true;
}

Span line_at(const char* from, const char* end) {
    const void* newline = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    return {from, newline != nullptr ? static_cast<const char*>(newline) + 1 : end};
}

bool next_line_holding(const char*& at, const char* end, Span marker, Span& line) {
    const char* hit = find({at, end}, marker);
    if (hit == nullptr) {
        at = end;
        return false;
    }
    const void* previous_end = memrchr(at, '\n', static_cast<std::size_t>(hit - at));
    const char* line_start =
        previous_end != nullptr ? static_cast<const char*>(previous_end) + 1 : at;
    line = line_at(line_start, end);
    at = line.end;
    return true;
}

namespace {

#ifdef TALLYSPAN_AVX2_BLOCKS
// The whole search compiled for the wider instructions, which the rest of
// the module may not assume.
[[gnu::flatten, gnu::target("avx2")]] const char* find_avx2(Span& text, Span needle,
                                                           const blocks::NeedleMiddle& middle) {
    return blocks::find_in_blocks<blocks::Avx2>(text, needle, middle);
}
#endif

}  // namespace

const char* find(Span text, Span needle) {
    const std::size_t size = needle.size();
    if (size >= 2) {
        const blocks::NeedleMiddle middle(needle);
#ifdef TALLYSPAN_AVX2_BLOCKS
        if (blocks::have_avx2) {
            if (const char* hit = find_avx2(text, needle, middle)) return hit;
        }
#endif
#ifdef __SSE2__
        if (const char* hit = blocks::find_in_blocks<blocks::Sse2>(text, needle, middle)) {
            return hit;
        }
#endif
    }
    return static_cast<const char*>(memmem(text.begin, text.size(), needle.begin, size));
}

bool read_header_by_tokens(Span line, HeaderFields& fields) {
    const Span date = next_token(line.begin, line.end);
    const Span time = next_token(date.end, line.end);
    if (time.begin == time.end) return false;

    // Any one character, the month at positions 1 and 2, the day after.
    if (date.size() < 4) return false;
    if (!decimal_value({date.begin + 1, date.begin + 3}, fields.month)) return false;
    if (!decimal_value({date.begin + 3, date.end}, fields.day)) return false;

    // "hh:mm:ss" up to the last ".", then the microseconds.
    const char* dot = time.end;
    while (dot != time.begin && dot[-1] != '.') --dot;
    if (dot == time.begin) return false;
    --dot;
    if (!decimal_value({dot + 1, time.end}, fields.microsecond)) return false;

    std::int64_t* const used[] = {&fields.hour, &fields.minute, &fields.second};
    int count = 0;
    const char* field = time.begin;
    for (;;) {
        const char* colon = field;
        while (colon != dot && *colon != ':') ++colon;
        // Fields after the third are converted and dropped: plain digits
        // of any length convert, so only their form matters.
        const Span text{field, colon};
        if (count < 3 ? !decimal_value(text, *used[count]) : !all_digits(text)) return false;
        ++count;
        if (colon == dot) break;
        field = colon + 1;
    }
    return count >= 3;
}

namespace {

std::int64_t microseconds_of_day(const Moment& m) {
    return (m.hour * 3600LL + m.minute * 60LL + m.second) * 1000000 + m.microsecond;
}

// "00" to "99".
struct DigitPairs {
    char pairs[200];
    constexpr DigitPairs() : pairs() {
        for (int i = 0; i < 100; ++i) {
            pairs[2 * i] = static_cast<char>('0' + i / 10);
            pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs digit_pairs;

void write_pair(char* out, unsigned value) { std::memcpy(out, digit_pairs.pairs + 2 * value, 2); }

// Decimal digits of `value`, at least one: estimated from its bit length
// (1233 / 4096 is just above log10 of 2), then corrected by one comparison.
int digit_count(std::uint64_t value) {
    static constexpr std::uint64_t powers_of_ten[] = {
        1ULL,       10ULL,       100ULL,       1000ULL,       10000ULL,
        100000ULL,  1000000ULL,  10000000ULL,  100000000ULL,  1000000000ULL,
        10000000000ULL,          100000000000ULL,             1000000000000ULL,
        10000000000000ULL,       100000000000000ULL,          1000000000000000ULL,
        10000000000000000ULL,    100000000000000000ULL,       1000000000000000000ULL,
        10000000000000000000ULL};
    value |= 1;
    const int bits = 64 - __builtin_clzll(value);
    const int estimate = (bits * 1233) >> 12;
    return estimate + (value >= powers_of_ten[estimate] ? 1 : 0);
}

// The digits written in place, from the last pair back.
char* write_unsigned(char* out, std::uint64_t value) {
    char* const end = out + digit_count(value);
    char* p = end;
    while (value >= 100) {
        p -= 2;
        write_pair(p, static_cast<unsigned>(value % 100));
        value /= 100;
    }
    if (value >= 10) {
        write_pair(p - 2, static_cast<unsigned>(value));
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return end;
}

}  // namespace

ElapsedClock::ElapsedClock(const Moment& start)
    : start_microseconds_of_day_(microseconds_of_day(start)),
      start_ordinal_(ordinal(start.year, start.month, start.day)) {}

std::int64_t ElapsedClock::microseconds_since_start(const Moment& m) {
    if (m.day != day_ || m.month != month_ || m.year != year_) {
        year_ = m.year;
        month_ = m.month;
        day_ = m.day;
        days_since_start_ = ordinal(m.year, m.month, m.day) - start_ordinal_;
    }
    return days_since_start_ * 86400 * 1000000 + microseconds_of_day(m) -
           start_microseconds_of_day_;
}

std::size_t format_elapsed(std::int64_t microseconds, char* out) {
    // Below 2**33 seconds a double's spacing is under 2**-19, so the float
    // nearest to microseconds / 1e6 lies within 2**-21 of it and "%f"
    // rounds it back to the very same six decimals.
    constexpr std::int64_t limit = (std::int64_t{1} << 33) * 1000000;
    if (microseconds <= -limit || microseconds >= limit) return 0;
    char* p = out;
    std::uint64_t magnitude = static_cast<std::uint64_t>(microseconds);
    if (microseconds < 0) {
        *p++ = '-';
        magnitude = static_cast<std::uint64_t>(-microseconds);
    }
    p = write_unsigned(p, magnitude / 1000000);
    *p++ = '.';
    const unsigned fraction = static_cast<unsigned>(magnitude % 1000000);
    write_pair(p, fraction / 10000);
    write_pair(p + 2, fraction / 100 % 100);
    write_pair(p + 4, fraction % 100);
    p += 6;
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

}  // namespace tallyspan::bytes
