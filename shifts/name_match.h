#pragma once
// The name rule shared by START SHIFT, END SHIFT and the payroll list.

#include <string>
#include <string_view>

#include "tables/field_text.h"

namespace qtc {

// An entry matches a stored name when it holds at least one non-blank character and the two
// are equal byte for byte once trailing blanks are removed from both. Letter case and
// leading blanks count.
bool namesMatch(std::string_view entry, std::string_view stored);

// The first line of the refusal of a name typed with a control character (a pasted line
// break, tab or form feed): no such name is stored or looked for.
inline const std::string kControlCharacterInName =
    "The name typed holds a line break, tab or other control character.";

}  // namespace qtc
