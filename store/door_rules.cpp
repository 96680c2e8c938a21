/*
 * Checks a typed name before START SHIFT or END SHIFT and words the refusals of both. The two
 * entry checks return nullopt when they have no objection and otherwise the first reason found, so
 * the order of tests decides which message appears. The other functions turn a finding of the
 * caller's into a Refusal. No state is kept between calls.
 */
#include "store/door_rules.h"

#include "base/field_text.h"
#include "store/messages.h"
#include "store/name_rule.h"

namespace qtc {
namespace {

Refusal refused(std::string message) { return Refusal{RefusalKind::Refused, std::move(message)}; }

}  // namespace

std::optional<Refusal> startEntryRefusal(const std::string& entry, int employeeNameWidth,
                                         int shiftNameWidth) {
    // Trailing blanks count neither as a name nor towards a width, so an entry of blanks alone is
    // refused as no name.
    const std::size_t length = trimRight(entry).size();
    if (length == 0) return refused("No name was entered. No shift was started.");
    if (hasControlCharacter(entry))
        return refused(kControlCharacterInName + "\nNo shift was started.");
    // A width of 0 or less skips its test. With widths 30 and 25, a name of 28 bytes passes here
    // and is refused by the shift table's test below.
    if (employeeNameWidth > 0 && length > static_cast<std::size_t>(employeeNameWidth)) {
        return refused("The name " + inQuotes(entry) +
                       " is longer than any name in the employee table can be, so it matches no "
                       "employee.\nNo shift was started.");
    }
    if (shiftNameWidth > 0 && length > static_cast<std::size_t>(shiftNameWidth)) {
        // The shift would be stored cut short and never be found again by END SHIFT or the
        // payroll list.
        return refused("The name " + inQuotes(entry) +
                       " is longer than the shift table can hold.\nNo shift was started.");
    }
    return std::nullopt;
}

// A blank entry gets nullopt here, unlike at startEntryRefusal.
std::optional<Refusal> endEntryRefusal(const std::string& entry, int shiftNameWidth) {
    if (hasControlCharacter(entry))
        return refused(kControlCharacterInName + "\nNo shift was ended.");
    if (shiftNameWidth > 0 && trimRight(entry).size() > static_cast<std::size_t>(shiftNameWidth)) {
        return refused("The name " + inQuotes(entry) +
                       " is longer than any name in the shift table can be, so it matches no "
                       "shift.\nNo shift was ended.");
    }
    return std::nullopt;
}

Refusal noEmployeeNamed(const std::string& entry) {
    return refused("No employee is named " + inQuotes(entry) + ".\nNo shift was started.");
}

Refusal shiftStillOpen(const std::string& entry, const Date& date, const std::string& start) {
    // An empty date is said in words, so the message never shows a blank where the day belongs.
    const std::string when = !date.empty() ? "on " + date.displayText() + " at " + start
                                           : "at " + start + " (no date recorded)";
    return refused("A shift under the name " + inQuotes(entry) + " is still open: it started " +
                   when + ".\nNo new shift was started. Please end that shift first.");
}

Refusal noOpenShiftUnder(const std::string& entry) {
    return refused("No open shift was found under the name " + inQuotes(entry) +
                   ".\nNo shift was ended.");
}

Refusal unavailable(const std::string& message) {
    return Refusal{RefusalKind::Unavailable, message};
}

}  // namespace qtc
