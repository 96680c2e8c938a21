/*
 * Reads the NAME field of a table file record by record and gives the distinct names in the order
 * they are met. employeeNamesOnDisk finds the field, trims each stored name and hands it to a
 * DistinctNames, which keeps the names in a vector and finds repeats through an open-addressed
 * table of indexes into it. Failures end in a shorter or empty list, not in an error.
 */
#include "store/employee_names.h"

#include <bit>
#include <functional>
#include <memory>

#include "base/field_text.h"
#include "dbf/dbf_file.h"

namespace qtc {

// The slot count must be a power of two, because add and grow use size minus 1 as a bit mask.
// Expecting 100 names gives 200, rounded up to 256 slots.
DistinctNames::DistinctNames(std::size_t expected)
    // At most half the slots taken, so a look seldom passes more than one other name.
    : slots_(std::bit_ceil(std::max<std::size_t>(2 * expected, 16)), 0) {
    names_.reserve(expected);
    hashes_.reserve(expected);
}

void DistinctNames::add(std::string_view name) {
    const std::size_t hash = std::hash<std::string_view>{}(name);
    const std::size_t mask = slots_.size() - 1;
    // The walk from slot to slot ends because at least half the slots are empty between calls.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t taken = slots_[slot];
        if (taken == 0) {
            names_.emplace_back(name);
            hashes_.push_back(hash);
            slots_[slot] = static_cast<std::uint32_t>(names_.size());
            // Growing comes after the insertion: in 16 slots the ninth name makes 18 > 16 and
            // doubles them to 32.
            if (2 * names_.size() > slots_.size()) grow();
            return;
        }
        if (hashes_[taken - 1] == hash && names_[taken - 1] == name) return;
    }
}

void DistinctNames::grow() {
    std::vector<std::uint32_t> slots(2 * slots_.size(), 0);
    const std::size_t mask = slots.size() - 1;
    // The names are known to differ, so finding an empty slot is enough and no text is compared.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        std::size_t slot = hashes_[i] & mask;
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
}

std::vector<std::string> DistinctNames::take() {
    std::vector<std::string> names = std::move(names_);
    names_.clear();
    hashes_.clear();
    // The slots must be emptied along with the names, or they would index into vectors that hold
    // nothing. Their number stays as grown.
    std::fill(slots_.begin(), slots_.end(), 0);
    return names;
}

std::vector<std::string> employeeNamesOnDisk(FileSystem& files, const std::string& path) {
    auto file = files.open(path, OpenMode::ReadShared);
    if (!file.ok()) return {};
    auto table = DbfFile::open(std::move(file.value));
    if (!table.ok()) return {};
    DbfFile& dbf = *table.value;
    const FieldDesc* name = nullptr;
    for (const FieldDesc& f : dbf.fields())
        if (f.name == "NAME" && f.type == FieldType::Character) name = &f;  // names are upper case
    if (name == nullptr) return {};
    const auto offset = static_cast<std::size_t>(name->offset);
    const auto width = static_cast<std::size_t>(name->width);
    DistinctNames names(static_cast<std::size_t>(std::max<std::int64_t>(dbf.recordCount(), 0)));
    for (std::int64_t n = 1; n <= dbf.recordCount(); ++n) {
        IoResult status;
        const char* record = dbf.record(n, &status);
        // A record that cannot be read ends the list, and the names before it are still returned.
        if (record == nullptr) break;
        if (record[0] == dbf::kDeletedFlag) continue;
        // The stored bytes, looked at in the block read: only a name kept is copied.
        const std::string_view stored = trimRight(std::string_view(record + offset, width));
        if (!stored.empty()) names.add(stored);
    }
    return names.take();
}

}  // namespace qtc
