// The payroll list output: a text file of CR LF lines, written in blocks, and its failures.

#include "payroll/list_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "dbf/bulk.h"
#include "store/dbf/standard_tables.h"
#include "support/list_lines.h"
#include "support/temp_dir.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

using test::readFile;

// Returns from every failure ("default") and keeps them for the test to look at.
class RecordingHandler : public FailureHandler {
  public:
    void raise(const Failure& f) override { seen.push_back(f); }
    [[noreturn]] void raiseToolkit(const std::string& text) override { throw FatalReport(text); }
    std::vector<Failure> seen;
};

class ListOutputTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    FixedClock clock{DateTime{2016, 1, 15, 12, 0, 0}};
    ThrowingFailureHandler failures;
    Engine engine{clock, failures};
};

TEST_F(ListOutputTest, ListLinesAreDroppedWhileTheOutputIsOff) {
    ASSERT_TRUE(createTableFile("t.dbf", shiftStructure(), clock).ok());
    ASSERT_TRUE(engine.open("t.dbf"));
    engine.appendBlank();
    engine.write("NAME", std::string("r1"));
    ListOutput out(failures, realFileSystem());
    ASSERT_TRUE(out.openFile("out.txt"));
    test::ListLinesTo lines(out);
    listTable(engine, lines, {[&] { return engine.read("NAME"); }}, {}, true, {});
    out.switchOn();
    out.line("x");
    out.switchOff();
    out.line("y");
    out.closeFile();
    EXPECT_EQ(readFile("out.txt"), "\r\nx");
}

// Lines go to the working file; the earlier file keeps its name and bytes until the new one is
// complete and replaces it.
TEST_F(ListOutputTest, ListOutputReplacesTheFileOnlyWhenClosedOrReplaced) {
    const std::string working = ListOutput::workingNameOf("out.txt");
    test::writeFile("out.txt", "old contents that must go");
    ListOutput out(failures, realFileSystem());
    ASSERT_TRUE(out.openFile("out.txt"));
    out.switchOn();
    out.line("  heading");
    out.flush();
    EXPECT_EQ(readFile(working), "\r\n  heading");  // read while still open
    out.line(" ");
    out.switchOff();
    EXPECT_EQ(readFile(working), "\r\n  heading\r\n ");
    EXPECT_EQ(readFile("out.txt"), "old contents that must go");
    out.switchOn();
    out.line("last");
    ASSERT_TRUE(out.openFile("second.txt"));
    out.line("b");
    EXPECT_EQ(readFile("out.txt"), "\r\n  heading\r\n \r\nlast");
    EXPECT_FALSE(std::filesystem::exists(working));
    out.closeFile();
    EXPECT_EQ(readFile("second.txt"), "\r\nb");
}

TEST_F(ListOutputTest, ListOutputNeverClosedLeavesTheEarlierFile) {
    test::writeFile("out.txt", "earlier");
    {
        ListOutput out(failures, realFileSystem());
        ASSERT_TRUE(out.openFile("out.txt"));
        out.switchOn();
        out.line("cut short");
        out.flush();
    }
    EXPECT_EQ(readFile("out.txt"), "earlier");
    EXPECT_FALSE(std::filesystem::exists(ListOutput::workingNameOf("out.txt")));
}

TEST_F(ListOutputTest, ListOutputWritesLongRunsInBlocksWithNothingLost) {
    ListOutput out(failures, realFileSystem());
    ASSERT_TRUE(out.openFile("out.txt"));
    out.switchOn();
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = "line " + std::to_string(i);
        out.line(text);
        expected += "\r\n" + text;
    }
    // Blocks already written are on disk before the end of the run.
    EXPECT_GT(readFile(ListOutput::workingNameOf("out.txt")).size(), 0u);
    out.closeFile();
    EXPECT_EQ(readFile("out.txt"), expected);
}

// Joined lines come small (gathered) and in blocks of their own (written as they are): the file
// holds them all in order; a block whose write fails is a Write error and leaves no file.
TEST_F(ListOutputTest, JoinedLinesLargeAndSmallArriveInOrderOrNotAtAll) {
    const std::string large(200 * 1024, 'x');
    const std::vector<std::string> pieces = {"\r\nfirst", "\r\n" + large, "\r\nsmall",
                                             "\r\nsecond " + large, "\r\nlast"};
    std::string expected;
    {
        ListOutput out(failures, realFileSystem());
        ASSERT_TRUE(out.openFile("out.txt"));
        out.switchOn();
        for (const std::string& piece : pieces) {
            out.lines(piece);
            expected += piece;
        }
        out.switchOff();
        out.closeFile();
    }
    EXPECT_TRUE(readFile("out.txt") == expected);

    for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{100 * 1024}}) {
        RecordingHandler rec;
        FaultyFileSystem disk;
        disk.faults().writeBudget = budget;  // the disk fills up within the first large block
        ListOutput out(rec, disk);
        ASSERT_TRUE(out.openFile("full.txt"));
        out.switchOn();
        out.lines(pieces[1]);
        ASSERT_EQ(rec.seen.size(), 1u) << budget;
        EXPECT_EQ(rec.seen[0].description, "Write error");
        out.lines(pieces[3]);  // the output is gone: nothing more is written or raised
        out.closeFile();
        EXPECT_EQ(rec.seen.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists("full.txt"));
        EXPECT_FALSE(std::filesystem::exists(ListOutput::workingNameOf("full.txt")));
    }
}

TEST_F(ListOutputTest, ListOutputThatCannotBeCreatedIsTermCreateError) {
    RecordingHandler rec;
    ListOutput out(rec, realFileSystem());
    EXPECT_FALSE(out.openFile("no-such-folder/out.txt"));
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].subsystem, "TERM");
    EXPECT_EQ(rec.seen[0].subCode, 2014);
    EXPECT_EQ(rec.seen[0].description, "Create error");
    EXPECT_EQ(rec.seen[0].fileName, "no-such-folder/out.txt");
    EXPECT_EQ(rec.seen[0].osCode, 2);
    out.switchOn();
    out.line("nowhere");  // no file: nothing to write, nothing raised
    EXPECT_EQ(rec.seen.size(), 1u);
}

TEST_F(ListOutputTest, ListOutputWriteThatFailsIsWriteError) {
    RecordingHandler rec;
    FaultyFileSystem disk;
    disk.faults().writeBudget = 0;  // every write fails as on a full disk
    ListOutput out(rec, disk);
    ASSERT_TRUE(out.openFile("out.txt"));
    out.switchOn();
    out.line("lost");
    out.switchOff();
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].description, "Write error");
    EXPECT_EQ(rec.seen[0].fileName, "out.txt");
    out.closeFile();
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
    EXPECT_FALSE(std::filesystem::exists(ListOutput::workingNameOf("out.txt")));
}

}  // namespace
}  // namespace qtc
