#include "tables/bulk.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tables/dbf_file.h"
#include "tables/encoding_file.h"
#include "tables/field_text.h"
#include "tables/table_name.h"
#include "tables/table_sort.h"

namespace qtc {

namespace {

bool hasScope(const Scope& s) {
    return s.record.has_value() || s.next.has_value() || static_cast<bool>(s.whileCond) || s.rest ||
           static_cast<bool>(s.forCond);
}

std::string rightAligned(std::int64_t n, std::size_t width) {
    std::string text = std::to_string(n);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

void scanTable(Engine& e, const Scope& scope, const std::function<void()>& action) {
    if (!e.checkInUse("DBEVAL")) return;
    if (scope.record) {
        e.gotoRecord(*scope.record);
    } else if (!scope.next && !scope.whileCond && !scope.rest) {
        e.goTop();
    }
    if (scope.next && *scope.next < 1) return;
    std::int64_t visited = 0;
    while (!e.atEnd()) {
        if (scope.whileCond && !scope.whileCond()) return;
        if (!scope.forCond || scope.forCond()) action();
        if (scope.record) return;
        if (scope.next && ++visited >= *scope.next) return;
        e.skip(1);
    }
}

void listTable(Engine& e, LineSink& out, const std::vector<std::function<Value()>>& expressions,
               ListStyle style, bool all, const Scope& scope) {
    auto writeLine = [&] {
        std::string text;
        if (!style.numbersOff) {
            text = rightAligned(e.recNo(), 7);
            text += ' ';
        }
        text += e.isDeleted() ? '*' : ' ';
        for (const auto& expression : expressions) {
            text += displayText(expression(), style.twoDecimals);
            text += ' ';
        }
        out.line(text);
    };
    if (!all && !hasScope(scope)) {
        writeLine();
        return;
    }
    scanTable(e, scope, writeLine);
}

// ---- Sort ----

namespace {

struct SortKey {
    const FieldDesc* field;
    bool descending;
    bool caseless;
};

// A key like "NAME", " shiftdate /A" or "NAME/DC"; false in *ok for no such field.
SortKey parseKey(const Engine& engine, int area, const std::string& keyText, bool* ok) {
    const std::string text = upperAscii(keyText);
    const std::size_t slash = text.find('/');
    const std::string_view whole(text);
    const std::string_view name = trimRight(trimLeft(whole.substr(0, slash)));
    const std::string_view flags =
        slash == std::string::npos ? std::string_view{} : whole.substr(slash + 1);
    const std::size_t a = flags.find('A');
    const std::size_t d = flags.find('D');
    SortKey key{engine.field(area, name), false, false};
    key.descending = d != std::string_view::npos && (a == std::string_view::npos || d > a);
    key.caseless = flags.find('C') != std::string_view::npos;
    *ok = !name.empty() && key.field != nullptr;
    return key;
}

std::vector<SortKey> parseKeys(const Engine& engine, int area,
                               const std::vector<std::string>& keyTexts) {
    std::vector<SortKey> keys;
    for (const std::string& text : keyTexts) {
        bool ok = false;
        SortKey key = parseKey(engine, area, text, &ok);
        if (ok) keys.push_back(key);
    }
    return keys;
}

// Bytes of every staged record's keys, one fixed-width block per record, built so that
// comparing blocks as unsigned bytes gives the sort's comparison: logicals become "1"/"0",
// caseless keys are folded to upper case and descending keys are complemented (for strings
// of one length, complementing every byte reverses their order).
std::string keyBlocks(const std::string& staged, std::size_t recordLength, std::size_t count,
                      const std::vector<SortKey>& keys, std::size_t* width) {
    std::size_t w = 0;
    for (const SortKey& k : keys) w += static_cast<std::size_t>(k.field->width);
    *width = w;
    std::string out(w * count, '\0');
    char* dst = out.data();
    for (std::size_t r = 0; r < count; ++r) {
        const char* rec = staged.data() + r * recordLength;
        for (const SortKey& k : keys) {
            const auto fw = static_cast<std::size_t>(k.field->width);
            const char* from = rec + k.field->offset;
            if (k.field->type == FieldType::Logical) {
                const bool yes = fw > 0 && logicalTrue(from[0]);
                for (std::size_t q = 0; q < fw; ++q) dst[q] = q == 0 ? (yes ? '1' : '0') : '\0';
            } else {
                std::memcpy(dst, from, fw);
                if (k.caseless) {
                    for (std::size_t q = 0; q < fw; ++q) dst[q] = upperAscii(dst[q]);
                }
            }
            if (k.descending) {
                for (std::size_t q = 0; q < fw; ++q) dst[q] = static_cast<char>(~dst[q]);
            }
            dst += fw;
        }
    }
    return out;
}

// The stored bytes of every record in scope, deletion flag first. The source then stands at
// its end-of-table position.
std::string stageRecords(Engine& e, int source, const Scope& scope, std::size_t recordLength) {
    std::string staged;
    if (!hasScope(scope)) {
        // Every record from the top, in one read; the filter only leaves some out.
        e.readRecords(source, 1, e.recCount(), staged);
        if (e.deletedFilter()) {
            std::size_t kept = 0;
            for (std::size_t at = 0; at < staged.size(); at += recordLength) {
                if (staged[at] == dbf::kDeletedFlag) continue;
                if (kept != at) std::memmove(&staged[kept], &staged[at], recordLength);
                kept += recordLength;
            }
            staged.resize(kept);
        }
    } else {
        scanTable(e, scope, [&] { staged += e.recordBytes(source); });
    }
    e.gotoRecord(0);
    return staged;
}

// The new table is written under a name of its own and put in the target's place only when
// it is complete, so a process killed or a write failing part way leaves the earlier table as
// it was, never a cut one. The target's exclusive lock, held until then, is what refuses a
// file that a work area or another program still holds open. Every failure is raised here;
// false means the sort ends.
class SortedFile {
  public:
    SortedFile(Engine& e, const std::string& target)
        : e_(e), target_(target), path_(withTableExtension(target)), building_(path_ + ".tmp") {}
    // A sort left part way (an exception, a failure passed over) leaves no working file.
    ~SortedFile() {
        if (!finished_) discard();
    }
    SortedFile(const SortedFile&) = delete;
    SortedFile& operator=(const SortedFile&) = delete;

    // Locks the target, creates the working file and writes the empty table's header.
    bool create(const std::vector<FieldDesc>& structure, const DateTime& today) {
        FileSystem& files = e_.fileSystem();
        // A link under the target's name is not followed: the new table replaces the link
        // itself, and the file it points to is never written.
        if (!files.isLink(path_)) {
            Result<std::unique_ptr<File>> earlier = files.open(path_, OpenMode::ExclusiveReadWrite);
            if (!earlier.ok() && earlier.status.error() != ENOENT) {
                return failed(failures::createError(target_, earlier.status.osCode()));
            }
            earlier_ = std::move(earlier.value);
        }
        Result<std::unique_ptr<File>> out = files.open(building_, OpenMode::CreateWorking);
        if (!out.ok()) return failed(failures::createError(target_, out.status.osCode()));
        out_ = std::move(out.value);
        const std::string empty = DbfFile::emptyTableBytes(structure, today);
        if (!write(empty)) return false;
        at_ = empty.size() - 1;  // the records go over the end-of-file byte
        return true;
    }

    // Appends bytes after what was written (the first records over the end-of-file byte).
    bool append(const std::string& bytes) {
        if (!write(bytes)) return false;
        at_ += bytes.size();
        return true;
    }

    // Reopened as a table, the file counts its records by its size; the header rewrite then
    // stores that count, and the file takes the target's place.
    void finish(const DateTime& today) {
        Result<std::unique_ptr<DbfFile>> written = DbfFile::open(std::move(out_));
        if (!written.ok()) {
            failed(failures::writeError(target_, written.status.osCode()));
            return;
        }
        if (IoResult r = written.value->rewriteHeader(today); !r.ok()) {
            failed(failures::writeError(target_, r.osCode()));
            return;
        }
        if (IoResult r = e_.fileSystem().rename(building_, path_); !r.ok()) {
            failed(failures::createError(target_, r.osCode()));
            return;
        }
        finished_ = true;
        static_cast<void>(writeEncodingFile(e_.fileSystem(), path_));
    }

  private:
    bool write(const std::string& bytes) {
        if (IoResult r = out_->writeAt(at_, bytes.data(), bytes.size()); !r.ok()) {
            return failed(failures::writeError(target_, r.osCode()));
        }
        return true;
    }
    // The working file goes before the report, which may end the process.
    bool failed(const Failure& f) {
        discard();
        e_.failureHandler().raise(f);
        return false;
    }
    void discard() {
        out_.reset();
        static_cast<void>(e_.fileSystem().remove(building_));
    }

    Engine& e_;
    std::string target_;
    std::string path_;
    std::string building_;
    std::unique_ptr<File> earlier_;  // the target, locked until the new file replaces it
    std::unique_ptr<File> out_;
    std::uint64_t at_ = 0;
    bool finished_ = false;
};

// Writes the staged records in key order, deletion marks cleared, in chunks of whole records.
bool writeInKeyOrder(SortedFile& out, const std::string& staged, std::size_t recordLength,
                     const std::vector<SortKey>& keys, std::string& chunk) {
    constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    const std::size_t count = staged.size() / recordLength;
    std::size_t keyWidth = 0;
    const std::string blocks = keyBlocks(staged, recordLength, count, keys, &keyWidth);
    const std::vector<std::uint32_t> order = quicksortOrder(rankKeys(blocks, keyWidth, count));
    chunk.reserve(kChunkBytes + recordLength);
    for (std::uint32_t r : order) {
        chunk.append(staged, std::size_t{r} * recordLength, recordLength);
        chunk[chunk.size() - recordLength] = dbf::kActiveFlag;
        if (chunk.size() >= kChunkBytes) {
            if (!out.append(chunk)) return false;
            chunk.clear();
        }
    }
    return true;
}

// Bytes of memory the program may use: the address-space limit when one is set, and the
// machine's memory.
std::uint64_t memoryBound() {
    std::uint64_t bound = UINT64_MAX;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        bound = limit.rlim_cur;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        bound = std::min(bound,
                         static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
    }
    return bound;
}

// The sort holds every record, a key block and two 32-bit references per record at once; a
// table whose sort would not fit is refused before any file is touched, instead of running out
// part way.
// `e`'s current area holds the source.
bool sortFitsInMemory(Engine& e, std::size_t recordLength, const std::vector<SortKey>& keys) {
    std::uint64_t keyWidth = 0;
    for (const SortKey& k : keys) keyWidth += static_cast<std::uint64_t>(k.field->width);
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(e.recCount(), 0));
    const std::uint64_t perRecord = recordLength + keyWidth + 2 * sizeof(std::uint32_t);
    return count <= 0xFFFFFFFEu && count <= memoryBound() / perRecord;
}

}  // namespace

bool sortTable(Engine& e, const std::string& target, const std::vector<std::string>& keyTexts,
               const Scope& scope) {
    const int source = e.currentArea();
    if (!e.inUse(source)) return false;
    const std::vector<FieldDesc> structure = e.fields(source);
    const std::size_t recordLength = recordLengthOf(structure);
    const DateTime today = e.clock().now();

    const std::vector<SortKey> keys = parseKeys(e, source, keyTexts);
    if (!sortFitsInMemory(e, recordLength, keys)) {
        e.failureHandler().raise(failures::outOfMemory("SORT " + target));
        return true;
    }
    SortedFile out(e, target);
    if (!out.create(structure, today)) return true;
    std::string staged = stageRecords(e, source, scope, recordLength);
    if (staged.size() / recordLength > 0xFFFFFFFEu) {
        throw std::length_error("table too large to sort");
    }
    std::string chunk;
    if (keys.empty()) {
        chunk = std::move(staged);  // table order, deletion marks kept
    } else if (!writeInKeyOrder(out, staged, recordLength, keys, chunk)) {
        return true;
    }
    chunk += static_cast<char>(dbf::kEndOfFile);
    if (out.append(chunk)) out.finish(today);
    return true;
}

}  // namespace qtc
