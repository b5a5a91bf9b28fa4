#pragma once
// The key paths of custom properties: names of entries in a metadata record's CustomProperties
// (or the COM object's custom-property collection). A key is only a name, compared exactly;
// detector-scoped keys are composed as "Detectors[" + detector name + "]." + property. Each source
// file that includes this header holds its own copy of the constants.

#include "Metadata/Metadata.h"

#include <array>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace Qyr::Oskel::MetadataKeys {

const std::wstring g_integratedFrameCountKey = L"IntegratedFrameCount";
const std::wstring g_detectorRotationKey = L"DetectorRotation";
const std::wstring g_calibratedOffsetKey = L"Spectrum.Calibrated.Offset";
const std::wstring g_calibratedDispersionKey = L"Spectrum.Calibrated.Dispersion";
const std::wstring g_calibratedElectronicsNoiseKey = L"Spectrum.Calibrated.Electronics.Noise";
const std::wstring g_spectrumOffsetKey = L"Lumivo.Spectrum.Offset";
const std::wstring g_spectrumDispersionKey = L"Lumivo.Spectrum.Dispersion";
const std::wstring g_spectrumStopEnergyKey = L"Lumivo.Spectrum.StopEnergy";
const std::wstring g_integrationShapeAreaKey = L"Lumivo.IntegrationShape.Area";
const std::wstring g_plotLabelKey = L"Lumivo.Plot.Label";
const std::wstring g_focusSeriesKey = L"Lumivo.Optics.FocusSeries";
const std::array<std::wstring, 5> g_virtualDetectorAnnularKeys{
    L"VirtualDetector.ShapeType", L"VirtualDetector.Annular.x", L"VirtualDetector.Annular.y",
    L"VirtualDetector.Annular.innerRadius", L"VirtualDetector.Annular.outerRadius"};

// Property names of the detector-scoped keys.
const std::wstring g_selectedProperty = L"Selected";
const std::wstring g_spectrumBeginEnergyProperty = L"SpectrumBeginEnergy";
const std::wstring g_detectorConfigIdProperty = L"DetectorConfigID";

// "Detectors[" + detector + "]." + property, nothing escaped.
inline std::wstring DetectorKey(const std::wstring& detector, const std::wstring& property)
{
    return L"Detectors[" + detector + L"]." + property;
}

// The value converted to T as by static_cast (a flag gives 0 or 1, a number as a flag is
// non-zero). Text cannot be converted: std::runtime_error.
template <typename T>
T VariantGet(const MetadataLib::CustomPropertyValue& value)
{
    return std::visit(
        [](const auto& held) -> T {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::wstring>) {
                throw std::runtime_error("Unsupported custom property value for VariantGet.");
            } else if constexpr (std::is_same_v<Held, MetadataLib::Long32> || std::is_same_v<Held, MetadataLib::ULong32>) {
                return static_cast<T>(held.Value);
            } else {
                return static_cast<T>(held);
            }
        },
        value);
}

} // namespace Qyr::Oskel::MetadataKeys
