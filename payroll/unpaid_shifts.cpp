#include "payroll/unpaid_shifts.h"

#include <set>
#include <vector>

#include "shifts/field_values.h"
#include "tables/field_text.h"

namespace qtc {
namespace {

std::string shiftLine(TableHandle& shifts, bool open) {
    const Value hours = shifts.read("HOURS");
    const auto* h = std::get_if<Decimal>(&hours);
    const std::string end = open ? "(open)" : std::string(trimRight(textOf(shifts.read("END"))));
    return "  " + std::string(trimRight(textOf(shifts.read("NAME")))) + "   " +
           dateOf(shifts.read("SHIFTDATE")).displayText() + "   " +
           std::string(trimRight(textOf(shifts.read("START")))) + " - " + end + "   " +
           (open || h == nullptr ? std::string("-") : h->trimmedText()) + " h";
}

std::string count(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

}  // namespace

UnpaidCounts writeUnpaidShifts(TableHandle& employees, TableHandle& shifts, LineSink& out) {
    std::set<std::string, std::less<>> names;
    for (employees.goTop(); !employees.atEnd(); employees.skip()) {
        const std::string stored = textOf(employees.read("NAME"));
        const std::string_view name = trimRight(stored);
        if (!name.empty()) names.emplace(name);
    }
    const Decimal limit = Decimal::whole(kHoursToCheck);
    std::vector<std::string> notPaid, toCheck;
    for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) {
        if (shifts.isDeleted()) continue;
        const bool open = !isTrue(shifts.read("DONE"));
        const std::string name = textOf(shifts.read("NAME"));
        const bool named = names.contains(trimRight(name));
        if (open || !named) {
            notPaid.push_back(shiftLine(shifts, open));
            continue;
        }
        const Value hours = shifts.read("HOURS");
        const auto* h = std::get_if<Decimal>(&hours);
        if (h != nullptr && (*h + Decimal(-limit.units(), 0)).units() > 0)
            toCheck.push_back(shiftLine(shifts, false));
    }
    auto section = [&out](const std::string& heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        out.line(" ");
        out.line(" ");
        out.line(heading);
        for (const std::string& l : lines) out.line(l);
    };
    section("  Shifts NOT PAID in this list (no employee of that name, or still open):", notPaid);
    section("  Paid shifts to check (longer than " + std::to_string(kHoursToCheck) +
                " hours: END SHIFT probably forgotten):",
            toCheck);
    return {static_cast<std::int64_t>(notPaid.size()), static_cast<std::int64_t>(toCheck.size())};
}

std::string unpaidSummary(const UnpaidCounts& counts) {
    if (counts.notPaid == 0 && counts.toCheck == 0) return {};
    return "\r\n" + count(counts.notPaid) + " not paid and " + count(counts.toCheck) +
           " to check are listed at the end of the file.";
}

}  // namespace qtc
