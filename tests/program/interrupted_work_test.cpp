// Work killed part way and the next start. A clear, a rename that moves shifts and Add Shift run
// in a forked child whose file system kills the process (SIGKILL) just before its k-th change
// (a write, sync, rename or removal), for every k until the work gets through; after each kill
// the next start finishes the work or finds it never begun. Nothing may be lost or doubled, the
// office must be told exactly when work was cut short, and the trail must hold no work without
// its end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/program.h"
#include "dbf/dbf_file.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/dbf_store.h"
#include "store/dbf/table_archive.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testing/fake_toolkit.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc {
namespace {

namespace fs = std::filesystem;

constexpr DateTime kEvening{2024, 3, 5, 17, 0, 0};

Shift shift(const std::string& name, int day, const std::string& start, const std::string& end,
            bool done, bool deleted = false) {
    Shift s;
    s.name = name;
    s.date = Date{2024, 3, day};
    s.start = start;
    s.end = end;
    s.done = done;
    s.hours = done ? Decimal(800, 2) : Decimal(0, 2);
    s.deleted = deleted;
    return s;
}

Employee employee(const std::string& name) {
    Employee e;
    e.name = name;
    e.payRate = Decimal(1875, 2);
    return e;
}

// A shift as the checks tell shifts apart: every field, the deleted mark too.
std::string key(const Shift& s) {
    return s.name + "|" + (s.date.empty() ? "" : isoDate(s.date)) + "|" + s.start + "|" + s.end +
           "|" + (s.done ? "T" : "F") + (s.deleted ? "|deleted" : "");
}

// What the next start found and told, and what the folder holds afterwards.
struct AfterRestart {
    bool interrupted = false;  // the trail held work without its end before the start
    std::string told;          // the box the office saw ("" when none)
    StoreContents held;
    std::vector<WorkIntent> stillOpen;  // work without its end after the start
};

class InterruptedWork : public ::testing::Test {
  protected:
    // Stores `contents` in the folder and keeps the folder as it is then.
    void prepare(const StoreContents& contents) {
        {
            Engine engine(clock_, failures_);
            DbfStore store(engine);
            const Outcome<bool> loaded = store.load(contents, true);
            ASSERT_TRUE(loaded.ok()) << loaded.refusal().message;
        }
        fs::create_directories(snapshot_);
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path() == snapshot_) continue;
            fs::copy(entry.path(), snapshot_ / entry.path().filename(),
                     fs::copy_options::recursive);
        }
    }

    // The folder as prepare() left it.
    void restore() {
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path() != snapshot_) fs::remove_all(entry.path());
        }
        fs::copy(snapshot_, dir_.path(), fs::copy_options::recursive);
    }

    // The next start of the program: the work is looked at and the office told.
    AfterRestart restart() {
        AfterRestart after;
        Engine engine(clock_, failures_);
        after.interrupted = !unfinishedWork(engine).empty();
        test::FakeToolkit ui;
        RoutineStack routines;
        Program p{engine, ui, clock_, routines};
        after.told = tellOfInterruptedWork(p);
        EXPECT_EQ(ui.infoTexts().size(), after.told.empty() ? 0u : 1u);
        engine.closeAll();
        Outcome<StoreContents> c = storeOf(p).contents();
        EXPECT_TRUE(c.ok()) << c.refusal().message;
        if (c.ok()) after.held = c.value();
        after.stillOpen = unfinishedWork(engine);
        return after;
    }

    // Runs `work` on the folder's store in a child killed before its k-th change, for k = 1, 2
    // ... until the work gets through, restoring the folder first each time; `check` looks at
    // the folder after each next start (`killed`: false for the run that got through).
    void killAtEveryChange(const std::function<void(TimeClockStore&)>& work,
                           const std::function<void(const AfterRestart&, bool killed)>& check) {
        for (std::int64_t k = 1;; ++k) {
            restore();
            const test::ChildResult child = test::runInChild([&] {
                FixedClock clock(kEvening);
                ThrowingFailureHandler failures;
                FaultyFileSystem files;
                files.faults().killAtChange = k;
                Engine engine(clock, failures, files);
                DbfStore store(engine);
                work(store);
            });
            const bool killed = child.signal == SIGKILL;
            ASSERT_TRUE(killed || (child.exited && child.exitCode == test::kChildReturned))
                << "change " << k << ": " << child.describe();
            // After every other kill the start that finds the work is killed too, at one of its
            // own first changes in turn; the start after it must still end up right.
            const test::ChildResult firstStart = test::runInChild([k] {
                if (k % 2 == 0) return;
                FixedClock clock(kEvening);
                ThrowingFailureHandler failures;
                FaultyFileSystem files;
                files.faults().killAtChange = 1 + (k / 2) % 8;
                Engine engine(clock, failures, files);
                DbfStore store(engine);
                static_cast<void>(store.finishInterruptedWork());
            });
            ASSERT_TRUE(firstStart.signal == SIGKILL ||
                        (firstStart.exited && firstStart.exitCode == test::kChildReturned))
                << firstStart.describe();
            const AfterRestart after = restart();
            SCOPED_TRACE("killed before change " + std::to_string(k));
            EXPECT_EQ(after.told.empty(), !after.interrupted) << after.told;
            EXPECT_TRUE(after.stillOpen.empty());
            check(after, killed);
            if (::testing::Test::HasFatalFailure() || !killed) {
                kills_ = k - 1;
                return;
            }
            if (after.interrupted) ++toldOf_;
        }
    }

    void TearDown() override {
        if (kills_ == 0) return;
        std::printf("%lld kills, %d of them with work to finish or close at the next start\n",
                    static_cast<long long>(kills_), toldOf_);
    }

    test::TempDir dir_;
    fs::path snapshot_ = dir_.path() / "snapshot";
    FixedClock clock_{kEvening};
    ThrowingFailureHandler failures_;
    std::int64_t kills_ = 0;
    int toldOf_ = 0;
};

// Closed shifts, one marked deleted, among open ones and one to check (kept by the clear).
StoreContents periodToClear() {
    StoreContents c;
    c.employees = {employee("Alice Martin"), employee("Bob Okafor")};
    c.shifts = {shift("Alice Martin", 1, "08:00:00", "16:00:00", true),
                shift("Bob Okafor", 1, "09:00:00", "", false),
                shift("Alice Martin", 2, "08:00:00", "16:00:00", true),
                shift("Alice Martin", 3, "08:00:00", "12:00:00", true, true),
                shift("Bob Okafor", 2, "09:00:00", "17:00:00", false),
                shift("Alice Martin", 4, "08:00:00", "16:00:00", true),
                shift("Bob Okafor", 3, "09:00:00", "", false, true)};
    return c;
}

TEST_F(InterruptedWork, ClearIsFinishedOrNeverBegunAndEachShiftIsOnceInTableOrCopy) {
    const StoreContents before = periodToClear();
    prepare(before);
    std::map<std::string, int> expected;
    for (const Shift& s : before.shifts) ++expected[key(s)];
    int finishedAtRestart = 0;
    killAtEveryChange(
        [](TimeClockStore& store) {
            const Outcome<PeriodShifts> counts = store.periodShifts();
            if (!counts.ok()) throw std::runtime_error(counts.refusal().message);
            const Outcome<ClearedPeriod> cleared = store.clearPeriod(kEvening, counts.value(), {});
            if (!cleared.ok()) throw std::runtime_error(cleared.refusal().message);
        },
        [&](const AfterRestart& after, bool) {
            std::map<std::string, int> found;
            for (Shift s : after.held.shifts) {
                s.record = 0;
                ++found[key(s)];
            }
            ASSERT_LE(after.held.periods.size(), 1u);
            for (const auto& [name, shifts] : after.held.periods) {
                for (const Shift& s : shifts) ++found[key(s)];
            }
            EXPECT_EQ(found, expected) << after.told;
            // Cleared all the way, or not at all.
            const bool cleared = !after.held.periods.empty();
            EXPECT_EQ(after.held.shifts.size(), cleared ? 2u : before.shifts.size());
            if (after.told.find("The clear was finished now") != std::string::npos)
                ++finishedAtRestart;
            // No working file of a copy is left.
            if (fs::exists("archive")) {
                for (const auto& entry : fs::directory_iterator("archive"))
                    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
            }
        });
    // Kills between a complete copy and the new table were met, and finished.
    EXPECT_GT(finishedAtRestart, 0);
}

TEST_F(InterruptedWork, RenameMovesEveryShiftOfTheOldNameOrNone) {
    StoreContents c;
    c.employees = {employee("Alice Martin"), employee("Bob Okafor")};
    c.shifts = {shift("Alice Martin", 1, "08:00:00", "16:00:00", true),
                shift("Bob Okafor", 1, "09:00:00", "17:00:00", true),
                shift("Alice Martin", 2, "08:00:00", "16:00:00", true, true),
                shift("Alice Martin", 3, "08:00:00", "", false),
                shift("Bob Okafor", 2, "09:00:00", "", false),
                shift("Alice Martin", 4, "08:00:00", "16:00:00", true)};
    prepare(c);
    int finishedAtRestart = 0;
    killAtEveryChange(
        [](TimeClockStore& store) {
            Outcome<std::optional<Employee>> alice = store.employeeAt(1);
            if (!alice.ok() || !alice.value()) throw std::runtime_error("no record 1");
            Employee renamed = *alice.value();
            renamed.name = "Alice Smith";
            EmployeeQuestions ask;
            ask.moveShifts = [](const std::string&, std::int64_t) { return true; };
            const Outcome<EmployeeChange> changed = store.changeEmployee(renamed, ask);
            if (!changed.ok() || !changed.value().shiftsMoved)
                throw std::runtime_error("not moved");
        },
        [&](const AfterRestart& after, bool) {
            ASSERT_EQ(after.held.employees.size(), 2u);
            const std::string name = after.held.employees[0].name;
            ASSERT_TRUE(name == "Alice Martin" || name == "Alice Smith") << name;
            ASSERT_EQ(after.held.shifts.size(), c.shifts.size());
            for (std::size_t i = 0; i < c.shifts.size(); ++i) {
                Shift expected = c.shifts[i];
                if (expected.name == "Alice Martin") expected.name = name;
                Shift seen = after.held.shifts[i];
                seen.record = 0;
                EXPECT_EQ(key(seen), key(expected)) << after.told;
            }
            if (after.told.find("The move was finished now") != std::string::npos)
                ++finishedAtRestart;
        });
    EXPECT_GT(finishedAtRestart, 0);
}

TEST_F(InterruptedWork, AddShiftIsStoredWithItsAuditRecordsOrNotAtAll) {
    StoreContents c;
    c.employees = {employee("Alice Martin")};
    c.shifts = {shift("Alice Martin", 1, "08:00:00", "16:00:00", true)};
    prepare(c);
    int recordedAtRestart = 0;
    killAtEveryChange(
        [](TimeClockStore& store) {
            const Shift added = shift("Alice Martin", 4, "08:00:00", "16:20:00", true);
            const Outcome<Shift> stored =
                store.addClosedShift(added, added.date, 500, [](const Decimal&) { return true; });
            if (!stored.ok()) throw std::runtime_error(stored.refusal().message);
        },
        [&](const AfterRestart& after, bool killed) {
            int names = 0;
            for (const AuditEntry& a : after.held.audit) {
                if (a.command == "ADD SHIFT" && a.field == "NAME") {
                    EXPECT_EQ(a.record, 2);
                    ++names;
                }
            }
            ASSERT_GE(after.held.shifts.size(), 1u);
            ASSERT_LE(after.held.shifts.size(), 2u);
            const bool added = after.held.shifts.size() == 2;
            if (added) {
                EXPECT_EQ(key(after.held.shifts[1]),
                          key(shift("Alice Martin", 4, "08:00:00", "16:20:00", true)));
            }
            // The shift, when stored, has its audit records once; else there are none.
            EXPECT_EQ(names, added ? 1 : 0) << after.told;
            EXPECT_TRUE(added || killed);
            if (after.told.find("its record in the audit trail was written now") !=
                std::string::npos)
                ++recordedAtRestart;
        });
    EXPECT_GT(recordedAtRestart, 0);
}

// A live program holding the shift table may be at the work itself: the start leaves it alone,
// says so, and looks again at the next start.
TEST_F(InterruptedWork, WorkWhoseTableAnotherProgramHoldsIsLeftForTheNextStart) {
    prepare(periodToClear());
    Engine engine(clock_, failures_);
    recordChange(engine, {"CLEAR BEGUN", "shiftrecord.dbf", 7, "",
                          archiveCopyStem("shiftrecord.dbf", kEvening), "5 shifts to remove"});
    DbfStore store(engine);
    {
        const int held = ::open("shiftrecord.dbf", O_RDWR);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const Outcome<std::string> found = store.finishInterruptedWork();
        ::close(held);
        ASSERT_TRUE(found.ok());
        EXPECT_NE(found.value().find("another program holds the tables"), std::string::npos)
            << found.value();
        EXPECT_EQ(unfinishedWork(engine).size(), 1u);
    }
    const Outcome<std::string> found = store.finishInterruptedWork();
    ASSERT_TRUE(found.ok());
    EXPECT_NE(found.value().find("interrupted before its archive copy was complete"),
              std::string::npos)
        << found.value();
    EXPECT_TRUE(unfinishedWork(engine).empty());
    EXPECT_EQ(store.finishInterruptedWork().value(), "");
}

}  // namespace
}  // namespace qtc
