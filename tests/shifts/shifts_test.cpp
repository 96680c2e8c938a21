// The shift clock on real tables in a temporary folder, through the toolkit's test double.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/program.h"
#include "shifts/end_shift.h"
#include "shifts/start_shift.h"
#include "store/dbf/standard_tables.h"
#include "store/name_fold.h"
#include "store/worked_time.h"
#include "support/case_name.h"
#include "support/program_rig.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

using test::FakeToolkit;
using test::TempDir;

// ---------------------------------------------------------------------------------------------
// Worked time, pure.

// Test names from the `what` of a case.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& c) {
    // The template works with any case struct that has a member `what`. googletest accepts only
    // unique names of letters, digits and underscores within a suite, so two cases of one suite
    // need texts that still differ once they are turned into names.
    return test::caseName(c.param.what);
}

// Shared by the plain and the daylight-saving suites. Dates and times are separate because a shift
// record stores them that way: the time is text as it would stand in the table, so a case can also
// hold blanks or a badly edited time. `minutes` is whole minutes, the unit workedMinutes returns.
struct WorkedCase {
    const char* what;
    Date shiftDate;
    const char* start;
    Date endDate;
    const char* end;
    std::int64_t minutes;
};

// The same day the fixture's clock starts on, so rows dated kMar5 are "today" in the command tests
// below until a test moves the clock.
constexpr Date kMar5{2024, 3, 5};
constexpr Date kMar6{2024, 3, 6};

class WorkedTimeTest : public ::testing::TestWithParam<WorkedCase> {};

// The order of arguments matters: start date and time first, then end date and time. A result of 0
// is also the expected answer where the end lies before the start, so no case expects a negative
// number.
TEST_P(WorkedTimeTest, CountsMinutesFromStartDateToEndDate) {
    const WorkedCase& c = GetParam();
    EXPECT_EQ(workedMinutes(c.shiftDate, c.start, c.endDate, c.end), c.minutes) << c.what;
}

// The last cases show the reading by position. In "9:15" positions 1-2 are "9:", which counts as
// hour 9, and positions 4-5 hold only "5", so the start is 9:05 or 545 minutes; 17:40 is 1060, and
// 1060 - 545 = 515. Blanks read as 0, so 08:30 gives 510. For "08:75:00" the start is 8 * 60 + 75
// = 555, later than 540, and the answer is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedTimeTest,
    ::testing::Values(
        // The worked examples that agree with real time.
        WorkedCase{"day", kMar5, "09:10:00", kMar5, "17:40:00", 8 * 60 + 30},
        WorkedCase{"day, earlier end minute", kMar5, "09:40:00", kMar5, "17:10:00", 7 * 60 + 30},
        WorkedCase{"a third of an hour", kMar5, "08:00:00", kMar5, "16:20:00", 8 * 60 + 20},
        WorkedCase{"no time", kMar5, "09:15:00", kMar5, "09:15:00", 0},
        WorkedCase{"one minute", kMar5, "16:59:00", kMar5, "17:00:00", 1},
        WorkedCase{"seconds never count", kMar5, "09:15:00", kMar5, "09:15:59", 0},
        WorkedCase{"equal hours", kMar5, "18:10:00", kMar5, "18:50:00", 40},
        WorkedCase{"night", kMar5, "22:10:00", kMar6, "06:40:00", 8 * 60 + 30},
        WorkedCase{"night, earlier end minute", kMar5, "22:40:00", kMar6, "06:10:00", 7 * 60 + 30},
        WorkedCase{"night, whole hours", kMar5, "22:10:00", kMar6, "06:10:00", 8 * 60},
        WorkedCase{"over midnight", kMar5, "23:59:00", kMar6, "00:00:00", 1},
        // Where the old rule was wrong: an evening on one day, an afternoon into the night.
        WorkedCase{"evening, same day", kMar5, "17:00:00", kMar5, "22:00:00", 5 * 60},
        WorkedCase{"afternoon into the night", kMar5, "14:10:00", kMar6, "02:40:00", 12 * 60 + 30},
        WorkedCase{"equal hours, next day", kMar5, "18:10:00", kMar6, "18:50:00", 24 * 60 + 40},
        WorkedCase{"leap day into March", Date{2024, 2, 29}, "22:00:00", Date{2024, 3, 1},
                   "06:30:00", 8 * 60 + 30},
        WorkedCase{"end of February", Date{2023, 2, 28}, "23:30:00", Date{2023, 3, 1}, "00:15:00",
                   45},
        WorkedCase{"year end", Date{2023, 12, 31}, "23:30:00", Date{2024, 1, 1}, "00:15:00", 45},
        WorkedCase{"left open for days", Date{2024, 3, 1}, "08:00:00", Date{2024, 3, 6}, "09:00:00",
                   5 * 24 * 60 + 60},
        WorkedCase{"start dated after the end", kMar6, "08:00:00", kMar5, "17:00:00", 0},
        WorkedCase{"same day, end before start", kMar5, "18:50:00", kMar5, "18:10:00", 0},
        // No date or no readable time: the same-day rule, positions 1-2 and 4-5 read alone.
        WorkedCase{"no date, day", Date{}, "09:10:00", kMar6, "17:40:00", 8 * 60 + 30},
        WorkedCase{"no date, evening", Date{}, "17:00:00", kMar6, "22:00:00", 5 * 60},
        WorkedCase{"no date, night gives 0", Date{}, "22:10:00", kMar6, "06:40:00", 0},
        WorkedCase{"impossible date", Date{2024, 2, 30}, "09:00:00", kMar5, "10:30:00", 90},
        WorkedCase{"edited start 9:15", kMar5, "9:15", kMar5, "17:40:00", 1060 - (9 * 60 + 5)},
        WorkedCase{"blank start", kMar5, "        ", kMar5, "08:30:00", 8 * 60 + 30},
        WorkedCase{"hour 25 is no time", kMar5, "25:00:00", kMar5, "26:30:00", 90},
        WorkedCase{"minute 75 is no time", kMar5, "08:75:00", kMar5, "09:00:00", 0}),
    caseName<WorkedCase>);

// Across the daylight-saving changes of 2026 in Berlin: real elapsed time. A time in the hour
// repeated in October is its first occurrence; a time in the hour skipped in March is the
// moment the clocks jumped.
class DaylightSavingTest : public ::testing::TestWithParam<WorkedCase> {
  protected:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid once the environment changes. The C library keeps its own idea of the zone,
    // and tzset makes it read TZ again.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // Puts the zone back for whatever test runs next in this process. A TZ that was not set is
    // removed again instead of being set to an empty text, which the C library would treat
    // differently, and tzset must follow here too.
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Has no value when TZ was not set before the test; TearDown uses that to choose between
    // setting and unsetting.
    std::optional<std::string> saved_;
};

// Makes the same call as the plain suite; only the zone set by the fixture differs. The zone is no
// argument of workedMinutes, so it has to come from the process environment.
TEST_P(DaylightSavingTest, CountsRealElapsedTime) {
    const WorkedCase& c = GetParam();
    EXPECT_EQ(workedMinutes(c.shiftDate, c.start, c.endDate, c.end), c.minutes) << c.what;
}

// In 2026 Berlin sets its clocks back on 25 October, from 03:00 to 02:00, and forward on 29 March,
// from 02:00 to 03:00. The dates before them are the evenings on which a night shift over the
// change begins.
constexpr Date kOct24{2026, 10, 24};
constexpr Date kOct25{2026, 10, 25};
constexpr Date kMar28{2026, 3, 28};
constexpr Date kMar29{2026, 3, 29};

// From 22:00 to 06:00 is eight hours on the clock face, so the autumn night counts 8 + 1 = 9 and
// the spring night 8 - 1 = 7. A start at 02:30 in the repeated hour has 30 minutes to the change
// and then the whole hour from 02:00 to 03:00 again, which makes 90. A start at 02:30 in the
// skipped hour counts from the jump, that is from 03:00, so 04:00 gives 60.
INSTANTIATE_TEST_SUITE_P(
    Berlin2026, DaylightSavingTest,
    ::testing::Values(
        WorkedCase{"autumn night is nine hours", kOct24, "22:00:00", kOct25, "06:00:00", 9 * 60},
        WorkedCase{"spring night is seven hours", kMar28, "22:00:00", kMar29, "06:00:00", 7 * 60},
        WorkedCase{"start in the repeated hour", kOct25, "02:30:00", kOct25, "03:00:00", 90},
        WorkedCase{"end in the repeated hour", kOct25, "01:00:00", kOct25, "02:30:00", 90},
        WorkedCase{"start in the skipped hour", kMar29, "02:30:00", kMar29, "04:00:00", 60},
        WorkedCase{"skipped start to the new hour", kMar29, "02:30:00", kMar29, "03:00:00", 0},
        WorkedCase{"from before the jump into it", kMar29, "01:30:00", kMar29, "02:45:00", 30},
        WorkedCase{"clock set back in the repeated hour", kOct25, "02:40:00", kOct25, "02:10:00",
                   0},
        WorkedCase{"summer day", Date{2026, 7, 1}, "09:00:00", Date{2026, 7, 1}, "17:15:00",
                   8 * 60 + 15}),
    caseName<WorkedCase>);

// Hours are not rolled over into days and may have three digits: 121 * 60 + 59 minutes is shown as
// 121 hours. Minutes carry no leading zero, as in "5 Minutes".
TEST(WorkedTime, MessageShowsPlainNumbers) {
    EXPECT_EQ(workedMessage(8 * 60 + 5), "You worked this shift 8 Hours and 5 Minutes.");
    EXPECT_EQ(workedMessage(0), "You worked this shift 0 Hours and 0 Minutes.");
    EXPECT_EQ(workedMessage(121 * 60 + 59), "You worked this shift 121 Hours and 59 Minutes.");
}

TEST(WorkedTime, HoursFitDecidedAfterRounding) {
    EXPECT_TRUE(hoursFit(5999, 5, 2));   // 99.98
    EXPECT_FALSE(hoursFit(6000, 5, 2));  // 100.00
    EXPECT_TRUE(hoursFit(5996, 4, 1));   // 99.93 -> 99.9
    EXPECT_FALSE(hoursFit(5997, 4, 1));  // 99.95 -> 100.0, one digit too many
    EXPECT_TRUE(hoursFit(30 * 60 + 59, 5, 2));
}

// ---------------------------------------------------------------------------------------------
// The commands, on real tables.

std::string pad(const std::string& text, std::size_t width) {
    // Gives the text a field of this width holds on disk: cut when longer, filled with blanks when
    // shorter. The width counts bytes, not letters, so "Zoë Ångström" takes 15 bytes in UTF-8 and
    // gets 15 blanks in a field of 30.
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// Reads an unsigned number stored with its lowest byte first, taking the bytes from the last to
// the first: bytes 0x21 0x01 give 1 * 256 + 33 = 289. The result holds at most 4 bytes, and the
// caller must make sure that `at + size` lies within `bytes`.
std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    // The cast keeps bytes from 0x80 upwards positive; a plain char may be signed and would then
    // be subtracted instead of added.
    for (int i = size - 1; i >= 0; --i) v = v * 256 + static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A table file read straight from disk, without the engine.
struct RawTable {
    // Offsets count from the start of the whole record. Byte 0 is the deletion mark, so the first
    // field begins at 1.
    std::map<std::string, std::pair<std::size_t, std::size_t>> fields;  // offset, width
    // Whole records as they stand in the file, including the deletion mark in front and the blanks
    // that fill up each field.
    std::vector<std::string> records;
    // The number of records the header claims. It is kept apart from `records`, which is filled by
    // walking the file, so that a test can check that the two agree.
    std::uint32_t headerCount = 0;

    // Returns the stored bytes with their filling blanks, so expected values need pad() or the
    // full width, such as " 8.50". An unknown field name or a record number past the end throws
    // std::out_of_range and fails the test.
    std::string field(std::size_t record, const std::string& name) const {
        const auto& [offset, width] = fields.at(name);
        return records.at(record).substr(offset, width);
    }
    // A deleted dBASE record stays in the file with '*' as its first byte, so it still counts in
    // `records` and keeps its number.
    bool deleted(std::size_t record) const { return records.at(record)[0] == '*'; }
};

// Takes the file apart by the dBASE header: record count at byte 4, header length at 8, record
// length at 10, then one descriptor of 32 bytes per field. Each call reads the file afresh, so a
// test sees what has reached the disk at that moment and not what the engine holds in memory.
RawTable readRaw(const std::string& path) {
    const std::string bytes = test::readFile(path);
    RawTable t;
    // A file too short for the fixed part of the header gives a table without fields or records,
    // and the reads below can rely on the first 32 bytes.
    if (bytes.size() < 32) return t;
    t.headerCount = le(bytes, 4, 4);
    const std::size_t headerLength = le(bytes, 8, 2);
    const std::size_t recordLength = le(bytes, 10, 2);
    // Starts behind the deletion mark. The descriptors hold no offset that is used here, so each
    // field's place is the sum of the widths before it.
    std::size_t offset = 1;
    // The list of descriptors ends at the byte 0x0D; the header length is the second limit, so
    // that the walk does not run on into the records when that byte is absent.
    for (std::size_t d = 32; d + 32 <= headerLength && bytes[d] != '\x0d'; d += 32) {
        // The name takes up 11 bytes filled with zero bytes. Going through c_str() ends the string
        // at the first of them; without it the key would contain the zeros and a lookup of "NAME"
        // would fail.
        const std::string name = bytes.substr(d, 11).c_str();
        const std::size_t width = static_cast<unsigned char>(bytes[d + 16]);
        t.fields[name] = {offset, width};
        offset += width;
    }
    // Takes whole records only, so a lone end-of-file byte after the last one is not mistaken for
    // a record.
    for (std::size_t at = headerLength; at + recordLength <= bytes.size(); at += recordLength)
        t.records.push_back(bytes.substr(at, recordLength));
    return t;
}

// The rows below fill this by position, so the order of the members matters: done comes before
// deleted, and end is last. A row with just name, date and start is an open shift.
struct Shift {
    std::string name;
    Date date;
    std::string start;
    bool done = false;
    bool deleted = false;
    std::string end = {};  // written when not empty; a closed shift ends at 17:00:00
};

// Each test starts with newly created tables and a clock that moves only when the test, or a
// callback it sets, moves it. Files are named here both through `dir` and by bare name, which
// works only while the temporary folder is the current directory.
class ShiftClockTest : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    // The seconds are deliberately visible in the results: a shift started without touching the
    // clock reads 09:10:07 in the table and in the message.
    ShiftClockTest() : ProgramRig({2024, 3, 5, 9, 10, 7}) {}
    void SetUp() override { createTables(); }

    // Appends the rows in the order given, to the table that already exists. A test needing
    // another table structure must create it before calling this.
    void addEmployees(const std::vector<std::string>& names) {
        test::TableBuilder employees(clock, "employee.dbf");
        for (const auto& n : names) employees.row({{"NAME", n}});
    }
    // Writes the rows past the commands, so a test can set up states that the commands would
    // refuse to create, such as two open shifts under one name. Record numbers in RawTable follow
    // the order of the vector when the table was empty before.
    void addShifts(const std::vector<Shift>& shifts) {
        test::TableBuilder table(clock, "shiftrecord.dbf");
        for (const auto& s : shifts) {
            // A shift that is not done gets neither END nor HOURS here; both stay blank, which is
            // how the table shows an open shift.
            test::TableBuilder::Fields fields = {
                {"NAME", s.name}, {"SHIFTDATE", s.date}, {"START", s.start}, {"DONE", s.done}};
            // A closed shift gets the same end and hours whatever its start: 17:00:00 and 8.00,
            // which is Decimal(800, 2). Tests use these fixed values to see that a closed record
            // was not written again.
            if (s.done) {
                fields.emplace_back("END", std::string("17:00:00"));
                fields.emplace_back("HOURS", Decimal(800, 2));
            }
            // Meant for rows with done left false: END is then filled while DONE is F and HOURS
            // stays blank. Together with done it would put a second END into the list.
            if (!s.end.empty()) fields.emplace_back("END", s.end);
            table.row(fields, s.deleted ? test::TableBuilder::Deleted : test::TableBuilder::Kept);
        }
    }

    // The user types the entry and presses the button: in the window still open after a
    // refusal, else in the window the main window's button opens.
    void startShift(const std::string& entry) {
        // The two windows spell the name box differently, "eName" here and "ename" in the end
        // window, and the helpers pass on the spelling each window's definition uses.
        clockIn("startscr", "eName", entry, &openStartShiftWindow);
    }
    void endShift(const std::string& entry) {
        clockIn("endscr", "ename", entry, &openEndShiftWindow);
    }
    // Carries out one full attempt. Calling it a second time after a refusal does not open the
    // window again but types over the entry in the one still waiting, as a person would; a test
    // that wants a fresh window must close the old one first.
    void clockIn(const std::string& window, const std::string& box, const std::string& entry,
                 void (*open)(Program&)) {
        auto typeAndPress = [=, this] {
            ui.type(window, box, entry);
            ui.press(window, "Button_1");
        };
        // Tells a retry from a first attempt. After an accepted entry the window is gone, so the
        // next call takes the path through open().
        if (ui.isDefined(window)) {
            typeAndPress();
            return;
        }
        // The action has to be registered before open(), because it runs while the window is being
        // activated, inside that call. When open() returns, the button has already been pressed
        // and the command has run.
        ui.onActivate(window, typeAndPress);
        open(p);
    }
    // After a refusal: the window open with its entry selected, the refusal a warning.
    void expectRefusalKeepsWindow(const std::string& window, const std::string& box) {
        // Compares with the whole list, so a second window left open fails as well. The ASSERT
        // lines guard the back() calls, which need a list that is not empty; they leave only this
        // helper, and the calling test goes on.
        EXPECT_EQ(ui.openWindows(), std::vector<std::string>{window});
        ASSERT_FALSE(ui.selections.empty());
        EXPECT_EQ(ui.selections.back(), window + "." + box);
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.back().kind, test::ShownBox::Warning);
    }
    // Can be called at any moment, even while a message box is showing, since it goes to the file
    // and not through the engine.
    RawTable shifts() const { return readRaw(dir.file("shiftrecord.dbf")); }
};

// The two windows as a user meets them: the title, the label and the name box, the button,
// nothing cut off or covered (the widget tests save their pictures). While a window waits, the
// shift table is open in the area current at the command.
TEST_F(ShiftClockTest, ShiftWindowsShowTitleNameBoxAndButton) {
    // The names offered: as stored without trailing blanks, each once, none deleted or blank.
    test::TableBuilder(clock, "employee.dbf")
        .row({{"NAME", std::string("Zoë Brontë")}})
        .row({{"NAME", std::string("Gone Away")}}, test::TableBuilder::Deleted)
        .row({{"NAME", std::string("")}})
        .row({{"NAME", std::string("john smith")}})
        .row({{"NAME", std::string("Zoë Brontë")}});
    // The five rows above leave two names: the deleted one and the blank one drop out, and the
    // second "Zoë Brontë" adds nothing. The list is compared in order as well.
    const std::vector<std::string> offered{"Zoë Brontë", "john smith"};
    // What differs between the two windows, so that one loop can check both. The spelling counts:
    // the box is "eName" in one and "ename" in the other, and the end window's button text is "End
    // Shift" although its title is in capitals.
    struct Window {
        const char* name;
        const char* title;
        const char* box;
        const char* button;
        void (*open)(Program&);
    };
    for (const Window& want :
         {Window{"startscr", "START SHIFT", "eName", "START SHIFT", &openStartShiftWindow},
          Window{"endscr", "END SHIFT", "ename", "End Shift", &openEndShiftWindow}}) {
        SCOPED_TRACE(want.name);
        // The checks sit in a callback. If the window did not activate, none of them would run and
        // the test would pass without having looked at anything; the flag, checked after open(),
        // rules that out.
        bool shown = false;
        ui.onActivate(want.name, [&] {
            shown = true;
            const ui::WindowDefinition& w = ui.definition(want.name);
            EXPECT_EQ(w.title, want.title);
            EXPECT_EQ(ui.control(want.name, "Label_1").text, "Your Name");
            EXPECT_EQ(test::buttonTexts(w), std::vector<std::string>{want.button});
            EXPECT_EQ(ui.control(want.name, want.box).kind, ui::ControlKind::TextBox);
            EXPECT_FALSE(ui.control(want.name, want.box).numeric);
            EXPECT_EQ(test::layoutFaults(w), std::vector<std::string>{});
            // The name box has the focus, Enter in it presses the button.
            EXPECT_EQ(w.focusControl, want.box);
            // Pressing Enter stands for this button, the same one that clockIn presses by name.
            EXPECT_EQ(w.defaultButton, "Button_1");
            EXPECT_EQ(ui.control(want.name, want.box).suggestions, offered);
            // Nothing is held while the window waits for a person.
            EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
            // Leaves without pressing the button, so no command runs and the window is gone before
            // the next pass of the loop.
            ui.closeWindow(want.name);  // the close box
        });
        want.open(p);
        EXPECT_TRUE(shown);
    }
}

// Follows one accepted start through to the bytes of the record: the name filled to 30 bytes, the
// date as year, month and day without separators, and DONE as F. The employee is the second of
// three, so a lookup that merely took the first row would be noticed.
TEST_F(ShiftClockTest, StartAppendsOneOpenShiftAsTyped) {
    addEmployees({"Mary Jones", "John Smith", "Ann Lee"});
    startShift("John Smith");

    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{
                                  "Shift Started as Entered!\nJohn Smith, 03/05/24 at 09:10:07"});
    EXPECT_TRUE(ui.openWindows().empty());
    const RawTable t = shifts();
    ASSERT_EQ(t.records.size(), 1u);
    // The walk through the file and the count in the header must agree; a header left at 0 would
    // hide the new record from other programs.
    EXPECT_EQ(t.headerCount, 1u);
    EXPECT_FALSE(t.deleted(0));
    EXPECT_EQ(t.field(0, "NAME"), pad("John Smith", 30));
    EXPECT_EQ(t.field(0, "SHIFTDATE"), "20240305");
    EXPECT_EQ(t.field(0, "START"), "09:10:07");
    EXPECT_EQ(t.field(0, "END"), pad("", 8));
    EXPECT_EQ(t.field(0, "DONE"), "F");
    // An open shift has blank hours, not 0.00. The difference matters, because 0.00 is what END
    // SHIFT writes for a shift too long for the field.
    EXPECT_EQ(t.field(0, "HOURS"), pad("", 5));

    // Both tables are given back when the command ends; the current area is the one the
    // command found.
    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
    EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);
}

// Date and time must belong to the same moment. At the last second of the year the record has to
// hold 20241231 together with 23:59:59; a date taken from the next day would make the shift start
// almost 24 hours late.
TEST_F(ShiftClockTest, StartJustBeforeMidnightKeepsItsOwnDate) {
    addEmployees({"John Smith"});
    clock.set(DateTime{2024, 12, 31, 23, 59, 59});
    startShift("John Smith");
    const RawTable t = shifts();
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.field(0, "SHIFTDATE"), "20241231");
    EXPECT_EQ(t.field(0, "START"), "23:59:59");
}

struct NameCase {
    const char* what;
    const char* entry;
    // True when the entry must create a record and close the window, false when it must leave the
    // table empty and the window waiting.
    bool recorded;
    const char* message;
    // Null where no question is expected. Where it is set, the test queues the answer No, so the
    // question comes first and `message` is the refusal that follows it.
    const char* question = nullptr;  // asked first, answered No
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StartNameTest : public ShiftClockTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(StartNameTest, OnlyTheExactNameStartsAShift) {
    addEmployees({"John Smith", "Jo Ann", "Ken"});
    const NameCase& c = GetParam();
    // The answer must be waiting before the entry is made, because the question appears during
    // startShift and that call returns only afterwards.
    if (c.question != nullptr) ui.answerNext(false);
    startShift(c.entry);
    // infoTexts leaves out question boxes, so a case with a question still has exactly one text
    // here; the question itself is checked through `boxes`.
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{c.message});
    if (c.question != nullptr) {
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.front().text, c.question);
    }
    if (c.recorded) {
        EXPECT_TRUE(ui.openWindows().empty());
        // The very first box is already the success message, which shows that an exact name is
        // accepted without a question.
        EXPECT_EQ(ui.boxes.at(0).kind, test::ShownBox::Info);
    } else {
        expectRefusalKeepsWindow("startscr", "eName");
    }
    const RawTable t = shifts();
    ASSERT_EQ(t.records.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
        // Filling to the field's width makes "Ken   " and "Ken" the same 30 bytes, so blanks typed
        // after a name leave no trace in the table.
        EXPECT_EQ(t.field(0, "NAME"), pad(c.entry, 30));
    } else {
        // A refusal gives both tables back too.
        EXPECT_EQ(engine.currentArea(), 1);
        EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);
        EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
    }
}

// "Jo" is the beginning of both "John Smith" and "Jo Ann" and still matches neither, since the
// whole name is compared. Blanks after a name are ignored while a blank in front counts. The last
// entry has 34 bytes and gets its own message, because no stored name can be that long. Blank
// entries are told apart from unknown names.
INSTANTIATE_TEST_SUITE_P(
    Entries, StartNameTest,
    ::testing::Values(
        NameCase{"whole name", "John Smith", true,
                 "Shift Started as Entered!\nJohn Smith, 03/05/24 at 09:10:07"},
        NameCase{"second employee", "Jo Ann", true,
                 "Shift Started as Entered!\nJo Ann, 03/05/24 at 09:10:07"},
        NameCase{"typed blanks after the name", "Ken   ", true,
                 "Shift Started as Entered!\nKen, 03/05/24 at 09:10:07"},
        NameCase{"initial only", "J", false, "No employee is named \"J\".\nNo shift was started."},
        NameCase{"start of another name", "Jo", false,
                 "No employee is named \"Jo\".\nNo shift was started."},
        NameCase{"other capitals, Did you mean answered No", "john smith", false,
                 "No employee is named \"john smith\".\nNo shift was started.",
                 "Did you mean \"John Smith\"?"},
        NameCase{"leading blank", " John Smith", false,
                 "No employee is named \" John Smith\".\nNo shift was started."},
        NameCase{"name with more letters", "John Smithson", false,
                 "No employee is named \"John Smithson\".\nNo shift was started."},
        NameCase{"empty", "", false, "No name was entered. No shift was started."},
        NameCase{"blanks only", "    ", false, "No name was entered. No shift was started."},
        NameCase{"longer than the field", "John Smith and a name too long for", false,
                 "The name \"John Smith and a name too long for\" is longer than any name in the "
                 "employee table can be, so it matches no employee.\nNo shift was started."}),
    caseName<NameCase>);

// The fold that finds the name a person probably meant: case and the accents of U+00C0-U+017F
// go, and only one stored name may fold equal.
TEST(NameMeant, FoldsCaseAndAccentsAndGuessesOnlyOneName) {
    // Folding also drops blanks at the end, as the comparison of names does. Blanks inside the
    // name stay.
    EXPECT_EQ(foldedName("Zoë ÅNGSTRÖM  "), "zoe angstrom");
    // One letter may become two, ß giving "ss" and Œ giving "oe", so a folded name can have more
    // letters than the one it came from.
    EXPECT_EQ(foldedName("Łukasz Straße Œuvre Çà"), "lukasz strasse oeuvre ca");
    EXPECT_EQ(foldedName("Zoe\xcc\x88"), "zoe");  // a combining diaeresis
    EXPECT_EQ(foldedName("2×3 Ω"), "2×3 Ω");      // no letter of the table: kept
    // "Rene" and "René" are both here so that "rene" folds equal to two stored names. Neither is
    // then offered, since picking one could clock the wrong person.
    const std::vector<std::string> stored = {"Bob Stone", "Zoë Ångström", "Rene", "René",
                                             "Ann Lee"};
    struct Case {
        const char* entry;
        std::optional<std::string> meant;
    };
    // nameMeant gives a value only when exactly one stored name folds equal and the entry is not
    // already that name. Nothing at all is the answer both for "no such name" and for "nothing to
    // ask", so the caller has to look for the exact name separately.
    for (const Case& c :
         {Case{"bob stone", "Bob Stone"}, Case{"BOB STONE  ", "Bob Stone"},
          Case{"zoe angstrom", "Zoë Ångström"}, Case{"ZOË ÅNGSTRÖM", "Zoë Ångström"},
          Case{"Bob Stone", std::nullopt},   // the exact name: nothing to ask
          Case{"rene", std::nullopt},        // two names fold equal
          Case{"bob", std::nullopt},         // a part of a name is not it
          Case{" bob stone", std::nullopt},  // a leading blank counts
          Case{"", std::nullopt}, Case{"   ", std::nullopt}}) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(nameMeant(c.entry, stored), c.meant);
    }
    EXPECT_EQ(didYouMean("Bob Stone"), "Did you mean \"Bob Stone\"?");
}

// "bob stone" at either window is asked about: Yes clocks under the stored name, No refuses as
// before and leaves the window open for retyping.
TEST_F(ShiftClockTest, NameDifferingInCaseOrAccentsIsAskedAbout) {
    addEmployees({"Bob Stone", "Zoë Ångström"});
    // Each answer is used up by one question, so it is queued again before every entry that will
    // be asked about.
    ui.answerNext(true);
    startShift("bob stone");
    ui.answerNext(true);
    startShift("zoe angstrom");
    EXPECT_EQ(shifts().field(0, "NAME"), pad("Bob Stone", 30));
    EXPECT_EQ(shifts().field(1, "NAME"), pad("Zoë Ångström", 30));
    // Two boxes for each start, the question and then the success message. The positions used
    // below, up to at(4) for the next question, rest on this count.
    ASSERT_EQ(ui.boxes.size(), 4u);
    EXPECT_EQ(ui.boxes[0].kind, test::ShownBox::Question);
    EXPECT_EQ(ui.boxes[0].text, "Did you mean \"Bob Stone\"?");
    EXPECT_EQ(ui.boxes[0].title, "");  // the program's name, as every box at the door
    EXPECT_EQ(ui.boxes[1].text, "Shift Started as Entered!\nBob Stone, 03/05/24 at 09:10:07");
    EXPECT_EQ(ui.boxes[2].text, "Did you mean \"Zoë Ångström\"?");

    // Moves the clock from 09:10:07 to 10:10:07, which gives the 60 minutes stored as " 1.00"
    // further down.
    clock.advanceMinutes(60);
    // After No the refusal quotes the entry as typed, "BOB STONE", and not the stored name that
    // was offered. The shift must still be open, which the check of DONE below confirms.
    ui.answerNext(false);
    endShift("BOB STONE");
    EXPECT_EQ(ui.boxes.at(4).text, "Did you mean \"Bob Stone\"?");
    EXPECT_EQ(ui.boxes.at(4).kind, test::ShownBox::Question);
    EXPECT_EQ(ui.infoTexts().back(),
              "No open shift was found under the name \"BOB STONE\".\nNo shift was ended.");
    expectRefusalKeepsWindow("endscr", "ename");
    EXPECT_EQ(shifts().field(0, "DONE"), "F");

    ui.answerNext(true);
    endShift("BOB STONE");  // retyped in the same window
    EXPECT_EQ(ui.infoTexts().back(), "Process Completed!\nBob Stone, 03/05/24 at 10:10:07");
    EXPECT_EQ(shifts().field(0, "DONE"), "T");
    EXPECT_EQ(shifts().field(0, "HOURS"), " 1.00");
    // Only the shift under the confirmed name is closed; the other open shift, started at the same
    // moment, stays as it was.
    EXPECT_EQ(shifts().field(1, "DONE"), "F");
}

// The employee table exists but has no rows. That is an ordinary refusal, unlike the missing table
// file in MissingEmployeeTableIsFatal.
TEST_F(ShiftClockTest, StartWithNoEmployeesSaysSo) {
    startShift("John Smith");
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{
                                  "No employee is named \"John Smith\".\nNo shift was started."});
    EXPECT_TRUE(shifts().records.empty());
}

TEST_F(ShiftClockTest, SecondStartOfAnOpenShiftIsRefusedWithItsStart) {
    addEmployees({"John Smith"});
    addShifts({{"John Smith", Date{2024, 3, 4}, "22:10:00"}});
    // A copy of all bytes, header included. Comparing the whole file also catches a changed date
    // or count in the header, which a look at the fields would miss.
    const std::string before = test::readFile("shiftrecord.dbf");
    startShift("John Smith");
    EXPECT_EQ(ui.infoTexts(),
              std::vector<std::string>{
                  "A shift under the name \"John Smith\" is still open: it started on 03/04/24 at "
                  "22:10:00.\nNo new shift was started. Please end that shift first."});
    expectRefusalKeepsWindow("startscr", "eName");
    // Closes whatever tables may still be open, so that anything held back would be in the file
    // before it is compared.
    engine.closeAll();
    EXPECT_EQ(test::readFile("shiftrecord.dbf"), before);
}

TEST_F(ShiftClockTest, ClosedAndDeletedShiftsDoNotBlockAStart) {
    addEmployees({"John Smith"});
    // One row for each reason not to count as open: closed, deleted, and a name that only begins
    // with the entry. The start adds a fourth record behind them.
    addShifts({{"John Smith", Date{2024, 3, 4}, "08:00:00", /*done=*/true},
               {"John Smith", Date{2024, 3, 4}, "22:10:00", false, /*deleted=*/true},
               {"John Smithson", Date{2024, 3, 4}, "22:10:00"}});
    startShift("John Smith");
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{
                                  "Shift Started as Entered!\nJohn Smith, 03/05/24 at 09:10:07"});
    EXPECT_EQ(shifts().records.size(), 4u);
}

TEST_F(ShiftClockTest, StartEntryTooLongForTheShiftNameIsRefused) {
    // An employee table with a wider NAME than the shift table: the shift would be stored cut
    // short and never be found again.
    ASSERT_TRUE(createTableFile("employee.dbf", test::resized(employeeStructure(), "NAME", 40),
                                clock, /*overwrite=*/true)
                    .ok());
    // The name passes the employee lookup, since that table's NAME is now 40 wide, and meets the
    // limit only at the shift table's 30. This is a second length check with its own message,
    // apart from the one for the employee table.
    const std::string name = "Maximiliana Josephina Wolfeschlegelstein";  // 40 bytes
    addEmployees({name});
    startShift(name);
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"The name \"" + name +
                                                       "\" is longer than the shift table can "
                                                       "hold.\nNo shift was started."});
    EXPECT_TRUE(shifts().records.empty());
}

TEST_F(ShiftClockTest, StartClosedByItsCloseBoxRecordsNothing) {
    addEmployees({"John Smith"});
    // Types a valid name and then closes without pressing the button, so that an entry alone is
    // shown to start nothing.
    ui.onActivate("startscr", [&] {
        ui.type("startscr", "eName", "John Smith");
        ui.closeWindow("startscr");
    });
    openStartShiftWindow(p);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(engine.currentArea(), 1);
    // Areas 1 and 2 are the ones the shift and employee tables could have been left in; both must
    // be free when the command has ended.
    EXPECT_FALSE(engine.inUse(1));
    EXPECT_FALSE(engine.inUse(2));
    EXPECT_TRUE(shifts().records.empty());
}

TEST_F(ShiftClockTest, SecondClickBringsTheOpenWindowForward) {
    addEmployees({"John Smith"});
    // The calls are nested: the end window opens inside the activation of the start window, and
    // START SHIFT is called once more inside that. Each callback must be registered before the
    // call that triggers it.
    ui.onActivate("startscr", [&] {
        ui.onActivate("endscr", [&] {
            openStartShiftWindow(p);  // START SHIFT again while both windows are open
            // The toolkit gives the name in capitals, although the windows are addressed in lower
            // case elsewhere.
            EXPECT_EQ(ui.frontWindow(), "STARTSCR");
            EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
            ui.closeWindow("endscr");
        });
        openEndShiftWindow(p);
        // The first start window must have survived the second call with its box and button
        // working. Exactly one record afterwards shows that the extra call did not lead to a
        // second start.
        ui.type("startscr", "eName", "John Smith");
        ui.press("startscr", "Button_1");
    });
    openStartShiftWindow(p);
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{
                                  "Shift Started as Entered!\nJohn Smith, 03/05/24 at 09:10:07"});
    EXPECT_EQ(shifts().records.size(), 1u);
}

// Goes through refusal, retry, refusal again and then the other command, to check that a failed
// attempt leaves no table open and no area switched that the next one would trip over.
TEST_F(ShiftClockTest, StartAfterAStartThatMatchedNobody) {
    addEmployees({"John Smith"});
    startShift("Nobody");
    // No table is held, area 1 current; the window waits for the name again.
    ASSERT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
    ASSERT_EQ(engine.currentArea(), 1);
    expectRefusalKeepsWindow("startscr", "eName");

    startShift("John Smith");  // retyped in the same window
    ASSERT_EQ(ui.infoTexts().size(), 2u);
    EXPECT_EQ(ui.infoTexts()[1], "Shift Started as Entered!\nJohn Smith, 03/05/24 at 09:10:07");
    EXPECT_TRUE(ui.openWindows().empty());
    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
    EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);

    // END SHIFT after another no-match START finds the shift too.
    startShift("Nobody");
    // The refused start left its window open, so it is closed here before END SHIFT opens its own.
    ui.closeWindow("startscr");  // the close box
    clock.advanceMinutes(60);
    // The shift began at 09:10:07 and the clock is one hour further on, so the hours come out as
    // 1.00.
    endShift("John Smith");
    EXPECT_EQ(ui.infoTexts().back(), "Process Completed!\nJohn Smith, 03/05/24 at 10:10:07");
    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_FALSE(engine.inUse(1));
    const RawTable t = shifts();
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.field(0, "DONE"), "T");
    EXPECT_EQ(t.field(0, "HOURS"), " 1.00");
}

TEST_F(ShiftClockTest, MissingEmployeeTableIsFatal) {
    std::filesystem::remove("employee.dbf");
    // The rig's failure handler throws instead of ending the program, so the report travels as an
    // exception through the button press and the window's opening back to this test. A missing
    // file is fatal, whereas a file locked by another program is only told to the user.
    try {
        startShift("John Smith");
        FAIL() << "no fatal report";
    } catch (const FatalReport& r) {
        EXPECT_EQ(r.failure.description, "Open error");
        EXPECT_EQ(r.failure.fileName, "employee.dbf");
    }
    EXPECT_TRUE(shifts().records.empty());
}

TEST_F(ShiftClockTest, EndClosesEveryOpenShiftOfTheNameWithItsOwnTime) {
    // Two open shifts of one name, as older versions left them, among others.
    addShifts({{"John Smith", kMar5, "09:10:00"},
               {"Mary Jones", kMar5, "09:00:00"},
               {"John Smith", kMar5, "07:00:00", /*done=*/true},
               // END filled without DONE (another program's writing): to be checked by the
               // office, never closed again here.
               {"John Smith", kMar5, "12:00:00", false, false, "13:00:00"}});
    // From 09:10 to 17:40:30 is 8 hours 30 minutes, as the seconds do not count, and that is
    // stored as 8.50.
    clock.set(DateTime{2024, 3, 5, 17, 40, 30});
    // Each box stays open five minutes.
    ui.onInfo = [&](const std::string&) { clock.advanceMinutes(5); };
    // Because the clock moves on while a box is shown, a second reading of it would give 17:45:30.
    // The expected texts and END all say 17:40:30, so the command has to take the time once and
    // use it throughout.
    endShift("John Smith");

    // One text for the shift closed and one at the end. The record with END filled but DONE still
    // F produces none, because a shift counts as open only when both say so.
    EXPECT_EQ(ui.infoTexts(), (std::vector<std::string>{
                                  "You worked this shift 8 Hours and 30 Minutes.",
                                  "Process Completed!\nJohn Smith, 03/05/24 at 17:40:30",
                              }));
    for (const auto& b : ui.boxes) EXPECT_EQ(b.title, "");
    EXPECT_TRUE(ui.openWindows().empty());
    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_FALSE(engine.inUse(1));

    const RawTable t = shifts();
    ASSERT_EQ(t.records.size(), 4u);
    EXPECT_EQ(t.field(0, "END"), "17:40:30");
    EXPECT_EQ(t.field(0, "HOURS"), " 8.50");
    EXPECT_EQ(t.field(0, "DONE"), "T");
    EXPECT_EQ(t.field(1, "END"), pad("", 8));
    EXPECT_EQ(t.field(1, "DONE"), "F");
    EXPECT_EQ(t.field(2, "END"), "17:00:00");
    // The record closed earlier keeps the builder's 8.00, although its start at 07:00 would give
    // 10 hours up to 17:00; recalculating it would show here.
    EXPECT_EQ(t.field(2, "HOURS"), " 8.00");
    EXPECT_EQ(t.field(3, "END"), "13:00:00");
    EXPECT_EQ(t.field(3, "HOURS"), pad("", 5));
    EXPECT_EQ(t.field(3, "DONE"), "F");
}

TEST_F(ShiftClockTest, EndWritesEachShiftBeforeTheNextMessageWaits) {
    // Two open shifts under one name cannot come from START SHIFT, which refuses the second, so
    // they are written directly.
    addShifts({{"John Smith", kMar5, "09:10:00"}, {"John Smith", kMar5, "12:00:00"}});
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    std::vector<std::string> onDisk;
    // Runs while a message is showing and looks at the file at that moment, noting DONE and HOURS
    // of the first record.
    ui.onInfo = [&](const std::string&) {
        const RawTable t = shifts();
        onDisk.push_back(t.field(0, "DONE") + t.field(0, "HOURS"));
    };
    endShift("John Smith");
    // While the second shift's message is open, the first is complete in the file.
    ASSERT_EQ(onDisk.size(), 3u);
    // The three entries belong to the first shift's message, the second shift's and the closing
    // one. Were the writes saved up until the end, the second entry would still be "F" followed by
    // blanks.
    EXPECT_EQ(onDisk[1], "T 8.50");
}

// `now` is the clock at the moment of ending. `hours` is the field exactly as stored, five
// characters with blanks in front.
struct EndTimeCase {
    const char* what;
    Date shiftDate;
    const char* start;
    DateTime now;
    const char* message;
    const char* hours;
};

class EndTimeTest : public ShiftClockTest, public ::testing::WithParamInterface<EndTimeCase> {};

// The message and the field come from the same whole minutes. The message keeps hours and minutes
// apart, while the field is a rounded decimal, so 20 minutes show as .33.
TEST_P(EndTimeTest, StoresTheWorkedTimeRoundedOnce) {
    const EndTimeCase& c = GetParam();
    addShifts({{"John Smith", c.shiftDate, c.start}});
    clock.set(c.now);
    endShift("John Smith");
    // One text for the shift and one at the end; any other count would mean that the shift was not
    // found or was closed twice.
    ASSERT_EQ(ui.infoTexts().size(), 2u);
    EXPECT_EQ(ui.infoTexts()[0], c.message);
    const Date today{c.now.year, c.now.month, c.now.day};
    EXPECT_EQ(ui.infoTexts()[1], "Process Completed!\nJohn Smith, " + today.displayText() + " at " +
                                     timeOfDayText(c.now));
    const RawTable t = shifts();
    EXPECT_EQ(t.field(0, "HOURS"), c.hours);
    EXPECT_EQ(t.field(0, "DONE"), "T");
    EXPECT_EQ(t.field(0, "END"), timeOfDayText(c.now));
}

// 08:00 to 16:20 is 500 minutes, and 500 / 60 = 8.33. One minute is 0.0167 and rounds up to 0.02.
// The longest case runs four days, 96 hours, and 3:59 more: 99:59 gives 99.98, the last value that
// fits in five characters. Without a shift date the start is taken to be on the day of the end, so
// 17:00 to 22:00 gives 5.00.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndTimeTest,
    ::testing::Values(EndTimeCase{"third",
                                  kMar5,
                                  "08:00:00",
                                  {2024, 3, 5, 16, 20, 0},
                                  "You worked this shift 8 Hours and 20 Minutes.",
                                  " 8.33"},
                      EndTimeCase{"minute",
                                  kMar5,
                                  "16:59:00",
                                  {2024, 3, 5, 17, 0, 0},
                                  "You worked this shift 0 Hours and 1 Minutes.",
                                  " 0.02"},
                      EndTimeCase{"night",
                                  kMar5,
                                  "22:10:00",
                                  {2024, 3, 6, 6, 40, 59},
                                  "You worked this shift 8 Hours and 30 Minutes.",
                                  " 8.50"},
                      EndTimeCase{"year end",
                                  Date{2023, 12, 31},
                                  "22:00:00",
                                  {2024, 1, 1, 6, 15, 0},
                                  "You worked this shift 8 Hours and 15 Minutes.",
                                  " 8.25"},
                      EndTimeCase{"largest that fits",
                                  Date{2024, 3, 1},
                                  "08:00:00",
                                  {2024, 3, 5, 11, 59, 0},
                                  "You worked this shift 99 Hours and 59 Minutes.",
                                  "99.98"},
                      EndTimeCase{"no date",
                                  Date{},
                                  "17:00:00",
                                  {2024, 3, 6, 22, 0, 0},
                                  "You worked this shift 5 Hours and 0 Minutes.",
                                  " 5.00"}),
    caseName<EndTimeCase>);

TEST_F(ShiftClockTest, HoursTooLargeForTheFieldCloseWithZeroAndLeaveThemToTheOffice) {
    // From 1 March 08:00 to 6 March 09:00 is 5 * 24 + 1 = 121 hours, and "121.00" needs six
    // characters where the field has five.
    addShifts({{"John Smith", Date{2024, 3, 1}, "08:00:00"},  // left open for days
               {"John Smith", Date{2024, 3, 6}, "08:00:00"}});
    clock.set(DateTime{2024, 3, 6, 9, 0, 0});
    endShift("John Smith");
    EXPECT_EQ(ui.infoTexts(), (std::vector<std::string>{
                                  "Your shift since 03/01/24 08:00:00 is too long to close here; "
                                  "the office will enter its hours.",
                                  "You worked this shift 1 Hours and 0 Minutes.",
                                  "Process Completed!\nJohn Smith, 03/06/24 at 09:00:00",
                              }));
    const RawTable t = shifts();
    // The shift is closed all the same, with an end time and DONE set to T, so it no longer blocks
    // the next start. The second shift, handled after it, must still get its own correct hours.
    EXPECT_EQ(t.field(0, "HOURS"), " 0.00");
    EXPECT_EQ(t.field(0, "END"), "09:00:00");
    EXPECT_EQ(t.field(0, "DONE"), "T");
    EXPECT_EQ(t.field(1, "HOURS"), " 1.00");
    EXPECT_EQ(t.field(1, "DONE"), "T");
}

struct EndNameCase {
    const char* what;
    const char* entry;
    const char* message;
};

class EndNameTest : public ShiftClockTest, public ::testing::WithParamInterface<EndNameCase> {};

TEST_P(EndNameTest, EntriesThatAreNotTheNameCloseNothing) {
    // The entry "Jo" has a closed shift and "Jo Ann" a deleted one, so those names do occur in the
    // table and must still be reported as not found. The only open shift belongs to "John Smith",
    // whom no entry names exactly.
    addShifts({{"John Smith", kMar5, "09:10:00"},
               {"Jo", kMar5, "09:10:00", /*done=*/true},
               {"Jo Ann", kMar5, "09:10:00", false, /*deleted=*/true}});
    const std::string before = test::readFile("shiftrecord.dbf");
    clock.set(DateTime{2024, 3, 5, 17, 0, 0});
    endShift(GetParam().entry);
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{GetParam().message});
    expectRefusalKeepsWindow("endscr", "ename");
    // The table has been given back before the file is compared, so no unwritten change can be
    // waiting in the engine.
    EXPECT_FALSE(engine.inUse(1));
    EXPECT_EQ(test::readFile("shiftrecord.dbf"), before);
}

// Unlike START SHIFT, an empty or blank entry gets no message of its own here; the usual text
// quotes it between the quotation marks as typed. The entry of 34 bytes is longer than the 30 of
// NAME and is refused for its length.
INSTANTIATE_TEST_SUITE_P(
    Entries, EndNameTest,
    ::testing::Values(
        EndNameCase{"initial only", "J",
                    "No open shift was found under the name \"J\".\nNo shift was ended."},
        EndNameCase{"first name only", "John",
                    "No open shift was found under the name \"John\".\nNo shift was ended."},
        EndNameCase{"other capitals", "john smith",
                    "No open shift was found under the name \"john smith\".\nNo shift was ended."},
        EndNameCase{"leading blank", " John Smith",
                    "No open shift was found under the name \" John Smith\".\nNo shift was "
                    "ended."},
        EndNameCase{"shift already closed", "Jo",
                    "No open shift was found under the name \"Jo\".\nNo shift was ended."},
        EndNameCase{"shift deleted", "Jo Ann",
                    "No open shift was found under the name \"Jo Ann\".\nNo shift was ended."},
        EndNameCase{"empty", "",
                    "No open shift was found under the name \"\".\nNo shift was ended."},
        EndNameCase{"blanks only", "   ",
                    "No open shift was found under the name \"   \".\nNo shift was ended."},
        EndNameCase{"longer than the field", "John Smith and a name too long for",
                    "The name \"John Smith and a name too long for\" is longer than any name in "
                    "the shift table can be, so it matches no shift.\nNo shift was ended."}),
    caseName<EndNameCase>);

// The message shows the name without the typed blanks, just as the start does.
TEST_F(ShiftClockTest, EndClosesTheShiftUnderTheNameWithTypedBlanks) {
    addShifts({{"John Smith", kMar5, "09:10:00"}});
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    endShift("John Smith   ");
    EXPECT_EQ(ui.infoTexts().back(), "Process Completed!\nJohn Smith, 03/05/24 at 17:40:00");
    EXPECT_EQ(shifts().field(0, "DONE"), "T");
}

TEST_F(ShiftClockTest, EndPassesOverADeletedShift) {
    // The deleted row comes first and would match by name, so a search that stopped at the first
    // match would either close the wrong record or report nothing.
    addShifts({{"John Smith", kMar5, "08:00:00", false, /*deleted=*/true},
               {"John Smith", kMar5, "09:10:00"}});
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    endShift("John Smith");
    EXPECT_EQ(ui.infoTexts(), (std::vector<std::string>{
                                  "You worked this shift 8 Hours and 30 Minutes.",
                                  "Process Completed!\nJohn Smith, 03/05/24 at 17:40:00",
                              }));
    const RawTable t = shifts();
    EXPECT_TRUE(t.deleted(0));
    EXPECT_EQ(t.field(0, "END"), pad("", 8));
    EXPECT_EQ(t.field(0, "DONE"), "F");
    EXPECT_EQ(t.field(1, "DONE"), "T");
}

TEST_F(ShiftClockTest, EndFindsOpenShiftsAcrossALargeTable) {
    // Thousands of closed shifts, read in blocks of stored bytes: open shifts of the name on
    // either side of a block's end and at the table's end are closed; a deleted one, one of a
    // longer name and closed ones are not.
    std::vector<Shift> rows(9000, Shift{"Mary Jones", kMar5, "08:00:00", /*done=*/true});
    // Record numbers counted from 0: the first, the last, and two neighbours in the middle. None
    // of them is 10, 11 or 12, which are given other rows just below.
    const std::vector<std::size_t> open = {0, 4296, 4297, 8999};
    for (std::size_t k : open) rows[k] = {"John Smith", kMar5, "09:10:00"};
    rows[10] = {"John Smithson", kMar5, "09:10:00"};
    rows[11] = {"John Smith", kMar5, "09:10:00", false, /*deleted=*/true};
    rows[12] = {"John Smith", kMar5, "09:10:00", /*done=*/true};
    addShifts(rows);
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    endShift("John Smith");

    // One message for each open shift and one at the end, so five here. A missed shift or one
    // closed by mistake changes the count.
    EXPECT_EQ(ui.infoTexts().size(), open.size() + 1);
    EXPECT_EQ(ui.infoTexts().back(), "Process Completed!\nJohn Smith, 03/05/24 at 17:40:00");
    const RawTable t = shifts();
    ASSERT_EQ(t.records.size(), rows.size());
    for (std::size_t k : open) {
        EXPECT_EQ(t.field(k, "DONE"), "T") << k;
        EXPECT_EQ(t.field(k, "HOURS"), " 8.50") << k;
    }
    for (std::size_t k : {std::size_t{10}, std::size_t{11}}) {
        EXPECT_EQ(t.field(k, "DONE"), "F") << k;
        EXPECT_EQ(t.field(k, "END"), pad("", 8)) << k;
    }
    // Record 12 bears the same name but was closed before; 17:40:00 here would mean that it had
    // been closed again.
    EXPECT_EQ(t.field(12, "END"), "17:00:00");
}

// A table this large is looked through by two threads, the second half on a thread of its
// own; what END SHIFT closes is what a walk from the first record to the last closes: open
// shifts in either half, on both sides of the middle, after a shift closed in the first half
// (the second half is then walked here) and after one the other thread found.
class LargeEndTest : public ShiftClockTest,
                     public ::testing::WithParamInterface<std::vector<std::size_t>> {};

// The parameter lists the records to leave open. All others belong to another name and are closed,
// so each difference in the file after the command can be traced to one listed record.
TEST_P(LargeEndTest, ClosesWhatAWalkThroughTheTableWould) {
    constexpr std::size_t kRows = 9000;  // halves 0..4499 and 4500..8999
    std::vector<Shift> rows(kRows, Shift{"Mary Jones", kMar5, "08:00:00", /*done=*/true});
    const std::vector<std::size_t>& open = GetParam();
    for (std::size_t k : open) rows[k] = {"John Smith", kMar5, "09:10:00"};
    addShifts(rows);
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    endShift("John Smith");

    if (open.empty()) {
        ASSERT_EQ(ui.infoTexts().size(), 1u);
        // rfind with position 0 looks only at the very beginning, so this checks that the text
        // starts with these words.
        EXPECT_EQ(ui.infoTexts().back().rfind("No open shift was found", 0), 0u);
    } else {
        EXPECT_EQ(ui.infoTexts().size(), open.size() + 1);
    }
    const RawTable t = shifts();
    ASSERT_EQ(t.records.size(), kRows);
    for (std::size_t k = 0; k < kRows; ++k) {
        // END tells the two kinds apart: 17:40:00 was written by this command, 17:00:00 by the
        // builder. DONE is T in every record by then and could not show which ones were touched.
        const bool closed = std::find(open.begin(), open.end(), k) != open.end();
        EXPECT_EQ(t.field(k, "END"), closed ? "17:40:00" : "17:00:00") << k;
        EXPECT_EQ(t.field(k, "DONE"), "T") << k;
    }
}

// Nothing open, only the last record, the two records on either side of the middle, several in the
// second half alone, and one in each half. LargeEndTest runs both of its tests with each of these
// lists.
INSTANTIATE_TEST_SUITE_P(Halves, LargeEndTest,
                         ::testing::Values(std::vector<std::size_t>{},
                                           std::vector<std::size_t>{8999},
                                           std::vector<std::size_t>{4499, 4500},
                                           std::vector<std::size_t>{6000, 6001, 8999},
                                           std::vector<std::size_t>{10, 8999}),
                         // Named by the records left open: "none", "open_4499_4500".
                         [](const auto& each) {
                             std::string name = each.param.empty() ? "none" : "open";
                             for (std::size_t k : each.param) name += "_" + std::to_string(k);
                             return name;
                         });

// START SHIFT looks through a table this large the same way: the shift it names is the first
// open one in record order, whichever half holds it; a deleted open shift, a closed one and
// one of a longer name never count.
TEST_P(LargeEndTest, StartNamesTheFirstOpenShiftAWalkWouldFind) {
    constexpr std::size_t kRows = 9000;
    std::vector<Shift> rows(kRows, Shift{"Mary Jones", kMar5, "08:00:00", /*done=*/true});
    // The decoys stand at 3, 4 and 5, in front of the lowest listed record, 10, so a search that
    // accepted one of them would name its 09:10:00 instead of the expected start.
    rows[3] = {"John Smith", kMar5, "09:10:00", false, /*deleted=*/true};
    rows[4] = {"John Smithson", kMar5, "09:10:00"};
    rows[5] = {"John Smith", kMar5, "09:10:00", /*done=*/true};
    const std::vector<std::size_t>& open = GetParam();
    // The start hour is the record number modulo 9, so the message reveals which record was found:
    // 4499 gives 08:00:00 and 4500 gives 00:00:00. The remainder has a single digit, so one
    // leading zero is enough, and the hours differ within each list.
    for (std::size_t k : open)
        rows[k] = {"John Smith", kMar5, "0" + std::to_string(k % 9) + ":00:00"};
    addEmployees({"John Smith"});
    addShifts(rows);
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    startShift("John Smith");

    ASSERT_EQ(ui.infoTexts().size(), 1u);
    if (open.empty()) {
        // With nothing open the start succeeds, and its new record is the one more than before.
        EXPECT_EQ(shifts().records.size(), kRows + 1);
    } else {
        EXPECT_EQ(ui.infoTexts()[0],
                  "A shift under the name \"John Smith\" is still open: it started on 03/05/24 at "
                  "0" +
                      std::to_string(open.front() % 9) +
                      ":00:00.\nNo new shift was started. Please end that shift first.");
        EXPECT_EQ(shifts().records.size(), kRows);
    }
}

TEST_F(ShiftClockTest, EndClosedByItsCloseBoxChangesNothing) {
    addShifts({{"John Smith", kMar5, "09:10:00"}});
    const std::string before = test::readFile("shiftrecord.dbf");
    // Makes an area other than 1 current before the command, to show that the command returns to
    // the area it found and does not simply go to 1. Area 3 itself must end up empty.
    engine.select(3);
    ui.onActivate("endscr", [&] {
        ui.type("endscr", "ename", "John Smith");
        ui.closeWindow("endscr");
    });
    openEndShiftWindow(p);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(engine.currentArea(), 3);
    EXPECT_FALSE(engine.inUse(3));
    engine.closeAll();
    EXPECT_EQ(test::readFile("shiftrecord.dbf"), before);
}

// Another process holding a table file with an exclusive lock until the object goes away.
class OtherProgramHolds {
  public:
    // The file name goes into a shell command without quotes, so it must contain no blanks or
    // characters special to the shell. The peer takes the lock first and creates held.flag
    // afterwards; once the flag exists, the lock is in place.
    explicit OtherProgramHolds(const std::string& file) {
        const std::string cmd = std::string(QTC_PEER_PYTHON) +
                                " -c 'import fcntl,sys\n"
                                "f=open(sys.argv[1],\"r+b\")\n"
                                "fcntl.flock(f,fcntl.LOCK_EX)\n"
                                "open(sys.argv[2],\"w\").close()\n"
                                "sys.stdin.read()' " +
                                file + " held.flag";
        pipe_ = popen(cmd.c_str(), "w");
        // Waits up to 1000 * 10 ms, about ten seconds, for the flag. When the peer could not be
        // started or fails, the loop ends without it and held() stays false, which the tests check
        // before they rely on the lock.
        for (int i = 0; i < 1000 && pipe_ != nullptr && !std::filesystem::exists("held.flag"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held_ = std::filesystem::exists("held.flag");
    }
    // pclose closes the peer's input and waits for the process to end, so the lock is gone when
    // the destructor returns. The flag is removed after that; if it stayed, the next object would
    // take it for its own and not wait for its lock.
    ~OtherProgramHolds() {
        if (pipe_ != nullptr) pclose(pipe_);  // its stdin ends, it exits
        std::filesystem::remove("held.flag");
    }
    bool held() const { return held_; }

  private:
    // The peer's standard input. Nothing is written to it; keeping it open is what keeps the peer
    // waiting and the lock held.
    FILE* pipe_ = nullptr;
    bool held_ = false;
};

TEST_F(ShiftClockTest, TableHeldByAnotherProgramIsToldAndNothingChanges) {
    addEmployees({"John Smith"});
    addShifts({{"John Smith", kMar5, "09:10:00"}});
    const std::string before = test::readFile("shiftrecord.dbf");
    const std::string inUse =
        " is in use by another program or cannot be opened.\nNothing was changed. Close it "
        "there and try again.";
    {
        // The block sets how long the lock lasts: both commands run inside it. Each must give the
        // same message and leave neither a window nor an area behind.
        OtherProgramHolds other("shiftrecord.dbf");
        ASSERT_TRUE(other.held());
        startShift("John Smith");
        endShift("John Smith");
        EXPECT_EQ(ui.infoTexts(), (std::vector<std::string>{"The table shiftrecord.dbf" + inUse,
                                                            "The table shiftrecord.dbf" + inUse}));
        EXPECT_TRUE(ui.openWindows().empty());
        EXPECT_FALSE(engine.inUse(1));
        // The next block expects exactly one text, so the two from here are cleared away first.
        ui.boxes.clear();
    }
    {
        // The button's own open of the employee table refused: the window closes.
        ui.onActivate("startscr", [&] {
            // The lock is taken only once the window is up, because the window itself needs the
            // employee table for the names it offers. Only the table opening caused by the button
            // then meets the lock, which ends with the callback.
            OtherProgramHolds other("employee.dbf");
            ASSERT_TRUE(other.held());
            ui.type("startscr", "eName", "John Smith");
            ui.press("startscr", "Button_1");
        });
        openStartShiftWindow(p);
        EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"The table employee.dbf" + inUse});
        EXPECT_TRUE(ui.openWindows().empty());
    }
    engine.closeAll();
    EXPECT_EQ(test::readFile("shiftrecord.dbf"), before);

    // Once the other program lets go, the commands work again.
    clock.set(DateTime{2024, 3, 5, 17, 40, 0});
    // The shift is still the one from 09:10, so ending it at 17:40 gives 8.50 and shows that the
    // failed attempts neither closed nor damaged it.
    endShift("John Smith");
    EXPECT_EQ(ui.infoTexts().back(), "Process Completed!\nJohn Smith, 03/05/24 at 17:40:00");
    EXPECT_EQ(shifts().field(0, "HOURS"), " 8.50");
}

// Lets an independent reader, the Python package dbfread, judge the file, so a mistake shared by
// the engine and readRaw could not hide. The two shifts also show a closed record next to an open
// one.
TEST_F(ShiftClockTest, PeerReadsWhatStartAndEndWrote) {
    addEmployees({"John Smith", "Zoë Brontë"});
    clock.set(DateTime{2024, 3, 5, 22, 10, 5});
    startShift("Zoë Brontë");
    startShift("John Smith");
    clock.set(DateTime{2024, 3, 6, 6, 40, 0});
    endShift("Zoë Brontë");
    // Closes the tables before the other process opens the file, so that it neither meets a lock
    // nor reads a half-written state.
    engine.closeAll();

    const std::string cmd = std::string(QTC_PEER_PYTHON) +
                            " -c 'import dbfread\n"
                            "for r in dbfread.DBF(\"shiftrecord.dbf\", encoding=\"utf-8\"):\n"
                            "    print(\"|\".join(str(r[k]) for k in "
                            "(\"NAME\",\"SHIFTDATE\",\"START\",\"END\",\"DONE\",\"HOURS\")))'";
    FILE* out = popen(cmd.c_str(), "r");
    // popen gives null when no process could be started; reading from it below would then fail
    // badly, hence ASSERT and not EXPECT.
    ASSERT_NE(out, nullptr);
    std::string text;
    // A line longer than the buffer arrives in several pieces; as they are simply joined, the size
    // has no effect on the result.
    char buf[256];
    while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
    // A result other than 0 means that the script itself failed, for example because dbfread is
    // not installed, and explains a wrong text in the comparison that follows.
    EXPECT_EQ(pclose(out), 0);
    // 22:10 to 06:40 the next morning is 510 minutes, which the reader shows as 8.5. For the open
    // shift the blank END reads as an empty text and the blank HOURS as None, that is as no value
    // and not as zero.
    EXPECT_EQ(text,
              "Zoë Brontë|2024-03-05|22:10:05|06:40:00|True|8.5\n"
              "John Smith|2024-03-05|22:10:05||False|None\n");
}

}  // namespace
}  // namespace qtc
