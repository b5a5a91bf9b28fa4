/*
 * Defines the out-of-line parts of the instrument interfaces and builds a trait table for each
 * model and view interface. Each table starts from the table of its base: the detector kinds from
 * IDetector, the virtual detector from IStemDetector, and optics, stage and control directly from
 * Threading::ICapable. The longer trait lists are macros that take the side, so a model and its
 * view bind the same members. Since an initializer reads its base's table, the definitions have to
 * stay in base-first order. The tolerant comparisons for magnification and field of view are also
 * here.
 */
#include "presenters/Instrument.h"

namespace Qyr::Oskel {

// Both members have to match: {1000, 2e-6} and {1000, 3e-6} agree on magnification but differ in
// field of view. operator< compares exactly, so two values that are equal here can still be
// ordered one before the other.
bool Types::operator==(const MagFov& a, const MagFov& b)
{
    // This is the gap between 1.0 and the next larger double, so only differences at rounding
    // level pass; 1000 and 1000.001 stay different.
    constexpr double tolerance = 2.220446049250313e-16;   // 2^-52
    return Imaging::AlmostEqual(a.magnification, b.magnification, tolerance) &&
           Imaging::AlmostEqual(a.fieldOfView, b.fieldOfView, tolerance);
}

// As a non-template function this is preferred over the standard library's operator== for
// std::set, which brings in the tolerant comparison for the members.
bool Types::operator==(const std::set<MagFov>& a, const std::set<MagFov>& b)
{
    // The loop tests only i against its end, so equal sizes are what keep j in range. Sets of 2
    // and 3 members are rejected before it starts.
    if (a.size() != b.size())
        return false;
    // Both sets iterate in operator< order, so members are paired by position. Two empty sets skip
    // the loop and are equal.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!(*i == *j))
            return false;
    return true;
}

namespace InstrumentDefaults {
// The starting shape of a virtual detector: a value-initialized coordinate and rectangle, with
// zero for both numbers between them.
Types::AnnularShape EmptyAnnulus()
{
    return Types::AnnularShape(Imaging::coordinate<double>{}, 0.0, 0.0, Imaging::rectangle<double>{});
}
} // namespace InstrumentDefaults

Presenter::StemDetectorTraits::StemDetectorTraits() = default;
// m_shape is the only trait of this struct without an initializer in the class, so it gets its
// starting value here.
Presenter::VemraVirtualDetectorTraits::VemraVirtualDetectorTraits()
    : m_shape(InstrumentDefaults::EmptyAnnulus())
{
}
Presenter::EdsDetectorTraits::EdsDetectorTraits() = default;

// The interface classes only declare their destructors, so each needs a definition here. An
// interface added in the header without one leaves an undefined symbol at link time.
Model::IDetector::~IDetector() = default;
View::IDetector::~IDetector() = default;
Model::ICameraDetector::~ICameraDetector() = default;
View::ICameraDetector::~ICameraDetector() = default;
Model::IStemDetector::~IStemDetector() = default;
View::IStemDetector::~IStemDetector() = default;
Model::IVemraVirtualDetector::~IVemraVirtualDetector() = default;
View::IVemraVirtualDetector::~IVemraVirtualDetector() = default;
Model::IEdsDetector::~IEdsDetector() = default;
View::IEdsDetector::~IEdsDetector() = default;
Model::IEelsDetector::~IEelsDetector() = default;
View::IEelsDetector::~IEelsDetector() = default;
Model::IOpticsModel::~IOpticsModel() = default;
View::IOpticsView::~IOpticsView() = default;
Model::IStage::~IStage() = default;
View::IStage::~IStage() = default;
Model::IInstrumentControl::~IInstrumentControl() = default;
View::IInstrumentControl::~IInstrumentControl() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel {
using Traits::Bindings::MakeInheritingTable;

// Base tables before the tables that inherit them (one translation unit, definition order).
#define QYR_CAPABLE_TABLE(Side, Name, ...)                                                                 \
    template <>                                                                                            \
    QYR_TRAIT_TABLE(Side::Name) = MakeInheritingTable<Side::Name, Threading::ICapable>(                    \
        Traits::Item<Threading::ICapable>::s_table, __VA_ARGS__)
// Base is taken from the same Side, so a model table cannot inherit from a view table. The list
// must hold at least one trait, since an empty one would leave a comma before the closing
// parenthesis.
#define QYR_DERIVED_TABLE(Side, Name, Base, ...)                                                           \
    template <>                                                                                            \
    QYR_TRAIT_TABLE(Side::Name) =                                                                          \
        MakeInheritingTable<Side::Name, Side::Base>(Traits::Item<Side::Base>::s_table, __VA_ARGS__)

// Written out without the macros because IDetector has no traits of its own to pass.
template <>
QYR_TRAIT_TABLE(Model::IDetector) = MakeInheritingTable<Model::IDetector, Threading::ICapable>(
    Traits::Item<Threading::ICapable>::s_table);
template <>
QYR_TRAIT_TABLE(View::IDetector) = MakeInheritingTable<View::IDetector, Threading::ICapable>(
    Traits::Item<Threading::ICapable>::s_table);

// The list is kept by hand: a trait added to CameraDetectorTraits also has to be added here to
// reach the model and view tables.
#define QYR_CAMERA_TRAITS(Side)                                                                            \
    QYR_TRAIT(Side, ICameraDetector, m_name), QYR_TRAIT(Side, ICameraDetector, m_magFovSet),              \
        QYR_TRAIT(Side, ICameraDetector, m_available), QYR_TRAIT(Side, ICameraDetector, m_selected),      \
        QYR_TRAIT(Side, ICameraDetector, m_insertionState), QYR_TRAIT(Side, ICameraDetector, m_exposureState), \
        QYR_TRAIT(Side, ICameraDetector, m_selectable)
QYR_DERIVED_TABLE(Model, ICameraDetector, IDetector, QYR_CAMERA_TRAITS(Model));
QYR_DERIVED_TABLE(View, ICameraDetector, IDetector, QYR_CAMERA_TRAITS(View));

#define QYR_STEM_TRAITS(Side)                                                                              \
    QYR_TRAIT(Side, IStemDetector, m_name), QYR_TRAIT(Side, IStemDetector, m_detectorType),               \
        QYR_TRAIT(Side, IStemDetector, m_detectorSegmentsPresenters), QYR_TRAIT(Side, IStemDetector, m_available), \
        QYR_TRAIT(Side, IStemDetector, m_nonOperationalStatusCause), QYR_TRAIT(Side, IStemDetector, m_selected), \
        QYR_TRAIT(Side, IStemDetector, m_insertionState), QYR_TRAIT(Side, IStemDetector, m_exposureState), \
        QYR_TRAIT(Side, IStemDetector, m_collectionAngleRange), QYR_TRAIT(Side, IStemDetector, m_selectable)
QYR_DERIVED_TABLE(Model, IStemDetector, IDetector, QYR_STEM_TRAITS(Model));
QYR_DERIVED_TABLE(View, IStemDetector, IDetector, QYR_STEM_TRAITS(View));

// Names only the traits that the virtual detector adds. Name, selection, insertion state and the
// rest come through the IStemDetector table, just as the class derives from IStemDetector.
#define QYR_VIRTUAL_TRAITS(Side)                                                                           \
    QYR_TRAIT(Side, IVemraVirtualDetector, m_index), QYR_TRAIT(Side, IVemraVirtualDetector, m_isInitialized), \
        QYR_TRAIT(Side, IVemraVirtualDetector, m_locked), QYR_TRAIT(Side, IVemraVirtualDetector, m_shape)
QYR_DERIVED_TABLE(Model, IVemraVirtualDetector, IStemDetector, QYR_VIRTUAL_TRAITS(Model));
QYR_DERIVED_TABLE(View, IVemraVirtualDetector, IStemDetector, QYR_VIRTUAL_TRAITS(View));

// EDS detectors derive from IDetector, not IStemDetector, so traits that share a name with the
// STEM ones, such as m_name and m_selectable, are separate members and are listed again.
#define QYR_EDS_TRAITS(Side)                                                                               \
    QYR_TRAIT(Side, IEdsDetector, m_name), QYR_TRAIT(Side, IEdsDetector, m_insertionState),               \
        QYR_TRAIT(Side, IEdsDetector, m_selected), QYR_TRAIT(Side, IEdsDetector, m_detectorType),         \
        QYR_TRAIT(Side, IEdsDetector, m_detectorSegmentsPresenters), QYR_TRAIT(Side, IEdsDetector, m_validEdsSettings), \
        QYR_TRAIT(Side, IEdsDetector, m_countRate), QYR_TRAIT(Side, IEdsDetector, m_deadTime),            \
        QYR_TRAIT(Side, IEdsDetector, m_shutterOpen), QYR_TRAIT(Side, IEdsDetector, m_selectable)
QYR_DERIVED_TABLE(Model, IEdsDetector, IDetector, QYR_EDS_TRAITS(Model));
QYR_DERIVED_TABLE(View, IEdsDetector, IDetector, QYR_EDS_TRAITS(View));

// The name trait is m_eelsDetectorName, not m_name as on the camera, STEM and EDS detectors.
// m_operationalStatus holds an optional NotOperationalCause, where an unset optional is not the
// same value as None.
#define QYR_EELS_TRAITS(Side)                                                                              \
    QYR_TRAIT(Side, IEelsDetector, m_notOperationalCauseDescription),                                     \
        QYR_TRAIT(Side, IEelsDetector, m_operationalStatus), QYR_TRAIT(Side, IEelsDetector, m_eelsDetectorName)
QYR_DERIVED_TABLE(Model, IEelsDetector, IDetector, QYR_EELS_TRAITS(Model));
QYR_DERIVED_TABLE(View, IEelsDetector, IDetector, QYR_EELS_TRAITS(View));

// Takes the interface name as well as the side because the pair is named differently, IOpticsModel
// and IOpticsView.
#define QYR_OPTICS_TRAITS(Side, Name)                                                                      \
    QYR_TRAIT(Side, Name, m_temDefocus), QYR_TRAIT(Side, Name, m_probeMode), QYR_TRAIT(Side, Name, m_spotSizeIndex), \
        QYR_TRAIT(Side, Name, m_spotSizeIndexRangeMin), QYR_TRAIT(Side, Name, m_spotSizeIndexRangeMax),   \
        QYR_TRAIT(Side, Name, m_probeConvergenceSemiAngle), QYR_TRAIT(Side, Name, m_objectiveMode),       \
        QYR_TRAIT(Side, Name, m_beamCurrent), QYR_TRAIT(Side, Name, m_beamCurrentChanging),               \
        QYR_TRAIT(Side, Name, m_beamCurrentAvailable), QYR_TRAIT(Side, Name, m_beamCurrentValuesCollection), \
        QYR_TRAIT(Side, Name, m_useC2LensIntensityForBeamDiameter)
QYR_CAPABLE_TABLE(Model, IOpticsModel, QYR_OPTICS_TRAITS(Model, IOpticsModel));
QYR_CAPABLE_TABLE(View, IOpticsView, QYR_OPTICS_TRAITS(View, IOpticsView));

QYR_CAPABLE_TABLE(Model, IStage, QYR_TRAIT(Model, IStage, m_stageStatus), QYR_TRAIT(Model, IStage, m_stageType));
QYR_CAPABLE_TABLE(View, IStage, QYR_TRAIT(View, IStage, m_stageStatus), QYR_TRAIT(View, IStage, m_stageType));

// m_detectorPresenters holds shared pointers, so a detector presenter stays alive at least as long
// as it is in that list.
#define QYR_CONTROL_TRAITS(Side)                                                                           \
    QYR_TRAIT(Side, IInstrumentControl, m_beamBlank), QYR_TRAIT(Side, IInstrumentControl, m_cameraInStemMode), \
        QYR_TRAIT(Side, IInstrumentControl, m_detectorPresenters), QYR_TRAIT(Side, IInstrumentControl, m_mode), \
        QYR_TRAIT(Side, IInstrumentControl, m_columnVacuumOk), QYR_TRAIT(Side, IInstrumentControl, m_columnOperational), \
        QYR_TRAIT(Side, IInstrumentControl, m_columnValvesOpen),                                          \
        QYR_TRAIT(Side, IInstrumentControl, m_detectorSelectionEnabled),                                  \
        QYR_TRAIT(Side, IInstrumentControl, m_is4dStemSupported)
QYR_CAPABLE_TABLE(Model, IInstrumentControl, QYR_CONTROL_TRAITS(Model));
QYR_CAPABLE_TABLE(View, IInstrumentControl, QYR_CONTROL_TRAITS(View));

#undef QYR_CAPABLE_TABLE
#undef QYR_DERIVED_TABLE
#undef QYR_CAMERA_TRAITS
#undef QYR_STEM_TRAITS
#undef QYR_VIRTUAL_TRAITS
#undef QYR_EDS_TRAITS
#undef QYR_EELS_TRAITS
#undef QYR_OPTICS_TRAITS
#undef QYR_CONTROL_TRAITS
} // namespace Qyr::Oskel
