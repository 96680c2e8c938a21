#pragma once
// The stored bytes of a table's records, read in blocks of about 256 KiB for readers that pass
// over many records: a field is then a view into the block (its bytes at the field's offset)
// instead of a value built per record. The table's position is never moved.

#include <algorithm>
#include <cstdint>
#include <string>

#include "tables/engine.h"
#include "tables/field_desc.h"

namespace qtc {

class RecordBlocks {
  public:
    RecordBlocks(Engine& e, int area)
        : e_(e),
          area_(area),
          length_(recordLengthOf(e.fields(area))),
          perBlock_(static_cast<std::int64_t>(
              std::max<std::size_t>(kBlockBytes / std::max<std::size_t>(length_, 1), 1))) {}

    std::size_t recordLength() const { return length_; }

    // Record n's stored bytes (deletion flag first), valid until the next call; nullptr past
    // the last record. A record outside the block held starts a new block there.
    const char* record(std::int64_t n) {
        if (n < first_ || n >= first_ + held_) {
            block_.clear();
            first_ = n;
            held_ =
                n < 1 ? 0 : std::max<std::int64_t>(e_.readRecords(area_, n, perBlock_, block_), 0);
            if (held_ == 0) return nullptr;
        }
        return block_.data() + static_cast<std::size_t>(n - first_) * length_;
    }

    // Forgets the block held, so that the next record is read afresh (after a write, or after
    // a message during which anything may have changed).
    void forget() { held_ = 0; }

  private:
    static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    Engine& e_;
    int area_;
    std::size_t length_;
    std::int64_t perBlock_;
    std::string block_;
    std::int64_t first_ = 0;
    std::int64_t held_ = 0;
};

}  // namespace qtc
