#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the program's own sources, not the tests,
# with the compile commands of a build folder (default build/, configured when missing).
# Fails when clang-tidy reports anything. Two files at a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cd "$root"
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Qt's generated sources must exist for the files that include them.
cmake --build "$build" -j2 --target qtc_ui_qt_autogen qtc_app_autogen >/dev/null
mapfile -t files < <(git ls-files 'app/*.cpp' 'base/*.cpp' 'dbf/*.cpp' 'ui/*.cpp' 'commands/*.cpp' \
    'shifts/*.cpp' 'store/*.cpp' 'personnel/*.cpp' 'payroll/*.cpp' 'office/*.cpp' 'testing/*.cpp' \
    'tools/*.cpp')
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" |
    xargs -P 2 -I{} clang-tidy -p "$build" --quiet {} >"$out" 2>/dev/null || true
if grep -q 'warning:\|error:' "$out"; then
    grep -A3 'warning:\|error:' "$out" >&2
    echo "clang-tidy: $(grep -c 'warning:\|error:' "$out") findings in ${#files[@]} files." >&2
    exit 1
fi
echo "clang-tidy: ${#files[@]} files clean."
