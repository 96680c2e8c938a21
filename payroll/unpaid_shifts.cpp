#include "payroll/unpaid_shifts.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "store/name_rule.h"
#include "store/shift_rules.h"

namespace qtc {
namespace {

std::string count(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

bool longerThanLimit(const Decimal& hours) {
    return (hours + Decimal(-Decimal::whole(kHoursToCheck).units(), 0)).units() > 0;
}

// Name (byte order), then date, then start; shifts of equal keys in shift table order.
void sortByNameDateStart(const std::vector<Shift>& shifts, std::vector<std::uint32_t>& places) {
    const auto key = [&shifts](std::uint32_t k) {
        const Shift& s = shifts[k];
        return std::make_tuple(std::string_view(s.name), s.date.storageText(),
                               std::string_view(s.start), s.record);
    };
    std::sort(places.begin(), places.end(),
              [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
}

std::string line(const Shift& s, bool open) {
    return "\r\n  " + s.name + "   " + s.date.displayText() + "   " + s.start + " - " +
           (open ? std::string("(open)") : s.end) + "   " +
           (open ? std::string("-") : s.hours.trimmedText()) + " h";
}

}  // namespace

UnpaidShifts unpaidShiftsOf(const PayrollSource& source) {
    // The names the blocks pay under (the name rule: trailing blanks aside, never empty).
    std::unordered_set<std::string_view> named;
    named.reserve(source.employees.size());
    for (const Employee& e : source.employees)
        if (!e.name.empty()) named.insert(e.name);
    UnpaidShifts unpaid;
    for (std::uint32_t k = 0; k < source.shifts.size(); ++k) {
        const Shift& s = source.shifts[k];
        switch (shiftState(s)) {
            case ShiftState::Open:
                unpaid.notPaid.push_back(k);
                break;
            case ShiftState::ToCheck:
                unpaid.unpaidToCheck.push_back(k);
                break;
            case ShiftState::Closed:
                if (!named.contains(s.name)) {
                    unpaid.notPaid.push_back(k);
                } else if (longerThanLimit(s.hours) ||
                           hoursLeftToOffice(s.hours, s.hours.decimals(), s.start, s.end)) {
                    unpaid.paidToCheck.push_back(k);
                }
                break;
        }
    }
    for (auto* list : {&unpaid.notPaid, &unpaid.paidToCheck, &unpaid.unpaidToCheck})
        sortByNameDateStart(source.shifts, *list);
    return unpaid;
}

std::string unpaidShiftsText(const PayrollSource& source, const UnpaidShifts& unpaid) {
    std::string text;
    const auto section = [&](const std::string& heading, const std::vector<std::uint32_t>& list) {
        if (list.empty()) return;
        text += "\r\n \r\n \r\n" + heading;
        for (const std::uint32_t k : list) {
            const Shift& s = source.shifts[k];
            text += line(s, shiftState(s) == ShiftState::Open);
        }
    };
    section("  Shifts NOT PAID in this list (no employee of that name, or still open):",
            unpaid.notPaid);
    section("  Paid shifts to check (longer than " + std::to_string(kHoursToCheck) +
                " hours: END SHIFT probably forgotten):",
            unpaid.paidToCheck);
    section("  Shifts to check, NOT PAID (an end time, but never closed):", unpaid.unpaidToCheck);
    return text;
}

UnpaidCounts unpaidCounts(const UnpaidShifts& unpaid) {
    return {static_cast<std::int64_t>(unpaid.notPaid.size()),
            static_cast<std::int64_t>(unpaid.paidToCheck.size() + unpaid.unpaidToCheck.size())};
}

std::string unpaidSummary(const UnpaidCounts& counts) {
    if (counts.notPaid == 0 && counts.toCheck == 0) return {};
    return "\r\n" + count(counts.notPaid) + " not paid and " + count(counts.toCheck) +
           " to check are listed at the end of the file.";
}

}  // namespace qtc
