#!/usr/bin/env bash
# Installs what building, running and testing need; installs nothing when all is there.
# Usage: install-deps.sh [bench] [fuzz]   (the extras of `make bench` and `make fuzz`)
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev qt6-serialport-dev libqt6svg6-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  fonts-crosextra-carlito
  xvfb xauth
)
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(libbenchmark-dev) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    *) echo "unknown group: $extra (known: bench, fuzz)"; exit 2 ;;
  esac
done

if [ ! -r /etc/debian_version ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "This script installs with apt-get on Debian or Ubuntu only."
  echo "Elsewhere install: CMake >= 3.22, Ninja, a C++20 compiler, Qt 6 (Core, Gui, Widgets, SerialPort, Svg, Test),"
  echo "QCustomPlot 2.1 built for Qt 6, and the Carlito font (or Calibri);"
  echo "for make bench Google Benchmark, for make fuzz clang with its libFuzzer runtime."
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
