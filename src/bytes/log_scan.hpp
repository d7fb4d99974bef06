// What the conversion needs of a log, gathered as its bytes arrive, so that
// the text itself need not be kept: the first line with the start marker,
// and for each iteration line, in order, either its header in eight bytes
// or, where the header might not convert the same way in every year or
// after every line, its stripped text.
#pragma once

#include "bytes/log_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace tallyspan::bytes {

// An iteration line's header in 64 bits: month 4, day 5, hour 5, minute 6,
// second 6, microsecond 20. Only for fields that every year from 1 to 9999
// takes (so never 29 February); a line's text is kept otherwise.
using Record = std::uint64_t;
bool pack(const HeaderFields& fields, Record& record);
HeaderFields unpack(Record record);

// Records kept in chunks of a fixed size, so that growing never copies
// them: a vector that doubles holds its old and its new storage at once,
// half as much again as the records themselves at its peak.
class RecordChunks {
public:
    void push_back(Record record) {
        if ((size_ & last_in_chunk) == 0) chunks_.emplace_back(new Record[chunk_size]);
        chunks_.back()[size_ & last_in_chunk] = record;
        ++size_;
    }
    Record operator[](std::size_t i) const { return chunks_[i >> chunk_bits][i & last_in_chunk]; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t chunk_bits = 16;
    static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;
    static constexpr std::size_t last_in_chunk = chunk_size - 1;
    std::vector<std::unique_ptr<Record[]>> chunks_;
    std::size_t size_ = 0;
};

class LogScan {
public:
    // Iteration lines between two checkpoints, the byte offsets from which
    // the lines can be found again.
    static constexpr std::size_t checkpoint_interval = 256;

    LogScan(Span iteration_marker, Span start_marker);

    // Whole lines, each ending with '\n', right after what was scanned
    // before; then, once, what follows the last '\n' (possibly nothing).
    // Runs out of memory with std::bad_alloc.
    void scan(Span whole_lines);

    std::size_t size() const { return records_.size(); }
    // The header of iteration line `i`, or false when its text was kept.
    bool header(std::size_t i, HeaderFields& fields) const;
    // The stripped text of iteration line `i`, when it was kept.
    bool kept_text(std::size_t i, Span& text) const;

    bool start_found() const { return start_found_; }
    Span start_line() const {
        return {start_line_.data(), start_line_.data() + start_line_.size()};
    }

    // The nearest checkpoint at or before iteration line `i`: the index of
    // its line and the byte offset at which that line begins.
    std::size_t checkpoint_before(std::size_t i, std::uint64_t& offset) const;
    std::uint64_t bytes_scanned() const { return scanned_; }

    // Whether `raw`, a line read again at byte `offset` that holds the
    // iteration marker, is what the scan recorded of iteration line `i`:
    // its header's record or its kept text, and for the first line of a
    // checkpoint's stretch, where it began. A file changed in place, or
    // shrunk and grown again, fails it.
    bool recorded_as(std::size_t i, Span raw, std::uint64_t offset) const;

private:
    // Each iteration line of `lines`, in order.
    void add_iteration_lines(Span lines);
    template <class Blocks>
    void add_iteration_lines_in_blocks(Span lines);
    void add_iteration_lines_avx2(Span lines);
    void add(Span raw, std::uint64_t offset);

    static constexpr Record kept = Record{1} << 63;
    std::string iteration_marker_;
    std::string start_marker_;
    RecordChunks records_;  // a header, or `kept` | index of the text
    std::vector<std::uint64_t> kept_ends_;
    std::string kept_texts_;
    std::vector<std::uint64_t> checkpoints_;
    std::string start_line_;
    bool start_found_ = false;
    // The month of the last iteration line, when its header read cleanly;
    // 0 otherwise. A line whose month is lower is the turn of a year, which
    // the conversion parses again: its text is kept, as the first line's,
    // whose month is compared with the start time's.
    std::int64_t last_month_ = 0;
    std::uint64_t scanned_ = 0;
};

// A block of bytes, grown as a log is read into it. Runs out of memory with
// std::bad_alloc.
class Block {
public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { std::free(data_); }

    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    void discard() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    // Room for at least `more` bytes after the end.
    char* reserve(std::size_t more);
    std::size_t room() const { return capacity_ - size_; }
    // Room for the next read of a block read piece by piece: at least half
    // of `block` bytes, or, while one line is longer than that, more.
    char* room_for_a_read(std::size_t block) {
        if (room() < block / 2) reserve(size_ > block ? size_ : block);
        return data_ + size_;
    }
    void grow(std::size_t added) { size_ += added; }
    // Lets go of the first `count` bytes, keeping the rest at the front.
    void drop_front(std::size_t count) {
        if (count == 0) return;  // (an empty block may have no memory yet)
        std::memmove(data_, data_ + count, size_ - count);
        size_ -= count;
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A log's bytes as they arrive, read after read: each line that a read
// completes is scanned at once, and the bytes are then either kept whole
// or let go, so that only one block's worth stays.
class BlockIntake {
public:
#if defined(TALLYSPAN_READ_BLOCK)
    static constexpr std::size_t block_size = TALLYSPAN_READ_BLOCK;
#else
    static constexpr std::size_t block_size = std::size_t{1} << 20;
#endif

    BlockIntake(Span iteration_marker, Span start_marker, bool keep)
        : scan_(iteration_marker, start_marker), keep_(keep) {}

    // The size that the log is likely to have (a hint: a file may grow), so
    // that bytes kept whole are read into one allocation.
    void expect(std::size_t size) {
        if (keep_) text_.reserve(size + 1);
    }
    // Where the next read puts its bytes, and how many fit: at least half
    // a block, or, while one line is longer than that, more.
    char* room(std::size_t& size);
    void filled(std::size_t size);
    // The end of the log: its last line, if it has no '\n'.
    void finish();

    const LogScan& scan() const { return scan_; }
    bool keeps() const { return keep_; }
    // All the bytes, where they are kept.
    const Block& kept() const { return text_; }

private:
    LogScan scan_;
    bool keep_;
    Block text_;
    std::size_t unscanned_ = 0;  // where the bytes not yet scanned begin
};

}  // namespace tallyspan::bytes
