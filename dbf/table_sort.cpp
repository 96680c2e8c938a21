#include "dbf/table_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "base/memory_reuse.h"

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
    if constexpr (std::endian::native == std::endian::little) {
        if (from + 8 <= width) {
            std::uint64_t v;
            std::memcpy(&v, key + from, 8);
            return __builtin_bswap64(v);
        }
    }
    const std::size_t n = std::min<std::size_t>(width - from, 8);
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | key[from + k];
    return v << (8 * (8 - n));
}

// Sorts refs[begin, end) by word. A long range is sorted a byte at a time from the lowest
// (each pass stable, a pass skipped where every word holds the same byte there): a hundred
// thousand distinct names take eight linear passes instead of two million compares.
void sortByWord(std::vector<KeyRef>& refs, std::size_t begin, std::size_t end,
                std::vector<KeyRef>& scratch) {
    const std::size_t n = end - begin;
    constexpr std::size_t kRadixFrom = 4096;
    if (n < kRadixFrom) {
        std::sort(refs.begin() + static_cast<std::ptrdiff_t>(begin),
                  refs.begin() + static_cast<std::ptrdiff_t>(end),
                  [](const KeyRef& a, const KeyRef& b) { return a.word < b.word; });
        return;
    }
    std::vector<std::array<std::uint32_t, 256>> counts(8);
    for (auto& c : counts) c.fill(0);
    for (std::size_t k = begin; k < end; ++k) {
        const std::uint64_t w = refs[k].word;
        for (std::size_t b = 0; b < 8; ++b) ++counts[b][(w >> (8 * b)) & 0xFF];
    }
    scratch.resize(n);
    KeyRef* from = refs.data() + begin;
    KeyRef* to = scratch.data();
    for (std::size_t b = 0; b < 8; ++b) {
        std::array<std::uint32_t, 256>& c = counts[b];
        if (std::find(c.begin(), c.end(), static_cast<std::uint32_t>(n)) != c.end()) continue;
        std::uint32_t at = 0;
        for (std::uint32_t& slot : c) {
            const std::uint32_t here = slot;
            slot = at;
            at += here;
        }
        for (std::size_t k = 0; k < n; ++k) to[c[(from[k].word >> (8 * b)) & 0xFF]++] = from[k];
        std::swap(from, to);
    }
    if (from != refs.data() + begin) std::copy(from, from + n, refs.data() + begin);
}

}  // namespace

namespace {

std::uint64_t hashBytes(const char* p, std::size_t n) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = n * kMul;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + k, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 32;
    }
    if (k < n) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + k, n - k);
        h = (h ^ w) * kMul;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// Whether the n bytes at a and b are equal, compared a word at a time in line: a value is
// compared once per record, and a call to memcmp for 30 bytes costs more than the compare.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n < 8) return std::memcmp(a, b, n) == 0;
    std::uint64_t x = 0, y = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) return false;
    }
    if (k == n) return true;
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
}

}  // namespace

ValueNumbering::ValueNumbering(std::size_t width) : width_(width), slots_(256, 0), mask_(255) {}

std::uint64_t ValueNumbering::hashOf(const char* bytes) const { return hashBytes(bytes, width_); }

std::uint32_t ValueNumbering::number(const char* bytes, std::uint64_t h) {
    const std::uint64_t tag = h << 32;
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) {
            const auto n = static_cast<std::uint32_t>(count_);
            slots_[at] = tag | (std::uint64_t{n} + 1);
            values_.append(bytes, width_);
            if (++count_ * 2 > slots_.size()) grow();
            return n;
        }
        if ((slot >> 32) == (tag >> 32)) {
            const auto n = static_cast<std::uint32_t>(slot) - 1;
            if (sameBytes(values_.data() + std::size_t{n} * width_, bytes, width_)) return n;
        }
    }
}

bool ValueNumbering::contains(const char* bytes) const {
    const std::uint64_t h = hashBytes(bytes, width_);
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) return false;
        if ((slot >> 32) == (h & 0xFFFFFFFFu)) {
            const auto n = static_cast<std::uint32_t>(slot) - 1;
            if (sameBytes(values_.data() + std::size_t{n} * width_, bytes, width_)) {
                return true;
            }
        }
    }
}

void ValueNumbering::expect(std::size_t values) {
    std::size_t size = slots_.size();
    while (size < 2 * values + 2) size *= 2;
    if (size > slots_.size()) rehash(size);
    if (values * width_ > values_.capacity()) {
        values_.reserve(values * width_);
        preferHugePages(values_.data() + values_.size(), values_.capacity() - values_.size());
    }
}

void ValueNumbering::grow() { rehash(slots_.size() * 2); }

void ValueNumbering::rehash(std::size_t size) {
    std::vector<std::uint64_t> old;
    reserveInHugePages(old, size);
    old.assign(size, 0);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t at = (slot >> 32) & mask_;
        while (slots_[at] != 0) at = (at + 1) & mask_;
        slots_[at] = slot;
    }
}

std::vector<std::uint32_t> ValueNumbering::ranks() const {
    return rankKeys(values_, width_, count_);
}

// Keys from this many on have the ties of their first 8 bytes sorted in two halves.
constexpr std::size_t kTiesInTwoFrom = std::size_t{1} << 15;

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
    // Sorts one run, marks its groups of equal words and puts those of more than one key
    // (with bytes still to compare) into `pending`.
    const auto sortRun = [&](const Run& run, std::vector<Run>& pending,
                             std::vector<KeyRef>& scratch) {
        if (run.level > 0) {
            for (std::size_t k = run.begin; k < run.end; ++k) {
                refs[k].word =
                    wordOf(base + std::size_t{refs[k].index} * keyWidth, keyWidth, run.level);
            }
        }
        sortByWord(refs, run.begin, run.end, scratch);
        std::size_t start = run.begin;
        for (std::size_t k = run.begin + 1; k <= run.end; ++k) {
            if (k < run.end && refs[k].word == refs[start].word) continue;
            groupStart[start] = 1;
            if (k - start > 1 && run.level + 1 < levels)
                pending.push_back({start, k, run.level + 1});
            start = k;
        }
    };
    // Sorts the runs of `pending` and every run of ties they give.
    const auto drain = [&](std::vector<Run>& pending) {
        std::vector<KeyRef> scratch;
        while (!pending.empty()) {
            const Run run = pending.back();
            pending.pop_back();
            sortRun(run, pending, scratch);
        }
    };
    std::vector<Run> pending;
    {
        std::vector<KeyRef> scratch;
        sortRun({0, count, 0}, pending, scratch);
    }
    // The runs are disjoint: with many keys, the later half of the ties the first 8 bytes leave
    // is sorted on another thread where there is one.
    std::vector<Run> later;
    if (count >= kTiesInTwoFrom && pending.size() >= 2 && std::thread::hardware_concurrency() > 1) {
        const auto half = static_cast<std::ptrdiff_t>(pending.size() / 2);
        later.assign(pending.begin() + half, pending.end());
        pending.resize(static_cast<std::size_t>(half));
    }
    std::exception_ptr failed;
    {
        std::jthread other;
        if (!later.empty()) {
            try {
                other = std::jthread([&] {
                    try {
                        drain(later);
                    } catch (...) {
                        failed = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                // no second thread: this one sorts that half too
                pending.insert(pending.end(), later.begin(), later.end());
                later.clear();
            }
        }
        drain(pending);
    }
    if (failed) std::rethrow_exception(failed);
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
    // Covers positions lo..hi, built from the slots; sized to that range alone, so the
    // sorted-looking ranges deep in the sort cost what they cover, not the whole table.
    void cover(const std::vector<std::uint64_t>& slots, std::int64_t lo, std::int64_t hi) {
        base_ = lo;
        const auto positions = static_cast<std::size_t>(hi - lo + 1);
        leaves_ = 1;
        while (leaves_ < positions) leaves_ <<= 1;
        max_.assign(2 * leaves_, 0);
        min_.assign(2 * leaves_, UINT32_MAX);
        for (std::size_t q = 0; q < positions; ++q) {
            max_[leaves_ + q] = min_[leaves_ + q] = rankOf(slots[static_cast<std::size_t>(lo) + q]);
        }
        for (std::size_t x = leaves_ - 1; x >= 1; --x) pull(x);
    }

    void set(std::int64_t pos, std::uint32_t rank) {
        std::size_t x = leaf(pos);
        max_[x] = min_[x] = rank;
        for (x >>= 1; x >= 1; x >>= 1) {
            if (!pull(x)) break;  // an unchanged node leaves everything above it unchanged
        }
    }

    // First position q in [from, to] with rank(q) >= r, or to + 1. Only positions from
    // `from` rightwards are looked at, leftmost first, and a match past `to` answers "none";
    // so only the leaves of [from, to] need to be current.
    std::int64_t firstAtLeast(std::int64_t from, std::int64_t to, std::uint32_t r) const {
        std::size_t x = leaf(from);
        while (max_[x] < r) {
            while (x > 1 && (x & 1) != 0) x >>= 1;  // a right child: its parent ends here too
            if (x == 1) return to + 1;
            ++x;  // the subtree just right of everything looked at so far
        }
        while (x < leaves_) {
            x <<= 1;
            if (max_[x] < r) ++x;
        }
        const std::int64_t q = position(x);
        return q <= to ? q : to + 1;
    }

    // Last position q in [from, to] with rank(q) <= r, or from - 1; the mirror image.
    std::int64_t lastAtMost(std::int64_t from, std::int64_t to, std::uint32_t r) const {
        std::size_t x = leaf(to);
        while (min_[x] > r) {
            while (x > 1 && (x & 1) == 0) x >>= 1;  // a left child: its parent starts here too
            if (x == 1) return from - 1;
            --x;
        }
        while (x < leaves_) {
            x = 2 * x + 1;
            if (min_[x] > r) --x;
        }
        const std::int64_t q = position(x);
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

    std::size_t leaf(std::int64_t pos) const {
        return leaves_ + static_cast<std::size_t>(pos - base_);
    }
    std::int64_t position(std::size_t x) const {
        return base_ + static_cast<std::int64_t>(x - leaves_);
    }

    std::int64_t base_ = 0;  // the first position covered
    std::size_t leaves_ = 1;
    std::vector<std::uint32_t> max_, min_;  // node x has children 2x and 2x+1; the leaf of
                                            // position q is node leaves_ + q - base_
};

// A range of positions still to sort.
struct Range {
    std::int64_t first, last;
    int chain;  // sorted-looking partitions in a row that led to this range
};

// Ranges waiting for any of the threads of one sort. A thread takes one, sorts it (putting
// large parts back here) and takes the next; all is done when none waits and no thread is
// busy. The first failure of any thread ends the others' work and is raised by the caller.
class SharedRanges {
  public:
    explicit SharedRanges(Range whole) : waiting_{whole} {}

    void put(const Range& r) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(r);
        }
        changed_.notify_one();
    }

    // The next range for a thread that has finished its last one (if any); nullopt when all
    // is done or a thread failed.
    std::optional<Range> take(bool finishedOne) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finishedOne) --busy_;
        changed_.wait(lock, [this] { return failure_ || !waiting_.empty() || busy_ == 0; });
        if (failure_ || waiting_.empty()) {
            changed_.notify_all();
            return std::nullopt;
        }
        const Range r = waiting_.back();
        waiting_.pop_back();
        ++busy_;
        return r;
    }

    void fail(std::exception_ptr failure) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::move(failure);
            --busy_;
        }
        changed_.notify_all();
    }

    std::exception_ptr failure() const { return failure_; }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Range> waiting_;
    int busy_ = 0;
    std::exception_ptr failure_;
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
class Quicksort {
  public:
    Quicksort(std::vector<std::uint64_t>& slots, const QuicksortTuning& tuning)
        : a_(slots),
          shareFrom_(static_cast<std::int64_t>(std::max<std::size_t>(tuning.shareFrom, 2))),
          steps_(static_cast<std::int64_t>(tuning.linearSteps)),
          treeMin_(static_cast<std::int64_t>(std::max<std::size_t>(tuning.treeMinRange, 2))),
          chainNeeded_(static_cast<int>(tuning.sortedLookingBeforeTree)) {}

    // The two ranges a partition leaves are disjoint and sorted independently, so their
    // order of processing does not change the result: the smaller one is done first and the
    // larger one waits on the stack, which keeps the stack to O(log n) entries. With `shared`,
    // a large waiting range goes there instead, for whichever thread is free.
    void run(Range whole, SharedRanges* shared = nullptr) {
        shared_ = shared;
        // A range from elsewhere may have been changed by another thread: the tree, whatever
        // it covered, is current no more.
        validLast_ = validFirst_ - 1;
        std::vector<Range> pending{whole};
        while (!pending.empty()) {
            Range r = pending.back();
            pending.pop_back();
            while (r.first < r.last && partitionOnce(r, pending)) {
            }
        }
    }

  private:
    void wait(std::vector<Range>& pending, const Range& r) {
        if (shared_ != nullptr && r.last - r.first + 1 >= shareFrom_) {
            shared_->put(r);
        } else {
            pending.push_back(r);
        }
    }

    // The range being partitioned and how its scans may use the tree.
    struct Part {
        std::int64_t first, last, size;
        bool mayBuild;  // a long scan may build the tree over this range
        bool treeOn;    // the tree is current over this range
    };

    // Where the scans of a partition crossed, and the longest stretch one scan covered.
    struct Split {
        std::int64_t i, j, longest;
    };

    // Partitions `r` and narrows it to the side to go on with, pushing the other side when
    // both remain; false when neither does.
    bool partitionOnce(Range& r, std::vector<Range>& pending) {
        Part part{r.first, r.last, r.last - r.first + 1, false, false};
        const bool large = part.size >= treeMin_;
        part.treeOn = large && validFirst_ <= r.first && r.last <= validLast_;
        if (large && !part.treeOn) validLast_ = validFirst_ - 1;
        part.mayBuild = large && r.chain >= chainNeeded_;

        const Split s = partition(part);
        // Both scans stop at the pivot's position at the latest, so every partition leaves
        // ranges smaller than its own; anything else would loop for ever.
        if (s.j >= r.last || s.i <= r.first) throw std::logic_error("quicksort made no progress");

        const std::int64_t leftSize = std::max<std::int64_t>(s.j - r.first + 1, 0);
        const std::int64_t rightSize = std::max<std::int64_t>(r.last - s.i + 1, 0);
        const bool sortedLooking =
            s.longest >= part.size / 2 && std::min(leftSize, rightSize) < part.size / 8;
        if (part.treeOn && r.chain >= chainNeeded_ && !sortedLooking) {
            validLast_ = validFirst_ - 1;
        }
        const int nextChain = sortedLooking ? r.chain + 1 : 0;

        const bool left = r.first < s.j;
        const bool right = s.i < r.last;
        if (left && right) {
            if (s.j - r.first < r.last - s.i) {
                wait(pending, {s.i, r.last, nextChain});
                r.last = s.j;
            } else {
                wait(pending, {r.first, s.j, nextChain});
                r.first = s.i;
            }
            r.chain = 0;
        } else if (left) {
            r.last = s.j;
            r.chain = nextChain;
        } else if (right) {
            r.first = s.i;
            r.chain = nextChain;
        } else {
            return false;
        }
        return true;
    }

    // One partition around the record at the first or the last position of the range.
    Split partition(Part& part) {
        const std::int64_t p =
            rankOf(a_[part.first]) < rankOf(a_[part.last]) ? part.last : part.first;
        Split s{part.first, part.last, 0};
        for (int step = 0;; ++step) {
            // The pivot is a position: after a swap through p its new record counts.
            const std::uint32_t pivot = rankOf(a_[p]);
            // After the first swap p lies outside what the scans have left to cover, so the
            // pivot stays as it is; with no tree about, the scans can then go by blocks.
            if (step == 1 && !part.treeOn && !part.mayBuild) blockSteps(s, pivot);
            const std::int64_t iFrom = s.i;
            s.i = scanUp(part, s.i, pivot);
            s.longest = std::max(s.longest, s.i - iFrom);
            const std::int64_t jFrom = s.j;
            s.j = scanDown(part, s.j, pivot);
            s.longest = std::max(s.longest, jFrom - s.j);
            if (s.j < s.i) break;
            if (s.i < s.j) swap(part, s.i, s.j);
            ++s.i;
            --s.j;
            if (s.j < s.i) break;
        }
        return s;
    }

    // The steps of the two scans for as long as each can take its next kBlock records
    // without meeting the other: a block's stopping places (records not less than the pivot
    // on the left, not greater on the right) are noted without a branch per record, then
    // paired in order and swapped, which are the very swaps the record-by-record scans make.
    // Leaves `s` where those scans stand after the last of these swaps, the longest stretch
    // included; the record-by-record steps go on from there.
    void blockSteps(Split& s, std::uint32_t pivot) {
        constexpr int kBlock = 64;
        std::int64_t i = s.i;             // the first record the left scan has not looked at
        std::int64_t j = s.j;             // the last one the right scan has not looked at
        std::int64_t lastLeft = s.i - 1;  // where the latest swap was made
        std::int64_t lastRight = s.j + 1;
        std::int64_t longest = s.longest;
        std::uint8_t left[kBlock];
        std::uint8_t right[kBlock];
        int leftAt = 0, leftEnd = 0, rightAt = 0, rightEnd = 0;
        std::int64_t leftBase = 0, rightBase = 0;
        std::uint64_t* const a = a_.data();
        // A block's size: kBlock, or what is left, shared between the two scans when both
        // need a block.
        const auto blockSize = [&](bool both) {
            const std::int64_t unseen = j - i + 1;
            return static_cast<int>(
                std::min<std::int64_t>(kBlock, both ? (unseen + 1) / 2 : unseen));
        };
        for (;;) {
            if (leftAt == leftEnd) {
                const int n = blockSize(rightAt == rightEnd);
                if (n <= 0) break;
                leftBase = i;
                leftAt = leftEnd = 0;
                for (int k = 0; k < n; ++k) {
                    left[leftEnd] = static_cast<std::uint8_t>(k);
                    leftEnd += rankOf(a[i + k]) >= pivot ? 1 : 0;
                }
                i += n;
            }
            if (rightAt == rightEnd) {
                const int n = blockSize(false);
                if (n <= 0) break;
                rightBase = j;
                rightAt = rightEnd = 0;
                for (int k = 0; k < n; ++k) {
                    right[rightEnd] = static_cast<std::uint8_t>(k);
                    rightEnd += rankOf(a[j - k]) <= pivot ? 1 : 0;
                }
                j -= n;
            }
            const int pairs = std::min(leftEnd - leftAt, rightEnd - rightAt);
            for (int k = 0; k < pairs; ++k) {
                const std::int64_t l = leftBase + left[leftAt + k];
                const std::int64_t r = rightBase - right[rightAt + k];
                longest = std::max({longest, l - lastLeft - 1, lastRight - 1 - r});
                std::swap(a[l], a[r]);
                lastLeft = l;
                lastRight = r;
            }
            leftAt += pairs;
            rightAt += pairs;
        }
        s.i = lastLeft + 1;
        s.j = lastRight - 1;
        s.longest = longest;
    }

    // While the record at i is less than the pivot, increase i.
    std::int64_t scanUp(Part& part, std::int64_t i, std::uint32_t pivot) {
        const std::int64_t stop = std::min(part.last + 1, i + scanLimit(part));
        while (i < stop && rankOf(a_[i]) < pivot) ++i;
        if (i == stop && i <= part.last) {
            useTree(part);
            i = tree_->firstAtLeast(i, part.last, pivot);
        }
        return i;
    }

    // While the pivot is less than the record at j, decrease j.
    std::int64_t scanDown(Part& part, std::int64_t j, std::uint32_t pivot) {
        const std::int64_t stop = std::max(part.first - 1, j - scanLimit(part));
        while (j > stop && pivot < rankOf(a_[j])) --j;
        if (j == stop && j >= part.first) {
            useTree(part);
            j = tree_->lastAtMost(part.first, j, pivot);
        }
        return j;
    }

    void swap(const Part& part, std::int64_t i, std::int64_t j) {
        std::swap(a_[i], a_[j]);
        if (part.treeOn && rankOf(a_[i]) != rankOf(a_[j])) {
            tree_->set(i, rankOf(a_[i]));
            tree_->set(j, rankOf(a_[j]));
        }
    }

    // Records walked one by one before the tree answers: a few when it is current, half the
    // range before one is built, the whole range when none may be.
    std::int64_t scanLimit(const Part& part) const {
        if (part.treeOn) return steps_;
        return part.mayBuild ? std::max(steps_, part.size / 2) : part.size + 1;
    }

    void useTree(Part& part) {
        if (part.treeOn) return;
        if (!tree_) tree_ = std::make_unique<RankTree>();
        tree_->cover(a_, part.first, part.last);
        validFirst_ = part.first;
        validLast_ = part.last;
        part.treeOn = true;
    }

    std::vector<std::uint64_t>& a_;
    SharedRanges* shared_ = nullptr;
    const std::int64_t shareFrom_;
    const std::int64_t steps_;
    const std::int64_t treeMin_;
    const int chainNeeded_;
    std::unique_ptr<RankTree> tree_;
    std::int64_t validFirst_ = 0;
    std::int64_t validLast_ = -1;  // V; empty when validLast_ < validFirst_
};

}  // namespace

void quicksortSlots(std::vector<std::uint64_t>& slots, const QuicksortTuning& tuning) {
    if (slots.size() < 2) return;
    const Range whole{0, static_cast<std::int64_t>(slots.size()) - 1, 0};
    std::size_t threads = tuning.threads;
    if (threads == 0) threads = std::max(std::thread::hardware_concurrency(), 1u);
    if (threads < 2 || slots.size() < tuning.shareFrom) {
        Quicksort(slots, tuning).run(whole);
        return;
    }
    // Each thread has its own steps and tree; the ranges they sort never overlap.
    SharedRanges shared(whole);
    const auto work = [&] {
        try {
            Quicksort sort(slots, tuning);
            for (bool finished = false;; finished = true) {
                const std::optional<Range> r = shared.take(finished);
                if (!r) return;
                sort.run(*r, &shared);
            }
        } catch (...) {
            shared.fail(std::current_exception());
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the others do the work
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    if (shared.failure()) std::rethrow_exception(shared.failure());
}

std::vector<std::uint32_t> quicksortOrder(const std::vector<std::uint32_t>& ranks,
                                          const QuicksortTuning& tuning) {
    const std::size_t n = ranks.size();
    std::vector<std::uint64_t> slots(n);
    for (std::size_t k = 0; k < n; ++k) {
        slots[k] = (std::uint64_t{ranks[k]} << 32) | static_cast<std::uint32_t>(k);
    }
    quicksortSlots(slots, tuning);
    std::vector<std::uint32_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(slots[k]);
    return order;
}

}  // namespace qtc
