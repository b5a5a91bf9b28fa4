/*
 * Keeps a series of equally long float spectra in one contiguous block, plus a single all-zero
 * spectrum of the same length, and gives them out as references into its own memory. Resize must
 * come first, as the counts start at zero and each index is refused until then. References carry
 * the info last derived by SetMetadata, and listeners hear of new data only when
 * NotifySpectrumProfileDataChanged is called.
 */
#include "Spectra/SpectrumProfile.h"

#include "SpectralHelpers.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

SpectrumProfile::SpectrumProfile(Experiment& experiment)
    : Data(experiment), m_dataChangedSignal(std::make_shared<fastsignals::signal<void(ISpectrumProfileOutput*)>>())
{
    m_profile.bin_count = 0;
    m_profile.spectrum_count = 0;
    m_emptySpectrum.bin_count = 0;
    m_emptySpectrum.spectrum_count = 0;
}

SpectrumProfile::~SpectrumProfile() = default;

void SpectrumProfile::Resize(int channelCount, int spectrumCount)
{
    if (channelCount < 0 || spectrumCount < 0)
        throw std::invalid_argument("SpectrumProfile::Resize: negative channel or spectrum count");
    // In 64 bits: the product of two ints may exceed an int, and the block must never be smaller
    // than the references say.
    const std::uint64_t total = static_cast<std::uint64_t>(channelCount) * static_cast<std::uint64_t>(spectrumCount);
    // For example, 100000 channels by 50000 spectra give 5000000000 samples, more than a 32-bit
    // int can hold.
    if (total > std::vector<float>().max_size())
        throw std::invalid_argument("SpectrumProfile::Resize: profile too large");
    std::vector<float> samples(static_cast<std::size_t>(total), 0.0f);
    std::vector<float> empty(static_cast<std::size_t>(channelCount), 0.0f);
    // Both blocks are allocated before either is swapped in, so running out of memory leaves the
    // old profile whole. References obtained earlier point into the old block and are invalid
    // after this call.
    m_samples.swap(samples);
    m_emptySamples.swap(empty);
    m_profile = {m_samples.empty() ? nullptr : m_samples.data(), channelCount, spectrumCount, Imaging::Spectrum::Float32};
    m_emptySpectrum = {m_emptySamples.empty() ? nullptr : m_emptySamples.data(), channelCount, 1,
                       Imaging::Spectrum::Float32};
}

Imaging::Spectrum::spectrum_ref SpectrumProfile::GetSpectrum(int index) const
{
    if (index < 0 || index >= m_profile.spectrum_count)
        throw std::invalid_argument("Spectrum requested out of bounds");
    Imaging::Spectrum::spectrum_ref spectrum;
    // Spectra lie one after another: with 100 bins, index 2 starts at sample 200. The pointer is
    // writable although the method is const.
    spectrum.data = const_cast<float*>(m_samples.data()) + static_cast<std::size_t>(index) * m_profile.bin_count;
    spectrum.encoding = Imaging::Spectrum::Float32;
    spectrum.bin_count = m_profile.bin_count;
    spectrum.info = m_info;
    return spectrum;
}

Imaging::Spectrum::spectrum_ref SpectrumProfile::GetEmptySpectrum() const
{
    Imaging::Spectrum::spectrum_ref spectrum;
    spectrum.data = m_emptySpectrum.data;
    spectrum.encoding = Imaging::Spectrum::Float32;
    spectrum.bin_count = m_emptySpectrum.bin_count;
    spectrum.info = m_info;
    return spectrum;
}

void SpectrumProfile::SetMetadata(const MetadataLib::Metadata& metadata)
{
    m_metadata = metadata;
    // Derived once here and reused for each reference given out.
    m_info = DataProcessing::CreateSpectrumInfo(m_metadata, 4096);
}

void SpectrumProfile::NotifySpectrumProfileDataChanged(ISpectrumProfileOutput* output)
{
    (*m_dataChangedSignal)(output);
}

fastsignals::connection
SpectrumProfile::ConnectSpectrumProfileDataChangedSignal(fastsignals::function<void(ISpectrumProfileOutput*)> slot)
{
    return m_dataChangedSignal->connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
