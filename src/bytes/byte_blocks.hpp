// Searches a block of bytes at a time, for the byte core's own files: the
// marker's search, the ends of the line around a place, and the loop over
// the lines that hold a marker, which puts them together. Written once
// for blocks of any width; `Blocks::equal(p, c)` gives the bit mask of the
// bytes at p that equal c (bit i for p[i]), and the search compiled for the
// wider instructions runs only where the processor has them.
#pragma once

#include "bytes/log_bytes.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TALLYSPAN_AVX2_BLOCKS 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallyspan::bytes::blocks {

#ifdef __SSE2__
struct Sse2 {
    static constexpr int width = 16;
    static unsigned equal(const char* p, char c) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
    }
};
#endif

#ifdef TALLYSPAN_AVX2_BLOCKS
struct Avx2 {
    static constexpr int width = 32;
    [[gnu::target("avx2")]] static unsigned equal(const char* p, char c) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(c))));
    }
};

inline const bool have_avx2 = __builtin_cpu_supports("avx2");
#endif

// The blocks that every build has.
#ifdef __SSE2__
using Baseline = Sse2;
#else
struct Baseline {
    static constexpr int width = 1;
    static unsigned equal(const char* p, char c) { return *p == c ? 1u : 0u; }
};
#endif

// The needle's bytes between its first and its last, compared where both
// of those already match: a short middle (the iteration marker's) as two
// overlapping words, not a call of memcmp for a handful of bytes.
class NeedleMiddle {
public:
    explicit NeedleMiddle(Span needle) : size_(needle.size() < 2 ? 0 : needle.size() - 2) {
        if (size_ >= 8 && size_ <= 16) {
            word_ = 8;
            head_ = load<8>(needle.begin + 1);
            tail_ = load<8>(needle.begin + 1 + size_ - 8);
        } else if (size_ >= 4 && size_ < 8) {
            word_ = 4;
            head_ = load<4>(needle.begin + 1);
            tail_ = load<4>(needle.begin + 1 + size_ - 4);
        }
        middle_ = needle.begin + 1;
    }

    // Whether the needle's middle follows `place` (where its first byte is);
    // the needle's whole length may be read there.
    bool follows(const char* place) const {
        const char* const from = place + 1;
        if (word_ == 8) return load<8>(from) == head_ && load<8>(from + size_ - 8) == tail_;
        if (word_ == 4) return load<4>(from) == head_ && load<4>(from + size_ - 4) == tail_;
        return std::memcmp(from, middle_, size_) == 0;
    }

private:
    template <std::size_t size>
    static std::uint64_t load(const char* p) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, size);
        return word;
    }

    std::size_t size_;
    std::size_t word_ = 0;  // 4 or 8 where the middle goes as two words
    std::uint64_t head_ = 0, tail_ = 0;
    const char* middle_;
};

// The first place in `text` that holds `needle` (at least two bytes),
// looking only at positions whose whole block lies in `text`: where both
// the needle's first and last byte match, the middle is compared. Returns
// it, or nullptr with `text.begin` moved to the first position not looked
// at.
template <class Blocks>
const char* find_in_blocks(Span& text, Span needle, const NeedleMiddle& middle) {
    const std::size_t size = needle.size();
    const char first = needle.begin[0];
    const char last = needle.begin[size - 1];
    const char* at = text.begin;
    for (; text.end - at >= static_cast<std::ptrdiff_t>(size - 1 + Blocks::width);
         at += Blocks::width) {
        unsigned candidates = Blocks::equal(at, first) & Blocks::equal(at + size - 1, last);
        while (candidates != 0) {
            const char* place = at + __builtin_ctz(candidates);
            if (middle.follows(place)) return place;
            candidates &= candidates - 1;
        }
    }
    text.begin = at;
    return nullptr;
}

// Where the line that holds `place` begins: just after the last '\n' in
// [from, place), or `from`. The bytes from `floor` (at most `from`) on may
// be read.
template <class Blocks>
const char* line_start(const char* floor, const char* from, const char* place) {
    if (place == from) return from;
    if (place - floor >= Blocks::width) {
        const char* const block = place - Blocks::width;
        unsigned ends = Blocks::equal(block, '\n');
        if (block < from) ends &= ~0u << (from - block);
        if (ends != 0) return block + (31 - __builtin_clz(ends)) + 1;
        if (block <= from) return from;
        place = block;
    }
    const void* end = memrchr(from, '\n', static_cast<std::size_t>(place - from));
    return end != nullptr ? static_cast<const char*>(end) + 1 : from;
}

// Where the line that holds `place` ends: just after the first '\n' at or
// after it, or `end`. Most lines end within two blocks.
template <class Blocks>
const char* line_end(const char* place, const char* end) {
    for (int block = 0; block < 2 && end - place >= Blocks::width; ++block) {
        const unsigned ends = Blocks::equal(place, '\n');
        if (ends != 0) return place + __builtin_ctz(ends) + 1;
        place += Blocks::width;
    }
    const void* newline = std::memchr(place, '\n', static_cast<std::size_t>(end - place));
    return newline != nullptr ? static_cast<const char*>(newline) + 1 : end;
}

// Calls each(line) for each raw line of `lines` (whole lines, from a line's
// start) that holds `marker`, in order: the lines that next_line_holding()
// finds one after the other. The marker is searched for a block at a time
// and the ends of its line are looked for back from it and on from it
// within a block or two, so that the text is gone through once rather than
// searched again for each line's ends. What is left at the end, too short
// for a block, goes the plain way.
template <class Blocks, class Each>
void each_line_holding(Span lines, Span marker, Each&& each) {
    const char* line_after = lines.begin;  // the start of the line after the last found
    if (marker.size() >= 2) {
        const NeedleMiddle middle(marker);
        Span rest = lines;
        while (const char* hit = find_in_blocks<Blocks>(rest, marker, middle)) {
            const char* const start = line_start<Blocks>(lines.begin, line_after, hit);
            const char* const stop = line_end<Blocks>(hit, lines.end);
            each(Span{start, stop});
            rest.begin = line_after = stop;
        }
        // (The positions from line_after up to rest.begin hold no marker.)
    }
    Span line;
    while (next_line_holding(line_after, lines.end, marker, line)) each(line);
}

}  // namespace tallyspan::bytes::blocks
