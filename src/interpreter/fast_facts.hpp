// What the fast paths learn about the interpreter they run in (how its
// dictionaries look a key up, say), kept by each module in its state
// rather than by the process: every interpreter, and every import of the
// module, learns its own. Here, below the bodies, so that the interpreter
// layer's per-version files that learn them can reach it too.
// (Held by the module's state, frame/module_state.cpp.)
#pragma once

namespace tallyspan {

// Zero-initialised with the module's state; it holds no references of its
// own (or names them in the state's traverse and clear).
struct FastFacts {};

// The facts of the module whose function is running.
FastFacts& fast_facts();

}  // namespace tallyspan
