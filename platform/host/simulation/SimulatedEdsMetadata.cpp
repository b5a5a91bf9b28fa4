/*
 * Describes an EDS acquisition as a plain C++ metadata record, then converts it into a COM
 * metadata object that goes back to the caller. Calibration, high tension, noise and elevation
 * come from the caller's spectrum info, while the beam, stage and collection angle values are
 * fixed. COM must already be initialised on the calling thread, because the object is created with
 * CoCreateInstance.
 */
#include "HostSimulation/SimulatedEdsMetadata.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"

#include "ComErrors/HResultException.h"

#include <objbase.h>

#include <memory>
#include <string>

namespace Qyr::Platform::HostSimulation {

namespace EdsMetadataDetail {

std::unique_ptr<MetadataLib::AnalyticalDetector> DetectorRecord(const std::string& name,
                                                               const Imaging::Spectrum::spectrum_info& info)
{
    auto detector = std::make_unique<MetadataLib::AnalyticalDetector>();
    detector->DetectorName = name;
    detector->DetectorType = "AnalyticalDetector";
    detector->Inserted = true;
    detector->Enabled = true;
    detector->Dispersion = info.dispersion;
    detector->OffsetEnergy = info.offset;
    if (info.acquisition.edx) {
        detector->ElectronicsNoise = info.acquisition.edx->electronic_noise;
        // front() on an empty vector is undefined, so without a detector entry the elevation keeps
        // the record's default.
        if (!info.acquisition.edx->detectors.empty())
            detector->ElevationAngle = info.acquisition.edx->detectors.front().elevation;
    }
    detector->CollectionAngle = 0.7;
    return detector;
}

} // namespace EdsMetadataDetail

ATL::CComPtr<::MetadataLib::IMetadata> SimulatedEdsMetadata(const Imaging::Spectrum::spectrum_info& info,
                                                            std::optional<Imaging::size_2d<int>> scan)
{
    MetadataLib::Metadata record;
    if (scan)
        record.Scan.ScanSize = {scan->width, scan->height};
    record.Optics.AccelerationVoltage = info.acquisition.high_tension;
    record.Optics.BeamCurrent = 1e-9;
    record.Optics.BeamConvergence = 0.01;
    record.Stage.TiltAlpha = 0.0;
    record.Stage.TiltBeta = 0.0;
    record.Detectors.push_back(EdsMetadataDetail::DetectorRecord("EDS", info));
    // Adds EDS1 to EDS6 after EDS. All seven records are filled from the same info, so only the
    // name tells them apart.
    for (int segment = 1; segment <= 6; ++segment)
        record.Detectors.push_back(EdsMetadataDetail::DetectorRecord("EDS" + std::to_string(segment), info));
    // Names the whole detector's record, the first one pushed above.
    record.BinaryResult.Detector = "EDS";
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    ThrowIfFailed(::CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                                     reinterpret_cast<void**>(&metadata)),
                  "CoCreateInstance(Metadata)");
    MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

} // namespace Qyr::Platform::HostSimulation
