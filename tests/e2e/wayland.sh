#!/usr/bin/env bash
# One end-to-end case of the built program on Wayland; run under scripts/with-weston.sh.
#   usage: wayland.sh PROGRAM CASE
# The program is copied into a fresh folder, so its default note file is created there.
set -euo pipefail

program=$1 case=$2
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${WESTON_WINDOW:-}" ] ||
    { echo "wayland: no weston; run under scripts/with-weston.sh" >&2; exit 70; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/quillmar"
note="$work/Quillmar.txt"
pid=''

fail() {
    echo "FAIL ($case): $*" >&2
    [ -f "$work/stderr.log" ] && sed 's/^/  program: /' "$work/stderr.log" >&2
    grep -i 'error\|protocol' "$WESTON_LOG" | sed 's/^/  weston: /' >&2 || true
    weston-debug scene-graph 2>/dev/null | grep -A1 'xdg_toplevel\|xdg_popup' | sed 's/^/  weston: /' >&2 || true
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    exit 1
}

expect_bytes() {
    local file=$1 format=$2
    [ -f "$file" ] || fail "$file is missing"
    cmp -s "$file" <(printf "$format") ||
        fail "$file holds $(od -c "$file" | head -5) instead of $(printf "$format" | od -c | head -5)"
}

# The program's windows on the output, one a line: LEFT TOP RIGHT BOTTOM TITLE, in weston's
# stacking order (topmost first). A window's rectangle takes in the frame that Qt draws, if any.
windows() {
    weston-debug scene-graph 2>/dev/null | awk -v pid="$pid" '
        /role xdg_toplevel/ && index($0, "PID " pid ",") {
            title = $0
            sub(/.*top-level window \047/, "", title)
            sub(/\047 of .*/, "", title)
            wanted = 1
            next
        }
        wanted && /position:/ {
            gsub(/[(),]|->/, " ")
            print $2, $3, $4, $5, title
            wanted = 0
        }'
}

# Waits until the program shows exactly the given number of windows, the topmost titled as given,
# and sets LEFT TOP RIGHT BOTTOM to that window's place.
wait_for_window() {
    local count=$1 title=$2 listed=''
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for '$title'"
        listed=$(windows)
        if [ "$(grep -c . <<<"$listed")" -eq "$count" ] && [ "$(head -1 <<<"$listed" | cut -d' ' -f5-)" = "$title" ]; then
            read -r LEFT TOP RIGHT BOTTOM _ <<<"$listed"
            return 0
        fi
        sleep 0.1
    done
    fail "no window '$title' as window $count came up; the program shows: ${listed:-nothing}"
}

start() {
    (cd "$work" && exec ./quillmar 2>"$work/stderr.log") &
    pid=$!
}

expect_exit() {
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end"
    local status=0
    wait "$pid" || status=$?
    pid=''
    [ "$status" -eq 0 ] || fail "exit code $status"
}

# Waits until a menu of the program is open.
wait_for_menu() {
    for _ in $(seq 100); do
        weston-debug scene-graph 2>/dev/null | grep -q "role xdg_popup, PID $pid," && return 0
        sleep 0.1
    done
    fail "no menu opened"
}

click() { xdotool mousemove --window "$WESTON_WINDOW" "$1" "$2" click 1; }

# Clicks where a frame that Qt draws has its maximise and minimise buttons (30 pixels of title
# bar; close 8 pixels from the right end, 18 wide; each further button 23 pixels to the left of
# the one before), and checks after each click that the program still runs and the box is still
# up, topmost, where it was and at its size.
click_title_bar_buttons() {
    local title=$1 before="$LEFT $TOP $RIGHT $BOTTOM" now
    local y=$((TOP + 15)) close=$((RIGHT - 8 - 9))
    for button in maximise minimise; do
        case $button in
        maximise) click $((close - 23)) "$y" ;;
        minimise) click $((close - 46)) "$y" ;;
        esac
        # The pointer then goes over the box, which has the program draw its next frame.
        sleep 0.5
        xdotool mousemove --window "$WESTON_WINDOW" $(((LEFT + RIGHT) / 2)) $(((TOP + BOTTOM) / 2))
        sleep 1
        kill -0 "$pid" 2>/dev/null || fail "the program ended after a click on the $button button"
        now=$(windows | head -1)
        [ "$now" = "$before $title" ] ||
            fail "a click on the $button button left '${now:-no window}' in place of '$before $title'"
    done
    echo "$title: still up at $before after both clicks"
}

case $case in
about-box)
    start
    wait_for_window 1 Quillmar
    click $(((LEFT + RIGHT) / 2)) $(((TOP + BOTTOM) / 2))
    xdotool key --clearmodifiers ctrl+Home type 'typed '
    xdotool key --clearmodifiers alt+h
    wait_for_menu
    xdotool key Return
    wait_for_window 2 About
    click_title_bar_buttons About
    # The box still takes its keys: Enter closes it, and the main window then takes Ctrl+Q.
    xdotool key Return
    wait_for_window 1 Quillmar
    click $(((LEFT + RIGHT) / 2)) $(((TOP + BOTTOM) / 2))
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" 'typed \r\nWelcome to Quillmar\r\n'
    ;;
message-box)
    # A folder in the note file's place: its creation fails, and the message comes up alone
    # before the main window.
    mkdir "$note"
    start
    wait_for_window 1 Quillmar
    click_title_bar_buttons Quillmar
    [ "$(windows | grep -c .)" -eq 1 ] || fail "the main window came up with the message"
    xdotool key Return
    # The main window comes up once the message is dismissed, and closes as ever.
    for _ in $(seq 300); do
        [ "$(windows | cut -d' ' -f1-4)" != "$LEFT $TOP $RIGHT $BOTTOM" ] && break
        sleep 0.1
    done
    wait_for_window 1 Quillmar
    click $(((LEFT + RIGHT) / 2)) $(((TOP + BOTTOM) / 2))
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    [ -d "$note" ] || fail "the folder in the note file's place was touched"
    ;;
compositor-lost)
    # The compositor dies under the program: the note is written as the close writes it, and
    # the program ends with exit code 0.
    start
    wait_for_window 1 Quillmar
    click $(((LEFT + RIGHT) / 2)) $(((TOP + BOTTOM) / 2))
    xdotool key --clearmodifiers ctrl+Home type 'kept '
    sleep 0.5
    kill "$WESTON_PID"
    expect_exit
    expect_bytes "$note" 'kept \r\nWelcome to Quillmar\r\n'
    ;;
*)
    echo "wayland: unknown case $case" >&2
    exit 2
    ;;
esac
echo "PASS ($case)"
