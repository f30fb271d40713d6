#!/usr/bin/env bash
# One end-to-end case of the built program on a real X server; run under scripts/with-xvfb.sh.
#   usage: e2e.sh PROGRAM CASE [DRAG-SOURCE]
# The program is copied into a fresh folder, so its default note file is created there.
# DRAG-SOURCE is the test's drag source (dragsource.cpp), for the cases that drop files.
set -euo pipefail

program=$1 case=$2 drag_source=${3:-}
for tool in xdotool wmctrl xclip; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed" >&2; exit 70; }
done
[ -n "${DISPLAY:-}" ] || { echo "e2e: no X display; run under scripts/with-xvfb.sh" >&2; exit 70; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/quillmar"
note="$work/Quillmar.txt"
pid=''
exe=./quillmar # the program as started, from $work
args=() # the program's command line after its name

fail() {
    echo "FAIL ($case): $*" >&2
    [ -f "$work/stderr.log" ] && sed 's/^/  program: /' "$work/stderr.log" >&2
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    exit 1
}

# A case that this machine cannot run ends here, saying why (the test counts as skipped).
skip() {
    echo "SKIP ($case): $*"
    exit 77
}

# Waits until the file's bytes are exactly the given printf format.
wait_for_bytes() {
    for _ in $(seq 100); do
        cmp -s "$1" <(printf "$2") && return 0
        sleep 0.1
    done
    expect_bytes "$@"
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
    (cd "$work" && exec "$@" "$exe" "${args[@]}" 2>"$work/stderr.log") &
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
    args=() # a later start takes only the arguments its case gives it
    [ "$status" -eq 0 ] || fail "exit code $status"
}

# Kills the program outright, as a crash or the out-of-memory killer would.
kill_outright() {
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    pid=''
}

# Waits until a window other than the main window is active (a dialog or message box).
wait_for_box() {
    for _ in $(seq 300); do
        box=$(xdotool getactivewindow 2>/dev/null) || box=''
        [ -n "$box" ] && [ "$box" != "$window" ] && return 0
        sleep 0.1
    done
    fail "no $1 appeared"
}

# Waits until the main window is active again.
wait_for_main() {
    for _ in $(seq 300); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && return 0
        sleep 0.1
    done
    fail "the main window did not come back"
}

# How many windows of the program are on screen.
visible_windows() { xdotool search --onlyvisible --class quillmar | wc -l; }

# Opens a file through the real Open dialog: Ctrl+O, its path typed over the name field (which
# holds the previous choice, selected), Enter. With "listed", Enter waits for the field's
# completion list to come up; without, it comes at once and the list can only come up later.
open_file() {
    xdotool key --clearmodifiers ctrl+o
    wait_for_box "Open dialog"
    xdotool type "$1"
    if [ "${2:-}" = listed ]; then
        for _ in $(seq 50); do
            [ "$(visible_windows)" -gt 2 ] && break
            sleep 0.1
        done
        [ "$(visible_windows)" -gt 2 ] || fail "no completion list came up for $1"
    fi
    xdotool key Return
    wait_for_main
}

# No pop-up of the Open dialog is left on screen, now or a moment later, when a late folder
# listing could bring the completion list back.
expect_no_popup() {
    for _ in $(seq 10); do
        [ "$(visible_windows)" -eq 1 ] || fail "a pop-up of the Open dialog stays on screen"
        sleep 0.1
    done
}

# Types at the start of the active tab's editor.
type_at_start() {
    xdotool mousemove --window "$window" 200 250 click 1 key ctrl+Home type "$1"
}

mtime() { stat -c '%.9Y' "$1"; }

# Sets left right top bottom to the window manager's frame extents of a window (0 when unset),
# and X Y WIDTH HEIGHT to the window's own (client) geometry on the screen.
frame_extents() {
    # Not xdotool's geometry: for a framed window it adds the frame's extents once more.
    local info
    info=$(xwininfo -id "$1")
    X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
    HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")
    local extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/^[^=]*= //p' | tr -d ',')
    read -r left right top bottom <<<"${extents:-0 0 0 0}"
}

# "X Y" of the top-left corner of a window's frame, in screen pixels.
frame_origin() {
    frame_extents "$1"
    echo "$((X - left)) $((Y - top))"
}

# Fails unless the centre of a window's frame is the centre of the 1280x1024 screen (within a
# pixel of rounding).
expect_centred() {
    local cx cy
    for _ in $(seq 50); do
        frame_extents "$1"
        cx=$((2 * (X - left) + WIDTH + left + right)) cy=$((2 * (Y - top) + HEIGHT + top + bottom))
        ((cx >= 1278 && cx <= 1282 && cy >= 1022 && cy <= 1026)) && break
        sleep 0.1
    done
    echo "$2: ${WIDTH}x$HEIGHT at $X,$Y, frame extents $left $right $top $bottom"
    ((cx >= 1278 && cx <= 1282 && cy >= 1022 && cy <= 1026)) ||
        fail "$2 is not centred: its frame's centre is at $((cx / 2)),$((cy / 2)), not 640,512"
}

# Waits for the window's frame to settle (the window manager frames it after it appears).
settled_origin() {
    local last='' now
    for _ in $(seq 50); do
        now=$(frame_origin "$1")
        [ "$now" = "$last" ] && break
        last=$now
        sleep 0.1
    done
    echo "$now"
}

# No ambiguous shortcut (or other complaint about one) reached stderr.
expect_no_ambiguity() {
    ! grep -q 'Ambiguous shortcut' "$work/stderr.log" || fail "a shortcut was ambiguous"
}

# The numbers of a window's _MOTIF_WM_HINTS: flags functions decorations (empty when unset).
motif_hints() {
    xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/^_MOTIF_WM_HINTS([^)]*) = //p' | tr -d ',' |
        awk '{ printf "%d %d %d", $1, $2, $3 }'
}

# "W H" of the minimum or maximum size in a window's WM_NORMAL_HINTS (empty when unset).
size_hint() {
    xprop -id "$1" WM_NORMAL_HINTS | sed -n "s/.*program specified $2 size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p"
}

# The actions that the window manager allows on a window, one a line.
allowed_actions() {
    xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n'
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
sigterm | sighup | sigint)
    start
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" "$design"
    # Typed in the note and in a file tab, then ended by the signal (a log-out, the terminal
    # closed, Ctrl+C in it): both are written as the close writes them, the note first.
    printf 'tab' >"$work/tab.txt"
    start
    type_at_start 'kept '
    open_file "$work/tab.txt"
    type_at_start 'also '
    kill "-${case#sig}" "$pid"
    expect_exit
    expect_bytes "$note" "kept $design"
    expect_bytes "$work/tab.txt" 'also tab'
    [[ $(mtime "$note") < $(mtime "$work/tab.txt") || $(mtime "$note") == $(mtime "$work/tab.txt") ]] ||
        fail "the opened file was written before the default note file"
    [ -z "$(ls -A "$XDG_STATE_HOME/quillmar" 2>/dev/null | grep -v '^recovered$')" ] ||
        fail "journals stayed after every file was written: $(ls -A "$XDG_STATE_HOME/quillmar")"
    ;;
signal-during-save)
    # A signal that comes while Ctrl+S writes a big note: the save finishes, then the end of the
    # session writes every file; a second signal changes nothing.
    head -c 60000000 /dev/zero | tr '\0' 'x' >"$note"
    start
    type_at_start '>'
    xdotool key --clearmodifiers ctrl+s
    kill -TERM "$pid"
    kill -INT "$pid"
    expect_exit
    [ "$(head -c 1 "$note")" = '>' ] || fail "the note lost its typing"
    [ "$(stat -c %s "$note")" -eq 60000001 ] || fail "the note is $(stat -c %s "$note") bytes"
    ;;
crash-recovery)
    # Killed outright (a crash, the out-of-memory killer): the next start puts back the typing
    # from the journal, in the note and, when it is opened again, in a file tab.
    printf 'tab' >"$work/tab.txt"
    start
    type_at_start 'typed '
    open_file "$work/tab.txt"
    type_at_start 'more '
    sleep 1.5
    kill_outright
    expect_bytes "$note" 'Quillmar.txt\r\n'
    start
    open_file "$work/tab.txt"
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" "typed $design"
    expect_bytes "$work/tab.txt" 'more tab'
    # A note that another program changed after the kill keeps its new text; what was typed goes
    # to the recovered folder.
    start
    type_at_start 'lost? '
    sleep 1.5
    kill_outright
    printf 'changed\r\n' >"$note"
    start
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" 'changed\r\n'
    recovered=$(ls "$XDG_STATE_HOME/quillmar/recovered/"Quillmar.txt\ *.txt | grep -v '\.origin\.txt$') ||
        fail "no recovered text"
    expect_bytes "$recovered" "lost? typed $design"
    expect_bytes "${recovered%.txt}.origin.txt" "$note"
    [ "$(stat -c %a "$XDG_STATE_HOME/quillmar/recovered")" = 700 ] || fail "recovered/ is not 0700"
    [ "$(stat -c %a "$recovered")" = 600 ] || fail "the recovered text is not 0600"
    ;;
display-lost)
    # The X server dies under the program: the files are written as the close writes them, and
    # the program ends with exit code 0. A private X server, with its own window manager.
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    read -r -t 20 -u "$displayfd" private || fail "the private X server did not start"
    exec {displayfd}>&-
    export DISPLAY=":$private"
    HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
    for _ in $(seq 100); do
        wmctrl -m >/dev/null 2>&1 && break
        sleep 0.1
    done
    start
    xdotool windowfocus --sync "$window"
    type_at_start 'saved '
    sleep 0.5
    kill "$xvfb"
    expect_exit
    expect_bytes "$note" "saved $design"
    ;;
typing)
    start
    xdotool mousemove --window "$window" 200 250 click 1 key ctrl+Home type 'Hello, notes'
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" 'Hello, notes\r\nWelcome to Quillmar\r\n'
    ;;
editing)
    # Typing, a selection made with the mouse (which sets the X selection), two middle-click
    # pastes of it, and an undo of the second: the note holds the typing and one paste.
    words=$(printf 'alpha beta gamma delta epsilon %.0s' $(seq 60))
    printf '%s\r\n' "$words" >"$note"
    start
    xdotool mousemove --window "$window" 200 250 click 1 key ctrl+End type 'typed'
    xdotool mousemove --window "$window" 120 250 mousedown 1 mousemove --window "$window" 320 250 \
        mouseup 1
    selected=''
    for _ in $(seq 50); do
        selected=$(timeout 5 xclip -o -selection primary 2>/dev/null) && [ -n "$selected" ] && break
        sleep 0.1
    done
    [ -n "$selected" ] || fail "selecting with the mouse did not set the X selection"
    [[ $words == *"$selected"* ]] || fail "the X selection holds '$selected'"
    xdotool mousemove --window "$window" 150 250 click 2 sleep 0.3
    xdotool mousemove --window "$window" 300 260 click 2 sleep 0.3
    xdotool key --clearmodifiers ctrl+z
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    saved=$(tr -d '\r' <"$note")
    [ "${saved##*$'\n'}" = typed ] || fail "the typing is not on the last line: $(od -c "$note" | tail -3)"
    first=${saved%%$'\n'*}
    [ ${#first} -eq $((${#words} + ${#selected})) ] || fail "the first line is not one paste longer"
    pasted=''
    for ((i = 0; i <= ${#words}; i++)); do
        if [ "${first:i:${#selected}}" = "$selected" ] &&
            [ "${first:0:i}${first:i+${#selected}}" = "$words" ]; then
            pasted=$i
            break
        fi
    done
    [ -n "$pasted" ] || fail "the first line is not the note with one paste of '$selected'"
    ;;
startup-message)
    # A folder in the note file's place: its creation fails, and the message comes up alone,
    # centred on the screen, before the main window.
    mkdir "$note"
    start
    [ "$(visible_windows)" -eq 1 ] || fail "the main window is on screen with the message"
    expect_centred "$window" "the message at start-up"
    message=$window
    # Like the About box, it asks the window manager for a close button only.
    read -r flags functions decorations <<<"$(motif_hints "$message")"
    echo "message box: _MOTIF_WM_HINTS $flags $functions $decorations"
    [ -n "$flags" ] && ((flags & 1 && flags & 2)) || fail "the message box has no Motif functions and decorations"
    ((functions & (1 | 8 | 16))) && fail "the message box's functions $functions allow minimise or maximise"
    ((decorations & (1 | 32 | 64))) && fail "the message box's decorations $decorations show minimise or maximise"
    ((functions & 32)) || fail "the message box's functions $functions have no close"
    xdotool key Return
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^Quillmar$' | grep -vx "$message" | head -1) &&
            [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "the main window did not appear after the message"
    xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q
    expect_exit
    [ -d "$note" ] || fail "the folder in the note file's place was touched"
    ;;
open-file)
    printf 'alpha\nomega' >"$work/week.txt"
    printf 'gamma' >"$work/month.txt"
    start
    # The second Ctrl+O comes straight after the first dialog closed, and its typed path
    # replaces the first choice in the name field.
    open_file "$work/week.txt" listed
    open_file "$work/month.txt"
    expect_no_popup
    type_at_start 'beta '
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" "$design"
    expect_bytes "$work/week.txt" 'alpha\r\nomega'
    expect_bytes "$work/month.txt" 'beta gamma'
    [[ $(mtime "$note") < $(mtime "$work/week.txt") || $(mtime "$note") == $(mtime "$work/week.txt") ]] ||
        fail "the opened file was written before the default note file"
    ;;
write-failure)
    # Run as an unprivileged user (root ignores permission bits) from a folder that user owns.
    command -v setpriv >/dev/null || fail "setpriv is not installed"
    printf 'read only\r\n' >"$work/readonly.txt"
    printf 'writable\r\n' >"$work/writable.txt"
    chown -R 65534:65534 "$work"
    chmod 444 "$work/readonly.txt"
    start setpriv --reuid=65534 --regid=65534 --clear-groups
    open_file "$work/readonly.txt" listed
    open_file "$work/writable.txt"
    expect_no_popup
    type_at_start 'edited '
    xdotool key --clearmodifiers ctrl+q
    wait_for_box "message box"
    [ "$(xdotool getwindowname "$box")" = Quillmar ] || fail "the message box is not titled Quillmar"
    expect_centred "$box" "the message at closing"
    xdotool key Return
    expect_exit
    expect_bytes "$note" "$design"
    expect_bytes "$work/readonly.txt" 'read only\r\n'
    expect_bytes "$work/writable.txt" 'edited writable\r\n'
    ;;
out-of-memory)
    # A note and an opened file, each larger than the address space left to the program: both
    # loads fail with their messages, and nothing is written over either file.
    head -c 400M <(yes 'a line of the note, long enough to be a real note') >"$note"
    cp "$note" "$work/big.txt"
    printf 'tail\n' >>"$work/big.txt"
    sums=$(cd "$work" && md5sum Quillmar.txt big.txt)
    start prlimit --as=1200000000 --
    [ "$(xdotool getwindowname "$window")" = Quillmar ] || fail "no message came up"
    xdotool key Return
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^Quillmar$' | head -1) && [ -n "$window" ] &&
            [ "$(visible_windows)" -eq 1 ] && break
        sleep 0.1
    done
    xdotool windowactivate --sync "$window"
    xdotool key --clearmodifiers ctrl+o
    wait_for_box "Open dialog"
    dialog=$box
    xdotool type "$work/big.txt"
    xdotool key Return
    for _ in $(seq 300); do
        box=$(xdotool getactivewindow 2>/dev/null) || box=''
        [ -n "$box" ] && [ "$box" != "$window" ] && [ "$box" != "$dialog" ] && break
        sleep 0.1
    done
    [ "$(xdotool getwindowname "$box")" = Quillmar ] || fail "no message came up for the file"
    xdotool key Return
    wait_for_main
    type_at_start 'typed '
    xdotool key --clearmodifiers ctrl+q
    wait_for_box "message box"
    xdotool key Return
    expect_exit
    [ "$(cd "$work" && md5sum Quillmar.txt big.txt)" = "$sums" ] || fail "a file too big to load was changed"
    ;;
file-size-limit)
    # A note beyond the file-size limit, with a second hard link so that it is written in place:
    # the write past the limit fails instead of SIGXFSZ killing the program, the old bytes go
    # back, the failure shows its message and the program ends normally.
    command -v prlimit >/dev/null || fail "prlimit is not installed"
    line='a note line that fills the file beyond the limit\r\n'
    for _ in $(seq 120); do printf "$line"; done >"$note"
    ln "$note" "$work/link.txt"
    cp "$note" "$work/expected"
    start prlimit --fsize=4096
    xdotool key --clearmodifiers ctrl+q
    wait_for_box "message box"
    xdotool key Return
    expect_exit
    cmp -s "$note" "$work/expected" || fail "the note changed"
    [ "$(stat -c %h "$note")" -eq 2 ] || fail "the note lost its hard link"
    leftovers=$(find "$work" -name '.quillmar-*')
    [ -z "$leftovers" ] || fail "left behind: $leftovers"
    ;;
frames)
    # The main window: sizeable, with minimise and maximise. The About box: fixed size, asking
    # for the close button only.
    start
    actions=$(allowed_actions "$window")
    for action in MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE CLOSE; do
        grep -qx "_NET_WM_ACTION_$action" <<<"$actions" || fail "the main window cannot $action"
    done
    read -r flags functions decorations <<<"$(motif_hints "$window")"
    echo "main window: _MOTIF_WM_HINTS $flags $functions $decorations"
    if [ -n "$flags" ] && ((flags & 1)) && ! ((functions & 1)); then
        ((functions & 8 && functions & 16 && functions & 2)) ||
            fail "the main window's functions $functions lack minimise, maximise or resize"
    fi
    # No limits on the size (the layout used to set a minimum of 127 x 169).
    min=$(size_hint "$window" minimum) max=$(size_hint "$window" maximum)
    echo "main window: minimum size ${min:-none}, maximum size ${max:-none}"
    [ -z "$min" ] || [ "$min" = "0 0" ] || [ "$min" = "1 1" ] ||
        fail "the main window has a minimum size $min"
    [ -z "$max" ] || ((${max% *} >= 16777215)) || fail "the main window has a maximum size $max"
    xdotool key --clearmodifiers alt+h Return
    wait_for_box "About box"
    [ "$(xdotool getwindowname "$box")" = About ] || fail "the About box did not come up"
    read -r flags functions decorations <<<"$(motif_hints "$box")"
    echo "About box: _MOTIF_WM_HINTS $flags $functions $decorations"
    [ -n "$flags" ] && ((flags & 1 && flags & 2)) || fail "the About box has no Motif functions and decorations"
    ((functions & (1 | 8 | 16))) && fail "the About box's functions $functions allow minimise or maximise"
    ((decorations & (1 | 32 | 64))) && fail "the About box's decorations $decorations show minimise or maximise"
    ((functions & 32)) || fail "the About box's functions $functions have no close"
    min=$(size_hint "$box" minimum) max=$(size_hint "$box" maximum)
    echo "About box: minimum $min, maximum $max"
    [ -n "$min" ] && [ "$min" = "$max" ] || fail "the About box's size is not fixed: minimum $min, maximum $max"
    # openbox keeps the minimise function of every dialog whatever its Motif hints ask, and
    # still draws a maximise button; the actions it allows tell what the frame will do.
    actions=$(allowed_actions "$box")
    for action in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
        grep -qx "_NET_WM_ACTION_$action" <<<"$actions" && fail "the About box can $action"
    done
    grep -qx _NET_WM_ACTION_CLOSE <<<"$actions" || fail "the About box cannot be closed"
    xdotool key Return
    wait_for_main
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    ;;
desktop-identity)
    # The window manager and the desktop match the window to its launcher by WM_CLASS.
    start
    wm_class=$(xprop -id "$window" WM_CLASS | sed 's/^[^=]*= //')
    echo "WM_CLASS $wm_class"
    entry=$(dirname "$0")/../../resources/linux/io.github.quillmar.Quillmar.desktop.in
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    [ "$wm_class" = "\"quillmar\", \"$startup_class\"" ] ||
        fail "WM_CLASS $wm_class does not carry StartupWMClass=$startup_class as its class"
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    ;;
menu-escape)
    # After each menu, opened from the keyboard or with the mouse and dismissed with Escape,
    # Ctrl+S saves and, at last, Ctrl+Q closes.
    start
    text=''
    for way in alt+f alt+e alt+h mouse; do
        letter=${way: -1}
        type_at_start "$letter"
        text=$letter$text
        if [ "$way" = mouse ]; then
            xdotool mousemove --window "$window" 20 10 click 1
        else
            xdotool key --clearmodifiers "$way"
        fi
        for _ in $(seq 50); do
            [ "$(visible_windows)" -gt 1 ] && break
            sleep 0.1
        done
        [ "$(visible_windows)" -gt 1 ] || fail "the menu did not open ($way)"
        xdotool key Escape
        for _ in $(seq 50); do
            [ "$(visible_windows)" -eq 1 ] && break
            sleep 0.1
        done
        xdotool key --clearmodifiers ctrl+s
        for _ in $(seq 50); do
            cmp -s "$note" <(printf "$text"'\r\nWelcome to Quillmar\r\n') && break
            sleep 0.1
        done
        expect_bytes "$note" "$text"'\r\nWelcome to Quillmar\r\n'
        expect_no_ambiguity
    done
    xdotool key --clearmodifiers alt+h
    sleep 0.3
    xdotool key Escape
    sleep 0.3
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_no_ambiguity
    ;;
fresh-home)
    # A run that used the Open dialog leaves the home folder as it found it.
    export HOME="$work/home"
    unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
    mkdir "$HOME"
    printf 'week' >"$work/week.txt"
    start
    open_file "$work/week.txt" listed
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    left=$(cd "$HOME" && find . -mindepth 1)
    [ -z "$left" ] || fail "the run left files in HOME: $left"
    ;;
placement)
    # The frame's corner is at 600,350 screen pixels at scale factors 1 and 2, and Qt's own
    # command-line options change nothing.
    start
    plain=$(settled_origin "$window")
    frame_extents "$window"
    plain_size="$WIDTH $HEIGHT"
    echo "scale 1: frame at $plain, client $plain_size"
    [ "$plain" = "600 350" ] || fail "the frame is at $plain, not 600 350"
    xdotool key --clearmodifiers ctrl+q
    expect_exit

    QT_SCALE_FACTOR=2 start
    scaled=$(settled_origin "$window")
    frame_extents "$window"
    echo "scale 2: frame at $scaled, client ${WIDTH}x$HEIGHT"
    [ "$scaled" = "600 350" ] || fail "at scale factor 2 the frame is at $scaled, not 600 350"
    [ "$WIDTH" -ge $((2 * ${plain_size% *} - 2)) ] || fail "at scale factor 2 the window is $WIDTH wide"
    xdotool key --clearmodifiers ctrl+q
    expect_exit

    args=(-geometry 300x200+10+10 -style windows -stylesheet /nonexistent.qss)
    start
    given=$(settled_origin "$window")
    frame_extents "$window"
    echo "with -geometry: frame at $given, client ${WIDTH}x$HEIGHT"
    [ "$given" = "600 350" ] && [ "$WIDTH $HEIGHT" = "$plain_size" ] ||
        fail "-geometry moved or resized the window: frame at $given, client ${WIDTH}x$HEIGHT"
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    ! grep -qi 'style' "$work/stderr.log" || fail "the style options were read: $(cat "$work/stderr.log")"
    ;;
non-utf8-folder)
    # The program in a folder whose name is not UTF-8, started from another folder: the note
    # beside it is loaded and written back there, and no note is made anywhere else.
    folder=$work/$'caf\xe9'
    mkdir "$folder"
    mv "$work/quillmar" "$folder/quillmar"
    printf 'my note\n' >"$folder/Quillmar.txt"
    exe=$folder/quillmar
    start
    type_at_start 'typed '
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$folder/Quillmar.txt" 'typed my note\r\n'
    [ ! -e "$note" ] || fail "a note was made in the folder the program was started from"
    ;;
drop-files)
    # Two files dragged from another program onto the note's editor, one named with bytes that
    # are not UTF-8 (which the Open dialog cannot choose): each opens in a tab of its own as a
    # copy, so each is written back at closing, and the note keeps its bytes.
    [ -x "$drag_source" ] || fail "no drag source given"
    printf 'my note\r\n' >"$note"
    printf 'alpha\nomega' >"$work/week.txt"
    latin1=$work/$'caf\xe9.txt'
    printf 'gamma\n' >"$latin1"
    start
    "$drag_source" "$work/week.txt" "$latin1" >"$work/drag.log" 2>"$work/drag-stderr.log" &
    source_pid=$!
    source_window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Drag source$' | head -1) ||
        fail "the drag source did not appear"
    xdotool windowmove --sync "$source_window" 50 50
    xdotool mousemove --window "$source_window" 60 60 mousedown 1
    sleep 0.3
    # In steps, so that the drag's enter and position messages go to and fro on the way.
    for step in $(seq 10); do
        xdotool mousemove --window "$window" $((20 * step)) $((25 * step))
        sleep 0.1
    done
    xdotool mouseup 1
    wait "$source_pid" || fail "the drag source failed: $(cat "$work/drag-stderr.log")"
    [ "$(cat "$work/drag.log")" = copy ] || fail "the drop took the action '$(cat "$work/drag.log")', not copy"
    xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$note" 'my note\r\n'
    expect_bytes "$work/week.txt" 'alpha\r\nomega'
    expect_bytes "$latin1" 'gamma\r\n'
    ;;
stalled-state-disk)
    # The disk that holds the journals stops answering (a network or USB disk that went away;
    # fsfreeze stands in): Ctrl+S, the end of a session and the close write every file all the
    # same, and the program ends once they are written.
    [ "$(id -u)" -eq 0 ] || skip "freezing a file system needs root"
    state="$work/state"
    truncate -s 32M "$work/state.img"
    mkfs.ext4 -q -F "$work/state.img" >/dev/null 2>&1 || skip "mkfs.ext4 is not at hand"
    mkdir "$state"
    mount -o loop "$work/state.img" "$state" 2>/dev/null || skip "no loop mount in this sandbox"
    # Thawed whatever happens, and unmounted once the program has let go of it.
    trap 'fsfreeze -u "$state" 2>/dev/null || true; [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
          umount "$state" 2>/dev/null || umount -l "$state"; rm -rf "$work"' EXIT
    export XDG_STATE_HOME="$state"
    printf 'tab' >"$work/tab.txt"
    start
    type_at_start 'one '
    open_file "$work/tab.txt"
    type_at_start 'two '
    sleep 1 # both journals are on the disk
    fsfreeze -f "$state"
    type_at_start 'three ' # its journal waits on the frozen disk
    sleep 0.5
    xdotool key --clearmodifiers ctrl+s
    wait_for_bytes "$note" "one $design"
    type_at_start 'four '
    kill -TERM "$pid"
    wait_for_bytes "$work/tab.txt" 'four three two tab'
    fsfreeze -u "$state"
    expect_exit
    # The close, with typing in the note alone that its journal could not take.
    start
    sleep 1
    fsfreeze -f "$state"
    type_at_start 'five '
    xdotool key --clearmodifiers ctrl+q
    wait_for_bytes "$note" "five one $design"
    fsfreeze -u "$state"
    expect_exit
    ;;
renamed-file | deleted-file)
    # A file renamed or deleted while its tab is open (a file manager, git mv, a sync tool): the
    # close does not make it again, but the typing goes to the recovered folder at once.
    printf 'tab' >"$work/tab.txt"
    start
    open_file "$work/tab.txt"
    type_at_start 'typed '
    if [ "$case" = renamed-file ]; then mv "$work/tab.txt" "$work/moved.txt"; else rm "$work/tab.txt"; fi
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    [ ! -e "$work/tab.txt" ] || fail "the file was made again"
    [ "$case" = deleted-file ] || expect_bytes "$work/moved.txt" 'tab'
    recovered=$(find "$XDG_STATE_HOME/quillmar/recovered" -name 'tab.txt*' ! -name '*.origin.txt')
    [ -n "$recovered" ] || fail "the typing was not put in the recovered folder"
    expect_bytes "$recovered" 'typed tab'
    grep -qF "$work/tab.txt" "$recovered".origin.txt 2>/dev/null ||
        grep -rqF "$work/tab.txt" "$XDG_STATE_HOME/quillmar/recovered" ||
        fail "nothing beside the recovered text tells the file it belongs to"
    [ -z "$(find "$XDG_STATE_HOME/quillmar" -maxdepth 1 -name '*.journal')" ] ||
        fail "the typing stayed in a journal as well"
    ;;
linked-file)
    # Typing through a symbolic link, then a crash: opening the file by its own name puts it
    # back, and so does a hard link's other name.
    printf 'tab' >"$work/tab.txt"
    ln -s tab.txt "$work/link.txt"
    ln "$work/tab.txt" "$work/hard.txt"
    start
    open_file "$work/link.txt"
    type_at_start 'typed '
    sleep 1.5
    kill_outright
    start
    open_file "$work/hard.txt"
    xdotool key --clearmodifiers ctrl+q
    expect_exit
    expect_bytes "$work/tab.txt" 'typed tab'
    [ -z "$(ls -A "$XDG_STATE_HOME/quillmar/recovered" 2>/dev/null)" ] ||
        fail "the typing went to the recovered folder: $(ls "$XDG_STATE_HOME/quillmar/recovered")"
    ;;
*)
    echo "e2e: unknown case $case" >&2
    exit 2
    ;;
esac
echo "PASS ($case)"
