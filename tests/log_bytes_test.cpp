// The byte-level helpers of the fast paths, on their own. Whether they agree
// with the interpreter is what test_equivalence.py checks; these pin down
// their own contracts and edges.
#include "bytes/log_bytes.hpp"

#include "bytes/byte_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tallyspan::bytes {
namespace {

Span span(const std::string& text) { return {text.data(), text.data() + text.size()}; }

std::string text_of(Span s) { return std::string(s.begin, s.end); }

TEST(LogBytes, LinesSplitAtLineFeedsOnly) {
    const std::string log = std::string("a\r\nb\0c\n\nlast", 12);
    std::string seen;
    for (const char* at = log.data(); at != log.data() + log.size();) {
        Span line = line_at(at, log.data() + log.size());
        seen += "[" + text_of(line) + "]";
        at = line.end;
    }
    const char expected[] = "[a\r\n][b\0c\n][\n][last]";
    EXPECT_EQ(seen, std::string(expected, sizeof expected - 1));
}

TEST(LogBytes, StripRemovesExactlyTheSixWhitespaceBytes) {
    EXPECT_EQ(text_of(strip(span(" \t\n\v\f\rx y\r\n"))), "x y");
    EXPECT_EQ(text_of(strip(span("\xa0x\x1c"))), "\xa0x\x1c");
    EXPECT_EQ(text_of(strip(span(" \t "))), "");
}

TEST(LogBytes, FindAgreesWithMemmem) {
    // Hits across the blocks of sixteen and thirty-two positions, near
    // misses (the first and last byte right, one between wrong), NUL bytes,
    // texts shorter than a block, and needles of both markers' lengths and
    // others, so that the bytes between the first and the last go each way
    // of being compared (none, a few, one or two words, a longer run).
    std::mt19937 random(20261223);
    for (const std::string needle : {"Iteration", "Solver scaffolding done", "Ir", "Iton",
                                     "Iterat", "Iteration 10", "Iteration 12345678",
                                     "Iteration 123456789"}) {
        std::string near_miss = needle;
        near_miss[needle.size() / 2] = 'x';
        const std::string pieces[] = {needle, needle.substr(0, needle.size() - 1), near_miss};
        const std::string alphabet = needle.substr(0, 4) + std::string("x\0\ne", 4);
        for (int round = 0; round < 20000; ++round) {
            std::string text(random() % 120, 'x');
            for (char& c : text) c = alphabet[random() % alphabet.size()];
            for (int n = random() % 3; n > 0; --n) {
                text.insert(random() % (text.size() + 1), pieces[random() % 3]);
            }
            const void* expected = memmem(text.data(), text.size(), needle.data(), needle.size());
            ASSERT_EQ(static_cast<const void*>(find(span(text), span(needle))), expected)
                << needle << " in " << text;
        }
        EXPECT_EQ(find(span(""), span(needle)), nullptr);
    }
}

// The ends of the line around a place, as the scan finds them a block at a
// time, against a byte-by-byte walk: line feeds near and far from the
// place, on either side of a block's edge, none at all, and bytes before
// the line that may be read but are not the line's.
template <class Blocks>
void expect_line_ends_as_walked() {
    std::mt19937 random(20270102);
    for (int round = 0; round < 20000; ++round) {
        std::string text(1 + random() % 160, 'x');
        for (int n = random() % 4; n > 0; --n) text[random() % text.size()] = '\n';
        const char* const floor = text.data();
        const char* const end = text.data() + text.size();
        const char* const from = floor + random() % text.size();
        const char* const place = from + random() % static_cast<std::size_t>(end - from);
        const char* start = place;
        while (start != from && start[-1] != '\n') --start;
        const char* stop = place;
        while (stop != end && *stop++ != '\n') {
        }
        ASSERT_EQ(blocks::line_start<Blocks>(floor, from, place), start)
            << (place - floor) << " from " << (from - floor) << " in " << text;
        ASSERT_EQ(blocks::line_end<Blocks>(place, end), stop) << (place - floor) << " in " << text;
    }
}

// The lines that hold a marker, as the scan finds them a block at a time,
// against a walk over the lines: markers at a line's start and end, twice
// on a line, across a block's edge, near misses, lines of every length
// (within a block of the marker and beyond), and a last line without '\n'.
template <class Blocks>
void expect_lines_holding_as_walked() {
    std::mt19937 random(20270103);
    for (const std::string marker : {"Iteration", "Ir", "Iteration 12345678"}) {
        std::string near_miss = marker;
        near_miss[marker.size() / 2] = 'x';
        const std::string pieces[] = {marker, near_miss, "\n", "\n", std::string(40, 'y')};
        for (int round = 0; round < 5000; ++round) {
            std::string text;
            for (int n = random() % 12; n > 0; --n) {
                text += std::string(random() % 20, 'x') + pieces[random() % 5];
            }
            std::vector<std::string> expected;
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find('\n', at);
                end = end == std::string::npos ? text.size() : end + 1;
                const std::string line = text.substr(at, end - at);
                if (line.find(marker) != std::string::npos) expected.push_back(line);
                at = end;
            }
            std::vector<std::string> found;
            blocks::each_line_holding<Blocks>(span(text), span(marker),
                                              [&](Span line) { found.push_back(text_of(line)); });
            ASSERT_EQ(found, expected) << marker << " in " << text;
        }
    }
}

TEST(LogBytes, LinesFoundInBlocksOfEitherWidth) {
#ifdef __SSE2__
    expect_line_ends_as_walked<blocks::Sse2>();
    expect_lines_holding_as_walked<blocks::Sse2>();
#endif
#ifdef TALLYSPAN_AVX2_BLOCKS
    if (blocks::have_avx2) {
        expect_line_ends_as_walked<blocks::Avx2>();
        expect_lines_holding_as_walked<blocks::Avx2>();
    }
#endif
}

TEST(LogBytes, HeaderFieldsAreReadOnlyWhenPlainDigits) {
    struct Case {
        const char* line;
        bool read;
        HeaderFields fields;
    };
    const Case cases[] = {
        {"X0523 14:07:09.000250 Iteration", true, {5, 23, 14, 7, 9, 250}},
        {"  X05023\t1:2:3:0099999999999999999999.0000005", true, {5, 23, 1, 2, 3, 5}},
        {"X0523 14:07:09.000000000000000000005", true, {5, 23, 14, 7, 9, 5}},
        {"X0523 14:07:09", false, {}},          // no "."
        {"X0523 14:07.5", false, {}},           // two fields
        {"X05 14:07:09.5", false, {}},          // no day
        {"X05+3 14:07:09.5", false, {}},        // a sign: the interpreter decides
        {"X0523 14:07:09.", false, {}},         // nothing after the "."
        {"X0523 14::09.5", false, {}},          // an empty field
        {"X0523 1.4:07:09.5", false, {}},       // a "." before the last
        {"X0523 14:07:1234567890123456789.5", false, {}},  // 19 digits
        {"X0523", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        HeaderFields fields{};
        EXPECT_EQ(read_header(span(c.line), fields), c.read) << c.line;
        if (c.read) {
            EXPECT_EQ(std::memcmp(&fields, &c.fields, sizeof fields), 0) << c.line;
        }
    }
}

TEST(LogBytes, UsualLayoutReadsAsTheTokensDo) {
    // A leading blank makes read_header take the general reading by tokens,
    // which must give the fields of the fixed positions, or refuse alike.
    std::mt19937 random(20261224);
    const char alphabet[] = "0123456789 :.\tX+-";
    for (int round = 0; round < 20000; ++round) {
        std::string line = "X0523 14:07:09.000250 Iteration 7";
        const int changes = static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            line[random() % 24] = alphabet[random() % (sizeof alphabet - 1)];
        }
        line.resize(20 + random() % 14);
        HeaderFields fixed{}, tokens{};
        const bool read = read_header(span(line), fixed);
        EXPECT_EQ(read_header(span(" " + line), tokens), read) << line;
        if (read) {
            EXPECT_EQ(std::memcmp(&fixed, &tokens, sizeof fixed), 0) << line;
        }
    }
}

TEST(LogBytes, DatetimeRanges) {
    EXPECT_TRUE(datetime_accepts(2024, {2, 29, 23, 59, 59, 999999}));
    EXPECT_FALSE(datetime_accepts(2023, {2, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(datetime_accepts(1900, {2, 29, 0, 0, 0, 0}));
    EXPECT_TRUE(datetime_accepts(2000, {2, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(datetime_accepts(0, {1, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(datetime_accepts(10000, {1, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(datetime_accepts(2024, {4, 31, 0, 0, 0, 0}));
    EXPECT_FALSE(datetime_accepts(2024, {1, 1, 24, 0, 0, 0}));
    EXPECT_FALSE(datetime_accepts(2024, {1, 1, 0, 0, 0, 1000000}));
}

std::int64_t microseconds_between(const Moment& later, const Moment& earlier) {
    return ElapsedClock(earlier).microseconds_since_start(later);
}

TEST(LogBytes, MicrosecondsBetweenAcrossYearsAndLeapDays) {
    EXPECT_EQ(microseconds_between({2025, 1, 1, 0, 0, 0, 250000}, {2024, 12, 31, 23, 59, 59, 0}),
              1250000);
    EXPECT_EQ(microseconds_between({2024, 3, 1, 0, 0, 0, 0}, {2024, 2, 28, 0, 0, 0, 0}),
              2 * 86400000000LL);
    EXPECT_EQ(microseconds_between({1, 1, 1, 0, 0, 0, 0}, {9999, 12, 31, 23, 59, 59, 999999}),
              -315537897599999999LL);
}

TEST(LogBytes, ElapsedClockKeepsNothingStaleFromDayToDay) {
    // One clock for all moments against a fresh one for each.
    std::mt19937 random(7);
    const Moment start{2024, 12, 31, 23, 59, 59, 999999};
    ElapsedClock clock(start);
    Moment moment = start;
    for (int i = 0; i < 5000; ++i) {
        // Mostly the same day, sometimes the next, sometimes a jump back.
        const unsigned step = random() % 10;
        if (step == 0) moment.day = 1 + static_cast<int>(random() % 28);
        if (step == 1) moment.month = 1 + static_cast<int>(random() % 12);
        if (step == 2) moment.year += static_cast<int>(random() % 3) - 1;
        moment.hour = static_cast<int>(random() % 24);
        moment.microsecond = static_cast<int>(random() % 1000000);
        EXPECT_EQ(clock.microseconds_since_start(moment), microseconds_between(moment, start));
    }
}

TEST(LogBytes, ElapsedTextFromIntegerMicroseconds) {
    char out[32];
    struct Case {
        long long microseconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.000000\n"}, {1, "0.000001\n"}, {-1, "-0.000001\n"},
        {90500000, "90.500000\n"}, {-1250000, "-1.250000\n"},
        {8589934591999999LL, "8589934591.999999\n"}, {-100000000, "-100.000000\n"},
        {9999999, "9.999999\n"}, {10000000, "10.000000\n"}, {1234567890123LL, "1234567.890123\n"},
    };
    for (const Case& c : cases) {
        const std::size_t size = format_elapsed(c.microseconds, out);
        EXPECT_EQ(std::string(out, size), c.text);
    }
    // Every count of digits before the point, at its edges, as the C
    // library's "%f" writes the float.
    for (long long seconds = 1; seconds < 8589934592LL; seconds *= 10) {
        for (long long microseconds : {seconds * 1000000 - 1, seconds * 1000000,
                                       seconds * 1000000 + 999999, seconds * 10000000 - 1}) {
            if (microseconds >= 8589934592000000LL) continue;  // (declined: below)
            for (long long sign : {1, -1}) {
                char expected[64];
                std::snprintf(expected, sizeof expected, "%f\n",
                              static_cast<double>(sign * microseconds) / 1e6);
                const std::size_t size = format_elapsed(sign * microseconds, out);
                EXPECT_EQ(std::string(out, size), expected) << sign * microseconds;
            }
        }
    }
    // From 2**33 seconds on, the float's own rounding decides.
    EXPECT_EQ(format_elapsed(8589934592000000LL, out), 0u);
    EXPECT_EQ(format_elapsed(-8589934592000000LL, out), 0u);
}

}  // namespace
}  // namespace tallyspan::bytes
