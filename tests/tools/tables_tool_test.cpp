// The companion command that creates the two tables.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/tables_fixture.h"

namespace qtc::test {
namespace {

struct ToolRun {
    // Stays -1 when the command could not be started, and is set to -1 when it did not exit by
    // itself, for example on a signal.
    int exitCode = -1;
    std::string output;
};

ToolRun tool(const std::string& args) {
    ToolRun r;
    // The arguments pass through the shell unquoted, so "a b" arrives as two arguments. Error
    // output is joined to standard output because popen reads a single stream, and the tests look
    // for messages in it.
    const std::string command = std::string(QTC_BUILD_DIR) + "/timeclock-tables " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[1024];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool sameStructure(const std::vector<FieldDesc>& a, const std::vector<FieldDesc>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].width != b[i].width ||
            a[i].decimals != b[i].decimals || a[i].offset != b[i].offset) {
            return false;
        }
    }
    return true;
}

// The folder is the working directory, so bare names such as "employee.dbf" reach the files the
// tool wrote. Being declared first, it is removed after the other members are gone.
class ToolTest : public ::testing::Test {
  protected:
    TempDir dir;
    SystemClock clock;
    RecordingHandler failures;
};

TEST_F(ToolTest, CreatesBothTablesEmptyWithTheStandardStructure) {
    const ToolRun r = tool(dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Engine e(clock, failures);
    ASSERT_TRUE(e.open("employee.dbf"));
    EXPECT_TRUE(sameStructure(e.fields(1), employeeStructure()));
    EXPECT_EQ(e.recCount(), 0);
    ASSERT_TRUE(e.open("shiftrecord.dbf"));
    EXPECT_TRUE(sameStructure(e.fields(1), shiftStructure()));
    EXPECT_EQ(e.recCount(), 0);
    const std::string bytes = readFile("shiftrecord.dbf");
    // A 32-byte header, six field descriptors of 32 bytes, two bytes that close the header and one
    // end mark: 227 bytes with no records.
    EXPECT_EQ(bytes.size(), 32u + 6 * 32 + 2 + 1);
    // The length 3 is given because the middle byte is zero and would otherwise end the string
    // early.
    EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x0D\x00\x1A", 3));
    EXPECT_TRUE(failures.seen.empty());
}

TEST_F(ToolTest, DemoAddsEmployeesWithPayRates) {
    const ToolRun r = tool("--demo " + dir.path().string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Engine e(clock, failures);
    ASSERT_TRUE(e.open("employee"));
    ASSERT_GE(e.recCount(), 2);
    for (e.goTop(); !e.atEnd(); e.skip()) {
        // NAME is read back padded to its 30 characters, so an unfilled name is 30 blanks and not
        // an empty string.
        EXPECT_NE(std::get<std::string>(e.read("NAME")), std::string(30, ' '));
        EXPECT_FALSE(std::get<Decimal>(e.read("PAYRATE")).isZero());
    }
    ASSERT_TRUE(e.open("shiftrecord"));
    EXPECT_EQ(e.recCount(), 0);
}

TEST_F(ToolTest, RefusesToOverwriteAndChangesNothing) {
    // Only the second table exists here. That employee.dbf is still missing afterwards shows that
    // both names are checked before either table is created.
    writeFile("shiftrecord.dbf", "precious");
    const ToolRun r = tool("--demo " + dir.path().string());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("shiftrecord.dbf already exists"), std::string::npos) << r.output;
    EXPECT_EQ(readFile("shiftrecord.dbf"), "precious");
    EXPECT_FALSE(std::filesystem::exists("employee.dbf"));

    std::filesystem::remove("shiftrecord.dbf");
    ASSERT_EQ(tool(dir.path().string()).exitCode, 0);
    const std::string before = readFile("employee.dbf");
    const ToolRun again = tool(dir.path().string());
    EXPECT_NE(again.exitCode, 0);
    EXPECT_NE(again.output.find("employee.dbf already exists"), std::string::npos);
    EXPECT_EQ(readFile("employee.dbf"), before);
}

TEST_F(ToolTest, BadArgumentsAreRefused) {
    // Wrong usage gives exit code 2, while a well-formed call naming a folder that does not exist
    // gives 1.
    EXPECT_EQ(tool("").exitCode, 2);
    EXPECT_EQ(tool("--frobnicate " + dir.path().string()).exitCode, 2);
    EXPECT_EQ(tool("a b").exitCode, 2);
    const ToolRun missing = tool(dir.file("no-such-folder"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("is not a folder"), std::string::npos);
    EXPECT_NE(tool("--help").output.find("usage: timeclock-tables [--demo] FOLDER"),
              std::string::npos);
}

}  // namespace
}  // namespace qtc::test
