"""The tallyspan program: the module's command-line block run as a script."""

import os

import support

USAGE = "Usage: ./tallyspan input_file output_file\n"
LOG = ("X0510 10:00:00.0 Solver scaffolding done\n"
       "X0510 10:00:01.500000 Iteration 1\n"
       "X0510 10:00:03.0 Iteration 2\n")


class ProgramTest(support.ModuleTestCase):

    def run_program(self, args, site_code=None):
        """Runs the program; site_code runs first, as sitecustomize."""
        env = {}
        if site_code is not None:
            site_dir = self.make_directory()
            self.write_file("sitecustomize.py", site_code, site_dir)
            env["PYTHONPATH"] = site_dir
        return support.run([support.PROGRAM] + list(args), env)

    def test_usage(self):
        for args in [(), ("only-input.log",)]:
            self.assertEqual(self.run_program(args), (1, USAGE, ""))

    def test_conversion(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", LOG, directory)
        output_path = os.path.join(directory, "out.txt")
        for extra in [(), ("ignored", "also ignored")]:
            self.assertEqual(self.run_program((log_path, output_path) + extra), (0, "", ""))
            with open(output_path) as f:
                self.assertEqual(f.read(), "1.500000\n3.000000\n")

    def test_failure_prints_the_traceback(self):
        missing = os.path.join(self.make_directory(), "missing.log")
        status, out, err = self.run_program((missing, "out.txt"))
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, (
            "Traceback (most recent call last):\n"
            '  File "log\\tallyspan.py", line 72, in init log.tallyspan\n'
            '  File "log\\tallyspan.py", line 45, in log.tallyspan.tallyspan\n'
            "IOError: [Errno 2] No such file or directory: '%s'\n" % missing))

    def test_missing_start_line(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", "X0510 10:00:01.5 Iteration 1\n", directory)
        status, out, err = self.run_program((log_path, os.path.join(directory, "out.txt")))
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith(
            '  File "log\\tallyspan.py", line 72, in init log.tallyspan\n'
            '  File "log\\tallyspan.py", line 49, in log.tallyspan.tallyspan\n'
            "AssertionError: Start time not found\n"), err)
        self.assertFalse(os.path.exists(os.path.join(directory, "out.txt")))

    def test_print_follows_the_print_statement(self):
        cases = [
            # (sitecustomize, status, stdout, last lines of stderr)
            ("import sys\nsys.stdout.softspace = 1\n", 1, " " + USAGE, ""),
            ("import sys\ndel sys.stdout\n", 1, "",
             '  File "log\\tallyspan.py", line 70, in init log.tallyspan\n'
             "RuntimeError: lost sys.stdout\n"),
            # An exit that returns: the block goes on and finds no argument.
            ("import __builtin__\n__builtin__.exit = lambda code: None\n", 1, USAGE,
             '  File "log\\tallyspan.py", line 72, in init log.tallyspan\n'
             "IndexError: list index out of range\n"),
            ("import __builtin__\n__builtin__.exit = lambda code: __builtin__.quit(code + 6)\n",
             7, USAGE, ""),
        ]
        for site_code, status, out, err_tail in cases:
            result = self.run_program((), site_code)
            self.assertEqual((site_code, result[:2]), (site_code, (status, out)))
            self.assertTrue(result[2].endswith(err_tail), (site_code, result[2]))
            if not err_tail:
                self.assertEqual(result[2], "")

    def test_missing_exit_fails_whatever_the_arguments(self):
        directory = self.make_directory()
        log_path = self.write_file("run.log", LOG, directory)
        for args in [(), (log_path, os.path.join(directory, "out.txt"))]:
            status, out, err = self.run_program(args, "import __builtin__\ndel __builtin__.exit\n")
            self.assertEqual((status, out), (1, ""))
            self.assertTrue(err.endswith(
                '  File "log\\tallyspan.py", line 71, in init log.tallyspan\n'
                "NameError: name 'exit' is not defined\n"), err)
        self.assertFalse(os.path.exists(os.path.join(directory, "out.txt")))


if __name__ == "__main__":
    support.main()
