#include "commands/audit_trail.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "commands/standard_tables.h"
#include "commands/table_handle.h"
#include "tables/field_text.h"

namespace qtc {

namespace {

// `text` cut to what a field of `width` bytes holds without splitting a UTF-8 character.
std::string fitted(std::string_view text, int width) {
    return std::string(text.substr(0, utf8Cut(text, static_cast<std::size_t>(width))));
}

void writeText(TableHandle& trail, const char* field, const std::string& text) {
    const FieldDesc* f = trail.field(field);
    trail.write(field, Value{f != nullptr ? fitted(text, f->width) : text});
}

// The trail opened for appending. Another program appending its own change holds it for a
// moment: it is tried again every 50 ms for up to three seconds before the change counts as
// one without its record.
TableHandle openTrail(Engine& engine) {
    constexpr int kTries = 60;
    for (int tries = 1;; ++tries) {
        TableHandle trail = TableHandle::openQuietly(engine, kAuditFile, TableHandle::AtEnd::Close);
        std::error_code ec;
        if (trail || tries == kTries || !std::filesystem::is_regular_file(kAuditFile, ec)) {
            return trail;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

void recordChanges(Engine& engine, const std::vector<AuditChange>& changes) {
    if (changes.empty()) return;
    FailureHandler& failures = engine.failureHandler();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(kAuditFile, ec))) {
        // Created new: another program (or a second copy of this one) creating it at the same
        // moment makes EEXIST, and the open below finds its table.
        const IoResult made = createTableFile(kAuditFile, auditStructure(), engine.clock(), false,
                                              engine.fileSystem());
        if (!made.ok() && !(made.isOsError() && made.error() == EEXIST)) {
            failures.raise(failures::createError(kAuditFile, made.osCode()));
            return;
        }
    }
    TableHandle trail = openTrail(engine);
    if (!trail) {
        // Passed over for any other table; a change without its audit record is not.
        failures.raise(failures::writeError(kAuditFile, 32));
        return;
    }
    const std::string when = auditTime(engine.clock().now());
    for (const AuditChange& c : changes) {
        trail.appendBlank();
        writeText(trail, "WHEN", when);
        writeText(trail, "COMMAND", c.command);
        writeText(trail, "TABLE", c.table);
        trail.write("RECNO", Value{Decimal::whole(c.record)});
        writeText(trail, "FIELD", c.field);
        writeText(trail, "OLDVALUE", c.oldValue);
        writeText(trail, "NEWVALUE", c.newValue);
    }
    // Record and header on disk before the command tells of its success.
    trail.flush();
    trail.close();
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
