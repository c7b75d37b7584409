#!/usr/bin/env bash
# Checks the program as it is installed, not as it runs from the build tree:
#   installed_program_test.sh --install BUILD_DIR   cmake --install into a temporary prefix
#   installed_program_test.sh --package BUILD_DIR   the Debian package made with CPack, unpacked
#   installed_program_test.sh --deb PACKAGE.deb     with dpkg -x into a temporary root
# For a package, its Depends must name the libraries the program links and the fonts, and
# Debian's checker lintian finds neither errors nor warnings in it.
# Then: the desktop entry passes desktop-file-validate, the metainfo passes
# appstreamcli validate --no-net, the icon is in the hicolor theme (SVG and every PNG at the
# size its folder names), the program finds its private library inside the installed tree and
# nothing in the build tree, answers --version, and started under Xvfb maps its window and stays
# up until it is stopped.
set -euo pipefail

# On the X server (run by the part below through xvfb-run): starts the program, waits until one
# of its windows is mapped, checks that the program still runs, and stops it.
if [ "${1:-}" = "--on-display" ]; then
  binary="$2" log="$3"
  "$binary" >"$log" 2>&1 &
  pid=$! deadline=$((SECONDS + 60)) window=""
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; echo "the program ended" >&2; exit 1; }
    window="$(xwininfo -root -children 2>/dev/null | grep '("ostrel_desktop"' | awk '{print $1}' |
      while read -r id; do xwininfo -id "$id" | grep -q 'Map State: IsViewable' && echo "$id"; done |
      head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
  done
  if [ -z "$window" ]; then cat "$log" >&2; kill "$pid"; echo "no window mapped" >&2; exit 1; fi
  xwininfo -id "$window" | grep -E 'Window id|Width|Height'
  kill -0 "$pid" || { echo "the program ended after mapping its window" >&2; exit 1; }
  kill "$pid"
  wait "$pid" || true
  exit 0
fi

mode="${1:-}" source="${2:-}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$mode" in
  --install)
    prefix="$scratch/root/opt/ostrel"
    cmake --install "$source" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }
    ;;
  --package)
    # What scripts/package makes, into the temporary directory.
    (cd "$source" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log") || { cat "$scratch/cpack.log"; fail "cpack"; }
    source="$(ls "$scratch"/package/*.deb)"
    ;;&
  --deb | --package)
    prefix="$scratch/root/usr"
    dpkg-deb --info "$source" >/dev/null || fail "$source is not a Debian package"
    dpkg -x "$source" "$scratch/root"
    depends="$(dpkg-deb -f "$source" Depends)"
    echo "Depends: $depends"
    for needed in libqt6widgets6 libqt6network6 libqt6svg6 libqt6keychain1 libqcoro6core0 libsqlite3-0 fonts-noto-cjk libsecret-1-0; do
      grep -Eq "(^|, )$needed( |,|\$)" <<<"$depends" || fail "Depends lacks $needed"
    done
    # Debian's own checks of a binary package (info and pedantic tags are not failures).
    lintian --fail-on error,warning --tag-display-limit 0 "$source" || fail "lintian $source"
    echo "lintian: no errors or warnings"
    ;;
  *) echo "usage: $0 --install BUILD_DIR | --package BUILD_DIR | --deb PACKAGE.deb" >&2; exit 2 ;;
esac

# 1. The desktop entry and the metainfo, validated by the tools the desktops use.
shopt -s nullglob
entries=("$prefix"/share/applications/*.desktop)
[ "${#entries[@]}" -eq 1 ] || fail "expected one desktop entry, found ${#entries[@]}"
entry="${entries[0]}"
app_id="$(basename "$entry" .desktop)"
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ "$icon" = "$app_id" ] || fail "Icon=$icon, expected $app_id"
executable="$(sed -n 's/^Exec=//p' "$entry")"

# 2. The icon in the hicolor theme.
hicolor="$prefix/share/icons/hicolor"
grep -q "<svg" "$hicolor/scalable/apps/$icon.svg" || fail "no scalable icon"
for size in 16 24 32 48 64 128 256 512; do
  png="$hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done

# 3. The program and its private library, found inside the installed tree.
binary="$prefix/bin/$executable"
[ -x "$binary" ] || fail "Exec=$executable is not installed in $prefix/bin"
runpath="$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
[[ "$runpath" == '$ORIGIN/'* ]] || fail "RUNPATH is '$runpath', not relative to the program"
libraries="$(ldd "$binary")"
! grep -q "not found" <<<"$libraries" || fail "unresolved libraries: $libraries"
grep -q "libostrel_gui.so => $(realpath "$prefix")/" <<<"$(ldd "$(realpath "$binary")")" ||
  fail "libostrel_gui.so does not come from the installed tree: $libraries"

# The manual page, made from --help, as man reads it.
page="$prefix/share/man/man1/$executable.1.gz"
[ -f "$page" ] || fail "no manual page $page"
zcat "$page" | grep -q -- '\\-\\-version' || fail "the manual page lacks --version"
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man warns about $page: $warnings"

# 4. --version, without a display.
version="$(env -u DISPLAY QT_QPA_PLATFORM=xcb "$binary" --version)"
[[ "$version" =~ ^Ostrel\ Desktop\ [0-9]+\.[0-9]+\.[0-9]+\ \(build\ [^\)]+\)$ ]] ||
  fail "--version printed '$version'"
echo "$version"

# 5. A real start on an X server: its window is mapped, and the program is still running then.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$HOME"
unset QT_QPA_PLATFORM
launcher=(xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --on-display "$binary" "$scratch/program.log")
if command -v dbus-run-session >/dev/null; then launcher=(dbus-run-session -- "${launcher[@]}"); fi
"${launcher[@]}" || fail "the installed program did not show its window"
echo "installed program: ok ($mode)"
