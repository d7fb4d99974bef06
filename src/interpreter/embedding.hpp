// Starting the interpreter in a program that embeds it
// (python2/embedding.cpp, python3/embedding.cpp; linked into the programs
// only).
#pragma once

namespace tallyspan {

// The interpreter started with the command line as sys.argv and no change
// to sys.path: the program runs no script of its own. A start that fails
// ends the process, with the reason printed.
void start_interpreter(int argc, char** argv);

}  // namespace tallyspan
