#!/bin/sh
# The program under memcheck: converting the example log, failing on a
# missing input, and printing its usage. Any memory error fails the test;
# only the interpreter allocator's own reads are suppressed.
#
# What memcheck sees depends on the memory layout, which the program's path
# and its environment move: the conversion runs again from a copy of the
# program and the log at a long path with spaces, with small environments of
# several sizes.
set -u
program=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
suppressions=$source_dir/tools/valgrind-python.supp
failed=0
launch=""
label=""
run() {
    expected=$1
    shift
    # shellcheck disable=SC2086
    $launch valgrind --quiet --error-exitcode=99 --suppressions="$suppressions" \
        "$@" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAILED: $label$* exited with $status, expected $expected (99: memcheck errors)"
        cat "$work/err"
        failed=1
    else
        echo "ok: $label$* (status $status, no memcheck errors)"
    fi
}
run 0 "$program" "$source_dir/examples/solver.log" "$work/solver.elapsed"
run 1 "$program" "$work/missing.log" "$work/missing.elapsed"
run 1 "$program"

copy="$work/a copy of the tree/at a path long enough to move the stack/$(printf '%080d' 0)/tallyspan"
mkdir -p "$copy/build" "$copy/examples"
cp "$program" "$copy/build/tallyspan"
cp "$source_dir/examples/solver.log" "$copy/examples/"
cd "$copy" || exit 1
# The environment is small, and then padded by steps of half a kilobyte: each
# size moves the interpreter's blocks to other addresses.
for size in 0 512 1024 1536 2048 2560 3072 3584; do
    launch="env -i PATH=/usr/bin:/bin PADDING=$(printf "%${size}s" "" | tr " " x)"
    label="(from the copy, environment padded by $size bytes) "
    run 0 ./build/tallyspan examples/solver.log solver.elapsed
    if ! cmp -s "$work/solver.elapsed" solver.elapsed; then
        echo "FAILED: the conversion with $size bytes of padding differs from the first one"
        failed=1
    fi
done
exit $failed
