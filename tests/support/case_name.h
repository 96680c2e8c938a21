#pragma once
// Names of the cases of a parameterised test, made from a label each case carries: ctest lists
// a test under the name the test program gives it, so the name must say what the case is and
// be the same on every run (the default prints a case struct as its bytes, pointers included).
//
//   INSTANTIATE_TEST_SUITE_P(Cases, WorkedTimeTest, ::testing::ValuesIn(kCases),
//                            [](const auto& c) { return test::caseName(c.param.what); });

#include <cctype>
#include <string>
#include <string_view>

namespace qtc::test {

// `label` with each run of characters a test name cannot hold (all but ASCII letters and
// digits) made one '_', none at either end: "day, earlier end minute" -> "day_earlier_end_minute".
// A label of no letters or digits gives "_", so that a mistake shows as a duplicate name.
inline std::string caseName(std::string_view label) {
    std::string name;
    bool gap = false;
    for (const char ch : label) {
        if (std::isalnum(static_cast<unsigned char>(ch)) != 0 &&
            static_cast<unsigned char>(ch) < 0x80) {
            if (gap && !name.empty()) name += '_';
            name += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "_" : name;
}

}  // namespace qtc::test
