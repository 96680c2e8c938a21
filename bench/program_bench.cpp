// Program-level figures on the tables of bench/gen_tables (a million shifts over a thousand
// employees): the payroll list end to end, END SHIFT's scan, the opening of SHIFTS RECORDED on
// offscreen Qt, the table sort on random and on sorted input, and the plain engine read of
// every field of every record that the others are measured against.
//
//   QTC_BENCH_DATA=DIR program_bench [benchmark flags]
//
// DIR is the folder gen_tables wrote. The sort writes into DIR/out; the payroll list and END
// SHIFT run in DIR/random (or DIR/staff) as their working directory, as the program would.
// The sort's output is checked once per process, outside the timed part.
//
// The read and the sort run once untimed before their timed runs, at every table size: at a
// million shifts they are measured after Google Benchmark's own trial runs, and at four
// million the single timed run would otherwise be the process's first, on memory it has not
// touched yet (a page touched first costs a page fault, costly on a virtual machine), so the
// two sizes would not be compared alike. The payroll list takes longer than the
// minimum time at every size: each of its figures is one run, the process's first, as a
// user's list is.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_toolkit.h"
#include "dbf/bulk.h"
#include "dbf/engine.h"
#include "office/shift_records.h"
#include "payroll/payroll_list.h"
#include "shifts/end_shift.h"
#include "store/postgres/pg_store.h"
#include "ui/qt/qt_toolkit.h"

namespace qtc::bench {
namespace {

namespace fs = std::filesystem;

std::string dataDir() {
    const char* d = std::getenv("QTC_BENCH_DATA");
    return d == nullptr ? std::string() : std::string(d);
}

// The table file of a data subfolder; empty (and the benchmark skipped) when missing.
std::string dataFile(benchmark::State& state, const std::string& sub, const std::string& name) {
    const std::string dir = dataDir();
    const fs::path path = fs::path(dir) / sub / name;
    if (dir.empty() || !fs::exists(path)) {
        state.SkipWithError("no data: run bench/gen_tables DIR and set QTC_BENCH_DATA=DIR");
        return {};
    }
    return path.string();
}

// The sort's output is checked unless QTC_BENCH_CHECK=0 (bench/compare checks in its first
// round only: the check reads both tables into memory and sorts them again).
bool checking() {
    const char* c = std::getenv("QTC_BENCH_CHECK");
    return c == nullptr || std::string(c) != "0";
}

// Makes `dir` the working directory while alive.
class InDir {
  public:
    explicit InDir(const fs::path& dir) : was_(fs::current_path()) { fs::current_path(dir); }
    ~InDir() { fs::current_path(was_); }

  private:
    fs::path was_;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Something of every value, so that no read can be left out.
std::uint64_t touch(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return s->size() + std::uint8_t((*s)[0]);
    if (const auto* d = std::get_if<Decimal>(&v)) return static_cast<std::uint64_t>(d->units());
    if (const auto* d = std::get_if<Date>(&v)) return static_cast<std::uint64_t>(d->day);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return 0;
}

// ---- The reference: every field of every record through the engine's read ----

// Every field of every record, each field read by its position (looked up once, as a reader
// of every field does) or by its name.
void readAllFields(benchmark::State& state, bool byName) {
    const std::string path = dataFile(state, "random", "shiftrecord.dbf");
    if (path.empty()) return;
    Rig rig;
    Engine& e = rig.engine;
    std::int64_t records = 0;
    const auto once = [&] {
        e.open(path);
        const int area = e.currentArea();
        std::vector<std::string> names;
        for (const FieldDesc& f : e.fields(area)) names.push_back(f.name);
        const int fields = static_cast<int>(names.size());
        std::uint64_t sum = 0;
        records = 0;
        for (e.gotoRecord(1); !e.atEnd(); e.skip()) {
            if (byName) {
                for (const std::string& name : names) sum += touch(e.read(name));
            } else {
                for (int i = 0; i < fields; ++i) sum += touch(e.read(area, i));
            }
            ++records;
        }
        benchmark::DoNotOptimize(sum);
        e.close();
    };
    once();  // warm-up
    for (auto _ : state) once();
    state.counters["records"] = static_cast<double>(records);
}
void BM_EngineReadAllFields(benchmark::State& state) { readAllFields(state, false); }
void BM_EngineReadAllFieldsByName(benchmark::State& state) { readAllFields(state, true); }
BENCHMARK(BM_EngineReadAllFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineReadAllFieldsByName)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The table sort ----

std::vector<std::string> recordsOf(const std::string& file) {
    const std::string bytes = readAll(file);
    const auto headerLength =
        static_cast<std::size_t>(std::uint8_t(bytes[8]) | (std::uint8_t(bytes[9]) << 8));
    const auto recordLength =
        static_cast<std::size_t>(std::uint8_t(bytes[10]) | (std::uint8_t(bytes[11]) << 8));
    std::vector<std::string> out;
    for (std::size_t at = headerLength; at + recordLength <= bytes.size(); at += recordLength)
        out.push_back(bytes.substr(at, recordLength));
    return out;
}

// The quicksort of the table sort, written out step by step on the key bytes (NAME, then
// SHIFTDATE, which stand side by side from byte 1 in these tables). Its recursion goes only
// into the left part, which random input keeps shallow.
void referenceSort(std::vector<std::uint32_t>& at, long first, long last,
                   const std::vector<std::string>& keys) {
    auto less = [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
    for (;;) {
        const long p = less(at[first], at[last]) ? last : first;
        long i = first, j = last;
        for (;;) {
            while (i <= last && less(at[i], at[p])) ++i;
            while (j >= first && less(at[p], at[j])) --j;
            if (j < i) break;
            if (i < j) std::swap(at[i], at[j]);
            ++i;
            --j;
            if (j < i) break;
        }
        if (first < j) referenceSort(at, first, j, keys);
        if (i >= last) return;
        first = i;
    }
}

// "exact": the output is the quicksort's order (random input, checked against the reference
// above); "sorted": the output is ordered and holds the input's records (the reference would
// need quadratic time and linear stack on sorted input); anything else: what is wrong.
std::string checkSort(const std::string& input, const std::string& output, bool exact) {
    std::vector<std::string> in = recordsOf(input);
    const std::vector<std::string> out = recordsOf(output);
    if (in.size() != out.size()) return "record count differs";
    constexpr std::size_t kKeyBytes = 30 + 8;
    std::vector<std::string> keys(in.size());
    for (std::size_t k = 0; k < in.size(); ++k) {
        in[k][0] = ' ';
        keys[k] = in[k].substr(1, kKeyBytes);
    }
    if (exact) {
        std::vector<std::uint32_t> order(in.size() + 1);
        for (std::uint32_t k = 0; k < in.size(); ++k) order[k + 1] = k;
        if (in.size() > 1) referenceSort(order, 1, static_cast<long>(in.size()), keys);
        for (std::size_t k = 0; k < in.size(); ++k) {
            if (out[k] != in[order[k + 1]]) return "differs at record " + std::to_string(k + 1);
        }
        return "exact";
    }
    for (std::size_t k = 1; k < out.size(); ++k) {
        if (out[k].compare(1, kKeyBytes, out[k - 1], 1, kKeyBytes) < 0)
            return "out of order at record " + std::to_string(k + 1);
    }
    std::sort(in.begin(), in.end());
    std::vector<std::string> sortedOut = out;
    std::sort(sortedOut.begin(), sortedOut.end());
    return in == sortedOut ? "sorted" : "records differ";
}

void BM_TableSort(benchmark::State& state, const char* sub) {
    const std::string input = dataFile(state, sub, "shiftrecord.dbf");
    if (input.empty()) return;
    const fs::path outDir = fs::path(dataDir()) / "out";
    fs::create_directories(outDir);
    const std::string target = (outDir / "sortedshiftrecord.dbf").string();
    Rig rig;
    Engine& e = rig.engine;
    const auto sort = [&] {
        e.select(1);
        e.open(input);
        sortTable(e, target, {"NAME", "SHIFTDATE"});
        e.close();
    };
    sort();  // warm-up
    for (auto _ : state) sort();
    if (!checking()) return;
    static std::map<std::string, std::string> verdicts;
    std::string& verdict = verdicts[sub];
    if (verdict.empty()) verdict = checkSort(input, target, std::string(sub) == "random");
    if (verdict != "exact" && verdict != "sorted") state.SkipWithError(verdict.c_str());
    state.SetLabel(verdict);
}
BENCHMARK_CAPTURE(BM_TableSort, random, "random")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TableSort, sorted, "sorted")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The payroll list, end to end ----

void BM_PayrollList(benchmark::State& state, const char* sub) {
    if (dataFile(state, sub, "shiftrecord.dbf").empty()) return;
    InDir here(fs::path(dataDir()) / sub);
    Rig rig;
    const std::string file = "Payroll_" + payrollDateText(rig.clock.now()) + ".txt";
    for (auto _ : state) {
        // Each run is the day's first list: an earlier one would be copied into archive/.
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
        writePayrollList(rig.p);
    }
    // The message may go on to count the shifts listed as not paid or to check.
    if (rig.toolkit.lastInfo.rfind("Payroll List Generated!!", 0) != 0 || !fs::exists(file)) {
        state.SkipWithError(("payroll list not written: " + rig.toolkit.lastInfo).c_str());
        return;
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK_CAPTURE(BM_PayrollList, employees_1000, "random")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PayrollList, employees_100000, "staff")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PayrollList, same_as_database, "database-folder")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same list on a terminal whose records are in a PostgreSQL database (QTC_BENCH_DATABASE, a
// connection string; bench/compare starts the server with bench/pg_bench_server, which copies
// DIR/random in and writes the very records it holds into DIR/database-folder), written into
// DIR/database. The folder's figure on those records: BM_PayrollList/same_as_database. The file
// is compared with the folder's list of DIR/database-folder (outside the timed part), when one
// was written there. `twoPartsFrom`: see PgStore::readPayrollInTwoFrom (0: the store's own).
void payrollListOnDatabase(benchmark::State& state, std::int64_t twoPartsFrom) {
    const char* url = std::getenv("QTC_BENCH_DATABASE");
    if (url == nullptr || dataDir().empty()) {
        state.SkipWithError("no database: set QTC_BENCH_DATABASE (bench/compare does)");
        return;
    }
    const fs::path folder = fs::path(dataDir()) / "database";
    fs::create_directories(folder);
    InDir here(folder);
    Rig rig;
    PgStore database(url, rig.clock);
    if (twoPartsFrom > 0) database.readPayrollInTwoFrom(twoPartsFrom);
    rig.p.store = &database;
    const std::string file = "Payroll_" + payrollDateText(rig.clock.now()) + ".txt";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
        writePayrollList(rig.p);
    }
    if (rig.toolkit.lastInfo.rfind("Payroll List Generated!!", 0) != 0 || !fs::exists(file)) {
        state.SkipWithError(("payroll list not written: " + rig.toolkit.lastInfo).c_str());
        return;
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
    const fs::path folders = fs::path(dataDir()) / "database-folder" / file;
    if (fs::exists(folders)) {
        state.SetLabel(readAll(file) == readAll(folders) ? "same bytes as the folder's"
                                                         : "DIFFERS from the folder's");
    }
}
void BM_PayrollListDatabase(benchmark::State& state) { payrollListOnDatabase(state, 0); }
BENCHMARK(BM_PayrollListDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same, the shifts read on one connection whatever the table's size (no target).
void BM_PayrollListDatabaseOneConnection(benchmark::State& state) {
    payrollListOnDatabase(state, std::numeric_limits<std::int64_t>::max());
}
BENCHMARK(BM_PayrollListDatabaseOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- END SHIFT with a name no shift carries ----

void BM_EndShiftScan(benchmark::State& state) {
    if (dataFile(state, "random", "shiftrecord.dbf").empty()) return;
    InDir here(fs::path(dataDir()) / "random");
    Rig rig;
    for (auto _ : state) {
        rig.toolkit.setValue("endscr", "ename", "Nobody Of That Name");
        endShift(rig.p);
    }
    if (rig.toolkit.lastInfo.rfind("No open shift was found", 0) != 0)
        state.SkipWithError(("unexpected END SHIFT result: " + rig.toolkit.lastInfo).c_str());
}
BENCHMARK(BM_EndShiftScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- SHIFTS RECORDED on offscreen Qt: define, show, first paint of the browser ----

QApplication& app() {
    static int argc = 1;
    static char name[] = "program_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Resident memory of this process in MB, from /proc/self/statm.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Sees the first paint of a browser viewport and then, once that paint is done, notes the
// time and closes the window, which makes openShiftRecordsWindow return.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(ui::QtToolkit& toolkit) : toolkit_(toolkit) {}
    bool armed = false;
    bool painted = false;
    std::chrono::steady_clock::time_point at;
    double residentAtPaint = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed && event->type() == QEvent::Paint) {
            auto* view =
                watched->parent() ? qobject_cast<QAbstractItemView*>(watched->parent()) : nullptr;
            if (view != nullptr && view->viewport() == watched) {
                armed = false;
                QTimer::singleShot(0, this, [this] { done(); });
            }
        }
        return false;
    }

  private:
    void done() {
        at = std::chrono::steady_clock::now();
        residentAtPaint = residentMb();
        painted = true;
        toolkit_.closeWindow("workrecscr");
    }
    ui::QtToolkit& toolkit_;
};

void BM_ShiftsRecordedOpen(benchmark::State& state) {
    if (dataFile(state, "random", "shiftrecord.dbf").empty()) return;
    InDir here(fs::path(dataDir()) / "random");
    QApplication& a = app();
    Rig rig;
    ui::QtToolkit toolkit(&rig.clock);
    toolkit.setFailureHandler(&rig.failures);
    Program p{rig.engine, toolkit, rig.clock, rig.routines};
    FirstPaint watch(toolkit);
    a.installEventFilter(&watch);
    // A window that never paints must not hang the run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (toolkit.isDefined("workrecscr")) toolkit.closeWindow("workrecscr");
    });
    bool failed = false;
    double growth = 0;  // the largest growth of resident memory from the command to the paint
    for (auto _ : state) {
        watch.armed = true;
        watch.painted = false;
        guard.start(60000);
        const double residentBefore = residentMb();
        const auto start = std::chrono::steady_clock::now();
        openShiftRecordsWindow(p);
        guard.stop();
        if (!watch.painted) {
            failed = true;
            state.SetIterationTime(0);
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(watch.at - start).count());
        growth = std::max(growth, watch.residentAtPaint - residentBefore);
        // Let the released window go before the next opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    a.removeEventFilter(&watch);
    state.counters["rss_growth_mb"] = growth;
    if (failed) state.SkipWithError("the browser was never painted");
}
BENCHMARK(BM_ShiftsRecordedOpen)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace qtc::bench

BENCHMARK_MAIN();
