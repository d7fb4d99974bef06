/*
 * Reduces a log, read block by block, to one number for each line that holds the iteration marker.
 * BlockIntake hands out buffer space and passes complete lines on to LogScan, which packs each
 * marked line's date and time, or keeps its stripped text where it cannot pack them. Records are
 * later read back by index or compared with a line. Blocks must arrive in file order, since byte
 * offsets and the month check carry over from one to the next.
 */
#include "bytes/log_scan.hpp"

#include "bytes/byte_blocks.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace tallyspan::bytes {

namespace {

// Fields that datetime.datetime takes in every year: those it takes in a
// common year, 29 February being the only date that a year can refuse.
constexpr std::int64_t common_year = 2001;

}  // namespace

// The date check comes first because it also guarantees that each value fits its bits, 46 in all.
// 29 February is refused, as no year is given here; a refusal leaves `record` untouched.
bool pack(const HeaderFields& f, Record& record) {
    if (!datetime_accepts(common_year, f)) return false;
    // 5 March at 01:00 gives 3 + 5 * 16 + 1 * 512 = 595.
    record = static_cast<Record>(f.month) | static_cast<Record>(f.day) << 4 |
             static_cast<Record>(f.hour) << 9 | static_cast<Record>(f.minute) << 14 |
             static_cast<Record>(f.second) << 20 | static_cast<Record>(f.microsecond) << 26;
    return true;
}

HeaderFields unpack(Record r) {
    return {
        static_cast<std::int64_t>(r & 0xf),        static_cast<std::int64_t>(r >> 4 & 0x1f),
        static_cast<std::int64_t>(r >> 9 & 0x1f),  static_cast<std::int64_t>(r >> 14 & 0x3f),
        static_cast<std::int64_t>(r >> 20 & 0x3f), static_cast<std::int64_t>(r >> 26 & 0xfffff)};
}

LogScan::LogScan(Span iteration_marker, Span start_marker)
    : iteration_marker_(iteration_marker.begin, iteration_marker.size()),
      start_marker_(start_marker.begin, start_marker.size()) {}

// `lines` must hold whole lines, or a marker cut in two would be missed. The first start line is
// copied, as the buffer behind it may be reused.
void LogScan::scan(Span lines) {
    if (lines.size() == 0) return;
    if (!start_found_) {
        const Span start{start_marker_.data(), start_marker_.data() + start_marker_.size()};
        const char* at = lines.begin;
        Span line;
        if (next_line_holding(at, lines.end, start, line)) {
            start_line_.assign(line.begin, line.size());
            start_found_ = true;
        }
    }
    add_iteration_lines(lines);
    // Added last, because the offsets recorded above count from the bytes of earlier calls.
    scanned_ += lines.size();
}

template <class Blocks>
void LogScan::add_iteration_lines_in_blocks(Span lines) {
    const Span marker{iteration_marker_.data(),
                      iteration_marker_.data() + iteration_marker_.size()};
    blocks::each_line_holding<Blocks>(lines, marker, [&](Span line) {
        add(line, scanned_ + static_cast<std::uint64_t>(line.begin - lines.begin));
    });
}

#ifdef TALLYSPAN_AVX2_BLOCKS
// The whole search, and what it adds, compiled for the wider instructions.
[[gnu::flatten, gnu::target("avx2")]] void LogScan::add_iteration_lines_avx2(Span lines) {
    add_iteration_lines_in_blocks<blocks::Avx2>(lines);
}
#endif

void LogScan::add_iteration_lines(Span lines) {
#ifdef TALLYSPAN_AVX2_BLOCKS
    if (blocks::have_avx2) return add_iteration_lines_avx2(lines);
#endif
    add_iteration_lines_in_blocks<blocks::Baseline>(lines);
}

void LogScan::add(Span raw, std::uint64_t offset) {
    // Tested before the record is pushed, so that checkpoint k is the offset of record k *
    // checkpoint_interval.
    if (records_.size() % checkpoint_interval == 0) checkpoints_.push_back(offset);
    const Span line = strip(raw);
    HeaderFields fields;
    const bool read = read_header(line, fields);
    Record record;
    // A line stays text when its month falls below the previous line's, as from 12 to 1, or when
    // the previous header could not be read.
    if (read && last_month_ != 0 && fields.month >= last_month_ && pack(fields, record)) {
        records_.push_back(record);
    } else {
        kept_texts_.append(line.begin, line.size());
        kept_ends_.push_back(kept_texts_.size());
        // The low bits index `kept_ends_`, so the `kept` flag must lie above them and above the
        // packed fields.
        records_.push_back(kept | (kept_ends_.size() - 1));
    }
    last_month_ = read ? fields.month : 0;
}

bool LogScan::header(std::size_t i, HeaderFields& fields) const {
    const Record record = records_[i];
    if ((record & kept) != 0) return false;
    fields = unpack(record);
    return true;
}

bool LogScan::kept_text(std::size_t i, Span& text) const {
    const Record record = records_[i];
    if ((record & kept) == 0) return false;
    const std::size_t index = static_cast<std::size_t>(record & ~kept);
    // Texts lie end to end: with lengths 5 and 3 the ends are 5 and 8, and text 1 spans bytes 5 to
    // 8.
    const std::size_t begin = index == 0 ? 0 : kept_ends_[index - 1];
    text = {kept_texts_.data() + begin, kept_texts_.data() + kept_ends_[index]};
    return true;
}

// `i` must be the index of an existing record, since the checkpoint is read without a bounds
// check.
std::size_t LogScan::checkpoint_before(std::size_t i, std::uint64_t& offset) const {
    const std::size_t k = i / checkpoint_interval;
    offset = checkpoints_[k];
    return k * checkpoint_interval;
}

// The offset is compared only for records that have a checkpoint; the others are matched by
// content alone.
bool LogScan::recorded_as(std::size_t i, Span raw, std::uint64_t offset) const {
    if (i >= records_.size()) return false;
    if (i % checkpoint_interval == 0 && checkpoints_[i / checkpoint_interval] != offset) {
        return false;
    }
    const Span line = strip(raw);
    Span text;
    if (kept_text(i, text)) {
        return text.size() == line.size() && std::memcmp(text.begin, line.begin, line.size()) == 0;
    }
    HeaderFields fields;
    Record record;
    return read_header(line, fields) && pack(fields, record) && record == records_[i];
}

namespace {

// A large log is kept in huge pages where the system offers them: faulting
// in a few hundred megabytes 4 KiB at a time costs more than reading them.
char* allocate(std::size_t& size) {
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    if (size < huge_page) return static_cast<char*>(std::malloc(size));
    // aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB, and the caller sees
    // the new size.
    size = (size + huge_page - 1) & ~(huge_page - 1);
    void* block = std::aligned_alloc(huge_page, size);
    if (block != nullptr) madvise(block, size, MADV_HUGEPAGE);
    return static_cast<char*>(block);
}

}  // namespace

// Growing may move the block, so pointers into it from before the call no longer hold. If it
// fails, the old block stays in place.
char* Block::reserve(std::size_t more) {
    if (capacity_ - size_ < more) {
        std::size_t wanted = capacity_ * 2 > size_ + more ? capacity_ * 2 : size_ + more;
        char* grown =
            data_ == nullptr ? allocate(wanted) : static_cast<char*>(std::realloc(data_, wanted));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = grown;
        capacity_ = wanted;
    }
    return data_ + size_;
}

char* BlockIntake::room(std::size_t& size) {
    if (!keep_) {
        text_.room_for_a_read(block_size);
    } else if (text_.room() == 0) {
        text_.reserve(std::max(text_.size(), block_size));
    }
    size = text_.room();
    return text_.reserve(size);
}

void BlockIntake::filled(std::size_t size) {
    text_.grow(size);
    const char* const from = text_.begin() + unscanned_;
    // Only whole lines are scanned: after "ab\ncd" the "cd" waits, and a following "e\n" completes
    // it as "cde\n".
    const void* last_newline = memrchr(from, '\n', static_cast<std::size_t>(text_.end() - from));
    if (last_newline == nullptr) return;
    const char* const lines_end = static_cast<const char*>(last_newline) + 1;
    scan_.scan({from, lines_end});
    unscanned_ = static_cast<std::size_t>(lines_end - text_.begin());
    if (!keep_) {
        text_.drop_front(unscanned_);
        unscanned_ = 0;
    }
}

// Scans a last line that has no newline; with nothing left over, the scan returns at once.
void BlockIntake::finish() {
    scan_.scan({text_.begin() + unscanned_, text_.end()});
    unscanned_ = text_.size();
    if (!keep_) text_.discard();
}

}  // namespace tallyspan::bytes
