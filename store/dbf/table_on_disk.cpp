/*
 * Counts a table's records in two independent ways, by the header field and by the file size, and
 * judges whether they still agree with what the program expects. tableOnDisk() opens the file anew
 * for each reading and reports trouble as text in `unreadable`, with both counts left at 0.
 * changeSeen() therefore looks at that text before it compares counts.
 */
#include "store/dbf/table_on_disk.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace qtc {

namespace {

// dBase III header fields read here (on-disk offsets, little-endian).
constexpr std::size_t kCountOffset = 4;          // 32-bit record count
constexpr std::size_t kHeaderLengthOffset = 8;   // 16-bit header length
constexpr std::size_t kRecordLengthOffset = 10;  // 16-bit record length
constexpr std::size_t kHeadBytes = 12;

// Works from the highest byte down: the bytes 0x2A 0x01 give 0x012A, which is 298. At most 4 bytes
// fit the result.
std::uint32_t littleEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::string records(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

}  // namespace

TableOnDisk tableOnDisk(FileSystem& files, const std::string& path) {
    TableOnDisk t;
    Result<std::unique_ptr<File>> file = files.open(path, OpenMode::ReadShared);
    if (!file.ok()) {
        // An error without a system error number is worded as EIO, so that `unreadable` still gets
        // a text; an empty one means success.
        t.unreadable = std::strerror(file.status.isOsError() ? file.status.error() : EIO);
        return t;
    }
    unsigned char head[kHeadBytes] = {};
    std::size_t got = 0;
    std::uint64_t size = 0;
    if (!file.value->readAt(0, head, sizeof head, &got).ok() || got != sizeof head ||
        !file.value->size(&size).ok()) {
        t.unreadable = "its header cannot be read";
        return t;
    }
    t.headerCount = littleEndian(head + kCountOffset, 4);
    // For a header of 322 bytes, records of 50 and a file of 823, the size gives (823 - 322) / 50
    // = 10 records.
    const std::uint64_t headerLength = littleEndian(head + kHeaderLengthOffset, 2);
    const std::uint64_t recordLength = littleEndian(head + kRecordLengthOffset, 2);
    // A trailing part of a record and the end-of-file byte do not count.
    t.sizeCount = recordLength == 0 || size < headerLength
                      ? 0
                      : static_cast<std::int64_t>((size - headerLength) / recordLength);
    return t;
}

std::string changeSeen(const TableOnDisk& start, const TableOnDisk& now, std::int64_t known) {
    if (!now.unreadable.empty()) return "it cannot be read: " + now.unreadable;
    if (now.sizeCount != known) {
        return "it now holds " + records(now.sizeCount) + ", not " + std::to_string(known);
    }
    // With 120 known and 118 in the header at the start, 118 still passes as the old stale count,
    // while 121 is reported.
    if (now.headerCount != known && now.headerCount != start.headerCount) {
        return "its header now counts " + records(now.headerCount) + ", not " +
               std::to_string(known);
    }
    return {};
}

}  // namespace qtc
