// A program that embeds the interpreter and runs a script in it, round after
// round: initialise, run, optionally run it again in subinterpreters,
// finalise. The tests run the module's script in it to see the module
// survive re-initialisation and subinterpreters of every kind the
// interpreter has.
//
//     embed_rounds ROUNDS SCRIPT_FILE [legacy] [isolated]
//
// legacy: each round also runs the script in a subinterpreter made by
// Py_NewInterpreter (which shares the main interpreter's lock); isolated
// (3.12 and later): in one made by Py_NewInterpreterFromConfig with a lock
// of its own and no sharing of single-phase modules. Exits 1 when a run
// fails (its traceback printed) and 2 on wrong usage.
#include <Python.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the script as __main__ of the current interpreter; `kind` names it
// for the script (the variable INTERPRETER_KIND).
bool run_script(const std::string& script, const char* kind, int round) {
    std::string code = "INTERPRETER_KIND = '" + std::string(kind) + "'\nROUND = " +
                       std::to_string(round) + "\n" + script;
    return PyRun_SimpleString(code.c_str()) == 0;
}

bool run_in_legacy_subinterpreter(const std::string& script, int round) {
    PyThreadState* main_state = PyThreadState_Get();
    PyThreadState_Swap(nullptr);
    PyThreadState* state = Py_NewInterpreter();
    if (state == nullptr) {
        PyThreadState_Swap(main_state);
        std::fprintf(stderr, "embed_rounds: Py_NewInterpreter failed\n");
        return false;
    }
    const bool ran = run_script(script, "legacy", round);
    Py_EndInterpreter(state);
    PyThreadState_Swap(main_state);
    return ran;
}

bool run_in_isolated_subinterpreter(const std::string& script, int round) {
#if PY_VERSION_HEX >= 0x030C0000
    PyThreadState* main_state = PyThreadState_Get();
    PyThreadState_Swap(nullptr);
    // As isolated as an interpreter can be: its own allocator and lock,
    // and only modules that declare they support that.
    PyInterpreterConfig config = {};
    config.use_main_obmalloc = 0;
    config.allow_fork = 0;
    config.allow_exec = 0;
    config.allow_threads = 1;
    config.allow_daemon_threads = 0;
    config.check_multi_interp_extensions = 1;
    config.gil = PyInterpreterConfig_OWN_GIL;
    PyThreadState* state = nullptr;
    PyStatus status = Py_NewInterpreterFromConfig(&state, &config);
    if (PyStatus_Exception(status)) {
        PyThreadState_Swap(main_state);
        std::fprintf(stderr, "embed_rounds: Py_NewInterpreterFromConfig failed: %s\n",
                     status.err_msg != nullptr ? status.err_msg : "");
        return false;
    }
    const bool ran = run_script(script, "isolated", round);
    Py_EndInterpreter(state);
    PyThreadState_Swap(main_state);
    return ran;
#else
    static_cast<void>(script);
    static_cast<void>(round);
    std::fprintf(stderr, "embed_rounds: no isolated subinterpreters before 3.12\n");
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: embed_rounds ROUNDS SCRIPT_FILE [legacy] [isolated]\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::ifstream file(argv[2]);
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string script = contents.str();
    bool legacy = false;
    bool isolated = false;
    for (int i = 3; i < argc; ++i) {
        legacy = legacy || std::strcmp(argv[i], "legacy") == 0;
        isolated = isolated || std::strcmp(argv[i], "isolated") == 0;
    }
    for (int round = 1; round <= rounds; ++round) {
        Py_Initialize();
        bool ran = run_script(script, "main", round);
        if (ran && legacy) ran = run_in_legacy_subinterpreter(script, round);
        if (ran && isolated) ran = run_in_isolated_subinterpreter(script, round);
        std::fflush(stdout);
        Py_Finalize();
        if (!ran) return 1;
    }
    return 0;
}
