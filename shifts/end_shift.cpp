#include "shifts/end_shift.h"

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/audit_trail.h"
#include "commands/messages.h"
#include "commands/table_handle.h"
#include "shifts/employee_names.h"
#include "shifts/field_values.h"
#include "shifts/name_match.h"
#include "shifts/worked_time.h"
#include "tables/dbf_file.h"
#include "tables/field_desc.h"
#include "tables/field_text.h"
#include "tables/record_blocks.h"
#include "tables/routine_stack.h"

namespace qtc {
namespace {

constexpr const char* kShiftFile = "shiftrecord.dbf";

ui::ControlDefinition yourNameLabel() {
    ui::ControlDefinition label = ui::makeControl("Label_1", 20, 40, 170, 30, "Your Name");
    label.fontSize = 13;
    label.textColor = ui::Color{0, 0, 255};
    label.centered = true;
    return label;
}

// What END SHIFT tells: the closing message, or the refusal when no shift was closed.
struct EndOutcome {
    std::string message;
    bool refused = false;
};

// Whether stored record bytes may be an open shift of `name` (without trailing blanks): not
// marked deleted, DONE not true, NAME equal to the name once trailing blanks are removed.
struct OpenShiftTest {
    std::size_t nameOffset;
    std::size_t nameWidth;  // at least the name's length
    std::size_t doneOffset;
    std::string_view name;

    bool operator()(const char* record) const {
        if (name.empty() || record[0] == dbf::kDeletedFlag || logicalTrue(record[doneOffset])) {
            return false;
        }
        const char* stored = record + nameOffset;
        if (stored[0] != name[0] || std::memcmp(stored, name.data(), name.size()) != 0)
            return false;
        const std::string_view rest(stored + name.size(), nameWidth - name.size());
        return rest.find_first_not_of(' ') == std::string_view::npos;
    }
};

// The records from `from` to the table's last that may hold an open shift, looked for on a
// thread of its own through a read-only handle of the table while the calling thread goes
// through the records before `from`. The list holds only when the whole range was read.
class LaterOpenShifts {
  public:
    LaterOpenShifts(std::unique_ptr<DbfFile> table, const OpenShiftTest& test, std::int64_t from)
        : table_(std::move(table)) {
        if (table_ == nullptr) return;
        try {
            thread_ = std::jthread([this, test, from] {
                try {
                    RecordBlocks records(*table_);
                    std::int64_t n = from;
                    for (; const char* record = records.record(n); ++n) {
                        if (test(record)) found_.push_back(n);
                    }
                    whole_ = !records.failed() && n > table_->recordCount();
                } catch (const std::exception&) {
                    whole_ = false;  // the calling thread reads the range itself
                }
            });
        } catch (const std::system_error&) {
            // no second thread: the calling thread reads the range itself
        }
    }

    // Waits for the search; the records found, or nullopt when the range was not all read.
    std::optional<std::vector<std::int64_t>> found() {
        if (!thread_.joinable()) return std::nullopt;
        thread_.join();
        if (!whole_) return std::nullopt;
        return std::move(found_);
    }

  private:
    std::unique_ptr<DbfFile> table_;
    std::vector<std::int64_t> found_;
    bool whole_ = false;
    std::jthread thread_;  // last: joined before the members it uses go
};

// Tables from this many records on are looked through by two threads.
constexpr std::int64_t kSplitFrom = 8192;

// Closes every open shift under `entry` in the shift table, opened anew into the current area
// and closed again afterwards. Nullopt when the table could not be opened (its message was
// shown).
std::optional<EndOutcome> closeOpenShifts(Program& p, const std::string& entry) {
    TableHandle shifts = TableHandle::open(p, kShiftFile, TableHandle::AtEnd::Close);
    if (!shifts) return std::nullopt;
    if (hasControlCharacter(entry)) {
        shifts.close();
        return EndOutcome{kControlCharacterInName + "\r\nNo shift was ended.", true};
    }
    const FieldDesc* nameField = shifts.field("NAME");
    if (nameField != nullptr &&
        trimRight(entry).size() > static_cast<std::size_t>(nameField->width)) {
        shifts.close();
        return EndOutcome{"The name " + inQuotes(entry) +
                              " is longer than any name in the shift table can be, so it "
                              "matches no shift.\r\nNo shift was ended.",
                          true};
    }
    int closed = 0;
    // Closes the current record's shift when it is open under `entry`.
    const auto closeIfOpen = [&] {
        // A shift marked deleted counts nowhere, open or not.
        if (shifts.isDeleted() || isTrue(shifts.read("DONE"))) return;
        if (!namesMatch(entry, textOf(shifts.read("NAME")))) return;
        const std::string start = textOf(shifts.read("START"));
        const RecordValues before = recordValues(shifts);
        // The clock is read per shift, after the previous shift's message was dismissed.
        const DateTime now = p.clock.now();
        const std::string end = timeOfDayText(now);
        shifts.write("END", end);
        recordWorkedTime(p, shifts, start, end, Date{now.year, now.month, now.day});
        shifts.flush();
        recordChanges(p.engine, changesBetween("END SHIFT", kShiftFile, shifts.recNo(), before,
                                               recordValues(shifts)));
        ++closed;
    };
    const FieldDesc* doneField = shifts.field("DONE");
    if (nameField != nullptr && nameField->type == FieldType::Character && doneField != nullptr &&
        doneField->type == FieldType::Logical && doneField->width > 0) {
        // Among millions of closed shifts only those that may be open are read field by field;
        // the record bytes are read afresh after each, as its message may have been open long.
        const OpenShiftTest mayBeOpen{
            static_cast<std::size_t>(nameField->offset), static_cast<std::size_t>(nameField->width),
            static_cast<std::size_t>(doneField->offset), trimRight(entry)};
        RecordBlocks records(p.engine, shifts.area());
        // On a large table the second half is looked through on another thread meanwhile. Its
        // findings stand only while no shift has been visited here (a visit shows a message,
        // during which anything may change), and only up to the first: from there on the
        // records are read afresh one after another, as for a small table.
        const std::int64_t count = shifts.recCount();
        const std::int64_t middle =
            count >= kSplitFrom ? count / 2 + 1 : std::numeric_limits<std::int64_t>::max();
        LaterOpenShifts later(
            count >= kSplitFrom ? p.engine.readOnlyHandle(shifts.area()) : nullptr, mayBeOpen,
            middle);
        // Closes record n's shift if it is open; the records after it are read afresh.
        const auto visit = [&](std::int64_t n) {
            shifts.gotoRecord(n);
            closeIfOpen();
            records.forget();
        };
        bool visited = false;
        bool ended = false;  // the records ran out (or a read failed) before the middle
        std::int64_t n = 1;
        for (; n < middle; ++n) {
            const char* record = records.record(n);
            if (record == nullptr) {
                ended = true;
                break;
            }
            if (!mayBeOpen(record)) continue;
            visit(n);
            visited = true;
        }
        const std::optional<std::vector<std::int64_t>> found = later.found();
        if (!ended) {
            if (found && !visited) {
                // Records added since are still read below.
                n = found->empty() ? count + 1 : found->front();
                if (!found->empty()) visit(n++);
            }
            for (; const char* record = records.record(n); ++n) {
                if (mayBeOpen(record)) visit(n);
            }
        }
    } else {
        for (shifts.gotoRecord(1); !shifts.atEnd(); shifts.skip()) closeIfOpen();
    }
    shifts.close();
    if (closed == 0)
        return EndOutcome{"No open shift was found under the name " + inQuotes(entry) +
                              ".\r\nNo shift was ended.",
                          true};
    return EndOutcome{"Process Completed!"};
}

}  // namespace

EndShiftWindow::EndShiftWindow(ui::Toolkit& toolkit)
    : ui::Window(toolkit, "endscr", "END SHIFT", 271, 202),
      yourName(*this, yourNameLabel()),
      endButton(*this, ui::makeButton("Button_1", 110, 80, 100, "End Shift")),
      eName(*this, ui::makeControl("ename", 60, 50, 170, 20)) {
    // Typed at once, sent with Enter.
    setFocusControl(eName);
    setDefaultButton(endButton);
}

void openEndShiftWindow(Program& p) {
    RoutineGuard guard(p.routines, "ENDSHIFT1", __LINE__);
    EndShiftWindow window(p.ui);
    if (window.bringToFrontIfOpen()) return;
    // The shift table stays open while the window waits, and after it closes.
    if (!TableHandle::open(p, kShiftFile, TableHandle::AtEnd::KeepOpen)) return;
    window.endButton.onPress([&p] { endShift(p); });
    window.eName.setSuggestions(employeeNamesOnDisk(p.engine.fileSystem(), "employee.dbf"));
    window.define();
    window.show();
}

void endShift(Program& p) {
    RoutineGuard guard(p.routines, "ENDSHIFT", __LINE__);
    const EndShiftWindow window(p.ui);
    const auto outcome = closeOpenShifts(p, window.eName.value());
    if (outcome && outcome->refused) {
        // The person stays at the window to type the name again.
        p.ui.msgWarning(outcome->message);
        if (window.isOpen()) window.eName.selectText();
        return;
    }
    if (outcome) p.ui.msgInfo(outcome->message);
    window.release();
}

void recordWorkedTime(Program& p, TableHandle& shifts, const std::string& start,
                      const std::string& end, const Date& endDate) {
    RoutineGuard guard(p.routines, "CALCULATEPAY", __LINE__);
    const std::int64_t minutes =
        workedMinutes(dateOf(shifts.read("SHIFTDATE")), start, endDate, end);

    // Checked before writing, so that no asterisks ever reach the file. A table without a
    // numeric HOURS is left to the write, which reports it.
    const FieldDesc* hours = shifts.field("HOURS");
    const bool fits = hours == nullptr || hours->type != FieldType::Numeric ||
                      hoursFit(minutes, hours->width, hours->decimals);

    p.ui.msgInfo(fits ? workedMessage(minutes) : hoursTooLargeMessage(minutes));
    // The exact worked hours: the engine rounds them once to the decimals of HOURS.
    shifts.write("HOURS", fits ? Value{Fraction{minutes, 60}} : Value{Decimal::whole(0)});
    shifts.write("DONE", true);
}

}  // namespace qtc
