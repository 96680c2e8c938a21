#pragma once
// The names a person probably meant: a name typed at START SHIFT or END SHIFT that equals a
// stored employee name except for letter case or accents. Only a help for asking; what is
// stored is still matched exactly (the name rule).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/time_clock_store.h"

namespace qtc {

// `name` (UTF-8) with trailing blanks removed, ASCII letters in lower case, and the letters of
// U+00C0-U+017F lowered to their base letters ("Ångström" -> "angstrom", "ß" -> "ss"); combining
// accents (U+0300-U+036F) are dropped. Every other byte stays as it is.
std::string foldedName(std::string_view name);

// The one name of `storedNames` that `entry` folds equal to, when `entry` matches none of them
// exactly (the name rule); nullopt when none or more than one fold equal.
std::optional<std::string> nameMeant(std::string_view entry,
                                     const std::vector<std::string>& storedNames);
// The same over the employees of `store`.
std::optional<std::string> nameMeant(TimeClockStore& store, std::string_view entry);

// "Did you mean "Bob Stone"?"
std::string didYouMean(std::string_view storedName);

}  // namespace qtc
