/*
 * Prepares the overlays in a fixed order inside the constructor: built-in outlines, the kind of
 * each overlay, values from the INI file, then projection onto the active camera. The detector map
 * is the state these steps share, and projection has to come last because it reads what the file
 * may have changed. It works on copies, so GetDetector returns the outlines as they were before
 * projection. When there is no camera detector, or its type is neither Pixlet nor Vemra, the
 * overlays receive their kind and nothing else.
 */
#include "DisplayCapabilities/DetectorShapeOverlayCapability.h"

#include "Acquisition/IAcquisition.h"
#include "ExperimentLogger.h"
#include "Logic/ICameraDetector.h"
#include "Types/DetectorType.h"

#include <boost/log/sources/record_ostream.hpp>

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

namespace Qyr::Oskel::DataModel {

namespace DetectorShapes {

bool IsCamera(const std::string& name)
{
    return name == "Pixlet" || name == "Vemra";
}

bool FinitePositive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

void WarnKept(const std::string& name, const char* key, double value)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
        << "Detector properties: \"" << key << "\" of \"" << name << "\" is " << value
        << ", which cannot be used; the built-in value is kept";
}

// Not found: a missing file or folder, a bad network path or a bad name.
bool IsNotFound(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory
           || error == std::errc::filename_too_long || error == std::errc::invalid_argument;
}

} // namespace DetectorShapes

DetectorShapeOverlayCapability::DetectorShapeOverlayCapability(
    Threading::BackgroundWorker& worker, DataProcessing::AcquisitionNodes::ICameraAcquisition* acquisition,
    const std::string& applicationName)
    : Threading::Model<Model::IDetectorShapeOverlayCapability, Presenter::DetectorShapeOverlayCapability>(
          std::make_shared<Presenter::DetectorShapeOverlayCapability>())
    , m_acquisition(acquisition)
{
    m_attachment = Threading::ModelSource<Model::IDetectorShapeOverlayCapability>::Attach(worker, *this);
    // The map is still empty at this point, so without an acquisition GetDetector returns null for
    // the built-in names too.
    if (!m_acquisition)
        return;
    try {
        CreateDetectors();
        SetDetectorTypesToOverlays();
        UpdateDetectors(applicationName);
        ProjectDetectorShapeOverlays();
    } catch (...) {
        // Reached, for example, when the status of the properties file cannot be read; the
        // destructor will not run, so the model is detached before the exception goes on.
        Threading::ModelSource<Model::IDetectorShapeOverlayCapability>::Detach(m_attachment);
        throw;
    }
}

DetectorShapeOverlayCapability::~DetectorShapeOverlayCapability()
{
    Threading::ModelSource<Model::IDetectorShapeOverlayCapability>::Detach(m_attachment);
}

// The map keeps ownership of the returned outline, so the pointer must not be used after this
// object is gone.
const Detector* DetectorShapeOverlayCapability::GetDetector(const std::string& name) const
{
    const auto it = m_detectors.find(name);
    return it == m_detectors.end() ? nullptr : it->second.get();
}

void DetectorShapeOverlayCapability::CreateDetectors()
{
    struct BuiltIn
    {
        const char* name;
        double dimension1;
        double dimension2;
    };
    // The names serve both as the group names in the INI file and as the keys that projection
    // looks up with at(), which throws for a missing key. Renaming an entry means changing both
    // places.
    static const BuiltIn builtIn[] = {{"Pixlet", 1024, 1024}, {"Vemra", 600, 600},    {"HAADF", 50, 306},
                                      {"Filter Aperture", 20, 20}, {"BF", 0, 28}, {"DF", 4, 48}};
    for (const auto& detector : builtIn) {
        auto outline = std::make_unique<Detector>(Imaging::coordinate<double>{0.0, 0.0}, 1.0, detector.dimension1,
                                                  detector.dimension2);
        // Fitted unless the file says otherwise: the overlays start visible.
        outline->SetPresent(true);
        m_detectors[detector.name] = std::move(outline);
    }
}

void DetectorShapeOverlayCapability::SetDetectorTypesToOverlays()
{
    // Only the kind is replaced here. Projection later starts from the overlay's current value and
    // so carries the kind along.
    const auto setKind = [](Traits::Trait<Types::DetectorOverlayProperties>& overlay, std::int32_t kind) {
        Types::DetectorOverlayProperties value = overlay.Get();
        value.kind = kind;
        overlay.Set(value);
    };
    setKind(m_CameraOverlay, 1);
    setKind(m_BfOverlay, 2);
    setKind(m_DfOverlay, 2);
    setKind(m_FilterApertureOverlay, 3);
    setKind(m_HaadfOverlay, 4);
}

void DetectorShapeOverlayCapability::UpdateDetectors(const std::string& applicationName)
{
    // QSettings works out the path without needing the file to exist, hence the separate check
    // below.
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
                       QString::fromStdString(applicationName));
    const std::filesystem::path path(settings.fileName().toStdString());
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    // A path that does not exist counts as an absent file and ends in a warning with the built-in
    // values kept; other errors are thrown and make the constructor fail.
    if (error && !DetectorShapes::IsNotFound(error))
        throw std::filesystem::filesystem_error("exists", path, error);
    if (!exists) {
        std::ostringstream quoted;
        // std::quoted also escapes backslashes, so C:\a appears in the log as "C:\\a".
        quoted << std::quoted(path.string());
        BOOST_LOG_SEV(ExperimentLogger(), Logger::warning)
            << "Detector properties file is not found in: " << quoted.str();
        return;
    }
    for (auto& [name, detector] : m_detectors)
        UpdateDetectorFromTheIniFile(settings, name, detector);
}

void DetectorShapeOverlayCapability::UpdateDetectorFromTheIniFile(QSettings& settings, const std::string& name,
                                                                  std::unique_ptr<Detector>& detector)
{
    settings.beginGroup(QString::fromStdString(name));
    const bool present = settings.value("Present", detector->IsPresent()).toBool();
    const double x = settings.value("Position/x", detector->Position().x).toDouble();
    const double y = settings.value("Position/y", detector->Position().y).toDouble();
    double dimension1 = settings.value("Dimension1", detector->GetDimension1()).toDouble();
    double dimension2 = settings.value("Dimension2", detector->GetDimension2()).toDouble();
    double distance = settings.value("DistanceToCrossover", detector->DistanceToCrossover()).toDouble();
    // The group is closed before the next detector is read; otherwise that detector's group would
    // be nested inside this one.
    settings.endGroup();

    if (!DetectorShapes::FinitePositive(distance)) {
        DetectorShapes::WarnKept(name, "DistanceToCrossover", distance);
        distance = detector->DistanceToCrossover();
    }
    // A camera's Dimension1 is the unit the overlays are normalized by, so it must be above zero.
    // The others need only be finite, and "BF" has 0 built in.
    const bool dimension1Usable = DetectorShapes::IsCamera(name) ? DetectorShapes::FinitePositive(dimension1)
                                                                 : std::isfinite(dimension1);
    if (!dimension1Usable) {
        DetectorShapes::WarnKept(name, "Dimension1", dimension1);
        dimension1 = detector->GetDimension1();
    }
    if (!std::isfinite(dimension2)) {
        DetectorShapes::WarnKept(name, "Dimension2", dimension2);
        dimension2 = detector->GetDimension2();
    }
    Imaging::coordinate<double> position{x, y};
    // The position is kept or replaced as a pair: with x = NaN and y = 5 both built-in coordinates
    // stay. The warning shows x if x is the bad one, otherwise y.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        DetectorShapes::WarnKept(name, "Position", std::isfinite(x) ? y : x);
        position = detector->Position();
    }

    detector->SetPresent(present);
    detector->SetPosition(position);
    detector->SetDimension1(dimension1);
    detector->SetDimension2(dimension2);
    detector->SetDistanceToCrossover(distance);
}

void DetectorShapeOverlayCapability::ProjectDetectorShapeOverlays()
{
    ProjectSelectedDetectorOnActiveDetector(*m_detectors.at("Vemra"), m_CameraOverlay);
    ProjectSelectedDetectorOnActiveDetector(*m_detectors.at("BF"), m_BfOverlay);
    ProjectSelectedDetectorOnActiveDetector(*m_detectors.at("DF"), m_DfOverlay);
    ProjectSelectedDetectorOnActiveDetector(*m_detectors.at("Filter Aperture"), m_FilterApertureOverlay);
    ProjectSelectedDetectorOnActiveDetector(*m_detectors.at("HAADF"), m_HaadfOverlay);
}

// The outline is taken by value because ProjectAt and Normalize modify it. With Vemra active, the
// first overlay projects Vemra onto itself; changing the map entry in place would alter the
// reference for the four overlays that follow.
void DetectorShapeOverlayCapability::ProjectSelectedDetectorOnActiveDetector(
    Detector selected, Traits::Trait<Types::DetectorOverlayProperties>& overlay)
{
    if (!m_acquisition)
        return;
    Logic::ICameraDetector* camera = m_acquisition->GetCameraDetector();
    if (!camera)
        return;
    const Types::DetectorType type = camera->GetDetectorType();
    // A name that is not registered gives null, so each pointer is tested before it is compared.
    const Types::DetectorType* pixlet = Types::DetectorType::FindByName("Pixlet");
    const Types::DetectorType* vemra = Types::DetectorType::FindByName("Vemra");
    const Detector* active = nullptr;
    if (pixlet && type == *pixlet)
        active = m_detectors.at("Pixlet").get();
    else if (vemra && type == *vemra)
        active = m_detectors.at("Vemra").get();
    if (!active)
        return;

    selected.ProjectAt(*active);
    // Normalization follows projection and uses the active camera's Dimension1, which is 1024 for
    // Pixlet and 600 for Vemra unless the file says otherwise.
    selected.Normalize(active->GetDimension1());

    // Each field is written by its own Set, visibility first, so until the last one the overlay
    // holds a mix of new and earlier values.
    Types::DetectorOverlayProperties value = overlay.Get();
    value.visible = selected.IsPresent();
    overlay.Set(value);
    value.position = selected.Position();
    overlay.Set(value);
    value.dimension1 = selected.GetDimension1();
    overlay.Set(value);
    value.dimension2 = selected.GetDimension2();
    overlay.Set(value);
}

} // namespace Qyr::Oskel::DataModel
