#include "payroll/payroll_file_archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qtc {
namespace {

std::string errorText(const IoResult& r) { return std::strerror(r.isOsError() ? r.error() : EIO); }

}  // namespace

std::string keepEarlierPayrollFile(FileSystem& files, const std::string& file,
                                   const DateTime& now) {
    namespace fs = std::filesystem;
    const fs::path path(file);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // Nothing to keep; a link planted under the name is replaced by the new list, never read.
    if (!fs::exists(status) || fs::is_symlink(status)) return {};
    const fs::path folder = path.parent_path() / "archive";
    if (IoResult r = files.makeFolder(folder.string()); !r.ok())
        return "the folder " + folder.string() + " cannot be made (" + errorText(r) + ")";
    char time[16];
    std::snprintf(time, sizeof time, "%02d-%02d-%02d", now.hour, now.minute, now.second);
    const std::string stem = path.stem().string() + " (" + time + ")";
    for (int n = 1;; ++n) {
        const std::string name =
            stem + (n > 1 ? " " + std::to_string(n) : std::string{}) + path.extension().string();
        const fs::path kept = folder / name;
        // Copied, not moved: the earlier list keeps its name until the new one is complete.
        if (fs::exists(fs::symlink_status(kept, ec))) continue;
        if (!fs::copy_file(path, kept, fs::copy_options::none, ec)) {
            if (ec == std::errc::file_exists) continue;
            return "it cannot be copied to " + kept.string() + " (" + ec.message() + ")";
        }
        static_cast<void>(files.syncFolder(folder.string()));
        return {};
    }
}

}  // namespace qtc
