// Table handles on real tables in a temporary folder: where each kind finds or opens its table,
// what it leaves when it ends, and that the current work area and its table are never touched.

#include "store/dbf/table_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "store/dbf/standard_tables.h"
#include "support/program_rig.h"
#include "support/table_builder.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

using AtEnd = TableHandle::AtEnd;

class TableHandleTest : public ::testing::Test, protected test::ProgramRig<> {
  protected:
    TableHandleTest() : ProgramRig({2024, 3, 5, 9, 0, 0}) {}
    void SetUp() override {
        createTables();
        test::TableBuilder fill(clock, "employee.dbf");
        for (const char* name : {"Ann", "Bob", "Cy"}) fill.row({{"NAME", std::string(name)}});
        // Another window's table in the current area, standing on record 2.
        ASSERT_TRUE(engine.open("shiftrecord.dbf"));
        engine.appendBlank();
        engine.appendBlank();
        engine.gotoRecord(2);
    }

    // The current area still holds the shift table on record 2.
    void expectCurrentAreaUntouched() {
        EXPECT_EQ(engine.currentArea(), 1);
        EXPECT_EQ(engine.aliasOf(1), "SHIFTRECORD");
        EXPECT_EQ(engine.recNo(), 2);
    }
};

TEST_F(TableHandleTest, BorrowPutsBackAHeldTableAndClosesOneItOpened) {
    engine.select(5);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.gotoRecord(3);
    engine.select(1);
    {
        TableHandle held = TableHandle::tryBorrow(engine, "employee.dbf");
        ASSERT_TRUE(held);
        EXPECT_EQ(held.area(), 5);
        held.goTop();
        EXPECT_EQ(std::get<std::string>(held.read("NAME")).substr(0, 3), "Ann");
        expectCurrentAreaUntouched();
    }
    EXPECT_EQ(engine.aliasOf(5), "EMPLOYEE");
    engine.select(5);
    EXPECT_EQ(engine.recNo(), 3);
    engine.close();
    engine.select(1);

    int area = 0;
    {
        TableHandle opened = TableHandle::tryBorrow(engine, "employee.dbf");
        ASSERT_TRUE(opened);
        area = opened.area();
        EXPECT_EQ(area, 2);  // the lowest empty area
        EXPECT_EQ(opened.recCount(), 3);
    }
    EXPECT_FALSE(engine.inUse(area));
    expectCurrentAreaUntouched();
}

TEST_F(TableHandleTest, FindOrOpenOpensBesideTheCurrentAreaAndKeepsTheTable) {
    engine.select(2);  // an empty current area another window may be about to use
    {
        TableHandle employees = TableHandle::tryFindOrOpen(engine, "employee.dbf");
        ASSERT_TRUE(employees);
        EXPECT_EQ(employees.area(), 3);
        employees.gotoRecord(2);
    }
    EXPECT_EQ(engine.currentArea(), 2);
    EXPECT_FALSE(engine.inUse(2));
    EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 3);
    engine.select(3);
    EXPECT_EQ(engine.recNo(), 2);  // where the command left it
}

TEST_F(TableHandleTest, OpenTakesTheTableFromAnotherAreaOfThisProgram) {
    engine.select(4);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.select(1);
    {
        TableHandle employees = TableHandle::tryOpen(engine, "employee.dbf", AtEnd::Close, 2);
        ASSERT_TRUE(employees);
        EXPECT_FALSE(engine.inUse(4));
        EXPECT_EQ(engine.aliasOf(2), "EMPLOYEE");
    }
    EXPECT_FALSE(engine.inUse(2));
    expectCurrentAreaUntouched();
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(TableHandleTest, CloseAtTheEndFindsTheTableWhereverItWasMoved) {
    {
        TableHandle employees = TableHandle::tryOpen(engine, "employee.dbf", AtEnd::Close, 2);
        ASSERT_TRUE(employees);
        // Another window's command moves it meanwhile.
        engine.select(2);
        engine.close();
        engine.select(6);
        ASSERT_TRUE(engine.open("employee.dbf"));
        engine.select(1);
    }
    EXPECT_EQ(engine.areaOfAlias("EMPLOYEE"), 0);
    expectCurrentAreaUntouched();
}

TEST_F(TableHandleTest, AFailureOnItsWayOutLeavesTheTablesAsTheyWere) {
    engine.select(5);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.gotoRecord(3);
    engine.select(1);
    try {
        TableHandle held = TableHandle::tryBorrow(engine, "employee.dbf");
        TableHandle opened = TableHandle::tryOpen(engine, "employee.dbf", AtEnd::Close, 7);
        opened.goTop();
        opened.read("NO_SUCH");
        FAIL() << "no failure";
    } catch (const FatalReport& r) {
        EXPECT_EQ(r.failure.description, "Variable does not exist");
    }
    // Neither put back nor closed: the report's own shutdown closes what is open.
    EXPECT_EQ(engine.aliasOf(7), "EMPLOYEE");
    expectCurrentAreaUntouched();
}

// A failure met when a handle ends reaches the failure handler: from end() the handler's throw
// passes on, from the destructor it goes no further.
TEST(TableHandleEnd, AFailureAtTheEndReachesTheHandlerAndNeverLeavesTheDestructor) {
    struct Noting : ThrowingFailureHandler {
        void raise(const Failure& f) override {
            seen.push_back(f.description);
            ThrowingFailureHandler::raise(f);
        }
        std::vector<std::string> seen;
    };
    test::TempDir dir;
    FixedClock clock{{2024, 3, 5, 9, 0, 0}};
    Noting failures;
    FaultyFileSystem files;
    Engine engine{clock, failures, files};
    ASSERT_TRUE(createTableFile("employee.dbf", employeeStructure(), clock).ok());
    test::TableBuilder(clock, "employee.dbf").row({{"NAME", std::string("Ann")}});
    // A changed record still in the buffer, and a disk that takes nothing more.
    const auto changeWithTheDiskFull = [&](TableHandle& h) {
        h.gotoRecord(1);
        h.write("NAME", std::string("Ann Lee"));
        files.faults().writeBudget = 0;
    };
    {
        TableHandle h = TableHandle::tryOpen(engine, "employee.dbf", AtEnd::Close, 2);
        changeWithTheDiskFull(h);
        EXPECT_THROW(h.end(), FatalReport);
    }
    EXPECT_EQ(failures.seen, std::vector<std::string>{"Write error"});
    EXPECT_FALSE(engine.inUse(2));
    files.reset();
    EXPECT_NO_THROW({
        TableHandle h = TableHandle::tryOpen(engine, "employee.dbf", AtEnd::Close, 2);
        changeWithTheDiskFull(h);
    });
    EXPECT_EQ(failures.seen, (std::vector<std::string>{"Write error", "Write error"}));
    EXPECT_FALSE(engine.inUse(2));
    files.reset();
    EXPECT_EQ(test::readFile("employee.dbf").find("Ann Lee"), std::string::npos);
}

}  // namespace
}  // namespace qtc
