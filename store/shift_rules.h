#pragma once
// The rules about shifts that every store and command share: where a shift lies on the wall
// clock and whether two shifts of one person overlap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/records.h"

namespace qtc {

// A stretch of wall-clock time in minutes (days since 1970 x 1440 + minute of the day); `to`
// is kOpenEnd for a shift still open.
struct WallSpan {
    static constexpr std::int64_t kOpenEnd = INT64_MAX;
    std::int64_t from = 0;
    std::int64_t to = kOpenEnd;
};

// Where `s` lies: a closed one from its start to its end (the end day found from its stored
// hours), an open one from its start onwards. nullopt for a shift whose date or times do not
// read (edited by hand): it cannot be placed.
std::optional<WallSpan> wallSpanOf(const Shift& s);

// A new shift from `date` at `start` to `endDate` at `end` (both "HH:MM:SS" that read).
WallSpan wallSpanOf(const Date& date, const std::string& start, const Date& endDate,
                    const std::string& end);

// The text naming `other` when it overlaps `span`: "the shift of "Bob" on 01/14/16 from
// 09:00:00 to 17:00:00" or "the open shift of "Bob" that started on ..."; nullopt when it does
// not overlap or cannot be placed. `other` must be a shift of the same person, not deleted.
std::optional<std::string> overlapWith(const Shift& other, const WallSpan& span);

// A closed shift whose HOURS hold 0 though its start and end times (on one day, or over
// midnight when the end is earlier) give hours that show at the field's `decimals`: END SHIFT
// found its hours too large for the field and left them to the office, or someone set them to 0
// by hand. Either way the office must look. The end day is not stored, so a shift left open for
// whole days to the minute is not told apart from one of no time.
bool hoursLeftToOffice(const Decimal& hours, int decimals, std::string_view start,
                       std::string_view end);

}  // namespace qtc

namespace qtc {

// How Add Shift refuses, the same for every store.
inline constexpr const char* kNoShiftAdded = "\r\nNo shift was added.";
std::string nameTooLongToAdd(const std::string& name);
std::string overlapsRefusal(const std::string& overlap);

}  // namespace qtc
