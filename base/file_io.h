#pragma once
// The one small file interface the storage layer uses: the real POSIX form, and a form for
// tests that fails on demand (testing/faulty_file_system.h). Every operation returns an
// IoResult; the engine turns a failed one into the right failure report.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qtc {

// The outcome of a file or table-file operation: success, an operating-system error (its
// errno value), or one of the table reader's own findings: fewer bytes than the file must
// hold, or a file that is not a table this engine reads.
class [[nodiscard]] IoResult {
  public:
    constexpr IoResult() = default;  // success
    // errno 0 is success.
    static constexpr IoResult fromErrno(int err) { return IoResult(err == 0 ? kOk : kOs, err); }
    static constexpr IoResult shortRead() { return IoResult(kShort, 0); }
    static constexpr IoResult corrupt() { return IoResult(kCorrupt, 0); }

    constexpr bool ok() const { return kind_ == kOk; }
    constexpr bool isOsError() const { return kind_ == kOs; }
    constexpr bool isShortRead() const { return kind_ == kShort; }
    constexpr bool isCorrupt() const { return kind_ == kCorrupt; }
    // The errno value; 0 unless an operating-system error.
    constexpr int error() const { return err_; }
    // Operating-system code of a failure report (see osCodeFor); 0 unless an operating-system
    // error.
    int osCode() const;

  private:
    enum Kind : unsigned char { kOk, kOs, kShort, kCorrupt };
    constexpr IoResult(Kind kind, int err) : kind_(kind), err_(err) {}
    Kind kind_ = kOk;
    int err_ = 0;
};

// A value, or why there is none.
template <class T>
struct Result {
    T value{};
    IoResult status;
    bool ok() const { return status.ok(); }
};

// Who may use a file: its permission bits (with the set-id and sticky bits) and its owner and
// group.
struct FileRights {
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
};

class File {
  public:
    virtual ~File() = default;
    // Reads up to n bytes at offset; *got receives how many were read (fewer only at the end
    // of the file).
    virtual IoResult readAt(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) = 0;
    // Writes all n bytes at offset, or fails.
    virtual IoResult writeAt(std::uint64_t offset, const void* buf, std::size_t n) = 0;
    virtual IoResult truncate(std::uint64_t size) = 0;
    virtual IoResult size(std::uint64_t* out) = 0;
    virtual IoResult sync() = 0;
    // Asks for the bytes written in [offset, offset + n) to go to the disk now, without
    // waiting: a later sync then has less to wait for. Only a hint; nothing when not offered.
    virtual void startWriteback(std::uint64_t offset, std::uint64_t n) {
        static_cast<void>(offset);
        static_cast<void>(n);
    }
    // Lets the system drop the file's cached pages that are already on the disk (its bytes
    // stay as they are), so that their memory serves the next writes. Only a hint.
    virtual void dropCachedPages() {}
    // The file's rights. ENOTSUP from a file that has none.
    virtual IoResult rights(FileRights* out) {
        static_cast<void>(out);
        return IoResult::fromErrno(ENOTSUP);
    }
    // Gives the file these rights: owner and group first (a change of owner clears the set-id
    // bits), then the mode. Only root gives a file to another owner, and an owner only to a
    // group of theirs: a refused change (EPERM) is returned after the group alone was tried
    // and the mode set all the same.
    virtual IoResult setRights(const FileRights& rights) {
        static_cast<void>(rights);
        return IoResult::fromErrno(ENOTSUP);
    }
};

// Only the modes that open an existing table (ExclusiveReadWrite, CreateExclusive, ReadShared)
// follow a symbolic link: a table may be a link its user made. Every other mode refuses a link
// under the name (ELOOP) or, for a working file, removes it, so that no write of the program
// reaches a file elsewhere through a link planted in the data folder.
enum class OpenMode {
    ExclusiveReadWrite,  // existing file, read-write, non-blocking exclusive flock
    CreateExclusive,     // create or empty, read-write, exclusive flock
    CreateNew,           // create a file that must not exist yet (EEXIST), read-write, flock
    // A working file: whatever has the name (a stale file, a link) is removed and the file is
    // created new, read-write, flock. The file system remembers it as a working file until it
    // is renamed or removed (see discardWorkingFiles).
    CreateWorking,
    ReadShared,  // existing file, read only, no lock
    // Writes go to the end of the file whatever their offset; no lock (the error log).
    AppendNew,  // a file that must not exist yet (EEXIST)
    Append,     // an existing file
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // The open file, or the refusal; EWOULDBLOCK from the lock means "in use".
    virtual Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) = 0;
    // Puts `from` in the place of `to` in one step: a process killed meanwhile leaves one or
    // the other, never a mix. The real rename(2) unless overridden.
    virtual IoResult rename(const std::string& from, const std::string& to);
    // Gives `from` the name `to` unless a file of that name exists (EEXIST then).
    virtual IoResult renameNoReplace(const std::string& from, const std::string& to);
    // Removes the file; a missing file is success.
    virtual IoResult remove(const std::string& path);
    // Makes the folder unless it exists; EEXIST when a file that is no folder has the name.
    virtual IoResult makeFolder(const std::string& path);
    // Writes the folder's entries (new and changed names) to disk.
    virtual IoResult syncFolder(const std::string& path);
    // True when the name is a symbolic link (the link itself, not what it points to).
    virtual bool isLink(const std::string& path);
    // Removes every working file created through this file system and not yet renamed or
    // removed: the failure report calls it, so a failure never leaves one behind.
    virtual void discardWorkingFiles();
    // Closes a file whose name has just been given to another file. Here at once; the real
    // file system closes it on a thread of its own, because the last close of a replaced file
    // frees all its cached pages, which takes long for a large table, and nothing waits for that.
    virtual void releaseReplaced(std::unique_ptr<File> file) { file.reset(); }
    // Returns once every file given to releaseReplaced is closed.
    virtual void waitForReleases() {}

  protected:
    // For file systems that create working files: a working file made, given a name, removed.
    void workingFileMade(const std::string& path);
    void workingFileGone(const std::string& path);

  private:
    std::vector<std::string> working_;
};

FileSystem& realFileSystem();

// Whether `path` names something other than a regular file or a symbolic link: a folder, a
// FIFO, a device or a socket. False when nothing has that name.
bool isSpecialFile(const std::string& path);

// Writes `bytes` as the whole of `path`: under the working name `working`, synced, then put in
// `path`'s place, or with `replace` false only where no file has that name yet (EEXIST). On a
// failure the working file is removed and whatever has the name `path` is as it was. A folder,
// FIFO or device under the name is refused (EINVAL), never replaced. The new file takes the
// mode, owner and group of the first file of `rightsFrom` that opens (as far as allowed; see
// keepRights); with none, those it was created with.
IoResult writeWholeFile(FileSystem& files, const std::string& working, const std::string& path,
                        std::string_view bytes, bool replace,
                        const std::vector<std::string>& rightsFrom = {});

// Gives `made`, a file that is about to take the place of `original` (or to hold a copy of
// it), the mode, owner and group of `original`, so that a table rewritten through a new file
// is no more open to other accounts than it was. The failure of the first step that failed;
// the steps after it are still taken (see File::setRights).
IoResult keepRights(File& original, File& made);

// The message telling the office that `fileName`, a table written in the place of another or
// as a copy of one, could not take its rights for the reason `why`.
std::string rightsNotKeptMessage(const std::string& fileName, const IoResult& why);

// Operating-system code of a failure report for an errno, as the older system numbered its
// failures (one table, in file_io.cpp): no access 5, in use 32, missing 2, path not found 3,
// and so on; an errno without a counterpart as errno gives it.
int osCodeFor(int err);

// Codes of a failure report for a refused open that the program passes over: the file is in
// use elsewhere, or access to it is denied.
inline constexpr int kOsCodeInUse = 32;
inline constexpr int kOsCodeNoAccess = 5;

// True when another holder has the file at `path` open (or access to it is denied), so this
// program could not hold it exclusively. A missing file is not held.
bool heldByAnotherProgram(FileSystem& files, const std::string& path);

// The file a table name stands for: the final target when the name is a symbolic link (so a
// table rewritten under a working name replaces the file the link points to and the link stays
// a link), else the name itself.
std::string resolvedTablePath(const std::string& path);

}  // namespace qtc
