// The tallyspan program: the module run as a script. Embeds the interpreter,
// hands it the command line, and runs the module's initialisation in
// main-module mode, which runs its command-line block.
#include "frame/module.hpp"

int main(int argc, char** argv) noexcept {
    Py_SetProgramName(argv[0]);
    Py_Initialize();
    // No change to sys.path: the program runs no script of its own.
    PySys_SetArgvEx(argc, argv, 0);
    tallyspan::set_main_module_mode(true);
    inittallyspan();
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
