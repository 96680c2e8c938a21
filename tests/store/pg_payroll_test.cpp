// The database's payroll list read as a binary COPY: each binary value reads as the server's
// text of it reads, a stream split anywhere gives the same rows, and the shifts come in the
// table sort's order however the server keeps them, on one connection or two.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "store/payroll_shifts.h"
#include "store/postgres/pg_copy.h"
#include "store/postgres/pg_payroll_rows.h"
#include "store/postgres/pg_store.h"
#include "support/pg_server.h"
#include "testing/fixed_clock.h"

namespace qtc {
namespace {

using test::PgServer;

PgServer& server() {
    static PgServer s;
    return s;
}

constexpr DateTime kMorning{2024, 3, 5, 8, 0, 0};

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection connect(const std::string& url) {
    Connection c(PQconnectdb(url.c_str()), &PQfinish);
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    return c;
}

void run(PGconn* c, const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(c);
}

// The bytes of COPY (`query`) TO STDOUT (FORMAT binary).
std::string binaryCopy(PGconn* c, const std::string& query) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(
        PQexec(c, ("COPY (" + query + ") TO STDOUT (FORMAT binary)").c_str()), &PQclear);
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_COPY_OUT) << PQerrorMessage(c);
    std::string bytes;
    char* piece = nullptr;
    for (int n; (n = PQgetCopyData(c, &piece, 0)) > 0;) {
        bytes.append(piece, static_cast<std::size_t>(n));
        PQfreemem(piece);
    }
    while (PGresult* rest = PQgetResult(c)) PQclear(rest);
    return bytes;
}

// The text of each row's fields ("NULL" for none), a row a line.
struct TextRows {
    int columns;
    std::string lines;
};

void collect(void* context, const pgcopy::Field* fields) {
    auto& rows = *static_cast<TextRows*>(context);
    for (int c = 0; c < rows.columns; ++c) {
        rows.lines += c > 0 ? "|" : "";
        rows.lines += fields[c].null() ? "NULL" : std::string(fields[c].text());
    }
    rows.lines += "\n";
}

class PgPayrollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server().running()) << server().failure();
        db_ = server().newDatabase();
        ASSERT_FALSE(db_.empty()) << server().failure();
    }
    std::string db_;
};

// Dates and numbers the server can hold, the odd ones too: each binary form reads as the
// program reads the server's text of it (a date outside years 1 to 9999, infinity and NULL as
// no date; NaN and infinity as 0).
TEST_F(PgPayrollTest, BinaryDatesAndNumbersReadAsTheirText) {
    const Connection c = connect(db_);
    run(c.get(), "SET DateStyle TO ISO, YMD");
    run(c.get(), "CREATE TABLE v (d date, n numeric, h numeric(5,2))");
    run(c.get(),
        "INSERT INTO v VALUES (NULL, NULL, NULL), ('2024-02-29', 'NaN', 'NaN'),"
        " ('0001-01-01', 0, 0), ('9999-12-31', -0.01, -0.01), ('0044-03-15 BC', 999.99, 999.99),"
        " ('10000-01-01', -999.99, -999.99), ('infinity', 12.5, 12.5),"
        " ('-infinity', 10000, 7), ('1582-10-10', 0.00005, 0.005), ('1900-03-01', 'Infinity', 1),"
        " ('1969-12-31', '-Infinity', 0.1), ('2000-01-01', 1e-20, -0.5),"
        " ('1999-12-31', 123456789012345678901234567890.123, 99.9),"
        " ('2100-02-28', -9223372036854775808.5, 8.00), ('0999-07-04', 100000000, 0.01)");
    const std::string query = "SELECT d, n, h FROM v ORDER BY v.d NULLS FIRST, v.n";
    const std::string bytes = binaryCopy(c.get(), query);
    std::unique_ptr<PGresult, decltype(&PQclear)> text(
        PQexec(c.get(), "SELECT d::text, n::text, h::text FROM v ORDER BY v.d NULLS FIRST, v.n"),
        &PQclear);
    ASSERT_EQ(PQntuples(text.get()), 15);

    struct Seen {
        std::vector<std::vector<pgcopy::Field>> rows;
        std::vector<std::string> storage;
    } seen;
    seen.storage.reserve(64);
    const auto keep = [](void* context, const pgcopy::Field* fields) {
        auto& s = *static_cast<Seen*>(context);
        std::vector<pgcopy::Field> row;
        for (int k = 0; k < 3; ++k) {
            if (fields[k].null()) {
                row.push_back({});
                continue;
            }
            s.storage.emplace_back(fields[k].text());
            row.push_back({s.storage.back().data(), fields[k].length});
        }
        s.rows.push_back(row);
    };
    pgcopy::RowReader reader(3, keep, &seen);
    ASSERT_TRUE(reader.add(bytes.data(), bytes.size()));
    ASSERT_TRUE(reader.finished());
    ASSERT_EQ(seen.rows.size(), 15u);
    const Decimal nullHours(0, 2);
    for (int row = 0; row < 15; ++row) {
        const auto textOf = [&](int column) {
            return PQgetisnull(text.get(), row, column) != 0
                       ? std::string()
                       : std::string(PQgetvalue(text.get(), row, column));
        };
        SCOPED_TRACE(textOf(0) + " " + textOf(1) + " " + textOf(2));
        const std::vector<pgcopy::Field>& f = seen.rows[static_cast<std::size_t>(row)];
        const Date asText = textOf(0).empty() ? Date{} : parseIsoDate(textOf(0)).value_or(Date{});
        EXPECT_EQ(pgcopy::dateOf(f[0]), asText);
        for (int column = 1; column <= 2; ++column) {
            const pgcopy::Field& n = f[static_cast<std::size_t>(column)];
            if (n.null()) {
                EXPECT_TRUE(textOf(column).empty());
                const Decimal d = pgcopy::numericOf(n, nullHours);
                EXPECT_EQ(d.units(), 0);
                EXPECT_EQ(d.decimals(), 2);
                continue;
            }
            EXPECT_EQ(pgcopy::numericText(n), textOf(column));
            const Decimal binary = pgcopy::numericOf(n, nullHours);
            const Decimal typed = Decimal::parseLoose(textOf(column));
            EXPECT_EQ(binary.units(), typed.units());
            EXPECT_EQ(binary.decimals(), typed.decimals());
            EXPECT_EQ(binary.saturated(), typed.saturated());
        }
    }
}

// A stream handed over in pieces of any size gives the rows it gives whole; a stream that is
// no binary COPY of the columns asked for, or has bytes after its end, is refused.
TEST_F(PgPayrollTest, RowsAreTheSameWhateverThePiecesAndABrokenStreamIsRefused) {
    const Connection c = connect(db_);
    const std::string bytes =
        binaryCopy(c.get(),
                   "SELECT g, CASE WHEN g % 3 = 0 THEN NULL ELSE repeat('é', g % 50) END FROM "
                   "generate_series(1, 300) g");
    const auto rowsIn = [&](std::size_t piece) {
        TextRows rows{2, {}};
        pgcopy::RowReader reader(2, collect, &rows);
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            EXPECT_TRUE(reader.add(bytes.data() + at, std::min(piece, bytes.size() - at)));
        EXPECT_TRUE(reader.finished());
        EXPECT_EQ(reader.rows(), 300);
        return rows.lines;
    };
    const std::string whole = rowsIn(bytes.size());
    EXPECT_NE(whole.find("|NULL\n"), std::string::npos);
    EXPECT_NE(whole.find("|éé\n"), std::string::npos);
    for (const std::size_t piece : {1u, 2u, 7u, 19u, 4096u}) EXPECT_EQ(rowsIn(piece), whole);

    struct Broken {
        const char* what;
        std::string bytes;
        int columns;
    };
    std::string badSignature = bytes;
    badSignature[1] = 'X';
    const std::vector<Broken> broken = {{"a bad signature", badSignature, 2},
                                        {"three columns asked", bytes, 3},
                                        {"bytes after the end", bytes + std::string(2, '\0'), 2}};
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        TextRows rows{b.columns, {}};
        pgcopy::RowReader reader(b.columns, collect, &rows);
        const bool added = reader.add(b.bytes.data(), b.bytes.size());
        EXPECT_FALSE(added && reader.finished());
    }
    // Cut short: no end mark yet.
    TextRows rows{2, {}};
    pgcopy::RowReader reader(2, collect, &rows);
    EXPECT_TRUE(reader.add(bytes.data(), bytes.size() - 3));
    EXPECT_FALSE(reader.finished());
}

std::string describe(const PayrollSource& s) {
    std::ostringstream out;
    for (const PayrollRun& r : s.runs) {
        out << "run [" << r.name << "] " << r.first << " " << r.count << "\n";
        for (std::uint32_t k = r.first; k < r.first + r.count; ++k) {
            const Shift x = s.shifts.shift(k, r.name);
            out << "  " << x.record << " " << (x.date.empty() ? "-" : isoDate(x.date)) << " ["
                << x.start << "] [" << x.end << "] " << (x.done ? "done" : "open") << " "
                << x.hours.units() << "/" << x.hours.decimals() << "/" << x.hours.width() << " "
                << static_cast<int>(s.shifts.state(k)) << "\n";
        }
    }
    return out.str();
}

// The shifts of the list in the table sort's order, worked out from the shifts in record
// order as the sorted table's keys give it: the name padded to the longest name (30 bytes at
// least), then the date as stored.
PayrollSource tableSortOf(const std::vector<Shift>& live) {
    std::size_t nameWidth = 30;
    for (const Shift& s : live) nameWidth = std::max(nameWidth, s.name.size());
    std::string keys;
    for (const Shift& s : live) {
        keys += s.name;
        keys.append(nameWidth - s.name.size(), ' ');
        keys += s.date.storageText();
    }
    PayrollSource expected;
    addInTableSortOrder(live, keys, nameWidth + 8, nameWidth, expected.shifts, expected.runs,
                        expected.runNames);
    return expected;
}

// Where two long descriptions first differ, the line of each; empty when they are the same.
std::string firstDifference(const std::string& got, const std::string& expected) {
    if (got == expected) return {};
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    const std::size_t from = got.rfind('\n', at) == std::string::npos ? 0 : got.rfind('\n', at);
    return "got [" + got.substr(from, 200) + "] expected [" + expected.substr(from, 200) + "]";
}

// One row of PayrollRows::kColumns in the binary forms the server sends.
class BinaryRow {
  public:
    explicit BinaryRow(const Shift& s) {
        put(0, bigEndian(static_cast<std::uint64_t>(s.record), 8));
        put(1, s.name);
        if (!s.date.empty()) {
            // Days from 2000-01-01, which is day 10957 from 1970-01-01.
            put(2, bigEndian(static_cast<std::uint32_t>(s.date.dayNumber() - 10957), 4));
        }
        put(3, s.start);
        put(4, s.end);
        put(5, std::string(1, s.done ? '\1' : '\0'));
        // Hours of 0 to 99.99 at scale 2: base-10000 digits, the whole hours then the cents.
        const auto units = static_cast<std::uint32_t>(s.hours.units());
        std::string n = bigEndian(2, 2) + bigEndian(0, 2) + bigEndian(0, 2) + bigEndian(2, 2);
        n += bigEndian(units / 100, 2) + bigEndian(units % 100 * 100, 2);
        put(6, n);
    }
    const pgcopy::Field* fields() {
        for (int c = 0; c < PayrollRows::kColumnCount; ++c) {
            fields_[c] = present_[c] ? pgcopy::Field{bytes_[c].data(),
                                                     static_cast<std::int32_t>(bytes_[c].size())}
                                     : pgcopy::Field{};
        }
        return fields_;
    }

  private:
    static std::string bigEndian(std::uint64_t v, int size) {
        std::string out(static_cast<std::size_t>(size), '\0');
        for (int b = size - 1; b >= 0; --b, v >>= 8) out[static_cast<std::size_t>(b)] = char(v);
        return out;
    }
    void put(int column, std::string bytes) {
        bytes_[column] = std::move(bytes);
        present_[column] = true;
    }
    std::string bytes_[PayrollRows::kColumnCount];
    bool present_[PayrollRows::kColumnCount] = {};
    pgcopy::Field fields_[PayrollRows::kColumnCount];
};

// Tens of thousands of names and of dates, which do not fit one 32-bit rank together, and a
// few names over dates nine thousand years apart: each shift is ranked as it would be with
// few of either. Ties of name and date, a second part of lower record numbers than the
// first, and times the packed form does not hold give the table sort's order all the same.
TEST(PayrollRowsTest, ManyNamesAndDatesOrFarApartDatesSortAsTheTableSortDoes) {
    struct Case {
        const char* what;
        int shifts, names, days, dayStep;
    };
    for (const Case& c : {Case{"86,000 names and 86,000 dates", 100000, 1000000, 1000000, 3},
                          Case{"2,000 names, 40 dates 250 years apart", 20000, 2000, 40, 91250}}) {
        SCOPED_TRACE(c.what);
        std::vector<Shift> live;
        unsigned seed = 11;
        for (int k = 0; k < c.shifts; ++k) {
            seed = seed * 1103515245u + 12345u;
            Shift s;
            // The second half of the stream holds the lower record numbers.
            s.record = k < c.shifts / 2 ? c.shifts + k : k;
            if (k % 10 == 9) {
                s.name = live.back().name;  // a tie of name and date with the shift before
                s.date = live.back().date;
            } else {
                s.name = "Name " + std::to_string(seed % static_cast<unsigned>(c.names));
                seed = seed * 1103515245u + 12345u;
                const auto day = static_cast<int>((seed >> 8) % static_cast<unsigned>(c.days));
                s.date =
                    (seed >> 4) % 23 == 0 ? Date{} : Date::fromDayNumber(-719000 + day * c.dayStep);
            }
            s.start = k % 97 == 0 ? "9:05" : "08:00:00";
            s.end = k % 89 == 0 ? "" : "16:30:00";
            s.done = k % 5 != 0;
            const unsigned cents = seed % 10000;
            s.hours =
                Decimal::parseLoose(std::to_string(cents / 100) + "." +
                                    std::to_string(cents % 100 / 10) + std::to_string(cents % 10));
            live.push_back(s);
        }
        // The table holds its shifts in record-number order.
        std::vector<Shift> table = live;
        std::sort(table.begin(), table.end(),
                  [](const Shift& a, const Shift& b) { return a.record < b.record; });
        const std::string expected = describe(tableSortOf(table));
        for (const std::size_t partCount : {1u, 2u}) {
            SCOPED_TRACE(partCount);
            std::vector<PayrollRows> parts(partCount);
            for (std::size_t k = 0; k < live.size(); ++k) {
                BinaryRow row(live[k]);
                parts[k * partCount / live.size()].add(row.fields());
            }
            PayrollSource source;
            sortPayrollRows(parts, 30, source.shifts, source.runs, source.runNames);
            EXPECT_EQ(firstDifference(describe(source), expected), "");
        }
    }
}

// Names that differ in trailing blanks only, by a control byte, in accents or past 30 bytes;
// many ties of name and date; shifts marked deleted, without a date, open, of 0 hours; and rows
// the server moved by updating them, so they no longer come in record order. Read on one
// connection, in two halves on two, in two halves when no second connection can be had, and
// by a reader the server refuses a snapshot to share, the list's shifts are the table sort's
// and its employees every employee record in record order.
TEST_F(PgPayrollTest, ShiftsComeInTheTableSortsOrderOnOneConnectionOrTwo) {
    const std::vector<std::string> names = {
        "Ann",        "Ann ", "Ann\t",       "Anne",
        "Émile Côté", "bert", "Zoë Ouellet", "A name longer than the thirty bytes of the field"};
    const Connection c = connect(db_);
    {
        FixedClock clock(kMorning);
        PgStore store(db_, clock);
        ASSERT_TRUE(store.load(StoreContents{}, true).ok());  // makes the tables
    }
    std::vector<Shift> all;
    unsigned seed = 7;
    for (int record = 1; record <= 6000; ++record) {
        seed = seed * 1103515245u + 12345u;
        Shift s;
        s.record = record;
        s.name = names[(seed >> 16) % names.size()];
        // Few dates: names and dates tie often.
        s.date =
            (seed >> 8) % 17 == 0 ? Date{} : Date{2024, 3, 1 + static_cast<int>((seed >> 4) % 4)};
        s.start = "0" + std::to_string((seed >> 3) % 10) + ":00:00";
        const bool open = (seed >> 12) % 29 == 0;
        s.end = open ? "" : "1" + std::to_string((seed >> 5) % 10) + ":30:00";
        s.done = !open && (seed >> 14) % 11 != 0;
        s.hours = (seed >> 6) % 13 == 0 ? Decimal(0, 2) : Decimal(100 + (seed >> 9) % 900, 2);
        s.deleted = (seed >> 18) % 19 == 0;
        all.push_back(s);
    }
    // One open shift per name, as the database allows: the earlier ones are marked done.
    std::map<std::string, std::size_t> openOf;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!isOpenShift(all[i])) continue;
        if (const auto earlier = openOf.find(all[i].name); earlier != openOf.end())
            all[earlier->second].done = true;
        openOf[all[i].name] = i;
    }
    std::ostringstream rows;
    for (const Shift& s : all) {
        std::string name;
        for (const char ch : s.name) name += ch == '\t' ? std::string("\\t") : std::string(1, ch);
        rows << s.record << "\t" << name << "\t" << (s.date.empty() ? "\\N" : isoDate(s.date))
             << "\t" << s.start << "\t" << s.end << "\t" << (s.done ? "t" : "f") << "\t"
             << s.hours.trimmedText() << "\t" << (s.deleted ? "t" : "f") << "\n";
    }
    {
        std::unique_ptr<PGresult, decltype(&PQclear)> r(
            PQexec(c.get(),
                   "COPY shifts (recno, name, shiftdate, start, \"end\", done, hours,"
                   " deleted) FROM STDIN"),
            &PQclear);
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COPY_IN) << PQerrorMessage(c.get());
        const std::string data = rows.str();
        ASSERT_EQ(PQputCopyData(c.get(), data.data(), static_cast<int>(data.size())), 1);
        ASSERT_EQ(PQputCopyEnd(c.get(), nullptr), 1);
        while (PGresult* rest = PQgetResult(c.get())) {
            EXPECT_EQ(PQresultStatus(rest), PGRES_COMMAND_OK) << PQerrorMessage(c.get());
            PQclear(rest);
        }
    }
    run(c.get(),
        "INSERT INTO employees (recno, name, address, city, province, postal, country, phone1,"
        " phone2, email, payrate, deleted) VALUES"
        " (3, 'bert', '', '', '', '', '', '', '', '', 0.01, false),"
        " (1, 'Ann', '', '', '', '', '', '', '', '', 12.50, false),"
        " (2, 'Émile Côté', '', '', '', '', '', '', '', '', 20, true)");
    const std::string expectedEmployees = "1 [Ann] 1250/2\n2 [Émile Côté] 2000/2\n3 [bert] 1/2\n";
    // Updated rows are written anew elsewhere in the table.
    run(c.get(), "UPDATE shifts SET start = start WHERE recno % 5 = 0 OR recno < 40");
    run(c.get(), "UPDATE shifts SET done = done WHERE recno % 7 = 0");

    std::vector<Shift> live;
    for (const Shift& s : all)
        if (!s.deleted) live.push_back(s);
    const std::string expected = describe(tableSortOf(live));
    // "Ann" and "Ann " are one name to the sort: one run, named as its first shift is.
    const auto runs = [&](const std::string& of) {
        int n = 0;
        for (std::size_t at = 0; (at = expected.find(of, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    ASSERT_EQ(runs("run [Ann] ") + runs("run [Ann ] "), 1);
    ASSERT_EQ(runs("run [Ann\t] "), 1);

    // A clerk who may hold one connection at a time (superusers have no such limit).
    const std::string clerk = "clerk_" + db_.substr(db_.rfind('=') + 1);
    run(c.get(), "CREATE ROLE " + clerk + " LOGIN CONNECTION LIMIT 1");
    run(c.get(), "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + clerk);
    // A reader who may not export a snapshot, so no second connection can share its moment.
    const std::string reader = "reader_" + db_.substr(db_.rfind('=') + 1);
    run(c.get(), "CREATE ROLE " + reader + " LOGIN");
    run(c.get(), "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader);
    run(c.get(), "REVOKE EXECUTE ON FUNCTION pg_export_snapshot() FROM PUBLIC");
    run(c.get(), "GRANT EXECUTE ON FUNCTION pg_export_snapshot() TO " + clerk);
    {
        const Connection r = connect(db_ + " user=" + reader);
        std::unique_ptr<PGresult, decltype(&PQclear)> may(
            PQexec(r.get(), "SELECT has_function_privilege('pg_export_snapshot()', 'EXECUTE')"),
            &PQclear);
        ASSERT_EQ(PQntuples(may.get()), 1) << PQerrorMessage(r.get());
        ASSERT_STREQ(PQgetvalue(may.get(), 0, 0), "f");
    }
    struct Reading {
        const char* what;
        std::int64_t twoPartsFrom;
        std::string connection;
    };
    for (const Reading& reading :
         {Reading{"one connection", 1 << 30, db_}, Reading{"two connections", 0, db_},
          Reading{"two halves, no second connection", 0, db_ + " user=" + clerk},
          Reading{"two halves asked, the snapshot refused", 0, db_ + " user=" + reader}}) {
        SCOPED_TRACE(reading.what);
        FixedClock clock(kMorning);
        PgStore store(reading.connection, clock);
        store.readPayrollInTwoFrom(reading.twoPartsFrom);
        const Outcome<PayrollSource> source = store.payrollSource({});
        ASSERT_TRUE(source.ok()) << source.refusal().message;
        EXPECT_EQ(describe(source.value()), expected);
        std::string employees;
        for (const PayrollEmployee& m : source.value().employees) {
            employees += std::to_string(m.record) + " [" + std::string(m.name) + "] " +
                         std::to_string(m.payRate.units()) + "/" +
                         std::to_string(m.payRate.decimals()) + "\n";
        }
        EXPECT_EQ(employees, expectedEmployees);
    }
}

}  // namespace
}  // namespace qtc
