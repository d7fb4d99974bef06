/*
 * Sets the program name before Py_Initialize, which uses it, then sys.argv, leaving sys.path
 * alone.
 */
#include "interpreter/embedding.hpp"

#include "interpreter/python.hpp"

namespace tallyspan {

void start_interpreter(int argc, char** argv) {
    Py_SetProgramName(argv[0]);
    Py_Initialize();
    PySys_SetArgvEx(argc, argv, 0);
}

}  // namespace tallyspan
