// Corrections in SHIFTS RECORDED (a missed shift added, a deleted shift restored, hours offered
// after times were edited) and the audit trail every command writes, on real tables in a
// temporary folder through the toolkit's test double. The trail is read back by python3-dbfread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "office/add_shift.h"
#include "office/period_clear.h"
#include "office/shift_browse_source.h"
#include "office/shift_records.h"
#include "payroll/payroll_list.h"
#include "personnel/employee_records.h"
#include "personnel/personnel_window.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/standard_tables.h"
#include "support/program_rig.h"
#include "support/table_builder.h"
#include "support/tables_fixture.h"
#include "support/temp_dir.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

// Lines of what `script` prints about `path`, run by the peer python with dbfread.
std::vector<std::string> peerLines(const std::string& script, const std::string& path) {
    // The script is passed inside double quotes through the shell, so it may hold newlines and
    // single quotes but no double quote, dollar sign or backquote, and the path may hold no space.
    // Standard error joins the output, so a Python traceback reaches the caller.
    const std::string cmd =
        std::string(QTC_PEER_PYTHON) + " -c \"" + script + "\" " + path + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return {"popen failed"};
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    // A peer that fails gives one line holding its whole output instead of an empty list, so the
    // comparison in the test fails and shows the traceback.
    if (pclose(pipe) != 0) return {"peer failed: " + out};
    std::vector<std::string> lines;
    // Cuts at each newline: "a\nb\n" gives "a" and "b", as at moves from 0 to 2 to 4 and the next
    // find returns npos. Text after the last newline is dropped, which loses nothing here because
    // print ends each line with one.
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    return lines;
}

// The audit trail as dbfread reads it as UTF-8: one line per record,
// COMMAND|TABLE|RECNO|FIELD|OLDVALUE|NEWVALUE, and a line for any WHEN other than `when`.
std::vector<std::string> auditRows(const std::string& when) {
    // WHEN is popped from the record, so the join below prints only the other fields. A record
    // with another time prints an extra line, which breaks both the expected rows and their count.
    // The text of when is placed between single quotes, so it must not contain one.
    const std::string script =
        "import dbfread,sys\n"
        "t=dbfread.DBF(sys.argv[1], encoding='utf-8')\n"
        "for r in t:\n"
        "    w=r.pop('WHEN')\n"
        "    if w!='" +
        when +
        "': print('WHEN', w)\n"
        "    print('|'.join(str(v).strip() for v in r.values()))\n";
    return peerLines(script, kAuditFile);
}

// The fixture of the whole document: two employees, and two shifts of which record 1 is Ann's
// closed one and record 2 is Bob's open one. A record added by a test is therefore number 3. The
// members are public because the case tables further down reach them from plain lambdas through a
// Corrections reference.
class Corrections : public ::testing::Test, public test::ProgramRig<> {
  public:
    // The clock stands at this moment, and the expected texts depend on it: the WHEN of each audit
    // row, the dated file names, the hours of an ended shift and the limit for a shift that starts
    // after now.
    Corrections() : ProgramRig({2016, 1, 15, 10, 30, 0}) {
        createTables();
        // Rows go into a table that exists already, hence createTables first. Decimal takes the
        // digits and the number of places, so Decimal(1000, 2) is 10.00.
        test::TableBuilder(clock, "employee.dbf")
            .row({{"NAME", std::string("Ann")}, {"PAYRATE", Decimal(1000, 2)}})
            .row({{"NAME", std::string("Bob")}, {"PAYRATE", Decimal(1250, 2)}});
        test::TableBuilder(clock, "shiftrecord.dbf")
            .row({{"NAME", std::string("Ann")},
                  {"SHIFTDATE", Date{2016, 1, 12}},
                  {"START", std::string("09:00:00")},
                  {"END", std::string("17:00:00")},
                  {"HOURS", Decimal(800, 2)},
                  {"DONE", true}})
            .row({{"NAME", std::string("Bob")},
                  {"SHIFTDATE", Date{2016, 1, 15}},
                  {"START", std::string("08:00:00")},
                  {"DONE", false}});
    }

    // Opens SHIFTS RECORDED, runs `inside` while it is open, and closes it.
    void inShiftRecords(const std::function<void()>& inside) {
        // The handler has to be set before the window is opened below, because it is what works
        // the window and then closes it with Button_2.
        ui.onActivate(kShiftRecordsWindow, [&] {
            inside();
            ui.press(kShiftRecordsWindow, "Button_2");
        });
        openShiftRecordsWindow(p);
    }
    // The source is looked up at each call and the cast is unchecked. The tests call this only
    // from within inShiftRecords, while the window that owns the control is open.
    ShiftBrowseSource& browser() {
        return static_cast<ShiftBrowseSource&>(
            *ui.control(kShiftRecordsWindow, kShiftBrowser).source);
    }
    // From SHIFTS RECORDED: "Add Shift", the fields filled in, the window's "Add Shift".
    void addShiftFor(const std::string& name, const std::string& date, const std::string& start,
                     const std::string& end) {
        // Set before the press below, which opens the window. The caller has to be inside
        // inShiftRecords and to have queued an answer with answerNext if the shift is going to be
        // asked about.
        ui.onActivate(kAddShiftWindow, [&] {
            ui.type(kAddShiftWindow, "cName", name);
            ui.type(kAddShiftWindow, "dShiftDate", date);
            ui.type(kAddShiftWindow, "eStart", start);
            ui.type(kAddShiftWindow, "eEnd", end);
            ui.press(kAddShiftWindow, "Button_1");
            // An added shift closes the window. After a refusal or a No it is still there, and
            // Button_2 closes it, so both outcomes return to SHIFTS RECORDED.
            if (ui.isDefined(kAddShiftWindow)) ui.press(kAddShiftWindow, "Button_2");
        });
        ui.press(kShiftRecordsWindow, "Button_4");
    }
    void personnel(const std::function<void()>& inside) {
        // The same pattern as inShiftRecords: handler first, then the open call, with Button_6
        // closing the window after the caller's steps.
        ui.onActivate("personnel", [&] {
            inside();
            ui.press("personnel", "Button_6");
        });
        openPersonnelWindow(p);
    }
    // Record `n` of the shift table as NAME|SHIFTDATE|START|END|DONE|HOURS (and "deleted").
    std::string shift(std::int64_t n) {
        // A separate engine opens the table, so the text shows what is stored in the file and not
        // what the program's own engine or the browser holds.
        Engine reader(clock, failures);
        if (!reader.open("shiftrecord.dbf")) return "not opened";
        reader.gotoRecord(n);
        // Going to a record past the last one leaves the reader at the end, so "none" proves that
        // no record was added: with the two shifts of the fixture, shift(3) gives "none".
        if (reader.atEnd()) return "none";
        std::string text;
        // Each field is followed by a bar, including the last, so a live record ends in one and a
        // deleted one in "|deleted". Bob's open shift reads "Bob|2016-01-15|08:00:00||F|0.00|":
        // the unset END is empty and the unset HOURS read as 0.00.
        for (const char* f : {"NAME", "SHIFTDATE", "START", "END", "DONE", "HOURS"})
            text += auditText(reader.read(f)) + "|";
        return text + (reader.isDeleted() ? "deleted" : "");
    }
};

// ---------------------------------------------------------------------------------------------
// The audit trail.

struct AuditCase {
    // Becomes the last part of the test's name, so it has to be unique in its table and made of
    // letters and digits.
    const char* kind;
    // A plain function pointer, so only lambdas without captures fit. They get the running test's
    // fixture as their argument.
    void (*act)(Corrections& c);
    // The complete trail in order. A row too many, one missing or one out of place fails the case.
    std::vector<std::string> rows;
};

class AuditKinds : public Corrections, public ::testing::WithParamInterface<AuditCase> {};

// Each case runs on a fresh fixture with no trail yet, so the rows read back come from its own
// action alone. The audit.cpg file beside the table names the encoding and must hold exactly these
// five characters, without a newline.
TEST_P(AuditKinds, EachChangeIsAppendedAndReadByAnIndependentReader) {
    GetParam().act(*this);
    EXPECT_EQ(auditRows("2016-01-15 10:30:00"), GetParam().rows);
    EXPECT_EQ(test::readFile("audit.cpg"), "UTF-8");
}

const AuditCase kAuditCases[] = {
    {"AddEmployee",
     [](Corrections& c) {
         // The new employee becomes record 3, after Ann and Bob. Only the two fields that were
         // filled in get a row, with an empty old value, and the typed "9" is recorded as 9.00.
         // The accented name shows that the trail keeps text outside ASCII.
         c.personnel([&] {
             c.ui.type("personnel", "eName", "Zoë Ångström");
             c.ui.type("personnel", "ePayrate", "9");
             c.ui.press("personnel", "Button_3");
         });
     },
     {"ADD EMPLOYEE|employee.dbf|3|NAME||Zoë Ångström",
      "ADD EMPLOYEE|employee.dbf|3|PAYRATE||9.00"}},
    {"RenameMovesShifts",
     [](Corrections& c) {
         // The window shows record 1, Ann, without any choice being made. The answer is queued
         // before the press, since the question comes up during it. Only Ann's single shift,
         // record 1, changes its name, hence one row for the shift table and "1 shift moved".
         c.personnel([&] {
             c.ui.type("personnel", "eName", "Anna");
             c.ui.type("personnel", "eCity", "Oslo");
             c.ui.answerNext(true);
             c.ui.press("personnel", "Button_4");
         });
     },
     // The move is framed: its intent before anything is stored, its outcome after.
     {"MOVE SHIFTS BEGUN|employee.dbf|1||Ann|Anna", "CHANGE EMPLOYEE|employee.dbf|1|NAME|Ann|Anna",
      "CHANGE EMPLOYEE|employee.dbf|1|CITY||Oslo",
      "CHANGE EMPLOYEE|shiftrecord.dbf|1|NAME|Ann|Anna",
      "MOVE SHIFTS ENDED|employee.dbf|1||Ann|1 shift moved"}},
    {"RemoveEmployee",
     [](Corrections& c) {
         // A removal records the old value of each filled field with an empty new value. Ann has
         // only a name and a pay rate, so there are two rows.
         c.personnel([&] {
             c.ui.answerNext(true);  // "Remove the employee ...?"
             c.ui.press("personnel", "Button_5");
         });
     },
     {"REMOVE EMPLOYEE|employee.dbf|1|NAME|Ann|", "REMOVE EMPLOYEE|employee.dbf|1|PAYRATE|10.00|"}},
    {"StartShift",
     [](Corrections& c) {
         // A started shift has no END and no HOURS yet, so these two fields get no row, while DONE
         // is recorded as F.
         c.ui.onActivate("startscr", [&] {
             c.ui.type("startscr", "eName", "Ann");
             c.ui.press("startscr", "Button_1");
         });
         openStartShiftWindow(c.p);
     },
     {"START SHIFT|shiftrecord.dbf|3|NAME||Ann",
      "START SHIFT|shiftrecord.dbf|3|SHIFTDATE||2016-01-15",
      "START SHIFT|shiftrecord.dbf|3|START||10:30:00", "START SHIFT|shiftrecord.dbf|3|DONE||F"}},
    {"EndShift",
     [](Corrections& c) {
         // Bob's shift has been open since 08:00 and the clock says 10:30, which makes 2.50 hours.
         // His name, date and start do not change and so get no rows.
         c.ui.onActivate("endscr", [&] {
             c.ui.type("endscr", "ename", "Bob");
             c.ui.press("endscr", "Button_1");
         });
         openEndShiftWindow(c.p);
     },
     {"END SHIFT|shiftrecord.dbf|2|END||10:30:00", "END SHIFT|shiftrecord.dbf|2|DONE|F|T",
      "END SHIFT|shiftrecord.dbf|2|HOURS||2.50"}},
    {"AddShift",
     [](Corrections& c) {
         // The end lies before the start and so falls on the next day: 2 hours until midnight and
         // 6.5 after it make 8.50. The typed "6:30" is recorded as 06:30:00. The intent already
         // names record 3, the number the shift then gets.
         c.inShiftRecords([&] {
             c.ui.answerNext(true);
             c.addShiftFor("Ann", "2016-01-13", "22:00", "6:30");
         });
     },
     {"ADD SHIFT BEGUN|shiftrecord.dbf|3||Ann 2016-01-13 22:00:00-06:30:00|to be added",
      "ADD SHIFT|shiftrecord.dbf|3|NAME||Ann", "ADD SHIFT|shiftrecord.dbf|3|SHIFTDATE||2016-01-13",
      "ADD SHIFT|shiftrecord.dbf|3|START||22:00:00", "ADD SHIFT|shiftrecord.dbf|3|END||06:30:00",
      "ADD SHIFT|shiftrecord.dbf|3|DONE||T", "ADD SHIFT|shiftrecord.dbf|3|HOURS||8.50",
      "ADD SHIFT ENDED|shiftrecord.dbf|3||Ann 2016-01-13 22:00:00-06:30:00|added"}},
    {"EditDeleteRestore",
     [](Corrections& c) {
         // Column 4 is HOURS, and a decimal comma is accepted. Deleting and restoring concern the
         // whole shift, so their rows have no field name and describe the shift in words, with the
         // 7.50 hours just edited rather than the former 8.00.
         c.inShiftRecords([&] {
             EXPECT_EQ(c.browser().setCell(1, 4, "7,5"), "");
             c.browser().markDeleted(1);
             c.browser().restoreDeleted(1);
         });
     },
     {"EDIT SHIFT|shiftrecord.dbf|1|HOURS|8.00|7.50",
      "DELETE SHIFT|shiftrecord.dbf|1||Ann 2016-01-12 09:00:00-17:00:00 7.50|deleted",
      "RESTORE SHIFT|shiftrecord.dbf|1||deleted|Ann 2016-01-12 09:00:00-17:00:00 7.50"}},
    {"PayrollList",
     [](Corrections& c) { writePayrollList(c.p); },
     {"PAYROLL LIST||0|||Payroll_ 2016  January 15.txt: 2 employees"}},
    {"ClearPeriod",
     [](Corrections& c) {
         // Ann's closed shift is removed and Bob's open one kept, which gives the 1 and 1 in the
         // rows. The name of the copy is made from the clock, 2016-01-15 10:30:00.
         c.ui.answerNext(true);
         clearPayPeriod(c.p);
     },
     {"CLEAR BEGUN|shiftrecord.dbf|2||archive/shiftrecord_20160115_103000|1 shift to remove, 1 "
      "shift to keep",
      "CLEAR PERIOD|shiftrecord.dbf|0||2 shifts|1 shift removed, 1 shift open kept; copy "
      "archive/shiftrecord_20160115_103000.dbf",
      "CLEAR ENDED|shiftrecord.dbf|2||archive/shiftrecord_20160115_103000|cleared; copy "
      "archive/shiftrecord_20160115_103000.dbf"}},
};

INSTANTIATE_TEST_SUITE_P(Audit, AuditKinds, ::testing::ValuesIn(kAuditCases),
                         [](const auto& each) { return std::string(each.param.kind); });

// ---------------------------------------------------------------------------------------------
// Adding a missed shift.

struct AddCase {
    const char* kind;
    const char* name;
    const char* date;
    const char* start;
    const char* end;
    // Also decides how the case runs: a text that begins with "Add this shift" marks a case that
    // is asked about, and any other text a refusal.
    std::string firstBox;  // the refusal, or the start of the question
};

class AddShiftCases : public Corrections, public ::testing::WithParamInterface<AddCase> {};

// Overlaps and unreadable times are refused with a message; the rest is asked about, and No
// stores nothing.
TEST_P(AddShiftCases, RefusesOrAsks) {
    const AddCase& c = GetParam();
    // A period cleared before: its shifts count as the table's do.
    std::filesystem::create_directory("archive");
    // The archive is a table of the same structure as the shift table and must exist before the
    // builder can add a row to it. Its shift, Ann on January 5 from 09:00 to 17:00, is what the
    // OverlapsAnArchivedShift case runs into.
    ASSERT_TRUE(
        createTableFile("archive/shiftrecord_20160110_180000.dbf", shiftStructure(), clock).ok());
    test::TableBuilder(clock, "archive/shiftrecord_20160110_180000.dbf")
        .row({{"NAME", std::string("Ann")},
              {"SHIFTDATE", Date{2016, 1, 5}},
              {"START", std::string("09:00:00")},
              {"END", std::string("17:00:00")},
              {"HOURS", Decimal(800, 2)},
              {"DONE", true}});
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // these words.
    const bool asks = c.firstBox.rfind("Add this shift", 0) == 0;
    inShiftRecords([&] {
        // An answer is queued only where a question is expected.
        if (asks) ui.answerNext(false);
        addShiftFor(c.name, c.date, c.start, c.end);
    });
    // Has to stop the test when no box was shown, because the next line reads the first one.
    ASSERT_FALSE(ui.boxes.empty());
    // Only as much of the box is compared as the case gives, so a case may hold just the beginning
    // of a long text. The full text is printed when they differ.
    EXPECT_EQ(ui.boxes[0].text.substr(0, c.firstBox.size()), c.firstBox) << ui.boxes[0].text;
    // One box means that the refusal or the question came alone: no question follows a refusal and
    // no "Shift Added!" follows a No.
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(shift(3), "none");
    // Not even the row that announces the intent is written for a shift that is refused or
    // declined, so the trail file has not been created.
    EXPECT_FALSE(std::filesystem::exists(kAuditFile));
}

// The cases sit at the edges of the rules. 23:00 to 09:30 ends the next day, half an hour into
// Ann's shift, and is refused; 17:00 is exactly when her shift ends and is no overlap. Hours count
// whole minutes: 20:00 to 07:59:30 is 719 minutes, and 719 / 60 gives 11.98. For the same reason
// 08:00 to 08:00:30 has no length and is refused. 10:31 is one minute after the clock.
const AddCase kAddCases[] = {
    {"OverlapsAClosedShift", "Ann", "2016-01-12", "16:00", "18:00",
     "This shift overlaps the shift of \"Ann\" on 01/12/16 from 09:00:00 to 17:00:00.\n"
     "No shift was added."},
    {"NightRunsIntoAClosedShift", "Ann", "2016-01-11", "23:00", "09:30",
     "This shift overlaps the shift of \"Ann\" on 01/12/16"},
    {"StartsAsAnotherEnds", "Ann", "2016-01-12", "17:00", "19:00",
     "Add this shift of \"Ann\"?\n01/12/16 from 17:00:00 to 19:00:00\n2 Hours and 0 Minutes: "
     "2.00 hours will be stored."},
    {"AfterAnOpenShiftStarted", "Bob", "2016-01-15", "09:00", "10:00",
     "This shift overlaps the open shift of \"Bob\" that started on 01/15/16 at 08:00:00.\n"
     "No shift was added."},
    {"EndsBeforeAnOpenShift", "Bob", "2016-01-14", "20:00:00", "07:59:30",
     "Add this shift of \"Bob\"?\n01/14/16 from 20:00:00 to 07:59:30, ends the next day\n11 "
     "Hours and 59 Minutes: 11.98 hours will be stored."},
    {"OverlapsAnArchivedShift", "Ann", "2016-01-05", "16:30", "18:00",
     "This shift overlaps the shift of \"Ann\" on 01/05/16 from 09:00:00 to 17:00:00, kept in the "
     "archived period shiftrecord_20160110_180000.dbf.\nNo shift was added."},
    {"StartsAfterNow", "Ann", "2016-01-15", "10:31", "12:00",
     "This shift would start on 01/15/16 at 10:31:00, which is after now: only a shift that has "
     "started can be recorded.\nNo shift was added."},
    {"NoTimeOfDay", "Ann", "2016-01-13", "25:00", "26:00",
     "\"25:00\" is not a time of day. Type it as HH:MM or HH:MM:SS"},
    {"EndsAsItStarts", "Ann", "2016-01-13", "08:00", "08:00:30",
     "The shift would end at the minute it starts.\nNo shift was added."},
};

INSTANTIATE_TEST_SUITE_P(AddShift, AddShiftCases, ::testing::ValuesIn(kAddCases),
                         [](const auto& each) { return std::string(each.param.kind); });

TEST_F(Corrections, AddedShiftIsStoredAsEndShiftStoresOne) {
    inShiftRecords([&] {
        ui.answerNext(true);
        addShiftFor("Bob", "2016-01-14", "09:05", "17:35:10");
        // Checked while the window is still open: the browser shows the new shift at once, as its
        // third row. The number of refreshes is left open and only has to be at least one.
        EXPECT_EQ(browser().rowCount(), 3);
        EXPECT_EQ(browser().cell(3, 4), "8.50");
        EXPECT_GE(ui.refreshes(), 1);
    });
    // The end keeps its seconds in the table, while the hours are those of 09:05 to 17:35, 8 hours
    // and 30 minutes.
    EXPECT_EQ(shift(3), "Bob|2016-01-14|09:05:00|17:35:10|T|8.50|");
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"Shift Added!"});
    EXPECT_EQ(ui.openWindows(), std::vector<std::string>{});
}

// The trail never ends the program. A trail that cannot be written leaves every change
// stored and told as usual; the office hears once per run that changes are not recorded.
TEST_F(Corrections, TrailThatCannotBeOpenedLeavesTheChangesAndIsToldOnce) {
    // A folder under the trail's name makes opening it fail for root too, which file permissions
    // would not do.
    std::filesystem::create_directory(kAuditFile);
    inShiftRecords([&] {
        ui.answerNext(true);
        addShiftFor("Bob", "2016-01-14", "09:00", "10:00");
        ui.answerNext(true);
        addShiftFor("Ann", "2016-01-13", "09:00", "10:00");
    });
    EXPECT_EQ(ui.infoTexts(), (std::vector<std::string>{"Shift Added!", "Shift Added!"}));
    EXPECT_EQ(shift(3), "Bob|2016-01-14|09:00:00|10:00:00|T|1.00|");
    EXPECT_EQ(shift(4), "Ann|2016-01-13|09:00:00|10:00:00|T|1.00|");
    // Two shifts were added, each with several rows for the trail, and still one report is
    // expected. It gives the reason and says that the changes themselves are stored.
    EXPECT_EQ(failures.told,
              std::vector<std::string>{
                  "Changes are not being recorded in the audit trail: audit.dbf cannot be opened "
                  "(Is a directory).\nThe changes themselves are stored as usual. This is said "
                  "once until the program is started again."});
    // Asked directly, the function still returns the reason, but it adds no second report.
    EXPECT_EQ(prepareAuditTrail(engine), "audit.dbf cannot be opened (Is a directory)");
    EXPECT_EQ(failures.told.size(), 1u);
}

// A data folder the office account may not write (tables writable, as in many shared setups),
// or a trail it may not read: the changes are stored, and the office is told why once. Root
// reads and writes anything, so the commands run in a child that has given up root.
TEST_F(Corrections, TrailWithoutAccessLeavesTheChangesAndIsToldOnce) {
    struct Case {
        const char* what;
        bool trailExists;
        // The reason is looked for in the report, between ": " and the full stop, and is also what
        // prepareAuditTrail has to return.
        std::string why;
    };
    const Case cases[] = {
        {"folder not writable", false,
         "audit.dbf cannot be created in the data folder (Permission denied)"},
        {"trail not readable", true, "audit.dbf cannot be opened (Permission denied)"},
    };
    // The child changes the real table file, so its first content is kept and written back for
    // each case. Without this the second case would find its new shifts at records 5 and 6 instead
    // of 3 and 4.
    const std::string shifts = test::readFile("shiftrecord.dbf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile("shiftrecord.dbf", shifts);
        std::filesystem::remove(kAuditFile);
        if (c.trailExists) {
            ASSERT_TRUE(createTableFile(kAuditFile, auditStructure(), clock).ok());
            // With no permission bits the file exists but cannot be opened by an account other
            // than root.
            ASSERT_EQ(::chmod(kAuditFile, 0), 0);
        }
        // The tables stay writable for the account the child changes to, so only the trail is out
        // of reach.
        for (const char* table : {"employee.dbf", "shiftrecord.dbf"}) ::chmod(table, 0666);
        // Without write permission on the folder no file can be created in it, while the tables
        // already there can still be opened and written.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        // A failed EXPECT in the child would not count in the parent, so the child reports by exit
        // code, a different one for each check. What it does to the window double and the reports
        // stays in its own memory, so the next case starts with neither.
        const int status = test::runChild([&] {
            // The group has to change first: once the user id is no longer root, the process may
            // not change its group. When the tests run without root there is nothing to give up
            // and this is skipped.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
            inShiftRecords([&] {
                ui.answerNext(true);
                addShiftFor("Bob", "2016-01-14", "09:00", "10:00");
                ui.answerNext(true);
                addShiftFor("Ann", "2016-01-13", "09:00", "10:00");
            });
            if (ui.infoTexts() != std::vector<std::string>{"Shift Added!", "Shift Added!"}) {
                return 11;
            }
            if (shift(3) != "Bob|2016-01-14|09:00:00|10:00:00|T|1.00|" ||
                shift(4) != "Ann|2016-01-13|09:00:00|10:00:00|T|1.00|") {
                return 12;
            }
            if (failures.told.size() != 1 ||
                failures.told[0].find(": " + c.why + ".\n") == std::string::npos) {
                return 13;
            }
            return prepareAuditTrail(engine) == c.why && failures.told.size() == 1 ? 0 : 14;
        });
        // Restored before the child's result is checked, because a failed ASSERT leaves the test
        // at once and the folder must be writable again for the next case and for its removal.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The trail was neither created in the first case nor moved away in the second.
        EXPECT_EQ(std::filesystem::exists(kAuditFile), c.trailExists);
    }
}

// A trail another program re-saved with other fields, or a damaged one, is kept under a dated
// name, and a new trail takes the change.
struct SetAsideCase {
    const char* kind;
    // Writes the unusable trail into the test's folder. It returns void, which the ASSERT macros
    // used in it require.
    void (*make)(Corrections& c);
    std::string told;
};

class TrailSetAside : public Corrections, public ::testing::WithParamInterface<SetAsideCase> {};

TEST_P(TrailSetAside, KeepsTheOldTrailUnderADatedNameAndStartsANewOne) {
    GetParam().make(*this);
    // A mode set by chmod does not depend on the umask, so the check at the end can ask for
    // exactly these bits on the new trail.
    ASSERT_EQ(::chmod(kAuditFile, 0640), 0);
    const std::string old = test::readFile(kAuditFile);
    // Takes the dated name that belongs to the clock's time, so the old trail has to move on to
    // the name ending in _2 and must not replace this file.
    test::writeFile("audit_20160115_103000.dbf", "an earlier trail set aside");
    inShiftRecords([&] {
        ui.answerNext(true);
        addShiftFor("Bob", "2016-01-14", "09:00", "10:00");
    });
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"Shift Added!"});
    EXPECT_EQ(shift(3), "Bob|2016-01-14|09:00:00|10:00:00|T|1.00|");
    // The old trail is kept byte for byte, however damaged it was.
    EXPECT_EQ(test::readFile("audit_20160115_103000_2.dbf"), old);
    EXPECT_EQ(failures.told, std::vector<std::string>{GetParam().told});
    const std::vector<std::string> rows = auditRows("2016-01-15 10:30:00");
    ASSERT_EQ(rows.size(), 8u);  // the six fields between the intent and the outcome
    // Row 0 is the intent, so the first field of the added shift is row 1.
    EXPECT_EQ(rows[1], "ADD SHIFT|shiftrecord.dbf|3|NAME||Bob");
    struct stat st {};
    ASSERT_EQ(::stat(kAuditFile, &st), 0);
    // The mask drops the file type and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the new trail as closed to others as the old
}

const SetAsideCase kSetAsideCases[] = {
    {"OtherFields",
     [](Corrections& c) {
         // A sound table, but with the fields of the shift table.
         ASSERT_TRUE(createTableFile(kAuditFile, shiftStructure(), c.clock).ok());
     },
     "The audit trail audit.dbf holds other fields than the audit trail's. It was kept as "
     "audit_20160115_103000_2.dbf and a new audit.dbf was started."},
    {"WiderField",
     [](Corrections& c) {
         // The same fields as a real trail except for the width of the last one: a difference in
         // width alone is enough to set the trail aside.
         std::vector<FieldDesc> fields = auditStructure();
         fields.back().width = 254;
         ASSERT_TRUE(createTableFile(kAuditFile, fields, c.clock).ok());
     },
     "The audit trail audit.dbf holds other fields than the audit trail's. It was kept as "
     "audit_20160115_103000_2.dbf and a new audit.dbf was started."},
    {"CutHeader", [](Corrections&) { test::writeFile(kAuditFile, std::string("\x03\x74\x01")); },
     "The audit trail audit.dbf is damaged. It was kept as audit_20160115_103000_2.dbf and a "
     "new audit.dbf was started."},
    {"UnknownVersion",
     [](Corrections& c) {
         // A sound trail in which only the first byte, the version of a DBF file, is changed. It
         // counts as damaged, not as a trail with other fields.
         ASSERT_TRUE(createTableFile(kAuditFile, auditStructure(), c.clock).ok());
         std::string bytes = test::readFile(kAuditFile);
         bytes[0] = '\x7f';
         test::writeFile(kAuditFile, bytes);
     },
     "The audit trail audit.dbf is damaged. It was kept as audit_20160115_103000_2.dbf and a "
     "new audit.dbf was started."},
};

INSTANTIATE_TEST_SUITE_P(Trail, TrailSetAside, ::testing::ValuesIn(kSetAsideCases),
                         [](const auto& each) { return std::string(each.param.kind); });

// Another program appending its own change holds the trail for a moment: the change waits for
// it and is recorded, instead of ending in a report.
TEST_F(Corrections, TrailHeldForAMomentByAnotherProgramIsWaitedFor) {
    // The file has to exist before it can be held, so the trail is created here and not by the
    // first change.
    ASSERT_TRUE(createTableFile(kAuditFile, auditStructure(), clock).ok());
    const int held = ::open(kAuditFile, O_RDWR);
    ASSERT_GE(held, 0);
    // The lock belongs to this opening of the file, so it also blocks the program's own opening of
    // the trail, although both are in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Closing the only descriptor releases the lock after 300 milliseconds, while the shift is
    // being added in the main thread. A jthread joins when it is destroyed, so an ASSERT that
    // leaves the test early does not end the program.
    std::jthread other([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(held);
    });
    inShiftRecords([&] {
        ui.answerNext(true);
        addShiftFor("Ann", "2016-01-13", "22:00", "6:30");
    });
    other.join();
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"Shift Added!"});
    const std::vector<std::string> rows = auditRows("2016-01-15 10:30:00");
    ASSERT_EQ(rows.size(), 8u);  // the six fields between the intent and the outcome
    EXPECT_EQ(rows[1], "ADD SHIFT|shiftrecord.dbf|3|NAME||Ann");
}

TEST_F(Corrections, NoEmployeeNoWindow) {
    // Creates the table anew over the filled one, which leaves it without employees.
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock, true).ok());
    // No handler is set for the Add Shift window: the button has to answer with the message alone
    // and open nothing.
    inShiftRecords([&] { ui.press(kShiftRecordsWindow, "Button_4"); });
    EXPECT_EQ(ui.infoTexts(),
              std::vector<std::string>{"The employee table holds no employee to add a shift for."});
}

// ---------------------------------------------------------------------------------------------
// Hours offered after START or END of a closed shift was edited.

struct OfferCase {
    const char* kind;
    // Both the browser's row and the record number given to shift() afterwards.
    std::int64_t row;
    int column;  // 2 START, 3 END, 4 HOURS
    const char* text;
    int answer;            // -1: no question expected, 0 No, 1 Yes
    std::string question;  // or the refusal when no question is expected
    std::string after;     // the record afterwards
};

// Adds two shifts to those of the fixture: Cy's is record 3 and Dee's record 4.
class HoursOffer : public Corrections, public ::testing::WithParamInterface<OfferCase> {
  protected:
    // Runs after the constructor, so these rows follow the two already in the table.
    void SetUp() override {
        test::TableBuilder(clock, "shiftrecord.dbf")
            // A night shift of 8 hours, stored as END SHIFT stores it.
            .row({{"NAME", std::string("Cy")},
                  {"SHIFTDATE", Date{2016, 1, 13}},
                  {"START", std::string("22:00:00")},
                  {"END", std::string("06:00:00")},
                  {"HOURS", Decimal(800, 2)},
                  {"DONE", true}})
            // A forgotten END SHIFT, closed a day late: 32 hours.
            .row({{"NAME", std::string("Dee")},
                  {"SHIFTDATE", Date{2016, 1, 11}},
                  {"START", std::string("08:00:00")},
                  {"END", std::string("16:00:00")},
                  {"HOURS", Decimal(3200, 2)},
                  {"DONE", true}});
    }
};

// The hours always follow from the times (an end at or before the start is the next day), asked
// about before anything is stored; an open shift is closed by its end time.
TEST_P(HoursOffer, AsksWithTheHoursOfTheTimes) {
    const OfferCase& c = GetParam();
    std::string refusal;
    inShiftRecords([&] {
        // A case with answer -1 queues nothing, since no question is expected.
        if (c.answer >= 0) ui.answerNext(c.answer == 1);
        // setCell returns the refusal, or an empty text when there is none. A No to the question
        // is not a refusal and also returns an empty text.
        refusal = browser().setCell(c.row, c.column, c.text);
        // Called after setCell in each case, refused or not. The questions are collected only
        // after both calls, so the test does not fix which of the two asks.
        browser().cellStored(c.row, c.column);
    });
    // Only boxes that ask are collected, so a message of another kind does not disturb the
    // comparison.
    std::vector<std::string> questions;
    for (const auto& b : ui.boxes)
        if (b.kind == test::ShownBox::Question) questions.push_back(b.text);
    if (c.answer < 0) {
        EXPECT_EQ(questions, std::vector<std::string>{});
        // Without a question this field holds the expected refusal, and it is empty when the edit
        // is simply accepted.
        EXPECT_EQ(refusal, c.question);
    } else {
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(questions, std::vector<std::string>{c.question});
    }
    EXPECT_EQ(shift(c.row), c.after);
}

// Dee's new end gives 8.25 hours from 08:00 to 16:15, not the old 32 plus a quarter. Ann's start
// at 09:00:30 leaves the counted minutes at 8.00 hours, so nothing is asked. The rename of Dee is
// refused because an overlap is judged by the stored hours: 32 hours from January 11 at 08:00 last
// until January 12 at 16:00, into Ann's shift, although the times 08:00 to 16:00 alone would not
// reach it.
const OfferCase kOfferCases[] = {
    {"LaterEndYes", 1, 3, "18:30:00", 1,
     "Store the new times of this shift of \"Ann\"? It holds 8.00 hours now.\n01/12/16 from "
     "09:00:00 to 18:30:00\n9 Hours and 30 Minutes: 9.50 hours will be stored.",
     "Ann|2016-01-12|09:00:00|18:30:00|T|9.50|"},
    {"LaterStartNoStoresNothing", 1, 2, "10:00", 0,
     "Store the new times of this shift of \"Ann\"? It holds 8.00 hours now.\n01/12/16 from "
     "10:00:00 to 17:00:00\n7 Hours and 0 Minutes: 7.00 hours will be stored.",
     "Ann|2016-01-12|09:00:00|17:00:00|T|8.00|"},
    {"NightShiftEndsTheNextDay", 3, 3, "07:00", 1,
     "Store the new times of this shift of \"Cy\"? It holds 8.00 hours now.\n01/13/16 from "
     "22:00:00 to 07:00:00, ends the next day\n9 Hours and 0 Minutes: 9.00 hours will be "
     "stored.",
     "Cy|2016-01-13|22:00:00|07:00:00|T|9.00|"},
    {"NeverFromTheOldHours", 4, 3, "16:15", 1,
     "Store the new times of this shift of \"Dee\"? It holds 32.00 hours now.\n01/11/16 from "
     "08:00:00 to 16:15:00\n8 Hours and 15 Minutes: 8.25 hours will be stored.",
     "Dee|2016-01-11|08:00:00|16:15:00|T|8.25|"},
    {"OpenShiftClosedByItsEnd", 2, 3, "09:45", 1,
     "Close this shift of \"Bob\"?\n01/15/16 from 08:00:00 to 09:45:00\n1 Hours and 45 "
     "Minutes: 1.75 hours will be stored.",
     "Bob|2016-01-15|08:00:00|09:45:00|T|1.75|"},
    {"OpenShiftKeptOpenOnNo", 2, 3, "09:45", 0,
     "Close this shift of \"Bob\"?\n01/15/16 from 08:00:00 to 09:45:00\n1 Hours and 45 "
     "Minutes: 1.75 hours will be stored.",
     "Bob|2016-01-15|08:00:00||F|0.00|"},
    {"OpenShiftStartMovesWithoutAQuestion", 2, 2, "07:00", -1, "",
     "Bob|2016-01-15|07:00:00||F|0.00|"},
    {"HoursIntoAnOpenShiftAreRefused", 2, 4, "3", -1,
     "The shift of \"Bob\" is still open: type its end time first, and its hours follow from its "
     "times.\nThe shift keeps its old value.",
     "Bob|2016-01-15|08:00:00||F|0.00|"},
    {"HoursByHand", 1, 4, "3", -1, "", "Ann|2016-01-12|09:00:00|17:00:00|T|3.00|"},
    {"SameHoursNotAsked", 1, 2, "09:00:30", -1, "", "Ann|2016-01-12|09:00:30|17:00:00|T|8.00|"},
    {"RenameOntoAnOverlap", 4, 0, "Ann", -1,
     "This shift overlaps the shift of \"Ann\" on 01/12/16 from 09:00:00 to 17:00:00.\nThe "
     "shift keeps its old value.",
     "Dee|2016-01-11|08:00:00|16:00:00|T|32.00|"},
};

INSTANTIATE_TEST_SUITE_P(Offer, HoursOffer, ::testing::ValuesIn(kOfferCases),
                         [](const auto& each) { return std::string(each.param.kind); });

// START and END take the 24-hour clock as HH:MM (stored with :00) or HH:MM:SS, nothing else.
TEST_F(Corrections, TimeCellsTakeOnlyTheTwentyFourHourClock) {
    const struct {
        const char* typed;
        const char* stored;  // "" when refused
    } cases[] = {
        {"07:15", "07:15:00"},
        {"07:15:30", "07:15:30"},
        {" 7:15 ", "07:15:00"},
        {"00:00", "00:00:00"},
        {"4:30pm", ""},
        {"7.15", ""},
        {"24:00", ""},
        {"07:60", ""},
        {"07:15:60", ""},
        {"0715", ""},
        {"", ""},
        {"07:15:00:00", ""},
    };
    inShiftRecords([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            // Row 2, column 2 is the start of Bob's open shift. A new start there raises no
            // question, so no answer has to be queued.
            const std::string refusal = browser().setCell(2, 2, c.typed);
            if (*c.stored == '\0') {
                EXPECT_EQ(refusal, "\"" + std::string(c.typed) +
                                       "\" is not a time of day. Type it as HH:MM or HH:MM:SS "
                                       "on the 24-hour clock, for example 08:30 or 16:45:00."
                                       "\nThe shift keeps its old value.");
                // A refused text leaves the stored start as it was.
                EXPECT_EQ(shift(2), "Bob|2016-01-15|08:00:00||F|0.00|");
            } else {
                EXPECT_EQ(refusal, "");
                EXPECT_EQ(shift(2), "Bob|2016-01-15|" + std::string(c.stored) + "||F|0.00|");
                // Puts the start back, so that each case begins at 08:00:00 and the check after a
                // refusal can rely on it.
                ASSERT_EQ(browser().setCell(2, 2, "08:00:00"), "");
            }
        }
    });
}

// Delete then restore through the browser: a restore that would leave two open shifts of one
// name is refused with the reason, and the shift stays marked deleted.
TEST_F(Corrections, RestoreOfASecondOpenShiftIsRefusedWithTheReason) {
    inShiftRecords([&] {
        // Once marked deleted, Bob's shift no longer counts as open, so the start below is
        // accepted and becomes record 3, started at 10:30:00.
        browser().markDeleted(2);
        ui.onActivate("startscr", [&] {
            ui.type("startscr", "eName", "Bob");
            ui.press("startscr", "Button_1");
        });
        openStartShiftWindow(p);
        // The deleted shift still has its row in the browser: two shifts from the fixture and the
        // new one make three.
        EXPECT_EQ(browser().rowCount(), 3);
        browser().restoreDeleted(2);
        EXPECT_TRUE(browser().isDeleted(2));
    });
    // Starting the shift may show boxes of its own, so only the warnings are compared, and there
    // has to be exactly one.
    std::vector<std::string> warnings;
    for (const auto& b : ui.boxes)
        if (b.kind == test::ShownBox::Warning) warnings.push_back(b.text);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "Another shift of \"Bob\" is open: it started on 01/15/16 at "
                            "10:30:00. A name has one open shift at a time.\nThe shift stays "
                            "marked deleted."});
    // Read from the file after the window is closed: the mark is still stored and the shift's
    // fields are unchanged.
    EXPECT_EQ(shift(2), "Bob|2016-01-15|08:00:00||F|0.00|deleted");
}

}  // namespace
}  // namespace qtc
