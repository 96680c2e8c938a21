/*
 * Makes a timestamped copy of an existing payroll list so that a new one can take its name. The
 * caller goes on only when the result is nullopt; a failure to make the folder or the copy comes
 * back as a Refusal whose text carries the system's reason.
 */
#include "payroll/payroll_file_archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qtc {
namespace {

// A failure that carries no system error number is worded as EIO.
std::string errorText(const IoResult& r) { return std::strerror(r.isOsError() ? r.error() : EIO); }

Refusal notKept(const std::string& file, const std::string& why) {
    return Refusal{RefusalKind::Refused, "The payroll list was not written: the earlier list " +
                                             file + " could not be kept in the archive folder: " +
                                             why + ".\nNothing was changed."};
}

}  // namespace

std::optional<Refusal> keepEarlierPayrollFile(FileSystem& files, const std::string& file,
                                              const DateTime& now) {
    namespace fs = std::filesystem;
    const fs::path path(file);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // Nothing to keep; a link planted under the name is replaced by the new list, never read.
    if (!fs::exists(status) || fs::is_symlink(status)) return std::nullopt;
    const fs::path folder = path.parent_path() / "archive";
    if (IoResult r = files.makeFolder(folder.string()); !r.ok())
        return notKept(file,
                       "the folder " + folder.string() + " cannot be made (" + errorText(r) + ")");
    char time[16];
    std::snprintf(time, sizeof time, "%02d-%02d-%02d", now.hour, now.minute, now.second);
    // At 9:05:07 "List.txt" becomes "List (09-05-07).txt", and a second copy in that second "List
    // (09-05-07) 2.txt".
    const std::string stem = path.stem().string() + " (" + time + ")";
    for (int n = 1;; ++n) {
        const std::string name =
            stem + (n > 1 ? " " + std::to_string(n) : std::string{}) + path.extension().string();
        // The check below does not follow links, so even a dangling link makes this name count as
        // taken.
        const fs::path kept = folder / name;
        // Copied, not moved: the earlier list keeps its name until the new one is complete.
        if (fs::exists(fs::symlink_status(kept, ec))) continue;
        // With copy_options::none an existing target is an error, so a name taken since the check
        // moves on to the next number.
        if (!fs::copy_file(path, kept, fs::copy_options::none, ec)) {
            if (ec == std::errc::file_exists) continue;
            return notKept(file,
                           "it cannot be copied to " + kept.string() + " (" + ec.message() + ")");
        }
        static_cast<void>(files.syncFolder(folder.string()));
        return std::nullopt;
    }
}

}  // namespace qtc
