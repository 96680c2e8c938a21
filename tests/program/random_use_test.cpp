// A random user of the whole program (program_driver.h): long random sequences of what a person
// can do in every window, in any order and any number of windows at once. After every step
// the driver checks that no fatal report came, that every box is one the program means to
// show, and that the record counts on disk are the ones the boxes so far account for; at the
// end the engine and python3-dbfread read every table, the archive copies of every clear
// included, with those counts.
//
// A failing seed replays: QTC_RANDOM_SEED=<seed> QTC_SOAK_STEPS=<steps>
// random_use_test --gtest_filter='*Soak*' (QTC_RANDOM_VERBOSE=1 prints every step). The
// environment is read here only, by the test; the program reads none.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "program_driver.h"
#include "robust_checks.h"
#include "store/dbf/dbf_store.h"
#include "store/postgres/pg_store.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"
#include "testing/fixed_clock.h"
#include "testing/throwing_failure_handler.h"

namespace qtc::test {
namespace {

namespace fs = std::filesystem;

// Checks what a run left: a clean end, no fatal report, no problem, and every table read alike
// by the engine and python3-dbfread with the records the boxes account for.
void expectSound(const Plan& plan, const RunResult& r) {
    if (std::getenv("QTC_RANDOM_VERBOSE") != nullptr) std::printf("%s", r.output.c_str());
    const std::string context = "seed " + std::to_string(plan.seed) + ": " + r.story();
    EXPECT_TRUE(r.endedCleanly()) << context;
    EXPECT_EQ(r.fatal, "") << context;
    EXPECT_FALSE(fs::exists("ErrorLog.Htm")) << readFile("ErrorLog.Htm") << context;
    EXPECT_EQ(r.problems, "") << context;
    ASSERT_TRUE(r.finished) << "the run did not finish; " << context;
    // One program alone never finds its own tables in use.
    for (const std::string& box : r.boxes)
        EXPECT_EQ(box.find("in use by another program"), std::string::npos) << box;

    expectTableReads("employee.dbf", r.employees);
    expectTableReads("shiftrecord.dbf", r.shifts);
    if (fs::exists("sortedshiftrecord.dbf"))
        expectTableReads("sortedshiftrecord.dbf", recordsBySize("sortedshiftrecord.dbf"));
    int copies = 0;
    for (const auto& [path, count] : r.archives) {
        expectTableReads(path, count);
        ++copies;
    }
    std::printf("seed %u: %d steps, %zu boxes, %lld employees, %lld shifts, %d archive copies\n",
                plan.seed, r.steps, r.boxes.size(), static_cast<long long>(r.employees),
                static_cast<long long>(r.shifts), copies);
}

void runSeed(unsigned seed, int steps) {
    TempDir dir;
    Plan plan;
    plan.seed = seed;
    plan.steps = steps;
    plan.timeout = std::chrono::seconds(60 + steps / 25);
    makeStartingTables(plan);
    const RunResult r = runProgram(plan);
    expectSound(plan, r);
    EXPECT_EQ(r.steps, steps);
}

class RandomUse : public ::testing::TestWithParam<unsigned> {};

// Five fixed seeds of 2,000 steps each: 10,000 steps on every test run.
TEST_P(RandomUse, FixedSeed) { runSeed(GetParam(), 2000); }

INSTANTIATE_TEST_SUITE_P(Seeds, RandomUse, ::testing::Values(11u, 2026u, 31337u, 4242u, 777u),
                         ::testing::PrintToStringParamName());

// The same random user on a terminal whose records are in a PostgreSQL database (a server of
// the test's own), starting from the folder's starting tables copied in: after every step the
// counts the boxes account for are the database's, and at the end every archived period holds
// the shifts its clear said.
TEST(RandomUseDatabase, FixedSeed) {
    static PgServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    TempDir dir;
    Plan plan;
    plan.seed = 2027;
    plan.steps = 400;
    plan.timeout = std::chrono::seconds(120);
    makeStartingTables(plan);
    plan.database = server.newDatabase();
    ASSERT_FALSE(plan.database.empty()) << server.failure();
    {
        FixedClock clock;
        ThrowingFailureHandler failures;
        Engine engine(clock, failures);
        DbfStore tables(engine);
        const Outcome<StoreContents> start = tables.contents();
        ASSERT_TRUE(start.ok()) << start.refusal().message;
        engine.closeAll();
        PgStore database(plan.database, clock);
        ASSERT_TRUE(database.load(start.value(), true).ok());
    }
    // Nothing of the run may read or write tables of the folder.
    fs::remove("employee.dbf");
    fs::remove("shiftrecord.dbf");

    const RunResult r = runProgram(plan);
    if (std::getenv("QTC_RANDOM_VERBOSE") != nullptr) std::printf("%s", r.output.c_str());
    const std::string context = r.story();
    EXPECT_TRUE(r.endedCleanly()) << context;
    EXPECT_EQ(r.fatal, "") << context;
    EXPECT_EQ(r.problems, "") << context;
    ASSERT_TRUE(r.finished) << "the run did not finish; " << context;
    EXPECT_EQ(r.steps, plan.steps);
    for (const char* table : {"employee.dbf", "shiftrecord.dbf", "audit.dbf"})
        EXPECT_FALSE(fs::exists(table)) << table << " was made in the folder";

    SystemClock clock;
    PgStore database(plan.database, clock);
    const Outcome<StoreContents> end = database.contents();
    ASSERT_TRUE(end.ok()) << end.refusal().message;
    EXPECT_EQ(static_cast<std::int64_t>(end.value().employees.size()), r.employees);
    EXPECT_EQ(static_cast<std::int64_t>(end.value().shifts.size()), r.shifts);
    ASSERT_EQ(end.value().periods.size(), r.archives.size()) << context;
    for (const auto& [told, count] : r.archives) {
        bool found = false;
        for (const auto& [period, shifts] : end.value().periods) {
            if (!told.ends_with(" " + period)) continue;
            found = true;
            EXPECT_EQ(static_cast<std::int64_t>(shifts.size()), count) << period;
        }
        EXPECT_TRUE(found) << told;
    }
    std::printf("database seed %u: %d steps, %zu boxes, %lld employees, %lld shifts, %zu periods\n",
                plan.seed, r.steps, r.boxes.size(), static_cast<long long>(r.employees),
                static_cast<long long>(r.shifts), r.archives.size());
}

// On demand: QTC_SOAK_STEPS=100000 [QTC_RANDOM_SEED=n] random_use_test --gtest_filter='*Soak*'
TEST(RandomUseSoak, Soak) {
    const char* steps = std::getenv("QTC_SOAK_STEPS");
    if (steps == nullptr) GTEST_SKIP() << "set QTC_SOAK_STEPS to run the soak";
    const char* seed = std::getenv("QTC_RANDOM_SEED");
    const unsigned s = seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
                                       : static_cast<unsigned>(std::random_device{}());
    std::printf("random use soak: seed %u, %s steps\n", s, steps);
    runSeed(s, std::atoi(steps));
}

}  // namespace
}  // namespace qtc::test
