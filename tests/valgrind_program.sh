#!/bin/sh
# The program under memcheck: converting the example log, failing on a
# missing input, and printing its usage. Any memory error fails the test;
# only the interpreter allocator's own reads are suppressed.
set -u
program=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
run() {
    expected=$1
    shift
    valgrind --quiet --error-exitcode=99 --suppressions="$source_dir/tools/valgrind-python.supp" \
        "$program" "$@" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAILED: tallyspan $* exited with $status, expected $expected (99: memcheck errors)"
        cat "$work/err"
        failed=1
    else
        echo "ok: tallyspan $* (status $status, no memcheck errors)"
    fi
}
run 0 "$source_dir/examples/solver.log" "$work/solver.elapsed"
run 1 "$work/missing.log" "$work/missing.elapsed"
run 1
exit $failed
