/*
 * Builds and owns the presets of one camera detector and ties each to this model with two signal
 * connections. One answers a preset's request for offload information by asking the detector, the
 * other remembers which preset became active last. The presenter of each new preset goes to the
 * view, and on destruction the connections go before the presets.
 */
#include "Settings/CameraSettingsModel.h"

#include <any>

namespace Qyr::Oskel::DataModel {

CameraSettingsModel::CameraSettingsModel(Threading::BackgroundWorker& worker, Logic::ICameraDetector& detector)
    : Model(std::make_shared<Presenter::CameraSettings>())
    , m_worker(worker)
    , m_detector(detector)
{
    m_attachment = Threading::ModelSource<Model::ICameraSettings>::Attach(worker, *this);
    m_autoBeamBlank.Set(DefaultAutoBeamBlank);
    m_autoResumeView.Set(DefaultAutoResumeView);
    m_useDefaultBeamBlank.Set(true);
    const std::string name = m_detector.GetName();
    View().SetDetectorString(name);
    View().SetDetectorValues(m_detector.GetDetectorValues());
}

CameraSettingsModel::~CameraSettingsModel()
{
    Threading::ModelSource<Model::ICameraSettings>::Detach(m_attachment);
    // The slots capture this and raw preset pointers, so they are disconnected before the presets
    // are destroyed.
    m_activeConnections.clear();
    m_offloadConnections.clear();
    for (auto& preset : m_presets)
        preset.reset();
}

CameraPresetModel& CameraSettingsModel::CreatePreset()
{
    auto preset = std::make_unique<CameraPresetModel>(m_worker, m_detector);
    // The heap object stays put when its unique_ptr moves into m_presets, so the slots below can
    // keep this pointer.
    CameraPresetModel* raw = preset.get();
    m_offloadConnections.emplace_back(preset->ConnectOffloadInfoRequested([this, raw] { UpdateOffloadInfo(raw); }));
    m_activeConnections.emplace_back(preset->m_active.Changed().connect([this, raw](const std::any& value) {
        // Only true is recorded, so the pointer keeps naming a preset after it turns inactive.
        if (std::any_cast<bool>(value))
            m_lastActivePreset = raw;
    }));
    m_presets.push_back(std::move(preset));
    View().AddPreset(raw->Presenter());
    return *raw;
}

CameraPresetModel& CameraSettingsModel::CreatePreset(Types::CameraMode mode, double exposureTime)
{
    CameraPresetModel& preset = CreatePreset();
    // Edits a copy, so the other fields keep the new preset's values; DoUpdatePreset then stores
    // the record without a revision by the detector.
    Types::CameraPreset record = preset.GetPreset();
    record.cameraMode = mode;
    record.exposureTime = exposureTime;
    preset.DoUpdatePreset(record, true);
    return preset;
}

void CameraSettingsModel::CreatePresets(int count)
{
    for (int i = 0; i < count; ++i)
        CreatePreset();
}

std::vector<CameraPresetModel*> CameraSettingsModel::GetPresetModels() const
{
    std::vector<CameraPresetModel*> presets;
    presets.reserve(m_presets.size());
    for (const auto& preset : m_presets)
        presets.push_back(preset.get());
    return presets;
}

void CameraSettingsModel::SetAutoBeamBlank(bool active)
{
    m_autoBeamBlank.Set(active);
}

void CameraSettingsModel::SetAutoResumeView(bool active)
{
    m_autoResumeView.Set(active);
}

void CameraSettingsModel::SetDefaultBeamBlank(bool useDefault)
{
    m_useDefaultBeamBlank.Set(useDefault);
}

void CameraSettingsModel::UpdateOffloadInfo(CameraPresetModel* preset)
{
    // Stays default-constructed when offload is unavailable or the detector reports nothing; the
    // preset is answered in either case.
    Types::OffloadInfo info;
    if (m_detector.IsOffloadAvailable())
    {
        if (auto reported = m_detector.GetOffloadInfo())
            info = *reported;
    }
    preset->DoUpdateOffloadStatus(info);
}

} // namespace Qyr::Oskel::DataModel
