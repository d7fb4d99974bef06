/*
 * Starts the interpreter with the program's arguments, unparsed by Python itself; a failed start
 * ends the process.
 */
#include "interpreter/embedding.hpp"

#include "interpreter/python.hpp"

#include <cstdlib>

namespace tallyspan {

void start_interpreter(int argc, char** argv) {
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.parse_argv = 0;
    PyStatus status = PyConfig_SetBytesArgv(&config, argc, argv);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    // Cleared before the status is examined, because neither failure branch returns.
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        if (PyStatus_IsExit(status)) std::exit(status.exitcode);
        Py_ExitStatusException(status);
    }
}

}  // namespace tallyspan
