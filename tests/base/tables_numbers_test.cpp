// Exact decimals, dates and the clock: the values that go into and come out of fields.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/date.h"
#include "base/decimal.h"
#include "testing/fixed_clock.h"

namespace qtc {
namespace {

// Checks exact decimals, dates and clocks, mostly through tables of cases in which a row pairs an
// input with the exact text, unit count or date expected and std::nullopt stands for input that
// must be refused. A Decimal is built from units and a number of decimals, so Decimal(7456, 3) is
// 7.456, and comparing units shows a rounding slip that floating point would hide. Formatting
// tests go from units to text and parsing tests from text to units. The tests share no state, so
// they can run in any order.
struct FieldTextCase {
    Decimal value;
    int width, decimals;
    std::optional<std::string> expected;
};

TEST(DecimalTest, FieldTextRoundsHalfAwayFromZeroOnTheDecimalValue) {
    // The text is right-aligned and exactly as wide as the field, with point and minus sign
    // counted, so -12.50 just fills 6. Both the sign and the fit are judged after rounding: -0.004
    // loses its sign while -0.005 becomes -0.01, and 9.995 no longer fits 4 places.
    const FieldTextCase cases[] = {
        {Decimal(7456, 3), 6, 2, "  7.46"},
        {Decimal(-125, 1), 6, 2, "-12.50"},
        {Decimal(12345, 1), 6, 2, std::nullopt},  // 1234.50 needs 7
        {Decimal(2675, 3), 6, 2, "  2.68"},       // a double would give 2.67
        {Decimal(-2675, 3), 6, 2, " -2.68"},
        {Decimal(1005, 3), 4, 2, "1.01"},
        {Decimal(-4, 3), 5, 2, " 0.00"},  // rounds to zero: no sign
        {Decimal(-5, 3), 5, 2, "-0.01"},
        {Decimal(999, 0), 3, 0, "999"},
        {Decimal(1000, 0), 3, 0, std::nullopt},
        {Decimal(-99, 0), 3, 0, "-99"},
        {Decimal(-100, 0), 3, 0, std::nullopt},
        {Decimal(9995, 3), 4, 2, std::nullopt},  // rounds up to 10.00
        {Decimal(5, 1), 1, 0, "1"},
        {Decimal(12, 0), 6, 3, "12.000"},
    };
    for (const auto& c : cases) {
        // Both sides are optionals, so a refusal must match std::nullopt and cannot pass as blank
        // text.
        EXPECT_EQ(c.value.fieldText(c.width, c.decimals), c.expected)
            << c.value.trimmedText() << " into N" << c.width << "." << c.decimals;
    }
}

TEST(DecimalTest, TrimmedTextHasEveryDecimalAndOneDigitBeforeThePoint) {
    // Zeros are filled in when there are more decimals than digits: 5 units at 2 decimals is 0.05.
    // The row with 20 decimals needs a power of ten beyond 64 bits, and the smallest 64-bit value
    // cannot be negated in its own type, so neither plain scaling nor a plain sign flip would do.
    const struct {
        std::int64_t units;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 0, "0"},
        {0, 2, "0.00"},
        {5, 2, "0.05"},
        {-5, 2, "-0.05"},
        {850, 2, "8.50"},
        {-123456, 3, "-123.456"},
        {7, 0, "7"},
        {-7, 0, "-7"},
        {1, 20, "0.00000000000000000001"},
        {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), 4, "922337203685477.5807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decimal(c.units, c.decimals).trimmedText(), c.text) << c.units;
    }
}

TEST(DecimalTest, FractionsRoundOnceAtTheGivenDecimals) {
    EXPECT_EQ(Decimal::fromFraction(1, 60, 2).units(), 2);      // 0.01666... -> 0.02
    // The quotient is scaled before it is rounded: 500 * 100 / 60 is 833.33, so 833 units.
    EXPECT_EQ(Decimal::fromFraction(500, 60, 2).units(), 833);  // 8 h 20 min
    EXPECT_EQ(Decimal::fromFraction(1, 8, 2).units(), 13);      // 0.125 -> 0.13
    EXPECT_EQ(Decimal::fromFraction(-1, 8, 2).units(), -13);
    // A minus sign in the denominator counts like one in the numerator, and the half still goes
    // away from zero: -12.5 units become -13.
    EXPECT_EQ(Decimal::fromFraction(1, -8, 2).units(), -13);
    EXPECT_EQ(Decimal::fromFraction(1859, 60, 2).trimmedText(), "30.98");
}

// A row without units is text that must be refused. INT64_MAX in units also says that the result
// must be marked as saturated.
struct ParseCase {
    std::string text;
    int width, decimals;
    std::optional<std::int64_t> units;  // at the field's decimals
};

TEST(DecimalTest, FieldTextParsesWhatCanBeRead) {
    using namespace std::string_literals;
    // Units are scaled to the field's decimals, so "1.5" at 2 decimals is 150. Blank text is the
    // value 0, but a point or a sign without any digit is refused. Rows with zero bytes need the s
    // suffix, because a plain literal would end at the first of them.
    const ParseCase cases[] = {
        {"  7.46", 6, 2, 746},
        {"      ", 6, 2, 0},
        {"-12.50", 6, 2, -1250},
        {"   1.5", 6, 2, 150},  // fewer decimals than the field
        {" 1.005", 6, 2, 101},  // more decimals: rounded
        {"    12", 6, 2, 1200},
        {"   .50", 6, 2, 50},
        {"- 5", 3, 0, -5},
        {"+7", 2, 0, 7},
        {"12ab", 4, 0, 12},    // junk after a number ends it
        {"\0\0\0"s, 3, 0, 0},  // zero padding reads as blanks
        {"1,25", 4, 2, 125},   // a comma as decimal point
        {"******", 6, 2, std::nullopt},
        {"abc", 3, 0, std::nullopt},
        {"-", 1, 0, std::nullopt},
        {"99999999999999999999999999", 26, 0, INT64_MAX},  // beyond 64 bits: held, marked
        {"-0.005", 6, 2, -1},                              // half away from zero
        {" 0.004", 6, 2, 0},
        {"  .995", 6, 2, 100},
        {"\0\0 12"s, 5, 0, 12},
        {"1.2.3", 5, 1, 12},  // a second point ends the number
        {"- .5", 4, 1, -5},
        {"92233720368547758", 18, 2, 9223372036854775800},  // the largest that fits
        {"92233720368547759", 18, 2, INT64_MAX},            // scaled beyond 64 bits: held, marked
        {"-92233720368547758", 18, 2, -9223372036854775800},
        {"1234567890.123456789", 20, 4, 12345678901235},  // long text, rounded
        {"      -0.00005000000", 20, 4, -1},
        {"0.0000000000000000001", 21, 18, 0},  // 19 decimals and more
        {"0.0000000000000000005", 21, 18, 1},
        // The written shape and texts one byte away from it.
        {" 8.50", 5, 2, 850},
        {"99.99", 5, 2, 9999},
        {"12345", 5, 0, 12345},
        {"999999999999999999", 18, 0, 999999999999999999},
        {"1 .50", 5, 2, 100},  // a blank ends the number
        {"1.5 ", 4, 2, 150},   // the point one place early
        {"12.5x", 5, 2, 1250},
        {" -.50", 5, 2, -50},
        {"  .  ", 5, 2, std::nullopt},
        {"\0 .50"s, 5, 2, 50},
    };
    for (const auto& c : cases) {
        const auto d = Decimal::parseField(c.text, c.width, c.decimals);
        // This has to stop the test on a mismatch, since the lines below dereference both
        // optionals.
        ASSERT_EQ(d.has_value(), c.units.has_value()) << "'" << c.text << "'";
        if (!d) continue;
        EXPECT_EQ(d->units(), *c.units) << "'" << c.text << "'";
        // The mark must be absent on values that just fit: 92233720368547758 at 2 decimals gives
        // 9223372036854775800, 7 below the limit, while one more in the last digit goes beyond it.
        EXPECT_EQ(d->saturated(), *c.units == INT64_MAX) << "'" << c.text << "'";
        EXPECT_EQ(d->decimals(), c.decimals);
        EXPECT_EQ(d->width(), c.width);
    }
}

TEST(DecimalTest, ArithmeticKeepsDecimalsAsTheRulesSay) {
    // A sum takes the larger number of decimals, here 2. A product adds them, so 1250 * 5 gives
    // 6250 units at 3 decimals.
    const Decimal a(1250, 2), b(5, 1);  // 12.50 and 0.5
    EXPECT_EQ((a + b).trimmedText(), "13.00");
    EXPECT_EQ((a + b).decimals(), 2);
    EXPECT_EQ((a * b).trimmedText(), "6.250");
    EXPECT_EQ((a * b).decimals(), 3);
    EXPECT_EQ(Decimal(833, 2) * Decimal(1875, 2), Decimal(1561875, 4));  // 156.1875
    // Equality compares values and not units, so 0.50 equals 0.5. That is why the number of
    // decimals needs checks of its own.
    EXPECT_TRUE(Decimal(50, 2) == Decimal(5, 1));
    EXPECT_FALSE(Decimal(51, 2) == Decimal(5, 1));
    EXPECT_EQ(Decimal(-5, 2).trimmedText(), "-0.05");
    EXPECT_EQ(Decimal(0, 0).trimmedText(), "0");
    EXPECT_EQ(Decimal(1031250, 4).trimmedText(), "103.1250");
    EXPECT_EQ(Decimal(1031250, 4).rounded(2).trimmedText(), "103.13");
    EXPECT_EQ(Decimal(-1031250, 4).rounded(2).trimmedText(), "-103.13");
    // Rounding to more decimals than the value has scales it up: 7 becomes 700 units.
    EXPECT_EQ(Decimal(7, 0).rounded(2).units(), 700);
}

// 25 h 35 min at 18 decimals is 2.56e19 units, beyond 64 bits: held at the limit it would read
// 9.22 and fit N20.18.
TEST(DecimalTest, AValueHeldAtThe64BitLimitFitsNoField) {
    const Decimal hours = Decimal::fromFraction(25 * 60 + 35, 60, 18);
    EXPECT_TRUE(hours.saturated());
    EXPECT_EQ(hours.fieldText(20, 18), std::nullopt);
    EXPECT_EQ(hours.rounded(2).fieldText(20, 2), std::nullopt);  // rounding keeps the mark
    // Adding 0 or multiplying by 1 leaves the held number as it was, so the refusal can come only
    // from the mark being carried through both operators.
    EXPECT_EQ((hours + Decimal::whole(0)).fieldText(20, 18), std::nullopt);
    EXPECT_EQ((Decimal::whole(1) * hours).fieldText(20, 18), std::nullopt);
    // The largest value that does fit 64 bits is not marked.
    const Decimal edge = Decimal::fromFraction(9 * 60, 60, 18);  // 9.000000000000000000
    // 540 / 60 at 18 decimals is 9e18 units, just under the limit of about 9.22e18, and its text
    // fills all 20 places.
    EXPECT_FALSE(edge.saturated());
    EXPECT_EQ(edge.fieldText(20, 18), "9.000000000000000000");
}

TEST(DateTest, TwoDigitYearsNearTheDateTheyReplace) {
    struct Case {
        const char* typed;
        Date near, read;
    };
    // The century is the one that brings the date closest to near: 99 typed over a date in 2001 is
    // 1999, not 2099. If the day does not exist in that century, another one is taken, as in the
    // row for 29 February.
    const Case cases[] = {
        {"01/15/50", {2050, 1, 15}, {2050, 1, 15}},  // the windowed reading would be 1950
        {"01/16/50", {2050, 1, 15}, {2050, 1, 16}},
        {"12/31/49", {2050, 1, 15}, {2049, 12, 31}},
        {"03/05/24", {2024, 6, 1}, {2024, 3, 5}},
        {"06/01/99", {2001, 1, 1}, {1999, 6, 1}},
        {"02/29/00", {2099, 6, 1}, {2000, 2, 29}},  // neither 2100 nor 1900 has a 29 February
        {"  /  /  ", {2050, 1, 15}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Date::fromDisplay(c.typed, c.near), c.read) << c.typed;
    EXPECT_EQ(Date::fromDisplay("13/01/50", Date{2050, 1, 1}), std::nullopt);
}

TEST(DecimalTest, LooseTextAsANumericBoxGivesIt) {
    EXPECT_EQ(Decimal::parseLoose("12.5"), Decimal(125, 1));
    // Without a field to set them, the decimals come from the text. Equality ignores them, so they
    // are checked separately.
    EXPECT_EQ(Decimal::parseLoose("12.5").decimals(), 1);
    EXPECT_EQ(Decimal::parseLoose("-3"), Decimal(-3, 0));
    EXPECT_EQ(Decimal::parseLoose("  18.75"), Decimal(1875, 2));
    EXPECT_TRUE(Decimal::parseLoose("").isZero());
    // Unreadable text gives zero here, where parseField returns std::nullopt for the same "abc".
    EXPECT_TRUE(Decimal::parseLoose("abc").isZero());
    EXPECT_EQ(Decimal::parseLoose("7x9"), Decimal(7, 0));
}

TEST(DateTest, StorageAndDisplayForms) {
    const Date d{2024, 3, 5};
    EXPECT_EQ(d.storageText(), "20240305");
    EXPECT_EQ(d.displayText(), "03/05/24");
    EXPECT_EQ(Date{}.storageText(), "        ");
    EXPECT_EQ(Date{}.displayText(), "  /  /  ");
    EXPECT_EQ(Date::fromStorage("20240305"), d);
    // Blanks and zeros are the empty date, a valid result that differs from the std::nullopt given
    // for text that is no date.
    EXPECT_EQ(Date::fromStorage("        "), Date{});
    EXPECT_EQ(Date::fromStorage("00000000"), Date{});
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(Date::fromStorage("20240229"), (Date{2024, 2, 29}));
    EXPECT_EQ(Date::fromStorage("20230229"), std::nullopt);
    EXPECT_EQ(Date::fromStorage("2024-3-5"), std::nullopt);
    EXPECT_EQ(Date::fromStorage("2024030"), std::nullopt);
    using namespace std::string_literals;
    // The last rows guard the digit check: ':' minus '0' is 10, so without it "2024030:" would
    // pass as 10 March.
    const std::pair<std::string, std::optional<Date>> stored[] = {
        {"\0\0\0\0\0\0\0\0"s, Date{}},    {"00010101", Date{1, 1, 1}},
        {"99991231", Date{9999, 12, 31}}, {"20000229", Date{2000, 2, 29}},
        {"19000229", std::nullopt},  // a century year that is not leap
        {"20240431", std::nullopt},       {"20241301", std::nullopt},
        {"20240100", std::nullopt},       {"00000101", std::nullopt},  // no year
        {"2024 305", std::nullopt},       {"2024030:", std::nullopt},  // the byte after '9'
        {"2024030/", std::nullopt},                                    // the byte before '0'
    };
    for (const auto& [text, date] : stored) EXPECT_EQ(Date::fromStorage(text), date) << text;
    EXPECT_EQ(Date::fromDisplay("03/05/24"), d);
    // With no date to be near, the two-digit year falls in a fixed window: 24 is 2024 and 99 is
    // 1999.
    EXPECT_EQ(Date::fromDisplay("12/31/99"), (Date{1999, 12, 31}));
    EXPECT_EQ(Date::fromDisplay("  /  /  "), Date{});
    EXPECT_EQ(Date::fromDisplay("02/30/24"), std::nullopt);
    EXPECT_EQ(Date::fromDisplay("3/5/24"), std::nullopt);
}

TEST(DateTest, DayNumbersRoundTripAcrossCenturies) {
    EXPECT_EQ((Date{1970, 1, 1}).dayNumber(), 0);
    // 2000 is a leap year because 400 divides it, so 29 February lies between the two dates. 1900
    // is not, and they are one day apart.
    EXPECT_EQ((Date{2000, 3, 1}).dayNumber() - (Date{2000, 2, 28}).dayNumber(), 2);
    EXPECT_EQ((Date{1900, 3, 1}).dayNumber() - (Date{1900, 2, 28}).dayNumber(), 1);
    // 0001-01-01 to 9999-12-31.
    for (long long n = -719162; n <= 2932896; n += 997) {
        EXPECT_EQ(Date::fromDayNumber(n).dayNumber(), n);
        // Checked separately, because an impossible date could still convert back to the number it
        // came from.
        EXPECT_TRUE(Date::fromDayNumber(n).valid());
    }
}

TEST(ClockTest, FixedClockStepsAcrossDaysMonthsAndYears) {
    FixedClock c(DateTime{2023, 12, 31, 23, 50, 0});
    // 15 minutes after 23:50 on 31 December changes minute, hour, day, month and year in one step.
    c.advanceMinutes(15);
    EXPECT_EQ(c.now().year, 2024);
    EXPECT_EQ(c.now().month, 1);
    EXPECT_EQ(c.now().day, 1);
    EXPECT_EQ(timeOfDayText(c.now()), "00:05:00");
    c.set(DateTime{2024, 2, 28, 22, 0, 7});
    c.advanceMinutes(24 * 60);
    EXPECT_EQ(c.now().day, 29);
    // Going back two days from 29 February also checks negative steps, and the 7 seconds must
    // survive both moves.
    c.advanceMinutes(-2 * 24 * 60);
    EXPECT_EQ(c.now().month, 2);
    EXPECT_EQ(c.now().day, 27);
    EXPECT_EQ(timeOfDayText(c.now()), "22:00:07");
    // The real time cannot be predicted, so this checks no more than that it holds a calendar day.
    const DateTime now = SystemClock().now();
    EXPECT_TRUE((Date{now.year, now.month, now.day}).valid());
}

}  // namespace
}  // namespace qtc
