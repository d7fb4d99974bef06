// The yardstick: the conversion of a well-formed log as fast as
// straightforward C++ does it, with no interpreter and no error handling.
//
//     floor [--chunked] [--threads N] [--fault-in N] [--populate N] [--phases] [--profile] input_file output_file
//
// Single-threaded (the default): one read through a FILE* into huge pages, a
// marker search with the widest vector instructions the processor has
// (chosen at run time), the header "Xmmdd hh:mm:ss.uuuuuu" read at fixed
// positions, each value formatted from a digit table and written with one
// fwrite.
//
// --chunked: the log read in chunks of 1 MiB into one buffer used again and
// again, each chunk searched as it arrives, the iteration lines kept as
// 8-byte records of their header, never the text; the file closed before
// the output opens, as the module does.
//
// --threads N: what more cores could give. The buffer is faulted in from N
// threads before the one read, the log is cut into N pieces at line ends, and
// the pieces are searched and parsed in parallel, then, once the year at the
// start of each piece is known, measured and formatted in parallel; the
// values are written in order, one fwrite each.
//
// --fault-in N: fault the buffer in from N threads before the read (0: not
// at all), whatever the number of threads that convert.
// --populate N: have N threads fault the buffer in while the read runs,
// without writing to it (MADV_POPULATE_WRITE), each a huge page in N, from
// the front, ahead of the copy; instead of --fault-in.
// --phases: the wall time of each phase, on standard error.
// --profile: after the conversion, the loop again over the log already in
// memory, cut off after each of its steps, on standard error.
//
// Only for well-formed logs: every line with a marker begins with the
// header (after blanks), and the start line exists.
#include <immintrin.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// Zeroed bytes on either side of the text: vector loads may reach past both
// of its ends, and a zero byte matches no marker and ends no line.
constexpr std::size_t margin = 64;

const char start_marker[] = "Solver scaffolding done";
const char iteration_marker[] = "Iteration";

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall times of the phases, printed with --phases.
struct Phases {
    bool print = false;
    double last = now();
    void mark(const char* name) {
        const double t = now();
        if (print) std::fprintf(stderr, "  %-22s %8.1f ms\n", name, (t - last) * 1e3);
        last = t;
    }
};

template <class Work>
void on_threads(int count, Work work) {
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i) threads.emplace_back(work, i);
    work(0);
    for (std::thread& t : threads) t.join();
}

// ---------------------------------------------------------------------------
// Vector primitives: a bit per byte of a block of Width bytes.

struct Sse2 {
    static constexpr int width = 16;
    static std::uint32_t equal(const char* p, char c) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
    }
};

struct Avx2 {
    static constexpr int width = 32;
    [[gnu::target("avx2,bmi,bmi2")]] static std::uint32_t equal(const char* p, char c) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(c))));
    }
};

// The first place at or after `from`, before `end`, where `marker` starts,
// or `end`. A block's candidates are where its first and last bytes both
// match; only those are compared whole.
template <class Isa, std::size_t N>
const char* find(const char* from, const char* end, const char (&marker)[N]) {
    constexpr std::size_t size = N - 1;
    for (const char* block = from; block < end; block += Isa::width) {
        std::uint32_t candidates =
            Isa::equal(block, marker[0]) & Isa::equal(block + size - 1, marker[size - 1]);
        while (candidates != 0) {
            const char* at = block + __builtin_ctz(candidates);
            if (at >= end) return end;
            if (std::memcmp(at + 1, marker + 1, size - 2) == 0) return at;
            candidates &= candidates - 1;
        }
    }
    return end;
}

// Just after the last line end in [floor, at), or nullptr when there is
// none.
template <class Isa>
const char* after_line_end(const char* floor, const char* at) {
    for (const char* block_end = at; block_end > floor; block_end -= Isa::width) {
        const char* block = block_end - Isa::width;
        std::uint32_t ends = Isa::equal(block, '\n');
        if (block < floor) ends &= ~0u << (floor - block);
        if (ends != 0) return block + 32 - __builtin_clz(ends);
    }
    return nullptr;
}

// Calls line(start) for the start of each line in [begin, end) that holds
// the iteration marker, in order; begin is the start of a line, end the
// start of a line or the end of the text.
template <class Isa, class Line>
void each_iteration_line(const char* begin, const char* end, Line line) {
    constexpr std::size_t size = sizeof iteration_marker - 1;
    const char* from = begin;
    for (;;) {
        const char* hit = find<Isa>(from, end, iteration_marker);
        if (hit == end) return;
        const char* start = after_line_end<Isa>(from, hit);
        // No line end since the last hit: the same line, unless this is the
        // first hit.
        if (start != nullptr || from == begin) line(start != nullptr ? start : begin);
        from = hit + size;
    }
}

// ---------------------------------------------------------------------------
// The header, read at fixed positions, several digits at a time.

struct Stamp {
    int month, day;
    std::int64_t time_us;  // since midnight
};

std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr std::uint64_t zeros = 0x3030303030303030;

Stamp parse(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    // Each pair of digit bytes becomes its value in its first byte; the
    // separators between the pairs only spoil the bytes that are not read.
    const std::uint64_t date = load8(line + 1) - zeros;  // "mmdd hh:"
    const std::uint64_t date_pairs = date * 10 + (date >> 8);
    const std::uint64_t time = load8(line + 6) - zeros;  // "hh:mm:ss"
    const std::uint64_t time_pairs = time * 10 + (time >> 8);
    // "uuuuuu" and two more bytes, shifted out: eight digits with two
    // leading zeros.
    std::uint64_t us = (load8(line + 15) - zeros) << 16;
    us = us * 10 + (us >> 8);
    us = (((us & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((us >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
    Stamp s;
    s.month = static_cast<int>(date_pairs & 0xFF);
    s.day = static_cast<int>((date_pairs >> 16) & 0xFF);
    const std::int64_t seconds = static_cast<std::int64_t>(
        ((time_pairs & 0xFF) * 60 + ((time_pairs >> 24) & 0xFF)) * 60 + ((time_pairs >> 48) & 0xFF));
    s.time_us = seconds * 1000000 + static_cast<std::int64_t>(us & 0xFFFFFFFF);
    return s;
}

// A stamp in 64 bits, for the parallel conversion: the time in the low 40.
std::uint64_t pack(const Stamp& s) {
    return static_cast<std::uint64_t>(s.time_us) | static_cast<std::uint64_t>(s.month << 5 | s.day) << 40;
}
Stamp unpack(std::uint64_t packed) {
    return Stamp{static_cast<int>(packed >> 45), static_cast<int>((packed >> 40) & 31),
                 static_cast<std::int64_t>(packed & ((std::uint64_t{1} << 40) - 1))};
}

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t days_from_civil(int year, int month, int day) {
    static const int before[] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const std::int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400 + before[month] + (month > 2 && is_leap(year)) + day;
}

// Microseconds since the start, for the iteration lines in their order: a
// drop of the month is the turn of a year. The day's part is kept while
// the date stays the same.
class Clock {
public:
    Clock(int year, const Stamp& start, int last_month)
        : year_(year), last_month_(last_month),
          start_day_(days_from_civil(year, start.month, start.day)), start_time_us_(start.time_us) {}

    // The clock for lines from where the year is `year` and the month of
    // the iteration line before was `last_month`.
    Clock(const Clock& start, int year, int last_month) : Clock(start) {
        year_ = year;
        last_month_ = last_month;
    }

    std::int64_t elapsed_us(const Stamp& s) {
        const int date = s.month << 5 | s.day;
        if (date != date_) {
            if (s.month < last_month_) ++year_;
            last_month_ = s.month;
            date_ = date;
            day_us_ = (days_from_civil(year_, s.month, s.day) - start_day_) * 86400000000LL - start_time_us_;
        }
        return day_us_ + s.time_us;
    }

private:
    int year_, last_month_;
    std::int64_t start_day_, start_time_us_;
    int date_ = -1;
    std::int64_t day_us_ = 0;
};

// ---------------------------------------------------------------------------
// "%f\n" of the seconds, from the microseconds.

const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::size_t longest_value = 28;  // "-" 19 digits "." 6 digits "\n"

// Writes the value at out, returns its end.
char* format(char* out, std::int64_t us) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(us);
    if (us < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    std::uint64_t seconds = magnitude / 1000000;
    const std::uint32_t fraction = static_cast<std::uint32_t>(magnitude % 1000000);
    int count = 1;
    for (std::uint64_t bound = 10; count < 20 && seconds >= bound; bound *= 10) ++count;
    out += count;
    char* digits = out;
    while (seconds >= 100) {
        digits -= 2;
        std::memcpy(digits, digit_pairs + 2 * (seconds % 100), 2);
        seconds /= 100;
    }
    if (seconds >= 10) {
        std::memcpy(digits - 2, digit_pairs + 2 * seconds, 2);
    } else {
        digits[-1] = static_cast<char>('0' + seconds);
    }
    *out++ = '.';
    std::memcpy(out, digit_pairs + 2 * (fraction / 10000), 2);
    std::memcpy(out + 2, digit_pairs + 2 * (fraction / 100 % 100), 2);
    std::memcpy(out + 4, digit_pairs + 2 * (fraction % 100), 2);
    out[6] = '\n';
    return out + 7;
}

// ---------------------------------------------------------------------------
// The read.

struct Log {
    char* block = nullptr;  // huge-page aligned, the text at block + margin
    const char* begin = nullptr;
    const char* end = nullptr;
    int year = 0;           // of the file's ctime, local time
};

// Touches each page of [begin, end) from `threads` threads, so that the
// kernel finds and clears them in parallel rather than in the read.
void fault_in(char* begin, char* end, int threads) {
    const std::size_t pages = (static_cast<std::size_t>(end - begin) + huge_page - 1) / huge_page;
    on_threads(threads, [&](int index) {
        char* from = begin + pages * static_cast<std::size_t>(index) / threads * huge_page;
        char* to = begin + pages * static_cast<std::size_t>(index + 1) / threads * huge_page;
        if (to > end) to = end;
        for (volatile char* p = from; p < to; p += 4096) *p = 0;
    });
}

// Faults in [begin, end) from `threads` threads while the caller reads into
// it: the kernel fills in only the pages not there yet and writes nothing,
// so the read's bytes stay as they are. Joined by its destructor.
class Populate {
public:
    Populate(char* begin, char* end, int threads) {
        const std::size_t pages = (static_cast<std::size_t>(end - begin) + huge_page - 1) / huge_page;
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([=] {
                for (std::size_t page = static_cast<std::size_t>(i); page < pages;
                     page += static_cast<std::size_t>(threads)) {
                    madvise(begin + page * huge_page, huge_page, MADV_POPULATE_WRITE);
                }
            });
        }
    }
    Populate(const Populate&) = delete;
    Populate& operator=(const Populate&) = delete;
    ~Populate() {
        for (std::thread& t : threads_) t.join();
    }

private:
    std::vector<std::thread> threads_;
};

Log read_log(const char* path, int fault_in_threads, int populate_threads, Phases& phases) {
    Log log;
    FILE* in = std::fopen(path, "rb");
    struct stat status;
    fstat(fileno(in), &status);
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    const std::size_t capacity = (size + 2 * margin + huge_page - 1) & ~(huge_page - 1);
    log.block = static_cast<char*>(std::aligned_alloc(huge_page, capacity));
    madvise(log.block, capacity, MADV_HUGEPAGE);
    if (fault_in_threads > 0) {
        fault_in(log.block, log.block + capacity, fault_in_threads);
        phases.mark("fault-in");
    }
    char* text = log.block + margin;
    std::size_t got;
    {
        Populate populate(log.block, log.block + capacity, populate_threads);
        got = std::fread(text, 1, capacity - 2 * margin, in);
    }
    std::fclose(in);
    std::memset(log.block, 0, margin);
    std::memset(text + got, 0, margin);
    log.begin = text;
    log.end = text + got;
    std::tm local;
    localtime_r(&status.st_ctime, &local);
    log.year = local.tm_year + 1900;
    phases.mark("read");
    return log;
}

template <class Isa>
Stamp start_stamp(const Log& log) {
    const char* hit = find<Isa>(log.begin, log.end, start_marker);
    const char* line = after_line_end<Isa>(log.begin, hit);
    return parse(line != nullptr ? line : log.begin);
}

// ---------------------------------------------------------------------------
// Single-threaded.

template <class Isa>
void convert(const Log& log, const Stamp& start, FILE* out) {
    Clock clock(log.year, start, start.month);
    char value[longest_value];
    each_iteration_line<Isa>(log.begin, log.end, [&](const char* line) {
        const char* stop = format(value, clock.elapsed_us(parse(line)));
        std::fwrite(value, 1, static_cast<std::size_t>(stop - value), out);
    });
}

// The loop cut off after each step, over the log in memory, each sum kept
// so that no step is left out: what each step adds. Writes go to /dev/null.
template <class Isa>
void profile(const Log& log, const Stamp& start) {
    auto timed = [&](const char* name, auto step) {
        std::uint64_t sum = 0;
        const double t = now();
        each_iteration_line<Isa>(log.begin, log.end, [&](const char* line) { sum += step(line); });
        std::fprintf(stderr, "  %-34s %8.1f ms  (%llx)\n", name, (now() - t) * 1e3,
                     static_cast<unsigned long long>(sum & 0xF));
    };
    timed("search and line starts", [](const char* line) { return static_cast<std::uint64_t>(*line); });
    timed("+ header parse", [](const char* line) { return static_cast<std::uint64_t>(parse(line).time_us); });
    Clock clock(log.year, start, start.month);
    timed("+ clock", [&](const char* line) { return static_cast<std::uint64_t>(clock.elapsed_us(parse(line))); });
    Clock clock2(log.year, start, start.month);
    char value[longest_value];
    timed("+ format", [&](const char* line) {
        return static_cast<std::uint64_t>(format(value, clock2.elapsed_us(parse(line))) - value);
    });
    FILE* out = std::fopen("/dev/null", "w");
    Clock clock3(log.year, start, start.month);
    timed("+ fwrite (to /dev/null)", [&](const char* line) {
        const char* stop = format(value, clock3.elapsed_us(parse(line)));
        return std::fwrite(value, 1, static_cast<std::size_t>(stop - value), out);
    });
    std::fclose(out);
}

// ---------------------------------------------------------------------------
// Multi-threaded.

// An iteration line of a well-formed log holds the header, a blank and the
// marker: no piece of the log holds more of them than it has bytes / 31.
constexpr std::size_t shortest_iteration_line = 21 + 1 + sizeof iteration_marker - 1;

// Room for the pieces of the log: huge pages where each piece's part spans
// several of them (fewer faults), small pages otherwise, since a piece uses
// only the start of its part and only the pages touched take memory.
void* room(std::size_t size, int pieces) {
    if (size / static_cast<std::size_t>(pieces) < 4 * huge_page) return std::malloc(size);
    size = (size + huge_page - 1) & ~(huge_page - 1);
    void* block = std::aligned_alloc(huge_page, size);
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

// The pieces' stamps, values and value lengths, in blocks shared by all;
// each piece has room from its slot on, one slot an iteration line.
struct Slots {
    Slots(std::size_t count, int pieces)
        : stamps(static_cast<std::uint64_t*>(room(count * sizeof(std::uint64_t), pieces))),
          text(static_cast<char*>(room(count * longest_value, pieces))),
          lengths(static_cast<unsigned char*>(room(count, pieces))) {}
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    ~Slots() {
        std::free(stamps);
        std::free(text);
        std::free(lengths);
    }
    std::uint64_t* stamps;  // packed
    char* text;             // longest_value bytes a slot
    unsigned char* lengths;
};

struct Piece {
    const char* begin;
    const char* end;
    std::size_t slot, room;  // the first slot, how many
    std::size_t count = 0;   // iteration lines
    int first_month = 0, last_month = 0, drops = 0;  // drops after the first line
    int year = 0;                                     // at the first line
};

template <class Isa>
void search_piece(Piece& piece, Slots& slots) {
    std::uint64_t* stamps = slots.stamps + piece.slot;
    each_iteration_line<Isa>(piece.begin, piece.end, [&](const char* line) {
        const Stamp s = parse(line);
        if (piece.count == 0) {
            piece.first_month = s.month;
        } else if (s.month < piece.last_month) {
            ++piece.drops;
        }
        piece.last_month = s.month;
        if (piece.count == piece.room) std::abort();  // not a well-formed log
        stamps[piece.count++] = pack(s);
    });
}

// The other threads start in code compiled for no particular instruction
// set: they call these, compiled for theirs.
[[gnu::flatten]] void search_piece_for(Sse2, Piece& piece, Slots& slots) {
    search_piece<Sse2>(piece, slots);
}
[[gnu::flatten, gnu::target("avx2,bmi,bmi2")]] void search_piece_for(Avx2, Piece& piece, Slots& slots) {
    search_piece<Avx2>(piece, slots);
}

void format_piece(const Piece& piece, Slots& slots, const Clock& start) {
    Clock clock(start, piece.year, piece.first_month);
    const std::uint64_t* stamps = slots.stamps + piece.slot;
    unsigned char* lengths = slots.lengths + piece.slot;
    char* out = slots.text + piece.slot * longest_value;
    for (std::size_t i = 0; i < piece.count; ++i) {
        char* stop = format(out, clock.elapsed_us(unpack(stamps[i])));
        lengths[i] = static_cast<unsigned char>(stop - out);
        out = stop;
    }
}

template <class Isa>
void convert_parallel(const Log& log, const Stamp& start, FILE* out, int threads, Phases& phases) {
    std::vector<Piece> pieces(static_cast<std::size_t>(threads));
    const std::size_t size = static_cast<std::size_t>(log.end - log.begin);
    const char* cut = log.begin;
    std::size_t slot = 0;
    for (int i = 0; i < threads; ++i) {
        Piece& piece = pieces[i];
        piece.begin = cut;
        const char* guess = log.begin + size * static_cast<std::size_t>(i + 1) / threads;
        if (guess < cut) guess = cut;
        const void* line_end = std::memchr(guess, '\n', static_cast<std::size_t>(log.end - guess));
        cut = i + 1 == threads || line_end == nullptr ? log.end : static_cast<const char*>(line_end) + 1;
        piece.end = cut;
        piece.slot = slot;
        piece.room = static_cast<std::size_t>(piece.end - piece.begin) / shortest_iteration_line + 1;
        slot += piece.room;
    }
    Slots slots(slot, threads);
    on_threads(threads, [&](int i) { search_piece_for(Isa{}, pieces[i], slots); });
    phases.mark("search and parse");

    // The year at the start of each piece: the drops before it, and one more
    // where its first month is below the last month before it.
    int year = log.year;
    int last_month = start.month;
    for (Piece& piece : pieces) {
        if (piece.count == 0) continue;
        if (piece.first_month < last_month) ++year;
        piece.year = year;
        year += piece.drops;
        last_month = piece.last_month;
    }
    const Clock clock(log.year, start, start.month);
    on_threads(threads, [&](int i) { format_piece(pieces[i], slots, clock); });
    phases.mark("measure and format");

    // Other threads have run, so each fwrite would take the stream's lock:
    // it is taken once for all of them instead.
    flockfile(out);
    for (const Piece& piece : pieces) {
        const char* value = slots.text + piece.slot * longest_value;
        for (std::size_t i = piece.slot; i < piece.slot + piece.count; ++i) {
            fwrite_unlocked(value, 1, slots.lengths[i], out);
            value += slots.lengths[i];
        }
    }
    funlockfile(out);
    phases.mark("write");
}

// ---------------------------------------------------------------------------
// Chunked.

template <class Isa>
void run_chunked(const char* input, const char* output, Phases& phases) {
    constexpr std::size_t chunk = std::size_t{1} << 20;
    FILE* in = std::fopen(input, "rb");
    struct stat status;
    fstat(fileno(in), &status);
    std::tm local;
    localtime_r(&status.st_ctime, &local);
    const int year = local.tm_year + 1900;

    // Zeroed margins on both sides of the text, as for the whole log; room
    // for the line carried over from the last chunk and a new chunk.
    std::size_t capacity = 2 * chunk;
    char* block = static_cast<char*>(std::calloc(capacity + 2 * margin, 1));
    std::size_t held = 0;
    std::vector<std::uint64_t> stamps;
    Stamp start{};
    bool start_found = false;
    for (;;) {
        if (capacity - held < chunk) {
            capacity *= 2;
            block = static_cast<char*>(std::realloc(block, capacity + 2 * margin));
        }
        char* const text = block + margin;
        const std::size_t got = std::fread(text + held, 1, chunk, in);
        const char* const end = text + held + got;
        std::memset(text + held + got, 0, margin);
        // The whole lines; at the end of the file, the last one too.
        const char* lines_end = end;
        if (got != 0) {
            const void* last = memrchr(text, '\n', static_cast<std::size_t>(end - text));
            lines_end = last != nullptr ? static_cast<const char*>(last) + 1 : text;
        }
        if (!start_found) {
            const char* hit = find<Isa>(text, lines_end, start_marker);
            if (hit != lines_end) {
                const char* line = after_line_end<Isa>(text, hit);
                start = parse(line != nullptr ? line : text);
                start_found = true;
            }
        }
        each_iteration_line<Isa>(text, lines_end, [&](const char* line) {
            stamps.push_back(pack(parse(line)));
        });
        if (got == 0) break;
        held = static_cast<std::size_t>(end - lines_end);
        std::memmove(text, lines_end, held);
    }
    std::fclose(in);
    std::free(block);
    phases.mark("read and parse");

    FILE* out = std::fopen(output, "w");
    Clock clock(year, start, start.month);
    char value[longest_value];
    for (const std::uint64_t packed : stamps) {
        const char* stop = format(value, clock.elapsed_us(unpack(packed)));
        std::fwrite(value, 1, static_cast<std::size_t>(stop - value), out);
    }
    std::fclose(out);
    phases.mark("convert and close");
}

template <class Isa>
void run(const char* input, const char* output, int threads, int fault_in_threads,
         int populate_threads, bool print_profile, bool chunked, Phases& phases) {
    if (chunked) {
        run_chunked<Isa>(input, output, phases);
        return;
    }
    const Log log = read_log(input, fault_in_threads, populate_threads, phases);
    const Stamp start = start_stamp<Isa>(log);
    phases.mark("start line");
    FILE* out = std::fopen(output, "w");
    if (threads > 1) {
        convert_parallel<Isa>(log, start, out, threads, phases);
    } else {
        convert<Isa>(log, start, out);
        phases.mark("convert");
    }
    std::fclose(out);
    phases.mark("close");
    if (print_profile) profile<Isa>(log, start);
    std::free(log.block);
}

// The whole conversion compiled for each instruction set, every call inlined
// so that the vector primitives are too.
[[gnu::flatten]] void run_sse2(const char* input, const char* output, int threads, int fault_in_threads,
                               int populate_threads, bool print_profile, bool chunked,
                               Phases& phases) {
    run<Sse2>(input, output, threads, fault_in_threads, populate_threads, print_profile, chunked,
              phases);
}
[[gnu::flatten, gnu::target("avx2,bmi,bmi2")]] void run_avx2(const char* input, const char* output,
                                                             int threads, int fault_in_threads,
                                                             int populate_threads, bool print_profile,
                                                             bool chunked, Phases& phases) {
    run<Avx2>(input, output, threads, fault_in_threads, populate_threads, print_profile, chunked,
              phases);
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 1;
    int fault_in_threads = -1;  // as many as convert, when more than one
    int populate_threads = 0;
    bool print_profile = false;
    bool chunked = false;
    Phases phases;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--threads") == 0) {
            threads = std::atoi(argv[++arg]);
        } else if (std::strcmp(argv[arg], "--fault-in") == 0) {
            fault_in_threads = std::atoi(argv[++arg]);
        } else if (std::strcmp(argv[arg], "--populate") == 0) {
            populate_threads = std::atoi(argv[++arg]);
        } else if (std::strcmp(argv[arg], "--chunked") == 0) {
            chunked = true;
        } else if (std::strcmp(argv[arg], "--phases") == 0) {
            phases.print = true;
        } else if (std::strcmp(argv[arg], "--profile") == 0) {
            print_profile = true;
        } else {
            return 2;
        }
    }
    if (argc - arg != 2 || threads < 1) {
        std::fprintf(stderr,
                     "usage: floor [--chunked] [--threads N] [--fault-in N] [--populate N] [--phases] [--profile] "
                     "input output\n");
        return 2;
    }
    if (fault_in_threads < 0) fault_in_threads = threads > 1 && populate_threads == 0 ? threads : 0;
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                      std::getenv("FLOOR_SSE2") == nullptr;
    if (phases.print) {
        std::fprintf(stderr, "floor: %s, %d thread(s), fault-in %d, populate %d\n", avx2 ? "avx2" : "sse2",
                     threads, fault_in_threads, populate_threads);
    }
    (avx2 ? run_avx2 : run_sse2)(argv[arg], argv[arg + 1], threads, fault_in_threads, populate_threads,
                                 print_profile, chunked, phases);
    return 0;
}
