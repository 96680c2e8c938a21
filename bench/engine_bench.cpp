// Engine speed on generated shift tables in a temporary folder: a full read of every field of
// a million records against one read() of the same file, appends, pack, and the table sort
// on random and on already sorted input.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbf/bulk.h"
#include "dbf/engine.h"
#include "dbf/table_sort.h"
#include "store/dbf/standard_tables.h"
#include "store/employee_names.h"
#include "testing/fixed_clock.h"

namespace qtc {
namespace {

constexpr std::int64_t kBigTable = 1'000'000;

// A folder for the generated tables, removed when the program ends.
const std::filesystem::path& benchDir() {
    static const std::filesystem::path* dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qtc-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(benchDir(), ec);
        });
        return made;
    }();
    return *dir;
}

std::string pathOf(const std::string& name) { return (benchDir() / name).string(); }

// Stored bytes of one shift record (deletion flag first) in the standard shift structure:
// NAME C30, SHIFTDATE D8, START C8, END C8, DONE L1, HOURS N5.2.
struct ShiftBytes {
    std::string name;  // 30 bytes
    std::string rest;  // date, times, done, hours
    std::string bytes() const { return " " + name + rest; }
};

std::vector<ShiftBytes> makeShifts(std::int64_t n, unsigned seed) {
    static const char* first[] = {
        "Anna", "Ben",  "Carla", "Dev",  "Eli",  "Fatima", "Gus",   "Hana", "Ivan", "Jo",
        "Kim",  "Luis", "Mei",   "Nora", "Omar", "Pia",    "Quinn", "Rosa", "Sam",  "Tariq",
        "Uma",  "Vic",  "Wen",   "Xavi", "Yara", "Zoe",    "Abel",  "Bea",  "Cole", "Dana",
        "Emil", "Flo",  "Gabe",  "Ida",  "Jon",  "Kai",    "Lena",  "Max",  "Nils", "Olga"};
    static const char* last[] = {
        "Abbott", "Baker", "Chen",   "Diaz",   "Evans",  "Fox",   "Garcia", "Hill",  "Ito",
        "Jones",  "Khan",  "Lopez",  "Moore",  "Ng",     "Ortiz", "Patel",  "Quist", "Rossi",
        "Singh",  "Tran",  "Ueda",   "Vogel",  "Wong",   "Xu",    "Young",  "Zhang", "Adler",
        "Brandt", "Costa", "Dubois", "Engel",  "Frank",  "Gomez", "Haas",   "Iqbal", "Jensen",
        "Kraus",  "Lind",  "Meyer",  "Novak",  "Olsen",  "Park",  "Ruiz",   "Sato",  "Toth",
        "Ulrich", "Varga", "Weber",  "Yilmaz", "Ziegler"};
    std::mt19937 rng(seed);
    std::vector<ShiftBytes> out(static_cast<std::size_t>(n));
    char buf[64];
    for (auto& s : out) {
        std::string name = std::string(first[rng() % 40]) + " " + last[rng() % 50];
        name.resize(30, ' ');
        s.name = name;
        const int day = static_cast<int>(rng() % 28) + 1;
        const int month = static_cast<int>(rng() % 12) + 1;
        const int startHour = static_cast<int>(rng() % 12) + 6;
        const int hundredths = static_cast<int>(rng() % 1000);
        std::snprintf(buf, sizeof buf, "2016%02d%02d%02d:00:00%02d:30:00T%2d.%02d", month, day,
                      startHour, startHour + 8, hundredths / 100, hundredths % 100);
        s.rest = buf;
    }
    return out;
}

// Writes a table file from generated shifts, bypassing the engine: header from the standard
// structure, records, end-of-file byte, header count patched.
void writeTable(const std::string& path, const std::vector<ShiftBytes>& shifts) {
    FixedClock clock(DateTime{2016, 2, 1, 9, 0, 0});
    if (!createTableFile(path, shiftStructure(), clock, true).ok()) std::abort();
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes.pop_back();  // end-of-file byte
    for (const auto& s : shifts) bytes += s.bytes();
    bytes += '\x1a';
    const auto n = static_cast<std::uint32_t>(shifts.size());
    for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<char>((n >> (8 * k)) & 0xFF);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Generated tables of n shift records, in random order or sorted by NAME then SHIFTDATE;
// made once per program run.
const std::string& shiftTable(std::int64_t n, bool sorted) {
    static std::map<std::pair<std::int64_t, bool>, std::string> made;
    auto& path = made[{n, sorted}];
    if (path.empty()) {
        auto shifts = makeShifts(n, 1);
        if (sorted) {
            std::stable_sort(shifts.begin(), shifts.end(), [](const auto& a, const auto& b) {
                if (a.name != b.name) return a.name < b.name;
                return a.rest.compare(0, 8, b.rest, 0, 8) < 0;
            });
        }
        path = pathOf((sorted ? "sorted_" : "random_") + std::to_string(n) + ".dbf");
        writeTable(path, shifts);
    }
    return path;
}
const std::string& randomTable() { return shiftTable(kBigTable, false); }

// A handler for benchmarks: any failure is a broken benchmark.
class AbortingHandler : public FailureHandler {
  public:
    void raise(const Failure& f) override {
        std::fprintf(stderr, "failure: %s\n", messageLine(f).c_str());
        std::abort();
    }
    [[noreturn]] void raiseToolkit(const std::string&) override { std::abort(); }
};

void BM_OneReadOfTheFile(benchmark::State& state) {
    const std::string& path = randomTable();
    const auto size = std::filesystem::file_size(path);
    std::string buffer(size, '\0');
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got = ::read(fd, buffer.data(), size);
        ::close(fd);
        if (got != static_cast<ssize_t>(size)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_OneReadOfTheFile)->Unit(benchmark::kMillisecond);

void BM_ReadEveryField(benchmark::State& state) {
    const std::string& path = randomTable();
    FixedClock clock;
    AbortingHandler failures;
    for (auto _ : state) {
        Engine engine(clock, failures);
        engine.open(path);
        const auto fields = engine.fields(1);
        std::size_t checksum = 0;
        for (; !engine.atEnd(); engine.skip(1)) {
            for (const auto& f : fields) checksum += engine.read(f.name).index();
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kBigTable);
}
BENCHMARK(BM_ReadEveryField)->Unit(benchmark::kMillisecond);

void BM_Append100k(benchmark::State& state) {
    FixedClock clock;
    AbortingHandler failures;
    const std::string path = pathOf("append.dbf");
    for (auto _ : state) {
        state.PauseTiming();
        if (!createTableFile(path, shiftStructure(), clock, true).ok()) std::abort();
        state.ResumeTiming();
        Engine engine(clock, failures);
        engine.open(path);
        for (int k = 0; k < 100'000; ++k) {
            engine.appendBlank();
            engine.write("NAME", std::string("Worker One"));
            engine.write("SHIFTDATE", Date{2016, 1, 12});
            engine.write("START", std::string("09:00:00"));
            engine.write("END", std::string("17:30:00"));
            engine.write("DONE", true);
            engine.write("HOURS", Decimal(850, 2));
        }
        engine.close();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_Append100k)->Unit(benchmark::kMillisecond);

// The names START SHIFT and END SHIFT offer, from an employee table of 100,000 records (each
// name once), as the door windows read them when they open.
void BM_EmployeeNames100k(benchmark::State& state) {
    static const std::string path = [] {
        FixedClock clock;
        AbortingHandler failures;
        const std::string made = pathOf("employees_100k.dbf");
        if (!createTableFile(made, employeeStructure(), clock, true).ok()) std::abort();
        Engine engine(clock, failures);
        engine.open(made);
        for (int k = 0; k < 100'000; ++k) {
            engine.appendBlank();
            engine.write("NAME", "Employee " + std::to_string(k));
        }
        engine.close();
        return made;
    }();
    std::size_t names = 0;
    for (auto _ : state) names = employeeNamesOnDisk(realFileSystem(), path).size();
    if (names != 100'000) state.SkipWithError("not every name was read");
}
BENCHMARK(BM_EmployeeNames100k)->Unit(benchmark::kMillisecond);

void BM_PackThirdDeleted(benchmark::State& state) {
    FixedClock clock;
    AbortingHandler failures;
    const std::string path = pathOf("pack.dbf");
    writeTable(path, makeShifts(kBigTable, 2));
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every third record marked deleted through its flag byte.
    const std::size_t header = 32 + 32 * 6 + 2;
    const std::size_t length = 61;
    for (std::int64_t k = 0; k < kBigTable; k += 3) {
        bytes[header + static_cast<std::size_t>(k) * length] = '*';
    }
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        Engine engine(clock, failures);
        engine.open(path);
        state.ResumeTiming();
        engine.pack();
        engine.close();
    }
    state.SetItemsProcessed(state.iterations() * kBigTable);
}
BENCHMARK(BM_PackThirdDeleted)->Unit(benchmark::kMillisecond);

// Sort by NAME then SHIFTDATE, as the payroll list does; the argument is the record count.
void sortBench(benchmark::State& state, bool sortedInput) {
    const std::int64_t n = state.range(0);
    const std::string& path = shiftTable(n, sortedInput);
    FixedClock clock;
    AbortingHandler failures;
    Engine engine(clock, failures);
    engine.open(path);
    for (auto _ : state) {
        if (!sortTable(engine, pathOf("sorted.dbf"), {"NAME", "SHIFTDATE"})) {
            state.SkipWithError("sort refused");
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SortRandomInput(benchmark::State& state) { sortBench(state, false); }
BENCHMARK(BM_SortRandomInput)->Arg(kBigTable)->Unit(benchmark::kMillisecond);

void BM_SortSortedInput(benchmark::State& state) { sortBench(state, true); }
BENCHMARK(BM_SortSortedInput)
    ->Arg(10'000)
    ->Arg(30'000)
    ->Arg(100'000)
    ->Arg(kBigTable)
    ->Unit(benchmark::kMillisecond);

// The quicksort alone on a million ranks (2000 names times dates, as in the tables above):
// argument 0 random order, 1 already sorted.
void BM_QuicksortRanks(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<std::uint32_t> ranks(static_cast<std::size_t>(kBigTable));
    for (auto& r : ranks) r = static_cast<std::uint32_t>(rng() % 600'000);
    if (state.range(0) == 1) std::sort(ranks.begin(), ranks.end());
    for (auto _ : state) benchmark::DoNotOptimize(quicksortOrder(ranks).data());
    state.SetItemsProcessed(state.iterations() * kBigTable);
}
BENCHMARK(BM_QuicksortRanks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qtc

BENCHMARK_MAIN();
