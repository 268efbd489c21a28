#!/usr/bin/env bash
# package_check.sh <build dir> <source dir> <version>: makes the Debian package from the build's tree as
# scripts/package does, unpacks it into a scratch folder and checks what a fresh machine gets.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkanto-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack could not make the package"
fi
debs=("$scratch"/out/velkanto_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single velkanto_*.deb: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Its name and version: the project's version and build number, as the footer shows them.
[ "$(dpkg-deb -f "$deb" Package)" = velkanto ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), expected $version"

# What it holds: the program, its menu entry, its icon and the fonts' licences; no simulator,
# no test, no library or header of the build.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sed 's|^\./|/|' | sort)
expected=$(printf '%s\n' /usr/bin/velkanto /usr/share/applications/velkanto.desktop \
  /usr/share/icons/hicolor/256x256/apps/velkanto.png \
  /usr/share/doc/velkanto/OFL-LiberationSans.txt /usr/share/doc/velkanto/OFL-Poppins.txt | sort)
[ "$contents" = "$expected" ] || { echo "$contents" >&2; fail "the package holds other files than expected"; }

# What it needs: every package the program loads at run time, and the libraries it links.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  grep -Eq "(^|, )$pkg( |,|$)" <<<"$depends" || fail "Depends lacks $pkg"
done <"$source/packaging/runtime-packages"
for lib in libqt6core6 libqt6gui6 libqt6qml6 libqt6quick6 libqt6quickcontrols2-6 libqt6network6 libqt6pdf6 \
           libqt6charts6 libqt6printsupport6 libqcoro6core0 libzint libsqlite3-0; do
  grep -Eq "(^|, )$lib" <<<"$depends" || fail "Depends lacks $lib"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for pkg in desktop-file-utils xdg-utils; do
  grep -q "$pkg" <<<"$recommends" || fail "Recommends lacks $pkg"
done

dpkg-deb -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/velkanto"

# The menu entry: valid, in Spanish and English, opening velkanto:// links with the program.
entry="$scratch/root/usr/share/applications/velkanto.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the menu entry"
for line in 'Exec=velkanto %u' 'MimeType=x-scheme-handler/velkanto;' 'Icon=velkanto' 'Categories=Office;Finance;' \
            'Name=' 'Name\[es\]='; do
  grep -q "^$line" "$entry" || fail "the menu entry lacks $line"
done

# The program reaches nothing of the build: no path into it, no search path for libraries.
if grep -qaF "$build/" "$program"; then fail "the program names the build folder $build"; fi
if readelf -d "$program" | grep -Eq 'RPATH|RUNPATH'; then fail "the program keeps a library search path"; fi

# Its self-test from the unpacked tree, in a home and a runtime folder of its own (its data
# folder is the self-test's own under that home: no other program on this machine holds it).
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
(cd "$scratch" && env -u QML2_IMPORT_PATH -u QML_IMPORT_PATH -u QT_PLUGIN_PATH \
   HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" "$program" --self-test) \
  || fail "the unpacked program's self-test failed"
# Its pages come compiled inside it: a first start compiles none and writes no QML disk cache
# (whose every file the window would wait on, synced to disk).
mkdir -p "$scratch/qmlcache"
(cd "$scratch" && env -u QML2_IMPORT_PATH -u QML_IMPORT_PATH -u QT_PLUGIN_PATH \
   HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" QML_DISK_CACHE_PATH="$scratch/qmlcache" "$program" --self-test) \
  || fail "the unpacked program's self-test failed with a QML disk cache of its own"
[ -z "$(ls -A "$scratch/qmlcache")" ] || fail "a first start compiled pages: $(ls "$scratch/qmlcache" | wc -l) files in the QML disk cache"
# Again in a real X session where the machine has one, as on a shop's desktop: a window drawn by
# another render loop than the one without a display.
if command -v xvfb-run >/dev/null; then
  (cd "$scratch" && env -u QML2_IMPORT_PATH -u QML_IMPORT_PATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM \
     HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
     xvfb-run -a -s "-screen 0 1366x900x24" "$program" --self-test) \
    || fail "the unpacked program's self-test failed in an X session"
fi
echo "package check passed"
