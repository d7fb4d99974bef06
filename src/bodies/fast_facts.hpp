// What the fast steps learn about the interpreter they run in, kept by each
// module (in its state, frame/module_state.cpp) rather than by the process:
// every interpreter, and every import of the module, learns its own.
#pragma once

namespace tallyspan::fast {

// Zero-initialised with the module's state; it must hold no references of
// its own (or name them in the state's traverse and clear).
struct Facts {};

// The facts of the module whose function is running.
Facts& facts();

}  // namespace tallyspan::fast
