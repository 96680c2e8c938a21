#pragma once
// The name rule shared by START SHIFT, END SHIFT and the payroll list.

#include <string_view>

namespace qtc {

// An entry matches a stored name when it holds at least one non-blank character and the two
// are equal byte for byte once trailing blanks are removed from both. Letter case and
// leading blanks count.
bool namesMatch(std::string_view entry, std::string_view stored);

}  // namespace qtc
