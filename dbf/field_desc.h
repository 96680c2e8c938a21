#pragma once
// A field of a table as its descriptor gives it: name, type, width, decimals, and where its
// bytes stand in a record. Shared by the file format, the engine and the table builders.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qtc {

// The type byte of a descriptor, an on-disk value.
enum class FieldType : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

struct FieldDesc {
    std::string name;  // upper case, at most 10 characters
    FieldType type = FieldType::Character;
    int width = 0;
    int decimals = 0;
    int offset = 0;  // in the record, the deletion flag being byte 0
};

// A field of this shape; its offset is left for a table's layout to set.
inline FieldDesc fieldOf(std::string name, FieldType type, int width, int decimals = 0) {
    FieldDesc f;
    f.name = std::move(name);
    f.type = type;
    f.width = width;
    f.decimals = decimals;
    return f;
}

// Bytes of one record with these fields: the deletion flag and every field's width.
inline std::size_t recordLengthOf(const std::vector<FieldDesc>& fields) {
    std::size_t length = 1;
    for (const FieldDesc& f : fields) length += static_cast<std::size_t>(f.width);
    return length;
}

}  // namespace qtc
