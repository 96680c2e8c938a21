// The bulk operations of the engine: table scan, table list and table sort. They are built
// on the engine's positioning and field access so that they see exactly what a caller
// stepping through the table would see (deleted-records filter included).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tables/dbf_file.h"
#include "tables/engine.h"
#include "tables/list_output.h"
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

std::string withTableExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return name.find('.', base) == std::string::npos ? name + ".dbf" : name;
}

struct SortKey {
    const FieldDesc* field;
    bool descending;
    bool caseless;
};

SortKey parseKey(const Engine& engine, int area, std::string text, bool* ok) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const std::size_t slash = text.find('/');
    std::string name = text.substr(0, slash);
    const std::string flags = slash == std::string::npos ? "" : text.substr(slash + 1);
    const std::size_t b = name.find_first_not_of(' ');
    const std::size_t e = name.find_last_not_of(' ');
    name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
    const std::size_t a = flags.find('A');
    const std::size_t d = flags.find('D');
    SortKey key{engine.field(area, name), false, false};
    key.descending = d != std::string::npos && (a == std::string::npos || d > a);
    key.caseless = flags.find('C') != std::string::npos;
    *ok = !name.empty() && key.field != nullptr;
    return key;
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
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(staged.data());
    for (std::size_t r = 0; r < count; ++r) {
        const unsigned char* rec = src + r * recordLength;
        for (const SortKey& k : keys) {
            const auto fw = static_cast<std::size_t>(k.field->width);
            const unsigned char* from = rec + k.field->offset;
            if (k.field->type == FieldType::Logical) {
                const unsigned char c = fw > 0 ? from[0] : ' ';
                const bool yes = c == 'T' || c == 't' || c == 'Y' || c == 'y';
                for (std::size_t q = 0; q < fw; ++q) dst[q] = q == 0 ? (yes ? '1' : '0') : 0;
            } else {
                std::memcpy(dst, from, fw);
                if (k.caseless) {
                    for (std::size_t q = 0; q < fw; ++q) {
                        if (dst[q] >= 'a' && dst[q] <= 'z') dst[q] = dst[q] - 'a' + 'A';
                    }
                }
            }
            if (k.descending) {
                for (std::size_t q = 0; q < fw; ++q) dst[q] = static_cast<unsigned char>(~dst[q]);
            }
            dst += fw;
        }
    }
    return out;
}

}  // namespace

void Engine::scan(const Scope& scope, const std::function<void()>& action) {
    if (current("DBEVAL") == nullptr) return;
    if (scope.record) {
        gotoRecord(*scope.record);
    } else if (!scope.next && !scope.whileCond && !scope.rest) {
        goTop();
    }
    if (scope.next && *scope.next < 1) return;
    std::int64_t visited = 0;
    while (!atEnd()) {
        if (scope.whileCond && !scope.whileCond()) return;
        if (!scope.forCond || scope.forCond()) action();
        if (scope.record) return;
        if (scope.next && ++visited >= *scope.next) return;
        skip(1);
    }
}

void Engine::list(const std::vector<std::function<Value()>>& expressions, bool numbersOff, bool all,
                  const Scope& scope) {
    auto writeLine = [&] {
        std::string text;
        if (!numbersOff) text = rightAligned(recNo(), 7) + ' ';
        text += isDeleted() ? '*' : ' ';
        for (const auto& expression : expressions) {
            text += displayText(expression(), twoDecimals_);
            text += ' ';
        }
        list_->line(text);
    };
    if (!all && !hasScope(scope)) {
        writeLine();
        return;
    }
    scan(scope, writeLine);
}

bool Engine::sort(const std::string& target, const std::vector<std::string>& keyTexts,
                  const Scope& scope) {
    const int source = current_;
    if (!inUse(source)) return false;
    const std::vector<FieldDesc> structure = fields(source);
    std::size_t recordLength = 1;
    for (const FieldDesc& f : structure) recordLength += static_cast<std::size_t>(f.width);

    // The new table is written under a name of its own and put in the target's place only when
    // it is complete, so a process killed or a write failing part way leaves the earlier table
    // as it was, never a cut one. The target's exclusive lock, held until then, is what refuses
    // a file that a work area or another program still holds open.
    const std::string path = withTableExtension(target);
    const std::string building = path + ".tmp";
    int err = 0;
    std::unique_ptr<File> earlier = files_.open(path, OpenMode::ExclusiveReadWrite, &err);
    if (!earlier && err != ENOENT) {
        failures_.raise(failures::createError(target, osCodeFor(err)));
        return true;
    }
    std::unique_ptr<File> out = files_.open(building, OpenMode::CreateExclusive, &err);
    if (!out) {
        failures_.raise(failures::createError(target, osCodeFor(err)));
        return true;
    }
    const DateTime today = clock_.now();
    const std::string empty = DbfFile::emptyTableBytes(structure, today);
    const std::uint64_t headerLength = empty.size() - 1;  // the end-of-file byte follows
    auto writeOrRaise = [&](std::uint64_t at, const std::string& bytes) {
        if (int e = out->writeAt(at, bytes.data(), bytes.size())) {
            failures_.raise(failures::writeError(target, osCodeFor(e)));
            return false;
        }
        return true;
    };
    if (!writeOrRaise(0, empty)) return true;

    std::vector<SortKey> keys;
    for (const std::string& text : keyTexts) {
        bool ok = false;
        SortKey key = parseKey(*this, source, text, &ok);
        if (ok) keys.push_back(key);
    }

    // Staging: the stored bytes of every record in scope, deletion flag first.
    std::string staged;
    if (!hasScope(scope)) {
        // Every record from the top, in one read; the filter only leaves some out.
        readRecords(source, 1, recCount(), staged);
        if (filter_) {
            std::size_t kept = 0;
            for (std::size_t at = 0; at < staged.size(); at += recordLength) {
                if (staged[at] == dbf::kDeletedFlag) continue;
                if (kept != at) std::memmove(&staged[kept], &staged[at], recordLength);
                kept += recordLength;
            }
            staged.resize(kept);
        }
    } else {
        scan(scope, [&] { staged += recordBytes(source); });
    }
    gotoRecord(0);  // the source ends at its end-of-table position
    const std::size_t count = staged.size() / recordLength;
    if (count > 0xFFFFFFFEu) throw std::length_error("table too large to sort");

    // Written in chunks of whole records, the end-of-file byte after the last one.
    constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    std::uint64_t at = headerLength;
    std::string chunk;
    if (keys.empty()) {
        chunk = std::move(staged);  // table order, deletion marks kept
    } else {
        std::size_t keyWidth = 0;
        const std::string blocks = keyBlocks(staged, recordLength, count, keys, &keyWidth);
        const std::vector<std::uint32_t> order = quicksortOrder(rankKeys(blocks, keyWidth, count));
        chunk.reserve(kChunkBytes + recordLength);
        for (std::uint32_t r : order) {
            const std::size_t from = std::size_t{r} * recordLength;
            chunk.append(staged, from, recordLength);
            chunk[chunk.size() - recordLength] = dbf::kActiveFlag;
            if (chunk.size() >= kChunkBytes) {
                if (!writeOrRaise(at, chunk)) return true;
                at += chunk.size();
                chunk.clear();
            }
        }
    }
    chunk += static_cast<char>(dbf::kEndOfFile);
    if (!writeOrRaise(at, chunk)) return true;
    // Reopened as a table, the file counts its records by its size; the header rewrite then
    // stores that count.
    int code = 0;
    std::unique_ptr<DbfFile> written = DbfFile::open(std::move(out), &code);
    if (!written) {
        failures_.raise(failures::writeError(target, code > 0 ? osCodeFor(code) : 0));
        return true;
    }
    if (int e = written->rewriteHeader(today)) {
        failures_.raise(failures::writeError(target, osCodeFor(e)));
        return true;
    }
    if (int e = files_.rename(building, path)) {
        failures_.raise(failures::createError(target, osCodeFor(e)));
    }
    return true;
}

}  // namespace qtc
