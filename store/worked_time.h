#pragma once
// The worked time of a shift: the minutes from its start to its end, the message that tells
// the employee, and whether its decimal hours fit the HOURS field. Pure arithmetic, no tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/decimal.h"

namespace qtc {

// Hour and minute of a time-of-day text ("HH:MM:SS"), when it reads as one.
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int minuteOfDay() const { return hour * 60 + minute; }
};

// Reads "HH:MM" at the start of `text`: two digits, a colon, two digits, hours 00-23 and
// minutes 00-59. What follows (the seconds) is not read. nullopt for any other form.
std::optional<TimeOfDay> readTimeOfDay(std::string_view text);

// The same-day rule: (end hour x 60 + end minute) - (start hour x 60 + start minute), never
// below 0. Hours come from positions 1-2 and minutes from positions 4-5 of each text, each
// piece read from its leading digits (blanks before them skipped); a piece without digits
// reads as 0.
std::int64_t sameDayMinutes(std::string_view start, std::string_view end);

// Minutes from `shiftDate` at `start` to `endDate` at `end`, seconds ignored, never below 0.
// When either date is empty or not a calendar day, or either text does not read as a time of
// day (an edited record), the same-day rule decides instead.
std::int64_t workedMinutes(const Date& shiftDate, std::string_view start, const Date& endDate,
                           std::string_view end);

// The day a closed shift ended, which the shift table does not store: `shiftDate` plus as many
// days as make the time from `start` to `end` nearest to the `storedMinutes` its HOURS hold,
// at least one day when `end` is earlier than `start`. `shiftDate` when a time does not read
// as a time of day. `shiftDate` must be a valid, non-empty date.
Date shiftEndDate(const Date& shiftDate, std::string_view start, std::string_view end,
                  std::int64_t storedMinutes);

// Hours as stored in HOURS, in whole minutes (rounded half away from zero).
std::int64_t minutesOfHours(const Decimal& hours);

// "You worked this shift 8 Hours and 30 Minutes." (minutes >= 0)
std::string workedMessage(std::int64_t minutes);

// The office's message for a shift whose hours are too large for the HOURS field (Add Shift's
// refusal, in both stores): the worked time, and that the hours must be entered by hand.
std::string hoursTooLargeMessage(std::int64_t minutes);

// The same at the door, where the employee cannot enter hours: "Your shift since 03/05/24
// 08:30:00 is too long to close here; the office will enter its hours." (`start` as stored,
// trailing blanks removed).
std::string tooLongForTheDoorMessage(const Date& date, std::string_view start);

// A door confirmation: `headline`, then who and when on a second line: "Shift Started as
// Entered!\nBob Stone, 03/05/24 at 08:30:00" (trailing blanks of name and time removed).
std::string confirmationOf(std::string_view headline, std::string_view name, const Date& date,
                           std::string_view time);

// True when minutes / 60, rounded to `decimals`, can be written into a numeric field of
// `width` and `decimals` without overflowing it.
bool hoursFit(std::int64_t minutes, int width, int decimals);

}  // namespace qtc
