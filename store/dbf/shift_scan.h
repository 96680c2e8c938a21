#pragma once
// Scans of a shift table's stored records, read in blocks: names are compared as stored bytes
// and only the records that match are decoded into shifts. START SHIFT, Add Shift, Restore,
// the rename's move of shifts and the archived periods go through it.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "dbf/field_desc.h"
#include "dbf/record_blocks.h"
#include "store/name_rule.h"
#include "store/records.h"

namespace qtc {

// Where the shift fields lie in a record. Usable when every field is there and of the kind
// the standard table gives it; a table of another shape is read field by field instead, so
// that what it lacks is reported as ever.
struct ShiftLayout {
    ShiftLayout() = default;
    explicit ShiftLayout(const std::vector<FieldDesc>& fields);
    bool usable() const;
    const FieldDesc* name = nullptr;
    const FieldDesc* date = nullptr;
    const FieldDesc* start = nullptr;
    const FieldDesc* end = nullptr;
    const FieldDesc* done = nullptr;
    const FieldDesc* hours = nullptr;
};

// Record `n`'s stored bytes (deletion flag first) as a shift, each field read as the engine
// reads it.
Shift shiftFromBytes(const char* record, const ShiftLayout& layout, std::int64_t n);

// Whether the record's NAME holds `name` (trailing blanks already removed; never an empty
// name) by the name rule.
inline bool nameHeld(const char* record, const ShiftLayout& layout, std::string_view name) {
    return namesMatchField(name, record + layout.name->offset,
                           static_cast<std::size_t>(layout.name->width));
}

// Whether the record is a shift END SHIFT may close: not marked deleted, DONE not true, END
// only blanks.
bool openInBytes(const char* record, const ShiftLayout& layout);

// Calls `visit(n, record)` for every record, in order, whose NAME holds one of `names` (each
// without trailing blanks, none empty), records marked deleted too, while `visit` returns true.
// The records are read in blocks of `records`; nothing but NAME is looked at here.
template <typename Visit>
void forEachNamed(RecordBlocks& records, const ShiftLayout& layout,
                  std::initializer_list<std::string_view> names, Visit&& visit) {
    const std::size_t offset = static_cast<std::size_t>(layout.name->offset);
    const std::size_t width = static_cast<std::size_t>(layout.name->width);
    for (std::int64_t n = 1; const char* record = records.record(n); ++n) {
        const char* field = record + offset;
        for (const std::string_view name : names) {
            if (!namesMatchField(name, field, width)) continue;
            if (!visit(n, record)) return;
            break;
        }
    }
}

}  // namespace qtc
