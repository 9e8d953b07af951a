#!/usr/bin/env bash
# `make run` compiles no test and no benchmark source. Reads what `make run`
# would do (make -n, nothing executed), runs only its configure line into a
# scratch folder (no compiler run beyond CMake's checks), and lists through
# CMake's file API every source the targets of its build line and their
# dependencies compile. GoogleTest and Google Benchmark are hidden from
# CMake meanwhile, so the configuration is also shown not to need them.
# Usage: tests/build/run_build_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_build="$work/build-run"

# Not the flags of a make this runs under (make test).
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n -s --no-print-directory -C "$src" run RUN_BUILD="$run_build" DEMO="$work/demo" >"$work/commands"

# Every build `make run` starts is the one of its own folder, for named targets.
builds=$(grep -E '(^|[;&] *)cmake --build ' "$work/commands" || true)
[ -n "$builds" ] || { echo "make run builds nothing?"; cat "$work/commands"; exit 1; }
if grep -v -F "cmake --build $run_build " <<<"$builds"; then
    echo "make run starts a build of another folder (above)"; exit 1
fi
[ "$(wc -l <<<"$builds")" -eq 1 ] || { echo "make run starts more than one build:"; echo "$builds"; exit 1; }
[[ $builds == *" --target "* ]] || { echo "make run builds every target: $builds"; exit 1; }
# The words after --target, up to the next option.
targets=$(sed -E 's/.* --target +//; s/ +-.*//' <<<"$builds")
echo "make run builds: $targets"

configure=$(grep -E "^cmake -S \. -B $run_build( |$)" "$work/commands" || true)
[ "$(wc -l <<<"$configure")" -eq 1 ] && [ -n "$configure" ] ||
    { echo "no single configure line for $run_build:"; cat "$work/commands"; exit 1; }
echo "make run configures: $configure"

mkdir -p "$run_build/.cmake/api/v1/query"
touch "$run_build/.cmake/api/v1/query/codemodel-v2"
(cd "$src" && eval "$configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON") \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; echo "the configure line of make run failed"; exit 1; }

cmake -DREPLY="$run_build/.cmake/api/v1/reply" -DTARGETS="$(tr ' ' ';' <<<"$targets")" \
    -P "$src/tests/build/compiled_sources.cmake" >"$work/sources" 2>&1
echo "sources compiled: $(wc -l <"$work/sources")"

status=0
for needed in src/app/main.cpp tools/synth.cpp; do
    grep -qx "$needed" "$work/sources" || { echo "not compiled, though make run starts it: $needed"; status=1; }
done
if grep -E '^(tests|bench)/' "$work/sources"; then
    echo "make run compiles the test or benchmark sources above"; status=1
fi
exit $status
