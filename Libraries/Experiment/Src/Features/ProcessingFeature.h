#pragma once
// The base of the features that compute one image from the image output of other features and
// show it in a display of their own (FFT, crop, filtered image, maths, inverse FFT, ...). It holds
// the result image and its storage (a stored result is shown until the source changes), the own
// display and its display group, and one link per parent display: for a parent image-series
// display, a series-select operation that follows the frame the parent shows.

#include "ExperimentExport.h"

#include "Features/DisplayGroupContext.h"
#include "Features/Feature.h"
#include "Features/IRotatable.h"
#include "Operations/DisplayGroup.h"

#include <fastsignals/connection.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Annotation;
class AnnotationOverlay;
class DisplayComplexImageOperation;
class Image;
class ImageStorageHelper;
class Operation;
class SeriesSelectOperation;

// What a stored processing feature is rebuilt from.
struct EXPERIMENT_EXPORT ProcessingFeatureContext
{
    ProcessingFeatureContext(Feature* parentFeature, ImageDisplay* parentDisplay, Image* image,
                             DisplayGroupContext& displayGroupContext);
    ProcessingFeatureContext(std::vector<IOutput*> parentOutputs, Image* image,
                             DisplayGroupContext& displayGroupContext);

    Feature* parentFeature = nullptr;
    ImageDisplay* parentDisplay = nullptr;
    Image* image = nullptr;
    DisplayGroupContext& displayGroupContext;
    // Used when there is no parent display.
    std::vector<IOutput*> parentOutputs;
};

// The display group settings of a stored display: its levels, its rotation when it has one, and
// the display's own settings.
EXPERIMENT_EXPORT DisplayGroupSettings ToDisplayGroupSettings(const DisplayGroupContext& context);

class EXPERIMENT_EXPORT ProcessingFeature : public Feature, public IRotatable
{
public:
    // A new feature: an empty result image; `parent` (may be null) is its only parent.
    ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent = nullptr);
    // A stored feature: the stored image; linked to the parent display, else to the parent outputs.
    ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                      const ProcessingFeatureContext& context);
    // A new feature over several sources (each source's feature becomes a parent).
    ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                      const std::vector<IImageOutput*>& sources);
    // A new feature over the image `parentDisplay` shows.
    ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                      ImageDisplay& parentDisplay);
    ~ProcessingFeature() override;

    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* source,
                                                    IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context) override;
    // The own display when `output` is the result, else null.
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    // The result when `display` is the own display, else null.
    IImageOutput* GetImageOutput(const Display& display) const override;
    // Nothing for a complex result; otherwise one image descriptor of kind 1 for the own display.
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;

    // The output that carries the result. Derived features answer; the base has none.
    virtual IImageOutput* GetImageOutput() const;
    virtual DisplayGroupSettings GetDisplayGroupSettings() const;
    virtual DisplayLevelsSettings GetDisplayLevelsSettings() const;
    // A parent goes: forgets it, and detaches when it was the last.
    virtual void OnDisconnect(Feature& parent);
    // Detaches: forgets every parent and parent display; the display and result stay.
    virtual void OnDisconnect();

    double GetRotationAngle() const override;
    Types::CropMode GetRotationCropMode() const override;

    // Forgets `parent` and its parent displays; their series selections are stopped and removed.
    void RemoveParentFeature(Feature& parent);
    void RemoveParentFeatures();
    Display* GetDisplay() const;
    // Null without a parent display; Exception::Error with two or more.
    ImageDisplay* GetParentDisplay() const;
    IImageOutput* GetImageSource() const;
    IImageSeriesOutput* GetImageSeriesSource() const;
    Image* GetImage() const { return m_image; }
    DisplayGroup* GetDisplayGroup() const { return m_displayGroup.get(); }
    ImageStorageHelper* GetImageStorage() const { return m_imageStorage.get(); }
    DisplayComplexImageOperation* GetComplexDisplayOperation() const { return m_complexDisplayOperation; }
    // The series selection following `display`, null for a single-image parent or an unknown display.
    SeriesSelectOperation* GetSeriesSelect(ImageDisplay* display) const;

    // `name`, or `name(sourceLabel)` when the source label is not empty.
    static std::wstring CreateDisplayLabel(const std::wstring& name, const std::wstring& sourceLabel);

protected:
    void AddParentFeature(Feature& parent);
    void AddParentFeature(IOutput& output);
    void AddParentFeatures(const std::vector<IImageOutput*>& outputs);
    void ConnectToParentDisplay(ImageDisplay* display);
    std::vector<ImageDisplay*> GetParentImageDisplays() const;

    // Stores the result; in compute mode `compute` runs now, in load mode on the switch to compute
    // mode (the stored image is shown until the source changes).
    void InitializeImageStorage(IImageOutput& output, std::function<void()> compute);
    void InitializeImageStorage(IImageOutput& output, const std::vector<IImageOutput*>& sources,
                                std::function<void()> compute);
    void ConfigureDisplay(const std::wstring& label, const DisplayGroupSettings& settings,
                          std::set<Types::DisplayCapability> capabilities,
                          std::optional<Types::ComplexRenderingMode> complexMode);
    using Feature::CreateDisplayGroup;
    std::unique_ptr<DisplayGroup> CreateDisplayGroup(Experiment& experiment, ImageDisplay* display,
                                                     const DisplayGroupSettings& settings) override;
    std::unique_ptr<DisplayGroup> CreateDisplayGroup(Experiment& experiment, ImageDisplay* display,
                                                     const ProcessingFeatureContext& context);
    // The own display's closing removes this feature.
    void ConnectDisplayEvent();
    fastsignals::scoped_connection ConnectRemoveFeatureOnAnnotationDestroyed(Annotation& annotation);
    // The connections of a feature whose source region is an annotation overlay on its parent
    // display (crop, crop FFT, band pass).
    struct AreaConnections
    {
        // The annotation's destruction removes the feature while it is attached.
        fastsignals::scoped_connection annotationDestroyedConnection;
        // The own display's closing removes the overlay from the parent display ...
        fastsignals::scoped_connection overlayClosingConnection;
        // ... after which the feature no longer holds it.
        fastsignals::scoped_connection areaClosingConnection;
        // The first change of the annotation's shape leaves load mode (one-shot).
        fastsignals::scoped_connection shapeChangedConnection;
        void Disconnect();
    };
    // Connects those events for `overlay`; `area` is cleared when the own display closes.
    void ConnectAreaClosureEvents(AnnotationOverlay& overlay, AnnotationOverlay*& area, AreaConnections& connections);
    fastsignals::scoped_connection ConnectRemoveOverlayOnDisplayClosing(AnnotationOverlay& overlay);
    void SetComplexMode(const Types::ComplexRenderingMode& mode);

    // Construction guard. A derived constructor calls ArmConstructionGuard first and
    // DismissConstructionGuard last; when it throws in between, the operations and displays made
    // since this feature's construction began, and a new result image, are removed as the base
    // goes.
    void ArmConstructionGuard() { m_guardArmed = true; }
    void DismissConstructionGuard() { m_guardArmed = false; }

private:
    struct ParentDisplayLink;
    void TakeSnapshot();
    // Ends what the feature holds (the destructor's work).
    void Teardown();
    void RollBack();
    // Stops, disconnects and removes the link's series selection (the experiment still holding it).
    void ReleaseLink(ParentDisplayLink& link);
    void DropParentDisplays(const std::function<bool(ImageDisplay*)>& which);

    Image* m_image = nullptr;
    bool m_newImage = false;
    ImageDisplay* m_display = nullptr;
    std::unique_ptr<DisplayGroup> m_displayGroup;
    DisplayComplexImageOperation* m_complexDisplayOperation = nullptr;
    std::map<ImageDisplay*, std::unique_ptr<ParentDisplayLink>> m_parentDisplays;
    std::unique_ptr<ImageStorageHelper> m_imageStorage;
    fastsignals::scoped_connection m_displayClosingConnection;
    fastsignals::scoped_connection m_computeModeConnection;
    bool m_guardArmed = false;
    std::vector<Operation*> m_operationsBefore;
    std::vector<Display*> m_displaysBefore;
};

} // namespace Qyr::Oskel::DataModel
