/*
 * Reads the door's PINs into a table by name and writes that table back whole. readPinFile takes
 * the text line by line through lineOf and refuses the file at the first flaw; changePinFile puts
 * the reading, the caller's change and writePins under one lock. textOf and lineOf are two sides
 * of one line format and must be changed together.
 */
#include "store/dbf/pin_file.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/field_text.h"
#include "store/door_rules.h"

namespace qtc {
namespace {

constexpr const char* kWorkingName = "pins.dat.new";
constexpr const char* kHeader =
    "# PINs of the time clock door: a salted hash per employee name, never a PIN.\n"
    "# Written by the program; set and clear PINs in the EMPLOYEE window.\n";
// A file larger than this is not the program's own: a line is under 200 bytes.
constexpr std::uint64_t kMaxFileSize = 16u << 20;
// Waiting for another terminal's change: it takes milliseconds.
constexpr int kLockTries = 100;
// 100 tries with 20 ms after each make 2 seconds.
constexpr std::chrono::milliseconds kLockPause{20};

Refusal damaged(const std::string& why) {
    return unavailable("The PIN file " + std::string(kPinFile) + " in the data folder cannot be " +
                       "used (" + why +
                       "), so no shift is recorded for anyone.\nThe office can remove it and "
                       "set the PINs again.");
}

// Takes 0 to 999, digits alone; the limit of three characters also keeps the int from overflowing.
// "042" goes 0, 4, 42. A count outside this range cannot be read back.
std::optional<int> countOf(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// One line of the file; nullopt when it is not in the program's form.
std::optional<std::pair<std::string, PinState>> lineOf(std::string_view line) {
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        // Three tabs are cut off in turn and the rest is the name, which may therefore hold
        // spaces: "Ann Lee" after the third tab stays whole.
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        part = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    PinState state;
    state.hash = std::string(parts[0]);
    // A hash starts with '$', so an entry can never be taken for a '#' comment line.
    if (!state.hash.starts_with('$') || hasControlCharacter(state.hash)) return std::nullopt;
    const std::optional<int> failures = countOf(parts[1]);
    if (!failures) return std::nullopt;
    state.failures = *failures;
    if (parts[2] != "-") {
        state.lockedAt = pinTimeOf(parts[2]);
        if (!state.lockedAt) return std::nullopt;
    }
    if (line.empty() || hasControlCharacter(line) || trimRight(line).size() != line.size())
        return std::nullopt;
    return std::make_pair(std::string(line), std::move(state));
}

// Entries come out in the map's name order. Comment lines found on reading are not kept; kHeader
// is written anew.
std::string textOf(const PinTable& pins) {
    std::string out = kHeader;
    for (const auto& [name, state] : pins) {
        out += state.hash + '\t' + std::to_string(state.failures) + '\t' +
               (state.lockedAt ? pinTimeText(*state.lockedAt) : std::string("-")) + '\t' + name +
               '\n';
    }
    return out;
}

// Writes `pins` in the place of pins.dat, with the rights of the file it replaces, else those of
// employee.dbf, as the tables have them.
IoResult writePins(FileSystem& files, const PinTable& pins) {
    const IoResult r = writeWholeFile(files, kWorkingName, kPinFile, textOf(pins), true,
                                      {kPinFile, "employee.dbf"});
    if (r.ok()) static_cast<void>(files.syncFolder("."));
    return r;
}

std::string reasonOf(const IoResult& r) {
    if (r.isOsError()) return std::strerror(r.error());
    return r.isShortRead() ? "it ended early" : "it is damaged";
}

}  // namespace

Outcome<PinTable> readPinFile(FileSystem& files) {
    Result<std::unique_ptr<File>> in = files.open(kPinFile, OpenMode::ReadShared);
    if (!in.ok()) {
        // Only a file that does not exist means no PINs. Taking another error for that would let
        // the next change write a table without the PINs already set.
        if (in.status.isOsError() && in.status.error() == ENOENT) return PinTable{};
        return damaged(reasonOf(in.status));
    }
    std::uint64_t size = 0;
    if (IoResult r = in.value->size(&size); !r.ok()) return damaged(reasonOf(r));
    if (size > kMaxFileSize) return damaged("it is too large to be the program's own");
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    if (IoResult r = in.value->readAt(0, text.data(), text.size(), &got); !r.ok())
        return damaged(reasonOf(r));
    text.resize(got);
    PinTable pins;
    std::size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return damaged("its last line is cut short");
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++number;
        if (line.starts_with('#')) continue;
        auto entry = lineOf(line);
        // A bad line is not skipped: its name would seem to have no PIN, and the next change would
        // drop it from the file.
        if (!entry) return damaged("line " + std::to_string(number) + " is not in its form");
        if (!pins.emplace(std::move(*entry)).second)
            return damaged("line " + std::to_string(number) + " names a name twice");
    }
    return pins;
}

Outcome<bool> changePinFile(FileSystem& files, const std::function<bool(PinTable&)>& change) {
    // The lock file is never emptied or written: whatever has its name is only locked, so a
    // link planted there harms nothing.
    const auto is = [](const Result<std::unique_ptr<File>>& r, int err) {
        return r.status.isOsError() && r.status.error() == err;
    };
    Result<std::unique_ptr<File>> lock;
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        lock = files.open(kPinLockFile, OpenMode::ExclusiveReadWrite);
        // When two terminals create the file at once, the loser gets EEXIST and opens the winner's
        // file on its next try. Errors other than EEXIST and EWOULDBLOCK end the waiting at once.
        if (is(lock, ENOENT)) lock = files.open(kPinLockFile, OpenMode::CreateNew);
        if (lock.ok() || !(is(lock, EWOULDBLOCK) || is(lock, EEXIST))) break;
        std::this_thread::sleep_for(kLockPause);
    }
    if (!lock.ok()) {
        return unavailable("The PIN file " + std::string(kPinFile) + " is being changed by " +
                           "another terminal or cannot be locked (" + reasonOf(lock.status) +
                           ").\nNothing was changed. Try again.");
    }
    // Read only under the lock: of two terminals starting from the same old table, the later write
    // would undo the earlier one.
    Outcome<PinTable> pins = readPinFile(files);
    if (!pins) return pins.refusal();
    if (!change(pins.value())) return false;
    if (IoResult r = writePins(files, pins.value()); !r.ok()) {
        return unavailable("The PIN file " + std::string(kPinFile) + " could not be written (" +
                           reasonOf(r) + ").\nNothing was changed.");
    }
    return true;
}

}  // namespace qtc
