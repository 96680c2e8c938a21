#pragma once
// Building test tables: a structure changed in one place (a wider NAME, a PAYRATE with other
// decimals, a field left out or of another type), and records appended to a table file
// through an engine of their own, so the areas of the program under test are left as they are.
//
//   createTableFile("employee.dbf", resized(employeeStructure(), "NAME", 40), clock, true);
//   TableBuilder(clock, "shiftrecord.dbf")
//       .row({{"NAME", std::string("Ann")}, {"DONE", false}})
//       .row({{"NAME", std::string("Bob")}}, TableBuilder::Deleted);

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf/engine.h"
#include "dbf/field_desc.h"
#include "dbf/value.h"
#include "testing/throwing_failure_handler.h"

namespace qtc::test {

// `fields` with `name` given another width, and other decimals when `decimals` is not -1.
inline std::vector<FieldDesc> resized(std::vector<FieldDesc> fields, std::string_view name,
                                      int width, int decimals = -1) {
    for (FieldDesc& f : fields) {
        if (f.name != name) continue;
        f.width = width;
        if (decimals >= 0) f.decimals = decimals;
    }
    return fields;
}

inline std::vector<FieldDesc> without(std::vector<FieldDesc> fields, std::string_view name) {
    std::erase_if(fields, [&](const FieldDesc& f) { return f.name == name; });
    return fields;
}

// `fields` with `name` of another type and width, no decimals.
inline std::vector<FieldDesc> retyped(std::vector<FieldDesc> fields, std::string_view name,
                                      FieldType type, int width) {
    for (FieldDesc& f : fields) {
        if (f.name != name) continue;
        f.type = type;
        f.width = width;
        f.decimals = 0;
    }
    return fields;
}

// Appends records to an existing table file; the file is closed again when the builder ends.
class TableBuilder {
  public:
    enum Mark { Kept, Deleted };
    using Fields = std::vector<std::pair<std::string, Value>>;

    TableBuilder(Clock& clock, const std::string& file) : engine_(clock, failures_) {
        opened_ = engine_.open(file);
        EXPECT_TRUE(opened_) << file;
    }
    // One blank record with these fields written, marked deleted if asked.
    TableBuilder& row(const Fields& fields, Mark mark = Kept) {
        if (!opened_) return *this;
        engine_.appendBlank();
        for (const auto& [name, value] : fields) engine_.write(name, value);
        if (mark == Deleted) engine_.markDeleted();
        return *this;
    }

  private:
    ThrowingFailureHandler failures_;
    Engine engine_;
    bool opened_ = false;
};

}  // namespace qtc::test
