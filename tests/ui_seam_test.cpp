// The seam's own rules, without Qt: what a numeric box keeps and how names compare.

#include <gtest/gtest.h>

#include "ui/toolkit.h"

namespace qtc::ui {
namespace {

// Feeds typed strings to filterNumeric and compares what is kept, then checks sameName on equal
// and differing pairs. Each numeric row is a separate parameterized test, so one failing row does
// not stop the others. No toolkit object is created, as both functions are called directly.
struct NumericCase {
    const char* typed;
    const char* kept;
};

class FilterNumericTest : public ::testing::TestWithParam<NumericCase> {};

TEST_P(FilterNumericTest, KeepsDigitsOnePointOrCommaAndALeadingMinus) {
    EXPECT_EQ(filterNumeric(GetParam().typed), GetParam().kept) << "typed: " << GetParam().typed;
}

// Without a name generator gtest numbers the rows by position, so inserting one renumbers those
// after it. The euro literal is split before the 7 because a hex escape would otherwise take that
// digit as its own.
INSTANTIATE_TEST_SUITE_P(Cases, FilterNumericTest,
                         ::testing::Values(NumericCase{"", ""}, NumericCase{"12.50", "12.50"},
                                           NumericCase{"-3.5", "-3.5"}, NumericCase{"  -3", "-3"},
                                           NumericCase{"3-", "3"}, NumericCase{"--3", "-3"},
                                           NumericCase{"1.2.3", "1.23"}, NumericCase{".5.", ".5"},
                                           NumericCase{"1 000", "1000"},
                                           NumericCase{"$15,75", "15.75"},
                                           NumericCase{"17,25", "17.25"},
                                           NumericCase{"1.5,2", "1.52"}, NumericCase{"abc", ""},
                                           NumericCase{"1e5", "15"},
                                           NumericCase{"\xe2\x82\xac"
                                                       "7",
                                                       "7"},  // a euro sign goes byte by byte
                                           NumericCase{"+4", "4"}, NumericCase{"x-4", "4"}));

TEST(SameNameTest, ComparesWithoutRegardToCaseOnly) {
    EXPECT_TRUE(sameName("Button_4", "BUTTON_4"));
    EXPECT_TRUE(sameName("startscr", "StartScr"));
    EXPECT_TRUE(sameName("", ""));
    // A trailing blank counts as a difference; names are not trimmed.
    EXPECT_FALSE(sameName("Button_4", "Button_4 "));
    EXPECT_FALSE(sameName("Button_4", "Button_2"));
    // A name that is just the beginning of the other must not match.
    EXPECT_FALSE(sameName("Main", "Mai"));
}

}  // namespace
}  // namespace qtc::ui
