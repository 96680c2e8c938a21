// The Hours Report window reportscr: reached from SHIFTS RECORDED, the range chosen on its two
// calendars, the overtime settings kept in the settings file, the figures shown in its table,
// "Save CSV" asking where and writing the report. On the test double, then on offscreen Qt with
// the real calendars, table and file chooser.

#include "office/report_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include "office/report_settings.h"
#include "office/shift_records.h"
#include "store/dbf/standard_tables.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;

Decimal h(std::int64_t hundredths) { return Decimal(hundredths, 2); }

void addTables(Clock& clock) {
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    test::TableBuilder(clock, "employee.dbf")
        .row({{"NAME", std::string("Ann Lee")}, {"PAYRATE", h(2000)}});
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

class ReportWindowTest : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    ReportWindowTest() : ProgramRig({2026, 2, 28, 10, 0, 0}) { addTables(clock); }
};

TEST_F(ReportWindowTest, OpensFromShiftRecordsAndSavesTheRangeChosen) {
    const std::string saved = dir.file("february.csv");
    std::vector<std::string> shown;
    ui.onActivate(kHoursReportWindow, [&] {
        const ui::WindowDefinition& w = ui.definition(kHoursReportWindow);
        EXPECT_EQ(w.title, "Hours Report");
        EXPECT_EQ(test::buttonTexts(w),
                  (std::vector<std::string>{"Show Figures", "Save CSV", "Close"}));
        EXPECT_EQ(test::layoutFaults(w), std::vector<std::string>{});
        // This month so far.
        EXPECT_EQ(ui.getValue(kHoursReportWindow, "MonthCal_1"), "20260201");
        EXPECT_EQ(ui.getValue(kHoursReportWindow, "MonthCal_2"), "20260228");

        // A first day after the last is refused before anything is asked.
        ui.setValue(kHoursReportWindow, "MonthCal_1", "20260301");
        ui.press(kHoursReportWindow, "Button_1");
        ui.setValue(kHoursReportWindow, "MonthCal_1", "20260201");
        // Cancelling the file chooser writes nothing and says nothing.
        ui.answerSaveFileName("");
        ui.press(kHoursReportWindow, "Button_1");
        // A damaged archive copy is named before anything is asked, and nothing is written.
        fs::create_directory("archive");
        test::writeFile("archive/shiftrecord_20260101_090000.dbf", "not a table");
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
        EXPECT_FALSE(ui.isDefined(kHoursReportWindow));
        ui.press(kShiftRecordsWindow, "Button_2");
    });
    openShiftRecordsWindow(p);

    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0],
              "The first day, 2026-03-01, comes after the last day, 2026-02-28.\nNothing was "
              "saved.");
    EXPECT_NE(shown[1].find("not saved: archive/shiftrecord_20260101_090000.dbf cannot be read"),
              std::string::npos)
        << shown[1];
    EXPECT_EQ(shown[2], "The hours report from 2026-02-01 to 2026-02-28 was saved as\n" + saved);
    ASSERT_EQ(ui.saveFileQuestions.size(), 2u);
    EXPECT_EQ(fs::path(ui.saveFileQuestions[0]).filename(), "Hours 2026-02-01 to 2026-02-28.csv");
    EXPECT_TRUE(fs::equivalent(fs::path(ui.saveFileQuestions[0]).parent_path(), dir.path()));
    EXPECT_EQ(test::readFile(saved),
              "\xEF\xBB\xBF"
              "Employee,Shifts,Hours,Pay Rate,Gross Pay\r\n"
              "Ann Lee,1,9.00,20.00,180.00\r\n"
              "Total,1,9.00,,180.00\r\n");
    EXPECT_TRUE(ui.openWindows().empty());
    // No settings file: nothing was kept anywhere.
    EXPECT_EQ(p.settingsFile, "");
    // Reading the tables was shown as long work, to its end, and over before each box.
    ASSERT_FALSE(ui.progress.empty());
    EXPECT_EQ(ui.progress.front().text, "Reading the shifts for the hours report...");
    EXPECT_EQ(ui.progress.back().done, ui.progress.back().total);
    EXPECT_GT(ui.progress.back().total, 0);
    // The figures of the cancelled save, the damaged copy, then the saved report.
    EXPECT_EQ(ui.progressEnds, 3);
}

// The figures of the range and the overtime settings on screen, the settings kept in the
// settings file among the launcher's lines, and a bad setting refused before anything is read.
TEST_F(ReportWindowTest, ShowsTheFiguresWithOvertimeAndKeepsTheSettings) {
    p.settingsFile = dir.file("config/launcher.conf");
    fs::create_directory(dir.file("config"));
    test::writeFile(p.settingsFile,
                    "# the shop\ndata_folder=/srv/clock\novertime_after = 6 # short weeks\n");
    // Ann works 8 h on Monday 02-02 (in the week of Sunday 02-01) and 4 h on Saturday 01-31.
    std::vector<std::vector<std::string>> table;
    std::string notes;
    std::vector<std::string> shownSettings;
    ui.onActivate(kHoursReportWindow, [&] {
        shownSettings = {ui.getValue(kHoursReportWindow, "eOvertimeAfter"),
                         ui.getValue(kHoursReportWindow, "cWeekStarts"),
                         ui.getValue(kHoursReportWindow, "eOvertimeRate")};
        ui.setValue(kHoursReportWindow, "MonthCal_1", "20260131");
        ui.setValue(kHoursReportWindow, "eOvertimeRate", "0.5");
        ui.press(kHoursReportWindow, "Button_3");
        ui.setValue(kHoursReportWindow, "eOvertimeRate", "2");
        ui.setValue(kHoursReportWindow, "cWeekStarts", "Saturday");
        ui.press(kHoursReportWindow, "Button_3");
        const ui::WindowDefinition& w = ui.definition(kHoursReportWindow);
        for (const ui::ControlDefinition& c : w.controls) {
            if (c.name != "Browse_1") continue;
            for (std::int64_t row = 1; row <= c.source->rowCount(); ++row) {
                table.emplace_back();
                for (std::size_t col = 0; col < c.columns.size(); ++col)
                    table.back().push_back(c.source->cell(row, static_cast<int>(col)));
            }
        }
        notes = ui.getValue(kHoursReportWindow, "Label_3");
        ui.press(kHoursReportWindow, "Button_2");
    });
    openHoursReportWindow(p);

    EXPECT_EQ(shownSettings, (std::vector<std::string>{"6", "Sunday", "1.5"}));
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_EQ(ui.infoTexts()[0],
              "The overtime rate, 0.5, is less than 1: overtime is never paid less.\nNothing "
              "was shown.");
    // Weeks from Saturday: 01-31 and 02-02 share one, 12 h against 6: 6 regular, 6 overtime;
    // 6 x 20 + 6 x 20 x 2 = 360.
    EXPECT_EQ(table, (std::vector<std::vector<std::string>>{
                         {"Ann Lee", "2", "12.00", "6.00", "6.00", "20.00", "360.00"},
                         {"Total", "2", "12.00", "6.00", "6.00", "", "360.00"}}));
    EXPECT_NE(
        notes.find("Overtime: the hours of a week (Saturday to Friday) beyond 6 are paid at 2 "
                   "times the pay rate"),
        std::string::npos)
        << notes;
    // Only the rate refused was never kept; the launcher's lines and comment stay.
    EXPECT_EQ(test::readFile(p.settingsFile),
              "# the shop\ndata_folder=/srv/clock\novertime_after=6\nweek_starts=Saturday\n"
              "overtime_rate=2\n");
}

// The settings file read as the launcher reads it, and written back keeping every other line,
// its line ends and a link to it.
TEST(ReportSettingsFile, ReadsAsTheLauncherAndRewritesOnlyItsOwnLines) {
    test::TempDir dir;
    const struct {
        const char* file;
        ReportSettings read;
    } cases[] = {
        {"", {}},
        {"overtime_after=40\n", {"40", "Sunday", "1.5"}},
        {"  overtime_after = \"37.5\" # quoted\r\nweek_starts=Mon#day\n",
         {"37.5", "Mon#day", "1.5"}},
        {"overtime_after=40\novertime_after=\novertime_rate=2 # double\n", {"", "Sunday", "2"}},
        {"# overtime_after=40\nweek_starts 'Friday'\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::writeFile("launcher.conf", c.file);
        EXPECT_EQ(readReportSettings("launcher.conf"), c.read);
    }
    EXPECT_EQ(readReportSettings("missing.conf"), ReportSettings{});

    // Through a link, the file it names is rewritten; a CR LF line keeps its CR.
    fs::create_directory("dotfiles");
    test::writeFile("dotfiles/launcher.conf",
                    "data_folder=/srv/clock\r\noffice=off\nweek_starts=Monday\r\n");
    fs::create_symlink("dotfiles/launcher.conf", "link.conf");
    ASSERT_EQ(saveReportSettings("link.conf", {"40", "Tuesday", "1.5"}), "");
    EXPECT_TRUE(fs::is_symlink("link.conf"));
    EXPECT_EQ(test::readFile("dotfiles/launcher.conf"),
              "data_folder=/srv/clock\r\noffice=off\nweek_starts=Tuesday\r\n"
              "overtime_after=40\novertime_rate=1.5\n");
    // A missing file is made with its folder.
    ASSERT_EQ(saveReportSettings("new/launcher.conf", {"8", "Sunday", "2"}), "");
    EXPECT_EQ(readReportSettings("new/launcher.conf"), (ReportSettings{"8", "Sunday", "2"}));
    // A folder that cannot be made is told.
    test::writeFile("blocked", "");
    EXPECT_NE(saveReportSettings("blocked/launcher.conf", {}), "");
}

// The real window: calendars, overtime typed in its box, the figures in a table that cannot be
// edited, the file chooser and the message, and its picture for the guide.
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
    std::vector<std::string> firstRow;
    bool editable = true;
    QTimer chooser;
    chooser.setInterval(20);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        suggested = dialog->selectedFiles().value(0);
        dialog->selectFile(QString::fromStdString(saved));
        static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    });
    chooser.start();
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
        auto* overtime = test::findControl<QLineEdit>(w, "eOvertimeAfter");
        auto* table = test::findControl<QTableView>(w, "Browse_1");
        if (overtime == nullptr || table == nullptr) {
            ADD_FAILURE() << "overtime box or figures table missing";
            w->close();
            return;
        }
        QTest::keyClicks(overtime, "10");
        QTest::mouseClick(test::findControl<QPushButton>(w, "Button_3"), Qt::LeftButton);
        for (int column = 0; column < table->model()->columnCount(); ++column)
            firstRow.push_back(table->model()->index(0, column).data().toString().toStdString());
        editable = (table->model()->flags(table->model()->index(0, 2)) & Qt::ItemIsEditable) != 0;
        test::saveWindowPng(w, test::buildPath("reportscr.png"));
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::mouseClick(test::findControl<QPushButton>(w, "Button_2"), Qt::LeftButton);
    });
    openHoursReportWindow(rig.p);
    chooser.stop();
    ASSERT_TRUE(scripted);

    EXPECT_EQ(firstShown, QDate(2026, 2, 1));
    EXPECT_EQ(lastShown, QDate(2026, 2, 28));
    EXPECT_TRUE(suggested.endsWith("/Hours 2026-01-31 to 2026-02-02.csv"))
        << suggested.toStdString();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text,
              "The hours report from 2026-01-31 to 2026-02-02 was saved as\n" + saved);
    // Sunday weeks: 01-31 (4 h) and 02-02 (8 h) fall in two, neither over 10 h.
    EXPECT_EQ(firstRow, (std::vector<std::string>{"Ann Lee", "2", "12.00", "12.00", "0.00", "20.00",
                                                  "240.00"}));
    EXPECT_FALSE(editable);
    EXPECT_EQ(test::readFile(saved),
              "\xEF\xBB\xBF"
              "Employee,Shifts,Hours,Regular Hours,Overtime Hours,Pay Rate,Gross Pay\r\n"
              "Ann Lee,2,12.00,12.00,0.00,20.00,240.00\r\n"
              "Total,2,12.00,12.00,0.00,,240.00\r\n");
    EXPECT_FALSE(rig.ui.isDefined("reportscr"));
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
