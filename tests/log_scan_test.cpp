// The scan that a fast read makes of a log as its bytes arrive: whatever
// sizes the reads come in, and wherever they split a line, it finds what a
// walk over the whole text, line by line, finds.
#include "bytes/log_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tallyspan::bytes {
namespace {

const std::string iteration_marker = "Iteration";
const std::string start_marker = "Solver scaffolding done";

Span span(const std::string& text) { return {text.data(), text.data() + text.size()}; }

std::string text_of(Span s) { return std::string(s.begin, s.end); }

// A log with what the scan must tell apart: usual iteration lines of one
// month and the next, the turn of a year, 29 February, a header that does
// not read as digits, a field out of range, blanks and CR LF, lines with
// the marker only in another case, twice, or far from either end, lines of
// many lengths, and a last line without a line end.
std::string sample_log() {
    std::string log = "X0101 00:00:00.000000 preamble, Iteration-free\n";
    log += "X0101 00:00:00.5 Solver scaffolding done\n";
    const char* const odd[] = {
        "X0228 23:59:59.999999 Iteration before the leap day",
        "X0229 00:00:00.000001 Iteration on the leap day",
        "X0301 00:00:00 Iteration",
        "X1231 23:59:59.9 Iteration at the year end",
        "X0101 00:00:00.1 Iteration after the turn",
        "X0101 00:00:00.2 Iteration after that",
        "X01x1 00:00:00.3 Iteration, unreadable",
        "X0101 00:00:00.4 Iteration after the unreadable one",
        "X0101 24:00:00.0 Iteration, hour out of range",
        "   X0101 00:00:01.0 Iteration with blanks\r",
        "X0101 00:00:01.0 ITERATION in capitals",
        "Iteration",
        "X0101 00:00:01.5 Solver scaffolding done again, Iteration",
        "X0101 00:00:02.0 Iteration twice on one line: Iteration",
        "X0101 00:00:02.5 the marker far into the line, after two blocks and more of it, "
        "Iteration",
        "X0101 00:00:03.0 Iteration, and the line goes on for two blocks and more after the "
        "marker before it ends",
    };
    for (int i = 0; i < 700; ++i) {
        if (i % 40 == 0) {
            log += odd[(i / 40) % (sizeof odd / sizeof odd[0])];
        } else {
            const int month = 1 + i / 350;
            log += "X" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "02 " +
                   "10:" + std::to_string(10 + i % 50) + ":00." + std::to_string(i) + " Iteration " +
                   std::string(static_cast<std::size_t>(i % 37), 'p');
        }
        log += i % 3 == 0 ? "\n" : " between\nX0101 00:00:00.0 a line between\n";
    }
    return log + "X0102 00:00:00.0 Iteration without a line end";
}

struct Expected {
    std::vector<std::string> stripped;  // of each iteration line
    std::vector<std::uint64_t> offsets;  // where each begins
    std::string start_line;
};

Expected walk_whole(const std::string& log) {
    Expected expected;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(at, end - at);
        if (expected.start_line.empty() && line.find(start_marker) != std::string::npos) {
            expected.start_line = line;
        }
        if (line.find(iteration_marker) != std::string::npos) {
            expected.stripped.push_back(text_of(strip(span(line))));
            expected.offsets.push_back(at);
        }
        at = end;
    }
    return expected;
}

// The log handed to an intake in reads of at most `most` bytes.
void take_in(BlockIntake& intake, const std::string& log, std::size_t most) {
    for (std::size_t at = 0; at < log.size();) {
        std::size_t room = 0;
        char* into = intake.room(room);
        ASSERT_GE(room, BlockIntake::block_size / 2);
        const std::size_t size = std::min({room, most, log.size() - at});
        std::memcpy(into, log.data() + at, size);
        intake.filled(size);
        at += size;
    }
    intake.finish();
}

// What the scan keeps of each iteration line: the text, or a header that
// reads back as the text's own.
void expect_scan_of(const LogScan& scan, const Expected& expected) {
    ASSERT_EQ(scan.size(), expected.stripped.size());
    ASSERT_TRUE(scan.start_found());
    EXPECT_EQ(text_of(scan.start_line()), expected.start_line);
    std::size_t packed = 0;
    std::int64_t previous_month = 0;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        const std::string& line = expected.stripped[i];
        HeaderFields fields, from_text;
        const bool readable = read_header(span(line), from_text);
        Span kept;
        if (scan.header(i, fields)) {
            ++packed;
            ASSERT_TRUE(readable) << line;
            EXPECT_EQ(std::vector<std::int64_t>({fields.month, fields.day, fields.hour,
                                                 fields.minute, fields.second, fields.microsecond}),
                      std::vector<std::int64_t>({from_text.month, from_text.day, from_text.hour,
                                                 from_text.minute, from_text.second,
                                                 from_text.microsecond}))
                << line;
            // Only a header that converts alike whatever came before and
            // whatever the year goes without its text.
            EXPECT_TRUE(i > 0 && previous_month != 0 && from_text.month >= previous_month) << line;
            EXPECT_FALSE(from_text.month == 2 && from_text.day == 29) << line;
        } else {
            ASSERT_TRUE(scan.kept_text(i, kept)) << i;
            EXPECT_EQ(text_of(kept), line);
        }
        previous_month = readable ? from_text.month : 0;
        std::uint64_t offset = 0;
        const std::size_t first = scan.checkpoint_before(i, offset);
        EXPECT_LE(first, i);
        EXPECT_GT(first + LogScan::checkpoint_interval, i);
        EXPECT_EQ(offset, expected.offsets[first]);
    }
    // The usual lines, most of them, go as headers alone.
    EXPECT_GT(packed, scan.size() * 9 / 10);
}

TEST(LogScan, ReadsOfEverySizeFindWhatTheWholeTextHolds) {
    const std::string log = sample_log();
    const Expected expected = walk_whole(log);
    ASSERT_GT(expected.stripped.size(), 2 * LogScan::checkpoint_interval);
    for (bool keep : {true, false}) {
        for (std::size_t most = 1; most <= 400; ++most) {
            SCOPED_TRACE(testing::Message() << "reads of " << most << (keep ? ", kept" : ""));
            BlockIntake intake(span(iteration_marker), span(start_marker), keep);
            take_in(intake, log, most);
            expect_scan_of(intake.scan(), expected);
            EXPECT_EQ(intake.scan().bytes_scanned(), log.size());
            // Kept, the bytes are the log's; let go, nothing is left of them.
            EXPECT_EQ(std::string(intake.kept().begin(), intake.kept().end()), keep ? log : "");
        }
    }
}

// A line read again is what the scan recorded only where it is the same
// line: the same header (or kept text) and, for the first of a stretch,
// the same place.
TEST(LogScan, LinesReadAgainAreCheckedAgainstTheRecord) {
    const std::string log = sample_log();
    const Expected expected = walk_whole(log);
    BlockIntake intake(span(iteration_marker), span(start_marker), false);
    take_in(intake, log, 4096);
    const LogScan& scan = intake.scan();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        SCOPED_TRACE(expected.stripped[i]);
        const std::string raw = " " + expected.stripped[i] + "\n";
        EXPECT_TRUE(scan.recorded_as(i, span(raw), expected.offsets[i]));
        // A digit of the header changed in place, or the line moved.
        std::string changed = raw;
        const std::size_t digit = changed.find_first_of("0123456789");
        if (digit != std::string::npos) {
            changed[digit] = changed[digit] == '0' ? '1' : '0';
            EXPECT_FALSE(scan.recorded_as(i, span(changed), expected.offsets[i]));
        }
        if (i % LogScan::checkpoint_interval == 0) {
            EXPECT_FALSE(scan.recorded_as(i, span(raw), expected.offsets[i] + 1));
        }
        Span text;
        kept += scan.kept_text(i, text) ? 1 : 0;
    }
    EXPECT_GT(kept, 10u);
    EXPECT_FALSE(scan.recorded_as(scan.size(), span(expected.stripped[0]), 0));
}

// More records than one chunk holds: each still reads back as its own.
TEST(LogScan, RecordsBeyondTheFirstChunk) {
    std::string log = "X0101 00:00:00.0 Iteration first, kept\n";
    const std::size_t count = 3 * 65536 / 2;
    for (std::size_t i = 1; i < count; ++i) {
        log += "X0101 " + std::to_string(10 + i % 13) + ":" + std::to_string(10 + i % 49) + ":" +
               std::to_string(10 + i % 47) + ".0 Iteration\n";
    }
    BlockIntake intake(span(iteration_marker), span(start_marker), false);
    take_in(intake, log, BlockIntake::block_size);
    const LogScan& scan = intake.scan();
    ASSERT_EQ(scan.size(), count);
    for (std::size_t i = 1; i < count; ++i) {
        HeaderFields fields;
        ASSERT_TRUE(scan.header(i, fields)) << i;
        ASSERT_EQ(std::vector<std::int64_t>({fields.hour, fields.minute, fields.second}),
                  std::vector<std::int64_t>({static_cast<std::int64_t>(10 + i % 13),
                                             static_cast<std::int64_t>(10 + i % 49),
                                             static_cast<std::int64_t>(10 + i % 47)}))
            << i;
    }
}

TEST(LogScan, LinesLongerThanABlock) {
    const std::string long_tail(BlockIntake::block_size * 5 / 2, 'z');
    const std::string log = "X0101 00:00:00.0 Solver scaffolding done " + long_tail +
                            "\nX0101 00:00:01.0 Iteration " + long_tail +
                            "\nX0101 00:00:02.0 Iteration\nX0101 00:00:03.0 " + long_tail +
                            " Iteration";
    const Expected expected = walk_whole(log);
    for (std::size_t most : {std::size_t{4096}, BlockIntake::block_size, log.size()}) {
        BlockIntake intake(span(iteration_marker), span(start_marker), false);
        take_in(intake, log, most);
        const LogScan& scan = intake.scan();
        ASSERT_EQ(scan.size(), 3u);
        EXPECT_EQ(text_of(scan.start_line()), expected.start_line);
        Span kept;
        ASSERT_TRUE(scan.kept_text(0, kept));  // the first line always
        EXPECT_EQ(text_of(kept), expected.stripped[0]);
        HeaderFields fields;
        ASSERT_TRUE(scan.header(1, fields));
        EXPECT_EQ(fields.second, 2);
        ASSERT_TRUE(scan.header(2, fields));
        EXPECT_EQ(fields.second, 3);
    }
}

TEST(LogScan, NoStartLineAndNoIterationLines) {
    for (const std::string& log : {std::string(), std::string("\n\n"), std::string("x")}) {
        BlockIntake intake(span(iteration_marker), span(start_marker), false);
        take_in(intake, log, 1);
        EXPECT_FALSE(intake.scan().start_found());
        EXPECT_EQ(intake.scan().size(), 0u);
    }
}

// A read of the lines again starts by letting go of nothing from a block that
// has no storage yet (under the sanitizers, a null pointer to memmove()).
TEST(LogScan, BlockLetsGoOfItsFront) {
    Block block;
    block.drop_front(0);
    EXPECT_EQ(block.size(), 0u);
    const std::string text = "D0101 line\nrest";
    std::memcpy(block.reserve(text.size()), text.data(), text.size());
    block.grow(text.size());
    block.drop_front(0);
    EXPECT_EQ(text_of({block.begin(), block.end()}), text);
    block.drop_front(11);
    EXPECT_EQ(text_of({block.begin(), block.end()}), "rest");
    block.drop_front(4);
    EXPECT_EQ(block.size(), 0u);
}

TEST(LogScan, PackedHeadersReadBackWhole) {
    const HeaderFields fields[] = {{1, 1, 0, 0, 0, 0}, {12, 31, 23, 59, 59, 999999},
                                   {2, 28, 12, 30, 30, 500000}};
    for (const HeaderFields& f : fields) {
        Record record;
        ASSERT_TRUE(pack(f, record));
        const HeaderFields back = unpack(record);
        EXPECT_EQ(std::vector<std::int64_t>({back.month, back.day, back.hour, back.minute,
                                             back.second, back.microsecond}),
                  std::vector<std::int64_t>({f.month, f.day, f.hour, f.minute, f.second,
                                             f.microsecond}));
    }
    Record record;
    EXPECT_FALSE(pack({2, 29, 0, 0, 0, 0}, record));
    EXPECT_FALSE(pack({4, 31, 0, 0, 0, 0}, record));
    EXPECT_FALSE(pack({13, 1, 0, 0, 0, 0}, record));
    EXPECT_FALSE(pack({1, 1, 0, 0, 0, 1000000}, record));
}

}  // namespace
}  // namespace tallyspan::bytes
