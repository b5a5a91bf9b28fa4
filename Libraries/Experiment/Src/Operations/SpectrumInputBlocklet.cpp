#include "Operations/SpectrumInputBlocklet.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/PipelineSource.h"
#include "Spectra/ComSpectrumRef.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "strainexin/Strainexin.h"

#include <oleauto.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

namespace SpectrumInputBlockletDetail {

namespace S = Imaging::Spectrum;

// A one-dimensional VT_R8 array of the values, destroyed with the holder.
class DoubleArray
{
public:
    explicit DoubleArray(const std::vector<double>& values)
    {
        if (values.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::range_error("Value too large");
        SAFEARRAYBOUND bound{static_cast<ULONG>(values.size()), 0};
        m_array = ::SafeArrayCreate(VT_R8, 1, &bound);
        if (!m_array)
            throw std::bad_alloc();
        if (::SafeArrayGetDim(m_array) != 1) {
            ::SafeArrayDestroy(m_array);
            throw std::invalid_argument("SafeArray dimension mismatch");
        }
        Qyr::ThrowIfFailed(::SafeArrayLock(m_array));
        if (!values.empty())
            std::memcpy(m_array->pvData, values.data(), values.size() * sizeof(double));
        ::SafeArrayUnlock(m_array);
    }
    DoubleArray(const DoubleArray&) = delete;
    DoubleArray& operator=(const DoubleArray&) = delete;
    ~DoubleArray() { ::SafeArrayDestroy(m_array); }
    SAFEARRAY* get() const { return m_array; }

private:
    SAFEARRAY* m_array = nullptr;
};

Chromaline::SpectrumEdxDetectorPreset ToComPreset(S::EdxDetectorPreset::type preset)
{
    // 4 and 5 are no preset of the record: refused like any value outside the table.
    if (preset == 4 || preset == 5)
        throw Qyr::enum_cast_exception<S::EdxDetectorPreset::type, Chromaline::SpectrumEdxDetectorPreset>(preset);
    return Qyr::enum_cast<Chromaline::SpectrumEdxDetectorPreset>(preset);
}

ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> ToComAcquisitionInfo(Chromaline::ISpectrumImageFactory* factory,
                                                                       const S::SpectrumAcquisitionInfo& info)
{
    ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> result;
    if (info.eels) {
        const S::EelsSpectrumAcquisitionInfo& eels = *info.eels;
        Qyr::ThrowIfFailed(factory->CreateAcquisitionInfo(VARIANT_FALSE, VARIANT_TRUE, &result));
        ATL::CComPtr<Chromaline::IEelsSpectrumAcquisitionInfo> part;
        CheckedQueryInterface(result, part);
        Qyr::ThrowIfFailed(part->put_DetectorType(Qyr::enum_cast<Chromaline::SpectrumEELSDetectorType>(eels.detector_type)));
        Qyr::ThrowIfFailed(part->put_CollectionAngle(eels.collection_angle));
        Qyr::ThrowIfFailed(part->put_ExtraAngle(eels.extra_angle));
        Qyr::ThrowIfFailed(part->put_IntegrationTime(eels.integration_time));
    } else if (info.edx) {
        const S::EdxSpectrumAcquisitionInfo& edx = *info.edx;
        Qyr::ThrowIfFailed(factory->CreateAcquisitionInfo(VARIANT_TRUE, VARIANT_FALSE, &result));
        ATL::CComPtr<Chromaline::IEdxSpectrumAcquisitionInfo> part;
        CheckedQueryInterface(result, part);
        Qyr::ThrowIfFailed(part->put_RealTime(edx.real_time));
        Qyr::ThrowIfFailed(part->put_LiveTime(edx.live_time));
        std::vector<double> azimuths, elevations, tilts, solidAngles;
        for (const auto& head : edx.detectors) {
            azimuths.push_back(head.azimuth);
            elevations.push_back(head.elevation);
            tilts.push_back(head.tilt);
            solidAngles.push_back(head.solid_angle);
        }
        const DoubleArray azimuthArray(azimuths), elevationArray(elevations), tiltArray(tilts), solidAngleArray(solidAngles);
        Qyr::ThrowIfFailed(part->put_Azimuths(azimuthArray.get()));
        Qyr::ThrowIfFailed(part->put_Elevations(elevationArray.get()));
        Qyr::ThrowIfFailed(part->put_Tilts(tiltArray.get()));
        Qyr::ThrowIfFailed(part->put_InputCounts(edx.input_counts));
        Qyr::ThrowIfFailed(part->put_OutputCounts(edx.output_counts));
        Qyr::ThrowIfFailed(part->put_ShapingTime(edx.shaping_time));
        Qyr::ThrowIfFailed(part->put_PulsePairResolutionTime(edx.pulse_pair_resolution_time));
        auto size = CheckedCoCreateInstance<QyrComTypesLib::ISize2DFloat>(QyrComTypesLib::CLSID_Size2DFloat);
        Qyr::ThrowIfFailed(size->put_Width(edx.detector_size.width));
        Qyr::ThrowIfFailed(size->put_Height(edx.detector_size.height));
        Qyr::ThrowIfFailed(part->put_DetectorSize(size));
        Qyr::ThrowIfFailed(part->put_DetectorRadius(edx.detector_radius));
        Qyr::ThrowIfFailed(part->put_Distance(edx.detectors.empty() ? 0.0 : edx.detectors.front().distance));
        Qyr::ThrowIfFailed(part->put_ElectronicNoise(edx.electronic_noise));
        Qyr::ThrowIfFailed(part->put_DetectorPreset(ToComPreset(edx.detector_preset)));
        Qyr::ThrowIfFailed(part->put_SolidAngles(solidAngleArray.get()));
    } else {
        Qyr::ThrowIfFailed(factory->CreateAcquisitionInfo(VARIANT_FALSE, VARIANT_FALSE, &result));
    }
    Qyr::ThrowIfFailed(result->put_HighTension(info.high_tension));
    Qyr::ThrowIfFailed(result->put_EmissionCurrent(info.emission_current));
    Qyr::ThrowIfFailed(result->put_Thickness(info.thickness));
    Qyr::ThrowIfFailed(result->put_Density(info.density));
    Qyr::ThrowIfFailed(result->put_AlphaTilt(info.alpha_tilt));
    Qyr::ThrowIfFailed(result->put_BetaTilt(info.beta_tilt));
    Qyr::ThrowIfFailed(result->put_SampleHolder(Qyr::enum_cast<Chromaline::SampleHolder>(info.sample_holder)));
    return result;
}

std::size_t SampleSize(std::int32_t encoding)
{
    static constexpr std::array<std::size_t, 5> sizes{1, 2, 4, 4, 8};
    if (encoding < 0 || encoding > 4)
        throw std::runtime_error("CopySpectrumData: Format not supported");
    return sizes[static_cast<std::size_t>(encoding)];
}

} // namespace SpectrumInputBlockletDetail

SpectrumInputBlocklet::SpectrumInputBlocklet()
{
    auto created = Imaging::Pipeline::CreatePipelineSource(0, nullptr);
    CheckedQueryInterface(created.first, m_source);
    if (!m_source)
        Qyr::ThrowIfFailed(E_NOINTERFACE, "CPipelineSource without IPipelineSource");
}

SpectrumInputBlocklet::SpectrumInputBlocklet(SpectrumInputBlocklet&& other) noexcept
    : m_source(std::move(other.m_source)), m_dataFilter(std::move(other.m_dataFilter)),
      m_spectrumBuffer(std::move(other.m_spectrumBuffer))
{
}

SpectrumInputBlocklet& SpectrumInputBlocklet::operator=(SpectrumInputBlocklet&& other) noexcept
{
    if (this != &other) {
        m_spectrumBuffer = std::move(other.m_spectrumBuffer);
        m_dataFilter = std::move(other.m_dataFilter);
        m_source = std::move(other.m_source);
    }
    return *this;
}

SpectrumInputBlocklet::~SpectrumInputBlocklet()
{
    m_spectrumBuffer.Release();
    m_dataFilter.Release();
    m_source.Release();
}

std::shared_ptr<Pipeline::ISource> SpectrumInputBlocklet::GetSource()
{
    return std::make_shared<Pipeline::ImagingPipelineSource>(m_source.p);
}

ATL::CComPtr<Chromaline::ISpectrumInfo> SpectrumInputBlocklet::ToComSpectrumInfo(const Imaging::Spectrum::spectrum_info& info)
{
    auto factory = CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    auto acquisition = SpectrumInputBlockletDetail::ToComAcquisitionInfo(factory, info.acquisition);
    ATL::CComPtr<Chromaline::ISpectrumInfo> result;
    Qyr::ThrowIfFailed(factory->CreateSpectrumInfo(&result));
    Qyr::ThrowIfFailed(result->put_Dispersion(info.dispersion));
    Qyr::ThrowIfFailed(result->put_Offset(info.offset));
    Qyr::ThrowIfFailed(result->put_StopEnergy(info.stop_energy));
    Qyr::ThrowIfFailed(result->put_AcquisitionInfo(acquisition));
    return result;
}

void SpectrumInputBlocklet::WriteData(const Imaging::Spectrum::spectrum_ref& spectrum, const MetadataLib::Metadata& metadata)
{
    if (!m_dataFilter) {
        try {
            // The source's inner frame sink, set to mode 0: any frame still open on it is
            // completed, so the filter's frames start clean.
            ATL::CComPtr<Strainexin::IInternalSource> internal;
            CheckedQueryInterface(m_source, internal);
            ATL::CComPtr<Strainexin::IFrameSink> pipeline;
            Qyr::ThrowIfFailed(internal->GetFrameSink(&pipeline));
            if (!pipeline)
                Qyr::ThrowIfFailed(E_POINTER, "The pipeline source has no frame sink");
            Qyr::ThrowIfFailed(pipeline->put_Mode(0));

            m_dataFilter = CheckedCoCreateInstance<Conduvia::ISpectrumDataFilter>(Conduvia::CLSID_SpectrumDataFilter);
            auto info = ToComSpectrumInfo(spectrum.info);
            static constexpr std::array<Chromaline::SpectrumEncoding, 5> encodings{
                Chromaline::SpectrumEncoding_UInt8, Chromaline::SpectrumEncoding_UInt16, Chromaline::SpectrumEncoding_UInt32,
                Chromaline::SpectrumEncoding_Float32, Chromaline::SpectrumEncoding_Float64};
            if (spectrum.encoding < 0 || spectrum.encoding > 4)
                throw std::out_of_range("invalid array<T, N> subscript");
            if (spectrum.bin_count < 0 || spectrum.bin_count > std::numeric_limits<LONG>::max())
                throw std::invalid_argument("SpectrumInputBlocklet: the spectrum's channel count is out of range");
            auto factory = CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
            Qyr::ThrowIfFailed(factory->CreateSpectrum(encodings[static_cast<std::size_t>(spectrum.encoding)],
                                                       static_cast<LONG>(spectrum.bin_count), info, &m_spectrumBuffer));
            Qyr::ThrowIfFailed(m_dataFilter->SetSpectrum(m_spectrumBuffer));
            // Position -1: the filter numbers the frames itself, from 0.
            Qyr::ThrowIfFailed(m_dataFilter->Attach(pipeline, -1));
        } catch (...) {
            // Nothing half made stays: the next write starts over.
            m_spectrumBuffer.Release();
            m_dataFilter.Release();
            throw;
        }
    }
    UpdateSpectrum(spectrum);
    UpdateMetadata(metadata);
    NotifyDataChanged();
}

void SpectrumInputBlocklet::UpdateSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum)
{
    if (!m_spectrumBuffer)
        throw std::logic_error("SpectrumInputBlocklet: no spectrum buffer before the first write");
    const std::size_t sampleSize = SpectrumInputBlockletDetail::SampleSize(spectrum.encoding);
    LONG bins = 0;
    Qyr::ThrowIfFailed(m_spectrumBuffer->get_BinCount(&bins));
    Chromaline::SpectrumEncoding encoding = Chromaline::SpectrumEncoding_UInt8;
    Qyr::ThrowIfFailed(m_spectrumBuffer->get_Encoding(&encoding));
    if (static_cast<std::int32_t>(encoding) != spectrum.encoding)
        throw std::invalid_argument("SpectrumInputBlocklet: the spectrum's encoding " + std::to_string(spectrum.encoding) +
                                    " differs from the buffer's " + std::to_string(static_cast<int>(encoding)));
    if (spectrum.bin_count < 0 || spectrum.bin_count > bins)
        throw std::invalid_argument("SpectrumInputBlocklet: the spectrum has " + std::to_string(spectrum.bin_count) +
                                    " channels, the buffer " + std::to_string(bins));
    if (spectrum.bin_count > 0 && !spectrum.data)
        throw std::invalid_argument("SpectrumInputBlocklet: the spectrum has no data");
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    Qyr::ThrowIfFailed(m_spectrumBuffer->get_Buffer(&buffer));
    void* data = nullptr;
    Qyr::ThrowIfFailed(buffer->GetData(&data));
    if (spectrum.bin_count > 0)
        std::memcpy(data, spectrum.data, static_cast<std::size_t>(spectrum.bin_count) * sampleSize);
}

void SpectrumInputBlocklet::UpdateMetadata(const MetadataLib::Metadata& metadata)
{
    if (!m_dataFilter)
        throw std::logic_error("SpectrumInputBlocklet: no data filter before the first write");
    auto object = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(metadata, object);
    ATL::CComPtr<Conduvia::ISpectrumDataFilterMetadata> target;
    CheckedQueryInterface(m_dataFilter, target);
    Qyr::ThrowIfFailed(target->CopyFrom(object));
}

void SpectrumInputBlocklet::NotifyDataChanged()
{
    if (!m_dataFilter)
        throw std::logic_error("SpectrumInputBlocklet: no data filter before the first write");
    Qyr::ThrowIfFailed(m_dataFilter->DataChanged());
}

} // namespace Qyr::Oskel::DataModel
