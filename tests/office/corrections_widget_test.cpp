// Corrections in SHIFTS RECORDED on offscreen Qt: a missed shift added through the addshift
// window, and a deleted shift restored with the Delete key, as the user does them.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <string>

#include "office/add_shift.h"
#include "office/shift_records.h"
#include "store/dbf/standard_tables.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

using test::findControl;

// Reads the display role, data()'s default, so the tests compare the text a user sees, such as
// 01/14/16, rather than a stored value.
std::string shown(QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString().toStdString();
}
// A deleted shift shows as struck-out text, so the font role of the row's first cell is checked. A
// row for which the model gives no font counts as not struck.
bool struck(QTableView* view, int row) {
    const QVariant font = view->model()->index(row, 0).data(Qt::FontRole);
    return font.isValid() && font.value<QFont>().strikeOut();
}

// Bases are built in the order listed, so QtAppReady stays ahead of the rig that brings the Qt
// toolkit: widgets need a running application object. Each test queues its user actions on a zero
// timer and then opens the window, whose call comes back only when the window has closed; the
// results are checked after that.
class CorrectionsWindow : public ::testing::Test,
                          protected test::QtAppReady,
                          protected test::ProgramRig<ui::QtToolkit> {
  protected:
    CorrectionsWindow() : ProgramRig({2016, 1, 15, 10, 30, 0}) {
        createTables();
        test::TableBuilder(clock, "employee.dbf")
            .row({{"NAME", std::string("Ann")}})
            .row({{"NAME", std::string("Bob")}})
            .row({{"NAME", std::string("Gone")}}, test::TableBuilder::Deleted);
        // The only record, so it is record 1 on disk and row 0 in the browser. Decimal(800, 2) is
        // 8.00, the hours from 09:00 to 17:00.
        test::TableBuilder(clock, "shiftrecord.dbf")
            .row({{"NAME", std::string("Ann")},
                  {"SHIFTDATE", Date{2016, 1, 12}},
                  {"START", std::string("09:00:00")},
                  {"END", std::string("17:00:00")},
                  {"HOURS", Decimal(800, 2)},
                  {"DONE", true}},
                 test::TableBuilder::Deleted);
    }
    // The stored deletion flag of shift `n`.
    bool deletedOnDisk(std::int64_t n) {
        // A second engine reads the table file itself, so the answer does not come from the
        // window's model. False also covers a table that does not open.
        Engine reader(clock, failures);
        if (!reader.open("shiftrecord.dbf")) return false;
        reader.gotoRecord(n);
        return reader.isDeleted();
    }
    test::Watchdog dog{60};
};

TEST_F(CorrectionsWindow, AddShiftWindowStoresTheShiftTheBrowserThenShows) {
    test::ModalCloser boxes;
    boxes.answerNext(QMessageBox::Yes);  // the question with the hours
    QStringList names;
    int rowsAfter = 0;
    std::string added;
    // Queued before the window opens, because nothing after openShiftRecordsWindow runs until it
    // closes. The lambda can hold the locals by reference since they outlive that call.
    QTimer::singleShot(0, [&] {
        QWidget* records = test::findWindow("workrecscr");
        auto* view = findControl<QTableView>(records, "Browse_1");
        auto* addButton = findControl<QPushButton>(records, "Button_4");
        if (view == nullptr || addButton == nullptr) {
            ADD_FAILURE() << "no Browse_1 or Button_4";
            // Closing the window here lets openShiftRecordsWindow return, so a missing control
            // ends in a failure rather than a hang.
            if (records != nullptr) records->close();
            return;
        }
        // This inner timer must be set before the click on Button_4, which blocks while addshift
        // is open; it fires in the event loop running during that click.
        QTimer::singleShot(0, [&] {
            QWidget* w = test::findWindow(kAddShiftWindow);
            auto* name = findControl<QComboBox>(w, "cName");
            auto* date = findControl<QDateEdit>(w, "dShiftDate");
            auto* start = findControl<QLineEdit>(w, "eStart");
            auto* end = findControl<QLineEdit>(w, "eEnd");
            if (name == nullptr || date == nullptr || start == nullptr || end == nullptr) {
                ADD_FAILURE() << "addshift lacks a control";
                if (w != nullptr) w->close();
                return;
            }
            for (int i = 0; i < name->count(); ++i) names << name->itemText(i);
            name->setCurrentIndex(name->findText("Bob"));
            date->setDate(QDate(2016, 1, 14));
            QTest::keyClicks(start, "22:15");
            QTest::keyClicks(end, "06:45");
            test::saveWindowPng(w, test::buildPath("addshift.png"));
            QTest::mouseClick(findControl<QPushButton>(w, "Button_1"), Qt::LeftButton);
        });
        QTest::mouseClick(addButton, Qt::LeftButton);  // returns once addshift has closed
        // The new shift is expected in the last row; its five cells are joined with "|" so that
        // one comparison covers them all.
        rowsAfter = view->model()->rowCount();
        for (int c = 0; c < 5; ++c) added += shown(view, rowsAfter - 1, c) + "|";
        QTest::mouseClick(findControl<QPushButton>(records, "Button_2"), Qt::LeftButton);
    });
    openShiftRecordsWindow(p);

    // Gone, the deleted employee, is not offered.
    EXPECT_EQ(names, (QStringList{"Ann", "Bob"}));
    // The fixture's deleted shift is still listed, beside the new one.
    EXPECT_EQ(rowsAfter, 2);
    // The shift runs past midnight: 1:45 up to 24:00 plus 6:45 makes 8:30, or 8.50 hours, and it
    // keeps the date it was given.
    EXPECT_EQ(added, "Bob|01/14/16|22:15:00|06:45:00|8.50|");
    // ASSERT, as the lines below index into the list.
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].title, "Add Shift");
    EXPECT_NE(boxes.seen()[0].text.find("8 Hours and 30 Minutes"), std::string::npos)
        << boxes.seen()[0].text;
    EXPECT_EQ(boxes.seen()[1].text, "Shift Added!");
    EXPECT_FALSE(ui.isDefined(kAddShiftWindow));
    EXPECT_TRUE(test::leftoverWindows().empty());
}

TEST_F(CorrectionsWindow, DeleteOnADeletedShiftOffersToRestoreIt) {
    test::ModalCloser boxes;
    // Each flag starts opposite to its expected value, so the test cannot pass if the lambda
    // returns early.
    bool before = false, afterNo = false, afterYes = true;
    QTimer::singleShot(0, [&] {
        QWidget* records = test::findWindow("workrecscr");
        auto* view = findControl<QTableView>(records, "Browse_1");
        if (view == nullptr) {
            ADD_FAILURE() << "no Browse_1";
            if (records != nullptr) records->close();
            return;
        }
        view->setCurrentIndex(view->model()->index(0, 0));
        before = struck(view, 0);
        // The answer is set before the key press because the box opens and closes within it. No
        // comes first, to show that the row stays struck until Yes is given.
        boxes.answerNext(QMessageBox::No);
        QTest::keyClick(view, Qt::Key_Delete);
        afterNo = struck(view, 0);
        boxes.answerNext(QMessageBox::Yes);
        QTest::keyClick(view, Qt::Key_Delete);
        afterYes = struck(view, 0);
        QTest::mouseClick(findControl<QPushButton>(records, "Button_2"), Qt::LeftButton);
    });
    openShiftRecordsWindow(p);

    EXPECT_TRUE(before);
    EXPECT_TRUE(afterNo);
    EXPECT_FALSE(afterYes);
    EXPECT_FALSE(deletedOnDisk(1));
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].title, "Restore Record");
    EXPECT_EQ(boxes.seen()[0].text, "This record is marked deleted.\nRestore it?");
    EXPECT_TRUE(test::leftoverWindows().empty());
}

// The cell editor the view has open, once it shows.
QLineEdit* openEditor(QTableView* view) {
    // Stays null if no editor turns up while waiting, so callers check the result.
    QLineEdit* editor = nullptr;
    test::waitUntil([&] {
        editor = view->viewport()->findChild<QLineEdit*>();
        return editor != nullptr && editor->isVisible();
    });
    return editor;
}

// END typed into an open shift: a time not on the 24-hour clock is refused once the editor has
// closed; a time of day asks the close question, and Yes shows the shift closed with its hours.
TEST_F(CorrectionsWindow, EndTypedIntoAnOpenShiftClosesItAfterTheQuestion) {
    // No END and DONE false make this an open shift; it follows the fixture's record, so it is row
    // 1.
    test::TableBuilder(clock, "shiftrecord.dbf")
        .row({{"NAME", std::string("Bob")},
              {"SHIFTDATE", Date{2016, 1, 15}},
              {"START", std::string("08:00:00")},
              {"DONE", false}});
    test::ModalCloser boxes;
    std::string afterRefusal, afterYes;
    QTimer::singleShot(0, [&] {
        QWidget* records = test::findWindow("workrecscr");
        auto* view = findControl<QTableView>(records, "Browse_1");
        if (view == nullptr) {
            ADD_FAILURE() << "no Browse_1";
            if (records != nullptr) records->close();
            return;
        }
        // Column 3 is END and column 4 the hours. Selecting all first makes the typed text replace
        // the old value, and Return commits it.
        const auto typeEnd = [&](const char* text) {
            const QModelIndex end = view->model()->index(1, 3);
            view->setCurrentIndex(end);
            view->edit(end);
            if (QLineEdit* editor = openEditor(view)) {
                editor->selectAll();
                QTest::keyClicks(editor, text);
                QTest::keyClick(editor, Qt::Key_Return);
            }
        };
        typeEnd("4:30pm");
        // The message comes only after the editor has closed, so the cells are read once the box
        // has been seen.
        test::waitUntil([&] { return boxes.seen().size() >= 1; });
        afterRefusal = shown(view, 1, 3) + "|" + shown(view, 1, 4);
        // Set only now, so that the refusal message cannot use up the Yes meant for the close
        // question.
        boxes.answerNext(QMessageBox::Yes);
        typeEnd("9:45");
        // Seeing the question is not enough: the row is updated after the answer, so the wait also
        // needs the hours to leave 0.00.
        test::waitUntil([&] { return boxes.seen().size() >= 2 && shown(view, 1, 4) != "0.00"; });
        afterYes = shown(view, 1, 3) + "|" + shown(view, 1, 4);
        QTest::mouseClick(findControl<QPushButton>(records, "Button_2"), Qt::LeftButton);
    });
    openShiftRecordsWindow(p);

    EXPECT_EQ(afterRefusal, "|0.00");
    // From 08:00 to 09:45 is 1:45, or 1.75 hours; the typed 9:45 is shown in full as 09:45:00.
    EXPECT_EQ(afterYes, "09:45:00|1.75");
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].text,
              "\"4:30pm\" is not a time of day. Type it as HH:MM or HH:MM:SS on the 24-hour clock, "
              "for example 08:30 or 16:45:00.\nThe shift keeps its old value.");
    EXPECT_EQ(boxes.seen()[1].title, "Shift Hours");
    EXPECT_EQ(boxes.seen()[1].text,
              "Close this shift of \"Bob\"?\n01/15/16 from 08:00:00 to 09:45:00\n1 Hours and 45 "
              "Minutes: 1.75 hours will be stored.");
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
