// Who is in now: the rows for the open shifts, and the window opened from SHIFTS RECORDED on
// offscreen Qt, read again while it is open.

#include "office/who_is_in.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "office/shift_records.h"
#include "store/dbf/standard_tables.h"
#include "store/time_clock_store.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

// Sets only the name, date and start; everything else, the end time included, keeps the defaults
// of Shift.
Shift openShift(const char* name, Date date, const char* start) {
    Shift s;
    s.name = name;
    s.date = date;
    s.start = start;
    return s;
}

// By name, then date and start; hours so far over midnight and over several days, from the
// shift's own date (not today's).
TEST(WhoIsIn, RowsByNameWithTheHoursSinceTheStart) {
    // The 30 seconds show that part minutes are dropped, not rounded: 08:50:00 to 08:55:30 is 5
    // min 30 s and must read 0:05. Hours don't wrap at 24 either: Alice's start on the 13th at
    // 09:00 is 2 days 23:55:30 ago, so 71:55.
    const DateTime now{2026, 3, 16, 8, 55, 30};
    // The shifts go in out of order, and Bob's later one comes before his earlier one, so both the
    // sort by name and the tie broken by date are put to the test.
    const std::vector<PresentRow> rows =
        presentRows({openShift("Zoë Ångström", Date{2026, 3, 16}, "08:50:00"),
                     openShift("Bob Stone", Date{2026, 3, 15}, "22:10:00"),
                     openShift("Alice", Date{2026, 3, 13}, "09:00:00"),
                     openShift("Bob Stone", Date{2026, 3, 14}, "23:00:00")},
                    now);
    std::vector<std::string> seen;
    for (const PresentRow& r : rows) seen.push_back(r.name + " | " + r.started + " | " + r.soFar);
    EXPECT_EQ(seen, (std::vector<std::string>{"Alice | 03/13/26 09:00:00 | 71:55",
                                              "Bob Stone | 03/14/26 23:00:00 | 33:55",
                                              "Bob Stone | 03/15/26 22:10:00 | 10:45",
                                              "Zoë Ångström | 03/16/26 08:50:00 | 0:05"}));
    EXPECT_EQ(presentSummary(0, now), "No shift is open (as of 08:55:30).");
    EXPECT_EQ(presentSummary(1, now), "1 shift is open (as of 08:55:30).");
    EXPECT_EQ(presentSummary(4, now), "4 shifts are open (as of 08:55:30).");
}

// Row and column count from 0. The text is read through the view's model, so it is what the table
// displays.
std::string shown(QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString().toStdString();
}

// Opened from SHIFTS RECORDED (which holds the shift table open): open shifts only, nothing to
// edit; a shift started meanwhile shows once half a minute has passed.
TEST(WhoIsInWindow, ListsTheOpenShiftsAndReadsThemAgainWhileOpen) {
    test::ensureApp();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    test::ProgramRig<ui::QtToolkit> rig({2026, 3, 16, 9, 0, 0});
    rig.createTables();
    {
        // Both builders live only in this block, so they are gone before the window opens the same
        // tables.
        test::TableBuilder people(rig.clock, "employee.dbf");
        for (const char* name : {"Alice Martin", "Bob Okafor", "Chloé Tremblay"})
            people.row({{"NAME", std::string(name)}});
        test::TableBuilder shifts(rig.clock, "shiftrecord.dbf");
        // The three rows differ in END and DONE. Chloé's has DONE false but an end time, so a
        // filter on DONE alone would list her and give two rows instead of one.
        auto add = [&](const char* name, const char* start, const char* end, bool done) {
            shifts.row({{"NAME", std::string(name)},
                        {"SHIFTDATE", Date{2026, 3, 16}},
                        {"START", std::string(start)},
                        {"END", std::string(end)},
                        {"DONE", done}});
        };
        add("Bob Okafor", "06:00:00", "08:00:00", true);       // closed
        add("Chloé Tremblay", "06:00:00", "08:30:00", false);  // to check, not in
        add("Alice Martin", "07:30:00", "", false);            // in
    }
    // A failed ASSERT inside a lambda leaves only that lambda, so this flag is what proves the
    // script ran to its last step.
    bool checked = false;
    // Queued before the window is opened, because openShiftRecordsWindow holds the test until the
    // window closes; the timer fires once events are being handled.
    QTimer::singleShot(0, [&] {
        QWidget* records = test::findWindow(kShiftRecordsWindow);
        ASSERT_NE(records, nullptr);
        auto* button = test::findControl<QPushButton>(records, "Button_6");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Who Is In");
        // Inside the window's outer size.
        EXPECT_LE(button->geometry().right(), records->width());
        // Queued before the click below, since click() runs the button's handler at once and the
        // steps for the second window must already be waiting.
        QTimer::singleShot(0, [&] {
            QWidget* who = test::findWindow(kWhoIsInWindow);
            ASSERT_NE(who, nullptr);
            auto* view = test::findControl<QTableView>(who, "Browse_1");
            auto* summary = test::findControl<QLabel>(who, "Label_1");
            ASSERT_EQ(view->model()->rowCount(), 1);
            EXPECT_EQ(shown(view, 0, 0), "Alice Martin");
            EXPECT_EQ(shown(view, 0, 1), "03/16/26 07:30:00");
            EXPECT_EQ(shown(view, 0, 2), "1:30");
            EXPECT_EQ(summary->text().toStdString(), "1 shift is open (as of 09:00:00).");
            EXPECT_FALSE(view->model()->flags(view->model()->index(0, 0)) & Qt::ItemIsEditable);

            // Ten seconds after the reading at 09:00:00, so the new shift is stored while the list
            // on screen is still too fresh to be replaced.
            rig.clock.set({2026, 3, 16, 9, 0, 10});
            ASSERT_TRUE(storeOf(rig.p).startShift("Bob Okafor", rig.clock.now()).ok());
            // Not read again before half a minute...
            QTest::qWait(500);
            EXPECT_EQ(view->model()->rowCount(), 1);
            // ...then on its own.
            rig.clock.set({2026, 3, 16, 9, 0, 31});
            // 31 seconds after the first reading, the list may be read again. The wait keeps
            // events running until the second row arrives.
            EXPECT_TRUE(test::waitUntil([&] { return view->model()->rowCount() == 2; }));
            EXPECT_EQ(shown(view, 1, 0), "Bob Okafor");
            // Started at 09:00:10 and read at 09:00:31, the shift is 21 seconds old, less than a
            // whole minute.
            EXPECT_EQ(shown(view, 1, 2), "0:00");
            EXPECT_EQ(summary->text().toStdString(), "2 shifts are open (as of 09:00:31).");
            EXPECT_TRUE(test::saveWindowPng(who, test::buildPath("whoisin.png")));
            checked = true;
            who->close();
            // Closing the records window is left to a later event, so that the inner window can
            // finish first. The pointer is copied because the enclosing lambda's locals may be
            // gone by then.
            QTimer::singleShot(0, [records] { records->close(); });
        });
        button->click();
    });
    openShiftRecordsWindow(rig.p);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(boxes.texts().empty()) << ::testing::PrintToString(boxes.texts());
}

}  // namespace
}  // namespace qtc
