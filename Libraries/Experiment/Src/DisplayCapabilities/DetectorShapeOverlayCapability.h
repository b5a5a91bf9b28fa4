#pragma once
// DetectorShapeOverlayCapability: lets the view of a camera image draw where the other detectors
// of the microscope lie (a second camera's frame, the bright- and dark-field detectors, the filter
// aperture and the HAADF detector). Each detector's outline, built in or read from the
// detector-properties file, is projected into the plane of the active camera, expressed in units
// of that camera's first dimension and published as one trait per overlay. Everything happens in
// the constructor: the file is read once and never written.
//
// The detector-properties file is the Qt INI file of QSettings(IniFormat, SystemScope,
// organisation name, applicationName), one group per detector ("BF", "DF", "Filter Aperture",
// "HAADF", "Pixlet", "Vemra") with the keys "Present", "Position/x", "Position/y", "Dimension1",
// "Dimension2" and "DistanceToCrossover". A missing group or key keeps the current value; a
// detector without a "Present" key is fitted. A distance to the crossover, or a camera's
// "Dimension1", that is not a finite positive number, and a size that is not finite, keep the
// built-in value with a warning in the log (they would divide by zero or spread NaN).

#include "ExperimentExport.h"
#include "Presenter/CapabilityInterfaces.h"
#include "Settings/Detector.h"

#include <map>
#include <memory>
#include <string>

class QSettings;

namespace Qyr::Oskel::DataProcessing::AcquisitionNodes {
class ICameraAcquisition;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT DetectorShapeOverlayCapability
    : public Threading::Model<Model::IDetectorShapeOverlayCapability, Presenter::DetectorShapeOverlayCapability>
{
public:
    // On the worker. Without an acquisition nothing is read and the traits keep their initial
    // values. Throws std::filesystem::filesystem_error when the file's status cannot be read.
    DetectorShapeOverlayCapability(Threading::BackgroundWorker& worker,
                                   DataProcessing::AcquisitionNodes::ICameraAcquisition* acquisition,
                                   const std::string& applicationName);
    ~DetectorShapeOverlayCapability() override;
    DetectorShapeOverlayCapability(const DetectorShapeOverlayCapability&) = delete;
    DetectorShapeOverlayCapability& operator=(const DetectorShapeOverlayCapability&) = delete;
    DetectorShapeOverlayCapability(DetectorShapeOverlayCapability&&) = delete;
    DetectorShapeOverlayCapability& operator=(DetectorShapeOverlayCapability&&) = delete;

    std::shared_ptr<Threading::BasePresenter> GetPresenter() override { return Presenter(); }
    // The outline of a detector by name (after the file was read); null for an unknown name.
    const Detector* GetDetector(const std::string& name) const;

protected:
    void CreateDetectors();
    void SetDetectorTypesToOverlays();
    void UpdateDetectors(const std::string& applicationName);
    void UpdateDetectorFromTheIniFile(QSettings& settings, const std::string& name, std::unique_ptr<Detector>& detector);
    void ProjectDetectorShapeOverlays();
    void ProjectSelectedDetectorOnActiveDetector(Detector selected, Traits::Trait<Types::DetectorOverlayProperties>& overlay);

private:
    DataProcessing::AcquisitionNodes::ICameraAcquisition* m_acquisition;
    std::map<std::string, std::unique_ptr<Detector>> m_detectors;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
