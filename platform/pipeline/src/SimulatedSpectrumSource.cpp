// The simulated spectrum source: spectrum and event frames pushed through an output end, and the
// spectrum infos of simulated EDS and EELS spectra.
#include "pipelinesim/SimulatedSpectrumSource.h"

#include "PipelineRuntime.h"

#include <objbase.h>

#include <atomic>
#include <cstring>

namespace PipelineStandIn {

namespace SimulatedSpectrumSourceDetail {

// Builds spectra and event lists in memory and sends them as frames through one output end. Each
// SendSpectrum or info call creates its own factory through Factory, which reports failure in hr.
// The infos made by the two Create functions are meant to be passed to SendSpectrum, which
// otherwise asks the factory for a new one. SendSpectrum and SendEvents both finish in Impl::Push,
// where the frame gets its contents and number and is handed to the output end.
ATL::CComPtr<Chromaline::ISpectrumImageFactory> Factory(HRESULT& hr)
{
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    hr = ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                            __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
    return factory;
}

// Scales the copy in SendSpectrum, so it has to agree with the sample size of the created
// spectrum: 1024 UInt16 bins copy 2048 bytes. The four-byte encodings, UInt32 and Float32, take
// the default branch.
std::size_t SampleBytes(Chromaline::SpectrumEncoding encoding)
{
    switch (encoding) {
    case Chromaline::SpectrumEncoding_UInt8:
        return 1;
    case Chromaline::SpectrumEncoding_UInt16:
        return 2;
    case Chromaline::SpectrumEncoding_Float64:
        return 8;
    default:
        return 4;
    }
}

// Wraps the value in a one-element array of doubles and passes it to the setter given as a member
// pointer. The array is destroyed here whether or not the setter succeeded.
HRESULT PutVector(Chromaline::IEdxSpectrumAcquisitionInfo* edx, HRESULT (Chromaline::IEdxSpectrumAcquisitionInfo::*put)(SAFEARRAY*),
                  double value)
{
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_R8, 0, 1);
    if (!array)
        return E_OUTOFMEMORY;
    LONG index = 0;
    HRESULT hr = ::SafeArrayPutElement(array, &index, &value);
    if (SUCCEEDED(hr))
        hr = (edx->*put)(array);
    ::SafeArrayDestroy(array);
    return hr;
}

} // namespace SimulatedSpectrumSourceDetail

// The result is assembled in a local pointer and detached only at the end, so *info stays null on
// every failure after the pointer check. The caller owns the returned reference.
HRESULT CreateEdsSpectrumInfo(const SimulatedEdsCalibration& calibration, long channels, Chromaline::ISpectrumInfo** info)
{
    using namespace SimulatedSpectrumSourceDetail;
    if (!info)
        return E_POINTER;
    *info = nullptr;
    HRESULT hr = S_OK;
    auto factory = Factory(hr);
    if (FAILED(hr))
        return hr;
    ATL::CComPtr<Chromaline::ISpectrumInfo> result;
    if (FAILED(hr = factory->CreateSpectrumInfo(&result)))
        return hr;
    result->put_Dispersion(calibration.dispersion);
    result->put_Offset(calibration.offset);
    // Uses the full channel count: offset -0.5 with 2048 channels of 0.01 ends at 19.98.
    result->put_StopEnergy(calibration.offset + channels * calibration.dispersion);
    // A high tension of 0 means no acquisition info at all; the noise, preset, elevation and solid
    // angle are then left out too.
    if (calibration.highTension != 0.0) {
        ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
        if (FAILED(hr = factory->CreateAcquisitionInfo(VARIANT_TRUE, VARIANT_FALSE, &acquisition)))
            return hr;
        acquisition->put_HighTension(calibration.highTension);
        ATL::CComQIPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx(acquisition);
        // The detector values can only be set through this interface, so its absence fails the
        // call.
        if (!edx)
            return E_NOINTERFACE;
        edx->put_ElectronicNoise(calibration.electronicNoise);
        edx->put_DetectorPreset(calibration.preset);
        if (FAILED(hr = PutVector(edx, &Chromaline::IEdxSpectrumAcquisitionInfo::put_Elevations, calibration.elevation)) ||
            FAILED(hr = PutVector(edx, &Chromaline::IEdxSpectrumAcquisitionInfo::put_SolidAngles, calibration.solidAngle)))
            return hr;
        if (FAILED(hr = result->put_AcquisitionInfo(acquisition)))
            return hr;
    }
    *info = result.Detach();
    return S_OK;
}

// Follows the EDS variant without the detector values and with the two acquisition flags swapped.
// Offset 100 with 2000 channels of 0.5 gives a stop energy of 1100.
HRESULT CreateEelsSpectrumInfo(double offset, double dispersion, long channels, double highTension,
                               Chromaline::ISpectrumInfo** info)
{
    using namespace SimulatedSpectrumSourceDetail;
    if (!info)
        return E_POINTER;
    *info = nullptr;
    HRESULT hr = S_OK;
    auto factory = Factory(hr);
    ATL::CComPtr<Chromaline::ISpectrumInfo> result;
    // The short circuit matters: the factory is used only if its creation succeeded.
    if (FAILED(hr) || FAILED(hr = factory->CreateSpectrumInfo(&result)))
        return hr;
    result->put_Dispersion(dispersion);
    result->put_Offset(offset);
    result->put_StopEnergy(offset + static_cast<double>(channels) * dispersion);
    if (highTension != 0.0) {
        ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
        if (FAILED(hr = factory->CreateAcquisitionInfo(VARIANT_FALSE, VARIANT_TRUE, &acquisition)) ||
            FAILED(hr = acquisition->put_HighTension(highTension)) || FAILED(hr = result->put_AcquisitionInfo(acquisition)))
            return hr;
    }
    *info = result.Detach();
    return S_OK;
}

struct SimulatedSpectrumSource::Impl {
    ATL::CComPtr<Qyr::CComObjectEx<detail::OutputEnd>> end = Qyr::CreateComObjectEx<detail::OutputEnd>();
    // Serves both as the count of frames and as the number of the next one, so numbering starts at
    // 0.
    std::atomic<long> sent{0};

    // Callers pass either a spectrum or events and null for the other, which decides the kind of
    // frame.
    HRESULT Push(IUnknown* spectrum, std::shared_ptr<const std::vector<std::uint16_t>> events,
                 MetadataLib::IMetadata* metadata)
    {
        ATL::CComPtr<detail::IFrameAccess> frame = detail::NewFrame(false);
        {
            detail::FrameCore& core = frame->Core();
            // The core lock ends with this block, before the push, so a receiver that locks the
            // core to read it doesn't wait on this thread.
            std::lock_guard lock(core.mutex);
            core.spectrum = spectrum;
            core.events = std::move(events);
            core.metadata = metadata;
            core.frameNumber = sent.load();
        }
        // Counted before the push, so a number is used up even if the push fails: after a failure
        // at 4 the next frame is 5.
        ++sent;
        end->put_Mode(0);
        return end->PushFrame(frame, 0);
    }
};

SimulatedSpectrumSource::SimulatedSpectrumSource() : m_impl(std::make_unique<Impl>()) {}

SimulatedSpectrumSource::~SimulatedSpectrumSource() = default;

HRESULT SimulatedSpectrumSource::GetOutput(Flumen::IPipelineSource** output)
{
    return detail::HandOut(static_cast<Flumen::IPipelineSource*>(m_impl->end.p), output);
}

// Passes the floats on as raw Float32 samples, one bin per element; an empty vector becomes a
// spectrum of zero bins.
HRESULT SimulatedSpectrumSource::SendSpectrum(const std::vector<float>& counts, Chromaline::ISpectrumInfo* info,
                                              MetadataLib::IMetadata* metadata)
{
    return SendSpectrum(Chromaline::SpectrumEncoding_Float32, counts.data(), static_cast<long>(counts.size()), info,
                        metadata);
}

HRESULT SimulatedSpectrumSource::SendSpectrum(Chromaline::SpectrumEncoding encoding, const void* samples, long bins,
                                              Chromaline::ISpectrumInfo* info, MetadataLib::IMetadata* metadata)
{
    using namespace SimulatedSpectrumSourceDetail;
    // Null samples are accepted only together with zero bins. The count is in samples, not bytes.
    if (bins < 0 || (bins > 0 && !samples))
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    auto factory = Factory(hr);
    if (FAILED(hr))
        return hr;
    ATL::CComPtr<Chromaline::ISpectrumInfo> calibration(info);
    if (!calibration && FAILED(hr = factory->CreateSpectrumInfo(&calibration)))
        return hr;
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    if (FAILED(hr = factory->CreateSpectrum(encoding, bins, calibration, &spectrum)))
        return hr;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* data = nullptr;
    if (FAILED(hr = spectrum->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
        return hr;
    // With no bins the sample pointer may be null, and memcpy must not be given one.
    if (bins > 0)
        std::memcpy(data, samples, static_cast<std::size_t>(bins) * SampleBytes(encoding));
    return m_impl->Push(spectrum, nullptr, metadata);
}

// Sends the counts as one pixel: {2, 0, 1} becomes the words 0, 0, 2, 0xFFFF. At most 0xFFFF
// channels are allowed, which keeps the highest channel word at 0xFFFE, clear of the end marker.
HRESULT SimulatedSpectrumSource::SendEvents(const std::vector<std::uint32_t>& counts, MetadataLib::IMetadata* metadata)
{
    if (counts.size() > 0xFFFF)
        return E_INVALIDARG;
    auto words = std::make_shared<std::vector<std::uint16_t>>();
    // Inserts the channel number as often as it was counted; a zero count adds nothing.
    for (std::size_t channel = 0; channel < counts.size(); ++channel)
        words->insert(words->end(), counts[channel], static_cast<std::uint16_t>(channel));
    words->push_back(0xFFFF);
    return m_impl->Push(nullptr, std::move(words), metadata);
}

// Includes frames whose push failed, but not calls that were refused before Push.
long SimulatedSpectrumSource::SentFrames() const
{
    return m_impl->sent.load();
}

} // namespace PipelineStandIn
