/*
 * Collects the distinct employee names straight from the table file, without the engine, and
 * returns what it has gathered as soon as a step fails.
 */
#include "store/employee_names.h"

#include <memory>
#include <string_view>
#include <unordered_set>

#include "base/field_text.h"
#include "dbf/dbf_file.h"

namespace qtc {

std::vector<std::string> employeeNamesOnDisk(FileSystem& files, const std::string& path) {
    std::vector<std::string> names;
    auto file = files.open(path, OpenMode::ReadShared);
    if (!file.ok()) return names;
    auto table = DbfFile::open(std::move(file.value));
    if (!table.ok()) return names;
    DbfFile& dbf = *table.value;
    const FieldDesc* name = nullptr;
    // The loop variable must be a reference, because `name` goes on pointing at the descriptor
    // after the loop.
    for (const FieldDesc& f : dbf.fields())
        if (f.name == "NAME" && f.type == FieldType::Character) name = &f;  // names are upper case
    if (name == nullptr) return names;
    // Names seen so far, for leaving out repeats in one look each.
    std::unordered_set<std::string> seen;
    for (std::int64_t n = 1; n <= dbf.recordCount(); ++n) {
        IoResult status;
        const char* record = dbf.record(n, &status);
        if (record == nullptr) break;
        if (record[0] == dbf::kDeletedFlag) continue;
        // The field has a fixed width and no terminating null, so the view is bounded by the
        // width.
        const std::string stored(trimRight(
            std::string_view(record + name->offset, static_cast<std::size_t>(name->width))));
        if (stored.find_first_not_of(' ') == std::string::npos) continue;
        // insert() reports true for the first occurrence only. The comparison is exact, so names
        // differing in case both stay.
        if (seen.insert(stored).second) names.push_back(stored);
    }
    return names;
}

}  // namespace qtc
