// The work-area engine: positioning, opening and aliases, field reads and writes, delete
// marks, pack and zap, and the failures of each.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <random>

#include "dbf/dbf_file.h"
#include "support/tables_fixture.h"

namespace qtc::test {
namespace {

using EngineTest = EngineFixture;

// ---- Positioning ----

struct Position {
    // Counts from 1. The end of the table is the record count plus one, so 6 when there are five
    // records.
    std::int64_t recno;
    // Leaving the table at its end, or by a goto outside it, sets both flags. Skipping back past
    // the first record sets bof alone and stays on that record.
    bool eof, bof;
};

// All three values are checked even if the first one differs, and the label tells which step of a
// table went wrong.
void expectPosition(const Engine& e, Position p, const std::string& what) {
    EXPECT_EQ(e.recNo(), p.recno) << what;
    EXPECT_EQ(e.atEnd(), p.eof) << what;
    EXPECT_EQ(e.atBeginning(), p.bof) << what;
}

TEST_F(EngineTest, PositioningOnFiveRecords) {
    openShifts(5);
    struct Step {
        const char* what;
        std::function<void(Engine&)> act;
        Position after;
    };
    // The steps run on one engine, and each starts where the one before it stopped, so a row added
    // in the middle changes what later rows must expect. The end counts as a position: skip -1
    // from 6 lands on 5. A skip that is too long stops at the edge, so -10 from 3 gives 1 with bof
    // set.
    const Step steps[] = {
        {"top", [](Engine& e) { e.goTop(); }, {1, false, false}},
        {"goto 9", [](Engine& e) { e.gotoRecord(9); }, {6, true, true}},
        {"goto 0", [](Engine& e) { e.gotoRecord(0); }, {6, true, true}},
        {"goto -3", [](Engine& e) { e.gotoRecord(-3); }, {6, true, true}},
        {"goto 5", [](Engine& e) { e.gotoRecord(5); }, {5, false, false}},
        {"skip from last", [](Engine& e) { e.skip(); }, {6, true, true}},
        {"skip at end", [](Engine& e) { e.skip(); }, {6, true, true}},
        {"skip -1 from end", [](Engine& e) { e.skip(-1); }, {5, false, false}},
        {"skip -2", [](Engine& e) { e.skip(-2); }, {3, false, false}},
        {"skip 0", [](Engine& e) { e.skip(0); }, {3, false, false}},
        {"skip -10", [](Engine& e) { e.skip(-10); }, {1, false, true}},
        {"skip -1 from 1", [](Engine& e) { e.skip(-1); }, {1, false, true}},
        {"skip 1 clears bof", [](Engine& e) { e.skip(1); }, {2, false, false}},
        {"skip 7", [](Engine& e) { e.skip(7); }, {6, true, true}},
    };
    for (const Step& s : steps) {
        s.act(engine);
        expectPosition(engine, s.after, s.what);
    }
    EXPECT_EQ(engine.recCount(), 5);
    // Running off either end of the table is a normal position and raises no failure.
    EXPECT_TRUE(failures.seen.empty());
}

TEST_F(EngineTest, EmptyTableStandsAtTheEnd) {
    ASSERT_TRUE(engine.open("shiftrecord"));
    // With no records the end is 0 + 1, so record number 1 here does not mean that a record
    // exists. Callers have to ask atEnd().
    expectPosition(engine, {1, true, true}, "after open");
    engine.gotoRecord(1);
    expectPosition(engine, {1, true, true}, "goto 1");
    engine.skip(-1);
    expectPosition(engine, {1, true, true}, "skip -1");
    EXPECT_EQ(engine.recCount(), 0);
    // Reading a field at the end still gives text of the full field width.
    EXPECT_EQ(text("NAME"), std::string(30, ' '));
}

TEST_F(EngineTest, EndOfTableReadsBlankValues) {
    openShifts(2);
    // Record 1 gets values that are not blank, so a read at the end that still used the old record
    // would be noticed.
    engine.write("END", std::string("17:00:00"));
    engine.write("DONE", true);
    engine.write("SHIFTDATE", Date{2024, 1, 2});
    engine.gotoRecord(3);
    EXPECT_EQ(text("NAME"), std::string(30, ' '));
    EXPECT_EQ(text("END"), std::string(8, ' '));
    EXPECT_EQ(std::get<Decimal>(engine.read("HOURS")), Decimal(0, 2));
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), Date{});
    EXPECT_EQ(std::get<bool>(engine.read("DONE")), false);
    // The raw bytes are empty at the end, although the typed reads above return blank values of
    // the right type.
    EXPECT_EQ(engine.recordBytes(1), "");
}

TEST_F(EngineTest, FilterPassesOverDeletedRecords) {
    openShifts(6);
    // This leaves records 2 and 5 as the visible ones, which the positions below rely on.
    for (int r : {1, 3, 4, 6}) {
        engine.gotoRecord(r);
        engine.markDeleted();
    }
    // The call returns the setting it replaces: false here, and true when the filter is switched
    // off again below.
    EXPECT_FALSE(engine.setDeletedFilter(true));
    struct Step {
        const char* what;
        std::function<void(Engine&)> act;
        Position after;
    };
    // A skip counts visible records, so one step from 2 lands on 5. Going back two from 5 finds
    // only record 2, stays there and sets bof. A goto takes the number as given, even for a
    // deleted record.
    const Step steps[] = {
        {"top skips 1", [](Engine& e) { e.goTop(); }, {2, false, false}},
        {"skip over 3,4", [](Engine& e) { e.skip(); }, {5, false, false}},
        {"skip over 6 to end", [](Engine& e) { e.skip(); }, {7, true, true}},
        {"back from end", [](Engine& e) { e.skip(-1); }, {5, false, false}},
        {"skip -2 past the top", [](Engine& e) { e.skip(-2); }, {2, false, true}},
        {"skip 2 runs out", [](Engine& e) { e.skip(2); }, {7, true, true}},
        {"goto ignores the filter", [](Engine& e) { e.gotoRecord(3); }, {3, false, false}},
    };
    for (const Step& s : steps) {
        s.act(engine);
        expectPosition(engine, s.after, s.what);
    }
    EXPECT_TRUE(engine.isDeleted());
    EXPECT_TRUE(engine.setDeletedFilter(false));
    engine.goTop();
    EXPECT_EQ(engine.recNo(), 1);
}

TEST_F(EngineTest, FilterOnEveryRecordDeletedGivesTheEnd) {
    openShifts(2);
    engine.markDeleted();
    // The filter is still off here, so the skip reaches record 2 and it can be marked too.
    engine.skip();
    engine.markDeleted();
    engine.setDeletedFilter(true);
    engine.goTop();
    // With no visible record, going to the top ends at the record count plus one.
    expectPosition(engine, {3, true, true}, "top");
}

TEST_F(EngineTest, FilterBelongsToOneTableAndStartsOffWhenOpened) {
    openShifts(3);
    engine.markDeleted();  // record 1
    engine.select(2);
    ASSERT_TRUE(engine.open("employee.dbf"));
    engine.appendBlank();
    engine.markDeleted();
    // The second table now has record 1 deleted and record 2 not. Its top is therefore 1 with the
    // filter off and 2 with it on, which tells the two settings apart.
    engine.appendBlank();
    engine.select(1);
    // The filter is set for the table in the current area, so the select before this call decides
    // which table it affects.
    engine.setDeletedFilter(true);

    engine.select(2);
    EXPECT_FALSE(engine.deletedFilter());
    engine.goTop();
    EXPECT_EQ(engine.recNo(), 1) << "the other table's filter is off";
    engine.select(1);
    engine.goTop();
    EXPECT_EQ(engine.recNo(), 2) << "this table's filter is on";

    engine.close();
    EXPECT_FALSE(engine.setDeletedFilter(true)) << "an empty area has no filter";
    EXPECT_FALSE(engine.deletedFilter());
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    EXPECT_FALSE(engine.deletedFilter());
    // Record 1 is still marked as deleted, so standing on it after the open confirms that the
    // filter went away with the closed table.
    EXPECT_EQ(engine.recNo(), 1);
}

TEST_F(EngineTest, EmptyAreaOperationsRaiseWorkareaNotInUse) {
    engine.select(7);
    EXPECT_TRUE(engine.atEnd());
    // An unused area reports record 0, unlike an open empty table, which reports 1.
    EXPECT_EQ(engine.recNo(), 0);
    EXPECT_EQ(engine.recCount(), 0);
    EXPECT_FALSE(engine.isDeleted());
    // The first member is the operation name that the failure must carry, and it is compared
    // exactly.
    const std::pair<const char*, std::function<void(Engine&)>> ops[] = {
        {"DBGOTO", [](Engine& e) { e.gotoRecord(1); }},
        {"DBSKIP", [](Engine& e) { e.skip(); }},
        {"DBGOTOP", [](Engine& e) { e.goTop(); }},
        {"DBAPPEND", [](Engine& e) { e.appendBlank(); }},
        {"DBDELETE", [](Engine& e) { e.markDeleted(); }},
        {"__DBPACK", [](Engine& e) { e.pack(); }},
        {"__DBZAP", [](Engine& e) { e.zap(); }},
    };
    for (const auto& [name, op] : ops) {
        // The handler collects failures across calls, so it is cleared to count those of one
        // operation at a time.
        failures.seen.clear();
        op(engine);
        ASSERT_EQ(failures.seen.size(), 1u) << name;
        EXPECT_EQ(failures.codes()[0], "DBCMD/2001");
        EXPECT_EQ(failures.seen[0].description, "Workarea not in use");
        EXPECT_EQ(failures.seen[0].operation, name);
    }
    failures.seen.clear();
    engine.close();  // closing an empty area does nothing
    engine.flush();
    EXPECT_TRUE(failures.seen.empty());
}

// ---- Opening, closing, aliases, work areas ----

TEST_F(EngineTest, OpenAddsExtensionAndRegistersTheAlias) {
    ASSERT_TRUE(engine.open("shiftrecord"));
    EXPECT_EQ(engine.aliasOf(1), "SHIFTRECORD");
    // Lookups give the area number, or 0 if no open table has the alias. Areas count from 1, so 0
    // is free to mean none.
    EXPECT_EQ(engine.areaOfAlias("shiftrecord  "), 1);  // any case, trailing blanks ignored
    EXPECT_EQ(engine.fileNameOf(1), "shiftrecord.dbf");
    EXPECT_EQ(engine.fields(1).size(), 6u);
    EXPECT_EQ(engine.field(1, "hours")->decimals, 2);
    EXPECT_EQ(engine.field(1, "NOPE"), nullptr);
    engine.close();
    EXPECT_FALSE(engine.inUse(1));
    // Closing gives up the alias as well as the area, which lets another table use the name
    // afterwards.
    EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 0);
    EXPECT_EQ(engine.fileNameOf(1), "");
    EXPECT_TRUE(engine.fields(1).empty());
}

// An open table holds its file against a second open, so the area must let go of its own copy
// before it opens the file again. In the other order the engine would refuse itself with code 32.
TEST_F(EngineTest, ReopeningIntoTheSameAreaClosesItsOwnCopyFirst) {
    openShifts(1);
    // Nothing is flushed here, so this text reaches the file only if the close inside open writes
    // the changed record.
    engine.write("NAME", std::string("pending"));
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    EXPECT_EQ(engine.recCount(), 1);
    EXPECT_EQ(text("NAME").substr(0, 7), "pending");  // the buffer was written at the close
    EXPECT_TRUE(failures.seen.empty());
}

TEST_F(EngineTest, SecondOpenOfAHeldFileIsRefusedWithCode32) {
    // The table is held from area 2, and the refused open below goes to area 1, so both areas can
    // be checked afterwards.
    engine.select(2);
    openShifts(3);
    engine.select(1);
    EXPECT_FALSE(engine.open("shiftrecord.dbf"));
    ASSERT_EQ(failures.seen.size(), 1u);
    const Failure& f = failures.seen[0];
    EXPECT_EQ(messageLine(f), "Error DBFNTX/1001  Open error: shiftrecord.dbf (DOS Error 32)");
    EXPECT_TRUE(f.canRetry);
    EXPECT_TRUE(f.canDefault);
    EXPECT_TRUE(passesOver(f));
    EXPECT_FALSE(engine.inUse(1));
    EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), 2);
    // The refusal must not disturb the first copy: it keeps its alias, its records and its
    // position.
    engine.select(2);
    EXPECT_EQ(engine.recCount(), 3);
    EXPECT_EQ(engine.recNo(), 1);
}

TEST_F(EngineTest, OpenHeldByAnotherProcessIsRefusedWithCode32) {
    // One pipe tells the parent whether the lock was taken, and the other keeps the child alive,
    // and with it the lock, until the parent has tried its open.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open("shiftrecord.dbf", O_RDWR);
        // Without waiting, a lock that cannot be had is reported as 'x'. A blocking call would
        // leave both processes waiting.
        const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        char c = locked ? 'L' : 'x';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);  // hold the lock until the parent is done
        // Ends the child at once, without running the exit handlers and destructors it inherited
        // from the test program.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has made its attempt. Without this the parent might open the file
    // first and the test would depend on timing.
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    // The result is kept and checked later, so that the child is released before any expectation
    // about it is evaluated.
    const bool opened = engine.open("shiftrecord.dbf");
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    // The lock ends when the child's descriptor is closed at its exit. Waiting for that keeps the
    // second open below from racing with it.
    waitpid(pid, &status, 0);
    EXPECT_FALSE(opened);
    ASSERT_EQ(failures.seen.size(), 1u);
    EXPECT_EQ(failures.seen[0].osCode, 32);
    EXPECT_FALSE(engine.inUse(1));
    // Once the other process has let go, the open succeeds.
    EXPECT_TRUE(engine.open("shiftrecord.dbf"));
}

TEST_F(EngineTest, OpenFailuresCarryTheOperatingSystemCode) {
    struct Case {
        std::string name;
        int osCode;
    };
    writeFile("plain.txt", "x");
    // A path that leads through a regular file gives 3, while a missing folder gives 2, the same
    // as a missing file.
    const Case cases[] = {
        {"missing.dbf", 2},
        {"missing", 2},
        {"plain.txt/inner.dbf", 3},
        {"nofolder/inner.dbf", 2},
    };
    for (const Case& c : cases) {
        failures.seen.clear();
        EXPECT_FALSE(engine.open(c.name)) << c.name;
        ASSERT_EQ(failures.seen.size(), 1u) << c.name;
        EXPECT_EQ(failures.seen[0].description, "Open error");
        // The failure names the file as the caller wrote it, so "missing" comes back without the
        // extension that open adds.
        EXPECT_EQ(failures.seen[0].fileName, c.name);
        EXPECT_EQ(failures.seen[0].osCode, c.osCode) << c.name;
        EXPECT_FALSE(engine.inUse(1));
    }
}

// A refused access is DOS error 5, not the sharing violation 32; like a file in use it is
// passed over, and the command says it cannot open the table.
TEST_F(EngineTest, OpenWithoutAccessIsReportedWithCode5AndPassedOver) {
    // The file stays readable, so the refusal shows that open asks for write access too.
    ASSERT_EQ(chmod("employee.dbf", 0444), 0);
    // Root opens any file, so the open runs in a child that has given up root.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const int status = runChild([&] {
        // The group has to go first, because a process that has given up root may no longer change
        // its group. The different return values tell which stage failed: 10 for giving up root,
        // 11 for the open or the number of failures, 12 for the details of the failure.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
        RecordingHandler h;
        Engine e(clock, h);
        if (e.open("employee.dbf") || h.seen.size() != 1) return 11;
        return h.seen[0].osCode == 5 && passesOver(h.seen[0]) && !e.inUse(1) ? 0 : 12;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EngineTest, AliasRules) {
    struct Case {
        std::string file;
        std::string failure;  // "" for an open that succeeds
        std::string alias;
    };
    // The alias is the file name without its extension, in upper case and cut to 63 characters. It
    // may start with an underscore but not with a digit, and a hyphen is refused. Of the single
    // letters tried here, L is accepted while A, K and M are not.
    const Case cases[] = {
        {"l.dbf", "", "L"},
        {"_x1.dbf", "", "_X1"},
        {"a.dbf", "DBCMD/1010", "A"},
        {"k.dbf", "DBCMD/1010", "K"},
        {"m.dbf", "DBCMD/1010", "M"},
        {"1abc.dbf", "DBCMD/1010", "1ABC"},
        {"my-table.dbf", "DBCMD/1010", "MY-TABLE"},
        {std::string(70, 'q') + ".dbf", "", std::string(63, 'Q')},
    };
    for (const Case& c : cases) {
        // The file is created first, so a refusal below comes from the alias and not from a
        // missing file.
        ASSERT_TRUE(createTableFile(c.file, shiftStructure(), clock).ok()) << c.file;
        failures.seen.clear();
        const bool opened = engine.open(c.file);
        EXPECT_EQ(opened, c.failure.empty()) << c.file;
        if (c.failure.empty()) {
            EXPECT_EQ(engine.aliasOf(1), c.alias);
            EXPECT_TRUE(failures.seen.empty());
        } else {
            ASSERT_EQ(failures.codes(), std::vector<std::string>{c.failure}) << c.file;
            // For a bad alias the operation holds the alias itself, already in upper case.
            EXPECT_EQ(failures.seen[0].operation, c.alias);
            EXPECT_FALSE(engine.inUse(1));
        }
        engine.close();
    }
}

TEST_F(EngineTest, AliasInUseClosesTheFileAndLeavesTheAreaEmpty) {
    ASSERT_EQ(mkdir("other", 0755), 0);
    // A different file with the same base name gives the same alias. The file itself is not held
    // by anyone, so the alias is the only reason left to refuse it.
    ASSERT_TRUE(createTableFile("other/shiftrecord.dbf", shiftStructure(), clock).ok());
    ASSERT_TRUE(engine.open("shiftrecord.dbf"));
    engine.select(2);
    EXPECT_FALSE(engine.open("other/shiftrecord.dbf"));
    EXPECT_EQ(failures.codes(), std::vector<std::string>{"DBCMD/1011"});
    EXPECT_EQ(failures.seen[0].description, "Alias already in use");
    EXPECT_FALSE(engine.inUse(2));
    // The refused file is not left locked.
    Engine other(clock, failures);
    // A second engine has its own aliases, so this open depends on the file alone and would fail
    // with code 32 if the first engine still held it.
    EXPECT_TRUE(other.open("other/shiftrecord.dbf"));
}

TEST_F(EngineTest, SelectByNumberTextAndAlias) {
    // Text made of digits selects by number, while other text is looked up as an alias.
    engine.select("3");
    EXPECT_EQ(engine.currentArea(), 3);
    ASSERT_TRUE(engine.open("employee"));
    engine.select(Engine::kMaxArea);
    ASSERT_TRUE(engine.open("shiftrecord"));
    EXPECT_EQ(engine.areaOfAlias("SHIFTRECORD"), Engine::kMaxArea);
    // Areas 3 and kMaxArea are taken, so the lowest empty one is 1. Selecting it does not occupy
    // it, and lowestEmptyArea() still answers 1.
    engine.select(0);  // the lowest empty area
    EXPECT_EQ(engine.currentArea(), 1);
    EXPECT_EQ(engine.lowestEmptyArea(), 1);
    engine.select("employee");
    EXPECT_EQ(engine.currentArea(), 3);
    engine.select(Engine::kMaxArea + 1);  // out of range: nothing changes
    EXPECT_EQ(engine.currentArea(), 3);
    engine.closeAll();
    EXPECT_FALSE(engine.inUse(3));
    EXPECT_FALSE(engine.inUse(Engine::kMaxArea));
    // Closing all tables empties the areas but leaves the selection where it was.
    EXPECT_EQ(engine.currentArea(), 3);
}

// ---- Fields ----

TEST_F(EngineTest, CharacterFieldsAreCutOrPaddedToTheWidth) {
    openShifts(1);
    engine.write("START", std::string("ABCDEFGHIJ"));
    EXPECT_EQ(text("START"), "ABCDEFGH");
    engine.write("START", std::string("AB"));
    EXPECT_EQ(text("START"), "AB      ");
    EXPECT_EQ(text("start"), "AB      ");
}

TEST_F(EngineTest, CharacterCutNeverSplitsAUtf8Character) {
    openShifts(1);
    // START is 8 bytes wide. In the first row 7 letters and a 2-byte character make 9 bytes, and a
    // cut at 8 would keep half of the character. The cut moves back to the last whole character
    // instead, and blanks fill the rest. Characters that end exactly at byte 8 are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"abcdefgé", "abcdefg "},                    // 2-byte character over the edge
        {"aaaaaa\xE2\x82\xAC", "aaaaaa  "},          // euro sign, 3 bytes, 2 fit
        {"aaaaa\xE2\x82\xAC", "aaaaa\xE2\x82\xAC"},  // exactly 8 bytes
        {"aaaaa\xF0\x9F\x98\x80", "aaaaa   "},       // 4-byte character, 3 fit
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const auto& [in, stored] : cases) {
        engine.write("START", in);
        EXPECT_EQ(text("START"), stored) << in;
    }
}

TEST_F(EngineTest, NumericWritesRoundAndMarkOverflowWithAsterisks) {
    ASSERT_TRUE(
        createTableFile("n.dbf", {fieldOf("AMOUNT", FieldType::Numeric, 6, 2)}, clock).ok());
    ASSERT_TRUE(engine.open("n"));
    struct Case {
        Value value;
        std::string stored;
        bool widthFailure;
    };
    // The field is 6 wide with 2 decimals. Fractions are divided and rounded on the way in, so
    // 500/60 is stored as 8.33. 1234.50 needs 7 places: the field is filled with asterisks and the
    // failure is raised as well.
    const Case cases[] = {
        {Decimal(7456, 3), "  7.46", false},    {Decimal(-125, 1), "-12.50", false},
        {Decimal(2675, 3), "  2.68", false},    {Fraction{1, 60}, "  0.02", false},
        {Fraction{500, 60}, "  8.33", false},   {Decimal(12345, 1), "******", true},
        {Decimal::whole(999), "999.00", false},
    };
    for (const Case& c : cases) {
        // Every value gets a record of its own, so that the loop after the close can find it in
        // the file by its index.
        engine.appendBlank();
        failures.seen.clear();
        engine.write("AMOUNT", c.value);
        // Byte 0 of a record is the delete mark, and the field starts at byte 1.
        EXPECT_EQ(std::string(engine.recordBytes(1).substr(1)), c.stored);
        EXPECT_EQ(failures.codes(), c.widthFailure ? std::vector<std::string>{"DBFNTX/1021"}
                                                   : std::vector<std::string>{});
        if (c.widthFailure && !failures.seen.empty()) {
            EXPECT_EQ(messageLine(failures.seen[0]), "Error DBFNTX/1021  Data width error: AMOUNT");
        }
    }
    engine.close();
    // What reached the file, record by record.
    const std::string bytes = readFile("n.dbf");
    // Bytes 8 and 9 of the file hold the header length. A record here takes 7 bytes, the mark and
    // 6 for the field, so the value with index 2 starts at header + 15.
    const std::size_t header = le16At(bytes, 8);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(bytes.substr(header + i * 7 + 1, 6), cases[i].stored);
    }
}

TEST_F(EngineTest, NumericReadCarriesWidthAndDecimals) {
    openShifts(1);
    engine.write("HOURS", Decimal(75, 1));
    const Decimal d = std::get<Decimal>(engine.read("HOURS"));
    EXPECT_EQ(d.units(), 750);
    EXPECT_EQ(d.decimals(), 2);
    // The width and decimals come from the field, not from the value written: 7.5 went in with 1
    // decimal and comes back as 750 units at 2.
    EXPECT_EQ(d.width(), 5);
    engine.write("HOURS", Decimal::whole(123456));  // asterisks read back as 0
    EXPECT_TRUE(std::get<Decimal>(engine.read("HOURS")).isZero());
}

TEST_F(EngineTest, WrongValueTypeLeavesTheFieldUnchanged) {
    openShifts(1);
    // Fields of all four types get values that are not blank, so a refused write that cleared its
    // field would show up in the final comparison.
    engine.write("NAME", std::string("Kept"));
    engine.write("SHIFTDATE", Date{2024, 3, 5});
    engine.write("DONE", true);
    engine.write("HOURS", Decimal(125, 2));
    const std::string before(engine.recordBytes(1));
    struct Case {
        const char* field;
        Value value;
    };
    // There is no conversion between types: the text "12" is not taken for a numeric field, nor
    // "T" for a logical one. A value of the right type can be refused too, like 30 February or a
    // fraction with denominator 0.
    const Case cases[] = {
        {"HOURS", std::string("12")},     {"SHIFTDATE", std::string("20240305")},
        {"DONE", std::string("T")},       {"NAME", Decimal(1, 0)},
        {"NAME", Date{2024, 1, 1}},       {"NAME", true},
        {"NAME", std::monostate{}},       {"HOURS", true},
        {"HOURS", Date{2024, 1, 1}},      {"DONE", Decimal(1, 0)},
        {"SHIFTDATE", Date{2024, 2, 30}},  // not a calendar day
        {"HOURS", Fraction{1, 0}},         // no value
        {"NAME", Fraction{1, 2}},
    };
    for (const Case& c : cases) {
        failures.seen.clear();
        engine.write(c.field, c.value);
        ASSERT_EQ(failures.codes(), std::vector<std::string>{"DBFNTX/1020"}) << c.field;
        EXPECT_EQ(failures.seen[0].operation, c.field);
    }
    // Comparing the whole record also catches a refused write that touched a neighbouring field.
    EXPECT_EQ(std::string(engine.recordBytes(1)), before);
}

TEST_F(EngineTest, DatesAndLogicalsRoundTrip) {
    openShifts(1);
    engine.write("SHIFTDATE", Date{2024, 2, 29});
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), (Date{2024, 2, 29}));
    // An empty date can be stored and reads back as empty, without a failure.
    engine.write("SHIFTDATE", Date{});
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), Date{});
    engine.write("DONE", true);
    EXPECT_TRUE(std::get<bool>(engine.read("DONE")));
    engine.write("DONE", false);
    EXPECT_FALSE(std::get<bool>(engine.read("DONE")));
}

TEST_F(EngineTest, LogicalBytesReadAsTheFormatSays) {
    openShifts(1);
    // The table must be closed before its file is changed from outside, here and at the end of
    // each round, because the next open has to read the new bytes.
    engine.close();
    std::string bytes = readFile("shiftrecord.dbf");
    // DONE lies after the delete mark, the 30 bytes of NAME and three fields of 8, so at offset 55
    // of the first record.
    const std::size_t done = le16At(bytes, 8) + 1 + 30 + 8 + 8 + 8;
    for (const auto& [byte, expected] : std::vector<std::pair<char, bool>>{{'T', true},
                                                                           {'t', true},
                                                                           {'Y', true},
                                                                           {'y', true},
                                                                           {'F', false},
                                                                           {'N', false},
                                                                           {'?', false},
                                                                           {' ', false}}) {
        bytes[done] = byte;
        writeFile("shiftrecord.dbf", bytes);
        ASSERT_TRUE(engine.open("shiftrecord"));
        EXPECT_EQ(std::get<bool>(engine.read("DONE")), expected) << byte;
        engine.close();
    }
}

TEST_F(EngineTest, WriteAtTheEndOfTableDoesNothing) {
    openShifts(1);
    engine.gotoRecord(2);
    engine.write("NAME", std::string("ghost"));
    // The position is checked before the type: the same value on a real record would raise
    // DBFNTX/1020.
    engine.write("HOURS", std::string("wrong type, still nothing"));
    engine.markDeleted();
    EXPECT_TRUE(failures.seen.empty());
    EXPECT_FALSE(engine.isDeleted());
    engine.close();
    ASSERT_TRUE(engine.open("shiftrecord"));
    // A count of 1 after reopening shows that the write at the end did not append a record.
    EXPECT_EQ(engine.recCount(), 1);
    EXPECT_EQ(text("NAME").substr(0, 2), "S1");
}

TEST_F(EngineTest, AliasAccessRestoresTheCurrentArea) {
    ASSERT_TRUE(engine.open("employee"));
    engine.appendBlank();
    engine.write("NAME", std::string("Ann"));
    engine.select(2);
    openShifts(1);
    EXPECT_EQ(std::get<std::string>(engine.read("EMPLOYEE", "name")).substr(0, 3), "Ann");
    // The alias is matched in any case and with trailing blanks ignored, for writing as well as
    // for reading.
    engine.write("employee ", "PAYRATE", Decimal(1875, 2));
    // Access through an alias works on the other area and comes back, so the plain field reads
    // that follow still mean area 2.
    EXPECT_EQ(engine.currentArea(), 2);
    EXPECT_EQ(text("NAME").substr(0, 2), "S1");
    engine.select(1);
    EXPECT_EQ(std::get<Decimal>(engine.read("PAYRATE")), Decimal(1875, 2));
    EXPECT_TRUE(failures.seen.empty());
}

TEST_F(EngineTest, UnknownAliasesAndFieldsAreReported) {
    openShifts(1);
    // A failed read returns std::monostate, so a caller that goes straight to std::get for a type
    // would throw.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(engine.read("NOPE", "NAME")));
    engine.write("NOPE", "NAME", std::string("x"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(engine.read("PAYRATE")));
    engine.write("PAYRATE", Decimal(1, 0));
    engine.select(2);
    engine.read("NAME");  // an empty area has no fields
    // The codes appear in call order: an unknown alias gives 1002 for the read and the write, and
    // an unknown field gives 1003, also when the area is empty.
    EXPECT_EQ(failures.codes(), (std::vector<std::string>{"BASE/1002", "BASE/1002", "BASE/1003",
                                                          "BASE/1003", "BASE/1003"}));
    EXPECT_EQ(failures.seen[0].operation, "NOPE");
    EXPECT_EQ(failures.seen[2].operation, "PAYRATE");
    EXPECT_TRUE(failures.seen[0].canRetry);
    EXPECT_EQ(engine.currentArea(), 2);
}

// Field names of every length from 1 to 10 and with bytes next to the letters, enough of
// them to share hash slots, read in shuffled orders and spellings; each field holds its index.
TEST_F(EngineTest, FieldNamesMatchInAnyCaseAndOrder) {
    // The odd names at the end of the list hold bytes that a careless case fold would mix up: '{'
    // and '[' differ in the same single bit as 'a' and 'A', and so do '@' and '`'.
    std::vector<std::string> names = {"A",      "B2",      "C_3",      "DATE",      "HOURS",
                                      "SHIFTS", "PAYRATE", "OVERTIME", "SUPERVISO", "DEPARTMENT",
                                      "{Q",     "@A",      "\u00C4B",  "\xE1X"};
    // Fills the list up to 48 names with F0 to F33.
    for (int i = 0; names.size() < 48; ++i)
        names.push_back(std::string("F").append(std::to_string(i)));
    std::vector<FieldDesc> structure;
    for (const std::string& n : names) {
        structure.push_back(fieldOf(n.c_str(), FieldType::Character, 3));
    }
    ASSERT_TRUE(createTableFile("names.dbf", structure, clock).ok());
    ASSERT_TRUE(engine.open("names"));
    engine.appendBlank();
    auto stored = [](std::size_t i) {
        std::string t = std::to_string(i);
        return t + std::string(3 - t.size(), ' ');
    };
    for (std::size_t i = 0; i < names.size(); ++i) engine.write(names[i], stored(i));
    const std::string record(engine.recordBytes(1));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Checks the raw record first: field i starts at 1 + 3 * i. If the writes had gone to the
        // wrong fields, reads with the same mistake would still agree with them.
        ASSERT_EQ(record.substr(1 + 3 * i, 3), stored(i)) << names[i];
    }

    // Pass 0 leaves the name as it is, 1 makes it lower case, 2 does so for every second byte, and
    // 3 adds trailing blanks. Only A to Z change, since other bytes have to match exactly.
    auto spelled = [](std::string n, int pass) {
        for (std::size_t k = 0; k < n.size(); ++k) {
            const bool lower = pass == 1 || (pass == 2 && k % 2 == 0);
            if (lower && n[k] >= 'A' && n[k] <= 'Z') n[k] = static_cast<char>(n[k] + 32);
        }
        return pass == 3 ? n + "  " : n;
    };
    // The fixed seed gives the same number sequence on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int pass = 0; pass < 4; ++pass) {
        for (int round = 0; round < 2; ++round) {
            // The order is not reset between passes, so only the first round of pass 0 follows the
            // field order. Later passes start with the last shuffled order, which varies the
            // sequence of lookups further.
            if (round == 1) std::shuffle(order.begin(), order.end(), rng);
            for (std::size_t i : order) {
                const std::string name = spelled(names[i], pass);
                EXPECT_EQ(text(name), stored(i)) << name;
                EXPECT_EQ(engine.fieldIndex(1, name), static_cast<int>(i)) << name;
            }
        }
    }
    EXPECT_TRUE(failures.seen.empty());

    using namespace std::string_literals;
    // Near misses: a leading or inner blank, a name one letter too long or too short, a zero byte
    // at the end, and the one-bit neighbours of the odd names above. "DEPARTMENTS" must not match
    // by being cut to 10 characters.
    const std::string none[] = {"",  " ",       " A",    "DEPARTMENTS", "DEPARTMEN", "[q",  "`a",
                                "{", "\u00E4B", "\xC1X", "A\0"s,        "HOURS\0"s,  "F1 0"};
    for (const std::string& name : none) {
        EXPECT_EQ(engine.fieldIndex(1, name), -1) << name;
        EXPECT_TRUE(std::holds_alternative<std::monostate>(engine.read(name))) << name;
    }
    // One failure per name, all from the reads: asking for an index that does not exist returns -1
    // silently.
    EXPECT_EQ(failures.seen.size(), std::size(none));
}

TEST_F(EngineTest, ARepeatedFieldNameReadsTheFirstField) {
    ASSERT_EQ(createTableFile(
                  "twice.dbf",
                  {fieldOf("X", FieldType::Character, 1), fieldOf("Y", FieldType::Character, 1),
                   fieldOf("x", FieldType::Character, 1)},
                  clock)
                  .error(),
              0);
    ASSERT_TRUE(engine.open("twice"));
    engine.appendBlank();
    engine.write("X", std::string("a"));
    engine.write("Y", std::string("b"));
    // The second pass repeats the lookups after all three spellings have been used once, so an
    // earlier lookup must not change a later answer.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(text("Y"), "b");
        EXPECT_EQ(text("X"), "a");
        EXPECT_EQ(text("x"), "a");
    }
    // The delete mark, "a", "b" and a blank third field: the write went to the first of the two
    // equal names as well.
    EXPECT_EQ(engine.recordBytes(1), " ab ");
    EXPECT_EQ(engine.fieldIndex(1, "x"), 0);
}

TEST_F(EngineTest, FieldsByPositionReadAsByName) {
    ASSERT_TRUE(engine.open("employee"));
    engine.appendBlank();
    engine.write("NAME", std::string("Ann"));
    engine.write("PAYRATE", Decimal(1875, 2));
    engine.select(2);
    openShifts(1);
    // An index found once can be used for many reads. It takes the area number directly, so the
    // current area does not have to change.
    const int name = engine.fieldIndex(1, "name");
    const int rate = engine.fieldIndex(1, "PAYRATE ");
    ASSERT_GE(name, 0);
    ASSERT_GE(rate, 0);
    EXPECT_EQ(engine.fields(1)[static_cast<std::size_t>(rate)].name, "PAYRATE");
    EXPECT_EQ(std::get<std::string>(engine.read(1, name)),
              std::get<std::string>(engine.read("EMPLOYEE", "NAME")));
    EXPECT_EQ(std::get<Decimal>(engine.read(1, rate)), Decimal(1875, 2));
    EXPECT_EQ(engine.currentArea(), 2);
    EXPECT_EQ(text("NAME").substr(0, 2), "S1");
    EXPECT_EQ(engine.fieldIndex(1, "HOURS"), -1);
    EXPECT_EQ(engine.fieldIndex(3, "NAME"), -1);  // an empty area
    EXPECT_TRUE(failures.seen.empty());

    // The size is the first index past the last field, so this row and -1 test both edges. The
    // other rows use an empty area, area 0 and a number far beyond the areas.
    const int outside = static_cast<int>(engine.fields(1).size());
    for (const auto& [area, index] :
         std::vector<std::pair<int, int>>{{1, outside}, {1, -1}, {3, 0}, {0, 0}, {70000, 0}}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(engine.read(area, index)));
    }
    // A closed table's fields are gone with it; the one opened next in its area has its own.
    engine.select(1);
    engine.close();
    // An index kept from before the close finds nothing while the area is empty.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(engine.read(1, name)));
    // Five failures from the loop and one from the closed table.
    EXPECT_EQ(failures.codes(), std::vector<std::string>(6, "BASE/1003"));
    // A read by position has no name to report, so the operation is '#' followed by the index.
    EXPECT_EQ(failures.seen[0].operation, std::string("#").append(std::to_string(outside)));
    EXPECT_EQ(failures.seen[1].operation, "#-1");
    ASSERT_TRUE(engine.open("employee"));
    EXPECT_EQ(std::string(trimRight(std::get<std::string>(engine.read(1, name)))), "Ann");
    EXPECT_EQ(failures.seen.size(), 6U);
}

// Numeric and date text as foreign writers leave it, read straight from the record: short
// numbers and long ones, unreadable text as 0 and as the empty date.
TEST_F(EngineTest, StoredNumbersAndDatesReadAsTheirTextSays) {
    using namespace std::string_literals;
    ASSERT_EQ(createTableFile(
                  "texts.dbf",
                  {fieldOf("SHORT", FieldType::Numeric, 5, 2),
                   fieldOf("LONG", FieldType::Numeric, 20, 4), fieldOf("DAY", FieldType::Date, 8)},
                  clock)
                  .error(),
              0);
    struct Case {
        // These texts must have exactly the field widths 5, 20 and 8, because they are joined into
        // raw records and a shorter one would shift all that follows.
        std::string shortText, longText, dayText;
        std::int64_t shortUnits, longUnits;
        Date day;
    };
    // Unlike parseField, a field read has no way to refuse: asterisks and zero bytes become 0, and
    // 29 February 2023 becomes the empty date. At 4 decimals, -922337203685477.580 still fits 64
    // bits, while 922337203685477.6 does not and is held at the limit.
    const Case cases[] = {
        {"  7.4", "1234567890.123456789", "20240229", 740, 12345678901235, {2024, 2, 29}},
        // Beyond 64 bits: held at the limit and marked, never read as 0.
        {"1.005", "99999999999999999999", "20230229", 101, INT64_MAX, {}},
        {"*****", "      -0.00005000000", "00000000", 0, -1, {}},
        {"\0\0\0\0\0"s, "                 1,5", "\0\0\0\0\0\0\0\0"s, 0, 15000, {}},
        {"- 3.5", "-922337203685477.580", "2024 305", -350, -9223372036854775800, {}},
        {"  .5x", "   922337203685477.6", "19991231", 50, INT64_MAX, {1999, 12, 31}},
    };
    std::string bytes = readFile("texts.dbf");
    bytes.pop_back();  // the end-of-file byte
    // The records go in behind the engine's back, since its own writes would not produce such
    // text. The blank in front is the mark of a record that is not deleted.
    for (const Case& c : cases) bytes += " " + c.shortText + c.longText + c.dayText;
    bytes += '\x1A';
    writeFile("texts.dbf", bytes);
    ASSERT_TRUE(engine.open("texts"));
    // The count in the header was not updated after the records were added, so the right answer
    // here has to come from the length of the file.
    ASSERT_EQ(engine.recCount(), static_cast<std::int64_t>(std::size(cases)));
    for (const Case& c : cases) {
        const Decimal s = std::get<Decimal>(engine.read("SHORT"));
        const Decimal l = std::get<Decimal>(engine.read("LONG"));
        EXPECT_EQ(s.units(), c.shortUnits) << c.shortText;
        EXPECT_EQ(s.decimals(), 2);
        EXPECT_EQ(s.width(), 5);
        EXPECT_EQ(l.units(), c.longUnits) << c.longText;
        EXPECT_EQ(l.saturated(), c.longUnits == INT64_MAX) << c.longText;
        EXPECT_EQ(l.decimals(), 4);
        EXPECT_EQ(l.width(), 20);
        EXPECT_EQ(std::get<Date>(engine.read("DAY")), c.day) << c.dayText;
        engine.skip();
    }
    EXPECT_TRUE(engine.atEnd());
    // Text that cannot be read gives a default value and raises no failure.
    EXPECT_TRUE(failures.seen.empty());
}

// Skips between records held in the read cache see what was written and appended meanwhile.
TEST_F(EngineTest, SkipsSeeWrittenAndAppendedRecords) {
    openShifts(3);
    engine.gotoRecord(2);
    engine.write("NAME", std::string("changed"));
    // Leaving the changed record and coming back must show the new text, not the copy held from
    // before the write.
    engine.skip(1);
    engine.skip(-1);
    EXPECT_EQ(text("NAME").substr(0, 7), "changed");
    engine.write("NAME", std::string("again"));
    engine.skip(-1);
    engine.skip(1);
    EXPECT_EQ(text("NAME").substr(0, 5), "again");
    // The append starts from record 2 but always adds after the last one, so the new record is
    // number 4 and the skip back from it finds S3.
    engine.appendBlank();
    engine.write("NAME", std::string("fourth"));
    engine.skip(-1);
    EXPECT_EQ(text("NAME").substr(0, 2), "S3");
    engine.skip(1);
    EXPECT_EQ(engine.recNo(), 4);
    EXPECT_EQ(text("NAME").substr(0, 6), "fourth");
    engine.skip(1);
    EXPECT_TRUE(engine.atEnd());
    EXPECT_TRUE(failures.seen.empty());
}

// ---- Delete marks, pack, zap ----

TEST_F(EngineTest, DeletedRecordsCountUntilPacked) {
    openShifts(5);
    for (int r : {2, 4}) {
        engine.gotoRecord(r);
        engine.markDeleted();
    }
    engine.gotoRecord(2);
    EXPECT_TRUE(engine.isDeleted());
    EXPECT_EQ(engine.recCount(), 5);
    // Pack works on the whole table whether or not the filter hides the marked records.
    engine.setDeletedFilter(true);
    engine.pack();
    // Record numbers change when records are removed, so pack goes to the top and does not try to
    // keep the old position, which was record 2.
    expectPosition(engine, {1, false, false}, "after pack");
    EXPECT_EQ(engine.recCount(), 3);
    std::vector<std::string> names;
    for (engine.goTop(); !engine.atEnd(); engine.skip()) names.push_back(text("NAME").substr(0, 2));
    EXPECT_EQ(names, (std::vector<std::string>{"S1", "S3", "S5"}));
    engine.close();
    const std::string bytes = readFile("shiftrecord.dbf");
    // Byte 8 holds the header length and byte 10 the record length. After three records the file
    // must end with a single 0x1A byte, with nothing of the removed records left behind it.
    const std::size_t end = le16At(bytes, 8) + 3 * le16At(bytes, 10);
    EXPECT_EQ(bytes.size(), end + 1);
    EXPECT_EQ(bytes[end], '\x1A');
    EXPECT_EQ(le32At(bytes, 4), 3u);
}

TEST_F(EngineTest, PackOfTheOnlyDeletedRecordLeavesTheEnd) {
    openShifts(1);
    engine.markDeleted();
    engine.pack();
    EXPECT_TRUE(engine.atEnd());
    EXPECT_EQ(engine.recCount(), 0);
    EXPECT_EQ(engine.recNo(), 1);
}

TEST_F(EngineTest, PackWithNothingDeletedKeepsEveryRecord) {
    openShifts(3);
    engine.gotoRecord(3);
    // The position moves from record 3 to 1 even though no record is removed, so callers cannot
    // rely on keeping their place.
    engine.pack();
    EXPECT_EQ(engine.recCount(), 3);
    EXPECT_EQ(engine.recNo(), 1);
}

TEST_F(EngineTest, PackOfManyRecordsCrossesChunks) {
    ASSERT_TRUE(engine.open("shiftrecord"));
    const int n = 40000;  // about 2.4 MB: several compaction chunks
    for (int i = 1; i <= n; ++i) {
        engine.appendBlank();
        engine.write("NAME", std::to_string(i));
        // 13,333 of the 40,000 records are marked, which leaves 26,667. The gaps are spread
        // evenly, so records move in every part of the file.
        if (i % 3 == 0) engine.markDeleted();
    }
    engine.pack();
    EXPECT_EQ(engine.recCount(), n - n / 3);
    std::int64_t expected = 1;
    for (engine.goTop(); !engine.atEnd(); engine.skip()) {
        // Multiples of 3 were removed, and two never follow each other, so one extra step is
        // enough to reach the next number that was kept.
        if (expected % 3 == 0) ++expected;
        ASSERT_EQ(std::stoll(text("NAME")), expected);
        ++expected;
    }
}

TEST_F(EngineTest, ZapEmptiesTheTable) {
    openShifts(4);
    // This change is still pending when the table is emptied, and it must be dropped. Written
    // later, it would bring back bytes of a record that is gone.
    engine.write("NAME", std::string("pending change"));
    engine.zap();
    expectPosition(engine, {1, true, true}, "after zap");
    EXPECT_EQ(engine.recCount(), 0);
    engine.close();
    const std::string bytes = readFile("shiftrecord.dbf");
    // What remains is the header and the end-of-file byte.
    EXPECT_EQ(bytes.size(), le16At(bytes, 8) + 1u);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(le32At(bytes, 4), 0u);
    ASSERT_TRUE(engine.open("shiftrecord"));
    EXPECT_EQ(engine.recCount(), 0);
}

// ---- Raw access ----

TEST_F(EngineTest, RawRecordsForFastReaders) {
    openShifts(4);
    engine.gotoRecord(2);
    engine.write("NAME", std::string("changed"));
    const std::size_t len = engine.recordBytes(1).size();
    EXPECT_EQ(len, 1u + 30 + 8 + 8 + 8 + 1 + 5);
    // The records are appended to what the string already holds. The "x" in front makes sure of
    // that, and it shifts all offsets below by one.
    std::string out = "x";
    // Asks for up to 10 records from number 2 on. The table ends at 4, so three are delivered.
    EXPECT_EQ(engine.readRecords(1, 2, 10, out), 3);  // clipped to the count
    ASSERT_EQ(out.size(), 1 + 3 * len);
    // Skips the "x" and then the delete mark of the first record.
    EXPECT_EQ(out.substr(1 + 1, 7), "changed");  // pending change written first
    EXPECT_EQ(out.substr(1 + 2 * len + 1, 2), "S4");
    // Reading raw records does not move the position of the table.
    EXPECT_EQ(engine.recNo(), 2);
    // Starting past the last record gives 0, and so does an area without a table.
    EXPECT_EQ(engine.readRecords(1, 5, 1, out), 0);
    EXPECT_EQ(engine.readRecords(9, 1, 1, out), 0);
}

}  // namespace
}  // namespace qtc::test
