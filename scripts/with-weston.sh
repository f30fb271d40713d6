#!/usr/bin/env bash
# Runs a command under a fresh weston compositor (desktop shell, one 1024x768 output) that runs as
# a window of an X server, so that xdotool can type and click into it, and stops weston
# afterwards. Without an X display it starts one through scripts/with-xvfb.sh. Exits with the
# command's exit code; fails loudly when weston cannot be had.
#   usage: scripts/with-weston.sh COMMAND [ARG...]
# The command finds in its environment:
#   WAYLAND_DISPLAY, QT_QPA_PLATFORM=wayland   Qt programs that it starts come up on weston
#   WESTON_WINDOW  the X window that shows weston's output: output pixel X,Y is
#                  `xdotool mousemove --window "$WESTON_WINDOW" X Y`
#   WESTON_PID     weston's process id, to end the compositor under a running program
#   WESTON_LOG     weston's log
# weston's debug protocol is on: `weston-debug scene-graph` lists every window with its client's
# PID, its title and its place on the output.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "with-weston: $*" >&2; exit 70; }
[ $# -gt 0 ] || fail "no command given"
for tool in weston weston-debug xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/install-deps.sh)"
done
[ -n "${DISPLAY:-}" ] || exec "$here/with-xvfb.sh" "$0" "$@"

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=''
cleanup() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$runtime"
export WESTON_LOG="$runtime/weston.log"
# Pixman rendering: no GPU is needed. No idle time: the screen never locks during a test.
weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --socket=wayland-test \
    --idle-time=0 --debug --log="$WESTON_LOG" >"$runtime/weston.out" 2>&1 &
weston_pid=$!
export WAYLAND_DISPLAY=wayland-test WESTON_PID=$weston_pid

# Ready once its desktop shell has put the background on the output.
ready=''
for _ in $(seq 200); do
    kill -0 "$weston_pid" 2>/dev/null || { cat "$WESTON_LOG" "$runtime/weston.out" >&2; fail "weston died"; }
    if timeout 5 weston-debug scene-graph 2>/dev/null | grep -q 'background for output'; then
        ready=1
        break
    fi
    sleep 0.1
done
[ -n "$ready" ] || { cat "$WESTON_LOG" >&2; fail "weston's desktop shell did not come up"; }
WESTON_WINDOW=$(sed -n 's/.*x11 output .*window id \([0-9]*\).*/\1/p' "$WESTON_LOG" | head -1)
[ -n "$WESTON_WINDOW" ] || fail "weston's X window is not in its log"
export WESTON_WINDOW
# Keys go to weston only while its window has the X server's focus.
xdotool windowactivate --sync "$WESTON_WINDOW" 2>/dev/null || xdotool windowfocus --sync "$WESTON_WINDOW"

export QT_QPA_PLATFORM=wayland
# Qt's own frames are part of what runs under weston.
unset QT_WAYLAND_DISABLE_WINDOWDECORATION QT_WAYLAND_DECORATION QT_WAYLAND_SHELL_INTEGRATION
set +e
"$@"
status=$?
set -e
exit "$status"
