// The ordering step of the table sort against a plain transcription of its quicksort.

#include "dbf/table_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>

#include "sort_transcription.h"

namespace qtc {
namespace {

// Feeds the transcription the same ranks that quicksortOrder receives, as a less-than over record
// indices. Two records with equal ranks are never less than each other, so where they end up
// depends purely on the swaps the quicksort makes. Comparing the whole returned order therefore
// checks the placement of ties as well as the sorting.
std::vector<std::uint32_t> expectedOrder(const std::vector<std::uint32_t>& ranks) {
    return test::transcribedOrder(
        static_cast<std::uint32_t>(ranks.size()),
        [&](std::uint32_t a, std::uint32_t b) { return ranks[a] < ranks[b]; });
}

// One input pattern of the parameterized test. The maker is a plain function pointer, so each
// generator must keep this exact signature, even one that draws no random numbers, and must return
// exactly n ranks.
struct Shape {
    const char* name;
    std::vector<std::uint32_t> (*make)(std::mt19937& rng, std::size_t n);
};

std::vector<std::uint32_t> fewValues(std::mt19937& rng, std::size_t n) {
    // Both bounds are inclusive, so there are four possible ranks; at n = 1000 each covers about
    // 250 records.
    std::uniform_int_distribution<std::uint32_t> d(0, 3);
    std::vector<std::uint32_t> r(n);
    for (auto& v : r) v = d(rng);
    return r;
}
std::vector<std::uint32_t> someValues(std::mt19937& rng, std::size_t n) {
    // The range grows with n so that a value is shared by about three records: n = 100 draws from
    // 0 to 34. The + 1 keeps two values possible even at n = 1.
    std::uniform_int_distribution<std::uint32_t> d(0, static_cast<std::uint32_t>(n / 3 + 1));
    std::vector<std::uint32_t> r(n);
    for (auto& v : r) v = d(rng);
    return r;
}
std::vector<std::uint32_t> sortedWithRuns(std::mt19937& rng, std::size_t n) {
    auto r = someValues(rng, n);
    std::sort(r.begin(), r.end());
    return r;
}
std::vector<std::uint32_t> reversedWithRuns(std::mt19937& rng, std::size_t n) {
    auto r = sortedWithRuns(rng, n);
    std::reverse(r.begin(), r.end());
    return r;
}
std::vector<std::uint32_t> distinctSorted(std::mt19937&, std::size_t n) {
    std::vector<std::uint32_t> r(n);
    std::iota(r.begin(), r.end(), 0u);
    return r;
}
std::vector<std::uint32_t> distinctReversed(std::mt19937& rng, std::size_t n) {
    auto r = distinctSorted(rng, n);
    std::reverse(r.begin(), r.end());
    return r;
}
// The value itself is irrelevant. With no record less than another, the resulting order comes
// entirely from the exchanges the algorithm makes.
std::vector<std::uint32_t> allEqual(std::mt19937&, std::size_t n) {
    return std::vector<std::uint32_t>(n, 7);
}
std::vector<std::uint32_t> organPipe(std::mt19937&, std::size_t n) {
    std::vector<std::uint32_t> r(n);
    // Climbs to the middle and falls again, the halving making neighbours equal: n = 8 gives 0 0 1
    // 1 1 1 0 0. The unsigned n - 1 - k cannot wrap because k stays below n.
    for (std::size_t k = 0; k < n; ++k)
        r[k] = static_cast<std::uint32_t>(std::min(k, n - 1 - k) / 2);
    return r;
}
std::vector<std::uint32_t> sortedThenShuffledTail(std::mt19937& rng, std::size_t n) {
    auto r = sortedWithRuns(rng, n);
    // Only the last quarter is disturbed: for n = 100, positions 0 to 74 stay sorted and 75 to 99
    // are shuffled among themselves, so the large values stay at the end.
    std::shuffle(r.begin() + static_cast<long>(n * 3 / 4), r.end(), rng);
    return r;
}

// The search tree in every range at the first long scan, after a step, after a sorted-looking
// partition, and as in use; alone and with ranges from a few records up shared between threads
// (whose trees then cover ranges that another thread has changed since).
const std::vector<QuicksortTuning> kTunings = {
    {0, 2, 0, 1},    {1, 2, 0, 1},    {0, 8, 1, 1},     {},
    {0, 2, 0, 2, 2}, {1, 2, 0, 3, 5}, {0, 8, 1, 2, 16}, {16, 256, 1, 4, 64},
};

class QuicksortShape : public ::testing::TestWithParam<Shape> {};

TEST_P(QuicksortShape, LeavesEqualKeysInTheTranscribedOrder) {
    // The fixed seed is set anew for each shape, so a failure repeats the same way when that shape
    // is run alone.
    std::mt19937 rng(20240305);
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 31u, 64u, 100u, 257u, 1000u}) {
        // Small sizes get 25 random inputs each; 257 and 1000 get 4, since every input is sorted
        // once per tuning.
        for (int round = 0; round < (n <= 100 ? 25 : 4); ++round) {
            const auto ranks = GetParam().make(rng, n);
            const auto expected = expectedOrder(ranks);
            // The expected order is computed once per input and must hold for every tuning: the
            // settings may change how the work is done, never the resulting order, ties included.
            for (const QuicksortTuning& tuning : kTunings) {
                ASSERT_EQ(quicksortOrder(ranks, tuning), expected)
                    << GetParam().name << " n=" << n << " steps=" << tuning.linearSteps
                    << " treeMin=" << tuning.treeMinRange << " threads=" << tuning.threads
                    << " shareFrom=" << tuning.shareFrom;
            }
        }
    }
}

// The last argument turns the shape's name into the test's suffix, so names must be unique and
// made only of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Shapes, QuicksortShape,
                         ::testing::Values(Shape{"fewValues", fewValues},
                                           Shape{"someValues", someValues},
                                           Shape{"sortedWithRuns", sortedWithRuns},
                                           Shape{"reversedWithRuns", reversedWithRuns},
                                           Shape{"distinctSorted", distinctSorted},
                                           Shape{"distinctReversed", distinctReversed},
                                           Shape{"allEqual", allEqual},
                                           Shape{"organPipe", organPipe},
                                           Shape{"sortedThenShuffledTail", sortedThenShuffledTail}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Quicksort, EmptyInputGivesEmptyOrder) { EXPECT_TRUE(quicksortOrder({}).empty()); }

// Long sorted runs are where the scans lean on the search tree most.
TEST(Quicksort, LongSortedInputsMatchTheTranscription) {
    std::mt19937 rng(11);
    for (auto make : {distinctSorted, distinctReversed, sortedWithRuns, reversedWithRuns,
                      sortedThenShuffledTail}) {
        const auto ranks = make(rng, 2000);
        const auto expected = expectedOrder(ranks);
        for (const QuicksortTuning& tuning : kTunings) {
            ASSERT_EQ(quicksortOrder(ranks, tuning), expected)
                << tuning.linearSteps << " threads=" << tuning.threads;
        }
    }
}

// Ranges of hundreds and thousands of records, where the scans go by blocks until they are
// about to meet; shapes whose stopping places cluster or are spread thin.
TEST(Quicksort, LargerUnsortedInputsMatchTheTranscription) {
    std::mt19937 rng(31);
    for (auto make : {fewValues, someValues, organPipe, sortedThenShuffledTail}) {
        for (std::size_t n : {129u, 4096u, 30011u}) {
            const auto ranks = make(rng, n);
            const auto expected = expectedOrder(ranks);
            for (const QuicksortTuning& tuning : kTunings) {
                ASSERT_EQ(quicksortOrder(ranks, tuning), expected)
                    << "n=" << n << " steps=" << tuning.linearSteps
                    << " threads=" << tuning.threads;
            }
        }
    }
}

// Inputs that drive the steps into their worst case still sort, and in ranked order; the
// transcription itself would recurse once per record here.
TEST(Quicksort, LargeSortedAndReversedInputsEndRanked) {
    std::mt19937 rng(7);
    for (auto make : {distinctSorted, distinctReversed, sortedWithRuns, reversedWithRuns}) {
        const auto ranks = make(rng, 100000);
        const auto order = quicksortOrder(ranks);
        ASSERT_EQ(order.size(), ranks.size());
        // Equal neighbours are allowed, since two of the shapes contain runs. This checks ranked
        // order only, not which of several tied records comes first.
        for (std::size_t k = 1; k < order.size(); ++k) {
            ASSERT_LE(ranks[order[k - 1]], ranks[order[k]]) << k;
        }
        // Sorted, the order must read 0, 1, 2 and so on, which proves each record appears exactly
        // once. The rank check alone would accept an order that repeats one record.
        auto seen = order;
        std::sort(seen.begin(), seen.end());
        for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k], k);
    }
}

TEST(RankKeys, EqualKeysShareARankAndBytesCompareUnsigned) {
    // Keys of 10 bytes: ties in the first 8 bytes are decided by the last 2.
    const std::vector<std::string> keys = {"AAAAAAAAzz",
                                           "AAAAAAAAz ",
                                           "AAAAAAAAzz",
                                           "\x80"
                                           "AAAAAAAAA",
                                           "          ",
                                           "aAAAAAAAAA",
                                           "AAAAAAAAzz",
                                           "BAAAAAAAAA"};
    // Keys are packed without separators, so each must be exactly 10 bytes long; a shorter one
    // would shift all the keys after it.
    std::string blocks;
    for (const auto& k : keys) blocks += k;
    const auto ranks = rankKeys(blocks, 10, keys.size());
    ASSERT_EQ(ranks.size(), keys.size());
    for (std::size_t a = 0; a < keys.size(); ++a) {
        for (std::size_t b = 0; b < keys.size(); ++b) {
            // memcmp compares bytes as unsigned, so the key starting with 0x80 must rank above
            // those starting with letters, even where char is signed.
            const int byBytes = std::memcmp(keys[a].data(), keys[b].data(), 10);
            EXPECT_EQ(ranks[a] < ranks[b], byBytes < 0) << a << " " << b;
            EXPECT_EQ(ranks[a] == ranks[b], byBytes == 0) << a << " " << b;
        }
    }
    // Six different unsigned ranks with a maximum of 5 must be exactly 0 to 5, so this shows that
    // ranks have no gaps.
    EXPECT_EQ(*std::max_element(ranks.begin(), ranks.end()), 5u);  // six distinct keys
}

// Keys that mostly agree for many bytes, so ties carry through several 8-byte words.
TEST(RankKeys, MatchesTheByteOrderOfWholeKeysAtManyWidths) {
    std::mt19937 rng(99);
    const std::string alphabet = std::string(" Aa\xff\0", 5);
    // 20,000 keys take the byte-at-a-time sort, 400 the compare sort; 40,000 have their ties
    // sorted in two halves side by side.
    const std::pair<std::size_t, std::size_t> cases[] = {
        {1, 400},  {3, 400},   {7, 400},   {8, 400},   {9, 400},    {16, 400},  {17, 400},
        {38, 400}, {1, 20000}, {8, 20000}, {9, 20000}, {30, 20000}, {9, 40000}, {30, 40000}};
    for (const auto& [width, count] : cases) {
        std::vector<std::string> keys(count);
        for (auto& k : keys) {
            k.assign(width, 'A');
            for (int changes = static_cast<int>(rng() % 3); changes > 0; --changes) {
                k[rng() % width] = alphabet[rng() % alphabet.size()];
            }
        }
        std::string blocks;
        for (const auto& k : keys) blocks += k;
        const auto ranks = rankKeys(blocks, width, keys.size());
        std::vector<std::string> distinct = keys;  // std::string compares bytes unsigned
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (std::size_t r = 0; r < keys.size(); ++r) {
            const auto want =
                std::lower_bound(distinct.begin(), distinct.end(), keys[r]) - distinct.begin();
            ASSERT_EQ(ranks[r], static_cast<std::uint32_t>(want)) << "width " << width;
        }
    }
}

TEST(RankKeys, ShortKeysRankByTheirBytes) {
    // Four two-byte keys containing zero bytes, hence the explicit length of 8. The literal is
    // split because "\x01a" would be read as one hex escape. In byte order a,0 is 0, b,0 is 1 and
    // b,1 is 2, giving 1, 0, 2, 0.
    const std::string blocks(
        "b\0a\0b\x01"
        "a\0",
        8);
    const auto ranks = rankKeys(blocks, 2, 4);
    EXPECT_EQ(ranks, (std::vector<std::uint32_t>{1, 0, 2, 0}));
}

}  // namespace
}  // namespace qtc
