#pragma once
// Drives the whole program as a person would. runPrograms() starts the real time clock (the Qt
// toolkit on offscreen Qt, the real failure reporter, the real engine) in child processes in
// the working directory, each driven from inside its own event loop by a script of actions or
// by random actions from a seed. Every tick of a zero timer notes the message boxes on screen,
// checks that the record counts on disk are the ones the boxes so far account for, and does one
// thing a person could do in the windows and boxes on screen. A "Program Error" box is recorded
// and answered, so the reporter ends the process as it does for a person.
//
// The log of a run lists its actions as C++ initialisers, so a failing random run can be kept
// as a scripted regression case. The parent must not have created a QApplication.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qtc::test {

enum class Act {
    Click,         // a push button (window, control)
    Type,          // replaces a text box's text (window, control, text)
    Append,        // types at the end of a text box's text
    Close,         // the window's close box
    Answer,        // a button of the message box on top: control "OK", "Yes" or "No"
    Select,        // clicks the browser's cell (row, column)
    Key,           // a key (text "Delete", "Return", "Escape", "PageDown") to the browser, or to
                   // its open cell editor (control "editor")
    DoubleClick,   // double-clicks the browser's cell (row, column)
    EditText,      // replaces the text of the browser's open cell editor
    PickDate,      // picks day `row` of the month in the main window's calendar
    WaitFor,       // waits until the file `text` exists (another process's doing)
    WaitUnlocked,  // waits until no process holds the file `text`
    Touch,         // creates the file `text`, for another process to wait for
};

struct Action {
    Act act;
    std::string window;
    std::string control;
    std::string text;
    int row = 0;
    int column = 0;
};

// As a C++ initialiser: {Act::Click, "Main", "Button_4", "", 0, 0},
std::string describe(const Action& a);

struct Plan {
    std::string tag = "run";  // names the files the run leaves for the parent
    unsigned seed = 1;
    int steps = 0;               // random steps, when `script` is empty
    std::vector<Action> script;  // played instead of random steps
    // What the folder's tables hold at the start: names to type, and the counts the boxes
    // then add to and take from.
    std::vector<std::string> names;
    std::int64_t employees = 0;
    std::int64_t shifts = 0;
    // A PostgreSQL connection URI: the program keeps its records in that database (--database)
    // and the counts are checked there; empty: the tables of the working directory.
    std::string database;
    // Off when the tables are not meant to read, or when another program shares the folder:
    // the counts and the records on disk are then not this program's alone to account for.
    bool checkCounts = true;
    std::uint64_t fileSizeLimit = 0;  // RLIMIT_FSIZE of the program (writes past it fail)
    std::uint64_t memoryLimit = 0;    // RLIMIT_AS of the program, 0 for none
    std::chrono::seconds timeout{60};
    // When set, the program is killed with SIGKILL this long after it was started.
    std::chrono::milliseconds killAfter{0};
};

struct RunResult {
    bool exited = false;  // ended through exit or _exit
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string output;     // the step log and anything else the child printed
    bool finished = false;  // the plan ran to its end; the main window was then closed
    int steps = 0;
    std::int64_t employees = 0;  // what the boxes account for at the end
    std::int64_t shifts = 0;
    std::vector<std::pair<std::string, std::int64_t>> archives;  // copy, shifts in it
    std::vector<std::string> boxes;  // "[title] text" of every box, in order
    std::string fatal;               // text of the "Program Error" box, if one came
    std::string problems;            // what the driver found wrong, one per line

    bool endedCleanly() const { return exited && exitCode == 0; }
    // How the child ended and the last `lines` lines of its log, for failure messages.
    std::string story(int lines = 60) const;
};

// Runs every plan at once, each in its own child process in the working directory, and
// returns once all have ended (or been killed at their timeout).
std::vector<RunResult> runPrograms(const std::vector<Plan>& plans);
inline RunResult runProgram(const Plan& plan) { return runPrograms({plan}).at(0); }

// A folder's starting tables: employees whose names start alike, differ in case only, hold
// multi-byte characters or fill the whole field; shifts open, ended and marked deleted. Fills
// `plan`'s names and counts.
void makeStartingTables(Plan& plan);

// The engine and python3-dbfread read `path` alike, with `records` records (gtest checks).
void expectTableReads(const std::string& path, std::int64_t records);

}  // namespace qtc::test
