#!/bin/sh
# Adds this portable folder's Quillmar to the user's application menu.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
cp "$here/io.github.quillmar.Quillmar.svg" "$data/icons/hicolor/scalable/apps/"
# Exec holds the quoted path: inside the quotes \ " ` $ take a backslash, and the desktop
# file's string escaping then doubles every backslash.
QUILLMAR="$here/quillmar" awk '
    /^Exec=/ {
        p = ENVIRON["QUILLMAR"]
        gsub(/[\\"`$]/, "\\\\&", p)
        gsub(/\\/, "\\\\\\\\", p)
        print "Exec=\"" p "\""
        next
    }
    { print }
' "$here/io.github.quillmar.Quillmar.desktop" > "$data/applications/io.github.quillmar.Quillmar.desktop"
echo "Added Quillmar to $data/applications"
