#include "tables/table_sort.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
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

// Minimum and maximum rank over positions, so a quicksort scan that would walk over many
// records finds where it stops in O(log n): on already sorted input each partition would
// otherwise walk its whole range, n^2/2 steps in all.
//
// Every node always equals the minimum and maximum of its two children. The leaves of a
// position mirror its record only where the tree was built or kept up to date; queries look
// only at such positions (see the quicksort below), so stale leaves elsewhere do no harm.
class RankTree {
  public:
    explicit RankTree(std::size_t positions) {
        while (leaves_ < positions) leaves_ <<= 1;
        max_.assign(2 * leaves_, 0);
        min_.assign(2 * leaves_, UINT32_MAX);
    }

    // Leaves lo..hi from the slots, and every node above them.
    void build(const std::vector<std::uint64_t>& slots, std::int64_t lo, std::int64_t hi) {
        auto from = leaves_ + static_cast<std::size_t>(lo);
        auto to = leaves_ + static_cast<std::size_t>(hi);
        for (std::size_t x = from; x <= to; ++x) max_[x] = min_[x] = rankOf(slots[x - leaves_]);
        for (from >>= 1, to >>= 1; from >= 1; from >>= 1, to >>= 1) {
            for (std::size_t x = from; x <= to; ++x) pull(x);
        }
    }

    void set(std::int64_t pos, std::uint32_t rank) {
        std::size_t x = leaves_ + static_cast<std::size_t>(pos);
        max_[x] = min_[x] = rank;
        for (x >>= 1; x >= 1; x >>= 1) {
            if (!pull(x)) break;  // an unchanged node leaves everything above it unchanged
        }
    }

    // First position q in [from, to] with rank(q) >= r, or to + 1. Only positions from
    // `from` rightwards are looked at, leftmost first, and a match past `to` answers "none";
    // so only the leaves of [from, to] need to be current.
    std::int64_t firstAtLeast(std::int64_t from, std::int64_t to, std::uint32_t r) const {
        std::size_t x = leaves_ + static_cast<std::size_t>(from);
        while (max_[x] < r) {
            while (x > 1 && (x & 1) != 0) x >>= 1;  // a right child: its parent ends here too
            if (x == 1) return to + 1;
            ++x;  // the subtree just right of everything looked at so far
        }
        while (x < leaves_) {
            x <<= 1;
            if (max_[x] < r) ++x;
        }
        const auto q = static_cast<std::int64_t>(x - leaves_);
        return q <= to ? q : to + 1;
    }

    // Last position q in [from, to] with rank(q) <= r, or from - 1; the mirror image.
    std::int64_t lastAtMost(std::int64_t from, std::int64_t to, std::uint32_t r) const {
        std::size_t x = leaves_ + static_cast<std::size_t>(to);
        while (min_[x] > r) {
            while (x > 1 && (x & 1) == 0) x >>= 1;  // a left child: its parent starts here too
            if (x == 1) return from - 1;
            --x;
        }
        while (x < leaves_) {
            x = 2 * x + 1;
            if (min_[x] > r) --x;
        }
        const auto q = static_cast<std::int64_t>(x - leaves_);
        return q >= from ? q : from - 1;
    }

  private:
    // Recomputes node x from its children; true when it changed.
    bool pull(std::size_t x) {
        const std::uint32_t hi = std::max(max_[2 * x], max_[2 * x + 1]);
        const std::uint32_t lo = std::min(min_[2 * x], min_[2 * x + 1]);
        if (hi == max_[x] && lo == min_[x]) return false;
        max_[x] = hi;
        min_[x] = lo;
        return true;
    }

    std::size_t leaves_ = 1;
    std::vector<std::uint32_t> max_, min_;  // node x has children 2x and 2x+1; the leaf of
                                            // position q is node leaves_ + q
};

// The quicksort's steps on the slots, with the search tree standing in for long scans.
//
// Ranges are nested or disjoint, and a range is entered only after every range it does not
// contain has been finished for good or is still waiting, untouched. The tree is kept current
// for one range V: built over a range when one of its scans runs long, then kept up to date
// by every swap made while partitioning a range inside V. Ranges smaller than treeMinRange
// never use the tree and need not update it: nothing visited later overlaps them.
//
// On unsorted data the tree costs more than it saves (the moving pivot makes long scans
// common there too, but not partition after partition), so it is built only in a chain of
// partitions that look sorted: a scan covered half the range and the split was lopsided. The
// larger side continues the chain; once a partition in the chain stops looking sorted, or
// the work moves out of V, V is given up.
void quicksort(std::vector<std::uint64_t>& a, const QuicksortTuning& tuning) {
    const auto steps = static_cast<std::int64_t>(tuning.linearSteps);
    const auto treeMin = static_cast<std::int64_t>(std::max<std::size_t>(tuning.treeMinRange, 2));
    const auto chainNeeded = static_cast<int>(tuning.sortedLookingBeforeTree);
    std::unique_ptr<RankTree> tree;
    std::int64_t validFirst = 0;
    std::int64_t validLast = -1;  // V; empty when validLast < validFirst

    // The two ranges a partition leaves are disjoint and sorted independently, so their
    // order of processing does not change the result: the smaller one is done first and the
    // larger one waits on the stack, which keeps the stack to O(log n) entries.
    struct Range {
        std::int64_t first, last;
        int chain;  // sorted-looking partitions in a row that led to this range
    };
    std::vector<Range> pending;
    pending.push_back({0, static_cast<std::int64_t>(a.size()) - 1, 0});
    while (!pending.empty()) {
        // Plain variables, not a structured binding: the lambdas below capture them.
        std::int64_t first = pending.back().first;
        std::int64_t last = pending.back().last;
        int chain = pending.back().chain;
        pending.pop_back();
        while (first < last) {
            const std::int64_t size = last - first + 1;
            const bool large = size >= treeMin;
            bool treeOn = large && validFirst <= first && last <= validLast;
            if (large && !treeOn) validLast = validFirst - 1;
            const bool mayBuild = large && chain >= chainNeeded;
            // Records walked one by one before the tree answers: a few when it is current,
            // half the range before one is built, the whole range when none may be.
            auto scanLimit = [&] {
                return treeOn ? steps : (mayBuild ? std::max(steps, size / 2) : size + 1);
            };
            auto useTree = [&] {
                if (treeOn) return;
                if (!tree) tree = std::make_unique<RankTree>(a.size());
                tree->build(a, first, last);
                validFirst = first;
                validLast = last;
                treeOn = true;
            };

            const std::int64_t p = rankOf(a[first]) < rankOf(a[last]) ? last : first;
            std::int64_t i = first;
            std::int64_t j = last;
            std::int64_t longest = 0;  // the longest stretch one scan covered
            for (;;) {
                // The pivot is a position: after a swap through p its new record counts.
                const std::uint32_t pivot = rankOf(a[p]);
                // While the record at i is less than the pivot, increase i.
                const std::int64_t iFrom = i;
                const std::int64_t iStop = std::min(last + 1, i + scanLimit());
                while (i < iStop && rankOf(a[i]) < pivot) ++i;
                if (i == iStop && i <= last) {
                    useTree();
                    i = tree->firstAtLeast(i, last, pivot);
                }
                longest = std::max(longest, i - iFrom);
                // While the pivot is less than the record at j, decrease j.
                const std::int64_t jFrom = j;
                const std::int64_t jStop = std::max(first - 1, j - scanLimit());
                while (j > jStop && pivot < rankOf(a[j])) --j;
                if (j == jStop && j >= first) {
                    useTree();
                    j = tree->lastAtMost(first, j, pivot);
                }
                longest = std::max(longest, jFrom - j);
                if (j < i) break;
                if (i < j) {
                    std::swap(a[i], a[j]);
                    if (treeOn && rankOf(a[i]) != rankOf(a[j])) {
                        tree->set(i, rankOf(a[i]));
                        tree->set(j, rankOf(a[j]));
                    }
                }
                ++i;
                --j;
                if (j < i) break;
            }
            // Both scans stop at the pivot's position at the latest, so every partition
            // leaves ranges smaller than its own; anything else would loop for ever.
            if (j >= last || i <= first) throw std::logic_error("quicksort made no progress");

            const std::int64_t leftSize = std::max<std::int64_t>(j - first + 1, 0);
            const std::int64_t rightSize = std::max<std::int64_t>(last - i + 1, 0);
            const bool sortedLooking =
                longest >= size / 2 && std::min(leftSize, rightSize) < size / 8;
            if (treeOn && chain >= chainNeeded && !sortedLooking) validLast = validFirst - 1;
            const int nextChain = sortedLooking ? chain + 1 : 0;

            const bool left = first < j;
            const bool right = i < last;
            if (left && right) {
                if (j - first < last - i) {
                    pending.push_back({i, last, nextChain});
                    last = j;
                } else {
                    pending.push_back({first, j, nextChain});
                    first = i;
                }
                chain = 0;
            } else if (left) {
                last = j;
                chain = nextChain;
            } else if (right) {
                first = i;
                chain = nextChain;
            } else {
                break;
            }
        }
    }
}

}  // namespace

std::vector<std::uint32_t> quicksortOrder(const std::vector<std::uint32_t>& ranks,
                                          const QuicksortTuning& tuning) {
    const std::size_t n = ranks.size();
    std::vector<std::uint64_t> slots(n);
    for (std::size_t k = 0; k < n; ++k) {
        slots[k] = (std::uint64_t{ranks[k]} << 32) | static_cast<std::uint32_t>(k);
    }
    if (n >= 2) quicksort(slots, tuning);
    std::vector<std::uint32_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(slots[k]);
    return order;
}

}  // namespace qtc
