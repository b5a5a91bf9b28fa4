#pragma once
// One vocabulary of physical units. Unit texts use caret notation for powers ("m^2", "rad^-1"),
// a slash for quotients ("A/m^2"), blanks between factors and "1/" for a reciprocal. The display
// form with superscripts is made by the SI formatter; only the two dose constants below hold it.
// Non-ASCII characters are written as code points: the raised minus is U+02C9, micro is U+00B5.

#include <array>
#include <string>
#include <utility>

namespace Qyr::Oskel::Units {

inline const std::wstring NoUnit;
inline const std::wstring Ampere = L"A";
inline const std::wstring AmperePerSquareMeter = L"A/m^2";
inline const std::wstring AmperePerSteradian = L"A/sr";
inline const std::wstring CoulombPerSquareMeter = L"C/m^2";
inline const std::wstring Count = L"Count";
inline const std::wstring CubicMeter = L"m^3";
inline const std::wstring Decibel = L"dB";
inline const std::wstring Degree = L"\u00B0";
inline const std::wstring DegreeCelsius = L"\u00B0C";
inline const std::wstring Electron = L"e";
inline const std::wstring ElectronPerSquareAngstrom = L"e/\u00C5^2";
inline const std::wstring ElectronPerSquareAngstromSuperscript = L"e/\u00C5\u00B2";
inline const std::wstring ElectronPerSquareAngstromPerSecond = ElectronPerSquareAngstromSuperscript + L"/s";
inline const std::wstring ElectronPerSquareNanometer = L"e/nm^2";
inline const std::wstring ElectronPerPixel = L"e/px";
inline const std::wstring ElectronPerPixelPerSecond = L"e/px/s";
inline const std::wstring ElectronVolt = L"eV";
inline const std::wstring Frame = L"frame";
inline const std::wstring Kelvin = L"K";
inline const std::wstring Kilogram = L"kg";
inline const std::wstring KilogramPerKilogram = L"kg/kg";
inline const std::wstring Times = L"x";
inline const std::wstring Meter = L"m";
inline const std::wstring MeterPerSecond = L"m/s";
inline const std::wstring MolePerMole = L"mol/mol";
inline const std::wstring Pascal = L"Pa";
inline const std::wstring Percent = L"%";
inline const std::wstring Pixel = L"px";
inline const std::wstring Radian = L"rad";
inline const std::wstring ReciprocalMeter = L"m^-1";
inline const std::wstring ReciprocalRadian = L"rad^-1";
inline const std::wstring Second = L"s";
inline const std::wstring SquareMeter = L"m^2";
inline const std::wstring Volt = L"V";

// The same units under their international spelling, and the caret form of the dose unit.
inline const std::wstring Metre = L"m";
inline const std::wstring MetrePerSecond = L"m/s";
inline const std::wstring SquareMetre = L"m^2";
inline const std::wstring CubicMetre = L"m^3";
inline const std::wstring ReciprocalMetre = L"m^-1";
inline const std::wstring AmperePerSquareMetre = L"A/m^2";
inline const std::wstring CoulombPerSquareMetre = L"C/m^2";
inline const std::wstring ElectronPerSquareNanometre = L"e/nm^2";
inline const std::wstring ElectronPerSquareAngstromPlain = L"e/\u00C5^2";

// Single characters used to show units.
inline const std::wstring MiddleDot = L"\u00B7";
inline const std::wstring GreekMu = L"\u03BC";        // accepted spelling of micro when reading
inline const std::wstring MicroSign = L"\u00B5";      // micro as written and read
inline const std::wstring Infinity = L"\u221E";
inline const std::wstring SuperscriptMinus = L"\u02C9"; // raised minus of negative display exponents
inline const std::wstring SuperscriptOne = L"\u00B9";
inline const std::wstring SuperscriptTwo = L"\u00B2";
inline const std::wstring SuperscriptThree = L"\u00B3";

// The physical quantity of the common units. A list, not a map: two units share "Angle" and two
// share "Temperature".
inline const std::array<std::pair<std::wstring, std::wstring>, 13> UnitQuantities{{
    {Meter, L"Distance"},
    {ReciprocalMeter, L"Spatial frequency"},
    {Radian, L"Angle"},
    {Degree, L"Angle"},
    {ReciprocalRadian, L"Angular frequency"},
    {Count, L"Intensity"},
    {MolePerMole, L"Atomic fraction"},
    {KilogramPerKilogram, L"Weight fraction"},
    {Kelvin, L"Temperature"},
    {DegreeCelsius, L"Temperature"},
    {Pixel, L"Position"},
    {ElectronVolt, L"Energy"},
    {Times, L"Magnification"},
}};

} // namespace Qyr::Oskel::Units
