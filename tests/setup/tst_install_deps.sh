#!/usr/bin/env bash
# scripts/install-deps.sh against a package database of its own: the real dpkg-query reads it
# (DPKG_ADMINDIR), a fake apt-get records each call and marks what it installs as installed.
# PATH holds only bash, dpkg-query and the fakes, so there is no real apt-get and no sudo.
# Usage: tst_install_deps.sh SOURCE_DIR
set -uo pipefail
script=$1/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
calls=$work/calls
export DPKG_ADMINDIR=$work/dpkg
mkdir -p "$bin" "$DPKG_ADMINDIR"
for tool in bash dpkg-query; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done

cat >"$bin/apt-get" <<EOF
#!$(command -v bash)
echo "apt-get \$*" >>"$calls"
[ "\$1" = install ] || exit 0
shift
while [ \$# -gt 0 ]; do
  p=\$1
  shift
  case "\$p" in -o) shift; continue ;; -*) continue ;; esac
  printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: all\nMaintainer: t\nDescription: t\n\n' "\$p" >>"$DPKG_ADMINDIR/status"
done
EOF
cat >"$bin/id" <<EOF
#!$(command -v bash)
echo "\${FAKE_UID:-0}"
EOF
cat >"$bin/sudo-fake" <<EOF
#!$(command -v bash)
echo "sudo \$*" >>"$calls"
exec "\$@"
EOF
chmod +x "$bin"/*

source "$(dirname "$0")/check.sh"
explain_failure() {
  echo "  output: $(cat "$work/out")"
  echo "  calls: $(cat "$calls" 2>/dev/null)"
}
fresh() { # an empty package database and no calls yet
  : >"$DPKG_ADMINDIR/status"
  rm -f "$calls" "$bin/sudo"
}
run() { # run [GROUP...]: the script's exit status in $status, its output in $work/out
  rm -f "$calls"
  PATH=$bin "$bin/bash" "$script" "$@" >"$work/out" 2>&1
  status=$?
}
no_calls() { [ ! -s "$calls" ]; }
calls_are() { [ "$(cat "$calls")" = "$1" ]; }
out_is() { [ "$(cat "$work/out")" = "$1" ]; }
has() { grep -q -- "$1" "$work/out"; }

base="cmake ninja-build g++ make pkg-config qt6-base-dev qt6-serialport-dev qt6-svg-dev"
base+=" libqcustomplot-dev libqcustomplot2.1-qt6 fonts-crosextra-carlito"
base+=" dpkg-dev file help2man desktop-file-utils appstream lintian xvfb dbus-daemon"
base+=" libmosquitto-dev mosquitto openssl tzdata"

# The machine's own database, after make's install step: every name is a real, installed
# package (a virtual name such as libqt6svg6-dev never counts as installed), so no apt command.
unset DPKG_ADMINDIR
run
export DPKG_ADMINDIR=$work/dpkg
check "installed machine: exit 0, no apt command" test "$status" -eq 0 -a ! -s "$calls"

# As root: the first run installs everything, the second runs no apt command.
fresh
run
check "root, first run: exit 0" test "$status" -eq 0
check "root, first run: update, then install of every package" calls_are \
  "apt-get update -q
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 $base"
run
check "root, second run: exit 0" test "$status" -eq 0
check "root, second run: no apt command" no_calls
check "root, second run: prints nothing" out_is ""

# A group adds only its own missing packages; the screenshot tools are not in the base set.
run dev
check "dev group: installs only what is missing" calls_are \
  "apt-get update -q
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 xauth imagemagick xdotool"
run dev
check "dev group, second run: no apt command" no_calls

# Not root and no sudo: one line naming the packages, no apt command; nothing missing: silence.
fresh
FAKE_UID=1000 run bench
check "no sudo, missing packages: exit 1" test "$status" -eq 1
check "no sudo, missing packages: one line naming them" out_is \
  "Missing packages; as root run: apt-get install $base libbenchmark-dev python3-matplotlib python3-paho-mqtt"
check "no sudo, missing packages: no apt command" no_calls
run bench
FAKE_UID=1000 run bench
check "no sudo, all there: exit 0" test "$status" -eq 0
check "no sudo, all there: prints nothing" out_is ""
check "no sudo, all there: no apt command" no_calls

# Not root with sudo: apt-get through sudo, and again nothing on the second run.
fresh
mv "$bin/sudo-fake" "$bin/sudo"
FAKE_UID=1000 run fuzz
check "sudo: apt-get runs through sudo" has "Installing: .*clang libclang-rt-dev"
check "sudo: update and install each through sudo" test "$(grep -c '^sudo apt-get' "$calls")" -eq 2
FAKE_UID=1000 run fuzz
check "sudo, second run: no sudo and no apt command" no_calls
mv "$bin/sudo" "$bin/sudo-fake"

run nonsense
check "unknown group: exit 2" test "$status" -eq 2
check "unknown group: names the known ones" has "known: bench, fuzz, dev"

finish
