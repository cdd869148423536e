#!/usr/bin/env bash
# Installs what building, running, testing and packaging need, and only what is missing: when
# everything is there it runs no apt command at all, as root or not.
# Usage: install-deps.sh [GROUP...]   groups: bench (make bench), fuzz (make fuzz),
#                                     dev (screenshots under a virtual X display)
# Package names are those of Debian 12 and Ubuntu 24.04.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev qt6-serialport-dev qt6-svg-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  fonts-crosextra-carlito
  # make package and its test: the .deb, the man page, the desktop entry and metainfo checks,
  # and the distribution's own package checker
  dpkg-dev file help2man desktop-file-utils appstream lintian
  # the window-title test runs the program on a virtual X server of its own
  xvfb
  # the desktop notifications' test runs a session bus of its own
  dbus-daemon
  # publishing to an MQTT broker; the broker tests start a broker of their own, and make their
  # own TLS certificates
  libmosquitto-dev mosquitto openssl
  # the time-zone database the local-time tests switch zones with
  tzdata
)
for group in "$@"; do
  case "$group" in
    bench) packages+=(libbenchmark-dev python3-matplotlib python3-paho-mqtt) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    dev) packages+=(xauth imagemagick xdotool) ;;
    *) echo "unknown group: $group (known: bench, fuzz, dev)"; exit 2 ;;
  esac
done

if [ ! -r /etc/debian_version ] || ! command -v apt-get >/dev/null 2>&1 ||
  ! command -v dpkg-query >/dev/null 2>&1; then
  echo "This script installs with apt-get on Debian or Ubuntu only."
  echo "Elsewhere install: CMake >= 3.22, Ninja, a C++20 compiler,"
  echo "Qt 6 (Core, DBus, Gui, Widgets, SerialPort, PrintSupport, Svg, Test),"
  echo "QCustomPlot 2.1 built for Qt 6, libmosquitto, the Carlito font (or Calibri),"
  echo "and dbus-daemon, the mosquitto broker and openssl for the tests;"
  echo "for make bench Google Benchmark and Python 3 with matplotlib and paho-mqtt, for make fuzz clang with its libFuzzer runtime."
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing packages; as root run: apt-get install ${missing[*]}"
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
# Waits for another package manager (an unattended upgrade, say) instead of failing at once.
"${sudo[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
