#!/usr/bin/env bash
# Installs what is missing, builds the program (Release, in build/), prepares the working
# folder with the two tables and some demo employees the first time, and starts the time clock
# there. The working folder is ./work-folder unless another is given:
#   ./scripts/run.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/work-folder}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DQTC_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" -j2 --target timeclock timeclock-tables

mkdir -p "$folder"
if [ ! -e "$folder/employee.dbf" ] && [ ! -e "$folder/shiftrecord.dbf" ]; then
    "$root/build/timeclock-tables" --demo "$folder"
fi
cd "$folder"
exec "$root/build/timeclock"
