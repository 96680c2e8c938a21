#pragma once
// The value of a field as the engine reads and writes it.

#include <string>
#include <variant>

#include "base/date.h"
#include "base/decimal.h"

namespace qtc {

// monostate = no value. Character fields read as std::string (full width, trailing blanks),
// numeric as Decimal (carrying width and decimals), date as Date, logical as bool.
// Fraction is accepted by numeric writes only.
using Value = std::variant<std::monostate, std::string, Decimal, Date, bool, Fraction>;

// Display text of a value in a table list line: text unchanged, date "MM/DD/YY", logical
// ".T."/".F.", a number in its field's width and decimals, or with 2 decimals (integer part
// keeping its width) while the two-decimal display is on.
std::string displayText(const Value& value, bool twoDecimals);

}  // namespace qtc
