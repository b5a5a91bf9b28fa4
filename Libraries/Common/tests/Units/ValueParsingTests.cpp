// Reading typed values with units into the expected base unit.

#include "UnitsTestSupport.h"
#include "Units/ValueParsing.h"

#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ValueParsingTests {

using namespace Qyr::Oskel::Formatting;

using UnitsTests::Inf;
using UnitsTests::NaN;

namespace {

// Checks how typed text is turned into a number in the expected unit. The table covers what is
// accepted, and the tests after it cover what is refused and how: Parse throws, while TryParse
// returns false and leaves its output alone. The remaining tests take the steps on their own, from
// normalising the number text and splitting off the unit to rewriting reciprocal units and finding
// the prefix for a typed value.
struct ParseCase {
    const char* name;
    std::wstring text;
    std::wstring unit;
    // In the expected unit, not in the typed one: "2 kV" against V is 2000.
    double expected;
};

// Test names and failure messages show the row by its name.
void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.name;
}

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ReadsTheValueInTheExpectedUnit)
{
    const auto& c = GetParam();
    const double value = Parse(c.text, c.unit);
    // Infinity needs the exact comparison, since the difference of two infinities is NaN and would
    // fail any tolerance.
    if (std::isinf(c.expected))
        EXPECT_EQ(value, c.expected);
    else
        EXPECT_NEAR(value, c.expected, std::fabs(c.expected) * 1e-12);
}


// With both separators present the last one is the decimal sign, so "1.234,5" is 1234.5, while a
// lone point or comma is decimal itself. The prefix is raised to the power of the unit: 3 mm² is 3
// times (1e-3)², or 3e-6, and 2 µm^-1 is 2 divided by 1e-6, or 2e6.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTable,
    testing::Values(ParseCase{"DecimalComma", L"1,5 mm", L"m", 0.0015},
                    ParseCase{"ThousandsPoint", L"1.234,5 V", L"V", 1234.5},
                    ParseCase{"ThousandsBlank", L"1 234.5 mm", L"m", 1.2345},
                    ParseCase{"Kilo", L"2 kV", L"V", 2000},
                    ParseCase{"ExponentAndPrefix", L"1e3 mV", L"V", 1},
                    ParseCase{"Blanks", L"  0,5 ms ", L"s", 0.0005},
                    ParseCase{"MilliRadian", L"10 mrad", L"rad", 0.01},
                    ParseCase{"NoUnit", L"7", L"m", 7},
                    ParseCase{"LonePointIsDecimal", L"1.234", L"m", 1.234},
                    ParseCase{"SquarePrefix", L"3 mm^2", L"m^2", 3e-6},
                    ParseCase{"SquareDisplayForm", L"2.7 mm\u00B2", L"m^2", 2.7e-6},
                    ParseCase{"ReciprocalPrefix", L"2 \u00B5m^-1", L"m^-1", 2e6},
                    ParseCase{"MicroAsU", L"2 um", L"m", 2e-6},
                    ParseCase{"MicroSign", L"2 \u00B5m", L"m", 2e-6},
                    ParseCase{"GreekMu", L"2 \u03BCm", L"m", 2e-6},
                    ParseCase{"Grams", L"500 g", L"kg", 0.5},
                    ParseCase{"Kilograms", L"2 kg", L"kg", 2},
                    // A number without a unit is in the expected unit, kilograms included.
                    ParseCase{"KilogramsWithoutUnit", L"7", L"kg", 7},
                    ParseCase{"Frames", L"5 frames", L"frame", 5},
                    ParseCase{"Infinity", L"\u221E", L"V", Inf},
                    ParseCase{"MinusInfinity", L"-\u221E m", L"m", -Inf},
                    ParseCase{"Degrees", L"45\u00B0", L"\u00B0", 45}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// A typed unit that is not the expected unit with a prefix is rejected, not read as a prefix.
TEST(ValueParsing, MismatchedUnitsAreRejected)
{
    // The pairs differ in the exponent or in the unit itself; a valid prefix as in "3 kV" does not
    // help if the rest is not the expected unit.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"5 m", L"m^2"}, {L"5 Pa", L"V"}, {L"5 s", L"m"}, {L"5 mm^2", L"m"}, {L"3 kV", L"A"}};
    for (const auto& [text, unit] : cases) {
        EXPECT_THROW(Parse(text, unit), std::invalid_argument) << std::string(text.begin(), text.end());
        // A marker value: a refused text must leave the caller's number as it was.
        double value = 42;
        EXPECT_FALSE(TryParse(text, unit, value));
        EXPECT_EQ(value, 42);
    }
}

TEST(ValueParsing, UnreadableNumbers)
{
    try {
        Parse(L"abc", L"m");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stod argument");
    }
    // A number too large for a double raises a type of its own, and TryParse below turns both
    // types into false.
    EXPECT_THROW(Parse(L"1e999 m", L"m"), std::out_of_range);
    double value = 3;
    EXPECT_FALSE(TryParse(L"abc", L"m", value));
    EXPECT_FALSE(TryParse(L"1e999", L"m", value));
    EXPECT_EQ(value, 3);
    // Success overwrites the 3 that survived the two failures.
    EXPECT_TRUE(TryParse(L"2 kV", L"V", value));
    EXPECT_EQ(value, 2000);
    // A malformed expected unit is a programming error and passes through TryParse.
    EXPECT_THROW(TryParse(L"2", L"m^x", value), std::runtime_error);
}

TEST(ValueParsing, SplitNumberAndUnit)
{
    using Pair = std::pair<std::wstring, std::wstring>;
    // The blank stays with the unit, so the two parts joined give the typed text again.
    EXPECT_EQ(SplitNumberAndUnit(L"12.5 mm^2"), Pair(L"12.5", L" mm^2"));
    EXPECT_EQ(SplitNumberAndUnit(L"45\u00B0"), Pair(L"45", L"\u00B0"));
    // The exponent belongs to the number; its E is not taken as the start of the unit.
    EXPECT_EQ(SplitNumberAndUnit(L"3.70E+09 px"), Pair(L"3.70E+09", L" px"));
    EXPECT_EQ(SplitNumberAndUnit(L"abc"), Pair(L"", L"abc"));
}

TEST(ValueParsing, NormalizeNumberText)
{
    // Blanks are removed throughout, between number and unit too, and the decimal comma becomes a
    // point.
    EXPECT_EQ(Internal::NormalizeNumberText(L" 1,5 mm "), L"1.5mm");
    EXPECT_EQ(Internal::NormalizeNumberText(L"1.234,5 V"), L"1234.5V");
    EXPECT_EQ(Internal::NormalizeNumberText(L"1 234.5 mm"), L"1234.5mm");
    EXPECT_EQ(Internal::NormalizeNumberText(L"1.234"), L"1.234");
}

TEST(ValueParsing, ReciprocalUnits)
{
    // The prefix is dropped along with the rewriting, so the result names the base unit and
    // carries no scale.
    EXPECT_EQ(FormatIfReciprocalUnit(L"1/nm"), L"m^-1");
    EXPECT_EQ(FormatIfReciprocalUnit(L"1/mrad"), L"rad^-1");
    EXPECT_EQ(FormatIfReciprocalUnit(L"1/s"), L"m^-1");
    EXPECT_EQ(FormatIfReciprocalUnit(L"nm"), L"nm");
    // The expected unit may be written as 1/m. The typed 2 nm^-1 is 2 divided by 1e-9, or 2e9 per
    // metre.
    EXPECT_DOUBLE_EQ(Parse(L"2 nm^-1", L"1/m"), 2e9);
    // Blanks go before the split, so "2 1/nm" splits into "21" and "/nm", which is no unit.
    EXPECT_THROW(Parse(L"2 1/nm", L"1/m"), std::invalid_argument);
}

TEST(ValueParsing, RetrieveUnitWithPrefix)
{
    // The value is read first and the prefix chosen from it: 0,002 m is 2 mm. The result starts
    // with the blank that separates it from a number, and the degree sign has none.
    EXPECT_EQ(RetrieveUnitWithPrefix(L"0,002 m", L"m", 0), L" mm");
    EXPECT_EQ(RetrieveUnitWithPrefix(L"2500", L"V", 1), L" kV");
    EXPECT_EQ(RetrieveUnitWithPrefix(L"45", L"\u00B0", 0), L"\u00B0");
    EXPECT_EQ(RetrieveUnitWithPrefix(L"5", L"", 0), L"");
    // Text without a number throws here as it does in Parse, so a caller has to be ready for it.
    EXPECT_THROW(RetrieveUnitWithPrefix(L"abc", L"m", 0), std::invalid_argument);
}

} // namespace

} // namespace ValueParsingTests
