#!/usr/bin/env bash
# The Makefile as a newcomer meets it: `make help` names every target and variable, a bare
# `make` builds (and runs nothing), `make run` starts the program outside the source tree.
# Usage: tst_make.sh SOURCE_DIR
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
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
check "its logs are not committed by accident" git check-ignore -q 1700000000_PTS_Data.csv

# What a newcomer on a small machine, or with no display, needs to read before typing make.
check "README: a bare make builds every test" \
  grep -q "a bare \`make\` installs what is missing and builds the program and every test" README.md
check "README: how to limit the build jobs" grep -q "CMAKE_BUILD_PARALLEL_LEVEL=2 make test" README.md
check "README: the build presets leave the job count to that variable" \
  test -z "$(sed -n '/"buildPresets"/,/"testPresets"/p' CMakePresets.json | grep '"jobs"')"
check "README: make run needs a display, and what to do without one" \
  grep -q "^\`make run\` opens a window and so needs a display: over ssh use \`ssh -X\`, or" README.md
check "README: what Ctrl+C does to make run" \
  grep -q "^Ctrl+C in the terminal of \`make run\` closes the window" README.md

finish
