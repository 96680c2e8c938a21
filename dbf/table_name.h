#pragma once
// Table file names and the aliases the engine gives them.

#include <cstddef>
#include <string>
#include <string_view>

namespace qtc {

inline constexpr const char* kTableExtension = ".dbf";  // added to a name without extension
inline constexpr std::size_t kMaxAliasLength = 63;

// The name with ".dbf" added when its last path part has no extension.
std::string withTableExtension(const std::string& name);

// The alias of a table file: its name without folder and extension, upper-cased, cut to
// kMaxAliasLength characters. "data/shiftrecord.dbf" -> "SHIFTRECORD".
std::string aliasForPath(std::string_view path);

// An alias is a letter or underscore, then letters, digits and underscores, and not one of
// the single letters A-K and M that name work areas.
bool legalAlias(std::string_view alias);

}  // namespace qtc
