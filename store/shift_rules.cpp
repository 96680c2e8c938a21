#include "store/shift_rules.h"

#include "commands/messages.h"
#include "shifts/worked_time.h"

namespace qtc {
namespace {

constexpr std::int64_t kMinutesPerDay = 24 * 60;

std::int64_t wallMinute(const Date& day, const TimeOfDay& t) {
    return day.dayNumber() * kMinutesPerDay + t.minuteOfDay();
}

}  // namespace

bool hoursLeftToOffice(const Decimal& hours, int decimals, std::string_view start,
                       std::string_view end) {
    if (!hours.isZero()) return false;
    const auto from = readTimeOfDay(start);
    const auto to = readTimeOfDay(end);
    if (!from || !to) return false;
    std::int64_t minutes = to->minuteOfDay() - from->minuteOfDay();
    if (minutes < 0) minutes += kMinutesPerDay;
    return !Decimal::fromFraction(minutes, 60, decimals).isZero();
}

std::optional<WallSpan> wallSpanOf(const Shift& s) {
    const auto startTime = readTimeOfDay(s.start);
    if (s.date.empty() || !s.date.valid() || !startTime) return std::nullopt;
    WallSpan span{wallMinute(s.date, *startTime), WallSpan::kOpenEnd};
    if (s.done) {
        const auto endTime = readTimeOfDay(s.end);
        if (!endTime) return std::nullopt;
        const Date endDate = shiftEndDate(s.date, s.start, s.end, minutesOfHours(s.hours));
        span.to = wallMinute(endDate, *endTime);
    }
    return span;
}

WallSpan wallSpanOf(const Date& date, const std::string& start, const Date& endDate,
                    const std::string& end) {
    return WallSpan{wallMinute(date, *readTimeOfDay(start)),
                    wallMinute(endDate, *readTimeOfDay(end))};
}

std::optional<std::string> overlapWith(const Shift& other, const WallSpan& span) {
    const auto theirs = wallSpanOf(other);
    if (!theirs || !(span.from < theirs->to && theirs->from < span.to)) return std::nullopt;
    const std::string who = inQuotes(other.name);
    if (!other.done)
        return "the open shift of " + who + " that started on " + other.date.displayText() +
               " at " + other.start;
    return "the shift of " + who + " on " + other.date.displayText() + " from " + other.start +
           " to " + other.end;
}

}  // namespace qtc

namespace qtc {

std::string nameTooLongToAdd(const std::string& name) {
    return "The name " + inQuotes(name) + " is longer than the shift table can hold." +
           kNoShiftAdded;
}

std::string overlapsRefusal(const std::string& overlap) {
    return "This shift overlaps " + overlap + "." + kNoShiftAdded;
}

}  // namespace qtc
