/*
 * Copies one store into another: the source is read whole into memory, then loaded into a folder
 * store whose engine works in the current folder, which is why the process changes folder around
 * the write. Refusals and engine failures both end as the returned text.
 */
#include "store/dbf/store_as_tables.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "dbf/engine.h"
#include "store/dbf/dbf_store.h"

namespace qtc {
namespace {

// A failure of the table engine while the copy is written ends the copy, not the program.
struct CopyFailed {
    std::string why;
};

class CopyFailureHandler : public FailureHandler {
  public:
    // Throwing leaves the engine's call at once and lands in the catch of writeStoreAsTables.
    void raise(const Failure& failure) override { throw CopyFailed{messageLine(failure)}; }
    [[noreturn]] void raiseToolkit(const std::string& text) override { throw CopyFailed{text}; }
};

}  // namespace

PrivateFolder::PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/timeclock-tables-XXXXXX";
    // mkdtemp puts the final name into `pattern` itself. A relative TMPDIR was passed over above,
    // as its path would point elsewhere after a chdir.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string writeStoreAsTables(TimeClockStore& from, Clock& clock, const std::string& folder) {
    // Read before the folder changes, as a folder store finds its tables in the working folder.
    Outcome<StoreContents> read = from.contents();
    if (!read) return read.refusal().message;
    // The hashes stay where they are kept: nothing that reads the copy needs them.
    read.value().pins.clear();
    std::error_code ec;
    const std::filesystem::path previous = std::filesystem::current_path(ec);
    if (ec) return "the working folder cannot be found again (" + ec.message() + ")";
    if (::chdir(folder.c_str()) != 0) return "the temporary folder " + folder + " cannot be used";
    std::string why;
    try {
        CopyFailureHandler failures;
        Engine engine(clock, failures);
        DbfStore tables(engine);
        const Outcome<bool> written = tables.load(read.value(), true);
        engine.closeAll();
        if (!written) why = written.refusal().message;
    } catch (const CopyFailed& failed) {
        why = failed.why;
    }
    // Reached after success and failure alike, with the engine already destroyed. An earlier
    // reason is kept over this one.
    if (::chdir(previous.c_str()) != 0 && why.empty())
        why = "the folder " + previous.string() + " cannot be used again";
    return why;
}

}  // namespace qtc
