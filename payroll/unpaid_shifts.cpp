/*
 * Picks out the shifts an office worker must look at and words them for the end of the payroll
 * file. unpaidShiftsOf puts each shift of the source into at most one of three lists and sorts
 * them; unpaidShiftsText and unpaidCounts then work from those lists. An entry holds only a place
 * and a run index, so the text must be made from the same source the lists were made from.
 */
#include "payroll/unpaid_shifts.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "store/name_rule.h"
#include "store/shift_rules.h"

namespace qtc {
namespace {

std::string count(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

// Subtracts the limit by adding its negated units and looks at the sign of the rest. Exactly 16
// hours leaves 0 and does not count as longer; 16.25 leaves a positive rest and does.
bool longerThanLimit(const Decimal& hours) {
    return (hours + Decimal(-Decimal::whole(kHoursToCheck).units(), 0)).units() > 0;
}

// Name (byte order), then date, then start; shifts of equal keys in shift table order.
void sortByNameDateStart(const PayrollSource& source, std::vector<UnpaidLine>& lines) {
    if (lines.size() < 2) return;
    struct Key {
        std::string_view name;
        std::string date;
        std::string start;
        std::int64_t record;
        UnpaidLine line;
    };
    std::vector<Key> keys;
    keys.reserve(lines.size());
    for (const UnpaidLine& l : lines) {
        // The start text may lie in this buffer, which ends with the iteration, so the key keeps
        // its own string.
        PayrollShifts::TimeText room{};
        keys.push_back({source.runs[l.run].name, source.shifts.date(l.place).storageText(),
                        std::string(source.shifts.start(l.place, room)),
                        source.shifts.record(l.place), l});
    }
    // std::sort does not keep the order of equal elements; the record number as last key puts them
    // in shift table order.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.name, a.date, a.start, a.record) <
               std::tie(b.name, b.date, b.start, b.record);
    });
    for (std::size_t i = 0; i < keys.size(); ++i) lines[i] = keys[i].line;
}

std::string line(const Shift& s, bool open) {
    return "\r\n  " + s.name + "   " + s.date.displayText() + "   " + s.start + " - " +
           (open ? std::string("(open)") : s.end) + "   " +
           (open ? std::string("-") : s.hours.trimmedText()) + " h";
}

}  // namespace

UnpaidShifts unpaidShiftsOf(const PayrollSource& source, const std::vector<bool>& paidRuns) {
    UnpaidShifts unpaid;
    const PayrollShifts& shifts = source.shifts;
    for (std::uint32_t r = 0; r < source.runs.size(); ++r) {
        const PayrollRun& run = source.runs[r];
        // A run beyond the end of paidRuns counts as not paid.
        const bool paidName = r < paidRuns.size() && paidRuns[r];
        for (std::uint32_t k = run.first; k < run.first + run.count; ++k) {
            switch (shifts.state(k)) {
                case ShiftState::Open:
                    unpaid.notPaid.push_back({k, r});
                    break;
                case ShiftState::ToCheck:
                    unpaid.unpaidToCheck.push_back({k, r});
                    break;
                case ShiftState::Closed: {
                    // This comes before the hours checks: a closed 20-hour shift under an unknown
                    // name is listed once, as not paid.
                    if (!paidName) {
                        unpaid.notPaid.push_back({k, r});
                        break;
                    }
                    const Decimal hours = shifts.hours(k);
                    if (longerThanLimit(hours)) {
                        unpaid.paidToCheck.push_back({k, r});
                    } else if (hours.isZero()) {
                        // Zero hours alone do not list a shift; hoursLeftToOffice decides from its
                        // times. Both texts are in use during that call, so each has its own
                        // buffer.
                        PayrollShifts::TimeText from{}, to{};
                        if (hoursLeftToOffice(hours, hours.decimals(), shifts.start(k, from),
                                              shifts.end(k, to))) {
                            unpaid.paidToCheck.push_back({k, r});
                        }
                    }
                    break;
                }
            }
        }
    }
    for (auto* list : {&unpaid.notPaid, &unpaid.paidToCheck, &unpaid.unpaidToCheck})
        sortByNameDateStart(source, *list);
    return unpaid;
}

std::string unpaidShiftsText(const PayrollSource& source, const UnpaidShifts& unpaid) {
    std::string text;
    const auto section = [&](const std::string& heading, const std::vector<UnpaidLine>& list) {
        // An empty list gets no heading, so three empty lists give an empty text.
        if (list.empty()) return;
        text += "\r\n \r\n \r\n" + heading;
        for (const UnpaidLine& l : list) {
            const Shift s = source.shifts.shift(l.place, source.runs[l.run].name);
            // notPaid mixes open and closed shifts, so the state is worked out for each line.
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

// No shift is in both lists to check, so the sum counts none twice.
UnpaidCounts unpaidCounts(const UnpaidShifts& unpaid) {
    return {static_cast<std::int64_t>(unpaid.notPaid.size()),
            static_cast<std::int64_t>(unpaid.paidToCheck.size() + unpaid.unpaidToCheck.size())};
}

// One nonzero count is enough for both to be told: 0 and 1 give "0 shifts not paid and 1 shift to
// check".
std::string unpaidSummary(const UnpaidCounts& counts) {
    if (counts.notPaid == 0 && counts.toCheck == 0) return {};
    return "\n" + count(counts.notPaid) + " not paid and " + count(counts.toCheck) +
           " to check are listed at the end of the file.";
}

}  // namespace qtc
