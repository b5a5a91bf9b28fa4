/*
 * Builds the trait tables of the camera settings and passes detector and preset updates to the
 * view. The model and view tables come from one row list, and each update method names the
 * View::ICameraSettings member that Invoke is to call.
 */
#include "presenters/CameraSettings.h"

namespace Qyr::Oskel {
Presenter::CameraSettingsTraits::CameraSettingsTraits() = default;
Presenter::CameraSettingsTraits::~CameraSettingsTraits() = default;
Model::ICameraSettings::~ICameraSettings() = default;
View::ICameraSettings::~ICameraSettings() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Side is both spelled into the row name and used to form the member pointer, so the two cannot
// drift apart.
#define QYR_CAMERA_SETTINGS_TRAITS(Side)                                                                   \
    Traits::Bindings::MakeTable<Side::ICameraSettings>(QYR_TRAIT(Side, ICameraSettings, m_autoResumeView), \
                                                       QYR_TRAIT(Side, ICameraSettings, m_autoBeamBlank),  \
                                                       QYR_TRAIT(Side, ICameraSettings, m_useDefaultBeamBlank))
template <>
QYR_TRAIT_TABLE(Model::ICameraSettings) = QYR_CAMERA_SETTINGS_TRAITS(Model);
template <>
QYR_TRAIT_TABLE(View::ICameraSettings) = QYR_CAMERA_SETTINGS_TRAITS(View);
#undef QYR_CAMERA_SETTINGS_TRAITS
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void CameraSettingsView::SetDetectorString(const std::string& text)
{
    Invoke(&View::ICameraSettings::SetDetectorString, text);
}
// The pointer arrives by value and is moved on, which avoids another reference count change; the
// caller's own pointer stays valid.
void CameraSettingsView::AddPreset(std::shared_ptr<CameraPreset> preset)
{
    Invoke(&View::ICameraSettings::AddPreset, std::move(preset));
}
void CameraSettingsView::SetDetectorValues(const std::set<Types::CameraDetectorValue>& values)
{
    Invoke(&View::ICameraSettings::SetDetectorValues, values);
}

} // namespace Qyr::Oskel::Presenter
