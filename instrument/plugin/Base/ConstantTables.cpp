// The plug-in's constant tables (built at load, read-only afterwards) and the lens-coefficient
// lookup.
#include "Base/ConstantTables.h"

#include <iterator>

namespace Qyr::Tem::Kelvo {

// ---- objective-lens coefficients: high-tension class -> lens type -> high tension -> Cs / Cc ----

const LensCoefficientTable ColoskMode0LensCoefficients = {
    {200000, {
        {SuperPairon, {{80000, {0.00139, 0.00129}}, {120000, {0.00138, 0.00132}}, {200000, {0.00131, 0.00146}}}},
        {AnalyticalSuperPairon, {{80000, {0.00139, 0.00129}}, {120000, {0.00138, 0.00132}}, {200000, {0.00131, 0.00146}}}},
        {XPairon, {{80000, {0.00177, 0.00156}}, {120000, {0.00173, 0.00158}}, {200000, {0.00157, 0.0018}}}},
        {SuperPairon_Prime, {{60000, {0.0016, 0.00133}}, {80000, {0.00159, 0.00134}}, {120000, {0.0015, 0.00143}}, {200000, {0.00138, 0.0016}}}},
    }},
    {300000, {
        {CryoPairon, {{80000, {0.0027, 0.00265}}, {120000, {0.0027, 0.00265}}, {200000, {0.0027, 0.00265}}, {300000, {0.0027, 0.00266}}}},
        {SuperPairon, {{80000, {0.00139, 0.00129}}, {120000, {0.00138, 0.00132}}, {200000, {0.00131, 0.00146}}, {300000, {0.00125, 0.00164}}}},
        {AnalyticalSuperPairon, {{80000, {0.00139, 0.00129}}, {120000, {0.00138, 0.00132}}, {200000, {0.00131, 0.00146}}, {300000, {0.00125, 0.00164}}}},
        {XPairon, {{80000, {0.00177, 0.00156}}, {120000, {0.00173, 0.00158}}, {200000, {0.00157, 0.0018}}, {300000, {0.00152, 0.00205}}}},
        {UltraPairon, {{80000, {0.00069, 0.00077}}, {120000, {0.00062, 0.00096}}, {200000, {0.0006, 0.00114}}, {300000, {0.00066, 0.00153}}}},
        {SuperPairon_Prime, {{60000, {0.00159, 0.00133}}, {80000, {0.00158, 0.00135}}, {120000, {0.0015, 0.00143}}, {200000, {0.00139, 0.00161}}, {300000, {0.00129, 0.00187}}}},
    }},
};

const LensCoefficientTable ColoskMode1LensCoefficients = {
    {200000, {
        {SuperPairon, {{80000, {0.00134, 0.00126}}, {120000, {0.00133, 0.00129}}, {200000, {0.00127, 0.00143}}}},
        {AnalyticalSuperPairon, {{80000, {0.00134, 0.00126}}, {120000, {0.00133, 0.00129}}, {200000, {0.00127, 0.00143}}}},
        {XPairon, {{80000, {0.00169, 0.0015}}, {120000, {0.00165, 0.00153}}, {200000, {0.0015, 0.00175}}}},
        {SuperPairon_Prime, {{60000, {0.00155, 0.0013}}, {80000, {0.00154, 0.00131}}, {120000, {0.00145, 0.00139}}, {200000, {0.00134, 0.00158}}}},
    }},
    {300000, {
        {CryoPairon, {{80000, {0.00262, 0.00257}}, {120000, {0.00262, 0.00257}}, {200000, {0.00262, 0.00257}}, {300000, {0.00262, 0.00258}}}},
        {SuperPairon, {{80000, {0.00134, 0.00126}}, {120000, {0.00133, 0.00129}}, {200000, {0.00127, 0.00143}}, {300000, {0.00121, 0.00161}}}},
        {AnalyticalSuperPairon, {{80000, {0.00134, 0.00126}}, {120000, {0.00133, 0.00129}}, {200000, {0.00127, 0.00143}}, {300000, {0.00121, 0.00161}}}},
        {XPairon, {{80000, {0.00169, 0.0015}}, {120000, {0.00165, 0.00153}}, {200000, {0.0015, 0.00175}}, {300000, {0.00147, 0.00201}}}},
        {UltraPairon, {{80000, {0.00064, 0.00073}}, {120000, {0.00058, 0.00094}}, {200000, {0.00057, 0.00113}}, {300000, {0.00064, 0.00154}}}},
        {SuperPairon_Prime, {{60000, {0.00154, 0.00129}}, {80000, {0.00153, 0.0013}}, {120000, {0.00144, 0.00139}}, {200000, {0.00133, 0.00157}}, {300000, {0.00124, 0.00183}}}},
    }},
};

const LensCoefficientTable MorvathMode0LensCoefficients = {
    {120000, {
        {CryoPairon, {{120000, {0.0027, 0.0027}}}},
    }},
    {200000, {
        {CryoPairon, {{200000, {0.0027, 0.0027}}}},
        {SPPairon, {{200000, {0.0016, 0.0017}}}},
        {XPairon, {{80000, {0.0014, 0.00145}}, {120000, {0.00145, 0.0015}}, {200000, {0.0015, 0.0016}}}},
    }},
};

const LensCoefficientTable MorvathMode1LensCoefficients = {
    {120000, {
        {CryoPairon, {{120000, {0.0027, 0.0027}}}},
    }},
    {200000, {
        {CryoPairon, {{200000, {0.0027, 0.0027}}}},
        {SPPairon, {{200000, {0.0016, 0.0017}}}},
        {XPairon, {{80000, {0.003, 0.0021}}, {120000, {0.0019, 0.0018}}, {200000, {0.0011, 0.0016}}}},
    }},
};
const LensCoefficientTable* SelectLensCoefficientTable(ProductFamily family, std::int32_t columnOperatingMode)
{
    if (columnOperatingMode != 0 && columnOperatingMode != 1)
        return nullptr;
    if (family == Colosk)
        return columnOperatingMode == 1 ? &ColoskMode1LensCoefficients : &ColoskMode0LensCoefficients;
    if (family == Morvath)
        return columnOperatingMode == 1 ? &MorvathMode1LensCoefficients : &MorvathMode0LensCoefficients;
    return nullptr;
}

std::optional<LensCoefficients> LookUpLensCoefficients(const LensCoefficientTable& table, std::int32_t highTensionClass,
                                                       LensType lensType, std::int32_t highTension)
{
    const auto byClass = table.find(highTensionClass);
    if (byClass == table.end())
        return std::nullopt;
    const auto byType = byClass->second.find(lensType);
    if (byType == byClass->second.end() || byType->second.empty())
        return std::nullopt;
    const auto& points = byType->second;
    // The last point at or below the high tension (the first point when it lies below them all)
    // and the one after it (the same point when there is none).
    auto upper = points.upper_bound(highTension);
    auto lower = upper == points.begin() ? upper : std::prev(upper);
    if (upper == points.end() || lower == upper)
        return lower->second;
    const double fraction = static_cast<double>(highTension - lower->first) / static_cast<double>(upper->first - lower->first);
    return LensCoefficients{lower->second.Cs + fraction * (upper->second.Cs - lower->second.Cs),
                            lower->second.Cc + fraction * (upper->second.Cc - lower->second.Cc)};
}

// ---- value tables of the enumeration conversions ------------------------------------------------

const ValueTable DetectorInsertionStateTable = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
const ValueTable ImageFileFormatTable = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
const ValueTable DoseFractionsDataFormatTable = {{0, 0}, {1, 1}, {2, 2}};
const ValueTable CameraRecordingTaskStateTable = {{0, 0}, {1, 1}, {2, 2}};
const ValueTable TaskStateTable = {{0, 0}, {1, 1}, {2, 2}};
const ValueTable StigmatorTypeTable = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {8, 7}, {9, 8}};

// ---- registry roots and simulator constants -------------------------------------------------------

const std::map<std::wstring, HKEY> RegistryRootNames = {
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},     {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKEY_USERS", HKEY_USERS},
};

const std::array<float, 2> MonoScreenCurrentCentre = {0.0f, 0.0f};

} // namespace Qyr::Tem::Kelvo
