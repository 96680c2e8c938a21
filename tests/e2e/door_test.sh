#!/bin/bash
# The door as people use it: the real program on an X server with a window manager, the real
# pointer moved and real keys typed with xdotool. Type a name then one click; type then Enter;
# a few letters then Enter with one name offered; Enter at the main window after the office
# used EMPLOYEE; a name in other capitals asked about and Yes; a PIN set by the office, then
# asked at END SHIFT and START SHIFT after the name; with an office passphrase set, the office
# windows closing when idle and the close box asking for it. Shifts are checked in
# shiftrecord.dbf with python3-dbfread.
#
# usage: door_test.sh TIMECLOCK TIMECLOCK_TABLES OUTPUT_FOLDER [SCREENSHOT_TOOL]
# Exit code 0 passed, 1 failed, 77 skipped (no Xvfb).
set -u

timeclock=$(readlink -f "$1")
tables_tool=$(readlink -f "$2")
output=$3
screenshot_tool=${4:-}
python=/usr/bin/python3

if ! command -v Xvfb >/dev/null; then
    echo "skip - Xvfb is not installed"
    exit 77
fi
for tool in openbox xdotool xprop; do
    command -v $tool >/dev/null || { echo "FAIL - $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
"$python" -c 'import dbfread' 2>/dev/null || { echo "FAIL - python3-dbfread is not installed"; exit 1; }

tmp=$(mktemp -d)
xvfb='' wm='' app=''
cleanup() {
    for pid in $app $wm $xvfb; do kill "$pid" 2>/dev/null; done
    for pid in $app $wm $xvfb; do wait "$pid" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok - $1"; }
bad() { failed=$((failed + 1)); echo "FAIL - $1"; shift; for l in "$@"; do echo "    $l"; done; }

# --- the X server, the window manager, the data folder -----------------------------------------
# A server that does not take connections (another one took its number at the same moment)
# is started again, up to three times.
for attempt in 1 2 3; do
    : >"$tmp/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>"$tmp/xvfb.err" &
    xvfb=$!
    # The number is whole once its line ends; the server then takes connections.
    for _ in $(seq 100); do [ "$(wc -l <"$tmp/display")" -ge 1 ] && break; sleep 0.1; done
    [ "$(wc -l <"$tmp/display")" -ge 1 ] || { echo "FAIL - Xvfb did not start: $(cat "$tmp/xvfb.err")"; exit 1; }
    DISPLAY=:$(head -1 "$tmp/display")
    export DISPLAY
    for _ in $(seq 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
    xprop -root >/dev/null 2>&1 && break
    echo "    Xvfb on $DISPLAY takes no connections (attempt $attempt): $(tail -2 "$tmp/xvfb.err")"
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=
done
xprop -root >/dev/null 2>&1 || { echo "FAIL - no X server to test on"; exit 1; }
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/home/.config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

openbox --sm-disable >"$tmp/openbox.out" 2>&1 &
wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "FAIL - openbox did not start: $(cat "$tmp/openbox.out")"; exit 1; }

data=$tmp/data
mkdir -p "$data"
"$tables_tool" --demo "$data" >/dev/null || { echo "FAIL - timeclock-tables --demo"; exit 1; }
# One more employee whose name has accents: a record appended to employee.dbf byte by byte.
"$python" - "$data/employee.dbf" 'Zoë Ångström' <<'PY' || { echo "FAIL - adding an employee"; exit 1; }
import struct, sys
path, name = sys.argv[1], sys.argv[2].encode("utf-8")
with open(path, "r+b") as f:
    head = f.read(32)
    count, header_len, record_len = struct.unpack("<IHH", head[4:12])
    record = bytearray(b" " * record_len)
    record[1:1 + len(name)] = name  # NAME is the first field
    f.seek(header_len + count * record_len)
    f.write(bytes(record) + b"\x1a")
    f.truncate()
    f.seek(4)
    f.write(struct.pack("<I", count + 1))
PY

# Open shifts as "NAME|END" lines, in record order.
shifts() {
    "$python" - "$data/shiftrecord.dbf" <<'PY'
import sys
from dbfread import DBF
for r in DBF(sys.argv[1], encoding="utf-8", char_decode_errors="strict"):
    print(f"{r['NAME']}|{r['END'] or ''}")
PY
}

# --- waiting on windows, always with a time limit -----------------------------------------------
# The id of the visible window whose title matches the pattern, within $2 seconds (default 10).
wait_window() {
    local end=$((SECONDS + ${2:-10})) id
    while [ $SECONDS -lt $end ]; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$app" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
wait_gone() {
    local end=$((SECONDS + ${2:-10}))
    while [ $SECONDS -lt $end ]; do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
wait_active() {
    local end=$((SECONDS + ${2:-10}))
    while [ $SECONDS -lt $end ]; do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
is_visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
shot() {
    [ -x "$screenshot_tool" ] || return 0
    QT_QPA_PLATFORM=xcb timeout 10 "$screenshot_tool" "$output/$1" >/dev/null 2>&1 &&
        echo "    screenshot: $output/$1"
}

main_title='^Quillex Time Clock .'
box_title='^Quillex Time Clock$'
start_title='^START SHIFT$'
# Where people click, in client-area pixels of each window, as the windows are defined.
start_button=(150 124)  # startscr: START SHIFT
end_button=(130 124)  # endscr: End Shift
end_shift_button=(90 104)  # Main: END SHIFT
employee_button=(115 194)  # Main: EMPLOYEE
next_record_button=(520 94)  # personnel: Next Record
door_pin_button=(510 309)  # personnel: Door PIN

# Answers the box the last action showed with Return, as a person would with the key.
dismiss_box() {
    local id
    id=$(wait_window "$box_title" "${1:-10}") || return 1
    wait_active "$id" 5 || return 1
    xdotool key --clearmodifiers Return
    # Another box of the same title may follow at once: this one is waited for by its id.
    local end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ]; do
        xdotool search --onlyvisible --name "$box_title" 2>/dev/null | grep -qx "$id" || return 0
        sleep 0.1
    done
    return 1
}

# Answers the question the last action showed with Alt+Y (Yes), as a person would.
answer_yes() {
    local id
    id=$(wait_window "$box_title" "${1:-10}") || return 1
    wait_active "$id" 5 || return 1
    xdotool key --clearmodifiers alt+y
    local end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ]; do
        xdotool search --onlyvisible --name "$box_title" 2>/dev/null | grep -qx "$id" || return 0
        sleep 0.1
    done
    return 1
}

# Types $2 into the hidden entry of the box titled $1 (a screenshot $3 then, if given) and
# presses Enter; waits for that box, by its id, to go.
answer_pin_box() {
    local id
    id=$(wait_window "$1" 10) || return 1
    wait_active "$id" 5 || return 1
    xdotool type --delay 40 "$2"
    [ -n "${3:-}" ] && shot "$3"
    xdotool key --clearmodifiers Return
    local end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ]; do
        xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -qx "$id" || return 0
        sleep 0.1
    done
    return 1
}

# --- the program -------------------------------------------------------------------------------
cd "$data" || exit 1
env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$timeclock" >"$tmp/app.out" 2>"$tmp/app.err" &
app=$!
main=$(wait_window "$main_title" 20) ||
    { echo "FAIL - the main window did not appear: $(cat "$tmp/app.err")"; exit 1; }
wait_active "$main" 10 || xdotool windowactivate --sync "$main" 2>/dev/null

# 1. Enter at the main window opens START SHIFT; the whole name typed, then ONE click on the
#    window's button records the shift (the list of names offered must not eat the click).
xdotool key --clearmodifiers Return
if start=$(wait_window "$start_title" 10) && wait_active "$start" 5; then
    xdotool type --delay 40 "Alice Martin"
    sleep 0.5
    shot door_typed_name.png
    xdotool mousemove --window "$start" "${start_button[@]}" sleep 0.2 click 1
    if dismiss_box && wait_gone "$start_title" 5 && shifts | grep -qx 'Alice Martin|'; then
        ok "a whole name typed, then one click on START SHIFT records the shift"
    else
        bad "a whole name typed, then one click on START SHIFT" "shifts: $(shifts | tr '\n' ' ')"
        xdotool key --clearmodifiers Escape
        wait_gone "$box_title" 3 || xdotool key --clearmodifiers Return
    fi
else
    bad "Enter at the main window opens START SHIFT"
fi
wait_gone "$start_title" 5 || { xdotool key Escape; wait_gone "$start_title" 5; }

# 2. With the list of names still open (a part of a name typed), one click still reaches the
#    button: the name is refused with a box, the window stays. Then the whole name and Enter.
wait_active "$main" 5
xdotool key --clearmodifiers Return
if start=$(wait_window "$start_title" 10) && wait_active "$start" 5; then
    xdotool type --delay 40 "Bob"
    sleep 0.5
    shot door_names_offered.png
    xdotool mousemove --window "$start" "${start_button[@]}" sleep 0.2 click 1
    if dismiss_box && is_visible "$start_title" && ! shifts | grep -q '^Bob|'; then
        ok "one click with the list of names open reaches the button (refused, window kept)"
    else
        bad "one click with the list of names open reaches the button" "shifts: $(shifts | tr '\n' ' ')"
    fi
    # The refused name is selected: typing replaces it.
    wait_active "$start" 5
    xdotool type --delay 40 "Bob Okafor"
    sleep 0.3
    xdotool key --clearmodifiers Return
    if dismiss_box && wait_gone "$start_title" 5 && shifts | grep -qx 'Bob Okafor|'; then
        ok "a whole name typed, then Enter records the shift"
    else
        bad "a whole name typed, then Enter" "shifts: $(shifts | tr '\n' ' ')"
    fi
else
    bad "Enter at the main window opens START SHIFT after a shift was started"
fi
wait_gone "$start_title" 5 || { xdotool key Escape; wait_gone "$start_title" 5; }

# 3. The office opens EMPLOYEE with a click and closes it with the window manager's Alt+F4;
#    Enter at the main window then opens START SHIFT, not EMPLOYEE. There "zoe" offers only
#    "Zoë Ångström", and Enter takes it and records the shift under the stored name.
wait_active "$main" 5
xdotool mousemove --window "$main" "${employee_button[@]}" sleep 0.2 click 1
if personnel=$(wait_window '^Personnel Department$' 10) && wait_active "$personnel" 5; then
    xdotool key --clearmodifiers alt+F4
    if wait_gone '^Personnel Department$' 10 && wait_active "$main" 5; then
        xdotool key --clearmodifiers Return
        if start=$(wait_window "$start_title" 10) && ! is_visible '^Personnel Department$'; then
            ok "after EMPLOYEE closes, Enter at the main window opens START SHIFT"
            wait_active "$start" 5
            xdotool type --delay 40 "zoe"
            sleep 0.5
            shot door_one_name_offered.png
            xdotool key --clearmodifiers Return
            if dismiss_box && wait_gone "$start_title" 5 && shifts | grep -qx 'Zoë Ångström|'; then
                ok "\"zoe\" and Enter take the only name offered, \"Zoë Ångström\""
            else
                bad "\"zoe\" and Enter take the only name offered" "shifts: $(shifts | tr '\n' ' ')"
            fi
        else
            bad "after EMPLOYEE closes, Enter at the main window opens START SHIFT" \
                "visible: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
        fi
    else
        bad "Alt+F4 closes EMPLOYEE and the main window is active again"
    fi
else
    bad "one click on EMPLOYEE opens the personnel window"
fi
for title in "$start_title" '^Personnel Department$'; do
    is_visible "$title" && { xdotool key Escape; wait_gone "$title" 5; }
done

# 4. END SHIFT opened with a click: the whole name typed, one click on its button closes the
#    shift; then Enter at the main window opens START SHIFT again, not END SHIFT.
wait_active "$main" 5
xdotool mousemove --window "$main" "${end_shift_button[@]}" sleep 0.2 click 1
if end=$(wait_window '^END SHIFT$' 10) && wait_active "$end" 5; then
    xdotool type --delay 40 "Alice Martin"
    sleep 0.5
    xdotool mousemove --window "$end" "${end_button[@]}" sleep 0.2 click 1
    # The worked time, then "Process Completed!".
    boxes=0
    while dismiss_box 3; do boxes=$((boxes + 1)); done
    if [ $boxes -ge 1 ] && wait_gone '^END SHIFT$' 5 && shifts | grep -q '^Alice Martin|..:..:..$'; then
        ok "a whole name typed, then one click on END SHIFT's button closes the shift"
    else
        bad "a whole name typed, then one click on END SHIFT's button" "boxes: $boxes" \
            "shifts: $(shifts | tr '\n' ' ')"
    fi
    wait_active "$main" 5
    xdotool key --clearmodifiers Return
    if wait_window "$start_title" 10 >/dev/null && ! is_visible '^END SHIFT$'; then
        ok "after END SHIFT closes, Enter at the main window opens START SHIFT"
    else
        bad "after END SHIFT closes, Enter at the main window opens START SHIFT"
    fi
else
    bad "one click on END SHIFT opens its window"
fi

# 5. In the START SHIFT window just opened, "alice martin" and a click on the button (Enter would
#    take the name offered): the program asks "Did you mean "Alice Martin"?", and Yes records the
#    shift under the stored name.
if start=$(wait_window "$start_title" 5) && wait_active "$start" 5; then
    xdotool type --delay 40 "alice martin"
    sleep 0.5
    xdotool mousemove --window "$start" "${start_button[@]}" sleep 0.2 click 1
    step=question
    answer_yes && step=confirmation && dismiss_box && step=window && wait_gone "$start_title" 5 &&
        step=shifts
    if [ $step = shifts ] && shifts | grep -qx 'Alice Martin|' &&
        ! shifts | grep -q '^alice martin|'; then
        ok "a name typed in other capitals is asked about, and Yes starts the stored name's shift"
    else
        shot door_name_asked_about.png
        bad "a name typed in other capitals, then Yes" "failed at: $step" \
            "shifts: $(shifts | tr '\n' ' ')" "$(tail -3 "$tmp/app.err")"
    fi
else
    bad "START SHIFT is open for the name typed in other capitals"
fi
for title in "$start_title" '^END SHIFT$'; do
    is_visible "$title" && { xdotool key Escape; wait_gone "$title" 5; }
done

# 6. PINs. The office gives Bob Okafor a PIN in EMPLOYEE (Next Record, Door PIN, typed twice).
#    At END SHIFT his name and Enter bring the PIN box: a wrong PIN is refused and the window
#    stays; the right one and Enter close his shift. At START SHIFT his name, the PIN box, the
#    PIN and Enter record his next shift.
wait_active "$main" 5 || xdotool windowactivate --sync "$main" 2>/dev/null
xdotool mousemove --window "$main" "${employee_button[@]}" sleep 0.2 click 1
if personnel=$(wait_window '^Personnel Department$' 10) && wait_active "$personnel" 5; then
    xdotool mousemove --window "$personnel" "${next_record_button[@]}" sleep 0.2 click 1
    sleep 0.5
    xdotool mousemove --window "$personnel" "${door_pin_button[@]}" sleep 0.2 click 1
    step=first
    answer_pin_box '^Door PIN$' 2468 && step=second && answer_pin_box '^Door PIN$' 2468 &&
        step=set && dismiss_box && step=file
    if [ $step = file ] && grep -q $'\tBob Okafor$' "$data/pins.dat" && ! grep -q 2468 "$data/pins.dat"; then
        ok "the office sets a PIN in EMPLOYEE: typed twice, only its hash in pins.dat"
    else
        bad "setting a PIN in EMPLOYEE" "failed at: $step" "$(tail -3 "$tmp/app.err")"
    fi
    xdotool key --clearmodifiers alt+F4
    wait_gone '^Personnel Department$' 10
else
    bad "one click on EMPLOYEE opens the personnel window for the PIN"
fi

wait_active "$main" 5 || xdotool windowactivate --sync "$main" 2>/dev/null
xdotool mousemove --window "$main" "${end_shift_button[@]}" sleep 0.2 click 1
if end=$(wait_window '^END SHIFT$' 10) && wait_active "$end" 5; then
    xdotool type --delay 40 "Bob Okafor"
    sleep 0.3
    xdotool key --clearmodifiers Return
    if answer_pin_box '^PIN$' 1111 && dismiss_box && is_visible '^END SHIFT$' &&
        shifts | grep -qx 'Bob Okafor|'; then
        ok "a wrong PIN at END SHIFT is refused, the shift stays open and the window stays"
    else
        bad "a wrong PIN at END SHIFT" "shifts: $(shifts | tr '\n' ' ')"
    fi
    wait_active "$end" 5
    xdotool key --clearmodifiers Return
    boxes=0
    if answer_pin_box '^PIN$' 2468; then
        while dismiss_box 3; do boxes=$((boxes + 1)); done
    fi
    if [ $boxes -ge 1 ] && wait_gone '^END SHIFT$' 5 && shifts | grep -q '^Bob Okafor|..:..:..$'; then
        ok "the right PIN and Enter at END SHIFT close the shift"
    else
        bad "the right PIN at END SHIFT" "boxes: $boxes" "shifts: $(shifts | tr '\n' ' ')"
    fi
else
    bad "one click on END SHIFT opens its window for the PIN"
fi
is_visible '^END SHIFT$' && { xdotool key Escape; wait_gone '^END SHIFT$' 5; }

wait_active "$main" 5 || xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key --clearmodifiers Return
if start=$(wait_window "$start_title" 10) && wait_active "$start" 5; then
    xdotool type --delay 40 "Bob Okafor"
    sleep 0.3
    xdotool key --clearmodifiers Return
    step=pin
    answer_pin_box '^PIN$' 2468 door_pin_box.png && step=confirmation && dismiss_box &&
        step=window && wait_gone "$start_title" 5 && step=shifts
    if [ $step = shifts ] && shifts | grep -qx 'Bob Okafor|'; then
        ok "name, Enter, the PIN box, the PIN and Enter start the shift"
    else
        bad "the PIN at START SHIFT" "failed at: $step" "shifts: $(shifts | tr '\n' ' ')"
    fi
else
    bad "Enter at the main window opens START SHIFT for the PIN"
fi
is_visible "$start_title" && { xdotool key Escape; wait_gone "$start_title" 5; }

# 7. The main window's close box (Alt+F4 through the window manager) ends the program with 0.
wait_active "$main" 5 || xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    bad "Alt+F4 on the main window ends the program"
else
    wait "$app"
    rc=$?
    app=
    if [ $rc -eq 0 ]; then ok "Alt+F4 on the main window ends the program with exit code 0"
    else bad "the program's exit code" "rc=$rc" "$(cat "$tmp/app.err")"; fi
fi

# 7. With an office passphrase set: a wrong one keeps the box for another try; the office windows
#    close on their own once nobody uses them (the idle time shortened to 3 s for the test); the
#    close box of the main window asks for the passphrase, Cancel keeps the clock running.
office_pass='Grüne Uhr 7'
"$python" - "$timeclock" "$office_pass" <<'PY' >"$tmp/passphrase.out" 2>&1 || bad "--set-office-passphrase at a terminal" "$(cat "$tmp/passphrase.out")"
import os, pty, sys, time
program, secret = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, [program, "--set-office-passphrase", "."])
seen = b""
def wait_for(count):
    global seen
    end = time.time() + 20
    while seen.count(b"passphrase") < count and time.time() < end:
        try:
            seen += os.read(fd, 256)
        except OSError:
            break
for n in (1, 2):
    wait_for(n)
    os.write(fd, secret.encode() + b"\n")
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
PY
shifts_recorded_button=(115 234)  # Main: SHIFTS RECORDED
who_is_in_button=(500 305)  # workrecscr: Who Is In
records_title='^Work Shifts Records$'
env QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$timeclock" --office-idle-seconds 3 >"$tmp/app.out" 2>"$tmp/app.err" &
app=$!
if main=$(wait_window "$main_title" 20); then
    wait_active "$main" 10 || xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool mousemove --window "$main" "${shifts_recorded_button[@]}" sleep 0.2 click 1
    step=box
    if box=$(wait_window "$box_title" 10) && wait_active "$box" 5 && step=wrong &&
        xdotool type --delay 30 "guess" && xdotool key --clearmodifiers Return &&
        sleep 1.5 && step=again && box=$(wait_window "$box_title" 10) && wait_active "$box" 5 &&
        step=right && xdotool type --delay 30 "$office_pass" &&
        xdotool key --clearmodifiers Return && step=records &&
        records=$(wait_window "$records_title" 10); then
        ok "a wrong office passphrase keeps the box for another try; the right one opens SHIFTS RECORDED"
        wait_active "$records" 5
        xdotool mousemove --window "$records" "${who_is_in_button[@]}" sleep 0.2 click 1
        if wait_window '^Who Is In Now$' 10 >/dev/null; then
            shot door_who_is_in.png
            # No key and no click from now on: both office windows close on their own.
            if wait_gone '^Who Is In Now$' 15 && wait_gone "$records_title" 10 &&
                is_visible "$main_title"; then
                ok "office windows left alone close after the idle time; the clock stays"
            else
                bad "office windows close after the idle time" \
                    "visible: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
            fi
        else
            bad "Who Is In opens from SHIFTS RECORDED"
        fi
    else
        bad "the office passphrase box at SHIFTS RECORDED" "failed at: $step" "$(tail -3 "$tmp/app.err")"
    fi
    for title in '^Who Is In Now$' "$records_title"; do
        is_visible "$title" && { xdotool key Escape; wait_gone "$title" 5; }
    done

    wait_active "$main" 5 || xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool key --clearmodifiers alt+F4
    step=asked
    if box=$(wait_window "$box_title" 10) && wait_active "$box" 5 && step=cancel &&
        xdotool key --clearmodifiers Escape && wait_gone "$box_title" 5 && sleep 0.5 &&
        kill -0 "$app" 2>/dev/null && is_visible "$main_title"; then
        ok "Alt+F4 at the door asks for the office passphrase; Cancel keeps the clock running"
        wait_active "$main" 5 || xdotool windowactivate --sync "$main" 2>/dev/null
        xdotool key --clearmodifiers alt+F4
        if box=$(wait_window "$box_title" 10) && wait_active "$box" 5; then
            xdotool type --delay 30 "$office_pass"
            xdotool key --clearmodifiers Return
        fi
        for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$app" 2>/dev/null; then
            bad "Alt+F4 and the office passphrase end the program"
        else
            wait "$app"
            rc=$?
            app=
            if [ $rc -eq 0 ]; then ok "Alt+F4 and the office passphrase end the program with exit code 0"
            else bad "the program's exit code after the passphrase" "rc=$rc"; fi
        fi
    else
        bad "Alt+F4 at the door asks for the office passphrase" "failed at: $step"
    fi
else
    bad "the main window with an office passphrase set" "$(cat "$tmp/app.err")"
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
