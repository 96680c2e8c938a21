// The Hours Report window reportscr: reached from SHIFTS RECORDED, the range chosen on its two
// calendars, "Save CSV" asking where and writing the report. On the test double, then once on
// offscreen Qt with the real calendars and file chooser.

#include "payroll/report_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include "commands/standard_tables.h"
#include "payroll/shift_records.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;

// Takes the value in hundredths, so h(2000) is 20.00 and h(800) is 8.00.
Decimal h(std::int64_t hundredths) { return Decimal(hundredths, 2); }

// The file names are relative, so the rig that provides the clock and the directory must exist
// before this runs. A failed ASSERT leaves only this function: in the fixture's constructor it
// also keeps the test body from running, but a TEST that calls it directly carries on.
void addTables(Clock& clock) {
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    test::TableBuilder(clock, "employee.dbf")
        .row({{"NAME", std::string("Ann Lee")}, {"PAYRATE", h(2000)}});
    // The two shifts lie on either side of a month's end. A February range must count one of them,
    // and a range from 31 January to 2 February must count both.
    test::TableBuilder(clock, "shiftrecord.dbf")
        .row({{"NAME", std::string("Ann Lee")},
              {"SHIFTDATE", Date{2026, 2, 2}},
              {"START", std::string("08:00:00")},
              {"END", std::string("16:00:00")},
              {"DONE", true},
              {"HOURS", h(800)}})
        .row({{"NAME", std::string("Ann Lee")},
              {"SHIFTDATE", Date{2026, 1, 31}},
              {"START", std::string("08:00:00")},
              {"END", std::string("12:00:00")},
              {"DONE", true},
              {"HOURS", h(400)}});
}

// The rig is a base class, so its clock is ready when the constructor body adds the tables. The
// clock stands at 28 February 2026, which fixes the range the calendars first show.
class ReportWindowTest : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    ReportWindowTest() : ProgramRig({2026, 2, 28, 10, 0, 0}) { addTables(clock); }
};

TEST_F(ReportWindowTest, OpensFromShiftRecordsAndSavesTheRangeChosen) {
    const std::string saved = dir.file("february.csv");
    std::vector<std::string> shown;
    // Both callbacks are registered before the first window opens, because opening it runs the
    // whole script: the shift window's callback presses Button_5, which runs this one. Messages
    // are gathered here and checked after everything has closed.
    ui.onActivate(kHoursReportWindow, [&] {
        const ui::WindowDefinition& w = ui.definition(kHoursReportWindow);
        EXPECT_EQ(w.title, "Hours Report");
        EXPECT_EQ(test::buttonTexts(w), (std::vector<std::string>{"Save CSV", "Close"}));
        EXPECT_EQ(test::layoutFaults(w), std::vector<std::string>{});
        // This month so far.
        EXPECT_EQ(ui.getValue(kHoursReportWindow, "MonthCal_1"), "20260201");
        EXPECT_EQ(ui.getValue(kHoursReportWindow, "MonthCal_2"), "20260228");

        // A first day after the last is refused before anything is asked.
        ui.setValue(kHoursReportWindow, "MonthCal_1", "20260301");
        // No file name has been prepared for this press. The count of three chooser questions at
        // the end proves that it asked none.
        ui.press(kHoursReportWindow, "Button_1");
        ui.setValue(kHoursReportWindow, "MonthCal_1", "20260201");
        // Cancelling the file chooser writes nothing and says nothing.
        ui.answerSaveFileName("");
        ui.press(kHoursReportWindow, "Button_1");
        // A damaged archive copy is named and nothing is written.
        fs::create_directory("archive");
        test::writeFile("archive/shiftrecord_20260101_090000.dbf", "not a table");
        // The chooser comes before the tables are read, so the failed attempt uses up this answer
        // and the next press needs its own.
        ui.answerSaveFileName(saved);
        ui.press(kHoursReportWindow, "Button_1");
        fs::remove("archive/shiftrecord_20260101_090000.dbf");
        ui.answerSaveFileName(saved);
        ui.press(kHoursReportWindow, "Button_1");
        shown = ui.infoTexts();
        ui.press(kHoursReportWindow, "Button_2");
    });
    ui.onActivate(kShiftRecordsWindow, [&] {
        // A change stored through the browser: the report must see it.
        EXPECT_EQ(ui.control(kShiftRecordsWindow, kShiftBrowser).source->setCell(1, 4, "9"), "");
        ui.press(kShiftRecordsWindow, "Button_5");
        // The press returns only once the report window has closed, so its definition is already
        // gone here.
        EXPECT_FALSE(ui.isDefined(kHoursReportWindow));
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);

    // Four presses of Save CSV give three messages, as the cancelled one is silent. ASSERT stops
    // the test before a missing entry could be indexed.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0],
              "The first day, 2026-03-01, comes after the last day, 2026-02-28.\r\nNothing was "
              "saved.");
    EXPECT_NE(shown[1].find("not saved: archive/shiftrecord_20260101_090000.dbf cannot be read"),
              std::string::npos)
        << shown[1];
    EXPECT_EQ(shown[2], "The hours report from 2026-02-01 to 2026-02-28 was saved as\r\n" + saved);
    ASSERT_EQ(ui.saveFileQuestions.size(), 3u);
    EXPECT_EQ(fs::path(ui.saveFileQuestions[0]).filename(), "Hours 2026-02-01 to 2026-02-28.csv");
    // Compares the directories on disk, not their spelling, so a linked temporary path still
    // matches.
    EXPECT_TRUE(fs::equivalent(fs::path(ui.saveFileQuestions[0]).parent_path(), dir.path()));
    // The file starts with the UTF-8 byte order mark. The edit made the February shift 9.00 hours,
    // so pay is 9.00 x 20.00 = 180.00, and the January shift is left out.
    EXPECT_EQ(test::readFile(saved),
              "\xEF\xBB\xBF"
              "Employee,Shifts,Hours,Pay Rate,Gross Pay\r\n"
              "Ann Lee,1,9.00,20.00,180.00\r\n"
              "Total,1,9.00,,180.00\r\n");
    EXPECT_TRUE(ui.openWindows().empty());
    // Reading the tables was shown as long work, to its end, and over before each box.
    ASSERT_FALSE(ui.progress.empty());
    EXPECT_EQ(ui.progress.front().text, "Reading the shifts for the hours report...");
    EXPECT_EQ(ui.progress.back().done, ui.progress.back().total);
    EXPECT_GT(ui.progress.back().total, 0);
    EXPECT_EQ(ui.progressEnds, 2);  // the damaged copy, then the saved report
}

// The real window: calendars, the file chooser and the message, and its picture for the guide.
TEST(ReportWindowQt, CalendarsChooseTheRangeAndTheFileChooserWhereItGoes) {
    test::ensureApp();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    test::ProgramRig<ui::QtToolkit> rig({2026, 2, 28, 10, 0, 0});
    addTables(rig.clock);
    const std::string saved = rig.dir.file("range.csv");

    bool scripted = false;
    QDate firstShown, lastShown;
    QString suggested;
    // The chooser blocks the click that opens it, so a repeating timer answers it from inside the
    // chooser's own event loop. Any other modal window fails the cast and is left alone.
    QTimer chooser;
    chooser.setInterval(20);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // Read before selectFile replaces the suggestion; value(0) gives an empty string if
        // nothing is selected.
        suggested = dialog->selectedFiles().value(0);
        dialog->selectFile(QString::fromStdString(saved));
        // accept() is protected in QFileDialog but public in QDialog. Being virtual, it still runs
        // the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
    chooser.start();
    // Queued before the window opens, since openHoursReportWindow returns only after it closes.
    // Each early exit that found the window closes it for the same reason.
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("reportscr");
        if (w == nullptr || !test::waitUntil([&] { return w->isActiveWindow(); })) {
            ADD_FAILURE() << "reportscr not shown and active";
            if (w != nullptr) w->close();
            return;
        }
        scripted = true;
        auto* from = test::findControl<QCalendarWidget>(w, "MonthCal_1");
        auto* to = test::findControl<QCalendarWidget>(w, "MonthCal_2");
        auto* save = test::findControl<QPushButton>(w, "Button_1");
        if (from == nullptr || to == nullptr || save == nullptr) {
            ADD_FAILURE() << "calendars or Save CSV missing";
            w->close();
            return;
        }
        firstShown = from->selectedDate();
        lastShown = to->selectedDate();
        from->setSelectedDate(QDate(2026, 1, 31));
        to->setSelectedDate(QDate(2026, 2, 2));
        test::saveWindowPng(w, test::buildPath("reportscr.png"));
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::mouseClick(test::findControl<QPushButton>(w, "Button_2"), Qt::LeftButton);
    });
    openHoursReportWindow(rig.p);
    chooser.stop();
    ASSERT_TRUE(scripted);

    EXPECT_EQ(firstShown, QDate(2026, 2, 1));
    EXPECT_EQ(lastShown, QDate(2026, 2, 28));
    // Only the end is compared, because the folder in front varies from run to run.
    EXPECT_TRUE(suggested.endsWith("/Hours 2026-01-31 to 2026-02-02.csv"))
        << suggested.toStdString();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text,
              "The hours report from 2026-01-31 to 2026-02-02 was saved as\n" + saved);
    // Both end days count: 8.00 + 4.00 = 12.00 hours, and 12.00 x 20.00 = 240.00. This rig has its
    // own tables, so the other test's edit to 9 hours does not appear.
    EXPECT_EQ(test::readFile(saved),
              "\xEF\xBB\xBF"
              "Employee,Shifts,Hours,Pay Rate,Gross Pay\r\n"
              "Ann Lee,2,12.00,20.00,240.00\r\n"
              "Total,2,12.00,,240.00\r\n");
    EXPECT_FALSE(rig.ui.isDefined("reportscr"));
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
