#include "payroll/payroll_list.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/audit_trail.h"
#include "commands/messages.h"
#include "commands/table_handle.h"
#include "payroll/list_output.h"
#include "payroll/payroll_file_archive.h"
#include "payroll/unpaid_shifts.h"
#include "shifts/name_match.h"
#include "tables/bulk.h"
#include "tables/dbf_file.h"
#include "tables/field_codec.h"
#include "tables/field_text.h"
#include "tables/record_blocks.h"
#include "ui/progress.h"

namespace qtc {

namespace {

const char* const kEmployeeFile = "employee.dbf";
const char* const kShiftFile = "shiftrecord.dbf";
const char* const kSortedFile = "sortedshiftrecord.dbf";
const char* const kSortedAlias = "SORTEDSHIFTRECORD";

const std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};

std::string rightAligned(int n, std::size_t width) {
    std::string s = std::to_string(n);
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The number a field read gave; anything else is the data type failure of that field.
Decimal numberOf(Engine& e, const Value& v, const char* field) {
    if (const auto* d = std::get_if<Decimal>(&v)) return *d;
    e.failureHandler().raise(failures::dataType(field));
    return Decimal::whole(0);
}

// Each employee's run of records in the sorted table, from the runs of equal NAME bytes the
// sort reported: a matching stored name is exactly the employee's name without trailing
// blanks, padded with blanks to the field's width, so one lookup finds the run.
class SortedNames {
  public:
    SortedNames(TableHandle& sorted, const std::vector<KeyRun>& runs)
        : field_(sorted.field("NAME")), count_(sorted.recCount()) {
        byName_.reserve(runs.size());
        std::int64_t total = 0;
        for (const KeyRun& r : runs) {
            byName_.emplace(std::string_view(r.value), std::make_pair(r.first, r.count));
            total += r.count;
        }
        // Runs that do not cover the table opened (a sort that failed and was passed over
        // left an earlier table) are not used: every record is visited and the name decides.
        known_ = total == count_;
    }

    // First record and number of records to visit for `eName`. Without a character NAME field
    // every record is visited and the name test decides (and raises what it must).
    std::pair<std::int64_t, std::int64_t> runOf(const std::string& eName) {
        if (field_ == nullptr || field_->type != FieldType::Character || !known_) {
            return {1, count_};
        }
        const std::string_view name = trimRight(eName);
        const auto width = static_cast<std::size_t>(field_->width);
        if (name.empty() || name.size() > width) return {1, 0};
        // The sorted table's stored bytes: the name padded with blanks to the field's width
        // (a name read from a field of that width is so already).
        std::string_view key = eName;
        if (eName.size() != width) {
            key_.assign(name);
            key_.resize(width, ' ');
            key = key_;
        }
        const auto found = byName_.find(key);
        return found == byName_.end() ? std::make_pair(std::int64_t{1}, std::int64_t{0})
                                      : found->second;
    }

  private:
    const FieldDesc* field_;
    std::int64_t count_;
    bool known_ = false;
    // Keys are views of the runs' values, which outlive this.
    std::unordered_map<std::string_view, std::pair<std::int64_t, std::int64_t>> byName_;
    std::string key_;
};

}  // namespace

std::string payrollDateText(const DateTime& today) {
    const int m = today.month >= 1 && today.month <= 12 ? today.month : 1;
    return rightAligned(today.year, 5) + "  " + kMonths[static_cast<std::size_t>(m - 1)] +
           rightAligned(today.day, 3);
}

void readEmployeePay(Program& p, TableHandle& employees, PayrollRun& run) {
    RoutineGuard guard(p.routines, "EMPLOYEECHECK");
    Engine& e = p.engine;
    const Value name = employees.read("NAME");
    if (const auto* text = std::get_if<std::string>(&name)) {
        p.eName = *text;
    } else {
        e.failureHandler().raise(failures::dataType("NAME"));
        p.eName = displayText(name, false);
    }
    run.eRate = numberOf(e, employees.read("PAYRATE"), "PAYRATE");
}

namespace {

// The fields of the sorted table that the shift lines show, when it has them all and a
// character NAME: then the lines are made from the stored bytes.
struct ShiftColumns {
    explicit ShiftColumns(TableHandle& sorted) {
        name = sorted.field("NAME");
        usable = name != nullptr && name->type == FieldType::Character;
        for (const char* column : {"SHIFTDATE", "START", "END", "HOURS"}) {
            const FieldDesc* f = sorted.field(column);
            usable = usable && f != nullptr;
            shown.push_back(f);
        }
        hours = shown.back();
        usable = usable && hours->type == FieldType::Numeric;
    }
    const FieldDesc* name = nullptr;
    const FieldDesc* hours = nullptr;
    std::vector<const FieldDesc*> shown;  // SHIFTDATE, START, END, HOURS
    bool usable = false;
};

// Writes the shift lines of the payroll list straight from the sorted table's stored bytes,
// each line as the list of SHIFTDATE, START, END and HOURS shows it (record number, deletion
// mark, the four values each followed by a blank), each introduced by CR LF, onto a text:
// character fields are copied from the block read, the rest decoded in place.
class ShiftLines {
  public:
    ShiftLines(const ShiftColumns& columns, RecordBlocks& records)
        : columns_(columns), records_(records) {}

    // Lists records first..first+count-1 that carry `eName` and returns the sum of their hours.
    Decimal list(const std::string& eName, std::int64_t first, std::int64_t count,
                 std::string& text, ListStyle style) {
        Decimal total = Decimal::whole(0);
        for (std::int64_t n = first; n < first + count; ++n) {
            const char* record = records_.record(n);
            if (record == nullptr) break;
            if (!namesMatch(eName, field(*columns_.name, record))) continue;
            text += "\r\n";
            if (!style.numbersOff) {
                appendRightAligned(text, n, 7);
                text += ' ';
            }
            text += record[0] == dbf::kDeletedFlag ? '*' : ' ';
            for (const FieldDesc* f : columns_.shown) {
                if (f == columns_.hours) {
                    // Shown and summed from one decoding.
                    const Value hours = decodeField(*f, record + f->offset);
                    text += displayText(hours, style.twoDecimals);
                    total = total + std::get<Decimal>(hours);
                } else {
                    appendValue(text, *f, record, style.twoDecimals);
                }
                text += ' ';
            }
        }
        return total;
    }

  private:
    static std::string_view field(const FieldDesc& f, const char* record) {
        return {record + f.offset, static_cast<std::size_t>(f.width)};
    }

    static void appendRightAligned(std::string& text, std::int64_t n, std::size_t width) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* at = end;
        const bool negative = n < 0;
        std::uint64_t u =
            negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        do {
            *--at = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) *--at = '-';
        const auto size = static_cast<std::size_t>(end - at);
        if (size < width) text.append(width - size, ' ');
        text.append(at, size);
    }

    static void appendTwoDigits(std::string& text, int v) {
        text += static_cast<char>('0' + v / 10);
        text += static_cast<char>('0' + v % 10);
    }

    static void appendValue(std::string& text, const FieldDesc& f, const char* record,
                            bool twoDecimals) {
        if (f.type == FieldType::Character) {
            text.append(field(f, record));
            return;
        }
        const Value v = decodeField(f, record + f.offset);
        if (const auto* d = std::get_if<Date>(&v);
            d != nullptr && !d->empty() && d->year >= 0 && d->month >= 0 && d->day >= 0) {
            appendTwoDigits(text, d->month % 100);
            text += '/';
            appendTwoDigits(text, d->day % 100);
            text += '/';
            appendTwoDigits(text, d->year % 100);
            return;
        }
        text += displayText(v, twoDecimals);
    }

    const ShiftColumns& columns_;
    RecordBlocks& records_;
};

// One employee's block in the list: who, the rate, and the run of the sorted table to visit.
struct EmployeeBlock {
    std::string name;
    Decimal rate = Decimal::whole(0);
    std::int64_t first = 1, count = 0;
    std::int64_t recNo = 0;  // of the employee record, for the progress steps
};

// The text of blocks [from, to) of the list; the shift lines of the list's first block show
// hours as stored, every later one with two decimals. Returns the last block's total hours.
Decimal blocksText(ShiftLines& lines, const std::vector<EmployeeBlock>& blocks, std::size_t from,
                   std::size_t to, std::string& text) {
    Decimal total = Decimal::whole(0);
    for (std::size_t b = from; b < to; ++b) {
        const EmployeeBlock& e = blocks[b];
        text += "\r\n \r\n \r\n  Employee: ";
        text += e.name;
        ListStyle style;
        style.twoDecimals = b > 0;
        total =
            e.count == 0 ? Decimal::whole(0) : lines.list(e.name, e.first, e.count, text, style);
        text += "\r\nTotal Hours Worked: ";
        text += total.trimmedText();
        text += "      Gross Pay =$";
        text += (total * e.rate).trimmedText();
    }
    return total;
}

// Lists the shifts of the employee p.eName from the sorted table and returns the sum of their
// hours.
Decimal listEmployeeShifts(Program& p, TableHandle& sorted, SortedNames& names, ListOutput& out,
                           ListStyle style) {
    Decimal total = Decimal::whole(0);
    const auto [first, count] = names.runOf(p.eName);
    if (count == 0) return total;

    const std::vector<std::function<Value()>> shiftLine = {
        [&sorted] { return sorted.read("SHIFTDATE"); },
        [&sorted] { return sorted.read("START"); },
        [&sorted] { return sorted.read("END"); },
        [&sorted] { return sorted.read("HOURS"); },
    };
    Scope employeeShifts;
    employeeShifts.forCond = [&] {
        const Value name = sorted.read("NAME");
        const auto* text = std::get_if<std::string>(&name);
        return text != nullptr && namesMatch(p.eName, *text);
    };
    employeeShifts.next = count;
    sorted.gotoRecord(first);
    sorted.list(out, shiftLine, style, false, employeeShifts);
    sorted.gotoRecord(first);
    sorted.scan(employeeShifts,
                [&] { total = total + numberOf(p.engine, sorted.read("HOURS"), "HOURS"); });
    return total;
}

// The blocks of the list made from the stored bytes, shared between this thread and one more:
// the blocks are cut into parts of about the same number of shift records, each thread takes
// the next part and makes its text, and this thread writes the parts in order as they are
// done, a few parts ahead at most. The other thread reads the sorted table through a handle
// of its own; should that fail, this thread makes the part again through the engine.
class ParallelBlocks {
  public:
    ParallelBlocks(Program& p, TableHandle& sorted, const ShiftColumns& columns,
                   const std::vector<EmployeeBlock>& blocks, ListOutput& out,
                   ui::Progress& progress)
        : p_(p),
          sorted_(sorted),
          columns_(columns),
          blocks_(blocks),
          out_(out),
          progress_(progress) {
        // Parts of a few thousand records, or a thirty-second of a smaller list.
        std::int64_t all = 0;
        for (const EmployeeBlock& b : blocks_) all += b.count + 1;
        const std::int64_t perPart = std::clamp<std::int64_t>(all / 32, 64, kPartRecords);
        std::int64_t inPart = 0;
        std::size_t from = 0;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            inPart += blocks_[b].count + 1;
            if (inPart >= perPart || b + 1 == blocks_.size()) {
                parts_.push_back({from, b + 1});
                from = b + 1;
                inPart = 0;
            }
        }
        texts_.resize(parts_.size());
        totals_.assign(parts_.size(), Decimal::whole(0));
        state_.assign(parts_.size(), kWaiting);
    }

    // Writes every block; the last block's total hours (0 without blocks).
    Decimal write() {
        Decimal last = Decimal::whole(0);
        RecordBlocks here(p_.engine, sorted_.area());
        ShiftLines lines(columns_, here);
        std::thread helper;
        if (std::unique_ptr<DbfFile> table = ownHandle(); table != nullptr) {
            try {
                helper = std::thread([this, t = std::move(table)]() mutable { help(*t); });
            } catch (const std::system_error&) {
                // no second thread: this one makes every part
            }
        }
        // However this ends (a failure report may unwind from here), the other thread is
        // told to take no more parts and waited for.
        struct Joined {
            ParallelBlocks& blocks;
            std::thread& helper;
            Joined(ParallelBlocks& b, std::thread& h) : blocks(b), helper(h) {}
            Joined(const Joined&) = delete;
            Joined& operator=(const Joined&) = delete;
            ~Joined() {
                {
                    const std::lock_guard<std::mutex> stop(blocks.mutex_);
                    blocks.next_ = blocks.parts_.size();
                }
                blocks.changed_.notify_all();
                if (helper.joinable()) helper.join();
            }
        } joined{*this, helper};
        std::unique_lock<std::mutex> lock(mutex_);
        while (written_ < parts_.size()) {
            if (state_[written_] == kDone || state_[written_] == kFailed) {
                const std::size_t part = written_;
                std::string text = std::move(texts_[part]);
                const bool failed = state_[part] == kFailed;
                lock.unlock();
                if (failed) {
                    text.clear();
                    last = blocksText(lines, blocks_, parts_[part].from, parts_[part].to, text);
                } else {
                    last = totals_[part];
                }
                out_.lines(text);
                for (std::size_t b = parts_[part].from; b < parts_[part].to; ++b) {
                    progress_.step(blocks_[b].recNo);
                }
                lock.lock();
                ++written_;
                changed_.notify_all();
                continue;
            }
            if (next_ < parts_.size() && next_ < written_ + kAhead) {
                const std::size_t part = next_++;
                state_[part] = kMaking;
                lock.unlock();
                std::string text;
                const Decimal total =
                    blocksText(lines, blocks_, parts_[part].from, parts_[part].to, text);
                lock.lock();
                texts_[part] = std::move(text);
                totals_[part] = total;
                state_[part] = kDone;
                continue;
            }
            changed_.wait(lock);
        }
        return last;
    }

  private:
    static constexpr std::int64_t kPartRecords = 16384;
    static constexpr std::size_t kAhead = 6;
    enum State : unsigned char { kWaiting, kMaking, kDone, kFailed };
    struct Part {
        std::size_t from, to;
    };

    // The sorted table opened once more for the other thread; none when it cannot be or there
    // is only one part (the work is then all done here).
    std::unique_ptr<DbfFile> ownHandle() {
        return parts_.size() < 2 ? nullptr : p_.engine.readOnlyHandle(sorted_.area());
    }

    void help(DbfFile& table) {
        RecordBlocks records(table);
        ShiftLines lines(columns_, records);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock,
                          [this] { return next_ >= parts_.size() || next_ < written_ + kAhead; });
            if (next_ >= parts_.size()) return;
            const std::size_t part = next_++;
            state_[part] = kMaking;
            lock.unlock();
            std::string text;
            Decimal total = Decimal::whole(0);
            bool ok = true;
            try {
                total = blocksText(lines, blocks_, parts_[part].from, parts_[part].to, text);
                ok = !records.failed();
            } catch (...) {
                ok = false;
            }
            lock.lock();
            texts_[part] = std::move(text);
            totals_[part] = total;
            state_[part] = ok ? kDone : kFailed;
            changed_.notify_all();
            if (!ok) return;
        }
    }

    Program& p_;
    TableHandle& sorted_;
    const ShiftColumns& columns_;
    const std::vector<EmployeeBlock>& blocks_;
    ListOutput& out_;
    ui::Progress& progress_;
    std::vector<Part> parts_;
    std::vector<std::string> texts_;
    std::vector<Decimal> totals_;  // each part's last block's total hours
    std::vector<State> state_;
    std::size_t next_ = 0;     // the next part to make
    std::size_t written_ = 0;  // parts written
    std::mutex mutex_;
    std::condition_variable changed_;
};

// One block per employee record, in record order, also for an empty shift table: the name,
// the shifts, the total hours and the gross pay.
void writeEmployeeBlocks(Program& p, TableHandle& employees, TableHandle& sorted, PayrollRun& run,
                         ListOutput& out, const std::vector<KeyRun>& runs, ui::Progress& progress) {
    SortedNames names(sorted, runs);
    const ShiftColumns columns(sorted);
    if (columns.usable) {
        // Who and where first (a field that is no number is told here, employee by employee),
        // then the text of the blocks.
        std::vector<EmployeeBlock> blocks;
        const FieldDesc* nameField = employees.field("NAME");
        const FieldDesc* rateField = employees.field("PAYRATE");
        if (nameField != nullptr && rateField != nullptr) {
            // From the stored bytes, decoded as a read decodes them; a record whose fields
            // are not a text and a number is read again the usual way, which tells it.
            const bool skipDeleted = employees.deletedFilter();
            RecordBlocks records(p.engine, employees.area());
            for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
                if (skipDeleted && record[0] == dbf::kDeletedFlag) continue;
                Value name = decodeField(*nameField, record + nameField->offset);
                const Value rate = decodeField(*rateField, record + rateField->offset);
                auto* text = std::get_if<std::string>(&name);
                const auto* number = std::get_if<Decimal>(&rate);
                if (text != nullptr && number != nullptr) {
                    p.eName = std::move(*text);
                    run.eRate = *number;
                } else {
                    employees.gotoRecord(n);
                    readEmployeePay(p, employees, run);
                    records.forget();  // a message was shown: anything may have changed
                }
                ++run.employees;
                const auto [first, count] = names.runOf(p.eName);
                blocks.push_back({p.eName, run.eRate, first, count, n});
            }
            employees.gotoRecord(0);  // at the end of the table, as a pass over it leaves it
        } else {
            for (employees.goTop(); !employees.atEnd(); employees.skip()) {
                readEmployeePay(p, employees, run);
                ++run.employees;
                const auto [first, count] = names.runOf(p.eName);
                blocks.push_back({p.eName, run.eRate, first, count, employees.recNo()});
            }
        }
        run.eTtlHours = ParallelBlocks(p, sorted, columns, blocks, out, progress).write();
        run.grossPay = run.eTtlHours * run.eRate;
        return;
    }
    ListStyle style;
    for (employees.goTop(); !employees.atEnd(); employees.skip()) {
        out.line(" ");
        out.line(" ");
        readEmployeePay(p, employees, run);
        ++run.employees;
        out.line("  Employee: " + p.eName);
        run.eTtlHours = listEmployeeShifts(p, sorted, names, out, style);
        run.grossPay = run.eTtlHours * run.eRate;
        // From here on shift lines show hours with two decimals; totals keep their own.
        style.twoDecimals = true;
        out.line("Total Hours Worked: " + run.eTtlHours.trimmedText() + "      Gross Pay =$" +
                 run.grossPay.trimmedText());
        progress.step(employees.recNo());
    }
}

// Sorts the shift table into the sorted table by name and date; shifts marked deleted are
// left out, and so out of the list. Returns each name's run in the sorted table.
std::vector<KeyRun> sortShifts(TableHandle& shifts, ui::Progress& progress) {
    std::vector<KeyRun> runs;
    const bool filterWas = shifts.setDeletedFilter(true);
    shifts.sort(kSortedFile, {"NAME", "SHIFTDATE"}, {},
                SortOptions{.runs = &runs, .progress = progress.callback()});
    shifts.setDeletedFilter(filterWas);
    return runs;
}

// What the payroll command tells once every table is given back.
struct PayrollOutcome {
    std::string message;
    bool written = false;  // the list is complete in its file
};

// Writes the payroll file of `run`. Returns what to tell; nullopt when there is nothing to tell
// (a refusal already told, or a failure passed over).
std::optional<PayrollOutcome> writePayrollFile(Program& p, PayrollRun& run) {
    TableHandle employees = TableHandle::borrow(p, kEmployeeFile);
    if (!employees) return std::nullopt;
    TableHandle shifts = TableHandle::borrow(p, kShiftFile);
    if (!shifts) return std::nullopt;
    // A sorted table left open (by an earlier run or anything else) would refuse its
    // re-creation; one held by another program is named before anything is written.
    TableHandle::find(p.engine, kSortedAlias).close();
    if (heldByAnotherProgram(p.engine.fileSystem(), kSortedFile)) {
        return PayrollOutcome{inUseByAnotherProgram(kSortedFile)};
    }

    // An earlier list of the same day (the period before a clear) is kept, never replaced.
    if (const std::string why =
            keepEarlierPayrollFile(p.engine.fileSystem(), run.file, p.clock.now());
        !why.empty()) {
        return PayrollOutcome{"The payroll list was not written: the earlier list " + run.file +
                              " could not be kept in the archive folder: " + why +
                              ".\r\nNothing was changed."};
    }
    ListOutput out(p.engine.failureHandler(), p.engine.fileSystem());
    if (!out.openFile(run.file)) return std::nullopt;
    out.setOn(true);
    out.line("  Total Hours Worked For each Employees       " + run.dt);
    // The shifts the list will not pay are looked for on another thread meanwhile.
    UnpaidSearch unpaidSearch(employees, shifts);
    ui::Progress progress(p.ui, "Sorting the shifts by name and date...");
    const std::vector<KeyRun> runs = sortShifts(shifts, progress);
    TableHandle sorted = TableHandle::openQuietly(p.engine, kSortedFile, TableHandle::AtEnd::Close);
    UnpaidCounts unpaid;
    if (sorted) {
        progress.stage("Writing the payroll list...", employees.recCount());
        writeEmployeeBlocks(p, employees, sorted, run, out, runs, progress);
        progress.stage("Listing the shifts that are not paid...");
        unpaid = writeUnpaidShifts(employees, shifts, out, &unpaidSearch);
    }
    out.setOn(false);
    out.closeFile();
    // Only another program grabbing the fresh file in between keeps it from opening.
    if (!sorted)
        return PayrollOutcome{std::string("The table ") + kSortedFile +
                              " is in use by another program.\r\nThe payroll list is incomplete."};
    recordChange(p.engine, {"PAYROLL LIST", "", 0, "", "",
                            run.file + ": " + std::to_string(run.employees) + " employees"});
    return PayrollOutcome{"Payroll List Generated!!" + unpaidSummary(unpaid), true};
}

}  // namespace

void writePayrollList(Program& p) {
    RoutineGuard guard(p.routines, "PERSONNELPAYLIST");
    PayrollRun run;
    run.dt = payrollDateText(p.clock.now());
    run.file = "Payroll_" + run.dt + ".txt";
    const auto outcome = writePayrollFile(p, run);
    if (!outcome) return;
    if (!outcome->written) {
        p.ui.showWarning(outcome->message);
        return;
    }
    // Where the list is, for whoever has to find it again, and the offer to open it now.
    std::error_code error;
    std::filesystem::path where = std::filesystem::absolute(run.file, error);
    if (error) where = run.file;
    p.ui.offerToOpen(
        outcome->message + "\r\nThe list is in the file " + where.string() + ".\r\nOpen it now?",
        where.string());
}

}  // namespace qtc
