/*
 * Reads and rewrites three overtime settings in a text file of key=value lines shared with other
 * settings. Reading and saving both find a setting through linesOf and keyOf, so the line whose
 * value is read is also the line that gets replaced. Saving loads the whole file, changes or adds
 * the three lines in memory and writes everything back in one go.
 */
#include "office/report_settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qtc {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOvertimeAfterKey = "overtime_after";
constexpr const char* kWeekStartsKey = "week_starts";
constexpr const char* kOvertimeRateKey = "overtime_rate";

// The carriage return counts as a blank here, so lines ending in CR LF give the same keys and
// values as lines ending in LF.
std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The key of a setting line, or "" for a comment, a blank line or a line without "=".
std::string keyOf(const std::string& line) {
    const std::string t = trimmed(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') return {};
    const std::size_t eq = t.find('=');
    return eq == std::string::npos ? std::string() : trimmed(t.substr(0, eq));
}

// The value of a setting line: quoted text as it stands between the quotes, else the text up to
// a # after a blank.
std::string valueOf(const std::string& line) {
    // Callers pass only lines in which keyOf found a key, so there is an "=" to search for. The
    // first one splits the line; later ones belong to the value.
    std::string v = trimmed(line.substr(line.find('=') + 1));
    if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
        const std::size_t close = v.find(v[0], 1);
        if (close != std::string::npos) {
            const std::string rest = trimmed(v.substr(close + 1));
            // Quotes are taken off only when nothing but a comment follows them: "40" # hours
            // gives 40, while "40"x falls through and keeps its quotes.
            if (rest.empty() || rest[0] == '#') return v.substr(1, close - 1);
        }
    }
    // Starts at 1 because the character before is looked at. In 40 # hours the # at index 3
    // follows a blank, so the text is cut to three characters and trimmed to 40; 4#0 stays whole.
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] == '#' && (v[i - 1] == ' ' || v[i - 1] == '\t')) {
            v.resize(i);
            break;
        }
    }
    return trimmed(v);
}

// Binary mode leaves each CR at the end of its line, which saving needs to write it back. A file
// that cannot be opened gives no lines.
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

ReportSettings readReportSettings(const std::string& path) {
    ReportSettings s;
    for (const std::string& line : linesOf(path)) {
        const std::string key = keyOf(line);
        if (key == kOvertimeAfterKey) s.overtimeAfter = valueOf(line);
        if (key == kWeekStartsKey) s.weekStarts = valueOf(line);
        if (key == kOvertimeRateKey) s.overtimeRate = valueOf(line);
    }
    return s;
}

std::optional<Refusal> saveReportSettings(const std::string& path, const ReportSettings& settings,
                                          FileSystem& files) {
    std::error_code ec;
    // A link (a settings file kept with other dotfiles) keeps pointing at the file it names.
    fs::path target = path;
    if (fs::is_symlink(target, ec)) {
        const fs::path named = fs::read_symlink(target, ec);
        if (ec)
            return Refusal{RefusalKind::Unavailable, path + " cannot be followed: " + ec.message()};
        // A relative link counts from the folder the link is in, not from the current one:
        // conf/a.conf pointing to dots/b.conf becomes conf/dots/b.conf.
        target = named.is_absolute() ? named : target.parent_path() / named;
    }
    std::vector<std::string> lines = linesOf(target.string());
    const std::pair<const char*, const std::string*> keys[] = {
        {kOvertimeAfterKey, &settings.overtimeAfter},
        {kWeekStartsKey, &settings.weekStarts},
        {kOvertimeRateKey, &settings.overtimeRate}};
    for (const auto& [key, value] : keys) {
        const std::string line = std::string(key) + "=" + *value;
        // The number of lines stands for "not found", as no index reaches it. A setting that is
        // commented out has no key for keyOf, so it is left alone and a new line is added at the
        // end.
        std::size_t last = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (keyOf(lines[i]) == key) last = i;
        }
        if (last < lines.size()) {
            // A line ending in CR LF keeps its CR.
            const bool cr = !lines[last].empty() && lines[last].back() == '\r';
            lines[last] = line + (cr ? "\r" : "");
        } else {
            lines.push_back(line);
        }
    }
    std::string text;
    // Every line gets an LF, so a last line that had none gains one.
    for (const std::string& line : lines) text += line + "\n";

    // A bare file name has an empty parent path, for which "." stands in so that there is a folder
    // to make and to name in the message.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::create_directories(folder, ec);
    if (ec) {
        return Refusal{RefusalKind::Unavailable,
                       "the folder " + folder.string() + " cannot be made: " + ec.message()};
    }
    // Replaced whole, keeping the rights of the file it replaces.
    if (const IoResult r = writeWholeFile(files, target.string() + ".tmp", target.string(), text,
                                          true, {target.string()});
        !r.ok()) {
        // A failure without a system error number is told as a general input/output error.
        return Refusal{RefusalKind::Unavailable,
                       target.string() +
                           " cannot be written: " + std::strerror(r.isOsError() ? r.error() : EIO)};
    }
    return std::nullopt;
}

}  // namespace qtc
