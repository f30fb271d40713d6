#!/usr/bin/env bash
# Installs the build into a temporary prefix (or unpacks its portable archive), checks the
# desktop integration files, then starts the installed program on the X server, quits it with
# Ctrl+Q and checks that it kept its note file beside itself. Run under scripts/with-xvfb.sh.
#   usage: install.sh BUILD_DIR SOURCE_DIR install|package
set -euo pipefail

build=$1 source=$2 mode=$3
id=io.github.quillmar.Quillmar
work=$(mktemp -d)
pid=''
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($mode): $*" >&2; exit 1; }

# A PNG of the given width and height (the IHDR chunk holds both as big-endian 32-bit values).
expect_png() {
    local file=$1 size=$2
    [ -f "$file" ] || fail "$file is missing"
    [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is no PNG"
    local dims
    dims=$(od -An -tu1 -j16 -N8 "$file" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$dims" = "$size $size" ] || fail "$file is $dims, not $size x $size"
}

case $mode in
install)
    prefix="$work/the prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry invalid"
    appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
        fail "AppStream metainfo invalid"
    grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "desktop entry names no icon"
    grep -qxF "Exec=\"$prefix/lib/quillmar/quillmar\"" "$prefix/share/applications/$id.desktop" ||
        fail "desktop entry does not launch the installed program"
    [ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "scalable icon missing"
    for size in 16 24 32 48 64 128 256; do
        expect_png "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" "$size"
    done
    [ "$(readlink "$prefix/bin/quillmar")" = ../lib/quillmar/quillmar ] || fail "bin/quillmar is no link to the program"
    program="$prefix/bin/quillmar"
    folder="$prefix/lib/quillmar"
    ;;
package)
    cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
    mkdir "$work/unpacked"
    tar -xzf "$work"/package/Quillmar-*.tar.gz -C "$work/unpacked"
    folders=("$work"/unpacked/*)
    [ ${#folders[@]} -eq 1 ] && [ -d "${folders[0]}" ] || fail "the archive does not unpack into one folder"
    folder=${folders[0]}
    for file in quillmar "$id.Portable.desktop.in" "$id.svg" ADD-LAUNCHER.txt add-launcher.sh; do
        [ -e "$folder/$file" ] || fail "$file is missing from the archive"
    done
    # The launcher that add-launcher.sh writes starts the program of this folder.
    XDG_DATA_HOME="$work/data" "$folder/add-launcher.sh" >/dev/null
    entry="$work/data/applications/$id.Portable.desktop"
    desktop-file-validate "$entry" || fail "desktop entry invalid"
    program=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$entry")
    [ "$program" = "$folder/quillmar" ] || fail "the launcher starts \"$program\""
    ;;
*) fail "unknown mode" ;;
esac

# Started from elsewhere, the program keeps its note beside itself.
(cd "$work" && exec "$program" 2>"$work/stderr.log") &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quillmar$' | head -1) ||
    fail "the main window did not appear"
xdotool windowactivate --sync "$window"
# To the active window: the program may destroy its window before the key is released.
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$pid" || status=$?
pid=''
[ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stderr.log")"
cmp -s "$folder/Quillmar.txt" <(printf '\r\nWelcome to Quillmar\r\n') || fail "the note file beside the program is wrong"
[ ! -e "$work/Quillmar.txt" ] || fail "a note file was written in the working folder"

if [ "$mode" = install ]; then
    cmake -D "PREFIX=$prefix" -P "$source/cmake/Uninstall.cmake" >/dev/null
    left=$(cd "$prefix" && find . -type f -o -type l | sort)
    [ "$left" = ./lib/quillmar/Quillmar.txt ] || fail "uninstall left $left"
fi
echo "PASS ($mode)"
