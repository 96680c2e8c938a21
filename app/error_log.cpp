#include "app/error_log.h"

#include <cerrno>
#include <cstdio>

#include "base/file_io.h"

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

bool ErrorLog::append(const std::string& entry) const { return write(entry).ok(); }

IoResult ErrorLog::write(const std::string& entry) const {
    FileSystem& files = realFileSystem();
    // Never through a link: the entry would land in whatever file the link points to.
    if (files.isLink(path_)) return IoResult::fromErrno(ELOOP);
    // Creating a file that must be new tells us, without a race, whether this call made the
    // file and so owes it the header.
    Result<std::unique_ptr<File>> created = files.open(path_, OpenMode::AppendNew);
    if (created.ok()) {
        // Header and entry go out in one write: a log never holds entries without its header.
        const std::string bytes = header() + entry;
        const IoResult r = created.value->writeAt(0, bytes.data(), bytes.size());
        // A file left cut by a failed first write is rebuilt by the next report.
        return r;
    }
    if (created.status.error() != EEXIST) return created.status;

    std::string earlier;
    if (IoResult r = readHead(files, &earlier); !r.ok()) return r;
    if (earlier == header()) {  // the first header().size() bytes
        Result<std::unique_ptr<File>> file = files.open(path_, OpenMode::Append);
        if (!file.ok()) return file.status;
        return file.value->writeAt(0, entry.data(), entry.size());
    }
    return rebuild(files, entry);
}

IoResult ErrorLog::readHead(FileSystem& files, std::string* out) const {
    Result<std::unique_ptr<File>> file = files.open(path_, OpenMode::ReadShared);
    if (!file.ok()) return file.status;
    const std::size_t want = header().size();
    out->assign(want, '\0');
    std::size_t got = 0;
    const IoResult r = file.value->readAt(0, out->data(), want, &got);
    out->resize(got);
    return r;
}

// A log without its whole header (empty, or cut by a failed first write, or written by an
// older version of this program) is written anew under a working name and renamed into place:
// the header, the entries it held, then the new entry. A cut header is dropped.
IoResult ErrorLog::rebuild(FileSystem& files, const std::string& entry) const {
    Result<std::unique_ptr<File>> old = files.open(path_, OpenMode::ReadShared);
    if (!old.ok()) return old.status;
    std::uint64_t size = 0;
    if (IoResult r = old.value->size(&size); !r.ok()) return r;
    std::string earlier(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    if (IoResult r = old.value->readAt(0, earlier.data(), earlier.size(), &got); !r.ok()) return r;
    earlier.resize(got);
    old.value.reset();
    const std::string head = header();
    if (head.compare(0, earlier.size(), earlier) == 0) earlier.clear();  // a cut header

    return writeWholeFile(files, path_ + ".tmp", path_, head + earlier + entry, true);
}

}  // namespace qtc
