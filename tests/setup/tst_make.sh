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

finish
