// The program driver of program_driver.h: the random user that acts inside the program's event
// loop, and the parent's side that runs programs in child processes and collects what they
// leave.

#include "program_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "app/time_clock.h"
#include "personnel/employee_records.h"
#include "robust_checks.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/standard_tables.h"
#include "store/postgres/pg_store.h"
#include "support/qt_test_helpers.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"
#include "ui/toolkit.h"

namespace qtc::test {

namespace {

namespace fs = std::filesystem;

// ---- Actions ----------------------------------------------------------------------------

const char* actName(Act a) {
    // Each name is spelled as it stands in C++ source, because describe() puts it unquoted into a
    // line that has the form of one element of a scripted plan.
    switch (a) {
        case Act::Click:
            return "Act::Click";
        case Act::Type:
            return "Act::Type";
        case Act::Append:
            return "Act::Append";
        case Act::Close:
            return "Act::Close";
        case Act::Answer:
            return "Act::Answer";
        case Act::Select:
            return "Act::Select";
        case Act::Key:
            return "Act::Key";
        case Act::DoubleClick:
            return "Act::DoubleClick";
        case Act::EditText:
            return "Act::EditText";
        case Act::PickDate:
            return "Act::PickDate";
        case Act::WaitFor:
            return "Act::WaitFor";
        case Act::WaitUnlocked:
            return "Act::WaitUnlocked";
        case Act::Touch:
            return "Act::Touch";
    }
    // Reached only by a value outside the enumerators listed above.
    return "?";
}

// Writes a text as a C++ string literal. Quotes and backslashes get a backslash, control
// characters become hex escapes, and other bytes, UTF-8 among them, pass unchanged, so a name like
// Zoë stays readable in the step log.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            // A hex escape takes in every hex digit that follows it, so the literal is closed and
            // reopened right after it. A line break followed by the letter a becomes \x0a""a,
            // which the compiler joins again into the two characters meant. The six characters and
            // their terminator fit the buffer of eight.
            std::snprintf(buf, sizeof buf, "\\x%02x\"\"", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The size is passed along, so a zero byte inside the text does not end it early.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string ss(const QString& s) { return s.toStdString(); }

// ---- What a run is given and what it leaves ---------------------------------------------

// The windows the program opens, by objectName.
const std::vector<std::string> kWindows = {"Main", "startscr", "endscr", "personnel", "workrecscr"};

// Boxes the program means to show, their text as the boxes hold it.
const std::vector<std::regex>& knownBoxes() {
    // The patterns are compiled once, at the first call, since compiling this many for every box
    // would be slow. Where a pattern takes free text it uses [\s\S]*, because a plain dot does not
    // match a line break.
    static const std::vector<std::regex> known = [] {
        std::vector<std::regex> r;
        for (const char* p : {
                 R"(Shift Started as Entered!\n[\s\S]*, \d\d/\d\d/\d\d at \d\d:\d\d:\d\d)",
                 R"(Did you mean "[\s\S]*"\?)",
                 R"(No name was entered\. No shift was started\.)",
                 R"(The name "[\s\S]*" is longer than any name in the employee table can be, so it matches no employee\.\nNo shift was started\.)",
                 R"(The name "[\s\S]*" is longer than the shift table can hold\.\nNo shift was started\.)",
                 R"(No employee is named "[\s\S]*"\.\nNo shift was started\.)",
                 R"(A shift under the name "[\s\S]*" is still open: it started [\s\S]*\.\nNo new shift was started\. Please end that shift first\.)",
                 R"(Process Completed!\n[\s\S]*, \d\d/\d\d/\d\d at \d\d:\d\d:\d\d)",
                 R"(No open shift was found under the name "[\s\S]*"\.\nNo shift was ended\.)",
                 R"(The name "[\s\S]*" is longer than any name in the shift table can be, so it matches no shift\.\nNo shift was ended\.)",
                 R"(You worked this shift \d+ Hours and \d+ Minutes\.)",
                 R"(You worked this shift [\s\S]*\nThat is more than the shift table can hold, so this shift was closed with 0 hours\.\nPlease enter its hours in SHIFTS RECORDED\.)",
                 R"(Your shift since \d\d/\d\d/\d\d \d\d:\d\d:\d\d is too long to close here; the office will enter its hours\.)",
                 R"(Employee Added!)",
                 R"(Employee Record Changed!!)",
                 R"(Employee Record Deleted!!)",
                 R"(No employee record is shown, so nothing was changed\.)",
                 R"(No employee record is shown, so nothing was removed\.)",
                 R"(The pay rate [\s\S]* does not fit in the employee table; the largest pay rate it holds is [0-9.]+\.\nNothing was stored\.)",
                 R"(The pay rate [\s\S]* cannot be stored: (it is not a number|a pay rate cannot be negative|the employee table holds pay rates to \d+ decimals?)\.\nNothing was stored\.)",
                 R"(no pay rate: this employee's gross pay will be 0\.00 - store anyway\?)",
                 R"(Payroll List Generated!!(\n\d+ shifts? not paid and \d+ shifts? to check are listed at the end of the file\.)?\nThe list is in the file /[\s\S]*\.txt\.\nOpen it now\?)",
                 R"(Remove the employee "[\s\S]*" from the employee records\?\nThe shifts recorded under this name stay in the shift table; the payroll list will show them as not paid\.)",
                 R"(The payroll list was not written: the earlier list [\s\S]* could not be kept in the archive folder: [\s\S]*\.\nNothing was changed\.)",
                 R"(The shift table holds no shifts\. Nothing was cleared\.)",
                 R"(Clear the shift table for the next pay period\?\n\n\d+ shifts? will be removed(; \d+ shifts? still open (is|are) kept for the next period)?\.\nA dated copy of the removed shifts is kept in (the archive folder|the database as an archived period) first\.)",
                 R"(The shift table is cleared for the next pay period\.\nA copy of its \d+ shifts? is kept in [\s\S]*\.(\n\d+ shifts? still open (is|are) kept for the next period\.)?)",
                 R"(Every shift in the shift table is still open \(\d+ shifts?\), so there is nothing to clear\.\nNothing was changed\.)",
                 R"(The employee record \d+ is no longer in the employee records: another program removed records meanwhile\.\nNothing was stored\.)",
                 R"(The shift table was not cleared: its shifts changed since the question \(\d+ shifts? to remove and \d+ shifts? to keep now\)\.\nNothing was removed\. Clear again to see the new figures\.)",
                 R"(No name was entered\.\nNothing was stored\.)",
                 R"(An employee named "[\s\S]*" is already in the employee records; two records of one name would be paid the same shifts twice\.\nNothing was stored\.)",
                 R"(Both "[\s\S]*" and "[\s\S]*" have an open shift; moved together they would be two open shifts under one name\. End one of them first\.\nNothing was stored\.)",
                 R"(The text in the [A-Za-z0-9 ]+ box is too long: the box holds \d+ characters \(fewer with accented or other special letters\)\.\nNothing was stored\.)",
                 R"(The [A-Za-z0-9 ]+ box holds a line break, tab or other control character, which cannot be stored\.\nNothing was stored\.)",
                 R"(The name typed holds a line break, tab or other control character\.\nNo shift was (started|ended)\.)",
                 R"(A line break, tab or other control character cannot be stored\.\nThe shift keeps its old value\.)",
                 R"(\d+ shifts? in the shift table (is|are) recorded under the name "[\s\S]*"\.\nMove (it|them) to the name "[\s\S]*"\?)",
                 R"(\d+ shifts? moved to the name "[\s\S]*"\.)",
                 R"(The shifts stay under the name "[\s\S]*": the payroll list will show them as not paid\.)",
                 R"(Are you sure \?)",
                 R"(This record is marked deleted\.\nRestore it\?)",
                 R"((Close this shift of "[\s\S]*"\?|Store the new times of this shift of "[\s\S]*"\? It holds [-0-9.]+ hours now\.)\n\d\d/\d\d/\d\d from [\s\S]* to [\s\S]*\n\d+ Hours and \d+ Minutes: [0-9.]+ hours will be stored\.)",
                 R"("[\s\S]*" is not a time of day\. Type it as HH:MM or HH:MM:SS on the 24-hour clock, for example 08:30 or 16:45:00\.\nThe shift keeps its old value\.)",
                 R"(This shift overlaps the (open )?shift of "[\s\S]*\.\n(The shift keeps its old value|The shift stays marked deleted)\.)",
                 R"(Another shift of "[\s\S]*" is open: it started on [\s\S]*\. A name has one open shift at a time\.\n(The shift keeps its old value|The shift stays marked deleted)\.)",
                 R"(This shift would start on [\s\S]*, which is after now: only a shift that has started can be recorded\.\n(The shift keeps its old value|The shift stays marked deleted)\.)",
                 R"(The shift of "[\s\S]*" is still open: type its end time first, and its hours follow from its times\.\nThe shift keeps its old value\.)",
                 R"(The name "[\s\S]*" is longer than the shift table can hold\.\nThe shift keeps its old value\.)",
                 R"(A shift without a name is never paid\.\nThe shift keeps its old value\.)",
                 R"(The times give \d+ Hours and \d+ Minutes, more than the shift table can hold\.\nThe shift keeps its old value\.)",
                 R"("[\s\S]*" is not a date\. Type it as MM/DD/YY, for example 01/15/16\.\nThe shift keeps its old value\.)",
                 R"("[\s\S]*" is not a number\.\nThe shift keeps its old value\.)",
                 R"("[\s\S]*" does not fit the HOURS field, which holds at most [0-9.]+\.\nThe shift keeps its old value\.)",
                 R"(The shift table is no longer open, so nothing was changed\.)",
                 R"(This shift is no longer in the table, so nothing was changed\.)",
                 R"(The table [a-z]+\.dbf is in use by another program or cannot be opened\.\nNothing was changed\. Close it there and try again\.)",
                 // At a start after a kill that cut a clear, a move or an added shift short.
                 R"(Work on the tables was stopped part way \(the program was killed or the power failed\)\. What was found and done, so that nothing is lost or counted twice:\n[\s\S]*\nThis is recorded in the audit trail \(audit\.dbf\)\.)",
             })
            r.emplace_back(p);
        return r;
    }();
    return known;
}

bool isKnownBox(const std::string& text) {
    // The whole text must match, so a known message with an unexpected sentence before or after it
    // counts as unknown and note() reports it.
    for (const std::regex& r : knownBoxes()) {
        if (std::regex_match(text, r)) return true;
    }
    return false;
}

// ---- The random user --------------------------------------------------------------------

class RandomUser {
  public:
    // The members are initialized from plan_, not from the parameter, which has been moved from by
    // then. This needs plan_ to be declared before the others. The two counts are the model that
    // the boxes later raise and lower.
    explicit RandomUser(Plan plan)
        : plan_(std::move(plan)),
          rng_(plan_.seed),
          names_(plan_.names),
          employees_(plan_.employees),
          shifts_(plan_.shifts) {
        // any() cannot draw from an empty list, and the name texts are all built on a draw from
        // this one.
        if (names_.empty()) names_.push_back("Ann");
        // A connection of the driver's own: what it sees is what every terminal sees.
        if (!plan_.database.empty()) database_ = std::make_unique<PgStore>(plan_.database, clock_);
    }

    void start() {
        // Nothing happens until the event loop runs the timer. The callback holds a bare pointer
        // to this object, as do the later ones, so the user must live as long as the loop does.
        QTimer::singleShot(0, [this] { tick(); });
    }

  private:
    // ---- The step loop ----

    void tick() {
        // Returning before the next timer is set is what ends the chain of ticks once the run is
        // done.
        if (done_) return;
        // The next tick is due before this one acts: the action may open a window or a box
        // and only come back once it has closed, and the next steps happen meanwhile.
        const bool scripted = !plan_.script.empty();
        // A scripted wait for another process looks again every few milliseconds.
        const bool paused = scripted && step_ < static_cast<int>(plan_.script.size()) &&
                            waiting(plan_.script[static_cast<std::size_t>(step_)]);
        // With a wait pending the next look comes after 5 ms instead of at once, so that the loop
        // does not spin while another process works.
        QTimer::singleShot(paused ? 5 : 0, [this] { tick(); });
        // A script, when there is one, sets the length of the run and the plan's step count is not
        // used.
        const int total = scripted ? static_cast<int>(plan_.script.size()) : plan_.steps;
        // Every box on screen is noted once, also one left under another box (a refusal the
        // browser shows once its editor has closed can come up over a command's box).
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* b = qobject_cast<QMessageBox*>(w);
            if (b == nullptr || !b->isVisible() || b->property("qtcNoted").toBool()) continue;
            // The mark sits on the box itself, so a later box with the same text is noted again,
            // while this one is counted once however many ticks it stays up.
            b->setProperty("qtcNoted", true);
            note(b);
            // note() ends the run for a fatal report or an unknown box, and the remaining boxes
            // are then left alone.
            if (done_) return;
        }
        if (fs::exists("ErrorLog.Htm") && !sawLog_) {
            sawLog_ = true;
            problem("ErrorLog.Htm appeared: a fatal report was made");
            return;
        }
        // The order matters: the boxes were noted first, so the model already includes a record
        // whose box has just come up. Compared the other way round, a shift that was just stored
        // would look like one too many on disk.
        if (plan_.checkCounts) checkCounts();
        if (done_) return;
        // Tested only after the boxes and counts, so the effects of the last step are checked too.
        // In a plan of 3 steps it is a tick after the third step that does these checks and then
        // finishes.
        if (step_ >= total) {
            finish();
            return;
        }
        // While a command shows its progress, a person can press nothing: the program lets
        // only paints and timers through. The driver's own clicks come from a timer, so it
        // waits as a person must.
        if (progressShown()) return;
        QMessageBox* box = activeBox();
        // The step is not consumed while its wait holds. The timer set above comes back to the
        // same step.
        if (scripted && waiting(plan_.script[static_cast<std::size_t>(step_)])) return;

        const Action a = scripted ? plan_.script[static_cast<std::size_t>(step_)] : choose(box);
        // Counted before the action runs, because the action may open a box with an event loop of
        // its own. Ticks inside that loop must take the following step, not this one again.
        ++step_;
        std::printf("step %d: %s\n", step_, describe(a).c_str());
        // Flushed before the action, so that the log names the step even when the program dies in
        // it.
        std::fflush(stdout);
        // Only a script can get here, since choose() always answers a box that is up. Waits and
        // touches are refused as well: a script has to answer the box before it does anything
        // else.
        if (box != nullptr && a.act != Act::Answer) {
            problem("step " + std::to_string(step_) + " acts behind a modal box");
            return;
        }
        if (!perform(a)) problem("step " + std::to_string(step_) + ": its target is not on screen");
    }

    // The tag keeps the files of programs that run side by side apart. The names are relative to
    // the current directory, and collect() reads the same ones.
    std::string file(const char* what) const { return plan_.tag + "-" + what + ".txt"; }

    // Turns each line break into a backslash and an n, so that one box takes one line of the boxes
    // file. collect() turns them back.
    static std::string oneLine(std::string text) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
            text.replace(at, 1, "\\n");
        return text;
    }

    // A scripted wait for another process: true while it holds, the step then not yet done.
    bool waiting(const Action& a) {
        // The file named in the step is the signal. Its content does not matter, only that it
        // exists.
        if (a.act == Act::WaitFor && !fs::exists(a.text)) return true;
        if (a.act == Act::WaitUnlocked) {
            // The file is opened but not created. One that cannot be opened counts as not locked,
            // so the wait is then over.
            const int fd = ::open(a.text.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0) {
                // The lock is tried without blocking, because a blocked event loop would also stop
                // the program under test. A flock lock belongs to the open file and not to the
                // process, so this separate open also meets a lock taken through another open in
                // this same process.
                const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                ::close(fd);  // releases the lock again
                if (held) return true;
            }
        }
        return false;
    }

    // A progress dialog is not a QMessageBox, so activeBox() does not find it and the widgets on
    // screen have to be searched.
    static bool progressShown() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QProgressDialog*>(w) != nullptr && w->isVisible()) return true;
        }
        return false;
    }

    static QMessageBox* activeBox() {
        QWidget* modal = QApplication::activeModalWidget();
        // Only the modal window now in front counts. With one box over another this is the upper
        // one, the only one a person could answer, and the lower one gets its turn once that is
        // closed.
        auto* box = qobject_cast<QMessageBox*>(modal);
        return box != nullptr && box->isVisible() ? box : nullptr;
    }

    // A box has just come up: what it says accounts for records.
    void note(QMessageBox* box) {
        const std::string text = ss(box->text());
        const std::string title = ss(box->windowTitle());
        std::printf("  box [%s] %s\n", title.c_str(), text.c_str());
        // Opened for appending and closed again at once, so the boxes seen so far are in the file
        // even if the process is killed later.
        std::ofstream(file("boxes"), std::ios::app)
            << "[" << title << "] " << oneLine(text) << "\n";
        if (title == "Program Error") {
            // The text goes to its file before the click, which does not come back. The result
            // file is not written on this path, so collect() leaves the run as not finished.
            std::ofstream(file("fatal")) << text;
            done_ = true;
            // Answered at once: the reporter then ends the process with exit code 0.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
            return;
        }
        if (!isKnownBox(text)) {
            problem("step " + std::to_string(step_) + ": unexpected box [" + title + "] " + text);
            return;
        }
        // The groups are the number of copied shifts, the path of the copy and, if that sentence
        // is there, the number of open shifts kept. The path group stops at the line's end and
        // leaves out the closing period: "A copy of its 3 shifts is kept in a/b.dbf." gives 3 and
        // a/b.dbf.
        static const std::regex cleared(
            R"(The shift table is cleared for the next pay period\.\nA copy of its (\d+) shifts? is kept in (.*)\.(?:\n(\d+) shifts? still open (?:is|are) kept for the next period\.)?)");
        std::smatch m;
        if (text.starts_with("Shift Started as Entered!\n")) {
            // The model moves only when a box announces a stored record. A record written without
            // its box, or a box without its record, therefore shows up as a difference in
            // checkCounts().
            ++shifts_;
            if (plan_.checkCounts) checkStartedShift(text);
        } else if (text == "Employee Added!") {
            ++employees_;
            // The name is taken while the box is still up, when the personnel window still shows
            // what was stored.
            rememberName("personnel", "eName");
            if (plan_.checkCounts) checkStoredEmployee(true);
        } else if (text == "Employee Record Changed!!") {
            rememberName("personnel", "eName");
            if (plan_.checkCounts) checkStoredEmployee(false);
        } else if (text == "Employee Record Deleted!!") {
            --employees_;
        } else if (std::regex_match(text, m, cleared)) {
            const std::int64_t copied = std::stoll(m[1].str());
            const std::string path = m[2].str();
            // Open shifts stay in the table; the copy holds the others.
            const std::int64_t kept = m[3].matched ? std::stoll(m[3].str()) : 0;
            // Copied and kept shifts together must be all the shifts there were. With 5 in the
            // model, of which 2 are open, a clear has to report 3 copied and 2 kept.
            if (plan_.checkCounts && copied + kept != shifts_)
                problem("the clear copied " + std::to_string(copied) + " shifts and kept " +
                        std::to_string(kept) + ", the model has " + std::to_string(shifts_));
            // With nothing kept the copy is the whole table as Yes was pressed.
            if (plan_.checkCounts && kept == 0 && snapshotTaken_ &&
                recordBytesOf(path) != snapshot_)
                problem("archive copy " + path + " differs from the table it was taken from");
            archives_.push_back({path, copied});
            // The next period starts with the open shifts alone, and later count checks go on from
            // that number.
            shifts_ = kept;
        }
    }

    // ---- What the boxes say is on disk ----

    // A table file read raw (the program holds it open): its fields and stored records.
    struct RawTable {
        std::vector<FieldDesc> fields;
        std::vector<std::string> records;
        // The pointer leads into this table's own list, so it is good only while the table exists.
        // A null result means there is no such field, which the callers test for.
        const FieldDesc* field(std::string_view name) const {
            for (const FieldDesc& f : fields) {
                if (f.name == name) return &f;
            }
            return nullptr;
        }
    };

    // Reads the file's bytes directly, without the engine that wrote them, so an error shared by
    // the engine's writing and reading does not hide. Fields come from the descriptors in the
    // header, records from the bytes after it.
    static RawTable rawTable(const std::string& path) {
        RawTable t;
        const std::string all = readFile(path);
        // Too short for even the fixed part of the header. The empty table that comes back makes
        // the callers' checks fail instead of reading past the end.
        if (all.size() < 32) return t;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(all[i]); };
        // The length is stored with the low byte first: bytes 0x41 and 0x01 give 65 + 256 = 321.
        // The records start at this offset.
        const std::size_t hl = byte(8) | byte(9) << 8;
        // Starts at 1 because each record begins with a one-byte deletion mark. Fields of 30 and
        // 10 bytes thus get the offsets 1 and 31, and a record is 41 bytes long.
        std::size_t rl = 1;
        // Descriptors are 32 bytes each and end at the 0x0D byte. The two other bounds stop the
        // walk at the end of the header or of the file if that byte is missing.
        for (std::size_t at = 32; at + 32 <= hl && at < all.size() && byte(at) != 0x0D; at += 32) {
            FieldDesc f;
            // A name that fills all 11 bytes has no terminator, so the search for one is limited
            // to them.
            f.name = std::string(all.c_str() + at, strnlen(all.c_str() + at, 11));
            f.type = static_cast<FieldType>(all[at + 11]);
            // A character field uses both bytes for its width, so it can be wider than 255. For
            // other types the second byte is not part of the width, and for a numeric field it
            // holds the decimals.
            f.width =
                f.type == FieldType::Character ? byte(at + 16) | byte(at + 17) << 8 : byte(at + 16);
            f.decimals = f.type == FieldType::Numeric ? byte(at + 17) : 0;
            f.offset = static_cast<int>(rl);
            rl += static_cast<std::size_t>(f.width);
            t.fields.push_back(f);
        }
        // Only whole records are taken. What is left at the end, such as a single end-of-file
        // byte, is shorter than a record and is dropped.
        for (std::size_t at = hl; at + rl <= all.size(); at += rl)
            t.records.push_back(all.substr(at, rl));
        return t;
    }

    // The bytes the engine stores for a typed text: cut to the width, never inside a
    // character, and padded with blanks.
    static std::string storedText(const std::string& text, int width) {
        // If the cut would fall inside a UTF-8 character it moves back to that character's first
        // byte. "Zoë" is four bytes; at a width of 3 the fourth byte continues the ë, so the cut
        // moves to 2 and the result is "Zo" and one blank.
        std::size_t end = std::min(text.size(), static_cast<std::size_t>(width));
        if (end < text.size()) {
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        }
        return text.substr(0, end) + std::string(static_cast<std::size_t>(width) - end, ' ');
    }

    // The personnel boxes as the record they were stored into.
    std::string expectedEmployee(const RawTable& t, std::string* differs) {
        // Builds the record the boxes should have produced. It begins with a blank for "not
        // deleted" and question marks for all other bytes; each box then fills in its own field.
        // What stays a question mark is not compared by sameKnownBytes().
        QWidget* window = findWindow("personnel");
        std::string record =
            " " + std::string(t.records.empty() ? 0 : t.records[0].size() - 1, '?');
        // A second personnel window is built on a fake toolkit only to learn the control names.
        // kEmployeeBoxes refers to its controls by member pointer, and the name read through it
        // finds the real edit box on screen.
        FakeToolkit layoutOnly;
        const PersonnelWindow layout(layoutOnly);
        for (const EmployeeBox& box : kEmployeeBoxes) {
            const FieldDesc* f = t.field(employeeFieldName(box.field));
            auto* edit = findControl<QLineEdit>(window, qs((layout.*box.box).name()));
            // The bytes of such a field stay question marks, so it is left out of the comparison.
            if (f == nullptr || edit == nullptr) continue;
            std::string stored;
            if (box.numeric) {
                // The typed text goes through the same kind of steps as a stored number: filtered,
                // parsed, rounded to the field's decimals and laid out to its width. Where no text
                // comes out, the field is expected to be full of asterisks.
                const auto text = Decimal::parseLoose(ui::filterNumeric(ss(edit->text())))
                                      .rounded(f->decimals)
                                      .fieldText(f->width, f->decimals);
                stored = text ? *text : std::string(static_cast<std::size_t>(f->width), '*');
            } else {
                stored = storedText(ss(edit->text()), f->width);
            }
            // The new piece is as long as the part it replaces, so the offsets of the other fields
            // still hold.
            record.replace(static_cast<std::size_t>(f->offset), stored.size(), stored);
            // Collected only for the problem message, which shows what each field should have
            // held.
            if (differs != nullptr)
                *differs += std::string(employeeFieldName(box.field)) + "=[" + stored + "] ";
        }
        return record;
    }

    static bool sameKnownBytes(const std::string& expected, const std::string& stored) {
        // A different length means a different record layout, and it also keeps the loop below
        // within both texts.
        if (expected.size() != stored.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] != '?' && expected[i] != stored[i]) return false;
        }
        return true;
    }

    // "Employee Added!" comes once the boxes are the last record on disk; "Employee Record
    // Changed!!" once they are one of the records.
    void checkStoredEmployee(bool added) {
        // With a database the employees are not in the table file, so the check asks the driver's
        // own connection instead.
        if (database_) {
            checkStoredEmployeeName(added);
            return;
        }
        const RawTable t = rawTable("employee.dbf");
        std::string fields;
        const std::string expected = expectedEmployee(t, &fields);
        bool found = false;
        // A new employee has to be the last record. A changed one may be anywhere, and the driver
        // does not follow which record the window shows, so any matching record is accepted.
        if (added) {
            found = !t.records.empty() && sameKnownBytes(expected, t.records.back());
        } else {
            for (const std::string& r : t.records) found = found || sameKnownBytes(expected, r);
        }
        if (!found)
            problem(std::string(added ? "the added" : "the changed") +
                    " employee is not on disk as the boxes show it: " + fields);
    }

    // "Shift Started as Entered!" comes once the name it shows (the entry, or the stored name
    // it was asked about) is the last shift on disk, open.
    void checkStartedShift(const std::string& box) {
        // The name runs from the first line break to the last comma and blank. Searching from the
        // end lets a name hold a comma itself: from "Bell, Ann, 03/16/26 at 09:00:00" comes "Bell,
        // Ann".
        const std::size_t from = box.find('\n') + 1;
        const std::string shown = box.substr(from, box.rfind(", ") - from);
        if (database_) {
            checkStartedShiftStored(shown);
            return;
        }
        const RawTable t = rawTable("shiftrecord.dbf");
        const FieldDesc* name = t.field("NAME");
        const FieldDesc* done = t.field("DONE");
        const FieldDesc* start = t.field("START");
        if (t.records.empty() || name == nullptr) {
            problem("a started shift cannot be checked");
            return;
        }
        const std::string& r = t.records.back();
        static const std::regex clock(R"(\d\d:\d\d:\d\d)");
        // All of this must hold: the name as it would be stored, no deletion mark, DONE false, and
        // a START that looks like a clock time. The DONE test is skipped if the table lacks that
        // field, the START test also if the field is narrower than eight bytes. The time itself is
        // not compared.
        const bool ok =
            r.substr(static_cast<std::size_t>(name->offset),
                     static_cast<std::size_t>(name->width)) == storedText(shown, name->width) &&
            r[0] == ' ' && (done == nullptr || r[static_cast<std::size_t>(done->offset)] == 'F') &&
            (start == nullptr || start->width < 8 ||
             std::regex_match(r.substr(static_cast<std::size_t>(start->offset), 8), clock));
        if (!ok) problem("the started shift on disk is not \"" + shown + "\": " + r);
    }

    // ---- What the boxes say is in the database ----

    // The number of employee records and of shift records (marked deleted or not).
    bool storedCounts(std::int64_t* employees, std::int64_t* shifts) {
        // Both figures come through the driver's own connection, so a record the program announced
        // but did not commit is not counted.
        const Outcome<std::int64_t> s = database_->shiftCount();
        // The record number of the last employee serves as the number of employees, which holds as
        // long as the numbers run from 1 without gaps. No last employee means zero.
        const Outcome<std::optional<Employee>> last =
            database_->stepEmployee(0, EmployeeStep::Last);
        if (!s || !last) {
            problem("the database cannot be read: " +
                    (s ? last.refusal().message : s.refusal().message));
            // The problem is already reported and the run ended, so a caller only has to return.
            return false;
        }
        *shifts = s.value();
        *employees = last.value() ? last.value()->record : 0;
        return true;
    }

    // The name box of the personnel window, as the database stores it: cut to the field's
    // width, trailing blanks removed.
    void checkStoredEmployeeName(bool added) {
        auto* edit = findControl<QLineEdit>(findWindow("personnel"), "eName");
        const Outcome<EmployeeWidths> widths = database_->employeeWidths();
        // Without the box or the field widths there is nothing to compare with, and the check is
        // left out.
        if (edit == nullptr || !widths) return;
        std::string name = storedText(ss(edit->text()), widths.value().of(EmployeeField::Name));
        // For a name of blanks only the search finds nothing and returns npos; adding 1 wraps it
        // to 0, so the whole text is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        bool found = false;
        if (added) {
            const auto last = database_->stepEmployee(0, EmployeeStep::Last);
            found = last && last.value() && last.value()->name == name;
        } else {
            // Walks the employees from the first one until the name turns up, the steps run out or
            // a read fails.
            for (auto e = database_->stepEmployee(0, EmployeeStep::First);
                 e && e.value() && !found;) {
                found = e.value()->name == name;
                const std::int64_t at = e.value()->record;
                e = database_->stepEmployee(at, EmployeeStep::Next);
                // A step that returns the record it started from means that the end is reached.
                // Without this test the loop would go on forever when the name is missing.
                if (e && e.value() && e.value()->record == at) break;
            }
        }
        if (!found)
            problem(std::string(added ? "the added" : "the changed") + " employee \"" + name +
                    "\" is not in the database");
    }

    void checkStartedShiftStored(const std::string& shown) {
        // Asks for one shift starting at the record whose number equals the count, which is the
        // last one when records are numbered from 1. If the count itself fails, an empty list
        // stands in for the shifts and the test below reports it.
        const Outcome<std::int64_t> count = database_->shiftCount();
        const Outcome<std::vector<Shift>> last =
            count ? database_->shiftsFrom(count.value(), 1)
                  : Outcome<std::vector<Shift>>(std::vector<Shift>{});
        if (!count || !last || last.value().empty()) {
            problem("a started shift cannot be checked");
            return;
        }
        const Shift& s = last.value().back();
        static const std::regex clock(R"(\d\d:\d\d:\d\d)");
        // The name must equal the shown one exactly, the shift must be open and not marked
        // deleted, and its start must look like a clock time.
        if (s.name != shown || s.deleted || !isOpenShift(s) || !std::regex_match(s.start, clock))
            problem("the started shift in the database is not \"" + shown + "\": " + s.name + " " +
                    s.start + (s.done ? " done" : "") + (s.deleted ? " deleted" : ""));
    }

    // Compares the number of stored records with what the boxes have announced so far. It runs on
    // each tick that gets this far, not only after a step.
    void checkCounts() {
        std::int64_t e = 0;
        std::int64_t s = 0;
        if (database_) {
            if (!storedCounts(&e, &s)) return;
        } else {
            e = recordsBySize("employee.dbf");
            s = recordsBySize("shiftrecord.dbf");
        }
        if (e != employees_ || s != shifts_)
            problem("after step " + std::to_string(step_) + " the disk holds " + std::to_string(e) +
                    " employees and " + std::to_string(s) + " shifts; the boxes account for " +
                    std::to_string(employees_) + " and " + std::to_string(shifts_));
    }

    void problem(const std::string& what) {
        std::printf("PROBLEM: %s\n", what.c_str());
        std::fflush(stdout);
        // The stream is a temporary, so the file is written and closed before finish(), which may
        // end the process without flushing anything. Appending keeps an earlier problem when one
        // box leads to two.
        std::ofstream(file("problems"), std::ios::app) << what << "\n";
        finish();
    }

    // Leaves the counts for the parent and closes the main window, which closes every table
    // and ends the process.
    void finish() {
        // Several paths lead here, and a problem may be reported after the run has ended. Only the
        // first call writes the result and closes the window.
        if (done_) return;
        done_ = true;
        {
            // The braces around this stream close the file before the window is closed. The
            // process then ends without running destructors, and lines still buffered would be
            // lost.
            std::ofstream out(file("result"));
            // The steps line is the one by which collect() knows that the run reached its end.
            out << "steps " << step_ << "\nemployees " << employees_ << "\nshifts " << shifts_
                << "\n";
            // The path comes last on the line because it may hold blanks; collect() takes all that
            // follows the count.
            for (const auto& [path, count] : archives_)
                out << "archive " << count << " " << path << "\n";
        }
        // A box still up is answered first, as the person would before closing.
        if (QMessageBox* box = activeBox()) {
            // Queued rather than called, so that the code waiting in the box can return before the
            // main window closes. It has to be queued before the click, and no later tick would do
            // it, since done_ already stops them.
            QTimer::singleShot(0, [] { closeMain(); });
            // Qt may find no button that stands for Escape in a box. Such a box is closed directly
            // with result 0.
            if (QAbstractButton* b = box->escapeButton())
                b->click();
            else
                box->done(0);
            return;
        }
        closeMain();
    }

    static void closeMain() {
        QWidget* main = findWindow("Main");
        // Exit codes 3 and 4 set two failures apart in the parent's report: 3 means that there was
        // no main window to close, 4 that closing it came back without ending the process.
        if (main == nullptr) std::_Exit(3);
        main->close();
        std::_Exit(4);  // closing the main window ends the process before this
    }

    // ---- Choosing ----

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // The draw lies from 0 up to but not including 1, so chance(0) is never true and chance(1) is
    // always true.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // The list must not be empty. The result refers to an element of it, so a caller that passes a
    // temporary list has to copy the element in the same statement, as a return by value does.
    template <class T>
    const T& any(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
    }
    // Index by weights.
    int weighted(const std::vector<double>& w) {
        // Weights need not add up to 100, as each counts in proportion to their sum. With 2 and 3
        // the second index comes in three of five draws on average.
        return std::discrete_distribution<int>(w.begin(), w.end())(rng_);
    }

    // Picks the next random step. An open box is always answered; otherwise one of the open
    // windows is drawn and the function for that window picks the action.
    Action choose(QMessageBox* box) {
        if (box != nullptr) {
            // Clearing the period is answered Yes less often, so shifts pile up for the browser,
            // END SHIFT and the payroll list to work on.
            const double yes = box->windowTitle() == "Clear Payroll" ? 0.3 : 0.6;
            // The list is never opened: that would start another program.
            if (box->text().startsWith("Payroll List Generated!!"))
                return {Act::Answer, "", "No", ""};
            // A box that offers Yes is a question and gets Yes or No by chance; any other box gets
            // OK.
            if (box->button(QMessageBox::Yes) != nullptr)
                return {Act::Answer, "", chance(yes) ? "Yes" : "No", ""};
            return {Act::Answer, "", "OK", ""};
        }
        std::vector<std::string> open;
        std::vector<double> weights;
        for (const std::string& w : kWindows) {
            if (findWindow(qs(w)) == nullptr) continue;
            open.push_back(w);
            // The other windows weigh a little more than the main one, so an opened window tends
            // to be used before yet another is opened. With Main and one more open, the other is
            // drawn three times in five.
            weights.push_back(w == "Main" ? 2.0 : 3.0);
        }
        // The action needs some window. With none open perform() finds no target, and the run ends
        // with a problem.
        if (open.empty()) return {Act::Close, "Main", "", ""};
        const std::string w = open[static_cast<std::size_t>(weighted(weights))];
        if (w == "Main") return chooseMain();
        // The two shift windows share one function but spell the control differently, eName here
        // and ename below, and the lookup is by that name.
        if (w == "startscr") return chooseShift(w, "eName");
        if (w == "endscr") return chooseShift(w, "ename");
        if (w == "personnel") return choosePersonnel();
        return chooseBrowser();
    }

    Action chooseMain() {
        // The row carries the day of the month, from 1 to 28, which exists in every month.
        if (chance(0.03)) return {Act::PickDate, "Main", "MonthCal_1", "", pick(28) + 1};
        static const std::vector<std::string> buttons = {"Button_4", "Button_2", "Button_3",
                                                         "Button_5"};
        // The weights go by position in the list above: Button_4 gets 35 of 100 clicks, Button_2
        // gets 25 and the last two 20 each. The two lists have to be changed together.
        return {Act::Click, "Main", buttons[static_cast<std::size_t>(weighted({35, 25, 20, 20}))],
                ""};
    }

    Action chooseShift(const std::string& w, const std::string& box) {
        switch (weighted({40, 6, 45, 9})) {
            case 0:
                // Two times in five a name already in use is typed exactly, so that shifts are
                // really started and ended. The other texts are variations, many of which match
                // nobody.
                return {Act::Type, w, box, chance(0.4) ? any(names_) : nameText()};
            case 1:
                return {Act::Append, w, box, nameText()};
            case 2:
                return {Act::Click, w, "Button_1", ""};
            default:
                return {Act::Close, w, "", ""};
        }
    }

    Action choosePersonnel() {
        static const std::vector<std::string> boxes = {
            "eName",    "eAddress", "eCity",   "eProvince", "ePostal",
            "eCountry", "ePhone1",  "ePhone2", "eEmail",    "ePayrate"};
        // The weights add up to 70, so the name box is typed into in about 31 of 100 picks (22 of
        // 70) and the pay rate box in about 14.
        switch (weighted({22, 10, 4, 4, 8, 8, 5, 4, 2, 3})) {
            case 0:
                return {Act::Type, "personnel", "eName", nameText()};
            case 1:
                return {Act::Type, "personnel", "ePayrate", payText()};
            case 2: {
                const std::string& b = any(boxes);
                // The box drawn may be the pay rate box, which then gets a pay text instead of an
                // arbitrary one.
                return {Act::Type, "personnel", b, b == "ePayrate" ? payText() : anyText()};
            }
            case 3:
                return {Act::Append, "personnel", any(boxes), anyText()};
            case 4:
                return {Act::Click, "personnel", "Button_1", ""};
            case 5:
                return {Act::Click, "personnel", "Button_2", ""};
            case 6:
                return {Act::Click, "personnel", "Button_3", ""};
            case 7:
                return {Act::Click, "personnel", "Button_4", ""};
            case 8:
                return {Act::Click, "personnel", "Button_5", ""};
            default:
                // The window is left in two ways, by its button and by closing it, and the two may
                // run different code in the program.
                return chance(0.5) ? Action{Act::Click, "personnel", "Button_6", ""}
                                   : Action{Act::Close, "personnel", "", ""};
        }
    }

    Action chooseBrowser() {
        QTableView* view = browser();
        const int rows = view != nullptr ? view->model()->rowCount() : 0;
        // With a cell editor open, most picks type into it, commit it or cancel it. The last 8 of
        // 100 fall through to the ordinary picks, so the program also meets a click or a close in
        // the middle of an edit.
        if (view != nullptr && editor(view) != nullptr) {
            switch (weighted({45, 35, 12, 8})) {
                case 0:
                    // The text suits the column being edited: a name, a date, a time or a number,
                    // valid or not.
                    return {Act::EditText, "workrecscr", "editor",
                            cellText(view->currentIndex().column())};
                case 1:
                    return {Act::Key, "workrecscr", "editor", "Return"};
                case 2:
                    return {Act::Key, "workrecscr", "editor", "Escape"};
                default:
                    break;  // anything else, the editor still open
            }
        }
        // pick() cannot draw from zero rows. For an empty table row 0 is chosen, and perform()
        // then treats the click as one that hits nothing.
        const int row = rows > 0 ? pick(rows) : 0;
        const int column = pick(5);
        switch (weighted({18, 12, 12, 8, 3, 8, 4, 4, 4})) {
            case 0:
                return {Act::Select, "workrecscr", "Browse_1", "", row, column};
            case 1:
                return {Act::Key, "workrecscr", "Browse_1", "Delete"};
            case 2:
                return {Act::DoubleClick, "workrecscr", "Browse_1", "", row, column};
            case 3:
                return {Act::Key, "workrecscr", "Browse_1", "Return"};
            case 4:
                return {Act::Key, "workrecscr", "Browse_1", "PageDown"};
            case 5:
                return {Act::Click, "workrecscr", "Button_1", ""};
            case 6:
                return {Act::Click, "workrecscr", "Button_3", ""};
            case 7:
                return {Act::Click, "workrecscr", "Button_2", ""};
            default:
                return {Act::Close, "workrecscr", "", ""};
        }
    }

    // ---- Texts a person types ----

    std::string longText(int length) {
        // The length counts pieces, not bytes. Several pieces take two or three bytes in UTF-8, so
        // a text of 255 pieces is usually longer than 255 bytes and tests limits counted in bytes
        // as well as in characters.
        static const std::vector<std::string> pieces = {"a", "Z",  " ", "7", "é", "ß",
                                                        "Ω", "中", "-", ".", "ü", "x"};
        std::string s;
        for (int i = 0; i < length; ++i) s += any(pieces);
        return s;
    }

    // Cut after `chars` characters, never inside one.
    static std::string prefixOf(const std::string& s, int chars) {
        const QString q = qs(s);
        return ss(q.left(chars));
    }

    std::string nameText() {
        const std::string& name = any(names_);
        const int chars = static_cast<int>(qs(name).size());
        // Mostly real names and beginnings of them; the rest are blanks before or after, lower
        // case, empty and blank texts, overlong texts, names nobody may have, and digits followed
        // by a sign. The weights add up to 100, so each is a percentage.
        switch (weighted({30, 16, 8, 4, 4, 6, 5, 4, 4, 3, 8, 8})) {
            case 0:
                return name;
            case 1:
                // The length is drawn from 1 up to the whole name. The max() keeps the draw valid
                // if a name in the list is empty.
                return prefixOf(name, 1 + pick(std::max(1, chars)));
            case 2:
                return name + std::string(1 + pick(3), ' ');
            case 3:
                return " " + name;
            case 4:
                return ss(qs(name).toLower());
            case 5:
                return "";
            case 6:
                return std::string(1 + pick(4), ' ');
            case 7:
                return longText(255);
            case 8:
                // Gives 29 to 34 characters, since pick(6) is 0 to 5.
                return longText(29 + pick(6));
            case 9:
                return longText(300);
            case 10:
                return any(std::vector<std::string>{"Zoë", "Ærø", "Łódź", "Ωmega", "東京", "Ann",
                                                    "bob", "X"});
            default:
                return std::to_string(pick(100000)) + (chance(0.5) ? "-" : "+");
        }
    }

    std::string payText() {
        // Ordinary rates stand beside texts that are negative, too large, too precise, malformed,
        // blank or in non-Latin digits, so that both storing and refusing a rate are exercised.
        static const std::vector<std::string> rates = {
            "12.50",   "-5.5",  "0",        "",      "-",     ".",   "99999.99",
            "9999.99", "10000", "1234.567", "abc12", "1e3",   "--7", "7..5",
            "-0.005",  "0.005", " 15 ",     "+3",    "12,50", "١٢"};
        // The fraction is not padded with zeros: 1234 and 5 give "1234.5", not "1234.005". It has
        // at most three digits.
        if (chance(0.2)) return std::to_string(pick(1000000)) + "." + std::to_string(pick(1000));
        return any(rates);
    }

    std::string anyText() {
        switch (weighted({5, 2, 1, 1, 1})) {
            case 0:
                return any(std::vector<std::string>{"12 Main St", "Québec", "ON", "K1A 0B1",
                                                    "Canada", "555-0100", "a@b.c", ""});
            case 1:
                return longText(1 + pick(40));
            case 2:
                return longText(255);
            case 3:
                return std::string(1 + pick(5), ' ');
            default:
                return nameText();
        }
    }

    std::string cellText(int column) {
        // The cases follow the columns of the browser: name, date, two times, then hours.
        // Impossible values such as 02/30/24 and 25:61:00 are there on purpose beside good ones.
        switch (column) {
            case 0:
                return nameText();
            case 1:
                return any(std::vector<std::string>{"01/15/16", "12/31/99", "02/29/24", "02/30/24",
                                                    "13/01/16", "", "abc", "1/2/3", "  /  /  ",
                                                    "07/04/76"});
            case 2:
            case 3:
                return any(std::vector<std::string>{"09:00:00", "17:30:00", "17:30", "", "xx:yy",
                                                    "25:61:00", "23:59:59", "00:00:00",
                                                    longText(40)});
            default:
                return any(std::vector<std::string>{"8.5", "0", "-1", "99.99", "100", "abc", "",
                                                    "1.234", "-99.9", "12345678901234567890",
                                                    " 7 "});
        }
    }

    void rememberName(const std::string& window, const std::string& control) {
        auto* e = findControl<QLineEdit>(findWindow(qs(window)), qs(control));
        if (e == nullptr) return;
        const std::string name = ss(e->text());
        // Stored names are used again for later shifts, so new employees get shifts too.
        // Duplicates are left out, as they would be drawn more often, and so are empty names; the
        // limit of 60 keeps the list from growing through a long run.
        if (!name.empty() && std::find(names_.begin(), names_.end(), name) == names_.end() &&
            names_.size() < 60)
            names_.push_back(name);
    }

    // ---- Doing ----

    static QTableView* browser() {
        return findControl<QTableView>(findWindow("workrecscr"), "Browse_1");
    }
    static QLineEdit* editor(QTableView* view) {
        // A cell editor is a child of the table's viewport. One that has closed can stay there
        // hidden until Qt deletes it, so only a visible one counts as open.
        for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>()) {
            if (e->isVisible()) return e;
        }
        return nullptr;
    }

    static void typeInto(QLineEdit* edit, const std::string& text, bool replace) {
        // The old text goes by a key press, as a person would delete it, so the program sees the
        // same change events. On an empty box nothing is pressed.
        if (replace && !edit->text().isEmpty()) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        // Appending needs the cursor behind the last character; false means that no text is
        // selected on the way, which typing would replace.
        if (!replace) edit->end(false);
        const QString t = qs(text);
        // Short texts are typed key by key. Longer ones, and those with characters that take two
        // UTF-16 units, are inserted in one piece, because half of such a pair is not a character
        // that a key could give.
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
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &release);
        }
    }

    static Qt::Key keyOf(const std::string& name) {
        if (name == "Delete") return Qt::Key_Delete;
        if (name == "Return") return Qt::Key_Return;
        if (name == "Escape") return Qt::Key_Escape;
        // Any name other than the three above stands for PageDown, so a misspelled key in a script
        // is not noticed here.
        return Qt::Key_PageDown;
    }

    // Carries out one action. False means that its target was not there, which tick() reports as a
    // problem; true does not mean that the action had an effect.
    bool perform(const Action& a) {
        if (a.act == Act::Answer) {
            QMessageBox* box = activeBox();
            if (box == nullptr) return false;
            // Any control text other than Yes or No means the OK button.
            const QMessageBox::StandardButton which = a.control == "Yes"  ? QMessageBox::Yes
                                                      : a.control == "No" ? QMessageBox::No
                                                                          : QMessageBox::Ok;
            QAbstractButton* b = box->button(which);
            if (b == nullptr) return false;
            // What the shift table holds as Yes is pressed is what the archive copy must hold.
            // A cell editor still open in the browser commits its text as the focus moves, at
            // a moment the driver cannot see, so no exact copy is expected then.
            if (box->text().startsWith("Clear the shift table")) {
                QTableView* view = browser();
                // The database's period is compared by the test, not byte for byte here.
                snapshotTaken_ = !database_ && (view == nullptr || editor(view) == nullptr);
                // The bytes are read before the click, because the click lets the program clear
                // the table. note() compares them with the copy once the box about the cleared
                // table comes up.
                if (snapshotTaken_) snapshot_ = recordBytesOf("shiftrecord.dbf");
            }
            b->click();
            return true;
        }
        // tick() takes such a step only after waiting() has found the wait over, so there is
        // nothing left to do.
        if (a.act == Act::WaitFor || a.act == Act::WaitUnlocked) return true;
        if (a.act == Act::Touch) {
            // Creates the file, or empties it, and closes it at once. Another process can wait for
            // it with WaitFor.
            std::ofstream(a.text) << "";
            return true;
        }
        QWidget* window = findWindow(qs(a.window));
        if (window == nullptr) return false;
        // The first group of actions works on a control of the named window or on the window
        // itself. All others fall through to the browser's table below.
        switch (a.act) {
            case Act::Click: {
                auto* b = findControl<QPushButton>(window, qs(a.control));
                if (b == nullptr) return false;
                // If the click opens a box, this call comes back only when the box has closed, and
                // the ticks in between answer it.
                b->click();
                return true;
            }
            case Act::Type:
            case Act::Append: {
                auto* e = findControl<QLineEdit>(window, qs(a.control));
                if (e == nullptr) return false;
                typeInto(e, a.text, a.act == Act::Type);
                return true;
            }
            case Act::Close:
                window->close();
                return true;
            case Act::PickDate: {
                auto* c = findControl<QCalendarWidget>(window, qs(a.control));
                if (c == nullptr) return false;
                // Year and month stay and only the day changes. A day the month does not have
                // becomes its last one: 31 in a month of 30 days selects the 30th.
                const QDate d = c->selectedDate();
                c->setSelectedDate(QDate(d.year(), d.month(), std::min(a.row, d.daysInMonth())));
                return true;
            }
            default:
                break;
        }
        QTableView* view = browser();
        if (view == nullptr) return false;
        const int rows = view->model()->rowCount();
        // A row past the end becomes the last row, as the table may have fewer rows than the
        // script expects. Without rows the index is invalid and the mouse actions do nothing.
        const QModelIndex index =
            rows > 0 ? view->model()->index(std::min(a.row, rows - 1), a.column) : QModelIndex();
        switch (a.act) {
            case Act::Select:
                if (!index.isValid()) return true;  // clicking an empty list does nothing
                // Scrolled into view first, since the rectangle of a row outside the viewport
                // would put the click where no mouse could reach.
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
                // The key goes to the open cell editor or to the table itself. The same key
                // differs between them: Return commits an edit in one and may start one in the
                // other.
                if (a.control == "editor") {
                    target = editor(view);
                    if (target == nullptr) return false;
                }
                QTest::keyClick(target, keyOf(a.text));
                return true;
            }
            case Act::EditText: {
                QLineEdit* e = editor(view);
                if (e == nullptr) return false;
                // Replaces the cell's text without committing it. That takes a Return or a move of
                // the focus.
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
        // Leaves out the header, so a table and its archive copy compare equal even when something
        // in their headers differs.
        const std::string all = readFile(path);
        const std::int64_t n = recordsBySize(path);
        // The path is part of the text, so two files that both cannot be read do not pass as
        // equal.
        if (all.size() < 12 || n < 0) return "<unreadable " + path + ">";
        const std::size_t hl =
            static_cast<unsigned char>(all[8]) | static_cast<unsigned char>(all[9]) << 8;
        const std::size_t rl =
            static_cast<unsigned char>(all[10]) | static_cast<unsigned char>(all[11]) << 8;
        // Takes the record count times the record length from the header, which leaves out what
        // follows the last record.
        return all.substr(hl, static_cast<std::size_t>(n) * rl);
    }

    // The order of the members matters. plan_ comes first because the others are initialized from
    // it, and clock_ comes before database_, which is built with it and destroyed before it.
    Plan plan_;
    SystemClock clock_;
    std::unique_ptr<PgStore> database_;
    // All random choices draw from this one generator, seeded by the plan. The same seed gives the
    // same draws, but the steps repeat only if the program shows the same windows and boxes at the
    // same ticks.
    std::mt19937 rng_;
    std::vector<std::string> names_;
    std::int64_t employees_;
    std::int64_t shifts_;
    std::vector<std::pair<std::string, std::int64_t>> archives_;
    // The raw shift records as Yes was pressed on the clear question. They count only while
    // snapshotTaken_ is true, and a clear with a cell editor open makes it false.
    std::string snapshot_;
    bool snapshotTaken_ = false;
    // The number of steps begun, and so also the index of the next scripted one.
    int step_ = 0;
    // Set once and never reset. It stops the ticks and makes a second finish() do nothing.
    bool done_ = false;
    bool sawLog_ = false;
};

// ---- The child's side -----------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs the real program in the forked child. The limits and the platform must be set before
// ensureApp(), since Qt chooses its platform when the application object is made. The call is
// meant not to return: the program ends the process itself.
[[noreturn]] void runInThisProcess(const Plan& plan) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (plan.fileSizeLimit > 0) {
        // A write past the limit then fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are the same, so an ordinary process cannot raise the limit again.
        const rlimit limit{plan.fileSizeLimit, plan.fileSizeLimit};
        // Codes 90 and 91 show in the parent's report that a limit could not be set, before the
        // program had started at all.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    }
    // AddressSanitizer's shadow memory needs far more address space than any such limit
    // leaves; the sanitized test run caps each allocation instead (ASAN_OPTIONS in
    // scripts/test.sh), so a huge allocation still fails there.
    if (plan.memoryLimit > 0 && !kAddressSanitizer) {
        const rlimit limit{plan.memoryLimit, plan.memoryLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(91);
    }
    // The offscreen platform's notes on every window shown would drown the step log.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtDebugMsg || m.contains("This plugin does not support")) return;
        std::fprintf(stderr, "qt: %s\n", qPrintable(m));
        if (type == QtFatalMsg) std::abort();
    });
    ensureApp();
    MainOptions options;
    // The program and the driver's own connection are given the same database, so both look at the
    // same records.
    options.database = plan.database;
    runTimeClock(
        [&](Program&) {
            // Lives until the process ends; the program ends with _exit.
            auto* user = new RandomUser(plan);
            user->start();
        },
        options);
}

// ---- The parent's side ----------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    // Becomes -1 once the output has ended or the deadline has passed, and the reading loop then
    // skips this child.
    int out = -1;  // read end of its stdout and stderr
    // Counted from the child's own start, and used both while its output is read and while its end
    // is awaited.
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point killAt{};  // epoch: never
    RunResult result;
};

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    // A missing file gives no lines. That is how a run which was killed or ended by a fatal report
    // comes out as not finished.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void collect(const Plan& plan, RunResult& r) {
    const std::string prefix = plan.tag + "-";
    for (const std::string& line : linesOf(prefix + "result.txt")) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "steps") {
            in >> r.steps;
            // Only finish() writes this line, so its presence tells a run that came to its end
            // from one cut short.
            r.finished = true;
        } else if (key == "employees") {
            in >> r.employees;
        } else if (key == "shifts") {
            in >> r.shifts;
        } else if (key == "archive") {
            std::int64_t count = 0;
            std::string path;
            in >> count >> std::ws;
            // The blank before the path has been skipped, and the rest of the line is taken whole,
            // so a path with blanks survives.
            std::getline(in, path);
            r.archives.push_back({path, count});
        }
    }
    for (std::string line : linesOf(prefix + "boxes.txt")) {
        // Undoes oneLine(): each backslash followed by an n becomes one line break again, so tests
        // can compare with the text as the box held it.
        for (std::size_t at = line.find("\\n"); at != std::string::npos;
             at = line.find("\\n", at)) {
            line.erase(at, 1);  // the backslash; the n after it becomes the line break
            line[at] = '\n';
        }
        r.boxes.push_back(line);
    }
    r.fatal = readFile(prefix + "fatal.txt");
    r.problems = readFile(prefix + "problems.txt");
}

}  // namespace

// Gives an action in the form of an element of a scripted plan, closing comma included. A pick of
// day 15 reads {Act::PickDate, "Main", "MonthCal_1", "", 15, 0}, when its column is 0, so logged
// steps of a random run can serve as a script.
std::string describe(const Action& a) {
    return std::string("{") + actName(a.act) + ", " + literal(a.window) + ", " +
           literal(a.control) + ", " + literal(a.text) + ", " + std::to_string(a.row) + ", " +
           std::to_string(a.column) + "},";
}

std::string RunResult::story(int lines) const {
    // A timeout goes first, because the child was then killed and its signal would say nothing
    // about the program.
    std::string how = timedOut ? "timed out"
                      : exited ? "exit " + std::to_string(exitCode)
                               : "signal " + std::to_string(signal);
    // Goes back one line break more than the lines wanted, since the first one found normally ends
    // the last line. For "a\nb\nc\n" and 2 lines it finds the breaks at 5, 3 and 1, and the text
    // from 2 on is "b\nc\n". With fewer lines than wanted the whole output is shown.
    std::size_t at = output.size();
    for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i)
        at = output.rfind('\n', at - 1);
    return how + "; last steps:\n" + (at == std::string::npos ? output : output.substr(at + 1));
}

std::vector<RunResult> runPrograms(const std::vector<Plan>& plans) {
    // All children are started first and run side by side; then their output is read, and last
    // their ends are awaited. Results come in the order of the plans. The children share the
    // current directory, so each plan needs a tag of its own. The list is not resized later, so
    // pointers into it hold.
    std::vector<Child> children(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // Files left by an earlier run would otherwise be taken for this run's, above all the two
        // that are only appended to.
        for (const char* what : {"result", "boxes", "fatal", "problems"})
            fs::remove(plans[i].tag + "-" + what + ".txt");
        // The parent closes its write end right after the fork, before it makes the next child. If
        // it or a later child still held that end, reading would never come to the end of the
        // output.
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        // Text still buffered at the fork would be copied into the child and printed a second time
        // by it.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], STDOUT_FILENO);
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[1]);
            // An exception must not leave this block. It would unwind into the caller's test code
            // inside the child, and the test would go on twice.
            try {
                runInThisProcess(plans[i]);
            } catch (...) {
                std::fprintf(stderr, "the program threw\n");
            }
            // _exit() writes out no buffers, so the message has to be flushed by hand.
            std::fflush(nullptr);
            ::_exit(98);
        }
        ::close(fds[1]);
        children[i].pid = pid;
        children[i].out = fds[0];
        children[i].deadline = std::chrono::steady_clock::now() + plans[i].timeout;
        if (plans[i].killAfter.count() > 0)
            children[i].killAt = std::chrono::steady_clock::now() + plans[i].killAfter;
    }
    // Read every child's output until it closes it or its deadline passes.
    for (;;) {
        // Both lists are rebuilt each round and run in parallel: entry k of one belongs to entry k
        // of the other.
        std::vector<pollfd> polls;
        std::vector<Child*> owners;
        const auto now = std::chrono::steady_clock::now();
        for (Child& c : children) {
            if (c.killAt.time_since_epoch().count() != 0 && now >= c.killAt) {
                ::kill(c.pid, SIGKILL);
                // Set back so that the kill is sent once. It is not a timeout: the result shows
                // the signal, and the output written before the kill is still read to its end.
                c.killAt = {};
            }
            if (c.out < 0) continue;
            if (now >= c.deadline) {
                // The output read so far is kept, so story() can still show the last steps of a
                // run that hung.
                c.result.timedOut = true;
                ::kill(c.pid, SIGKILL);
                ::close(c.out);
                c.out = -1;
                continue;
            }
            polls.push_back({c.out, POLLIN, 0});
            owners.push_back(&c);
        }
        if (polls.empty()) break;
        // Waits 5 ms at most, so kill times and deadlines are looked at even while the children
        // print nothing.
        if (::poll(polls.data(), polls.size(), 5) <= 0) continue;
        for (std::size_t k = 0; k < polls.size(); ++k) {
            // Any event counts, also a hang-up without data, since the read below then returns 0
            // and closes this end.
            if (polls[k].revents == 0) continue;
            char buf[8192];
            const ssize_t n = ::read(polls[k].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // Zero is the end of the output; an error other than an interrupted call is treated
            // the same way.
            if (n <= 0) {
                ::close(owners[k]->out);
                owners[k]->out = -1;
            } else {
                owners[k]->result.output.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    std::vector<RunResult> results;
    for (std::size_t i = 0; i < children.size(); ++i) {
        Child& c = children[i];
        int status = 0;
        // The output can end before the process does; a child still running at its deadline
        // is killed.
        for (;;) {
            // Asks without blocking, so that the deadline below still applies to a child which has
            // closed its output but not ended.
            const pid_t done = ::waitpid(c.pid, &status, WNOHANG);
            if (done == c.pid) break;
            if (done < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= c.deadline) {
                c.result.timedOut = true;
                ::kill(c.pid, SIGKILL);
            }
            ::usleep(2000);
        }
        if (WIFEXITED(status)) {
            // A timed-out run does not count as exited, even if the process got to its own exit
            // just before the kill.
            c.result.exited = !c.result.timedOut;
            c.result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            c.result.signal = WTERMSIG(status);
        }
        // Done only once the wait for the process is over, so the files are no longer being
        // written.
        collect(plans[i], c.result);
        results.push_back(std::move(c.result));
    }
    return results;
}

// Makes the two tables in the current directory and fills in the plan's names and counts to match.
// The counts are what the random user's model starts from, so a test that adds records afterwards
// has to change them too.
void makeStartingTables(Plan& plan) {
    // A fixed time keeps the tables the same on whatever day the test runs.
    FixedClock clock{{2026, 3, 16, 9, 0, 0}};
    ThrowingFailureHandler failures;
    EXPECT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    EXPECT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
    // Chosen to be easy to confuse or to cut wrongly: two that begin alike, two that differ only
    // in case, two with characters of several bytes and one long one.
    plan.names = {"Ann Archer",
                  "Anne Bell",
                  "Zoë Ångström",
                  "李小龍",
                  "Bob",
                  "bob",
                  "Maximilian Alexander Worthing"};
    Engine e(clock, failures);
    EXPECT_TRUE(e.open("employee.dbf"));
    // Counted in hundredths: 1250 is a rate of 12.50, and each employee gets 1.75 more than the
    // one before, up to 23.00 for the seventh. Different rates make a mix-up of employees visible.
    int rate = 1250;
    for (const std::string& n : plan.names) {
        e.appendBlank();
        e.write("NAME", n);
        e.write("CITY", std::string("Ottawa"));
        e.write("PAYRATE", Decimal(rate, 2));
        rate += 175;
    }
    plan.employees = e.recCount();
    e.close();
    EXPECT_TRUE(e.open("shiftrecord.dbf"));
    // Two open and two finished shifts, one of them marked deleted. "Zoë" and "Anne" are only the
    // beginnings of employee names, so these shifts match no employee exactly.
    const struct {
        const char* name;
        const char* start;
        const char* end;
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
        // Both finished shifts last eight and a half hours, hence 8.50: from 09:00 to 17:30, and
        // over midnight from 22:10 to 06:40. An open shift has no hours yet.
        if (s.done) e.write("HOURS", Decimal(850, 2));
        if (s.deleted) e.markDeleted();
    }
    plan.shifts = e.recCount();
    e.close();
}

// Checks a table twice: the engine must open it and find the expected number of records, and
// dbfread, a reader that shares no code with the engine, must give the same content.
void expectTableReads(const std::string& path, std::int64_t records) {
    FixedClock clock;
    ThrowingFailureHandler failures;
    Engine e(clock, failures);
    try {
        // The handler turns a fatal report of the engine into an exception, which is caught here
        // so that the test fails with its text and the path. Both macros leave the function at
        // once.
        ASSERT_TRUE(e.open(path)) << path;
    } catch (const FatalReport& f) {
        FAIL() << path << ": " << f.what();
    }
    EXPECT_EQ(e.recCount(), records) << path;
    // Taken while the table is open. The engine closes the file before dbfread looks at it, so the
    // second reader sees what was left on disk.
    const std::string ours = engineDump(e);
    e.close();
    EXPECT_EQ(dbfreadDump(path), ours) << path;
}

}  // namespace qtc::test
