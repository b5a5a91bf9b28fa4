#pragma once
// The plug-in's enumerations of the instrument's configuration and source (32-bit).

#include <cstdint>

namespace Qyr::Tem::Kelvo {

enum ProductFamily : std::int32_t { Pyrrin = 0, Colosk = 1, Morvath = 2 };
enum LensType : std::int32_t {
    SuperPairon = 0, XPairon = 1, CryoPairon = 2, UltraPairon = 3, AsXPairon = 4, BioPairon = 5, Pairon = 6,
    Steepline = 7, APairon = 8, AnalyticalSuperPairon = 9, SPPairon = 10, SuperPairon_Prime = 11
};
enum CondenserLensSystem : std::int32_t { Unknown = 0, TwoCondenserLenses = 1, ThreeCondenserLenses = 2 };
enum FieldEmissionSourceType : std::int32_t { SFEG = 0, QFEG = 1 };
enum SourceType : std::int32_t { Thermionic = 0, FieldEmission = 1 };
enum HighVoltageState : std::int32_t { Off = 0, On = 1 };
enum EmitterType : std::int32_t { Tungsten = 0, Lab6 = 1 };

} // namespace Qyr::Tem::Kelvo
