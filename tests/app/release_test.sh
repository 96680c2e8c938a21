#!/bin/bash
# The Debian package as a user gets it: built with cpack from the build folder, unpacked into a
# temporary root, and started the way the menu starts it, with a fresh home folder on offscreen Qt.
#
# usage: release_test.sh BUILD_DIR CPACK [X_CLOSE_WINDOW]
set -u

build=$1
cpack=$2
x_close=${3:-}

tmp=$(mktemp -d)
pid=
xvfb=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok - $1"; }
bad() { failed=$((failed + 1)); echo "FAIL - $1"; shift; for l in "$@"; do echo "    $l"; done; }
finish() {
    echo "$passed passed, $failed failed"
    [ $failed -eq 0 ]
    exit
}

# --- build and read the package ------------------------------------------------------------------
if ! timeout 100 "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1; then
    bad "cpack builds the package" "$(tail -20 "$tmp/cpack.log")"
    finish
fi
debs=("$tmp"/pkg/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    bad "cpack builds one package" "${debs[*]}"
    finish
fi
deb=${debs[0]}
ok "cpack builds $(basename "$deb")"

dpkg-deb -f "$deb" Package Architecture Depends >"$tmp/control"
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$(dpkg-deb -f "$deb" Package)" = quillex-timeclock ] &&
    [[ ", $depends," == *", libqt6widgets6 ("* ]] && [[ ", $depends," == *", fonts-liberation2,"* ]]; then
    ok "control: package name, Depends names the Qt widgets library and the Liberation fonts"
else bad "control fields" "$(cat "$tmp/control")"; fi

root=$tmp/root
dpkg-deb -x "$deb" "$root"

# Every library the program and the companion link to directly belongs to a package that Depends
# names, so apt on a fresh machine brings them all.
missing=
for exe in timeclock timeclock-tables timeclock-report; do
    for soname in $(objdump -p "$root/usr/bin/$exe" | awk '$1 == "NEEDED" { print $2 }'); do
        path=$(ldconfig -p | awk -v s="$soname" '$1 == s { print $NF; exit }')
        owner=
        # With /usr merged, a file may be known to dpkg under /lib or under /usr/lib.
        for p in "$path" "$(readlink -f "$path")" "/usr${path#/usr}" "${path#/usr}"; do
            [ -n "$p" ] || continue
            owner=$(dpkg -S "$p" 2>/dev/null | head -1 | cut -d: -f1)
            [ -n "$owner" ] && break
        done
        if [ -z "$owner" ] || [[ ", $depends," != *", $owner"[\ ,]* ]]; then
            missing="$missing $exe:$soname(${owner:-no package})"
        fi
    done
done
if [ -z "$missing" ]; then ok "Depends covers every linked library"
else bad "Depends covers every linked library" "not covered:$missing" "Depends: $depends"; fi

# --- the installed files -----------------------------------------------------------------------
desktop=$root/usr/share/applications/quillex-timeclock.desktop
problems=
for exe in timeclock timeclock-tables timeclock-report quillex-timeclock; do
    [ -x "$root/usr/bin/$exe" ] || problems="$problems usr/bin/$exe"
done
[ -f "$desktop" ] || problems="$problems $desktop"
if [ -z "$problems" ]; then ok "program, companion commands, launcher and desktop entry installed"
else bad "installed files" "missing:$problems" "$(dpkg-deb -c "$deb")"; fi

entry() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$desktop" | head -1; }
exec_line=$(entry Exec)
if [ "$(entry Name)" = "Quillex Time Clock" ] && [[ ";$(entry Categories)" == *";Office;"* ]] &&
    [ "$(entry Icon)" = quillex-timeclock ] && [ -x "$root/usr/bin/${exec_line%% *}" ]; then
    ok "desktop entry: name, Office category, icon, Exec starts the installed launcher"
else bad "desktop entry" "$(cat "$desktop")"; fi
if command -v desktop-file-validate >/dev/null; then
    if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then ok "desktop-file-validate"
    else bad "desktop-file-validate" "$out"; fi
else
    echo "skip - desktop-file-validate (desktop-file-utils is not installed)"
fi

# Each icon is a PNG of its own size (width and height from the IHDR chunk).
problems=
for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/quillex-timeclock.png
    sig=$(od -An -tx1 -N8 "$png" 2>/dev/null | tr -d ' \n')
    dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
    if [ "$sig" != 89504e470d0a1a0a ] || [ "$dims" != "${size}x${size}" ]; then
        problems="$problems ${size}:${dims:-missing}"
    fi
done
if [ -z "$problems" ]; then ok "icons at 16 to 256 pixels, each of its own size"
else bad "icons" "$problems"; fi

# The documentation: the licence in Debian's copyright format and the user guide with the
# pictures it shows, readable by everyone; the guide is the README's part for users.
doc=$root/usr/share/doc/quillex-timeclock
guide=
for g in "$doc"/user-guide.html "$doc"/user-guide.md; do [ -f "$g" ] && guide=$g && break; done
problems=
grep -q '^License: MIT' "$doc/copyright" 2>/dev/null &&
    grep -q '^Copyright: 2026 The Quillex Time Clock developers' "$doc/copyright" ||
    problems="$problems copyright"
[ "$(stat -c %a "$doc/copyright" 2>/dev/null)" = 644 ] || problems="$problems copyright-mode"
if [ -z "$guide" ] || ! grep -q "What it is for" "$guide" || grep -q "For developers" "$guide"; then
    problems="$problems user-guide"
fi
while read -r png; do
    [ -s "$doc/$png" ] || problems="$problems $png"
done < <(grep -o 'screenshots/[a-z_]*\.png' "$guide" 2>/dev/null | sort -u)
if [ -z "$problems" ]; then ok "documentation: copyright (MIT) and $(basename "$guide") with its pictures"
else bad "documentation" "wrong or missing:$problems" "$(ls -lR "$doc" 2>&1)"; fi

# --- first start from the menu -------------------------------------------------------------------
# A fresh user: empty home, no XDG variables, no display but offscreen Qt, started from / as a
# menu would, through the command of the desktop entry found on PATH.
home=$tmp/home
mkdir -p "$home" "$tmp/run"
chmod 700 "$tmp/run"
folder=$home/.local/share/quillex-timeclock
cd / || exit 1
# shellcheck disable=SC2086 # Exec holds the command line of the desktop entry
env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$tmp/run" \
    QT_QPA_PLATFORM=offscreen $exec_line >"$tmp/app.out" 2>"$tmp/app.err" &
pid=$!

for _ in $(seq 150); do
    [ -e "$folder/employee.dbf" ] && [ -e "$folder/shiftrecord.dbf" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ "$(od -An -tx1 -N1 "$folder/employee.dbf" 2>/dev/null)" = " 03" ] &&
    [ "$(od -An -tx1 -N1 "$folder/shiftrecord.dbf" 2>/dev/null)" = " 03" ] &&
    [ "$(stat -c %a "$folder")" = 700 ]; then
    ok "first start creates the private data folder with both tables"
else bad "first start creates the tables" "$(ls -la "$folder" 2>&1)" "$(cat "$tmp/app.err")"; fi

# The main window is up: after three seconds the launcher has become the installed program,
# running in the data folder, and nothing was reported to ErrorLog.Htm.
sleep 3
exe=$(readlink "/proc/$pid/exe" 2>/dev/null)
cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null)
if kill -0 "$pid" 2>/dev/null && [ "$exe" = "$root/usr/bin/timeclock" ] && [ "$cwd" = "$folder" ] &&
    [ ! -e "$folder/ErrorLog.Htm" ]; then
    ok "the installed program runs in the data folder with its main window open"
else
    bad "the installed program runs in the data folder" "exe=$exe" "cwd=$cwd" \
        "$(ls "$folder" 2>&1)" "$(cat "$tmp/app.err")"
fi

# The installed hours report reads the fresh tables while the program holds them open.
if out=$("$root/usr/bin/timeclock-report" "$folder" --from 2026-01-01 --to 2026-12-31 2>&1) &&
    [[ "$out" == *"Employee"*"Gross Pay"*"Total"* ]]; then
    ok "the installed timeclock-report reads the data folder beside the running program"
else bad "timeclock-report on the data folder" "$out"; fi

# Waits up to 10 s for the program to end; it must end with exit code 0.
expect_exit_0() {
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        pid=
        bad "$1" "still running 10 s later"
    else
        wait "$pid"
        rc=$?
        pid=
        if [ $rc -eq 0 ]; then ok "$1"
        else bad "$1" "exit code $rc" "$(cat "$tmp/app.err")"; fi
    fi
}

# A second start from the menu finds the program running on the folder, asks it to come to the
# front and ends at once with exit code 0; the first one runs on.
# shellcheck disable=SC2086
env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$tmp/run" \
    QT_QPA_PLATFORM=offscreen timeout 20 $exec_line >"$tmp/second.out" 2>"$tmp/second.err"
rc=$?
if [ $rc -eq 0 ] && kill -0 "$pid" 2>/dev/null && [ ! -s "$tmp/second.err" ]; then
    ok "a second start brings the running program to the front and ends"
else bad "a second start brings the running program to the front" "rc=$rc" "$(cat "$tmp/second.err")"; fi

# Offscreen there is no window manager to click the close box; a termination request closes the
# main window the same way. The close box itself is tried on X below.
kill -TERM "$pid"
expect_exit_0 "a termination request closes the program with exit code 0"

# --- a later start on a real X server ----------------------------------------------------------
# There the main window can be seen from outside: it must appear with the program's title, the
# tables made on the first start must come through untouched, and its close box (the message a
# window manager sends for it) must end the program with exit code 0.
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && [ -x "$x_close" ]; then
    cp "$folder/employee.dbf" "$folder/shiftrecord.dbf" "$tmp/"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    display=:$(head -1 "$tmp/display")
    # shellcheck disable=SC2086
    env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$tmp/run" \
        DISPLAY="$display" $exec_line >"$tmp/app.out" 2>"$tmp/app.err" &
    pid=$!
    title=
    for _ in $(seq 150); do
        title=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -o '"Quillex Time Clock[^"]*"')
        [ -n "$title" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -n "$title" ] && cmp -s "$folder/employee.dbf" "$tmp/employee.dbf" &&
        cmp -s "$folder/shiftrecord.dbf" "$tmp/shiftrecord.dbf"; then
        ok "later start on X: main window $title shown, tables untouched"
    else
        bad "later start on X" "title=$title" "$(cat "$tmp/app.err")"
    fi
    if [ -n "$title" ] && DISPLAY=$display "$x_close" "Quillex Time Clock"; then
        expect_exit_0 "close box on X ends the program with exit code 0"
    else
        bad "close box on X" "no window to close"
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=
else
    echo "skip - later start on X (needs Xvfb, xwininfo and the X11 library)"
fi

finish
