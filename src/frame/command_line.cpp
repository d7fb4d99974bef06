// The command-line block, run by the initialisation in main-module mode:
// `tallyspan(sys.argv[1], sys.argv[2])`, or the usage line and exit(1).
#include "frame/module.hpp"

#include "bodies/module_state.hpp"
#include "interpreter/ops.hpp"

namespace tallyspan {
namespace {

// `sys.argv`, looked up anew at each use.
Ref sys_argv(const Scope& scope) {
    const Constants& c = scope.state->constants;
    Ref sys_module = lookup_global(scope, c.sys);
    return get_attribute(sys_module, c.argv);
}

Ref argument(const Scope& scope, Py_ssize_t index) {
    return item_at(sys_argv(scope), index);
}

}  // namespace

void run_command_line(Body& body, const Scope& scope) {
    const Constants& c = scope.state->constants;

    body.at(source_line::argument_count);
    const Py_ssize_t count = PyObject_Size(sys_argv(scope).get());
    if (count == -1 && PyErr_Occurred()) throw_pending();

    if (count < 3) {
        body.at(source_line::usage);
        print_line(c.usage_line);
        body.at(source_line::exit_call);
        // Normally raises SystemExit(1); an exit that returns lets the
        // block go on, as the module's source has no other branch.
        Ref exit = Ref::borrow(scope.state->builtins.exit);
        call_with_tuple(exit, c.one_tuple);
    }

    body.at(source_line::convert_arguments);
    Ref convert = lookup_global(scope, c.name_of(Entry::tallyspan));
    Ref input_file = argument(scope, 1);
    Ref output_file = argument(scope, 2);
    call(convert, {input_file, output_file});
}

}  // namespace tallyspan
