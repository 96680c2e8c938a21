// A random user of the whole program. Each run starts the real time clock (the Qt toolkit on
// offscreen Qt, the real failure reporter, the real engine, real files) in a child process and
// drives it from inside its event loop: every tick of a zero timer looks at the windows and the
// modal box on screen and does one thing a person could do there. After every step it checks
// that no fatal report was reached, that every box is one the program means to show, and that
// the record counts on disk are the ones the boxes so far account for. At the end the parent
// opens every table with the engine and with python3-dbfread.
//
// The log of a run is a list of actions printed as C++ initialisers: a failing seed replays
// with QTC_RANDOM_SEED=<seed> QTC_SOAK_STEPS=<steps> --gtest_filter='*Soak*', and a shortened
// sequence can be kept as a scripted regression case. The environment is read here only, by
// the test; the program reads none.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/time_clock.h"
#include "robust_checks.h"
#include "support/child_process.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "tables/standard_tables.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;

// ---- Actions ----------------------------------------------------------------------------

enum class Act { Click, Type, Append, Close, Answer, Select, Key, DoubleClick, EditText, PickDate };

// One thing the user does. `control` is a control's name, "editor" for the browser's open cell
// editor, or a button text ("OK", "Yes", "No") for Answer; `text` is typed text or a key name.
struct Action {
    Act act;
    std::string window;
    std::string control;
    std::string text;
    // Also carries the day of the month for PickDate. For Select and DoubleClick it is a table row
    // that perform() clamps to the rows present, so a script written against a longer table still
    // lands on its last row.
    int row = 0;
    int column = 0;
};

// Spelled with the "Act::" prefix because describe() pastes the result straight into a C++
// initialiser. There is no default case, so a compiler that warns about unhandled enumerators can
// point here when a new Act is added.
const char* actName(Act a) {
    switch (a) {
        case Act::Click: return "Act::Click";
        case Act::Type: return "Act::Type";
        case Act::Append: return "Act::Append";
        case Act::Close: return "Act::Close";
        case Act::Answer: return "Act::Answer";
        case Act::Select: return "Act::Select";
        case Act::Key: return "Act::Key";
        case Act::DoubleClick: return "Act::DoubleClick";
        case Act::EditText: return "Act::EditText";
        case Act::PickDate: return "Act::PickDate";
    }
    return "?";
}

// Quotes and backslashes get a backslash, and bytes from 0x20 up, UTF-8 sequences included, pass
// through unchanged so names stay readable in the log.
std::string literal(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned char: where plain char is signed, the bytes of "é" would be negative, pass
    // the test below 0x20 and be printed as control characters.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            // A \x escape in C++ takes every hex digit that follows it, so the literal is closed
            // and reopened right after the two digits. A newline followed by "a" becomes
            // "\x0a""a", two literals the compiler joins, and not the single escape \x0aa. The
            // longest result is six characters and the terminator, which fits the buffer.
            std::snprintf(buf, sizeof buf, "\\x%02x\"\"", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// As a C++ initialiser, so a failing run's log can be pasted into a regression case.
std::string describe(const Action& a) {
    return std::string("{") + actName(a.act) + ", " + literal(a.window) + ", " +
           literal(a.control) + ", " + literal(a.text) + ", " + std::to_string(a.row) + ", " +
           std::to_string(a.column) + "},";
}

// The length is passed explicitly, so the conversion does not stop at a zero byte. qs() and ss()
// are the only crossing between the UTF-8 strings of the actions and Qt's UTF-16 strings.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string ss(const QString& s) { return s.toStdString(); }

// ---- What a run is given and what it leaves ---------------------------------------------

struct Plan {
    // Fixes the random choices of a run. The standard leaves the algorithms of the distributions
    // open, so a seed repeats the same actions only with the same standard library, and only while
    // the weights and the order of the draws stay as they are.
    unsigned seed = 1;
    int steps = 0;
    std::vector<Action> script;  // when not empty, played instead of random choices
};

// Both names are relative, so the child that writes them and the parent that reads them have to
// work in the same directory.
constexpr const char* kResultFile = "run-result.txt";
constexpr const char* kProblemFile = "run-problems.txt";

// The windows the program opens, by objectName.
const std::vector<std::string> kWindows = {"Main", "startscr", "endscr", "personnel",
                                           "workrecscr"};

// Boxes the program means to show (their text as Qt shows it: CR LF became LF).
const std::vector<std::regex>& knownBoxes() {
    // Built once, on the first call, since compiling this many patterns for every box would be
    // wasteful.
    static const std::vector<std::regex> known = [] {
        std::vector<std::regex> r;
        // The strings are raw, so \n reaches the regex engine as its own escape for a line feed.
        // Inserted text is matched with [\s\S]* and not .* because a dot does not match a line
        // break in this grammar.
        for (const char* p : {
                 R"(Shift Started as Entered!)",
                 R"(No name was entered\. No shift was started\.)",
                 R"(The name "[\s\S]*" is longer than any name in the employee table can be, so it matches no employee\.\nNo shift was started\.)",
                 R"(The name "[\s\S]*" is longer than the shift table can hold\.\nNo shift was started\.)",
                 R"(No employee is named "[\s\S]*"\.\nNo shift was started\.)",
                 R"(A shift under the name "[\s\S]*" is still open: it started [\s\S]*\.\nNo new shift was started\. Please end that shift first\.)",
                 R"(Process Completed!)",
                 R"(No open shift was found under the name "[\s\S]*"\.\nNo shift was ended\.)",
                 R"(The name "[\s\S]*" is longer than any name in the shift table can be, so it matches no shift\.\nNo shift was ended\.)",
                 R"(You worked this shift \d+ Hours and \d+ Minutes\.)",
                 R"(You worked this shift [\s\S]*\nThat is more than the shift table can hold, so this shift was closed with 0 hours\.\nPlease enter its hours in SHIFTS RECORDED\.)",
                 R"(Employee Added!)",
                 R"(Employee Record Changed!!)",
                 R"(Employee Record Deleted!!)",
                 R"(No employee record is shown, so nothing was changed\.)",
                 R"(No employee record is shown, so nothing was removed\.)",
                 R"(The pay rate [\s\S]* does not fit in the employee table; the largest pay rate it holds is [0-9.]+\.\nNothing was stored\.)",
                 R"(Payroll List Generated!!)",
                 R"(The shift table holds no shifts\. Nothing was cleared\.)",
                 R"(Clear the shift table for the next pay period\?\n\n\d+ shifts? will be removed(, \d+ of them still open)?\.\nA dated copy is kept in the archive folder first\.)",
                 R"(The shift table is cleared for the next pay period\.\nA copy of its \d+ shifts? is kept in [\s\S]*\.)",
                 R"(Are you sure \?)",
                 R"("[\s\S]*" is not a date\. Type it as MM/DD/YY, for example 01/15/16\.\nThe shift keeps its old value\.)",
                 R"("[\s\S]*" is not a number\.\nThe shift keeps its old value\.)",
                 R"("[\s\S]*" does not fit the HOURS field, which holds at most [0-9.]+\.\nThe shift keeps its old value\.)",
                 R"(The shift table is no longer open, so nothing was changed\.)",
                 R"(This shift is no longer in the table, so nothing was changed\.)",
             })
            r.emplace_back(p);
        return r;
    }();
    return known;
}

bool isKnownBox(const std::string& text) {
    for (const std::regex& r : knownBoxes()) {
        // regex_match needs the whole text to fit, not a part of it. A known message with one
        // extra sentence therefore counts as unexpected, and a changed wording in the program
        // needs its pattern changed here too.
        if (std::regex_match(text, r)) return true;
    }
    return false;
}

// ---- The random user --------------------------------------------------------------------

class RandomUser {
  public:
    RandomUser(Plan plan, std::vector<std::string> names, std::int64_t employees,
               std::int64_t shifts)
        : plan_(std::move(plan)),
          rng_(plan_.seed),
          names_(std::move(names)),
          employees_(employees),
          shifts_(shifts) {}

    // Queued and not called directly, so the first tick runs from inside the event loop, when the
    // windows can already be looked at.
    void start() { QTimer::singleShot(0, [this] { tick(); }); }

  private:
    // ---- The step loop ----

    void tick() {
        // Once the run is over no further timer is armed, which ends the chain of ticks even if an
        // event loop is still turning while the windows close.
        if (done_) return;
        // The next tick is due before this one acts: the action may open a window or a box
        // and only come back once it has closed, and the next steps happen meanwhile.
        QTimer::singleShot(0, [this] { tick(); });
        const bool scripted = !plan_.script.empty();
        // A script sets its own length and plan_.steps is then ignored.
        const int total = scripted ? static_cast<int>(plan_.script.size()) : plan_.steps;
        // Every box on screen is noted once, also one left under another box (a refusal the
        // browser shows once its editor has closed can come up over a command's box).
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* b = qobject_cast<QMessageBox*>(w);
            // The property stays on the box object itself, so a box seen on many ticks changes the
            // expected counts once, and the mark disappears together with the box.
            if (b == nullptr || !b->isVisible() || b->property("qtcNoted").toBool()) continue;
            b->setProperty("qtcNoted", true);
            note(b);
            // note() may have ended the run. Going on would check counts and act on a program that
            // is already closing.
            if (done_) return;
        }
        // Looked for on every tick, so a fatal report is tied to the step that caused it and not
        // discovered only at the end.
        if (fs::exists("ErrorLog.Htm")) {
            problem("ErrorLog.Htm appeared: a fatal report was made");
            return;
        }
        // Has to follow the loop over the boxes. When "Shift Started as Entered!" is up the record
        // is already on disk, and only note() raises shifts_ to match; checked earlier, the disk
        // would appear to hold one record too many.
        checkCounts();
        if (done_) return;
        // Tested after the boxes and the counts, so the effect of the last step is checked before
        // the run finishes.
        if (step_ >= total) {
            finish();
            return;
        }
        QMessageBox* box = activeBox();

        // In a scripted run choose() is not called, so no random numbers are drawn and the seed
        // has no influence.
        const Action a = scripted ? plan_.script[static_cast<std::size_t>(step_)] : choose(box);
        // Counted before the action is performed. A click that opens a modal box returns only when
        // the box closes, and the ticks that answer the box run in the meantime. If step_ still
        // held 5 then, the nested tick would play script entry 5 a second time.
        ++step_;
        std::printf("step %d: %s\n", step_, describe(a).c_str());
        // Flushed at every step because the process ends without the usual stdio cleanup, or may
        // crash. Unflushed lines would be missing from exactly the log that explains the failure.
        std::fflush(stdout);
        // choose() only returns Answer while a box is up, so this catches scripts, for instance a
        // shortened one whose Answer step was cut out.
        if (box != nullptr && a.act != Act::Answer) {
            problem("step " + std::to_string(step_) + " acts behind a modal box");
            return;
        }
        if (!perform(a)) problem("step " + std::to_string(step_) + ": its target is not on screen");
    }

    static QMessageBox* activeBox() {
        QWidget* modal = QApplication::activeModalWidget();
        // qobject_cast gives null both when nothing is modal and when the modal widget is some
        // other kind of window, so callers need only the one null test.
        auto* box = qobject_cast<QMessageBox*>(modal);
        return box != nullptr && box->isVisible() ? box : nullptr;
    }

    // A box has just come up: what it says accounts for records.
    void note(QMessageBox* box) {
        const std::string text = ss(box->text());
        const std::string title = ss(box->windowTitle());
        std::printf("  box [%s] %s\n", title.c_str(), text.c_str());
        // Does not go through problem(): that would call finish(), write a result file and close
        // the main window. Here the result file stays absent, so the parent reports the problem
        // text and also that the run did not finish.
        if (title == "Program Error") {
            std::ofstream(kProblemFile, std::ios::app)
                << "fatal report at step " << step_ << ":\n" << text << "\n";
            done_ = true;
            // Answered at once: the reporter then ends the process with exit code 0.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
            return;
        }
        // Checked before the counts are touched, so an unknown message cannot change the model.
        if (!isKnownBox(text)) {
            problem("step " + std::to_string(step_) + ": unexpected box [" + title + "] " + text);
            return;
        }
        // Captures the number of shifts and the path of the copy. The path group is greedy and
        // must leave one final full stop over, so "kept in a/b.dbf." yields "a/b.dbf" with its
        // extension intact.
        static const std::regex cleared(
            R"(The shift table is cleared for the next pay period\.\nA copy of its (\d+) shifts? is kept in (.*)\.)");
        std::smatch m;
        // Only messages that add or remove records have a count to change. Ending a shift, editing
        // a cell or deleting in the browser has no branch here, so after those steps checkCounts()
        // demands an unchanged number of shift records.
        if (text == "Shift Started as Entered!") {
            ++shifts_;
        } else if (text == "Employee Added!") {
            ++employees_;
            // Read from the form while the box is still up. The new name joins the pool, so later
            // steps can start and end shifts under an employee this run created.
            rememberName("personnel", "eName");
        } else if (text == "Employee Record Changed!!") {
            rememberName("personnel", "eName");
        } else if (text == "Employee Record Deleted!!") {
            // The employee model expects the file itself to shrink by a record, since
            // checkCounts() goes by the size of the file and not by deletion marks.
            --employees_;
        } else if (std::regex_match(text, m, cleared)) {
            const std::int64_t copied = std::stoll(m[1].str());
            const std::string path = m[2].str();
            if (copied != shifts_)
                problem("the clear copied " + std::to_string(copied) + " shifts, the model has " +
                        std::to_string(shifts_));
            // snapshot_ was taken in perform() just before Yes was clicked. Only the record area
            // is compared, so a header that differs between table and copy does not matter.
            if (recordBytesOf(path) != snapshot_)
                problem("archive copy " + path + " differs from the table it was taken from");
            // Kept for finish(), which passes the list to the parent so that each copy can be
            // opened and counted there.
            archives_.push_back({path, copied});
            shifts_ = 0;
        }
    }

    void checkCounts() {
        const std::int64_t e = test::recordsBySize("employee.dbf");
        const std::int64_t s = test::recordsBySize("shiftrecord.dbf");
        // Strict equality on both tables at every tick: a record written without its message and a
        // message shown without its record both end the run within a step or so of the cause.
        if (e != employees_ || s != shifts_)
            problem("after step " + std::to_string(step_) + " the disk holds " +
                    std::to_string(e) + " employees and " + std::to_string(s) +
                    " shifts; the boxes account for " + std::to_string(employees_) + " and " +
                    std::to_string(shifts_));
    }

    void problem(const std::string& what) {
        std::printf("PROBLEM: %s\n", what.c_str());
        std::fflush(stdout);
        // Opened for appending, so a later problem, such as a second mismatch found in the same
        // note(), does not overwrite the first. The parent fails the test if this file exists at
        // all.
        std::ofstream(kProblemFile, std::ios::app) << what << "\n";
        finish();
    }

    // Leaves the counts for the parent and closes the main window, which closes every table
    // and ends the process.
    void finish() {
        // problem() can be reached more than once in a tick. The result is written and the main
        // window closed on the first call only.
        if (done_) return;
        done_ = true;
        {
            // The inner block is there to destroy the stream, which flushes and closes the file.
            // The process ends without unwinding this function, so text still buffered at
            // closeMain() would be lost.
            std::ofstream out(kResultFile);
            out << "steps " << step_ << "\nemployees " << employees_ << "\nshifts " << shifts_
                << "\n";
            // The count comes before the path, so the parent can split at the first blank and a
            // path containing blanks survives.
            for (const auto& [path, count] : archives_) out << "archive " << count << " " << path
                                                             << "\n";
        }
        // A box still up is answered first, as the person would before closing.
        if (QMessageBox* box = activeBox()) {
            // Queued before the box is answered: the code that opened the box is still waiting
            // further down the call stack, and this tick has to return before it can go on. The
            // timer then closes the main window from the event loop.
            QTimer::singleShot(0, [] { closeMain(); });
            // The escape button is the refusing or only button by Qt's own rules, No for a plain
            // Yes and No question, so answering should not start a command that changes the counts
            // just written. Without such a button the box is closed directly.
            if (QAbstractButton* b = box->escapeButton()) b->click();
            else box->done(0);
            return;
        }
        closeMain();
    }

    static void closeMain() {
        QWidget* main = test::findWindow("Main");
        // Codes 3 and 4 separate "no main window" from "close() came back" in the parent's failure
        // message. Both fail the run, since runPlan() accepts exit code 0 only.
        if (main == nullptr) std::_Exit(3);
        main->close();
        std::_Exit(4);  // closing the main window ends the process before this
    }

    // ---- Choosing ----

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Draws from the same generator as the other helpers, so adding or removing a single call
    // shifts every later choice of a seed.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    template <class T>
    const T& any(const std::vector<T>& v) {
        // The vector must not be empty, because pick(0) would ask for a number between 0 and -1.
        // The result refers into the vector, so it has to be copied before names_ can grow or a
        // temporary list goes away; the callers return it as a string by value or use it at once.
        return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
    }
    // Index by weights.
    int weighted(const std::vector<double>& w) {
        // Weights are relative and need not add up to 100. With {40, 6, 45, 9} index 0 comes up in
        // 40 of 100 draws, and with {2, 3} in two of five.
        return std::discrete_distribution<int>(w.begin(), w.end())(rng_);
    }

    Action choose(QMessageBox* box) {
        if (box != nullptr) {
            // Clearing the period is answered Yes less often, so shifts pile up for the browser,
            // END SHIFT and the payroll list to work on.
            const double yes = box->windowTitle() == "Clear Payroll" ? 0.3 : 0.6;
            // The presence of a Yes button decides what counts as a question; any other box is
            // answered with OK. Should it have no OK button either, perform() returns false and
            // the step is reported.
            if (box->button(QMessageBox::Yes) != nullptr)
                return {Act::Answer, "", chance(yes) ? "Yes" : "No", ""};
            return {Act::Answer, "", "OK", ""};
        }
        std::vector<std::string> open;
        std::vector<double> weights;
        for (const std::string& w : kWindows) {
            // Only windows that are open now compete. With the main window and the browser open
            // the weights are 2 and 3, so the browser gets three steps in five.
            if (test::findWindow(qs(w)) == nullptr) continue;
            open.push_back(w);
            weights.push_back(w == "Main" ? 2.0 : 3.0);
        }
        // With no window at all this action cannot find its target, so tick() reports the
        // situation as a problem instead of idling until the timeout.
        if (open.empty()) return {Act::Close, "Main", "", ""};
        const std::string w = open[static_cast<std::size_t>(weighted(weights))];
        if (w == "Main") return chooseMain();
        // The name box is "eName" in this window but "ename" in the next one, which is why its
        // name is passed along.
        if (w == "startscr") return chooseShift(w, "eName");
        if (w == "endscr") return chooseShift(w, "ename");
        if (w == "personnel") return choosePersonnel();
        return chooseBrowser();
    }

    Action chooseMain() {
        // Days 1 to 28 exist in every month, so a random pick is never clamped by perform().
        if (chance(0.03)) return {Act::PickDate, "Main", "MonthCal_1", "", pick(28) + 1};
        static const std::vector<std::string> buttons = {"Button_4", "Button_2", "Button_3",
                                                         "Button_5"};
        return {Act::Click, "Main", buttons[static_cast<std::size_t>(weighted({35, 25, 20, 20}))],
                ""};
    }

    Action chooseShift(const std::string& w, const std::string& box) {
        switch (weighted({40, 6, 45, 9})) {
            // Four times in ten a name from the pool is typed as it stands; otherwise nameText()
            // decides, which itself returns an exact name 30 times in 100. Together about 58% of
            // these entries are exact names, enough for shifts to really start and end.
            case 0: return {Act::Type, w, box, chance(0.4) ? any(names_) : nameText()};
            case 1: return {Act::Append, w, box, nameText()};
            case 2: return {Act::Click, w, "Button_1", ""};
            default: return {Act::Close, w, "", ""};
        }
    }

    Action choosePersonnel() {
        static const std::vector<std::string> boxes = {
            "eName",    "eAddress", "eCity",   "eProvince", "ePostal",
            "eCountry", "ePhone1",  "ePhone2", "eEmail",    "ePayrate"};
        switch (weighted({22, 10, 4, 4, 8, 8, 5, 4, 2, 3})) {
            case 0: return {Act::Type, "personnel", "eName", nameText()};
            case 1: return {Act::Type, "personnel", "ePayrate", payText()};
            case 2: {
                const std::string& b = any(boxes);
                // The pay rate box gets pay texts when it is drawn here, while the Append case
                // below puts general text into any box, that one included.
                return {Act::Type, "personnel", b, b == "ePayrate" ? payText() : anyText()};
            }
            case 3: return {Act::Append, "personnel", any(boxes), anyText()};
            case 4: return {Act::Click, "personnel", "Button_1", ""};
            case 5: return {Act::Click, "personnel", "Button_2", ""};
            case 6: return {Act::Click, "personnel", "Button_3", ""};
            case 7: return {Act::Click, "personnel", "Button_4", ""};
            case 8: return {Act::Click, "personnel", "Button_5", ""};
            default: return chance(0.5) ? Action{Act::Click, "personnel", "Button_6", ""}
                                        : Action{Act::Close, "personnel", "", ""};
        }
    }

    Action chooseBrowser() {
        QTableView* view = browser();
        const int rows = view != nullptr ? view->model()->rowCount() : 0;
        // An open cell editor changes what a person would do next, so it gets its own set of
        // choices first.
        if (view != nullptr && editor(view) != nullptr) {
            switch (weighted({45, 35, 12, 8})) {
                // The column of the current cell selects the kind of text, so a date cell mostly
                // receives dates and near-dates.
                case 0: return {Act::EditText, "workrecscr", "editor",
                                cellText(view->currentIndex().column())};
                case 1: return {Act::Key, "workrecscr", "editor", "Return"};
                case 2: return {Act::Key, "workrecscr", "editor", "Escape"};
                // In 8 of 100 cases the general choices below are used with the editor still open,
                // so clicking elsewhere, pressing a button or closing the window meets an
                // unfinished edit.
                default: break;  // anything else, the editor still open
            }
        }
        // pick() needs at least one row. For an empty list row 0 is passed on, and perform()
        // treats the click as doing nothing.
        const int row = rows > 0 ? pick(rows) : 0;
        // Columns 0 to 4, the same range cellText() tells apart.
        const int column = pick(5);
        switch (weighted({18, 12, 12, 8, 3, 8, 4, 4, 4})) {
            case 0: return {Act::Select, "workrecscr", "Browse_1", "", row, column};
            case 1: return {Act::Key, "workrecscr", "Browse_1", "Delete"};
            case 2: return {Act::DoubleClick, "workrecscr", "Browse_1", "", row, column};
            case 3: return {Act::Key, "workrecscr", "Browse_1", "Return"};
            case 4: return {Act::Key, "workrecscr", "Browse_1", "PageDown"};
            case 5: return {Act::Click, "workrecscr", "Button_1", ""};
            case 6: return {Act::Click, "workrecscr", "Button_3", ""};
            case 7: return {Act::Click, "workrecscr", "Button_2", ""};
            default: return {Act::Close, "workrecscr", "", ""};
        }
    }

    // ---- Texts a person types ----

    std::string longText(int length) {
        static const std::vector<std::string> pieces = {"a", "Z", " ", "7", "é", "ß", "Ω",
                                                        "中", "-", ".", "ü", "x"};
        std::string s;
        // The length counts characters, not bytes. The twelve pieces take one to three bytes each
        // in UTF-8, 1.5 on average, so 255 characters come to roughly 380 bytes and limits on
        // characters and on bytes are reached at different points.
        for (int i = 0; i < length; ++i) s += any(pieces);
        return s;
    }

    // Cut after `chars` characters, never inside one.
    static std::string prefixOf(const std::string& s, int chars) {
        // Cut as UTF-16, where the first three characters of "Zoë Ångström" are "Zoë"; cutting the
        // UTF-8 string after three bytes would split the "ë".
        const QString q = qs(s);
        return ss(q.left(chars));
    }

    std::string nameText() {
        const std::string& name = any(names_);
        const int chars = static_cast<int>(qs(name).size());
        // The weights add up to 100, so each one reads as a percentage. Most cases are near misses
        // of a real name: a prefix, trailing or leading blanks, lower case.
        switch (weighted({30, 16, 8, 4, 4, 6, 5, 4, 4, 3, 8, 8})) {
            case 0: return name;
            // Gives 1 to all characters of the name, so the full name can come out too. The max()
            // keeps pick() within its precondition for an empty name.
            case 1: return prefixOf(name, 1 + pick(std::max(1, chars)));
            case 2: return name + std::string(1 + pick(3), ' ');
            case 3: return " " + name;
            case 4: return ss(qs(name).toLower());
            case 5: return "";
            case 6: return std::string(1 + pick(4), ' ');
            case 7: return longText(255);
            // 29 to 34 characters, starting at the length of the longest name makeTables() stores.
            case 8: return longText(29 + pick(6));
            case 9: return longText(300);
            case 10: return any(std::vector<std::string>{"Zoë", "Ærø", "Łódź", "Ωmega", "東京",
                                                         "Ann", "bob", "X"});
            default: return std::to_string(pick(100000)) + (chance(0.5) ? "-" : "+");
        }
    }

    std::string payText() {
        // Mixes plain rates with empty text, lone signs, too many decimals, doubled points, a
        // decimal comma, an exponent, non-ASCII digits and values of growing size, so both the
        // refusal for a large rate and the handling of unreadable numbers come up.
        static const std::vector<std::string> rates = {
            "12.50", "-5.5", "0", "", "-", ".", "99999.99", "9999.99", "10000", "1234.567",
            "abc12", "1e3", "--7", "7..5", "-0.005", "0.005", " 15 ", "+3", "12,50", "١٢"};
        // Up to 999999.999. The fraction is not padded, so 123 and 7 give "123.7" and not
        // "123.007".
        if (chance(0.2)) return std::to_string(pick(1000000)) + "." + std::to_string(pick(1000));
        return any(rates);
    }

    std::string anyText() {
        switch (weighted({5, 2, 1, 1, 1})) {
            case 0: return any(std::vector<std::string>{"12 Main St", "Québec", "ON", "K1A 0B1",
                                                        "Canada", "555-0100", "a@b.c", ""});
            case 1: return longText(1 + pick(40));
            case 2: return longText(255);
            case 3: return std::string(1 + pick(5), ' ');
            default: return nameText();
        }
    }

    std::string cellText(int column) {
        switch (column) {
            case 0: return nameText();
            // Real dates stand beside impossible ones: 02/29/24 falls in a leap year, while
            // 02/30/24 and 13/01/16 do not exist.
            case 1: return any(std::vector<std::string>{"01/15/16", "12/31/99", "02/29/24",
                                                        "02/30/24", "13/01/16", "", "abc",
                                                        "1/2/3", "  /  /  ", "07/04/76"});
            case 2:
            case 3: return any(std::vector<std::string>{"09:00:00", "17:30:00", "17:30", "",
                                                        "xx:yy", "25:61:00", "23:59:59",
                                                        "00:00:00", longText(40)});
            // Column 4, and also -1, which is the column of the view's current index when no cell
            // is current.
            default: return any(std::vector<std::string>{"8.5", "0", "-1", "99.99", "100",
                                                         "abc", "", "1.234", "-99.9",
                                                         "12345678901234567890", " 7 "});
        }
    }

    void rememberName(const std::string& window, const std::string& control) {
        auto* e = test::findControl<QLineEdit>(test::findWindow(qs(window)), qs(control));
        if (e == nullptr) return;
        const std::string name = ss(e->text());
        // Empty names and repeats are left out, so the pool never offers a blank as a known name.
        // The limit of 60 keeps the starting names from being drowned out in a long soak.
        if (!name.empty() && std::find(names_.begin(), names_.end(), name) == names_.end() &&
            names_.size() < 60)
            names_.push_back(name);
    }

    // ---- Doing ----

    static QTableView* browser() {
        // Looked up anew at each use: the browser window can close between two steps, and a stored
        // pointer would then dangle.
        return test::findControl<QTableView>(test::findWindow("workrecscr"), "Browse_1");
    }
    static QLineEdit* editor(QTableView* view) {
        for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>()) {
            // Qt places cell editors inside the viewport and deletes a closed one later, from the
            // event loop. Until then it is hidden but still a child, so visibility tells the open
            // editor from a finished one.
            if (e->isVisible()) return e;
        }
        return nullptr;
    }

    static void typeInto(QLineEdit* edit, const std::string& text, bool replace) {
        // Old text is removed with a real key press on the selection, as a person would do it. An
        // empty box needs no Backspace.
        if (replace && !edit->text().isEmpty()) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        // Moves the cursor to the end without selecting, so appended text neither lands in the
        // middle nor replaces a selection.
        if (!replace) edit->end(false);
        const QString t = qs(text);
        // Up to 16 characters are typed key by key. Longer text, or text with characters that need
        // two UTF-16 units, arrives in one piece as a paste would, because half a surrogate pair
        // sent as a key would not be a character.
        bool plain = t.size() <= 16;
        for (QChar c : t) plain = plain && !c.isSurrogate();
        if (!plain) {
            edit->insert(t);
            return;
        }
        // One key press per character, with the character as the key's text (QTest's own
        // key clicks know only ASCII).
        for (QChar c : t) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            // sendEvent() delivers at once, so each character has been handled before the next one
            // is sent and their order is kept.
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &release);
        }
    }

    static Qt::Key keyOf(const std::string& name) {
        if (name == "Delete") return Qt::Key_Delete;
        if (name == "Return") return Qt::Key_Return;
        if (name == "Escape") return Qt::Key_Escape;
        // Every other name ends up here, so a misspelt key in a script is played as PageDown.
        return Qt::Key_PageDown;
    }

    // False means the target is not on screen and makes tick() report the step; an action that has
    // no effect, such as clicking in an empty list, still returns true. Any action may run a
    // nested event loop, so the windows and boxes looked up here may be gone by the time it
    // returns.
    bool perform(const Action& a) {
        if (a.act == Act::Answer) {
            QMessageBox* box = activeBox();
            if (box == nullptr) return false;
            const QMessageBox::StandardButton which = a.control == "Yes"  ? QMessageBox::Yes
                                                      : a.control == "No" ? QMessageBox::No
                                                                          : QMessageBox::Ok;
            QAbstractButton* b = box->button(which);
            if (b == nullptr) return false;
            // What the shift table holds as Yes is pressed is what the archive copy must hold
            // (a cell editor left open commits as the question takes the focus).
            if (box->text().startsWith("Clear the shift table"))
                snapshot_ = recordBytesOf("shiftrecord.dbf");
            // May run the whole command, later boxes and ticks included, before it returns.
            // Whatever is needed from this box has to be read beforehand, and it is not touched
            // afterwards.
            b->click();
            return true;
        }
        QWidget* window = test::findWindow(qs(a.window));
        if (window == nullptr) return false;
        switch (a.act) {
            case Act::Click: {
                auto* b = test::findControl<QPushButton>(window, qs(a.control));
                if (b == nullptr) return false;
                // QAbstractButton::click() ignores a disabled button, and the step then counts as
                // done, just as a person's click would have no effect.
                b->click();
                return true;
            }
            case Act::Type:
            case Act::Append: {
                auto* e = test::findControl<QLineEdit>(window, qs(a.control));
                if (e == nullptr) return false;
                typeInto(e, a.text, a.act == Act::Type);
                return true;
            }
            case Act::Close:
                window->close();
                return true;
            case Act::PickDate: {
                auto* c = test::findControl<QCalendarWidget>(window, qs(a.control));
                if (c == nullptr) return false;
                const QDate d = c->selectedDate();
                // A scripted day past the end of the month is brought back to its last day: 31
                // becomes 29 in February 2024. An invalid QDate would be ignored by the calendar.
                c->setSelectedDate(QDate(d.year(), d.month(), std::min(a.row, d.daysInMonth())));
                return true;
            }
            default:
                break;
        }
        QTableView* view = browser();
        if (view == nullptr) return false;
        // Counted again here and not taken from choose(), since a scripted step never went through
        // it. Row 9 in a table of four rows becomes row 3.
        const int rows = view->model()->rowCount();
        const QModelIndex index = rows > 0 ? view->model()->index(std::min(a.row, rows - 1),
                                                                  a.column)
                                           : QModelIndex();
        switch (a.act) {
            case Act::Select:
                if (!index.isValid()) return true;  // clicking an empty list does nothing
                // visualRect() works in viewport coordinates, so a row scrolled out of view would
                // give a point outside the viewport. Scrolling first puts the click on the cell.
                view->scrollTo(index);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                                  view->visualRect(index).center());
                return true;
            case Act::DoubleClick:
                if (!index.isValid()) return true;
                view->scrollTo(index);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                                   view->visualRect(index).center());
                return true;
            case Act::Key: {
                QWidget* target = view;
                if (a.control == "editor") {
                    // The key goes to the editor itself, so Return and Escape act on the edit and
                    // not on the table behind it.
                    target = editor(view);
                    if (target == nullptr) return false;
                }
                QTest::keyClick(target, keyOf(a.text));
                return true;
            }
            case Act::EditText: {
                QLineEdit* e = editor(view);
                if (e == nullptr) return false;
                // Replaces the content but does not commit it. A later Return, Escape or loss of
                // focus decides what becomes of the edit.
                e->selectAll();
                e->insert(qs(a.text));
                return true;
            }
            default:
                return false;
        }
    }

    // The stored records of a table file, for comparing a table with its archive copy.
    static std::string recordBytesOf(const std::string& path) {
        const std::string all = test::readFile(path);
        const std::int64_t n = test::recordsBySize(path);
        // Twelve bytes are needed to read the two lengths below. The marker includes the path, so
        // an unreadable table and an unreadable copy still compare as different.
        if (all.size() < 12 || n < 0) return "<unreadable " + path + ">";
        // The dBASE header stores its own length in bytes 8 and 9 and the record length in bytes
        // 10 and 11, low byte first: 0x21 0x01 means 0x0121, or 289. The casts keep bytes from
        // 0x80 up from being sign-extended.
        const std::size_t hl = static_cast<unsigned char>(all[8]) |
                               static_cast<unsigned char>(all[9]) << 8;
        const std::size_t rl = static_cast<unsigned char>(all[10]) |
                               static_cast<unsigned char>(all[11]) << 8;
        // Starts after the header and takes exactly n records, so an end-of-file byte after them
        // is left out. Each record's leading deletion flag is included and has to agree as well.
        return all.substr(hl, static_cast<std::size_t>(n) * rl);
    }

    // Must stay declared before rng_: members are initialised in this order, and the generator
    // takes its seed from plan_.
    Plan plan_;
    std::mt19937 rng_;
    std::vector<std::string> names_;
    std::int64_t employees_;
    std::int64_t shifts_;
    std::vector<std::pair<std::string, std::int64_t>> archives_;
    // Record bytes of the shift table at the latest answer to the clear question, compared in
    // note() when the program names its archive copy.
    std::string snapshot_;
    // Number of actions begun, not completed: while a box is open, the action that opened it is
    // counted but has not returned.
    int step_ = 0;
    // Set once, by finish() or on a fatal report, and never cleared.
    bool done_ = false;
};

// ---- The parent's side ------------------------------------------------------------------

struct StartingTables {
    std::vector<std::string> names;
    std::int64_t employees = 0;
    std::int64_t shifts = 0;
};

// Employees whose names start alike, differ in case only, hold multi-byte characters or fill
// the whole field; shifts open, ended and marked deleted.
StartingTables makeTables() {
    FixedClock clock{{2026, 3, 16, 9, 0, 0}};
    ThrowingFailureHandler failures;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(createTableFile("employee.dbf", employeeStructure(), clock), 0);
    EXPECT_EQ(createTableFile("shiftrecord.dbf", shiftStructure(), clock), 0);
    StartingTables t;
    t.names = {"Ann Archer", "Anne Bell",   "Zoë Ångström", "李小龍",
               "Bob",        "bob",         "Maximilian Alexander Worthing"};
    Engine e(clock, failures);
    EXPECT_TRUE(e.open("employee.dbf"));
    // In hundredths: 1250 with two decimals is 12.50. Each employee gets 1.75 more than the one
    // before, so the seventh has 23.00 and no two rates are equal.
    int rate = 1250;
    for (const std::string& n : t.names) {
        e.appendBlank();
        e.write("NAME", n);
        e.write("CITY", std::string("Ottawa"));
        e.write("PAYRATE", Decimal(rate, 2));
        rate += 175;
    }
    t.employees = e.recCount();
    e.close();
    EXPECT_TRUE(e.open("shiftrecord.dbf"));
    const struct {
        const char* name;
        const char* start;
        const char* end;
        // "Anne" is open although the employee is called "Anne Bell", so exact and partial name
        // matches give different results. The 22:10 to 06:40 shift crosses midnight and, like
        // 09:00 to 17:30, lasts the 8.50 hours written below.
        bool done;
        bool deleted;
    } shifts[] = {{"Ann Archer", "09:00:00", "17:30:00", true, false},
                  {"Bob", "08:00:00", "", false, false},
                  {"Zoë", "22:10:00", "06:40:00", true, true},
                  {"Anne", "13:00:00", "", false, false}};
    for (const auto& s : shifts) {
        e.appendBlank();
        e.write("NAME", std::string(s.name));
        e.write("SHIFTDATE", Date{2026, 3, 15});
        e.write("START", std::string(s.start));
        e.write("END", std::string(s.end));
        e.write("DONE", s.done);
        // An open shift gets no HOURS value, just as its END is written as empty text.
        if (s.done) e.write("HOURS", Decimal(850, 2));
        if (s.deleted) e.markDeleted();
    }
    // Has to include the record marked deleted, because checkCounts() compares this number with a
    // count taken from the file size.
    t.shifts = e.recCount();
    e.close();
    return t;
}

std::map<std::string, std::string> readResult() {
    std::map<std::string, std::string> r;
    std::ifstream in(kResultFile);
    std::string key, rest;
    int archive = 0;
    // Stops at the end of the file, or at once if the file does not exist. The empty map that
    // results is how runPlan() recognises a run that never finished.
    while (in >> key && std::getline(in, rest)) {
        rest.erase(0, rest.find_first_not_of(' '));
        // Archive lines are numbered, since equal keys in the map would overwrite one another. The
        // first "archive 4 a/b.dbf" is stored as key "archive0" with the value "4 a/b.dbf".
        r[key == "archive" ? "archive" + std::to_string(archive++) : key] = rest;
    }
    return r;
}

std::string lastLines(const std::string& text, int n) {
    std::size_t at = text.size();
    // Searches for n + 1 line ends, because the text normally finishes with one. For "a\nb\n" and
    // n = 1 it finds the last newline, then the one after "a", and returns "b\n". A text with too
    // few lines is returned whole.
    for (int i = 0; i <= n && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The engine and python3-dbfread read `path` alike, with `records` records.
void expectTableReads(const std::string& path, std::int64_t records) {
    FixedClock clock;
    ThrowingFailureHandler failures;
    Engine e(clock, failures);
    // ASSERT leaves only this function, so the caller still goes on to check its other tables.
    ASSERT_TRUE(e.open(path)) << path;
    EXPECT_EQ(e.recCount(), records) << path;
    const std::string ours = test::engineDump(e);
    // Closed before the second reader opens the file, so the two do not hold it at the same time.
    e.close();
    EXPECT_EQ(test::dbfreadDump(path), ours) << path;
}

// Runs one plan in a child process and checks what it left. Returns the steps run.
int runPlan(const Plan& plan) {
    test::TempDir dir;
    const StartingTables start = makeTables();
    // Grows with the run: 2,000 steps are allowed 60 + 80 = 140 seconds, and 100,000 steps 4,060
    // seconds.
    const auto timeout = std::chrono::seconds(60) + std::chrono::milliseconds(40) * plan.steps;
    const test::ChildResult child = test::runInChild(
        [&] {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // The offscreen platform's notes on every window shown would drown the step log.
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
                if (type == QtDebugMsg || m.contains("This plugin does not support")) return;
                std::fprintf(stderr, "qt: %s\n", qPrintable(m));
                if (type == QtFatalMsg) std::abort();
            });
            // The QApplication picks its platform as it is created, so the environment variable
            // and the message handler must be set before this call.
            test::ensureApp();
            runTimeClock([&](Program&) {
                // Lives until the process ends; the program ends with _exit.
                auto* user = new RandomUser(plan, start.names, start.employees, start.shifts);
                user->start();
            });
        },
        timeout);
    // QTC_RANDOM_VERBOSE=1 shows every step of a run that passes too.
    if (std::getenv("QTC_RANDOM_VERBOSE") != nullptr) std::printf("%s", child.output.c_str());
    // Added to the failures of the child run, so the report alone holds the seed and step count
    // needed to repeat it.
    const std::string context = "seed " + std::to_string(plan.seed) + ", " +
                                std::to_string(plan.steps) + " steps; last steps:\n" +
                                lastLines(child.output, 60);
    EXPECT_TRUE(child.exited && child.exitCode == 0)
        << (child.timedOut ? "timed out" : child.exited ? "exit " + std::to_string(child.exitCode)
                                                        : "signal " + std::to_string(child.signal))
        << "\n" << context;
    EXPECT_FALSE(fs::exists("ErrorLog.Htm")) << test::readFile("ErrorLog.Htm") << context;
    EXPECT_FALSE(fs::exists(kProblemFile)) << test::readFile(kProblemFile) << context;
    const auto result = readResult();
    EXPECT_TRUE(result.count("steps")) << "the run did not finish\n" << context;
    // Without a result file there are no counts to compare, and result.at() below would throw. The
    // 0 also fails the caller's comparison with the planned steps.
    if (!result.count("steps")) return 0;

    expectTableReads("employee.dbf", std::stoll(result.at("employees")));
    expectTableReads("shiftrecord.dbf", std::stoll(result.at("shifts")));
    // Exists only if the run produced it. The model keeps no count for this table, so the expected
    // number comes from its own file size, and the check is that both readers agree with it.
    if (fs::exists("sortedshiftrecord.dbf"))
        expectTableReads("sortedshiftrecord.dbf", test::recordsBySize("sortedshiftrecord.dbf"));
    int copies = 0;
    for (const auto& [key, value] : result) {
        if (key.rfind("archive", 0) != 0) continue;
        // The first blank ends the count, and everything after it is the path.
        const auto blank = value.find(' ');
        // Read under a name the engine takes as an alias; whether the copy opens under its own
        // name is the ClearArchive case in killed_write_test.
        const std::string legal = "archived" + std::to_string(++copies) + ".dbf";
        fs::copy_file(value.substr(blank + 1), legal);
        expectTableReads(legal, std::stoll(value.substr(0, blank)));
    }
    std::printf("%s; %d archive copies\n", test::readFile(kResultFile).c_str(), copies);
    // Smaller than the plan if a problem ended the run early.
    return std::stoi(result.at("steps"));
}

// ---- The runs ---------------------------------------------------------------------------

class RandomUse : public ::testing::TestWithParam<unsigned> {};

// Five fixed seeds of 2,000 steps each: 10,000 steps on every test run.
TEST_P(RandomUse, FixedSeed) {
    Plan plan;
    plan.seed = GetParam();
    plan.steps = 2000;
    std::printf("random use: seed %u, %d steps\n", plan.seed, plan.steps);
    // Guards against a run that ends cleanly but too soon, which the exit code alone would not
    // show.
    EXPECT_EQ(runPlan(plan), plan.steps);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomUse, ::testing::Values(11u, 2026u, 31337u, 4242u, 777u));

// On demand: QTC_SOAK_STEPS=100000 [QTC_RANDOM_SEED=n] random_use_test --gtest_filter='*Soak*'
TEST(RandomUseSoak, Soak) {
    const char* steps = std::getenv("QTC_SOAK_STEPS");
    if (steps == nullptr) GTEST_SKIP() << "set QTC_SOAK_STEPS to run the soak";
    Plan plan;
    const char* seed = std::getenv("QTC_RANDOM_SEED");
    // Without a given seed every soak takes a new path. The seed is printed before the run starts,
    // so even a run that hangs or crashes can be repeated.
    plan.seed = seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
                                : static_cast<unsigned>(std::random_device{}());
    plan.steps = std::atoi(steps);
    std::printf("random use soak: seed %u, %d steps\n", plan.seed, plan.steps);
    EXPECT_EQ(runPlan(plan), plan.steps);
}

}  // namespace
}  // namespace qtc
