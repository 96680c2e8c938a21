/*
 * Derives a table's file name and alias from a path by plain text handling, without touching the
 * disk, and tests whether an alias is well formed.
 */
#include "dbf/table_name.h"

#include "base/field_text.h"

namespace qtc {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string withTableExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The search starts after the last slash, so "old.d/stock" still gains the extension, while
    // "stock.bak" stays as it is.
    if (name.find('.', base) != std::string::npos) return name;
    std::string path = name;
    path.append(kTableExtension);
    return path;
}

std::string aliasForPath(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // Only the last dot ends the name: "a/b.c.dbf" gives "B.C", which legalAlias refuses for its
    // dot.
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string_view::npos) base = base.substr(0, dot);
    return upperAscii(base.substr(0, kMaxAliasLength));
}

bool legalAlias(std::string_view a) {
    if (a.empty() || !(isLetter(a[0]) || a[0] == '_')) return false;
    for (char c : a) {
        if (!(isLetter(c) || isAsciiDigit(c) || c == '_')) return false;
    }
    // Single letters A-K and M name work areas.
    if (a.size() == 1 && ((a[0] >= 'A' && a[0] <= 'K') || a[0] == 'M')) return false;
    return true;
}

}  // namespace qtc
