#include "Presenter/CapabilityInterfaces.h"

namespace Qyr::Oskel {

Model::IContrastModeCapability::IContrastModeCapability()
    : m_projectorMode(Types::ProjectorMode::Undefined)
    , m_isHdrSupported(false)
{
}

Model::IContrastModeCapability::~IContrastModeCapability() = default;

Model::IEnumCapabilities::IEnumCapabilities()
{
}

Model::IEnumCapabilities::~IEnumCapabilities() = default;

Model::IDetectorShapeOverlayCapability::IDetectorShapeOverlayCapability()
{
}

Model::IDetectorShapeOverlayCapability::~IDetectorShapeOverlayCapability() = default;

Model::IImageMarkingsCapability::IImageMarkingsCapability()
    : m_createToolbarWidgets(false)
{
}

Model::IImageMarkingsCapability::~IImageMarkingsCapability() = default;

Model::IPositioningCapability::IPositioningCapability()
{
}

Model::IPositioningCapability::~IPositioningCapability() = default;

Model::IScanLineCapability::IScanLineCapability()
    : m_fullFrameUpdates(false)
{
}

Model::IScanLineCapability::~IScanLineCapability() = default;

View::IContrastModeCapability::IContrastModeCapability()
    : m_projectorMode(Types::ProjectorMode::Undefined)
    , m_isHdrSupported(false)
{
}

View::IContrastModeCapability::~IContrastModeCapability() = default;

View::IEnumCapabilities::IEnumCapabilities()
{
}

View::IEnumCapabilities::~IEnumCapabilities() = default;

View::IDetectorShapeOverlayCapability::IDetectorShapeOverlayCapability()
{
}

View::IDetectorShapeOverlayCapability::~IDetectorShapeOverlayCapability() = default;

View::IImageMarkingsCapability::IImageMarkingsCapability()
    : m_createToolbarWidgets(false)
{
}

View::IImageMarkingsCapability::~IImageMarkingsCapability() = default;

View::IPositioningCapability::IPositioningCapability()
{
}

View::IPositioningCapability::~IPositioningCapability() = default;

View::IScanLineCapability::IScanLineCapability()
    : m_fullFrameUpdates(false)
{
}

View::IScanLineCapability::~IScanLineCapability() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel::Traits {

template <>
Item<Model::IContrastModeCapability>::Table Item<Model::IContrastModeCapability>::s_table = [] {
    using I = Model::IContrastModeCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "Model::IContrastModeCapability::m_detectorName", &I::m_detectorName);
    Item<I>::AddTrait(t, "Model::IContrastModeCapability::m_projectorMode", &I::m_projectorMode);
    Item<I>::AddTrait(t, "Model::IContrastModeCapability::m_isHdrSupported", &I::m_isHdrSupported);
    return t;
}();

template <>
Item<Model::IEnumCapabilities>::Table Item<Model::IEnumCapabilities>::s_table = [] {
    using I = Model::IEnumCapabilities;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "Model::IEnumCapabilities::capabilities", &I::capabilities);
    return t;
}();

template <>
Item<Model::IDetectorShapeOverlayCapability>::Table Item<Model::IDetectorShapeOverlayCapability>::s_table = [] {
    using I = Model::IDetectorShapeOverlayCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "Model::IDetectorShapeOverlayCapability::m_CameraOverlay", &I::m_CameraOverlay);
    Item<I>::AddTrait(t, "Model::IDetectorShapeOverlayCapability::m_BfOverlay", &I::m_BfOverlay);
    Item<I>::AddTrait(t, "Model::IDetectorShapeOverlayCapability::m_DfOverlay", &I::m_DfOverlay);
    Item<I>::AddTrait(t, "Model::IDetectorShapeOverlayCapability::m_FilterApertureOverlay", &I::m_FilterApertureOverlay);
    Item<I>::AddTrait(t, "Model::IDetectorShapeOverlayCapability::m_HaadfOverlay", &I::m_HaadfOverlay);
    return t;
}();

template <>
Item<Model::IImageMarkingsCapability>::Table Item<Model::IImageMarkingsCapability>::s_table = [] {
    using I = Model::IImageMarkingsCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "Model::IImageMarkingsCapability::m_createToolbarWidgets", &I::m_createToolbarWidgets);
    return t;
}();

template <>
Item<Model::IPositioningCapability>::Table Item<Model::IPositioningCapability>::s_table = [] {
    using I = Model::IPositioningCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "Model::IPositioningCapability::camera", &I::camera);
    return t;
}();

template <>
Item<Model::IScanLineCapability>::Table Item<Model::IScanLineCapability>::s_table = [] {
    using I = Model::IScanLineCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "Model::IScanLineCapability::m_fullFrameUpdates", &I::m_fullFrameUpdates);
    return t;
}();

template <>
Item<View::IContrastModeCapability>::Table Item<View::IContrastModeCapability>::s_table = [] {
    using I = View::IContrastModeCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "View::IContrastModeCapability::m_detectorName", &I::m_detectorName);
    Item<I>::AddTrait(t, "View::IContrastModeCapability::m_projectorMode", &I::m_projectorMode);
    Item<I>::AddTrait(t, "View::IContrastModeCapability::m_isHdrSupported", &I::m_isHdrSupported);
    return t;
}();

template <>
Item<View::IEnumCapabilities>::Table Item<View::IEnumCapabilities>::s_table = [] {
    using I = View::IEnumCapabilities;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "View::IEnumCapabilities::capabilities", &I::capabilities);
    return t;
}();

template <>
Item<View::IDetectorShapeOverlayCapability>::Table Item<View::IDetectorShapeOverlayCapability>::s_table = [] {
    using I = View::IDetectorShapeOverlayCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "View::IDetectorShapeOverlayCapability::m_CameraOverlay", &I::m_CameraOverlay);
    Item<I>::AddTrait(t, "View::IDetectorShapeOverlayCapability::m_BfOverlay", &I::m_BfOverlay);
    Item<I>::AddTrait(t, "View::IDetectorShapeOverlayCapability::m_DfOverlay", &I::m_DfOverlay);
    Item<I>::AddTrait(t, "View::IDetectorShapeOverlayCapability::m_FilterApertureOverlay", &I::m_FilterApertureOverlay);
    Item<I>::AddTrait(t, "View::IDetectorShapeOverlayCapability::m_HaadfOverlay", &I::m_HaadfOverlay);
    return t;
}();

template <>
Item<View::IImageMarkingsCapability>::Table Item<View::IImageMarkingsCapability>::s_table = [] {
    using I = View::IImageMarkingsCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "View::IImageMarkingsCapability::m_createToolbarWidgets", &I::m_createToolbarWidgets);
    return t;
}();

template <>
Item<View::IPositioningCapability>::Table Item<View::IPositioningCapability>::s_table = [] {
    using I = View::IPositioningCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "View::IPositioningCapability::camera", &I::camera);
    return t;
}();

template <>
Item<View::IScanLineCapability>::Table Item<View::IScanLineCapability>::s_table = [] {
    using I = View::IScanLineCapability;
    TraitTable<I> t(typeid(I));
    Item<I>::AddTrait(t, "View::IScanLineCapability::m_fullFrameUpdates", &I::m_fullFrameUpdates);
    return t;
}();

} // namespace Qyr::Oskel::Traits
