#pragma once
// A spectrum profile: an ordered series of float spectra of equal length (for example along a
// line across a spectrum image) in one contiguous block, with its metadata and calibration.

#include "Data/Data.h"
#include "ExperimentExport.h"
#include "Metadata/Metadata.h"
#include "spectrum/SpectrumRef.h"

#include <fastsignals/signal.h>

#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class ISpectrumProfileOutput;

class EXPERIMENT_EXPORT SpectrumProfile : public Data {
public:
    explicit SpectrumProfile(Experiment& experiment);
    ~SpectrumProfile() override;

    // Zeroes channelCount x spectrumCount floats and one empty spectrum; earlier samples and data
    // pointers are gone. std::invalid_argument for a negative count or a block that cannot be
    // addressed; the profile then stays as it was.
    void Resize(int channelCount, int spectrumCount);
    int GetBinCount() const { return m_profile.bin_count; }
    int GetSize() const { return m_profile.spectrum_count; }
    const Imaging::Spectrum::spectrum_profile_ref& GetData() const { return m_profile; }
    float* GetRawData() { return m_samples.empty() ? nullptr : m_samples.data(); }

    // std::invalid_argument "Spectrum requested out of bounds" outside 0 to GetSize() - 1.
    Imaging::Spectrum::spectrum_ref GetSpectrum(int index) const;
    Imaging::Spectrum::spectrum_ref GetEmptySpectrum() const;
    const Imaging::Spectrum::spectrum_info& GetSpectrumInfo() const { return m_info; }
    const MetadataLib::Metadata& GetMetadata() const { return m_metadata; }
    // Keeps a copy and derives the spectrum info for a 4096-channel spectrum from it.
    void SetMetadata(const MetadataLib::Metadata& metadata);

    void NotifySpectrumProfileDataChanged(ISpectrumProfileOutput* output);
    fastsignals::connection ConnectSpectrumProfileDataChangedSignal(fastsignals::function<void(ISpectrumProfileOutput*)> slot);

private:
    std::shared_ptr<fastsignals::signal<void(ISpectrumProfileOutput*)>> m_dataChangedSignal;
    Imaging::Spectrum::spectrum_profile_ref m_profile;
    Imaging::Spectrum::spectrum_profile_ref m_emptySpectrum;
    MetadataLib::Metadata m_metadata;
    Imaging::Spectrum::spectrum_info m_info;
    std::vector<float> m_samples;
    std::vector<float> m_emptySamples;
};

} // namespace Qyr::Oskel::DataModel
