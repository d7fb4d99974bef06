// The source lines that failures report, one name for each statement of the
// module's source: the bodies move their `Body` to these, and the frame
// reports some of them for the constants that serve those statements.
#pragma once

namespace tallyspan::source_line {

// The module body around the functions.
inline constexpr int module = 1;
inline constexpr int import_datetime = 2;
inline constexpr int import_os = 3;
inline constexpr int import_sys = 4;

// extract_datetime_from_line(line, year)
inline constexpr int extract_def = 6;
inline constexpr int tokens = 8;
inline constexpr int month = 9;
inline constexpr int day = 10;
inline constexpr int time_token = 11;
inline constexpr int last_dot = 12;
inline constexpr int clock_fields = 13;
inline constexpr int hour = 14;
inline constexpr int minute = 15;
inline constexpr int second = 16;
inline constexpr int microsecond = 17;
inline constexpr int make_datetime = 18;

// get_log_created_year(input_file)
inline constexpr int year_def = 22;
inline constexpr int ctime = 26;
inline constexpr int ctime_year = 27;

// get_start_time(line_iterable, year)
inline constexpr int start_time_def = 31;
inline constexpr int start_loop = 36;
inline constexpr int start_strip = 37;
inline constexpr int start_find = 38;
inline constexpr int start_parse = 39;

// tallyspan(input_file, output_file)
inline constexpr int tallyspan_def = 44;
inline constexpr int open_input = 45;
inline constexpr int read_input = 46;
inline constexpr int log_year = 47;
inline constexpr int start_time = 48;
inline constexpr int assert_start = 49;
inline constexpr int open_output = 52;
inline constexpr int loop = 53;
inline constexpr int strip = 54;
inline constexpr int find_marker = 55;
inline constexpr int parse = 56;
inline constexpr int rollover_test = 59;
inline constexpr int next_year = 60;
inline constexpr int reparse = 61;
inline constexpr int elapsed = 64;
inline constexpr int write = 65;
inline constexpr int close = 66;

// The command-line block.
inline constexpr int main_test = 68;
inline constexpr int argument_count = 69;
inline constexpr int usage = 70;
inline constexpr int exit_call = 71;
inline constexpr int convert_arguments = 72;

}  // namespace tallyspan::source_line
