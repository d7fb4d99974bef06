// The loop that both get_start_time and the conversion run over their lines:
//
//     for line in lines:
//         line = line.strip()
//         if line.find(marker) != -1:
//             ...
#pragma once

#include "bodies/constants.hpp"
#include "interpreter/ops.hpp"

namespace tallyspan {

// `line.find(marker) != -1`, taken as a truth value.
bool holds_marker(const Constants& c, Borrowed line, Borrowed marker);

// The source lines of the loop's three statements.
struct LoopLines {
    int loop;
    int strip;
    int find;
};

// Runs `act(line)` on each stripped line that holds `marker`, until `act`
// returns false. Between lines, as the interpreter between statements, the
// signal handlers run: a handler's exception (KeyboardInterrupt) ends the
// loop there.
template <typename Act>
void for_each_marked_line(Body& body, const Constants& c, Borrowed lines, const LineText& marker,
                          const LoopLines& at, Act&& act) {
    body.at(at.loop);
    Iteration walk(lines);
    while (Ref element = walk.next()) {
        check_signals();
        body.at(at.strip);
        Ref line = call_method(element, c.strip);
        body.at(at.find);
        if (holds_marker(c, line, marker.applied_to(line)) && !act(line)) return;
        body.at(at.loop);
    }
}

}  // namespace tallyspan
