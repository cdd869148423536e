#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from this build, its files, the program
# run from the extracted package with no display, its desktop entry and metainfo validated, and
# the distribution's checker (lintian) content with it.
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
  $data/grap_curve_opt_help.png $data/long_runs_help.png
man=usr/share/man/man1
check "desktop entry, metainfo, compressed man pages" in_package \
  usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  $man/velmara-sensor-gui.1.gz $man/velmara-board-sim.1.gz
doc=usr/share/doc/velmara-sensor-gui
check "changelog and copyright file" in_package $doc/changelog.gz $doc/copyright
check "icons: scalable SVG" in_package usr/share/icons/hicolor/scalable/apps/$id.svg
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  check "icon: $size x $size PNG" grep -q "PNG image data, $size x $size," <(file "$icon")
done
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
names+=" grap_axis_opt_help.png grap_curve_opt_help.png long_runs_help.png"
expected=$(for n in $names; do echo "$root/$data/$n"; done)
check "extracted program finds its logo, icon and help images in the package" test \
  "$(run "$root/usr/bin/velmara-sensor-gui" $(printf -- '--resource-path %s ' $names))" \
  = "$expected"
page() { zcat "$root/$man/$1.1.gz"; }
check "man page lists the options" grep -q -- 'port' <(page velmara-sensor-gui)
for section in DESCRIPTION "EXIT STATUS" EXAMPLES FILES; do
  check "man page of velmara-sensor-gui: $section" grep -q "^\.SH \"\?$section\"\?$" \
    <(page velmara-sensor-gui)
  check "man page of velmara-board-sim: $section" grep -q "^\.SH \"\?$section\"\?$" \
    <(page velmara-board-sim)
done

# The distribution's own checks: the package as its checker sees it, and the programs built
# with its hardening flags (functions fortified, relocations bound at start).
check "lintian: no errors and no warnings" lintian --fail-on error,warning "$deb"
for program in velmara-sensor-gui velmara-board-sim; do
  check "$program: bound at start (BIND_NOW)" grep -qE 'BIND_NOW|FLAGS_1.*NOW' \
    <(readelf -d "$root/usr/bin/$program")
done
check "every source compiled with fortified functions" \
  test -z "$(grep '"command"' "$build/compile_commands.json" | grep -v -- -D_FORTIFY_SOURCE=)"
check "velmara-sensor-gui calls the fortified functions" \
  grep -q '_chk@' <(readelf --dyn-syms -W "$root/usr/bin/velmara-sensor-gui")

desktop=$root/usr/share/applications/$id.desktop
check "desktop entry is valid" desktop-file-validate "$desktop"
check "desktop entry: name, program, icon, CSV files" has_lines "$desktop" \
  "Name=Velmara® Sensor USB Interface" "Exec=velmara-sensor-gui %f" "Icon=$id" "MimeType=text/csv;"
check "desktop entry starts the packaged program" \
  test -x "$root/usr/bin/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
meta=$root/usr/share/metainfo/$id.metainfo.xml
check "metainfo is valid" appstreamcli validate --no-net "$meta"
check "metainfo launches the desktop entry" \
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta"
check "metainfo names this release" grep -qF "<release version=\"$version\" " "$meta"

finish
