/*
 * Turns a name into a plain lower-case form without accents and uses it to find the one stored
 * name a mistyped entry probably stands for. The entry is folded once, then each stored name is
 * tested first by the exact rule and then by its fold. An exact match or a second, different
 * candidate ends the search with nothing, so a result is a suggestion to put to the person and not
 * a match.
 */
#include "store/name_fold.h"

#include "base/field_text.h"
#include "store/messages.h"
#include "store/name_rule.h"

namespace qtc {
namespace {

// Base letters of U+00C0-U+017F, in runs of code points; a code point in no run (x and the
// division sign) is kept as typed.
struct FoldRun {
    char32_t from, to;
    const char* base;
};
constexpr FoldRun kFoldRuns[] = {
    // Latin-1 Supplement
    {0xC0, 0xC5, "a"},
    {0xC6, 0xC6, "ae"},
    {0xC7, 0xC7, "c"},
    {0xC8, 0xCB, "e"},
    {0xCC, 0xCF, "i"},
    {0xD0, 0xD0, "d"},
    {0xD1, 0xD1, "n"},
    {0xD2, 0xD6, "o"},
    {0xD8, 0xD8, "o"},
    {0xD9, 0xDC, "u"},
    {0xDD, 0xDD, "y"},
    {0xDE, 0xDE, "th"},
    {0xDF, 0xDF, "ss"},
    {0xE0, 0xE5, "a"},
    {0xE6, 0xE6, "ae"},
    {0xE7, 0xE7, "c"},
    {0xE8, 0xEB, "e"},
    {0xEC, 0xEF, "i"},
    {0xF0, 0xF0, "d"},
    {0xF1, 0xF1, "n"},
    {0xF2, 0xF6, "o"},
    {0xF8, 0xF8, "o"},
    {0xF9, 0xFC, "u"},
    {0xFD, 0xFD, "y"},
    {0xFE, 0xFE, "th"},
    {0xFF, 0xFF, "y"},
    // Latin Extended-A
    {0x100, 0x105, "a"},
    {0x106, 0x10D, "c"},
    {0x10E, 0x111, "d"},
    {0x112, 0x11B, "e"},
    {0x11C, 0x123, "g"},
    {0x124, 0x127, "h"},
    {0x128, 0x131, "i"},
    {0x132, 0x133, "ij"},
    {0x134, 0x135, "j"},
    {0x136, 0x138, "k"},
    {0x139, 0x142, "l"},
    {0x143, 0x14B, "n"},
    {0x14C, 0x151, "o"},
    {0x152, 0x153, "oe"},
    {0x154, 0x159, "r"},
    {0x15A, 0x161, "s"},
    {0x162, 0x167, "t"},
    {0x168, 0x173, "u"},
    {0x174, 0x175, "w"},
    {0x176, 0x178, "y"},
    {0x179, 0x17E, "z"},
    {0x17F, 0x17F, "s"}};

const char* baseLetters(char32_t c) {
    // The runs do not overlap, so the first hit is the only one and their order does not affect
    // the result.
    for (const FoldRun& run : kFoldRuns) {
        if (c >= run.from && c <= run.to) return run.base;
    }
    return nullptr;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string foldedName(std::string_view name) {
    name = trimRight(name);
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b >= 'A' && b <= 'Z') {
            folded += static_cast<char>(b - 'A' + 'a');
            continue;
        }
        // Two-byte sequences only: U+0080-U+07FF holds every letter folded here.
        if (b >= 0xC2 && b <= 0xDF && i + 1 < name.size() &&
            isContinuation(static_cast<unsigned char>(name[i + 1]))) {
            // Five bits of the lead byte and six of the next make the code point: C3 85 gives 3 *
            // 64 + 5 = 0xC5, which folds to "a".
            const char32_t c = static_cast<char32_t>(
                ((b & 0x1F) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3F));
            if (c >= 0x300 && c <= 0x36F) {  // a combining accent
                ++i;
                continue;
            }
            if (const char* base = baseLetters(c)) {
                folded += base;
                // Steps over the second byte; the loop's own step passes the first.
                ++i;
                continue;
            }
        }
        // A two-byte letter outside the table lands here twice, lead byte first, and so comes
        // through unchanged.
        folded += static_cast<char>(b);
    }
    return folded;
}

std::optional<std::string> nameMeant(std::string_view entry,
                                     const std::vector<std::string>& storedNames) {
    const std::string folded = foldedName(entry);
    if (folded.empty()) return std::nullopt;
    std::optional<std::string> meant;
    for (const std::string& stored : storedNames) {
        // Tested even after a candidate was found: an exact match further down the list still
        // cancels the suggestion.
        if (namesMatch(entry, stored)) return std::nullopt;
        if (foldedName(stored) != folded) continue;
        // The same text stored twice still counts as one name.
        if (meant && *meant != stored) return std::nullopt;  // two names: no guess
        meant = stored;
    }
    return meant;
}

std::optional<std::string> nameMeant(TimeClockStore& store, std::string_view entry) {
    return nameMeant(entry, store.employeeNames());
}

std::string didYouMean(std::string_view storedName) {
    return "Did you mean " + inQuotes(storedName) + "?";
}

}  // namespace qtc
