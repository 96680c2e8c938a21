/*
 * Turns a shift's dates and clock texts into whole minutes, never below 0, and minutes into
 * messages and a test of the hours field. workedMinutes needs both dates and both times readable;
 * failing that, it falls back to sameDayMinutes, which ignores the dates and takes whatever digits
 * it finds.
 */
#include "shifts/worked_time.h"

#include "tables/decimal.h"

namespace qtc {
namespace {

constexpr std::int64_t kMinutesPerDay = 24 * 60;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The two-character piece of `text` at `pos` (shorter at the end of the text), read as a
// whole number from its leading digits.
int pieceNumber(std::string_view text, std::size_t pos) {
    // A text that ends before the piece counts as 0; substr would throw further past the end.
    if (pos >= text.size()) return 0;
    const std::string_view piece = text.substr(pos, 2);
    std::size_t i = 0;
    while (i < piece.size() && piece[i] == ' ') ++i;
    int n = 0;
    for (; i < piece.size() && isDigit(piece[i]); ++i) n = n * 10 + (piece[i] - '0');
    return n;
}

}  // namespace

std::optional<TimeOfDay> readTimeOfDay(std::string_view text) {
    // Only the first five characters are checked, so "17:30:15" reads as 17:30, while "8:05" is
    // refused.
    if (text.size() < 5 || !isDigit(text[0]) || !isDigit(text[1]) || text[2] != ':' ||
        !isDigit(text[3]) || !isDigit(text[4]))
        return std::nullopt;
    const TimeOfDay t{(text[0] - '0') * 10 + (text[1] - '0'),
                      (text[3] - '0') * 10 + (text[4] - '0')};
    if (t.hour > 23 || t.minute > 59) return std::nullopt;
    return t;
}

std::int64_t sameDayMinutes(std::string_view start, std::string_view end) {
    const std::int64_t from = pieceNumber(start, 0) * 60 + pieceNumber(start, 3);
    const std::int64_t to = pieceNumber(end, 0) * 60 + pieceNumber(end, 3);
    // No wrap past midnight: 22:00 to 06:00 gives 0 here.
    return to > from ? to - from : 0;
}

std::int64_t workedMinutes(const Date& shiftDate, std::string_view start, const Date& endDate,
                           std::string_view end) {
    const auto from = readTimeOfDay(start);
    const auto to = readTimeOfDay(end);
    const bool datesKnown =
        !shiftDate.empty() && shiftDate.valid() && !endDate.empty() && endDate.valid();
    if (!datesKnown || !from || !to) return sameDayMinutes(start, end);
    // A start dated after the end (a date edited by hand, a clock set back) counts 0.
    const std::int64_t days = endDate.dayNumber() - shiftDate.dayNumber();
    // From 22:00 to 06:00 the next day: 1 * 1440 + 360 - 1320 = 480 minutes.
    const std::int64_t minutes = days * kMinutesPerDay + to->minuteOfDay() - from->minuteOfDay();
    return minutes > 0 ? minutes : 0;
}

std::string workedMessage(std::int64_t minutes) {
    return "You worked this shift " + std::to_string(minutes / 60) + " Hours and " +
           std::to_string(minutes % 60) + " Minutes.";
}

std::string hoursTooLargeMessage(std::int64_t minutes) {
    return workedMessage(minutes) +
           "\r\nThat is more than the shift table can hold, so this shift was closed with 0 "
           "hours.\r\nPlease enter its hours in SHIFTS RECORDED.";
}

bool hoursFit(std::int64_t minutes, int width, int decimals) {
    // Tested on the text as the field would hold it: 510 minutes with 2 decimals is 8.50, four
    // characters wide.
    return Decimal::fromFraction(minutes, 60, decimals).fieldText(width, decimals).has_value();
}

}  // namespace qtc
