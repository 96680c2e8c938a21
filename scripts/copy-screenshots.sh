#!/bin/sh
# Copies the window pictures that the widget tests leave in the build folder into docs/screenshots,
# so the pictures in the user guide are always those of the program as built.
#
# usage: scripts/copy-screenshots.sh [BUILD_DIR]     (default: build)
#
# Run the widget tests first (ctest in BUILD_DIR). A picture in docs/screenshots that the build
# folder does not have is named in a note and kept: it may come from a test that was not run.
set -eu

root=$(cd "$(dirname -- "$0")/.." && pwd -P)
build=${1:-$root/build}
dest=$root/docs/screenshots

if [ ! -d "$build" ]; then
    echo "copy-screenshots: no build folder $build" >&2
    exit 1
fi

# The widget tests write their pictures at the top of the build folder; nothing below it is taken.
found=0
for png in "$build"/*.png; do
    [ -f "$png" ] || continue
    found=$((found + 1))
done
if [ "$found" -eq 0 ]; then
    echo "copy-screenshots: no pictures in $build; run the widget tests first (ctest)" >&2
    exit 1
fi

mkdir -p "$dest"
for old in "$dest"/*.png; do
    [ -f "$old" ] || continue
    [ -f "$build/$(basename -- "$old")" ] || echo "note: $old was not produced by this build; kept"
done
for png in "$build"/*.png; do
    [ -f "$png" ] || continue
    cp -- "$png" "$dest/"
    echo "copied $(basename -- "$png")"
done
echo "$found pictures in $dest"
