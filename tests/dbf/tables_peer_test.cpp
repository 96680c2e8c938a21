// Files the engine writes are read field for field the same by Debian's python3-dbfread and
// python3-dbf, and dBase III files python3-dbf writes are read right by the engine.

#include <gtest/gtest.h>

#include <cstdio>

#include "support/tables_fixture.h"

namespace qtc::test {
namespace {

// Cross-checks the engine's table files with two independent Python readers. Tests fill a table
// through the engine and close it, then the engine reopens it and dumps it as one JSON-like line
// per record; a peer script run through the shell must print the same text with each library. The
// last test goes the other way, with a file written by the peer and then read, changed and packed
// by the engine. Comparison is by exact text, so the format in engineDump and the one in the
// script have to change together.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    if (status != 0) out += "\n<exit status " + std::to_string(status) + ">";
    return out;
}

// Error output is merged into the result, so a Python traceback appears in the failed comparison.
// The arguments go through the shell, and callers must quote them.
std::string peer(const std::string& args) {
    return run(std::string(QTC_PEER_PYTHON) + " " + QTC_SOURCE_DIR + "/tests/peers/dbf_peer.py " +
               args + " 2>&1");
}

// Escapes quotes and backslashes and copies other bytes as they are, so UTF-8 text stays readable
// and control characters are not handled.
std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The engine's reading of every record in the form the peer script prints.
std::string engineDump(Engine& e) {
    std::string out;
    // Goes by record number so that marked and blank records are part of the dump too.
    for (std::int64_t r = 1; r <= e.recCount(); ++r) {
        e.gotoRecord(r);
        out += std::string("{\"deleted\": ") + (e.isDeleted() ? "true" : "false");
        for (const FieldDesc& f : e.fields(e.currentArea())) {
            const Value v = e.read(f.name);
            std::string text;
            switch (f.type) {
                case FieldType::Character:
                    text = std::get<std::string>(v);
                    // Trailing blanks are padding and are cut; a field of blanks alone becomes an
                    // empty string, because npos + 1 is 0.
                    text.erase(text.find_last_not_of(' ') + 1);
                    break;
                case FieldType::Numeric:
                    text = std::get<Decimal>(v).trimmedText();
                    break;
                case FieldType::Date:
                    // An empty date is given as empty text and not as eight blanks or zeros.
                    text = std::get<Date>(v).empty() ? "" : std::get<Date>(v).storageText();
                    break;
                case FieldType::Logical:
                    text.assign(1, std::get<bool>(v) ? 'T' : 'F');
                    break;
            }
            out += ", " + jsonText(f.name) + ": " + jsonText(text);
        }
        out += "}\n";
    }
    return out;
}

class PeerTest : public EngineFixture {
  protected:
    // The engine's dump of `file` and both peers' dumps must be the same text.
    void expectPeersAgree(const std::string& file, std::int64_t records) {
        // The table is opened afresh, so the dump shows what is in the file and not what the
        // writing engine had in memory.
        ASSERT_TRUE(engine.open(file));
        EXPECT_EQ(engine.recCount(), records);
        const std::string ours = engineDump(engine);
        // Closed before the peers run, so that they do not meet a table the engine still holds.
        engine.close();
        EXPECT_EQ(peer("dump dbfread " + file), ours) << file;
        EXPECT_EQ(peer("dump dbf " + file), ours) << file;
    }
    void addEmployee(const std::string& name, const std::string& city, Decimal rate) {
        engine.appendBlank();
        engine.write("NAME", name);
        engine.write("CITY", city);
        // Without a city the address is left empty, which gives a record with blank fields in
        // between filled ones.
        engine.write("EMAIL", city.empty() ? std::string() : "staff@" + city + ".example");
        engine.write("PAYRATE", rate);
    }
    void addShift(const std::string& name, Date date, const char* start, const char* end, bool done,
                  Value hours) {
        // Hours are taken as a general Value, so callers can pass a fraction that the engine
        // converts to the two decimals of the field.
        engine.appendBlank();
        engine.write("NAME", name);
        engine.write("SHIFTDATE", date);
        engine.write("START", std::string(start));
        engine.write("END", std::string(end));
        engine.write("DONE", done);
        engine.write("HOURS", hours);
    }
};

// The names include accented letters and a long text, and the rates a negative amount, to cover
// conversion to the stored form.
TEST_F(PeerTest, AppendsWritesDeletesAndPackAreReadAlike) {
    ASSERT_TRUE(engine.open("employee"));
    addEmployee("Alice Martin", "Halifax", Decimal(1875, 2));
    addEmployee("Zoë Ünal", "Québec", Decimal(2050, 2));
    addEmployee("to be packed", "", Decimal(1, 0));
    engine.markDeleted();
    addEmployee("Bob", "Moncton", Decimal::whole(16));
    addEmployee(std::string(40, 'x') + "é", "Saint-Jean-sur-Richelieu, Montérégie", Decimal(-5, 1));
    engine.appendBlank();  // a blank record
    engine.gotoRecord(1);
    engine.write("PAYRATE", Decimal(19256, 3));  // rounds to 19.26
    engine.close();
    // Six records: five employees, of which one is marked, and the blank one. Marked records stay
    // in the file until a pack.
    expectPeersAgree("employee.dbf", 6);

    ASSERT_TRUE(engine.open("employee"));
    engine.pack();
    addEmployee("after pack", "Truro", Decimal(1234, 2));
    engine.gotoRecord(2);
    engine.markDeleted();  // stays marked
    engine.close();
    // The pack takes six records down to five and the append makes six again. Record 2 is marked
    // afterwards, so it still counts.
    expectPeersAgree("employee.dbf", 6);
}

TEST_F(PeerTest, ShiftRecordsAndZapAreReadAlike) {
    ASSERT_TRUE(engine.open("shiftrecord"));
    // 500 minutes over 60 is 8.333 hours, stored as 8.33. The third shift's 1/1800 of an hour is
    // below half a hundredth and is stored as zero.
    addShift("Alice Martin", Date{2024, 3, 5}, "08:00:00", "16:20:00", true, Fraction{500, 60});
    addShift("Bob", Date{2024, 2, 29}, "22:00:00", "", false, Decimal(0, 0));
    addShift("Chloé", Date{1999, 12, 31}, "23:59:59", "00:00:01", true, Fraction{1, 1800});
    addShift("no date", Date{}, "", "", false, Decimal(3099, 2));
    engine.close();
    expectPeersAgree("shiftrecord.dbf", 4);

    ASSERT_TRUE(engine.open("shiftrecord"));
    engine.zap();
    engine.close();
    // The dump of an empty table is empty text, so a peer that ends with an error stands out by
    // the exit status line.
    expectPeersAgree("shiftrecord.dbf", 0);

    // Appending after a zap shows that the emptied file is still a usable table with the right
    // header.
    ASSERT_TRUE(engine.open("shiftrecord"));
    addShift("after zap", Date{2024, 1, 1}, "09:00:00", "10:00:00", true, Decimal(1, 0));
    engine.close();
    expectPeersAgree("shiftrecord.dbf", 1);
}

TEST_F(PeerTest, FilesWrittenByThePeerAreReadRight) {
    // The text is put between single quotes for the shell, so it must not contain one itself.
    // Positions under "deleted" count from 0: the 1 there marks the second record.
    const std::string definition =
        R"js({"fields": "NAME C(30); SHIFTDATE D; START C(8); END C(8); DONE L; HOURS N(5,2)",
        "records": [["Zoë", {"date": "2024-02-29"}, "08:00:00", "16:30:00", true, 8.5],
                    ["Al", {"date": ""}, "", "", false, null],
                    ["Bea", {"date": "2023-12-31"}, "21:15:00", "05:45:00", true, 8.5]],
        "deleted": [1]})js";
    // The script prints nothing on success, so any output here is an error message.
    ASSERT_EQ(peer("write peer.dbf '" + definition + "'"), "");
    ASSERT_TRUE(engine.open("peer"));
    ASSERT_EQ(engine.recCount(), 3);
    // Three letters but four bytes in UTF-8, so 26 blanks fill the field to its 30 bytes.
    EXPECT_EQ(text("NAME"), "Zoë" + std::string(30 - 4, ' '));
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), (Date{2024, 2, 29}));
    EXPECT_EQ(text("END"), "16:30:00");
    EXPECT_TRUE(std::get<bool>(engine.read("DONE")));
    EXPECT_EQ(std::get<Decimal>(engine.read("HOURS")), Decimal(850, 2));
    EXPECT_FALSE(engine.isDeleted());
    engine.skip();
    EXPECT_TRUE(engine.isDeleted());
    // The empty date and the null hours of the second record come back as an empty date and a
    // zero, not as failures.
    EXPECT_EQ(std::get<Date>(engine.read("SHIFTDATE")), Date{});
    EXPECT_FALSE(std::get<bool>(engine.read("DONE")));
    EXPECT_TRUE(std::get<Decimal>(engine.read("HOURS")).isZero());
    engine.skip();
    EXPECT_EQ(text("START"), "21:15:00");
    // The engine's changes to the peer's file are read alike by both peers.
    addShift("added", Date{2024, 3, 5}, "07:00:00", "15:00:00", true, Decimal(8, 0));
    // Three records and the added one make four, and the pack removes the marked "Al", leaving the
    // three expected below.
    engine.pack();
    engine.close();
    EXPECT_TRUE(failures.seen.empty());
    expectPeersAgree("peer.dbf", 3);
}

}  // namespace
}  // namespace qtc::test
