#pragma once
// An image that did not come from an acquisition of this experiment (an image file the user
// opened): the host reads the file and hands the feature the image and the file's path. The image
// enters the operation network through an input operation; a frame selector picks the frame shown
// in an image display (one frame) or an image-series display (two or more), inside a display group
// without rotation. The display is labelled with the file name.

#include "ExperimentExport.h"

#include "Features/DisplayGroupContext.h"
#include "Features/Feature.h"
#include "Operations/DisplayGroup.h"
#include "Operations/ExternalImageInputOperation.h"

#include <fastsignals/connection.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class Image;
class ImageStoreBlocklet;
class ImageSeriesDisplay;
class SeriesSelectOperation;

struct ExternalImageFeatureCreateContext
{
    ExternalImageInputOperationContext inputOperation;
    std::wstring externalImagePath;
};

struct ExternalImageFeatureLoadContext
{
    ExternalImageInputOperationContext inputOperation;
    DisplayGroupContext display;
    std::wstring externalImagePath;
};

// The operations and display of the image; removes them when it goes.
struct ExternalImageFeatureGroup
{
    ExternalImageFeatureGroup(Experiment& experiment, const ExternalImageInputOperationContext& input,
                              std::wstring path);
    ~ExternalImageFeatureGroup();
    ExternalImageFeatureGroup(const ExternalImageFeatureGroup&) = delete;
    ExternalImageFeatureGroup& operator=(const ExternalImageFeatureGroup&) = delete;

    Experiment* experiment = nullptr;
    ExternalImageInputOperation* inputOperation = nullptr;
    SeriesSelectOperation* seriesSelectOperation = nullptr;
    std::unique_ptr<DisplayGroup> displayGroup;
    std::wstring externalImagePath;
    Image* imageSeries = nullptr;
    fastsignals::advanced_connection frameSelectedConnection;
    fastsignals::advanced_connection trackLastFrameConnection;
};

class EXPERIMENT_EXPORT ExternalImageFeature : public Feature
{
public:
    ExternalImageFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const ExternalImageFeatureCreateContext& context);
    ExternalImageFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const ExternalImageFeatureLoadContext& context);
    ~ExternalImageFeature() override;

    // Profiles on the feature's display (the given output is not used).
    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* source,
                                                    IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context) override;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    IImageSeriesOutput* GetImageSeriesOutput(const Display& display) const override;
    // One image descriptor; std::runtime_error "Display group does not exist." without a group.
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;

    const std::wstring& GetExternalImagePath() const { return m_group->externalImagePath; }
    // Changes neither the display nor its label.
    void SetExternalImagePath(const std::wstring& path) { m_group->externalImagePath = path; }
    // Stores the shown frames into `cache` from now on (replaces an earlier cache).
    void EnableImageCache(Image* cache);
    ImageDisplay* GetImageDisplay() const;
    Image& GetImageSeries() const { return *m_group->imageSeries; }
    const ExternalImageInputOperation& GetInputOperation() const { return *m_group->inputOperation; }
    SeriesSelectOperation& GetFrameSelector() const { return *m_group->seriesSelectOperation; }
    DisplayGroupSettings GetDisplayGroupSettings();
    bool IsVisible() const;

    // The file name of `path`: what follows the last backslash or slash after the root name (a
    // drive such as C: or a network root); empty when the path ends with a separator or is only a
    // root name.
    static std::wstring LabelFromPath(const std::wstring& path);

private:
    bool FindDisplay(const Display* display) const;
    ExportableImageDescriptor GetExportableImageDescriptorFromGroup();
    void ConnectSeriesDisplay(ImageSeriesDisplay& display);
    // The parent and construction of a profile on the feature's display.
    template <class Profile, class Context>
    Profile* CreateProfile(Context& context);

    std::unique_ptr<ExternalImageFeatureGroup> m_group;
    std::unique_ptr<ImageStoreBlocklet> m_imageStore;
};

} // namespace Qyr::Oskel::DataModel
