#pragma once
// The plug-in's constant tables, built while the library loads and only read afterwards: the
// objective lens's built-in aberration coefficients, the value tables of the enumeration
// conversions, the names of the registry roots, and small constants of the simulator.

#include "Kelvo/Enumerations.h"

#include <winreg.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Qyr::Tem::Kelvo {

// Spherical (Cs) and chromatic (Cc) aberration coefficients, in metres.
struct LensCoefficients {
    double Cs = 0;
    double Cc = 0;
    friend bool operator==(const LensCoefficients&, const LensCoefficients&) = default;
};

// High-tension class (V) -> lens type -> high tension (V) -> coefficients, each ordered.
using LensCoefficientTable = std::map<std::int32_t, std::map<LensType, std::map<std::int32_t, LensCoefficients>>>;

extern const LensCoefficientTable ColoskMode0LensCoefficients;
extern const LensCoefficientTable ColoskMode1LensCoefficients;
extern const LensCoefficientTable MorvathMode0LensCoefficients;
extern const LensCoefficientTable MorvathMode1LensCoefficients;

// The table of a product family (Colosk, Morvath) in a column operating mode (0 or 1); null for
// any other pair.
const LensCoefficientTable* SelectLensCoefficientTable(ProductFamily family, std::int32_t columnOperatingMode);

// The coefficients of `lensType` in the class `highTensionClass` at `highTension` volts: linear
// between the last point at or below it and the next; an end point unchanged outside the points.
// Empty when the class or the lens type has no entry.
std::optional<LensCoefficients> LookUpLensCoefficients(const LensCoefficientTable& table, std::int32_t highTensionClass,
                                                       LensType lensType, std::int32_t highTension);

// Value tables of the enumeration conversions (server number -> plug-in number, or the other way
// for StigmatorTypeTable); read through Convert.
using ValueTable = std::map<std::int32_t, std::int32_t>;
extern const ValueTable DetectorInsertionStateTable;    // identity on 0..4
extern const ValueTable ImageFileFormatTable;           // identity on 0..3, both directions
extern const ValueTable DoseFractionsDataFormatTable;   // identity on 0..2, both directions
extern const ValueTable CameraRecordingTaskStateTable;  // identity on 0..2
extern const ValueTable TaskStateTable;                 // identity on 0..2
extern const ValueTable StigmatorTypeTable;             // plug-in stigmator type -> server index (no 6, 7)

// The predefined registry roots by name (exact, case-sensitive).
extern const std::map<std::wstring, HKEY> RegistryRootNames;

// Centre of the monochromator's screen-current test model (x, y).
extern const std::array<float, 2> MonoScreenCurrentCentre;

} // namespace Qyr::Tem::Kelvo
