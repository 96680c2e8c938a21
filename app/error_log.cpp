#include "app/error_log.h"

#include <cerrno>
#include <cstdio>

#include "tables/file_io.h"

namespace qtc {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kTitle = "HMG Errorlog File";
// The document's style block: one line, written as it stands.
constexpr const char* kStyle =
    "<style> body{ font-family: sans-serif;background-color: #ffffff;font-size: 75%;color: "
    "#000000;}h1{font-family: sans-serif;font-size: 150%;color: #0000cc;font-weight: "
    "bold;background-color: #f0f0f0;}.updated{font-family: sans-serif;color: #cc0000;font-size: "
    "110%;}.normaltext{font-family: sans-serif;font-size: 100%;color: #000000;font-weight: "
    "normal;text-transform: none;text-decoration: none;}</style>";
constexpr const char* kRule = "<HR>\r\n";

// "MM/DD/YY  Time: HH:MM:SS", the stamp both entry kinds put after "Date:".
std::string stamp(const DateTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d  Time: %02d:%02d:%02d", t.month % 100,
                  t.day % 100, ((t.year % 100) + 100) % 100, t.hour % 100, t.minute % 100,
                  t.second % 100);
    return buf;
}

}  // namespace

std::string ErrorLog::header() {
    std::string h;
    h += "<HTML><HEAD><TITLE>";
    h += kTitle;
    h += "</TITLE></HEAD>";
    h += kStyle;
    h += "<BODY>";
    h += kCrLf;
    h += "<H1 Align=Center>";
    h += kTitle;
    h += "</H1><BR>";
    h += kCrLf;
    h += kRule;
    return h;
}

std::string ErrorLog::textLine(std::string_view line) {
    const auto end = line.find_last_not_of(' ');
    std::string out(end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1));
    out += "<BR>";
    out += kCrLf;
    return out;
}

std::string ErrorLog::failureEntry(const DateTime& when, const std::string& messageLine,
                                   const std::vector<std::string>& callLines) {
    std::string e = textLine("<p class=\"updated\">Date:" + stamp(when));
    e += textLine(messageLine + "</p>");
    for (const auto& call : callLines) e += textLine(call);
    e += kRule;
    return e;
}

std::string ErrorLog::toolkitEntry(const DateTime& when, const std::string& versionText,
                                   const std::string& toolkitText,
                                   const std::vector<std::string>& callLines) {
    std::string e = textLine("Date:" + stamp(when));
    e += textLine("Error: " + versionText);
    e += textLine(toolkitText);
    for (const auto& call : callLines) e += textLine(call);
    e += kRule;
    return e;
}

bool ErrorLog::append(const std::string& entry) const {
    // Creating a file that must be new tells us, without a race, whether this call made the
    // file and so owes it the header.
    FileSystem& files = realFileSystem();
    Result<std::unique_ptr<File>> file = files.open(path_, OpenMode::AppendNew);
    const bool created = file.ok();
    if (!created && file.status.error() == EEXIST) file = files.open(path_, OpenMode::Append);
    if (!file.ok()) return false;
    // Header and entry go out in one write so a crash cannot leave a header-only file that a
    // later run would take as holding entries.
    const std::string bytes = created ? header() + entry : entry;
    return file.value->writeAt(0, bytes.data(), bytes.size()).ok();
}

}  // namespace qtc
