#pragma once
// What the camera settings tests share: a camera preset view that writes each call it receives
// into a list, and the text form of the preset fields the tests look at.

#include "Settings/CameraPresetModel.h"

#include <QCoreApplication>
#include <QObject>

#include <sstream>
#include <string>
#include <vector>

namespace CameraTest {

inline std::string PresetText(const Qyr::Oskel::Types::CameraPreset& p)
{
    std::ostringstream out;
    out << "mode=" << static_cast<int>(p.cameraMode) << " t=" << p.exposureTime << " series=" << p.seriesSize
        << " dose=" << p.dose;
    return out.str();
}

class RecordingPresetView : public QObject, public Qyr::Oskel::View::ICameraPreset
{
public:
    void UpdateAcquisitionSettings(Qyr::Oskel::Types::CameraAcquisitionSettings s) override
    {
        calls.push_back("settings " + std::to_string(s.seriesSizes.minimum) + "-" + std::to_string(s.seriesSizes.maximum));
    }
    void UpdatePreset(Qyr::Oskel::Types::CameraPreset p) override
    {
        presets.push_back(p);
        calls.push_back("preset " + PresetText(p));
    }
    void UpdateSeriesSize(int size) override { calls.push_back("series " + std::to_string(size)); }
    void UpdateOffloadStatus(const Qyr::Oskel::Types::OffloadInfo& info) override
    {
        offloads.push_back(info);
        calls.push_back(std::string("offload ") + (info.active ? "1" : "0") + " " + info.message);
    }
    void UpdateAvailableShutters(const std::vector<Qyr::Oskel::Types::CameraShutter>& s) override
    {
        calls.push_back("shutters " + std::to_string(s.size()));
    }
    void UpdateSupportedCorrectionModes(const std::vector<Qyr::Oskel::Types::CameraCorrection>& m) override
    {
        calls.push_back("corrections " + std::to_string(m.size()));
    }
    // Delivers what was queued and returns the calls so far, clearing them.
    std::vector<std::string> Take()
    {
        QCoreApplication::sendPostedEvents();
        auto taken = std::move(calls);
        calls.clear();
        return taken;
    }
    std::vector<std::string> calls;
    std::vector<Qyr::Oskel::Types::CameraPreset> presets;
    std::vector<Qyr::Oskel::Types::OffloadInfo> offloads;
};

} // namespace CameraTest
