#pragma once
// The one name rule of the time clock: what START SHIFT, END SHIFT, the payroll list, the hours
// report and the employee records mean by "the same name".

#include <string>
#include <string_view>

namespace qtc {

// An entry matches a stored name when it holds at least one non-blank character and the two
// are equal byte for byte once trailing blanks are removed from both. Letter case and leading
// blanks count.
bool namesMatch(std::string_view entry, std::string_view stored);

// The same rule on a fixed-width stored field (`width` bytes, blank-padded), for scans over
// record bytes: `entry` must already be without trailing blanks.
bool namesMatchField(std::string_view entry, const char* field, std::size_t width);

// The first line of the refusal of a name typed with a control character (a pasted line
// break, tab or form feed): no such name is stored or looked for.
inline const std::string kControlCharacterInName =
    "The name typed holds a line break, tab or other control character.";

}  // namespace qtc
