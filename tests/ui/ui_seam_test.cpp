// The seam's own rules, without Qt: what a numeric box keeps, how names compare, how long work
// is reported.

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "testing/fake_toolkit.h"
#include "ui/progress.h"
#include "ui/toolkit.h"

namespace qtc::ui {
namespace {

// Checks typed text against a table of expected results from filterNumeric, and pairs of names
// with sameName. The progress test drives a Progress through two stages against a FakeToolkit that
// records what reaches it. The recorded steps are then split by stage text to check their number
// and order.
struct NumericCase {
    const char* what;
    const char* typed;
    const char* kept;
};

class FilterNumericTest : public ::testing::TestWithParam<NumericCase> {};

TEST_P(FilterNumericTest, KeepsDigitsOnePointOrCommaAndALeadingMinus) {
    EXPECT_EQ(filterNumeric(GetParam().typed), GetParam().kept) << "typed: " << GetParam().typed;
}

// Blanks before a minus keep it ("  -3" gives "-3"), but a dropped letter before it does not
// ("x-4" gives "4"). The first point or comma becomes the point and later ones go: "1.5,2" gives
// "1.52".
const NumericCase kNumericCases[] = {
    {"empty", "", ""},
    {"decimal point", "12.50", "12.50"},
    {"leading minus", "-3.5", "-3.5"},
    {"leading blanks", "  -3", "-3"},
    {"trailing minus", "3-", "3"},
    {"second minus", "--3", "-3"},
    {"second point", "1.2.3", "1.23"},
    {"trailing point", ".5.", ".5"},
    {"blank between digits", "1 000", "1000"},
    {"dollar sign and comma", "$15,75", "15.75"},
    {"decimal comma", "17,25", "17.25"},
    {"comma after a point", "1.5,2", "1.52"},
    {"letters only", "abc", ""},
    {"exponent", "1e5", "15"},
    {"euro sign", "\u20ac7", "7"},  // a euro sign goes byte by byte
    {"plus sign", "+4", "4"},
    {"minus after a letter", "x-4", "4"},
};

// gtest needs unique names within a suite, so each row's what must yield a different one.
INSTANTIATE_TEST_SUITE_P(Cases, FilterNumericTest, ::testing::ValuesIn(kNumericCases),
                         [](const auto& c) { return test::caseName(c.param.what); });

TEST(SameNameTest, ComparesWithoutRegardToCaseOnly) {
    EXPECT_TRUE(sameName("Button_4", "BUTTON_4"));
    EXPECT_TRUE(sameName("startscr", "StartScr"));
    EXPECT_TRUE(sameName("", ""));
    EXPECT_FALSE(sameName("Button_4", "Button_4 "));
    EXPECT_FALSE(sameName("Button_4", "Button_2"));
    EXPECT_FALSE(sameName("Main", "Mai"));
}

// Work reporting every record reaches the toolkit about once per percent, always with its
// last step; each stage starts at 0; the work ends once.
TEST(ProgressTest, PassesOnAboutAHundredStepsPerStageAndTheLast) {
    test::FakeToolkit toolkit;
    {
        // The inner block matters: the end is reported when work is destroyed, hence 0 ends inside
        // it and 1 after.
        Progress work(toolkit, "Copying", 10'007);
        for (std::int64_t done = 1; done <= 10'007; ++done) work.step(done);
        work.stage("Unknown");
        const auto report = work.callback();
        for (std::int64_t done = 1; done <= 250; ++done) report(done, 250);
        EXPECT_EQ(toolkit.progressEnds, 0);
    }
    EXPECT_EQ(toolkit.progressEnds, 1);

    std::vector<test::ProgressStep> copying, reported;
    for (const auto& step : toolkit.progress) {
        if (step.text == "Copying") copying.push_back(step);
        // The stage's opening entry has total 0, so asking for 250 leaves it out.
        if (step.text == "Unknown" && step.total == 250) reported.push_back(step);
    }
    for (const auto* steps : {&copying, &reported}) {
        ASSERT_FALSE(steps->empty());
        // Reporting every third of 250 steps gives 83, plus the last makes 84, so rounding to
        // whole steps still passes.
        EXPECT_GE(steps->size(), 80u);
        EXPECT_LE(steps->size(), 102u);
        EXPECT_EQ(steps->back().done, steps->back().total);
        // Strict growth also catches a last step reported twice.
        for (std::size_t i = 1; i < steps->size(); ++i)
            EXPECT_GT((*steps)[i].done, (*steps)[i - 1].done);
    }
    EXPECT_EQ(copying.front(), (test::ProgressStep{"Copying", 0, 10'007}));
    // Copying entries all come first, so their count is the index of the next stage's opening
    // entry.
    EXPECT_EQ(toolkit.progress.at(copying.size()), (test::ProgressStep{"Unknown", 0, 0}));
}

}  // namespace
}  // namespace qtc::ui
