#pragma once
// The ordering step of the table sort. The order of records with equal keys is decided by
// one particular quicksort, so the sort is done on ranks: a record's rank stands for its key
// (equal keys, equal ranks; a smaller key, a smaller rank) and the quicksort moves records by
// comparing ranks only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_reuse.h"

namespace qtc {

// Numbers the distinct values of one key of fixed width in the order they are first seen,
// through a hash table, so a table of a million records with a thousand names costs a
// thousand distinct values. ranks() then orders the distinct values (bytes compare unsigned).
class ValueNumbering {
  public:
    explicit ValueNumbering(std::size_t width);

    // The number of the value at `bytes` (width bytes), given anew when first seen.
    std::uint32_t number(const char* bytes) { return number(bytes, hashOf(bytes)); }
    // The same with the value's hash (hashOf) known.
    std::uint32_t number(const char* bytes, std::uint64_t hash);
    std::uint64_t hashOf(const char* bytes) const;
    // Hints for a caller that looks values up some records ahead: the memory the lookup of a
    // value of hash `hash` reads first (its slot), then the value that slot names. A table of
    // many distinct values misses the processor's caches on both; asked for early, the two
    // reads overlap with other work. Nothing changes.
    void prefetchSlot(std::uint64_t hash) const { prefetchLine(slots_.data() + (hash & mask_)); }
    void prefetchValue(std::uint64_t hash) const {
        const std::uint64_t slot = slots_[hash & mask_];
        if (slot != 0) {
            prefetchLine(values_.data() +
                         std::size_t{static_cast<std::uint32_t>(slot) - 1} * width_);
        }
    }
    // Room for `values` distinct values made at once (a hint: the table still grows past it).
    void expect(std::size_t values);
    // True when the value at `bytes` has a number.
    bool contains(const char* bytes) const;
    std::size_t size() const { return count_; }
    // The bytes of the value numbered n.
    const char* value(std::uint32_t n) const { return values_.data() + std::size_t{n} * width_; }
    std::size_t width() const { return width_; }
    // For each number, the rank of its value among the distinct values, dense from 0.
    std::vector<std::uint32_t> ranks() const;

  private:
    void grow();
    // The slots made `size` long (a power of two), every number kept.
    void rehash(std::size_t size);

    std::size_t width_;
    std::size_t count_ = 0;
    std::string values_;                // the distinct values, width_ bytes each, by number
    std::vector<std::uint64_t> slots_;  // (hash << 32) | (number + 1); 0 for an empty slot
    std::size_t mask_ = 0;
};

// Ranks of `count` keys of `keyWidth` bytes each, stored one after another in `keys`;
// keys compare as unsigned bytes. Ranks are dense from 0. Caller ensures count < 2^32.
std::vector<std::uint32_t> rankKeys(std::string_view keys, std::size_t keyWidth, std::size_t count);

// How the quicksort's scans are carried out; the order is the same for every setting (tests
// use extreme ones to drive the search tree into every corner).
struct QuicksortTuning {
    std::size_t linearSteps = 16;                  // records a scan walks before asking the tree
    std::size_t treeMinRange = 256;                // ranges smaller than this never use the tree
    std::size_t sortedLookingBeforeTree = 1;       // sorted-looking partitions in a row needed
                                                   // before a tree is built
    std::size_t threads = 0;                       // threads that share the ranges; 0: one per
                                                   // processor
    std::size_t shareFrom = std::size_t{1} << 15;  // ranges at least this long may go to
                                                   // another thread
};

// The order the table sort's quicksort leaves records in: element k is the index (into
// `ranks`) of the record that ends at position k. Uses O(log n) stack whatever the input,
// and O(n log n) time on sorted and reverse-sorted input too.
// The same steps on slots that hold (rank << 32) | record index, sorted in place.
void quicksortSlots(std::vector<std::uint64_t>& slots, const QuicksortTuning& tuning = {});

std::vector<std::uint32_t> quicksortOrder(const std::vector<std::uint32_t>& ranks,
                                          const QuicksortTuning& tuning = {});

}  // namespace qtc
