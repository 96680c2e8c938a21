// The payroll list's compact shifts give back exactly what was added, whether the values pack
// (a date, "HH:MM:SS" times, small hours) or are kept whole (anything else a damaged or foreign
// table holds).

#include "store/payroll_shifts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qtc {
namespace {

// Compares shifts read back from a PayrollShifts list with the shifts that went in, field by
// field. The parameterized test takes one Case at a time and puts its shift through add between
// two copies of an ordinary one. The other test fills one list through add and others through
// addInParts, then holds them against each other with expectSame. Both build their input with
// shiftOf, and the cases themselves stand at the end, where each one's text also becomes its test
// name.
struct Case {
    const char* what;
    Shift shift;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The name is left unset because add takes none: whoever reads a shift back supplies it.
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
        // Only place 1 holds the case; places 0 and 2 must still give the ordinary shift, so a
        // value that disturbs its neighbours fails too.
        const Shift& want = k == 1 ? in : plain;
        const Shift got = shifts.shift(k, "Ann");
        EXPECT_EQ(got.record, want.record) << k;
        EXPECT_EQ(got.date, want.date) << k;
        EXPECT_EQ(got.start, want.start) << k;
        EXPECT_EQ(got.end, want.end) << k;
        EXPECT_EQ(got.done, want.done) << k;
        // The parts of the hours are compared one by one, so 8.50 (units 850, 2 decimals, width 5)
        // coming back with another scale or width fails even though the number is equal.
        EXPECT_EQ(got.hours.units(), want.hours.units()) << k;
        EXPECT_EQ(got.hours.decimals(), want.hours.decimals()) << k;
        EXPECT_EQ(got.hours.width(), want.hours.width()) << k;
        EXPECT_EQ(got.hours.saturated(), want.hours.saturated()) << k;
        EXPECT_EQ(got.name, "Ann");
        // The list works out the state from what it holds; it must agree with shiftState on the
        // shift that was added.
        EXPECT_EQ(shifts.state(k), shiftState(want)) << k;
        EXPECT_EQ(shifts.record(k), want.record) << k;
    }
}

// The sum is made by Decimal because INT64_MAX + 1 in plain 64-bit integers would be signed
// overflow.
const Decimal kSaturated = Decimal::whole(INT64_MAX) + Decimal::whole(1);

// A differing size ends the comparison here, before any place is read that one of the lists lacks;
// the calling test carries on.
void expectSame(const PayrollShifts& got, const PayrollShifts& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const Shift a = got.shift(k, "Ann");
        const Shift b = want.shift(k, "Ann");
        EXPECT_EQ(a.record, b.record) << k;
        EXPECT_EQ(a.date, b.date) << k;
        EXPECT_EQ(a.start, b.start) << k;
        EXPECT_EQ(a.end, b.end) << k;
        EXPECT_EQ(a.done, b.done) << k;
        EXPECT_EQ(a.hours.units(), b.hours.units()) << k;
        EXPECT_EQ(a.hours.width(), b.hours.width()) << k;
        EXPECT_EQ(a.hours.saturated(), b.hours.saturated()) << k;
    }
}

// Shifts added in parts side by side are those added one by one, values kept whole in any
// part included; a part that sets fewer or more places than its own adds nothing.
TEST(PayrollShiftsInParts, GiveWhatAddingOneByOneGives) {
    std::vector<Shift> in;
    for (int k = 0; k < 1000; ++k) {
        const bool whole = k % 97 == 3 || k == 999;  // some in each part, the last place too
        // Month 13 and "8:00" mark the shifts to be kept whole: k = 3, 100, 197 and so on, and
        // 999. The others stay valid, as 1 + k % 28 gives days 1 to 28.
        in.push_back(shiftOf(k + 1, whole ? Date{2016, 13, 45} : Date{2016, 1, 1 + k % 28},
                             whole ? "8:00" : "08:00:00", k % 5 == 0 ? "" : "16:00:00", k % 5 != 0,
                             Decimal(k % 900, 2, 5)));
    }
    // Generic in its target, since a PayrollShifts and a PayrollShifts::Part take the same add
    // arguments.
    const auto addAll = [](auto& to, const Shift& s) {
        to.add(s.record, s.date, s.start, s.end, s.done, s.hours);
    };
    PayrollShifts oneByOne;
    addAll(oneByOne, in.front());  // already holding shifts, one of them kept whole
    addAll(oneByOne, in[3]);
    for (const Shift& s : in) addAll(oneByOne, s);

    for (const std::size_t parts : {1u, 2u, 3u}) {
        PayrollShifts inParts;
        addAll(inParts, in.front());
        addAll(inParts, in[3]);
        ASSERT_TRUE(inParts.addInParts(
            in.size(), parts,
            [&](std::size_t, PayrollShifts::Part& part, std::size_t from, std::size_t to) {
                // Places count from the start of the whole list, which already holds two shifts: k
                // = 2 is in[0] and k = 1001 is in[999].
                for (std::size_t k = from; k < to; ++k) addAll(part, in[k - 2]);
            }));
        expectSame(inParts, oneByOne);
    }
    for (const int wrong : {-1, 1}) {
        PayrollShifts shifts;
        addAll(shifts, in.front());
        EXPECT_FALSE(shifts.addInParts(
            in.size(), 2,
            [&](std::size_t index, PayrollShifts::Part& part, std::size_t from, std::size_t to) {
                // Only the second part miscounts, by one shift too few or too many; the first
                // fills its places exactly.
                if (index == 1) to = static_cast<std::size_t>(static_cast<int>(to) + wrong);
                // The remainder keeps the index inside `in`: one shift is already held, so places
                // run to 1000, and to 1001 with the extra one, which reads in[1].
                for (std::size_t k = from; k < to; ++k) addAll(part, in[k % in.size()]);
            }))
            << wrong;
        // The refused call leaves just the shift held before it, without even those of the part
        // that counted right.
        EXPECT_EQ(shifts.size(), 1u);
    }
}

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
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique within the suite: "empty date" becomes "empty_date". A case's text may therefore
        // hold no other punctuation.
        std::string name = param.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

}  // namespace
}  // namespace qtc
