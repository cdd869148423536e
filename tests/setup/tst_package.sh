#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from this build, its files, the program
# run from the extracted package with no display, and its desktop entry and metainfo validated.
# Usage: tst_package.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
id=com.velmara.SensorGui

source "$(dirname "$0")/check.sh"

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "0 passed, 1 failed"
  exit 1
fi
debs=("$work"/out/*.deb)
check "one package, named after its version" test "${#debs[@]}" -eq 1 -a \
  "$(basename "${debs[0]}")" = "velmara-sensor-gui_${version}_$(dpkg --print-architecture).deb"
deb=${debs[0]}
dpkg-deb -x "$deb" "$root"
dpkg-deb -f "$deb" >"$work/control"

has_lines() { # has_lines FILE LINE...: every LINE is a whole line of FILE
  local file=$1
  shift
  for line in "$@"; do grep -qxF -- "$line" "$file" || { echo "no line: $line"; return 1; }; done
}
in_package() { for f in "$@"; do test -f "$root/$f" || { echo "missing: $f"; return 1; }; done; }
data=usr/share/velmara-sensor-gui
check "both programs, and only they, in usr/bin" \
  test "$(ls "$root/usr/bin" | tr '\n' ' ')" = "velmara-board-sim velmara-sensor-gui "
check "data files" in_package $data/Corvane-Logo.png $data/Corvane-Logo.ico \
  $data/data_exp_help.png $data/pts_params_help.png $data/grap_axis_opt_help.png \
  $data/grap_curve_opt_help.png
check "desktop entry, metainfo, man pages" in_package usr/share/applications/$id.desktop \
  usr/share/metainfo/$id.metainfo.xml usr/share/man/man1/velmara-sensor-gui.1 \
  usr/share/man/man1/velmara-board-sim.1
check "icons: scalable SVG and 256 px PNG" in_package \
  usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/256x256/apps/$id.png
check "the PNG icon is 256 x 256" grep -q "PNG image data, 256 x 256" \
  <(file "$root/usr/share/icons/hicolor/256x256/apps/$id.png")
sed -n 's/^Depends: //p' "$work/control" | tr -d ' ' | tr ',' '\n' | sed 's/(.*//' >"$work/depends"
check "depends on the Qt libraries it links and the plugins it loads" has_lines "$work/depends" \
  libqt6widgets6 libqt6serialport6 libqcustomplot2.1-qt6 qt6-qpa-plugins libqt6svg6

# The extracted program, with no display and no platform chosen.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
check "extracted program: --version" test "$(run "$root/usr/bin/velmara-sensor-gui" --version)" \
  = "velmara-sensor-gui $version"
check "extracted simulator: --version" test "$(run "$root/usr/bin/velmara-board-sim" --version)" \
  = "velmara-board-sim $version"
names="Corvane-Logo.ico Corvane-Logo.png data_exp_help.png pts_params_help.png"
names+=" grap_axis_opt_help.png grap_curve_opt_help.png"
expected=$(for n in $names; do echo "$root/$data/$n"; done)
check "extracted program finds its logo, icon and help images in the package" test \
  "$(run "$root/usr/bin/velmara-sensor-gui" $(printf -- '--resource-path %s ' $names))" \
  = "$expected"
check "man page lists the options" grep -q -- 'port' "$root/usr/share/man/man1/velmara-sensor-gui.1"

desktop=$root/usr/share/applications/$id.desktop
check "desktop entry is valid" desktop-file-validate "$desktop"
check "desktop entry: name, program, icon, CSV files" has_lines "$desktop" \
  "Name=Velmara® Sensor USB Interface" "Exec=velmara-sensor-gui" "Icon=$id" "MimeType=text/csv;"
check "desktop entry starts the packaged program" \
  test -x "$root/usr/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
meta=$root/usr/share/metainfo/$id.metainfo.xml
check "metainfo is valid" appstreamcli validate --no-net "$meta"
check "metainfo launches the desktop entry" \
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta"
check "metainfo names this release" grep -qF "<release version=\"$version\" " "$meta"

finish
