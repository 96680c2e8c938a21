#pragma once
// Dated copies of a table file, kept before the table is emptied.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "dbf/dbf_file.h"

namespace qtc {

struct ArchiveResult {
    std::string path;          // the copy written, when `error` is empty
    std::string error;         // why no complete copy exists; any partial copy has been removed
    std::int64_t records = 0;  // records in the copy
    // Why the copy could not take the table's mode, owner and group (it is kept all the same).
    IoResult rights;
};

// The name a copy of `tablePath` archived at `now` is given without its extension:
// archive/<name>_YYYYMMDD_HHMMSS beside the table. The copy is that name with .dbf, or with
// _2.dbf, _3.dbf and so on; its working file is that name with .part.
std::string archiveCopyStem(const std::string& tablePath, const DateTime& now);

// The archive copies that carry `stem` (archiveCopyStem): <stem>.dbf, <stem>_2.dbf ..., in
// the order they were made.
std::vector<std::string> archiveCopiesOf(const std::string& stem);

// The extension of a copy's working file.
inline constexpr const char* kArchivePartExtension = ".part";

// The dated copy of the records a split of the table takes out (DbfFile::split), written in
// the same read: under the working name <name>_YYYYMMDD_HHMMSS.part in archive/ beside the
// table (the folder made when missing; working files of this table left by an interrupted copy
// are removed first), with the table's rights, and at complete() given its end-of-file byte and
// record count, synced and its size checked. Only then is it named <name>_YYYYMMDD_HHMMSS.dbf,
// or _2.dbf, _3.dbf and so on (an existing copy is never overwritten; the name makes a legal
// alias, so the copy opens in the engine as it is) and the folder synced; only then is the
// table replaced. `lastCheck`, run before the copy is named, may refuse with a reason (another
// program changed the table meanwhile): the working file then goes and the table stays.
class ArchiveWriter : public DbfFile::TakenOut {
  public:
    ArchiveWriter(FileSystem& files, std::string tablePath, const DateTime& now,
                  std::function<std::string()> lastCheck = {});
    ~ArchiveWriter() override;
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    IoResult start(const std::string& head) override;
    IoResult add(const char* records, std::size_t size) override;
    IoResult complete() override;

    // The copy once complete; else `error` says why there is none, and `refusal` holds what
    // `lastCheck` said when it refused.
    const ArchiveResult& result() const { return result_; }
    const std::string& refusal() const { return refusal_; }

  private:
    IoResult fail(const IoResult& r, std::string why);
    FileSystem& files_;
    std::string tablePath_;
    std::string base_;  // the copy's name without extension
    std::string folder_;
    std::string part_;
    std::function<std::string()> lastCheck_;
    std::unique_ptr<File> out_;
    std::string head_;
    std::uint64_t at_ = 0;
    std::size_t recordLength_ = 0;
    ArchiveResult result_;
    std::string refusal_;
};

}  // namespace qtc
