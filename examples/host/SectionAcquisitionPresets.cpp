// The acquisition presets: a camera settings model with three presets runs on a worker over the
// simulated camera detector. Through the first preset's presenter, a view on the GUI thread
// switches to camera mode 2, asks for an exposure time beyond the camera's range and makes the
// dose lead; the view prints every revised preset it receives and the section checks that each
// stayed within the camera's limits. Then a DPC preset and a STEM preset are edited through their
// presenters and the signals they emit are printed.

#include "DemoSection.h"

#include "HostSimulation/SimulatedCameraDetector.h"
#include "Settings/CameraSettingsModel.h"
#include "Settings/DpcPresetModel.h"
#include "Settings/StemPresetModel.h"
#include "Threading/BackgroundWorker.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace AcquisitionPresetsSection {

using namespace Qyr::Oskel;
using Qyr::Platform::HostSimulation::SimulatedCameraDetector;

std::string PresetText(const Types::CameraPreset& p)
{
    std::ostringstream out;
    out << "mode " << static_cast<int>(p.cameraMode) << ", exposure " << p.exposureTime << " s, series "
        << p.seriesSize << ", dose " << p.dose;
    return out.str();
}

// The camera panel of the host: prints the presets it receives and keeps them.
class PrintingPresetView : public QObject, public View::ICameraPreset
{
public:
    void UpdateAcquisitionSettings(Types::CameraAcquisitionSettings s) override
    {
        std::ostringstream out;
        out << "  view: mode offers exposures " << s.exposureTimes.minimum << "-" << s.exposureTimes.maximum
            << " s, series " << s.seriesSizes.minimum << "-" << s.seriesSizes.maximum;
        QyrHost::Line(out.str());
    }
    void UpdatePreset(Types::CameraPreset p) override
    {
        presets.push_back(p);
        QyrHost::Line("  view: preset " + PresetText(p));
    }
    void UpdateSeriesSize(int size) override { QyrHost::Line("  view: series size " + std::to_string(size)); }
    void UpdateOffloadStatus(const Types::OffloadInfo& info) override
    {
        QyrHost::Line(std::string("  view: offload ") + (info.active ? "available" : "unavailable"));
    }
    void UpdateAvailableShutters(const std::vector<Types::CameraShutter>& s) override
    {
        QyrHost::Line("  view: " + std::to_string(s.size()) + " shutters");
    }
    void UpdateSupportedCorrectionModes(const std::vector<Types::CameraCorrection>& m) override
    {
        QyrHost::Line("  view: " + std::to_string(m.size()) + " corrections");
    }
    std::vector<Types::CameraPreset> presets;
};

class PrintingDpcView : public QObject, public View::IDpcPreset
{
public:
    void UpdatePreset(const Types::DpcPreset& p) override
    {
        QyrHost::Line("  view: DPC preset, rotation " + std::to_string(p.detectorRotation) + ", second composite type " +
                      std::to_string(static_cast<int>(p.composites.at(1).dpcType)));
        ++received;
    }
    int received = 0;
};

// Everything the panel asked has run on the worker, and everything the worker sent the view has
// reached it: once the worker has run all it was given, what it sent waits in the GUI thread's
// queue. Three rounds, for a view call that asks the worker again and hears back.
void Deliver(Threading::BackgroundWorker& worker)
{
    for (int round = 0; round < 3; ++round) {
        worker.Call(std::function<void()>([] {}));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Acquisition presets");
    QyrHost::Checks check;
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance())
    {
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    Threading::BackgroundWorker worker("AcquisitionPresets");
    SimulatedCameraDetector camera;
    std::unique_ptr<DataModel::CameraSettingsModel> settings;
    worker.Call(std::function<void()>([&] {
        settings = std::make_unique<DataModel::CameraSettingsModel>(worker, camera);
        settings->CreatePresets(3);
    }));
    QyrHost::Line(camera.GetName() + " camera with " + std::to_string(settings->GetPresetModels().size()) + " presets");
    check.Equal("presets made", std::size_t{3}, settings->GetPresetModels().size());

    DataModel::CameraPresetModel* first = settings->GetPresetModels().front();
    const std::shared_ptr<Presenter::CameraPreset> presenter = first->Presenter();
    PrintingPresetView view;
    presenter->GetViewSource().AttachView(view);
    Deliver(worker);
    view.presets.clear();

    // After each step the last preset the view received is the revised one; the view may see the
    // edited value first (a new exposure time goes out with its dose before the revision).
    bool held = true;
    const auto checkRevised = [&] {
        const bool accepted = !view.presets.empty() && camera.Accepts(view.presets.back()) &&
                              camera.Accepts(first->GetPreset());
        QyrHost::Line(std::string("   revised preset within the camera's limits: ") + (accepted ? "yes" : "no"));
        check.That("the revised preset is within the camera's limits", accepted,
                   view.presets.empty() ? "no preset reached the view" : PresetText(view.presets.back()));
        held = held && accepted;
    };
    auto& panel = presenter->GetModelSource();
    QyrHost::Line("camera mode 2:");
    panel.Invoke([](Model::ICameraPreset& m) { m.CameraModeChanged(Types::CameraMode{2}); });
    Deliver(worker);
    checkRevised();
    QyrHost::Line("exposure time 500 s (the mode allows at most 50 s):");
    panel.Invoke([](Model::ICameraPreset& m) { m.ExposureTimeChanged(500.0); });
    Deliver(worker);
    checkRevised();
    QyrHost::Line("dose rate 2 per second, the dose leads, dose 30:");
    worker.Call(std::function<void()>([&] {
        const Types::DoseRate rate{2.0, 2.0, 0.1, 2.0};
        first->UpdateDoseRate(rate, rate, 1.0, DataModel::DoseUpdate::Keep);
    }));
    panel.Invoke([](Model::ICameraPreset& m) { m.DoseIsLeadingChanged(true); });
    panel.Invoke([](Model::ICameraPreset& m) { m.DoseChanged(30.0); });
    Deliver(worker);
    checkRevised();
    QyrHost::Line(std::string("the camera's limits held after every edit: ") + (held ? "yes" : "no"));
    QyrHost::Line("held preset: " + PresetText(first->GetPreset()));
    {
        // Mode 2 and its series size; the exposure capped at the mode's 50 s, then made by the
        // leading dose: 30 at a rate of 2 per second is 15 s.
        const Types::CameraPreset kept = first->GetPreset();
        check.Equal("held camera mode", 2, static_cast<int>(kept.cameraMode));
        check.Near("held exposure time (s)", 30.0 / 2.0, kept.exposureTime, 1e-9);
        check.Equal("held series size", 50, static_cast<int>(kept.seriesSize));
        check.Near("held dose", 30.0, kept.dose, 1e-9);
    }
    presenter->GetViewSource().DetachView(view);

    // DPC: edits from the panel emit PresetChanged; the program's preset goes to the view only.
    QyrHost::Line("DPC preset:");
    std::unique_ptr<DataModel::DpcPresetModel> dpc;
    std::vector<std::string> dpcSignals;
    fastsignals::connection dpcConnection;
    worker.Call(std::function<void()>([&] {
        dpc = std::make_unique<DataModel::DpcPresetModel>(worker);
        dpcConnection = dpc->ConnectPresetChanged([&] { dpcSignals.push_back("PresetChanged"); });
    }));
    PrintingDpcView dpcView;
    dpc->Presenter()->GetViewSource().AttachView(dpcView);
    auto& dpcPanel = dpc->Presenter()->GetModelSource();
    dpcPanel.Invoke([](Model::IDpcPreset& m) { m.SetDpcType(Types::DpcCompositeIndex::Second, Types::DpcType::IDpc); });
    dpcPanel.Invoke([](Model::IDpcPreset& m) { m.SetDetectorRotation(0.0); });
    dpcPanel.Invoke([](Model::IDpcPreset& m) { m.SetGaussianHighPassSigma(Types::DpcCompositeIndex::First, 0.5); });
    worker.Call(std::function<void()>([&] {
        Types::DpcPreset program = dpc->GetPreset();
        program.detectorRotation = 0.25;
        dpc->UpdatePreset(program);
    }));
    Deliver(worker);
    QyrHost::Line("  signals: " + std::to_string(dpcSignals.size()) + " PresetChanged (type and sigma; the held rotation and the program's preset emit none)");
    check.Equal("DPC PresetChanged signals", std::size_t{2}, dpcSignals.size());
    check.Near("DPC rotation held (the program's)", 0.25, dpc->GetPreset().detectorRotation, 1e-12);
    dpc->Presenter()->GetViewSource().DetachView(dpcView);

    // STEM: the panel's requests and the signals they emit, in order.
    QyrHost::Line("STEM preset:");
    std::unique_ptr<DataModel::StemPresetModel> stem;
    std::vector<std::string> stemSignals;
    std::vector<fastsignals::connection> stemConnections;
    worker.Call(std::function<void()>([&] {
        stem = std::make_unique<DataModel::StemPresetModel>(worker);
        stemConnections.push_back(stem->ConnectPresetChanged([&] { stemSignals.push_back("PresetChanged"); }));
        stemConnections.push_back(stem->ConnectDosePresetChanged([&] { stemSignals.push_back("DosePresetChanged"); }));
        stemConnections.push_back(stem->ConnectReducedAreaChanged([&] { stemSignals.push_back("ReducedAreaChanged"); }));
        stemConnections.push_back(stem->ConnectDwellTimeChanged(
            [&](const double& t) { stemSignals.push_back("DwellTimeChanged " + std::to_string(t * 1e6) + " us"); }));
    }));
    auto& stemPanel = stem->Presenter()->GetModelSource();
    stemPanel.Invoke([](Model::IStemPreset& m) { m.StemModeUpdateRequested(Types::StemMode::Series); });
    stemPanel.Invoke([](Model::IStemPreset& m) { m.DwellTimeUpdateRequested(2e-6); });
    stemPanel.Invoke([](Model::IStemPreset& m) { m.DoseUpdateRequested(1000.0); });
    stemPanel.Invoke([](Model::IStemPreset& m) { m.ScanAreaUpdateRequested({0.25, 0.25, 0.75, 0.75}); });
    stemPanel.Invoke([](Model::IStemPreset& m) { m.SeriesSizeUpdateRequested(20); });
    Deliver(worker);
    for (const auto& s : stemSignals)
        QyrHost::Line("  signal: " + s);
    QyrHost::Line("  frames of the series: " + std::to_string(stem->GetNbOfFrames()));
    // Each request emits what it changes, in the order asked: the mode and the dwell time change
    // the preset (the dwell time also itself), the dose the dose preset, the area the reduced area.
    const std::vector<std::string> expectedSignals = {"PresetChanged", "PresetChanged", "DwellTimeChanged 2.000000 us",
                                                      "DosePresetChanged", "ReducedAreaChanged", "PresetChanged"};
    check.Equal("STEM signals", expectedSignals.size(), stemSignals.size());
    for (std::size_t i = 0; i < std::min(expectedSignals.size(), stemSignals.size()); ++i)
        check.Equal("STEM signal " + std::to_string(i + 1), expectedSignals[i], stemSignals[i]);
    check.Equal("frames of the series", 20, static_cast<int>(stem->GetNbOfFrames()));

    worker.Call(std::function<void()>([&] {
        for (auto& c : stemConnections)
            c.disconnect();
        dpcConnection.disconnect();
        stem.reset();
        dpc.reset();
        settings.reset();
    }));
    return check.Result();
}

const QyrHost::RegisterSection reg(64, "acquisition-presets", Run);

} // namespace AcquisitionPresetsSection
