// QtToolkit on offscreen Qt: names, geometry, fonts, focus, the numeric box, nested
// activation, closing the main window, the message boxes and the icon lookup.

#include "ui/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc::ui {
namespace {

using test::findControl;

// Top comes before left here, the reverse of Qt's x-then-y order: a control made with 150, 60,
// 200, 20 ends up at QRect(60, 150, 200, 20). Fields without a parameter, such as numeric, action
// or suggestions, keep their defaults until the caller sets them.
ControlDefinition control(std::string name, ControlKind kind, int top, int left, int width,
                          int height, std::string text = "") {
    ControlDefinition c;
    c.name = std::move(name);
    c.kind = kind;
    c.top = top;
    c.left = left;
    c.width = width;
    c.height = height;
    c.text = std::move(text);
    return c;
}

// A small window: a label first (never focused), a text box, a numeric box and a button.
WindowDefinition formDefinition(const std::string& name, std::function<void()> action = {}) {
    // The order of the four controls is part of the contract: tests reach the label as controls[0]
    // and eName as controls[1], and the default tab order follows it. Add further controls at the
    // end. Button_1 ends at 110 + 28 = 138, which leaves room for a second button at 150 within
    // the height of 200.
    WindowDefinition w;
    w.name = name;
    w.title = "Form " + name;
    w.width = 320;
    w.height = 200;
    w.controls.push_back(control("Label_1", ControlKind::Label, 10, 10, 200, 20, "Name"));
    w.controls.push_back(control("eName", ControlKind::TextBox, 40, 10, 200, 24));
    ControlDefinition rate = control("ePayrate", ControlKind::TextBox, 70, 10, 100, 24);
    rate.numeric = true;
    w.controls.push_back(rate);
    ControlDefinition button = control("Button_1", ControlKind::Button, 110, 10, 100, 28, "OK");
    button.action = std::move(action);
    w.controls.push_back(button);
    return w;
}

// Keeps the toolkit under test with a failure handler, an exit function and a shutdown hook of its
// own. The last two just add a word to the event log, so a test can close the main window and
// carry on to check what happened.
class QtToolkitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Widgets need an application object. The members, ui among them, are constructed before
        // SetUp runs, so constructing a QtToolkit must not depend on this call having been made.
        test::ensureApp();
        dog_ = std::make_unique<test::Watchdog>(20);
        ui.setFailureHandler(&failures);
        // The replacement returns instead of ending the process. That is why a showAndWait still
        // comes back after the main window has closed, and why the order of hook and exit can be
        // compared.
        ui.setExitFunction([this] { events.push_back("exit"); });
        ui.setShutdownHook([this] { events.push_back("hook"); });
    }
    // Closes what a test left open, whether on purpose or because it stopped halfway. A test that
    // uses a window name outside this list has to close that window itself, or the check below
    // reports it. isDefined is asked anew for each name because closing Main can take other
    // windows with it.
    void TearDown() override {
        for (const char* name : {"startscr", "endscr", "personnel", "Main", "outer", "inner"}) {
            if (ui.isDefined(name)) ui.closeWindow(name);
        }
        EXPECT_TRUE(test::leftoverWindows().empty())
            << "left behind: " << ::testing::PrintToString(test::leftoverWindows());
        // Let go last, so the watchdog also covers the closing of the windows above.
        dog_.reset();
    }

    // The toolkit failure text that `action` raised, or "" when it raised none.
    std::string toolkitFailureOf(const std::function<void()>& action) {
        // Turns a raised FatalReport into its text so a test can compare it in one expression. A
        // report not marked as the toolkit's fails the test, but its text is still returned and
        // shows up in the caller's comparison.
        try {
            action();
        } catch (const FatalReport& report) {
            EXPECT_TRUE(report.toolkit);
            return report.what();
        }
        return "";
    }

    // Declared before ui because members are destroyed in reverse order: ui is given a pointer to
    // this handler, so the handler has to outlive it.
    ThrowingFailureHandler failures;
    QtToolkit ui;
    // One log for the test's own steps, the hook and the exit function. Comparing the whole vector
    // checks the order, and also that nothing else was recorded.
    std::vector<std::string> events;
    std::unique_ptr<test::Watchdog> dog_;
};

TEST_F(QtToolkitTest, NamesCompareWithoutCaseAndAWindowStillOpenCannotBeDefinedAgain) {
    ui.defineWindow(formDefinition("startscr"));
    EXPECT_TRUE(ui.isDefined("STARTSCR"));
    ui.setValue("StartScr", "ENAme", "Ann");
    EXPECT_EQ(ui.getValue("startscr", "ename"), "Ann");

    // The message quotes the name as the second definition spells it, StartScr, and not as the
    // open window was first named, startscr.
    EXPECT_EQ(toolkitFailureOf([&] { ui.defineWindow(formDefinition("StartScr")); }),
              "Window: StartScr already defined. Program Terminated");
    // For unknown names the tests ask just that a failure is raised; its wording is left open, so
    // the text can change without touching these lines.
    EXPECT_NE(toolkitFailureOf([&] { ui.getValue("nosuch", "eName"); }), "");
    EXPECT_NE(toolkitFailureOf([&] { ui.getValue("startscr", "eNothing"); }), "");
    EXPECT_NE(toolkitFailureOf([&] { ui.showAndWait("nosuch"); }), "");

    // Once released, the name is free again.
    ui.closeWindow("STARTSCR");
    EXPECT_FALSE(ui.isDefined("startscr"));
    EXPECT_EQ(toolkitFailureOf([&] { ui.defineWindow(formDefinition("startscr")); }), "");
}

TEST_F(QtToolkitTest, WindowAndControlsSitWhereTheirDefinitionSaysWithTheirFonts) {
    WindowDefinition definition = formDefinition("personnel");
    ControlDefinition title = control("Label_9", ControlKind::Label, 150, 60, 200, 20, "TITLE");
    title.fontSize = 10;
    title.bold = true;
    title.centered = true;
    title.textColor = Color{0, 0, 255};
    definition.controls.push_back(title);
    ui.defineWindow(definition);
    ui.centerOnScreen("personnel");

    QWidget* window = ui.widget("personnel");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "personnel");
    EXPECT_EQ(window->windowTitle(), "Form personnel");
    // The definition's 320 by 200 is compared with the frame, not the client area, so a title bar
    // or border counts towards that size.
    EXPECT_EQ(window->frameGeometry().size(), QSize(320, 200));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centring uses the full screen geometry, not the area left free by panels, and whole-number
    // division. On a screen of 800 by 600 the window would start at ((800 - 320) / 2, (600 - 200)
    // / 2) = (240, 200).
    EXPECT_EQ(window->frameGeometry().topLeft(),
              QPoint((screen.width() - 320) / 2, (screen.height() - 200) / 2));

    // The lookup ignores case, yet the object name keeps the spelling of the definition, as the
    // next check shows.
    auto* label = findControl<QLabel>(window, "LABEL_9");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "Label_9");
    EXPECT_EQ(label->geometry(), QRect(60, 150, 200, 20));
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().pointSize(), 10);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Arial is served by the metric-compatible Liberation Sans.
    EXPECT_EQ(QFontInfo(label->font()).family(), "Liberation Sans");

    auto* button = findControl<QPushButton>(window, "Button_1");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(10, 110, 100, 28));
    EXPECT_EQ(button->text(), "OK");
    // The definition sets neither size nor weight for this button, so 9 points and not bold are
    // the defaults a plain control gets.
    EXPECT_EQ(button->font().pointSize(), 9);
    EXPECT_FALSE(button->font().bold());

    // Tab order is definition order, over the controls that take focus.
    auto* name = findControl<QLineEdit>(window, "eName");
    auto* rate = findControl<QLineEdit>(window, "ePayrate");
    // nextInFocusChain returns the direct neighbour, whether or not it takes focus. The check
    // works because the three controls stand next to each other in the definition; a label placed
    // between them would turn up here.
    EXPECT_EQ(name->nextInFocusChain(), rate);
    EXPECT_EQ(rate->nextInFocusChain(), button);
    EXPECT_EQ(name->maxLength(), 255);
}

TEST_F(QtToolkitTest, ActivateFocusesTheFirstControlThatTakesFocusAndReturnsOnClose) {
    ui.defineWindow(formDefinition("startscr", [this] {
        // The value is read before the window is closed, because closing frees the name and
        // getValue fails on an unknown one. The close comes from inside the window's own button
        // press, so the window has to survive until that press has returned.
        events.push_back("pressed " + ui.getValue("startscr", "eName"));
        ui.closeWindow("startscr");
    }));
    // showAndWait does not return until the window is closed, so the test's steps are queued first
    // and run from inside the wait. An ASSERT that fails in such a callback leaves just the
    // callback: the window stays open and the wait goes on.
    QTimer::singleShot(0, [this] {
        QWidget* window = test::findWindow("startscr");
        ASSERT_NE(window, nullptr);
        auto* name = findControl<QLineEdit>(window, "eName");
        EXPECT_EQ(window->focusWidget(), name);  // the label before it never takes focus
        events.push_back(window->isVisible() ? "shown" : "hidden");
        QTest::keyClicks(name, "Bob");
        findControl<QPushButton>(window, "Button_1")->click();
    });
    ui.showAndWait("startscr");
    events.push_back("returned");
    // "returned" in last place shows that showAndWait really waited; had it come back early, the
    // word would stand before the button press.
    EXPECT_EQ(events, (std::vector<std::string>{"shown", "pressed Bob", "returned"}));
    EXPECT_FALSE(ui.isDefined("startscr"));
}

// The keyboard: the focus where the definition says, Tab in the definition's tab order, Enter
// in a text box pressing the default button, Enter on a button pressing it, Escape closing
// the window as its close box does.
TEST_F(QtToolkitTest, KeyboardFollowsFocusTabOrderDefaultButtonAndEscape) {
    WindowDefinition definition = formDefinition(
        "startscr", [this] { events.push_back("pressed " + ui.getValue("startscr", "eName")); });
    ControlDefinition other = control("Button_2", ControlKind::Button, 150, 10, 100, 28, "Other");
    other.action = [this] { events.push_back("other"); };
    definition.controls.push_back(other);
    definition.focusControl = "ePayrate";
    definition.defaultButton = "Button_1";
    // Three of the four focusable controls are named. Button_1 is left out on purpose, to show
    // that the rest follow the named ones: Button_2, ePayrate, eName, then Button_1.
    definition.tabOrder = {"Button_2", "ePayrate", "eName"};
    ui.defineWindow(definition);
    QTimer::singleShot(0, [this] {
        QWidget* window = test::findWindow("startscr");
        ASSERT_NE(window, nullptr);
        auto* name = findControl<QLineEdit>(window, "eName");
        auto* rate = findControl<QLineEdit>(window, "ePayrate");
        auto* second = findControl<QPushButton>(window, "Button_2");
        EXPECT_EQ(window->focusWidget(), rate);
        // The named controls first, then the rest in definition order.
        std::vector<std::string> chain;
        QWidget* stop = second;
        // Walks four stops from Button_2. Qt's focus chain also holds widgets that Tab passes
        // over, such as the label, so the inner loop moves on until the policy includes the
        // TabFocus bit.
        for (int i = 0; i < 4; ++i) {
            chain.push_back(stop->objectName().toStdString());
            stop = stop->nextInFocusChain();
            while (stop != nullptr && !(stop->focusPolicy() & Qt::TabFocus))
                stop = stop->nextInFocusChain();
        }
        EXPECT_EQ(chain, (std::vector<std::string>{"Button_2", "ePayrate", "eName", "Button_1"}));

        name->setFocus();
        QTest::keyClicks(name, "Bob");
        QTest::keyClick(name, Qt::Key_Return);  // the default button
        second->setFocus();
        // Uses the keypad's Enter where the text box got Return, so both keys are covered. If the
        // default button won here, the log would hold a second "pressed Bob" instead of "other".
        QTest::keyClick(second, Qt::Key_Enter);  // the focused button, not the default one
        // The key goes to the text box and has to work its way up to the window. It ends the wait
        // without pressing a button, so the log stays at two entries.
        QTest::keyClick(name, Qt::Key_Escape);
    });
    ui.showAndWait("startscr");
    EXPECT_EQ(events, (std::vector<std::string>{"pressed Bob", "other"}));
    EXPECT_FALSE(ui.isDefined("startscr"));
}

TEST_F(QtToolkitTest, WithoutADefaultButtonEnterInABoxPressesNothingAndEscapeLeavesMainOpen) {
    WindowDefinition main = formDefinition("Main", [this] { events.push_back("pressed"); });
    // The name alone does not make a window the main one; this flag does. It is what lets Escape
    // leave the window open and makes closing it run the hook and the exit function.
    main.main = true;
    ui.defineWindow(main);
    ui.centerOnScreen("Main");
    QTimer::singleShot(0, [this] {
        QWidget* window = test::findWindow("Main");
        ASSERT_NE(window, nullptr);
        auto* name = findControl<QLineEdit>(window, "eName");
        // The form has a single button with an action, but no default button is named, so Return
        // must not pick it. A press would put "pressed" in front of "still open".
        QTest::keyClick(name, Qt::Key_Return);
        QTest::keyClick(name, Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());
        events.push_back("still open");
        // Since Escape was ignored, the window has to be closed in another way, or showAndWait
        // would not return. close() takes the path of the close box, which brings the hook and
        // then the exit.
        window->close();
    });
    ui.showAndWait("Main");
    EXPECT_EQ(events, (std::vector<std::string>{"still open", "hook", "exit"}));
}

// A text box with suggestions offers those that start with what is typed, in any case and
// without regard to accents; the one chosen is put in the box exactly as given, and Enter that
// chooses it presses nothing. Enter with one name offered takes it and presses the default
// button; a whole name typed closes the list.
TEST_F(QtToolkitTest, SuggestionsAreOfferedWithoutRegardToCaseOrAccentsAndChosenExactly) {
    WindowDefinition definition = formDefinition(
        "startscr", [this] { events.push_back("pressed " + ui.getValue("startscr", "eName")); });
    // The names are in no sorted order, so the test can tell the given order from an alphabetical
    // one: for "jo" the first row must be John Smith, although Jo Ann would sort before it.
    definition.controls[1].suggestions = {"Zoë Brontë", "John Smith", "Jo Ann", "Ann Lee"};
    definition.defaultButton = "Button_1";
    ui.defineWindow(definition);
    QTimer::singleShot(0, [this] {
        QWidget* window = test::findWindow("startscr");
        ASSERT_NE(window, nullptr);
        auto* name = findControl<QLineEdit>(window, "eName");
        ASSERT_NE(name->completer(), nullptr);
        QCompleter* completer = name->completer();
        // The completer serves the box that has the focus in the active window.
        ASSERT_TRUE(test::waitUntil([&] { return window->isActiveWindow(); }));
        name->setFocus();
        QTest::keyClicks(name, "jo");
        ASSERT_TRUE(test::waitUntil([&] { return completer->popup()->isVisible(); }));
        EXPECT_EQ(completer->completionCount(), 2);
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        EXPECT_EQ(name->text().toStdString(), "John Smith");
        // Return went to the list, which used it up. Had it also reached the default button,
        // "pressed John Smith" would be in the log by now.
        EXPECT_TRUE(events.empty());

        name->clear();
        QTest::keyClicks(name, "ZO");
        ASSERT_TRUE(test::waitUntil([&] { return completer->popup()->isVisible(); }));
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        EXPECT_EQ(name->text().toStdString(), "Zoë Brontë");
        // With the list closed by the choice, this Return reaches the box itself and presses the
        // default button. It gives the first of the two "pressed" entries expected at the end.
        QTest::keyClick(name, Qt::Key_Return);

        name->clear();
        QTest::keyClicks(name, "zoe bro");
        ASSERT_TRUE(test::waitUntil([&] { return completer->popup()->isVisible(); }));
        EXPECT_EQ(completer->completionCount(), 1);
        // No arrow key comes first, so no row has been picked by hand. With a single name on
        // offer, Return completes "zoe bro" to that name and also presses the default button,
        // which gives the second "pressed" entry.
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        EXPECT_EQ(name->text().toStdString(), "Zoë Brontë");

        name->clear();
        QTest::keyClicks(name, "Jo An");
        // "Jo An" still offers Jo Ann. The next key completes the name, and the list must go even
        // though that name still starts with the text: nothing is left to suggest.
        ASSERT_TRUE(test::waitUntil([&] { return completer->popup()->isVisible(); }));
        QTest::keyClicks(name, "n");
        EXPECT_TRUE(test::waitUntil([&] { return !completer->popup()->isVisible(); }));
        ui.closeWindow("startscr");
    });
    ui.showAndWait("startscr");
    EXPECT_EQ(events, (std::vector<std::string>{"pressed Zoë Brontë", "pressed Zoë Brontë"}));
}

// With many names, the list follows the text as it grows, shrinks and is replaced: each time
// it offers exactly the names that start with it, in the order given, and a name chosen with
// the arrow keys is put in the box as given.
TEST_F(QtToolkitTest, ManySuggestionsFollowTheTextAsItGrowsShrinksAndIsReplaced) {
    WindowDefinition definition = formDefinition("startscr");
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i) {
        char name[16];
        // "Name " and five digits make 10 characters, which fit the 16-byte buffer with the
        // terminator. The fixed width makes ranges easy to predict: a prefix of k digits leaves 10
        // to the power of 5 - k numbers, as far as they lie below 20000.
        std::snprintf(name, sizeof name, "Name %05d", i);
        names.emplace_back(name);
    }
    // Put between Name 14999 and Name 15000, this entry splits the "Name" entries into two runs.
    // The matches for "NAME 1" lie on both sides of it, so a list that took one unbroken block of
    // the suggestions would show a wrong count.
    names.insert(names.begin() + 15000, "Zoë Brontë");
    definition.controls[1].suggestions = names;
    ui.defineWindow(definition);
    QTimer::singleShot(0, [this] {
        QWidget* window = test::findWindow("startscr");
        ASSERT_NE(window, nullptr);
        auto* name = findControl<QLineEdit>(window, "eName");
        QCompleter* completer = name->completer();
        ASSERT_NE(completer, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return window->isActiveWindow(); }));
        name->setFocus();
        // What the list offers: how many names, the first and the last.
        const auto offered = [&] {
            // The wait tells just that the list is visible, not that it is up to date. While the
            // list stays open between two checks, the rows read below are right only if the model
            // has already followed the last key.
            if (!test::waitUntil([&] { return completer->popup()->isVisible(); }))
                return std::string("none");
            QAbstractItemModel* shown = completer->completionModel();
            const int n = shown->rowCount();
            return std::to_string(n) + " " + shown->index(0, 0).data().toString().toStdString() +
                   ".." + shown->index(n - 1, 0).data().toString().toStdString();
        };
        // Numbers starting with 1 run from 10000 to 19999, which is 10000 names. Typing 49 after
        // it narrows them to 14900 to 14999, 100 names.
        QTest::keyClicks(name, "NAME 1");
        EXPECT_EQ(offered(), "10000 Name 10000..Name 19999");
        QTest::keyClicks(name, "49");
        EXPECT_EQ(offered(), "100 Name 14900..Name 14999");
        // Three presses take away 9, 4 and 1 and leave "NAME " with its blank. That matches the
        // 20000 numbered names but not Zoë Brontë, so the list has to grow again past what it
        // offered at first.
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClick(name, Qt::Key_Backspace);
        EXPECT_EQ(offered(), "20000 Name 00000..Name 19999");
        // With the text selected, the first key typed replaces it, so the list must move to an
        // unrelated prefix instead of narrowing its last result.
        name->selectAll();
        QTest::keyClicks(name, "zo");
        EXPECT_EQ(offered(), "1 Zoë Brontë..Zoë Brontë");
        name->selectAll();
        QTest::keyClicks(name, "name 0000");
        EXPECT_EQ(offered(), "10 Name 00000..Name 00009");
        // A text no name starts with closes the list; the names come back with the key undone.
        QTest::keyClicks(name, "q");
        EXPECT_TRUE(test::waitUntil([&] { return !completer->popup()->isVisible(); }));
        QTest::keyClick(name, Qt::Key_Backspace);
        EXPECT_EQ(offered(), "10 Name 00000..Name 00009");
        // No row is current when the list opens: the first Down goes to Name 00000, the second to
        // Name 00001 and the third to Name 00002.
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        EXPECT_EQ(name->text().toStdString(), "Name 00002");
        ui.closeWindow("startscr");
    });
    ui.showAndWait("startscr");
}

// A choice box with more choices than its list shows at once drops a list of that many rows
// under the box, no wider than the box however wide a choice is; one with fewer keeps the
// style's own list. Typing in the list goes to the choice typed, and Enter chooses it.
TEST_F(QtToolkitTest, ALongChoiceListDropsUnderTheBoxAndTypingFindsAChoice) {
    WindowDefinition definition = formDefinition("startscr");
    ControlDefinition many = control("cName", ControlKind::ComboBox, 10, 10, 200, 26);
    for (int i = 0; i < 1000; ++i) {
        char choice[16];
        std::snprintf(choice, sizeof choice, "Choice %04d", i);
        many.choices.emplace_back(choice);
    }
    // Brings the count to 1001 and is wider than the 200-pixel box, so a list sized by its
    // contents would fail the width check below.
    many.choices.push_back("A choice far wider than the box it is chosen in, by far");
    ControlDefinition few = control("cDay", ControlKind::ComboBox, 10, 220, 90, 26);
    few.choices = {"Sunday", "Monday", "Tuesday"};
    few.text = "Monday";
    definition.controls.push_back(many);
    definition.controls.push_back(few);
    ui.defineWindow(definition);
    QTimer::singleShot(0, [this] {
        QWidget* window = test::findWindow("startscr");
        ASSERT_NE(window, nullptr);
        auto* names = findControl<QComboBox>(window, "cName");
        auto* days = findControl<QComboBox>(window, "cDay");
        ASSERT_NE(names, nullptr);
        ASSERT_NE(days, nullptr);
        EXPECT_EQ(names->count(), 1001);
        // This box was given no text and starts on its first choice; the day box names Monday and
        // starts there, although Sunday is first.
        EXPECT_EQ(ui.getValue("startscr", "cName"), "Choice 0000");
        EXPECT_EQ(ui.getValue("startscr", "cDay"), "Monday");

        names->showPopup();
        QAbstractItemView* list = names->view();
        ASSERT_TRUE(test::waitUntil([&] { return list->isVisible(); }));
        // The list is a window of its own, so the box and the list are both turned into screen
        // coordinates before they are compared.
        const QRect box(names->mapToGlobal(QPoint(0, 0)), names->size());
        const QRect dropped(list->window()->mapToGlobal(QPoint(0, 0)), list->window()->size());
        test::saveWindowPng(list->window(), test::buildPath("long_choice_list.png"));
        // QRect::bottom() is top + height - 1, the box's last row of pixels. A list starting on
        // that row or lower passes; one laid over the box does not.
        EXPECT_GE(dropped.top(), box.bottom());
        EXPECT_EQ(dropped.width(), box.width());
        // Whole-number division gives the full rows that fit and drops a partly shown one. With
        // rows of 20 pixels, a viewport of 205 would count as 10.
        EXPECT_EQ(list->viewport()->height() / list->sizeHintForRow(0), names->maxVisibleItems());
        // The keys must add up to one search text. If each key started a new search, the digits
        // would match nothing, as the choices start with a letter.
        QTest::keyClicks(list, "Choice 0512");
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(test::waitUntil([&] { return !list->isVisible(); }));
        EXPECT_EQ(ui.getValue("startscr", "cName"), "Choice 0512");

        days->showPopup();
        QAbstractItemView* dayList = days->view();
        ASSERT_TRUE(test::waitUntil([&] { return dayList->isVisible(); }));
        const QRect dayBox(days->mapToGlobal(QPoint(0, 0)), days->size());
        const QRect shown(dayList->window()->mapToGlobal(QPoint(0, 0)), dayList->window()->size());
        // The style's own list covers the box, its choice over the box.
        EXPECT_LT(shown.top(), dayBox.bottom());
        days->hidePopup();
        ui.closeWindow("startscr");
    });
    ui.showAndWait("startscr");
}

// At the door the keys go back to the main window's first control only once every other
// window has closed; Enter there never presses a button that Enter must not press.
TEST_F(QtToolkitTest, MainGetsTheKeysBackWhenTheLastOtherWindowClosesAndEnterSkipsOffice) {
    WindowDefinition main = formDefinition("Main", [this] { events.push_back("door"); });
    main.main = true;
    ControlDefinition office = control("Button_2", ControlKind::Button, 150, 10, 100, 28, "Office");
    office.action = [this] { events.push_back("office"); };
    // With this off, Enter on the focused Office button goes to the default button instead, while
    // a mouse click still presses it. The two inputs below therefore log "door" first and "office"
    // second.
    office.pressedByEnter = false;
    main.controls.push_back(office);
    main.focusControl = "Button_1";
    main.defaultButton = "Button_1";
    ui.defineWindow(main);
    QTimer::singleShot(0, [this] {
        QWidget* w = test::findWindow("Main");
        ASSERT_NE(w, nullptr);
        auto* door = findControl<QPushButton>(w, "Button_1");
        auto* officeButton = findControl<QPushButton>(w, "Button_2");
        // Reached by Tab only, so a click leaves the focus where it was.
        EXPECT_EQ(officeButton->focusPolicy(), Qt::TabFocus);
        officeButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(officeButton, Qt::Key_Return);
        QTest::mouseClick(officeButton, Qt::LeftButton);
        // Builds three waits inside one another: Main, outer and inner. The innermost callback
        // closes inner and then outer, so the focus in Main can be checked both with another
        // window left and with none.
        ui.defineWindow(formDefinition("outer"));
        QTimer::singleShot(0, [this, w, door, officeButton] {
            ui.defineWindow(formDefinition("inner"));
            QTimer::singleShot(0, [this, w, door, officeButton] {
                ui.closeWindow("inner");
                // outer is still open here, so Main must keep its focus on the Office button. Just
                // the next close, of the last other window, may move it to Button_1, the main
                // window's focusControl.
                events.push_back(w->focusWidget() == officeButton ? "main as it was" : "moved");
                ui.closeWindow("outer");
                events.push_back(w->focusWidget() == door ? "door focused" : "door not focused");
                // Queued so that this callback ends before the main window closes. With w as the
                // context object, Qt drops the call if the window is destroyed first.
                QTimer::singleShot(0, w, [w] { w->close(); });
            });
            ui.showAndWait("inner");
        });
        ui.showAndWait("outer");
    });
    ui.showAndWait("Main");
    EXPECT_EQ(events, (std::vector<std::string>{"door", "office", "main as it was", "door focused",
                                                "hook", "exit"}));
}

TEST_F(QtToolkitTest, SelectTextFocusesTheBoxWithItsWholeTextSelected) {
    ui.defineWindow(formDefinition("startscr"));
    QTimer::singleShot(0, [this] {
        QWidget* window = test::findWindow("startscr");
        ASSERT_NE(window, nullptr);
        auto* rate = findControl<QLineEdit>(window, "ePayrate");
        // The focus is put elsewhere first, so the check fails unless selectText moves it as well
        // as selecting the text.
        findControl<QLineEdit>(window, "eName")->setFocus();
        ui.setValue("startscr", "ePayrate", "12.50");
        ui.selectText("startscr", "ePayrate");
        EXPECT_EQ(window->focusWidget(), rate);
        EXPECT_EQ(rate->selectedText().toStdString(), "12.50");
        ui.closeWindow("startscr");
    });
    ui.showAndWait("startscr");
}

// A label with live text shows what its function returns and follows it while open.
TEST_F(QtToolkitTest, LiveLabelFollowsItsText) {
    WindowDefinition definition = formDefinition("startscr");
    std::string now = "09:00:00";
    // The function holds a reference to a local variable. That works because showAndWait returns
    // after the window has closed, while the variable is still in scope.
    definition.controls[0].liveText = [&now] { return now; };
    ui.defineWindow(definition);
    QTimer::singleShot(0, [&] {
        QWidget* window = test::findWindow("startscr");
        ASSERT_NE(window, nullptr);
        auto* label = findControl<QLabel>(window, "Label_1");
        EXPECT_EQ(label->text().toStdString(), "09:00:00");
        now = "09:00:01";
        // Nothing told the toolkit that the text changed; the label has to call its function again
        // by itself within the waiting time.
        EXPECT_TRUE(test::waitUntil([&] { return label->text() == "09:00:01"; }, 1500));
        ui.closeWindow("startscr");
    });
    ui.showAndWait("startscr");
}

// Typed characters and where the caret stood, then what the box keeps and where the caret
// ends up.
struct NumericBoxCase {
    // Becomes part of the test's name through caseName, so it must be different in each row;
    // GoogleTest refuses duplicate names within a suite.
    const char* what;
    const char* before;
    int caret;
    const char* typed;  // each character is one key press, unless pasted
    bool pasted;        // the whole text arrives as one edit (one key event)
    const char* kept;
    int caretAfter;
};

// Joins the toolkit fixture with the table rows, so each row runs as a test of its own with a
// fresh toolkit and the usual clean-up.
class NumericBoxTest : public QtToolkitTest,
                       public ::testing::WithParamInterface<NumericBoxCase> {};

TEST_P(NumericBoxTest, KeepsOnlyANumberAndStepsTheCaretBack) {
    const NumericBoxCase& c = GetParam();
    ui.defineWindow(formDefinition("startscr"));
    // Shown without showAndWait: the keys are sent straight to the box, so no waiting loop is
    // needed, and TearDown closes the window.
    ui.widget("startscr")->show();
    auto* rate = findControl<QLineEdit>(ui.widget("startscr"), "ePayrate");
    rate->setFocus();
    rate->setText(c.before);
    // Must come after setText, which moves the caret to the end of the text.
    rate->setCursorPosition(c.caret);
    if (c.pasted) {
        // One key press carrying the whole text reaches the box as a single edit, so the clean-up
        // sees several unwanted characters at once. keyClicks would give it a chance to tidy up
        // after each character.
        QKeyEvent paste(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(c.typed));
        QApplication::sendEvent(rate, &paste);
    } else {
        QTest::keyClicks(rate, QString::fromUtf8(c.typed));
    }
    EXPECT_EQ(rate->text().toStdString(), c.kept);
    EXPECT_EQ(rate->cursorPosition(), c.caretAfter);
    EXPECT_EQ(ui.getValue("startscr", "ePayrate"), c.kept);
}

// The caret ends behind the last inserted character that was kept. "a." put into "15" at 1 gives
// "1a.5", the letter goes, and "1.5" has the caret at 2. "$1,5" before "9" loses the dollar sign,
// its comma turns into a point, and "1.59" has the caret at 3. A minus survives in front, and a
// second point is dropped.
const NumericBoxCase kNumericBoxCases[] = {
    {"typed decimal", "", 0, "15.75", false, "15.75", 5},
    {"typed trailing letter", "", 0, "12a", false, "12", 2},
    {"typed letter only", "", 0, "a", false, "", 0},
    {"typed leading minus", "", 0, "-1.5", false, "-1.5", 4},
    {"typed trailing minus", "", 0, "1-", false, "1", 1},
    {"typed second point", "", 0, "1.2.3", false, "1.23", 4},
    {"typed leading blank", "", 0, " 5", false, "5", 1},
    {"letter typed inside", "12", 1, "x", false, "12", 1},
    {"minus typed in front", "5", 0, "-", false, "-5", 1},
    {"minus typed after a digit", "5", 1, "-", false, "5", 1},
    {"pasted euro sign", "", 0, "\xe2\x82\xac", true, "", 0},
    {"pasted letters and digits", "", 0, "a1b2", true, "12", 2},
    {"pasted inside", "15", 1, "a.", true, "1.5", 2},
    {"pasted dollar amount in front", "9", 0, "$1,5", true, "1.59", 3},
    {"typed decimal comma", "", 0, "17,25", false, "17.25", 5},
};

INSTANTIATE_TEST_SUITE_P(Cases, NumericBoxTest, ::testing::ValuesIn(kNumericBoxCases),
                         [](const auto& c) { return test::caseName(c.param.what); });

TEST_F(QtToolkitTest, TextBoxesHoldAtMost255CharactersAndShowValuesWithoutTrailingBlanks) {
    ui.defineWindow(formDefinition("startscr"));
    ui.widget("startscr")->show();
    auto* name = findControl<QLineEdit>(ui.widget("startscr"), "eName");
    name->setFocus();
    QTest::keyClicks(name, QString(300, QChar('x')));
    EXPECT_EQ(ui.getValue("startscr", "eName"), std::string(255, 'x'));
    // The limit has to hold for values set by the program as well as for typed ones, in plain and
    // numeric boxes alike: 300 characters go in and the first 255 stay.
    ui.setValue("startscr", "eName", std::string(300, 'y'));
    EXPECT_EQ(ui.getValue("startscr", "eName"), std::string(255, 'y'));
    ui.setValue("startscr", "ePayrate", std::string(300, '7'));
    EXPECT_EQ(ui.getValue("startscr", "ePayrate"), std::string(255, '7'));

    // Typed text is kept exactly; a set value loses its trailing blanks only.
    name->clear();
    QTest::keyClicks(name, "  Ann Lee  ");
    EXPECT_EQ(ui.getValue("startscr", "eName"), "  Ann Lee  ");
    ui.setValue("startscr", "eName", "  Ann Lee                     ");
    EXPECT_EQ(ui.getValue("startscr", "eName"), "  Ann Lee");
    // Toolkit strings are UTF-8: the two bytes \xc3\xab are the one letter ë, and the trailing
    // blank after it goes without harming them.
    ui.setValue("startscr", "eName", "Zo\xc3\xab ");
    EXPECT_EQ(name->text(), QString::fromUtf8("Zo\xc3\xab"));
    // A numeric box drops leading blanks too, unlike the name box above, because a blank is no
    // part of a number.
    ui.setValue("startscr", "ePayrate", "  12.50");
    EXPECT_EQ(ui.getValue("startscr", "ePayrate"), "12.50");
}

// Opens `inner` from inside the activation of `outer`, as a button of one window opening
// another would, then closes the two in the order given.
void runNested(QtToolkit& ui, std::vector<std::string>& events, bool outerClosesFirst) {
    // The callbacks capture the parameters by reference. They stay valid because this function
    // waits in showAndWait("outer") until both windows are closed, and in either order the last
    // close happens in the last callback.
    ui.defineWindow(formDefinition("outer"));
    QTimer::singleShot(0, [&] {
        ui.defineWindow(formDefinition("inner"));
        QTimer::singleShot(0, [&] {
            if (outerClosesFirst) {
                ui.closeWindow("outer");
                events.push_back("outer closed");
                // Give the outer activation every chance to return early.
                QTimer::singleShot(30, [&] {
                    // The window has gone from the screen although its showAndWait is still on the
                    // call stack beneath the inner one. That call cannot come back until the inner
                    // one has returned.
                    events.push_back(test::findWindow("outer") ? "outer visible" : "outer gone");
                    ui.closeWindow("inner");
                });
            } else {
                ui.closeWindow("inner");
                // The pause lets the inner wait return while outer is still open, so "inner
                // returned" is logged before outer closes.
                QTimer::singleShot(30, [&] { ui.closeWindow("outer"); });
            }
        });
        ui.showAndWait("inner");
        events.push_back("inner returned");
    });
    ui.showAndWait("outer");
    events.push_back("outer returned");
}

TEST_F(QtToolkitTest, NestedActivateReturnsInnermostFirst) {
    runNested(ui, events, false);
    EXPECT_EQ(events, (std::vector<std::string>{"inner returned", "outer returned"}));
}

TEST_F(QtToolkitTest, AnOuterWindowClosedFirstWaitsForTheInnerActivation) {
    runNested(ui, events, true);
    EXPECT_EQ(events, (std::vector<std::string>{"outer closed", "outer gone", "inner returned",
                                                "outer returned"}));
}

TEST_F(QtToolkitTest, ClosingTheMainWindowClosesEveryWindowRunsTheHookAndExits) {
    WindowDefinition main = formDefinition("Main");
    main.main = true;
    ui.defineWindow(main);
    QTimer::singleShot(0, [&] {
        // The action is there to prove a negative: closing windows along with the main one must
        // not press their buttons, so "startscr command" is missing from the expected log.
        ui.defineWindow(formDefinition("startscr", [&] { events.push_back("startscr command"); }));
        QTimer::singleShot(0, [&] {
            events.push_back(test::findWindow("startscr") ? "startscr open" : "startscr missing");
            ui.widget("Main")->close();  // the close box
        });
        ui.showAndWait("startscr");
        events.push_back("startscr returned");
    });
    ui.showAndWait("Main");
    // The hook runs before the exit function, and both run before either wait returns. Then the
    // waits unwind from the inside out: startscr first, Main second.
    events.push_back("main returned");
    // The exit function returns only in tests; then every activation comes back.
    EXPECT_EQ(events, (std::vector<std::string>{"startscr open", "hook", "exit",
                                                "startscr returned", "main returned"}));
    EXPECT_FALSE(ui.isDefined("startscr"));
    EXPECT_FALSE(ui.isDefined("Main"));
}

// A termination request (logout, shutdown) during a command's long work is held until the
// command has ended; one while a window only waits for a person closes everything at once.
TEST_F(QtToolkitTest, ATerminationRequestWaitsForTheCommandAtWork) {
    WindowDefinition main = formDefinition("Main", [&] {
        // Queued from within the command, so it fires while the command is still working. It can
        // do so because showProgress lets pending events run; without that, "close asked" would be
        // logged after "work done".
        QTimer::singleShot(0, [&] {
            events.push_back("close asked");
            ui.requestClose();
        });
        QElapsedTimer work;
        work.start();
        while (work.elapsed() < 300) ui.showProgress("Clearing the period", 0, 0);
        ui.endProgress();
        // Logged after endProgress to show that the end of the progress display does not release
        // the held request; the command has to return first.
        events.push_back("work done");
    });
    main.main = true;
    ui.defineWindow(main);
    QTimer::singleShot(0, [&] {
        auto* button = test::findControl<QPushButton>(ui.widget("Main"), "Button_1");
        if (button != nullptr) button->click();
    });
    ui.showAndWait("Main");
    EXPECT_EQ(events, (std::vector<std::string>{"close asked", "work done", "hook", "exit"}));
}

TEST_F(QtToolkitTest, ATerminationRequestWhileAWindowWaitsClosesAtOnce) {
    WindowDefinition main = formDefinition("Main");
    main.main = true;
    ui.defineWindow(main);
    QTimer::singleShot(0, [&] {
        ui.defineWindow(formDefinition("startscr"));
        // No button's command is running here, just two nested waits, so the request takes effect
        // at once. Hook and exit are therefore logged before startscr's wait returns.
        QTimer::singleShot(0, [&] { ui.requestClose(); });
        ui.showAndWait("startscr");
        events.push_back("startscr returned");
    });
    ui.showAndWait("Main");
    EXPECT_EQ(events, (std::vector<std::string>{"hook", "exit", "startscr returned"}));
}

TEST_F(QtToolkitTest, ReleaseOfTheMainWindowEndsTheProgramToo) {
    WindowDefinition main = formDefinition("Main");
    main.main = true;
    ui.defineWindow(main);
    ui.defineWindow(formDefinition("endscr"));  // defined, never shown
    // Released by name from code, and in another case, instead of by the close box. The outcome is
    // the same: hook, exit, and the other windows gone, including endscr, which was never shown.
    QTimer::singleShot(0, [&] { ui.closeWindow("main"); });
    ui.showAndWait("Main");
    EXPECT_EQ(events, (std::vector<std::string>{"hook", "exit"}));
    EXPECT_FALSE(ui.isDefined("endscr"));
}

// A window released while a box waits over it takes the box with it without harm, and a
// question so cut short counts as No (a box on the stack was deleted twice then).
TEST_F(QtToolkitTest, AWindowReleasedAroundABoxTakesTheBoxWithItSafely) {
    ui.defineWindow(formDefinition("startscr"));
    // Empty until the question has returned, so the last check tells a real No from a question
    // that never came back.
    std::optional<bool> answer;
    QTimer::singleShot(0, [&] {
        // askYesNo blocks, so the release is queued beforehand and fires while the box is open
        // over the window.
        QTimer::singleShot(50, [&] { ui.closeWindow("startscr"); });
        answer = ui.askYesNo("Remove the employee?", "");
    });
    ui.showAndWait("startscr");
    EXPECT_EQ(answer, std::optional<bool>(false));
}

TEST_F(QtToolkitTest, MessageBoxesCarryTheirIconButtonsAndTitles) {
    test::ModalCloser boxes;
    ui.showInformation("Shift Started as Entered!");
    // The answer has to be set before the call, since askYesNo does not return until its box is
    // closed. The boxes with just an OK button are given no answer.
    boxes.answerNext(QMessageBox::No);
    EXPECT_FALSE(ui.askYesNo("Are you sure ?", "Delete Record"));
    boxes.answerNext(QMessageBox::Yes);
    EXPECT_TRUE(ui.askYesNo("Are you sure ?", "Delete Record"));
    ui.showError(
        "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)\r\n\r\nCalled from MAIN(0)\r\n",
        "Program Error");

    const auto& seen = boxes.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].text, "Shift Started as Entered!");
    // No standard title has been set in this test, so a box called without a title has an empty
    // one. With setStandardTitle the same call shows that title instead.
    EXPECT_EQ(seen[0].title, "");
    EXPECT_EQ(seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen[1].title, "Delete Record");
    EXPECT_EQ(seen[1].icon, QMessageBox::Question);
    EXPECT_EQ(seen[1].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen[3].title, "Program Error");
    EXPECT_EQ(seen[3].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[3].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen[3].modality, Qt::ApplicationModal);
    // Lines break on CR LF without a stray CR.
    EXPECT_EQ(seen[3].text,
              "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)\n\nCalled from MAIN(0)\n");
}

// With a standard title every box without its own shows it; a refusal carries the warning
// icon; the offer to open a file has Yes and No, No the default, and opens only on Yes.
TEST_F(QtToolkitTest, StandardTitleWarningAndTheOfferToOpenAFile) {
    ui.setStandardTitle("Quillex Time Clock");
    std::vector<std::string> opened;
    // The open function reads this by reference, so changing it further down makes later openings
    // fail without setting a new function.
    bool openWorks = true;
    // Takes the place of the real opening of files: the test starts no other program and can see
    // which paths were asked for.
    ui.setOpenFunction([&](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return openWorks;
    });
    test::ModalCloser boxes;
    std::vector<QMessageBox::StandardButton> defaults;
    // Adds one entry for each box, in the order shown, so defaults[i] belongs to boxes.seen()[i].
    // A box without a default button is recorded as NoButton, which keeps the two lists in step.
    boxes.onBox([&](QMessageBox* box) {
        defaults.push_back(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                : QMessageBox::NoButton);
    });
    ui.showInformation("Shift Started as Entered!");
    ui.showWarning("No employee is named \"Jo\".\nNo shift was started.");
    boxes.answerNext(QMessageBox::No);
    EXPECT_FALSE(ui.askYesNo("Are you sure ?", "Delete Record"));
    boxes.answerNext(QMessageBox::No);
    EXPECT_FALSE(ui.offerToOpen("Payroll List Generated!!", "/data/Payroll_x.txt"));
    boxes.answerNext(QMessageBox::Yes);
    EXPECT_TRUE(ui.offerToOpen("Payroll List Generated!!", "/data/Payroll_x.txt"));
    openWorks = false;
    boxes.answerNext(QMessageBox::Yes);
    // The answer was Yes, but the result is false because nothing opened the file: true means
    // opened, not merely agreed to.
    EXPECT_FALSE(ui.offerToOpen("Payroll List Generated!!", "/data/Payroll_y.txt"));

    EXPECT_EQ(opened, (std::vector<std::string>{"/data/Payroll_x.txt", "/data/Payroll_y.txt"}));
    const auto& seen = boxes.seen();
    // Six calls give seven boxes, because the failed opening adds a warning of its own as seen[6].
    // Three offers led to two openings, as the first was answered with No.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].title, "Quillex Time Clock");
    EXPECT_EQ(seen[1].title, "Quillex Time Clock");
    EXPECT_EQ(seen[1].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[1].text, "No employee is named \"Jo\".\nNo shift was started.");
    EXPECT_EQ(seen[2].title, "Delete Record");
    EXPECT_EQ(defaults[2], QMessageBox::No);
    EXPECT_EQ(seen[3].title, "Quillex Time Clock");
    EXPECT_EQ(seen[3].icon, QMessageBox::Information);
    EXPECT_EQ(seen[3].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(defaults[3], QMessageBox::No);
    // A file no program opened is told.
    EXPECT_EQ(seen[6].icon, QMessageBox::Warning);
    EXPECT_EQ(seen[6].text, "No program on this computer opened the file /data/Payroll_y.txt.");
}

TEST_F(QtToolkitTest, MonthCalendarHasItsOwnSizeAndOpensOnTheClocksDay) {
    FixedClock clock(DateTime{2026, 2, 27, 9, 0, 0});
    // The clock is handed over in the constructor, so this test needs a toolkit of its own. The
    // clock is declared first and so outlives it. TearDown knows just the fixture's toolkit; this
    // one goes at the end of the test.
    QtToolkit dated(&clock);
    WindowDefinition w;
    w.name = "Main";
    w.width = 550;
    w.height = 350;
    // A width and height of 0 leave the size to the calendar, which takes its minimum size hint.
    // Top 90 and left 270 become QPoint(270, 90).
    ControlDefinition cal = control("MonthCal_1", ControlKind::MonthCalendar, 90, 270, 0, 0);
    w.controls.push_back(cal);
    dated.defineWindow(w);
    auto* calendar = findControl<QCalendarWidget>(dated.widget("Main"), "monthcal_1");
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 2, 27));
    EXPECT_EQ(calendar->monthShown(), 2);
    EXPECT_EQ(calendar->pos(), QPoint(270, 90));
    EXPECT_EQ(calendar->size(), calendar->minimumSizeHint());
}

// QIcon has no comparison operator, so icons are compared by the picture they draw at 32 by 32.
QImage pixels(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }

// The expected images go through the same QIcon and QPixmap steps as the window's icon, so a
// change of pixel format on the way cannot make equal pictures differ.
QIcon iconOf(const QImage& image) { return QIcon(QPixmap::fromImage(image)); }

TEST_F(QtToolkitTest, IconComesFromAFileInTheWorkingDirectoryElseTheStandardIcon) {
    // Makes an empty folder the working directory, where the icon names below are looked up. No
    // other file there can be picked up by chance.
    test::TempDir dir;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(32, 32, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ui.setStandardIcon(iconOf(blue));
    // A PNG under a .jpg name is still an image.
    ASSERT_TRUE(red.save(QString::fromStdString(dir.file("logo.jpg")), "PNG"));
    test::writeFile(dir.file("broken.jpg"), "this is not an image");

    // LOGO.JPG has to fall back to the standard icon although logo.jpg exists: file names are
    // matched with their case, unlike window and control names. An unreadable image, a missing
    // file and an empty name fall back too, without a failure.
    const std::vector<std::pair<std::string, QImage>> cases = {{"logo.jpg", red},
                                                               {"LOGO.JPG", blue},
                                                               {"broken.jpg", blue},
                                                               {"missing.jpg", blue},
                                                               {"", blue}};
    for (const auto& [icon, expected] : cases) {
        WindowDefinition w = formDefinition("startscr");
        w.icon = icon;
        ui.defineWindow(w);
        EXPECT_EQ(pixels(ui.widget("startscr")->windowIcon()), pixels(iconOf(expected)))
            << "icon name: " << icon;
        // The same name is used again in the next round, and defining a window that is still open
        // is a failure.
        ui.closeWindow("startscr");
    }
}

// Long work: no dialog for the first half second, then one saying what is being done, with no
// cancel button; other windows keep painting meanwhile, and the dialog goes with the work.
TEST_F(QtToolkitTest, ProgressShowsADialogAfterHalfASecondAndKeepsWindowsPainting) {
    ui.defineWindow(formDefinition("outer"));
    ui.centerOnScreen("outer");
    QWidget* outer = ui.widget("outer");
    outer->show();
    ASSERT_TRUE(test::waitUntil([&] { return outer->isVisible(); }));
    // Gives null when no modal window is open, and also when the open one is not a progress
    // dialog. It is asked anew each time because the dialog comes and goes during the test.
    auto dialog = [] { return qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()); };

    QElapsedTimer clock;
    clock.start();
    ui.showProgress("Sorting the shifts", 0, 0);
    bool shownEarly = false;
    while (clock.elapsed() < 300) {
        ui.showProgress("Sorting the shifts", 0, 0);
        // Once true it stays true, so a dialog that appeared briefly and went away again would
        // still be noticed.
        shownEarly = shownEarly || dialog() != nullptr;
    }
    EXPECT_FALSE(shownEarly);

    int paints = 0;
    test::EventCounter counter(outer, QEvent::Paint, &paints);
    // update() just asks for a repaint. The paint event arrives when events are next processed,
    // and in this test that happens inside the showProgress calls, so the count shows that they
    // keep other windows alive.
    outer->update();
    // The remainder runs 1, 2 up to 9, then 0 and round again, so the work never reports 10 of 10
    // and the dialog has no reason to finish before the clock passes 800 milliseconds.
    std::int64_t step = 0;
    while (clock.elapsed() < 800) ui.showProgress("Writing the payroll list", ++step % 10, 10);
    ASSERT_NE(dialog(), nullptr);
    // The text differs from the one given at the start, so the dialog has to show what the latest
    // call said.
    EXPECT_EQ(dialog()->labelText(), "Writing the payroll list");
    EXPECT_EQ(dialog()->findChild<QPushButton*>(), nullptr);
    EXPECT_GT(paints, 0);

    ui.endProgress();
    EXPECT_EQ(dialog(), nullptr);
    // No event loop runs at this level, so objects handed to deleteLater would still exist.
    // Delivering their delete events here clears them before TearDown looks for leftover windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui.closeWindow("outer");
}

}  // namespace
}  // namespace qtc::ui
