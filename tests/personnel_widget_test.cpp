// The personnel window on offscreen Qt: the real widgets, real keys and clicks, a real table.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "commands/program.h"
#include "commands/standard_tables.h"
#include "personnel/personnel_window.h"
#include "support/program_rig.h"
#include "support/qt_test_helpers.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc {
namespace {

using test::findControl;

std::string text(QLineEdit* edit) { return edit == nullptr ? "?" : edit->text().toStdString(); }

// Tab runs down the boxes, then down the buttons; Enter on Remove Employee asks first, No the
// default; the pay rate is filtered as typed; Add Person stores; Escape closes the window.
TEST(PersonnelWindow, RealWindowTabsDownTheLayoutAsksBeforeRemovingAndAddsAnEmployee) {
    test::ensureApp();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    std::vector<QMessageBox::StandardButton> defaults;
    boxes.onBox([&](QMessageBox* box) {
        defaults.push_back(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                : QMessageBox::NoButton);
    });
    boxes.answerNext(QMessageBox::No);  // keep Ada Byron
    test::ProgramRig<ui::QtToolkit> rig({2024, 3, 5, 9, 0, 0});
    ASSERT_TRUE(createTableFile(rig.dir.file("employee.dbf"), employeeStructure(), rig.clock).ok());
    test::TableBuilder(rig.clock, "employee.dbf")
        .row({{"NAME", std::string("Ada Byron")},
              {"CITY", std::string("London")},
              {"PAYRATE", Decimal::parseLoose("21.5")}});
    Engine& engine = rig.engine;
    ui::QtToolkit& toolkit = rig.ui;
    Program& p = rig.p;

    std::vector<std::string> tabOrder;
    std::vector<std::string> cutLabels;  // labels too narrow for their text
    std::string shownName, shownRate, filtered, caretCase, commaCase;
    QSize size;
    QFont nameFont, cityFont;
    QColor nameColor;
    bool scripted = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("personnel");
        if (w == nullptr || !test::waitUntil([&] { return w->isActiveWindow(); })) {
            ADD_FAILURE() << "personnel window not shown and active";
            if (w != nullptr) w->close();
            return;
        }
        scripted = true;
        size = w->frameGeometry().size();
        auto* name = findControl<QLineEdit>(w, "eName");
        auto* rate = findControl<QLineEdit>(w, "ePayrate");
        auto* city = findControl<QLineEdit>(w, "eCity");
        shownName = text(name);
        shownRate = text(rate);
        nameFont = name->font();
        cityFont = city->font();
        nameColor = name->palette().color(QPalette::Text);
        for (QLabel* label : w->findChildren<QLabel*>()) {
            if (label->fontMetrics().horizontalAdvance(label->text()) > label->width())
                cutLabels.push_back(label->objectName().toStdString());
        }

        // Tab from the first box through every stop once round.
        for (int i = 0; i < 18 && QApplication::focusWidget() != nullptr; ++i) {
            tabOrder.push_back(QApplication::focusWidget()->objectName().toStdString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }

        // Enter on the focused Remove Employee presses it: the question comes first.
        auto* remove = findControl<QPushButton>(w, "Button_5");
        remove->setFocus();
        QTest::keyClick(remove, Qt::Key_Return);

        // Letters, blanks, a second point and a late minus are dropped as they are typed.
        rate->setFocus();
        rate->selectAll();
        QTest::keyClick(rate, Qt::Key_Delete);
        QTest::keyClicks(rate, "-1a2 .5.0x-");
        filtered = text(rate);
        // A rejected key puts the caret one place left of where the edit left it.
        rate->setText("12");
        rate->setCursorPosition(1);
        QTest::keyClicks(rate, "x");
        caretCase = text(rate) + "@" + std::to_string(rate->cursorPosition());
        // A decimal comma is the decimal point, and the caret stays after it.
        rate->selectAll();
        QTest::keyClicks(rate, "17,25");
        commaCase = text(rate) + "@" + std::to_string(rate->cursorPosition());

        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "Grace Hopper");
        // A minus typed first reaches the command as typed, which refuses it.
        rate->setFocus();
        rate->selectAll();
        QTest::keyClicks(rate, "-5");
        QTest::mouseClick(findControl<QPushButton>(w, "Button_3"), Qt::LeftButton);
        rate->selectAll();
        QTest::keyClicks(rate, "17.25");
        test::saveWindowPng(w, test::buildPath("personnel.png"));
        QTest::mouseClick(findControl<QPushButton>(w, "Button_3"), Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_Escape);
    });
    openPersonnelWindow(p);  // returns once the window has closed
    ASSERT_TRUE(scripted);

    EXPECT_EQ(size, QSize(630, 457));
    EXPECT_EQ(shownName, "Ada Byron");
    EXPECT_EQ(shownRate, "21.50");
    EXPECT_EQ(nameFont.pointSize(), 12);
    EXPECT_TRUE(nameFont.bold());
    EXPECT_EQ(nameColor, QColor(255, 0, 0));
    EXPECT_EQ(cityFont.pointSize(), 9);
    EXPECT_TRUE(cutLabels.empty()) << cutLabels.front();
    EXPECT_FALSE(cityFont.bold());
    EXPECT_EQ(tabOrder, (std::vector<std::string>{
                            "eName", "eAddress", "eCity", "eProvince", "ePostal", "eCountry",
                            "ePhone1", "ePhone2", "eEmail", "ePayrate", "Button_1", "Button_2",
                            "Button_3", "Button_4", "Button_5", "Button_7", "Button_6", "eName"}));
    EXPECT_EQ(filtered, "-12.50");
    EXPECT_EQ(caretCase, "12@1");
    EXPECT_EQ(commaCase, "17.25@5");
    ASSERT_EQ(boxes.texts(),
              (std::vector<std::string>{
                  "Remove the employee \"Ada Byron\" from the employee records?\nThe "
                  "shifts recorded under this name stay in the shift table; the "
                  "payroll list will show them as not paid.",
                  "The pay rate -5 cannot be stored: a pay rate cannot be negative.\nNothing "
                  "was stored.",
                  "Employee Added!"}));
    EXPECT_EQ(defaults.at(0), QMessageBox::No);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Question);

    EXPECT_EQ(engine.recCount(), 2);
    engine.gotoRecord(2);
    EXPECT_EQ(std::get<std::string>(engine.read("NAME")), "Grace Hopper" + std::string(18, ' '));
    EXPECT_EQ(std::get<Decimal>(engine.read("PAYRATE")).trimmedText(), "17.25");
    EXPECT_FALSE(toolkit.isDefined("personnel"));
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
