// The fast steps of tallyspan(input_file, output_file), on the log's bytes:
// - with the interpreter's own input file, the log is read as its
//   readlines() reads it, but taken in block by block instead of as a list
//   of line objects, keeping of each iteration line only its header where
//   that converts alike in every year;
// - with this module's own get_start_time, which only strips and searches
//   lines until the start marker, it is handed the marker line alone;
// - for each iteration line, with this module's own parser, standard
//   Timestamps, an exact int year and the interpreter's own output file,
//   the line is parsed, measured and written straight from its bytes.
// Whatever is irregular goes through the conversion's own statements, for
// that line or from that point on, so every error comes from one place;
// the text of a line whose header was kept alone is then read again.
//
// Under a locale whose whitespace is not the usual six bytes, strip() would
// remove what the byte reading keeps: every step declines.
#include "bodies/fast_steps.hpp"
#include "bodies/module_state.hpp"
#include "interpreter/dict_stamp.hpp"
#include "interpreter/datetime_type.hpp"
#include "interpreter/library_functions.hpp"
#include "interpreter/objects.hpp"
#include "interpreter/ops.hpp"
#include "interpreter/text_output.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tallyspan::fast {
namespace {

// How many iteration lines one check of what the direct conversion rests
// on covers, at most.
constexpr std::size_t stretch_lines = 4096;

constexpr std::size_t no_line = static_cast<std::size_t>(-1);

// Values computed and not yet written, in order, each with where the loop
// would go on to compute it again and the Timestamp's numbers before it.
// Small enough for the stack of any thread; large enough that taking the
// interpreter lock once for all of them (2.7) costs next to nothing per
// value.
class PendingWrites {
public:
    static constexpr std::size_t longest = 64;  // "%f\n" of any elapsed time

    bool full() const { return count_ == limit_ || used_ + longest > sizeof text_; }
    // At most one value at a time, while nothing can vouch for a second.
    void hold_one_at_a_time(bool one) { limit_ = one ? 1 : max_count; }
    int count() const { return count_; }
    char* next() { return text_ + used_; }
    void add(std::size_t size, std::size_t from, const bytes::Moment& last_before) {
        used_ += size;
        from_[count_] = from;
        last_before_[count_] = last_before;
        ends_[count_++] = static_cast<std::uint16_t>(used_);
    }

    // Lines 53 and 65 for each value in turn. Where a write can run Python
    // code (3.x), the signal handlers run between the values, as between
    // the loop's lines (the loop ran them just before the first was
    // computed), and the values stop as soon as `stamp` no longer vouches
    // for what the next one was computed from. Returns the number written,
    // at least one; the others are dropped.
    //
    // To an output whose writes keep the texts until enough are pending
    // (text_output.hpp), the values go a group at a time: those that writes
    // one at a time would leave pending go in one text, so that its
    // buffer's write is called as often, with the same bytes, and a value
    // that makes the output hand on what it holds before adding it goes
    // alone. Python code can run only in such a hand-over, the last thing
    // of a write (or the first of that value's own), and line 53 runs after
    // each, the output holding what the writes one at a time would have
    // left in it: a handler runs at most a group later than it would.
    int write(Body& body, PyObject* write_name, PyObject* out, const DictStamp& stamp) {
        const int count = count_;
        count_ = 0;
        used_ = 0;
        if (count == 0) return 0;
        if (!writes_run_python_code) {
            body.at(source_line::write);
            write_texts(out, write_name, text_, ends_, count);
            return count;
        }
        PendingText pending;
        bool grouped = count > 1 && output_.check(out, write_name, pending);
        std::size_t held = pending.count;  // by the output, when `first` comes
        int first = 0;                     // the first value not handed over
        bool line_53_next = false;
        for (int i = 0; i < count; ++i) {
            if (line_53_next) {
                body.at(source_line::loop);
                check_signals();
                if (!stamp.unchanged()) return i;
                grouped = grouped && output_.check(out, write_name, pending);
                held = pending.count;
            }
            line_53_next = true;
            if (!grouped) {
                hand_over(body, write_name, out, i, i + 1);
                first = i + 1;
                continue;
            }
            const WriteHandOvers hand_overs = text_write_hand_overs(pending, ends_[i] - begin(i));
            if (hand_overs.before) {
                hand_over(body, write_name, out, first, i);
                hand_over(body, write_name, out, i, i + 1);
            } else if (hand_overs.after) {
                // A text of at least the chunk size would make an output
                // that holds text hand that on first, alone.
                const std::size_t size = ends_[i] - begin(first);
                if (held > 0 && size >= pending.chunk_size) {
                    hand_over(body, write_name, out, first, i);
                    hand_over(body, write_name, out, i, i + 1);
                } else {
                    hand_over(body, write_name, out, first, i + 1);
                }
            } else {
                line_53_next = false;
                continue;
            }
            first = i + 1;
        }
        hand_over(body, write_name, out, first, count);
        return count;
    }

    std::size_t from(int i) const { return from_[i]; }
    const bytes::Moment& last_before(int i) const { return last_before_[i]; }

private:
    std::uint16_t begin(int i) const { return i == 0 ? 0 : ends_[i - 1]; }

    // Line 65 for values `first` to `last` (excluded) in one text.
    void hand_over(Body& body, PyObject* write_name, PyObject* out, int first, int last) {
        if (first == last) return;
        body.at(source_line::write);
        write_text(out, write_name, text_ + begin(first), ends_[last - 1] - begin(first));
    }

    static constexpr int max_count = 256;
    char text_[4096];
    std::uint16_t ends_[max_count];
    std::size_t from_[max_count];
    bytes::Moment last_before_[max_count];
    int count_ = 0;
    int limit_ = max_count;
    std::size_t used_ = 0;
    GroupableOutput output_;
};

// The raw lines of iteration lines, read again from the log in order, for
// those whose text was not kept.
class IterationLinesAgain {
public:
    explicit IterationLinesAgain(const LogIntake& log) : log_(log) {}

    // The raw line of iteration line `i`: quickest when asked for in
    // increasing order. Raises where the log no longer holds it as the
    // read found it.
    bytes::Span line(std::size_t i) {
        if (!lines_ || i < next_ || i >= next_ + bytes::LogScan::checkpoint_interval) {
            std::uint64_t offset = 0;
            next_ = log_.scan().checkpoint_before(i, offset);
            lines_.emplace(log_, next_, offset);
        }
        bytes::Span raw;
        std::size_t index = 0;
        // Every line up to i is checked on the way, and the end of the log
        // comes only where the log changed.
        while (lines_->next_iteration(raw, index) && index != i) {
        }
        next_ = i + 1;
        return raw;
    }

private:
    const LogIntake& log_;
    std::optional<LogIntake::Lines> lines_;
    std::size_t next_ = 0;  // the index of the next iteration line that lines_ gives
};

class FastLoop {
public:
    FastLoop(Body& body, const Scope& scope, LoopState& state, const LogIntake& log)
        : body_(body),
          scope_(scope),
          state_(state),
          scan_(log.scan()),
          again_(log),
          start_known_(standard_moment(scope.state->datetime, state.start_datetime, start_)),
          last_known_(start_known_),
          last_(start_),
          clock_(start_) {}

    void run() {
        std::size_t i = 0;
        while (i != scan_.size()) {
            body_.at(source_line::loop);
            check_signals();
            // A handler may have changed the locale, and with it what
            // strip() removes: the lines left go the generic way.
            if (!line_whitespace_is_plain()) {
                make_last_dt();
                convert_rest_generically(i);
                return;
            }
            i = convert_stretch(i);
        }
        body_.at(source_line::loop);
    }

private:
    // The iteration lines from `i` on, up to a stretch of them, the first
    // that goes the generic way, or a full set of values to write,
    // whichever comes first; returns the next. Nothing in it runs Python
    // code until the values are written (on 2.7 that releases the
    // interpreter lock; on 3.x each write is a call that may run any code)
    // or a line goes the generic way: so what the direct conversion depends
    // on is checked once, here, and checked again after either, or, on
    // 3.x, as soon as a write has changed it.
    std::size_t convert_stretch(std::size_t i) {
        const std::size_t stretch_end = std::min(scan_.size(), i + stretch_lines);
        const bool direct = direct_conversion_possible();
        pending_.hold_one_at_a_time(writes_run_python_code && !stamp_.can_vouch());
        while (!pending_.full() && i != stretch_end) {
            if (direct && convert_directly(i)) {
                ++i;
                continue;
            }
            const std::size_t resume = write_pending();
            if (resume != no_line) return resume;
            convert_generically(i);
            return i + 1;
        }
        const std::size_t resume = write_pending();
        return resume != no_line ? resume : i;
    }

    // Writes the values computed; where Python code that ran meanwhile
    // changed what the later ones were computed from, they are dropped, and
    // the loop goes on from the first of them (which it returns; otherwise
    // no_line).
    std::size_t write_pending() {
        const int count = pending_.count();
        const int written =
            pending_.write(body_, scope_.state->constants.write, state_.out, stamp_);
        if (written == count) return no_line;
        last_ = pending_.last_before(written);
        state_.last_dt = Ref{};
        return pending_.from(written);
    }

    // Whether the objects that lines 56 to 65 use are the ones whose work
    // convert_directly() does: this module's own parser (looked up only where
    // that runs no Python code, so that nobody sees it) with the standard
    // datetime type, standard Timestamps, an exact int year and the
    // interpreter's own output file.
    bool direct_conversion_possible() {
        stamp_.clear();
        if (!start_known_ || !last_known_ || !is_writable_file(state_.out) ||
            !exact_int_value(state_.log_created_year, year_)) {
            return false;
        }
        PyObject* parser = nullptr;
        const Constants& c = scope_.state->constants;
        if (!peek(scope_.globals, c.name_of(Entry::extract_datetime_from_line), parser) ||
            parser == nullptr ||
            !is_own_function(*scope_.state, parser, Entry::extract_datetime_from_line)) {
            return false;
        }
        // What the decision rests on, in the order in which each keeps the
        // next alive: this namespace, the parser's, the datetime module's.
        const Scope parser_scope = scope_of_own_function(parser);
        stamp_.note(scope_.globals);
        stamp_.note(parser_scope.globals);
        PyObject* datetime_dict = nullptr;
        if (!standard_datetime_reachable(parser_scope, datetime_dict)) return false;
        stamp_.note(datetime_dict);
        return true;
    }

    // Lines 56 to 65 on the line's header (read from its text where that
    // was kept), the value kept to be written; or false, having done
    // nothing, for what the statements must do: a header that does not read
    // as plain digits or that the type rejects in this year, a year
    // rollover, or a value that the interpreter must format.
    bool convert_directly(std::size_t i) {
        bytes::HeaderFields fields;
        bytes::Moment moment;
        bytes::Span text;
        if (!scan_.header(i, fields) &&
            !(scan_.kept_text(i, text) && bytes::read_header(text, fields))) {
            return false;
        }
        if (!moment_in_year(year_, fields, moment) ||
            moment.month < last_.month) {
            return false;
        }
        const std::size_t size =
            bytes::format_elapsed(clock_.microseconds_since_start(moment), pending_.next());
        if (size == 0) return false;
        pending_.add(size, i, last_);
        last_ = moment;
        state_.last_dt = Ref{};
        return true;
    }

    // The generic steps need the previous Timestamp as an object.
    void make_last_dt() {
        if (!state_.last_dt) state_.last_dt = new_standard_datetime(scope_.state->datetime, last_);
    }

    // Lines 56 to 65 by the statements, on the line's kept text or on its
    // text read again (at the loop's line, should the log have changed).
    void convert_generically(std::size_t i) {
        bytes::Span line;
        if (!scan_.kept_text(i, line)) {
            body_.at(source_line::loop);
            line = bytes::strip(again_.line(i));
        }
        make_last_dt();
        Ref line_text = bytes_object(line);
        convert_iteration_line(body_, scope_, line_text, state_);
        last_known_ = standard_moment(scope_.state->datetime, state_.last_dt.get(), last_);
    }

    // Lines 53 to 65 by the statements for every iteration line from `i`
    // on, each read again (strip() and the marker's search of the others
    // give nothing that anybody could see).
    void convert_rest_generically(std::size_t i) {
        for (; i != scan_.size(); ++i) {
            body_.at(source_line::loop);
            Ref line = bytes_object(again_.line(i));
            Ref one = Ref::steal(PyList_New(1));
            PyList_SET_ITEM(one.get(), 0, line.release());
            convert_list(body_, scope_, one, state_);
        }
    }

    Body& body_;
    const Scope& scope_;
    LoopState& state_;
    const bytes::LogScan& scan_;
    IterationLinesAgain again_;
    bytes::Moment start_{};  // read by the initialiser of start_known_
    bool start_known_;
    bool last_known_;
    bytes::Moment last_;
    bytes::ElapsedClock clock_;
    PendingWrites pending_;
    DictStamp stamp_;
    long year_ = 0;
};

}  // namespace

namespace {

// Whether the namespace holds this module's own `entry`, as far as can be
// told without running Python code.
bool holds_own(const Scope& scope, Entry entry) {
    PyObject* found = nullptr;
    return peek(scope.globals, scope.state->constants.name_of(entry), found) &&
           found != nullptr && is_own_function(*scope.state, found, entry);
}

// Whether the namespace's os.path.getctime is the standard one over the
// standard os.stat, as far as can be told without running Python code.
bool standard_getctime_reachable(const Scope& scope) {
    const Constants& c = scope.state->constants;
    PyObject* found = nullptr;
    if (!peek(scope.globals, c.os, found) || found == nullptr || !PyModule_CheckExact(found) ||
        !peek(PyModule_GetDict(found), c.path, found) || found == nullptr ||
        !PyModule_CheckExact(found) || !peek(PyModule_GetDict(found), c.getctime, found)) {
        return false;
    }
    return found != nullptr && is_standard_getctime(found);
}

}  // namespace

bool read_lines(const Scope& scope, Borrowed input_file, Borrowed f, Borrowed output_file,
                LogLines& lines) {
    if (!enabled || !line_whitespace_is_plain()) return false;
    // The bytes may be let go only where no Python code that is known
    // before the read to run after it can ask for the lines again: the
    // module's own functions (get_log_created_year over the standard
    // os.path.getctime and os.stat, of a plain path, and the standard
    // datetime type, so that the year is an exact int; get_start_time and
    // the parser) and the built-in open. Otherwise the text is kept, as
    // readlines() keeps it; and it is kept where the output is the log.
    const Constants& c = scope.state->constants;
    std::string input_path;
    const bool direct_later =
        holds_own(scope, Entry::get_start_time) &&
        holds_own(scope, Entry::extract_datetime_from_line) &&
        holds_own(scope, Entry::get_log_created_year) && plain_path(input_file.get(), input_path) &&
        standard_getctime_reachable(scope) && standard_datetime_reachable(scope) &&
        PyCFunction_Check(scope.state->builtins.open);
    lines.intake().prepare(span_of(c.iteration_marker.as_bytes), span_of(c.start_marker.as_bytes),
                           direct_later, output_file.get(), input_file.get());
    if (!read_all(f.get(), lines.intake())) return false;
    lines.hold_bytes();
    return true;
}

// The lines that the module's own get_start_time would look at and act
// on: it strips and searches every line up to the first that holds the
// marker, which it parses, and stops. The marker holds no whitespace at
// either end, so it is in a stripped line exactly when it is in the line.
Ref start_candidates(const Scope& scope, const LogLines& lines, Borrowed start_function) {
    if (!lines.in_bytes() || !line_whitespace_is_plain() ||
        !is_own_function(*scope.state, start_function.get(), Entry::get_start_time)) {
        return Ref{};
    }
    Ref candidates = Ref::steal(PyList_New(0));
    const bytes::LogScan& scan = lines.intake().scan();
    if (!scan.start_found()) return candidates;
    Ref line = bytes_object(scan.start_line());
    check(PyList_Append(candidates.get(), line.get()));
    return candidates;
}

bool convert_lines(Body& body, const Scope& scope, LogLines& lines, LoopState& state) {
    if (!lines.in_bytes()) return false;
    FastLoop(body, scope, state, lines.intake()).run();
    return true;
}

}  // namespace tallyspan::fast
