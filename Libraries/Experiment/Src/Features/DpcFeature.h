#pragma once
// The DPC image of a segmented STEM detector as a feature of its own: the two difference channels
// (passed through, or computed from the four DF segments by the preprocessing group) feed a
// DpcOperation whose complex result is stored and shown in a display labelled "DPC" (complex
// rendering mode 2, capabilities {0, 8}, an image-markings capability).

#include "ExperimentExport.h"

#include "Features/DpcPreprocessingGroup.h"
#include "Features/Feature.h"
#include "Types/DisplayCapability.h"

#include <fastsignals/connection.h>

#include <memory>
#include <set>

namespace Qyr::Oskel::DataModel {

class DisplayComplexImageOperation;
class DisplayLevelsOperation;
class DpcOperation;
class Image;
class ImageStorageHelper;

class EXPERIMENT_EXPORT DpcFeature : public ProcessingFeature
{
public:
    // On the worker. The segments are the two channels (keys 5 and 6) or the four DF segments
    // (keys 1 to 4); anything else gives the preprocessing group's warning with nothing created.
    // A constructor that fails removes every operation and display it made before the error
    // leaves.
    DpcFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const DpcPreprocessingGroup::Outputs& segments,
               double detectorRotationAngle);
    ~DpcFeature() override;

    // The DPC operation's complex result.
    virtual IImageOutput* GetImageOutput() const;
    IImageOutput* GetImageOutput(const Display& display) const override;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    bool DoesOutput(const IOutput& output) const override;

    double GetDetectorRotationAngle() const;
    DpcPreprocessingGroup::Outputs GetSegmentInputs() const { return m_preprocessingGroup.GetInputs(); }
    DpcOperation* GetDpcOperation() const { return m_dpcOperation; }
    ImageDisplay* GetDisplay() const { return m_display; }

private:
    static std::set<Types::DisplayCapability> GetDisplayCapabilities();
    void Initialize();
    void Release();

    DpcPreprocessingGroup m_preprocessingGroup;
    Image* m_image = nullptr;
    DpcOperation* m_dpcOperation = nullptr;
    DisplayComplexImageOperation* m_complexDisplayOperation = nullptr;
    DisplayLevelsOperation* m_displayLevels = nullptr;
    ImageDisplay* m_display = nullptr;
    std::unique_ptr<ImageStorageHelper> m_imageStorage;
    fastsignals::scoped_connection m_computeMode;
};

} // namespace Qyr::Oskel::DataModel
