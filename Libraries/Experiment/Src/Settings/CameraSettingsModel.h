#pragma once
// The data model behind the acquisition panel of one camera detector: the camera's presets (each a
// CameraPresetModel), three panel switches, the preset made active last, and the offload
// information each preset asks for. Lives on its BackgroundWorker; the panel reaches it through
// Presenter::CameraSettings.

#include "ExperimentExport.h"

#include "Logic/ICameraDetector.h"
#include "Presenter/Presenter.h"
#include "Settings/CameraPresetModel.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/CameraSettings.h"

#include <fastsignals/signal.h>

#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT CameraSettingsModel
    : public Threading::Model<Model::ICameraSettings, Presenter::CameraSettings>
{
public:
    static constexpr bool DefaultAutoBeamBlank = false;
    static constexpr bool DefaultAutoResumeView = false;

    // Tells the view the detector's name and its values.
    CameraSettingsModel(Threading::BackgroundWorker& worker, Logic::ICameraDetector& detector);
    CameraSettingsModel(const CameraSettingsModel&) = delete;
    CameraSettingsModel& operator=(const CameraSettingsModel&) = delete;
    ~CameraSettingsModel() override;

    // A new preset, owned by this model; its presenter goes to the view.
    CameraPresetModel& CreatePreset();
    // A new preset whose record has this camera mode and exposure time (sent to its view).
    CameraPresetModel& CreatePreset(Types::CameraMode mode, double exposureTime);
    void CreatePresets(int count);
    std::vector<CameraPresetModel*> GetPresetModels() const;
    // The preset whose m_active became true last; null until one did.
    CameraPresetModel* GetLastActivePreset() const { return m_lastActivePreset; }
    Logic::ICameraDetector& GetCameraDetector() const { return m_detector; }

    bool IsAutoBeamBlankActive() const { return m_autoBeamBlank.Get(); }
    bool IsAutoResumeViewActive() const { return m_autoResumeView.Get(); }
    void SetAutoBeamBlank(bool active);
    void SetAutoResumeView(bool active);
    void SetDefaultBeamBlank(bool useDefault);

private:
    void UpdateOffloadInfo(CameraPresetModel* preset);

    Threading::BackgroundWorker& m_worker;
    Logic::ICameraDetector& m_detector;
    std::vector<std::unique_ptr<CameraPresetModel>> m_presets;
    CameraPresetModel* m_lastActivePreset = nullptr;
    std::vector<fastsignals::scoped_connection> m_offloadConnections;
    std::vector<fastsignals::scoped_connection> m_activeConnections;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
