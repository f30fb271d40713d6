#!/usr/bin/env bash
# Installs and uninstalls the build through the Makefile, as a user would, into temporary
# prefixes and HOMEs (never the real ~/.local), and checks what lands where and what is left.
#   usage: install.sh BUILD_DIR SOURCE_DIR prefixes|manifest|home|clean|portable
set -euo pipefail

build=$1 source=$2 case=$3
id=io.github.quillmar.Quillmar
work=$(mktemp -d) logs=$(mktemp -d)
trap 'rm -rf "$work" "$logs"' EXIT
fail() { echo "FAIL ($case): $*" >&2; exit 1; }
# HOME is the test's own, so that nothing defaults to the real ~/.local.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
unset PREFIX

# make with the source's Makefile, run from the current folder; `-o build` installs the build
# under test as it is, without configuring it anew.
mk() { make --no-print-directory -f "$source/Makefile" -o build BUILD="$build" "$@"; }

# Every file and folder under a folder, relative to it, one a line.
tree() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

# A PNG of the given width and height (the IHDR chunk holds both as big-endian 32-bit values).
expect_png() {
    local file=$1 size=$2 dims
    [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is no PNG"
    dims=$(od -An -tu1 -j16 -N8 "$file" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$dims" = "$size $size" ] || fail "$file is $dims, not $size x $size"
}

# The install's files, checked in place; the manifest lists each of them.
expect_installed() {
    local prefix=$1 manifest="$1/lib/quillmar/install-manifest.txt" file
    [ -x "$prefix/lib/quillmar/quillmar" ] || fail "no program in $prefix/lib/quillmar"
    [ "$(readlink "$prefix/bin/quillmar")" = ../lib/quillmar/quillmar ] || fail "bin/quillmar is no link to the program"
    grep -qxF "Exec=\"$prefix/lib/quillmar/quillmar\"" "$prefix/share/applications/$id.desktop" ||
        fail "the launcher does not start the installed program"
    for size in 16 24 32 48 64 128 256; do
        expect_png "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" "$size"
    done
    [ "$(head -1 "$manifest")" = "$manifest" ] || fail "the manifest does not begin with its own path"
    while IFS= read -r file; do
        grep -qxF "$prefix/$file" "$manifest" || fail "the manifest does not list $file"
    done < <(cd "$prefix" && find . \( -type f -o -type l \) \( -path ./bin/quillmar -o -path './lib/quillmar/*' \
        -o -name "$id.*" \) | sed 's|^\./||')
}

case $case in
prefixes)
    # A blank and a non-ASCII letter, and behind the letter the work folder's own path again: a
    # manifest line split at the letter would name the decoys below, in the work folder.
    parent="$work/a prefix é"
    prefix="$parent$work"
    mkdir -p "$parent"
    # A folder that was there before the install, with a file of someone else's in it.
    mkdir -p "$prefix/share/applications"
    echo other >"$prefix/share/applications/other.desktop"
    mk install PREFIX="$prefix" >"$logs/install.log" || fail "install: $(cat "$logs/install.log")"
    mk install PREFIX="$prefix/" >"$logs/install.log" || fail "second install: $(cat "$logs/install.log")"
    expect_installed "$prefix"
    grep -qxF "$prefix/share/icons/" "$prefix/lib/quillmar/install-manifest.txt" ||
        fail "the manifest does not list the folders that the first install created"
    while IFS= read -r file; do
        mkdir -p "$(dirname "$work/$file")"
        echo decoy >"$work/$file"
    done < <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||')
    echo decoy >"$prefix-decoy"
    echo decoy >"$parent/decoy"
    outside() { tree "$work" | grep -vF "./${prefix#"$work/"}/"; }
    decoys=$(outside)
    printf 'the note\r\n' >"$prefix/lib/quillmar/Quillmar.txt"

    mk uninstall PREFIX="$prefix" >"$logs/uninstall.log" || fail "uninstall: $(cat "$logs/uninstall.log")"
    [ "$(tree "$prefix")" = "$(printf '%s\n' ./lib ./lib/quillmar ./lib/quillmar/Quillmar.txt \
        ./share ./share/applications ./share/applications/other.desktop)" ] ||
        fail "uninstall left $(tree "$prefix")"
    [ "$(outside)" = "$decoys" ] || fail "uninstall removed a decoy: $(diff <(echo "$decoys") <(outside))"
    cmp -s "$prefix/lib/quillmar/Quillmar.txt" <(printf 'the note\r\n') || fail "the note changed"
    mk uninstall PREFIX="$prefix" >/dev/null 2>&1 && fail "a second uninstall found something to remove"

    # Without a note, the prefix that the install created goes as a whole.
    fresh="$work/fresh ü prefix"
    mk install PREFIX="$fresh" >/dev/null || fail "install into $fresh"
    (cd "$work" && mk uninstall PREFIX="fresh ü prefix") >/dev/null || fail "uninstall with a relative PREFIX"
    [ ! -e "$fresh" ] || fail "uninstall left $(tree "$fresh")"
    ;;
manifest)
    # A manifest with a line that is empty, relative or outside the prefix removes nothing.
    prefix="$work/prefix"
    mk install PREFIX="$prefix" >/dev/null || fail "install"
    manifest="$prefix/lib/quillmar/install-manifest.txt"
    cp "$manifest" "$work/manifest.good"
    echo decoy >"$work/decoy"
    before=$(tree "$work")
    for line in '' 'decoy' "$work/decoy" "$prefix/../decoy" "$prefix/./bin/quillmar" "$prefix//bin" "$prefix"; do
        { cat "$work/manifest.good"; printf '%s\n' "$line"; } >"$manifest"
        if mk uninstall PREFIX="$prefix" >"$logs/uninstall.log" 2>&1; then
            fail "an uninstall with the line \"$line\" went ahead"
        fi
        tr -s ' \n' ' ' <"$logs/uninstall.log" | grep -q 'nothing removed' || fail "no reason given for \"$line\": $(cat "$logs/uninstall.log")"
        [ "$(tree "$work")" = "$before" ] || fail "the line \"$line\" let the uninstall remove something"
    done
    # A manifest from another prefix is refused as well.
    sed "s|^$prefix/|$work/other/|" "$work/manifest.good" >"$manifest"
    mk uninstall PREFIX="$prefix" >/dev/null 2>&1 && fail "a manifest of another prefix was used"
    [ "$(tree "$work")" = "$before" ] || fail "a manifest of another prefix let the uninstall remove something"
    cp "$work/manifest.good" "$manifest"
    mk uninstall PREFIX="$prefix" >/dev/null || fail "uninstall with the good manifest"
    [ ! -e "$prefix" ] && [ -f "$work/decoy" ] || fail "the good manifest did not uninstall cleanly"
    ;;
home)
    # Without PREFIX, install goes to ~/.local of whoever runs it, read when installing.
    other="$work/other hömé"
    mkdir -p "$other"
    HOME="$other" mk install >/dev/null || fail "install as another HOME"
    expect_installed "$other/.local"
    [ ! -e "$HOME/.local" ] || fail "the install went to the HOME of the test"
    HOME="$other" mk uninstall >/dev/null || fail "uninstall as another HOME"
    [ -z "$(tree "$other")" ] || fail "uninstall left $(tree "$other")"

    # Root does not install into a folder that belongs to another user.
    if [ "$(id -u)" -eq 0 ]; then
        user="$work/user"
        mkdir -p "$user"
        chown 65534 "$user"
        if HOME="$user" mk install >"$logs/install.log" 2>&1; then
            fail "root installed into another user's HOME"
        fi
        grep -q 'belongs to user 65534' "$logs/install.log" || fail "no reason given: $(cat "$logs/install.log")"
        [ -z "$(tree "$user")" ] || fail "the refused install left $(tree "$user")"
        mk install PREFIX="$user/deeper/prefix" >/dev/null 2>&1 && fail "root installed below another user's folder"
        [ -z "$(tree "$user")" ] || fail "the refused install left $(tree "$user")"
    else
        echo "not root: the refusal of root's install into another user's folder is not tested"
    fi
    ;;
clean)
    # A clone with a build that ran the program: make clean keeps its note, and the clone's
    # uninstall needs no build.
    clone="$work/clone ä"
    mkdir -p "$clone/build/src" "$clone/build-bench"
    cp "$source/Makefile" "$clone/"
    cp -r "$source/cmake" "$clone/"
    printf 'my note\r\n' >"$clone/build/Quillmar.txt"
    echo x >"$clone/build/src/object.o"
    echo x >"$clone/build-bench/CMakeCache.txt"
    prefix="$work/pre fix ø"
    mk install PREFIX="$prefix" >/dev/null || fail "install"
    printf 'installed note\r\n' >"$prefix/lib/quillmar/Quillmar.txt"

    make --no-print-directory -C "$clone" clean >"$logs/clean.log" || fail "make clean: $(cat "$logs/clean.log")"
    [ "$(tree "$clone" | grep -v '^\./cmake')" = "$(printf '%s\n' ./Makefile ./build ./build/Quillmar.txt)" ] ||
        fail "make clean left $(tree "$clone")"
    cmp -s "$clone/build/Quillmar.txt" <(printf 'my note\r\n') || fail "make clean did not keep the note"
    make --no-print-directory -C "$clone" clean >/dev/null || fail "make clean with only the note"
    cmp -s "$clone/build/Quillmar.txt" <(printf 'my note\r\n') || fail "a second make clean lost the note"
    rm "$clone/build/Quillmar.txt"
    make --no-print-directory -C "$clone" clean >/dev/null || fail "make clean without a note"
    [ ! -e "$clone/build" ] || fail "make clean without a note left build/"

    make --no-print-directory -C "$clone" uninstall PREFIX="$prefix" >"$logs/uninstall.log" ||
        fail "uninstall after make clean: $(cat "$logs/uninstall.log")"
    [ "$(tree "$prefix")" = "$(printf '%s\n' ./lib ./lib/quillmar ./lib/quillmar/Quillmar.txt)" ] ||
        fail "uninstall left $(tree "$prefix")"
    ;;
portable)
    # The portable launcher and the installed one live side by side, and each starts its own copy.
    prefix="$HOME/.local"
    mk install >/dev/null || fail "install"
    cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
    mkdir "$work/unpacked ö"
    tar -xzf "$work"/package/Quillmar-*.tar.gz -C "$work/unpacked ö"
    folder=$(echo "$work/unpacked ö"/*)
    [ -z "$(find "$folder" -name '*.desktop')" ] || fail "the archive holds a desktop entry"
    "$folder/add-launcher.sh" >/dev/null || fail "add-launcher.sh"
    apps="$XDG_DATA_HOME/applications" icons="$XDG_DATA_HOME/icons/hicolor/scalable/apps"
    for entry in "$apps/$id.desktop" "$apps/$id.Portable.desktop"; do
        desktop-file-validate "$entry" || fail "$entry is invalid"
    done
    grep -qxF "Exec=\"$prefix/lib/quillmar/quillmar\"" "$apps/$id.desktop" || fail "the installed launcher changed"
    grep -qxF "Exec=\"$folder/quillmar\"" "$apps/$id.Portable.desktop" || fail "the portable launcher's Exec is wrong"
    grep -qxF "Icon=$id.Portable" "$apps/$id.Portable.desktop" || fail "the portable launcher's icon is not its own"
    grep -qxF "Name=Quillmar (portable)" "$apps/$id.Portable.desktop" || fail "the portable launcher has no name of its own"
    [ -s "$icons/$id.svg" ] && [ -s "$icons/$id.Portable.svg" ] || fail "an icon is missing"

    mk uninstall >/dev/null || fail "uninstall"
    [ ! -e "$apps/$id.desktop" ] && [ ! -e "$icons/$id.svg" ] || fail "uninstall left the installed launcher"
    [ -f "$apps/$id.Portable.desktop" ] && [ -f "$icons/$id.Portable.svg" ] || fail "uninstall removed the portable launcher"
    ;;
*) fail "unknown case" ;;
esac
echo "PASS ($case)"
