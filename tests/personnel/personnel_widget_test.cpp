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
#include "personnel/personnel_window.h"
#include "store/dbf/standard_tables.h"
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

    // The window held no table; the file is read afresh.
    ASSERT_TRUE(engine.open("employee.dbf"));
    EXPECT_EQ(engine.recCount(), 2);
    engine.gotoRecord(2);
    EXPECT_EQ(std::get<std::string>(engine.read("NAME")), "Grace Hopper" + std::string(18, ' '));
    EXPECT_EQ(std::get<Decimal>(engine.read("PAYRATE")).trimmedText(), "17.25");
    EXPECT_FALSE(toolkit.isDefined("personnel"));
    EXPECT_TRUE(test::leftoverWindows().empty());
}

// An employee table with fields wider than the program's own: the boxes take their limits from
// the open table, so Change Info of the pay rate alone stores the name and the address whole
// and is no rename. A real rename then asks about the shifts before storing, Yes the default.
TEST(PersonnelWindow, BoxesTakeTheWidthsOfTheOpenTableAndARenameAsksFirstWithYesTheDefault) {
    test::ensureApp();
    test::Watchdog dog(60);
    test::ModalCloser boxes;
    std::vector<QMessageBox::StandardButton> defaults;
    boxes.onBox([&](QMessageBox* box) {
        defaults.push_back(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                : QMessageBox::NoButton);
    });
    test::ProgramRig<ui::QtToolkit> rig({2024, 3, 5, 9, 0, 0});
    const std::string longName = "Alexandra Konstantinopoulou-Smithson";  // 36 bytes
    const std::string longAddress =
        "Apartment 1204, 5678 Boulevard des Grands Erables Ouest";  // 55 bytes
    std::vector<FieldDesc> wide = employeeStructure();
    wide[0].width = 40;  // NAME
    wide[1].width = 60;  // ADDRESS
    ASSERT_TRUE(createTableFile(rig.dir.file("employee.dbf"), wide, rig.clock).ok());
    std::vector<FieldDesc> shifts = shiftStructure();
    shifts[0].width = 40;  // NAME
    ASSERT_TRUE(createTableFile(rig.dir.file("shiftrecord.dbf"), shifts, rig.clock).ok());
    test::TableBuilder(rig.clock, "employee.dbf")
        .row({{"NAME", longName},
              {"ADDRESS", longAddress},
              {"CITY", std::string("Laval")},
              {"PAYRATE", Decimal::parseLoose("21.5")}});
    test::TableBuilder(rig.clock, "shiftrecord.dbf")
        .row({{"NAME", longName},
              {"SHIFTDATE", Date{2024, 3, 4}},
              {"START", std::string("08:00:00")},
              {"END", std::string("16:00:00")},
              {"DONE", true},
              {"HOURS", Decimal::parseLoose("8")}});
    const std::string renamed = "Alexandra K. Smithson";

    std::string shownName, shownAddress;
    int nameLimit = 0, addressLimit = 0;
    std::vector<std::string> afterPayRate;
    bool scripted = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = test::findWindow("personnel");
        if (w == nullptr || !test::waitUntil([&] { return w->isActiveWindow(); })) {
            ADD_FAILURE() << "personnel window not shown and active";
            if (w != nullptr) w->close();
            return;
        }
        scripted = true;
        auto* name = findControl<QLineEdit>(w, "eName");
        auto* address = findControl<QLineEdit>(w, "eAddress");
        auto* rate = findControl<QLineEdit>(w, "ePayrate");
        shownName = text(name);
        shownAddress = text(address);
        nameLimit = name->maxLength();
        addressLimit = address->maxLength();
        rate->selectAll();
        QTest::keyClicks(rate, "23.75");
        QTest::mouseClick(findControl<QPushButton>(w, "Button_4"), Qt::LeftButton);
        afterPayRate = boxes.texts();

        boxes.answerNext(QMessageBox::Yes);
        name->selectAll();
        QTest::keyClicks(name, QString::fromStdString(renamed));
        QTest::mouseClick(findControl<QPushButton>(w, "Button_4"), Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_Escape);
    });
    openPersonnelWindow(rig.p);
    ASSERT_TRUE(scripted);

    EXPECT_EQ(shownName, longName);
    EXPECT_EQ(shownAddress, longAddress);
    EXPECT_EQ(nameLimit, 40);
    EXPECT_EQ(addressLimit, 60);
    // No question: the name shown is the name stored.
    EXPECT_EQ(afterPayRate, std::vector<std::string>{"Employee Record Changed!!"});
    ASSERT_EQ(boxes.texts(),
              (std::vector<std::string>{
                  "Employee Record Changed!!",
                  "1 shift in the shift table is recorded under the name \"" + longName +
                      "\".\nMove it to the name \"" + renamed + "\"?",
                  "Employee Record Changed!!", "1 shift moved to the name \"" + renamed + "\"."}));
    EXPECT_EQ(defaults.at(1), QMessageBox::Yes);

    Engine& engine = rig.engine;
    ASSERT_TRUE(engine.open("employee.dbf"));
    EXPECT_EQ(std::get<std::string>(engine.read("NAME")),
              renamed + std::string(40 - renamed.size(), ' '));
    EXPECT_EQ(std::get<std::string>(engine.read("ADDRESS")),
              longAddress + std::string(60 - longAddress.size(), ' '));
    EXPECT_EQ(std::get<Decimal>(engine.read("PAYRATE")).trimmedText(), "23.75");
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    EXPECT_EQ(std::get<std::string>(engine.read("NAME")),
              renamed + std::string(40 - renamed.size(), ' '));
    EXPECT_TRUE(test::leftoverWindows().empty());
}

}  // namespace
}  // namespace qtc
