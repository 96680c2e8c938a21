// A whole office day on a terminal whose store is a PostgreSQL database (a server of the test's
// own), played through the main window and every office window on the toolkit's test double, and
// the same day played on a data folder holding the same records: the boxes, the payroll list,
// the hours report's CSV and what is stored at the end must be the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/office_lock.h"
#include "office/add_shift.h"
#include "office/report_window.h"
#include "office/shift_records.h"
#include "office/who_is_in.h"
#include "payroll/payroll_list.h"
#include "store/dbf/dbf_store.h"
#include "store/postgres/pg_store.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassphrase = "Office door 42";

test::PgServer& server() {
    static test::PgServer s;
    return s;
}

Employee employee(std::int64_t record, const std::string& name, Decimal rate) {
    Employee e;
    e.record = record;
    e.name = name;
    e.payRate = rate;
    return e;
}

Shift shift(std::int64_t record, const std::string& name, Date date, const std::string& start,
            const std::string& end, bool done, Decimal hours) {
    return Shift{record, name, date, start, end, done, hours, false};
}

// What the business holds at the start of the day: three employees, last week's shifts (one of
// them to check) and a period cleared before.
StoreContents startOfDay() {
    StoreContents c;
    c.employees = {employee(1, "Alice Martin", Decimal(1875, 2)),
                   employee(2, "Bob Okafor", Decimal(1650, 2)),
                   employee(3, "Chloé Tremblay", Decimal(2200, 2))};
    c.shifts = {
        shift(1, "Alice Martin", Date{2026, 3, 9}, "09:00:00", "17:00:00", true, Decimal(800, 2)),
        shift(2, "Bob Okafor", Date{2026, 3, 9}, "09:00:00", "17:00:00", true, Decimal(800, 2)),
        shift(3, "Alice Martin", Date{2026, 3, 10}, "09:00:00", "15:30:00", true, Decimal(650, 2)),
        shift(4, "Chloé Tremblay", Date{2026, 3, 10}, "10:00:00", "14:00:00", false,
              Decimal(400, 2)),
        shift(5, "Bob Okafor", Date{2026, 3, 11}, "09:00:00", "17:00:00", true, Decimal(800, 2))};
    c.periods = {{"shiftrecord_20260301_180000.dbf",
                  {shift(1, "Alice Martin", Date{2026, 2, 27}, "09:00:00", "17:00:00", true,
                         Decimal(800, 2)),
                   shift(2, "Chloé Tremblay", Date{2026, 2, 28}, "08:00:00", "12:00:00", true,
                         Decimal(400, 2))}}};
    return c;
}

// What one terminal's day left behind.
struct Day {
    std::vector<std::string> boxes;  // "TITLE|text" of every box, in order
    std::string payrollList;         // the payroll file's bytes
    std::string hoursCsv;            // the saved hours report
    std::vector<std::string> whoIsIn;
    std::string reportNote;  // under the hours report's table as it opens
    std::string stored;      // the employees and shifts stored at the end
    std::int64_t archivedPeriods = 0;
};

std::string describe(const StoreContents& c) {
    std::ostringstream out;
    for (const Employee& e : c.employees)
        out << "employee " << e.record << " " << e.name << " " << e.payRate.trimmedText() << "\n";
    for (const Shift& s : c.shifts) {
        out << "shift " << s.record << " " << s.name << " " << isoDate(s.date) << " " << s.start
            << "-" << s.end << " " << (s.done ? "done " : "") << s.hours.trimmedText()
            << (s.deleted ? " deleted" : "") << "\n";
    }
    return out.str();
}

// Plays the day in the working folder `folder` on the database at `url`, or on the folder's own
// tables (written there first) when `url` is empty.
Day playDay(const std::string& folder, const std::string& url) {
    fs::create_directory(folder);
    fs::current_path(folder);
    FixedClock clock({2026, 3, 16, 7, 58, 0});
    ThrowingFailureHandler failures;
    Engine engine(clock, failures);
    test::FakeToolkit ui;
    ui.setFailureHandler(&failures);
    RoutineStack routines;
    Program p{engine, ui, clock, routines};
    std::unique_ptr<PgStore> database;
    if (!url.empty()) {
        database = std::make_unique<PgStore>(url, clock);
        EXPECT_TRUE(database->load(startOfDay(), true).ok());
        p.store = database.get();
    } else {
        DbfStore tables(engine);
        EXPECT_TRUE(tables.load(startOfDay(), true).ok());
        engine.closeAll();
    }
    // The office lock guards the office windows on either terminal.
    EXPECT_EQ(storeOfficePassphrase(".", kPassphrase), "");
    MainOptions options;
    options.passphraseRefusalDelay = 0ms;
    Day day;

    const auto door = [&](const char* window, const char* box, const std::string& name) {
        ui.onActivate(window, [&ui, window, box, name] {
            ui.type(window, box, name);
            ui.press(window, "Button_1");
            if (ui.isDefined(window)) ui.closeWindow(window);
        });
        ui.press("Main", std::string(window) == "startscr" ? "Button_4" : "Button_2");
    };
    const auto shiftBrowser = [&] { return ui.control(kShiftRecordsWindow, kShiftBrowser).source; };
    const auto office = [&](const std::function<void()>& inside) {
        ui.onActivate(kShiftRecordsWindow, [&] {
            inside();
            ui.press(kShiftRecordsWindow, "Button_2");
        });
        ui.answerPassphraseNext(kPassphrase);
        ui.press("Main", "Button_5");
    };

    ui.onActivate("Main", [&] {
        // The office hires Dana before the doors open.
        ui.onActivate("personnel", [&] {
            ui.type("personnel", "eName", "Dana Ruiz");
            ui.type("personnel", "eCity", "Montréal");
            ui.type("personnel", "ePayrate", "21.5");
            ui.press("personnel", "Button_3");
            ui.press("personnel", "Button_6");
        });
        ui.answerPassphraseNext("wrong guess");
        ui.answerPassphraseNext(kPassphrase);
        ui.press("Main", "Button_3");

        clock.set({2026, 3, 16, 8, 0, 0});
        door("startscr", "eName", "Dana Ruiz");
        clock.set({2026, 3, 16, 8, 5, 0});
        ui.answerNext(true);  // "Did you mean "Alice Martin"?"
        door("startscr", "eName", "alice martin");
        clock.set({2026, 3, 16, 12, 0, 0});
        door("endscr", "ename", "Dana Ruiz");

        clock.set({2026, 3, 16, 13, 0, 0});
        office([&] {
            // Who is in: Alice only.
            ui.onActivate(kWhoIsInWindow, [&] {
                const auto list = ui.control(kWhoIsInWindow, "Browse_1").source;
                for (std::int64_t r = 1; r <= list->rowCount(); ++r)
                    day.whoIsIn.push_back(list->cell(r, 0) + " " + list->cell(r, 1));
                ui.press(kWhoIsInWindow, "Button_2");
            });
            ui.press(kShiftRecordsWindow, "Button_6");
            // Dana left at 12:30, not 12:00: the end corrected, the new hours agreed to.
            const auto shifts = shiftBrowser();
            const std::int64_t dana = shifts->rowCount() - 1;
            EXPECT_EQ(shifts->cell(dana, 0), "Dana Ruiz");
            EXPECT_EQ(shifts->setCell(dana, 3, "12:30"), "");
            ui.answerNext(true);
            shifts->cellStored(dana, 3);
            // Chloé's shift to check gets its hours: it stays to check (DONE is not set).
            EXPECT_EQ(shifts->setCell(4, 4, "4"), "");
            // Bob forgot to clock in on Friday.
            ui.onActivate(kAddShiftWindow, [&] {
                ui.type(kAddShiftWindow, "cName", "Bob Okafor");
                ui.type(kAddShiftWindow, "dShiftDate", "2026-03-13");
                ui.type(kAddShiftWindow, "eStart", "22:00");
                ui.type(kAddShiftWindow, "eEnd", "6:15");
                ui.answerNext(true);
                ui.press(kAddShiftWindow, "Button_1");
                if (ui.isDefined(kAddShiftWindow)) ui.press(kAddShiftWindow, "Button_2");
            });
            ui.press(kShiftRecordsWindow, "Button_4");
            // A shift recorded twice by mistake is marked deleted.
            shifts->markDeleted(2);
        });

        clock.set({2026, 3, 16, 17, 0, 0});
        door("endscr", "ename", "Alice Martin");

        clock.set({2026, 3, 16, 17, 30, 0});
        office([&] {
            ui.answerOpenNext(false);
            ui.press(kShiftRecordsWindow, "Button_1");
            ui.onActivate(kHoursReportWindow, [&] {
                day.reportNote = ui.getValue(kHoursReportWindow, "Label_3");
                ui.setValue(kHoursReportWindow, "MonthCal_1", "20260201");
                ui.setValue(kHoursReportWindow, "MonthCal_2", "20260316");
                ui.type(kHoursReportWindow, "eOvertimeAfter", "16");
                ui.answerSaveFileName((fs::current_path() / "hours.csv").string());
                ui.press(kHoursReportWindow, "Button_1");
                ui.press(kHoursReportWindow, "Button_2");
            });
            ui.press(kShiftRecordsWindow, "Button_5");
            ui.answerNext(true);
            ui.press(kShiftRecordsWindow, "Button_3");
        });
        ui.closeWindow("Main");
    });
    runMainWindow(p, options);
    engine.closeAll();

    for (const auto& b : ui.boxes) day.boxes.push_back(b.title + "|" + b.text);
    day.payrollList = test::readFile("Payroll_" + payrollDateText(clock.now()) + ".txt");
    day.hoursCsv = test::readFile("hours.csv");
    const Outcome<StoreContents> held = storeOf(p).contents();
    EXPECT_TRUE(held.ok()) << (held.ok() ? "" : held.refusal().message);
    if (held.ok()) {
        day.stored = describe(held.value());
        day.archivedPeriods = static_cast<std::int64_t>(held.value().periods.size());
    }
    fs::current_path("..");
    return day;
}

// The boxes with the terminal's working folder as <folder>, and the place the clear keeps its
// copy as <copy> (the folder's archive/ and a file there, or a period of the database).
std::vector<std::string> comparable(std::vector<std::string> boxes, const std::string& folder) {
    static const std::regex copyPlace(
        R"(((?:A copy of its \d+ shifts?|A dated copy of the removed shifts) is kept in )[^\r]*?( first)?\.(\r|$))");
    for (std::string& b : boxes) {
        for (std::size_t at; (at = b.find(folder)) != std::string::npos;)
            b.replace(at, folder.size(), "<folder>");
        b = std::regex_replace(b, copyPlace, "$1<copy>$2.$3");
    }
    return boxes;
}

TEST(DatabaseOffice, AWholeDayGivesTheFoldersBoxesListReportAndRecords) {
    ASSERT_TRUE(server().running()) << server().failure();
    test::TempDir dir;
    const Day onFolder = playDay("folder", "");
    const std::string url = server().newDatabase();
    ASSERT_FALSE(url.empty()) << server().failure();
    const Day onDatabase = playDay("database", url);

    // The day did what the office meant on the folder ...
    EXPECT_EQ(onFolder.whoIsIn.size(), 1u);
    if (!onFolder.whoIsIn.empty()) {
        EXPECT_EQ(onFolder.whoIsIn[0].rfind("Alice Martin", 0), 0u) << onFolder.whoIsIn[0];
    }
    for (const char* seen : {"Employee: Dana Ruiz", "Employee: Bob Okafor",
                             "03/16/26 08:00:00 12:30:00  4.50", "Shifts to check, NOT PAID"}) {
        EXPECT_NE(onFolder.payrollList.find(seen), std::string::npos) << seen << "\n"
                                                                      << onFolder.payrollList;
    }
    EXPECT_NE(onFolder.hoursCsv.find("Dana Ruiz,1,4.50,4.50,0.00,21.50,96.75"), std::string::npos)
        << onFolder.hoursCsv;
    EXPECT_EQ(onFolder.archivedPeriods, 2);
    // After the clear only the shift to check is left.
    EXPECT_EQ(onFolder.stored.find("shift 2 "), std::string::npos) << onFolder.stored;
    EXPECT_NE(onFolder.stored.find("shift 1 Chloé Tremblay 2026-03-10 10:00:00-14:00:00 4"),
              std::string::npos)
        << onFolder.stored;

    // ... and the database terminal did the same, to the byte.
    // The clear says where each keeps its copy.
    const auto said = [](const Day& day, const std::string& words) {
        for (const std::string& b : day.boxes) {
            if (b.find(words) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(said(onFolder, "kept in the archive folder first."));
    EXPECT_TRUE(said(onFolder, "is kept in archive/shiftrecord_20260316_173000.dbf."));
    EXPECT_TRUE(said(onDatabase, "kept in the database as an archived period first."));
    EXPECT_TRUE(said(onDatabase,
                     "is kept in the database as the archived period "
                     "shiftrecord_20260316_173000.dbf."));
    EXPECT_NE(onFolder.reportNote.find("in the archive folder"), std::string::npos);
    EXPECT_NE(onDatabase.reportNote.find("kept in the database"), std::string::npos);
    EXPECT_EQ(onDatabase.whoIsIn, onFolder.whoIsIn);
    EXPECT_EQ(comparable(onDatabase.boxes, dir.file("database")),
              comparable(onFolder.boxes, dir.file("folder")));
    EXPECT_EQ(onDatabase.payrollList, onFolder.payrollList);
    EXPECT_EQ(onDatabase.hoursCsv, onFolder.hoursCsv);
    EXPECT_EQ(onDatabase.stored, onFolder.stored);
    EXPECT_EQ(onDatabase.archivedPeriods, onFolder.archivedPeriods);
}

}  // namespace
}  // namespace qtc
