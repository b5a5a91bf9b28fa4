#pragma once
// The camera settings and their view: three flags both sides keep, the camera detector's text and
// values, and the presenter of every camera preset the settings create.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "presenters/BindingTables.h"
#include "presenters/CameraPreset.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace Qyr::Oskel::Types {
// A value the camera detector reports about itself (the settings pass the set through).
enum class CameraDetectorValue : std::int32_t {};
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT CameraSettingsTraits
{
public:
    CameraSettingsTraits();
    virtual ~CameraSettingsTraits();

    Traits::Trait<bool> m_autoResumeView{false};
    Traits::Trait<bool> m_autoBeamBlank{false};
    Traits::Trait<bool> m_useDefaultBeamBlank{false};
};
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT ICameraSettings : public Presenter::CameraSettingsTraits
{
public:
    ~ICameraSettings() override;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT ICameraSettings : public Presenter::CameraSettingsTraits
{
public:
    ~ICameraSettings() override;
    virtual void SetDetectorString(const std::string& text) = 0;
    virtual void AddPreset(std::shared_ptr<Presenter::CameraPreset> preset) = 0;
    virtual void SetDetectorValues(std::set<Types::CameraDetectorValue> values) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::ICameraSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::ICameraSettings);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT CameraSettingsModel : public Threading::ModelSource<Model::ICameraSettings>
{
};

class EXPERIMENT_EXPORT CameraSettingsView : public Threading::ViewSource<View::ICameraSettings>
{
public:
    void SetDetectorString(const std::string& text);
    void AddPreset(std::shared_ptr<CameraPreset> preset);
    void SetDetectorValues(const std::set<Types::CameraDetectorValue>& values);
};

class EXPERIMENT_EXPORT CameraSettings : public Threading::Presenter<CameraSettingsModel, CameraSettingsView>
{
};

} // namespace Qyr::Oskel::Presenter
