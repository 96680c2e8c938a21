#include "payroll/unpaid_shifts.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "shifts/field_values.h"
#include "store/shift_rules.h"
#include "tables/dbf_file.h"
#include "tables/field_codec.h"
#include "tables/field_text.h"
#include "tables/record_blocks.h"
#include "tables/table_sort.h"

namespace qtc {
namespace {

// A line of a list at the end of the file, with what the list is sorted by.
struct ListedShift {
    std::string name;   // without trailing blanks
    std::string date;   // "YYYYMMDD", blanks when empty: sorts as the dates do
    std::string start;  // as stored, without trailing blanks
    std::string line;
};

ListedShift listedShift(TableHandle& shifts, bool open) {
    const Value hours = shifts.read("HOURS");
    const auto* h = std::get_if<Decimal>(&hours);
    const std::string end = open ? "(open)" : std::string(trimRight(textOf(shifts.read("END"))));
    const Date date = dateOf(shifts.read("SHIFTDATE"));
    ListedShift listed{std::string(trimRight(textOf(shifts.read("NAME")))),
                       date.storageText(),
                       std::string(trimRight(textOf(shifts.read("START")))),
                       {}};
    listed.line = "  " + listed.name + "   " + date.displayText() + "   " + listed.start + " - " +
                  end + "   " + (open || h == nullptr ? std::string("-") : h->trimmedText()) + " h";
    return listed;
}

// Name (byte order), then date, then start; shifts of equal keys stay in table order.
void sortByNameDateStart(std::vector<ListedShift>& shifts) {
    std::stable_sort(shifts.begin(), shifts.end(), [](const ListedShift& a, const ListedShift& b) {
        return std::tie(a.name, a.date, a.start) < std::tie(b.name, b.date, b.start);
    });
}

std::string count(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

// The names of the employee records the table shows (records marked deleted left out when the
// filter hides them), without trailing blanks, read from the stored bytes: a name is looked up
// blank-padded to a common width, so stored widths may differ.
class EmployeeNames {
  public:
    EmployeeNames(RecordBlocks& records, bool skipDeleted, const FieldDesc& field,
                  std::size_t width)
        : width_(width), names_(width) {
        std::string padded;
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

bool longerThanLimit(const Value& hours) {
    const auto* h = std::get_if<Decimal>(&hours);
    return h != nullptr && (*h + Decimal(-Decimal::whole(kHoursToCheck).units(), 0)).units() > 0;
}

// A paid shift the office must look at: longer than kHoursToCheck hours, or its hours left to
// the office by END SHIFT. `start` and `end` are read only when the hours are 0.
bool paidToCheck(const Value& hours, int decimals, const std::function<Value()>& start,
                 const std::function<Value()>& end) {
    if (longerThanLimit(hours)) return true;
    const auto* h = std::get_if<Decimal>(&hours);
    return h != nullptr && h->isZero() &&
           hoursLeftToOffice(*h, decimals, textOf(start()), textOf(end()));
}

// The same for the current record of `shifts`.
bool paidToCheck(TableHandle& shifts) {
    const FieldDesc* hours = shifts.field("HOURS");
    if (hours == nullptr || shifts.field("START") == nullptr || shifts.field("END") == nullptr)
        return longerThanLimit(shifts.read("HOURS"));
    return paidToCheck(
        shifts.read("HOURS"), hours->decimals, [&] { return shifts.read("START"); },
        [&] { return shifts.read("END"); });
}

}  // namespace

namespace {

// A copy of `found` in `copy`, and where it is; nullptr when not found.
const FieldDesc* kept(const FieldDesc* found, FieldDesc& copy) {
    if (found == nullptr) return nullptr;
    copy = *found;
    return &copy;
}

}  // namespace

UnpaidSearch::Fields::Fields(TableHandle& employees, TableHandle& shifts)
    : done(kept(shifts.field("DONE"), doneField)),
      name(kept(shifts.field("NAME"), nameField)),
      hours(kept(shifts.field("HOURS"), hoursField)),
      start(kept(shifts.field("START"), startField)),
      end(kept(shifts.field("END"), endField)),
      employeeName(kept(employees.field("NAME"), employeeNameField)),
      skipDeletedEmployees(employees.deletedFilter()) {}

bool UnpaidSearch::Fields::usable() const {
    return done != nullptr && done->type == FieldType::Logical && done->width > 0 &&
           name != nullptr && name->type == FieldType::Character && hours != nullptr &&
           employeeName != nullptr && employeeName->type == FieldType::Character;
}

// Most shifts are paid and short: told apart from the stored bytes, read in blocks, so that
// only the few listed are read field by field. A shift table holds few distinct names however
// many employees there are: each is looked up among the employees once.
std::optional<std::vector<UnpaidSearch::Found>> UnpaidSearch::search(const Fields& f,
                                                                     RecordBlocks& employees,
                                                                     RecordBlocks& shifts) {
    const std::size_t width =
        static_cast<std::size_t>(std::max(f.name->width, f.employeeName->width));
    const EmployeeNames named(employees, f.skipDeletedEmployees, *f.employeeName, width);
    if (employees.failed()) return std::nullopt;
    ValueNumbering shiftNames(static_cast<std::size_t>(f.name->width));
    std::vector<char> isNamed;
    std::string padded;
    std::vector<Found> found;
    for (std::int64_t n = 1; const char* record = shifts.record(n); ++n) {
        if (record[0] == dbf::kDeletedFlag) continue;
        const std::uint32_t number = shiftNames.number(record + f.name->offset);
        if (number == isNamed.size()) {
            padded.assign(trimRight(std::string_view(record + f.name->offset,
                                                     static_cast<std::size_t>(f.name->width))));
            isNamed.push_back(!padded.empty() && named.contains(padded));
        }
        if (logicalTrue(record[f.done->offset]) && isNamed[number] != 0) {
            const Value hours = decodeField(*f.hours, record + f.hours->offset);
            const bool check =
                f.start != nullptr && f.end != nullptr
                    ? paidToCheck(
                          hours, f.hours->decimals,
                          [&] { return decodeField(*f.start, record + f.start->offset); },
                          [&] { return decodeField(*f.end, record + f.end->offset); })
                    : longerThanLimit(hours);
            if (!check) continue;
        }
        found.push_back({n, isNamed[number] != 0});
    }
    if (shifts.failed()) return std::nullopt;
    return found;
}

UnpaidSearch::UnpaidSearch(TableHandle& employees, TableHandle& shifts)
    : fields_(employees, shifts) {
    if (!fields_.usable()) return;
    // What the engine holds and has not yet written must be in the files read below.
    employees.flush();
    shifts.flush();
    employeeTable_ = employees.engine().readOnlyHandle(employees.area());
    shiftTable_ = shifts.engine().readOnlyHandle(shifts.area());
    if (employeeTable_ == nullptr || shiftTable_ == nullptr) return;
    try {
        thread_ = std::thread([this] {
            try {
                RecordBlocks e(*employeeTable_);
                RecordBlocks s(*shiftTable_);
                found_ = search(fields_, e, s);
            } catch (const std::exception&) {
                found_.reset();  // looked for again on the calling thread
            }
        });
    } catch (const std::system_error&) {
        // no second thread: the search is made on the calling thread
    }
}

UnpaidSearch::~UnpaidSearch() {
    if (thread_.joinable()) thread_.join();
}

std::optional<std::vector<UnpaidSearch::Found>> UnpaidSearch::take() {
    if (!thread_.joinable()) return std::nullopt;
    thread_.join();
    return std::move(found_);
}

UnpaidCounts writeUnpaidShifts(TableHandle& employees, TableHandle& shifts, LineSink& out,
                               UnpaidSearch* search) {
    std::vector<ListedShift> notPaid, toCheck;
    const UnpaidSearch::Fields fields(employees, shifts);
    std::optional<std::vector<UnpaidSearch::Found>> found;
    if (search != nullptr) found = search->take();
    if (!found && fields.usable()) {
        RecordBlocks e(employees.engine(), employees.area());
        RecordBlocks s(shifts.engine(), shifts.area());
        found = UnpaidSearch::search(fields, e, s);
    }
    if (found) {
        for (const UnpaidSearch::Found& shift : *found) {
            shifts.gotoRecord(shift.record);
            const bool open = !isTrue(shifts.read("DONE"));
            if (open || !shift.named) {
                notPaid.push_back(listedShift(shifts, open));
            } else if (paidToCheck(shifts)) {
                toCheck.push_back(listedShift(shifts, false));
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
                notPaid.push_back(listedShift(shifts, open));
            } else if (paidToCheck(shifts)) {
                toCheck.push_back(listedShift(shifts, false));
            }
        }
    }
    auto section = [&out](const std::string& heading, std::vector<ListedShift>& lines) {
        if (lines.empty()) return;
        sortByNameDateStart(lines);
        out.line(" ");
        out.line(" ");
        out.line(heading);
        for (const ListedShift& l : lines) out.line(l.line);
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
