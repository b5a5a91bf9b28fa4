#include "EdsSpectrumInfo.h"

#include "ComErrors/HResultException.h"
#include "MetadataLib/MetadataLib.h"
#include "SpectroscopyTables.h"

#include <atlbase.h>
#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <cwctype>
#include <optional>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

namespace EdsSpectrumInfoDetail {

using Qyr::ThrowIfFailed;

// The value of an optional-value object, or the default when it holds none (or is missing).
template <class Optional, class T>
T ReadOptionalValue(Optional* optional, T fallback)
{
    if (!optional)
        return fallback;
    VARIANT_BOOL present = VARIANT_FALSE;
    ThrowIfFailed(optional->get_HasValue(&present));
    if (!present)
        return fallback;
    T value{};
    ThrowIfFailed(optional->get_Value(&value));
    return value;
}

template <class Getter>
double OptionalDouble(Getter getter, double fallback)
{
    ATL::CComPtr<QyrComTypesLib::IOptionalFloat> value;
    ThrowIfFailed(getter(&value));
    return ReadOptionalValue(value.p, fallback);
}

template <class Getter>
std::optional<double> MaybeDouble(Getter getter)
{
    ATL::CComPtr<QyrComTypesLib::IOptionalFloat> value;
    ThrowIfFailed(getter(&value));
    if (!value)
        return std::nullopt;
    VARIANT_BOOL present = VARIANT_FALSE;
    ThrowIfFailed(value->get_HasValue(&present));
    if (!present)
        return std::nullopt;
    double result = 0;
    ThrowIfFailed(value->get_Value(&result));
    return result;
}

template <class Getter>
std::wstring OptionalText(Getter getter)
{
    ATL::CComPtr<QyrComTypesLib::IOptionalString> value;
    ThrowIfFailed(getter(&value));
    if (!value)
        return {};
    VARIANT_BOOL present = VARIANT_FALSE;
    ThrowIfFailed(value->get_HasValue(&present));
    if (!present)
        return {};
    ATL::CComBSTR text;
    ThrowIfFailed(value->get_Value(&text));
    return text ? std::wstring(text, text.Length()) : std::wstring();
}

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(text[i])) != std::towlower(static_cast<wint_t>(prefix[i])))
            return false;
    }
    return true;
}

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

// A custom property's value, or none when the metadata has no property of that name.
std::optional<ATL::CComVariant> Property(::MetadataLib::ICustomProperties* properties, const std::wstring& key)
{
    if (!properties)
        return std::nullopt;
    ATL::CComVariant value;
    ATL::CComBSTR name(static_cast<int>(key.size()), key.data());
    const HRESULT hr = properties->Lookup(name, &value);
    if (hr == DISP_E_MEMBERNOTFOUND)
        return std::nullopt;
    ThrowIfFailed(hr);
    return value;
}

// The property as a double when it converts to one.
std::optional<double> PropertyDouble(::MetadataLib::ICustomProperties* properties, const std::wstring& key)
{
    auto value = Property(properties, key);
    if (!value || FAILED(value->ChangeType(VT_R8)))
        return std::nullopt;
    return value->dblVal;
}

struct ModelGeometry {
    const wchar_t* prefix;
    int modelCode;
    int windowKind;
    double width, height, radius;
    double distance;   // 0: the template's
};

// The first prefix that matches, ignoring case.
const ModelGeometry g_modelGeometry[] = {
    {L"ArdelG1", 0, 0, 0.00588, 0.00588, 0.00294, 0.0},
    {L"ArdelG2", 1, 0, 0.00588, 0.00588, 0.00294, 0.0},
    {L"Bivet", 0, 0, 0.01519, 0.00759, 0.003795, 0.00702},
    {L"Lonar100", 0, 0, 0.01519, 0.00759, 0.003795, 0.00702},
    {L"Peakor", 1, 0, 0.014, 0.00815, 0.0025, 0.01033},
    {L"Lonar30", 0, 3, 0.00558, 0.00558, 0.00279, 0.0},
};

} // namespace EdsSpectrumInfoDetail

std::wstring MakeDetectorPropertyKey(const std::wstring& detector, const std::wstring& property)
{
    return L"Detectors[" + detector + L"]." + property;
}

std::wstring GetDetectorModel(::MetadataLib::IMetadata* metadata, ::MetadataLib::IDetector* detector)
{
    using namespace EdsSpectrumInfoDetail;
    ATL::CComBSTR nameText;
    ThrowIfFailed(detector->get_DetectorName(&nameText));
    const std::wstring name = nameText ? std::wstring(nameText, nameText.Length()) : std::wstring();
    ATL::CComPtr<::MetadataLib::ICustomProperties> properties;
    ThrowIfFailed(metadata->get_CustomProperties(&properties));
    const auto id = Property(properties, MakeDetectorPropertyKey(name, L"DetectorConfigID"));
    if (id && id->vt == VT_BSTR && id->bstrVal) {
        const auto model = g_edsDetectorModels.find(std::wstring(id->bstrVal, SysStringLen(id->bstrVal)));
        if (model != g_edsDetectorModels.end())
            return model->second;
    }
    return name;
}

EdsSpectrumInfoBuilder::EdsSpectrumInfoBuilder(int channels) : channelCount(channels)
{
    info.acquisition.edx.Engage() = Imaging::Spectrum::EdxSpectrumAcquisitionInfo();
}

Imaging::Spectrum::spectrum_info GetEdsSpectrumInfo(::MetadataLib::IMetadata* metadata, int channelCount)
{
    if (!metadata)
        Qyr::ThrowIfFailed(E_POINTER);
    EdsSpectrumInfoBuilder builder(channelCount);
    ReadEdsAcquisition(builder, metadata);
    return builder.info;
}

void ReadEdsAcquisition(EdsSpectrumInfoBuilder& builder, ::MetadataLib::IMetadata* metadata)
{
    using namespace EdsSpectrumInfoDetail;
    if (!metadata)
        ThrowIfFailed(E_POINTER);
    auto& info = builder.info;
    auto& acquisition = info.acquisition;
    ATL::CComPtr<::MetadataLib::IOptics> optics;
    ATL::CComPtr<::MetadataLib::IStage> stage;
    ATL::CComPtr<::MetadataLib::IBinaryResult> binaryResult;
    ThrowIfFailed(metadata->get_Optics(&optics));
    ThrowIfFailed(metadata->get_Stage(&stage));
    ThrowIfFailed(metadata->get_BinaryResult(&binaryResult));

    acquisition.high_tension = OptionalDouble([&](auto** v) { return optics->get_AccelerationVoltage(v); }, 0.0);
    acquisition.emission_current = OptionalDouble([&](auto** v) { return optics->get_LastMeasuredScreenCurrent(v); }, 0.0);
    const std::wstring result = OptionalText([&](auto** v) { return binaryResult->get_Detector(v); });
    if (StartsWithIgnoringCase(result, L"Peakor"))
        acquisition.sample_holder = Imaging::Spectrum::SampleHolder::Peakor;
    else if (EqualsIgnoringCase(OptionalText([&](auto** v) { return stage->get_HolderType(v); }), L"QYR Double Tilt"))
        acquisition.sample_holder = Imaging::Spectrum::SampleHolder::DoubleTilt;

    ReadEdsDetectorConfiguration(builder, metadata, false);
    info.stop_energy = static_cast<double>(builder.channelCount) * info.dispersion + info.offset;
}

void ReadEdsDetectorConfiguration(EdsSpectrumInfoBuilder& builder, ::MetadataLib::IMetadata* metadata, bool reset)
{
    using namespace EdsSpectrumInfoDetail;
    if (!metadata)
        ThrowIfFailed(E_POINTER);
    auto& info = builder.info;
    auto& acquisition = info.acquisition;
    auto& edx = *acquisition.edx;

    ATL::CComPtr<::MetadataLib::IStage> stage;
    ATL::CComPtr<::MetadataLib::IBinaryResult> binaryResult;
    ATL::CComPtr<::MetadataLib::IInstrument> instrument;
    ATL::CComPtr<::MetadataLib::IDetectors> detectors;
    ATL::CComPtr<::MetadataLib::ICustomProperties> properties;
    ThrowIfFailed(metadata->get_Stage(&stage));
    ThrowIfFailed(metadata->get_BinaryResult(&binaryResult));
    ThrowIfFailed(metadata->get_Instrument(&instrument));
    ThrowIfFailed(metadata->get_Detectors(&detectors));
    ThrowIfFailed(metadata->get_CustomProperties(&properties));
    const std::wstring result = OptionalText([&](auto** v) { return binaryResult->get_Detector(v); });

    // The detector configuration.
    LONG count = 0;
    ThrowIfFailed(detectors->get_Count(&count));
    builder.detectorCount = static_cast<int>(count);
    builder.takingPart = 0;
    const bool combined = StartsWithIgnoringCase(result, L"ArdelG2") || StartsWithIgnoringCase(result, L"Peakor");
    std::vector<ATL::CComPtr<::MetadataLib::IDetector>> items;
    std::vector<std::wstring> names;
    bool matched = false;
    for (LONG i = 0; i < count; ++i) {
        ATL::CComPtr<::MetadataLib::IDetector> item;
        ThrowIfFailed(detectors->get_Item(i, &item));
        ATL::CComBSTR name;
        if (item)
            ThrowIfFailed(item->get_DetectorName(&name));
        names.push_back(name ? std::wstring(name, name.Length()) : std::wstring());
        matched = matched || (item && names.back() == result);
        items.push_back(item);
    }
    acquisition.alpha_tilt = OptionalDouble([&](auto** v) { return stage->get_TiltAlpha(v); }, 0.0);
    acquisition.beta_tilt = OptionalDouble([&](auto** v) { return stage->get_TiltBeta(v); }, 0.0);
    edx.detectors.clear();

    Imaging::Spectrum::EdxSpectrumAcquisitionInfo::DetectorLocation templateLocation;
    const std::wstring model = OptionalText([&](auto** v) { return instrument->get_InstrumentModel(v); });
    if (model == L"Colosk")
        templateLocation.distance = 0.01242;
    else if (StartsWithIgnoringCase(model, L"Pyrrin") || StartsWithIgnoringCase(model, L"Morvath"))
        templateLocation.distance = 0.01046;

    const double realTimeBefore = edx.real_time;
    int& takingPart = builder.takingPart;
    std::uint64_t inputSum = 0, outputSum = 0;
    double noiseSum = 0, realTimes = 0, liveTimes = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (!item)
            continue;
        const std::wstring& name = names[i];
        ATL::CComPtr<QyrComTypesLib::IOptionalBool> enabled;
        ThrowIfFailed(item->get_Enabled(&enabled));
        bool selected = ReadOptionalValue(enabled.p, VARIANT_BOOL(VARIANT_FALSE)) != VARIANT_FALSE;
        if (const auto flag = Property(properties, MakeDetectorPropertyKey(name, L"Selected")))
            selected = selected && flag->vt == VT_BOOL && flag->boolVal != VARIANT_FALSE;

        ATL::CComPtr<::MetadataLib::IAnalyticalDetector> analytical;
        if (FAILED(item->QueryInterface(__uuidof(::MetadataLib::IAnalyticalDetector), reinterpret_cast<void**>(&analytical))) ||
            !analytical)
            continue;
        if (matched && name != result)
            continue;
        info.dispersion = OptionalDouble([&](auto** v) { return analytical->get_Dispersion(v); }, 0.0);
        info.offset = OptionalDouble([&](auto** v) { return analytical->get_OffsetEnergy(v); }, 0.0);
        const std::wstring detectorModel = GetDetectorModel(metadata, item);

        if (selected) {
            edx.detectors.push_back(templateLocation);
            auto& location = edx.detectors.back();
            ++takingPart;
            const auto distance = PropertyDouble(properties, MakeDetectorPropertyKey(name, L"DistanceToSample"));
            if (distance)
                location.distance = *distance * 0.001;
            for (const auto& geometry : g_modelGeometry) {
                if (!StartsWithIgnoringCase(detectorModel, geometry.prefix))
                    continue;
                edx.detector_preset = static_cast<Imaging::Spectrum::EdxDetectorPreset::type>(geometry.windowKind);
                edx.detector_size = {geometry.width, geometry.height};
                edx.detector_radius = geometry.radius;
                if (!distance && geometry.distance > 0)
                    location.distance = geometry.distance;
                break;
            }
            location.azimuth = OptionalDouble([&](auto** v) { return analytical->get_AzimuthAngle(v); }, 0.0);
            location.elevation = OptionalDouble([&](auto** v) { return analytical->get_ElevationAngle(v); }, 0.0);
            if (const auto tilt = PropertyDouble(properties, MakeDetectorPropertyKey(name, L"IncidentAngle")))
                location.tilt = *tilt;
            location.solid_angle = OptionalDouble([&](auto** v) { return analytical->get_CollectionAngle(v); }, 0.0);
        }
        if (const auto shaping = MaybeDouble([&](auto** v) { return analytical->get_PulseProcessTime(v); }))
            edx.shaping_time = *shaping;

        if (selected) {
            const double t = OptionalDouble([&](auto** v) { return analytical->get_RealTime(v); }, 0.0);
            const double l = OptionalDouble([&](auto** v) { return analytical->get_LiveTime(v); }, 0.0);
            const double inRate = OptionalDouble([&](auto** v) { return analytical->get_InputCountRate(v); }, 0.0);
            const double outRate = OptionalDouble([&](auto** v) { return analytical->get_OutputCountRate(v); }, 0.0);
            const double noise = OptionalDouble([&](auto** v) { return analytical->get_ElectronicsNoise(v); }, edx.electronic_noise);
            const double y = reset ? t : t - realTimeBefore;
            const auto counts = [&](double rate) -> std::uint64_t {
                return y > 0 && rate > 0 ? static_cast<std::uint64_t>(y * rate) : 0;
            };
            const std::uint64_t in = counts(inRate), out = counts(outRate);
            if (combined) {
                inputSum += in;
                outputSum += out;
                if (noise > 0)
                    noiseSum += noise * noise * static_cast<double>(out);
            } else {
                inputSum = in;
                outputSum = out;
                if (noise > 0)
                    noiseSum += noise * noise;
            }
            realTimes += t;
            liveTimes += l;
        }
    }

    if (noiseSum > 0) {
        if (combined && outputSum > 0)
            edx.electronic_noise = std::sqrt(noiseSum / static_cast<double>(outputSum));
        else if (!combined && takingPart > 0)
            edx.electronic_noise = std::sqrt(noiseSum / takingPart);
    }
    if (reset) {
        edx.input_counts = static_cast<std::int64_t>(inputSum);
        edx.output_counts = static_cast<std::int64_t>(outputSum);
    } else {
        edx.input_counts += static_cast<std::int64_t>(inputSum);
        edx.output_counts += static_cast<std::int64_t>(outputSum);
    }
    edx.real_time = takingPart > 0 ? realTimes / takingPart : 0.0;
    if (combined)
        edx.live_time = edx.input_counts > 0
                            ? edx.real_time * static_cast<double>(std::min(edx.output_counts, edx.input_counts)) /
                                  static_cast<double>(edx.input_counts)
                            : edx.real_time;
    else
        edx.live_time = takingPart > 0 ? liveTimes / takingPart : 0.0;
}

} // namespace Qyr::Oskel::DataProcessing
