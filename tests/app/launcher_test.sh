#!/bin/bash
# The menu launcher: choice of the data folder, reading of launcher.conf, first-start tables,
# refusals that protect the data, and the hand-over to the program.
#
# usage: launcher_test.sh LAUNCHER TIMECLOCK_TABLES
#
# The launcher runs from a private bin folder beside the real companion command and a stand-in
# for the program that records its folder and arguments, so each case takes milliseconds. The
# real program is started by the package test.
set -u

launcher_src=$1
companion_src=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

ok() { passed=$((passed + 1)); echo "ok - $1"; }
bad() { failed=$((failed + 1)); echo "FAIL - $1"; shift; for l in "$@"; do echo "    $l"; done; }

bin=$tmp/bin
mkdir -p "$bin" "$tmp/stubs"
cp "$launcher_src" "$bin/quillex-timeclock"
ln -s "$(readlink -f "$companion_src")" "$bin/timeclock-tables"
cat >"$bin/timeclock" <<'EOF'
#!/bin/sh
# Stand-in for the program: records where and how it was started; holds while $STANDIN_HOLD exists.
# Asked to bring the running one to the front, it records that and answers $STANDIN_FRONT.
if [ "${1:-}" = --bring-to-front ]; then
    printf '%s\n' "$(pwd -P)" >"$STANDIN_LOG.front"
    exit "${STANDIN_FRONT:-0}"
fi
printf '%s\n%s\n%s\n' "$(pwd -P)" "$#" "$*" >"$STANDIN_LOG"
n=0
while [ -n "${STANDIN_HOLD:-}" ] && [ -e "$STANDIN_HOLD" ] && [ $n -lt 100 ]; do
    sleep 0.1; n=$((n + 1))
done
exit "${STANDIN_EXIT:-0}"
EOF
chmod +x "$bin/quillex-timeclock" "$bin/timeclock"

# A fresh home for each case; every XDG variable cleared unless the case sets it.
case_no=0
new_home() {
    case_no=$((case_no + 1))
    home=$tmp/case$case_no/home
    mkdir -p "$home"
    log=$tmp/case$case_no/standin.log
}
launch() {
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY \
        HOME="$home" STANDIN_LOG="$log" "$@" >"$tmp/out" 2>"$tmp/err"
}
run() { launch timeout 10 "$bin/quillex-timeclock" "$@"; }
conf() {
    mkdir -p "$home/.config/quillex-timeclock"
    printf '%b' "$1" >"$home/.config/quillex-timeclock/launcher.conf"
}

# --- the data folder chosen: settings written, expected folder -------------------------------
# Each row: name | launcher.conf contents (with printf escapes, empty for none) | extra env | expected
# folder with @H for the home folder.
while IFS='|' read -r name contents extra expected; do
    new_home
    [ -n "$contents" ] && conf "$contents"
    expected=${expected//@H/$home}
    # shellcheck disable=SC2086 # extra holds VAR=value words
    launch ${extra//@H/$home} timeout 10 "$bin/quillex-timeclock" --print-folder
    rc=$?
    got=$(cat "$tmp/out")
    if [ $rc -eq 0 ] && [ "$got" = "$expected" ] && [ ! -e "$expected" ]; then
        ok "folder: $name"
    else
        bad "folder: $name" "rc=$rc" "got:      $got" "expected: $expected" "$(cat "$tmp/err")"
    fi
done <<'EOF'
default under the home folder|||@H/.local/share/quillex-timeclock
XDG_DATA_HOME absolute||XDG_DATA_HOME=@H/xdg|@H/xdg/quillex-timeclock
XDG_DATA_HOME relative is ignored||XDG_DATA_HOME=rel/xdg|@H/.local/share/quillex-timeclock
absolute data_folder|data_folder=/srv/clock\n||/srv/clock
leading ~ with blanks, quotes, comment and CRLF|# where the tables live\r\n\n  data_folder = "~/Time Clock" \r\n||@H/Time Clock
single quotes|data_folder='~/x y'\n||@H/x y
last line wins, no final newline|data_folder=/a\n; note\ndata_folder=/b||/b
empty value keeps the default|data_folder=\n||@H/.local/share/quillex-timeclock
a ~ inside the path is kept|data_folder=/x/~user\n||/x/~user
text is taken literally|data_folder=/d/a;b $(c) `d` $HOME *\n||/d/a;b $(c) `d` $HOME *
a blank then # starts a comment|data_folder=/srv/clock #the shop's tables\n||/srv/clock
a tab then # starts a comment|data_folder=~/clock\t# here\n||@H/clock
a # inside a name is kept|data_folder=/srv/clock#2\n||/srv/clock#2
a # inside quotes is kept|data_folder="/srv/a #1" # quoted\n||/srv/a #1
office setting beside it|office = off # door\ndata_folder=/srv/clock\n||/srv/clock
overtime settings beside it|overtime_after=40\nweek_starts=Monday\novertime_rate = 1.5\ndata_folder=/srv/clock\n||/srv/clock
EOF

new_home
mkdir -p "$home/cfg/quillex-timeclock"
printf 'data_folder=/from/xdg/config\n' >"$home/cfg/quillex-timeclock/launcher.conf"
launch XDG_CONFIG_HOME="$home/cfg" timeout 10 "$bin/quillex-timeclock" --print-folder
if [ "$(cat "$tmp/out")" = /from/xdg/config ]; then ok "folder: settings under XDG_CONFIG_HOME"
else bad "folder: settings under XDG_CONFIG_HOME" "$(cat "$tmp/out" "$tmp/err")"; fi

# --- settings refused: the start stops with a message naming the line, nothing runs ----------
while IFS='|' read -r name contents message; do
    new_home
    conf "$contents"
    run
    rc=$?
    if [ $rc -eq 1 ] && grep -qF -- "$message" "$tmp/err" && [ ! -e "$log" ] &&
        [ ! -e "$tmp/pwned" ] && [ ! -e "$home/.local" ]; then
        ok "settings refused: $name"
    else
        bad "settings refused: $name" "rc=$rc" "$(cat "$tmp/err")"
    fi
done <<EOF
relative path|data_folder=clock\n|line 1: data_folder must be an absolute path
command substitution is not run|data_folder=\$(touch $tmp/pwned)\n|must be an absolute path
backquotes are not run|\n\ndata_folder=\`touch $tmp/pwned\`\n|line 3: data_folder must
mistyped key|datafolder=/srv/clock\n|line 1: unknown setting 'datafolder'
line without =|data_folder /srv/clock\n|line 1: expected key=value
office neither on nor off|office=no\n|line 1: office must be on or off, found: no
database URL with a password|database=postgresql://clock:secret@office/timeclock\n|line 1: the database URL holds a password
database password as a parameter|database=postgresql://office/timeclock?password=secret\n|line 1: the database URL holds a password
database without a URL|database=\n|line 1: database needs a URL
EOF

new_home
mkdir -p "$home/.config/quillex-timeclock/launcher.conf"
run
if [ $? -eq 1 ] && grep -q "cannot read the settings file" "$tmp/err"; then
    ok "settings refused: settings path is a folder"
else bad "settings refused: settings path is a folder" "$(cat "$tmp/err")"; fi

# --- first start, later starts -----------------------------------------------------------------
new_home
folder=$home/.local/share/quillex-timeclock
run
rc=$?
mode=$(stat -c %a "$folder" 2>/dev/null)
if [ $rc -eq 0 ] && [ "$mode" = 700 ] && [ "$(od -An -tx1 -N1 "$folder/employee.dbf")" = " 03" ] &&
    [ "$(od -An -tx1 -N1 "$folder/shiftrecord.dbf")" = " 03" ] &&
    [ "$(cat "$log")" = "$(printf '%s\n0\n' "$folder")" ]; then
    ok "first start: private folder, both tables, program started there without arguments"
else
    bad "first start" "rc=$rc mode=$mode" "$(ls -la "$folder" 2>&1)" "$(cat "$log" "$tmp/err" 2>&1)"
fi

# Later starts leave the tables as they are, and the program's exit code comes back.
printf 'data written by an earlier run' >>"$folder/employee.dbf"
cp "$folder/employee.dbf" "$tmp/employee.before"
cp "$folder/shiftrecord.dbf" "$tmp/shifts.before"
rm -f "$log"
launch STANDIN_EXIT=7 timeout 10 "$bin/quillex-timeclock"
rc=$?
if [ $rc -eq 7 ] && cmp -s "$folder/employee.dbf" "$tmp/employee.before" &&
    cmp -s "$folder/shiftrecord.dbf" "$tmp/shifts.before" && [ -s "$log" ]; then
    ok "second start: tables untouched, program's exit code passed on"
else bad "second start" "rc=$rc" "$(cat "$tmp/err")"; fi

# Started through a symbolic link (as from another bin folder), it still finds its own program.
mkdir -p "$tmp/links"
ln -sf "$bin/quillex-timeclock" "$tmp/links/qtc"
rm -f "$log"
if launch timeout 10 "$tmp/links/qtc" && [ -s "$log" ]; then ok "started through a symbolic link"
else bad "started through a symbolic link" "$(cat "$tmp/err")"; fi

# A second start while the first still runs asks the first to come to the front and ends with
# exit code 0; when the first does not answer, it is refused. The first goes on undisturbed.
for answer in 0 3; do
    touch "$tmp/hold"
    rm -f "$log" "$tmp/second.log" "$tmp/second.log.front"
    launch STANDIN_HOLD="$tmp/hold" timeout 20 "$bin/quillex-timeclock" &
    first=$!
    for _ in $(seq 50); do [ -s "$log" ] && break; sleep 0.1; done
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" \
        STANDIN_LOG="$tmp/second.log" STANDIN_FRONT=$answer timeout 10 "$bin/quillex-timeclock" \
        2>"$tmp/err2"
    rc2=$?
    rm -f "$tmp/hold"
    wait $first
    rc1=$?
    front=$(cat "$tmp/second.log.front" 2>/dev/null)
    if [ $answer -eq 0 ] && [ $rc2 -eq 0 ] && [ "$front" = "$folder" ] && [ ! -e "$tmp/second.log" ] &&
        [ ! -s "$tmp/err2" ] && [ $rc1 -eq 0 ]; then
        ok "second start on the same folder brings the first to the front"
    elif [ $answer -eq 3 ] && [ $rc2 -eq 1 ] && grep -q "already running" "$tmp/err2" &&
        [ ! -e "$tmp/second.log" ] && [ $rc1 -eq 0 ]; then
        ok "second start refused when the first does not answer"
    else bad "second start (answer $answer)" "rc1=$rc1 rc2=$rc2 front=$front" "$(cat "$tmp/err2")"; fi
done

# office=off starts the program without the office buttons; the passphrase command is passed on
# with the data folder, without starting the clock or creating the tables.
new_home
conf 'office=off\n'
if run && [ "$(sed -n 3p "$log")" = --no-office ]; then ok "office=off passes --no-office"
else bad "office=off" "$(cat "$log" "$tmp/err" 2>&1)"; fi
new_home
conf 'database = postgresql://clock@office/timeclock  # the shop\n'
folder=$home/.local/share/quillex-timeclock
if run && [ "$(sed -n 3p "$log")" = "--database postgresql://clock@office/timeclock" ] &&
    [ ! -e "$folder/employee.dbf" ] && [ ! -e "$folder/shiftrecord.dbf" ]; then
    ok "database=URL passes --database URL and makes no tables in the folder"
else bad "database=URL" "$(cat "$log" "$tmp/err" 2>&1)"; fi
new_home
conf 'database=postgresql://clock@office/timeclock\noffice=off\n'
if run && [ "$(sed -n 3p "$log")" = "--database postgresql://clock@office/timeclock --no-office" ]; then
    ok "database=URL with office=off passes both"
else bad "database=URL with office=off" "$(cat "$log" "$tmp/err" 2>&1)"; fi
new_home
run --set-office-passphrase
rc=$?
folder=$home/.local/share/quillex-timeclock
if [ $rc -eq 0 ] && [ "$(sed -n 3p "$log")" = "--set-office-passphrase $folder" ] &&
    [ ! -e "$folder/employee.dbf" ]; then
    ok "--set-office-passphrase is passed on with the data folder"
else bad "--set-office-passphrase" "$(cat "$log" "$tmp/err" 2>&1)"; fi

new_home
run --set-office-passphrase --system
rc=$?
if [ $rc -eq 0 ] && [ "$(sed -n 3p "$log")" = "--set-office-passphrase --system" ] &&
    [ ! -e "$home/.local/share/quillex-timeclock" ]; then
    ok "--set-office-passphrase --system is passed on and makes no data folder"
else bad "--set-office-passphrase --system" "$(cat "$log" "$tmp/err" 2>&1)"; fi

# office-idle-minutes: a whole number passed on to the program with the other settings; anything
# else stops the start.
for row in 'office-idle-minutes = 12|--office-idle-minutes 12' \
    'office=off\noffice-idle-minutes=0|--no-office --office-idle-minutes 0' \
    'office-idle-minutes=5m|' 'office-idle-minutes=-1|' 'office-idle-minutes=|'; do
    new_home
    conf "${row%%|*}\n"
    want=${row#*|}
    run
    rc=$?
    if [ -n "$want" ] && [ $rc -eq 0 ] && [ "$(sed -n 3p "$log")" = "$want" ]; then
        ok "${row%%|*} passes $want"
    elif [ -z "$want" ] && [ $rc -ne 0 ] && [ ! -e "$log" ] &&
        grep -q "office-idle-minutes must be a whole number" "$tmp/err"; then
        ok "${row%%|*} is refused"
    else bad "${row%%|*}" "rc=$rc" "$(cat "$log" "$tmp/err" 2>&1)"; fi
done

# A folder shared by a group (setgid, group-writable) gets group-writable tables; a private one
# keeps the user's umask.
for shared in yes no; do
    new_home
    folder=$home/.local/share/quillex-timeclock
    mkdir -p "$folder"
    if [ $shared = yes ]; then chmod 2770 "$folder"; else chmod 770 "$folder"; fi
    launch sh -c "umask 022; exec timeout 10 '$bin/quillex-timeclock'"
    mode=$(stat -c %a "$folder/employee.dbf" 2>/dev/null)
    if { [ $shared = yes ] && [ "$mode" = 664 ]; } || { [ $shared = no ] && [ "$mode" = 644 ]; }; then
        ok "shared folder $shared: tables created $mode"
    else bad "shared folder $shared" "mode=$mode" "$(cat "$tmp/err")"; fi
done

# --- one table missing: nothing is created or changed, the program is not started ------------
for missing in employee.dbf shiftrecord.dbf; do
    new_home
    folder=$home/.local/share/quillex-timeclock
    mkdir -p "$folder"
    "$companion_src" "$folder" >/dev/null
    rm "$folder/$missing"
    ls -l --time-style=full-iso "$folder" >"$tmp/before"
    run
    rc=$?
    ls -l --time-style=full-iso "$folder" >"$tmp/after"
    if [ $rc -eq 1 ] && grep -q "but not $missing. Nothing was changed" "$tmp/err" &&
        [ ! -e "$folder/$missing" ] && cmp -s "$tmp/before" "$tmp/after" && [ ! -e "$log" ]; then
        ok "only $missing missing: refused, folder unchanged"
    else bad "only $missing missing" "rc=$rc" "$(cat "$tmp/err")" "$(cat "$tmp/after")"; fi
done

# --- other refusals ------------------------------------------------------------------------------
new_home
mkdir -p "$home/.local/share"
echo "not a folder" >"$home/.local/share/quillex-timeclock"
run
if [ $? -eq 1 ] && grep -q "exists but is not a folder" "$tmp/err" && [ ! -e "$log" ]; then
    ok "data folder path is a file"
else bad "data folder path is a file" "$(cat "$tmp/err")"; fi

new_home
env -u HOME -u DISPLAY -u WAYLAND_DISPLAY STANDIN_LOG="$log" timeout 10 "$bin/quillex-timeclock" \
    2>"$tmp/err"
if [ $? -eq 1 ] && grep -q "HOME is not set" "$tmp/err"; then ok "HOME unset"
else bad "HOME unset" "$(cat "$tmp/err")"; fi

new_home
mkdir -p "$tmp/lonely"
cp "$bin/quillex-timeclock" "$tmp/lonely/"
launch timeout 10 "$tmp/lonely/quillex-timeclock"
if [ $? -eq 1 ] && grep -q "companion command .* is missing" "$tmp/err" &&
    [ -z "$(ls -A "$home/.local/share/quillex-timeclock")" ]; then
    ok "companion command missing: no tables, clear message"
else bad "companion command missing" "$(cat "$tmp/err")"; fi

for args in "--bogus" "--print-folder --open-folder"; do
    new_home
    # shellcheck disable=SC2086
    run $args
    rc=$?
    if [ $rc -eq 2 ] && grep -q "^usage:" "$tmp/err" && [ ! -e "$home/.local" ]; then
        ok "usage error: $args"
    else bad "usage error: $args" "rc=$rc" "$(cat "$tmp/err")"; fi
done

# --- the desktop side: opening the folder, failures shown without a terminal -------------------
cat >"$tmp/stubs/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$tmp/xdg-open.args"
EOF
cat >"$tmp/stubs/notify-send" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$tmp/notify.args"
EOF
chmod +x "$tmp/stubs/xdg-open" "$tmp/stubs/notify-send"

new_home
if launch PATH="$tmp/stubs:$PATH" timeout 10 "$bin/quillex-timeclock" --open-folder &&
    [ "$(cat "$tmp/xdg-open.args")" = "$home/.local/share/quillex-timeclock" ] &&
    [ -d "$home/.local/share/quillex-timeclock" ] && [ ! -e "$log" ]; then
    ok "--open-folder opens the (new) data folder"
else bad "--open-folder" "$(cat "$tmp/err" "$tmp/xdg-open.args" 2>&1)"; fi

new_home
conf 'data_folder=relative\n'
launch DISPLAY=:99 PATH="$tmp/stubs:$PATH" timeout 10 "$bin/quillex-timeclock"
if [ $? -eq 1 ] && grep -q "could not start" "$tmp/notify.args" &&
    grep -q "data_folder must be an absolute path" "$tmp/notify.args"; then
    ok "failure without a terminal is shown on the desktop"
else bad "failure shown on the desktop" "$(cat "$tmp/err" "$tmp/notify.args" 2>&1)"; fi

# Without a notifier the message window gets the text wrapped to lines that fit a screen.
mkdir -p "$tmp/xstubs"
printf '#!/bin/sh\ncat >"%s"\n' "$tmp/xmessage.text" >"$tmp/xstubs/xmessage"
chmod +x "$tmp/xstubs/xmessage"
new_home
conf "data_folder=relative/$(printf 'a%.0s' $(seq 120)) and then a good many more words\n"
launch DISPLAY=:99 PATH="$tmp/xstubs:/usr/bin:/bin" timeout 10 "$bin/quillex-timeclock"
for _ in $(seq 30); do [ -s "$tmp/xmessage.text" ] && break; sleep 0.1; done
longest=$(awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }' "$tmp/xmessage.text" 2>/dev/null)
if grep -q "could not start" "$tmp/xmessage.text" 2>/dev/null &&
    [ "$(wc -l <"$tmp/xmessage.text")" -ge 3 ] && [ "$longest" -le 72 ] &&
    tr -d '\n' <"$tmp/xmessage.text" | grep -q 'good many more words'; then
    ok "message window text wrapped"
else bad "message window text wrapped" "longest=$longest" "$(cat "$tmp/xmessage.text" 2>&1)"; fi

# A file manager that fails, or none at all: said so, with the folder named.
# shellcheck disable=SC2016 # $1 is the stub's own argument
printf '#!/bin/sh\necho "xdg-open: no method available for opening $1" >&2\nexit 3\n' \
    >"$tmp/xstubs/xdg-open"
chmod +x "$tmp/xstubs/xdg-open"
for setup in failing missing; do
    new_home
    [ $setup = missing ] && rm -f "$tmp/xstubs/xdg-open"
    if [ $setup = missing ] && PATH=/usr/bin:/bin command -v xdg-open >/dev/null; then
        ok "--open-folder with the file manager missing # skipped: xdg-open is installed here"
        continue
    fi
    launch PATH="$tmp/xstubs:/usr/bin:/bin" timeout 10 "$bin/quillex-timeclock" --open-folder
    rc=$?
    if [ $setup = failing ]; then want="no file manager could open the data folder (xdg-open: no method"
    else want="no file manager can be started: xdg-open is not installed"; fi
    if [ $rc -eq 1 ] && grep -qF "$want" "$tmp/err" &&
        grep -qF "The data folder is $home/.local/share/quillex-timeclock" "$tmp/err"; then
        ok "--open-folder with the file manager $setup"
    else bad "--open-folder with the file manager $setup" "rc=$rc" "$(cat "$tmp/err")"; fi
done

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
