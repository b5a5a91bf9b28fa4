#pragma once
// DcfiFeature: drift-corrected frame integration of the series an image-series display shows.
// The frames go through a FrameIntegrationOperation; its result series is shown in a display of
// its own ("DCFI(<source label>)") through a frame selector. While it integrates the feature is
// "in progress", and the experiment's DCFI flag is true while any DCFI feature is.
//
// Threads: everything runs on the experiment's worker. The integration may report its completion
// on another thread; the feature posts that report to the worker (cancelled when the feature
// goes), so the frame selector, the display and the experiment's flag are touched there only.

#include "ExperimentExport.h"
#include "CorrelationFunction.h"

#include "Displays/DisplayContexts.h"
#include "Features/CameraFeature.h"
#include "Features/Feature.h"
#include "Features/IRotatable.h"
#include "Operations/DisplayGroup.h"
#include "Operations/RotationSettings.h"

#include "Threading/ScheduledWork.h"

#include <fastsignals/signal.h>

#include <memory>
#include <optional>

namespace Qyr::Oskel::DataModel {

class FrameIntegrationOperation;
class Image;
class ImageSeriesDisplay;
class SeriesSelectOperation;

// What a saved DCFI feature is rebuilt from.
struct DcfiFeatureContext
{
    IImageSeriesOutput* imageSource = nullptr;
    Feature* parent = nullptr;
    CorrelationFunction correlationFunction{};
    Image* outputImage = nullptr;
    // The output display's group: the display (with the frame it showed), its levels and, when
    // one was stored, its rotation.
    ImageDisplayContext display;
    DisplayLevelsSettings levels;
    std::optional<RotationSettings> rotation;
};

class EXPERIMENT_EXPORT DcfiFeature : public Feature, public IRotatable
{
public:
    // Integrates the series `display` shows (the parent's series output for it). `parameter` and
    // `holdCompletion` go to the frame integration unchanged. std::invalid_argument when no parent
    // gives a series output for the display.
    DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent, ImageDisplay& display,
                CorrelationFunction function, double parameter, bool holdCompletion);
    // A saved feature: the stored result is shown again; nothing is integrated until the source
    // grows. std::invalid_argument without an image source or an output image.
    DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const DcfiFeatureContext& context);
    ~DcfiFeature() override;

    void Run();
    void Stop();
    void SetInProgress(bool inProgress);
    virtual bool IsInProgress() const;

    fastsignals::connection ConnectDcfiCompleted(fastsignals::function<void()> slot);
    fastsignals::connection ConnectDcfiCancelled(fastsignals::function<void()> slot);

    CorrelationFunction GetCorrelationFunction() const { return m_correlationFunction; }
    ImageSeriesDisplay* GetDcfiOutputDisplay() const { return m_outputDisplay; }
    FrameIntegrationOperation* GetFrameIntegrationOperation() const { return m_frameIntegration; }
    // The frame selector behind GetImageOutput (it follows the last integrated frame).
    SeriesSelectOperation* GetSeriesSelectOperation() const { return m_frameSelector; }
    IImageOutput* GetImageOutput() const { return m_imageOutput; }
    IImageSeriesOutput& GetImageSource() const { return *m_imageSource; }
    Image* GetOutputImage() const { return m_outputImage; }
    // std::runtime_error "No display group exists in DCFI feature" without a display group.
    DisplayGroupSettings GetDisplayGroupSettings() const;

    // The source display and the parameters the live feature was made with (null, 0.0 and false
    // for a loaded feature).
    ImageDisplay* GetSourceDisplay() const { return m_sourceDisplay; }
    double GetParameter() const { return m_parameter; }
    bool IsHoldingCompletion() const { return m_holdCompletion; }

    // Profiles on the DCFI display (the output is not used); the network owns them.
    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* output,
                                                    IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* output, RadialProfileFeatureContext& context) override;

    // Feature.
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    IImageSeriesOutput* GetImageSeriesOutput(const Display& display) const override;
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;

    // IRotatable (radians).
    double GetRotationAngle() const override;
    Types::CropMode GetRotationCropMode() const override;

protected:
    // A feature that integrates nothing itself: its flag changes only through SetInProgress. For
    // derived features that drive the flag from elsewhere.
    DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    // The integration's completion, on the worker.
    void OnDcfiCompleted();

private:
    void CreateOperations(double parameter, bool holdCompletion);
    void ConnectPipeline();
    void OnFrameSelected(long frame);
    void OnTrackLastFrame(bool tracking);
    void OnLiveClosing();
    void OnLoadedClosing();
    static std::wstring GetLabel(const std::wstring& sourceLabel);
    template <class Profile, class Context>
    Profile* CreateProfile(const Context& context);

    IImageSeriesOutput* m_imageSource = nullptr;
    IImageOutput* m_imageOutput = nullptr;
    Image* m_outputImage = nullptr;
    FrameIntegrationOperation* m_frameIntegration = nullptr;
    SeriesSelectOperation* m_frameSelector = nullptr;
    ImageSeriesDisplay* m_outputDisplay = nullptr;
    std::unique_ptr<DisplayGroup> m_displayGroup;
    bool m_inProgress = false;
    CorrelationFunction m_correlationFunction{};
    ImageDisplay* m_sourceDisplay = nullptr;
    double m_parameter = 0.0;
    bool m_holdCompletion = false;
    fastsignals::advanced_connection m_frameSelectedConnection;
    fastsignals::advanced_connection m_trackLastFrameConnection;
    fastsignals::scoped_connection m_closingConnection;
    fastsignals::scoped_connection m_completedConnection;
    // The completion posted to the worker; destruction cancels it (or waits for it when running).
    Threading::ScopedScheduledWork m_completionWork;
    std::shared_ptr<fastsignals::signal<void()>> m_completed;
    std::shared_ptr<fastsignals::signal<void()>> m_cancelled;
};

} // namespace Qyr::Oskel::DataModel
