#!/usr/bin/env bash
# Installs what is missing, checks the source format, builds everything with warnings as errors in build-ci/, runs
# clang-tidy over the program's sources, runs every test through ctest on the offscreen Qt platform, runs them all once
# more built with AddressSanitizer and UndefinedBehaviorSanitizer, then the table fuzzer for 60 seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-ci

"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTC_WERROR=ON
cmake --build "$build" -j2
"$root/scripts/tidy.sh" "$build"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of its own (its warnings were checked above: the sanitizers' code trips false ones).
# Leaks are not checked: the windowing libraries keep their caches to the end of the process.
# Each allocation is capped where the tests otherwise limit the address space.
sanitized=$root/build-sanitize
cmake -S "$root" -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTC_SANITIZE=ON -DQTC_WERROR=OFF
cmake --build "$sanitized" -j2
(cd "$sanitized" &&
    ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=3072 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)

if [ -f "$root/fuzz/run.sh" ]; then
    bash "$root/fuzz/run.sh" 60
fi
echo "All tests passed."
