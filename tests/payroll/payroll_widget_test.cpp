// The shift records window on offscreen Qt: the real browser over a real shift table, keys and
// clicks as the user gives them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "commands/program.h"
#include "office/shift_records.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "store/dbf/standard_tables.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/qt/qt_browse.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

using test::findControl;

std::string shown(QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString().toStdString();
}
bool struck(QTableView* view, int row) {
    const QVariant font = view->model()->index(row, 0).data(Qt::FontRole);
    return font.isValid() && font.value<QFont>().strikeOut();
}

// The cell editor the view has open, once it shows.
QLineEdit* openEditor(QTableView* view) {
    QLineEdit* editor = nullptr;
    test::waitUntil([&] {
        editor = view->viewport()->findChild<QLineEdit*>();
        return editor != nullptr && editor->isVisible();
    });
    return editor;
}

void typeAndConfirm(QLineEdit* editor, const char* text) {
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

TEST(ShiftRecordsWindow, BrowserShowsRowsAsksBeforeDeletingAndWritesEdits) {
    test::ensureApp();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    test::ProgramRig<ui::QtToolkit> rig({2016, 1, 15, 10, 30, 0});
    ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), rig.clock).ok());
    {
        test::TableBuilder other(rig.clock, "shiftrecord.dbf");
        auto add = [&](const char* name, Date date, const char* start, const char* end,
                       Decimal hours) {
            other.row({{"NAME", std::string(name)},
                       {"SHIFTDATE", date},
                       {"START", std::string(start)},
                       {"END", std::string(end)},
                       {"HOURS", hours},
                       {"DONE", *end != '\0'}});
        };
        add("Worker Two", {2016, 1, 12}, "09:00:00", "17:30:00", Decimal(850, 2));
        add("Worker One", {2016, 1, 13}, "08:00:00", "12:15:00", Decimal(425, 2));
        add("Worker One", {2016, 1, 14}, "13:00:00", "", Decimal(0, 2));
        add("Bartholomew Featherstonehaugh", {2016, 1, 14}, "08:00:00", "16:00:00",
            Decimal(800, 2));
    }
    Engine& engine = rig.engine;
    ui::QtToolkit& toolkit = rig.ui;
    Program& p = rig.p;

    bool scripted = false;
    QSize size;
    std::string focus;
    std::vector<std::string> headers, firstRow, openRow;
    std::vector<int> widths, widerWidths;
    int viewportWidth = 0, widerViewportWidth = 0;
    QRect closeButtonAt, widerCloseButtonAt;
    QVariant cutTip, wholeTip;
    bool grid = false;
    bool deletedAfterNo = true, deletedAfterYes = false;
    std::vector<std::string> afterEnterEdits;
    std::string afterDoubleClick, afterRefusedDate;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("workrecscr");
        if (w == nullptr || !test::waitUntil([&] { return w->isActiveWindow(); })) {
            ADD_FAILURE() << "workrecscr not shown and active";
            if (w != nullptr) w->close();
            return;
        }
        scripted = true;
        size = w->frameGeometry().size();
        auto* view = findControl<QTableView>(w, "Browse_1");
        if (view == nullptr) {
            ADD_FAILURE() << "no Browse_1";
            w->close();
            return;
        }
        if (QApplication::focusWidget() != nullptr)
            focus = QApplication::focusWidget()->objectName().toStdString();
        grid = view->showGrid();
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            headers.push_back(
                view->model()->headerData(c, Qt::Horizontal).toString().toStdString());
            widths.push_back(view->columnWidth(c));
            firstRow.push_back(shown(view, 0, c));
            openRow.push_back(shown(view, 2, c));
        }
        viewportWidth = view->viewport()->width();
        cutTip = view->model()->index(3, 0).data(Qt::ToolTipRole);
        wholeTip = view->model()->index(0, 0).data(Qt::ToolTipRole);

        // A wider and taller window: the columns share the new width, the buttons move down.
        closeButtonAt = findControl<QPushButton>(w, "Button_2")->geometry();
        w->resize(w->width() + 300, w->height() + 100);
        for (int c = 0; c < view->model()->columnCount(); ++c)
            widerWidths.push_back(view->columnWidth(c));
        widerViewportWidth = view->viewport()->width();
        widerCloseButtonAt = findControl<QPushButton>(w, "Button_2")->geometry();
        w->resize(w->width() - 300, w->height() - 100);

        // Delete asks; No keeps the record, Yes marks it and the row stays, struck through.
        view->setCurrentIndex(view->model()->index(1, 0));
        boxes.answerNext(QMessageBox::No);
        QTest::keyClick(view, Qt::Key_Delete);
        deletedAfterNo = struck(view, 1);
        boxes.answerNext(QMessageBox::Yes);
        QTest::keyClick(view, Qt::Key_Delete);
        deletedAfterYes = struck(view, 1);

        // Double-click edits one cell in place.
        const QModelIndex hours = view->model()->index(0, 4);
        // A double-click as the system delivers it: press, release, then the double-click.
        const QPoint at = view->visualRect(hours).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        if (QLineEdit* editor = openEditor(view)) typeAndConfirm(editor, "6.5");
        test::waitUntil([&] { return view->viewport()->findChild<QLineEdit*>() == nullptr; }, 500);
        afterDoubleClick = shown(view, 0, 4);

        // Enter edits the selected row's fields one per press from the first column on.
        view->setCurrentIndex(view->model()->index(2, 0));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        if (QLineEdit* editor = openEditor(view)) typeAndConfirm(editor, "Worker Three");
        test::waitUntil([&] { return view->viewport()->findChild<QLineEdit*>() == nullptr; }, 500);
        QTest::keyClick(view, Qt::Key_Return);
        if (QLineEdit* editor = openEditor(view)) typeAndConfirm(editor, "02/30/16");
        // The refusal comes once the editor has closed.
        test::waitUntil([&] { return boxes.seen().size() >= 3; });
        afterRefusedDate = shown(view, 2, 1);
        QTest::keyClick(view, Qt::Key_Return);
        if (QLineEdit* editor = openEditor(view)) typeAndConfirm(editor, "14:00:00");
        test::waitUntil([&] { return view->viewport()->findChild<QLineEdit*>() == nullptr; }, 500);
        for (int c = 0; c < 3; ++c) afterEnterEdits.push_back(shown(view, 2, c));

        view->setCurrentIndex(view->model()->index(0, 0));
        test::saveWindowPng(w, test::buildPath("workrecscr.png"));
        QTest::mouseClick(findControl<QPushButton>(w, "Button_2"), Qt::LeftButton);
    });
    openShiftRecordsWindow(p);  // returns once the window has closed
    ASSERT_TRUE(scripted);

    EXPECT_EQ(size, QSize(615, 399));
    EXPECT_EQ(focus, "Browse_1");
    EXPECT_TRUE(grid);
    EXPECT_EQ(headers,
              (std::vector<std::string>{"Name", "Shift Date", "Start Time", "End Time", "Hours"}));
    // Five columns of 100 at the defined size; a window 300 wider widens each alike by its share.
    auto alike = [](const std::vector<int>& w, int sum) {
        return std::accumulate(w.begin(), w.end(), 0) == sum &&
               *std::max_element(w.begin(), w.end()) - *std::min_element(w.begin(), w.end()) <= 1 &&
               w.size() == 5;
    };
    EXPECT_EQ(widths, std::vector<int>(5, 100));
    EXPECT_LE(500, viewportWidth);
    EXPECT_EQ(widerViewportWidth, viewportWidth + 300);
    EXPECT_TRUE(alike(widerWidths, 800)) << ::testing::PrintToString(widerWidths);
    EXPECT_EQ(widerCloseButtonAt, closeButtonAt.translated(0, 100));
    // Only a cell too narrow for its text gives it whole as a tooltip.
    EXPECT_EQ(cutTip.toString().toStdString(), "Bartholomew Featherstonehaugh");
    EXPECT_FALSE(wholeTip.isValid());
    EXPECT_EQ(firstRow,
              (std::vector<std::string>{"Worker Two", "01/12/16", "09:00:00", "17:30:00", "8.50"}));
    EXPECT_EQ(openRow,
              (std::vector<std::string>{"Worker One", "01/14/16", "13:00:00", "", "0.00"}));
    EXPECT_FALSE(deletedAfterNo);
    EXPECT_TRUE(deletedAfterYes);
    EXPECT_EQ(afterDoubleClick, "6.50");
    EXPECT_EQ(afterRefusedDate, "01/14/16");
    EXPECT_EQ(afterEnterEdits, (std::vector<std::string>{"Worker Three", "01/14/16", "14:00:00"}));

    ASSERT_EQ(boxes.seen().size(), 3u);
    EXPECT_EQ(boxes.seen()[0].text, "Are you sure ?");
    EXPECT_EQ(boxes.seen()[0].title, "Delete Record");
    EXPECT_EQ(boxes.seen()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_NE(boxes.seen()[2].text.find("not a date"), std::string::npos) << boxes.seen()[2].text;

    // What the window wrote is on disk: the table is closed again.
    EXPECT_FALSE(engine.inUse(1));
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    engine.gotoRecord(1);
    EXPECT_EQ(std::get<Decimal>(engine.read("HOURS")).trimmedText(), "6.50");
    engine.gotoRecord(2);
    EXPECT_TRUE(engine.isDeleted());
    engine.gotoRecord(3);
    EXPECT_EQ(std::get<std::string>(engine.read("NAME")).substr(0, 13), "Worker Three ");
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), (Date{2016, 1, 14}));
    EXPECT_EQ(std::get<std::string>(engine.read("START")), "14:00:00");
    engine.close();
    EXPECT_FALSE(toolkit.isDefined("workrecscr"));
    EXPECT_TRUE(test::leftoverWindows().empty());
}

// A million rows whose cells show their record number; counts what the browser asks and
// records what it stores and marks.
class MillionRows : public ui::BrowseSource {
  public:
    std::int64_t rowCount() override { return 1'000'000; }
    std::string cell(std::int64_t row, int) override {
        ++cells;
        highest = std::max(highest, row);
        return std::to_string(row);
    }
    std::string editText(std::int64_t row, int column) override { return cell(row, column); }
    bool isDeleted(std::int64_t row) override { return deleted.count(row) != 0; }
    std::string setCell(std::int64_t row, int column, const std::string& text) override {
        edits.push_back(std::to_string(row) + ":" + std::to_string(column) + ":" + text);
        return {};
    }
    void markDeleted(std::int64_t row) override { deleted.insert(row); }
    std::int64_t cells = 0;
    std::int64_t highest = 0;
    std::set<std::int64_t> deleted;
    std::vector<std::string> edits;
};

std::string currentText(QTableView* view) {
    return view->currentIndex().data().toString().toStdString();
}
std::string topText(QTableView* view) {
    return view->indexAt(QPoint(2, 2)).data().toString().toStdString();
}

// The view holds a window of the table; the scroll bar the user sees spans the whole table,
// and keys, edits and Delete act on the record shown, wherever the window stands.
TEST(ShiftRecordsWindow, BrowserOverAMillionRowsReadsOnlyShownRowsAndActsOnTheRightRecord) {
    test::ensureApp();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    ui::QtToolkit toolkit;
    auto rows = std::make_shared<MillionRows>();
    ui::ControlDefinition definition;
    definition.name = "Browse_1";
    definition.kind = ui::ControlKind::Browse;
    definition.columns = {{"Name", 100, "NAME"}, {"Hours", 100, "HOURS"}};
    definition.source = rows;
    QWidget window;
    QWidget* browse = ui::createBrowseWidget(definition, &window, toolkit);
    browse->setGeometry(10, 10, 300, 280);
    window.resize(320, 300);
    window.show();
    auto* view = static_cast<QTableView*>(browse);
    ASSERT_TRUE(test::waitUntil([&] { return rows->cells > 0; }));
    EXPECT_LT(rows->highest, 50);
    EXPECT_LT(rows->cells, 2000);
    EXPECT_LE(view->model()->rowCount(), 100'000);
    auto* bar = browse->findChild<QScrollBar*>("tableScrollBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    const int page = bar->pageStep();
    EXPECT_EQ(bar->maximum(), 1'000'000 - page);

    // Ctrl+End goes to the last record; the bar stands at its end.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(currentText(view), "1000000");
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return rows->highest == 1'000'000; }));

    // Delete and Enter act on that record.
    boxes.answerNext(QMessageBox::Yes);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(rows->deleted, (std::set<std::int64_t>{1'000'000}));
    EXPECT_TRUE(struck(view, view->currentIndex().row()));
    QTest::keyClick(view, Qt::Key_Return);
    QLineEdit* editor = openEditor(view);
    ASSERT_NE(editor, nullptr);
    typeAndConfirm(editor, "x");
    test::waitUntil([&] { return !rows->edits.empty(); });
    EXPECT_EQ(rows->edits, (std::vector<std::string>{"1000000:0:x"}));

    // The bar moves the view anywhere in the table; the next key comes back to the current
    // record.
    bar->setValue(500'000);
    EXPECT_EQ(topText(view), "500001");
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(currentText(view), "999999");

    // The view scrolling itself to the end of its window: the window moves on, the same
    // record stays on top, and the rows go on without a gap.
    bar->setValue(200'000);
    QScrollBar* inner = view->verticalScrollBar();
    inner->setValue(inner->maximum());
    const std::string top = topText(view);
    EXPECT_LT(inner->value(), inner->maximum() - page);
    EXPECT_EQ(std::to_string(bar->value() + 1), top);
    view->setCurrentIndex(view->indexAt(QPoint(2, 2)));
    QTest::keyClick(view, Qt::Key_PageDown);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_GT(std::stoll(currentText(view)), std::stoll(top));
    boxes.answerNext(QMessageBox::Yes);
    const std::string marked = currentText(view);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(rows->deleted.count(std::stoll(marked)), 1u) << marked;

    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(currentText(view), "1");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(boxes.seen().size(), 2u);
}

// START SHIFT and END SHIFT run from their own windows while SHIFTS RECORDED is open: the
// browser shows the shift started and the shift ended without being clicked.
TEST(ShiftRecordsWindow, BrowserShowsShiftsStartedAndEndedWhileItIsOpen) {
    test::ensureApp();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    test::ProgramRig<ui::QtToolkit> rig({2016, 1, 15, 10, 30, 0});
    rig.createTables();
    test::TableBuilder(rig.clock, "employee.dbf").row({{"NAME", std::string("Worker One")}});
    Program& p = rig.p;

    // Types the name into the command window once it shows and presses its button; `after`
    // runs as soon as the command has returned.
    auto command = [&](const char* window, const char* box, std::function<void()> after) {
        QTimer::singleShot(0, [=] {
            QWidget* w = test::findWindow(window);
            auto* edit = w != nullptr ? findControl<QLineEdit>(w, box) : nullptr;
            auto* button = w != nullptr ? findControl<QPushButton>(w, "Button_1") : nullptr;
            if (edit == nullptr || button == nullptr) {
                ADD_FAILURE() << "no " << window;
                if (w != nullptr) w->close();
                return;
            }
            edit->setText("Worker One");
            button->click();
            after();
        });
    };

    int rowsBefore = -1, rowsAfterStart = -1, paintsAfterEnd = 0;
    std::string endShown;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("workrecscr");
        auto* view = w != nullptr ? findControl<QTableView>(w, "Browse_1") : nullptr;
        if (view == nullptr) {
            ADD_FAILURE() << "no workrecscr";
            if (w != nullptr) w->close();
            return;
        }
        rowsBefore = view->model()->rowCount();
        command("startscr", "eName", [&] { rowsAfterStart = view->model()->rowCount(); });
        openStartShiftWindow(p);
        rig.clock.set({2016, 1, 15, 18, 30, 0});
        int paints = 0;
        test::EventCounter counter(view->viewport(), QEvent::Paint, &paints);
        command("endscr", "eName", [&] {
            test::waitUntil([&] { return paints > 0; }, 1000);
            paintsAfterEnd = paints;
        });
        openEndShiftWindow(p);
        endShown = shown(view, 0, 3);
        w->close();
    });
    openShiftRecordsWindow(p);
    EXPECT_EQ(rowsBefore, 0);
    EXPECT_EQ(rowsAfterStart, 1);
    EXPECT_GT(paintsAfterEnd, 0);
    EXPECT_EQ(endShown, "18:30:00");
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
