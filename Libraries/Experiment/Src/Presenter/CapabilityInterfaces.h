#pragma once
// The display capabilities whose state travels entirely as traits: contrast mode, the capability
// set, detector-shape overlays, image markings, positioning and scan lines. Each has a model side
// (implemented by the capability model classes, which are ICapability objects of a display), a view
// side (implemented by display widgets) and a presenter.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Threading/Capabilities.h"
#include "Types/DisplayCapability.h"
#include "Types/OverlayRole.h"
#include "Types/ProjectorMode.h"

#include <memory>
#include <set>
#include <string>

namespace Qyr::Oskel::Presenter {
class CameraDetector;   // the camera-detector presenter of the instrument panels
}

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IContrastModeCapability : public Threading::ICapability
{
public:
    IContrastModeCapability();
    ~IContrastModeCapability() override;
    virtual void UpdateGammaValue(double gamma) = 0;
    virtual void UpdateBlackAndWhiteLevel(double black, double white) = 0;
    virtual void UpdateAutoWhiteLevelsValue(bool on) = 0;

    Traits::Trait<std::string> m_detectorName;
    Traits::Trait<Types::ProjectorMode> m_projectorMode;
    Traits::Trait<bool> m_isHdrSupported;
};

class EXPERIMENT_EXPORT IEnumCapabilities : public Threading::ICapability
{
public:
    IEnumCapabilities();
    ~IEnumCapabilities() override;

    Traits::Trait<std::set<Types::DisplayCapability>> capabilities;
};

class EXPERIMENT_EXPORT IDetectorShapeOverlayCapability : public Threading::ICapability
{
public:
    IDetectorShapeOverlayCapability();
    ~IDetectorShapeOverlayCapability() override;

    Traits::Trait<Types::DetectorOverlayProperties> m_CameraOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_BfOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_DfOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_FilterApertureOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_HaadfOverlay;
};

class EXPERIMENT_EXPORT IImageMarkingsCapability : public Threading::ICapability
{
public:
    IImageMarkingsCapability();
    ~IImageMarkingsCapability() override;

    Traits::Trait<bool> m_createToolbarWidgets;
};

class EXPERIMENT_EXPORT IPositioningCapability : public Threading::ICapability
{
public:
    IPositioningCapability();
    ~IPositioningCapability() override;

    Traits::Trait<std::shared_ptr<Presenter::CameraDetector>> camera;
};

class EXPERIMENT_EXPORT IScanLineCapability : public Threading::ICapability
{
public:
    IScanLineCapability();
    ~IScanLineCapability() override;

    Traits::Trait<bool> m_fullFrameUpdates;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IContrastModeCapability
{
public:
    IContrastModeCapability();
    virtual ~IContrastModeCapability();

    Traits::Trait<std::string> m_detectorName;
    Traits::Trait<Types::ProjectorMode> m_projectorMode;
    Traits::Trait<bool> m_isHdrSupported;
};

class EXPERIMENT_EXPORT IEnumCapabilities
{
public:
    IEnumCapabilities();
    virtual ~IEnumCapabilities();

    Traits::Trait<std::set<Types::DisplayCapability>> capabilities;
};

class EXPERIMENT_EXPORT IDetectorShapeOverlayCapability
{
public:
    IDetectorShapeOverlayCapability();
    virtual ~IDetectorShapeOverlayCapability();

    Traits::Trait<Types::DetectorOverlayProperties> m_CameraOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_BfOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_DfOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_FilterApertureOverlay;
    Traits::Trait<Types::DetectorOverlayProperties> m_HaadfOverlay;
};

class EXPERIMENT_EXPORT IImageMarkingsCapability
{
public:
    IImageMarkingsCapability();
    virtual ~IImageMarkingsCapability();

    Traits::Trait<bool> m_createToolbarWidgets;
};

class EXPERIMENT_EXPORT IPositioningCapability
{
public:
    IPositioningCapability();
    virtual ~IPositioningCapability();

    Traits::Trait<std::shared_ptr<Presenter::CameraDetector>> camera;
};

class EXPERIMENT_EXPORT IScanLineCapability
{
public:
    IScanLineCapability();
    virtual ~IScanLineCapability();

    Traits::Trait<bool> m_fullFrameUpdates;
};

} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IContrastModeCapability>::Table Item<Model::IContrastModeCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<Model::IEnumCapabilities>::Table Item<Model::IEnumCapabilities>::s_table;
template <>
EXPERIMENT_EXPORT Item<Model::IDetectorShapeOverlayCapability>::Table Item<Model::IDetectorShapeOverlayCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<Model::IImageMarkingsCapability>::Table Item<Model::IImageMarkingsCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<Model::IPositioningCapability>::Table Item<Model::IPositioningCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<Model::IScanLineCapability>::Table Item<Model::IScanLineCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IContrastModeCapability>::Table Item<View::IContrastModeCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IEnumCapabilities>::Table Item<View::IEnumCapabilities>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IDetectorShapeOverlayCapability>::Table Item<View::IDetectorShapeOverlayCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IImageMarkingsCapability>::Table Item<View::IImageMarkingsCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IPositioningCapability>::Table Item<View::IPositioningCapability>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IScanLineCapability>::Table Item<View::IScanLineCapability>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT ContrastModeCapabilityModel : public Threading::ModelSource<Model::IContrastModeCapability>
{
};
class EXPERIMENT_EXPORT ContrastModeCapabilityView : public Threading::ViewSource<View::IContrastModeCapability>
{
};
class EXPERIMENT_EXPORT ContrastModeCapability : public Threading::Presenter<ContrastModeCapabilityModel, ContrastModeCapabilityView>
{
};

class EXPERIMENT_EXPORT EnumCapabilitiesModel : public Threading::ModelSource<Model::IEnumCapabilities>
{
};
class EXPERIMENT_EXPORT EnumCapabilitiesView : public Threading::ViewSource<View::IEnumCapabilities>
{
};
class EXPERIMENT_EXPORT EnumCapabilities : public Threading::Presenter<EnumCapabilitiesModel, EnumCapabilitiesView>
{
};

class EXPERIMENT_EXPORT DetectorShapeOverlayCapabilityModel : public Threading::ModelSource<Model::IDetectorShapeOverlayCapability>
{
};
class EXPERIMENT_EXPORT DetectorShapeOverlayCapabilityView : public Threading::ViewSource<View::IDetectorShapeOverlayCapability>
{
};
class EXPERIMENT_EXPORT DetectorShapeOverlayCapability : public Threading::Presenter<DetectorShapeOverlayCapabilityModel, DetectorShapeOverlayCapabilityView>
{
};

class EXPERIMENT_EXPORT ImageMarkingsCapabilityModel : public Threading::ModelSource<Model::IImageMarkingsCapability>
{
};
class EXPERIMENT_EXPORT ImageMarkingsCapabilityView : public Threading::ViewSource<View::IImageMarkingsCapability>
{
};
class EXPERIMENT_EXPORT ImageMarkingsCapability : public Threading::Presenter<ImageMarkingsCapabilityModel, ImageMarkingsCapabilityView>
{
};

class EXPERIMENT_EXPORT PositioningCapabilityModel : public Threading::ModelSource<Model::IPositioningCapability>
{
};
class EXPERIMENT_EXPORT PositioningCapabilityView : public Threading::ViewSource<View::IPositioningCapability>
{
};
class EXPERIMENT_EXPORT PositioningCapability : public Threading::Presenter<PositioningCapabilityModel, PositioningCapabilityView>
{
};

class EXPERIMENT_EXPORT ScanLineCapabilityModel : public Threading::ModelSource<Model::IScanLineCapability>
{
};
class EXPERIMENT_EXPORT ScanLineCapabilityView : public Threading::ViewSource<View::IScanLineCapability>
{
};
class EXPERIMENT_EXPORT ScanLineCapability : public Threading::Presenter<ScanLineCapabilityModel, ScanLineCapabilityView>
{
};

// The model and view sources under the names the capability models use.
using ContrastModeCapabilityModelSource = ContrastModeCapabilityModel;
using ContrastModeCapabilityViewSource = ContrastModeCapabilityView;
using EnumCapabilitiesModelSource = EnumCapabilitiesModel;
using EnumCapabilitiesViewSource = EnumCapabilitiesView;
using DetectorShapeOverlayCapabilityModelSource = DetectorShapeOverlayCapabilityModel;
using DetectorShapeOverlayCapabilityViewSource = DetectorShapeOverlayCapabilityView;
using ImageMarkingsCapabilityModelSource = ImageMarkingsCapabilityModel;
using ImageMarkingsCapabilityViewSource = ImageMarkingsCapabilityView;
using PositioningCapabilityModelSource = PositioningCapabilityModel;
using PositioningCapabilityViewSource = PositioningCapabilityView;
using ScanLineCapabilityModelSource = ScanLineCapabilityModel;
using ScanLineCapabilityViewSource = ScanLineCapabilityView;

} // namespace Qyr::Oskel::Presenter
