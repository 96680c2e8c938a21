#!/usr/bin/env bash
# Installs what is missing, checks the source format, builds everything with warnings as errors in build-ci/, runs
# clang-tidy over the program's sources, runs every test through ctest on the offscreen Qt platform, then the table
# fuzzer for 60 seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-ci

"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTC_WERROR=ON
cmake --build "$build" -j2
"$root/scripts/tidy.sh" "$build"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

if [ -f "$root/fuzz/run.sh" ]; then
    bash "$root/fuzz/run.sh" 60
fi
echo "All tests passed."
