#pragma once
// Whether a table file still holds what this program knows of it. Another program may write a
// table while the time clock has it open (the lock is advisory and not every program takes
// it); before work that removes records, the count this program knows is checked against the
// file's size and its header's count.

#include <cstdint>
#include <string>

#include "base/file_io.h"

namespace qtc {

// The record counts a table file gives on disk now.
struct TableOnDisk {
    std::string unreadable;        // why the file or its header cannot be read; "" when read
    std::int64_t headerCount = 0;  // the header's record count
    std::int64_t sizeCount = 0;    // whole records after the header, as the reader counts
};

TableOnDisk tableOnDisk(FileSystem& files, const std::string& path);

// "" when `now` still holds the `known` records: the size gives that count, and the header
// gives it or what it gave at `start` (a header count left stale by a crash is read by the
// size and stays as it was). Otherwise why not, in words for a message.
std::string changeSeen(const TableOnDisk& start, const TableOnDisk& now, std::int64_t known);

}  // namespace qtc
