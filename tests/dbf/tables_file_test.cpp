// The table file on disk: damaged and foreign files, the header rewrite, what a process
// killed part way leaves, and read and write failures of the file system.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "dbf/dbf_file.h"
#include "support/tables_fixture.h"
#include "testing/faulty_file_system.h"

namespace qtc::test {
namespace {

// Checks how the engine treats a table file on disk by comparing its results with exact bytes.
// Tests build a good shift table through the engine, close it, patch or truncate its bytes or make
// the file system fail, then reopen and compare records, failure codes and header fields. Tables
// are closed before their bytes are read or replaced, unless the state of an open table is the
// point. Engines given a FaultyFileSystem take faults set part way through a test, and a separate
// engine or a cleared fault shows what survived. Two tests run the engine in a child process,
// because a kill or a size limit would otherwise hit the test program itself.
void put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Adds a ready-made shift table and a way to list its names to the common fixture. The engine
// opens shiftrecord by name without creating it here, so the table must already exist when
// writeShifts runs.
class TableFileTest : public EngineFixture {
  protected:
    // shiftrecord.dbf with `n` records "S1".."Sn", closed.
    std::string writeShifts(int n) {
        EXPECT_TRUE(engine.open("shiftrecord"));
        appendShifts(n);
        // Closing comes before the read so that the last record, the header rewrite and the
        // end-of-file byte are all in the returned bytes.
        engine.close();
        return readFile("shiftrecord.dbf");
    }
    // Walks the whole table of the given engine, which leaves that engine at end of file. The
    // deletion mark is not looked at, so callers that care about marked records must test it
    // themselves.
    std::vector<std::string> names(Engine& e) {
        std::vector<std::string> out;
        for (e.goTop(); !e.atEnd(); e.skip()) {
            std::string s = std::get<std::string>(e.read("NAME"));
            // Character fields come back padded with blanks. For a name of blanks alone,
            // find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase leaves an empty
            // string.
            s.erase(s.find_last_not_of(' ') + 1);
            out.push_back(s);
        }
        return out;
    }
    // One byte for the deletion mark, then the widths of NAME, SHIFTDATE, START, END, DONE and
    // HOURS: 61 bytes in all. Offsets and write budgets in the tests are worked out from it, so a
    // change of the shift structure must be repeated here.
    static constexpr std::size_t kRecordLength = 1 + 30 + 8 + 8 + 8 + 1 + 5;
};

// ---- Damaged and foreign files ----

struct DamageCase {
    const char* what;
    // Changes a private copy of the good file in place, and may also shorten it.
    std::function<void(std::string&)> damage;
    std::string failure;  // "" when the file opens
    std::int64_t records = 0;
};

// Puts one kind of damage at a time into a good file of three records and checks whether it opens,
// how many records it then shows, or which single failure is reported.
TEST_F(TableFileTest, DamagedFilesGetACleanFailure) {
    const std::string good = writeShifts(3);
    // The header length is 226: 32 bytes of header, six descriptors of 32, and two closing bytes.
    // With three records of 61 and the end-of-file byte the good file has 410 bytes.
    const std::size_t hl = le16At(good, 8);
    const std::size_t descEnd = 32 + 6 * 32;  // offset of the 0x0D
    // HOURS is the sixth field, so five descriptors come before its own, which starts at 192.
    // Within a descriptor byte 11 is the type letter, 16 the width and 17 the decimals, or the
    // high byte of a character width.
    const std::size_t hoursDesc = 32 + 5 * 32;
    // Damage that makes the layout contradict itself is refused, while a wrong record count is
    // tolerated because the count follows from the file size. For example, a cut to 226 + 2 * 61 +
    // 20 = 368 bytes leaves 142 bytes of data, which is two whole records. An early 0x0D at 64
    // leaves one field and a record of 31 bytes, against the 61 in the header, so that file is
    // refused.
    const DamageCase cases[] = {
        {"intact", [](std::string&) {}, "", 3},
        {"version 0x02", [](std::string& b) { b[0] = 0x02; }, "DBFNTX/1012"},
        {"version 0x30", [](std::string& b) { b[0] = 0x30; }, "DBFNTX/1012"},
        {"version 0x83 without memo fields", [](std::string& b) { b[0] = '\x83'; }, "", 3},
        {"header length 31", [](std::string& b) { put16(b, 8, 31); }, "DBFNTX/1012"},
        {"header length 32", [](std::string& b) { put16(b, 8, 32); }, "DBFNTX/1012"},
        {"header length past the file", [](std::string& b) { put16(b, 8, 0xFFF0); }, "DBFNTX/1012"},
        {"header length one descriptor short",
         [hl](std::string& b) { put16(b, 8, static_cast<unsigned>(hl - 32)); }, "DBFNTX/1012"},
        {"record length one more", [](std::string& b) { put16(b, 10, kRecordLength + 1); },
         "DBFNTX/1012"},
        {"record length one less", [](std::string& b) { put16(b, 10, kRecordLength - 1); },
         "DBFNTX/1012"},
        {"record length zero", [](std::string& b) { put16(b, 10, 0); }, "DBFNTX/1012"},
        {"type letter X", [](std::string& b) { b[32 + 11] = 'X'; }, "DBFNTX/1012"},
        {"type letter M", [](std::string& b) { b[32 + 11] = 'M'; }, "DBFNTX/1012"},
        {"type letter lower case", [](std::string& b) { b[32 + 11] = 'c'; }, "", 3},
        {"character width zero", [](std::string& b) { b[32 + 16] = 0; }, "DBFNTX/1012"},
        {"character width high byte", [](std::string& b) { b[32 + 17] = 1; }, "DBFNTX/1012"},
        {"numeric decimals as wide as the field",
         [hoursDesc](std::string& b) { b[hoursDesc + 17] = 5; }, "DBFNTX/1012"},
        {"empty field name", [](std::string& b) { b[32] = '\0'; }, "DBFNTX/1012"},
        {"lower-case name", [](std::string& b) { b[32] = 'n'; }, "", 3},
        {"descriptor end byte missing", [descEnd](std::string& b) { b[descEnd] = 0; }, "", 3},
        {"descriptor end right after the first field", [](std::string& b) { b[64] = 0x0D; },
         "DBFNTX/1012"},  // record length disagrees
        {"header count too high", [](std::string& b) { b[4] = 99; }, "", 3},
        {"header count zero", [](std::string& b) { b[4] = 0; }, "", 3},
        {"header count huge", [](std::string& b) { b[7] = '\x7F'; }, "", 3},
        {"no end-of-file byte", [](std::string& b) { b.pop_back(); }, "", 3},
        {"partial trailing record", [hl](std::string& b) { b.resize(hl + 2 * kRecordLength + 20); },
         "", 2},
        {"records only, no data", [hl](std::string& b) { b.resize(hl); }, "", 0},
        {"cut inside the descriptors", [](std::string& b) { b.resize(100); }, "DBFNTX/1012"},
        {"cut inside the header", [](std::string& b) { b.resize(10); }, "DBFNTX/1010"},
        {"empty file", [](std::string& b) { b.clear(); }, "DBFNTX/1010"},
    };
    for (const DamageCase& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        writeFile("damaged.dbf", bytes);
        // Failures pile up in the handler, so they are cleared for the codes below to belong to
        // this case alone.
        failures.seen.clear();
        const bool opened = engine.open("damaged.dbf");
        EXPECT_EQ(opened, c.failure.empty()) << c.what;
        if (c.failure.empty()) {
            EXPECT_TRUE(failures.seen.empty()) << c.what;
            EXPECT_EQ(engine.recCount(), c.records) << c.what;
            // The first name is checked as well as the count, since a wrong data offset could give
            // the right count with shifted text. The case with no records has no first name to
            // read.
            if (c.records > 0) {
                EXPECT_EQ(names(engine).front(), "S1") << c.what;
            }
        } else {
            EXPECT_EQ(failures.codes(), std::vector<std::string>{c.failure}) << c.what;
            if (!failures.seen.empty()) {
                EXPECT_EQ(failures.seen[0].fileName, "damaged.dbf");
            }
            // A refused open must not leave a half-opened table in the work area.
            EXPECT_FALSE(engine.inUse(1)) << c.what;
        }
        engine.close();
    }
}

// Number fields may hold text the engine would not write itself. Reading them gives a value of two
// decimals and no failure, whatever the five bytes are.
TEST_F(TableFileTest, OddNumericTextFromForeignFilesReadsWhatItCan) {
    const std::string good = writeShifts(1);
    // HOURS is the last field, so its five bytes start at 226 + 61 - 5 = 282 for record 1.
    const std::size_t hours = le16At(good, 8) + kRecordLength - 5;
    // The second value counts hundredths. "1.234" gives 123, so the third decimal is dropped; "1 2
    // 3" gives 100, so what follows the inner blank does not count. Asterisks, letters and zero
    // bytes give 0.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"  1.5", 150}, {"    7", 700}, {"*****", 0},
        {"abcde", 0},   {"1.234", 123}, {std::string(5, '\0'), 0},
        {" -.50", -50}, {"1 2 3", 100},
    };
    for (const auto& [stored, units] : cases) {
        std::string bytes = good;
        // The stored text is exactly five bytes in each case, which keeps the record length and
        // the file size unchanged.
        bytes.replace(hours, 5, stored);
        writeFile("shiftrecord.dbf", bytes);
        ASSERT_TRUE(engine.open("shiftrecord"));
        const Decimal d = std::get<Decimal>(engine.read("HOURS"));
        EXPECT_EQ(d.units(), units) << "'" << stored << "'";
        EXPECT_EQ(d.decimals(), 2);
        engine.close();
    }
}

// ---- Creating tables ----

TEST_F(TableFileTest, CreatingRefusesBadStructuresAndHeldFiles) {
    using F = FieldType;
    // Each structure breaks one rule: no fields, a zero width, an empty name, a name of 11
    // characters where ten is the limit, decimals as wide as the number, and wrong widths for a
    // date and a logical. The last one adds up to 1 + 65535 + 1 = 65537 bytes, more than the
    // 16-bit record length in the header can hold.
    const std::vector<std::vector<FieldDesc>> bad = {
        {},
        {fieldOf("NAME", F::Character, 0)},
        {fieldOf("", F::Character, 5)},
        {fieldOf("ELEVENCHARS", F::Character, 5)},
        {fieldOf("N", F::Numeric, 2, 2)},
        {fieldOf("D", F::Date, 6)},
        {fieldOf("L", F::Logical, 2)},
        {fieldOf("A", F::Character, 65535), fieldOf("B", F::Character, 1)},
    };
    for (const auto& fields : bad) {
        EXPECT_EQ(createTableFile("bad.dbf", fields, clock, true).error(), EINVAL);
    }
    // The structure is checked before the disk is touched, even though replacing a file was
    // allowed in these calls.
    EXPECT_FALSE(std::filesystem::exists("bad.dbf"));

    // Without the replace argument an existing table is refused. With it, the table is replaced
    // unless somebody holds it open, which gives EWOULDBLOCK and leaves its bytes as they were.
    EXPECT_EQ(createTableFile("shiftrecord.dbf", shiftStructure(), clock).error(), EEXIST);
    const std::string held = writeShifts(2);
    ASSERT_TRUE(engine.open("shiftrecord"));
    EXPECT_EQ(createTableFile("shiftrecord.dbf", shiftStructure(), clock, true).error(),
              EWOULDBLOCK);
    EXPECT_EQ(readFile("shiftrecord.dbf"), held);
    engine.close();
    // Once the holder has closed the table the same call succeeds, and the two old records are
    // gone.
    EXPECT_TRUE(createTableFile("shiftrecord.dbf", shiftStructure(), clock, true).ok());
    ASSERT_TRUE(engine.open("shiftrecord"));
    EXPECT_EQ(engine.recCount(), 0);
}

// A new table is whole under its name or not there: a creation whose write or sync fails (a
// process killed there leaves the same) leaves no empty or cut file that every later open
// would refuse, nor its working file; the next creation makes it.
TEST_F(TableFileTest, NewTableCutShortLeavesNothingUnderItsName) {
    // A budget of 0 stops the first write outright. A budget of 40 ends 8 bytes into the first
    // field descriptor, so a cut header would exist somewhere if the failed creation did not clean
    // up.
    for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{40}}) {
        FaultyFileSystem disk;
        disk.faults().writeBudget = budget;
        EXPECT_FALSE(createTableFile("audit.dbf", shiftStructure(), clock, false, disk).ok());
        EXPECT_FALSE(std::filesystem::exists("audit.dbf")) << budget;
    }
    {
        FaultyFileSystem disk;
        // Here the bytes are all written but cannot be made durable, which has to count as a
        // failed creation too.
        disk.faults().syncError = EIO;
        EXPECT_FALSE(createTableFile("audit.dbf", shiftStructure(), clock, false, disk).ok());
        EXPECT_FALSE(std::filesystem::exists("audit.dbf"));
    }
    // Looks for the name anywhere in a file name, so a leftover working file with a prefix or
    // suffix added to "audit" is found as well.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().find("audit"), std::string::npos)
            << entry.path();
    }
    ASSERT_TRUE(createTableFile("audit.dbf", shiftStructure(), clock).ok());
    ASSERT_TRUE(engine.open("audit.dbf"));
    EXPECT_EQ(engine.recCount(), 0);
}

// Complements the fixed cases with 400 rounds of random damage. A file may be refused or opened,
// but if it opens, ordinary work on it must end in known failure codes at worst.
TEST_F(TableFileTest, RandomDamageGivesCleanFailuresOrAWorkingTable) {
    const std::string good = writeShifts(5);
    // The fixed seed makes a failing round come back on the next run, and the round number in the
    // message tells which one it was.
    std::mt19937 random(20240305);
    const std::set<std::string> allowed{"DBFNTX/1010", "DBFNTX/1012", "DBFNTX/1021"};
    for (int round = 0; round < 400; ++round) {
        std::string bytes = good;
        // One to four bytes are overwritten. Because positions are drawn independently, two hits
        // may fall on the same byte, and a hit may write the value already there.
        const int hits = 1 + static_cast<int>(random() % 4);
        for (int h = 0; h < hits; ++h) {
            // Most damage lands in the header and descriptors, where the checks are.
            const std::size_t at = random() % (random() % 4 == 0 ? bytes.size() : 32 * 8);
            bytes[at] = static_cast<char>(random());
        }
        // About one round in five is also cut, to a length from 0 up to one byte less than the
        // full file.
        if (random() % 5 == 0) bytes.resize(random() % bytes.size());
        writeFile("damaged.dbf", bytes);
        failures.seen.clear();
        if (engine.open("damaged.dbf")) {
            // Whatever opened must read, write, append and pack without harm.
            for (engine.goTop(); !engine.atEnd(); engine.skip()) {
                // Fields are taken from the opened table and not from shiftStructure(), since the
                // damage may have changed names, types and widths.
                for (const FieldDesc& f : engine.fields(1)) engine.read(f.name);
            }
            engine.appendBlank();
            for (const FieldDesc& f : engine.fields(1)) {
                // The value has to match the type the damaged descriptor now claims, with text for
                // the character case that remains.
                engine.write(f.name, f.type == FieldType::Numeric   ? Value(Decimal(1, 0))
                                     : f.type == FieldType::Date    ? Value(Date{2024, 1, 1})
                                     : f.type == FieldType::Logical ? Value(true)
                                                                    : Value(std::string("x")));
            }
            engine.markDeleted();
            engine.pack();
            engine.close();
        }
        // Runs for refused and opened files alike, so failures from the reads, writes and pack
        // above are judged here too.
        for (const std::string& code : failures.codes()) {
            EXPECT_TRUE(allowed.count(code)) << code << " in round " << round;
        }
    }
}

// ---- Header rewrite ----

TEST_F(TableFileTest, HeaderRewriteAfterAppends) {
    // Starts from an empty table, so the records found afterwards come from the append under test.
    std::string bytes = writeShifts(0);
    // Foreign header bytes: flags with bit 0 and another bit, a code page, reserved bytes.
    bytes[28] = 0x03;
    bytes[29] = 0x57;
    // Each reserved byte gets its own offset as its value, which shows a shifted or partly cleared
    // range as well as a lost one.
    for (std::size_t i = 12; i < 28; ++i) bytes[i] = static_cast<char>(i);
    bytes[30] = 'r';
    bytes[31] = 's';
    // A year byte that differs from the fixture's clock, so the date check below fails if the
    // rewrite leaves the old date in place.
    bytes[1] = 99;
    writeFile("shiftrecord.dbf", bytes);
    ASSERT_TRUE(engine.open("shiftrecord"));
    appendShifts(2);
    engine.close();
    const std::string after = readFile("shiftrecord.dbf");
    EXPECT_EQ(after[0], 0x03);
    // The date is stored as year minus 1900, month and day: 124, 3, 5 stands for 5 March 2024.
    EXPECT_EQ(after.substr(1, 3), std::string("\x7C\x03\x05", 3));  // 124, 3, 5
    EXPECT_EQ(le32At(after, 4), 2u);
    EXPECT_EQ(le16At(after, 8), 32u + 6 * 32 + 2);
    EXPECT_EQ(le16At(after, 10), kRecordLength);
    // Of the flags 0x03 bit 0 alone survives the rewrite, while the code page and the reserved
    // bytes are carried over untouched.
    EXPECT_EQ(after[28], 1);
    EXPECT_EQ(after[29], 0x57);
    for (std::size_t i = 12; i < 28; ++i) EXPECT_EQ(after[i], static_cast<char>(i));
    EXPECT_EQ(after.substr(30, 2), "rs");
    // 226 + 2 * 61 + 1 = 349 bytes, the last of them the end-of-file byte.
    EXPECT_EQ(after.size(), le16At(after, 8) + 2 * kRecordLength + 1);
    EXPECT_EQ(after.back(), '\x1A');

    // Flags without bit 0 are written as 0.
    bytes = after;
    bytes[28] = 0x02;
    writeFile("shiftrecord.dbf", bytes);
    ASSERT_TRUE(engine.open("shiftrecord"));
    appendShifts(1);
    engine.close();
    EXPECT_EQ(readFile("shiftrecord.dbf")[28], 0);
}

// Only a change in the number of records leads to a header rewrite; editing or marking existing
// records must leave the first 32 bytes as they were.
TEST_F(TableFileTest, FieldChangesAndDeletesLeaveTheHeaderAlone) {
    const std::string before = writeShifts(2);
    // The clock is moved on before the edits. Without this a needless rewrite would store the same
    // date again and the comparison could not notice it.
    clock.set(DateTime{2031, 7, 9, 12, 0, 0});
    ASSERT_TRUE(engine.open("shiftrecord"));
    engine.write("NAME", std::string("changed"));
    engine.skip();
    engine.markDeleted();
    engine.close();
    const std::string after = readFile("shiftrecord.dbf");
    EXPECT_EQ(after.substr(0, 32), before.substr(0, 32));
    EXPECT_EQ(after.size(), before.size());
    // This is the first byte of record 2, at 226 + 61 = 287, where '*' marks a deleted record.
    EXPECT_EQ(after[le16At(after, 8) + kRecordLength], '*');
}

// The number of records comes from the size: 2 * 61 + 9 = 131 bytes of data hold two whole
// records, and neither the count of 40 nor the nine stray bytes matter.
TEST_F(TableFileTest, StaleCountAndTrailingJunkAreCorrectedByTheNextRewrite) {
    std::string bytes = writeShifts(2);
    bytes[4] = 40;
    bytes.pop_back();              // no end-of-file byte
    bytes += std::string(9, 'j');  // a partial record
    writeFile("shiftrecord.dbf", bytes);
    ASSERT_TRUE(engine.open("shiftrecord"));
    EXPECT_EQ(engine.recCount(), 2);
    // The new record must go where the stray bytes begin. Added at the physical end instead, it
    // would be out of step with the record grid.
    appendShifts(1);
    engine.flush();  // the table stays open
    EXPECT_TRUE(engine.inUse(1));
    const std::string after = readFile("shiftrecord.dbf");
    EXPECT_EQ(le32At(after, 4), 3u);
    // 226 + 3 * 61 + 1 = 410 bytes, so nothing of the junk remains behind the end-of-file byte.
    EXPECT_EQ(after.size(), le16At(after, 8) + 3 * kRecordLength + 1);
    EXPECT_EQ(after.back(), '\x1A');
    // The last name is "S1" again because appendShifts numbers from 1 on each call.
    EXPECT_EQ(names(engine), (std::vector<std::string>{"S1", "S2", "S1"}));
}

// ---- What a killed process leaves ----

TEST_F(TableFileTest, KilledProcessKeepsEveryRecordThatReachedTheFile) {
    writeShifts(2);
    // The kill happens in a child so that the test can look at the file afterwards. Failures
    // inside the child are reported through its exit status.
    const int status = runChild([&] {
        RecordingHandler h;
        Engine e(clock, h);
        if (!e.open("shiftrecord")) return 1;
        for (int i = 0; i < 3; ++i) {
            e.appendBlank();
            e.write("NAME", std::string("new") + std::to_string(i));
        }
        e.goTop();  // the last appended record reaches the file here
        // SIGKILL cannot be caught, so no destructor runs and the table is not closed. The return
        // after it is there for the case that raise fails, and the WIFSIGNALED check would then
        // show it.
        raise(SIGKILL);
        return 2;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(engine.open("shiftrecord"));
    EXPECT_EQ(names(engine), (std::vector<std::string>{"S1", "S2", "new0", "new1", "new2"}));
}

// Tries each budget from 0 to 62 bytes for writing one record of 61 bytes at close. Whatever the
// cut, the two earlier records must read back as before.
TEST_F(TableFileTest, AppendCutShortByAFullDiskNeverCorruptsEarlierRecords) {
    const std::string original = writeShifts(2);
    for (std::uint64_t budget = 0; budget <= kRecordLength + 1; ++budget) {
        writeFile("shiftrecord.dbf", original);
        FaultyFileSystem fs;
        RecordingHandler h;
        {
            Engine e(clock, h, fs);
            ASSERT_TRUE(e.open("shiftrecord"));
            e.appendBlank();
            e.write("NAME", std::string("third"));
            // Set after the new record is filled in, so the budget is spent on what close writes:
            // the record first, then the end-of-file byte.
            fs.faults().writeBudget = budget;
            e.close();
        }
        // Up to the record and its end-of-file byte, every cut is a reported write failure.
        if (budget <= kRecordLength) {
            // At 61 bytes the record is complete but its end-of-file byte is not, so a failure is
            // reported although the record can be read later.
            ASSERT_EQ(h.codes(), std::vector<std::string>{"DBFNTX/1011"}) << budget;
            EXPECT_EQ(h.seen[0].osCode, 112);  // disk full
        }
        // A new engine on the real file system reads what is left, with its own failure handler,
        // so that the expected write failures in h do not mix with unexpected ones here.
        Engine after(clock, failures);
        ASSERT_TRUE(after.open("shiftrecord"));
        std::vector<std::string> expected{"S1", "S2"};
        // With 60 bytes the new record is a partial one and does not count; with 61 it is whole
        // and shows up.
        if (budget >= kRecordLength) expected.push_back("third");
        EXPECT_EQ(names(after), expected) << budget;
    }
    EXPECT_TRUE(failures.seen.empty());
}

// Packing moves records forward over deleted ones in the same file, so an interruption may leave
// some of them twice. That is acceptable; a live record missing altogether is not.
TEST_F(TableFileTest, PackCutShortLosesNoRecord) {
    ASSERT_TRUE(engine.open("shiftrecord"));
    appendShifts(12);
    for (int r : {2, 3, 7, 12}) {
        engine.gotoRecord(r);
        engine.markDeleted();
    }
    engine.close();
    const std::string original = readFile("shiftrecord.dbf");
    const std::vector<std::string> kept{"S1", "S4", "S5", "S6", "S8", "S9", "S10", "S11"};
    // The last budget is 8 * 61 + 2 = 490. Since 7 and 61 share no factor, the cuts fall at
    // varying places inside the records.
    for (std::uint64_t budget = 0; budget <= 8 * kRecordLength + 2; budget += 7) {
        writeFile("shiftrecord.dbf", original);
        FaultyFileSystem fs;
        RecordingHandler h;
        std::string left;
        {
            Engine e(clock, h, fs);
            ASSERT_TRUE(e.open("shiftrecord"));
            fs.faults().writeBudget = budget;
            e.pack();
            // Taken before the engine goes out of scope, because closing the table could still
            // change the file.
            left = readFile("shiftrecord.dbf");  // as a kill at this point would leave it
        }
        writeFile("shiftrecord.dbf", left);
        Engine after(clock, failures);
        ASSERT_TRUE(after.open("shiftrecord"));
        // A multiset, so that a record present twice is counted twice and does not look like an
        // error.
        std::multiset<std::string> live;
        for (after.goTop(); !after.atEnd(); after.skip()) {
            if (after.isDeleted()) continue;
            std::string s = std::get<std::string>(after.read("NAME"));
            live.insert(s.erase(s.find_last_not_of(' ') + 1));
        }
        for (const std::string& name : kept) {
            EXPECT_GE(live.count(name), 1u) << name << " lost with budget " << budget;
        }
        // If the pack reported nothing it must also have finished, leaving exactly the eight
        // unmarked records of the twelve.
        if (h.seen.empty()) {
            EXPECT_EQ(after.recCount(), 8) << budget;
        }
    }
}

// Here the record writes succeed and a later step fails. The pack has to report it, and the three
// unmarked records must still be found after a reopen.
TEST_F(TableFileTest, PackKeepsRecordsWhenSyncOrTruncateFails) {
    ASSERT_TRUE(engine.open("shiftrecord"));
    appendShifts(4);
    engine.gotoRecord(1);
    engine.markDeleted();
    engine.close();
    // Round 0 lets the sync fail, round 1 the truncation.
    for (int which = 0; which < 2; ++which) {
        FaultyFileSystem fs;
        RecordingHandler h;
        Engine e(clock, h, fs);
        ASSERT_TRUE(e.open("shiftrecord"));
        (which == 0 ? fs.faults().syncError : fs.faults().truncateError) = EIO;
        e.pack();
        ASSERT_EQ(h.codes(), std::vector<std::string>{"DBFNTX/1011"});
        EXPECT_EQ(h.seen[0].osCode, 31);  // EIO: general failure
        e.close();
        // Clears the injected fault so that the reopen shows the state of the file and not the
        // fault again.
        fs.reset();
        ASSERT_TRUE(e.open("shiftrecord"));
        std::vector<std::string> n = names(e);
        // Looks for the names without comparing the whole list, since a failed pack may leave old
        // or repeated records behind.
        for (const char* s : {"S2", "S3", "S4"}) {
            EXPECT_NE(std::find(n.begin(), n.end(), s), n.end()) << s;
        }
        e.close();
        writeShifts(0);  // fresh file for the next round
        ASSERT_TRUE(engine.open("shiftrecord"));
        // The pack of the last round changed the file, so it is emptied and filled again with four
        // records, the first of them marked.
        engine.zap();
        appendShifts(4);
        engine.gotoRecord(1);
        engine.markDeleted();
        engine.close();
    }
}

// ---- File system failures ----

// Operating-system codes are the older system's: a refused access 5, a file in use 32 (a
// sharing violation), and so on. Both of those opens are passed over.
TEST_F(TableFileTest, RefusedOpensMapToTheirCodes) {
    // The error is injected into the open call, so the state of the real file has no influence on
    // the result.
    FaultyFileSystem fs;
    Engine e(clock, failures, fs);
    // Pairs of errno and expected code. Several errors share one code, such as EACCES and EPERM,
    // while EXDEV stands for an error without a mapping, which is passed on unchanged.
    const std::pair<int, int> cases[] = {
        {EACCES, 5},  {EPERM, 5},   {EWOULDBLOCK, 32},   {EBUSY, 32},    {ETXTBSY, 32},
        {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},         {ENFILE, 4},    {EISDIR, 5},
        {EROFS, 19},  {EIO, 31},    {EEXIST, 80},        {ENOSPC, 112},  {EDQUOT, 112},
        {EFBIG, 223}, {ENOMEM, 8},  {ENAMETOOLONG, 206}, {EXDEV, EXDEV},
    };
    for (const auto& [err, code] : cases) {
        fs.faults().openError = err;
        failures.seen.clear();
        EXPECT_FALSE(e.open("shiftrecord.dbf"));
        ASSERT_EQ(failures.seen.size(), 1u);
        EXPECT_EQ(failures.seen[0].osCode, code) << err;
        EXPECT_EQ(passesOver(failures.seen[0]), code == 32 || code == 5);
    }
}

// Covers three moments of a failing read: while opening, when moving to a record that is not yet
// in memory, and when the file turns out shorter than its size said.
TEST_F(TableFileTest, ReadFailuresAreReadErrors) {
    writeShifts(10000);  // more than one cache block
    FaultyFileSystem fs;
    Engine e(clock, failures, fs);
    // Set before the open, so reading the header fails and the table is not opened.
    fs.faults().readError = EIO;
    EXPECT_FALSE(e.open("shiftrecord"));
    ASSERT_EQ(failures.codes(), std::vector<std::string>{"DBFNTX/1010"});
    EXPECT_EQ(failures.seen[0].osCode, 31);

    fs.reset();
    failures.seen.clear();
    ASSERT_TRUE(e.open("shiftrecord"));
    // Record 9000 starts about 549,000 bytes into the file, far from what the open had to read, so
    // moving there needs a read that now fails.
    fs.faults().readError = EIO;
    e.gotoRecord(9000);
    ASSERT_EQ(failures.codes(), std::vector<std::string>{"DBFNTX/1010"});
    EXPECT_EQ(failures.seen[0].fileName, "shiftrecord.dbf");
    // A record that could not be read must not leave the engine on stale contents, so the position
    // becomes end of file.
    EXPECT_TRUE(e.atEnd());

    // A file that ends before the records its size promised (read sees less than stat).
    fs.reset();
    failures.seen.clear();
    const std::uint64_t hl = 32 + 6 * 32 + 2;
    // Reads stop at 226 + 5000 * 61 = 305,226 bytes, just after record 5000, while the table still
    // counts 10,000 records.
    fs.faults().readLimit = hl + 5000 * kRecordLength;
    e.gotoRecord(7000);
    ASSERT_EQ(failures.codes(), std::vector<std::string>{"DBFNTX/1010"});
    std::string out;
    failures.seen.clear();
    // The 20 records from 4990 on cross the limit. Eleven of them could be read, but the call
    // returns 0 and reports the failure, so a caller does not mistake a short result for the end
    // of the table.
    EXPECT_EQ(e.readRecords(1, 4990, 20, out), 0);
    EXPECT_EQ(failures.codes(), std::vector<std::string>{"DBFNTX/1010"});
}

// Runs four kinds of change against a disk that accepts no bytes, then a failing header rewrite.
// Each must report exactly one write error.
TEST_F(TableFileTest, WriteFailuresAreNeverSilent) {
    writeShifts(2);
    FaultyFileSystem fs;
    Engine e(clock, failures, fs);
    ASSERT_TRUE(e.open("shiftrecord"));
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    // A changed record is written when the engine leaves it, which is why the first three actions
    // end with a move. Zap changes the file at once and needs none.
    const Case cases[] = {
        {"field write in place",
         [&] {
             e.write("NAME", std::string("x"));
             e.skip();
         }},
        {"delete mark",
         [&] {
             e.markDeleted();
             e.goTop();
         }},
        {"append",
         [&] {
             e.appendBlank();
             e.goTop();
         }},
        {"zap", [&] { e.zap(); }},
    };
    for (const Case& c : cases) {
        fs.faults().writeBudget = 0;
        failures.seen.clear();
        c.act();
        ASSERT_EQ(failures.codes(), std::vector<std::string>{"DBFNTX/1011"}) << c.what;
        EXPECT_EQ(messageLine(failures.seen[0]),
                  "Error DBFNTX/1011  Write error: shiftrecord.dbf (DOS Error 112)")
            << c.what;
        // Lifts the fault before the next case, which goes on with the same engine.
        fs.reset();
    }
    // The header rewrite at close after an append.
    ASSERT_TRUE(e.open("shiftrecord"));
    e.appendBlank();
    // The append is written out here while the disk still works, so the failure below belongs to
    // the rewrite at close.
    e.goTop();
    fs.faults().truncateError = EIO;
    failures.seen.clear();
    e.close();
    EXPECT_EQ(failures.codes(), std::vector<std::string>{"DBFNTX/1011"});
    // The table is given up even though its header could not be finished; a failed close does not
    // keep the work area busy.
    EXPECT_FALSE(e.inUse(1));
}

TEST_F(TableFileTest, FileSizeLimitIsAWriteErrorWithItsCode) {
    const std::string start = writeShifts(1);
    // A lowered hard limit cannot be raised again by an ordinary process, so it is confined to a
    // child. The distinct exit codes tell which step went wrong.
    const int status = runChild([&] {
        // The signal would end the process by default. Ignored, it lets the write return EFBIG,
        // which is reported as 223.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        // The file starts with 226 + 61 + 1 = 288 bytes and may grow to 471. That holds four
        // records and the end-of-file byte, so the limit is met well before the ten appends are
        // done.
        limit.rlim_cur = limit.rlim_max = start.size() + 3 * kRecordLength;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        RecordingHandler h;
        Engine e(clock, h);
        if (!e.open("shiftrecord")) return 4;
        for (int i = 0; i < 10 && h.seen.empty(); ++i) {
            e.appendBlank();
            e.write("NAME", std::string("big") + std::to_string(i));
        }
        e.close();
        if (h.seen.empty()) return 5;
        // The first failure is judged, since the close after it may run into the same limit and
        // report again.
        const Failure& f = h.seen[0];
        return f.description == "Write error" && f.osCode == 223 && f.fileName == "shiftrecord.dbf"
                   ? 0
                   : 6;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(engine.open("shiftrecord"));
    const std::vector<std::string> n = names(engine);
    // The record that hit the limit may be lost, but those written before it must be readable.
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n[0], "S1");
    EXPECT_EQ(n[1], "big0");
}

}  // namespace
}  // namespace qtc::test
