#pragma once
// ErrorLog.Htm: the log every fatal report appends one entry to. The file is created with its
// document header when missing and appended to otherwise, never through a link; the closing tags of
// the document are never written. Composing an entry is separate from writing it, so both can be
// checked alone.

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"

namespace qtc {

class ErrorLog {
  public:
    static constexpr const char* kFileName = "ErrorLog.Htm";

    // `path` is relative to the working directory unless absolute.
    explicit ErrorLog(std::string path = kFileName) : path_(std::move(path)) {}

    // Appends `entry`, first writing the header when this call creates the file. One write
    // through the file interface, no buffering of our own: safe to use while the program is
    // failing. False
    // when the file could be neither opened nor created, or a write failed part-way.
    bool append(const std::string& entry) const;
    // The same, with the reason of a failure: ELOOP when the log's name is a symbolic link
    // (nothing is written then). A log that lacks its header (left empty or cut by a failed
    // first write) is rewritten from the header, keeping the entries it held.
    IoResult write(const std::string& entry) const;

    const std::string& path() const { return path_; }

    // The document header written once, when the file is created.
    static std::string header();

    // One text line of an entry: trailing blanks removed, then "<BR>" CR LF.
    static std::string textLine(std::string_view line);

    // Entry of a failure of the engine, a field access or the list output. Each call line
    // ends in CR LF of its own.
    static std::string failureEntry(const DateTime& when, const std::string& messageLine,
                                    const std::vector<std::string>& callLines);
    // Entry of a toolkit failure: no paragraph markup, the toolkit's version on its own line.
    static std::string toolkitEntry(const DateTime& when, const std::string& versionText,
                                    const std::string& toolkitText,
                                    const std::vector<std::string>& callLines);

  private:
    IoResult readHead(FileSystem& files, std::string* out) const;
    IoResult rebuild(FileSystem& files, const std::string& entry) const;
    std::string path_;
};

}  // namespace qtc
