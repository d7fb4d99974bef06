// The tallyspan program (tallyspan3 for a 3.x interpreter): the module run
// as a script. Embeds the interpreter, hands it the command line, and runs
// the module's initialisation in main-module mode, which runs its
// command-line block.
#include "frame/module.hpp"
#include "interpreter/embedding.hpp"

int main(int argc, char** argv) noexcept {
    tallyspan::start_interpreter(argc, argv);
    tallyspan::set_main_module_mode(true);
    tallyspan::run_module_as_main(tallyspan::module_definition());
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
