// START SHIFT and END SHIFT on the PostgreSQL store with a million shifts already stored,
// over the local socket of a server the benchmark starts itself (as the store tests do).
// Each timed iteration is one command, one transaction; the other command of the pair runs
// untimed so the next iteration finds the name as it expects.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "store/postgres/pg_store.h"
#include "support/pg_server.h"
#include "testing/fixed_clock.h"

namespace {

constexpr int kShifts = 1'000'000;
constexpr int kNames = 1000;

qtc::FixedClock& clock() {
    static qtc::FixedClock c(qtc::DateTime{2024, 3, 5, 8, 0, 0});
    return c;
}

std::string nameOf(int i) { return "Employee " + std::to_string(i % kNames); }

qtc::test::PgServer& server() {
    static qtc::test::PgServer s;
    if (!s.running()) {
        std::fprintf(stderr, "no server: %s\n", s.failure().c_str());
        std::exit(1);
    }
    return s;
}

// A database holding kNames employees and kShifts closed shifts.
qtc::PgStore& store() {
    static std::unique_ptr<qtc::PgStore> s = [] {
        auto made = std::make_unique<qtc::PgStore>(server().newDatabase(), clock());
        qtc::StoreContents c;
        for (int i = 0; i < kNames; ++i) {
            qtc::Employee e;
            e.record = i + 1;
            e.name = nameOf(i);
            e.payRate = qtc::Decimal(1875, 2);
            c.employees.push_back(e);
        }
        c.shifts.reserve(kShifts);
        for (int i = 0; i < kShifts; ++i) {
            c.shifts.push_back(qtc::Shift{i + 1, nameOf(i), qtc::Date{2023, 1 + i % 12, 1 + i % 28},
                                          "08:00:00", "16:00:00", true, qtc::Decimal(800, 2),
                                          false});
        }
        if (const auto loaded = made->load(c, true); !loaded) {
            std::fprintf(stderr, "%s\n", loaded.refusal().message.c_str());
            std::exit(1);
        }
        return made;
    }();
    return *s;
}

qtc::ShiftClosing closeAfter500(const qtc::Shift&, const qtc::StoreLimits&) {
    return {"16:20:00", 500};
}

using Command = std::function<bool(const std::string& name)>;

// Times `timed` alone; `before` and `after` run untimed around it on the same name.
void timeOne(benchmark::State& state, const Command& before, const Command& timed,
             const Command& after) {
    int i = 0;
    for (auto _ : state) {
        const std::string name = nameOf(i++);
        if (!before(name)) state.SkipWithError("a command was refused");
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = timed(name);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok || !after(name)) state.SkipWithError("a command was refused");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

bool nothing(const std::string&) { return true; }
bool start(const std::string& n) { return store().startShift(n, clock().now()).ok(); }
bool end(const std::string& n) { return store().endShifts(n, closeAfter500).ok(); }

void BM_StartShiftAt1M(benchmark::State& state) {
    store();
    timeOne(state, nothing, start, end);
}
BENCHMARK(BM_StartShiftAt1M)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EndShiftAt1M(benchmark::State& state) {
    store();
    timeOne(state, start, end, nothing);
}
BENCHMARK(BM_EndShiftAt1M)->UseManualTime()->Unit(benchmark::kMillisecond);

// The names offered at the door from 100,000 employees, one in ten a repeat of an earlier name.
void BM_EmployeeNamesAt100k(benchmark::State& state) {
    static std::unique_ptr<qtc::PgStore> names = [] {
        auto made = std::make_unique<qtc::PgStore>(server().newDatabase(), clock());
        qtc::StoreContents c;
        for (int i = 0; i < 100'000; ++i) {
            qtc::Employee e;
            e.record = i + 1;
            e.name = "Émile Lévesque " + std::to_string(i % 10 == 9 ? i / 2 : i);
            e.payRate = qtc::Decimal(1875, 2);
            c.employees.push_back(e);
        }
        if (const auto loaded = made->load(c, true); !loaded) {
            std::fprintf(stderr, "%s\n", loaded.refusal().message.c_str());
            std::exit(1);
        }
        return made;
    }();
    std::size_t offered = 0;
    for (auto _ : state) offered = names->employeeNames().size();
    state.SetLabel(std::to_string(offered) + " names");
}
BENCHMARK(BM_EmployeeNamesAt100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
