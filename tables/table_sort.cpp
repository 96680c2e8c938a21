#include "tables/table_sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qtc {

namespace {

struct KeyRef {
    std::uint64_t prefix;  // first 8 key bytes, big-endian, so integer order is byte order
    std::uint32_t index;
};

std::uint64_t prefixOf(const unsigned char* key, std::size_t width) {
    std::uint64_t v = 0;
    const std::size_t n = std::min<std::size_t>(width, 8);
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | key[k];
    return v << (8 * (8 - n));
}

}  // namespace

std::vector<std::uint32_t> rankKeys(std::string_view keys, std::size_t keyWidth,
                                    std::size_t count) {
    const auto* base = reinterpret_cast<const unsigned char*>(keys.data());
    std::vector<KeyRef> refs(count);
    for (std::size_t r = 0; r < count; ++r) {
        refs[r] = {prefixOf(base + r * keyWidth, keyWidth), static_cast<std::uint32_t>(r)};
    }
    // Most comparisons end on the prefix, which sits in the array being sorted; only ties
    // look at the rest of the key.
    const std::size_t restWidth = keyWidth > 8 ? keyWidth - 8 : 0;
    auto restCompare = [&](std::uint32_t a, std::uint32_t b) {
        if (restWidth == 0) return 0;
        return std::memcmp(base + std::size_t{a} * keyWidth + 8,
                           base + std::size_t{b} * keyWidth + 8, restWidth);
    };
    std::sort(refs.begin(), refs.end(), [&](const KeyRef& a, const KeyRef& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return restCompare(a.index, b.index) < 0;
    });
    std::vector<std::uint32_t> ranks(count);
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && (refs[k].prefix != refs[k - 1].prefix ||
                      restCompare(refs[k].index, refs[k - 1].index) != 0)) {
            ++rank;
        }
        ranks[refs[k].index] = rank;
    }
    return ranks;
}

namespace {

// Each slot holds (rank << 32) | record index; only the rank part is compared.
inline std::uint32_t rankOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

void quicksort(std::vector<std::uint64_t>& a, std::int64_t first0, std::int64_t last0) {
    // The two ranges a partition leaves are disjoint and sorted independently, so their
    // order of processing does not change the result: the smaller one is done first and the
    // larger one waits on the stack, which keeps the stack to O(log n) entries.
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    pending.emplace_back(first0, last0);
    while (!pending.empty()) {
        auto [first, last] = pending.back();
        pending.pop_back();
        while (first < last) {
            const std::int64_t p = rankOf(a[first]) < rankOf(a[last]) ? last : first;
            std::int64_t i = first;
            std::int64_t j = last;
            for (;;) {
                // The pivot is a position: after a swap through p its new record counts.
                const std::uint32_t pivot = rankOf(a[p]);
                while (i <= last && rankOf(a[i]) < pivot) ++i;
                while (j >= first && pivot < rankOf(a[j])) --j;
                if (j < i) break;
                if (i < j) std::swap(a[i], a[j]);
                ++i;
                --j;
                if (j < i) break;
            }
            const bool left = first < j;
            const bool right = i < last;
            if (left && right) {
                if (j - first < last - i) {
                    pending.emplace_back(i, last);
                    last = j;
                } else {
                    pending.emplace_back(first, j);
                    first = i;
                }
            } else if (left) {
                last = j;
            } else if (right) {
                first = i;
            } else {
                break;
            }
        }
    }
}

}  // namespace

std::vector<std::uint32_t> quicksortOrder(const std::vector<std::uint32_t>& ranks) {
    const std::size_t n = ranks.size();
    std::vector<std::uint64_t> slots(n);
    for (std::size_t k = 0; k < n; ++k) {
        slots[k] = (std::uint64_t{ranks[k]} << 32) | static_cast<std::uint32_t>(k);
    }
    if (n >= 2) quicksort(slots, 0, static_cast<std::int64_t>(n) - 1);
    std::vector<std::uint32_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(slots[k]);
    return order;
}

}  // namespace qtc
