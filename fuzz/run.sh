#!/usr/bin/env bash
# Builds the table fuzz target with clang in build-fuzz/ and runs it for SECONDS (default 60).
# New inputs go to build-fuzz/corpus (seeded from fuzz/corpus); a crashing input is saved in
# build-fuzz/artifacts and the script exits non-zero. Copy inputs worth keeping into
# fuzz/corpus so ctest replays them (fuzz_replay).
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DQTC_BUILD_FUZZ=ON \
    -DQTC_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j2 --target open_table_fuzz

mkdir -p "$build/corpus" "$build/artifacts"
cp -n "$root"/fuzz/corpus/* "$build/corpus/"
set +e
"$build/fuzz/open_table_fuzz" "$build/corpus" -max_len=65536 -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=128 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" 2>"$build/fuzz.log"
status=$?
set -e
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' \
    "$build/fuzz.log" || true
if [ $status -ne 0 ]; then
    echo "fuzzer failed (exit $status): see $build/fuzz.log and $build/artifacts/" >&2
    tail -40 "$build/fuzz.log" >&2
fi
exit $status
