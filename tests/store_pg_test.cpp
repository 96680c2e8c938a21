// The store's operations on both backends (the folder's tables and a PostgreSQL database on a
// server of the test's own), then what only the database must stand: two doors at once, a
// server that goes away, and the copy of a folder into the database and back.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "store/dbf/dbf_store.h"
#include "store/door_rules.h"
#include "store/name_fold.h"
#include "store/postgres/pg_store.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

using test::PgServer;
using test::TempDir;

// One server for all the tests of this process, started when first needed.
PgServer& server() {
    // The static is built by the first call and destroyed at process exit, so a run that never
    // calls this function starts no server. Every test shares the instance, so each takes a
    // database of its own from newDatabase().
    static PgServer s;
    return s;
}

// Brackets make an empty text or a stray blank visible in a failed comparison. A shift without a
// date prints "-", and isoDate is called only when there is a date.
std::string describe(const Shift& s) {
    std::ostringstream out;
    out << s.record << " [" << s.name << "] " << (s.date.empty() ? "-" : isoDate(s.date)) << " ["
        << s.start << "] [" << s.end << "] " << (s.done ? "done" : "open") << " "
        << s.hours.trimmedText() << (s.deleted ? " deleted" : "");
    return out.str();
}

// Everything a store holds as lines of text, so a difference shows as a readable diff.
std::string describe(const StoreContents& c) {
    // Rows are written in the order the store returned them, so a changed order counts as a
    // difference just like a changed value. A field left out here would go unchecked in each test
    // that compares two stores through this text.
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
    return out.str();
}

// The city holds an accented letter, so each employee loaded by these tests sends text outside
// ASCII through the backend.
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

// The braces fill Shift by position, so this list must follow the order in which Shift declares
// its members.
Shift shift(std::int64_t record, const std::string& name, Date date, const std::string& start,
            const std::string& end, bool done, Decimal hours, bool deleted = false) {
    return Shift{record, name, date, start, end, done, hours, deleted};
}

// Three employees and nothing else.
StoreContents staff() {
    StoreContents c;
    // A Decimal is built from its digits and the number of decimals, so Decimal(1875, 2) is 18.75.
    // Tests rely on these three names and on the record numbers 1 to 3.
    c.employees = {employee(1, "Alice Martin", Decimal(1875, 2)),
                   employee(2, "Bob Okafor", Decimal(1650, 2)),
                   employee(3, "Chloé Tremblay", Decimal(2200, 2))};
    return c;
}

// This is both the time the fixed clocks begin at and the start time most tests pass to
// startShift, hence the "08:00:00" in the expected texts.
constexpr DateTime kMorning{2024, 3, 5, 8, 0, 0};

// Closes every shift at 16:20:00 after 500 minutes.
ShiftClosing closeAfter500(const Shift&, const StoreLimits&) { return {"16:20:00", 500}; }

enum class Backend { Folder, Database };

// GoogleTest finds this function through the namespace of Backend and uses it to print the
// parameter in failure messages, which would otherwise show a bare number.
void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::Folder ? "Folder" : "Database"); }

// A store of the backend under test holding `staff()`, in a fresh folder or database.
class StoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Folder) {
            // DbfStore is given an engine but no folder; it works on the tables of the current
            // directory, which is why other tests change directory before they build one.
            store_ = std::make_unique<DbfStore>(engine_);
        } else {
            // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test
            // goes on with a null store_.
            ASSERT_TRUE(server().running()) << server().failure();
            const std::string db = server().newDatabase();
            ASSERT_FALSE(db.empty()) << server().failure();
            store_ = std::make_unique<PgStore>(db, clock_);
        }
        // The second argument is the permission to replace what the store holds. Each test
        // therefore begins with the three employees, no shifts and no audit entries.
        const Outcome<bool> loaded = store_->load(staff(), true);
        ASSERT_TRUE(loaded.ok()) << loaded.refusal().message;
    }

    // Reads the whole store back for comparison. It returns a value, so it cannot use the ASSERT
    // macros; a failed read is recorded by EXPECT and gives empty contents, which the caller's own
    // checks then meet.
    StoreContents held() {
        // Whatever a command of the folder's tables may still hold is given back first.
        engine_.closeAll();
        Outcome<StoreContents> c = store_->contents();
        EXPECT_TRUE(c.ok()) << c.refusal().message;
        return c.ok() ? c.value() : StoreContents{};
    }

    // The order of these members matters. The engine refers to the clock and the failure handler,
    // and the store refers to the engine or the clock, so each is declared after what it uses and
    // destroyed before it.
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

    // endShifts is given no time of its own. The END SHIFT audit entries expected below carry the
    // time set here, while the END field comes from the callback's result.
    clock_.set({2024, 3, 5, 16, 20, 0});
    Shift seen;
    StoreLimits seenLimits;
    // The callback receives the shift as it stands before closing, so the copy kept in `seen` must
    // still have an empty end and 0.00 hours after the command has stored the closed one.
    const Outcome<int> ended =
        store_->endShifts("Alice Martin", [&](const Shift& open, const StoreLimits& limits) {
            seen = open;
            seenLimits = limits;
            return closeAfter500(open, limits);
        });
    ASSERT_TRUE(ended.ok()) << ended.refusal().message;
    EXPECT_EQ(ended.value(), 1);
    EXPECT_EQ(describe(seen), "1 [Alice Martin] 2024-03-05 [08:00:00] [] open 0.00");
    // The width of a dBASE numeric field counts the decimal point, so width 5 with 2 decimals
    // leaves two whole digits and a largest value of 99.99.
    EXPECT_EQ(seenLimits.hoursWidth, 5);
    EXPECT_EQ(seenLimits.hoursDecimals, 2);

    const StoreContents c = held();
    ASSERT_EQ(c.shifts.size(), 1u);
    // 500 minutes are 8.333... hours, rounded once to 8.33.
    EXPECT_EQ(describe(c.shifts[0]), "1 [Alice Martin] 2024-03-05 [08:00:00] [16:20:00] done 8.33");
    std::string trail;
    for (const AuditEntry& a : c.audit) {
        trail += a.when + " | " + a.command + " | " + a.table + " | " + std::to_string(a.record) +
                 " | " + a.field + " | " + a.oldValue + " | " + a.newValue + "\n";
    }
    // A start writes four entries and an end three, in field order. The old value of HOURS is
    // expected empty although the open shift reads as 0.00, and the start writes no entry for END
    // or HOURS.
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
    // Builds the shift, runs the command and returns the outcome with the hours the confirmation
    // was asked about. The text stays empty when the store never called the confirmation, which is
    // how the tests tell a refusal made before the question from one made after it.
    const auto add = [&](const char* name, Date date, const char* start, Date endDate,
                         const char* end, std::int64_t minutes, bool yes) {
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
    const Date day4{2024, 3, 4}, day5{2024, 3, 5};
    // A night shift into the open shift's morning overlaps it; asked nothing.
    auto [overlap, notAsked] = add("Alice Martin", day4, "22:00:00", day5, "08:30:00", 630, true);
    // The night shift runs from 22:00 to 08:30 the next day, 630 minutes, and Alice's open shift
    // began at 08:00 that day, so the last half hour collides. The open shift has no end, so only
    // its start can appear in the message.
    ASSERT_FALSE(overlap.ok());
    EXPECT_EQ(overlap.refusal().message,
              "This shift overlaps the open shift of \"Alice Martin\" that started on 03/05/24 at "
              "08:00:00.\r\nNo shift was added.");
    // The overlap has to be found before the confirmation is asked; nobody should be asked to
    // approve a shift that cannot be stored.
    EXPECT_EQ(notAsked, "");
    // No keeps everything as it was.
    auto [declined, asked] = add("Bob Okafor", day4, "22:00:00", day5, "06:30:00", 510, false);
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.refusal().kind, RefusalKind::Declined);
    // 510 minutes divided by 60 are 8.50 hours, shown with both decimals. The question shows the
    // value that would be stored, as the accepted shift below confirms.
    EXPECT_EQ(asked, "8.50");
    EXPECT_EQ(held().shifts.size(), 1u);
    // Yes stores it closed, with its audit entries.
    auto [added, askedAgain] = add("Bob Okafor", day4, "22:00:00", day5, "06:30:00", 510, true);
    ASSERT_TRUE(added.ok()) << added.refusal().message;
    // The number is 2 because Alice's open shift is 1 and neither the refused nor the declined
    // attempt used one up. The date is the day the shift began, although it ended on the next.
    EXPECT_EQ(describe(added.value()), "2 [Bob Okafor] 2024-03-04 [22:00:00] [06:30:00] done 8.50");
    const StoreContents c = held();
    ASSERT_EQ(c.shifts.size(), 2u);
    EXPECT_EQ(describe(c.shifts[1]), "2 [Bob Okafor] 2024-03-04 [22:00:00] [06:30:00] done 8.50");
    std::string trail;
    for (const AuditEntry& a : c.audit) {
        // Alice's START SHIFT entries are in the same trail, so only the entries of this command
        // are collected. A shift added closed gets all six fields at once, with DONE already T.
        if (a.command == "ADD SHIFT") trail += a.field + "=" + a.newValue + " ";
    }
    EXPECT_EQ(trail,
              "NAME=Bob Okafor SHIFTDATE=2024-03-04 START=22:00:00 END=06:30:00 DONE=T "
              "HOURS=8.50 ");
    // The same shift again overlaps the one just stored.
    auto [again, notAskedAgain] = add("Bob Okafor", day4, "23:00:00", day4, "23:30:00", 30, true);
    // The stored shift keeps one date and the times 22:00 and 06:30. Only when an end before the
    // start is read as the next morning does 23:00 to 23:30 fall inside it.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.refusal().message,
              "This shift overlaps the shift of \"Bob Okafor\" on 03/04/24 from 22:00:00 to "
              "06:30:00.\r\nNo shift was added.");
}

TEST_P(StoreTest, NamesMatchOnceTrailingBlanksAreRemovedAndTooLongWorkedTimeStoresZero) {
    ASSERT_TRUE(store_->startShift("Chloé Tremblay   ", kMorning).ok());
    ASSERT_TRUE(store_->startShift("Bob Okafor", kMorning).ok());
    const Outcome<int> ended =
        store_->endShifts("Chloé Tremblay", [](const Shift&, const StoreLimits&) {
            // No minutes means the worked time cannot be stored as hours. The shift is closed all
            // the same: it keeps its end time, is marked done and gets 0.00 hours.
            return ShiftClosing{"07:59:00", std::nullopt};
        });
    ASSERT_TRUE(ended.ok()) << ended.refusal().message;
    const StoreContents c = held();
    ASSERT_EQ(c.shifts.size(), 2u);
    // The shift was started under a name with three trailing blanks and ended without them. The
    // stored name has none, and both entries lead to the same shift.
    EXPECT_EQ(describe(c.shifts[0]),
              "1 [Chloé Tremblay] 2024-03-05 [08:00:00] [07:59:00] done 0.00");
    // Ending one name must leave an open shift under another name untouched.
    EXPECT_EQ(describe(c.shifts[1]), "2 [Bob Okafor] 2024-03-05 [08:00:00] [] open 0.00");
}

// A refused command and the refusal it must give; nothing may be stored by it.
struct RefusalCase {
    // The command takes the common store interface, so one list of cases serves both backends and
    // both have to give the same words.
    const char* what;
    std::function<Refusal(TimeClockStore&)> command;
    Refusal expected;
};

// A command that wrongly succeeds yields a default Refusal, so the comparison of messages in the
// loop reports it instead of the test reading a refusal that does not exist.
Refusal refusalOf(const Outcome<Shift>& o) { return o.ok() ? Refusal{} : o.refusal(); }
Refusal refusalOf(const Outcome<int>& o) { return o.ok() ? Refusal{} : o.refusal(); }

TEST_P(StoreTest, RefusalsLeaveTheStoreAsItWas) {
    // The open shift is needed by the "second start" case, and it gives the final comparison a
    // shift and audit entries that a refused command could have damaged.
    ASSERT_TRUE(store_->startShift("Alice Martin", kMorning).ok());
    const std::string before = describe(held());
    // One character more than the limit of 30 that the expected refusals are built with.
    const std::string tooLong(31, 'x');
    // The expected refusals come from the shared door rules, so this checks that each store passes
    // those on unchanged. Cases that dereference a rule's result need an entry that the rule does
    // refuse; an accepted one would have no refusal to read.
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
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Refusal r = c.command(*store_);
        EXPECT_EQ(r.kind, RefusalKind::Refused);
        EXPECT_EQ(r.message, c.expected.message);
    }
    // One comparison after all the cases is enough, since anything stored by any of them, an audit
    // entry included, would still show here.
    EXPECT_EQ(describe(held()), before);
}

TEST_P(StoreTest, EmployeeNamesLeaveOutDeletedBlankAndRepeatedNames) {
    StoreContents c = staff();
    // Three employees that must not add a name: one marked deleted, one with an empty name, and a
    // second Bob Okafor under another record number.
    c.employees.push_back(employee(4, "Dora Gone", Decimal(0, 2), true));
    c.employees.push_back(employee(5, "", Decimal(0, 2)));
    c.employees.push_back(employee(6, "Bob Okafor", Decimal(0, 2)));
    ASSERT_TRUE(store_->load(c, true).ok());
    // The three names stand in both record order and alphabetical order here, so this data does
    // not tell which of the two the store follows.
    EXPECT_EQ(store_->employeeNames(),
              (std::vector<std::string>{"Alice Martin", "Bob Okafor", "Chloé Tremblay"}));
}

// The name asked about at the door comes from the store's employees, on either backend.
TEST_P(StoreTest, TheNameMeantIsTheOneEmployeeThatFoldsEqual) {
    // A name is proposed only when the entry differs from it in case or accents. An exact entry
    // needs no proposal, and one that folds to no employee's name has none, so both give nullopt.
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
    StoreContents c = staff();
    // The rate is -0.05. Its whole part is zero, so a copy that handles sign and whole digits
    // separately could lose the minus.
    c.employees.push_back(employee(4, "Dora Gone", Decimal(-5, 2), true));
    c.employees[0].address = "12 Rue du Quai";
    c.employees[0].email = "alice@example.com";
    // Record 3 is deleted and has no date, record 4 begins with a blank, runs past midnight and
    // holds 99.98 hours, close to the field's limit. Only one live shift is open, since the
    // database refuses a load with two under one name.
    c.shifts = {
        shift(1, "Alice Martin", Date{2024, 3, 4}, "08:00:00", "16:00:00", true, Decimal(800, 2)),
        shift(2, "Bob Okafor", Date{2024, 3, 4}, "09:15:00", "", false, Decimal(0, 2)),
        shift(3, "Alice Martin", Date{}, "07:00:00", "07:30:00", true, Decimal(50, 2), true),
        shift(4, " Chloé Tremblay", Date{2024, 3, 5}, "23:00:00", "06:59:00", true,
              Decimal(9998, 2))};
    // Record numbers begin at 1 again in each period. The open shift of Bob Okafor in the second
    // period stands beside his open current shift, and the load must accept that because archived
    // shifts do not count as open.
    c.periods = {
        {"shiftrecord_20240101_120000.dbf",
         {shift(1, "Alice Martin", Date{2023, 12, 30}, "08:00:00", "12:00:00", true,
                Decimal(400, 2))}},
        {"shiftrecord_20240201_120000.dbf",
         {shift(1, "Bob Okafor", Date{2024, 1, 31}, "08:00:00", "08:01:00", true, Decimal(2, 2),
                true),
          shift(2, "Bob Okafor", Date{2024, 2, 1}, "08:00:00", "", false, Decimal(0, 2))}}};
    // The second entry has no field and no values, so the copy must keep empty texts as empty.
    c.audit = {{"2024-03-04 16:00:00", "END SHIFT", "shiftrecord.dbf", 1, "HOURS", "", "8.00"},
               {"2024-03-05 10:00:00", "DELETE", "shiftrecord.dbf", 3, "", "", ""}};
    return c;
}

TEST_P(StoreTest, LoadThenContentsGivesTheSameBackAndLoadWithoutReplaceIsRefused) {
    const StoreContents c = everything();
    ASSERT_TRUE(store_->load(c, true).ok());
    EXPECT_EQ(describe(held()), describe(c));

    // The store holds data now, so a load without permission to replace must be refused, and the
    // comparison after it shows that nothing was added or removed.
    const Outcome<bool> again = store_->load(staff(), false);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.refusal().kind, RefusalKind::Refused);
    EXPECT_EQ(describe(held()), describe(c));

    // Record numbers go on from the loaded ones.
    const Outcome<Shift> started = store_->startShift("Chloé Tremblay", kMorning);
    ASSERT_TRUE(started.ok()) << started.refusal().message;
    // The highest loaded number is 4 and the deleted shift 3 still occupies its own, so the next
    // is 5.
    EXPECT_EQ(started.value().record, 5);
}

// Open by the one rule: a shift marked deleted, a closed one, one another program gave an END
// without DONE, and an open shift of an archived period are all left out.
TEST_P(StoreTest, OpenShiftsAreTheLiveOnesWithoutDoneOrEnd) {
    StoreContents c = staff();
    const Date day{2024, 3, 5};
    // Records 1 and 5 are the open ones. Record 2 is done, record 3 has an end but no done mark,
    // and record 4 is deleted. Bob Okafor has two shifts without an end, and the load is accepted
    // because the deleted one does not count.
    c.shifts = {shift(1, "Alice Martin", day, "07:30:00", "", false, Decimal(0, 2)),
                shift(2, "Bob Okafor", day, "06:00:00", "07:00:00", true, Decimal(100, 2)),
                shift(3, "Chloé Tremblay", day, "06:00:00", "14:30:00", false, Decimal(0, 2)),
                shift(4, "Bob Okafor", day, "06:30:00", "", false, Decimal(0, 2), true),
                shift(5, "Bob Okafor", day, "07:45:00", "", false, Decimal(0, 2))};
    c.periods = {
        {"shiftrecord_20240301.dbf",
         {shift(1, "Chloé Tremblay", Date{2024, 2, 29}, "22:00:00", "", false, Decimal(0, 2))}}};
    ASSERT_TRUE(store_->load(c, true).ok());
    // This test reads through openShifts and not through held(), so it has to release the folder's
    // tables itself.
    engine_.closeAll();
    const Outcome<std::vector<Shift>> open = store_->openShifts();
    ASSERT_TRUE(open.ok()) << open.refusal().message;
    std::vector<std::string> seen;
    for (const Shift& s : open.value()) seen.push_back(describe(s));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"1 [Alice Martin] 2024-03-05 [07:30:00] [] open 0.00",
                                        "5 [Bob Okafor] 2024-03-05 [07:45:00] [] open 0.00"}));
}

// The last argument names each instance, so a test appears as Backends/StoreTest.Name/Folder or
// /Database and can be chosen by a filter. GoogleTest requires these names to be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Folder, Backend::Database),
                         [](const auto& param) {
                             return param.param == Backend::Folder ? "Folder" : "Database";
                         });

// ---------------------------------------------------------------------------------------------
// The database only.

class DatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server().running()) << server().failure();
        db_ = server().newDatabase();
        ASSERT_FALSE(db_.empty()) << server().failure();
        // This store lives only until SetUp returns. The tests build their own, so the parent
        // process holds no PgStore when the test with two doors forks.
        PgStore store(db_, clock_);
        ASSERT_TRUE(store.load(staff(), true).ok());
    }
    // After a test stopped the server, the next finds it running.
    void TearDown() override {
        // The server is shared by the whole process, so a test that failed between stop and start
        // would otherwise make the following tests fail as well.
        if (!server().running()) server().start();
    }

    TempDir dir_;
    FixedClock clock_{kMorning};
    std::string db_;
};

// Two child processes work on one database and share nothing else. Each reports its counts in a
// file, and the parent compares their sums with what the database holds. A round whose start is
// refused because the other door's shift is open is normal, so fewer than 1,000 shifts may be
// stored.
TEST_F(DatabaseTest, TwoDoorsStartAndEndAThousandShiftsWithNothingLostOrDoubled) {
    const std::vector<std::string> names = {"Alice Martin", "Bob Okafor", "Chloé Tremblay"};
    constexpr int kRounds = 500;  // per door: 1,000 starts in all
    // Each door starts and ends shifts in turn over the same names and writes what it saw:
    // starts done, shifts closed, refusals other than "still open" / "none open".
    const auto door = [&](int which) {
        // The store is built inside the child, after the fork. A PostgreSQL connection must not be
        // used by two processes, because their messages would mix on one socket.
        FixedClock clock(kMorning);
        PgStore store(db_, clock);
        int started = 0, closed = 0, unexpected = 0;
        std::ofstream told("door" + std::to_string(which) + ".refusals");
        for (int i = 0; i < kRounds; ++i) {
            // Door 0 begins with Alice and door 1 with Bob, and both go round the same three
            // names. As their speeds differ they meet on the same name, which is the contention
            // wanted here.
            const std::string& name = names[(i + which) % names.size()];
            const Outcome<Shift> s = store.startShift(name, kMorning);
            if (s.ok()) {
                ++started;
            } else if (s.refusal().message.find("is still open") == std::string::npos) {
                ++unexpected;
                told << s.refusal().message << "\n";
            }
            // The end is tried even when the start was refused, so a door may close the shift the
            // other one opened. The counts of one door can therefore differ; only the sums over
            // both must agree.
            const Outcome<int> e = store.endShifts(name, closeAfter500);
            if (e.ok()) {
                closed += e.value();
            } else if (e.refusal().message.find("No open shift") == std::string::npos) {
                ++unexpected;
                told << e.refusal().message << "\n";
            }
        }
        // The temporary stream is closed at the end of this statement, so the counts are on disk
        // before the child leaves through _exit, which flushes no C++ streams.
        std::ofstream("door" + std::to_string(which))
            << started << " " << closed << " " << unexpected;
    };
    std::vector<pid_t> children;
    for (int which = 0; which < 2; ++which) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must not return into GoogleTest or run the destructors of static objects,
        // among them the shared server that the parent still uses. _exit skips both.
        if (pid == 0) {
            door(which);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int started = 0, closed = 0;
    for (int which = 0; which < 2; ++which) {
        std::ifstream in("door" + std::to_string(which));
        // The values stay at -1 when the file cannot be opened or is empty, and the check on `s`
        // then stops the test before a wrong sum is formed.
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
    EXPECT_EQ(static_cast<int>(shifts.size()), started);
    EXPECT_EQ(closed, started);  // every door ends right after it starts: nothing stays open
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        // Numbers running from 1 without a gap also mean that refused starts used none up, however
        // the two doors interleaved.
        ASSERT_EQ(shifts[i].record, static_cast<std::int64_t>(i) + 1);  // no gaps, no repeats
        EXPECT_TRUE(shifts[i].done) << describe(shifts[i]);
        EXPECT_EQ(shifts[i].hours, Decimal(833, 2)) << describe(shifts[i]);
    }
    // Four entries for each start and three for each closed shift, as the trail of a single shift
    // shows. A refused command that left an entry behind would push the total above this.
    EXPECT_EQ(c.value().audit.size(), static_cast<std::size_t>(4 * started + 3 * closed));
}

TEST_F(DatabaseTest, ACommandWhileTheServerIsAwayStoresNothingAndTheNextAfterItWorks) {
    PgStore store(db_, clock_);
    // The store has worked with the server before it goes away, and the same object is used after
    // the restart, so it has to notice the lost connection and make a new one by itself.
    ASSERT_TRUE(store.startShift("Alice Martin", kMorning).ok());

    ASSERT_TRUE(server().stop());
    const Outcome<Shift> away = store.startShift("Bob Okafor", kMorning);
    ASSERT_FALSE(away.ok());
    EXPECT_EQ(away.refusal().kind, RefusalKind::Unavailable);
    EXPECT_TRUE(away.refusal().message.starts_with("The database cannot be reached: "))
        << away.refusal().message;
    EXPECT_TRUE(away.refusal().message.ends_with(". Nothing was changed. Try again."))
        << away.refusal().message;
    EXPECT_EQ(refusalOf(store.endShifts("Alice Martin", closeAfter500)).kind,
              RefusalKind::Unavailable);
    // employeeNames returns a plain list with no room for a refusal, so an unreachable server
    // shows as no names.
    EXPECT_TRUE(store.employeeNames().empty());

    ASSERT_TRUE(server().start()) << server().failure();
    const Outcome<Shift> back = store.startShift("Bob Okafor", kMorning);
    ASSERT_TRUE(back.ok()) << back.refusal().message;
    EXPECT_EQ(back.value().record, 2);  // the refused start took no number
    const Outcome<StoreContents> c = store.contents();
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.value().shifts.size(), 2u);
    // Alice's shift is still open because the end tried during the outage was refused and was not
    // kept for later.
    EXPECT_FALSE(c.value().shifts[0].done);
}

TEST_F(DatabaseTest, AConnectionCutDuringEndShiftStoresNoneOfItsChanges) {
    PgStore store(db_, clock_);
    ASSERT_TRUE(store.startShift("Alice Martin", kMorning).ok());
    const Outcome<StoreContents> before = store.contents();
    ASSERT_TRUE(before.ok());

    // The server is restarted while END SHIFT holds the open shift and waits for its end time.
    const Outcome<int> cut =
        store.endShifts("Alice Martin", [](const Shift& s, const StoreLimits& l) {
            server().stop();
            server().start();
            return closeAfter500(s, l);
        });
    // The server is up again when the callback returns, yet the command must fail: its work
    // belonged to the lost connection and may not be finished on a new one.
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.refusal().kind, RefusalKind::Unavailable) << cut.refusal().message;
    EXPECT_TRUE(cut.refusal().message.starts_with("The database cannot be reached: "));

    const Outcome<StoreContents> after = store.contents();
    ASSERT_TRUE(after.ok()) << after.refusal().message;
    EXPECT_EQ(describe(after.value()), describe(before.value()));
    // The same store object then closes the shift, so the cut left neither a stored change nor
    // anything that blocks the next command.
    const Outcome<int> ended = store.endShifts("Alice Martin", closeAfter500);
    ASSERT_TRUE(ended.ok()) << ended.refusal().message;
    EXPECT_EQ(ended.value(), 1);
}

TEST_F(DatabaseTest, TwoOpenShiftsUnderOneNameAreRefusedAtLoad) {
    StoreContents c = staff();
    // The second name has two trailing blanks. Names are compared without them, so both shifts
    // belong to Bob Okafor, and the refusal names him once with both record numbers.
    c.shifts = {shift(1, "Bob Okafor", Date{2024, 3, 4}, "09:00:00", "", false, Decimal(0, 2)),
                shift(2, "Bob Okafor  ", Date{2024, 3, 5}, "09:00:00", "", false, Decimal(0, 2))};
    PgStore store(db_, clock_);
    const Outcome<bool> loaded = store.load(c, true);
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.refusal().message.find("\"Bob Okafor\" (records 1 and 2)"), std::string::npos)
        << loaded.refusal().message;
    EXPECT_EQ(store.contents().value().employees.size(), 3u);  // what it held is still there
}

// ---------------------------------------------------------------------------------------------
// timeclock-tables --import / --export.

struct ToolRun {
    // Stays -1 when the tool could not be started or was ended by a signal; otherwise it is the
    // exit code.
    int status = -1;
    std::string output;
};

ToolRun tables(const std::string& args) {
    // The text goes through the shell, so callers must quote arguments holding blanks or special
    // characters. Error output is joined to standard output because the tests look for the
    // refusals in it.
    const std::string command = std::string(QTC_BUILD_DIR) + "/timeclock-tables " + args + " 2>&1";
    ToolRun run;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return run;
    char buffer[4096];
    // Reads until the tool closes its output. The pipe must be emptied before pclose, since a tool
    // blocked on a full pipe would never end.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The text itself must hold no single quote, because that would end the quoting in the shell.
std::string inSingleQuotes(const std::string& s) { return "'" + s + "'"; }

// The contents of the tables in `folder`, as the folder's store reads them.
StoreContents folderContents(const std::string& folder) {
    // The current directory belongs to the whole process, so it is kept and put back before the
    // result is checked; relative names used by the calling test then still mean what they did.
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

TEST_F(DatabaseTest, ImportThenExportGivesTheSameTablesBack) {
    const std::string source = dir_.file("source");
    const std::string copy = dir_.file("copy");
    // Only the source folder is made here. The copy is left to the export, which has to create its
    // folder.
    std::filesystem::create_directory(source);
    {
        // The tables are written into the current directory. The block ends the store and the
        // engine before the tool, another process, opens the same tables.
        std::filesystem::current_path(source);
        ThrowingFailureHandler failures;
        Engine engine(clock_, failures);
        DbfStore store(engine);
        ASSERT_TRUE(store.load(everything(), true).ok());
        std::filesystem::current_path(dir_.path());
    }
    const std::string db = inSingleQuotes(db_);

    ToolRun refused = tables("--import " + source + " --database " + db);
    EXPECT_EQ(refused.status, 1) << refused.output;  // the database holds the staff already
    EXPECT_NE(refused.output.find("--replace"), std::string::npos) << refused.output;

    ToolRun imported = tables("--import " + source + " --database " + db + " --replace");
    ASSERT_EQ(imported.status, 0) << imported.output;
    // The counts include rows marked deleted: three staff and Dora make 4 employees, and the
    // deleted shift is one of the 4 shifts.
    EXPECT_NE(imported.output.find("4 employees, 4 shifts, 2 archived periods and 2 audit"),
              std::string::npos)
        << imported.output;

    ToolRun exported = tables("--export " + copy + " --database " + db);
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_EQ(describe(folderContents(copy)), describe(folderContents(source)));
    // Comparing the copy with the source alone would miss a loss that happened when the source was
    // written, so it is also compared with the data itself.
    EXPECT_EQ(describe(folderContents(copy)), describe(everything()));
    for (const char* table :
         {"employee", "shiftrecord", "audit", "archive/shiftrecord_20240101_120000",
          "archive/shiftrecord_20240201_120000"}) {
        EXPECT_EQ(test::readFile(copy + "/" + table + ".cpg"),
                  test::readFile(source + "/" + table + ".cpg"))
            << table;
        // Two empty texts would pass the comparison above, so each table must also have a code
        // page file that says something.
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
    // dbfread is a Python library that shares no code with the engine under test, so the tables
    // are judged by a reader that cannot repeat the engine's own mistakes.
    const std::string scriptFile = dir_.file("peer.py");
    test::writeFile(scriptFile, script);
    FILE* p = ::popen(
        (std::string(QTC_PEER_PYTHON) + " " + scriptFile + " " + copy + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string peer;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) peer.append(buffer, n);
    EXPECT_EQ(::pclose(p), 0) << peer;
    // Of the four shifts, dbfread puts the deleted one into its separate list, which gives 3 and
    // 1. The third live employee is Chloé, and her accent survives only if the encoding named in
    // the .cpg file matches the bytes in the table.
    EXPECT_EQ(peer, "3 1\nUTF-8 Chloé Tremblay\n");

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
    // The range of dates covers all the dated shifts of the test data, from December 2023 to March
    // 2024, so no row is left out of the comparison by its date.
    const auto report = [&](const std::string& from, const std::string& csv) {
        const std::string command = std::string(QTC_BUILD_DIR) + "/timeclock-report " + from +
                                    " --from 2000-01-01 --to 2099-12-31 --csv " + csv + " 2>&1";
        return std::system(command.c_str());
    };
    ASSERT_EQ(report(source, dir_.file("folder.csv")), 0);
    ASSERT_EQ(report("--database " + db, dir_.file("database.csv")), 0);
    const std::string folderCsv = test::readFile(dir_.file("folder.csv"));
    // Two empty reports would be equal as well, so the folder's report must first be shown to
    // reach its total line.
    EXPECT_NE(folderCsv.find("Total,"), std::string::npos) << folderCsv;
    EXPECT_EQ(test::readFile(dir_.file("database.csv")), folderCsv);
    // A server that cannot be reached is told, and nothing is written.
    EXPECT_NE(report("--database 'postgresql:///none?host=/nonexistent'", dir_.file("no.csv")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("no.csv")));
}

TEST(TablesToolDatabase, BadArgumentsAndAnUnreachableServerAreToldApart) {
    TempDir dir;
    // Exit code 2 stands for a command that could not be carried out as given: here no database,
    // then both directions at once, then an option without its value. A refusal because the target
    // already holds data gives 1 in the import and export test.
    EXPECT_EQ(tables("--import .").status, 2);
    EXPECT_EQ(tables("--import . --export . --database x").status, 2);
    EXPECT_EQ(tables("--database").status, 2);
    ToolRun missing = tables("--import " + dir.file("nowhere") + " --database 'host=/nonexistent'");
    EXPECT_EQ(missing.status, 2) << missing.output;
    ToolRun away = tables("--export " + dir.file("out") +
                          " --database 'host=/nonexistent dbname=clock password=secret'");
    EXPECT_EQ(away.status, 2) << away.output;
    // An unreachable server shares exit code 2 with bad arguments, so the message is what tells
    // the two apart.
    EXPECT_NE(away.output.find("The database cannot be reached: "), std::string::npos)
        << away.output;
    // The connection text carries a password, and the error must not repeat it on the screen or in
    // a log.
    EXPECT_EQ(away.output.find("secret"), std::string::npos) << away.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));  // nothing read, nothing made
}

}  // namespace
}  // namespace qtc
