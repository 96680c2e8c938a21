#include "payroll/payroll_list.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "commands/messages.h"
#include "payroll/list_output.h"
#include "payroll/payroll_file_archive.h"
#include "store/name_rule.h"
#include "tables/value.h"
#include "ui/progress.h"

namespace qtc {

namespace {

const std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};

std::string rightAligned(int n, std::size_t width) {
    std::string s = std::to_string(n);
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Pieces of the file are handed on at about this size, so a long list is never one text.
constexpr std::size_t kPieceBytes = 64 * 1024;

void appendPadded(std::string& text, std::string_view value, int width) {
    text += value;
    if (value.size() < static_cast<std::size_t>(width))
        text.append(static_cast<std::size_t>(width) - value.size(), ' ');
}

void appendTwoDigits(std::string& text, int v) {
    text += static_cast<char>('0' + v / 10);
    text += static_cast<char>('0' + v % 10);
}

// MM/DD/YY, "  /  /  " for no date.
void appendDate(std::string& text, const Date& d) {
    if (d.empty() || d.year < 0 || d.month < 0 || d.day < 0) {
        text += d.displayText();
        return;
    }
    appendTwoDigits(text, d.month % 100);
    text += '/';
    appendTwoDigits(text, d.day % 100);
    text += '/';
    appendTwoDigits(text, d.year % 100);
}

// The text of HOURS in a shift line, made once for each value: a list repeats few values.
class HoursTexts {
  public:
    HoursTexts(int width, bool twoDecimals) : width_(width), twoDecimals_(twoDecimals) {}

    const std::string& of(const Decimal& hours) {
        const std::int64_t units = hours.units();
        if (decimals_ < 0) decimals_ = hours.decimals();
        if (units < 0 || units >= kCached || hours.decimals() != decimals_) {
            other_ = text(hours);
            return other_;
        }
        if (texts_.empty()) texts_.resize(kCached);
        std::string& t = texts_[static_cast<std::size_t>(units)];
        if (t.empty()) t = text(hours);
        return t;
    }

  private:
    static constexpr std::int64_t kCached = 1 << 16;
    std::string text(const Decimal& hours) const {
        return displayText(Value{Decimal(hours.units(), hours.decimals(), width_)}, twoDecimals_);
    }
    int width_;
    bool twoDecimals_;
    int decimals_ = -1;
    std::vector<std::string> texts_;
    std::string other_;
};

// A shift line: its place in the sorted table right-aligned in 7, a blank, the deletion mark
// (the sorted table holds no marked records: a blank), then date, START and END as stored and
// HOURS as number text, each followed by a blank. The first block shows HOURS in the field's
// own form, every later one with two decimals.
void appendShiftLine(std::string& text, const PayrollSource& source, std::uint32_t k,
                     HoursTexts& hours) {
    char digits[24];
    char* at = digits + sizeof digits;
    std::uint64_t place = std::uint64_t{k} + 1;
    do {
        *--at = static_cast<char>('0' + place % 10);
        place /= 10;
    } while (place != 0);
    const auto length = static_cast<std::size_t>(digits + sizeof digits - at);
    text += "\r\n";
    if (length < 7) text.append(7 - length, ' ');
    text.append(at, length);
    text += "  ";
    appendDate(text, source.shifts.date(k));
    text += ' ';
    PayrollShifts::TimeText room{};
    appendPadded(text, source.shifts.start(k, room), source.startWidth);
    text += ' ';
    appendPadded(text, source.shifts.end(k, room), source.endWidth);
    text += ' ';
    text += hours.of(source.shifts.hours(k));
    text += ' ';
}

}  // namespace

std::string payrollDateText(const DateTime& today) {
    const int m = today.month >= 1 && today.month <= 12 ? today.month : 1;
    return rightAligned(today.year, 5) + "  " + kMonths[static_cast<std::size_t>(m - 1)] +
           rightAligned(today.day, 3);
}

PayrollList payrollListOf(PayrollSource source, const DateTime& today) {
    PayrollList list;
    list.dt = payrollDateText(today);
    // Shifts are sorted by name first, so each name's shifts are one run: every block finds
    // its run with one lookup, however many employees there are.
    std::unordered_map<std::string_view, std::uint32_t> runs;
    runs.reserve(source.runs.size());
    for (std::uint32_t r = 0; r < source.runs.size(); ++r) runs.emplace(source.runs[r].name, r);
    const PayrollShifts& shifts = source.shifts;
    list.blocks.reserve(source.employees.size());
    for (const PayrollEmployee& e : source.employees) {
        PayrollBlock block;
        block.name = e.name;
        block.rate = e.payRate;
        block.record = e.record;
        const auto run = runs.find(e.name);
        if (run != runs.end() && namesMatch(e.name, source.runs[run->second].name)) {
            block.first = source.runs[run->second].first;
            block.count = source.runs[run->second].count;
            for (std::uint32_t k = block.first; k < block.first + block.count; ++k) {
                const ShiftState state = shifts.state(k);
                if (state == ShiftState::ToCheck) continue;
                // An open shift is listed as it stands and adds nothing but its decimals.
                const Decimal h = shifts.hours(k);
                block.totalHours =
                    block.totalHours + (state == ShiftState::Closed ? h : Decimal(0, h.decimals()));
            }
        }
        block.grossPay = block.totalHours * block.rate;
        list.blocks.push_back(std::move(block));
    }
    list.unpaid = unpaidShiftsOf(source);
    list.source = std::move(source);
    return list;
}

void formatPayrollList(const PayrollList& list, const std::function<void(std::string_view)>& put,
                       const std::function<void(std::int64_t record)>& blockDone) {
    std::string text = "\r\n  Total Hours Worked For each Employees       " + list.dt;
    HoursTexts fieldForm(list.source.hoursWidth, false);
    HoursTexts twoDecimals(list.source.hoursWidth, true);
    for (std::size_t b = 0; b < list.blocks.size(); ++b) {
        const PayrollBlock& block = list.blocks[b];
        text += "\r\n \r\n \r\n  Employee: ";
        appendPadded(text, block.name, list.source.employeeNameWidth);
        HoursTexts& hours = b > 0 ? twoDecimals : fieldForm;
        for (std::uint32_t k = block.first; k < block.first + block.count; ++k) {
            if (list.source.shifts.state(k) == ShiftState::ToCheck) continue;
            appendShiftLine(text, list.source, k, hours);
            if (text.size() >= kPieceBytes) {
                put(text);
                text.clear();
            }
        }
        text += "\r\nTotal Hours Worked: ";
        text += block.totalHours.trimmedText();
        text += "      Gross Pay =$";
        text += block.grossPay.trimmedText();
        if (text.size() >= kPieceBytes) {
            put(text);
            text.clear();
        }
        if (blockDone) blockDone(block.record);
    }
    text += unpaidShiftsText(list.source, list.unpaid);
    if (!text.empty()) put(text);
}

std::string payrollListText(const PayrollList& list) {
    std::string text;
    formatPayrollList(list, [&text](std::string_view piece) { text += piece; });
    return text;
}

namespace {

// What the payroll command tells once the work is over.
struct PayrollOutcome {
    std::string message;
    bool written = false;  // the list is complete in its file
};

// Writes the payroll file `file`. nullopt when there is nothing to tell (a failure passed over).
std::optional<PayrollOutcome> writePayrollFile(Program& p, const std::string& file) {
    ui::Progress progress(p.ui, "Sorting the shifts by name and date...");
    Outcome<PayrollSource> source =
        storeOf(p).payrollSource([&progress](int, std::int64_t done, std::int64_t total) {
            progress.callback()(done, total);
        });
    if (!source) return PayrollOutcome{source.refusal().message};

    const PayrollList list = payrollListOf(std::move(source.value()), p.clock.now());
    // A number too large to hold exactly (a damaged table) is never paid as some other number.
    for (const PayrollBlock& block : list.blocks) {
        if (block.totalHours.saturated() || block.grossPay.saturated()) {
            return PayrollOutcome{"The payroll list was not written: the hours or pay of " +
                                  inQuotes(block.name) +
                                  " are too large to add up exactly (a damaged number in the "
                                  "shift or employee table).\r\nNothing was changed."};
        }
    }
    // An earlier list of the same day (the period before a clear) is kept, never replaced.
    if (const std::string why = keepEarlierPayrollFile(p.engine.fileSystem(), file, p.clock.now());
        !why.empty()) {
        return PayrollOutcome{"The payroll list was not written: the earlier list " + file +
                              " could not be kept in the archive folder: " + why +
                              ".\r\nNothing was changed."};
    }
    ListOutput out(p.engine.failureHandler(), p.engine.fileSystem());
    if (!out.openFile(file)) return std::nullopt;
    out.setOn(true);
    progress.stage("Writing the payroll list...",
                   list.blocks.empty() ? 0 : list.blocks.back().record);
    formatPayrollList(
        list, [&out](std::string_view piece) { out.lines(piece); },
        [&progress](std::int64_t record) { progress.step(record); });
    progress.stage("Listing the shifts that are not paid...");
    out.setOn(false);
    out.closeFile();
    const std::int64_t employees = static_cast<std::int64_t>(list.blocks.size());
    AuditEntry entry;
    entry.command = "PAYROLL LIST";
    entry.newValue = file + ": " + std::to_string(employees) + " employees";
    storeOf(p).recordAudit(entry);
    return PayrollOutcome{"Payroll List Generated!!" + unpaidSummary(unpaidCounts(list.unpaid)),
                          true};
}

}  // namespace

void writePayrollList(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELPAYLIST");
    const std::string file = "Payroll_" + payrollDateText(p.clock.now()) + ".txt";
    const auto outcome = writePayrollFile(p, file);
    if (!outcome) return;
    if (!outcome->written) {
        p.ui.showWarning(outcome->message);
        return;
    }
    // Where the list is, for whoever has to find it again, and the offer to open it now.
    std::error_code error;
    std::filesystem::path where = std::filesystem::absolute(file, error);
    if (error) where = file;
    p.ui.offerToOpen(
        outcome->message + "\r\nThe list is in the file " + where.string() + ".\r\nOpen it now?",
        where.string());
}

}  // namespace qtc
