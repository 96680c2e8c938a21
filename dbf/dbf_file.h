#pragma once
// One open dBase III table file: the parsed header and field descriptors, record reads through
// a block cache, record writes in place or at the end, header rewrite, compaction and
// emptying, copying. Knows nothing of work areas or failures: every operation returns an
// IoResult, and the engine turns a failed one into a failure report.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "dbf/field_desc.h"

namespace qtc {

// On-disk values of the table format; they must not change.
namespace dbf {
inline constexpr std::size_t kHeaderSize = 32;        // fixed header at offset 0
inline constexpr std::size_t kDescriptorSize = 32;    // one field descriptor
inline constexpr std::size_t kNameBytes = 11;         // name area of a descriptor
inline constexpr std::size_t kMaxNameLength = 10;     // characters of a name in use
inline constexpr unsigned char kVersionPlain = 0x03;  // table without memo fields
inline constexpr unsigned char kDescriptorEnd = 0x0D;
inline constexpr unsigned char kHeaderPad = 0x00;  // after kDescriptorEnd in files we create
inline constexpr unsigned char kEndOfFile = 0x1A;  // after the last record
inline constexpr char kActiveFlag = ' ';           // deletion flag of an active record
inline constexpr char kDeletedFlag = '*';          // deletion flag of a deleted record
inline constexpr std::size_t kFlagsOffset = 28;    // bit 0: structural index attached
inline constexpr int kMaxCharacterWidth = 65535;   // low byte + high byte * 256
}  // namespace dbf

class DbfFile {
  public:
    // Parses the header and descriptors of `file`. Fails with the read's error, a short read
    // (fewer than 32 header bytes) or corrupt (not a table this engine reads).
    static Result<std::unique_ptr<DbfFile>> open(std::unique_ptr<File> file);

    // The bytes of a new empty table with these fields (offsets ignored), last updated on
    // `today`: header, descriptors, 0x0D 0x00 and the end-of-file byte.
    static std::string emptyTableBytes(const std::vector<FieldDesc>& fields, const DateTime& today);

    const std::vector<FieldDesc>& fields() const { return fields_; }
    std::size_t recordLength() const { return recordLength_; }
    std::uint64_t headerLength() const { return headerLength_; }  // header and descriptors
    // Records on disk: from the file size at open, then kept by writes.
    std::int64_t recordCount() const { return count_; }

    // Record n (1..recordCount()) through the cache; the pointer stays valid until the next
    // call on this object. nullptr with *status set on a read failure (a short read when the
    // file holds less than its size promised). A record in the cached block costs a bounds
    // check and a multiplication; only a miss reads the file.
    const char* record(std::int64_t n, IoResult* status) {
        if (n >= cacheFirst_ && n < cacheFirst_ + cacheCount_) {
            return cache_.data() + static_cast<std::size_t>(n - cacheFirst_) * recordLength_;
        }
        return fillCache(n, status);
    }
    // Record n when it is in the cached block, else nullptr; never reads the file.
    const char* cachedRecord(std::int64_t n) const {
        if (n < cacheFirst_ || n >= cacheFirst_ + cacheCount_) return nullptr;
        return cache_.data() + static_cast<std::size_t>(n - cacheFirst_) * recordLength_;
    }
    // Appends the stored bytes of records first..first+count-1 (already clipped) to `out`;
    // on failure `out` is as it was.
    IoResult readRange(std::int64_t first, std::int64_t count, std::string& out);
    // The same into `into`, which has room for `count` records.
    IoResult readRange(std::int64_t first, std::int64_t count, char* into);

    // Writes record n (1..recordCount()) in place, or appends it when n == recordCount() + 1,
    // together with the end-of-file byte after it. `bytes` holds recordLength() bytes.
    IoResult writeRecord(std::int64_t n, const char* bytes);
    // Rewrites the header with the record count in use and `today`, writes the end-of-file
    // byte after the last record and cuts the file after it.
    IoResult rewriteHeader(const DateTime& today);
    // Removes the records marked deleted, keeping order; *kept receives the records left. The
    // table is rewritten as `path` + ".tmp" (through `files`) and renamed over `path`, the file
    // this object was opened from, which it then reads and writes; on failure it is unchanged.
    // The new file takes the old one's mode, owner and group; *rightsKept receives the
    // failure of that (the pack goes on without them: see keepRights).
    IoResult compact(const DateTime& today, std::int64_t* kept, FileSystem& files,
                     const std::string& path, IoResult* rightsKept);
    // Where split() sends the records it takes out of the table, in the same read.
    class TakenOut {
      public:
        virtual ~TakenOut() = default;
        // First, the table's header and descriptors as stored.
        virtual IoResult start(const std::string& head) = 0;
        // Then the records taken out, in order, a block at a time (`size` bytes, whole records).
        virtual IoResult add(const char* records, std::size_t size) = 0;
        // Every record has been given; the table is replaced only when this succeeds.
        virtual IoResult complete() = 0;
    };
    // Keeps the records for which `keep` (given the stored bytes, deletion flag first) is true,
    // in order, and hands the others to `out`, all in one read of the table: the kept records
    // are written as `path` + ".tmp" one block per write, synced, and renamed over `path` once
    // `out` has completed, so a process killed at any point leaves the table as it was or the
    // new one. *kept receives the records left; *outFailed tells a failure of `out` from one
    // of the table. On failure the table is unchanged. Rights as for compact().
    IoResult split(const DateTime& today, const std::function<bool(const char*)>& keep,
                   TakenOut& out, std::int64_t* kept, bool* outFailed, FileSystem& files,
                   const std::string& path, IoResult* rightsKept);
    // Removes every record.
    IoResult empty(const DateTime& today);
    // Writes to `out`, from offset 0, a table of the records among this one's first `count`
    // for which `take` (given the record's stored bytes, deletion flag first) is true: the
    // header and descriptors as stored with the record count set to how many were taken
    // (*taken), the records and the end-of-file byte. *readFailed tells a failed read of this
    // table (a short read when it holds fewer records) from a failed write of `out`.
    IoResult copyTo(File& out, std::int64_t count, bool* readFailed,
                    const std::function<bool(const char*)>& take, std::int64_t* taken);

  private:
    DbfFile() = default;
    void dropCache() { cacheCount_ = 0; }
    // Reads the block starting at record n into the cache; record n's bytes or nullptr.
    const char* fillCache(std::int64_t n, IoResult* status);
    // The header and descriptors as stored on disk.
    IoResult storedHead(std::string* head);
    std::int64_t recordsPerChunk() const;  // records read at once by pack and copy
    // Whether any record on disk is marked deleted.
    IoResult anyDeleted(bool* found);
    // Writes to `out` the stored header and the records not marked deleted, in order;
    // *copied receives their number.
    IoResult copyActive(File& out, std::int64_t* copied);

    std::unique_ptr<File> file_;
    unsigned char header_[dbf::kHeaderSize] = {};  // as read, written back but for our fields
    std::vector<FieldDesc> fields_;
    std::uint64_t headerLength_ = 0;
    std::size_t recordLength_ = 0;
    std::int64_t count_ = 0;

    std::vector<char> cache_;  // records cacheFirst_ .. cacheFirst_ + cacheCount_ - 1
    std::int64_t cacheFirst_ = 1;
    std::int64_t cacheCount_ = 0;
    std::int64_t cacheCapacity_ = 1;  // in records
};

}  // namespace qtc
