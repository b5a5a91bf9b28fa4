// The unit vocabulary: binding code points and the quantity table.

#include "Units/Units.h"

#include <gtest/gtest.h>

namespace UnitsTests {

using namespace Qyr::Oskel;

// Pins the unit strings by code point and looks up quantities in the unit table, so that a
// look-alike character or a moved entry fails here.
TEST(Units, DoseRateIsTheSuperscriptDosePerSecond)
{
    EXPECT_EQ(Units::ElectronPerSquareAngstromPerSecond, (std::wstring{L'e', L'/', 0x00C5, 0x00B2, L'/', L's'}));
    EXPECT_NE(Units::ElectronPerSquareAngstrom, Units::ElectronPerSquareAngstromSuperscript);
}

TEST(Units, CharactersUseTheirBindingCodePoints)
{
    // Written as numbers, so the check does not depend on the encoding of the source. The micro
    // sign and the Greek mu look alike but differ.
    EXPECT_EQ(Units::SuperscriptMinus, std::wstring(1, wchar_t(0x02C9)));
    EXPECT_EQ(Units::MicroSign, std::wstring(1, wchar_t(0x00B5)));
    EXPECT_EQ(Units::GreekMu, std::wstring(1, wchar_t(0x03BC)));
    EXPECT_EQ(Units::Infinity, std::wstring(1, wchar_t(0x221E)));
    EXPECT_EQ(Units::Degree, std::wstring(1, wchar_t(0x00B0)));
}

TEST(Units, QuantityTableSharesAngleAndTemperature)
{
    // An unknown unit gives an empty string, which then fails the comparison.
    const auto quantity = [](const std::wstring& unit) {
        for (const auto& [u, q] : Units::UnitQuantities)
            if (u == unit)
                return q;
        return std::wstring();
    };
    EXPECT_EQ(quantity(L"rad"), L"Angle");
    EXPECT_EQ(quantity(L"\u00B0"), L"Angle");
    EXPECT_EQ(quantity(L"K"), L"Temperature");
    EXPECT_EQ(quantity(L"\u00B0C"), L"Temperature");
    EXPECT_EQ(quantity(L"x"), L"Magnification");
    // The order of the table counts: the metre has to stay first.
    EXPECT_EQ(Units::UnitQuantities.front().first, L"m");
}

} // namespace UnitsTests
