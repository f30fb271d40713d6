#!/usr/bin/env bash
# Takes PNG screenshots of the main window and of the About box on Xvfb at 96 dpi with openbox.
#   usage: scripts/screenshot.sh OUTPUT_FOLDER [PROGRAM]   (PROGRAM defaults to build/quillmar)
# The program runs from a fresh temporary copy, so no note file of yours is touched.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT_FOLDER [PROGRAM]" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
program=$(realpath "${2:-$here/../build/quillmar}")
[ -x "$program" ] || { echo "screenshot: no program at $program (run make build)" >&2; exit 2; }
"$here/install-deps.sh" imagemagick

if [ -z "${QUILLMAR_SCREENSHOT_ON_X:-}" ]; then
    QUILLMAR_SCREENSHOT_ON_X=1 exec "$here/with-xvfb.sh" "$0" "$out" "$program"
fi

work=$(mktemp -d)
cp "$program" "$work/quillmar"
(cd "$work" && exec ./quillmar) &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quillmar$' | head -1)
xdotool windowactivate --sync "$window"
sleep 0.5 # let the first paint settle
import -frame -window "$window" "$out/main-window.png"

# About through the menu: Alt+H opens Help, A chooses About...
xdotool key --clearmodifiers alt+h
sleep 0.3
xdotool key a
about=''
for _ in $(seq 50); do
    about=$(xdotool getactivewindow)
    [ "$about" != "$window" ] && break
    sleep 0.1
done
[ "$about" != "$window" ] || { echo "screenshot: the About box did not appear" >&2; exit 1; }
sleep 0.5
import -frame -window "$about" "$out/about-box.png"
xdotool key Escape
echo "Wrote $out/main-window.png and $out/about-box.png"
