#pragma once
// The operation groups of a segmented STEM acquisition: for every image the feature offers, a few
// operations and one image display, created, wired, reconfigured and removed together. This
// header holds the base and the groups of the plain images:
// - PhaseContrastOperationGroup: the base; owns the display-levels operation and the image
//   display, and turns the display's closing into the group's closing signal;
// - SegmentedStemOperationGroup: one detector image (a segment A to D, or any STEM detector)
//   through a STEM input and a series selection;
// - SegmentedStemMathOperationGroup: one segment difference (A - C or B - D) through a
//   subtraction, shown while the image is one of the preset's composites.
// The groups of the DPC results are in DpcOperationGroups.h. All of them run on the experiment's
// worker.
#include "ExperimentExport.h"
#include "Features/DpcImage.h"
#include "Features/HackWorkflowSettings.h"
#include "Operations/DisplayGroup.h"

#include "Types/DetectorType.h"
#include "Types/DpcType.h"

#include <fastsignals/signal.h>

#include <functional>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class IAcquisition;
}

namespace Qyr::Oskel::DataModel {

class Display;
class DisplayLevelsOperation;
class Experiment;
class IImageOutput;
class Image;
class ImageDisplay;
class MathematicsOperation;
class SeriesSelectOperation;
class StemInputOperation;
struct StemInputOperationContext;

// The display priority of a DPC image's display: a composite 400 (index 0), 390 (index 1) or 0;
// otherwise by DPC type: A - C 360, B - D 350, iDPC 380, dDPC 370, DPC 340, any other 0.
EXPERIMENT_EXPORT int PhaseContrastDisplayPriority(const DpcImage& image);

class EXPERIMENT_EXPORT PhaseContrastOperationGroup
{
public:
    // Removes the display (when there is one), then the display-levels operation (when there is
    // one), from the experiment.
    virtual ~PhaseContrastOperationGroup();
    PhaseContrastOperationGroup(const PhaseContrastOperationGroup&) = delete;
    PhaseContrastOperationGroup& operator=(const PhaseContrastOperationGroup&) = delete;

    virtual IImageOutput* FindImageSource(const Display* display) const = 0;
    virtual IImageOutput* GetImageOutput() const = 0;
    virtual void Reconfigure(const DpcImage& image);
    // Creates a new display-levels operation with default settings; called only while the group
    // has none.
    virtual void BuildDisplay(const DpcImage& image);
    virtual Types::DpcType GetDpcType() const = 0;

    fastsignals::connection ConnectClosingSignal(fastsignals::function<void()> slot);
    // From now on the display's closing emits the group's closing signal.
    void ForwardDisplayClosing();
    // The display-levels settings (defaults without a levels operation) and, with a display, its
    // settings.
    DisplayGroupSettings GetSettings() const;

    ImageDisplay* GetDisplay() const { return m_display; }
    DisplayLevelsOperation* GetDisplayLevels() const { return m_displayLevels; }
    bool IsOffline() const { return m_offline; }

protected:
    // Creates the display-levels operation with the given settings.
    PhaseContrastOperationGroup(Experiment& experiment, bool offline,
                                const DisplayLevelsSettings& levels = DisplayLevelsSettings{});
    // Removes the display, then the display-levels operation, from the experiment.
    void RemoveDisplayAndLevels();

    Experiment& m_experiment;
    DisplayLevelsOperation* m_displayLevels = nullptr;
    ImageDisplay* m_display = nullptr;
    bool m_offline;
    fastsignals::scoped_connection m_displayClosing;
    fastsignals::signal<void()> m_closing;
};

class EXPERIMENT_EXPORT SegmentedStemOperationGroup : public PhaseContrastOperationGroup
{
public:
    // A stored group: the context's image, display and display levels.
    SegmentedStemOperationGroup(Experiment& experiment, const StemInputOperationContext& context);
    // A live group over the acquisition's images of the detector. The segment's detector must be
    // a STEM detector, else std::runtime_error "Physical detector type mismatch in
    // GetPhysicalDetector."; a group whose construction fails leaves nothing in the experiment.
    SegmentedStemOperationGroup(Experiment& experiment, const HackWorkflowSettings& settings, bool offline,
                                const Types::DetectorType& detector, DataProcessing::IAcquisition& acquisition,
                                const DpcSegmentImage& image);
    // Removes the series selection, then the STEM input, then the base's part.
    ~SegmentedStemOperationGroup() override;

    IImageOutput* FindImageSource(const Display* display) const override;
    IImageOutput* GetImageOutput() const override;
    // A DpcSegmentImage, else std::runtime_error "StemInputOperation got the wrong settings class".
    void Reconfigure(const DpcImage& image) override;
    Types::DpcType GetDpcType() const override { return m_image.GetDpcType(); }

    ImageDisplay* FindImageDisplay(Image* image) const;
    Image* GetImage() const;
    Types::DetectorType GetDetectorType() const { return m_image.GetDetectorType(); }
    void Reconnect(DataProcessing::IAcquisition& acquisition);
    bool IsDisplayHidden() const { return !m_image.GetShowDisplay(); }

    StemInputOperation* GetStemInput() const { return m_stemInput; }
    SeriesSelectOperation* GetSeriesSelection() const { return m_seriesSelect; }

private:
    void RemoveOperations();

    StemInputOperation* m_stemInput = nullptr;
    SeriesSelectOperation* m_seriesSelect = nullptr;
    DpcSegmentImage m_image;
    std::function<void(const Types::DetectorType&)> m_displayClosed = [](const Types::DetectorType&) {};
};

class EXPERIMENT_EXPORT SegmentedStemMathOperationGroup : public PhaseContrastOperationGroup
{
public:
    // The subtraction operand 0 minus operand 1 (unconnected unless there are exactly two); a
    // display only while the image is a composite.
    SegmentedStemMathOperationGroup(Experiment& experiment, Threading::BackgroundWorker& worker,
                                    const std::vector<IImageOutput*>& operands, const HackWorkflowSettings* settings,
                                    bool offline, const DpcComputedImage& image);
    // Removes the subtraction, releases both signals, then the base's part.
    ~SegmentedStemMathOperationGroup() override;

    void BuildDisplay(const DpcImage& image) override;
    // A DpcComputedImage, else std::runtime_error "Passing invalid DpcImage type to
    // MathOperationGroup.". Leaving the composites removes the display and its levels; joining
    // them builds them.
    void Reconfigure(const DpcImage& image) override;
    IImageOutput* FindImageSource(const Display* display) const override;
    IImageOutput* GetImageOutput() const override;
    Types::DpcType GetDpcType() const override { return m_image.GetDpcType(); }

    fastsignals::connection ConnectDisplayCreated(fastsignals::function<void(ImageDisplay*)> slot);
    fastsignals::connection ConnectDisplayRemoved(fastsignals::function<void(ImageDisplay*)> slot);
    bool IsDisplayHidden() const { return !m_image.GetShowDisplay(); }
    MathematicsOperation* GetMathematicsOperation() const { return m_subtraction; }

private:
    Threading::BackgroundWorker& m_worker;
    MathematicsOperation* m_subtraction = nullptr;
    const HackWorkflowSettings* m_settings;
    DpcComputedImage m_image;
    fastsignals::signal<void(ImageDisplay*)> m_displayCreated;
    fastsignals::signal<void(ImageDisplay*)> m_displayRemoved;
};

} // namespace Qyr::Oskel::DataModel
