// Table scans, table lists, display texts and the table sort, on real table files in a
// temporary folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dbf/bulk.h"
#include "dbf/engine.h"
#include "payroll/list_output.h"
#include "sort_transcription.h"
#include "store/dbf/standard_tables.h"
#include "support/temp_dir.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

using test::readFile;
namespace fs = std::filesystem;

// Builds small tables from lists of rows, runs the scans, lists and sorts over them, and checks
// the records visited, the text printed and the files written. The link between input and result
// is ORIG: each record stores its creation number there, so a sorted file read back shows where
// its records came from. The fixture owns one engine whose current area, record position and
// deleted-records filter carry over from call to call, so the order of select, goto and filter
// calls matters. Expected orders come from hand-worked lists, from a transcribed quicksort where
// keys tie, or from std::sort where they cannot.
struct Row {
    std::string name;
    Date date;
    bool done = false;
    std::int64_t hundredths = 0;  // HOURS
    bool deleted = false;
};

// NAME C4, SHIFTDATE D8, ORIG N7 (the record number at creation), DONE L1, HOURS N5.2.
std::vector<FieldDesc> testStructure() {
    // One byte for the deletion mark and 4 + 8 + 7 + 1 + 5 for the fields give records of 26
    // bytes. Several tests patch or measure files by these offsets, so a change here must be
    // carried into them.
    return {{"NAME", FieldType::Character, 4, 0, 0},
            {"SHIFTDATE", FieldType::Date, 8, 0, 0},
            {"ORIG", FieldType::Numeric, 7, 0, 0},
            {"DONE", FieldType::Logical, 1, 0, 0},
            {"HOURS", FieldType::Numeric, 5, 2, 0}};
}

// Gathers list lines as the payroll list output writes them, each introduced by CR LF.
struct Lines : LineSink {
    // The CR LF goes before the text, so expected strings start with one and have none at the end.
    void line(const std::string& text) override {
        all += "\r\n";
        all += text;
    }
    std::string all;
};

// Gives the plain number for a field without decimals such as ORIG. std::get throws if the value
// is not a Decimal, which ends the test.
std::int64_t asInt(const Value& v) { return std::get<Decimal>(v).units(); }

// Member order matters: the engine is constructed from the clock and the failure handler, so both
// must be declared before it. The folder comes first and is therefore destroyed last, after the
// engine.
class BulkTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    // The sort test that checks header bytes expects this date in the written file.
    FixedClock clock{DateTime{2016, 1, 15, 12, 0, 0}};
    ThrowingFailureHandler failures;
    Engine engine{clock, failures};

    // Creates `file` with the test structure and the rows, and leaves it open in `area`.
    void makeTable(const std::string& file, const std::vector<Row>& rows, int area = 1) {
        // An ASSERT in a helper returns from the helper alone; the calling test runs on after a
        // failure here.
        ASSERT_TRUE(createTableFile(file, testStructure(), clock, true).ok());
        engine.select(area);
        ASSERT_TRUE(engine.open(file));
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // The new record becomes the current one, so the writes and the deletion mark below
            // land on it.
            engine.appendBlank();
            engine.write("NAME", rows[k].name);
            engine.write("SHIFTDATE", rows[k].date);
            // Row index 0 gets ORIG 1, matching its record number; the expected lists in the tests
            // count from 1 for this reason.
            engine.write("ORIG", Decimal::whole(static_cast<std::int64_t>(k + 1)));
            engine.write("DONE", rows[k].done);
            engine.write("HOURS", Decimal(rows[k].hundredths, 2));
            if (rows[k].deleted) engine.markDeleted();
        }
        // Several tests read the file's bytes straight from disk, past the engine, so the records
        // have to be written out first.
        engine.flush();
        engine.goTop();
    }

    // Record 2 is the one with a deletion mark, and record 4 has an empty date and zero hours. The
    // hours 1.00, 2.00, 3.00, 0.00 and 8.50 all differ, so sorting by HOURS has one possible
    // result.
    std::vector<Row> fiveRows() {
        return {{"r1", {2016, 1, 1}, true, 100, false},
                {"r2", {2016, 1, 2}, false, 200, true},
                {"r3", {2016, 1, 3}, true, 300, false},
                {"r4", {}, false, 0, false},
                {"r5", {2016, 1, 5}, true, 850, false}};
    }

    // ORIG of every record of `file` with its deletion mark, read in a spare area.
    std::vector<std::pair<std::int64_t, bool>> contents(const std::string& file) {
        // The caller's area is put back at the end, so reading a result does not disturb a test's
        // current table. Area 9 is used by no test for a table of its own.
        const int back = engine.currentArea();
        engine.select(9);
        // EXPECT is needed here because the ASSERT macros return without a value, which does not
        // compile in a function that returns a vector.
        EXPECT_TRUE(engine.open(file));
        std::vector<std::pair<std::int64_t, bool>> out;
        for (engine.goTop(); !engine.atEnd(); engine.skip(1)) {
            out.emplace_back(asInt(engine.read("ORIG")), engine.isDeleted());
        }
        engine.close();
        engine.select(back);
        return out;
    }
};

// ---- table scan ----------------------------------------------------------------------------

struct ScanCase {
    // Becomes the suffix of the test's name, so it must be unique among the cases and made of
    // letters and digits.
    const char* name;
    // A function and not a ready Scope, because the conditions read through the test's engine,
    // which does not exist yet when the cases are listed.
    std::function<Scope(Engine&)> scope;
    std::vector<std::int64_t> visited;
    // Where the scan leaves the table. With five records, 6 means it ran past the last one.
    std::int64_t endRecNo;
};

class ScanScope : public BulkTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanScope, VisitsTheRecordsInScopeFromRecordThree) {
    makeTable("t.dbf", fiveRows());
    // Starting in the middle tells the scopes that begin at the current record from those that go
    // back to the top.
    engine.gotoRecord(3);
    std::vector<std::int64_t> visited;
    scanTable(engine, GetParam().scope(engine), [&] { visited.push_back(engine.recNo()); });
    EXPECT_EQ(visited, GetParam().visited);
    EXPECT_EQ(engine.recNo(), GetParam().endRecNo);
}

// A count of zero or less visits nothing and leaves the position alone. From record 3, a count of
// 2 visits 3 and 4 and stays on 4, while a count of 10 runs out of records and ends at 6.
Scope withNext(std::int64_t n) {
    Scope s;
    s.countFromCurrent = n;
    return s;
}
// Goes to the given record whatever the current one is. A number past the last record visits
// nothing and ends at 6.
Scope withRecord(std::int64_t n) {
    Scope s;
    s.onlyRecord = n;
    return s;
}

// The two kinds of condition differ in what a false result does: continueWhile ends the scan on
// that record, whereas keepIf passes over it and goes on to the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanScope,
    ::testing::Values(
        ScanCase{"noScopeFromTop", [](Engine&) { return Scope{}; }, {1, 2, 3, 4, 5}, 6},
        ScanCase{"nextZero", [](Engine&) { return withNext(0); }, {}, 3},
        ScanCase{"nextNegative", [](Engine&) { return withNext(-1); }, {}, 3},
        ScanCase{"nextTwoStopsOnTheSecond", [](Engine&) { return withNext(2); }, {3, 4}, 4},
        ScanCase{"nextBeyondTheEnd", [](Engine&) { return withNext(10); }, {3, 4, 5}, 6},
        ScanCase{"record", [](Engine&) { return withRecord(2); }, {2}, 2},
        ScanCase{"recordBeyondTheEnd", [](Engine&) { return withRecord(9); }, {}, 6},
        ScanCase{"rest",
                 [](Engine&) {
                     Scope s;
                     // Starts at the current record and runs to the end of the table, hence 3, 4,
                     // 5 here.
                     s.fromCurrent = true;
                     return s;
                 },
                 {3, 4, 5},
                 6},
        ScanCase{"whileStopsAtFirstFalse",
                 [](Engine& e) {
                     Scope s;
                     s.continueWhile = [&e] {
                         // NAME is read at its full width of 4, so the text compared needs its
                         // trailing blanks. The condition fails on record 5, which is left
                         // unvisited but current.
                         return std::get<std::string>(e.read("NAME")) != "r5  ";
                     };
                     return s;
                 },
                 {3, 4},
                 5},
        ScanCase{"conditionFromTop",
                 [](Engine& e) {
                     Scope s;
                     // Without a starting point in the scope the scan goes back to the top, so
                     // record 2 is found although the test stood on 3.
                     s.keepIf = [&e] { return asInt(e.read("ORIG")) % 2 == 0; };
                     return s;
                 },
                 {2, 4},
                 6},
        ScanCase{"restWithCondition",
                 [](Engine& e) {
                     Scope s;
                     s.fromCurrent = true;
                     // Combined with fromCurrent, the condition sees 3, 4 and 5 and keeps 4;
                     // record 2 lies before the start.
                     s.keepIf = [&e] { return asInt(e.read("ORIG")) % 2 == 0; };
                     return s;
                 },
                 {4},
                 6}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BulkTest, ScanPassesOverDeletedRecordsOnlyUnderTheFilter) {
    makeTable("t.dbf", fiveRows());
    std::vector<std::int64_t> visited;
    // An empty scope starts at the top by itself, so the second scan below needs no goTop even
    // though this one ends past the last record.
    scanTable(engine, {}, [&] { visited.push_back(engine.recNo()); });
    EXPECT_EQ(visited, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    engine.setDeletedFilter(true);
    visited.clear();
    scanTable(engine, {}, [&] { visited.push_back(engine.recNo()); });
    EXPECT_EQ(visited, (std::vector<std::int64_t>{1, 3, 4, 5}));
}

TEST_F(BulkTest, ScanAndScopedListOnAnEmptyAreaAreWorkareaNotInUse) {
    // Nothing has been opened in this area. The fixture's handler turns the reported failure into
    // a FatalReport, which is what the catch blocks inspect.
    engine.select(4);
    bool ran = false;
    try {
        scanTable(engine, {}, [&] { ran = true; });
        // Reached when the scan returns without reporting; it ends the test as failed.
        FAIL() << "no failure";
    } catch (const FatalReport& r) {
        EXPECT_EQ(r.failure.subsystem, "DBCMD");
        EXPECT_EQ(r.failure.subCode, 2001);
    }
    try {
        Lines lines;
        listTable(engine, lines, {}, {}, true, {});
        FAIL() << "no failure";
    } catch (const FatalReport& r) {
        EXPECT_EQ(r.failure.subCode, 2001);
    }
    // The scan must report before it calls the body even once.
    EXPECT_FALSE(ran);
}

// ---- display texts and list lines ---------------------------------------------------------

struct DisplayCase {
    Value value;
    bool twoDecimals;
    std::string text;
};

// Decimal takes the units, the decimals and the width, so 850, 2, 5 is 8.50 in five characters.
// Forcing two decimals keeps the room before the point and resizes the rest: 12 in width 4 grows
// to seven characters, and 12.345 in width 8 is rounded to 12.35 and shrinks to seven.
TEST(DisplayText, ShowsEachKindOfValue) {
    const std::vector<DisplayCase> cases = {
        {std::string("Al  "), false, "Al  "},
        {Date{2016, 1, 5}, false, "01/05/16"},
        {Date{}, false, "  /  /  "},
        {true, false, ".T."},
        {false, true, ".F."},
        {Decimal(850, 2, 5), false, " 8.50"},
        {Decimal(850, 2, 5), true, " 8.50"},
        {Decimal(-1250, 2, 7), false, " -12.50"},
        {Decimal(12, 0, 4), false, "  12"},
        {Decimal(12, 0, 4), true, "  12.00"},
        {Decimal(12345, 3, 8), false, "  12.345"},
        {Decimal(12345, 3, 8), true, "  12.35"},
        {Decimal(4250, 3, 6), true, " 4.25"},
    };
    for (const auto& c : cases) {
        // The expected text is added to the message to show which case of the loop failed.
        EXPECT_EQ(displayText(c.value, c.twoDecimals), c.text) << c.text;
    }
}

// A line is the record number in seven columns, a blank, the mark ('*' for deleted, otherwise a
// blank), then the values. NAME fills four columns and its separator adds one, so r2 is followed
// by three blanks.
TEST_F(BulkTest, ListLineHoldsNumberMarkAndEachValueFollowedByABlank) {
    makeTable("t.dbf", fiveRows());
    Lines lines;
    const std::vector<std::function<Value()>> exprs = {
        [&] { return engine.read("NAME"); }, [&] { return engine.read("SHIFTDATE"); },
        [&] { return engine.read("DONE"); }, [&] { return engine.read("HOURS"); },
        [&] { return engine.read("ORIG"); }};
    engine.gotoRecord(2);
    listTable(engine, lines, exprs, {}, false, {});
    // The previous list left record 2 current, so no repositioning is needed. Leaving out the
    // numbers keeps the deletion mark.
    listTable(engine, lines, exprs, {.numbersOff = true}, false, {});
    engine.gotoRecord(5);
    // ORIG has no decimals of its own and gains them here, printing 5.00; HOURS already has two
    // and looks the same as before.
    listTable(engine, lines, exprs, {.twoDecimals = true}, false, {});
    EXPECT_EQ(lines.all,
              "\r\n      2 *r2   01/02/16 .F.  2.00       2 "
              "\r\n*r2   01/02/16 .F.  2.00       2 "
              "\r\n      5  r5   01/05/16 .T.  8.50       5.00 ");
}

TEST_F(BulkTest, ListWithAllAndConditionStartsAtTheTopAndPrintsOnlyMatches) {
    makeTable("t.dbf", fiveRows());
    Lines lines;
    // Standing on the last record shows that the list goes back to the top: otherwise records 2
    // and 4 would be missed.
    engine.gotoRecord(5);
    Scope s;
    s.keepIf = [&] {
        // The value is kept in a variable because name refers to the text inside it; a reference
        // into the temporary result of read would dangle.
        const Value v = engine.read("NAME");
        const auto& name = std::get<std::string>(v);
        return name == "r2  " || name == "r4  ";
    };
    listTable(engine, lines, {[&] { return engine.read("NAME"); }}, {}, true, s);
    EXPECT_EQ(lines.all, "\r\n      2 *r2   \r\n      4  r4   ");
    EXPECT_TRUE(engine.atEnd());
}

TEST_F(BulkTest, ListWithoutScopePrintsOnlyTheCurrentRecordAndStays) {
    makeTable("t.dbf", fiveRows());
    Lines lines;
    engine.gotoRecord(3);
    // The same empty scope that covers the whole table in a scan means one record here, because
    // the argument before it is false.
    listTable(engine, lines, {[&] { return engine.read("NAME"); }}, {}, false, {});
    EXPECT_EQ(lines.all, "\r\n      3  r3   ");
    EXPECT_EQ(engine.recNo(), 3);
}

// ---- table sort ----------------------------------------------------------------------------

TEST_F(BulkTest, SortOnAnEmptyAreaIsFalseAndCreatesNothing) {
    engine.select(3);
    EXPECT_FALSE(sortTable(engine, "sorted.dbf", {"NAME"}));
    EXPECT_FALSE(std::filesystem::exists("sorted.dbf"));
}

// Letters compare by byte value: 'A' is 0x41, 'B' 0x42 and 'b' 0x62, giving Al, Bob, bob, or
// records 3, 2, 1.
TEST_F(BulkTest, SortPutsUpperCaseBeforeLowerCase) {
    makeTable("t.dbf", {{"bob", {}}, {"Bob", {}}, {"Al", {}}});
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NAME"}));
    EXPECT_EQ(contents("sorted.dbf"),
              (std::vector<std::pair<std::int64_t, bool>>{{3, false}, {2, false}, {1, false}}));
}

TEST_F(BulkTest, SortWritesAWellFormedTableAndLeavesTheSourceAtItsEnd) {
    makeTable("t.dbf", fiveRows(), 2);
    engine.gotoRecord(2);
    // The target name gets its .dbf extension from the sort, and field name and flag are accepted
    // in lower case.
    ASSERT_TRUE(sortTable(engine, "sorted", {"hours /d"}));
    EXPECT_EQ(engine.currentArea(), 2);
    EXPECT_TRUE(engine.atEnd());
    // One past the five records: the source is left at its end, not back on record 2.
    EXPECT_EQ(engine.recNo(), 6);

    const std::string bytes = readFile("sorted.dbf");
    // 32 bytes of file header, 32 for each of the five field descriptors and 2 closing bytes make
    // 194. With five records of 26 bytes and the end byte, the file is 325 bytes long.
    const std::size_t headerLength = 32 + 32 * 5 + 2;
    const std::size_t recordLength = 1 + 4 + 8 + 7 + 1 + 5;
    ASSERT_EQ(bytes.size(), headerLength + 5 * recordLength + 1);
    EXPECT_EQ(bytes[0], 0x03);
    // The year is stored as an offset from 1900: 0x74 is 116, for 2016. The explicit lengths here
    // and below are needed where a literal holds zero bytes, which would otherwise cut it short.
    EXPECT_EQ(bytes.substr(1, 3), std::string("\x74\x01\x0f", 3));  // 2016-01-15
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x05\0\0\0", 4));
    // Stored low byte first. The casts matter because char may be signed: the low byte of 194 is
    // 0xC2 and would turn negative when widened.
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8,
              headerLength);
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), recordLength);
    EXPECT_EQ(bytes.substr(headerLength - 2, 2), std::string("\x0d\0", 2));
    EXPECT_EQ(bytes.back(), '\x1a');
    // Same structure as the source, descriptor for descriptor.
    EXPECT_EQ(bytes.substr(32, 32 * 5), readFile("t.dbf").substr(32, 32 * 5));
    // Descending by hours; the deleted record 2 comes out unmarked.
    EXPECT_EQ(contents("sorted.dbf"),
              (std::vector<std::pair<std::int64_t, bool>>{
                  {5, false}, {3, false}, {2, false}, {1, false}, {4, false}}));
}

TEST_F(BulkTest, SortLeavesDeletedRecordsOutUnderTheFilter) {
    makeTable("t.dbf", fiveRows());
    engine.setDeletedFilter(true);
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NAME"}));
    // Record 2 is missing altogether, where without the filter it would be written unmarked.
    EXPECT_EQ(contents("sorted.dbf"), (std::vector<std::pair<std::int64_t, bool>>{
                                          {1, false}, {3, false}, {4, false}, {5, false}}));
}

TEST_F(BulkTest, SortWithNoKeyLeftCopiesInTableOrderKeepingMarks) {
    makeTable("t.dbf", fiveRows());
    // Two keys name no field of the table and one has no name at all, so every key is dropped.
    // What remains is a plain copy, and record 2 keeps its mark, unlike in a sort with a key.
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NOSUCH", " /D", "NOSUCH /A"}));
    EXPECT_EQ(contents("sorted.dbf"),
              (std::vector<std::pair<std::int64_t, bool>>{
                  {1, false}, {2, true}, {3, false}, {4, false}, {5, false}}));
    EXPECT_TRUE(engine.atEnd());
}

TEST_F(BulkTest, SortDropsUnknownKeysAndKeepsTheRest) {
    makeTable("t.dbf", {{"b", {2016, 1, 1}}, {"a", {2016, 1, 2}}, {"a", {2016, 1, 1}}});
    // Blanks around a name are ignored and none is needed before the slash. The two records named
    // "a" are ordered by descending date, 2 before 3, and "b" follows.
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"nosuch /D", "  name  ", "SHIFTDATE/D"}));
    EXPECT_EQ(contents("sorted.dbf"),
              (std::vector<std::pair<std::int64_t, bool>>{{2, false}, {3, false}, {1, false}}));
}

// Of A and D the later one wins: /AD sorts downwards and /DA upwards. C ignores case and combines
// with either. By bytes the order is A, D, b, c, or records 2, 4, 1, 3; without case it is A, b,
// c, D, or 2, 1, 3, 4.
TEST_F(BulkTest, SortFlagsChooseDirectionAndCase) {
    // Distinct even without case, so no two keys tie.
    makeTable("t.dbf", {{"b", {}}, {"A", {}}, {"c", {}}, {"D", {}}});
    struct FlagCase {
        const char* key;
        std::vector<std::int64_t> order;
    };
    const std::vector<FlagCase> cases = {
        {"NAME", {2, 4, 1, 3}},     {"NAME /A", {2, 4, 1, 3}},   {"NAME /D", {3, 1, 4, 2}},
        {"NAME /AD", {3, 1, 4, 2}}, {"NAME /DA", {2, 4, 1, 3}},  {"name/c", {2, 1, 3, 4}},
        {"NAME /DC", {4, 3, 1, 2}}, {"NAME /CAD", {4, 3, 1, 2}},
    };
    for (const auto& c : cases) {
        engine.select(1);
        ASSERT_TRUE(sortTable(engine, "sorted.dbf", {c.key}));
        std::vector<std::int64_t> got;
        for (const auto& [orig, deleted] : contents("sorted.dbf")) got.push_back(orig);
        EXPECT_EQ(got, c.order) << c.key;
    }
}

TEST_F(BulkTest, SortComparesLogicalsAsOneAndZero) {
    makeTable("t.dbf", {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}});
    // The table is closed while its bytes are patched from outside and opened again afterwards, so
    // the sort works from the patched file.
    engine.close();
    // Stored bytes T, t, Y, y count as true; N as false, whatever their byte order.
    std::string bytes = readFile("t.dbf");
    const std::size_t headerLength = 32 + 32 * 5 + 2;
    const std::size_t recordLength = 26;
    const char marks[] = {'y', 'N', 'T', 't', 'Y'};
    // DONE starts at byte 20 of a record, after the mark and 4 + 8 + 7 bytes of fields.
    for (std::size_t r = 0; r < 5; ++r) bytes[headerLength + r * recordLength + 20] = marks[r];
    test::writeFile("t.dbf", bytes);
    ASSERT_TRUE(engine.open("t.dbf"));
    // Record 2 is the single false one and comes first. The four true ones tie and fall to
    // descending NAME: 5, 4, 3, 1. Sorting by the stored bytes would give 2, 3, 5, 4, 1 instead.
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"DONE", "NAME /D"}));
    std::vector<std::int64_t> got;
    for (const auto& [orig, deleted] : contents("sorted.dbf")) got.push_back(orig);
    EXPECT_EQ(got, (std::vector<std::int64_t>{2, 5, 4, 3, 1}));
}

TEST_F(BulkTest, SortCollectsOnlyTheScope) {
    makeTable("t.dbf", fiveRows());
    engine.gotoRecord(2);
    Scope s;
    // The count takes in records the condition rejects: 2, 3 and 4 are looked at and 3 is dropped.
    // If matches alone were counted, record 5 would be in the result as well.
    s.countFromCurrent = 3;
    s.keepIf = [&] { return asInt(engine.read("ORIG")) != 3; };
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NAME /D"}, s));
    EXPECT_EQ(contents("sorted.dbf"),
              (std::vector<std::pair<std::int64_t, bool>>{{4, false}, {2, false}}));
    // The source ends past its last record even though the scope stopped at record 4; a plain scan
    // with a count stays on the last record it looked at.
    EXPECT_TRUE(engine.atEnd());
}

TEST_F(BulkTest, SortReplacesAnOlderLargerTarget) {
    makeTable("t.dbf", fiveRows());
    // Longer than the 325 bytes of the result, so leftovers of the old file would show in the size
    // check.
    test::writeFile("sorted.dbf", std::string(5000, 'x'));
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NAME"}));
    EXPECT_EQ(readFile("sorted.dbf").size(), 32 + 32 * 5 + 2 + 5 * 26 + 1u);
    EXPECT_EQ(contents("sorted.dbf").size(), 5u);
    // The older file is closed (on a thread of its own): nothing holds it once that is done.
    engine.fileSystem().waitForReleases();
    std::size_t heldReplaced = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code err;
        // On Linux the link of an open file that has been removed or replaced ends in "
        // (deleted)". The overload with an error code returns an empty path for a descriptor that
        // has gone meanwhile, where the other would throw.
        const std::string target = fs::read_symlink(fd.path(), err).string();
        if (target.find("sorted.dbf (deleted)") != std::string::npos) ++heldReplaced;
    }
    EXPECT_EQ(heldReplaced, 0u);
}

TEST_F(BulkTest, SortIntoATableHeldOpenIsCreateErrorAndLeavesItIntact) {
    makeTable("t.dbf", fiveRows());
    makeTable("held.dbf", {{"x", {}}}, 3);
    // Compared after the failed sort to show that the target was refused before any byte of it
    // changed.
    const std::string before = readFile("held.dbf");
    engine.select(1);
    try {
        sortTable(engine, "held.dbf", {"NAME"});
        FAIL() << "no failure";
    } catch (const FatalReport& r) {
        EXPECT_EQ(r.failure.subsystem, "DBFNTX");
        EXPECT_EQ(r.failure.subCode, 1004);
        EXPECT_EQ(r.failure.description, "Create error");
        EXPECT_EQ(r.failure.fileName, "held.dbf");
        EXPECT_EQ(r.failure.osCode, 32);
        EXPECT_TRUE(r.failure.canRetry && r.failure.canDefault);
    }
    EXPECT_EQ(readFile("held.dbf"), before);
    engine.select(3);
    EXPECT_EQ(engine.recCount(), 1);
    // The source's own file is held too.
    engine.select(1);
    EXPECT_THROW(sortTable(engine, "t.dbf", {"NAME"}), FatalReport);
    EXPECT_EQ(engine.recCount(), 5);
}

// Stored bytes of NAME then SHIFTDATE, the payroll's keys, compared as unsigned bytes.
std::string payrollKey(const Row& r) {
    std::string name = r.name;
    // The padding gives every name the stored width of 4, so the date starts at the same place in
    // each key and cannot be compared with letters of a longer name.
    name.resize(4, ' ');
    return name + r.date.storageText();
}

// Every way the sorted table is written gives the quicksort's order: in memory, and through
// output windows of a few records and of one record (two passes over the table); with and
// without the deleted-records filter. The runs of equal names point at the right records.
// A read that fails while the sort ranks, reported and passed over, after which reads work
// again: the next pass sees more records than were ranked. The sort ends there, in memory or
// through windows (half of them read on the second thread), and the earlier table stays.
TEST_F(BulkTest, AReadPassedOverWhileRankingEndsTheSortAndKeepsTheEarlierTable) {
    std::vector<Row> rows(400);
    // The names repeat from a to z, so the table is out of order and its sorted form differs from
    // a plain copy.
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].name = std::string(1, 'a' + k % 26);
    makeTable("t.dbf", rows);
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NAME"}));
    engine.close();
    const std::string earlier = test::readFile("sorted.dbf");
    const std::size_t recordLength = recordLengthOf(testStructure());
    // What is left of the file after the records and the end byte, that is, the length of the
    // header.
    const std::uint64_t header = fs::file_size("t.dbf") - 1 - rows.size() * recordLength;
    // The first window of 16 MiB holds all 400 records; the second holds seven, so the output
    // takes many windows.
    for (const std::size_t window : {std::size_t{16} << 20, 7 * recordLength}) {
        FaultyFileSystem disk;
        // The fixture's handler throws, which would end the sort at once. This one returns, so the
        // failed read counts as passed over, and lifts the limit so that later reads succeed. A
        // local class cannot use the variables of the enclosing function, hence its own reference
        // to the disk.
        struct ReadsAgain : FailureHandler {
            explicit ReadsAgain(FaultyFileSystem& d) : disk(d) {}
            void raise(const Failure& f) override {
                seen.push_back(f);
                disk.faults().readLimit = UINT64_MAX;
            }
            [[noreturn]] void raiseToolkit(const std::string& t) override { throw FatalReport(t); }
            FaultyFileSystem& disk;
            std::vector<Failure> seen;
        } reads(disk);
        Engine e(clock, reads, disk);
        ASSERT_TRUE(e.open("t.dbf"));
        // Set after the table is open, so opening succeeds, and placed at the end of record 100,
        // well inside the first pass.
        disk.faults().readLimit = header + 100 * recordLength;
        // The sort still returns true here; that the target was not replaced shows in its bytes.
        EXPECT_TRUE(sortTable(
            e, "sorted.dbf", {"NAME"}, {},
            SortOptions{.windowBytes = window, .readBytes = 5 * recordLength, .progress = {}}));
        ASSERT_EQ(reads.seen.size(), 1u) << window;
        EXPECT_EQ(test::readFile("sorted.dbf"), earlier) << window;
        // No temporary output may be left behind either.
        EXPECT_FALSE(fs::exists("sorted.dbf.tmp")) << window;
    }
}

TEST_F(BulkTest, SortLeavesEqualKeysInTheQuicksortsOrder) {
    // A fixed seed makes every run use the same rows, so a failure can be repeated.
    std::mt19937 rng(1515);
    // Five names and four dates make at most 20 different keys for 50 to 350 rows, so ties are
    // plentiful and their order is what is tested. The empty name is stored as four blanks.
    const std::vector<std::string> names = {"a", "A", "ab", "b", ""};
    const std::vector<Date> dates = {{}, {2016, 1, 12}, {2016, 1, 13}, {2015, 12, 31}};
    const std::size_t recordLength = recordLengthOf(testStructure());
    for (int round = 0; round < 6; ++round) {
        std::vector<Row> rows(static_cast<std::size_t>(50 + round * 60));
        for (auto& r : rows) {
            r.name = names[rng() % names.size()];
            r.date = dates[rng() % dates.size()];
            r.deleted = rng() % 5 == 0;
        }
        // The last two rounds start from rows already in ascending and in descending order.
        if (round == 4)
            std::sort(rows.begin(), rows.end(),
                      [](const Row& a, const Row& b) { return payrollKey(a) < payrollKey(b); });
        if (round == 5)
            std::sort(rows.begin(), rows.end(),
                      [](const Row& a, const Row& b) { return payrollKey(a) > payrollKey(b); });
        makeTable("t.dbf", rows);
        for (const bool filter : {false, true}) {
            // Maps positions among the records the sort sees to row indexes. The transcription
            // works on these positions, as the order of ties depends on how many records take part
            // and where each stands.
            std::vector<std::uint32_t> kept;
            for (std::uint32_t k = 0; k < rows.size(); ++k) {
                if (!filter || !rows[k].deleted) kept.push_back(k);
            }
            const auto expected = test::transcribedOrder(
                static_cast<std::uint32_t>(kept.size()), [&](std::uint32_t a, std::uint32_t b) {
                    // std::string: unsigned bytes
                    return payrollKey(rows[kept[a]]) < payrollKey(rows[kept[b]]);
                });
            std::vector<std::pair<std::int64_t, bool>> want;
            // Goes from sorted place to position, to row index, to ORIG. The mark is false
            // throughout because a sort with a key writes deleted records unmarked.
            for (auto k : expected) want.emplace_back(std::int64_t{kept[k]} + 1, false);
            // Windows of the whole table, of a few records and of one; the source read in
            // one block, or in blocks of a few records, half of them on a second thread.
            const std::pair<std::size_t, std::size_t> sizes[] = {
                {std::size_t{16} << 20, std::size_t{1} << 20},
                {7 * recordLength, std::size_t{1} << 20},
                {std::size_t{1}, std::size_t{1} << 20},
                {7 * recordLength, 5 * recordLength},
                {std::size_t{1}, 3 * recordLength},
            };
            for (const auto& [window, read] : sizes) {
                engine.setDeletedFilter(filter);
                // New for each combination, so runs of an earlier sort cannot mix in. The
                // reference below sees what the sort fills in.
                KeyRuns sorted;
                const std::vector<KeyRun>& runs = sorted.runs;
                std::vector<std::int64_t> told;
                const auto progress = [&told](std::int64_t done, std::int64_t total) {
                    EXPECT_EQ(total, 100);
                    told.push_back(done);
                };
                ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NAME", "shiftdate /A"}, {},
                                      SortOptions{.windowBytes = window,
                                                  .runs = &sorted,
                                                  .readBytes = read,
                                                  .progress = progress}));
                ASSERT_FALSE(told.empty());
                // Progress may repeat a value but must not go back, and it has to finish at the
                // total.
                EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
                EXPECT_EQ(told.back(), 100);
                ASSERT_EQ(contents("sorted.dbf"), want) << "round " << round << " filter " << filter
                                                        << " window " << window << " read " << read;
                // The runs must cover the sorted table without gap or overlap. Sorted names "",
                // "", "A", "a" would give runs starting at 1, 3 and 4 with counts 2, 1 and 1, and
                // next would end at 5, one past the last record.
                std::int64_t next = 1;
                for (std::size_t r = 0; r < runs.size(); ++r) {
                    ASSERT_EQ(runs[r].first, next);
                    if (r > 0) {
                        // Neighbouring runs with the same value would mean that one run had been
                        // split.
                        ASSERT_NE(sorted.value(r), sorted.value(r - 1));
                    }
                    for (std::int64_t k = next; k < next + runs[r].count; ++k) {
                        std::string name =
                            rows[static_cast<std::size_t>(want[k - 1].first - 1)].name;
                        name.resize(4, ' ');
                        ASSERT_EQ(sorted.value(r), name) << "record " << k;
                    }
                    next += runs[r].count;
                }
                ASSERT_EQ(next, static_cast<std::int64_t>(want.size()) + 1);
            }
            // The filter belongs to the engine and would otherwise carry over into the next round.
            engine.setDeletedFilter(false);
        }
        engine.close();
    }
}

// Keys whose distinct values multiply past 32 bits are ranked by their ranks as byte blocks:
// the order is still the quicksort's.
TEST_F(BulkTest, SortWithManyDistinctKeyValuesKeepsTheQuicksortsOrder) {
    std::mt19937 rng(4242);
    std::vector<Row> rows(3000);
    for (auto& r : rows) {
        r.name = std::string(1, static_cast<char>('A' + rng() % 26)) +
                 static_cast<char>('a' + rng() % 26) + static_cast<char>('a' + rng() % 3);
        // Days stop at 28, so every combination is a valid date.
        r.date = Date{2000 + static_cast<int>(rng() % 20), 1 + static_cast<int>(rng() % 12),
                      1 + static_cast<int>(rng() % 28)};
        r.hundredths = static_cast<std::int64_t>(rng() % 3);
    }
    makeTable("t.dbf", rows);
    // NAME x SHIFTDATE x ORIG (3000 distinct) x HOURS: well past 2^32 combinations.
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"HOURS /D", "NAME", "SHIFTDATE", "ORIG"}));
    auto key = [&](std::uint32_t k) {
        // Negating the hours turns their descending order into an ascending one. The row index
        // stands for ORIG, which grows with it.
        return std::make_tuple(-rows[k].hundredths, payrollKey(rows[k]), k);
    };
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    std::vector<std::pair<std::int64_t, bool>> want;
    for (auto k : order) want.emplace_back(std::int64_t{k} + 1, false);
    const auto got = contents("sorted.dbf");
    // Sizes are compared first so that the loop can index both lists, and the loop then names the
    // first record that differs.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k], want[k]) << "record " << k + 1;
    }
}

TEST_F(BulkTest, SortedTableReadsTheSameInAnotherDbfReader) {
    std::vector<Row> rows = fiveRows();
    // The first byte, 0xC3, is above every ASCII letter when compared unsigned, so this record
    // must come last; as a signed char it would come first.
    rows.push_back({"\xc3\xa9t", {1999, 12, 31}, false, 2575, false});  // UTF-8 bytes as stored
    makeTable("t.dbf", rows);
    ASSERT_TRUE(sortTable(engine, "sorted.dbf", {"NAME"}));
    // Latin-1 turns each stored byte into one character, so the two bytes of the accented letter
    // appear as two characters in the expected text. The reader gives None for the empty date of
    // record 4.
    const std::string script =
        "import dbfread\n"
        "t = dbfread.DBF('sorted.dbf', encoding='latin-1', char_decode_errors='strict')\n"
        "print(len(t.records), len(t.deleted))\n"
        "for r in t:\n"
        "    print(repr(r['NAME']), r['SHIFTDATE'], int(r['ORIG']), r['DONE'],"
        " '%.2f' % r['HOURS'])\n";
    test::writeFile("peer.py", script);
    // Python's error output is joined to the normal output, so a failing script explains itself in
    // the message below. The interpreter is a string literal set by the build and pasted onto the
    // command.
    FILE* pipe = popen(QTC_PEER_PYTHON " peer.py 2>&1", "r");
    ASSERT_NE(pipe, nullptr);
    std::string got;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) got += buf;
    // The output is read to its end before this call, which waits for the script and returns its
    // exit status.
    EXPECT_EQ(pclose(pipe), 0) << got;
    EXPECT_EQ(got,
              "6 0\n"
              "'r1' 2016-01-01 1 True 1.00\n"
              "'r2' 2016-01-02 2 False 2.00\n"
              "'r3' 2016-01-03 3 True 3.00\n"
              "'r4' None 4 False 0.00\n"
              "'r5' 2016-01-05 5 True 8.50\n"
              "'Ã©t' 1999-12-31 6 False 25.75\n");
}

}  // namespace
}  // namespace qtc
