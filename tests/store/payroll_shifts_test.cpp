// The payroll list's compact shifts give back exactly what was added, whether the values pack
// (a date, "HH:MM:SS" times, small hours) or are kept whole (anything else a damaged or foreign
// table holds).

#include "store/payroll_shifts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qtc {
namespace {

// Adds one unusual shift between two ordinary ones to a PayrollShifts and checks that all three
// read back field by field. A Case pairs a label with such a shift; the label is printed on
// failure and, with its blanks replaced, becomes part of the test's name. The values lie on both
// sides of what packs: real and damaged dates, times in other shapes, negative and very large
// hours, a large record number.
struct Case {
    const char* what;
    Shift shift;
};

// GoogleTest finds this overload by its name and argument type; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The name is left unset: the test hands it to shift() when reading back, so it is not among the
// values added.
Shift shiftOf(std::int64_t record, Date date, std::string start, std::string end, bool done,
              Decimal hours) {
    Shift s;
    s.record = record;
    s.date = date;
    s.start = std::move(start);
    s.end = std::move(end);
    s.done = done;
    s.hours = hours;
    return s;
}

class PayrollShiftsTest : public ::testing::TestWithParam<Case> {};

TEST_P(PayrollShiftsTest, GivesBackWhatWasAdded) {
    const Shift& in = GetParam().shift;
    // Between two ordinary shifts, so a value kept whole is found at its own place.
    const Shift plain =
        shiftOf(7, Date{2016, 1, 15}, "08:00:00", "16:30:00", true, Decimal(850, 2, 5));
    PayrollShifts shifts;
    shifts.add(plain.record, plain.date, plain.start, plain.end, plain.done, plain.hours);
    shifts.add(in.record, in.date, in.start, in.end, in.done, in.hours);
    shifts.add(plain.record, plain.date, plain.start, plain.end, plain.done, plain.hours);
    ASSERT_EQ(shifts.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // Both neighbours are compared as well, so a value kept whole under the wrong index shows
        // up on either side.
        const Shift& want = k == 1 ? in : plain;
        const Shift got = shifts.shift(k, "Ann");
        EXPECT_EQ(got.record, want.record) << k;
        EXPECT_EQ(got.date, want.date) << k;
        EXPECT_EQ(got.start, want.start) << k;
        EXPECT_EQ(got.end, want.end) << k;
        EXPECT_EQ(got.done, want.done) << k;
        // Hours are compared part by part, so 8.50 (850 units, 2 decimals, width 5) coming back
        // with another width or number of decimals fails even though it reads the same.
        EXPECT_EQ(got.hours.units(), want.hours.units()) << k;
        EXPECT_EQ(got.hours.decimals(), want.hours.decimals()) << k;
        EXPECT_EQ(got.hours.width(), want.hours.width()) << k;
        EXPECT_EQ(got.hours.saturated(), want.hours.saturated()) << k;
        EXPECT_EQ(got.name, "Ann");
        EXPECT_EQ(shifts.state(k), shiftState(want)) << k;
        EXPECT_EQ(shifts.record(k), want.record) << k;
    }
}

// One more than the largest 64-bit integer, so the sum is held at the limit and its saturated mark
// has to survive too.
const Decimal kSaturated = Decimal::whole(INT64_MAX) + Decimal::whole(1);

INSTANTIATE_TEST_SUITE_P(
    Values, PayrollShiftsTest,
    ::testing::Values(
        Case{"open", shiftOf(1, Date{2016, 2, 29}, "23:59:59", "", false, Decimal(0, 2, 5))},
        Case{"to check",
             shiftOf(2, Date{1999, 12, 31}, "00:00:00", "06:00:00", false, Decimal(0, 2, 5))},
        Case{"empty date", shiftOf(3, Date{}, "08:00:00", "09:00:00", true, Decimal(100, 2, 5))},
        Case{"damaged date",
             shiftOf(4, Date{2016, 13, 45}, "08:00:00", "09:00:00", true, Decimal(100, 2, 5))},
        Case{"year beyond four digits",
             shiftOf(5, Date{12016, 1, 1}, "08:00:00", "09:00:00", true, Decimal(100, 2, 5))},
        Case{"time in another shape",
             shiftOf(6, Date{2016, 1, 1}, "8:00", "5 pm", true, Decimal(900, 2, 5))},
        Case{"time with letters",
             shiftOf(7, Date{2016, 1, 1}, "08:0a:00", "09:00:0x", true, Decimal(100, 2, 5))},
        Case{"blank end of blanks",
             shiftOf(8, Date{2016, 1, 1}, "08:00:00", "   ", false, Decimal(0, 2, 5))},
        Case{"negative hours",
             shiftOf(9, Date{2016, 1, 1}, "08:00:00", "09:00:00", true, Decimal(-250, 2, 5))},
        Case{"hours beyond 32 bits", shiftOf(10, Date{2016, 1, 1}, "08:00:00", "09:00:00", true,
                                             Decimal(5000000000, 2, 20))},
        Case{"hours held at the limit",
             shiftOf(11, Date{2016, 1, 1}, "08:00:00", "09:00:00", true, kSaturated)},
        Case{"record beyond 32 bits", shiftOf(5000000000, Date{2016, 1, 1}, "08:00:00", "09:00:00",
                                              true, Decimal(100, 2, 5))}),
    [](const ::testing::TestParamInfo<Case>& param) {
        // GoogleTest allows only letters, digits and underscores in these names, so "to check"
        // becomes "to_check". Labels must stay different after that change.
        std::string name = param.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

}  // namespace
}  // namespace qtc
