#pragma once
// What the experiment tests share: a host logic, operation factories that record the network
// they are given, a window and a feature view that record the calls they receive, and an
// experiment built on a worker of its own.

#include "Experiment/Experiment.h"
#include "Layout/DisplayLayout.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Logic/ILogicModel.h"
#include "Operations/OperationNetwork.h"
#include "Presenter/Window.h"
#include "presenters/Feature.h"
#include "Threading/BackgroundWorker.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ExperimentTest {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

class TestLogic : public Logic::ILogicModel
{
public:
    QuantificationSettingsModel& GetQuantificationSettingsModel() override
    {
        if (!quantificationSettings)
            throw std::logic_error("no quantification settings in these tests");
        return *quantificationSettings;
    }
    Experiment* GetCurrentExperiment() const override { return current; }
    bool IsTrivaneAvailable() const override { return trivane; }
    void SpectrumProfileCreated(const std::wstring& name) override { spectrumProfiles.push_back(name); }
    void RemoveQuantificationSettings(SpectrumQuantificationSettingsModel* settings) override
    {
        removedSpectrumSettings.push_back(settings);
    }
    void RemoveQuantificationSettings(ImageQuantificationSettingsModel* settings) override
    {
        removedImageSettings.push_back(settings);
    }

    Experiment* current = nullptr;
    // The settings models handed back by going features, in order.
    std::vector<SpectrumQuantificationSettingsModel*> removedSpectrumSettings;
    std::vector<ImageQuantificationSettingsModel*> removedImageSettings;
    OffscreenRenderingInfrastructure GetOffscreenRenderingInfrastructure() const override { return offscreen; }

    // What the image export renders with; the tests that render fill it.
    OffscreenRenderingInfrastructure offscreen;
    std::vector<std::wstring> spectrumProfiles;
    bool trivane = false;
    // The host's quantification settings, for the tests that create features from them.
    QuantificationSettingsModel* quantificationSettings = nullptr;
};

class TestFactories : public IOperationFactories
{
public:
    explicit TestFactories(OperationNetwork** seen)
        : m_seen(seen)
    {
    }
    void SetOperationNetwork(OperationNetwork& network) override { *m_seen = &network; }
    std::unique_ptr<IImageQuantificationOperationFactory> CreateImageQuantificationOperationFactory() override
    {
        return nullptr;
    }

private:
    OperationNetwork** m_seen;
};

// A window that writes each call it receives as one line of text.
class RecordingWindow : public QObject, public View::IWindow
{
public:
    using P = std::shared_ptr<Threading::BasePresenter>;

    void AddDisplay(const std::string& id, const std::wstring&, std::int32_t, bool,
                    std::shared_ptr<Presenter::PlotDisplay>, std::shared_ptr<Presenter::SpectrumDisplay>,
                    std::shared_ptr<Presenter::QuantificationSettings>) override
    {
        Record("spectrum " + id);
    }
    void AddDisplay(const std::string& id, const std::wstring&, std::int32_t, bool,
                    std::shared_ptr<Presenter::PlotDisplay>) override
    {
        Record("plot " + id);
    }
    void AddDisplay(const std::string& id, const std::wstring&, std::int32_t, bool,
                    std::shared_ptr<Presenter::PlotDisplay>,
                    std::shared_ptr<Presenter::QuantificationSettings>) override
    {
        Record("profile " + id);
    }
    void AddDisplay(const std::string& id, const std::wstring&, std::int32_t, bool,
                    std::shared_ptr<Presenter::ImageDisplay>) override
    {
        Record("image " + id);
    }
    void AddDisplay(const std::string& id, const std::wstring&, std::int32_t, bool,
                    std::shared_ptr<Presenter::ImageDisplay>,
                    std::shared_ptr<Presenter::QuantificationSettings>) override
    {
        Record("colormix " + id);
    }
    void AddDisplay(const std::string& id, const std::wstring&, std::int32_t, bool, std::int32_t index,
                    std::shared_ptr<Presenter::ImageDisplay>, std::shared_ptr<Presenter::ImageSeries>) override
    {
        Record("series " + id + " " + std::to_string(index));
    }
    void AddDisplay(const std::string& id, const std::wstring&, std::int32_t,
                    std::shared_ptr<Presenter::MultiImageDisplay>, bool colorMix) override
    {
        Record("multi " + id + (colorMix ? " mix" : ""));
    }
    void AddDisplay(const std::wstring& label, std::shared_ptr<Presenter::HtmlDisplay>) override
    {
        Record("html " + std::string(label.begin(), label.end()));
    }
    void Begin(Types::LayoutStrategy s) override { Record("begin " + std::to_string(static_cast<int>(s))); }
    void End() override { Record("end"); }
    void SetLayout(DockingArea::LayoutTree tree) override
    {
        Record(std::string("layout ") + (tree.root ? std::to_string(tree.root->children.size()) : "none"));
    }
    void ApplyLayoutStrategy(Types::LayoutStrategy s) override
    {
        Record("apply " + std::to_string(static_cast<int>(s)));
    }
    void ShowDisplay(const std::string& id, bool show) override { Record("show " + id + (show ? " 1" : " 0")); }

    std::vector<std::string> calls;
    std::function<void()> onCall;   // runs inside every call (after recording)

private:
    void Record(std::string text)
    {
        calls.push_back(std::move(text));
        if (onCall)
            onCall();
    }
};

// Runs Qt's queued deliveries of the test (GUI) thread until the condition holds or time is up.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A feature's view as the host implements it: records the calls it receives (on the GUI thread,
// the test's main thread). Attach it with Presenter()->GetViewSource().AttachView(view).
class RecordingFeatureView : public QObject, public View::IFeature
{
public:
    void SetDataSelection(std::shared_ptr<Presenter::EdsDataSelection> selection) override
    {
        calls.push_back(selection ? "SetDataSelection" : "SetDataSelection none");
    }
    void ShowDataSelection(bool show) override { calls.push_back(show ? "ShowDataSelection" : "HideDataSelection"); }
    void ShowSegmentSpectra(bool show) override { calls.push_back(show ? "ShowSegmentSpectra" : "HideSegmentSpectra"); }
    void SetSpectraExportTags(std::vector<std::wstring> tags) override
    {
        calls.push_back("SetSpectraExportTags " + std::to_string(tags.size()));
    }
    void SetFeatureReady(bool ready) override { calls.push_back(ready ? "Ready" : "NotReady"); }
    std::vector<std::string> calls;
};

// An experiment on a worker of its own, built and destroyed on that worker.
struct ExperimentFixture
{
    explicit ExperimentFixture(std::shared_ptr<LoadHandle> handle = {},
                               std::shared_ptr<Presenter::Window> window = std::make_shared<Presenter::Window>())
        : worker(std::make_unique<Threading::BackgroundWorker>("ExperimentTest"))
    {
        worker->Call([&] {
            experiment = std::make_unique<Experiment>(ExperimentContext(
                std::make_unique<TestFactories>(&network), *worker, std::move(window), logic, std::move(handle)));
        });
    }
    ~ExperimentFixture()
    {
        worker->Call([&] { experiment.reset(); });
        worker.reset();
    }

    // Runs the function on the experiment's worker and waits for it.
    void OnWorker(const std::function<void()>& f) { worker->Call(f); }

    TestLogic logic;
    OperationNetwork* network = nullptr;
    std::unique_ptr<Threading::BackgroundWorker> worker;
    std::unique_ptr<Experiment> experiment;
};

} // namespace ExperimentTest
