// Fuzz target: any bytes as a table file. The engine must open it or refuse it with a clean
// failure, and then read every field of every record, list and sort it without crashing,
// hanging or allocating without bound.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/bulk.h"
#include "dbf/engine.h"
#include "payroll/list_output.h"
#include "testing/fixed_clock.h"

namespace {

// Inputs larger than this are cut: the work per input stays small.
constexpr std::size_t kMaxInput = 64 * 1024;

struct Stop {};

// Takes "default" where a failure allows it, as the program's handler would for the passed
// over ones; any other failure ends the input as the program would end.
class FuzzHandler : public qtc::FailureHandler {
  public:
    void raise(const qtc::Failure& f) override {
        if (!f.canDefault) throw Stop{};
    }
    [[noreturn]] void raiseToolkit(const std::string&) override { throw Stop{}; }
};

// A folder for the files of one input, in memory where the machine offers it (the inputs
// are many and tiny, and disk latency would dominate). Never freed: the path must outlive
// the exit handler that removes the folder.
const std::filesystem::path& workDir() {
    static const std::filesystem::path* dir = [] {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "qtc-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(workDir(), ignored);
        });
        return made;
    }();
    return *dir;
}

// Counts the bytes of the list lines, which only need to be made.
class CountingSink : public qtc::LineSink {
  public:
    void line(const std::string& text) override { bytes += text.size(); }
    std::size_t bytes = 0;
};

void exercise(qtc::Engine& engine, const std::string& table, const std::string& sorted) {
    if (!engine.open(table)) return;
    const auto fields = engine.fields(engine.currentArea());
    std::size_t seen = 0;
    for (engine.goTop(); !engine.atEnd(); engine.skip(1)) {
        for (const auto& f : fields) {
            seen += qtc::displayText(engine.read(f.name), engine.recNo() % 2 == 0).size();
        }
        seen += engine.isDeleted() ? 1 : 0;
    }
    // A list of the first field over the whole table, and a sort by every field.
    CountingSink list;
    if (!fields.empty()) {
        const std::string first = fields.front().name;
        qtc::listTable(engine, list, {[&] { return engine.read(first); }}, {}, true, {});
    }
    seen += list.bytes;
    std::vector<std::string> keys;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        keys.push_back(fields[k].name + (k % 2 ? " /D" : " /AC"));
    }
    if (qtc::sortTable(engine, sorted, keys)) {
        engine.select(2);
        if (engine.open(sorted)) {
            for (engine.goTop(); !engine.atEnd(); engine.skip(1)) {
                for (const auto& f : fields) seen += engine.read(f.name).index();
            }
        }
    }
    if (seen == static_cast<std::size_t>(-1)) std::abort();  // keeps the reads observable
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) size = kMaxInput;
    const std::string table = (workDir() / "input.dbf").string();
    const std::string sorted = (workDir() / "sorted.dbf").string();
    {
        std::ofstream out(table, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    qtc::FixedClock clock;
    FuzzHandler handler;
    qtc::Engine engine(clock, handler);
    try {
        exercise(engine, table, sorted);
    } catch (const Stop&) {
    }
    return 0;
}
