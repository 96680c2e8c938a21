#pragma once
// Field names to indexes for a table's fields, answering as a scan in field order comparing
// upper-cased names would, without allocating. Readers mostly ask for the fields in the same
// order record after record, so the field after the last one found is tried first, against
// the name's bytes as given (upper case, the usual spelling, matches at once); anything else
// goes through a hash table (open addressing, power-of-two size, at most half full).
// find() is in line: it is on the path of every field read.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/field_text.h"
#include "dbf/field_desc.h"

namespace qtc {

namespace namekey {

inline constexpr std::size_t kMaxLength = 10;  // a field name in use

// A field name of 1 to 10 bytes as two words: its bytes, zero-padded, first byte lowest, and
// its length in the top byte. Stored names hold no zero bytes, so equal keys mean equal names;
// {0, 0} is the key of no name.
struct NameKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const NameKey&) const = default;
};

// Loads with the first byte lowest, whatever the machine's byte order.
inline std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
inline std::uint64_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline std::uint64_t byteAt(const char* p, std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
}

// The key of the n bytes at p (n in 1..10) as they are, read with loads inside them only:
// short names by two overlapping loads, whose common bytes are the same.
[[gnu::always_inline]] inline NameKey gatherName(const char* p, std::size_t n) {
    NameKey k;
    if (n >= 8) {
        k.low = load64(p);
        if (n > 8) k.high = byteAt(p + 8, 0) | (n > 9 ? byteAt(p + 8, 1) : 0);
    } else if (n >= 4) {
        k.low = load32(p) | (load32(p + n - 4) << (8 * (n - 4)));
    } else {
        k.low = byteAt(p, 0) | byteAt(p, n / 2) | byteAt(p, n - 1);
    }
    k.high |= std::uint64_t{n} << 56;
    return k;
}

// Upper-cases the ASCII letters among eight bytes at once: a byte below 0x80 whose value is
// 'a'..'z' loses 0x20, every other byte stays. Per byte, the sums of its low seven bits with
// 0x1F and 0x05 reach 0x80 exactly from 'a' and from past 'z', and never carry out.
inline std::uint64_t upperAscii8(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    const std::uint64_t low7 = x & ~kHigh;
    const std::uint64_t fromA = low7 + kOnes * (0x80 - 'a');
    const std::uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~pastZ & ~x & kHigh;
    return x ^ (lower >> 2);
}

// The upper-case key of `name` without its trailing blanks; false when that is empty or too
// long to name a field.
inline bool nameKey(std::string_view name, NameKey* key) {
    name = trimRight(name);
    if (name.empty() || name.size() > kMaxLength) return false;
    const NameKey k = gatherName(name.data(), name.size());
    key->low = upperAscii8(k.low);
    key->high = upperAscii8(k.high);  // the length byte, at most 10, is no letter
    return true;
}

inline std::size_t keyHash(const NameKey& k) {
    const std::uint64_t h = (k.low ^ (k.high * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    return static_cast<std::size_t>(h >> 32);
}

}  // namespace namekey

class FieldLookup {
  public:
    explicit FieldLookup(const std::vector<FieldDesc>& fields);

    // Index of the field named `name` (any case, trailing blanks ignored), or -1.
    int find(std::string_view name) const {
        const std::size_t n = name.size();
        if (n - 1 < namekey::kMaxLength && namekey::gatherName(name.data(), n) == keys_[next_]) {
            return found(next_);
        }
        namekey::NameKey key;
        if (!namekey::nameKey(name, &key)) return -1;
        for (std::size_t s = namekey::keyHash(key) & mask_;; s = (s + 1) & mask_) {
            const int i = slots_[s];
            if (i < 0) return -1;
            const auto at = static_cast<std::size_t>(i);
            if (keys_[at] == key) return found(at);
        }
    }

  private:
    int found(std::size_t i) const {
        next_ = i + 1 < keys_.size() ? i + 1 : 0;
        return static_cast<int>(i);
    }

    std::vector<namekey::NameKey> keys_;  // by field index; {0, 0} for a repeated name
    std::vector<int> slots_;              // field index or -1
    std::size_t mask_ = 0;
    mutable std::size_t next_ = 0;  // the field tried first
};

}  // namespace qtc
