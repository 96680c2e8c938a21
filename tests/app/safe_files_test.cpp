// Files the program writes, tried as an adversary would: links planted under every name it
// writes, a disk that fills during the payroll list, memory that runs out in the sort, a shift
// table changed by another program before the clear, and the code-page file other readers use.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/error_log.h"
#include "app/failure_reporter.h"
#include "commands/program.h"
#include "dbf/encoding_file.h"
#include "office/period_clear.h"
#include "office/shift_records.h"
#include "payroll/list_output.h"
#include "payroll/payroll_list.h"
#include "personnel/personnel_window.h"
#include "store/dbf/standard_tables.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

const std::string kPersonnel = "personnel";
constexpr const char* kPrecious = "a file elsewhere that the program must never write";

// Names of working files left in the folder and its archive.
std::vector<std::string> workingFiles() {
    std::vector<std::string> left;
    for (const char* folder : {".", "archive"}) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".tmp") || name.ends_with(".part")) left.push_back(name);
        }
    }
    return left;
}

std::string runPeer(const std::string& script) {
    const std::string cmd = std::string(QTC_PEER_PYTHON) + " -c \"" + script + "\" 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) return "<popen failed>";
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    const int status = ::pclose(pipe);
    return status == 0 ? out : "<exit " + std::to_string(status) + "> " + out;
}

class SafeFilesTest : public ::testing::Test {
  protected:
    SafeFilesTest() { ui.setFailureHandler(&failures); }

    void SetUp() override {
        ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock, true).ok());
        ASSERT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock, true).ok());
        addEmployee("Zoë Müller");
        addEmployee("Ann");
        for (int i = 0; i < 3; ++i) addShift("Zoë Müller");
        fs::create_directory("elsewhere");
        writeFile("elsewhere/precious", kPrecious);
    }

    void append(const char* table, const std::function<void()>& fill) {
        engine.select(engine.lowestEmptyArea());
        ASSERT_TRUE(engine.open(table));
        engine.appendBlank();
        fill();
        engine.close();
    }
    void addEmployee(const std::string& name) {
        append("employee.dbf", [&] {
            engine.write("NAME", name);
            engine.write("PAYRATE", Decimal(1250, 2));
        });
    }
    void addShift(const std::string& name) {
        append("shiftrecord.dbf", [&] {
            engine.write("NAME", name);
            engine.write("SHIFTDATE", Date{2016, 1, 12});
            engine.write("START", std::string("09:00:00"));
            engine.write("END", std::string("17:00:00"));
            engine.write("HOURS", Decimal(800, 2));
            engine.write("DONE", true);
        });
    }
    std::string payrollFile() const { return "Payroll_" + payrollDateText(clock.now()) + ".txt"; }
    // Remove Employee on the first employee (Yes to its question), then Close Window.
    void removeFirstEmployee() {
        openPersonnelWindow(p);
        ui.answerNext(true);
        ui.press(kPersonnel, "Button_5");
        ui.press(kPersonnel, "Button_6");
        engine.closeAll();
    }

    test::TempDir dir;
    FixedClock clock{DateTime{2016, 1, 15, 10, 30, 0}};
    ThrowingFailureHandler failures;
    FaultyFileSystem files;  // passes everything through until a test sets a fault
    Engine engine{clock, failures, files};
    test::FakeToolkit ui;
    RoutineStack routines;
    Program p{engine, ui, clock, routines};
};

// ---------------------------------------------------------------------------------------------

struct PlantedLink {
    std::string name;     // where the link is planted; "@payroll" stands for the day's list, and
                          // "@payroll.tmp" for its working file
    const char* command;  // "list", "remove", "clear"
    const char* message;  // a text the box shown afterwards contains
};

TEST_F(SafeFilesTest, LinkPlantedUnderANameTheProgramWritesLeavesItsTargetAsItWas) {
    const std::vector<PlantedLink> cases = {
        {"sortedshiftrecord.dbf.tmp", "list", "Payroll List Generated!!"},
        {"sortedshiftrecord.dbf", "list", "Payroll List Generated!!"},
        {"sortedshiftrecord.cpg", "list", "Payroll List Generated!!"},
        {"sortedshiftrecord.cpg.tmp", "list", "Payroll List Generated!!"},
        {"@payroll", "list", "Payroll List Generated!!"},
        {"@payroll.tmp", "list", "Payroll List Generated!!"},
        {"employee.dbf.tmp", "remove", "Employee Record Deleted!!"},
        {"employee.cpg", "remove", "Employee Record Deleted!!"},
        {"archive/shiftrecord_20160115_103000.part", "clear", "is cleared"},
        {"archive/shiftrecord_20160115_103000.dbf", "clear", "is cleared"},
        {"archive/shiftrecord_20160115_103000.cpg", "clear", "is cleared"},
        {"shiftrecord.cpg", "clear", "is cleared"},
    };
    fs::create_directory("archive");
    for (const PlantedLink& c : cases) {
        std::string name = c.name;
        if (name == "@payroll.tmp") {
            name = ListOutput::workingNameOf(payrollFile());
        } else if (name.starts_with("@payroll")) {
            name.replace(0, 8, payrollFile());
        }
        SCOPED_TRACE(name);
        fs::remove(name);
        fs::create_symlink(fs::absolute("elsewhere/precious"), name);
        ui.boxes.clear();
        const std::string command = c.command;
        if (command == "list") {
            writePayrollList(p);
        } else if (command == "remove") {
            removeFirstEmployee();
            addEmployee("Zoë Müller");
        } else {
            ui.answerNext(true);
            clearPayPeriod(p);
            for (int i = 0; i < 3; ++i) addShift("Zoë Müller");
        }
        EXPECT_EQ(readFile("elsewhere/precious"), kPrecious);
        ASSERT_FALSE(ui.infoTexts().empty());
        EXPECT_NE(ui.infoTexts().back().find(c.message), std::string::npos)
            << ui.infoTexts().back();
        EXPECT_TRUE(workingFiles().empty());
        EXPECT_FALSE(fs::is_symlink("employee.dbf") || fs::is_symlink("sortedshiftrecord.dbf"));
        fs::remove(name);
    }
}

TEST_F(SafeFilesTest, LinkedErrorLogIsNotWrittenAndTheReportSaysSo) {
    fs::create_symlink(fs::absolute("elsewhere/precious"), ErrorLog::kFileName);
    struct Ended {};
    FailureReporter reporter(routines, clock, [] { throw Ended{}; });
    reporter.setEngine(&engine);
    reporter.setToolkit(&ui);
    EXPECT_THROW(reporter.raise(failures::writeError("employee.dbf", 28)), Ended);
    EXPECT_EQ(readFile("elsewhere/precious"), kPrecious);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("ErrorLog.Htm is a link"), std::string::npos)
        << ui.boxes[0].text;
}

TEST_F(SafeFilesTest, TablesThatAreLinksAreReplacedWhereTheyPointAndStayLinks) {
    fs::create_directory("real");
    fs::rename("employee.dbf", "real/employee.dbf");
    fs::rename("shiftrecord.dbf", "real/shiftrecord.dbf");
    fs::create_symlink("real/employee.dbf", "employee.dbf");
    fs::create_symlink(fs::absolute("real/shiftrecord.dbf"), "shiftrecord.dbf");

    removeFirstEmployee();  // packs the employee table
    ui.answerNext(true);
    clearPayPeriod(p);  // empties the shift table

    EXPECT_TRUE(fs::is_symlink("employee.dbf"));
    EXPECT_TRUE(fs::is_symlink("shiftrecord.dbf"));
    EXPECT_TRUE(workingFiles().empty());
    EXPECT_TRUE(fs::is_empty("real") == false);
    for (const auto& e : fs::directory_iterator("real")) {
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
    }
    engine.closeAll();
    engine.select(1);
    ASSERT_TRUE(engine.open("real/employee.dbf"));
    EXPECT_EQ(engine.recCount(), 1);
    ASSERT_TRUE(engine.open("real/shiftrecord.dbf"));
    EXPECT_EQ(engine.recCount(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST_F(SafeFilesTest, FailingPayrollListKeepsTheEarlierListAndLeavesNoWorkingFile) {
    // Bytes one whole run writes, counted on a disk with room to spare.
    constexpr std::uint64_t kRoom = 1u << 30;
    // The audit trail is created by the first run; the runs below only append to it.
    writePayrollList(p);
    engine.closeAll();
    files.faults().writeBudget = kRoom;
    const auto trailSize = fs::file_size("audit.dbf");
    writePayrollList(p);
    const std::uint64_t written = kRoom - files.faults().writeBudget;
    // The run's last writes are its trail record: the record with an end-of-file byte, then
    // the end-of-file byte again and the 32-byte header.
    const std::uint64_t trailWrites = fs::file_size("audit.dbf") - trailSize + 1 + 1 + 32;
    const std::string earlier = readFile(payrollFile());
    ASSERT_FALSE(earlier.empty());

    struct Fault {
        const char* what;
        std::uint64_t budget;
        int syncError;
    };
    const std::vector<Fault> faults = {
        {"disk full at once", 0, 0},
        {"disk full during the sort", 100, 0},
        {"disk full in the last block", written - trailWrites - 10, 0},
        {"sync fails", kRoom, EIO}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        files.reset();
        files.faults().writeBudget = f.budget;
        files.faults().syncError = f.syncError;
        EXPECT_THROW(writePayrollList(p), FatalReport);
        files.reset();
        engine.closeAll();
        EXPECT_EQ(readFile(payrollFile()), earlier);
        EXPECT_TRUE(workingFiles().empty());
    }

    // A disk that fills up in the trail's record leaves the list written: the trail never ends
    // the program, and the office is told that changes are not being recorded.
    files.faults().writeBudget = written - 10;
    ui.boxes.clear();
    writePayrollList(p);
    files.reset();
    EXPECT_NE(ui.infoTexts().at(0).find("Payroll List Generated!!"), std::string::npos);
    ASSERT_EQ(failures.told.size(), 1u);
    EXPECT_EQ(failures.told[0],
              "Changes are not being recorded in the audit trail: audit.dbf could not be written "
              "(No space left on device).\nThe changes themselves are stored as usual. This is "
              "said once until the program is started again.");
}

TEST_F(SafeFilesTest, AllocationFailureInTheSortGetsTheUsualReport) {
    // More shifts than one read-ahead block holds, so only the sort reads them all at once.
    for (int i = 0; i < 4500; ++i) addShift("Ann");
    writeFile(payrollFile(), "the earlier list");
    struct Ended {};
    FailureReporter reporter(routines, clock, [] { throw Ended{}; });
    reporter.setEngine(&engine);
    reporter.setToolkit(&ui);
    ui.setFailureHandler(&reporter);
    Engine reporting{clock, reporter, files};
    reporter.setEngine(&reporting);
    Program q{reporting, ui, clock, routines};
    files.faults().outOfMemoryAbove = 256 * 1024;

    EXPECT_THROW(ui.runAction([&] { writePayrollList(q); }), Ended);

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Program Error");
    EXPECT_NE(ui.boxes[0].text.find("Not enough memory"), std::string::npos) << ui.boxes[0].text;
    EXPECT_NE(ui.boxes[0].text.find("Called from PERSONNELPAYLIST"), std::string::npos)
        << ui.boxes[0].text;
    EXPECT_NE(readFile(ErrorLog::kFileName).find("Not enough memory"), std::string::npos);
    for (int a = 1; a <= 4; ++a) EXPECT_FALSE(reporting.inUse(a)) << a;
    EXPECT_EQ(readFile(payrollFile()), "the earlier list");
    EXPECT_TRUE(workingFiles().empty());
}

TEST_F(SafeFilesTest, AnyStandardExceptionFromAnActionIsAFailure) {
    for (const auto& [thrower, description] :
         std::vector<std::pair<std::function<void()>, std::string>>{
             {[] { throw std::length_error("basic_string::_M_create"); }, "Not enough memory"},
             {[] { throw std::runtime_error("odd"); }, "Unexpected error"}}) {
        try {
            ui.runAction(thrower);
            ADD_FAILURE() << "no report";
        } catch (const FatalReport& r) {
            EXPECT_EQ(r.failure.description, description);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A table rewritten through a new file keeps who may use it.

struct Rights {
    unsigned mode;
    unsigned owner;
    unsigned group;
    bool operator==(const Rights&) const = default;
};

Rights rightsOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// Root may give the tables another owner and group, and the rewrite must keep those too.
Rights restrict(const std::string& path, unsigned mode) {
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    return rightsOf(path);
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

TEST_F(SafeFilesTest, RewrittenTablesAndCopiesKeepModeOwnerAndGroup) {
    // Remove Employee packs employee.dbf into a new file.
    const Rights employees = restrict("employee.dbf", 0600);
    const ino_t before = inodeOf("employee.dbf");
    removeFirstEmployee();
    EXPECT_NE(inodeOf("employee.dbf"), before);  // a new file took the name
    EXPECT_EQ(rightsOf("employee.dbf"), employees);

    // The payroll list's sorted table: the first takes the shifts' rights, a later one those
    // of the table it replaces.
    const Rights shifts = restrict("shiftrecord.dbf", 0640);
    writePayrollList(p);
    EXPECT_EQ(rightsOf("sortedshiftrecord.dbf"), shifts);
    const Rights sorted = restrict("sortedshiftrecord.dbf", 0604);
    writePayrollList(p);
    EXPECT_EQ(rightsOf("sortedshiftrecord.dbf"), sorted);

    // The clear that keeps an open shift rewrites shiftrecord.dbf; its archive copy takes the
    // table's rights.
    append("shiftrecord.dbf", [&] {
        engine.write("NAME", std::string("Ann"));
        engine.write("DONE", false);
    });
    ui.answerNext(true);
    clearPayPeriod(p);
    ASSERT_NE(ui.infoTexts().back().find("is cleared"), std::string::npos) << ui.infoTexts().back();
    EXPECT_EQ(rightsOf("shiftrecord.dbf"), shifts);
    EXPECT_EQ(rightsOf("archive/shiftrecord_20160115_103000.dbf"), shifts);
    EXPECT_TRUE(failures.told.empty());
}

// Only root gives a file to another owner: an office account rewriting a table of another
// account's gets the table rewritten with its mode, and is told once.
TEST_F(SafeFilesTest, OwnerThatCannotBeKeptIsToldOnceAndTheCommandsGoOn) {
    ::chmod("employee.dbf", 0600);
    ::chmod("shiftrecord.dbf", 0640);
    files.faults().ownerError = EPERM;
    removeFirstEmployee();
    addEmployee("Zoë Müller");
    removeFirstEmployee();
    EXPECT_EQ(ui.infoTexts(),
              (std::vector<std::string>{"Employee Record Deleted!!", "Employee Record Deleted!!"}));
    EXPECT_EQ(rightsOf("employee.dbf").mode, 0600u);
    ASSERT_EQ(failures.told.size(), 1u);
    EXPECT_EQ(failures.told[0],
              "The table employee.dbf could not be given the owner, group and permissions of the "
              "file it replaces or copies (Operation not permitted). It is written all the same: "
              "check who may read it. Only the administrator can give a file another owner.");

    ui.answerNext(true);
    clearPayPeriod(p);
    EXPECT_NE(ui.infoTexts().back().find("is cleared"), std::string::npos);
    EXPECT_EQ(rightsOf("archive/shiftrecord_20160115_103000.dbf").mode, 0640u);
    EXPECT_EQ(rightsOf("shiftrecord.dbf").mode, 0640u);
    // The clear writes two files, the new table and the copy: each is named once.
    ASSERT_EQ(failures.told.size(), 3u);
    EXPECT_NE(failures.told[1].find("The table shiftrecord.dbf could not"), std::string::npos)
        << failures.told[1];
    EXPECT_NE(failures.told[2].find("archive/shiftrecord_20160115_103000.dbf"), std::string::npos)
        << failures.told[2];
}

// ---------------------------------------------------------------------------------------------

TEST_F(SafeFilesTest, ClearRefusesAShiftTableChangedByAnotherProgram) {
    // While the clear asks, python3-dbf (which takes no lock) adds 3 shifts.
    ui.onQuestion = [&](const std::string&) {
        const std::string peer = runPeer(
            "import dbf; t = dbf.Table('shiftrecord.dbf'); t.open(dbf.READ_WRITE); "
            "[t.append({'name': 'Late'}) for _ in range(3)]; t.close()");
        EXPECT_EQ(peer, "") << peer;
    };
    ui.onActivate(kShiftRecordsWindow, [&] {
        ui.answerNext(true);
        ui.press(kShiftRecordsWindow, "Button_3");
    });
    openShiftRecordsWindow(p);

    ASSERT_FALSE(ui.infoTexts().empty());
    // The three added shifts are open: kept, so the figures of the question no longer hold.
    EXPECT_NE(ui.infoTexts().back().find("its shifts changed since the question"),
              std::string::npos)
        << ui.infoTexts().back();
    EXPECT_NE(ui.infoTexts().back().find("3 shifts to remove and 3 shifts to keep now"),
              std::string::npos)
        << ui.infoTexts().back();
    EXPECT_FALSE(fs::exists("archive") && !fs::is_empty("archive"));
    engine.closeAll();
    engine.select(1);
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    EXPECT_EQ(engine.recCount(), 6);
}

// ---------------------------------------------------------------------------------------------

TEST_F(SafeFilesTest, TablesDeclareUtf8SoOtherReadersReadAccentedNames) {
    addEmployee("Zoë Müller");
    removeFirstEmployee();  // pack: employee.cpg
    writePayrollList(p);    // sortedshiftrecord.cpg
    ui.answerNext(true);
    clearPayPeriod(p);  // shiftrecord.cpg and the archive copy's
    for (const char* cpg : {"employee.cpg", "shiftrecord.cpg", "sortedshiftrecord.cpg",
                            "archive/shiftrecord_20160115_103000.cpg"}) {
        EXPECT_EQ(readFile(cpg), "UTF-8") << cpg;
    }
    // The Python readers take the encoding as the README tells; GDAL reads the .cpg file.
    EXPECT_EQ(runPeer("import dbfread; print([r['NAME'] for r in "
                      "dbfread.DBF('sortedshiftrecord.dbf', encoding='utf-8')][0])"),
              "Zoë Müller\n");
    EXPECT_EQ(runPeer("import dbf; t = dbf.Table('employee.dbf', codepage='utf8'); t.open(); "
                      "print(t[1].name.strip()); t.close()"),
              "Zoë Müller\n");
    if (std::system("command -v ogrinfo > /dev/null") == 0) {
        FILE* pipe = ::popen("ogrinfo -ro -al -q employee.dbf 2>&1", "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
        ::pclose(pipe);
        EXPECT_NE(out.find("Zoë Müller"), std::string::npos) << out;
    } else {
        ADD_FAILURE() << "ogrinfo (gdal-bin) is not installed; scripts/install-deps.sh installs it";
    }
}

TEST_F(SafeFilesTest, CodePageFileIsRewrittenOnlyWhenItIsNotAsItShouldBe) {
    writePayrollList(p);
    const auto unchanged = fs::last_write_time("sortedshiftrecord.cpg");
    fs::last_write_time("sortedshiftrecord.cpg", unchanged - std::chrono::hours(1));
    writePayrollList(p);  // the next list's sort finds it as it should be
    EXPECT_EQ(fs::last_write_time("sortedshiftrecord.cpg"), unchanged - std::chrono::hours(1));
    for (const char* stored : {"LATIN1", "UTF-8\n", "", "UTF-8 and more"}) {
        {
            std::FILE* f = std::fopen("sortedshiftrecord.cpg", "wb");
            std::fputs(stored, f);
            std::fclose(f);
        }
        writePayrollList(p);
        EXPECT_EQ(readFile("sortedshiftrecord.cpg"), "UTF-8") << stored;
    }
}

}  // namespace
}  // namespace qtc
