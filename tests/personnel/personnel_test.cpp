// The personnel window's commands on real tables in a temporary folder, through the toolkit's
// test double.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/field_text.h"
#include "commands/program.h"
#include "personnel/employee_records.h"
#include "personnel/personnel_window.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/standard_tables.h"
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
using test::readFile;
using test::TempDir;

// Drives the personnel window the way a user would, typing into boxes and pressing buttons on a
// fake toolkit, then checks both the messages shown and the bytes left in the table files. The
// fixture writes employee.dbf through a separate engine, opens the window on the rig's program,
// and compares the result by reading the file directly, so a write that stayed in the engine's
// memory would be noticed. Numbered sample employees tie typed, shown and stored values together.
// Later tests disturb the work areas, add a shift table or lock the file from a child process
// between presses.
const std::string kWin = "personnel";
// In the same order as the first nine texts of Row, so one index serves both. The pay rate box is
// left out because it is shown reformatted and needs its own comparison.
const std::vector<std::string> kPlainBoxes = {"eName",     "eAddress", "eCity",
                                              "eProvince", "ePostal",  "eCountry",
                                              "ePhone1",   "ePhone2",  "eEmail"};

// Texts of the ten fields in box order; the pay rate as typed.
using Row = std::array<std::string, 10>;

// The number k goes into every field, so a box or field filled from the wrong record shows up at
// once. The rate is given with one decimal, as typed: employee(2) has "2.5", which the table
// stores as "2.50".
Row employee(int k) {
    const std::string n = std::to_string(k);
    return {"Emp " + n,  n + " Main St", "City " + n,   "Prov " + n,    "P" + n,
            "Land " + n, "555-000" + n,  "555-100" + n, n + "@mail.ca", n + ".5"};
}

// The table file as it stands on disk: header count and each record's bytes (flag first).
struct Disk {
    std::uint32_t headerCount = 0;
    std::vector<std::string> records;
};

// Parses the raw bytes without the engine, so the checks don't depend on the code they test. It
// reads the header's own lengths rather than assuming a structure, which lets it serve tables with
// other field widths. A file shorter than the header makes at() throw, which fails the test.
Disk readDisk(const std::string& path) {
    const std::string b = readFile(path);
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(b.at(i)); };
    Disk d;
    // The numbers are stored low byte first: bytes 3, 0, 0, 0 give 3 records. The top byte is
    // widened to unsigned before the shift so that a value of 128 or more doesn't run into the
    // sign bit of an int.
    d.headerCount = u8(4) | u8(5) << 8 | u8(6) << 16 | static_cast<std::uint32_t>(u8(7)) << 24;
    const std::size_t headerLen = u8(8) | u8(9) << 8;
    const std::size_t recordLen = u8(10) | u8(11) << 8;
    // Records are counted from the file's size, not from the header count, so a test can compare
    // the two. A tail shorter than one record, such as an end-of-file mark, is not taken as a
    // record.
    for (std::size_t at = headerLen; at + recordLen <= b.size(); at += recordLen)
        d.records.push_back(b.substr(at, recordLen));
    return d;
}

// A field's stored bytes in an employee record of the standard structure.
std::string fieldOf(const std::string& record, const std::string& name) {
    // Byte 0 of a record is the deletion flag, so the first field starts at 1. Each field before
    // the wanted one adds its width. The widths come from the standard structure, so a table
    // created with other widths must be cut by hand.
    std::size_t offset = 1;
    for (const FieldDesc& f : employeeStructure()) {
        if (f.name == name) return record.substr(offset, static_cast<std::size_t>(f.width));
        offset += static_cast<std::size_t>(f.width);
    }
    ADD_FAILURE() << "no field " << name;
    return {};
}

// Another process holding a file open exclusively, as another program would.
class LockHolder {
  public:
    // Forks a child that takes the lock and reports over one pipe, then waits on the other. The
    // constructor returns only after the child has answered, so the lock is already in place, or
    // known to have failed, when the test goes on. Callers check locked() before relying on it.
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            // The child opens the file itself, because a flock lock belongs to the open file and
            // not to the path. LOCK_NB makes a taken lock answer 'n' at once instead of hanging
            // the test.
            const int fd = ::open(path.c_str(), O_RDWR);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            // _exit ends the child without running the exit handlers and test framework cleanup it
            // inherited from the parent.
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            char c;
            // Blocks until the parent closes its end of the release pipe, when read returns 0.
            // This works only because the child closed its own copy of the write end above;
            // otherwise the pipe would never reach its end and the child would never leave.
            while (::read(release_[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        // Starts as 'n' so that a child that ends without answering counts as not locked: read
        // then returns 0 and the byte stays as it was.
        char ok = 'n';
        locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    // Closing the pipe ends the child's wait, and the child's exit drops the lock. Waiting for the
    // child before returning means the file is free again once the holder's scope ends, which the
    // tests rely on when they press a button right after it.
    ~LockHolder() {
        ::close(release_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool locked() const { return locked_; }

  private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = false;
};

// Common ground for the window tests: a rig with a fixed clock, a temporary folder and the fake
// toolkit, plus helpers that make tables, type rows and compare boxes or disk contents. The usual
// order is makeEmployees, openPersonnelWindow, then typing and pressing, because opening needs the
// table to exist.
class PersonnelTest : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    PersonnelTest() : ProgramRig({2024, 3, 5, 9, 0, 0}) {}

    std::string employeeFile() const { return dir.file("employee.dbf"); }

    // employee.dbf with these rows, written by a separate engine that is closed again.
    void makeEmployees(const std::vector<Row>& rows) {
        // An existing file is kept and only added to. A test can therefore create the table with
        // its own field widths first, or call this a second time to add records behind the
        // window's back.
        if (!std::filesystem::exists(employeeFile())) {
            ASSERT_TRUE(createTableFile(employeeFile(), employeeStructure(), clock).ok());
        }
        appendEmployees(rows);
    }
    void appendEmployees(const std::vector<Row>& rows) {
        // The builder is local, so its hold on the file ends with this function and the window
        // under test finds the table free.
        test::TableBuilder employees(clock, employeeFile());
        for (const Row& r : rows) {
            test::TableBuilder::Fields fields;
            for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i) {
                // A row's texts follow the order of kEmployeeBoxes, so the box at index i names
                // both the field and the kind of value. The numeric box is parsed into a decimal;
                // the others are stored as text.
                const EmployeeBox& box = kEmployeeBoxes[i];
                fields.emplace_back(employeeFieldName(box.field),
                                    box.numeric ? Value(Decimal::parseLoose(r[i])) : Value(r[i]));
            }
            employees.row(fields);
        }
    }
    // Writes employee(1) to employee(count), so the record number and the k of its contents agree
    // until something is removed. A count of 0 still creates the table, with no records.
    void makeEmployees(int count) {
        std::vector<Row> rows;
        for (int k = 1; k <= count; ++k) rows.push_back(employee(k));
        makeEmployees(rows);
    }

    std::string box(const std::string& control) { return ui.getValue(kWin, control); }
    // Replaces the text of all ten boxes. The control names come from the window's own box table
    // through member pointers, so the row order must stay that of kEmployeeBoxes. Typing passes
    // through the fake toolkit's limits, so a box can end up with less than the given text.
    void typeRow(const Row& r) {
        for (std::size_t i = 0; i < kEmployeeBoxes.size(); ++i)
            ui.type(kWin, (PersonnelWindow(ui).*kEmployeeBoxes[i].box).name(), r[i]);
    }
    // The boxes show employee(k); k 0 means the blanks of the end of the table.
    void expectShows(int k, const std::string& why) {
        // The pay rate is only required to read as zero here, since blanks can be shown as an
        // empty box or as "0.00", depending on what the box held before. Tests that care which one
        // check it themselves.
        if (k == 0) {
            for (const auto& c : kPlainBoxes) EXPECT_EQ(box(c), "") << why << ": " << c;
            EXPECT_TRUE(Decimal::parseLoose(box("ePayrate")).isZero()) << why;
            return;
        }
        const Row r = employee(k);
        for (std::size_t i = 0; i < kPlainBoxes.size(); ++i)
            EXPECT_EQ(box(kPlainBoxes[i]), r[i]) << why << ": " << kPlainBoxes[i];
        // A rate filled in from the table has the field's two decimals: employee(2) was written
        // from "2.5" and is expected as "2.50".
        EXPECT_EQ(box("ePayrate"), std::to_string(k) + ".50") << why;
    }
    // The buttons go by number: Button_1 is Previous Record, Button_2 Next Record, Button_3 Add
    // Person, Button_4 Change Info, Button_5 Remove Employee and Button_6 Close Window.
    void press(const std::string& button) { ui.press(kWin, button); }
    // Lists the names in record order, with trailing blanks cut. The deletion flag is not looked
    // at, so a record that is merely marked still appears; a name missing from this list means its
    // record was really packed away.
    std::vector<std::string> namesOnDisk() {
        std::vector<std::string> names;
        for (const auto& r : readDisk(employeeFile()).records)
            names.emplace_back(trimRight(fieldOf(r, "NAME")));
        return names;
    }
};

// ---------------------------------------------------------------------------------------------
// The window.

// The window as a user meets it: its title, the labels, the buttons, the name and
// pay rate boxes standing out in red, the boxes reached top to bottom with the tab key, nothing
// cut off or covered (the widget test saves its picture). Only the pay rate box filters what is
// typed, and every button does something.
TEST_F(PersonnelTest, WindowShowsTitleLabelsBoxesAndButtons) {
    makeEmployees(0);
    openPersonnelWindow(p);
    const ui::WindowDefinition& w = ui.definition(kWin);
    EXPECT_EQ(w.title, "Personnel Department");
    EXPECT_EQ(
        test::buttonTexts(w),
        (std::vector<std::string>{"Previous Record", "Next Record", "Add Person", "Change Info",
                                  "Remove Employee", "Close Window", "Door PIN"}));
    EXPECT_EQ(test::layoutFaults(w), std::vector<std::string>{});
    std::vector<std::string> labels, boxes;
    // Tab goes down the boxes as laid out, then down the buttons.
    std::vector<std::pair<int, std::string>> boxesByTop, buttonsByTop;
    // One pass checks each control's look and also collects names with their top positions. The
    // collected lists are compared after the loop, once all controls are known.
    for (const ui::ControlDefinition& c : w.controls) {
        SCOPED_TRACE(c.name);
        if (c.kind == ui::ControlKind::Label) labels.push_back(c.text);
        if (c.kind == ui::ControlKind::TextBox) {
            boxes.push_back(c.name);
            boxesByTop.emplace_back(c.top, c.name);
        }
        if (c.kind == ui::ControlKind::Button) buttonsByTop.emplace_back(c.top, c.name);
        const bool red = c.name == "eName" || c.name == "ePayrate";
        EXPECT_EQ(c.bold, red);
        EXPECT_EQ(c.textColor, red ? std::optional<ui::Color>(ui::Color{255, 0, 0}) : std::nullopt);
        EXPECT_EQ(c.numeric, c.name == "ePayrate");
        // A text box takes no more characters than its field holds.
        int maxLength = 0;
        // Works out the expected limit from the field behind the box, so the test follows the
        // table structure: 30 for the name, for instance. Labels, buttons and the numeric pay rate
        // box match nothing here and are expected to have 0.
        for (const EmployeeBox& b : kEmployeeBoxes) {
            if (!b.numeric && (PersonnelWindow(ui).*b.box).name() == c.name) {
                for (const FieldDesc& f : employeeStructure())
                    if (f.name == employeeFieldName(b.field)) maxLength = f.width;
            }
        }
        EXPECT_EQ(c.maxLength, maxLength);
        EXPECT_FALSE(c.centered);
        EXPECT_EQ(static_cast<bool>(c.action), c.kind == ui::ControlKind::Button);
    }
    // The pairs sort by top position first, which turns the layout into the expected tab order.
    // The boxes come before the buttons whatever their relative heights, because the two lists are
    // joined only after sorting.
    std::sort(boxesByTop.begin(), boxesByTop.end());
    std::sort(buttonsByTop.begin(), buttonsByTop.end());
    std::vector<std::string> tabOrder;
    for (const auto& [top, name] : boxesByTop) tabOrder.push_back(name);
    for (const auto& [top, name] : buttonsByTop) tabOrder.push_back(name);
    EXPECT_EQ(w.tabOrder, tabOrder);
    // Labels are compared sorted, since their order in the definition doesn't matter to the user.
    // The text boxes are compared below in definition order.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Address:", "City", "Country", "Email:", "Name:", "Pay Rate",
                          "Phone 1:", "Phone 2:", "Postal Code", "Province"}));
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"eName", "eAddress", "eCity", "eProvince", "ePostal",
                                        "eCountry", "ePhone1", "ePhone2", "eEmail", "ePayrate"}));
}

TEST_F(PersonnelTest, OpensShowingRecordOneWithTrailingBlanksRemoved) {
    makeEmployees(3);
    openPersonnelWindow(p);
    expectShows(1, "open");
    EXPECT_TRUE(ui.infoTexts().empty());
    // The open window holds no table: another program may use it while the window waits.
    EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);
}

TEST_F(PersonnelTest, OpensOnAnEmptyTableWithEmptyBoxesAndNoMessage) {
    makeEmployees(0);
    openPersonnelWindow(p);
    expectShows(0, "open");
    // Stricter than the check above, which also accepts "0.00": on opening, an empty pay rate box
    // already reads as zero and is left untouched.
    EXPECT_EQ(box("ePayrate"), "");
    EXPECT_TRUE(ui.infoTexts().empty());
}

TEST_F(PersonnelTest, MissingEmployeeTableIsAFatalOpenError) {
    // Caught by hand rather than with a throw assertion, because the parts of the report are
    // checked one by one. FAIL covers the case where opening returns normally.
    try {
        openPersonnelWindow(p);
        FAIL() << "no failure";
    } catch (const FatalReport& r) {
        EXPECT_EQ(r.failure.subsystem, "DBFNTX");
        EXPECT_EQ(r.failure.subCode, 1001);
        EXPECT_EQ(r.failure.osCode, 2);
        EXPECT_EQ(std::string(r.what()),
                  "Error DBFNTX/1001  Open error: employee.dbf (DOS Error 2)");
    }
    // The failure has to come before the window is defined; a window left behind would make the
    // next click only bring it to the front.
    EXPECT_FALSE(ui.isDefined(kWin));
}

TEST_F(PersonnelTest, CloseWindowButtonReleasesTheWindowAndLeavesTheFileAsItWas) {
    makeEmployees(2);
    const std::string before = readFile(employeeFile());
    openPersonnelWindow(p);
    // Text typed but not stored must be dropped by closing, so the boxes are filled with another
    // employee before the button is pressed.
    typeRow(employee(9));
    press("Button_6");
    EXPECT_FALSE(ui.isDefined(kWin));
    // Closing all tables first gives the engine its last chance to write, so the comparison sees
    // the final state of the file.
    engine.closeAll();
    EXPECT_EQ(readFile(employeeFile()), before);
}

TEST_F(PersonnelTest, SecondClickWhileOpenBringsTheWindowToTheFrontAndDoesNothingElse) {
    makeEmployees(3);
    openPersonnelWindow(p);
    // Moving to record 2 makes a repeated opening visible, since a fresh window would show record
    // 1.
    press("Button_2");
    ui::WindowDefinition other;
    other.name = "other";
    ui.defineWindow(other);
    ui.showAndWait("other");
    ASSERT_EQ(ui.frontWindow(), "OTHER");
    // Remembered because a second call that went through the normal opening could change the
    // current area along the way.
    const int area = engine.currentArea();

    openPersonnelWindow(p);  // must not fail with "already defined"

    EXPECT_EQ(ui.frontWindow(), "PERSONNEL");
    EXPECT_EQ(engine.currentArea(), area);
    expectShows(2, "after the second click");
}

// ---------------------------------------------------------------------------------------------
// Navigation.

struct NavCase {
    const char* what;
    int count;      // records in the table
    int start;      // record shown before the press; 0 = end of the table
    bool previous;  // "Previous Record", else "Next Record"
    int shows;      // record shown after; 0 = blanks
};

void PrintTo(const NavCase& c, std::ostream* os) { *os << c.what; }

// Runs one navigation press per NavCase, using the employee fixture for the table and the window.
class NavigationTest : public PersonnelTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(NavigationTest, ShowsTheRecordReached) {
    const NavCase& c = GetParam();
    // A start of 0 can't be reached by pressing Next, which stops on the last record. It is set up
    // by opening on an empty table and adding the records afterwards; makeEmployees appends,
    // because the file already exists by then.
    if (c.start == 0) {
        // The end of the table with records: the boxes showed an empty table, then another
        // program added records while this one had the table closed.
        makeEmployees(0);
        openPersonnelWindow(p);
        engine.close();
        if (c.count > 0) makeEmployees(c.count);
    } else {
        makeEmployees(c.count);
        openPersonnelWindow(p);
        // The window opens on record 1, so start - 1 presses of Next are needed: two for a start
        // of 3, none for 1.
        for (int k = 1; k < c.start; ++k) press("Button_2");
        expectShows(c.start, "start");
    }
    press(c.previous ? "Button_1" : "Button_2");
    expectShows(c.shows, c.what);
    EXPECT_TRUE(ui.infoTexts().empty()) << c.what;
}

// The rules at the edges: Previous on record 1 and Next on the last record stay where they are,
// without a message. From the end of a table that has since gained three records, both buttons
// arrive at record 3. An empty table keeps showing blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationTest,
    ::testing::Values(NavCase{"previous from the middle", 3, 2, true, 1},
                      NavCase{"next from the middle", 3, 2, false, 3},
                      NavCase{"previous on record 1", 3, 1, true, 1},
                      NavCase{"next on record 1", 3, 1, false, 2},
                      NavCase{"previous on the last", 3, 3, true, 2},
                      NavCase{"next on the last", 3, 3, false, 3},
                      NavCase{"previous, single record", 1, 1, true, 1},
                      NavCase{"next, single record", 1, 1, false, 1},
                      NavCase{"previous from the end of the table", 3, 0, true, 3},
                      NavCase{"next from the end of the table", 3, 0, false, 3},
                      NavCase{"previous, empty table", 0, 0, true, 0},
                      NavCase{"next, empty table", 0, 0, false, 0}),
    [](const auto& c) { return test::caseName(c.param.what); });

TEST_F(PersonnelTest, ShowLeavesABoxThatAlreadyHoldsTheValue) {
    // The second record is all blanks with a rate of 0, so moving between the two exercises both a
    // text and a number that differ from the box.
    makeEmployees({employee(1), Row{"", "", "", "", "", "", "", "", "", "0"}});
    openPersonnelWindow(p);
    // The whole stored text, trailing blanks included, and a number equal to the field's.
    const std::string fullName = "Emp 1" + std::string(25, ' ');
    // "Emp 1" and 25 blanks fill the 30 bytes of the field. Previous on record 1 shows the same
    // record again, and since both boxes already equal the stored values they are not rewritten:
    // the blanks stay and "1.5" doesn't become "1.50".
    ui.type(kWin, "eName", fullName);
    ui.type(kWin, "ePayrate", "1.5");
    press("Button_1");
    EXPECT_EQ(box("eName"), fullName);
    EXPECT_EQ(box("ePayrate"), "1.5");

    // A box that reads as 0 stays as it is on a record with pay rate 0; another becomes 0.00.
    ui.type(kWin, "ePayrate", "");
    press("Button_2");
    EXPECT_EQ(box("ePayrate"), "");
    press("Button_1");
    // A box holding 7 differs from the stored 0, so this time it is rewritten and appears with the
    // field's two decimals.
    ui.type(kWin, "ePayrate", "7");
    press("Button_2");
    EXPECT_EQ(box("ePayrate"), "0.00");
    EXPECT_EQ(box("eName"), "");
}

TEST_F(PersonnelTest, EmptyTableNavigationSetsATypedPayRateToZero) {
    makeEmployees(0);
    openPersonnelWindow(p);
    // The typed rate of 4.5 is not equal to zero, so the blanks shown by Next must replace it with
    // "0.00". A box that was empty would have stayed empty.
    typeRow(employee(4));
    press("Button_2");
    expectShows(0, "next on an empty table");
    EXPECT_EQ(box("ePayrate"), "0.00");
}

// ---------------------------------------------------------------------------------------------
// Add, change, remove.

TEST_F(PersonnelTest, AddAppendsTheBoxesAsANewRecordReadableByAPeer) {
    // The two existing records show that the new one is appended as the third, and that the
    // earlier ones are still readable by the other program.
    makeEmployees(2);
    openPersonnelWindow(p);
    const Row r = {"  Zoë Ångström  ", "12 Rue du Lac", "Montréal", "QC",       "H2X 1Y4",
                   "Canada",           "514-555-0101",  "",         "zoe@x.ca", "5.5"};
    typeRow(r);
    press("Button_3");
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"Employee Added!"});

    // Written through at once: the record and the header count are on disk already.
    const Disk d = readDisk(employeeFile());
    EXPECT_EQ(d.headerCount, 3u);
    ASSERT_EQ(d.records.size(), 3u);
    const std::string& rec = d.records[2];
    EXPECT_EQ(rec[0], ' ');
    // Fields are padded by bytes, not characters. The name has 16 characters, three of them two
    // bytes long in UTF-8, so it takes 19 bytes and 11 blanks follow. Leading blanks are part of
    // the stored name.
    EXPECT_EQ(fieldOf(rec, "NAME"), r[0] + std::string(30 - r[0].size(), ' '));
    EXPECT_EQ(fieldOf(rec, "CITY"), r[2] + std::string(25 - r[2].size(), ' '));
    EXPECT_EQ(fieldOf(rec, "PHONE2"), std::string(15, ' '));
    EXPECT_EQ(fieldOf(rec, "PAYRATE"), "   5.50");
    // The boxes keep what was typed; the new record is the shown one.
    EXPECT_EQ(box("eName"), r[0]);
    EXPECT_EQ(box("ePayrate"), "5.5");
    // Going back from the new record 3 must arrive at record 2. If the window still had record 1
    // as the shown one, Previous would stay on record 1.
    press("Button_1");
    expectShows(2, "previous after add");

    // An independent reader checks that the file is valid beyond this program. Strict decoding
    // makes a letter cut in half fail the script. The script is passed inside the shell's double
    // quotes, so it may use only single quotes itself.
    const std::string script =
        "import dbfread,sys\n"
        "for r in dbfread.DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict'):\n"
        "    print('|'.join(str(v) for v in r.values()))\n";
    const std::string cmd =
        std::string(QTC_PEER_PYTHON) + " -c \"" + script + "\" " + employeeFile() + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    // pclose gives the exit status of the command. The script's error output was sent to the same
    // pipe, so a failure prints the reason.
    EXPECT_EQ(::pclose(pipe), 0) << out;
    EXPECT_EQ(out,
              "Emp 1|1 Main St|City 1|Prov 1|P1|Land 1|555-0001|555-1001|1@mail.ca|1.5\n"
              "Emp 2|2 Main St|City 2|Prov 2|P2|Land 2|555-0002|555-1002|2@mail.ca|2.5\n"
              "  Zoë Ångström|12 Rue du Lac|Montréal|QC|H2X 1Y4|Canada|514-555-0101||zoe@x.ca|"
              "5.5\n");
}

TEST_F(PersonnelTest, AddWithEmptyBoxesStoresNothing) {
    makeEmployees(0);
    openPersonnelWindow(p);
    press("Button_3");
    // The pay rate box is empty too, but the missing name is refused on its own.
    EXPECT_EQ(ui.infoTexts(),
              std::vector<std::string>{"No name was entered.\nNothing was stored."});
    EXPECT_TRUE(readDisk(employeeFile()).records.empty());
}

TEST_F(PersonnelTest, ChangeWritesTheBoxesOverTheShownRecordOnly) {
    makeEmployees(3);
    openPersonnelWindow(p);
    press("Button_2");
    Row r = employee(7);
    // The text has 28 bytes up to the last letter and three blanks after it. The stored name is
    // expected to begin with the two blanks, while the blanks at the end can't be told from the
    // field's padding.
    r[0] = "  Leading kept, trailing cut   ";
    typeRow(r);
    press("Button_4");
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"Employee Record Changed!!"});
    EXPECT_EQ(namesOnDisk(),
              (std::vector<std::string>{"Emp 1", "  Leading kept, trailing cut", "Emp 3"}));
    EXPECT_EQ(fieldOf(readDisk(employeeFile()).records[1], "PAYRATE"), "   7.50");

    // Shown again: leading blanks stay, trailing blanks do not come back.
    press("Button_2");
    press("Button_1");
    EXPECT_EQ(box("eName"), "  Leading kept, trailing cut");
    EXPECT_EQ(box("ePayrate"), "7.50");
}

TEST_F(PersonnelTest, RemoveAsksNamingTheEmployeeAndNoKeepsThem) {
    makeEmployees(3);
    openPersonnelWindow(p);
    press("Button_2");
    // Gives the box a name that differs from record 2, so a question built from the box text would
    // be caught.
    ui.type(kWin, "eName", "Typed Over");  // the question names the record, not the box
    const std::string before = readFile(employeeFile());
    // The answer has to be queued before the press, because the question is asked and answered
    // within the button's command.
    ui.answerNext(false);
    press("Button_5");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, test::ShownBox::Question);
    EXPECT_EQ(ui.boxes[0].title, "Remove Employee");
    EXPECT_EQ(ui.boxes[0].text,
              "Remove the employee \"Emp 2\" from the employee records?\nThe shifts recorded "
              "under this name stay in the shift table; the payroll list will show them as not "
              "paid.");
    EXPECT_EQ(readFile(employeeFile()), before);
    EXPECT_EQ(box("eName"), "Typed Over");

    // Yes removes the record asked about.
    ui.answerNext(true);
    // The first answer was used up by the first press, so a new one is needed. The box still holds
    // the typed name, yet it is record 2 that goes.
    press("Button_5");
    EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"Emp 1", "Emp 3"}));
}

TEST_F(PersonnelTest, RemoveDeletesTheShownRecordAndShowsTheOneThenCurrent) {
    makeEmployees(3);
    openPersonnelWindow(p);
    press("Button_2");
    ui.answerNext(true);
    press("Button_5");
    EXPECT_EQ(ui.infoTexts(), std::vector<std::string>{"Employee Record Deleted!!"});
    const Disk d = readDisk(employeeFile());
    EXPECT_EQ(d.headerCount, 2u);
    EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"Emp 1", "Emp 3"}));
    // After the pack the window shows record 1, not the record that moved into the removed one's
    // place.
    expectShows(1, "after remove");
    const int here = engine.currentArea();
    engine.select(engine.areaOfAlias("EMPLOYEE"));
    // Records marked deleted can be reached in this window, so the removal must not leave a filter
    // behind that hides them.
    EXPECT_FALSE(engine.deletedFilter());
    engine.select(here);

    // A second press removes the employee now shown, no other.
    ui.answerNext(true);
    press("Button_5");
    EXPECT_EQ(namesOnDisk(), std::vector<std::string>{"Emp 3"});
    EXPECT_EQ(box("eName"), "Emp 3");
}

TEST_F(PersonnelTest, RecordsMarkedByAnotherProgramAreShownAndPackedWithTheRemovedOne) {
    makeEmployees(4);
    std::string bytes = readFile(employeeFile());
    // The header is 32 bytes, plus 32 for each of the ten fields, plus 2 closing bytes: 354. A
    // record is the flag and 222 bytes of fields: 223. Record 3 therefore starts at 354 + 2 * 223
    // = 800, and its first byte is the flag, where '*' means deleted.
    const std::size_t headerLen = 32 + 32 * 10 + 2;
    const std::size_t recordLen = 1 + 222;
    bytes[headerLen + 2 * recordLen] = '*';  // record 3
    test::writeFile(employeeFile(), bytes);

    openPersonnelWindow(p);
    press("Button_2");
    press("Button_2");
    expectShows(3, "marked record reached");
    // Steps back to record 2, so the record being removed is not the marked one. Packing drops
    // both, which is why record 3 is missing from the names as well.
    press("Button_1");
    ui.answerNext(true);
    press("Button_5");
    EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"Emp 1", "Emp 4"}));
    expectShows(1, "after remove");
}

TEST_F(PersonnelTest, RemovingTheLastEmployeeShowsBlanksThenChangeAndRemoveSayNothingHappened) {
    makeEmployees(1);
    openPersonnelWindow(p);
    ui.answerNext(true);
    press("Button_5");
    expectShows(0, "after removing the only record");
    const std::string empty = readFile(employeeFile());
    EXPECT_EQ(readDisk(employeeFile()).records.size(), 0u);

    typeRow(employee(5));
    // With no record shown, both buttons only give a message. Remove asks no question here, so no
    // answer is queued for it.
    press("Button_4");
    press("Button_5");
    EXPECT_EQ(ui.infoTexts(),
              (std::vector<std::string>{"Employee Record Deleted!!",
                                        "No employee record is shown, so nothing was changed.",
                                        "No employee record is shown, so nothing was removed."}));
    EXPECT_EQ(readFile(employeeFile()), empty);
    EXPECT_EQ(box("eName"), "Emp 5");  // what was typed stays
}

// What Add Person and Change Info refuse. The table holds Emp 1, Emp 2 and a record "Gone"
// marked deleted; Change acts on Emp 2. A refusal stores nothing; a stored case gives the
// usual message and the typed text on disk.
struct CheckCase {
    const char* what;
    bool change;      // "Change Info" on record 2, else "Add Person"
    std::size_t box;  // index into kEmployeeBoxes
    std::string typed;
    std::string refusal;  // start of the refusal; empty: stored
    std::string stored;   // the field's text on disk when stored (trailing blanks removed)
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

// Runs one add or change per CheckCase, each differing from a valid employee in a single box.
class PersonnelCheckTest : public PersonnelTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PersonnelCheckTest, RefusesOrStoresAsTyped) {
    const CheckCase& c = GetParam();
    Row gone = employee(3);
    gone[0] = "Gone";
    makeEmployees({employee(1), employee(2), gone});
    {
        // A separate engine marks record 3 and closes the file before the window opens, so the
        // mark is already on disk when the names are compared.
        Engine other(clock, failures);
        ASSERT_TRUE(other.open(employeeFile()));
        other.gotoRecord(3);
        other.markDeleted();
        other.closeAll();
    }
    openPersonnelWindow(p);
    if (c.change) press("Button_2");
    // All boxes get valid values first: those of record 2 for a change, or the unused employee 9
    // for an add. Only the box under test is then replaced, so a refusal can have no other cause.
    Row r = employee(c.change ? 2 : 9);
    r[c.box] = c.typed;
    typeRow(r);
    const std::string before = readFile(employeeFile());
    press(c.change ? "Button_4" : "Button_3");

    const std::vector<std::string> shown = ui.infoTexts();
    ASSERT_EQ(shown.size(), 1u);
    // A refusal carries the warning icon, what was stored the information icon.
    EXPECT_EQ(ui.boxes.at(0).kind,
              c.refusal.empty() ? test::ShownBox::Info : test::ShownBox::Warning);
    if (!c.refusal.empty()) {
        EXPECT_EQ(shown[0].substr(0, c.refusal.size()), c.refusal) << shown[0];
        // Each refusal must end by saying that nothing was stored, and the byte comparison below
        // holds it to that.
        EXPECT_TRUE(shown[0].ends_with("\nNothing was stored.")) << shown[0];
        EXPECT_EQ(readFile(employeeFile()), before);
        return;
    }
    EXPECT_EQ(shown[0], c.change ? "Employee Record Changed!!" : "Employee Added!");
    const Disk d = readDisk(employeeFile());
    ASSERT_EQ(d.records.size(), c.change ? 3u : 4u);
    // An added record is the fourth, at index 3; a changed one is record 2, at index 1. The added
    // record comes after "Gone", which stays in the table with its mark.
    const std::string& rec = d.records[c.change ? 1 : 3];
    const std::string field(employeeFieldName(kEmployeeBoxes[c.box].field));
    EXPECT_EQ(trimRight(fieldOf(rec, field)), c.stored);
}

// Fits the box, which limits characters, but not the 30-byte field, so the command itself has to
// refuse it instead of storing a cut name.
const std::string kTooLongName = "Marie-Hélène Bouchard-Lefèbvre";  // 30 characters, 33 bytes

// Lengths are judged in bytes: 28 letters and a two-byte "é" make exactly 30 and fit, 39 and one
// "é" make 41 and exceed the email's 40, and six "É" make 12, over the postal code's 10. The
// 20-character phone text is cut to 15 by the box before the command sees it. Names are compared
// with trailing blanks ignored, but leading blanks and capitals count, and records marked deleted
// don't block a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersonnelCheckTest,
    ::testing::Values(
        CheckCase{"add a name another record has", false, 0, "Emp 1",
                  "An employee named \"Emp 1\" is already in the employee records", ""},
        CheckCase{"add it with a trailing blank", false, 0, "Emp 1 ",
                  "An employee named \"Emp 1\" is already", ""},
        CheckCase{"add it with a leading blank", false, 0, " Emp 1", "", " Emp 1"},
        CheckCase{"add it in other capitals", false, 0, "EMP 1", "", "EMP 1"},
        CheckCase{"add the name of a deleted record", false, 0, "Gone", "", "Gone"},
        CheckCase{"add an empty name", false, 0, "", "No name was entered.", ""},
        CheckCase{"add an all-blank name", false, 0, "   ", "No name was entered.", ""},
        CheckCase{"change keeping its own name", true, 0, "Emp 2", "", "Emp 2"},
        CheckCase{"change to another record's name", true, 0, "Emp 1 ",
                  "An employee named \"Emp 1\" is already", ""},
        CheckCase{"change to a blank name", true, 0, " ", "No name was entered.", ""},
        CheckCase{"name of 30 characters in 33 bytes", false, 0, kTooLongName,
                  "The text in the Name box is too long: the box holds 30 characters", ""},
        CheckCase{"change to a name too long", true, 0, kTooLongName,
                  "The text in the Name box is too long", ""},
        CheckCase{"name of 28 bytes and a two-byte letter fits", false, 0,
                  std::string(28, 'b') + "é", "", std::string(28, 'b') + "é"},
        CheckCase{"email one byte over", false, 8, std::string(39, 'x') + "é",
                  "The text in the Email box is too long: the box holds 40 characters", ""},
        CheckCase{"postal code of accented letters", false, 4, "ÉÉÉÉÉÉ",
                  "The text in the Postal Code box is too long: the box holds 10", ""},
        CheckCase{"phone with an extension is cut by the box", false, 6, "514-555-0101 ext. 22", "",
                  "514-555-0101 ex"},
        CheckCase{"name with a line break", false, 0, "Eve\r\nTotal Hours Worked: 80",
                  "The Name box holds a line break, tab or other control character", ""},
        CheckCase{"address with a tab", true, 1, "12\tMain St",
                  "The Address box holds a line break", ""},
        CheckCase{"city with a form feed", false, 2, "Laval\f", "The City box holds", ""},
        CheckCase{"country with a delete byte", false, 5, "Canada\x7f", "The Country box holds",
                  ""},
        CheckCase{"pay rate with a decimal comma", false, 9, "17,25", "", "  17.25"}),
    [](const auto& c) { return test::caseName(c.param.what); });

// The test double, with both tables' bytes as they stand on disk at each question.
class ToolkitSeeingShiftsAtQuestions : public FakeToolkit {
  public:
    bool askYesNoDefaultYes(const std::string& text, const std::string& title) override {
        // Both files are read before the question is passed on, so the copies show what was on
        // disk while the user was still deciding. The names are relative, so the working folder
        // must be the test's own.
        shiftsAtQuestion = readFile("shiftrecord.dbf");
        employeeAtQuestion = readFile("employee.dbf");
        return FakeToolkit::askYesNoDefaultYes(text, title);
    }
    static std::vector<std::string> shiftNames() {
        // Uses its own clock and engine, since a static method has none of the fixture's. It walks
        // the table from top to end and includes records marked deleted, which the rename is
        // expected to move too.
        FixedClock clock({2024, 3, 5, 9, 0, 0});
        ThrowingFailureHandler failures;
        Engine check(clock, failures);
        std::vector<std::string> names;
        if (!check.open("shiftrecord.dbf")) return names;
        for (check.goTop(); !check.atEnd(); check.skip())
            names.emplace_back(trimRight(std::get<std::string>(check.read("NAME"))));
        check.closeAll();
        return names;
    }
    std::string shiftsAtQuestion;
    std::string employeeAtQuestion;
};

// A rename with shifts under the old name asks first, Yes the default, before anything is
// stored; Yes then moves them all (open, closed, marked deleted), No stores the new name and
// keeps them, saying they will not be paid.
TEST_F(PersonnelTest, RenameAsksFirstWhetherToMoveTheShiftsOfTheOldName) {
    // Each answer gets a fresh folder, toolkit, engine and program, so the second round starts
    // from the same tables and not from those the first one changed.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        TempDir here;  // the working folder while it lives
        ToolkitSeeingShiftsAtQuestions toolkit;
        Engine e(clock, failures);
        Program q{e, toolkit, clock, routines};
        ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock).ok());
        {
            Engine other(clock, failures);
            ASSERT_TRUE(other.open("employee.dbf"));
            other.appendBlank();
            other.write("NAME", std::string("Alice Martin"));
            ASSERT_TRUE(other.open("shiftrecord.dbf"));
            // The padded and unpadded spellings are the same name once stored in a fixed-width
            // field, so two of the three shifts count as Alice Martin's. Bob's shift shows that
            // others are left alone.
            for (const char* name : {"Alice Martin", "Bob", "Alice Martin  "}) {
                other.appendBlank();
                other.write("NAME", std::string(name));
                other.write("DONE", std::string(name) == "Bob");
            }
            // One of the two matching shifts is marked deleted, and it must still be counted in
            // the question and moved.
            other.gotoRecord(3);
            other.markDeleted();
            other.closeAll();
        }
        const std::string employeesBefore = readFile("employee.dbf");
        const std::string shiftsBefore = readFile("shiftrecord.dbf");
        openPersonnelWindow(q);
        toolkit.type(kWin, "eName", "Alicia Martin");
        // The employee was appended with no pay rate. Typing one avoids the separate question
        // about an empty rate, which would use up the queued answer and add a box.
        toolkit.type(kWin, "ePayrate", "20");
        toolkit.answerNext(yes);
        toolkit.press(kWin, "Button_4");

        // Three boxes are expected in this order: the question, the message about the changed
        // record, and what became of the shifts.
        ASSERT_EQ(toolkit.boxes.size(), 3u);
        EXPECT_EQ(toolkit.boxes[0].kind, test::ShownBox::Question);
        EXPECT_TRUE(toolkit.boxes[0].yesDefault);
        EXPECT_EQ(toolkit.boxes[0].title, "Change Info");
        EXPECT_EQ(toolkit.boxes[0].text,
                  "2 shifts in the shift table are recorded under the name \"Alice Martin\".\n"
                  "Move them to the name \"Alicia Martin\"?");
        // Asked while nothing was stored yet.
        EXPECT_EQ(toolkit.employeeAtQuestion, employeesBefore);
        EXPECT_EQ(toolkit.shiftsAtQuestion, shiftsBefore);
        EXPECT_EQ(toolkit.boxes[1].text, "Employee Record Changed!!");
        EXPECT_EQ(toolkit.boxes[2].text,
                  yes ? "2 shifts moved to the name \"Alicia Martin\"."
                      : "The shifts stay under the name \"Alice Martin\": the payroll list will "
                        "show them as not paid.");
        const std::string moved = yes ? "Alicia Martin" : "Alice Martin";
        EXPECT_EQ(ToolkitSeeingShiftsAtQuestions::shiftNames(),
                  (std::vector<std::string>{moved, "Bob", moved}));
        EXPECT_EQ(trimRight(fieldOf(readDisk("employee.dbf").records.at(0), "NAME")),
                  "Alicia Martin");
        toolkit.press(kWin, "Button_6");
        e.closeAll();
    }
}

// A rename to a name longer than the shift table's NAME holds would cut the moved shifts'
// name and strand them: Yes to the move is refused and nothing is stored; No stores the name.
TEST_F(PersonnelTest, RenameToANameTheShiftTableCannotHoldMovesNothing) {
    // The table is created with a wider name before makeEmployees runs, which then only adds the
    // row. This lets the employee table hold a name that the shift table can't.
    std::vector<FieldDesc> wide = employeeStructure();
    wide[0].width = 40;  // NAME
    ASSERT_TRUE(createTableFile(employeeFile(), wide, clock).ok());
    makeEmployees({employee(1)});
    ASSERT_TRUE(createTableFile(dir.file("shiftrecord.dbf"), shiftStructure(), clock).ok());
    test::TableBuilder(clock, dir.file("shiftrecord.dbf")).row({{"NAME", std::string("Emp 1")}});
    const std::string longer = "Emp 1 Konstantinopoulou-Smithson";  // 32 bytes
    const std::string employees = readFile(employeeFile());
    const std::string shifts = readFile(dir.file("shiftrecord.dbf"));
    openPersonnelWindow(p);
    ui.type(kWin, "eName", longer);
    ui.answerNext(true);
    press("Button_4");
    EXPECT_EQ(ui.infoTexts(),
              std::vector<std::string>{"The name \"" + longer +
                                       "\" is longer than the shift table can hold, so the "
                                       "shifts cannot be moved to it.\nNothing was stored."});
    EXPECT_EQ(readFile(employeeFile()), employees);
    EXPECT_EQ(readFile(dir.file("shiftrecord.dbf")), shifts);

    // The refusal left the typed name in the box, so pressing again repeats the same rename, this
    // time answered No.
    ui.boxes.clear();
    ui.answerNext(false);
    press("Button_4");
    // The field is cut by hand at 40 bytes after the flag, because fieldOf works with the standard
    // widths.
    EXPECT_EQ(trimRight(readDisk(employeeFile()).records.at(0).substr(1, 40)), longer);
    EXPECT_EQ(readFile(dir.file("shiftrecord.dbf")), shifts);
}

// ---------------------------------------------------------------------------------------------
// Pay rates.

// Add Person and Change Info store a typed rate as typed or refuse it naming the box; an empty
// box asks first. Each case runs through both buttons on the same table.
TEST_F(PersonnelTest, PayRatesAreStoredAsTypedOrRefusedAndAnEmptyOneIsAskedAbout) {
    // One typed rate and its expected outcome. A null stored text means the file must not change;
    // a null message means no box besides the question, or the usual success message when
    // something is stored.
    struct Case {
        const char* typed;
        const char* stored;   // nullptr: nothing stored
        const char* message;  // the one box shown after the question, if any
        int question = 0;     // 0 none, 1 answered Yes, -1 answered No
    };
    const std::string nothing = ".\nNothing was stored.";
    const std::string tooWide =
        " does not fit in the employee table; the largest pay rate it "
        "holds is 9999.99.\nNothing was stored.";
    // The field is 7 bytes with 2 decimals, so 9999.99 is the largest rate and 10000 would need 8
    // bytes. Zeros past the second decimal are fine, but 12.345 is refused rather than rounded.
    // The sign is judged before the decimals, as -0.005 shows, and the decimals before the size,
    // as 9999.995 shows. -999.99 would fit in 7 bytes and is refused only for being negative.
    const Case cases[] = {
        {"18.75", "  18.75", nullptr},
        {"0012.5", "  12.50", nullptr},
        {"12.500", "  12.50", nullptr},  // the same number with more zeros
        {"0", "   0.00", nullptr},
        {"9999.99", "9999.99", nullptr},
        {"-5", nullptr, "cannot be stored: a pay rate cannot be negative"},
        {"-0.005", nullptr, "cannot be stored: a pay rate cannot be negative"},
        {"-999.99", nullptr, "cannot be stored: a pay rate cannot be negative"},
        {"12.345", nullptr, "cannot be stored: the employee table holds pay rates to 2 decimals"},
        {"-", nullptr, "cannot be stored: it is not a number"},
        {".", nullptr, "cannot be stored: it is not a number"},
        {"9999.995", nullptr, "cannot be stored: the employee table holds pay rates to 2 decimals"},
        {"10000", nullptr, "wide"},
        {"123456789012345678901234567890", nullptr, "wide"},
        {"", "   0.00", nullptr, 1},
        {"abc", "   0.00", nullptr, 1},  // the box keeps no letter: it is empty
        {"", nullptr, nullptr, -1},
    };
    makeEmployees(1);
    openPersonnelWindow(p);
    // Add runs first and leaves its last new record as the shown one. The changes that follow
    // therefore act on the last record of the table, which is why both rounds can look at the last
    // record on disk.
    for (const char* button : {"Button_3", "Button_4"}) {
        const bool add = std::string(button) == "Button_3";
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(button) + " typed [" + c.typed + "]");
            ++n;
            ui.boxes.clear();
            const std::string before = readFile(employeeFile());
            const std::size_t count = readDisk(employeeFile()).records.size();
            // A different name for each case keeps the check for names already in use out of the
            // way. No shift table exists in this folder, so renaming brings up no question about
            // shifts.
            ui.type(kWin, "eName", (add ? "added " : "changed ") + std::to_string(n));
            ui.type(kWin, "ePayrate", c.typed);
            if (c.question != 0) ui.answerNext(c.question > 0);
            press(button);
            std::vector<test::ShownBox> shown = ui.boxes;
            if (c.question != 0) {
                ASSERT_FALSE(shown.empty());
                EXPECT_EQ(shown[0].kind, test::ShownBox::Question);
                EXPECT_EQ(shown[0].text,
                          "no pay rate: this employee's gross pay will be 0.00 - store anyway?");
                EXPECT_EQ(shown[0].title, add ? "Add Person" : "Change Info");
                // With the question taken out, the remaining boxes can be checked the same way
                // whether or not one was asked.
                shown.erase(shown.begin());
            }
            if (c.stored != nullptr) {
                const Disk d = readDisk(employeeFile());
                ASSERT_EQ(d.records.size(), count + (add ? 1 : 0));
                EXPECT_EQ(fieldOf(d.records.back(), "PAYRATE"), c.stored);
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].text, add ? "Employee Added!" : "Employee Record Changed!!");
                continue;
            }
            engine.closeAll();
            EXPECT_EQ(readFile(employeeFile()), before);
            // A refusal leaves the box as the user typed it, apart from the characters that the
            // numeric filter never let in.
            EXPECT_EQ(box("ePayrate"), ui::filterNumeric(c.typed));
            if (c.message == nullptr) {
                EXPECT_TRUE(shown.empty());
                continue;
            }
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, test::ShownBox::Warning);
            // The word "wide" stands for the longer message about the largest rate. In both forms
            // the rate is quoted exactly as typed, not as parsed.
            const std::string expected =
                std::string(c.message) == "wide"
                    ? "The pay rate " + std::string(c.typed) + tooWide
                    : "The pay rate " + std::string(c.typed) + " " + c.message + nothing;
            EXPECT_EQ(shown[0].text, expected);
        }
    }
}

TEST_F(PersonnelTest, ChangeWithATooWidePayRateChangesNoField) {
    makeEmployees(2);
    openPersonnelWindow(p);
    const std::string before = readFile(employeeFile());
    // The new name is valid on its own. It must still not reach the table, so the rate has to be
    // checked before the first field is written.
    ui.type(kWin, "eName", "Someone Else");
    ui.type(kWin, "ePayrate", "123456");
    press("Button_4");
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_EQ(ui.infoTexts()[0],
              "The pay rate 123456 does not fit in the employee table; the largest pay rate it "
              "holds is 9999.99.\nNothing was stored.");
    engine.closeAll();
    EXPECT_EQ(readFile(employeeFile()), before);
    EXPECT_EQ(box("eName"), "Someone Else");
}

// Calls the check directly with other field sizes, since the standard table has only one. No
// result means that the rate is accepted.
TEST(PayRateRefusal, NamesTheLargestValueOfTheField) {
    EXPECT_FALSE(payRateRefusal("5", 7, 2));
    EXPECT_FALSE(payRateRefusal("5", 3, 0));
    const auto messageOf = [](std::string_view typed, int width, int decimals) {
        const std::optional<Refusal> r = payRateRefusal(typed, width, decimals);
        // An accepted rate gives an empty text, in which the search below finds nothing, so the
        // test fails cleanly instead of reading a missing refusal.
        return r ? r->message : std::string{};
    };
    // With width 3 and no decimals, 1000 needs a fourth digit, so the limit is 999. With width 5
    // and 3 decimals, the point and the decimals take four places and leave one digit in front:
    // 9.999.
    EXPECT_NE(messageOf("1000", 3, 0).find("largest pay rate it holds is 999."), std::string::npos);
    EXPECT_NE(messageOf("100", 5, 3).find("largest pay rate it holds is 9.999."),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Work areas changed by other windows.

TEST_F(PersonnelTest, EachCommandTakesTheEmployeeTableAndGivesItBackLeavingTheCurrentArea) {
    makeEmployees(3);
    openPersonnelWindow(p);  // in area 1
    press("Button_2");
    engine.close();  // as END SHIFT or the payroll list would
    ASSERT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);

    // The window has to remember which record it shows, since the table is closed between presses.
    // Going from record 2 to 3 proves that the place is not lost.
    press("Button_2");
    expectShows(3, "next after the close");
    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_FALSE(engine.inUse(1));  // the current area is left as it was
    EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);

    // The change must reach record 3, the one shown now, although the table was opened anew for
    // this press.
    ui.type(kWin, "eCity", "Elsewhere");
    press("Button_4");
    EXPECT_EQ(trimRight(fieldOf(readDisk(employeeFile()).records[2], "CITY")), "Elsewhere");
}

TEST_F(PersonnelTest, ChangeAndRemoveActOnTheShownRecordWhereverTheTableWasMoved) {
    makeEmployees(3);
    openPersonnelWindow(p);  // shows record 1
    // employee.dbf held by another window of this program in area 1, on another employee (3),
    // and another area current and empty.
    engine.select(1);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.gotoRecord(3);
    engine.select(2);

    // Record 1 is shown while the table in area 1 stands on record 3. A command that trusted the
    // table's position would change the wrong employee, so both records are checked below.
    ui.type(kWin, "ePhone1", "999");
    press("Button_4");
    const Disk d = readDisk(employeeFile());
    EXPECT_EQ(trimRight(fieldOf(d.records[0], "PHONE1")), "999");
    EXPECT_EQ(trimRight(fieldOf(d.records[2], "PHONE1")), "555-0003");
    EXPECT_EQ(engine.currentArea(), 2);
    // The holder's table is where it left it.
    engine.select(1);
    // The command borrowed a table that someone else has open, so it must put the record pointer
    // back and leave the table open.
    EXPECT_EQ(engine.recNo(), 3);
    engine.select(2);
    press("Button_2");
    expectShows(2, "next goes from the shown record");
    ui.answerNext(true);
    press("Button_5");
    EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"Emp 1", "Emp 3"}));
    EXPECT_EQ(engine.currentArea(), 2);
    // Area 2 was current and empty before the commands, and it must not be left with a table in
    // it.
    EXPECT_FALSE(engine.inUse(2));
}

TEST_F(PersonnelTest, AnotherTableInTheCurrentAreaIsNeverAppendedToDeletedFromOrPacked) {
    makeEmployees(2);
    ASSERT_TRUE(createTableFile(dir.file("shiftrecord.dbf"), shiftStructure(), clock).ok());
    {
        Engine other(clock, failures);
        ASSERT_TRUE(other.open(dir.file("shiftrecord.dbf")));
        // One of the three shifts is marked deleted, so a pack run on the wrong table would
        // shorten the file and be noticed.
        for (const char* n : {"Emp 1", "Emp 2", "Emp 1"}) {
            other.appendBlank();
            other.write("NAME", std::string(n));
        }
        other.gotoRecord(2);
        other.markDeleted();
    }
    openPersonnelWindow(p);  // employee.dbf in area 1
    // As SHIFTS RECORDED leaves things: the shift table opened into the current area after
    // the employee table moved to area 2.
    engine.close();
    engine.select(2);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.select(1);
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    // Puts the shift table on its marked record. The position, the mark and the record count are
    // all checked at the end to show that none of the commands touched it.
    engine.gotoRecord(2);
    const std::string shiftsBefore = readFile(dir.file("shiftrecord.dbf"));

    press("Button_2");
    expectShows(2, "next");
    // The next presses run an add, a remove and a change in a row, each of which would do damage
    // if it used the current area instead of looking for the employee table.
    typeRow(employee(8));
    press("Button_3");
    ui.answerNext(true);
    press("Button_5");  // removes the added employee 8 and shows record 1
    ui.type(kWin, "eName", "Emp 1 changed");
    ui.answerNext(false);  // the shifts of Emp 1 stay where they are
    press("Button_4");

    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_EQ(engine.aliasOf(1), "SHIFTRECORD");
    EXPECT_EQ(engine.recNo(), 2);
    EXPECT_EQ(engine.recCount(), 3);
    // The mark on shift 2 is still there, so the pack that followed the removal ran on the
    // employee table only.
    EXPECT_TRUE(engine.isDeleted());
    EXPECT_EQ(readFile(dir.file("shiftrecord.dbf")), shiftsBefore);
    EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"Emp 1 changed", "Emp 2"}));
    EXPECT_EQ(ui.infoTexts(),
              (std::vector<std::string>{"Employee Added!", "Employee Record Deleted!!",
                                        "Employee Record Changed!!",
                                        "The shifts stay under the name \"Emp 1\": the payroll "
                                        "list will show them as not paid."}));
}

TEST_F(PersonnelTest, TableHeldByAnotherProgramGetsAMessageAndNoWindow) {
    makeEmployees(2);
    const std::string before = readFile(employeeFile());
    {
        LockHolder other(employeeFile());
        ASSERT_TRUE(other.locked());
        // A table in use elsewhere gives only a message and a normal return, unlike a missing
        // table, which is a fatal error.
        openPersonnelWindow(p);
    }
    EXPECT_FALSE(ui.isDefined(kWin));
    ASSERT_EQ(ui.infoTexts().size(), 1u);
    EXPECT_NE(ui.infoTexts()[0].find("employee.dbf"), std::string::npos) << ui.infoTexts()[0];
    EXPECT_EQ(readFile(employeeFile()), before);
}

TEST_F(PersonnelTest, TableTakenByAnotherProgramWhileClosedChangesNothingAndKeepsRunning) {
    makeEmployees(2);
    openPersonnelWindow(p);
    engine.close();
    const std::string before = readFile(employeeFile());
    {
        LockHolder other(employeeFile());
        ASSERT_TRUE(other.locked());
        // The typed employee is valid, so the lock is the only reason left for a command to fail.
        typeRow(employee(6));
        // Each button gives one message naming the file. Remove fails before it asks its question,
        // so no answer is queued for it.
        for (const char* b : {"Button_1", "Button_2", "Button_3", "Button_4", "Button_5"}) {
            ui.boxes.clear();
            press(b);
            ASSERT_EQ(ui.infoTexts().size(), 1u) << b;
            EXPECT_NE(ui.infoTexts()[0].find("employee.dbf"), std::string::npos) << b;
        }
        EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);
        // A failed attempt to open the table must also restore the area that was current before
        // the press.
        EXPECT_EQ(engine.currentArea(), 1);
    }
    EXPECT_EQ(readFile(employeeFile()), before);
    EXPECT_TRUE(ui.isDefined(kWin));
    EXPECT_EQ(box("eName"), "Emp 6");

    // Released by the other program: the same press works again.
    press("Button_4");
    // The change lands on record 1, so the failed presses of Next and the others did not move the
    // shown record. The typed employee was still in the boxes and could be stored without typing
    // it again.
    EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"Emp 6", "Emp 2"}));
}

}  // namespace
}  // namespace qtc
