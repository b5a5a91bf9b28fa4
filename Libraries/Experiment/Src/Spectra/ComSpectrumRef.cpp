#include "Spectra/ComSpectrumRef.h"

#include "ComErrors/HResultException.h"
#include "chromaline/Chromaline.h"

#include <oleauto.h>

#include <vector>

namespace Qyr::Oskel::DataModel {

namespace ComSpectrumRefDetail {

// The elements of a one-dimensional VT_R8 array (none for a null one); the array is destroyed.
std::vector<double> TakeDoubles(SAFEARRAY* array)
{
    std::vector<double> values;
    if (!array)
        return values;
    LONG lower = 0, upper = -1;
    HRESULT hr = ::SafeArrayGetLBound(array, 1, &lower);
    if (SUCCEEDED(hr))
        hr = ::SafeArrayGetUBound(array, 1, &upper);
    if (SUCCEEDED(hr)) {
        for (LONG i = lower; i <= upper && SUCCEEDED(hr); ++i) {
            double value = 0;
            hr = ::SafeArrayGetElement(array, &i, &value);
            values.push_back(value);
        }
    }
    ::SafeArrayDestroy(array);
    Qyr::ThrowIfFailed(hr);
    return values;
}

template <class Getter>
std::vector<double> ReadDoubles(Getter getter)
{
    SAFEARRAY* array = nullptr;
    Qyr::ThrowIfFailed(getter(&array));
    return TakeDoubles(array);
}

} // namespace ComSpectrumRefDetail

} // namespace Qyr::Oskel::DataModel

namespace Qyr::Imaging::Brix {

Spectrum::SpectrumAcquisitionInfo ConvertAcquisitionInfo(Chromaline::ISpectrumAcquisitionInfo* info)
{
    namespace S = Spectrum;
    S::SpectrumAcquisitionInfo out;
    if (!info)
        return out;
    Qyr::ThrowIfFailed(info->get_HighTension(&out.high_tension));
    Qyr::ThrowIfFailed(info->get_EmissionCurrent(&out.emission_current));
    Qyr::ThrowIfFailed(info->get_Thickness(&out.thickness));
    Qyr::ThrowIfFailed(info->get_Density(&out.density));
    Qyr::ThrowIfFailed(info->get_AlphaTilt(&out.alpha_tilt));
    Qyr::ThrowIfFailed(info->get_BetaTilt(&out.beta_tilt));
    Chromaline::SampleHolder holder = Chromaline::SampleHolder_Unspecified;
    Qyr::ThrowIfFailed(info->get_SampleHolder(&holder));
    out.sample_holder = Qyr::enum_cast<S::SampleHolder::type>(holder);

    ATL::CComPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx;
    if (SUCCEEDED(info->QueryInterface(__uuidof(Chromaline::IEdxSpectrumAcquisitionInfo), reinterpret_cast<void**>(&edx))) && edx) {
        auto& part = out.edx.Engage();
        part = S::EdxSpectrumAcquisitionInfo();
        LONGLONG counts = 0;
        Qyr::ThrowIfFailed(edx->get_InputCounts(&counts));
        part.input_counts = counts;
        Qyr::ThrowIfFailed(edx->get_OutputCounts(&counts));
        part.output_counts = counts;
        Qyr::ThrowIfFailed(edx->get_ShapingTime(&part.shaping_time));
        Qyr::ThrowIfFailed(edx->get_PulsePairResolutionTime(&part.pulse_pair_resolution_time));
        Qyr::ThrowIfFailed(edx->get_RealTime(&part.real_time));
        Qyr::ThrowIfFailed(edx->get_LiveTime(&part.live_time));
        using Qyr::Oskel::DataModel::ComSpectrumRefDetail::ReadDoubles;
        const auto azimuths = ReadDoubles([&](SAFEARRAY** a) { return edx->get_Azimuths(a); });
        const auto elevations = ReadDoubles([&](SAFEARRAY** a) { return edx->get_Elevations(a); });
        const auto tilts = ReadDoubles([&](SAFEARRAY** a) { return edx->get_Tilts(a); });
        const auto solidAngles = ReadDoubles([&](SAFEARRAY** a) { return edx->get_SolidAngles(a); });
        // One head per azimuth; a shorter list of another value leaves that value 0.
        const auto at = [](const std::vector<double>& values, std::size_t i) { return i < values.size() ? values[i] : 0.0; };
        part.detectors.assign(azimuths.size(), {});
        for (std::size_t i = 0; i < azimuths.size(); ++i) {
            double distance = 0;
            Qyr::ThrowIfFailed(edx->get_Distance(&distance));
            part.detectors[i] = {at(elevations, i), azimuths[i], at(tilts, i), distance, at(solidAngles, i)};
        }
        Chromaline::SpectrumEdxDetectorPreset preset = Chromaline::SpectrumEdxDetectorPreset_Windowless;
        Qyr::ThrowIfFailed(edx->get_DetectorPreset(&preset));
        part.detector_preset = Qyr::enum_cast<S::EdxDetectorPreset::type>(preset);
        ATL::CComPtr<QyrComTypesLib::ISize2DFloat> size;
        Qyr::ThrowIfFailed(edx->get_DetectorSize(&size));
        if (!size)
            Qyr::ThrowIfFailed(E_POINTER);
        Qyr::ThrowIfFailed(size->get_Width(&part.detector_size.width));
        Qyr::ThrowIfFailed(size->get_Height(&part.detector_size.height));
        Qyr::ThrowIfFailed(edx->get_DetectorRadius(&part.detector_radius));
        Qyr::ThrowIfFailed(edx->get_ElectronicNoise(&part.electronic_noise));
    }

    ATL::CComPtr<Chromaline::IEelsSpectrumAcquisitionInfo> eels;
    if (SUCCEEDED(info->QueryInterface(__uuidof(Chromaline::IEelsSpectrumAcquisitionInfo), reinterpret_cast<void**>(&eels))) && eels) {
        S::EelsSpectrumAcquisitionInfo part;
        Qyr::ThrowIfFailed(eels->get_CollectionAngle(&part.collection_angle));
        Qyr::ThrowIfFailed(eels->get_ExtraAngle(&part.extra_angle));
        Chromaline::SpectrumEELSDetectorType type = Chromaline::SpectrumEELSDetectorType_Unspecified;
        Qyr::ThrowIfFailed(eels->get_DetectorType(&type));
        part.detector_type = Qyr::enum_cast<S::SpectrumEELSDetectorType>(type);
        Qyr::ThrowIfFailed(eels->get_IntegrationTime(&part.integration_time));
        out.eels.Engage() = part;
    }
    return out;
}

Spectrum::spectrum_info ConvertSpectrumInfo(Chromaline::ISpectrumInfo* info)
{
    if (!info)
        Qyr::ThrowIfFailed(E_POINTER);
    Spectrum::spectrum_info out;
    {
        ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
        Qyr::ThrowIfFailed(info->get_AcquisitionInfo(&acquisition));
        out.acquisition = ConvertAcquisitionInfo(acquisition);
    }
    Qyr::ThrowIfFailed(info->get_StopEnergy(&out.stop_energy));
    Qyr::ThrowIfFailed(info->get_Offset(&out.offset));
    Qyr::ThrowIfFailed(info->get_Dispersion(&out.dispersion));
    return out;
}

} // namespace Qyr::Imaging::Brix

namespace Qyr::Oskel::DataModel {

ComSpectrumRef::ComSpectrumRef(Chromaline::ISpectrum* spectrum, Chromaline::ISpectrumBuffer* buffer)
{
    if (!spectrum || !buffer)
        Qyr::ThrowIfFailed(E_POINTER);
    {
        ATL::CComPtr<Chromaline::ISpectrumInfo> calibration;
        Qyr::ThrowIfFailed(spectrum->get_SpectrumInfo(&calibration));
        info = Imaging::Brix::ConvertSpectrumInfo(calibration);
    }

    LONG bins = 0;
    Qyr::ThrowIfFailed(spectrum->get_BinCount(&bins));
    bin_count = bins;
    Chromaline::SpectrumEncoding comEncoding = Chromaline::SpectrumEncoding_UInt8;
    Qyr::ThrowIfFailed(spectrum->get_Encoding(&comEncoding));
    encoding = Qyr::enum_cast<Imaging::Spectrum::SpectrumEncoding>(comEncoding);
    Qyr::ThrowIfFailed(buffer->GetData(&data));
    comSpectrum = spectrum;
    comBuffer = buffer;
}

ComSpectrumRef::~ComSpectrumRef()
{
    comBuffer.Release();
    comSpectrum.Release();
}

} // namespace Qyr::Oskel::DataModel
