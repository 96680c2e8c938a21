#pragma once
// The rules on employee records that every store shares: where a step through the records
// lands, what text and pay rate a record may be stored with, and the refusals that say why not.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/time_clock_store.h"

namespace qtc {

// How messages name each field, as the personnel window labels its box ("Postal Code").
std::string_view employeeFieldLabel(EmployeeField f);

// The record a step from `from` reaches among `count` records (see
// TimeClockStore::stepEmployee); 0 when there is none.
std::int64_t stepTarget(std::int64_t from, std::int64_t count, EmployeeStep step);

// Why the texts of `e` cannot be stored into fields of `widths` as typed: a text holding a
// control character or longer than its field in bytes (trailing blanks not counted), checked
// field by field in order, then a blank name. nullopt when they can.
std::optional<Refusal> employeeTextRefusal(const Employee& e, const EmployeeWidths& widths);

// The refusal of a name another employee not marked deleted already has.
Refusal nameTakenRefusal(std::string_view name);

// The refusal of a typed pay rate (not empty) that a numeric field of this width and these
// decimals cannot hold exactly as typed: not a number, negative, more decimals than the field
// keeps, or too wide (naming the largest value the field holds); nullopt when it fits.
std::optional<Refusal> payRateRefusal(std::string_view typed, int width, int decimals);

// The same for a pay rate about to be stored; nullopt when it fits or the widths know no
// numeric pay rate.
std::optional<Refusal> payRateRefusal(const Decimal& rate, const EmployeeWidths& widths);

// The record to change or remove is no longer there (another program removed records).
Refusal employeeRecordGone(std::int64_t record);

// The old name's shifts cannot move to the new one: the shift table's name is too narrow for
// it, or both names have an open shift (one name would have two).
Refusal newNameTooLongForShifts(std::string_view newName);
Refusal bothNamesHaveAnOpenShift(std::string_view oldName, std::string_view newName);

// Another terminal changed or removed the record while the person was being asked.
Refusal employeeChangedMeanwhile();

}  // namespace qtc
