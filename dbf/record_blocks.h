#pragma once
// The stored bytes of a table's records, read in blocks of about 256 KiB for readers that pass
// over many records: a field is then a view into the block (its bytes at the field's offset)
// instead of a value built per record. The table's position is never moved.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "dbf/dbf_file.h"
#include "dbf/engine.h"
#include "dbf/field_desc.h"

namespace qtc {

class RecordBlocks {
  public:
    // Reads up to `count` records from record `first` on into `into`, which has room for
    // them; returns how many, 0 past the end or on a failure.
    using Reader = std::function<std::int64_t(std::int64_t first, std::int64_t count, char* into)>;

    // Through the engine's area: a failure to read goes to the engine's failure handler.
    RecordBlocks(Engine& e, int area)
        : RecordBlocks([&e, area](std::int64_t first, std::int64_t count,
                                  char* into) { return e.readRecords(area, first, count, into); },
                       recordLengthOf(e.fields(area))) {}

    // Straight from a table file, for a thread of its own; a failure to read is noted (see
    // failed) and ends the records there.
    explicit RecordBlocks(DbfFile& table)
        : RecordBlocks(
              [this, &table](std::int64_t first, std::int64_t count, char* into) {
                  count = std::min(count, table.recordCount() - first + 1);
                  if (count <= 0) return std::int64_t{0};
                  if (!table.readRange(first, count, into).ok()) {
                      failed_ = true;
                      return std::int64_t{0};
                  }
                  return count;
              },
              table.recordLength()) {}

    RecordBlocks(Reader reader, std::size_t recordLength)
        : reader_(std::move(reader)),
          length_(recordLength),
          perBlock_(static_cast<std::int64_t>(
              std::max<std::size_t>(kBlockBytes / std::max<std::size_t>(length_, 1), 1))) {}

    RecordBlocks(const RecordBlocks&) = delete;
    RecordBlocks& operator=(const RecordBlocks&) = delete;
    ~RecordBlocks() = default;

    std::size_t recordLength() const { return length_; }

    // Record n's stored bytes (deletion flag first), valid until the next call; nullptr past
    // the last record. A record outside the block held starts a new block there.
    const char* record(std::int64_t n) {
        if (n < first_ || n >= first_ + held_) {
            // Read over the block before: the buffer is cleared to zeros only once.
            block_.resize(static_cast<std::size_t>(perBlock_) * length_);
            first_ = n;
            held_ = n < 1 ? 0 : std::max<std::int64_t>(reader_(n, perBlock_, block_.data()), 0);
            if (held_ == 0) return nullptr;
        }
        return block_.data() + static_cast<std::size_t>(n - first_) * length_;
    }

    // Forgets the block held, so that the next record is read afresh (after a write, or after
    // a message during which anything may have changed).
    void forget() { held_ = 0; }

    // True when a read straight from the file failed.
    bool failed() const { return failed_; }

  private:
    static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    Reader reader_;
    std::size_t length_;
    std::int64_t perBlock_;
    std::string block_;
    std::int64_t first_ = 0;
    std::int64_t held_ = 0;
    bool failed_ = false;
};

}  // namespace qtc
