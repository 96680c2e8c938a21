#include "payroll/unpaid_shifts.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "shifts/field_values.h"
#include "tables/dbf_file.h"
#include "tables/field_codec.h"
#include "tables/field_text.h"
#include "tables/record_blocks.h"
#include "tables/table_sort.h"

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

// The names of the employee records the table shows (records marked deleted left out when the
// filter hides them), without trailing blanks, read from the stored bytes: a name is looked up
// blank-padded to a common width, so stored widths may differ.
class EmployeeNames {
  public:
    EmployeeNames(TableHandle& employees, const FieldDesc& field, std::size_t width)
        : width_(width), names_(width) {
        const bool skipDeleted = employees.deletedFilter();
        std::string padded;
        RecordBlocks records(employees.engine(), employees.area());
        for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
            if (skipDeleted && record[0] == dbf::kDeletedFlag) continue;
            padded.assign(trimRight(
                std::string_view(record + field.offset, static_cast<std::size_t>(field.width))));
            if (padded.empty()) continue;
            padded.resize(width_, ' ');
            names_.number(padded.data());
        }
    }

    // `name` has no trailing blanks and is at most the common width long.
    bool contains(std::string& name) const {
        name.resize(width_, ' ');
        return names_.contains(name.data());
    }

  private:
    std::size_t width_;
    ValueNumbering names_;
};

}  // namespace

UnpaidCounts writeUnpaidShifts(TableHandle& employees, TableHandle& shifts, LineSink& out) {
    const Decimal limit = Decimal::whole(kHoursToCheck);
    std::vector<std::string> notPaid, toCheck;
    const auto longerThanLimit = [&limit](const Value& hours) {
        const auto* h = std::get_if<Decimal>(&hours);
        return h != nullptr && (*h + Decimal(-limit.units(), 0)).units() > 0;
    };
    const FieldDesc* done = shifts.field("DONE");
    const FieldDesc* name = shifts.field("NAME");
    const FieldDesc* hours = shifts.field("HOURS");
    const FieldDesc* employeeName = employees.field("NAME");
    if (done != nullptr && done->type == FieldType::Logical && done->width > 0 && name != nullptr &&
        name->type == FieldType::Character && hours != nullptr && employeeName != nullptr &&
        employeeName->type == FieldType::Character) {
        // Most shifts are paid and short: told apart from the stored bytes, read in blocks, so
        // that only the few listed are read field by field. A shift table holds few distinct
        // names however many employees there are: each is looked up among the employees once.
        const std::size_t width =
            static_cast<std::size_t>(std::max(name->width, employeeName->width));
        const EmployeeNames named(employees, *employeeName, width);
        ValueNumbering shiftNames(static_cast<std::size_t>(name->width));
        std::vector<char> isNamed;
        std::string padded;
        RecordBlocks records(shifts.engine(), shifts.area());
        for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
            if (record[0] == dbf::kDeletedFlag) continue;
            const std::uint32_t number = shiftNames.number(record + name->offset);
            if (number == isNamed.size()) {
                padded.assign(trimRight(std::string_view(record + name->offset,
                                                         static_cast<std::size_t>(name->width))));
                isNamed.push_back(!padded.empty() && named.contains(padded));
            }
            if (logicalTrue(record[done->offset]) && isNamed[number] != 0 &&
                !longerThanLimit(decodeField(*hours, record + hours->offset))) {
                continue;
            }
            shifts.gotoRecord(n);
            const bool open = !isTrue(shifts.read("DONE"));
            if (open || isNamed[number] == 0) {
                notPaid.push_back(shiftLine(shifts, open));
            } else if (longerThanLimit(shifts.read("HOURS"))) {
                toCheck.push_back(shiftLine(shifts, false));
            }
        }
        shifts.gotoRecord(0);  // at the end of the table, as a pass over it leaves it
    } else {
        std::set<std::string, std::less<>> names;
        for (employees.goTop(); !employees.atEnd(); employees.skip()) {
            const std::string stored = textOf(employees.read("NAME"));
            const std::string_view trimmed = trimRight(stored);
            if (!trimmed.empty()) names.emplace(trimmed);
        }
        for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) {
            if (shifts.isDeleted()) continue;
            const bool open = !isTrue(shifts.read("DONE"));
            const bool isNamedShift = names.contains(trimRight(textOf(shifts.read("NAME"))));
            if (open || !isNamedShift) {
                notPaid.push_back(shiftLine(shifts, open));
            } else if (longerThanLimit(shifts.read("HOURS"))) {
                toCheck.push_back(shiftLine(shifts, false));
            }
        }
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
