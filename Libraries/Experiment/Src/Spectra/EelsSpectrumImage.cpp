/*
 * Stores float spectra pixel by pixel and carries their energy calibration between the pixel image
 * and the metadata. AddSpectrum sets the calibration and fills the image during acquisition, and a
 * signal reports each row as its last column arrives. SetSpectrumInfoToMetadata writes a
 * calibration into m_metadata, and SetMetadataToSpectrumInfo reads it back into the image, so the
 * metadata must be in place before that second call. Both directions share the three property keys
 * defined below.
 */
#include "Spectra/EelsSpectrumImage.h"

#include <vector>

namespace Qyr::Oskel::DataModel {

namespace EelsSpectrumImageDetail {

const wchar_t* const OffsetKey = L"Lumivo.Spectrum.Offset";
const wchar_t* const DispersionKey = L"Lumivo.Spectrum.Dispersion";
const wchar_t* const StopEnergyKey = L"Lumivo.Spectrum.StopEnergy";

// Fills in only channel count, encoding and size. The calibration keeps the header's initial
// values until AddSpectrum or SetMetadataToSpectrumInfo sets it.
Imaging::Spectrum::SpectrumImaging::PixelSpectrumImageHeader Header(int channelCount, const Imaging::size_2d<int>& size)
{
    Imaging::Spectrum::SpectrumImaging::PixelSpectrumImageHeader header;
    header.bin_count = channelCount;
    header.encoding = Imaging::Spectrum::Float32;
    header.size = {size.width, size.height};
    return header;
}

} // namespace EelsSpectrumImageDetail

EelsSpectrumImage::EelsSpectrumImage(Experiment& experiment, int channelCount, const Imaging::size_2d<int>& size)
    : Data(experiment),
      m_image(std::make_unique<PixelImage>(EelsSpectrumImageDetail::Header(channelCount, size))),
      m_dataChangedSignal(std::make_shared<fastsignals::signal<void(const Imaging::rectangle<int>&)>>())
{
}

EelsSpectrumImage::EelsSpectrumImage(Experiment& experiment, int channelCount, const Imaging::size_2d<int>& size,
                                     const Imaging::rectangle<double>& scanArea,
                                     const Imaging::size_2d<unsigned int>& scanSize, double dwellTime)
    : EelsSpectrumImage(experiment, channelCount, size)
{
    m_metadata.Scan.ScanSize = {static_cast<int>(scanSize.width), static_cast<int>(scanSize.height)};
    m_metadata.Scan.ScanArea = MetadataLib::Rectangle<double>{scanArea.left, scanArea.top, scanArea.right, scanArea.bottom};
    m_metadata.Scan.DwellTime = dwellTime;
}

EelsSpectrumImage::~EelsSpectrumImage() = default;

Imaging::size_2d<int> EelsSpectrumImage::GetSize() const
{
    const auto size = m_image->GetSize();
    return {size.width, size.height};
}

// The axis is built from the header as it stands at the call, so it does not follow later
// calibration changes. Its electronics noise stays 0, because this constructor of EnergyAxis does
// not set it.
EnergyAxis EelsSpectrumImage::GetEnergyAxis() const
{
    const auto header = m_image->GetHeader();
    return EnergyAxis(header.info.dispersion, header.info.offset, header.bin_count);
}

void EelsSpectrumImage::AddSpectrum(Imaging::Spectrum::spectrum_data_ref<float> spectrum,
                                    const Imaging::Spectrum::spectrum_info& info,
                                    const Imaging::coordinate<int>& position)
{
    // The calibration belongs to the image, not to the pixel: the info of the latest spectrum
    // applies to all pixels.
    m_image->SetSpectrumInfo(info);
    std::vector<float> samples(spectrum.begin(), spectrum.end());
    Imaging::Spectrum::spectrum_ref pixel;
    // The reference points into the local vector, so samples has to stay alive and unresized until
    // SetPixel returns.
    pixel.data = samples.data();
    pixel.encoding = Imaging::Spectrum::Float32;
    pixel.bin_count = static_cast<std::int64_t>(samples.size());
    pixel.info = info;
    m_image->SetPixel(position, pixel);
    const auto size = m_image->GetSize();
    // Only the column is checked, not whether the rest of the row was filled, so pixels should
    // arrive left to right. The rectangle excludes its right and bottom edges: in an image 4 wide,
    // pixel (3, 2) signals {0, 2, 4, 3}.
    if (position.x == size.width - 1)
        (*m_dataChangedSignal)(Imaging::rectangle<int>{0, position.y, size.width, position.y + 1});
}

fastsignals::connection EelsSpectrumImage::ConnectSpectrumImageDataChangedSignal(
    fastsignals::function<void(const Imaging::rectangle<int>&)> slot)
{
    return m_dataChangedSignal->connect(std::move(slot));
}

void EelsSpectrumImage::SetSpectrumInfoToMetadata(const Imaging::Spectrum::spectrum_info& info)
{
    const int channels = m_image->GetBinCount();
    auto& properties = m_metadata.CustomProperties;
    properties[EelsSpectrumImageDetail::OffsetKey] = info.offset;
    properties[EelsSpectrumImageDetail::DispersionKey] = info.dispersion;
    // The stop energy is the upper edge of the last channel: 2048 channels of 0.5 eV from 100 eV
    // give 1124 eV.
    properties[EelsSpectrumImageDetail::StopEnergyKey] = channels * info.dispersion + info.offset;
    m_metadata.Optics.AccelerationVoltage = info.acquisition.high_tension;
    SetDetectorMetadata(info);
}

// Dispersion and OffsetEnergy are both set, which makes this record count as calibrated in
// SetMetadataToSpectrumInfo. The name also goes into BinaryResult, where SeriesLabelFromMetadata
// matches it exactly.
void EelsSpectrumImage::SetDetectorMetadata(const Imaging::Spectrum::spectrum_info& info)
{
    auto detector = std::make_unique<MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "GatanEels";
    detector->DetectorType = "AnalyticalDetector";
    detector->Inserted = true;
    detector->Enabled = true;
    detector->Dispersion = info.dispersion;
    detector->OffsetEnergy = info.offset;
    m_metadata.Detectors.push_back(std::move(detector));
    m_metadata.BinaryResult.Detector = "GatanEels";
}

void EelsSpectrumImage::SetMetadataToSpectrumInfo()
{
    // Starts from the image's present info, so fields that the metadata does not cover keep their
    // values.
    auto info = m_image->GetHeader().info;
    CorrectEelsSpectrumInfoForMissingMetadata(m_metadata, info);
    const MetadataLib::AnalyticalDetector* calibrated = nullptr;
    for (const auto& detector : m_metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        // A detector with only one of the two values is passed over, so offset and dispersion
        // always come from the same record. The first complete one wins.
        if (analytical && analytical->Dispersion && analytical->OffsetEnergy) {
            calibrated = analytical;
            break;
        }
    }
    if (calibrated) {
        info.dispersion = *calibrated->Dispersion;
        info.offset = *calibrated->OffsetEnergy;
    } else {
        // Here the two values are looked up independently, and one without a property keeps its
        // present value. A property holding another type than double makes std::get throw
        // std::bad_variant_access, before the image is changed.
        const auto& properties = m_metadata.CustomProperties;
        if (const auto offset = properties.find(EelsSpectrumImageDetail::OffsetKey); offset != properties.end())
            info.offset = std::get<double>(offset->second);
        if (const auto dispersion = properties.find(EelsSpectrumImageDetail::DispersionKey); dispersion != properties.end())
            info.dispersion = std::get<double>(dispersion->second);
    }
    // Recomputed last, so that it agrees with whichever offset and dispersion were chosen above.
    info.stop_energy = m_image->GetBinCount() * info.dispersion + info.offset;
    m_image->SetSpectrumInfo(info);
}

void CorrectEelsSpectrumInfoForMissingMetadata(const MetadataLib::Metadata& metadata,
                                               Imaging::Spectrum::spectrum_info& info)
{
    const auto& voltage = metadata.Optics.AccelerationVoltage;
    // 80000 V is kept, while 300 V or a missing voltage becomes 200000 V.
    info.acquisition.high_tension = (voltage && *voltage >= 1000.0) ? *voltage : 200000.0;
    auto& eels = info.acquisition.eels.Engage();
    double angle = 0.0;
    // There is no early exit, so a later analytical detector replaces an earlier angle even when
    // it has none itself: 0.03 followed by an empty value ends as 0, and then as 0.01.
    for (const auto& detector : metadata.Detectors) {
        if (const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get()))
            angle = analytical->CollectionAngle.value_or(0.0);
    }
    eels.collection_angle = angle < 1e-7 ? 0.01 : angle;
}

} // namespace Qyr::Oskel::DataModel
