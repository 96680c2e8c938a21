#include "dbf/bulk.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/field_text.h"
#include "base/memory_reuse.h"
#include "dbf/dbf_file.h"
#include "dbf/encoding_file.h"
#include "dbf/table_name.h"
#include "dbf/table_sort.h"

namespace qtc {

namespace {

bool hasScope(const Scope& s) {
    return s.onlyRecord.has_value() || s.countFromCurrent.has_value() ||
           static_cast<bool>(s.continueWhile) || s.fromCurrent || static_cast<bool>(s.keepIf);
}

std::string rightAligned(std::int64_t n, std::size_t width) {
    std::string text = std::to_string(n);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

void scanTable(Engine& e, const Scope& scope, const std::function<void()>& action) {
    if (!e.checkInUse("DBEVAL")) return;
    if (scope.onlyRecord) {
        e.gotoRecord(*scope.onlyRecord);
    } else if (!scope.countFromCurrent && !scope.continueWhile && !scope.fromCurrent) {
        e.goTop();
    }
    if (scope.countFromCurrent && *scope.countFromCurrent < 1) return;
    std::int64_t visited = 0;
    while (!e.atEnd()) {
        if (scope.continueWhile && !scope.continueWhile()) return;
        if (!scope.keepIf || scope.keepIf()) action();
        if (scope.onlyRecord) return;
        if (scope.countFromCurrent && ++visited >= *scope.countFromCurrent) return;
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

// The bytes a key compares by, for one record: logicals become "1"/"0" then zeros, caseless
// keys are folded to upper case and descending keys are complemented (for strings of one
// length, complementing every byte reverses their order). Plain keys are their stored bytes.
class KeyBytes {
  public:
    explicit KeyBytes(const SortKey& key)
        : key_(key),
          width_(static_cast<std::size_t>(key.field->width)),
          plain_(key.field->type != FieldType::Logical && !key.caseless && !key.descending),
          buffer_(width_, '\0') {}

    std::size_t width() const { return width_; }

    const char* of(const char* record) {
        const char* from = record + key_.field->offset;
        if (plain_) return from;
        char* dst = buffer_.data();
        if (key_.field->type == FieldType::Logical) {
            const bool yes = width_ > 0 && logicalTrue(from[0]);
            for (std::size_t q = 0; q < width_; ++q) dst[q] = q == 0 ? (yes ? '1' : '0') : '\0';
        } else {
            std::memcpy(dst, from, width_);
            if (key_.caseless) {
                for (std::size_t q = 0; q < width_; ++q) dst[q] = upperAscii(dst[q]);
            }
        }
        if (key_.descending) {
            for (std::size_t q = 0; q < width_; ++q) dst[q] = static_cast<char>(~dst[q]);
        }
        return dst;
    }

  private:
    SortKey key_;
    std::size_t width_;
    bool plain_;
    std::string buffer_;
};

// Ranks the records of a sort one at a time as they stream past: each key's distinct values
// are numbered through a hash table, and once every record has been seen a record's rank is
// its keys' ranks in mixed radix (first key rank x distinct values of the later keys + ...),
// so equal keys get equal ranks and ranks compare as the keys do. When that product does not
// fit 32 bits, the records are ranked by their keys' ranks as blocks of bytes instead.
class StreamRanker {
  public:
    explicit StreamRanker(const std::vector<SortKey>& keys) {
        for (const SortKey& k : keys) {
            bytes_.emplace_back(k);
            numbers_.emplace_back(bytes_.back().width());
        }
        setUpAhead();
    }

    // The next record in scope (its stored bytes, deletion flag first).
    void add(const char* record) {
        const std::size_t k = bytes_.size();
        if (k <= 2) {
            // One or two key numbers fit the record's own slot until the ranks are known. The
            // keys are looked up kAhead records later: their hash table memory is asked for
            // now, and the value a slot names half way (see ValueNumbering::prefetchSlot).
            Ahead& a = ahead_[added_ % kAhead];
            if (added_ >= kAhead) numberAhead(a);
            char* at = aheadBytes_.data() + (added_ % kAhead) * aheadWidth_;
            for (std::size_t f = 0; f < k; ++f) {
                std::memcpy(at, bytes_[f].of(record), bytes_[f].width());
                a.hash[f] = numbers_[f].hashOf(at);
                numbers_[f].prefetchSlot(a.hash[f]);
                at += bytes_[f].width();
            }
            ++added_;
            if (added_ > kAhead / 2) {
                const Ahead& half = ahead_[(added_ - kAhead / 2 - 1) % kAhead];
                for (std::size_t f = 0; f < k; ++f) numbers_[f].prefetchValue(half.hash[f]);
            }
        } else {
            for (std::size_t f = 0; f < k; ++f) {
                wide_.push_back(numbers_[f].number(bytes_[f].of(record)));
            }
            slots_.push_back(0);
        }
    }

    std::size_t count() const { return slots_.size() + pending(); }
    // Room made at once for about `values` distinct values of the first key.
    void expectFirstKeyValues(std::size_t values) {
        expected_ = values;
        if (!numbers_.empty()) numbers_[0].expect(values);
    }
    std::size_t expectedFirstKeyValues() const { return expected_; }
    // The distinct values of the first key seen so far: the runs the sorted table will have.
    std::size_t firstKeyValues() const { return numbers_.empty() ? 0 : numbers_[0].size(); }
    void reserve(std::size_t records) {
        slots_.reserve(records);
        preferHugePages(slots_.data(), slots_.capacity() * sizeof(std::uint64_t));
    }
    std::size_t capacity() const { return slots_.capacity(); }

    // Takes over the records `later` saw, as if they had come after this one's: its key
    // numbers are given this one's numbers for the same values.
    void absorb(StreamRanker& later) {
        finishAhead();
        later.finishAhead();
        const std::size_t k = bytes_.size();
        std::vector<std::vector<std::uint32_t>> mapped(k);
        for (std::size_t f = 0; f < k; ++f) {
            const ValueNumbering& theirs = later.numbers_[f];
            mapped[f].reserve(theirs.size());
            // Many distinct values miss the caches: each lookup's memory is asked for some
            // values ahead.
            constexpr std::uint32_t kLookAhead = 16;
            std::array<std::uint64_t, kLookAhead> hashes{};
            const auto count = static_cast<std::uint32_t>(theirs.size());
            for (std::uint32_t j = 0; j < count + kLookAhead; ++j) {
                if (j >= kLookAhead) {
                    const std::uint32_t at = j - kLookAhead;
                    mapped[f].push_back(
                        numbers_[f].number(theirs.value(at), hashes[at % kLookAhead]));
                }
                if (j < count) {
                    hashes[j % kLookAhead] = numbers_[f].hashOf(theirs.value(j));
                    numbers_[f].prefetchSlot(hashes[j % kLookAhead]);
                }
                if (j >= kLookAhead / 2 && j - kLookAhead / 2 < count)
                    numbers_[f].prefetchValue(hashes[(j - kLookAhead / 2) % kLookAhead]);
            }
        }
        reserve(slots_.size() + later.slots_.size());
        if (k <= 2) {
            for (const std::uint64_t packed : later.slots_) {
                const auto low = static_cast<std::uint32_t>(packed);
                slots_.push_back(k == 1 ? std::uint64_t{mapped[0][low]}
                                        : (std::uint64_t{mapped[0][packed >> 32]} << 32) |
                                              mapped[1][low]);
            }
        } else {
            for (std::size_t r = 0; r < later.slots_.size(); ++r) {
                for (std::size_t f = 0; f < k; ++f) {
                    wide_.push_back(mapped[f][later.wide_[r * k + f]]);
                }
                slots_.push_back(0);
            }
        }
        later.slots_ = {};
        later.wide_ = {};
    }

    // Slots of (rank << 32) | index in scope, in scope order; the ranker is spent.
    std::vector<std::uint64_t> slots() {
        finishAhead();
        const std::size_t k = bytes_.size();
        std::vector<std::vector<std::uint32_t>> ranks;
        for (const ValueNumbering& n : numbers_) ranks.push_back(n.ranks());
        std::uint64_t product = 1;
        for (const ValueNumbering& n : numbers_) {
            product *= std::max<std::uint64_t>(n.size(), 1);
            if (product > (std::uint64_t{1} << 32)) break;
        }
        const auto numberOf = [&](std::size_t r, std::size_t f) -> std::uint32_t {
            if (k > 2) return wide_[r * k + f];
            if (k == 1) return static_cast<std::uint32_t>(slots_[r]);
            return static_cast<std::uint32_t>(f == 0 ? slots_[r] >> 32 : slots_[r]);
        };
        const std::size_t n = slots_.size();
        if (product <= (std::uint64_t{1} << 32)) {
            std::vector<std::uint64_t> stride(k, 1);
            for (std::size_t f = k; f-- > 1;) stride[f - 1] = stride[f] * numbers_[f].size();
            for (std::size_t r = 0; r < n; ++r) {
                std::uint64_t rank = 0;
                for (std::size_t f = 0; f < k; ++f) rank += ranks[f][numberOf(r, f)] * stride[f];
                slots_[r] = (rank << 32) | r;
            }
        } else {
            // Each record's key ranks, big-endian, as one block: blocks compare as the keys.
            std::string blocks(n * 4 * k, '\0');
            for (std::size_t r = 0; r < n; ++r) {
                for (std::size_t f = 0; f < k; ++f) {
                    const std::uint32_t v = ranks[f][numberOf(r, f)];
                    char* at = blocks.data() + (r * k + f) * 4;
                    for (int b = 0; b < 4; ++b) at[b] = static_cast<char>(v >> (24 - 8 * b));
                }
            }
            const std::vector<std::uint32_t> whole = rankKeys(blocks, 4 * k, n);
            for (std::size_t r = 0; r < n; ++r) slots_[r] = (std::uint64_t{whole[r]} << 32) | r;
        }
        wide_ = {};
        return std::move(slots_);
    }

  private:
    static constexpr std::size_t kAhead = 16;
    // A record's keys, copied (its block is read over by the next), with their hashes.
    struct Ahead {
        std::uint64_t hash[2];
    };

    std::size_t pending() const { return bytes_.size() <= 2 ? std::min(added_, kAhead) : 0; }

    // Numbers the keys of the record waiting in `a` and gives it its slot.
    void numberAhead(const Ahead& a) {
        const std::size_t k = bytes_.size();
        const char* at =
            aheadBytes_.data() + static_cast<std::size_t>(&a - ahead_.data()) * aheadWidth_;
        std::uint64_t packed = numbers_[0].number(at, a.hash[0]);
        if (k == 2) packed = (packed << 32) | numbers_[1].number(at + bytes_[0].width(), a.hash[1]);
        slots_.push_back(packed);
    }

    // Numbers every record still waiting, in the order they came.
    void finishAhead() {
        const std::size_t waiting = pending();
        for (std::size_t r = added_ - waiting; r < added_; ++r) numberAhead(ahead_[r % kAhead]);
        added_ = 0;
    }

    void setUpAhead() {
        aheadWidth_ = 0;
        for (const KeyBytes& b : bytes_) aheadWidth_ += b.width();
        aheadBytes_.assign(kAhead * aheadWidth_, '\0');
    }

    std::size_t expected_ = 0;
    std::vector<Ahead> ahead_ = std::vector<Ahead>(kAhead);
    std::string aheadBytes_;
    std::size_t aheadWidth_ = 0;
    std::size_t added_ = 0;  // records given to add since the last finishAhead
    std::vector<KeyBytes> bytes_;
    std::vector<ValueNumbering> numbers_;
    std::vector<std::uint64_t> slots_;
    std::vector<std::uint32_t> wide_;  // key numbers of each record when more than two keys
};

// The stored bytes of every record in a scope with conditions, deletion flag first. The
// source then stands at its end-of-table position.
std::string stageScope(Engine& e, int source, const Scope& scope) {
    std::string staged;
    scanTable(e, scope, [&] { staged += e.recordBytes(source); });
    e.gotoRecord(0);
    return staged;
}

// Streams the records of a whole-table sort block by block: every record, or with the
// deleted-records filter on, those not marked deleted. The same records in the same order on
// every pass. Blocks may also be read on another thread through a handle of its own.
class RecordStream {
  public:
    RecordStream(Engine& e, int source, std::size_t recordLength, std::size_t blockBytes)
        : e_(e),
          source_(source),
          recordLength_(recordLength),
          skipDeleted_(e.deletedFilter()),
          total_(e.recCount()),
          perBlock_(std::max<std::size_t>(blockBytes / recordLength, 1)) {}

    // Reads blocks through the engine's area.
    auto engineReader() const {
        return [this](std::int64_t first, std::int64_t count, char* into) {
            return e_.readRecords(source_, first, count, into);
        };
    }

    // Calls visit(record) for each record in scope, in table order. The first pass notes
    // where each block starts in scope.
    template <class Visit>
    void each(Visit&& visit) {
        const bool noting = starts_.empty();
        std::vector<std::size_t> starts;
        visitBlocks(engineReader(), 0, blocks(), block_, visit, noting ? &starts : nullptr);
        if (noting) starts_ = std::move(starts);
    }

    // Where each block starts in scope, when a pass was made in pieces: `starts` of the
    // blocks in order.
    void noteStarts(std::vector<std::size_t> starts) { starts_ = std::move(starts); }

    std::size_t perBlock() const { return perBlock_; }
    std::size_t blocks() const {
        return static_cast<std::size_t>((total_ + static_cast<std::int64_t>(perBlock_) - 1) /
                                        static_cast<std::int64_t>(perBlock_));
    }

    // After a whole pass: the place in scope of block b's first record in scope.
    std::size_t startOf(std::size_t b) const { return b < starts_.size() ? starts_[b] : 0; }
    bool startsKnown() const { return starts_.size() == blocks(); }

    // Calls visit(record) for the records in scope of blocks [from, to), read by
    // read(first, count, out); false when a block came short. With `starts`, notes there how
    // many records in scope this call visited before each block; with `done`, calls it with
    // the number of each block read but the last.
    template <class Read, class Visit>
    bool visitBlocks(Read&& read, std::size_t from, std::size_t to, std::string& block,
                     Visit&& visit, std::vector<std::size_t>* starts = nullptr,
                     const std::function<void(std::size_t)>& done = {}) const {
        std::size_t seen = 0;
        for (std::size_t b = from; b < to; ++b) {
            if (starts != nullptr) starts->push_back(seen);
            if (b > from && done) done(b);
            const auto first = static_cast<std::int64_t>(b * perBlock_) + 1;
            const std::int64_t expected =
                std::min<std::int64_t>(static_cast<std::int64_t>(perBlock_), total_ - first + 1);
            // Read over the bytes of the block before: a buffer made longer once, never
            // cleared to zeros block after block.
            const auto bytes = static_cast<std::size_t>(expected) * recordLength_;
            if (block.size() < bytes) block.resize(bytes);
            const std::int64_t got = read(first, expected, block.data());
            if (got != expected) return false;
            const char* at = block.data();
            for (std::int64_t r = 0; r < got; ++r, at += recordLength_) {
                if (skipDeleted_ && at[0] == dbf::kDeletedFlag) continue;
                ++seen;
                visit(at);
            }
        }
        return true;
    }

    // The source opened once more for another thread; none when it cannot be.
    std::unique_ptr<DbfFile> ownHandle() const { return e_.readOnlyHandle(source_); }

    static auto tableReader(DbfFile& table) {
        return [&table](std::int64_t first, std::int64_t count, char* into) {
            return table.readRange(first, count, into).ok() ? count : std::int64_t{-1};
        };
    }

  private:
    Engine& e_;
    int source_;
    std::size_t recordLength_;
    bool skipDeleted_;
    std::int64_t total_;
    std::size_t perBlock_;
    std::string block_;
    std::vector<std::size_t> starts_;
};

// The new table is written under a name of its own and put in the target's place only when
// it is complete, so a process killed or a write failing part way leaves the earlier table as
// it was, never a cut one. The target's exclusive lock, held until then, is what refuses a
// file that a work area or another program still holds open. Every failure is raised here;
// false means the sort ends.
class SortedFile {
  public:
    // `sourcePath`: the table sorted, whose rights a first sorted table takes.
    SortedFile(Engine& e, const std::string& target, std::string sourcePath)
        : e_(e),
          target_(target),
          path_(withTableExtension(target)),
          building_(path_ + ".tmp"),
          sourcePath_(std::move(sourcePath)) {}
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
            // The earlier table is replaced in a moment: its cached pages (on the disk
            // already) go now, and the new table's writes take their memory, which on a
            // virtual machine is much faster to write to than memory fresh to the host.
            if (earlier_) earlier_->dropCachedPages();
        }
        Result<std::unique_ptr<File>> out = files.open(building_, OpenMode::CreateWorking);
        if (!out.ok()) return failed(failures::createError(target_, out.status.osCode()));
        out_ = std::move(out.value);
        keepRightsOfReplaced();
        const std::string empty = DbfFile::emptyTableBytes(structure, today);
        if (!write(empty)) return false;
        at_ = empty.size() - 1;  // the records go over the end-of-file byte
        return true;
    }

    // Appends bytes after what was written (the first records over the end-of-file byte).
    bool append(const std::string& bytes) { return append(bytes.data(), bytes.size()); }
    bool append(const char* bytes, std::size_t size) {
        if (IoResult r = out_->writeAt(at_, bytes, size); !r.ok()) {
            return failed(failures::writeError(target_, r.osCode()));
        }
        // Written for good: on its way to the disk while the rest is put in order, instead of
        // all at once when the payroll list's sync commits it.
        out_->startWriteback(at_, size);
        at_ += size;
        return true;
    }

    // Reopened as a table, the file counts its records by its size; the header rewrite then
    // stores that count, and the file takes the target's place.
    // True when the new table took the target's place.
    bool finish(const DateTime& today) {
        Result<std::unique_ptr<DbfFile>> written = DbfFile::open(std::move(out_));
        if (!written.ok()) return failed(failures::writeError(target_, written.status.osCode()));
        if (IoResult r = written.value->rewriteHeader(today); !r.ok()) {
            return failed(failures::writeError(target_, r.osCode()));
        }
        // Closed before it is renamed: a network share may refuse to rename an open file.
        written.value.reset();
        if (IoResult r = e_.fileSystem().rename(building_, path_); !r.ok()) {
            return failed(failures::createError(target_, r.osCode()));
        }
        finished_ = true;
        // The earlier table's name is the new one's now: nothing waits for its pages to go.
        if (earlier_) e_.fileSystem().releaseReplaced(std::move(earlier_));
        static_cast<void>(writeEncodingFile(e_.fileSystem(), path_));
        return true;
    }

  private:
    // The new table takes the mode, owner and group of the table it replaces, or of the table
    // sorted when it is the first: sorted shifts are read by no more accounts than the shifts.
    // Without them the sort goes on, and the office hears of it once.
    void keepRightsOfReplaced() {
        FileSystem& files = e_.fileSystem();
        IoResult kept;
        if (earlier_) {
            kept = keepRights(*earlier_, *out_);
        } else {
            Result<std::unique_ptr<File>> source = files.open(sourcePath_, OpenMode::ReadShared);
            kept = source.ok() ? keepRights(*source.value, *out_) : source.status;
        }
        if (!kept.ok())
            e_.failureHandler().tellOnce("rights " + path_, rightsNotKeptMessage(path_, kept));
    }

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
    std::string sourcePath_;
    std::unique_ptr<File> earlier_;  // the target, locked until the new file replaces it
    std::unique_ptr<File> out_;
    std::uint64_t at_ = 0;
    bool finished_ = false;
};

// Gathers whole records in output order into blocks of about 1 MiB written one after the
// other, deletion marks cleared; notes the runs of equal first-key bytes on the way.
class OrderedWriter {
  public:
    OrderedWriter(SortedFile& out, std::size_t recordLength, const SortKey* runKey, KeyRuns* runs)
        : out_(out), recordLength_(recordLength), runKey_(runKey), runs_(runs) {
        if (runs_ != nullptr && runKey_ != nullptr)
            runs_->width = static_cast<std::size_t>(runKey_->field->width);
        chunk_.reserve(kChunkBytes + recordLength);
    }

    bool put(const char* record) {
        ++written_;
        if (runs_ != nullptr && runKey_ != nullptr) noteRun(record);
        chunk_.append(record, recordLength_);
        chunk_[chunk_.size() - recordLength_] = dbf::kActiveFlag;
        if (chunk_.size() >= kChunkBytes) {
            if (!out_.append(chunk_)) return false;
            chunk_.clear();
        }
        return true;
    }

    // `count` whole records in output order, written as they stand after the records put so
    // far (their deletion marks cleared in place).
    bool putAll(char* records, std::size_t count) {
        if (!chunk_.empty()) {
            if (!out_.append(chunk_)) return false;
            chunk_.clear();
        }
        for (std::size_t r = 0; r < count; ++r) {
            char* record = records + r * recordLength_;
            ++written_;
            if (runs_ != nullptr && runKey_ != nullptr) noteRun(record);
            record[0] = dbf::kActiveFlag;
        }
        return out_.append(records, count * recordLength_);
    }

    // What is left, with the end-of-file byte.
    std::string& tail() {
        chunk_ += static_cast<char>(dbf::kEndOfFile);
        return chunk_;
    }

  private:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    void noteRun(const char* record) {
        const auto offset = static_cast<std::size_t>(runKey_->field->offset);
        const auto width = static_cast<std::size_t>(runKey_->field->width);
        const std::string_view value(record + offset, width);
        std::vector<KeyRun>& runs = runs_->runs;
        if (runs.empty() || runs_->value(runs.size() - 1) != value) {
            runs.push_back({written_, 0});
            runs_->values.append(value);
        }
        ++runs.back().count;
    }

    SortedFile& out_;
    std::size_t recordLength_;
    const SortKey* runKey_;
    KeyRuns* runs_;
    std::int64_t written_ = 0;
    std::string chunk_;
};

// Records held in memory, written in the slots' order.
bool writeFromMemory(OrderedWriter& w, const std::string& staged, std::size_t recordLength,
                     const std::vector<std::uint64_t>& slots) {
    for (std::uint64_t slot : slots) {
        if (!w.put(staged.data() + static_cast<std::uint32_t>(slot) * recordLength)) return false;
    }
    return true;
}

// The memory of a window, taken in huge pages where the system gives them: the records are
// copied to places all over it, and with small pages nearly every copy would miss the
// processor's page table cache (and each first touch of a small page is a fault of its own).
// The records' places in the output take the same kind of memory.
class WindowMemory {
  public:
    explicit WindowMemory(std::size_t bytes)
        : size_((std::max<std::size_t>(bytes, 1) + kHuge - 1) / kHuge * kHuge) {
        void* at =
            ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        at_ = static_cast<char*>(at);
        preferHugePages(at_, size_);
    }
    ~WindowMemory() { ::munmap(at_, size_); }
    WindowMemory(const WindowMemory&) = delete;
    WindowMemory& operator=(const WindowMemory&) = delete;
    char* data() { return at_; }

  private:
    static constexpr std::size_t kHuge = std::size_t{2} << 20;
    std::size_t size_;
    char* at_ = nullptr;
};

// Writes a table too large to hold twice in memory in the slots' order, one window of the
// output at a time: for each window the source streams past and every record that belongs in
// the window is copied to its place there; the window is then written whole. Memory stays at
// one window and each record's place in the output (the slots are given up first), whatever
// the table's size; the source is read once per window, the output written once. The second
// half of the source's blocks is read on another thread, through a handle of its own, when
// one can be had; should that fail, this thread reads that half too.
bool writeThroughWindows(OrderedWriter& w, RecordStream& stream, std::size_t recordLength,
                         std::vector<std::uint64_t>& slots, std::size_t windowRecords,
                         const std::function<void(std::size_t, std::size_t)>& done) {
    const std::size_t n = slots.size();
    const std::size_t windows = (n + windowRecords - 1) / windowRecords;
    // Where each record goes, by its index in scope.
    WindowMemory places(n * sizeof(std::uint32_t));
    auto* const dest = reinterpret_cast<std::uint32_t*>(places.data());
    for (std::size_t k = 0; k < n; ++k)
        dest[static_cast<std::uint32_t>(slots[k])] = static_cast<std::uint32_t>(k);
    slots = {};

    const std::size_t blocks = stream.blocks();
    std::unique_ptr<DbfFile> other =
        stream.startsKnown() && blocks >= 2 ? stream.ownHandle() : nullptr;
    const std::size_t half = other != nullptr ? blocks / 2 : blocks;
    WindowMemory window(std::min(windowRecords, n) * recordLength);
    std::string block, otherBlock;
    for (std::size_t first = 0; first < n; first += windowRecords) {
        const std::size_t count = std::min(windowRecords, n - first);
        char* const into = window.data();
        // Copies the records in scope from place `s` on into the window where they belong;
        // `s` ends one past the last place visited, or past `limit` when the source showed
        // more records than were ranked there.
        const auto copier = [&](std::size_t& s, std::size_t limit) {
            return [dest, into, first, count, recordLength, limit, &s](const char* record) {
                if (s >= limit) {
                    s = limit + 1;
                    return;
                }
                // Unsigned: a place before the window wraps round to a large number too.
                const std::size_t at = std::size_t{dest[s++]} - first;
                if (at < count) std::memcpy(into + at * recordLength, record, recordLength);
            };
        };
        const std::size_t middle = half < blocks ? stream.startOf(half) : n;
        std::size_t mainEnd = 0, otherEnd = middle;
        bool otherDone = false;
        {
            std::jthread helper;
            if (half < blocks) {
                try {
                    helper = std::jthread([&] {
                        try {
                            otherDone = stream.visitBlocks(RecordStream::tableReader(*other), half,
                                                           blocks, otherBlock, copier(otherEnd, n));
                        } catch (const std::exception&) {
                            otherDone = false;  // this thread reads that half below
                        }
                    });
                } catch (const std::system_error&) {
                    // no second thread: this one reads that half below
                }
            }
            if (!stream.visitBlocks(stream.engineReader(), 0, half, block,
                                    copier(mainEnd, middle))) {
                return false;
            }
        }
        if (half < blocks && !otherDone) {
            otherEnd = middle;
            if (!stream.visitBlocks(stream.engineReader(), half, blocks, block,
                                    copier(otherEnd, n))) {
                return false;
            }
        }
        // Every record ranked, each in its place: anything else (a read that failed and was
        // passed over while ranking) leaves holes, and the sort ends.
        if (mainEnd != middle || otherEnd != n) return false;
        if (!w.putAll(into, count)) return false;
        done(first / windowRecords + 1, windows);
    }
    return true;
}

// Ranks every record of a whole-table sort: the second half of the source's blocks is read
// and numbered on another thread, through a handle of its own, when one can be had (should
// that fail, this thread does that half too); the stream learns where each block starts.
// `done(blocks read, blocks to read)` is called on this thread as its blocks are read.
void rankWholeTable(RecordStream& stream, const std::vector<SortKey>& keys, StreamRanker& ranker,
                    const std::function<void(std::size_t, std::size_t)>& done) {
    const auto add = [](StreamRanker& r) {
        return [&r](const char* record) {
            if (r.count() >= 0xFFFFFFFEu) throw std::length_error("table too large to sort");
            r.add(record);
        };
    };
    const std::size_t blocks = stream.blocks();
    std::unique_ptr<DbfFile> other = blocks >= 2 ? stream.ownHandle() : nullptr;
    const std::size_t half = other != nullptr ? blocks / 2 : blocks;
    StreamRanker later(keys);
    later.expectFirstKeyValues(ranker.expectedFirstKeyValues());
    later.reserve(ranker.capacity() - std::min(ranker.capacity(), half * stream.perBlock()));
    std::vector<std::size_t> starts, laterStarts;
    bool laterDone = false;
    bool whole = false;
    std::string block;
    {
        std::jthread helper;
        if (half < blocks) {
            try {
                helper = std::jthread([&] {
                    std::string own;
                    try {
                        laterDone = stream.visitBlocks(RecordStream::tableReader(*other), half,
                                                       blocks, own, add(later), &laterStarts);
                    } catch (const std::exception&) {
                        laterDone = false;  // this thread reads that half below
                    }
                });
            } catch (const std::system_error&) {
                // no second thread: this one reads that half below
            }
        }
        whole = stream.visitBlocks(stream.engineReader(), 0, half, block, add(ranker), &starts,
                                   [&done, half](std::size_t b) { done(b, half); });
    }
    if (half < blocks) {
        const std::size_t before = ranker.count();
        if (laterDone) {
            ranker.absorb(later);
        } else {
            laterStarts.clear();
            whole = whole && stream.visitBlocks(stream.engineReader(), half, blocks, block,
                                                add(ranker), &laterStarts);
        }
        for (const std::size_t s : laterStarts) starts.push_back(before + s);
    }
    // A block that came short (its failure reported and passed over) leaves the places of the
    // blocks unknown: the later passes then find the counts do not agree.
    if (whole) stream.noteStarts(std::move(starts));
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

// Per record the sort holds a 64-bit slot, its 32-bit place in the output and four bytes per
// key; a scope with conditions holds the record itself too. A table whose sort would not fit
// is refused before any file is touched, instead of running out part way.
// `e`'s current area holds the source.
bool sortFitsInMemory(Engine& e, std::size_t recordLength, const std::vector<SortKey>& keys,
                      bool staged, std::size_t windowBytes) {
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(e.recCount(), 0));
    const std::uint64_t perRecord = sizeof(std::uint64_t) + sizeof(std::uint32_t) +
                                    4 * std::uint64_t{keys.size()} + (staged ? recordLength : 0);
    const std::uint64_t bound = memoryBound();
    return count <= 0xFFFFFFFEu && windowBytes < bound &&
           count <= (bound - windowBytes) / perRecord;
}

// The window of a sort through windows: as given, or a quarter of the table within limits.
std::size_t windowBytesFor(const SortOptions& options, std::int64_t records,
                           std::size_t recordLength) {
    if (options.windowBytes != 0) return options.windowBytes;
    const std::uint64_t table =
        static_cast<std::uint64_t>(std::max<std::int64_t>(records, 0)) * recordLength;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(table / 4, std::uint64_t{16} << 20, std::uint64_t{256} << 20));
}

}  // namespace

bool sortTable(Engine& e, const std::string& target, const std::vector<std::string>& keyTexts,
               const Scope& scope, const SortOptions& options) {
    const int source = e.currentArea();
    if (!e.inUse(source)) return false;
    const std::vector<FieldDesc> structure = e.fields(source);
    const std::size_t recordLength = recordLengthOf(structure);
    const DateTime today = e.clock().now();
    if (options.runs != nullptr) *options.runs = KeyRuns();
    if (options.order != nullptr) options.order->clear();

    const std::vector<SortKey> keys = parseKeys(e, source, keyTexts);
    // A scope with conditions is gathered in memory; a whole table streams past.
    const bool whole = !hasScope(scope);
    const std::size_t windowBytes = windowBytesFor(options, e.recCount(), recordLength);
    if (!sortFitsInMemory(e, recordLength, keys, !whole, windowBytes)) {
        e.failureHandler().raise(failures::outOfMemory("SORT " + target));
        return true;
    }
    SortedFile out(e, target, e.fileNameOf(source));
    if (!out.create(structure, today)) return true;
    OrderedWriter writer(out, recordLength, keys.empty() ? nullptr : &keys.front(), options.runs);

    std::string staged;
    if (!whole) staged = stageScope(e, source, scope);
    RecordStream stream(e, source, recordLength, options.readBytes);
    const auto eachRecord = [&](auto&& visit) {
        if (whole) {
            stream.each(visit);
        } else {
            for (std::size_t at = 0; at + recordLength <= staged.size(); at += recordLength) {
                visit(staged.data() + at);
            }
        }
    };

    if (keys.empty()) {
        // Table order, deletion marks kept.
        constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
        std::string chunk;
        bool ok = true;
        eachRecord([&](const char* record) {
            if (!ok) return;
            chunk.append(record, recordLength);
            if (chunk.size() >= kChunkBytes) {
                ok = out.append(chunk);
                chunk.clear();
            }
        });
        if (whole) e.gotoRecord(0);
        chunk += static_cast<char>(dbf::kEndOfFile);
        if (ok && out.append(chunk)) static_cast<void>(out.finish(today));
        return true;
    }

    // Progress in hundredths: reading and numbering to 40, putting in order to 55, writing
    // the sorted table to 100.
    const auto report = [&options](std::int64_t done) {
        if (options.progress) options.progress(done, 100);
    };
    StreamRanker ranker(keys);
    const auto records = static_cast<std::size_t>(std::max<std::int64_t>(e.recCount(), 0));
    ranker.expectFirstKeyValues(std::min(options.firstKeyValues, records));
    if (whole) {
        ranker.reserve(records);
        rankWholeTable(stream, keys, ranker, [&](std::size_t read, std::size_t toRead) {
            report(static_cast<std::int64_t>(40 * read / std::max<std::size_t>(toRead, 1)));
        });
    } else {
        eachRecord([&](const char* record) {
            if (ranker.count() >= 0xFFFFFFFEu) throw std::length_error("table too large to sort");
            ranker.add(record);
        });
    }
    report(40);
    if (options.runs != nullptr) {
        reserveInHugePages(options.runs->runs, ranker.firstKeyValues());
        options.runs->values.reserve(ranker.firstKeyValues() * options.runs->width);
    }
    std::vector<std::uint64_t> slots = ranker.slots();
    quicksortSlots(slots);
    if (options.order != nullptr) {
        options.order->resize(slots.size());
        for (std::size_t k = 0; k < slots.size(); ++k)
            (*options.order)[k] = static_cast<std::uint32_t>(slots[k]);
    }
    report(55);

    const std::size_t windowRecords = std::max<std::size_t>(windowBytes / recordLength, 1);
    bool ok = false;
    if (!whole) {
        ok = writeFromMemory(writer, staged, recordLength, slots);
    } else if (slots.size() <= windowRecords) {
        std::string all;
        all.reserve(slots.size() * recordLength);
        stream.each([&](const char* record) { all.append(record, recordLength); });
        // A read that failed and was passed over leaves fewer records than were ranked.
        ok = all.size() == slots.size() * recordLength &&
             writeFromMemory(writer, all, recordLength, slots);
    } else {
        ok = writeThroughWindows(writer, stream, recordLength, slots, windowRecords,
                                 [&](std::size_t done, std::size_t windows) {
                                     report(static_cast<std::int64_t>(55 + 45 * done / windows));
                                 });
    }
    report(100);
    if (whole) e.gotoRecord(0);
    // Runs of a table that did not take the target's place would describe no file.
    if (!(ok && out.append(writer.tail()) && out.finish(today))) {
        if (options.runs != nullptr) *options.runs = KeyRuns();
        if (options.order != nullptr) options.order->clear();
    }
    return true;
}

}  // namespace qtc
