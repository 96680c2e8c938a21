#pragma once
// The ordering step of the table sort. The order of records with equal keys is decided by
// one particular quicksort, so the sort is done on ranks: a record's rank stands for its key
// (equal keys, equal ranks; a smaller key, a smaller rank) and the quicksort moves records by
// comparing ranks only.

#include <cstdint>
#include <string_view>
#include <vector>

namespace qtc {

// Ranks of `count` keys of `keyWidth` bytes each, stored one after another in `keys`;
// keys compare as unsigned bytes. Ranks are dense from 0. Caller ensures count < 2^32.
std::vector<std::uint32_t> rankKeys(std::string_view keys, std::size_t keyWidth, std::size_t count);

// How the quicksort's scans are carried out; the order is the same for every setting (tests
// use extreme ones to drive the search tree into every corner).
struct QuicksortTuning {
    std::size_t linearSteps = 16;             // records a scan walks before asking the tree
    std::size_t treeMinRange = 256;           // ranges smaller than this never use the tree
    std::size_t sortedLookingBeforeTree = 1;  // sorted-looking partitions in a row needed
                                              // before a tree is built
};

// The order the table sort's quicksort leaves records in: element k is the index (into
// `ranks`) of the record that ends at position k. Uses O(log n) stack whatever the input,
// and O(n log n) time on sorted and reverse-sorted input too.
std::vector<std::uint32_t> quicksortOrder(const std::vector<std::uint32_t>& ranks,
                                          const QuicksortTuning& tuning = {});

}  // namespace qtc
