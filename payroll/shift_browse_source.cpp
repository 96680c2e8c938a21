/*
 * Shows and edits the records of the table open under one alias, for a browser that asks by row
 * and column. The area is looked up anew on each call, since the table may have been closed or
 * moved in between. Painting takes a cell straight from the stored record bytes, while changes go
 * to the record through a table handle, write, flush, add to the audit trail and go back to the
 * earlier record. An edit of a closed shift's times leaves an offer in hoursOffer_, which
 * cellStored takes up afterwards to ask about new hours.
 */
#include "payroll/shift_browse_source.h"

#include <filesystem>
#include <limits>

#include "commands/messages.h"
#include "commands/table_handle.h"
#include "shifts/field_values.h"
#include "shifts/name_match.h"
#include "shifts/worked_time.h"
#include "tables/field_text.h"

namespace qtc {

namespace {

constexpr char kDeletedMark = '*';

const char* const kKeepsOld = "\r\nThe shift keeps its old value.";

// Parses the stored digits and formats them again with the field's own width and decimals, so a
// number shows the same decimals however it was stored. If either step gives nothing, the raw text
// is shown without its outer blanks.
std::string numberCell(std::string_view stored, const FieldDesc& f) {
    if (auto d = Decimal::parseField(stored, f.width, f.decimals)) {
        if (auto text = d->fieldText(f.width, f.decimals)) return std::string(trimLeft(*text));
    }
    // Unreadable (for example asterisks left by an overflow): shown as it stands.
    return std::string(trimLeft(trimRight(stored)));
}

std::string displayCell(std::string_view stored, const FieldDesc& f) {
    switch (f.type) {
        case FieldType::Character:
            return std::string(trimRight(stored));
        case FieldType::Date: {
            // Bytes that are no readable date are shown as stored, so the user can see what the
            // record holds.
            if (auto d = Date::fromStorage(stored)) return d->displayText();
            return std::string(stored);
        }
        case FieldType::Numeric:
            return numberCell(stored, f);
        case FieldType::Logical: {
            // A cell without bytes counts as a blank, and whatever logicalTrue does not accept
            // shows as F.
            const char c = stored.empty() ? ' ' : stored[0];
            return logicalTrue(c) ? "T" : "F";
        }
    }
    return std::string(stored);
}

// The outcome of reading typed text: the caller must look at refusal first, because value is only
// a default when refusal has text.
struct Typed {
    Value value;
    std::string refusal;  // empty when `value` is to be stored
};

// The added sentence also keeps refusal from being empty, which would mean that the value is to be
// stored.
Typed refuse(std::string message) { return {Value{}, std::move(message) + kKeepsOld}; }

// A decimal comma is the decimal point: "8,5" is 8.5 (only when no point was typed).
std::string withDecimalPoint(std::string text) {
    // Only the first comma is replaced, and "1,234.5" stays as typed because it already has a
    // point.
    if (text.find('.') == std::string::npos) {
        const auto comma = text.find(',');
        if (comma != std::string::npos) text[comma] = '.';
    }
    return text;
}

// The value to store for `text` in field `f`, or the message refusing it. A date's two-digit
// year is read nearest to `near`.
Typed valueFor(const std::string& text, const FieldDesc& f, const Date& near) {
    // Checked before the field's type is looked at, so it holds for text, dates, numbers and
    // logicals alike.
    if (hasControlCharacter(text))
        return refuse("A line break, tab or other control character cannot be stored.");
    switch (f.type) {
        case FieldType::Character:
            // Text too long for the field is shortened instead of refused; the width counts bytes,
            // so utf8Cut chooses where to cut.
            return {Value{text.substr(0, utf8Cut(text, static_cast<std::size_t>(f.width)))}, {}};
        case FieldType::Date: {
            auto d = Date::fromDisplay(text, near);
            if (!d || !d->valid())
                return refuse(inQuotes(text) +
                              " is not a date. Type it as MM/DD/YY, for example 01/15/16.");
            return {Value{*d}, {}};
        }
        case FieldType::Numeric: {
            // Tells two failures apart: text that is no number at all, and a number with too many
            // digits to parse. The second falls through to the message naming the largest value,
            // as does a number that parses but that fieldText cannot fit into the field.
            bool tooLong = false;
            auto d = Decimal::parseTyped(withDecimalPoint(text), &tooLong);
            if (!d && !tooLong) return refuse(inQuotes(text) + " is not a number.");
            if (!d || !d->fieldText(f.width, f.decimals))
                return refuse(inQuotes(text) + " does not fit the " + f.name +
                              " field, which holds at most " +
                              Decimal::largestText(f.width, f.decimals) + ".");
            return {Value{*d}, {}};
        }
        case FieldType::Logical: {
            // Outer blanks are ignored, but a single letter is required: "yes" and an emptied cell
            // are both refused.
            const auto t = trimRight(trimLeft(text));
            if (t == "T" || t == "t" || t == "Y" || t == "y") return {Value{true}, {}};
            if (t == "F" || t == "f" || t == "N" || t == "n") return {Value{false}, {}};
            return refuse(inQuotes(text) + " is neither T nor F.");
        }
    }
    return refuse("This field cannot be edited.");
}

}  // namespace

ShiftBrowseSource::ShiftBrowseSource(Engine& engine, std::string alias,
                                     std::vector<std::string> fields, std::string reopenFile)
    : engine_(engine),
      alias_(std::move(alias)),
      fields_(std::move(fields)),
      reopenFile_(std::move(reopenFile)) {}

int ShiftBrowseSource::area() const { return engine_.areaOfAlias(alias_); }

TableHandle ShiftBrowseSource::table() { return TableHandle::find(engine_, alias_); }

// Gives empty bytes for a closed table or a row below 1. The row is not compared with the record
// count here, so callers check the length of what they get before using it.
std::string ShiftBrowseSource::recordBytes(int a, std::int64_t row) {
    std::string bytes;
    if (a == 0 || row < 1) return bytes;
    engine_.readRecords(a, row, 1, bytes);
    return bytes;
}

// Null when the table is open nowhere, when the column is outside the list, or when the engine
// finds no such field; callers test for it before using offset or width.
const FieldDesc* ShiftBrowseSource::columnField(int a, int column) const {
    if (a == 0 || column < 0 || column >= static_cast<int>(fields_.size())) return nullptr;
    return engine_.field(a, fields_[static_cast<std::size_t>(column)]);
}

std::int64_t ShiftBrowseSource::rowCount() {
    TableHandle shifts = table();
    if (!shifts && !reopenFile_.empty() && std::filesystem::exists(reopenFile_)) {
        // Only here, never while painting: a refused open passes over quietly. The table
        // stays open for the browser; the window's owner closes it.
        TableHandle reopened =
            TableHandle::openQuietly(engine_, reopenFile_, TableHandle::AtEnd::KeepOpen);
        return reopened ? reopened.recCount() : 0;
    }
    return shifts ? shifts.recCount() : 0;
}

std::string ShiftBrowseSource::cell(std::int64_t row, int column) {
    const int a = area();
    const FieldDesc* f = columnField(a, column);
    if (f == nullptr) return {};
    const std::string bytes = recordBytes(a, row);
    // The field's bytes run from offset up to, but not including, end: offset 1 and width 30 need
    // at least 31 bytes. A shorter or empty record gives an empty cell instead of a read past its
    // end.
    const auto end = static_cast<std::size_t>(f->offset) + static_cast<std::size_t>(f->width);
    if (bytes.size() < end) return {};
    return displayCell(std::string_view(bytes).substr(f->offset, f->width), *f);
}

std::string ShiftBrowseSource::editText(std::int64_t row, int column) {
    // The editor starts with what the cell shows; every display form reads back unchanged.
    return cell(row, column);
}

bool ShiftBrowseSource::isDeleted(std::int64_t row) {
    const std::string bytes = recordBytes(area(), row);
    return !bytes.empty() && bytes[0] == kDeletedMark;
}

// An empty return means stored or left unchanged; other text is the message for the user. The
// value is checked before anything is written, and both ways out after gotoRecord(row) go back to
// the earlier record.
std::string ShiftBrowseSource::setCell(std::int64_t row, int column, const std::string& text) {
    const int a = area();
    const FieldDesc* f = columnField(a, column);
    if (f == nullptr) return "The shift table is no longer open, so nothing was changed.";
    TableHandle shifts = table();
    if (row < 1 || row > shifts.recCount())
        return "This shift is no longer in the table, so nothing was changed.";
    // A cell left as it was is never written: what it shows may not read back as the stored
    // bytes (a date of another century, a number with more decimals).
    if (text == editText(row, column)) return {};
    const std::int64_t previous = shifts.recNo();
    shifts.gotoRecord(row);
    // The stored date settles the century of a two-digit year: in a shift of 12/31/1999,
    // "01/02/00" is read as 2000. Without a usable stored date, today's date takes its place.
    Date near;
    if (f->type == FieldType::Date) {
        const Value stored = shifts.read(f->name);
        const Date* d = std::get_if<Date>(&stored);
        if (d != nullptr && !d->empty() && d->valid()) {
            near = *d;
        } else {
            const DateTime now = engine_.clock().now();
            near = Date{now.year, now.month, now.day};
        }
    }
    const Typed typed = valueFor(text, *f, near);
    if (!typed.refusal.empty()) {
        shifts.gotoRecord(previous);
        return typed.refusal;
    }
    // Must be taken before the write: the audit trail compares it with the new record, and the
    // hours offer needs the old times.
    const RecordValues before = recordValues(shifts);
    shifts.write(f->name, typed.value);
    // On disk at once: an edit must survive a crash of the program right after it.
    shifts.flush();
    // Reads the record again through the handle, so it has to run while the edited row is still
    // the current one.
    noteStoredEdit(shifts, row, before);
    shifts.gotoRecord(previous);
    return {};
}

void ShiftBrowseSource::markDeleted(std::int64_t row) {
    TableHandle shifts = table();
    if (!shifts || row < 1 || row > shifts.recCount()) return;
    const std::int64_t previous = shifts.recNo();
    shifts.gotoRecord(row);
    shifts.markDeleted();
    shifts.flush();
    // The trail entry describes the current record, so it is made before going back to the earlier
    // one.
    noteDeletionMark(shifts, row, true);
    shifts.gotoRecord(previous);
}

namespace {

const char* const kEditCommand = "EDIT SHIFT";

// The shift in a few words for the trail: name, date, times and hours.
std::string shiftSummary(TableHandle& shifts) {
    std::string text = auditText(shifts.read("NAME"));
    for (const char* field : {"SHIFTDATE", "START"}) text += " " + auditText(shifts.read(field));
    return text + "-" + auditText(shifts.read("END")) + " " + auditText(shifts.read("HOURS"));
}

// The field name must match exactly, capitals included; a field that is not in the record gives a
// default Value.
Value valueOf(const RecordValues& record, std::string_view field) {
    for (const auto& [name, value] : record)
        if (name == field) return value;
    return {};
}

// Minutes a numeric HOURS value stands for; 0 for anything else.
std::int64_t minutesOf(const Value& hours) {
    const auto* d = std::get_if<Decimal>(&hours);
    return d != nullptr ? minutesOfHours(*d) : 0;
}

}  // namespace

// The trail names the table by its file name alone, without the folder.
std::string ShiftBrowseSource::tableName(const TableHandle& shifts) const {
    return std::filesystem::path(shifts.fileName()).filename().string();
}

void ShiftBrowseSource::noteStoredEdit(TableHandle& shifts, std::int64_t row,
                                       const RecordValues& before) {
    recordChanges(engine_, changesBetween(kEditCommand, tableName(shifts), row, before,
                                          recordValues(shifts)));
    // Each stored edit drops the offer of the one before, so a later change of the name, say,
    // cannot bring up an old question.
    hoursOffer_.reset();
    const std::string oldStart = textOf(valueOf(before, "START"));
    const std::string oldEnd = textOf(valueOf(before, "END"));
    const bool timesChanged =
        oldStart != textOf(shifts.read("START")) || oldEnd != textOf(shifts.read("END"));
    // Hours are offered only for a shift that is done and not marked deleted, and only if the text
    // of a time really changed.
    if (!timesChanged || !isTrue(shifts.read("DONE")) || shifts.isDeleted()) return;
    // The edit changes times of day, not days: the shift still ends on the day it ended.
    const Date date = dateOf(valueOf(before, "SHIFTDATE"));
    if (date.empty() || !date.valid()) return;
    // The end day is worked out from the old times and old hours, which belong together; the new
    // times no longer match HOURS. A shift of 01/15 from 22:00 to 06:00 with 8 hours ended on
    // 01/16, and still does when its end becomes 05:00.
    hoursOffer_ =
        HoursOffer{row, shiftEndDate(date, oldStart, oldEnd, minutesOf(valueOf(before, "HOURS")))};
}

void ShiftBrowseSource::cellStored(std::int64_t row, int /*column*/) {
    // Taking the offer also clears it, so it is used at most once, even when one of the checks
    // below ends the call.
    const std::optional<HoursOffer> offer = std::exchange(hoursOffer_, std::nullopt);
    if (!offer || offer->row != row || questions_ == nullptr) return;
    TableHandle shifts = table();
    if (!shifts || row > shifts.recCount()) return;
    const std::int64_t previous = shifts.recNo();
    shifts.gotoRecord(row);
    const FieldDesc* hours = shifts.field("HOURS");
    const std::string start = textOf(shifts.read("START"));
    const std::string end = textOf(shifts.read("END"));
    const Date date = dateOf(shifts.read("SHIFTDATE"));
    if (hours == nullptr || hours->type != FieldType::Numeric || !readTimeOfDay(start) ||
        !readTimeOfDay(end) || date.empty() || !date.valid()) {
        shifts.gotoRecord(previous);
        return;
    }
    const std::int64_t minutes = workedMinutes(date, start, offer->endDate, end);
    // With two decimals, 450 minutes become 7.50 hours; the question spells the same time as 7
    // Hours and 30 Minutes.
    const Decimal offered = Decimal::fromFraction(minutes, 60, hours->decimals);
    const Value stored = shifts.read("HOURS");
    const auto* storedHours = std::get_if<Decimal>(&stored);
    // Nothing is asked when the new hours would not fit the field or equal the stored ones at the
    // field's decimals.
    if (!hoursFit(minutes, hours->width, hours->decimals) ||
        (storedHours != nullptr && *storedHours == offered)) {
        shifts.gotoRecord(previous);
        return;
    }
    const std::string storedText = storedHours != nullptr ? storedHours->trimmedText() : "0";
    const std::string question = "The new times give " + std::to_string(minutes / 60) +
                                 " Hours and " + std::to_string(minutes % 60) + " Minutes (" +
                                 offered.trimmedText() + " hours); the shift holds " + storedText +
                                 " hours.\r\nStore " + offered.trimmedText() +
                                 " hours for this shift?";
    // The question waits for the user: the record is read again afterwards.
    shifts.gotoRecord(previous);
    if (!questions_->askYesNo(question, "Shift Hours")) return;
    // While the question was open the table may have been closed or opened in another area, so the
    // earlier handle is not used again. The row is checked anew, and the values for the trail are
    // read only now.
    TableHandle again = table();
    if (!again || row > again.recCount()) return;
    const std::int64_t now = again.recNo();
    again.gotoRecord(row);
    const RecordValues before = recordValues(again);
    // The exact minutes over 60 are handed over, not the rounded number shown in the question.
    again.write("HOURS", Value{Fraction{minutes, 60}});
    again.flush();
    recordChanges(engine_,
                  changesBetween(kEditCommand, tableName(again), row, before, recordValues(again)));
    again.gotoRecord(now);
}

void ShiftBrowseSource::restoreDeleted(std::int64_t row) {
    TableHandle shifts = table();
    if (!shifts || row < 1 || row > shifts.recCount()) return;
    const std::int64_t previous = shifts.recNo();
    shifts.gotoRecord(row);
    // A shift without a deletion mark is left alone, so no trail entry claims a restore that did
    // not happen.
    if (shifts.isDeleted()) {
        shifts.unmarkDeleted();
        shifts.flush();
        noteDeletionMark(shifts, row, false);
    }
    shifts.gotoRecord(previous);
}

void ShiftBrowseSource::noteDeletionMark(TableHandle& shifts, std::int64_t row, bool deleted) {
    // The entry concerns the whole record, so its field name is empty. The summary and the word
    // "deleted" swap places between deleting and restoring, which keeps the shift recognizable in
    // both entries.
    const std::string summary = shiftSummary(shifts);
    recordChange(engine_, {deleted ? "DELETE SHIFT" : "RESTORE SHIFT", tableName(shifts), row, "",
                           deleted ? summary : "deleted", deleted ? "deleted" : summary});
}

}  // namespace qtc
