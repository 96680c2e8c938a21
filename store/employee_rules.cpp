/*
 * Holds the checks an employee record passes before it is stored, the arithmetic of stepping
 * through records, and the wording of the refusals. The checks return the first refusal that
 * applies, or nullopt, so their order decides what the person reads. Texts and pay rate are
 * checked apart: employeeTextRefusal leaves the rate out, and the two payRateRefusal forms share
 * one set of tests. Nothing here reads or writes a table.
 */
#include "store/employee_rules.h"

#include <algorithm>
#include <array>

#include "base/field_text.h"
#include "store/messages.h"

namespace qtc {
namespace {

Refusal refused(std::string message) { return Refusal{RefusalKind::Refused, std::move(message)}; }

// Begins with a line break, so it is appended straight after the sentence that gives the reason.
constexpr const char* kNothingStored = "\nNothing was stored.";

}  // namespace

std::string_view employeeFieldLabel(EmployeeField f) {
    // The labels stand in the order of the EmployeeField values, which index them; a field added
    // or moved there must be added or moved here too. at() throws for a value outside the array.
    static constexpr std::array<std::string_view, kEmployeeFieldCount> kLabels{
        "Name",    "Address", "City",    "Province", "Postal Code",
        "Country", "Phone 1", "Phone 2", "Email",    "Pay Rate"};
    return kLabels.at(static_cast<std::size_t>(f));
}

std::int64_t stepTarget(std::int64_t from, std::int64_t count, EmployeeStep step) {
    // A number outside the records stands for the place after the last one.
    const std::int64_t at = from >= 1 && from <= count ? from : count + 1;
    // Stepping stays within the records: among 5, Next from 5 gives 5 and Previous from 1 gives 1.
    // From 0, taken as place 6, both Previous and Next give 5.
    std::int64_t to = 0;
    switch (step) {
        case EmployeeStep::First:
            to = 1;
            break;
        case EmployeeStep::Previous:
            to = std::max<std::int64_t>(at - 1, 1);
            break;
        case EmployeeStep::Next:
            to = std::min(at + 1, count);
            break;
        case EmployeeStep::Last:
            to = count;
            break;
    }
    // With no records each step ends here as 0: First and Previous compute 1, which is above the
    // count, and Next and Last compute 0.
    return to >= 1 && to <= count ? to : 0;
}

std::optional<Refusal> employeeTextRefusal(const Employee& e, const EmployeeWidths& widths) {
    // Stops one short of the field count, because the last field is the pay rate, which is a
    // number and has its own check.
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i) {
        const auto field = static_cast<EmployeeField>(i);
        const int width = widths.of(field);
        // A field with no width is passed over, control characters included.
        if (width <= 0) continue;
        const std::string& text = employeeText(e, field);
        const std::string label(employeeFieldLabel(field));
        if (hasControlCharacter(text)) {
            return refused("The " + label +
                           " box holds a line break, tab or other control character, which "
                           "cannot be stored." +
                           kNothingStored);
        }
        // The size is in bytes, so a text with multi-byte letters can be refused although it shows
        // fewer characters than the width. The message says so in brackets.
        if (trimRight(text).size() > static_cast<std::size_t>(width)) {
            return refused("The text in the " + label + " box is too long: the box holds " +
                           std::to_string(width) +
                           " characters (fewer with accented or other special letters)." +
                           kNothingStored);
        }
    }
    // Tested whatever the width of the name field is, and after the other boxes, so a fault in one
    // of those is reported first.
    if (trimRight(e.name).empty())
        return refused(std::string("No name was entered.") + kNothingStored);
    return std::nullopt;
}

Refusal nameTakenRefusal(std::string_view name) {
    return refused("An employee named " + inQuotes(trimRight(name)) +
                   " is already in the employee records; two records of one name would be "
                   "paid the same shifts twice." +
                   kNothingStored);
}

std::optional<Refusal> payRateRefusal(std::string_view typed, int width, int decimals) {
    const std::string rate(typed);
    bool tooLong = false;
    const std::optional<Decimal> number = Decimal::parseTyped(typed, &tooLong);
    // A text refused for its length alone is not called "not a number"; it falls through to the
    // refusals about the field's size at the end.
    if (!number && !tooLong) {
        return refused("The pay rate " + rate + " cannot be stored: it is not a number." +
                       kNothingStored);
    }
    if (number && number->units() < 0) {
        return refused("The pay rate " + rate +
                       " cannot be stored: a pay rate cannot be negative." + kNothingStored);
    }
    // Rounding to the field's decimals would pay another rate than the one typed.
    if (number && !(number->rounded(decimals) == *number)) {
        // For example, 12.345 in a field of 2 decimals is refused here, while 12.5 passes because
        // rounding leaves its value the same.
        return refused("The pay rate " + rate +
                       " cannot be stored: the employee table holds pay rates to " +
                       std::to_string(decimals) + (decimals == 1 ? " decimal" : " decimals") + "." +
                       kNothingStored);
    }
    if (number && number->rounded(decimals).fieldText(width, decimals)) return std::nullopt;
    // The decimal point takes one place of the width: width 6 with 2 decimals leaves 3 whole
    // digits. Width 3 with 2 decimals leaves none, and then there is no largest rate to name.
    const int wholeDigits = decimals > 0 ? width - decimals - 1 : width;
    if (wholeDigits < 1) {
        return refused(
            "The pay rate " + rate +
            " cannot be stored: the PAYRATE field of the employee table is too narrow for "
            "any pay rate." +
            kNothingStored);
    }
    return refused("The pay rate " + rate +
                   " does not fit in the employee table; the largest pay rate it holds is " +
                   Decimal::largestText(width, decimals) + "." + kNothingStored);
}

std::optional<Refusal> payRateRefusal(const Decimal& rate, const EmployeeWidths& widths) {
    const int width = widths.of(EmployeeField::PayRate);
    if (width <= 0) return std::nullopt;
    // Goes back through text so that a stored rate meets the same tests and messages as a typed
    // one.
    return payRateRefusal(rate.trimmedText(), width, widths.payRateDecimals);
}

Refusal employeeRecordGone(std::int64_t record) {
    return refused("The employee record " + std::to_string(record) +
                   " is no longer in the employee records: another program removed records "
                   "meanwhile." +
                   kNothingStored);
}

Refusal newNameTooLongForShifts(std::string_view newName) {
    return refused("The name " + inQuotes(trimRight(newName)) +
                   " is longer than the shift table can hold, so the shifts cannot be moved to "
                   "it." +
                   kNothingStored);
}

Refusal bothNamesHaveAnOpenShift(std::string_view oldName, std::string_view newName) {
    return refused("Both " + inQuotes(trimRight(oldName)) + " and " + inQuotes(trimRight(newName)) +
                   " have an open shift; moved together they would be two open shifts under "
                   "one name. End one of them first." +
                   kNothingStored);
}

Refusal employeeChangedMeanwhile() {
    return refused(
        "Another terminal changed or removed this employee record meanwhile; show it again "
        "and retry." +
        std::string(kNothingStored));
}

}  // namespace qtc
