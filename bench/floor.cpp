// The yardstick: the conversion as straightforward C++ with no interpreter
// and no error handling. One read of the whole file (into huge pages where
// the system offers them), memchr for line ends, a fixed-layout header parse
// ("Xmmdd hh:mm:ss.uuuuuu"), values formatted from integer microseconds.
// Only for well-formed logs.
//
//     floor input_file output_file
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct Stamp {
    int year, month, day;
    std::int64_t microsecond_of_day;
};

int digits(const char* p, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t days_from_civil(int year, int month, int day) {
    static const int before[] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const std::int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400 + before[month] + (month > 2 && is_leap(year)) + day;
}

// "Xmmdd hh:mm:ss.uuuuuu" at the start of the line, after any blanks.
Stamp parse(const char* p, int year) {
    while (*p == ' ' || *p == '\t') ++p;
    Stamp s;
    s.year = year;
    s.month = digits(p + 1, 2);
    s.day = digits(p + 3, 2);
    const char* t = p + 6;
    s.microsecond_of_day =
        ((digits(t, 2) * 60 + digits(t + 3, 2)) * 60 + digits(t + 6, 2)) * 1000000LL +
        digits(t + 9, 6);
    return s;
}

std::int64_t microseconds(const Stamp& s) {
    return days_from_civil(s.year, s.month, s.day) * 86400000000LL + s.microsecond_of_day;
}

bool contains(const char* begin, const char* end, const char* needle, std::size_t size) {
    return memmem(begin, static_cast<std::size_t>(end - begin), needle, size) != nullptr;
}

char* format(char* out, std::int64_t us) {
    if (us < 0) {
        *out++ = '-';
        us = -us;
    }
    char whole[24];
    int n = 0;
    std::int64_t seconds = us / 1000000;
    do {
        whole[n++] = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    while (n > 0) *out++ = whole[--n];
    *out++ = '.';
    std::int64_t fraction = us % 1000000;
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out += 6;
    *out++ = '\n';
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    FILE* in = std::fopen(argv[1], "rb");
    struct stat status;
    fstat(fileno(in), &status);
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    const std::size_t capacity =
        (static_cast<std::size_t>(status.st_size) + huge_page) & ~(huge_page - 1);
    char* text = static_cast<char*>(std::aligned_alloc(huge_page, capacity));
    madvise(text, capacity, MADV_HUGEPAGE);
    const std::size_t size = std::fread(text, 1, capacity, in);
    std::fclose(in);
    std::tm local;
    localtime_r(&status.st_ctime, &local);
    int year = local.tm_year + 1900;

    const char* const begin = text;
    const char* const end = begin + size;
    const char start_marker[] = "Solver scaffolding done";
    const char iteration_marker[] = "Iteration";

    Stamp start{};
    for (const char* p = begin; p < end;) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (eol == nullptr) eol = end;
        if (contains(p, eol, start_marker, sizeof start_marker - 1)) {
            start = parse(p, year);
            break;
        }
        p = eol + 1;
    }
    const std::int64_t start_us = microseconds(start);

    FILE* out = std::fopen(argv[2], "w");
    int last_month = start.month;
    char line[48];
    for (const char* p = begin; p < end;) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (eol == nullptr) eol = end;
        if (contains(p, eol, iteration_marker, sizeof iteration_marker - 1)) {
            Stamp s = parse(p, year);
            if (s.month < last_month) s.year = ++year;
            last_month = s.month;
            const char* stop = format(line, microseconds(s) - start_us);
            std::fwrite(line, 1, static_cast<std::size_t>(stop - line), out);
        }
        p = eol + 1;
    }
    std::fclose(out);
    std::free(text);
    return 0;
}
