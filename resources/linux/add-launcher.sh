#!/bin/sh
# Adds this portable folder's Quillmar to the user's application menu, beside (never in place of)
# an installed Quillmar: the launcher and its icon have an ID of their own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
id=io.github.quillmar.Quillmar.Portable
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
cp "$here/io.github.quillmar.Quillmar.svg" "$data/icons/hicolor/scalable/apps/$id.svg"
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
' "$here/$id.desktop.in" > "$data/applications/$id.desktop"
echo "Added Quillmar (portable) to $data/applications"
