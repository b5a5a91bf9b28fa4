// The SI formatter: prefixes, decimals, uncertainty, display units and the unit algebra.

#include "UnitsTestSupport.h"
#include "Units/SIFormatting.h"
#include "Units/Units.h"

#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace SIFormattingTests {

using namespace Qyr::Oskel::Formatting;

using UnitsTests::Inf;
using UnitsTests::NaN;

namespace {

// Checks how a number and a unit become a text with a prefix, and how unit strings are read,
// inverted and displayed. The first table passes a full argument list per row, with Plain filling
// in the usual values, and the second lets an uncertainty decide the decimals. The tests after
// them cover malformed exponents, the scientific form, nice numbers, the unit algebra and the
// prefix tables that the texts rest on.
struct SICase {
    const char* name;
    double value;
    std::wstring unit;
    // Out of range counts are clamped rather than rejected: 40 is cut to an upper limit, and -3
    // becomes 0, so 1.25 reads "1".
    int decimals;
    // NaN means that no uncertainty is given, as in the rows of this table; the second table
    // covers real ones.
    double uncertainty;
    // A number here chooses the prefix in place of the value, and NaN leaves the choice to the
    // value. With 1.0 as reference and micro as the largest prefix, 0.0034 A reads 3400 µA.
    double reference;
    // Lower bound of the prefix choice. Setting it equal to the largest one fixes the prefix, even
    // where the number then rounds to 0, as 2e-9 A does in µA.
    Prefix smallest;
    Prefix largest;
    // If false, zeros at the end of the decimals are cut, and the point with them if nothing is
    // left behind it. The zeros of a whole number such as 100 stay.
    bool keepZeros;
    std::wstring expected;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SICase& row, std::ostream* out)
{
    *out << row.name;
}

// Builds a row with no uncertainty, no reference, the full prefix range and kept zeros, so that
// the row shows just what matters to it. The strings are taken by value and moved into the row.
SICase Plain(const char* name, double v, std::wstring unit, int d, std::wstring expected)
{
    return {name, v, std::move(unit), d, NaN, NaN, Prefix::Femto, Prefix::Exa, true, std::move(expected)};
}

class SITable : public testing::TestWithParam<SICase> {};

TEST_P(SITable, WritesTheExpectedText)
{
    const SICase& c = GetParam();
    // All eight arguments are passed, so a change of a default argument cannot alter what these
    // rows check.
    EXPECT_EQ(SI(c.value, c.unit, c.decimals, c.uncertainty, c.reference, c.smallest, c.largest, c.keepZeros),
              c.expected);
}

// The prefix is raised to the power of the unit: 1 mm² is 1e-6 m², so 2.7e-6 m² reads 2.7 mm²,
// while 1e-7 m² falls below that and becomes 100000 µm². It is chosen before rounding, so 999.6 V
// reads 1000 V and not 1 kV. With the bounds inverted, 5000 m would take kilo, is held down to
// milli and reads 5000000 mm; 0.5 m would take milli, is lifted to kilo and rounds to 0 km.
INSTANTIATE_TEST_SUITE_P(
    Cases, SITable,
    testing::Values(
        Plain("MilliMetre", 0.0016, L"m", 0, L"2 mm"),
        Plain("KiloVolt", 1234.5, L"V", 2, L"1.23 kV"),
        Plain("NegativeMilliAmpere", -0.0021, L"A", 1, L"-2.1 mA"),
        Plain("SquareMillimetre", 2.7e-6, L"m^2", 1, L"2.7 mm\u00B2"),
        Plain("SquareMicrometre", 1e-7, L"m^2", 0, L"100000 \u00B5m\u00B2"),
        Plain("InverseSquare", 5e6, L"m^-2", 0, L"5 mm\u02C9\u00B2"),
        Plain("InverseMicrometre", 5e6, L"m^-1", 1, L"5.0 \u00B5m\u02C9\u00B9"),
        Plain("ReciprocalForm", 5, L"1/m", 1, L"5.0 m\u02C9\u00B9"),
        Plain("Frames", 3, L"frame", 0, L"3 frames"),
        Plain("OneFrame", 1, L"frame", 0, L"1 frame"),
        Plain("AlmostOneFrame", 1.005, L"frame", 0, L"1 frame"),
        Plain("Degrees", 45, L"\u00B0", 0, L"45\u00B0"),
        Plain("DegreesNeverPrefixed", 0.004, L"\u00B0", 0, L"0\u00B0"),
        Plain("Celsius", 21.5, L"\u00B0C", 1, L"21.5 \u00B0C"),
        Plain("Decibel", 12, L"dB", 0, L"12 dB"),
        Plain("NoUnit", 1500, L"", 0, L"1500"),
        Plain("Magnification", 1500, L"x", 0, L"2 kx"),
        Plain("Unknown", NaN, L"V", 0, L"- V"),
        Plain("PlusInfinity", Inf, L"m", 0, L"\u221E m"),
        Plain("MinusInfinity", -Inf, L"m", 0, L"-\u221E m"),
        Plain("ExponentFormFromOneBillion", 3.7e9, L"px", 2, L"3.70E+09 px"),
        Plain("Grams", 0.25, L"kg", 0, L"250 g"),
        Plain("Megagrams", 1500, L"kg", 1, L"1.5 Mg"),
        Plain("PrefixChosenBeforeRounding", 999.6, L"V", 0, L"1000 V"),
        // Zero has no magnitude to choose a prefix from: it is written without one.
        Plain("ZeroWithoutPrefix", 0, L"V", 0, L"0 V"),
        Plain("ZeroSquareMetres", 0, L"m^2", 1, L"0.0 m\u00B2"),
        SICase{"ZeroKeepsAFixedPrefix", 0, L"V", 0, NaN, NaN, Prefix::Kilo, Prefix::Kilo, true, L"0 kV"},
        SICase{"FixedNone", 2e10, L"m", 1, NaN, NaN, Prefix::None, Prefix::None, true, L"2.0E+10 m"},
        SICase{"FixedKilo", 300000, L"V", 0, NaN, NaN, Prefix::Kilo, Prefix::Kilo, true, L"300 kV"},
        SICase{"LargestGiga", 5e12, L"m", 0, NaN, NaN, Prefix::Femto, Prefix::Giga, true, L"5000 Gm"},
        SICase{"FixedMicro", 2e-9, L"A", 0, NaN, NaN, Prefix::Micro, Prefix::Micro, true, L"0 \u00B5A"},
        SICase{"InvertedBoundsAbove", 5000, L"m", 0, NaN, NaN, Prefix::Kilo, Prefix::Milli, true, L"5000000 mm"},
        SICase{"InvertedBoundsBelow", 0.5, L"m", 0, NaN, NaN, Prefix::Kilo, Prefix::Milli, true, L"0 km"},
        SICase{"CutZeros", 1.5, L"m", 3, NaN, NaN, Prefix::Femto, Prefix::Exa, false, L"1.5 m"},
        SICase{"CutZerosAndPoint", 2, L"m", 3, NaN, NaN, Prefix::Femto, Prefix::Exa, false, L"2 m"},
        SICase{"CutNothingWithoutPoint", 100, L"m", 0, NaN, NaN, Prefix::Femto, Prefix::Exa, false, L"100 m"},
        SICase{"KeepZeros", 1.5, L"m", 3, NaN, NaN, Prefix::Femto, Prefix::Exa, true, L"1.500 m"},
        SICase{"ReferenceChoosesPrefix", 0.0034, L"A", 0, NaN, 1.0, Prefix::Pico, Prefix::Micro, true, L"3400 \u00B5A"},
        SICase{"DecimalsClampedAbove", 1.0, L"", 40, NaN, NaN, Prefix::Femto, Prefix::Exa, true, L"1.00000000000000000"},
        SICase{"NegativeDecimalsClamped", 1.25, L"", -3, NaN, NaN, Prefix::Femto, Prefix::Exa, true, L"1"}),
    [](const testing::TestParamInfo<SICase>& info) { return std::string(info.param.name); });

struct UncertaintyCase {
    const char* name;
    double value;
    std::wstring unit;
    // Given in the unit of the value, before any prefix. Its sign is ignored, and zero or infinity
    // leave the text without decimals.
    double uncertainty;
    double reference;
    std::wstring expected;
};

// Test names and failure messages show the row by its name.
void PrintTo(const UncertaintyCase& row, std::ostream* out)
{
    *out << row.name;
}

class SIUsingUncertaintyTable : public testing::TestWithParam<UncertaintyCase> {};

TEST_P(SIUsingUncertaintyTable, DecimalsFollowTheUncertainty)
{
    const auto& c = GetParam();
    // NaN marks a row without a reference, and such a row takes the call with three arguments, so
    // both ways of calling are covered.
    const std::wstring text = std::isnan(c.reference) ? SIUsingUncertainty(c.value, c.unit, c.uncertainty)
                                                      : SIUsingUncertainty(c.value, c.unit, c.uncertainty, c.reference);
    EXPECT_EQ(text, c.expected);
}

// The decimals follow the leading digit of the uncertainty once the prefix is applied. 0.0001 m is
// 0.1 mm, which leaves one decimal: 12.3 mm. 30 V is 0.03 kV, which leaves two: 1.23 kV. A
// reference of 1.0 keeps 0.0034 A without a prefix, and an uncertainty of 0.00001 then asks for
// five decimals, 0.00340.
INSTANTIATE_TEST_SUITE_P(
    Cases, SIUsingUncertaintyTable,
    testing::Values(UncertaintyCase{"TenthOfMillimetre", 0.012345, L"m", 0.0001, NaN, L"12.3 mm"},
                    UncertaintyCase{"TensOfVolts", 1234.5, L"V", 30, NaN, L"1.23 kV"},
                    UncertaintyCase{"ZeroUncertainty", 5, L"m", 0, NaN, L"5 m"},
                    UncertaintyCase{"PrefixFromReference", 0.0034, L"A", 0.00001, 1.0, L"0.00340 A"},
                    UncertaintyCase{"Milliseconds", 1.25e-3, L"s", 0.00001, NaN, L"1.25 ms"},
                    UncertaintyCase{"NegativeUncertaintyIsAMagnitude", 0.012345, L"m", -0.0001, NaN, L"12.3 mm"},
                    UncertaintyCase{"InfiniteUncertaintyIsAbsent", 0.012345, L"m", Inf, NaN, L"12 mm"}),
    [](const testing::TestParamInfo<UncertaintyCase>& info) { return std::string(info.param.name); });

TEST(SIFormatting, MalformedExponentThrowsOnlyWhenTheExponentIsNeeded)
{
    // A finite number needs the exponent to scale its prefix. NaN needs no prefix, so two lines
    // below the same unit is copied into the text unread.
    EXPECT_THROW(SI(5, L"m^x"), std::runtime_error);
    EXPECT_THROW(InvertUnit(L"m^x"), std::runtime_error);
    EXPECT_EQ(SI(NaN, L"m^x"), L"- m^x");
    try {
        // The try block is there to compare the message, which EXPECT_THROW cannot do; FAIL is
        // reached if nothing is thrown.
        PrefixExponent(L"m^x");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid unit string.");
    }
    // Digits that do not fit an int raise another type. std::out_of_range is a logic_error, so a
    // handler for runtime_error does not catch it.
    EXPECT_THROW(PrefixExponent(L"m^99999999999"), std::out_of_range);
}

TEST(SIFormatting, ScientificForm)
{
    EXPECT_EQ(Scientific(0.000123456, L"Pa", 2), L"1.23e-04 Pa");
    // Infinity counts as unknown in the scientific form, while the table above expects an infinity
    // sign.
    EXPECT_EQ(Scientific(Inf, L"Pa", 2), L"- Pa");
    EXPECT_EQ(Scientific(12345, L"", 1), L"1.2e+04");
    // The degree sign is set off by a blank here, unlike 45° in the prefixed form.
    EXPECT_EQ(Scientific(3, L"\u00B0", 1), L"3.0e+00 \u00B0");
    try {
        // Zero digits are refused with an exception, whereas the decimals of the table above are
        // clamped.
        Scientific(1, L"Pa", 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The fraction digits must be > 0");
    }
}

TEST(SIFormatting, NiceNumbers)
{
    // Rounds up to 2, 5 or 10 times a power of ten: 2.1 goes to 5 and 7 to 10. An exact 2 stays,
    // but an exact power of ten moves on, 1 to 2 and 10 to 20.
    const std::pair<double, double> cases[] = {{1, 2}, {2, 2}, {2.1, 5}, {7, 10}, {10, 20}, {0.03, 0.05}, {450, 500}, {0, 0}};
    for (const auto& [x, expected] : cases)
        EXPECT_DOUBLE_EQ(CreateNiceNumber(x), expected) << x;
    // There is no nice number for a negative input, and NaN reports that without an exception.
    EXPECT_TRUE(std::isnan(CreateNiceNumber(-1)));
}

TEST(SIFormatting, PrefixExponentOfTheFirstFactor)
{
    // The first factor alone counts, so A/m^2 gives 1 from the ampere. A unit without digits
    // directly after the caret also gives 1: "m^" and "m^ 3" are accepted, while a letter there
    // throws.
    const std::pair<std::wstring, int> cases[] = {{L"m", 1},     {L"m^2", 2},     {L"rad^-1", -1}, {L"A/m^2", 1},
                                                  {L"m^2 s^-1", 2}, {L"", 1},      {L"m^", 1},      {L"m^ 3", 1}};
    for (const auto& [unit, expected] : cases)
        EXPECT_EQ(PrefixExponent(unit), expected) << std::string(unit.begin(), unit.end());
}

TEST(SIFormatting, InvertUnit)
{
    // The sign of each factor's exponent is flipped and an exponent of 1 is not written. A divisor
    // moves up, so A/m^2 becomes A^-1 m^2, and the leading 1 of 1/nm disappears. Repeated blanks
    // between factors shrink to one.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"m", L"m^-1"},   {L"m^-1", L"m"},           {L"rad^-1", L"rad"}, {L"m^3", L"m^-3"},
        {L"m^2 s", L"m^-2 s^-1"}, {L"A/m^2", L"A^-1 m^2"}, {L"1/nm", L"nm"},  {L"", L""},
        {L"m  s", L"m^-1 s^-1"}};
    for (const auto& [unit, expected] : cases)
        EXPECT_EQ(InvertUnit(unit), expected) << std::string(unit.begin(), unit.end());
}

TEST(SIFormatting, DisplayUnit)
{
    EXPECT_EQ(DisplayUnit(L"m^2"), L"m\u00B2");
    EXPECT_EQ(DisplayUnit(L"m^-1"), L"m\u02C9\u00B9");
    EXPECT_EQ(DisplayUnit(Qyr::Oskel::Units::ElectronPerSquareAngstrom), Qyr::Oskel::Units::ElectronPerSquareAngstromSuperscript);
    // An exponent without a superscript form stays in the caret notation.
    EXPECT_EQ(DisplayUnit(L"m^4"), L"m^4");
}

TEST(SIFormatting, PrefixTables)
{
    const auto& symbols = Internal::PrefixSymbols();
    // ASSERT ends the test here, since the indexing below would read past the end of a shorter
    // table.
    ASSERT_EQ(symbols.size(), 12u);
    EXPECT_EQ(symbols[0], L"f");
    // The symbols run from the smallest prefix to the largest, and the empty one in the middle
    // stands for no prefix.
    EXPECT_EQ(symbols[5], L"");
    EXPECT_EQ(symbols[3], L"\u00B5");
    EXPECT_EQ(symbols[11], L"E");

    const auto& factors = Internal::PrefixFactors();
    // More entries than symbols, because reading accepts more than writing: atto and the three
    // spellings of micro are keys here.
    EXPECT_EQ(factors.size(), 15u);
    for (const wchar_t* micro : {L"\u00B5", L"\u03BC", L"u"})
        EXPECT_DOUBLE_EQ(factors.at(micro), 1e-6);
    EXPECT_DOUBLE_EQ(factors.at(L""), 1.0);
    EXPECT_DOUBLE_EQ(factors.at(L"a"), 1e-18);
    // The letters of ampere and ångström must not be keys, or a unit could be taken for a prefix.
    EXPECT_EQ(factors.count(L"A"), 0u);
    EXPECT_EQ(factors.count(L"\u00C5"), 0u);

    const auto& plain = Internal::UnitsWithoutPrefix();
    // Units in this list get no prefix. The magnification sign x is kept out of it, which is what
    // lets 1500 x read as 2 kx.
    EXPECT_NE(std::find(plain.begin(), plain.end(), L""), plain.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), L"x"), plain.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), L"K"), plain.end());
}

} // namespace

} // namespace SIFormattingTests
