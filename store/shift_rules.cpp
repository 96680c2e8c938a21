/*
 * Decides whether new times, changes to a shift and the restoring of a deleted one can be
 * accepted, and words the refusals and questions that go with them; it works on its arguments
 * alone and stores nothing. planShiftChange or planRestore first builds a plan: the shift as it
 * would be stored, a question if one must be agreed, and the span of time it covers. The plan then
 * goes through conflictInTable against one other shift at a time, while conflictInArchive takes
 * just a span. Overlaps are judged on spans counted in whole minutes, so shifts that cross
 * midnight compare like the rest.
 */
#include "store/shift_rules.h"

#include "base/field_text.h"
#include "store/messages.h"
#include "store/worked_time.h"

namespace qtc {
namespace {

constexpr std::int64_t kMinutesPerDay = 24 * 60;

// Puts a day and time on one continuous scale of minutes: 01:00 on the next day lies 1500 minutes
// after midnight of this one.
std::int64_t wallMinute(const Date& day, const TimeOfDay& t) {
    return day.dayNumber() * kMinutesPerDay + t.minuteOfDay();
}

}  // namespace

// True when zero hours are stored although the two times give more than zero. Times that cannot be
// read give false, and so do equal times.
bool hoursLeftToOffice(const Decimal& hours, int decimals, std::string_view start,
                       std::string_view end) {
    if (!hours.isZero()) return false;
    const auto from = readTimeOfDay(start);
    const auto to = readTimeOfDay(end);
    if (!from || !to) return false;
    std::int64_t minutes = to->minuteOfDay() - from->minuteOfDay();
    // An end before the start belongs to the next day: 22:00 to 06:00 gives -960, which becomes
    // 480 minutes.
    if (minutes < 0) minutes += kMinutesPerDay;
    // Compared after conversion to the stored decimals, since a very short shift can truly come to
    // zero: one minute at one decimal is 0.0.
    return !Decimal::fromFraction(minutes, 60, decimals).isZero();
}

// Returns nothing when the shift cannot be placed in time: no valid date, an unreadable start, or
// an unreadable end on a shift that is not open. An open shift runs to kOpenEnd, so it overlaps
// whatever ends after its start.
std::optional<WallSpan> wallSpanOf(const Shift& s) {
    const auto startTime = readTimeOfDay(s.start);
    if (s.date.empty() || !s.date.valid() || !startTime) return std::nullopt;
    WallSpan span{wallMinute(s.date, *startTime), WallSpan::kOpenEnd};
    const ShiftState state = shiftState(s);
    if (state == ShiftState::Open) return span;
    const auto endTime = readTimeOfDay(s.end);
    if (!endTime) return std::nullopt;
    // A closed shift ends on the day its hours say; one to check has no hours to go by, so it
    // ends within a day of its start.
    const Date endDate = state == ShiftState::Closed
                             ? shiftEndDate(s.date, s.start, s.end, minutesOfHours(s.hours))
                             : shiftEndDate(s.date, s.start, s.end, 0);
    span.to = wallMinute(endDate, *endTime);
    return span;
}

// Both times must already be known to be readable, for example through timeToStore: they are
// dereferenced without a check.
WallSpan wallSpanOf(const Date& date, const std::string& start, const Date& endDate,
                    const std::string& end) {
    return WallSpan{wallMinute(date, *readTimeOfDay(start)),
                    wallMinute(endDate, *readTimeOfDay(end))};
}

// Names are not compared here, so the caller chooses whose shifts to pass. A shift that has no
// span never overlaps.
std::optional<std::string> overlapWith(const Shift& other, const WallSpan& span) {
    const auto theirs = wallSpanOf(other);
    // Both comparisons are strict, so a shift ending at 12:00 and one starting at 12:00 do not
    // overlap.
    if (!theirs || !(span.from < theirs->to && theirs->from < span.to)) return std::nullopt;
    const std::string who = inQuotes(other.name);
    if (shiftState(other) == ShiftState::Open)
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

namespace qtc {
namespace {

Refusal refusedBecause(std::string message) {
    return Refusal{RefusalKind::Refused, std::move(message)};
}

std::string workedTimeText(std::int64_t minutes) {
    return std::to_string(minutes / 60) + " Hours and " + std::to_string(minutes % 60) + " Minutes";
}

}  // namespace

// Brings typed text to the stored form HH:MM:SS, or returns nothing. "8:30" first gains a leading
// zero, then the seconds, and becomes "08:30:00"; the zero must come first because the seconds are
// added only at length 5.
std::optional<std::string> timeToStore(std::string_view typed) {
    std::string text(trimLeft(trimRight(typed)));
    if (text.size() == 4 || text.size() == 7) text = "0" + text;
    if (text.size() == 5) text += ":00";
    const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    // The length is tested first, which keeps the indexing below within the text. The seconds are
    // checked here digit by digit and may not exceed 59.
    if (text.size() != 8 || !readTimeOfDay(text) || text[5] != ':' || !digit(6) || !digit(7) ||
        (text[6] - '0') * 10 + (text[7] - '0') > 59)
        return std::nullopt;
    return text;
}

std::string notATimeOfDay(std::string_view typed, std::string_view outcome) {
    return inQuotes(typed) +
           " is not a time of day. Type it as HH:MM or HH:MM:SS on the 24-hour clock, for "
           "example 08:30 or 16:45:00." +
           std::string(outcome);
}

std::string hoursQuestionText(const std::string& headline, const Shift& s, bool endsNextDay,
                              std::int64_t minutes) {
    return headline + "\n" + s.date.displayText() + " from " + s.start + " to " + s.end +
           (endsNextDay ? ", ends the next day" : "") + "\n" + workedTimeText(minutes) + ": " +
           s.hours.trimmedText() + " hours will be stored.";
}

std::string changeQuestionText(const HoursQuestion& q, const Decimal& oldHours) {
    const std::string who = inQuotes(q.after.name);
    const std::string headline = q.closes
                                     ? "Close this shift of " + who + "?"
                                     : "Store the new times of this shift of " + who +
                                           "? It holds " + oldHours.trimmedText() + " hours now.";
    return hoursQuestionText(headline, q.after, q.endsNextDay, q.minutes);
}

// Compares whole minutes: at 08:30:10 a start of 08:30:45 still passes. A shift without a valid
// date or readable start is not refused here.
std::optional<Refusal> startsAfterNow(const Shift& s, const DateTime& now,
                                      std::string_view outcome) {
    const auto start = readTimeOfDay(s.start);
    if (s.date.empty() || !s.date.valid() || !start) return std::nullopt;
    const Date today{now.year, now.month, now.day};
    if (wallMinute(s.date, *start) <= wallMinute(today, TimeOfDay{now.hour, now.minute}))
        return std::nullopt;
    return refusedBecause("This shift would start on " + s.date.displayText() + " at " + s.start +
                          ", which is after now: only a shift that has started can be recorded." +
                          std::string(outcome));
}

// Applies the change to a copy and refuses before anything is stored. The state before the change
// decides what typed hours mean and whether the question is about closing the shift.
Outcome<ShiftChangePlan> planShiftChange(const Shift& before, const ShiftChange& change,
                                         const StoreLimits& limits, const DateTime& now) {
    ShiftChangePlan plan;
    Shift& after = plan.after;
    after = before;
    if (change.name) {
        if (change.name->size() > static_cast<std::size_t>(limits.nameWidth)) {
            return refusedBecause("The name " + inQuotes(*change.name) +
                                  " is longer than the shift table can hold." + kKeepsOldValue);
        }
        after.name = *change.name;
    }
    if (change.date) after.date = *change.date;
    if (change.start) after.start = *change.start;
    if (change.end) after.end = *change.end;
    if (change.hours) after.hours = *change.hours;
    // A deleted shift counts nowhere, so its fields change without a question, recalculated hours
    // or a span to check.
    if (before.deleted) return plan;

    const ShiftState was = shiftState(before);
    const auto from = readTimeOfDay(after.start);
    const auto to = readTimeOfDay(after.end);
    const bool placed = !after.date.empty() && after.date.valid() && from && to;
    // An end at or before the start is on the next day; the old hours never decide it.
    const bool nextDay = placed && to->minuteOfDay() <= from->minuteOfDay();
    if (change.hours) {
        if (was == ShiftState::Open) {
            return refusedBecause("The shift of " + inQuotes(before.name) +
                                  " is still open: type its end time first, and its hours "
                                  "follow from its times." +
                                  kKeepsOldValue);
        }
        if (was == ShiftState::ToCheck) {
            // The office has looked at it: closed with the hours typed, once agreed.
            after.done = true;
            plan.question = HoursQuestion{after, nextDay, minutesOfHours(after.hours), true};
        }
    }
    // Hours follow from the times only when a time was changed; a new date alone keeps the stored
    // hours.
    if ((change.start || change.end) && !endIsBlank(after.end) && placed) {
        const Date endDate = nextDay ? Date::fromDayNumber(after.date.dayNumber() + 1) : after.date;
        const std::int64_t minutes = workedMinutes(after.date, after.start, endDate, after.end);
        if (!hoursFit(minutes, limits.hoursWidth, limits.hoursDecimals)) {
            return refusedBecause("The times give " + workedTimeText(minutes) +
                                  ", more than the shift table can hold." + kKeepsOldValue);
        }
        const Decimal hours = Decimal::fromFraction(minutes, 60, limits.hoursDecimals);
        // A closed shift whose hours come out the same needs no question: moving 09:00-17:00 to
        // 10:00-18:00 keeps 8.00 if both days work out at 480 minutes.
        if (was != ShiftState::Closed || hours != before.hours) {
            after.hours = hours;
            after.done = true;
            plan.workedMinutes = minutes;
            plan.question = HoursQuestion{after, nextDay, minutes, was != ShiftState::Closed};
        }
    }
    if (change.date || change.start) {
        if (auto later = startsAfterNow(after, now, kKeepsOldValue)) return *later;
    }
    // Must follow the steps above, because the span of a closed shift depends on its new hours and
    // done mark. A change of hours alone sets no span, so it is not checked for overlaps.
    if (change.name || change.date || change.start || change.end) {
        plan.span = wallSpanOf(after);
        // Only a new name can give someone a second open shift through a change, so openCounts is
        // set just for that.
        plan.openCounts = change.name.has_value() && isOpenShift(after);
    }
    if (plan.question) plan.question->after = after;
    return plan;
}

Outcome<ShiftChangePlan> planRestore(const Shift& deleted, const DateTime& now) {
    ShiftChangePlan plan;
    plan.after = deleted;
    // Cleared before the checks below: isOpenShift is false for a deleted shift, so openCounts
    // would otherwise never be set.
    plan.after.deleted = false;
    if (auto later = startsAfterNow(plan.after, now, kStaysDeleted)) return *later;
    plan.span = wallSpanOf(plan.after);
    plan.openCounts = isOpenShift(plan.after);
    return plan;
}

// The caller passes shifts of the plan's own name, as names are not compared. The shift's own
// record is skipped, or it would conflict with its earlier self.
std::optional<Refusal> conflictInTable(const ShiftChangePlan& plan, const Shift& other,
                                       std::string_view outcome) {
    if (other.deleted || other.record == plan.after.record) return std::nullopt;
    // Tested before the overlap, so two open shifts are refused with this clearer reason, and even
    // when the plan has no span.
    if (plan.openCounts && isOpenShift(other)) {
        return refusedBecause("Another shift of " + inQuotes(other.name) +
                              " is open: it started on " + other.date.displayText() + " at " +
                              other.start + ". A name has one open shift at a time." +
                              std::string(outcome));
    }
    if (!plan.span) return std::nullopt;
    if (auto overlap = overlapWith(other, *plan.span))
        return refusedBecause("This shift overlaps " + *overlap + "." + std::string(outcome));
    return std::nullopt;
}

std::optional<Refusal> conflictInArchive(const WallSpan& span, const Shift& other,
                                         const std::string& period, std::string_view outcome) {
    // An archived period holds what a clear removed: only its closed shifts were worked.
    if (other.deleted || shiftState(other) != ShiftState::Closed) return std::nullopt;
    if (auto overlap = overlapWith(other, span)) {
        return refusedBecause("This shift overlaps " + *overlap + ", kept in the archived period " +
                              period + "." + std::string(outcome));
    }
    return std::nullopt;
}

// A missing date or hours leaves its place empty while the separating blanks stay.
std::string shiftSummary(const Shift& s, bool hoursStored) {
    return s.name + " " + (s.date.empty() ? std::string() : isoDate(s.date)) + " " + s.start + "-" +
           s.end + " " + (hoursStored ? s.hours.trimmedText() : std::string());
}

}  // namespace qtc
