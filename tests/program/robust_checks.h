#pragma once
// Checks shared by the whole-program robustness tests: what a table file holds according to
// the engine and according to Debian's python3-dbfread, in one comparable text form, and the
// record count a file's size gives without opening it through the engine.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dbf/engine.h"

namespace qtc::test {

inline std::string runCommand(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return "<popen failed>";
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    if (status != 0) out += "\n<exit status " + std::to_string(status) + ">";
    return out;
}

inline std::string jsonQuoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One JSON line per record, in the form tests/peers/dbf_peer.py prints: deletion flag, then
// every field as text (character fields without trailing blanks, numbers with the field's
// decimals, dates YYYYMMDD, logicals T/F). `e` holds the table in its current area.
inline std::string engineDump(Engine& e) {
    std::string out;
    for (std::int64_t r = 1; r <= e.recCount(); ++r) {
        e.gotoRecord(r);
        out += std::string("{\"deleted\": ") + (e.isDeleted() ? "true" : "false");
        for (const FieldDesc& f : e.fields(e.currentArea())) {
            const Value v = e.read(f.name);
            std::string text;
            if (const auto* s = std::get_if<std::string>(&v)) {
                text = *s;
                text.erase(text.find_last_not_of(' ') + 1);
            } else if (const auto* d = std::get_if<Decimal>(&v)) {
                text = d->rounded(f.decimals).trimmedText();
            } else if (const auto* date = std::get_if<Date>(&v)) {
                text = date->empty() ? "" : date->storageText();
            } else if (const auto* b = std::get_if<bool>(&v)) {
                text = *b ? "T" : "F";
            }
            out += ", " + jsonQuoted(f.name) + ": " + jsonQuoted(text);
        }
        out += "}\n";
    }
    return out;
}

// The same dump made by python3-dbfread.
inline std::string dbfreadDump(const std::string& path) {
    return runCommand(std::string(QTC_PEER_PYTHON) + " " + QTC_SOURCE_DIR +
                      "/tests/peers/dbf_peer.py dump dbfread '" + path + "' 2>&1");
}

// Records in a table file by its size, the rule the engine reads by: (size - header length) /
// record length. -1 when the file is missing or too short for a header.
inline std::int64_t recordsBySize(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char h[12];
    struct stat st {};
    const bool ok =
        ::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return -1;
    const std::int64_t headerLength = h[8] | (h[9] << 8);
    const std::int64_t recordLength = h[10] | (h[11] << 8);
    if (recordLength == 0 || st.st_size < headerLength) return -1;
    return (static_cast<std::int64_t>(st.st_size) - headerLength) / recordLength;
}

}  // namespace qtc::test
