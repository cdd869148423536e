#!/usr/bin/env bash
# The Makefile as a newcomer meets it: `make help` names every target and variable, a bare
# `make` builds (and runs nothing), `make run` builds the program alone and starts it outside the
# source tree, `make test` builds everything.
# Usage: tst_make.sh SOURCE_DIR BUILD_DIR (a configured Ninja build of any preset)
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
build=$(readlink -f "$2")
cd "$1" || exit 1
source "$here/check.sh"

help=$(make -s --no-print-directory help)
for target in $(sed -n 's/^\.PHONY: //p' Makefile); do
  check "make help names target $target" grep -q "^  $target " <<<"$help"
done
for variable in $(sed -nE 's/^([A-Z_]+) \?=.*/\1/p' Makefile) BENCH_ARGS CI; do
  check "make help names variable $variable" grep -q "^  $variable=" <<<"$help"
done

bare=$(make -n --no-print-directory)
check "bare make installs what is missing, then builds" \
  test "$(grep -E 'install-deps|cmake' <<<"$bare")" = "./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default"
check "bare make starts nothing and tests nothing" \
  test -z "$(grep -E 'velmara-sensor-gui|ctest' <<<"$bare")"
check "make run starts the program in build/runs" \
  grep -q "^cd build/runs && .*/build/default/bin/velmara-sensor-gui --simulate$" \
  <(make -n --no-print-directory run)
run_build=$(make -n --no-print-directory run | grep '^cmake --build')
check "make run builds the program and the simulated board only" \
  test "$run_build" = "cmake --build --preset default --target velmara-sensor-gui velmara-board-sim"
# Every command those two targets need, whether built already or not: none compiles a test.
run_commands=$(ninja -C "$build" -t commands velmara-sensor-gui velmara-board-sim)
check "make run's targets exist and compile no test" \
  test -n "$run_commands" -a -z "$(grep -F "$1/tests/" <<<"$run_commands")"
check "make test builds everything, then tests" \
  test "$(make -n --no-print-directory test | grep -E '^(cmake --build|ctest)')" = "cmake --build --preset default
ctest --preset default"
check "its logs are not committed by accident" git check-ignore -q 1700000000_PTS_Data.csv

# What a newcomer on a small machine, or with no display, needs to read before typing make.
check "README: a bare make builds every test" \
  grep -q "a bare \`make\` installs what is missing and builds the program and every test" README.md
check "README: what make run builds, and how long the first make run and make test take" \
  grep -q "^CPUs, \`make run\` compiles for roughly .* minutes before the window opens, and \`make test\`$" \
  README.md
check "README: how to limit the build jobs" grep -q "CMAKE_BUILD_PARALLEL_LEVEL=2 make test" README.md
check "README: the build presets leave the job count to that variable" \
  test -z "$(sed -n '/"buildPresets"/,/"testPresets"/p' CMakePresets.json | grep '"jobs"')"
check "README: make run needs a display, and what to do without one" \
  grep -q "^\`make run\` opens a window and so needs a display: over ssh use \`ssh -X\`, or" README.md
check "README: what Ctrl+C does to make run" \
  grep -q "^Ctrl+C in the terminal of \`make run\` closes the window" README.md

finish
