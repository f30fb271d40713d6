#!/usr/bin/env bash
# Runs a command on a fresh X server (Xvfb, 1280x1024, 96 dpi) with the openbox window manager,
# and stops both afterwards. Exits with the command's exit code; fails loudly when Xvfb or the
# window manager cannot be had.
#   usage: scripts/with-xvfb.sh COMMAND [ARG...]
set -euo pipefail

fail() { echo "with-xvfb: $*" >&2; exit 70; }
[ $# -gt 0 ] || fail "no command given"
for tool in Xvfb xdpyinfo openbox wmctrl; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/install-deps.sh)"
done

runtime=$(mktemp -d)
xvfb_pid='' wm_pid=''
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the given descriptor.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
display=''
read -r -t 20 -u "$displayfd" display || true
exec {displayfd}>&-
[ -n "$display" ] || { cat "$runtime/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$display"

for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { cat "$runtime/xvfb.log" >&2; fail "cannot connect to Xvfb on $DISPLAY"; }

HOME="$runtime" openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$runtime/openbox.log" >&2; fail "openbox died on $DISPLAY"; }
    sleep 0.1
done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not come up on $DISPLAY"

# Qt writes its runtime files here rather than complaining about a missing folder, and the
# program keeps its recovery journals in a state folder of this run's own.
export XDG_RUNTIME_DIR="$runtime"
export XDG_STATE_HOME="$runtime/state"
unset SESSION_MANAGER QT_QPA_PLATFORM
set +e
"$@"
status=$?
set -e
exit "$status"
