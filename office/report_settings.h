#pragma once
// The Hours Report window's overtime settings, kept in the launcher's settings file
// (launcher.conf) beside the launcher's own lines, so the office finds them as it left them:
//
//   overtime_after=40        weekly hours before overtime; empty or missing: no overtime
//   week_starts=Sunday       the day a week starts on
//   overtime_rate=1.5        overtime is paid at this many times the pay rate
//
// The values are kept as typed; the window checks them when it uses them. Other lines of the
// file (comments, the launcher's keys) are never changed.

#include <optional>
#include <string>

#include "base/file_io.h"
#include "store/outcome.h"

namespace qtc {

struct ReportSettings {
    std::string overtimeAfter;  // "" for no overtime
    std::string weekStarts = "Sunday";
    std::string overtimeRate = "1.5";
    bool operator==(const ReportSettings&) const = default;
};

// The settings of the file at `path` read as the launcher reads its lines (key = value, blanks
// around both ignored, a # after a blank starts a comment, a value may stand in quotes, the last
// line of a key wins); a key that is missing keeps its default, as does every key when the file
// is missing or cannot be read.
ReportSettings readReportSettings(const std::string& path);

// Stores `settings` in the file at `path`: the last line of each key gets the new value, a key
// without a line gets one at the end, every other line stays as it was. The file is written
// whole under a working name and renamed over the old one (through a link to the file the link
// names), keeping its permissions; a missing file and its folder are made. None on success,
// else why not.
std::optional<Refusal> saveReportSettings(const std::string& path, const ReportSettings& settings,
                                          FileSystem& files = realFileSystem());

}  // namespace qtc
