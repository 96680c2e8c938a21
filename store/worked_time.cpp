#include "store/worked_time.h"

#include <ctime>
#include <vector>

#include "base/decimal.h"
#include "base/field_text.h"

namespace qtc {
namespace {

constexpr std::int64_t kMinutesPerDay = 24 * 60;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The two-character piece of `text` at `pos` (shorter at the end of the text), read as a
// whole number from its leading digits.
int pieceNumber(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const std::string_view piece = text.substr(pos, 2);
    std::size_t i = 0;
    while (i < piece.size() && piece[i] == ' ') ++i;
    int n = 0;
    for (; i < piece.size() && isDigit(piece[i]); ++i) n = n * 10 + (piece[i] - '0');
    return n;
}

// The UTC offset in seconds in force at `t` under the system's time-zone rules.
long offsetAt(std::time_t t) {
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
}

// The moment (seconds since the epoch) of the local wall-clock time `d` at `t` under the
// system's time-zone rules. A time inside an hour the clocks repeat (autumn) is its first
// occurrence; a time inside an hour the clocks skip (spring) is the moment they jumped. nullopt
// when the system cannot place it.
std::optional<std::time_t> localMoment(const Date& d, TimeOfDay t) {
    std::optional<std::time_t> exact, low, high;
    // Read once with daylight-saving time unknown, once as standard and once as summer time.
    for (const int isDst : {-1, 0, 1}) {
        std::tm tm{};
        tm.tm_year = d.year - 1900;
        tm.tm_mon = d.month - 1;
        tm.tm_mday = d.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_isdst = isDst;
        const std::time_t m = std::mktime(&tm);
        if (m == static_cast<std::time_t>(-1)) continue;
        // A reading that still names the wall-clock time typed is one of its real moments.
        const bool names = tm.tm_year == d.year - 1900 && tm.tm_mon == d.month - 1 &&
                           tm.tm_mday == d.day && tm.tm_hour == t.hour && tm.tm_min == t.minute;
        if (names && (!exact || m < *exact)) exact = m;
        if (!low || m < *low) low = m;
        if (!high || m > *high) high = m;
    }
    if (exact) return exact;
    if (!low) return std::nullopt;
    // A skipped time: the readings lie either side of the jump; find where the offset changes.
    std::time_t lo = *low, hi = *high;
    const long before = offsetAt(lo);
    if (offsetAt(hi) == before) return lo;
    while (hi - lo > 1) {
        const std::time_t mid = lo + (hi - lo) / 2;
        (offsetAt(mid) == before ? lo : hi) = mid;
    }
    return hi;
}

}  // namespace

std::optional<TimeOfDay> readTimeOfDay(std::string_view text) {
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
    return to > from ? to - from : 0;
}

std::int64_t workedMinutes(const Date& shiftDate, std::string_view start, const Date& endDate,
                           std::string_view end) {
    const auto from = readTimeOfDay(start);
    const auto to = readTimeOfDay(end);
    const bool datesKnown =
        !shiftDate.empty() && shiftDate.valid() && !endDate.empty() && endDate.valid();
    if (!datesKnown || !from || !to) return sameDayMinutes(start, end);
    // Real elapsed time under the system's time-zone rules, so a night across a daylight-
    // saving change is paid what was worked. A start after the end (a date edited by hand, a
    // clock set back) counts 0.
    const auto startMoment = localMoment(shiftDate, *from);
    const auto endMoment = localMoment(endDate, *to);
    if (startMoment && endMoment) {
        const std::int64_t seconds = static_cast<std::int64_t>(*endMoment - *startMoment);
        return seconds > 0 ? seconds / 60 : 0;
    }
    const std::int64_t days = endDate.dayNumber() - shiftDate.dayNumber();
    const std::int64_t minutes = days * kMinutesPerDay + to->minuteOfDay() - from->minuteOfDay();
    return minutes > 0 ? minutes : 0;
}

Date shiftEndDate(const Date& shiftDate, std::string_view start, std::string_view end,
                  std::int64_t storedMinutes) {
    const auto from = readTimeOfDay(start);
    const auto to = readTimeOfDay(end);
    if (!from || !to) return shiftDate;
    const std::int64_t sameDay = to->minuteOfDay() - from->minuteOfDay();
    // Nearest whole number of days, halves away from the shift date.
    const std::int64_t rest = storedMinutes - sameDay;
    std::int64_t days = rest >= 0 ? (rest + kMinutesPerDay / 2) / kMinutesPerDay : 0;
    if (sameDay < 0 && days < 1) days = 1;
    return Date::fromDayNumber(shiftDate.dayNumber() + days);
}

std::int64_t minutesOfHours(const Decimal& hours) {
    return (hours * Decimal::whole(60)).rounded(0).units();
}

std::string workedMessage(std::int64_t minutes) {
    return "You worked this shift " + std::to_string(minutes / 60) + " Hours and " +
           std::to_string(minutes % 60) + " Minutes.";
}

std::string hoursTooLargeMessage(std::int64_t minutes) {
    return workedMessage(minutes) +
           "\nThat is more than the shift table can hold, so this shift was closed with 0 "
           "hours.\nPlease enter its hours in SHIFTS RECORDED.";
}

std::string tooLongForTheDoorMessage(const Date& date, std::string_view start) {
    return "Your shift since " + date.displayText() + " " + std::string(trimRight(start)) +
           " is too long to close here; the office will enter its hours.";
}

std::string confirmationOf(std::string_view headline, std::string_view name, const Date& date,
                           std::string_view time) {
    return std::string(headline) + "\n" + std::string(trimRight(name)) + ", " + date.displayText() +
           " at " + std::string(trimRight(time));
}

bool hoursFit(std::int64_t minutes, int width, int decimals) {
    return Decimal::fromFraction(minutes, 60, decimals).fieldText(width, decimals).has_value();
}

}  // namespace qtc
