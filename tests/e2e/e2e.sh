#!/usr/bin/env bash
# One end-to-end case of the built program on a real X server; run under scripts/with-xvfb.sh.
#   usage: e2e.sh PROGRAM CASE
# The program is copied into a fresh folder, so its default note file is created there.
set -euo pipefail

program=$1 case=$2
for tool in xdotool wmctrl; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed" >&2; exit 70; }
done
[ -n "${DISPLAY:-}" ] || { echo "e2e: no X display; run under scripts/with-xvfb.sh" >&2; exit 70; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/quillmar"
note="$work/Quillmar.txt"
pid=''

fail() {
    echo "FAIL ($case): $*" >&2
    [ -f "$work/stderr.log" ] && sed 's/^/  program: /' "$work/stderr.log" >&2
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    exit 1
}

# The file's bytes must be exactly the given printf format.
expect_bytes() {
    local file=$1 format=$2
    [ -f "$file" ] || fail "$file is missing"
    cmp -s "$file" <(printf "$format") ||
        fail "$file holds $(od -c "$file" | head -5) instead of $(printf "$format" | od -c | head -5)"
}

# Starts the program (optionally through a prefix such as setpriv) and waits for its window.
start() {
    (cd "$work" && exec "$@" ./quillmar 2>"$work/stderr.log") &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quillmar$' | head -1) ||
        fail "the main window did not appear"
    xdotool windowactivate --sync "$window"
}

# Waits for the program to end and checks its exit code 0.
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

created='Quillmar.txt\r\n'
design='\r\nWelcome to Quillmar\r\n'

case $case in
ctrl-q | close-box | alt-f4)
    start
    expect_bytes "$note" "$created"
    case $case in
    ctrl-q) xdotool key --clearmodifiers ctrl+q ;;
    close-box) wmctrl -i -c "$window" ;;
    alt-f4) xdotool key --clearmodifiers alt+F4 ;;
    esac
    expect_exit
    expect_bytes "$note" "$design"
    # The next start loads that text and closing writes it back unchanged.
    start
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" "$design"
    ;;
sigterm | sighup)
    start
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" "$design"
    # Edited, then ended by the signal: nothing is written.
    start
    xdotool mousemove --window "$window" 200 250 click 1 key ctrl+Home type 'lost'
    kill "-${case#sig}" "$pid"
    expect_exit
    expect_bytes "$note" "$design"
    ;;
typing)
    start
    xdotool mousemove --window "$window" 200 250 click 1 key ctrl+Home type 'Hello, notes'
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" 'Hello, notes\r\nWelcome to Quillmar\r\n'
    ;;
*)
    echo "e2e: unknown case $case" >&2
    exit 2
    ;;
esac
echo "PASS ($case)"
