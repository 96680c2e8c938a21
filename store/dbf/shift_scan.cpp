/*
 * Finds a shift table's fields by name and decodes raw record bytes through them. A ShiftLayout
 * must pass usable() before it is given to shiftFromBytes or openInBytes, which follow its
 * pointers unchecked. It points into the field list it was built from, so that list must outlive
 * it and stay unchanged.
 */
#include "store/dbf/shift_scan.h"

#include <variant>

#include "base/field_text.h"
#include "dbf/dbf_file.h"
#include "dbf/field_codec.h"

namespace qtc {

namespace {

// Only the field's name is raised to capitals, so `name` must be given in capitals.
const FieldDesc* fieldNamed(const std::vector<FieldDesc>& fields, std::string_view name) {
    for (const FieldDesc& f : fields) {
        if (upperAscii(trimRight(f.name)) == name) return &f;
    }
    return nullptr;
}

bool isKind(const FieldDesc* f, FieldType type) {
    return f != nullptr && f->type == type && f->width > 0;
}

// A value that does not decode as text gives an empty string.
std::string textAt(const char* record, const FieldDesc& f) {
    const Value v = decodeField(f, record + f.offset);
    const auto* s = std::get_if<std::string>(&v);
    return s != nullptr ? std::string(trimRight(*s)) : std::string{};
}

}  // namespace

ShiftLayout::ShiftLayout(const std::vector<FieldDesc>& fields)
    : name(fieldNamed(fields, "NAME")),
      date(fieldNamed(fields, "SHIFTDATE")),
      start(fieldNamed(fields, "START")),
      end(fieldNamed(fields, "END")),
      done(fieldNamed(fields, "DONE")),
      hours(fieldNamed(fields, "HOURS")) {}

bool ShiftLayout::usable() const {
    return isKind(name, FieldType::Character) && isKind(date, FieldType::Date) &&
           isKind(start, FieldType::Character) && isKind(end, FieldType::Character) &&
           isKind(done, FieldType::Logical) && isKind(hours, FieldType::Numeric);
}

Shift shiftFromBytes(const char* record, const ShiftLayout& layout, std::int64_t n) {
    Shift s;
    s.record = n;
    s.name = textAt(record, *layout.name);
    const Value date = decodeField(*layout.date, record + layout.date->offset);
    // A value that does not decode as a date leaves the shift's date at its default.
    if (const auto* d = std::get_if<Date>(&date)) s.date = *d;
    s.start = textAt(record, *layout.start);
    s.end = textAt(record, *layout.end);
    // Taken from the raw byte as in openInBytes, so both judge DONE alike.
    s.done = logicalTrue(record[layout.done->offset]);
    const Value hours = decodeField(*layout.hours, record + layout.hours->offset);
    if (const auto* d = std::get_if<Decimal>(&hours)) s.hours = *d;
    s.deleted = record[0] == dbf::kDeletedFlag;
    return s;
}

bool openInBytes(const char* record, const ShiftLayout& layout) {
    if (record[0] == dbf::kDeletedFlag) return false;
    const std::string_view end(record + layout.end->offset,
                               static_cast<std::size_t>(layout.end->width));
    // Only spaces count as blank; a zero byte in END makes it filled.
    const bool endBlank = end.find_first_not_of(' ') == std::string_view::npos;
    return shiftState(logicalTrue(record[layout.done->offset]), endBlank) == ShiftState::Open;
}

}  // namespace qtc
