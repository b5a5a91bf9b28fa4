#pragma once
// The interface through which the spectra of an EDS quantification (integration shapes, point
// spectra, segments) are handed to the summed-spectra processing, each under an identifier that
// its owner chooses.

#include "Metadata/Metadata.h"
#include "spectrum/SpectrumRecords.h"

#include <cstdint>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

class ISumSpectraProcessing {
public:
    // One spectrum of the list, held by value.
    struct IntegratedSpectra {
        std::uint64_t id = 0;
        std::vector<float> counts;
        Imaging::Spectrum::spectrum_info info;
        MetadataLib::Metadata metadata;
    };

    virtual ~ISumSpectraProcessing() = default;
    // Replaces the spectrum of that identifier, or appends it when the list has none.
    virtual void AddUpdateSpectra(std::uint64_t id, const std::vector<float>& counts,
                                  const Imaging::Spectrum::spectrum_info& info,
                                  const MetadataLib::Metadata& metadata) = 0;
    // Removes the spectrum of that identifier; nothing when there is none.
    virtual void RemoveSpectra(std::uint64_t id) = 0;
};

} // namespace Qyr::Oskel::DataProcessing
