/*
 * Builds the constant table from which the module's four functions are made and run. Each record
 * ties names, counts, definition line and docstring to a body and, for two functions, a fast path
 * that a build flag can remove.
 */
#include "functions.hpp"

namespace tallyspan {
namespace {

// The parameters come first, so the record's argument count of 2 covers `line` and `year`; the
// other eleven are plain locals.
constexpr const char* extract_locals[] = {
    "line", "year", "month", "day", "timestamp", "pos", "ts",
    "hour", "minute", "second", "microsecond", "dt", "x",
};
constexpr const char* year_locals[] = {"input_file", "log_created_time", "log_created_year"};
constexpr const char* start_time_locals[] = {"line_iterable", "year", "start_datetime", "line"};
constexpr const char* tallyspan_locals[] = {
    "input_file", "output_file", "f", "lines", "log_created_year", "start_datetime",
    "last_dt", "out", "line", "dt", "elapsed_seconds",
};

// Deduces N from the array's type, so year_locals gives 3 and a bare pointer does not compile.
template <typename T, int N>
constexpr int count_of(T (&)[N]) { return N; }

// A build without fast paths runs the bodies alone; the tests compare the
// two builds.
#ifdef TALLYSPAN_NO_FAST_PATHS
constexpr FastPath fast_extract = nullptr;
constexpr FastPath fast_convert = nullptr;
#else
constexpr FastPath fast_extract = fast_extract_datetime_from_line;
constexpr FastPath fast_convert = fast_tallyspan;
#endif

}  // namespace

// Rows must stay in Entry's numeric order: definition_of casts an Entry to an index, so a swapped
// row would hand back another function's record.
const FunctionDefinition function_definitions[function_count] = {
    {Entry::extract_datetime_from_line, "extract_datetime_from_line",
     "log.tallyspan.extract_datetime_from_line", 2, extract_locals, count_of(extract_locals), 6,
     nullptr, extract_datetime_from_line, fast_extract},
    {Entry::get_log_created_year, "get_log_created_year", "log.tallyspan.get_log_created_year", 1,
     year_locals, count_of(year_locals), 22, "Get year from log file system timestamp\n    ",
     get_log_created_year, nullptr},
    {Entry::get_start_time, "get_start_time", "log.tallyspan.get_start_time", 2,
     start_time_locals, count_of(start_time_locals), 31, "Find start time from group of lines\n    ",
     get_start_time, nullptr},
    {Entry::tallyspan, "tallyspan", "log.tallyspan.tallyspan", 2, tallyspan_locals,
     count_of(tallyspan_locals), 44, nullptr, tallyspan, fast_convert},
};

}  // namespace tallyspan
