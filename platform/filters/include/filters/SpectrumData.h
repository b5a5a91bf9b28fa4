#pragma once
// The single-spectrum store of the Filters library: ISpectrumData, the latest spectrum the
// acquisition produced (a spectral-library spectrum with its metadata object), and
// MemorySpectrumData, a thread-safe store that producers fill.

#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"

#include <atlbase.h>

#include <memory>

namespace Qyr::Oskel::Filters {

// The current spectrum: counted references to the spectrum and its metadata object.
struct SpectrumDataFrame {
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
};

// Virtual slots in order: the destructor, the channel count, the current spectrum. Both may be
// called from any thread.
class ISpectrumData {
public:
    virtual ~ISpectrumData();
    virtual int GetChannelCount() const = 0;
    // std::runtime_error("No spectrum has been stored.") before the first one arrived.
    virtual SpectrumDataFrame GetCurrentData() const = 0;
};

class MemorySpectrumData final : public ISpectrumData {
public:
    explicit MemorySpectrumData(int channelCount);
    ~MemorySpectrumData() override;

    int GetChannelCount() const override;
    SpectrumDataFrame GetCurrentData() const override;

    // Producers: the frame becomes the current spectrum and the number of spectra stored so far
    // is returned. A frame without a spectrum or without metadata, or a spectrum of another
    // channel count: std::invalid_argument with the reason, nothing changes.
    unsigned int Append(const SpectrumDataFrame& frame);
    unsigned int GetSpectrumCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Qyr::Oskel::Filters
