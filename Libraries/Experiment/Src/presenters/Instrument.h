#pragma once
// The instrument as the desktop application sees it: detectors, optics, stage and instrument
// control. These pairs carry traits only and have no presenter in the system: their trait tables
// are registered at load for the host's instrument logic.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/BasePresenter.h"
#include "Threading/Capabilities.h"
#include "Types/DetectorType.h"
#include "Types/Shape.h"
#include "presenters/BindingTables.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Types {

// Whether a retractable detector is in the beam path.
enum class InsertionState : std::int32_t { Unknown = 0, Inserted = 1, Retracted = 2, Moving = 3 };
// Whether the detector is exposed to the beam.
enum class BeamExposure : std::int32_t { Unknown = 0, Exposed = 1, Blanked = 2 };
// Why a detector does not work.
enum class NotOperationalCause : std::int32_t { None = 0, NotInstalled = 1, Error = 2, Busy = 3, Interlocked = 4 };
enum class ProbeMode : std::int32_t { Unknown = 0, Nano = 1, Micro = 2, Lorentz = 3 };
enum class ObjectiveMode : std::int32_t { Unknown = 0, Normal = 1, Lorentz = 2 };
enum class StageStatus : std::int32_t { Unknown = 0, Ready = 1, Moving = 2, Disabled = 3 };
enum class StageType : std::int32_t { Unknown = 0, SingleTilt = 1, DoubleTilt = 2 };
enum class StemDetectorMode : std::int32_t { Unknown = 0, Imaging = 1, Diffraction = 2 };

// A magnification with the field of view it gives (metres). Nearly equal members (relative 2^-52)
// count as equal; ordered by magnification, then field of view.
struct EXPERIMENT_EXPORT MagFov
{
    double magnification = 0.0;
    double fieldOfView = 0.0;
    friend bool operator<(const MagFov& a, const MagFov& b)
    {
        return a.magnification < b.magnification || (a.magnification == b.magnification && a.fieldOfView < b.fieldOfView);
    }
};
EXPERIMENT_EXPORT bool operator==(const MagFov& a, const MagFov& b);
// Same size and, in order, nearly equal elements.
EXPERIMENT_EXPORT bool operator==(const std::set<MagFov>& a, const std::set<MagFov>& b);

// The EDS settings a detector accepts: shaping times (codes), count-rate limits (counts per
// second), dead time by count rate, and whether the shutter can be driven.
struct EXPERIMENT_EXPORT ValidEDSSettings
{
    std::vector<std::int32_t> shapingTimes;
    std::vector<double> countRateLimits;
    std::map<double, double> deadTimes;
    bool shutterControl = false;
    // Member by member, doubles exactly (a NaN never equals).
    friend bool operator==(const ValidEDSSettings&, const ValidEDSSettings&) = default;
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {

using PresenterList = std::vector<std::shared_ptr<Threading::BasePresenter>>;

// The traits each detector and instrument interface declares, the same on both sides. Units:
// count rate in counts per second, dead time as a fraction, collection angles in radians;
// defocus in metres, convergence semi-angle in radians, beam current in amperes.
struct EXPERIMENT_EXPORT CameraDetectorTraits
{
    Traits::Trait<std::string> m_name;
    Traits::Trait<std::set<Types::MagFov>> m_magFovSet;
    Traits::Trait<bool> m_available{false};
    Traits::Trait<bool> m_selected{false};
    Traits::Trait<Types::InsertionState> m_insertionState;
    Traits::Trait<Types::BeamExposure> m_exposureState;
    Traits::Trait<bool> m_selectable{false};
};

struct EXPERIMENT_EXPORT StemDetectorTraits
{
    StemDetectorTraits();
    Traits::Trait<std::string> m_name;
    Traits::Trait<Types::DetectorType> m_detectorType;
    Traits::Trait<PresenterList> m_detectorSegmentsPresenters;
    Traits::Trait<bool> m_available{false};
    Traits::Trait<std::optional<Types::NotOperationalCause>> m_nonOperationalStatusCause;
    Traits::Trait<bool> m_selected{false};
    Traits::Trait<Types::InsertionState> m_insertionState;
    Traits::Trait<Types::BeamExposure> m_exposureState;
    Traits::Trait<Imaging::range<double>> m_collectionAngleRange;
    Traits::Trait<bool> m_selectable{false};
};

struct EXPERIMENT_EXPORT VemraVirtualDetectorTraits
{
    VemraVirtualDetectorTraits();
    Traits::Trait<unsigned int> m_index{0u};
    Traits::Trait<bool> m_isInitialized{false};
    Traits::Trait<bool> m_locked{false};
    Traits::Trait<Types::AnnularShape> m_shape;
};

struct EXPERIMENT_EXPORT EdsDetectorTraits
{
    EdsDetectorTraits();
    Traits::Trait<std::string> m_name;
    Traits::Trait<Types::InsertionState> m_insertionState;
    Traits::Trait<bool> m_selected{false};
    Traits::Trait<Types::DetectorType> m_detectorType;
    Traits::Trait<PresenterList> m_detectorSegmentsPresenters;
    Traits::Trait<Types::ValidEDSSettings> m_validEdsSettings;
    Traits::Trait<std::int32_t> m_countRate{0};
    Traits::Trait<double> m_deadTime{0.0};
    Traits::Trait<bool> m_shutterOpen{false};
    Traits::Trait<bool> m_selectable{false};
};

struct EXPERIMENT_EXPORT EelsDetectorTraits
{
    Traits::Trait<std::optional<std::string>> m_notOperationalCauseDescription;
    Traits::Trait<std::optional<Types::NotOperationalCause>> m_operationalStatus;
    Traits::Trait<std::string> m_eelsDetectorName;
};

struct EXPERIMENT_EXPORT OpticsTraits
{
    Traits::Trait<double> m_temDefocus{0.0};
    Traits::Trait<Types::ProbeMode> m_probeMode;
    Traits::Trait<std::int32_t> m_spotSizeIndex{0};
    Traits::Trait<std::int32_t> m_spotSizeIndexRangeMin{0};
    Traits::Trait<std::int32_t> m_spotSizeIndexRangeMax{0};
    Traits::Trait<double> m_probeConvergenceSemiAngle{0.0};
    Traits::Trait<Types::ObjectiveMode> m_objectiveMode;
    Traits::Trait<double> m_beamCurrent{0.0};
    Traits::Trait<bool> m_beamCurrentChanging{false};
    Traits::Trait<bool> m_beamCurrentAvailable{false};
    Traits::Trait<std::vector<double>> m_beamCurrentValuesCollection;
    Traits::Trait<bool> m_useC2LensIntensityForBeamDiameter{false};
};

struct EXPERIMENT_EXPORT StageTraits
{
    Traits::Trait<Types::StageStatus> m_stageStatus;
    Traits::Trait<Types::StageType> m_stageType;
};

struct EXPERIMENT_EXPORT InstrumentControlTraits
{
    Traits::Trait<bool> m_beamBlank{false};
    Traits::Trait<bool> m_cameraInStemMode{false};
    Traits::Trait<PresenterList> m_detectorPresenters;
    Traits::Trait<Types::StemDetectorMode> m_mode;
    Traits::Trait<bool> m_columnVacuumOk{false};
    Traits::Trait<bool> m_columnOperational{false};
    Traits::Trait<bool> m_columnValvesOpen{false};
    Traits::Trait<bool> m_detectorSelectionEnabled{false};
    Traits::Trait<bool> m_is4dStemSupported{false};
};

} // namespace Qyr::Oskel::Presenter

// Model and view interfaces of one pair: the side's base first, then the traits.
#define QYR_INSTRUMENT_INTERFACE(Side, Name, Base, TraitsBase)                                             \
    namespace Qyr::Oskel::Side {                                                                           \
    class EXPERIMENT_EXPORT Name : public Base, public Presenter::TraitsBase                               \
    {                                                                                                      \
    public:                                                                                                \
        ~Name() override;                                                                                  \
    };                                                                                                     \
    }                                                                                                      \
    QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Side::Name)

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IDetector : public Threading::ICapable
{
public:
    ~IDetector() override;
};
} // namespace Qyr::Oskel::Model
namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IDetector : public Threading::ICapable
{
public:
    ~IDetector() override;
};
} // namespace Qyr::Oskel::View
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IDetector);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IDetector);

QYR_INSTRUMENT_INTERFACE(Model, ICameraDetector, IDetector, CameraDetectorTraits);
QYR_INSTRUMENT_INTERFACE(View, ICameraDetector, IDetector, CameraDetectorTraits);
QYR_INSTRUMENT_INTERFACE(Model, IStemDetector, IDetector, StemDetectorTraits);
QYR_INSTRUMENT_INTERFACE(View, IStemDetector, IDetector, StemDetectorTraits);
QYR_INSTRUMENT_INTERFACE(Model, IVemraVirtualDetector, IStemDetector, VemraVirtualDetectorTraits);
QYR_INSTRUMENT_INTERFACE(View, IVemraVirtualDetector, IStemDetector, VemraVirtualDetectorTraits);
QYR_INSTRUMENT_INTERFACE(Model, IEdsDetector, IDetector, EdsDetectorTraits);
QYR_INSTRUMENT_INTERFACE(View, IEdsDetector, IDetector, EdsDetectorTraits);
QYR_INSTRUMENT_INTERFACE(Model, IEelsDetector, IDetector, EelsDetectorTraits);
QYR_INSTRUMENT_INTERFACE(View, IEelsDetector, IDetector, EelsDetectorTraits);
QYR_INSTRUMENT_INTERFACE(Model, IOpticsModel, Threading::ICapable, OpticsTraits);
QYR_INSTRUMENT_INTERFACE(View, IOpticsView, Threading::ICapable, OpticsTraits);
QYR_INSTRUMENT_INTERFACE(Model, IStage, Threading::ICapable, StageTraits);
QYR_INSTRUMENT_INTERFACE(View, IStage, Threading::ICapable, StageTraits);
QYR_INSTRUMENT_INTERFACE(Model, IInstrumentControl, Threading::ICapable, InstrumentControlTraits);
QYR_INSTRUMENT_INTERFACE(View, IInstrumentControl, Threading::ICapable, InstrumentControlTraits);

#undef QYR_INSTRUMENT_INTERFACE
