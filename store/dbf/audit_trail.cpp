#include "store/dbf/audit_trail.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "base/field_text.h"
#include "dbf/dbf_file.h"
#include "dbf/field_codec.h"
#include "store/dbf/standard_tables.h"
#include "store/dbf/table_handle.h"

namespace qtc {

namespace {

// The topic under which the office hears, once per run, that changes are not being recorded.
constexpr const char* kNotRecordedTopic = "audit trail";

std::string stampText(const DateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::string systemText(const IoResult& r) { return std::strerror(r.isOsError() ? r.error() : EIO); }

// The trail opened for appending, or why not. The open is the table engine's (exclusive, a
// link followed), but through the file system alone: no work area is used and no failure is
// raised.
struct OpenTrail {
    std::unique_ptr<DbfFile> table;
    std::string problem;  // "" when `table` is open
};

bool isAuditStructure(const std::vector<FieldDesc>& fields) {
    const std::vector<FieldDesc> expected = auditStructure();
    if (fields.size() != expected.size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldDesc& f = fields[i];
        const FieldDesc& e = expected[i];
        if (f.name != e.name || f.type != e.type || f.width != e.width ||
            f.decimals != e.decimals) {
            return false;
        }
    }
    return true;
}

// Another program appending its own change holds the trail for a moment: it is tried again
// every 50 ms for up to three seconds.
Result<std::unique_ptr<File>> openTrailFile(FileSystem& files) {
    constexpr int kTries = 60;
    for (int tries = 1;; ++tries) {
        Result<std::unique_ptr<File>> file = files.open(kAuditFile, OpenMode::ExclusiveReadWrite);
        const bool held =
            !file.ok() && file.status.isOsError() && osCodeFor(file.status.error()) == kOsCodeInUse;
        if (!held || tries == kTries) return file;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Gives the trail a dated name beside it (_2, _3 ... after a name taken); the name, or "" with
// *why set.
std::string setAside(FileSystem& files, const DateTime& now, IoResult* why) {
    const std::string base = "audit_" + stampText(now);
    for (int n = 1;; ++n) {
        std::string name = base;
        if (n > 1) name += "_" + std::to_string(n);
        name += ".dbf";
        const IoResult r = files.renameNoReplace(kAuditFile, name);
        if (r.ok()) return name;
        if (!(r.isOsError() && r.error() == EEXIST)) {
            *why = r;
            return {};
        }
    }
}

bool missing(const char* path) {
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Creates a new empty trail; "" or why it could not be.
std::string createTrail(Engine& engine) {
    // Another program (or a second copy of this one) creating it at the same moment makes
    // EEXIST, and the open that follows finds its table.
    const IoResult made =
        createTableFile(kAuditFile, auditStructure(), engine.clock(), false, engine.fileSystem());
    if (made.ok() || (made.isOsError() && made.error() == EEXIST)) return {};
    return std::string(kAuditFile) + " cannot be created in the data folder (" + systemText(made) +
           ")";
}

OpenTrail openTrail(Engine& engine) {
    FileSystem& files = engine.fileSystem();
    std::string setAsideName;  // the trail set aside in the first round, if it was
    for (int round = 1;; ++round) {
        if (missing(kAuditFile)) {
            if (std::string why = createTrail(engine); !why.empty()) return {nullptr, why};
        }
        Result<std::unique_ptr<File>> file = openTrailFile(files);
        if (!file.ok()) {
            const int code = osCodeFor(file.status.error());
            if (code == kOsCodeInUse) {
                return {nullptr, "another program holds " + std::string(kAuditFile)};
            }
            return {nullptr, std::string(kAuditFile) + " cannot be opened (" +
                                 systemText(file.status) + ")"};
        }
        // The new trail is read by the accounts that could read the old one (it holds pay
        // rates), and by no other.
        if (!setAsideName.empty()) {
            Result<std::unique_ptr<File>> old = files.open(setAsideName, OpenMode::ReadShared);
            const IoResult kept = old.ok() ? keepRights(*old.value, *file.value) : old.status;
            if (!kept.ok()) {
                engine.failureHandler().tellOnce("rights " + std::string(kAuditFile),
                                                 rightsNotKeptMessage(kAuditFile, kept));
            }
        }
        Result<std::unique_ptr<DbfFile>> table = DbfFile::open(std::move(file.value));
        const bool damaged = table.status.isCorrupt() || table.status.isShortRead();
        if (table.ok() && isAuditStructure(table.value->fields())) {
            return {std::move(table.value), {}};
        }
        if (!table.ok() && !damaged) {
            return {nullptr,
                    std::string(kAuditFile) + " cannot be read (" + systemText(table.status) + ")"};
        }
        table.value.reset();
        // Damaged, or of another structure: kept under a dated name, and a new trail started.
        // A second round finding the new trail unfit again (another program rewriting it) ends.
        const std::string what =
            damaged ? " is damaged" : " holds other fields than the audit trail's";
        if (round > 1) return {nullptr, std::string(kAuditFile) + what};
        IoResult why;
        const std::string name = setAside(files, engine.clock().now(), &why);
        setAsideName = name;
        if (name.empty()) {
            return {nullptr, std::string(kAuditFile) + what + " and cannot be set aside (" +
                                 systemText(why) + ")"};
        }
        std::string told = "The audit trail ";
        told.append(kAuditFile).append(what).append(". It was kept as ").append(name);
        told.append(" and a new ").append(kAuditFile).append(" was started.");
        engine.failureHandler().tellOnce("audit trail set aside " + name, told);
    }
}

std::string notRecordedMessage(const std::string& why) {
    return "Changes are not being recorded in the audit trail: " + why +
           ".\nThe changes themselves are stored as usual. This is said once until the "
           "program is started again.";
}

// Tells the office (once per run) and gives `why` back.
std::string notRecorded(Engine& engine, const std::string& why) {
    engine.failureHandler().tellOnce(kNotRecordedTopic, notRecordedMessage(why));
    return why;
}

// `text` cut to what a field of `width` bytes holds without splitting a UTF-8 character.
std::string fitted(std::string_view text, int width) {
    return std::string(text.substr(0, utf8Cut(text, static_cast<std::size_t>(width))));
}

// The stored bytes of one trail record.
std::string recordOf(const DbfFile& trail, const std::string& when, const AuditChange& c) {
    std::string bytes(trail.recordLength(), ' ');
    for (const FieldDesc& f : trail.fields()) {
        Value value;
        if (f.name == "WHEN") value = fitted(when, f.width);
        if (f.name == "COMMAND") value = fitted(c.command, f.width);
        if (f.name == "TABLE") value = fitted(c.table, f.width);
        if (f.name == "RECNO") value = Decimal::whole(c.record);
        if (f.name == "FIELD") value = fitted(c.field, f.width);
        if (f.name == "OLDVALUE") value = fitted(c.oldValue, f.width);
        if (f.name == "NEWVALUE") value = fitted(c.newValue, f.width);
        // A record number too wide for its field is stored as asterisks, as any number.
        static_cast<void>(encodeField(f, value, bytes.data() + f.offset));
    }
    return bytes;
}

}  // namespace

std::string prepareAuditTrail(Engine& engine) {
    OpenTrail trail = openTrail(engine);
    return trail.table ? std::string{} : notRecorded(engine, trail.problem);
}

void recordChanges(Engine& engine, const std::vector<AuditChange>& changes) {
    if (changes.empty()) return;
    OpenTrail trail = openTrail(engine);
    if (!trail.table) {
        notRecorded(engine, trail.problem);
        return;
    }
    DbfFile& table = *trail.table;
    const DateTime now = engine.clock().now();
    const std::string when = auditTime(now);
    IoResult r;
    for (const AuditChange& c : changes) {
        r = table.writeRecord(table.recordCount() + 1, recordOf(table, when, c).data());
        if (!r.ok()) break;
    }
    // Records and header written before the command tells of its success. A record cut short by
    // a failed write is passed over by every reader (the file size decides the count) and
    // written over by the next append.
    if (r.ok()) r = table.rewriteHeader(now);
    if (!r.ok()) {
        notRecorded(engine,
                    std::string(kAuditFile) + " could not be written (" + systemText(r) + ")");
    }
}

namespace {

// On-disk COMMAND texts of the two records that frame a piece of work: never change them.
constexpr std::string_view kBegun = " BEGUN";
constexpr std::string_view kEnded = " ENDED";

AuditChange frameRecord(const WorkIntent& w, std::string_view mark, const std::string& value) {
    std::string command = w.work;
    command.append(mark);
    return {command, w.table, w.record, "", w.key, value};
}

std::string_view fieldText(const char* record, const FieldDesc& f) {
    return trimRight(std::string_view(record + f.offset, static_cast<std::size_t>(f.width)));
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

WorkInTrail::WorkInTrail(Engine& engine, WorkIntent intent)
    : engine_(engine), intent_(std::move(intent)), exceptionsAtStart_(std::uncaught_exceptions()) {
    recordChange(engine_, frameRecord(intent_, kBegun, intent_.detail));
    // The intent reaches the disk before the first change to a table does, so that after a
    // power cut too the next start knows of the work. (A sync through any descriptor of the
    // file writes all of its data.)
    Result<std::unique_ptr<File>> trail =
        engine_.fileSystem().open(kAuditFile, OpenMode::ReadShared);
    if (trail.ok()) static_cast<void>(trail.value->sync());
}

WorkInTrail::~WorkInTrail() {
    if (ended_ || std::uncaught_exceptions() > exceptionsAtStart_) return;
    try {
        end("not done");
    } catch (...) {
        // A failure report from the trail's engine while the command returns: the intent stays
        // without its outcome and the next start looks at the work.
    }
}

void WorkInTrail::end(const std::string& result) {
    if (ended_) return;
    ended_ = true;
    recordWorkOutcome(engine_, intent_, result);
}

void recordWorkOutcome(Engine& engine, const WorkIntent& intent, const std::string& result) {
    recordChange(engine, frameRecord(intent, kEnded, result));
}

// The trail opened for reading without a lock, when it has the trail's structure.
std::unique_ptr<DbfFile> readTrail(Engine& engine) {
    Result<std::unique_ptr<File>> file = engine.fileSystem().open(kAuditFile, OpenMode::ReadShared);
    if (!file.ok()) return nullptr;
    Result<std::unique_ptr<DbfFile>> opened = DbfFile::open(std::move(file.value));
    if (!opened.ok() || !isAuditStructure(opened.value->fields())) return nullptr;
    return std::move(opened.value);
}

std::vector<AuditChange> changesRecordedAfter(Engine& engine, std::int64_t after) {
    std::unique_ptr<DbfFile> opened = readTrail(engine);
    if (opened == nullptr) return {};
    DbfFile& trail = *opened;
    const std::vector<FieldDesc>& f = trail.fields();
    std::vector<AuditChange> out;
    IoResult status;
    for (std::int64_t n = std::max<std::int64_t>(after, 0) + 1; n <= trail.recordCount(); ++n) {
        const char* record = trail.record(n, &status);
        if (record == nullptr) break;
        AuditChange c;
        c.command = std::string(fieldText(record, f[1]));
        c.table = std::string(fieldText(record, f[2]));
        const Value recno = decodeField(f[3], record + f[3].offset);
        if (const auto* d = std::get_if<Decimal>(&recno)) c.record = d->units();
        c.field = std::string(fieldText(record, f[4]));
        c.oldValue = std::string(fieldText(record, f[5]));
        c.newValue = std::string(fieldText(record, f[6]));
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<WorkIntent> unfinishedWork(Engine& engine) {
    std::unique_ptr<DbfFile> opened = readTrail(engine);
    if (opened == nullptr) return {};
    DbfFile& trail = *opened;
    const std::vector<FieldDesc>& f = trail.fields();  // in the trail's order (checked above)
    const FieldDesc& command = f[1];
    // Intents still open by key, oldest first; an outcome closes the latest of its key.
    using Key = std::tuple<std::string, std::string, std::int64_t, std::string>;
    std::map<Key, std::vector<std::pair<std::int64_t, WorkIntent>>> open;
    IoResult status;
    for (std::int64_t n = 1; n <= trail.recordCount(); ++n) {
        const char* record = trail.record(n, &status);
        if (record == nullptr) break;
        const std::string_view what = fieldText(record, command);
        const bool begun = endsWith(what, kBegun);
        if (!begun && !endsWith(what, kEnded)) continue;
        WorkIntent w;
        w.work = std::string(what.substr(0, what.size() - kBegun.size()));
        w.table = std::string(fieldText(record, f[2]));
        const Value recno = decodeField(f[3], record + f[3].offset);
        if (const auto* d = std::get_if<Decimal>(&recno))
            w.record = d->units();  // RECNO has no decimals
        w.key = std::string(fieldText(record, f[5]));
        w.detail = std::string(fieldText(record, f[6]));
        w.when = std::string(fieldText(record, f[0]));
        w.trailRecord = n;
        auto& list = open[Key{w.work, w.table, w.record, w.key}];
        if (begun) {
            list.emplace_back(n, std::move(w));
        } else if (!list.empty()) {
            list.pop_back();
        }
    }
    std::vector<std::pair<std::int64_t, WorkIntent>> found;
    for (auto& [key, list] : open) {
        for (auto& entry : list) found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WorkIntent> out;
    out.reserve(found.size());
    for (auto& entry : found) out.push_back(std::move(entry.second));
    return out;
}

RecordValues recordValues(TableHandle& table) {
    RecordValues values;
    const std::string bytes(table.engine().recordBytes(table.area()));
    for (const FieldDesc& f : table.fields()) {
        // A blank number reads as 0, but nothing was stored: the trail shows it empty.
        const auto end = static_cast<std::size_t>(f.offset) + static_cast<std::size_t>(f.width);
        if (f.type == FieldType::Numeric && bytes.size() >= end &&
            trimLeft(std::string_view(bytes).substr(f.offset, f.width)).empty()) {
            values.emplace_back(f.name, Value{});
            continue;
        }
        values.emplace_back(f.name, table.read(f.name));
    }
    return values;
}

std::vector<AuditChange> changesBetween(const std::string& command, const std::string& table,
                                        std::int64_t record, const RecordValues& before,
                                        const RecordValues& after) {
    const RecordValues& names = before.empty() ? after : before;
    std::vector<AuditChange> changes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string oldText = before.empty() ? std::string{} : auditText(before[i].second);
        const std::string newText = after.empty() ? std::string{} : auditText(after[i].second);
        if (oldText == newText) continue;
        changes.push_back({command, table, record, names[i].first, oldText, newText});
    }
    return changes;
}

std::string auditTime(const DateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string auditText(const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return std::string(trimRight(*s));
    if (const auto* d = std::get_if<Date>(&value)) {
        return d->empty() ? std::string() : isoDate(*d);
    }
    if (const auto* n = std::get_if<Decimal>(&value)) return n->trimmedText();
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "T" : "F";
    return {};
}

}  // namespace qtc
