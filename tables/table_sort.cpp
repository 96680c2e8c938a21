#include "tables/table_sort.h"

#include <algorithm>
#include <utility>

namespace qtc {

namespace {

struct KeyRef {
    std::uint64_t word;  // 8 key bytes of the level being sorted, big-endian: integer order
                         // is byte order
    std::uint32_t index;
};

// Bytes 8*level .. 8*level+7 of a key, zero-padded past its end (every key has the same
// width, so the padding never decides).
std::uint64_t wordOf(const unsigned char* key, std::size_t width, std::size_t level) {
    const std::size_t from = 8 * level;
    const std::size_t n = std::min<std::size_t>(width - from, 8);
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | key[from + k];
    return v << (8 * (8 - n));
}

}  // namespace

std::vector<std::uint32_t> rankKeys(std::string_view keys, std::size_t keyWidth,
                                    std::size_t count) {
    std::vector<std::uint32_t> ranks(count, 0);
    if (count == 0 || keyWidth == 0) return ranks;
    const auto* base = reinterpret_cast<const unsigned char*>(keys.data());
    const std::size_t levels = (keyWidth + 7) / 8;

    // Sorted 8 bytes at a time: a run of refs whose words tie at one level is sorted by the
    // next 8 bytes, so the sort always compares integers held in the array itself. A ref that
    // starts a group of equal keys is marked; the marks give the ranks.
    std::vector<KeyRef> refs(count);
    for (std::size_t r = 0; r < count; ++r) {
        refs[r] = {wordOf(base + r * keyWidth, keyWidth, 0), static_cast<std::uint32_t>(r)};
    }
    std::vector<unsigned char> groupStart(count, 0);
    groupStart[0] = 1;
    struct Run {
        std::size_t begin, end, level;
    };
    std::vector<Run> pending{{0, count, 0}};
    while (!pending.empty()) {
        const Run run = pending.back();
        pending.pop_back();
        if (run.level > 0) {
            for (std::size_t k = run.begin; k < run.end; ++k) {
                refs[k].word =
                    wordOf(base + std::size_t{refs[k].index} * keyWidth, keyWidth, run.level);
            }
        }
        std::sort(refs.begin() + static_cast<std::ptrdiff_t>(run.begin),
                  refs.begin() + static_cast<std::ptrdiff_t>(run.end),
                  [](const KeyRef& a, const KeyRef& b) { return a.word < b.word; });
        std::size_t start = run.begin;
        for (std::size_t k = run.begin + 1; k <= run.end; ++k) {
            if (k < run.end && refs[k].word == refs[start].word) continue;
            groupStart[start] = 1;
            if (k - start > 1 && run.level + 1 < levels)
                pending.push_back({start, k, run.level + 1});
            start = k;
        }
    }
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && groupStart[k]) ++rank;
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
