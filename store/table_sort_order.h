#pragma once
// The order the table sort gives records, for a backend that sorts shifts without writing a
// table: ties between equal keys are settled by the table sort's own quicksort, so every
// backend lists shifts of equal name and date in one order.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/table_sort.h"

namespace qtc {

// `keys` holds `count` keys of `width` bytes each, in record order, each the stored bytes the
// table sort compares (unsigned). Element k is the index of the record that the table sort puts
// at place k.
inline std::vector<std::uint32_t> tableSortOrder(std::string_view keys, std::size_t width,
                                                 std::size_t count) {
    return quicksortOrder(rankKeys(keys, width, count));
}

// Puts `items` in `order` (as tableSortOrder gives it) in place, so that a million records are
// never held twice.
template <typename T>
void arrangeInOrder(std::vector<T>& items, const std::vector<std::uint32_t>& order) {
    std::vector<bool> placed(items.size(), false);
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (placed[start]) continue;
        // Each cycle of the permutation: place k takes the item at order[k].
        T held = std::move(items[start]);
        std::size_t k = start;
        while (order[k] != start) {
            items[k] = std::move(items[order[k]]);
            placed[k] = true;
            k = order[k];
        }
        items[k] = std::move(held);
        placed[k] = true;
    }
}

}  // namespace qtc
