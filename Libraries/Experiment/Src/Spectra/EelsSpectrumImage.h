#pragma once
// An EELS spectrum image: one float energy-loss spectrum per scan pixel, filled pixel by pixel
// during acquisition, with its metadata. The calibration of the incoming spectra is written into
// the metadata (custom properties and an EELS detector record) and can be rebuilt from it.

#include "Data/Data.h"
#include "ExperimentExport.h"
#include "Metadata/Metadata.h"
#include "Spectra/EnergyAxis.h"
#include "spectrum/PixelSpectrumImage.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT EelsSpectrumImage : public Data {
public:
    using PixelImage = Imaging::Spectrum::SpectrumImaging::PixelSpectrumImage<float>;

    EelsSpectrumImage(Experiment& experiment, int channelCount, const Imaging::size_2d<int>& size);
    // Also records the scan: its size, area and dwell time go into the metadata's Scan section.
    EelsSpectrumImage(Experiment& experiment, int channelCount, const Imaging::size_2d<int>& size,
                      const Imaging::rectangle<double>& scanArea, const Imaging::size_2d<unsigned int>& scanSize,
                      double dwellTime);
    ~EelsSpectrumImage() override;

    PixelImage& GetData() { return *m_image; }
    const PixelImage& GetData() const { return *m_image; }
    const MetadataLib::Metadata& GetMetadata() const { return m_metadata; }
    void SetMetadata(const MetadataLib::Metadata& metadata) { m_metadata = metadata; }
    Imaging::size_2d<int> GetSize() const;
    EnergyAxis GetEnergyAxis() const;

    // Takes the spectrum's calibration, stores its samples in the pixel and, when the pixel ends
    // its row, signals that row. "BinCount mismatch." or std::out_of_range leave the pixel alone
    // (the calibration is taken all the same) and signal nothing.
    void AddSpectrum(Imaging::Spectrum::spectrum_data_ref<float> spectrum, const Imaging::Spectrum::spectrum_info& info,
                     const Imaging::coordinate<int>& position);
    fastsignals::connection ConnectSpectrumImageDataChangedSignal(
        fastsignals::function<void(const Imaging::rectangle<int>&)> slot);

    // Writes offset, dispersion and stop energy as custom properties, the primary beam energy as
    // the acceleration voltage, and appends a "GatanEels" detector record.
    void SetSpectrumInfoToMetadata(const Imaging::Spectrum::spectrum_info& info);
    // Rebuilds the image's calibration from the metadata (detector record first, then the custom
    // properties), with the EELS defaults for what the metadata lacks.
    void SetMetadataToSpectrumInfo();

private:
    void SetDetectorMetadata(const Imaging::Spectrum::spectrum_info& info);

    std::unique_ptr<PixelImage> m_image;
    MetadataLib::Metadata m_metadata;
    std::shared_ptr<fastsignals::signal<void(const Imaging::rectangle<int>&)>> m_dataChangedSignal;
};

// The primary beam energy (the acceleration voltage when at least 1000 V, else 200 kV) and the
// collection angle (the last analytical detector's, 0.01 rad when below 1e-7) of an EELS info.
EXPERIMENT_EXPORT void CorrectEelsSpectrumInfoForMissingMetadata(const MetadataLib::Metadata& metadata,
                                                                 Imaging::Spectrum::spectrum_info& info);

} // namespace Qyr::Oskel::DataModel
