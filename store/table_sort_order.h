#pragma once
// The order the table sort gives records, for a backend that sorts shifts without writing a
// table: ties between equal keys are settled by the table sort's own quicksort, so every
// backend lists shifts of equal name and date in one order.

#include <cstdint>
#include <string_view>
#include <vector>

#include "dbf/table_sort.h"

namespace qtc {

// `keys` holds `count` keys of `width` bytes each, in record order, each the stored bytes the
// table sort compares (unsigned). Element k is the index of the record that the table sort puts
// at place k.
inline std::vector<std::uint32_t> tableSortOrder(std::string_view keys, std::size_t width,
                                                 std::size_t count) {
    return quicksortOrder(rankKeys(keys, width, count));
}

}  // namespace qtc
