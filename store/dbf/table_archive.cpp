#include "store/dbf/table_archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dbf/dbf_file.h"
#include "dbf/encoding_file.h"
#include "dbf/table_name.h"

namespace qtc {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPartExtension = kArchivePartExtension;

std::string stampOf(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// The system's text for a failed operation; a short read reads as an input/output error.
std::string errorText(const IoResult& r) { return std::strerror(r.isOsError() ? r.error() : EIO); }

// "<why> (<detail>)" pieces of the messages, built by appending.
std::string sentence(std::string subject, const char* verb, const std::string& detail) {
    subject.append(verb).append(" (").append(detail).append(")");
    return subject;
}

// Makes the archive folder beside the table; "" or why it cannot be made.
std::string makeArchiveFolder(FileSystem& files, const fs::path& folder) {
    const IoResult r = files.makeFolder(folder.string());
    if (r.ok()) return {};
    return sentence("the folder " + folder.string(), " cannot be made", errorText(r));
}

// A working file left by a killed clear is never a whole copy (its clear never emptied the
// table) and goes now; this program holds the table exclusively, so no other clear is writing
// one.
void removeWorkingFiles(FileSystem& files, const fs::path& folder, const std::string& stem) {
    const std::string ext = kPartExtension;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > stem.size() + ext.size() && name.compare(0, stem.size(), stem) == 0 &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
            static_cast<void>(files.remove(entry.path().string()));  // the next clear retries
        }
    }
}

// Gives the finished copy its archive name, never over an earlier copy: the names of one
// second get _2, _3 and so on. The copy's name, or "" with *why set.
std::string nameCopy(FileSystem& files, const fs::path& folder, const std::string& base,
                     const fs::path& part, std::string* why) {
    for (int n = 1;; ++n) {
        std::string name = base;
        if (n > 1) name.append("_").append(std::to_string(n));
        name.append(kTableExtension);
        const fs::path copy = folder / name;
        const IoResult r = files.renameNoReplace(part.string(), copy.string());
        if (r.ok()) return copy.string();
        if (r.error() != EEXIST) {
            static_cast<void>(files.remove(part.string()));
            *why = "naming it " + copy.string() + ": " + errorText(r);
            return {};
        }
    }
}

}  // namespace

std::string archiveCopyStem(const std::string& tablePath, const DateTime& now) {
    const fs::path table(tablePath);
    return (table.parent_path() / "archive" / (table.stem().string() + "_" + stampOf(now)))
        .string();
}

std::vector<std::string> archiveCopiesOf(const std::string& stem) {
    std::vector<std::string> copies;
    std::error_code ec;
    for (int n = 1;; ++n) {
        std::string name = stem;
        if (n > 1) name.append("_").append(std::to_string(n));
        name.append(kTableExtension);
        // nameCopy takes the numbers in turn, so the first one missing ends the list.
        if (!fs::is_regular_file(name, ec)) return copies;
        copies.push_back(name);
    }
}

ArchiveWriter::ArchiveWriter(FileSystem& files, std::string tablePath, const DateTime& now,
                             std::function<std::string()> lastCheck)
    : files_(files), tablePath_(std::move(tablePath)), lastCheck_(std::move(lastCheck)) {
    const fs::path table(tablePath_);
    folder_ = (table.parent_path() / "archive").string();
    base_ = fs::path(archiveCopyStem(tablePath_, now)).filename().string();
    part_ = (fs::path(folder_) / (base_ + kPartExtension)).string();
}

ArchiveWriter::~ArchiveWriter() {
    // A copy never completed leaves no working file behind.
    if (out_ != nullptr) {
        out_.reset();
        static_cast<void>(files_.remove(part_));
    }
}

IoResult ArchiveWriter::fail(const IoResult& r, std::string why) {
    if (out_ != nullptr) {
        out_.reset();
        static_cast<void>(files_.remove(part_));
    }
    result_.error = std::move(why);
    return r.ok() ? IoResult::shortRead() : r;
}

IoResult ArchiveWriter::start(const std::string& head) {
    if (std::string why = makeArchiveFolder(files_, folder_); !why.empty())
        return fail(IoResult::shortRead(), why);
    removeWorkingFiles(files_, folder_, fs::path(tablePath_).stem().string());
    Result<std::unique_ptr<File>> out = files_.open(part_, OpenMode::CreateWorking);
    if (!out.ok())
        return fail(out.status,
                    sentence("the copy " + part_, " cannot be made", errorText(out.status)));
    out_ = std::move(out.value);
    // The copy is readable by the accounts that may read the table, and by no other: its
    // rights are given before a record is written.
    Result<std::unique_ptr<File>> table = files_.open(tablePath_, OpenMode::ReadShared);
    result_.rights = table.ok() ? keepRights(*table.value, *out_) : table.status;
    head_ = head;
    if (head_.size() < 12) return fail(IoResult::shortRead(), tablePath_ + " has a damaged header");
    recordLength_ = static_cast<unsigned char>(head_[10]) |
                    static_cast<std::size_t>(static_cast<unsigned char>(head_[11])) << 8;
    at_ = head_.size();
    return {};
}

IoResult ArchiveWriter::add(const char* records, std::size_t size) {
    if (IoResult r = out_->writeAt(at_, records, size); !r.ok())
        return fail(r, sentence("the copy " + part_, " could not be written", errorText(r)));
    at_ += size;
    result_.records += static_cast<std::int64_t>(size / std::max<std::size_t>(recordLength_, 1));
    return {};
}

IoResult ArchiveWriter::complete() {
    const auto writeFailed = [this](const IoResult& r) {
        return fail(r, sentence("the copy " + part_, " could not be written", errorText(r)));
    };
    const char eof = static_cast<char>(dbf::kEndOfFile);
    if (IoResult r = out_->writeAt(at_, &eof, 1); !r.ok()) return writeFailed(r);
    // The header last, with the count of the records taken out.
    const auto count = static_cast<std::uint32_t>(result_.records);
    for (int i = 0; i < 4; ++i) head_[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    if (IoResult r = out_->writeAt(0, head_.data(), head_.size()); !r.ok()) return writeFailed(r);
    if (IoResult r = out_->sync(); !r.ok()) return writeFailed(r);
    std::uint64_t size = 0;
    if (IoResult r = out_->size(&size); !r.ok()) return writeFailed(r);
    if (size != at_ + 1) {
        return fail(IoResult::shortRead(),
                    sentence("the copy " + part_, " could not be written",
                             "it holds " + std::to_string(size) + " bytes instead of " +
                                 std::to_string(at_ + 1)));
    }
    if (lastCheck_) {
        if (std::string why = lastCheck_(); !why.empty()) {
            refusal_ = why;
            return fail(IoResult::shortRead(), why);
        }
    }
    out_.reset();
    std::string why;
    const std::string copy = nameCopy(files_, folder_, base_, part_, &why);
    if (copy.empty()) {
        result_.error = sentence("the copy " + part_, " could not be written", why);
        return IoResult::shortRead();
    }
    static_cast<void>(writeEncodingFile(files_, copy));
    // The new names must survive a crash too, and before the table is replaced.
    static_cast<void>(files_.syncFolder(folder_));
    result_.path = copy;
    return {};
}

}  // namespace qtc
