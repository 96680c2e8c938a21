#include "payroll/unpaid_shifts.h"

#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "shifts/field_values.h"
#include "tables/dbf_file.h"
#include "tables/field_codec.h"
#include "tables/field_text.h"
#include "tables/record_blocks.h"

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
    const auto longerThanLimit = [&limit](const Value& hours) {
        const auto* h = std::get_if<Decimal>(&hours);
        return h != nullptr && (*h + Decimal(-limit.units(), 0)).units() > 0;
    };
    const auto sortShift = [&] {
        if (shifts.isDeleted()) return;
        const bool open = !isTrue(shifts.read("DONE"));
        const std::string name = textOf(shifts.read("NAME"));
        const bool named = names.contains(trimRight(name));
        if (open || !named) {
            notPaid.push_back(shiftLine(shifts, open));
            return;
        }
        if (longerThanLimit(shifts.read("HOURS"))) toCheck.push_back(shiftLine(shifts, false));
    };
    const FieldDesc* done = shifts.field("DONE");
    const FieldDesc* name = shifts.field("NAME");
    const FieldDesc* hours = shifts.field("HOURS");
    if (done != nullptr && done->type == FieldType::Logical && done->width > 0 && name != nullptr &&
        name->type == FieldType::Character && hours != nullptr) {
        // Most shifts are paid and short: told apart from the stored bytes, read in blocks, so
        // that only the few listed are read field by field.
        const std::unordered_set<std::string_view> named(names.begin(), names.end());
        RecordBlocks records(shifts.engine(), shifts.area());
        for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
            if (record[0] == dbf::kDeletedFlag) continue;
            if (logicalTrue(record[done->offset]) &&
                named.contains(trimRight(std::string_view(
                    record + name->offset, static_cast<std::size_t>(name->width)))) &&
                !longerThanLimit(decodeField(*hours, record + hours->offset))) {
                continue;
            }
            shifts.gotoRecord(n);
            sortShift();
        }
        shifts.gotoRecord(0);  // at the end of the table, as a pass over it leaves it
    } else {
        for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) sortShift();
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
