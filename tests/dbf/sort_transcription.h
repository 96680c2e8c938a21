#pragma once
// A plain recursive transcription of the table sort's quicksort, step for step, kept apart
// from the production code so tests can check that the production sort leaves records with
// equal keys in the very same order. Positions are 1-based as in the steps; `order` holds
// record indices at positions 1..n (order[0] unused) and `less` compares two record indices.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qtc::test {

inline void transcribedSort(std::vector<std::uint32_t>& order, long first, long last,
                            const std::function<bool(std::uint32_t, std::uint32_t)>& less) {
    for (;;) {
        // 1. p is a position; a swap through it changes the record it stands for.
        const long p = less(order[first], order[last]) ? last : first;
        // 2.
        long i = first;
        long j = last;
        for (;;) {
            // 3.
            while (i <= last && less(order[i], order[p])) ++i;
            // 4.
            while (j >= first && less(order[p], order[j])) --j;
            // 5.
            if (j < i) break;
            // 6.
            if (i < j) std::swap(order[i], order[j]);
            ++i;
            --j;
            // 7.
            if (j < i) break;
        }
        // 8.
        if (first < j) transcribedSort(order, first, j, less);
        // 9.
        if (i < last) {
            first = i;
            continue;
        }
        return;
    }
}

// Record indices 0..n-1 in the order the transcription leaves them.
inline std::vector<std::uint32_t> transcribedOrder(
    std::uint32_t n, const std::function<bool(std::uint32_t, std::uint32_t)>& less) {
    std::vector<std::uint32_t> order(n + 1);
    for (std::uint32_t k = 0; k < n; ++k) order[k + 1] = k;
    if (n >= 1) transcribedSort(order, 1, n, less);
    return {order.begin() + 1, order.end()};
}

}  // namespace qtc::test
