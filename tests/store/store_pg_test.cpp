// The store's operations on both backends (the folder's tables and a PostgreSQL database on a
// server of the test's own), then what only the database must stand: two doors at once, a
// server that goes away, and the copy of a folder into the database and back.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "payroll/payroll_list.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/dbf_store.h"
#include "store/door_rules.h"
#include "store/employee_names.h"
#include "store/name_fold.h"
#include "store/postgres/pg_store.h"
#include "store/shift_rules.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

using test::PgServer;
using test::TempDir;

// One server for all the tests of this process, started when first needed.
PgServer& server() {
    // The static inside the function is built at the first call, so a run that picks only folder
    // tests starts no server. All later calls share that one server, which is why each test takes
    // a database of its own from it.
    static PgServer s;
    return s;
}

// Names and times stand in brackets so that a blank at either end shows in a failed comparison. A
// shift without a date prints "-" and isoDate is not called for it. "open" here means just that
// DONE is not true: a shift with an end time but no DONE also prints as open.
std::string describe(const Shift& s) {
    std::ostringstream out;
    out << s.record << " [" << s.name << "] " << (s.date.empty() ? "-" : isoDate(s.date)) << " ["
        << s.start << "] [" << s.end << "] " << (s.done ? "done" : "open") << " "
        << s.hours.trimmedText() << (s.deleted ? " deleted" : "");
    return out.str();
}

// Everything a store holds as lines of text, so a difference shows as a readable diff.
std::string describe(const StoreContents& c) {
    // The order is fixed: employees, shifts, periods, audit, PINs, and within each the order the
    // store gave. Two equal texts therefore mean equal order as well as equal values. A period
    // that holds no shift adds no line.
    std::ostringstream out;
    for (const Employee& e : c.employees) {
        out << "employee " << e.record << " [" << e.name << "|" << e.address << "|" << e.city << "|"
            << e.province << "|" << e.postal << "|" << e.country << "|" << e.phone1 << "|"
            << e.phone2 << "|" << e.email << "] " << e.payRate.trimmedText()
            << (e.deleted ? " deleted" : "") << "\n";
    }
    for (const Shift& s : c.shifts) out << "shift " << describe(s) << "\n";
    for (const auto& [name, shifts] : c.periods) {
        for (const Shift& s : shifts) out << "period " << name << " " << describe(s) << "\n";
    }
    for (const AuditEntry& a : c.audit) {
        out << "audit " << a.when << " | " << a.command << " | " << a.table << " | " << a.record
            << " | " << a.field << " | " << a.oldValue << " | " << a.newValue << "\n";
    }
    // The lock time is optional, and "-" stands for a name that is not locked. The count of wrong
    // PINs is printed next to it, so a copy that drops either one differs in the text.
    for (const auto& [name, pin] : c.pins) {
        out << "pin [" << name << "] " << pin.hash << " " << pin.failures << " "
            << (pin.lockedAt ? pinTimeText(*pin.lockedAt) : "-") << "\n";
    }
    return out.str();
}

// The accented city takes text outside ASCII through the store in the tests that use these
// records, and it explains the CITY lines some of them expect in the audit trail. Fields not set
// here stay empty.
Employee employee(std::int64_t record, const std::string& name, Decimal rate,
                  bool deleted = false) {
    Employee e;
    e.record = record;
    e.name = name;
    e.city = "Québec";
    e.payRate = rate;
    e.deleted = deleted;
    return e;
}

// A Decimal is given as its digits and its number of decimals, so Decimal(800, 2) is 8.00 hours.
// An open shift is written with an empty end, done false and zero hours; the deleted mark is
// separate from all of these.
Shift shift(std::int64_t record, const std::string& name, Date date, const std::string& start,
            const std::string& end, bool done, Decimal hours, bool deleted = false) {
    return Shift{record, name, date, start, end, done, hours, deleted};
}

// Three employees and nothing else.
StoreContents staff() {
    // The records are numbered from 1 without gaps and the audit trail is empty, so tests can
    // expect the next employee to be record 4 and count audit entries from zero on a fresh
    // database.
    StoreContents c;
    c.employees = {employee(1, "Alice Martin", Decimal(1875, 2)),
                   employee(2, "Bob Okafor", Decimal(1650, 2)),
                   employee(3, "Chloé Tremblay", Decimal(2200, 2))};
    return c;
}

// The fixtures' clocks start at this moment, and the tests also pass it as the start time of
// shifts. For the checks on corrections it is "now": a shift that starts at 08:00 on this day
// passes, one at 08:01 does not.
constexpr DateTime kMorning{2024, 3, 5, 8, 0, 0};

// Closes every shift at 16:20:00 after 500 minutes.
ShiftClosing closeAfter500(const Shift&, const StoreLimits&) { return {"16:20:00", 500}; }

enum class Backend { Folder, Database };

// GoogleTest finds this by the namespace of its argument and uses it to print the parameter in
// failure messages. It has to stay in the same namespace as Backend, otherwise the value is
// printed in the library's own default form.
void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::Folder ? "Folder" : "Database"); }

// A store of the backend under test holding `staff()`, in a fresh folder or database.
class StoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test goes on with a null
    // store_ or without its staff. The folder's store works in the current directory, as the plain
    // file names in storedNow show, so the temporary folder has to be in place before it.
    void SetUp() override {
        if (GetParam() == Backend::Folder) {
            store_ = std::make_unique<DbfStore>(engine_);
        } else {
            ASSERT_TRUE(server().running()) << server().failure();
            // A new database for each test means that no record numbers or audit entries of an
            // earlier test are left in it. An empty name is how the server helper reports that it
            // could not make one.
            const std::string db = server().newDatabase();
            ASSERT_FALSE(db.empty()) << server().failure();
            store_ = std::make_unique<PgStore>(db, clock_);
        }
        // The second argument allows the load to replace what is stored. The tests below load
        // again over this staff in the same way when they need other records.
        const Outcome<bool> loaded = store_->load(staff(), true);
        ASSERT_TRUE(loaded.ok()) << loaded.refusal().message;
    }

    // What is stored, looked at while a command of the store may hold its tables: the tables'
    // bytes on disk, or what another transaction of the database sees.
    std::string storedNow() {
        // The files are read directly and not through store_, because a command may be in the
        // middle of its work and closing or reopening its tables would disturb what is being
        // looked at. The two files are those a rename with moved shifts changes. On the database a
        // refusal comes back as its text, so the caller's comparison fails with the reason in it.
        if (GetParam() == Backend::Folder)
            return test::readFile("employee.dbf") + test::readFile("shiftrecord.dbf");
        Outcome<StoreContents> c = store_->contents();
        return c.ok() ? describe(c.value()) : c.refusal().message;
    }

    // This returns a value, so it can use only the non-fatal EXPECT; ASSERT needs a function that
    // returns void. After a refusal the caller gets empty contents, and tests that index into the
    // records check the size first or use at().
    StoreContents held() {
        // Whatever a command of the folder's tables may still hold is given back first.
        engine_.closeAll();
        Outcome<StoreContents> c = store_->contents();
        EXPECT_TRUE(c.ok()) << c.refusal().message;
        return c.ok() ? c.value() : StoreContents{};
    }

    // What the next start would find left part done (nothing, after commands that ended).
    std::string leftPartDone() {
        // An empty string is the answer for "nothing was left". A refusal is returned as its own
        // text, so a caller that compares with the empty string fails on it too and shows why.
        engine_.closeAll();
        const Outcome<std::string> found = store_->finishInterruptedWork();
        return found.ok() ? found.value() : found.refusal().message;
    }

    // The order of these members matters. The engine is given the clock and the failure handler,
    // and the store is given the engine, so each is declared after what it uses and destroyed
    // before it. The folder comes first and so goes last, after the tables in it are closed.
    TempDir dir_;
    FixedClock clock_{kMorning};
    ThrowingFailureHandler failures_;
    Engine engine_{clock_, failures_};
    std::unique_ptr<TimeClockStore> store_;
};

TEST_P(StoreTest, StartThenEndStoresTheShiftAndItsAuditEntries) {
    const Outcome<Shift> started = store_->startShift("Alice Martin", kMorning);
    ASSERT_TRUE(started.ok()) << started.refusal().message;
    EXPECT_EQ(describe(started.value()), "1 [Alice Martin] 2024-03-05 [08:00:00] [] open 0.00");

    // The end time of the shift comes from the callback, while the time written in the audit
    // entries comes from this clock. Without moving it, the END SHIFT entries would still carry
    // 08:00:00.
    clock_.set({2024, 3, 5, 16, 20, 0});
    // These catch what the store hands to the callback: the shift as it was before the end, and
    // the limits of the hours field. The callback then answers through closeAfter500, so the
    // closing is the same as in the other tests.
    Shift seen;
    StoreLimits seenLimits;
    const Outcome<int> ended =
        store_->endShifts("Alice Martin", [&](const Shift& open, const StoreLimits& limits) {
            seen = open;
            seenLimits = limits;
            return closeAfter500(open, limits);
        });
    ASSERT_TRUE(ended.ok()) << ended.refusal().message;
    EXPECT_EQ(ended.value(), 1);
    EXPECT_EQ(describe(seen), "1 [Alice Martin] 2024-03-05 [08:00:00] [] open 0.00");
    // Five characters with two decimals, the point counted among them, hold at most 99.99 hours.
    // Both backends must report the same limits, since the callback uses them to tell whether the
    // worked time fits.
    EXPECT_EQ(seenLimits.hoursWidth, 5);
    EXPECT_EQ(seenLimits.hoursDecimals, 2);

    const StoreContents c = held();
    ASSERT_EQ(c.shifts.size(), 1u);
    // 500 minutes are 8.333... hours, rounded once to 8.33.
    EXPECT_EQ(describe(c.shifts[0]), "1 [Alice Martin] 2024-03-05 [08:00:00] [16:20:00] done 8.33");
    // The time is part of each line here, unlike in the later trail checks, to show which clock
    // reading each command used. A start writes four entries, since its empty END and HOURS give
    // none, and an end writes three. The old HOURS is empty here although the started shift reads
    // as 0.00.
    std::string trail;
    for (const AuditEntry& a : c.audit) {
        trail += a.when + " | " + a.command + " | " + a.table + " | " + std::to_string(a.record) +
                 " | " + a.field + " | " + a.oldValue + " | " + a.newValue + "\n";
    }
    EXPECT_EQ(
        trail,
        "2024-03-05 08:00:00 | START SHIFT | shiftrecord.dbf | 1 | NAME |  | Alice Martin\n"
        "2024-03-05 08:00:00 | START SHIFT | shiftrecord.dbf | 1 | SHIFTDATE |  | 2024-03-05\n"
        "2024-03-05 08:00:00 | START SHIFT | shiftrecord.dbf | 1 | START |  | 08:00:00\n"
        "2024-03-05 08:00:00 | START SHIFT | shiftrecord.dbf | 1 | DONE |  | F\n"
        "2024-03-05 16:20:00 | END SHIFT | shiftrecord.dbf | 1 | END |  | 16:20:00\n"
        "2024-03-05 16:20:00 | END SHIFT | shiftrecord.dbf | 1 | DONE | F | T\n"
        "2024-03-05 16:20:00 | END SHIFT | shiftrecord.dbf | 1 | HOURS |  | 8.33\n");
}

TEST_P(StoreTest, AddShiftAsksThenStoresAClosedShiftAndRefusesAnOverlap) {
    ASSERT_TRUE(store_->startShift("Alice Martin", kMorning).ok());  // open since 08:00
    // Returns the outcome together with the hours the question showed. The text stays empty when
    // the store refused before asking, so one call shows both the answer and whether the person
    // was bothered with a question at all.
    const auto add = [&](const char* name, Date date, const char* start, Date endDate,
                         const char* end, std::int64_t minutes, bool yes) {
        // The shift is passed without DONE; the store closes it itself, as the "done" in the
        // stored record below shows. The end date is a separate argument because a shift holds
        // only the date it started on.
        Shift s;
        s.name = name;
        s.date = date;
        s.start = start;
        s.end = end;
        std::string asked;
        const Outcome<Shift> added =
            store_->addClosedShift(s, endDate, minutes, [&](const Decimal& hours) {
                asked = hours.trimmedText();
                return yes;
            });
        return std::make_pair(added, asked);
    };
    // From 22:00 to 08:30 the next day is 120 + 510 = 630 minutes. The last half hour falls after
    // the 08:00 start of the open shift, and an open shift counts as running from its start.
    const Date day4{2024, 3, 4}, day5{2024, 3, 5};
    // A night shift into the open shift's morning overlaps it; asked nothing.
    auto [overlap, notAsked] = add("Alice Martin", day4, "22:00:00", day5, "08:30:00", 630, true);
    ASSERT_FALSE(overlap.ok());
    EXPECT_EQ(overlap.refusal().message,
              "This shift overlaps the open shift of \"Alice Martin\" that started on 03/05/24 at "
              "08:00:00.\nNo shift was added.");
    EXPECT_EQ(notAsked, "");
    // No keeps everything as it was.
    auto [declined, asked] = add("Bob Okafor", day4, "22:00:00", day5, "06:30:00", 510, false);
    // 510 minutes are 8.50 hours, the figure the question shows. The refusal has its own kind,
    // Declined, so that a caller can tell a person's No from a rule of the store.
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.refusal().kind, RefusalKind::Declined);
    EXPECT_EQ(asked, "8.50");
    EXPECT_EQ(held().shifts.size(), 1u);
    // Yes stores it closed, with its audit entries.
    auto [added, askedAgain] = add("Bob Okafor", day4, "22:00:00", day5, "06:30:00", 510, true);
    // The new shift is record 2, right after the one open shift: neither the refused addition nor
    // the declined one used up a number.
    ASSERT_TRUE(added.ok()) << added.refusal().message;
    EXPECT_EQ(describe(added.value()), "2 [Bob Okafor] 2024-03-04 [22:00:00] [06:30:00] done 8.50");
    const StoreContents c = held();
    ASSERT_EQ(c.shifts.size(), 2u);
    EXPECT_EQ(describe(c.shifts[1]), "2 [Bob Okafor] 2024-03-04 [22:00:00] [06:30:00] done 8.50");
    // Comparing the whole command leaves out entries that merely begin with these words, such as
    // the ADD SHIFT BEGUN and ADD SHIFT ENDED records of the folder's trail, so the same text can
    // be expected of both backends.
    std::string trail;
    for (const AuditEntry& a : c.audit) {
        if (a.command == "ADD SHIFT") trail += a.field + "=" + a.newValue + " ";
    }
    EXPECT_EQ(trail,
              "NAME=Bob Okafor SHIFTDATE=2024-03-04 START=22:00:00 END=06:30:00 DONE=T "
              "HOURS=8.50 ");
    // The same shift again overlaps the one just stored.
    auto [again, notAskedAgain] = add("Bob Okafor", day4, "23:00:00", day4, "23:30:00", 30, true);
    // 23:00 to 23:30 lies wholly inside the stored shift from 22:00 to 06:30. That record has an
    // end earlier than its start, so the check has to read the end as the next day; compared as
    // plain times the two would not meet.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.refusal().message,
              "This shift overlaps the shift of \"Bob Okafor\" on 03/04/24 from 22:00:00 to "
              "06:30:00.\nNo shift was added.");
    EXPECT_EQ(leftPartDone(), "");
}

TEST_P(StoreTest, NamesMatchOnceTrailingBlanksAreRemovedAndTooLongWorkedTimeStoresZero) {
    // The three blanks at the end are dropped before the name is looked up and stored, so the
    // later END SHIFT under the bare name finds the shift.
    ASSERT_TRUE(store_->startShift("Chloé Tremblay   ", kMorning).ok());
    ASSERT_TRUE(store_->startShift("Bob Okafor", kMorning).ok());
    const Outcome<int> ended =
        store_->endShifts("Chloé Tremblay", [](const Shift&, const StoreLimits&) {
            // No minutes means that the worked time does not fit the hours field. The shift must
            // still be closed with its end time, and its hours are stored as 0.00 so that no cut
            // or wrong figure gets in.
            return ShiftClosing{"07:59:00", std::nullopt};
        });
    ASSERT_TRUE(ended.ok()) << ended.refusal().message;
    const StoreContents c = held();
    ASSERT_EQ(c.shifts.size(), 2u);
    EXPECT_EQ(describe(c.shifts[0]),
              "1 [Chloé Tremblay] 2024-03-05 [08:00:00] [07:59:00] done 0.00");
    // The other employee's shift stays open, which shows that END SHIFT closes by name and not all
    // that is open.
    EXPECT_EQ(describe(c.shifts[1]), "2 [Bob Okafor] 2024-03-05 [08:00:00] [] open 0.00");
}

// A refused command and the refusal it must give; nothing may be stored by it.
struct RefusalCase {
    // One row of the table in the test below. The command is a function on the interface of the
    // store, so the same rows run against both backends, and the text in `what` names the row when
    // it fails.
    const char* what;
    std::function<Refusal(TimeClockStore&)> command;
    Refusal expected;
};

// A command that was accepted gives a default Refusal with an empty message. It then fails the
// comparison with the expected text instead of asking a successful outcome for a refusal it does
// not have.
Refusal refusalOf(const Outcome<Shift>& o) { return o.ok() ? Refusal{} : o.refusal(); }
Refusal refusalOf(const Outcome<int>& o) { return o.ok() ? Refusal{} : o.refusal(); }

TEST_P(StoreTest, RefusalsLeaveTheStoreAsItWas) {
    // One shift is left open so that the second start below has something to run into, and so that
    // the closing comparison covers a shift as well as the employees.
    ASSERT_TRUE(store_->startShift("Alice Martin", kMorning).ok());
    const std::string before = describe(held());
    // The name field holds 30 characters, so 31 is the shortest entry that is too long. It has to
    // outlive the table below, whose functions refer to it.
    const std::string tooLong(31, 'x');
    // Expected refusals are built with the door rules' own functions, so a row checks which rule
    // answered and with which values. The name is quoted as it was typed, with the trailing blank
    // of the second start. A blank in front is part of the name and matches nobody, while one at
    // the end is ignored.
    const std::vector<RefusalCase> cases = {
        {"second start",
         [](TimeClockStore& s) { return refusalOf(s.startShift("Alice Martin ", kMorning)); },
         shiftStillOpen("Alice Martin ", Date{2024, 3, 5}, "08:00:00")},
        {"unknown name",
         [](TimeClockStore& s) { return refusalOf(s.startShift("Alice", kMorning)); },
         noEmployeeNamed("Alice")},
        {"leading blank",
         [](TimeClockStore& s) { return refusalOf(s.startShift(" Bob Okafor", kMorning)); },
         noEmployeeNamed(" Bob Okafor")},
        {"no name", [](TimeClockStore& s) { return refusalOf(s.startShift("   ", kMorning)); },
         *startEntryRefusal("   ", 30, 30)},
        {"too long to start",
         [&](TimeClockStore& s) { return refusalOf(s.startShift(tooLong, kMorning)); },
         *startEntryRefusal(tooLong, 30, 30)},
        {"control character",
         [](TimeClockStore& s) { return refusalOf(s.startShift("Bob\tOkafor", kMorning)); },
         *startEntryRefusal("Bob\tOkafor", 30, 30)},
        {"end with none open",
         [](TimeClockStore& s) { return refusalOf(s.endShifts("Bob Okafor", closeAfter500)); },
         noOpenShiftUnder("Bob Okafor")},
        {"end of nobody",
         [](TimeClockStore& s) { return refusalOf(s.endShifts("Nobody", closeAfter500)); },
         noOpenShiftUnder("Nobody")},
        {"too long to end",
         [&](TimeClockStore& s) { return refusalOf(s.endShifts(tooLong, closeAfter500)); },
         *endEntryRefusal(tooLong, 30)},
    };
    // The rows run one after another on the same store without loading it again. That works
    // because a refused command stores nothing, and the one comparison after the loop covers them
    // all, audit trail included.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Refusal r = c.command(*store_);
        EXPECT_EQ(r.kind, RefusalKind::Refused);
        EXPECT_EQ(r.message, c.expected.message);
    }
    EXPECT_EQ(describe(held()), before);
}

TEST_P(StoreTest, EmployeeNamesLeaveOutDeletedBlankAndRepeatedNames) {
    // Record 4 is marked deleted, record 5 has a blank name and record 6 repeats record 2. None of
    // the three may add a line to the names offered, and the order stays that of the records.
    StoreContents c = staff();
    c.employees.push_back(employee(4, "Dora Gone", Decimal(0, 2), true));
    c.employees.push_back(employee(5, "", Decimal(0, 2)));
    c.employees.push_back(employee(6, "Bob Okafor", Decimal(0, 2)));
    ASSERT_TRUE(store_->load(c, true).ok());
    EXPECT_EQ(store_->employeeNames(),
              (std::vector<std::string>{"Alice Martin", "Bob Okafor", "Chloé Tremblay"}));
}

// The names offered at the door, in record order with each name once where it first stands,
// from tables with the name at every place: repeats far apart, trailing blanks, names that
// differ only in accents or capitals, a name that fills its field, deleted and blank records,
// an empty table, and enough names that a mistake in looking them up would show.
TEST_P(StoreTest, EmployeeNamesGiveEachNameOnceWhereItFirstStands) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> stored;  // name, marked deleted
        std::vector<std::string> offered;
    };
    // Thirty characters leave no blank at the end of the field, so reading the name cannot depend
    // on finding a blank after it.
    const std::string full(30, 'W');
    // Names are compared exactly after the trailing blanks are removed, so spellings that differ
    // in accents or capitals stay three names. A deleted record does not use up its name: a later
    // live record with the same name is still offered. A table with nothing to offer gives an
    // empty list.
    std::vector<Case> cases = {
        {"repeats far apart",
         {{"Bob Okafor", false},
          {"Ann Lee", false},
          {"Bob Okafor", false},
          {"Cy Roy", false},
          {"Ann Lee", false},
          {"Bob Okafor", false}},
         {"Bob Okafor", "Ann Lee", "Cy Roy"}},
        {"trailing blanks",
         {{"Ann Lee", false}, {"Ann Lee   ", false}, {"Zoë Ångström  ", false}},
         {"Ann Lee", "Zoë Ångström"}},
        {"accents and capitals",
         {{"Zoë Ångström", false}, {"Zoe Angstrom", false}, {"ZOË ÅNGSTRÖM", false}},
         {"Zoë Ångström", "Zoe Angstrom", "ZOË ÅNGSTRÖM"}},
        {"a name filling its field", {{full, false}, {full, false}}, {full}},
        {"a deleted first one", {{"Ann Lee", true}, {"Ann Lee", false}}, {"Ann Lee"}},
        {"deleted and blank only", {{"Dora Gone", true}, {"   ", false}}, {}},
        {"no employee", {}, {}},
    };
    // Three thousand names, each of the first thousand given three times in turn.
    Case many{"many", {}, {}};
    // Equal names stand a thousand records apart, so comparing with the neighbouring record would
    // not find the repeats. The expected list is filled in the first round alone: 3,000 records
    // stored, 1,000 names offered.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "Émile Roy " + std::to_string(i);
            many.stored.emplace_back(name, false);
            if (round == 0) many.offered.push_back(name);
        }
    }
    cases.push_back(many);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreContents contents;
        // Record numbers are given from 1 in the order of the list, so the order in which the
        // names are expected is the order of the records.
        std::int64_t record = 0;
        for (const auto& [name, deleted] : c.stored)
            contents.employees.push_back(employee(++record, name, Decimal(0, 2), deleted));
        // Each case replaces the records of the one before, and the case without employees
        // replaces them with an empty table. The result is asserted, since a refused load would
        // leave the last case's names to be compared.
        const Outcome<bool> loaded = store_->load(contents, true);
        ASSERT_TRUE(loaded.ok()) << loaded.refusal().message;
        EXPECT_EQ(store_->employeeNames(), c.offered);
    }
}

// Names kept in order once each, however far the table of names must grow past the number
// expected.
TEST(DistinctNamesTest, KeepsTheFirstOfEachNameWhenMoreComeThanExpected) {
    // The number is just a hint for the size of the table. With 0 and 1 it has to grow many times
    // before it holds 1,701 names; with 5,000 there is room for them all from the start. The
    // result must be the same.
    for (const std::size_t expected : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
        SCOPED_TRACE(expected);
        DistinctNames distinct(expected);
        std::vector<std::string> want;
        for (int i = 0; i < 3000; ++i) {
            // The first 1,700 names are new and the other 1,300 repeat N0 to N1299, so the repeats
            // come after the table has grown and the earlier names have to be found again.
            const std::string name = "N" + std::to_string(i % 1700);
            distinct.add(name);
            if (i < 1700) want.push_back(name);
        }
        // An empty name is kept like any other here. Leaving out blank names is therefore a matter
        // for the code that adds them, as employeeNames must do.
        distinct.add("");
        want.push_back("");
        EXPECT_EQ(distinct.take(), want);
        // Taking the names hands them over: a second call finds nothing left.
        EXPECT_EQ(distinct.take(), std::vector<std::string>{});
    }
}

// The name asked about at the door comes from the store's employees, on either backend.
TEST_P(StoreTest, TheNameMeantIsTheOneEmployeeThatFoldsEqual) {
    // An answer is given just when folding accents and capitals finds an employee whose name
    // differs from the entry. An exact name needs no question and gives nothing, and so does an
    // entry that matches nobody, even the first word of a name not on the staff.
    EXPECT_EQ(nameMeant(*store_, "CHLOE tremblay"), std::optional<std::string>("Chloé Tremblay"));
    EXPECT_EQ(nameMeant(*store_, "Chloé Tremblay"), std::nullopt);
    EXPECT_EQ(nameMeant(*store_, "Dora"), std::nullopt);
    // What is stored still matches exactly: the folded entry is refused as before.
    EXPECT_FALSE(store_->startShift("chloe tremblay", kMorning).ok());
    EXPECT_TRUE(store_->startShift("Chloé Tremblay", kMorning).ok());
}

// Everything the copy between stores must keep: deleted marks, open and closed shifts, a
// shift without a date, archived periods in order, the audit trail.
StoreContents everything() {
    // The values sit at the edges of what the fields hold: a negative rate of -0.05, hours of
    // 99.98 where 99.99 is the most, a name with a blank in front, and a deleted shift that has no
    // date. A copy that trims, rounds or repairs anything shows a difference.
    StoreContents c = staff();
    c.employees.push_back(employee(4, "Dora Gone", Decimal(-5, 2), true));
    c.employees[0].address = "12 Rue du Quai";
    c.employees[0].email = "alice@example.com";
    c.shifts = {
        shift(1, "Alice Martin", Date{2024, 3, 4}, "08:00:00", "16:00:00", true, Decimal(800, 2)),
        shift(2, "Bob Okafor", Date{2024, 3, 4}, "09:15:00", "", false, Decimal(0, 2)),
        shift(3, "Alice Martin", Date{}, "07:00:00", "07:30:00", true, Decimal(50, 2), true),
        shift(4, " Chloé Tremblay", Date{2024, 3, 5}, "23:00:00", "06:59:00", true,
              Decimal(9998, 2))};
    // Each period numbers its shifts from 1 on its own, apart from the shift table. An archive can
    // hold deleted and open shifts too, so both kinds are here and must come back unchanged.
    c.periods = {
        {"shiftrecord_20240101_120000.dbf",
         {shift(1, "Alice Martin", Date{2023, 12, 30}, "08:00:00", "12:00:00", true,
                Decimal(400, 2))}},
        {"shiftrecord_20240201_120000.dbf",
         {shift(1, "Bob Okafor", Date{2024, 1, 31}, "08:00:00", "08:01:00", true, Decimal(2, 2),
                true),
          shift(2, "Bob Okafor", Date{2024, 2, 1}, "08:00:00", "", false, Decimal(0, 2))}}};
    // The second entry has no field, old value or new value. It must come back with them empty,
    // and in its place after the first.
    c.audit = {{"2024-03-04 16:00:00", "END SHIFT", "shiftrecord.dbf", 1, "HOURS", "", "8.00"},
               {"2024-03-05 10:00:00", "DELETE", "shiftrecord.dbf", 3, "", "", ""}};
    // Byte order of the names: "Bob" before "Chloé" before "bob".
    c.pins = {
        {"Bob Okafor", {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", 2, std::nullopt}},
        {"Chloé Tremblay",
         {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdDI$aGFzaDI", 0, DateTime{2024, 3, 5, 9, 0, 0}}},
        {"bob", {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdDM$aGFzaDM", 0, std::nullopt}}};
    return c;
}

TEST_P(StoreTest, LoadThenContentsGivesTheSameBackAndLoadWithoutReplaceIsRefused) {
    const StoreContents c = everything();
    ASSERT_TRUE(store_->load(c, true).ok());
    EXPECT_EQ(describe(held()), describe(c));

    // Without the permission to replace, a store that already holds records refuses the load. The
    // comparison that follows shows that the refusal came before anything was removed.
    const Outcome<bool> again = store_->load(staff(), false);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.refusal().kind, RefusalKind::Refused);
    EXPECT_EQ(describe(held()), describe(c));

    // Record numbers go on from the loaded ones.
    const Outcome<Shift> started = store_->startShift("Chloé Tremblay", kMorning);
    ASSERT_TRUE(started.ok()) << started.refusal().message;
    // The last loaded shift is record 4, so the next is 5. Record 3 is marked deleted but still
    // keeps its number.
    EXPECT_EQ(started.value().record, 5);
}

// ---------------------------------------------------------------------------------------------
// SHIFTS RECORDED on the store: shifts by record number, changes, delete and restore, and the
// checks a correction passes (the shift table and every archived period).

// The audit entries of `c` from `command` on, as "COMMAND|RECNO|FIELD|OLD|NEW" lines.
std::string trailOf(const StoreContents& c, const std::string& command) {
    // Entries are taken from the first one with this command to the end of the trail, whatever
    // their own command is. The caller sees in one text what followed, such as a delete after an
    // edit. If the command does not occur, the result is empty.
    std::string out;
    bool from = false;
    for (const AuditEntry& a : c.audit) {
        from = from || a.command == command;
        if (from) {
            out += a.command + "|" + std::to_string(a.record) + "|" + a.field + "|" + a.oldValue +
                   "|" + a.newValue + "\n";
        }
    }
    return out;
}

// Shifts of the corrections: kMorning is 2024-03-05 08:00.
StoreContents corrections() {
    // Each shift has a part to play. Shift 3 is deleted and lies at 10:00 to 12:00 inside shift 1,
    // so restoring it overlaps. Shift 4 is deleted and open under the same name as open shift 2,
    // so restoring it would give two. Shift 5 runs past midnight and touches none of the others.
    StoreContents c = staff();
    c.shifts = {
        shift(1, "Alice Martin", Date{2024, 3, 4}, "08:00:00", "16:00:00", true, Decimal(800, 2)),
        shift(2, "Bob Okafor", Date{2024, 3, 4}, "09:15:00", "", false, Decimal(0, 2)),
        shift(3, "Alice Martin", Date{2024, 3, 4}, "10:00:00", "12:00:00", true, Decimal(200, 2),
              true),
        shift(4, "Bob Okafor", Date{2024, 3, 3}, "09:00:00", "", false, Decimal(0, 2), true),
        shift(5, "Chloé Tremblay", Date{2024, 3, 2}, "22:00:00", "06:00:00", true,
              Decimal(800, 2))};
    c.periods = {
        {"shiftrecord_20240301_120000.dbf",
         {shift(1, "Alice Martin", Date{2024, 2, 28}, "08:00:00", "16:00:00", true,
                Decimal(800, 2)),
          // An open shift in a period counts nowhere: it was never worked as recorded.
          shift(2, "Chloé Tremblay", Date{2024, 2, 29}, "08:00:00", "", false, Decimal(0, 2))}}};
    return c;
}

// Answers No to the question about hours. A change that succeeds with it was therefore stored
// without asking, and a refusal of another kind than Declined came before the question.
bool never(const HoursQuestion&) { return false; }

TEST_P(StoreTest, ShiftsByRecordNumberAreChangedDeletedAndRestoredWithTheirAuditEntries) {
    ASSERT_TRUE(store_->load(corrections(), true).ok());
    const Outcome<std::int64_t> count = store_->shiftCount();
    ASSERT_TRUE(count.ok()) << count.refusal().message;
    // The count takes in the two shifts marked deleted, since the list goes by record number and
    // deleted shifts keep theirs.
    EXPECT_EQ(count.value(), 5);
    // The arguments are the first record and the most shifts wanted. Ten are asked for from record
    // 4 and two are there, so two come back. A start past the last record gives an empty list and
    // not a refusal.
    const Outcome<std::vector<Shift>> window = store_->shiftsFrom(4, 10);
    ASSERT_TRUE(window.ok()) << window.refusal().message;
    ASSERT_EQ(window.value().size(), 2u);
    EXPECT_EQ(describe(window.value()[0]),
              "4 [Bob Okafor] 2024-03-03 [09:00:00] [] open 0.00 deleted");
    EXPECT_EQ(describe(window.value()[1]),
              "5 [Chloé Tremblay] 2024-03-02 [22:00:00] [06:00:00] done 8.00");
    EXPECT_TRUE(store_->shiftsFrom(6, 10).value().empty());

    ShiftChange hours;
    // 7.5 is given with one decimal and stored as 7.50, the two decimals of the field. The store
    // takes typed hours as they are, although the times of the shift make eight hours.
    hours.hours = Decimal(75, 1);
    const Outcome<Shift> changed = store_->changeShift(1, hours, never);
    ASSERT_TRUE(changed.ok()) << changed.refusal().message;
    EXPECT_EQ(describe(changed.value()),
              "1 [Alice Martin] 2024-03-04 [08:00:00] [16:00:00] done 7.50");
    // Deleting marks the record and leaves it in its place, so the same number can be restored
    // next. The restored shift passes the overlap checks again, against the table and the archived
    // periods.
    const Outcome<Shift> deleted = store_->deleteShift(5);
    ASSERT_TRUE(deleted.ok()) << deleted.refusal().message;
    EXPECT_TRUE(deleted.value().deleted);
    const Outcome<Shift> restored = store_->restoreShift(5);
    ASSERT_TRUE(restored.ok()) << restored.refusal().message;
    EXPECT_FALSE(restored.value().deleted);

    const StoreContents c = held();
    EXPECT_EQ(describe(c.shifts[0]), "1 [Alice Martin] 2024-03-04 [08:00:00] [16:00:00] done 7.50");
    EXPECT_EQ(describe(c.shifts[4]),
              "5 [Chloé Tremblay] 2024-03-02 [22:00:00] [06:00:00] done 8.00");
    // A delete and a restore write one entry each with no field name. The whole shift stands as
    // text on the side where it was live: as the old value when it is deleted, as the new value
    // when it is restored.
    EXPECT_EQ(trailOf(c, "EDIT SHIFT"),
              "EDIT SHIFT|1|HOURS|8.00|7.50\n"
              "DELETE SHIFT|5||Chloé Tremblay 2024-03-02 22:00:00-06:00:00 8.00|deleted\n"
              "RESTORE SHIFT|5||deleted|Chloé Tremblay 2024-03-02 22:00:00-06:00:00 8.00\n");
}

// An end typed into an open shift closes it once the office agrees; the hours come from the
// times (an end before the start is the next day), never from what the shift held.
TEST_P(StoreTest, AnEndClosesAnOpenShiftAfterTheQuestionWithTheHoursOfTheTimes) {
    ASSERT_TRUE(store_->load(corrections(), true).ok());
    ShiftChange end;
    // Just the end is set; fields left unset in a change keep their stored values. 08:30 is
    // earlier than the start at 09:15, so the shift is taken to end the next day.
    end.end = "08:30:00";
    // Keeps a copy of the question for the checks after the call. It stays empty if the store
    // never asks, and the ASSERT on it then stops the test before it is read.
    std::optional<HoursQuestion> asked;
    const Outcome<Shift> declined = store_->changeShift(2, end, [&](const HoursQuestion& q) {
        asked = q;
        return false;
    });
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.refusal().kind, RefusalKind::Declined);
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(asked->closes);
    EXPECT_TRUE(asked->endsNextDay);
    // From 09:15 to midnight are 14 hours 45 minutes and to 08:30 another 8 hours 30, together 23
    // hours 15 minutes or 1,395 minutes. Divided by 60 that is 23.25, the hours the question shows
    // in the shift as it would become.
    EXPECT_EQ(asked->minutes, 23 * 60 + 15);
    EXPECT_EQ(describe(asked->after), "2 [Bob Okafor] 2024-03-04 [09:15:00] [08:30:00] done 23.25");
    // The question already carried the finished shift, but after the No the stored record is still
    // open with no end.
    EXPECT_EQ(describe(held().shifts[1]), "2 [Bob Okafor] 2024-03-04 [09:15:00] [] open 0.00");

    const Outcome<Shift> closed =
        store_->changeShift(2, end, [](const HoursQuestion&) { return true; });
    ASSERT_TRUE(closed.ok()) << closed.refusal().message;
    const StoreContents c = held();
    EXPECT_EQ(describe(c.shifts[1]), "2 [Bob Okafor] 2024-03-04 [09:15:00] [08:30:00] done 23.25");
    // One typed value leads to three audit entries, as closing also sets DONE and the hours. The
    // old hours read 0.00 here because this shift was loaded with that value.
    EXPECT_EQ(trailOf(c, "EDIT SHIFT"),
              "EDIT SHIFT|2|END||08:30:00\nEDIT SHIFT|2|DONE|F|T\nEDIT SHIFT|2|HOURS|0.00|23.25\n");
    EXPECT_FALSE(store_->endShifts("Bob Okafor", closeAfter500).ok());  // nothing open now
}

// Like RefusalCase, but with the message written out in full. The rows below thus hold the exact
// words a person reads, including the last line, which differs with the command.
struct CorrectionRefusal {
    const char* what;
    std::function<Refusal(TimeClockStore&)> command;
    std::string message;
};

TEST_P(StoreTest, CorrectionsAreRefusedAsStartShiftWouldRefuseThem) {
    ASSERT_TRUE(store_->load(corrections(), true).ok());
    const std::string before = describe(held());
    // The returned function is called later, when the table is run, so it keeps its own copies of
    // the record number and the change. With references it would use parameters that no longer
    // exist.
    const auto change = [](std::int64_t record, ShiftChange c) {
        return
            [record, c](TimeClockStore& s) { return refusalOf(s.changeShift(record, c, never)); };
    };
    // Each change sets a single field. Moved to the archived day, shift 1 keeps its 08:00 to 16:00
    // and meets an archived shift of the same name and hours. Renamed, the open shift that began
    // at 09:15 falls inside shift 1 of that name.
    ShiftChange toArchived, toTomorrow, renamed, hoursOfOpen;
    toArchived.date = Date{2024, 2, 28};
    toTomorrow.date = Date{2024, 3, 6};
    renamed.name = "Alice Martin";
    hoursOfOpen.hours = Decimal(300, 2);
    // The date is passed both as the start and as the end date, so these additions stay within one
    // day. The question is answered Yes, so a refusal comes from a rule and not from the person.
    const auto add = [](const char* name, Date date, const char* start, const char* end) {
        return [=](TimeClockStore& s) {
            Shift n;
            n.name = name;
            n.date = date;
            n.start = start;
            n.end = end;
            return refusalOf(s.addClosedShift(n, date, 60, [](const Decimal&) { return true; }));
        };
    };
    // The overlap and time rules are shared by several commands, and each command adds a last line
    // saying what became of its own shift: a correction keeps the old value, a restore leaves the
    // shift deleted, an addition adds nothing.
    const std::string keeps = "\nThe shift keeps its old value.";
    const std::string staysDeleted = "\nThe shift stays marked deleted.";
    // An overlap with an archived shift names the period it was found in; one in the shift table
    // does not. The change of hours is used twice: on record 2 it is refused because the shift is
    // open, on record 99 because there is no such record.
    const std::vector<CorrectionRefusal> cases = {
        {"restore onto a live shift",
         [](TimeClockStore& s) { return refusalOf(s.restoreShift(3)); },
         "This shift overlaps the shift of \"Alice Martin\" on 03/04/24 from 08:00:00 to "
         "16:00:00." +
             staysDeleted},
        {"restore of a second open shift",
         [](TimeClockStore& s) { return refusalOf(s.restoreShift(4)); },
         "Another shift of \"Bob Okafor\" is open: it started on 03/04/24 at 09:15:00. A name has "
         "one open shift at a time." +
             staysDeleted},
        {"date onto an archived shift", change(1, toArchived),
         "This shift overlaps the shift of \"Alice Martin\" on 02/28/24 from 08:00:00 to "
         "16:00:00, kept in the archived period shiftrecord_20240301_120000.dbf." +
             keeps},
        {"date after now", change(1, toTomorrow),
         "This shift would start on 03/06/24 at 08:00:00, which is after now: only a shift that "
         "has started can be recorded." +
             keeps},
        {"open shift renamed onto a closed one", change(2, renamed),
         "This shift overlaps the shift of \"Alice Martin\" on 03/04/24 from 08:00:00 to "
         "16:00:00." +
             keeps},
        {"hours of an open shift", change(2, hoursOfOpen),
         "The shift of \"Bob Okafor\" is still open: type its end time first, and its hours "
         "follow from its times." +
             keeps},
        {"no such record", change(99, hoursOfOpen), kNoSuchShift},
        {"added onto an archived shift",
         add("Alice Martin", Date{2024, 2, 28}, "15:00:00", "16:00:00"),
         "This shift overlaps the shift of \"Alice Martin\" on 02/28/24 from 08:00:00 to "
         "16:00:00, kept in the archived period shiftrecord_20240301_120000.dbf.\nNo shift was "
         "added."},
        {"added after now", add("Bob Okafor", Date{2024, 3, 5}, "08:01:00", "09:01:00"),
         "This shift would start on 03/05/24 at 08:01:00, which is after now: only a shift that "
         "has started can be recorded.\nNo shift was added."},
    };
    // All rows run on the same loaded records. They depend on each refusal leaving these as they
    // were, since a restore that slipped through would change what the next rows run into.
    for (const CorrectionRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        const Refusal r = c.command(*store_);
        EXPECT_EQ(r.kind, RefusalKind::Refused);
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(describe(held()), before);
    // What the archive holds open counts nowhere; a shift starting now is not after now.
    EXPECT_TRUE(
        refusalOf(store_->addClosedShift(shift(0, "Chloé Tremblay", Date{2024, 3, 1}, "08:00:00",
                                               "09:00:00", false, Decimal(0, 2)),
                                         Date{2024, 3, 1}, 60, [](const Decimal&) { return true; }))
            .message.empty());
}

// A shift another program wrote with END filled and DONE not true is to be checked: END SHIFT
// never closes it and START SHIFT is not blocked by it.
TEST_P(StoreTest, AShiftToCheckIsNotClosedByEndShiftAndDoesNotBlockStartShift) {
    // END is filled and DONE is false. The two disagree, so the shift counts neither as open nor
    // as closed, and a person has to look at it.
    StoreContents c = staff();
    c.shifts = {
        shift(1, "Bob Okafor", Date{2024, 3, 4}, "10:00:00", "14:30:00", false, Decimal(450, 2))};
    ASSERT_TRUE(store_->load(c, true).ok());
    const Outcome<Shift> started = store_->startShift("Bob Okafor", kMorning);
    ASSERT_TRUE(started.ok()) << started.refusal().message;
    const Outcome<int> ended = store_->endShifts("Bob Okafor", closeAfter500);
    ASSERT_TRUE(ended.ok()) << ended.refusal().message;
    // One shift was closed, the one just started. If DONE alone decided, both would be closed and
    // the first would lose its own end time.
    EXPECT_EQ(ended.value(), 1);
    const StoreContents after = held();
    ASSERT_EQ(after.shifts.size(), 2u);
    // The shift to check keeps its end and its 4.50 hours. It prints as open because the text
    // shows DONE.
    EXPECT_EQ(describe(after.shifts[0]),
              "1 [Bob Okafor] 2024-03-04 [10:00:00] [14:30:00] open 4.50");
    EXPECT_EQ(describe(after.shifts[1]),
              "2 [Bob Okafor] 2024-03-05 [08:00:00] [16:20:00] done 8.33");
}

// PINs: kept by the stored name (trailing blanks removed), checked by their hash, moved with a
// rename and cleared; every change but a count is in the audit trail.
TEST_P(StoreTest, PinIsSetCheckedMovedAndCleared) {
    const std::string hash = hashPin("0427");
    ASSERT_FALSE(hash.empty());
    // A name without a PIN is not an error: the outcome is good and holds a state with no PIN. The
    // caller can then tell this from a store that cannot be read.
    EXPECT_FALSE(store_->pinOf("Alice Martin").value().hasPin());
    ASSERT_TRUE(store_->setPin("Alice Martin", hash).ok());

    const Outcome<PinState> kept = store_->pinOf("Alice Martin  ");
    ASSERT_TRUE(kept.ok()) << kept.refusal().message;
    EXPECT_TRUE(pinMatches(kept.value().hash, "0427"));
    // A PIN is compared as text, so the zero in front counts and 427 is another PIN than 0427.
    EXPECT_FALSE(pinMatches(kept.value().hash, "427"));
    EXPECT_FALSE(store_->pinOf("alice martin").value().hasPin());  // the name rule: case counts
    EXPECT_FALSE(store_->pinOf("Bob Okafor").value().hasPin());

    // A PIN needs a usable name to be kept under. An empty name, one of blanks alone and one with
    // a control character are refused, and the trail below shows no entry for them.
    for (const char* unusable : {"", "   ", "Alice\tMartin"}) {
        const Outcome<bool> refused = store_->setPin(unusable, hash);
        ASSERT_FALSE(refused.ok()) << unusable;
        EXPECT_EQ(refused.refusal().kind, RefusalKind::Refused);
    }

    // The answer tells whether there was a PIN to move. The same hash is then found under the new
    // name, so the person keeps the PIN through a rename; a name without one gives false and
    // changes nothing.
    EXPECT_TRUE(store_->movePin("Alice Martin", "Alice Okafor").value());
    EXPECT_FALSE(store_->pinOf("Alice Martin").value().hasPin());
    EXPECT_TRUE(pinMatches(store_->pinOf("Alice Okafor").value().hash, "0427"));
    EXPECT_FALSE(store_->movePin("Nobody", "Alice Martin").value());

    // Clearing a second time is not refused, it just answers false because there was nothing left
    // to clear.
    EXPECT_TRUE(store_->clearPin("Alice Okafor").value());
    EXPECT_FALSE(store_->clearPin("Alice Okafor").value());
    EXPECT_FALSE(store_->pinOf("Alice Okafor").value().hasPin());

    std::string trail;
    // The loop runs over a member of the temporary that held() returns; binding it to the loop's
    // range keeps the whole temporary alive until the loop ends.
    for (const AuditEntry& a : held().audit) {
        trail += a.command + " | " + a.table + " | " + std::to_string(a.record) + " | " + a.field +
                 " | " + a.oldValue + " | " + a.newValue + "\n";
    }
    // PINs are kept by name, so the record number of these entries is 0. A move that found no PIN
    // and the second clear left no entry.
    EXPECT_EQ(trail,
              "SET PIN | pins.dat | 0 | NAME |  | Alice Martin\n"
              "MOVE PIN | pins.dat | 0 | NAME | Alice Martin | Alice Okafor\n"
              "CLEAR PIN | pins.dat | 0 | NAME | Alice Okafor | \n");
    // The hash is kept nowhere but with the PINs.
    StoreContents c = held();
    // The PINs are taken out of the copy first, since they are the one place where the hash
    // belongs. What remains, the audit trail above all, is searched for the text the hashes begin
    // with.
    c.pins.clear();
    EXPECT_EQ(describe(c).find("$argon2"), std::string::npos);
}

// Five wrong PINs in a row lock the name for five minutes (and tell the office); a right PIN
// before that starts the count again; once the lock has passed, counting starts afresh.
TEST_P(StoreTest, FiveWrongPinsLockTheNameUntilFiveMinutesHavePassed) {
    ASSERT_TRUE(store_->setPin("Bob Okafor", hashPin("1234")).ok());
    // The time has seconds in it so that the end of the lock shows them too: five minutes are
    // counted from the exact moment and not from the full minute.
    const DateTime at{2024, 3, 5, 8, 0, 30};
    for (int i = 1; i <= 4; ++i) {
        const Outcome<PinState> after = store_->recordPinFailure("Bob Okafor", at);
        ASSERT_TRUE(after.ok()) << after.refusal().message;
        EXPECT_EQ(after.value().failures, i);
        // Up to the fourth wrong PIN the count rises and nothing is locked. The lock comes with
        // the fifth.
        EXPECT_FALSE(pinLockedUntil(after.value(), at));
    }
    // Without this reset the next wrong PIN would be the fifth and lock the name. The four that
    // follow are accepted only as counts 1 to 4 again.
    EXPECT_TRUE(store_->recordPinSuccess("Bob Okafor").value());
    EXPECT_EQ(store_->pinOf("Bob Okafor").value().failures, 0);
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(store_->recordPinFailure("Bob Okafor", at).ok());
    ASSERT_TRUE(store_->recordPinFailure("Bob Okafor", at).ok());

    const PinState locked = store_->pinOf("Bob Okafor").value();
    // The fifth wrong PIN came at 08:00:30. One second before 08:05:30 the name is still locked,
    // and at 08:05:30 itself it is free, so the end of the lock is not part of it.
    const auto until = pinLockedUntil(locked, {2024, 3, 5, 8, 5, 29});
    ASSERT_TRUE(until);
    EXPECT_EQ(pinTimeText(*until), "2024-03-05 08:05:30");
    EXPECT_FALSE(pinLockedUntil(locked, {2024, 3, 5, 8, 5, 30}));
    EXPECT_TRUE(pinMatches(locked.hash, "1234"));  // the PIN itself stays

    const Outcome<PinState> later = store_->recordPinFailure("Bob Okafor", {2024, 3, 5, 8, 6, 0});
    ASSERT_TRUE(later.ok());
    // A wrong PIN after the lock has run out counts as 1 and not as 6, and the old lock time is
    // removed. Otherwise a single slip later in the day would lock the name again.
    EXPECT_EQ(later.value().failures, 1);
    EXPECT_FALSE(later.value().lockedAt);
    // A name without a PIN counts nothing.
    EXPECT_FALSE(store_->recordPinFailure("Alice Martin", at).value().hasPin());

    // Of all these tries just two entries remain: the PIN being set and the lock. Single wrong
    // PINs and the reset are counts and stay out of the trail.
    const std::vector<AuditEntry> audit = held().audit;
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1].command, "PIN LOCKED");
    EXPECT_EQ(audit[1].oldValue, "Bob Okafor");
    EXPECT_EQ(audit[1].newValue, "locked until 2024-03-05 08:05:30");
}

// ---------------------------------------------------------------------------------------------
// The employee records on both backends.

// "record name payRate [deleted]" for each employee, in record order.
std::string employeesIn(const StoreContents& c) {
    // Leaves out the address fields on purpose, so that a test of order, numbering and deleted
    // marks is not tied to them.
    std::string out;
    for (const Employee& e : c.employees) {
        out += std::to_string(e.record) + " " + e.name + " " + e.payRate.trimmedText() +
               (e.deleted ? " deleted" : "") + "\n";
    }
    return out;
}

// The audit entries of one command from entry `from` on, as "table record FIELD old>new", one
// per line.
std::string auditOf(const StoreContents& c, const std::string& command, std::size_t from = 0) {
    // The command must match in full. The start index skips what was in the trail before the step
    // under test, which is needed where one store is loaded several times in a test and the folder
    // keeps its trail.
    std::string out;
    for (std::size_t i = from; i < c.audit.size(); ++i) {
        const AuditEntry& a = c.audit[i];
        if (a.command != command) continue;
        out += a.table + " " + std::to_string(a.record) + " " + a.field + " " + a.oldValue + ">" +
               a.newValue + "\n";
    }
    return out;
}

// An outcome can be a refusal, a good answer with no employee, or an employee. Each gives a
// different text, so the table of steps can compare them all as strings.
std::string nameOf(const Outcome<std::optional<Employee>>& o) {
    if (!o.ok()) return "refused: " + o.refusal().message;
    if (!o.value()) return "none";
    return std::to_string(o.value()->record) + " " + o.value()->name +
           (o.value()->deleted ? " deleted" : "");
}

TEST_P(StoreTest, EmployeeStepsReachEveryRecordAndStopAtTheEnds) {
    StoreContents c = staff();
    c.employees.push_back(employee(4, "Dora Gone", Decimal(0, 2), true));
    ASSERT_TRUE(store_->load(c, true).ok());
    struct Case {
        std::int64_t from;
        EmployeeStep step;
        const char* reached;
    };
    // Steps stop at the first and last record and do not go round. A number that no record has, 0
    // as well as 99, leads to the last record for Previous and Next alike. Records marked deleted
    // are reached like the others.
    const Case cases[] = {
        {1, EmployeeStep::Previous, "1 Alice Martin"},
        {1, EmployeeStep::Next, "2 Bob Okafor"},
        {3, EmployeeStep::Next, "4 Dora Gone deleted"},
        {4, EmployeeStep::Next, "4 Dora Gone deleted"},
        {0, EmployeeStep::Previous, "4 Dora Gone deleted"},  // after the last
        {0, EmployeeStep::Next, "4 Dora Gone deleted"},
        {99, EmployeeStep::Previous, "4 Dora Gone deleted"},
        {3, EmployeeStep::First, "1 Alice Martin"},
        {2, EmployeeStep::Last, "4 Dora Gone deleted"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " step " + std::to_string(static_cast<int>(k.step)));
        EXPECT_EQ(nameOf(store_->stepEmployee(k.from, k.step)), k.reached);
    }
    const Outcome<std::optional<Employee>> chloe = store_->employeeAt(3);
    ASSERT_TRUE(chloe.ok() && chloe.value());
    EXPECT_EQ(chloe.value()->city, "Québec");
    EXPECT_EQ(chloe.value()->payRate.trimmedText(), "22.00");
    // A number without a record is answered with no employee and not with a refusal.
    EXPECT_EQ(nameOf(store_->employeeAt(5)), "none");
    EXPECT_EQ(nameOf(store_->employeeAt(0)), "none");

    // With no employee at all there is nothing to step to, in either direction. The widths come
    // from the fields and not from the records, so they are still known and a form can be set up
    // for the first employee.
    ASSERT_TRUE(store_->load(StoreContents{}, true).ok());
    EXPECT_EQ(nameOf(store_->stepEmployee(0, EmployeeStep::Next)), "none");
    EXPECT_EQ(nameOf(store_->stepEmployee(0, EmployeeStep::Previous)), "none");
    const Outcome<EmployeeWidths> widths = store_->employeeWidths();
    ASSERT_TRUE(widths.ok());
    EXPECT_EQ(widths.value().of(EmployeeField::Name), 30);
    EXPECT_EQ(widths.value().of(EmployeeField::Email), 40);
    // Seven characters with two decimals hold at most 9999.99, which is the limit that the rate of
    // 10000.00 in the next test goes over by one character.
    EXPECT_EQ(widths.value().of(EmployeeField::PayRate), 7);
    EXPECT_EQ(widths.value().payRateDecimals, 2);
}

TEST_P(StoreTest, AddEmployeeChecksThenAsksThenStoresWithItsAuditEntries) {
    StoreContents c = staff();
    c.employees.push_back(employee(4, "Dora Gone", Decimal(0, 2), true));
    ASSERT_TRUE(store_->load(c, true).ok());
    const std::string before = describe(held());
    // Counts the questions through a pointer, so each row can tell whether the refusal came before
    // or after the person was asked. The question gets the widths of the fields, and this is
    // checked each time it is asked.
    const auto add = [&](const std::string& name, Decimal rate, bool yes, int* asked) {
        Employee e;
        e.name = name;
        e.phone1 = "514-555-0101";
        e.payRate = rate;
        return store_->addEmployee(e, [&](const EmployeeWidths& w) {
            ++*asked;
            EXPECT_EQ(w.of(EmployeeField::Phone1), 15);
            return yes;
        });
    };
    struct Refused {
        const char* what;
        std::string name;
        Decimal rate;
        bool yes;
        RefusalKind kind;
        std::string message;  // its start
        int asked;
    };
    // The name is checked before the question, so those rows expect 0 questions. The rate is
    // checked after a Yes, so those expect 1. The row answered No has an empty message, which any
    // text starts with; its kind and its count are what it tests.
    const Refused refusals[] = {
        {"a name taken by the name rule", "Bob Okafor  ", Decimal(100, 2), true,
         RefusalKind::Refused, "An employee named \"Bob Okafor\" is already", 0},
        {"a blank name", "   ", Decimal(100, 2), true, RefusalKind::Refused,
         "No name was entered.\nNothing was stored.", 0},
        {"a name too long", std::string(31, 'n'), Decimal(100, 2), true, RefusalKind::Refused,
         "The text in the Name box is too long: the box holds 30 characters", 0},
        {"a control character", "Eve\tAdams", Decimal(100, 2), true, RefusalKind::Refused,
         "The Name box holds a line break", 0},
        {"answered No", "Eve Adams", Decimal(100, 2), false, RefusalKind::Declined, "", 1},
        {"a negative rate", "Eve Adams", Decimal(-500, 2), true, RefusalKind::Refused,
         "The pay rate -5.00 cannot be stored: a pay rate cannot be negative.", 1},
        {"a rate too wide", "Eve Adams", Decimal(1000000, 2), true, RefusalKind::Refused,
         "The pay rate 10000.00 does not fit", 1},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.what);
        int asked = 0;
        const Outcome<Employee> o = add(r.name, r.rate, r.yes, &asked);
        ASSERT_FALSE(o.ok());
        EXPECT_EQ(o.refusal().kind, r.kind);
        EXPECT_TRUE(o.refusal().message.starts_with(r.message)) << o.refusal().message;
        EXPECT_EQ(asked, r.asked);
    }
    EXPECT_EQ(describe(held()), before);

    // The name of an employee marked deleted is free again.
    int asked = 0;
    const Outcome<Employee> added = add("Dora Gone", Decimal(1925, 2), true, &asked);
    ASSERT_TRUE(added.ok()) << added.refusal().message;
    // The deleted record 4 keeps its place, so the employee is stored as record 5 beside it and
    // the two have the same name.
    EXPECT_EQ(added.value().record, 5);
    const StoreContents after = held();
    EXPECT_EQ(employeesIn(after),
              "1 Alice Martin 18.75\n2 Bob Okafor 16.50\n3 Chloé Tremblay 22.00\n"
              "4 Dora Gone 0.00 deleted\n5 Dora Gone 19.25\n");
    EXPECT_EQ(after.employees.back().phone1, "514-555-0101");
    // Fields left empty give no entry. The rate is written with its two decimals, in the same form
    // as it is read back.
    EXPECT_EQ(auditOf(after, "ADD EMPLOYEE"),
              "employee.dbf 5 NAME >Dora Gone\nemployee.dbf 5 PHONE1 >514-555-0101\n"
              "employee.dbf 5 PAYRATE >19.25\n");
}

// Alice has an open and a closed shift, Dora (no employee) an open one.
StoreContents staffWithShifts() {
    StoreContents c = staff();
    // The last two shifts are both open. Renaming the employee to the name of the second and
    // moving the shifts along would give that name two open shifts, which is what one row below
    // must have refused.
    c.shifts = {
        shift(1, "Alice Martin", Date{2024, 3, 4}, "08:00:00", "16:00:00", true, Decimal(800, 2)),
        shift(2, "Dora", Date{2024, 3, 5}, "07:00:00", "", false, Decimal(0, 2)),
        shift(3, "Alice Martin", Date{2024, 3, 5}, "08:00:00", "", false, Decimal(0, 2))};
    return c;
}

TEST_P(StoreTest, ChangeEmployeeAsksBeforeARenameAndMovesTheShiftsOnlyWhenTold) {
    // A null refusal marks the rows that must succeed. The names of all shifts are given in record
    // order with a bar after each, so a row shows at once which shifts moved.
    struct Case {
        const char* what;
        std::string newName;
        bool move;
        const char* refusal;  // start of it; nullptr: stored
        const char* shiftNames;
    };
    const Case cases[] = {
        {"rename, shifts moved", "Alicia Martin", true, nullptr,
         "Alicia Martin|Dora|Alicia Martin|"},
        {"rename, shifts left", "Alicia Martin", false, nullptr, "Alice Martin|Dora|Alice Martin|"},
        {"rename onto a name with an open shift", "Dora", true,
         "Both \"Alice Martin\" and \"Dora\"", "Alice Martin|Dora|Alice Martin|"},
        {"the name of another employee", "Bob Okafor", true,
         "An employee named \"Bob Okafor\" is already", "Alice Martin|Dora|Alice Martin|"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A successful row changes names and shifts, so each one starts again from the same
        // records.
        ASSERT_TRUE(store_->load(staffWithShifts(), true).ok());
        const std::size_t trailBefore = held().audit.size();  // a folder's trail is kept by load
        const std::string before = describe(held());
        // Taken before the command, for the comparison made inside it while the second question is
        // open.
        const std::string bytesBefore = storedNow();
        Employee e = held().employees.at(0);
        e.name = k.newName;
        e.city = "Laval";
        std::vector<std::string> asked;
        EmployeeQuestions ask;
        ask.confirm = [&](const EmployeeWidths&) {
            asked.push_back("confirm");
            return true;
        };
        // The store tells how many shifts stand under the old name, here the closed and the open
        // one. Comparing what is stored at this point shows that the new name is not written
        // before the answer: a person who takes long to answer, or a program that ends here,
        // leaves no half-made rename.
        ask.moveShifts = [&](const std::string& oldName, std::int64_t count) {
            asked.push_back(oldName + " " + std::to_string(count));
            // Nothing is stored while the person is asked.
            EXPECT_EQ(storedNow(), bytesBefore);
            return k.move;
        };
        const Outcome<EmployeeChange> changed = store_->changeEmployee(e, ask);
        const StoreContents after = held();
        std::string names;
        for (const Shift& s : after.shifts) names += s.name + "|";
        EXPECT_EQ(names, k.shiftNames);
        // For a refusal it is not enough that the names of the shifts stayed. The employee must
        // still have the old city as well, and nothing may be left for the next start to finish.
        if (k.refusal != nullptr) {
            ASSERT_FALSE(changed.ok());
            EXPECT_TRUE(changed.refusal().message.starts_with(k.refusal))
                << changed.refusal().message;
            EXPECT_EQ(describe(after), before);
            EXPECT_EQ(leftPartDone(), "");
            continue;
        }
        ASSERT_TRUE(changed.ok()) << changed.refusal().message;
        EXPECT_EQ(leftPartDone(), "");
        // The order is part of the rule: first whether to store the change at all, then what to do
        // with the shifts. The count of 2 is reported whether or not they are moved.
        EXPECT_EQ(asked, (std::vector<std::string>{"confirm", "Alice Martin 2"}));
        EXPECT_EQ(changed.value().shiftsUnderOldName, 2);
        EXPECT_EQ(changed.value().shiftsMoved, k.move);
        EXPECT_EQ(changed.value().stored.name, "Alicia Martin");
        EXPECT_EQ(after.employees.at(0).name, "Alicia Martin");
        EXPECT_EQ(after.employees.at(0).city, "Laval");
        // The moved shifts are written as part of the same command, one entry for each shift. With
        // the shifts left where they are, just the entries for the employee remain.
        EXPECT_EQ(auditOf(after, "CHANGE EMPLOYEE", trailBefore),
                  std::string("employee.dbf 1 NAME Alice Martin>Alicia Martin\n"
                              "employee.dbf 1 CITY Québec>Laval\n") +
                      (k.move ? "shiftrecord.dbf 1 NAME Alice Martin>Alicia Martin\n"
                                "shiftrecord.dbf 3 NAME Alice Martin>Alicia Martin\n"
                              : ""));
        // END SHIFT finds the open shift under the name it now carries.
        EXPECT_EQ(store_->endShifts(k.move ? "Alicia Martin" : "Alice Martin", closeAfter500).ok(),
                  true);
    }
}

TEST_P(StoreTest, ChangeWithoutARenameAsksNothingAboutShiftsAndAGoneRecordIsRefused) {
    ASSERT_TRUE(store_->load(staffWithShifts(), true).ok());
    Employee e = held().employees.at(0);
    // Trailing blanks do not make another name, so this is a change of the rate alone. Nothing may
    // be asked about shifts, although two stand under this name.
    e.name = "Alice Martin   ";  // the same name by the name rule
    e.payRate = Decimal(2000, 2);
    EmployeeQuestions ask;
    // The other question is left unset, which the store takes as nothing to confirm. This one
    // reports a failure if it is called at all.
    ask.moveShifts = [](const std::string&, std::int64_t) {
        ADD_FAILURE() << "asked about shifts";
        return true;
    };
    const Outcome<EmployeeChange> changed = store_->changeEmployee(e, ask);
    ASSERT_TRUE(changed.ok()) << changed.refusal().message;
    // The count is 0 because without a rename the shifts are not looked at, not because there are
    // none.
    EXPECT_EQ(changed.value().shiftsUnderOldName, 0);
    EXPECT_EQ(auditOf(held(), "CHANGE EMPLOYEE"), "employee.dbf 1 PAYRATE 18.75>20.00\n");

    // There are three employees, so record 4 is one that is gone by the time the change is stored.
    // The change is refused and not turned into a new employee.
    e.record = 4;
    const Outcome<EmployeeChange> gone = store_->changeEmployee(e, ask);
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.refusal().message.starts_with("The employee record 4 is no longer"))
        << gone.refusal().message;
}

TEST_P(StoreTest, RemoveEmployeeAsksThenRemovesItWithTheRecordsMarkedDeleted) {
    StoreContents c = staff();
    // The deleted record is put in the middle and not at the end, so that removing it moves the
    // numbers of those after it. The loop then numbers the records from 1 again: the employee to
    // be removed becomes 3 and the last one 4.
    c.employees.insert(c.employees.begin() + 1, employee(2, "Dora Gone", Decimal(0, 2), true));
    for (std::size_t i = 0; i < c.employees.size(); ++i)
        c.employees[i].record = static_cast<std::int64_t>(i) + 1;
    ASSERT_TRUE(store_->load(c, true).ok());
    const std::string before = describe(held());
    std::string asked;
    // The question is given the employee as stored, so the person sees whose record goes and not
    // just its number.
    const auto removeBob = [&](bool yes) {
        return store_->removeEmployee(3, [&](const Employee& e) {
            asked = e.name;
            return yes;
        });
    };
    const Outcome<Employee> declined = removeBob(false);
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.refusal().kind, RefusalKind::Declined);
    EXPECT_EQ(asked, "Bob Okafor");
    EXPECT_EQ(describe(held()), before);

    const Outcome<Employee> removed = removeBob(true);
    ASSERT_TRUE(removed.ok()) << removed.refusal().message;
    EXPECT_EQ(removed.value().name, "Bob Okafor");
    const StoreContents after = held();
    // Two records go, the one asked about and the one already marked deleted, and the last
    // employee moves from 4 to 2. A record number of an employee is thus good only until the next
    // removal.
    EXPECT_EQ(employeesIn(after), "1 Alice Martin 18.75\n2 Chloé Tremblay 22.00\n");
    // The entries carry number 3, the place of the record before the removal. Each filled field
    // stands as an old value with nothing after it, so the trail keeps what was lost.
    EXPECT_EQ(auditOf(after, "REMOVE EMPLOYEE"),
              "employee.dbf 3 NAME Bob Okafor>\nemployee.dbf 3 CITY Québec>\n"
              "employee.dbf 3 PAYRATE 16.50>\n");
    EXPECT_FALSE(store_->removeEmployee(3, nullptr).ok());  // no record 3 any more
    // The next added employee follows the last one.
    const Outcome<Employee> added = store_->addEmployee(employee(0, "Eve", Decimal(0, 2)), nullptr);
    ASSERT_TRUE(added.ok()) << added.refusal().message;
    EXPECT_EQ(added.value().record, 3);
}

// The clear takes the closed shifts and those marked deleted into an archived period and keeps
// the open ones and those to check (END without DONE), numbered from 1 again; a clear asked
// about other figures than the store holds changes nothing.
TEST_P(StoreTest, ClearKeepsOpenAndToCheckShiftsAndArchivesTheRest) {
    StoreContents c = staff();
    // Shifts 1 and 5 are closed and 3 is deleted, so three are to go. Shift 2 is open and shift 4
    // has an end without DONE, so two are to stay.
    c.shifts = {
        shift(1, "Alice Martin", Date{2024, 3, 4}, "08:00:00", "16:00:00", true, Decimal(800, 2)),
        shift(2, "Bob Okafor", Date{2024, 3, 4}, "09:15:00", "", false, Decimal(0, 2)),
        shift(3, "Alice Martin", Date{}, "07:00:00", "07:30:00", true, Decimal(50, 2), true),
        shift(4, "Chloé Tremblay", Date{2024, 3, 5}, "10:00:00", "14:30:00", false,
              Decimal(450, 2)),
        shift(5, "Alice Martin", Date{2024, 3, 5}, "08:00:00", "16:00:00", true, Decimal(800, 2))};
    ASSERT_TRUE(store_->load(c, true).ok());
    engine_.closeAll();

    // The two counts are what a person is shown before agreeing, and they are handed back to the
    // clear. If the store no longer holds these numbers, the agreement was about something else.
    const Outcome<PeriodShifts> counts = store_->periodShifts();
    ASSERT_TRUE(counts.ok()) << counts.refusal().message;
    EXPECT_EQ(counts.value().removed, 3);
    EXPECT_EQ(counts.value().kept, 2);

    // The counts are swapped, though their sum of 5 is right, so both figures have to be compared
    // and not just the total.
    const Outcome<ClearedPeriod> stale = store_->clearPeriod(kMorning, {2, 3}, {});
    ASSERT_FALSE(stale.ok());
    EXPECT_NE(stale.refusal().message.find("3 shifts to remove and 2 shifts to keep now"),
              std::string::npos)
        << stale.refusal().message;
    // The records are untouched; the folder's trail may hold the refused clear's begun and
    // ended ("not done") pair.
    StoreContents afterStale = held();
    // The two entries are checked and then taken out of the copy, so that the comparison below can
    // ask the same of both backends: the records, the periods and the PINs are as they were
    // loaded.
    if (GetParam() == Backend::Folder) {
        ASSERT_EQ(afterStale.audit.size(), 2u);
        EXPECT_EQ(afterStale.audit[1].command, "CLEAR ENDED");
        EXPECT_EQ(afterStale.audit[1].newValue, "not done");
        afterStale.audit = c.audit;
    }
    EXPECT_EQ(describe(afterStale), describe(c));

    // Progress is reported many times within a stage, so just the changes from one stage to the
    // next are kept. How often it is called is left open.
    std::vector<int> stages;
    const Outcome<ClearedPeriod> cleared =
        store_->clearPeriod(kMorning, counts.value(), [&](int stage, std::int64_t, std::int64_t) {
            if (stages.empty() || stages.back() != stage) stages.push_back(stage);
        });
    ASSERT_TRUE(cleared.ok()) << cleared.refusal().message;
    EXPECT_NE(cleared.value().copy.find("shiftrecord_20240305_080000.dbf"), std::string::npos);
    // The folder copies and removes in one read of the table: one stage.
    const std::vector<int> expected =
        GetParam() == Backend::Folder ? std::vector<int>{0} : std::vector<int>{0, 1};
    EXPECT_EQ(stages, expected);

    const StoreContents after = held();
    std::string kept, archived;
    for (const Shift& s : after.shifts) kept += describe(s) + "\n";
    ASSERT_EQ(after.periods.size(), 1u);
    EXPECT_EQ(after.periods[0].first, "shiftrecord_20240305_080000.dbf");
    for (const Shift& s : after.periods[0].second) archived += describe(s) + "\n";
    // The kept shifts were records 2 and 4 and become 1 and 2. They stay in their order, and the
    // one to check keeps its end and its hours.
    EXPECT_EQ(kept,
              "1 [Bob Okafor] 2024-03-04 [09:15:00] [] open 0.00\n"
              "2 [Chloé Tremblay] 2024-03-05 [10:00:00] [14:30:00] open 4.50\n");
    // The archived shifts get numbers of their own from 1 and keep the deleted mark and the
    // missing date, so the period is a full copy of what was taken out.
    EXPECT_EQ(archived,
              "1 [Alice Martin] 2024-03-04 [08:00:00] [16:00:00] done 8.00\n"
              "2 [Alice Martin] - [07:00:00] [07:30:00] done 0.50 deleted\n"
              "3 [Alice Martin] 2024-03-05 [08:00:00] [16:00:00] done 8.00\n");
    // The folder's trail frames the clear (its intent before, its outcome after); the
    // database's clear is one transaction.
    std::vector<std::string> commands;
    for (const AuditEntry& a : after.audit) commands.push_back(a.command);
    if (GetParam() == Backend::Folder) {
        // The size has to be asserted before three is taken from the end. The entries of the
        // refused clear may still stand in front, so just the last three are looked at.
        ASSERT_GE(commands.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
                  (std::vector<std::string>{"CLEAR BEGUN", "CLEAR PERIOD", "CLEAR ENDED"}));
        EXPECT_EQ(after.audit.back().newValue,
                  "cleared; copy archive/shiftrecord_20240305_080000.dbf");
    } else {
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), "CLEAR PERIOD");
    }
    // The search runs from the back to find the entry of this clear. Its old value counts all
    // shifts the table held before, the 3 removed and the 2 kept.
    const auto entry =
        std::find_if(after.audit.rbegin(), after.audit.rend(),
                     [](const AuditEntry& a) { return a.command == "CLEAR PERIOD"; });
    ASSERT_NE(entry, after.audit.rend());
    EXPECT_EQ(entry->oldValue, "5 shifts");
    EXPECT_EQ(leftPartDone(), "");

    // Record numbers go on from the kept shifts.
    engine_.closeAll();
    const Outcome<Shift> started = store_->startShift("Alice Martin", kMorning);
    ASSERT_TRUE(started.ok()) << started.refusal().message;
    EXPECT_EQ(started.value().record, 3);
}

// Open by the one rule: a shift marked deleted, a closed one, one another program gave an END
// without DONE, and an open shift of an archived period are all left out.
TEST_P(StoreTest, OpenShiftsAreTheLiveOnesWithoutDoneOrEnd) {
    StoreContents c = staff();
    const Date day{2024, 3, 5};
    // Each of shifts 2, 3 and 4 fails for one reason: closed, an end without DONE, deleted. Shift
    // 5 has the same name as 2 and 4, so a check that goes by the name would lose it or bring the
    // others in.
    c.shifts = {shift(1, "Alice Martin", day, "07:30:00", "", false, Decimal(0, 2)),
                shift(2, "Bob Okafor", day, "06:00:00", "07:00:00", true, Decimal(100, 2)),
                shift(3, "Chloé Tremblay", day, "06:00:00", "14:30:00", false, Decimal(0, 2)),
                shift(4, "Bob Okafor", day, "06:30:00", "", false, Decimal(0, 2), true),
                shift(5, "Bob Okafor", day, "07:45:00", "", false, Decimal(0, 2))};
    c.periods = {
        {"shiftrecord_20240301.dbf",
         {shift(1, "Chloé Tremblay", Date{2024, 2, 29}, "22:00:00", "", false, Decimal(0, 2))}}};
    ASSERT_TRUE(store_->load(c, true).ok());
    engine_.closeAll();
    const Outcome<std::vector<Shift>> open = store_->openShifts();
    ASSERT_TRUE(open.ok()) << open.refusal().message;
    std::vector<std::string> seen;
    for (const Shift& s : open.value()) seen.push_back(describe(s));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"1 [Alice Martin] 2024-03-05 [07:30:00] [] open 0.00",
                                        "5 [Bob Okafor] 2024-03-05 [07:45:00] [] open 0.00"}));
}

// Every TEST_P above runs once for each backend. The function gives the readable end of the test's
// name, and GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Folder, Backend::Database),
                         [](const auto& param) {
                             return param.param == Backend::Folder ? "Folder" : "Database";
                         });

// ---------------------------------------------------------------------------------------------
// The database only.

class DatabaseTest : public ::testing::Test {
  protected:
    // The store that loads the staff is local to SetUp and ends with it. Tests below that fork or
    // stop the server begin without it and open stores of their own.
    void SetUp() override {
        ASSERT_TRUE(server().running()) << server().failure();
        db_ = server().newDatabase();
        ASSERT_FALSE(db_.empty()) << server().failure();
        PgStore store(db_, clock_);
        ASSERT_TRUE(store.load(staff(), true).ok());
    }
    // After a test stopped the server, the next finds it running.
    void TearDown() override {
        // The server is shared by the whole process, so a test that fails between stop and start
        // would otherwise take all later database tests down with it.
        if (!server().running()) server().start();
    }

    TempDir dir_;
    FixedClock clock_{kMorning};
    std::string db_;
};

TEST_F(DatabaseTest, TwoDoorsStartAndEndAThousandShiftsWithNothingLostOrDoubled) {
    // The two doors go through the names one step apart, in the same round robin. As they drift
    // against each other they meet on the same name again and again, which is where a start or an
    // end could be lost or done twice.
    const std::vector<std::string> names = {"Alice Martin", "Bob Okafor", "Chloé Tremblay"};
    constexpr int kRounds = 500;  // per door: 1,000 starts in all
    // Each door starts and ends shifts in turn over the same names and writes what it saw:
    // starts done, shifts closed, refusals other than "still open" / "none open".
    const auto door = [&](int which) {
        // Clock and store are made inside the child. A libpq connection may not be shared across a
        // fork, because both processes would read and write the same socket.
        FixedClock clock(kMorning);
        PgStore store(db_, clock);
        int started = 0, closed = 0, unexpected = 0;
        std::ofstream told("door" + std::to_string(which) + ".refusals");
        for (int i = 0; i < kRounds; ++i) {
            const std::string& name = names[(i + which) % names.size()];
            const Outcome<Shift> s = store.startShift(name, kMorning);
            // That the other door has this name open is expected, and so is finding nothing to end
            // because the other door already ended it. Any other refusal is counted and its text
            // kept, for instance a deadlock or a lost connection that reached the caller.
            if (s.ok()) {
                ++started;
            } else if (s.refusal().message.find("is still open") == std::string::npos) {
                ++unexpected;
                told << s.refusal().message << "\n";
            }
            // The end is tried even when the start was refused. A door may then close the shift of
            // the other, so closed and started need not agree for one door, only for the two
            // together.
            const Outcome<int> e = store.endShifts(name, closeAfter500);
            if (e.ok()) {
                closed += e.value();
            } else if (e.refusal().message.find("No open shift") == std::string::npos) {
                ++unexpected;
                told << e.refusal().message << "\n";
            }
        }
        // The child has its own memory, so its counts go back through a file. The stream is a
        // temporary and is closed at the end of the statement, before the child leaves by _exit,
        // which writes out no open streams.
        std::ofstream("door" + std::to_string(which))
            << started << " " << closed << " " << unexpected;
    };
    std::vector<pid_t> children;
    for (int which = 0; which < 2; ++which) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves by _exit and so runs no destructors of static objects. The shared
            // server belongs to the parent, and an ordinary exit would also run GoogleTest's own
            // ending in the child.
            door(which);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child ended by a signal or by another code has no usable counts, so the test stops
        // here and does not add them up.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int started = 0, closed = 0;
    for (int which = 0; which < 2; ++which) {
        std::ifstream in("door" + std::to_string(which));
        // If the file could not be opened, nothing is read and the -1 stays, which the next check
        // catches. A door that really did nothing would show 0.
        int s = -1, c = -1, unexpected = -1;
        in >> s >> c >> unexpected;
        ASSERT_GE(s, 0);
        EXPECT_EQ(unexpected, 0) << "door " << which << ": "
                                 << test::readFile("door" + std::to_string(which) + ".refusals");
        started += s;
        closed += c;
    }
    PgStore store(db_, clock_);
    const Outcome<StoreContents> c = store.contents();
    ASSERT_TRUE(c.ok()) << c.refusal().message;
    const std::vector<Shift>& shifts = c.value().shifts;
    EXPECT_GT(started, 0);
    // As many shifts as the doors were told they started: none lost after a good answer, none
    // stored without one.
    EXPECT_EQ(static_cast<int>(shifts.size()), started);
    EXPECT_EQ(closed, started);  // every door ends right after it starts: nothing stays open
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        // Numbers run from 1 to the count without a hole, so a refused start must not use up a
        // number even when both doors ask at the same moment.
        ASSERT_EQ(shifts[i].record, static_cast<std::int64_t>(i) + 1);  // no gaps, no repeats
        EXPECT_TRUE(shifts[i].done) << describe(shifts[i]);
        EXPECT_EQ(shifts[i].hours, Decimal(833, 2)) << describe(shifts[i]);
    }
    // A start writes four entries and an end three, as the first test of the stores shows. With
    // 900 shifts started and closed that makes 3,600 + 2,700 = 6,300, and a refused command adds
    // none.
    EXPECT_EQ(c.value().audit.size(), static_cast<std::size_t>(4 * started + 3 * closed));
}

TEST_F(DatabaseTest, ACommandWhileTheServerIsAwayStoresNothingAndTheNextAfterItWorks) {
    // The same store object is used before, during and after the stop. It has to notice that its
    // connection is dead and make a new one by itself, as a door that stays open all day would
    // need.
    PgStore store(db_, clock_);
    ASSERT_TRUE(store.startShift("Alice Martin", kMorning).ok());

    ASSERT_TRUE(server().stop());
    const Outcome<Shift> away = store.startShift("Bob Okafor", kMorning);
    ASSERT_FALSE(away.ok());
    // Unavailable is kept apart from Refused, because trying again later can help here. The
    // message gives the reason in the middle, and that part is not compared since it depends on
    // the system.
    EXPECT_EQ(away.refusal().kind, RefusalKind::Unavailable);
    EXPECT_TRUE(away.refusal().message.starts_with("The database cannot be reached: "))
        << away.refusal().message;
    EXPECT_TRUE(away.refusal().message.ends_with(". Nothing was changed. Try again."))
        << away.refusal().message;
    EXPECT_EQ(refusalOf(store.endShifts("Alice Martin", closeAfter500)).kind,
              RefusalKind::Unavailable);
    // This call returns a plain list and cannot carry a refusal, so a server that is away gives no
    // names at all.
    EXPECT_TRUE(store.employeeNames().empty());

    ASSERT_TRUE(server().start()) << server().failure();
    const Outcome<Shift> back = store.startShift("Bob Okafor", kMorning);
    ASSERT_TRUE(back.ok()) << back.refusal().message;
    EXPECT_EQ(back.value().record, 2);  // the refused start took no number
    const Outcome<StoreContents> c = store.contents();
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.value().shifts.size(), 2u);
    // The END SHIFT tried while the server was away left nothing behind to be carried out later:
    // the first shift is still open.
    EXPECT_FALSE(c.value().shifts[0].done);
}

TEST_F(DatabaseTest, AConnectionCutDuringEndShiftStoresNoneOfItsChanges) {
    PgStore store(db_, clock_);
    ASSERT_TRUE(store.startShift("Alice Martin", kMorning).ok());
    // The full contents are kept, audit trail included, so that even a single entry written by the
    // cut command would show.
    const Outcome<StoreContents> before = store.contents();
    ASSERT_TRUE(before.ok());

    // The server is restarted while END SHIFT holds the open shift and waits for its end time.
    const Outcome<int> cut =
        store.endShifts("Alice Martin", [](const Shift& s, const StoreLimits& l) {
            // The callback runs after the store has found the open shift and before it writes the
            // end, so the restart breaks the command at its midpoint. The server is up again when
            // the callback returns, yet the command has lost its connection and what it had read.
            server().stop();
            server().start();
            return closeAfter500(s, l);
        });
    // The command must not pretend success or go on with a new connection on its own. It reports
    // that the database was away, and the person decides whether to end the shift again.
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.refusal().kind, RefusalKind::Unavailable) << cut.refusal().message;
    EXPECT_TRUE(cut.refusal().message.starts_with("The database cannot be reached: "));

    const Outcome<StoreContents> after = store.contents();
    ASSERT_TRUE(after.ok()) << after.refusal().message;
    EXPECT_EQ(describe(after.value()), describe(before.value()));
    // The shift can be ended as usual afterwards, so the broken command left neither a lock nor a
    // half-closed shift.
    const Outcome<int> ended = store.endShifts("Alice Martin", closeAfter500);
    ASSERT_TRUE(ended.ok()) << ended.refusal().message;
    EXPECT_EQ(ended.value(), 1);
}

TEST_F(DatabaseTest, TwoOpenShiftsUnderOneNameAreRefusedAtLoad) {
    StoreContents c = staff();
    // The second name has two blanks at the end. By the name rule both are the same name, so the
    // load must compare them with the blanks removed to find the pair.
    c.shifts = {shift(1, "Bob Okafor", Date{2024, 3, 4}, "09:00:00", "", false, Decimal(0, 2)),
                shift(2, "Bob Okafor  ", Date{2024, 3, 5}, "09:00:00", "", false, Decimal(0, 2))};
    PgStore store(db_, clock_);
    const Outcome<bool> loaded = store.load(c, true);
    ASSERT_FALSE(loaded.ok());
    // The refusal names the person and both record numbers, so that the two shifts can be found
    // and one of them closed before the copy is tried again.
    EXPECT_NE(loaded.refusal().message.find("\"Bob Okafor\" (records 1 and 2)"), std::string::npos)
        << loaded.refusal().message;
    EXPECT_EQ(store.contents().value().employees.size(), 3u);  // what it held is still there
}

// A shift table written by python3-dbf with DONE left blank and END filled, as another program
// leaves one: the folder's START SHIFT and END SHIFT read it by the state rule, and the database
// that copies it keeps the rule in its index.
TEST_F(DatabaseTest, AShiftToCheckWrittenByAPeerKeepsTheStateRuleInBothStores) {
    const std::string folder = dir_.file("peer");
    std::filesystem::create_directory(folder);
    // The folder's store and the tool of the peer both work on files in the current directory, so
    // it is changed here and set back before the database part.
    std::filesystem::current_path(folder);
    {
        // The block ends the store and its engine before the peer writes, so no open table of this
        // process stands in the way of the new file or holds old records of it.
        ThrowingFailureHandler failures;
        Engine engine(clock_, failures);
        DbfStore store(engine);
        ASSERT_TRUE(store.load(staff(), true).ok());
    }
    // The null is the DONE field left blank, neither true nor false. Two raw strings are joined
    // because the text is long, and it contains no single quote, since the command line below puts
    // it between those.
    const std::string plan =
        R"json({"fields": "NAME C(30); SHIFTDATE D; START C(8); END C(8); DONE L; HOURS N(5,2)",)json"
        R"json( "records": [["Bob Okafor", {"date": "2024-03-04"}, "10:00:00", "14:30:00", null,)json"
        R"json( 4.5]]})json";
    const std::string command = std::string(QTC_PEER_PYTHON) + " " + QTC_SOURCE_DIR +
                                "/tests/peers/dbf_peer.py write shiftrecord.dbf '" + plan +
                                "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Kept for the comparison at the end of the folder part, before START SHIFT and END SHIFT add
    // to the file.
    const std::string peerBytes = test::readFile("shiftrecord.dbf");

    // Takes the store by its interface, so the folder and the database go through the same two
    // commands and are held to the same text. It returns a value, so failures are reported without
    // stopping, and a failed read gives an empty text that cannot match.
    const auto startThenEnd = [&](TimeClockStore& store) {
        const Outcome<Shift> started = store.startShift("Bob Okafor", kMorning);
        EXPECT_TRUE(started.ok()) << started.refusal().message;
        const Outcome<int> ended = store.endShifts("Bob Okafor", closeAfter500);
        EXPECT_TRUE(ended.ok()) << ended.refusal().message;
        EXPECT_EQ(ended.ok() ? ended.value() : 0, 1);
        const Outcome<StoreContents> c = store.contents();
        EXPECT_TRUE(c.ok());
        std::string shifts;
        for (const Shift& s : c.ok() ? c.value().shifts : std::vector<Shift>{})
            shifts += describe(s) + "\n";
        return shifts;
    };
    // The first shift still has its end and its 4.50 hours. The start was accepted beside it, and
    // the end closed just the new shift: 500 minutes, 8.33 hours.
    const std::string expected =
        "1 [Bob Okafor] 2024-03-04 [10:00:00] [14:30:00] open 4.50\n"
        "2 [Bob Okafor] 2024-03-05 [08:00:00] [16:20:00] done 8.33\n";
    StoreContents copied;
    {
        ThrowingFailureHandler failures;
        Engine engine(clock_, failures);
        DbfStore store(engine);
        // Read before the commands run, so the database gets the table as the peer left it and not
        // with the shift added here.
        copied = store.contents().value();
        EXPECT_EQ(startThenEnd(store), expected);
    }
    // The peer's record itself is left byte for byte.
    const std::string after = test::readFile("shiftrecord.dbf");
    // In a DBF file bytes 8 and 9 hold the length of the header and bytes 10 and 11 that of a
    // record, low byte first. For bytes 0x41 and 0x01 that is 65 + 256 = 321. The casts keep a
    // byte above 127 from turning negative.
    const std::size_t header =
        static_cast<unsigned char>(peerBytes[8]) | (static_cast<unsigned char>(peerBytes[9]) << 8);
    const std::size_t length = static_cast<unsigned char>(peerBytes[10]) |
                               (static_cast<unsigned char>(peerBytes[11]) << 8);
    // The first record begins right after the header. Just that piece is compared, since the rest
    // of the file changes as a shift is added: the count in the header and the records that
    // follow.
    EXPECT_EQ(after.substr(header, length), peerBytes.substr(header, length));
    std::filesystem::current_path(dir_.path());

    PgStore database(db_, clock_);
    ASSERT_TRUE(database.load(copied, true).ok());
    EXPECT_EQ(startThenEnd(database), expected);
}

// A database made before the state rule had an open-shift index that ignored END; the first
// connection replaces it, so a shift to check no longer blocks START SHIFT there.
TEST_F(DatabaseTest, ADatabaseMadeBeforeTheStateRuleGetsTheIndexThatFollowsIt) {
    // Opens a connection of its own, past the store. It returns the first value of a query, the
    // error text of a failure, or an empty string for statements that went through. PQexec runs
    // several statements in one go and gives the result of the last, or of the one that failed.
    const auto sql = [&](const std::string& statements) {
        PGconn* c = PQconnectdb(db_.c_str());
        PGresult* r = PQexec(c, statements.c_str());
        std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                              ? std::string(PQgetvalue(r, 0, 0))
                              : std::string(PQresultErrorMessage(r));
        PQclear(r);
        PQfinish(c);
        return out;
    };
    // Puts the database back to the old state by hand. The old index counts each shift that is not
    // done, the one to check included, and would turn down a second row of that name. The counter
    // is set to 1 to match the row inserted past the store.
    EXPECT_EQ(sql("DROP INDEX shifts_open_per_name;"
                  "CREATE UNIQUE INDEX shifts_one_open_per_name ON shifts (name)"
                  "    WHERE NOT done AND NOT deleted;"
                  "INSERT INTO shifts VALUES (1, 'Bob Okafor', '2024-03-04', '10:00:00',"
                  "    '14:30:00', false, 4.50, false);"
                  "UPDATE shift_counter SET last = 1;"),
              "");
    // The first connection of this store meets the old index. Without the exchange the start below
    // would break the unique rule of that index.
    PgStore store(db_, clock_);
    const Outcome<Shift> started = store.startShift("Bob Okafor", kMorning);
    ASSERT_TRUE(started.ok()) << started.refusal().message;
    EXPECT_EQ(started.value().record, 2);
    // The pattern fits the old and the new name, and string_agg would list both if the old index
    // were still there beside the new one. One name alone shows it was replaced.
    EXPECT_EQ(sql("SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes"
                  " WHERE tablename = 'shifts' AND indexname LIKE 'shifts_%open%'"),
              "shifts_open_per_name");
    // The database still keeps one open shift per name.
    EXPECT_FALSE(store.startShift("Bob Okafor", kMorning).ok());
}

// ---------------------------------------------------------------------------------------------
// timeclock-tables --import / --export.

struct ToolRun {
    // The value for a tool that could not be started or did not end by itself. It differs from the
    // exit codes the tests expect, which are 0, 1 and 2.
    int status = -1;
    std::string output;
};

ToolRun tables(const std::string& args) {
    // The error output is joined to the normal output, so the tests find messages whichever of the
    // two the tool writes them to. The arguments go through the shell, so a caller has to quote
    // those with blanks.
    const std::string command = std::string(QTC_BUILD_DIR) + "/timeclock-tables " + args + " 2>&1";
    ToolRun run;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return run;
    char buffer[4096];
    // The output is read to its end before pclose waits. A tool that writes more than a pipe holds
    // would otherwise block on writing while this side waits for it to end.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A connection string has blanks between its parts and must reach the tool as one argument. The
// text must not contain a single quote itself, as none is escaped here.
std::string inSingleQuotes(const std::string& s) { return "'" + s + "'"; }

// The contents of the tables in `folder`, as the folder's store reads them.
StoreContents folderContents(const std::string& folder) {
    // The store reads the current directory, so that is changed for the read and put back before
    // the check. A caller that passes two folders in turn thus starts from the same place for
    // both.
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    FixedClock clock(kMorning);
    ThrowingFailureHandler failures;
    Engine engine(clock, failures);
    DbfStore store(engine);
    Outcome<StoreContents> c = store.contents();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(c.ok()) << c.refusal().message;
    return c.ok() ? c.value() : StoreContents{};
}

// An Add Shift a kill cut short in the folder (its shift stored, its audit records not) is
// finished before the folder is copied, and the tool says so.
TEST_F(DatabaseTest, ImportFinishesFirstTheWorkAKillLeftPartDoneInTheFolder) {
    const std::string source = dir_.file("source");
    std::filesystem::create_directory(source);
    std::filesystem::current_path(source);
    {
        ThrowingFailureHandler failures;
        Engine engine(clock_, failures);
        DbfStore store(engine);
        StoreContents c = staff();
        c.shifts = {shift(1, "Alice Martin", Date{2024, 3, 4}, "08:00:00", "16:00:00", true,
                          Decimal(800, 2))};
        ASSERT_TRUE(store.load(c, true).ok());
        // Writes the opening entry by itself, after the shift has been loaded. That is the state
        // after a kill between the two steps: the shift is in the table and its own audit entries
        // and the closing one are not.
        recordChange(engine, {"ADD SHIFT BEGUN", "shiftrecord.dbf", 1, "",
                              "Alice Martin 2024-03-04 08:00:00-16:00:00", "to be added"});
    }
    std::filesystem::current_path(dir_.path());
    // The replacement is asked for because SetUp has already put the staff into the database, and
    // an import without it is refused.
    const ToolRun imported =
        tables("--import " + source + " --database " + inSingleQuotes(db_) + " --replace");
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_NE(imported.output.find("its record in the audit trail was written now"),
              std::string::npos)
        << imported.output;
    PgStore database(db_, clock_);
    const Outcome<StoreContents> copied = database.contents();
    ASSERT_TRUE(copied.ok()) << copied.refusal().message;
    std::string trail;
    for (const AuditEntry& a : copied.value().audit) trail += a.command + " " + a.field + "\n";
    // The six field entries and the ENDED entry were written by the import before it copied,
    // behind the BEGUN entry that was there. The database so receives a finished piece of work,
    // and no trace of the kill is left for it to sort out.
    EXPECT_EQ(trail,
              "ADD SHIFT BEGUN \nADD SHIFT NAME\nADD SHIFT SHIFTDATE\nADD SHIFT START\n"
              "ADD SHIFT END\nADD SHIFT DONE\nADD SHIFT HOURS\nADD SHIFT ENDED \n");
}

TEST_F(DatabaseTest, ImportThenExportGivesTheSameTablesBack) {
    const std::string source = dir_.file("source");
    const std::string copy = dir_.file("copy");
    std::filesystem::create_directory(source);
    {
        std::filesystem::current_path(source);
        ThrowingFailureHandler failures;
        Engine engine(clock_, failures);
        DbfStore store(engine);
        ASSERT_TRUE(store.load(everything(), true).ok());
        std::filesystem::current_path(dir_.path());
    }
    const std::string db = inSingleQuotes(db_);

    ToolRun refused = tables("--import " + source + " --database " + db);
    // Exit code 1 means the tool understood its arguments and refused, here because the database
    // is not empty. The output names the option that would allow it.
    EXPECT_EQ(refused.status, 1) << refused.output;  // the database holds the staff already
    EXPECT_NE(refused.output.find("--replace"), std::string::npos) << refused.output;

    ToolRun imported = tables("--import " + source + " --database " + db + " --replace");
    ASSERT_EQ(imported.status, 0) << imported.output;
    // The counts take in the records marked deleted: four employees although one is gone, four
    // shifts although one is.
    EXPECT_NE(imported.output.find("4 employees, 4 shifts, 2 archived periods and 2 audit"),
              std::string::npos)
        << imported.output;

    ToolRun exported = tables("--export " + copy + " --database " + db);
    ASSERT_EQ(exported.status, 0) << exported.output;
    // The copy is compared with the source and then with the contents the source was loaded from.
    // The first alone would pass if both folders had lost the same thing on the way.
    EXPECT_EQ(describe(folderContents(copy)), describe(folderContents(source)));
    EXPECT_EQ(describe(folderContents(copy)), describe(everything()));
    // The small .cpg file beside a table names its text encoding, and another program needs it to
    // read the accented names. Both sides are compared, and then checked not to be empty, since
    // two missing files could also look equal.
    for (const char* table :
         {"employee", "shiftrecord", "audit", "archive/shiftrecord_20240101_120000",
          "archive/shiftrecord_20240201_120000"}) {
        EXPECT_EQ(test::readFile(copy + "/" + table + ".cpg"),
                  test::readFile(source + "/" + table + ".cpg"))
            << table;
        EXPECT_FALSE(test::readFile(copy + "/" + table + ".cpg").empty()) << table;
    }

    // A peer reads what was written: every shift with its deleted mark, the accented name.
    const std::string script =
        "import dbfread, sys\n"
        "def table(name):\n"
        "    encoding = open(sys.argv[1] + '/' + name + '.cpg').read().strip()\n"
        "    return dbfread.DBF(sys.argv[1] + '/' + name + '.dbf', encoding=encoding, load=True)\n"
        "t = table('shiftrecord')\n"
        "print(len(t.records), len(t.deleted))\n"
        "e = table('employee')\n"
        "print(e.encoding, [r['NAME'] for r in e][2])\n";
    const std::string scriptFile = dir_.file("peer.py");
    test::writeFile(scriptFile, script);
    FILE* p = ::popen(
        (std::string(QTC_PEER_PYTHON) + " " + scriptFile + " " + copy + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string peer;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) peer.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0) << peer;
    // Of the four shifts three are live and one is deleted. The third live employee has the
    // accented name, which comes out right only if the encoding in the .cpg file fits the bytes in
    // the table.
    EXPECT_EQ(peer, "3 1\nUTF-8 Chloé Tremblay\n");

    // The export has no permission to replace, so the folder it has just filled is refused like a
    // database that holds records.
    ToolRun again = tables("--export " + copy + " --database " + db);
    EXPECT_EQ(again.status, 1) << again.output;  // the folder holds records now
}

// The hours report of a database is the report of the same data in a folder, to the byte.
TEST_F(DatabaseTest, HoursReportOfTheDatabaseIsTheFoldersReport) {
    const std::string source = dir_.file("source");
    std::filesystem::create_directory(source);
    {
        std::filesystem::current_path(source);
        ThrowingFailureHandler failures;
        Engine engine(clock_, failures);
        DbfStore store(engine);
        ASSERT_TRUE(store.load(everything(), true).ok());
        std::filesystem::current_path(dir_.path());
    }
    const std::string db = inSingleQuotes(db_);
    ASSERT_EQ(tables("--import " + source + " --database " + db + " --replace").status, 0);
    // The same report runs on either source, since `from` is a folder or the database option with
    // its value. The range of a century takes in every dated shift of the data.
    const auto report = [&](const std::string& from, const std::string& csv,
                            const std::string& options = "") {
        const std::string command = std::string(QTC_BUILD_DIR) + "/timeclock-report " + from +
                                    " --from 2000-01-01 --to 2099-12-31 " + options + " --csv " +
                                    csv + " 2>&1";
        return std::system(command.c_str());
    };
    // The second round turns on overtime, which depends on weeks and on the order of the shifts
    // within them, so both stores must deliver the same order.
    for (const std::string options : {"", "--overtime-after 6 --week-starts Monday"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(report(source, dir_.file("folder.csv"), options), 0);
        ASSERT_EQ(report("--database " + db, dir_.file("database.csv"), options), 0);
        const std::string folderCsv = test::readFile(dir_.file("folder.csv"));
        // Two empty or broken reports would be equal as well. The total line shows that the
        // folder's report was really made, and the overtime column must be there just when it was
        // asked for.
        EXPECT_NE(folderCsv.find("Total,"), std::string::npos) << folderCsv;
        EXPECT_EQ(options.empty(), folderCsv.find("Overtime Hours") == std::string::npos);
        EXPECT_EQ(test::readFile(dir_.file("database.csv")), folderCsv);
    }
    // A server that cannot be reached is told, and nothing is written.
    EXPECT_NE(report("--database 'postgresql:///none?host=/nonexistent'", dir_.file("no.csv")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("no.csv")));
}

// The payroll file of a database is the folder's file of the same data, to the byte: shifts of
// equal name and date in the folder sort's order, open shifts listed, shifts to check and
// unknown names at the end, deleted shifts nowhere.
TEST_F(DatabaseTest, PayrollFileOfTheDatabaseIsTheFoldersFile) {
    StoreContents c = staff();
    // These names test the order: one differs from another only in capitals, and one is the
    // beginning of another, "Bob" and "Bob Okafor". A database that sorts by the rules of a
    // language would put them in another place than the folder's sort.
    c.employees.push_back(employee(4, "alice martin", Decimal(1000, 2)));
    c.employees.push_back(employee(5, "Bob", Decimal(1234, 2)));
    c.employees.push_back(employee(6, "Dora Gone", Decimal(900, 2), true));
    const std::vector<std::string> names = {"Alice Martin", "Bob Okafor", "Chloé Tremblay",
                                            "alice martin", "Bob",        "Dora Gone",
                                            "Zed Nobody"};
    std::int64_t record = 0;
    // A fixed seed and a plain multiply-and-add give the same shifts in each run, so a difference
    // can be seen again. Unsigned numbers wrap round on overflow, which this counts on.
    unsigned seed = 11;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string& name = names[(seed >> 16) % names.size()];
        // The hour is 0 to 9, so that "0" or "1" in front makes a time of two digits: 3 gives
        // 03:00:00 to 13:30:00. The hours are 10.50 plus the hour in hundredths, here 10.53, so
        // shifts with the same name and date can still be told apart in the file.
        const int hour = static_cast<int>((seed >> 8) % 10);
        const std::string start = "0" + std::to_string(hour) + ":00:00";
        // Few dates, so that name and date tie often and the sort's order for ties shows.
        const Date date{2024, 3, 1 + static_cast<int>((seed >> 4) % 3)};
        // About one shift in thirteen is marked deleted. Names are drawn from the deleted employee
        // and from one who is no employee too, so their shifts have to be placed as well.
        c.shifts.push_back(shift(++record, name, date, start, "1" + std::to_string(hour) + ":30:00",
                                 true, Decimal(1050 + hour, 2), (seed >> 20) % 13 == 0));
    }
    // Four special shifts follow: an open one, one with an end but no DONE, one from 20:00 to
    // 19:00 the next day with 23.00 hours, and one without a date.
    c.shifts.push_back(
        shift(++record, "Bob Okafor", Date{2024, 3, 5}, "09:15:00", "", false, Decimal(0, 2)));
    c.shifts.push_back(shift(++record, "Alice Martin", Date{2024, 3, 5}, "10:00:00", "14:30:00",
                             false, Decimal(450, 2)));
    c.shifts.push_back(
        shift(++record, "Bob", Date{2024, 3, 2}, "20:00:00", "19:00:00", true, Decimal(2300, 2)));
    c.shifts.push_back(
        shift(++record, "Bob", Date{}, "08:00:00", "12:00:00", true, Decimal(400, 2)));

    // A null store makes the payroll read the folder's tables through the engine; with a store
    // given it reads that one. The folder is filled here first and the engine's tables are closed,
    // so that the payroll opens them itself.
    const auto payrollFileOf = [&](TimeClockStore* store) {
        ThrowingFailureHandler failures;
        Engine engine(clock_, failures);
        test::FakeToolkit ui;
        RoutineStack routines;
        Program p{engine, ui, clock_, routines};
        p.store = store;
        if (store == nullptr) {
            DbfStore folder(engine);
            EXPECT_TRUE(folder.load(c, true).ok());
            engine.closeAll();
        }
        writePayrollList(p);
        // Exactly one message is expected, the one that reports success. A warning about an
        // unreadable table would come as another text or as a second message.
        EXPECT_EQ(ui.infoTexts().size(), 1u);
        if (!ui.infoTexts().empty()) {
            EXPECT_TRUE(ui.infoTexts()[0].starts_with("Payroll List Generated!!"))
                << ui.infoTexts()[0];
        }
        // The file is written to the current directory under the date of the clock, which is the
        // same for both runs. Each run therefore has a folder of its own, otherwise the second
        // would read or overwrite the file of the first.
        return test::readFile("Payroll_" + payrollDateText(clock_.now()) + ".txt");
    };
    std::filesystem::create_directory(dir_.file("folder"));
    std::filesystem::current_path(dir_.file("folder"));
    const std::string folderFile = payrollFileOf(nullptr);

    PgStore database(db_, clock_);
    ASSERT_TRUE(database.load(c, true).ok());
    std::filesystem::create_directory(dir_.file("database"));
    std::filesystem::current_path(dir_.file("database"));
    const std::string databaseFile = payrollFileOf(&database);
    std::filesystem::current_path(dir_.path());

    // The size and the texts below make sure that the folder's file holds all the special cases
    // before the two are compared. Equal files that left them out would prove little.
    EXPECT_GT(folderFile.size(), 10000u);
    for (const char* seen : {"  Employee: Dora Gone", "  Shifts NOT PAID", "Zed Nobody",
                             "  Paid shifts to check", "  Shifts to check, NOT PAID",
                             "  Alice Martin   03/05/24   10:00:00 - 14:30:00   4.50 h"}) {
        EXPECT_NE(folderFile.find(seen), std::string::npos) << seen;
    }
    EXPECT_EQ(databaseFile, folderFile);
}

TEST(TablesToolDatabase, BadArgumentsAndAnUnreachableServerAreToldApart) {
    TempDir dir;
    // Exit code 2 covers a command line that cannot be carried out: no database named, both
    // directions at once, an option without its value. A refusal because records are in the way
    // gives 1.
    EXPECT_EQ(tables("--import .").status, 2);
    EXPECT_EQ(tables("--import . --export . --database x").status, 2);
    EXPECT_EQ(tables("--database").status, 2);
    // The folder to import from does not exist and the server cannot be reached either. The code
    // is 2 in both cases, so only the status is checked here.
    ToolRun missing = tables("--import " + dir.file("nowhere") + " --database 'host=/nonexistent'");
    EXPECT_EQ(missing.status, 2) << missing.output;
    ToolRun away = tables("--export " + dir.file("out") +
                          " --database 'host=/nonexistent dbname=clock password=secret'");
    EXPECT_EQ(away.status, 2) << away.output;
    EXPECT_NE(away.output.find("The database cannot be reached: "), std::string::npos)
        << away.output;
    // The reason printed for a failed connection must not repeat the password from the connection
    // string, since the output may end up in a log or on a screen.
    EXPECT_EQ(away.output.find("secret"), std::string::npos) << away.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));  // nothing read, nothing made
}

}  // namespace
}  // namespace qtc
