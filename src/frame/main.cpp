// The tallyspan program (tallyspan3 for a 3.x interpreter): the module run
// as a script. Embeds the interpreter, hands it the command line, and runs
// the module's initialisation in main-module mode, which runs its
// command-line block.
#include "frame/module.hpp"

#include <cstdlib>

namespace {

// The interpreter started with the command line as sys.argv and no change
// to sys.path: the program runs no script of its own. A start that fails
// ends the process, with the reason printed.
void start_interpreter(int argc, char** argv) {
#if PY_MAJOR_VERSION >= 3
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.parse_argv = 0;
    PyStatus status = PyConfig_SetBytesArgv(&config, argc, argv);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        if (PyStatus_IsExit(status)) std::exit(status.exitcode);
        Py_ExitStatusException(status);
    }
#else
    Py_SetProgramName(argv[0]);
    Py_Initialize();
    PySys_SetArgvEx(argc, argv, 0);
#endif
}

}  // namespace

int main(int argc, char** argv) noexcept {
    start_interpreter(argc, argv);
    tallyspan::set_main_module_mode(true);
#if PY_MAJOR_VERSION >= 3
    // Nobody imports it: the reference the entry hands over is let go.
    PyObject* module = TALLYSPAN_ENTRY();
    Py_XDECREF(module);
#else
    TALLYSPAN_ENTRY();
#endif
    int status = 0;
    if (PyErr_Occurred()) {
        // As the interpreter ends a script: SystemExit ends the process with
        // its code here; anything else prints its traceback.
        PyErr_Print();
        status = 1;
    }
    Py_Finalize();
    return status;
}
