#pragma once
// The input operation over an image that exists already (the frames of an image file the host
// read): a series output over the image's frames and an image output. Frames are taken from the
// image through a series selection; nothing arrives live.

#include "ExperimentExport.h"

#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Image;

struct ExternalImageInputOperationContext
{
    Image* image = nullptr;
};

class EXPERIMENT_EXPORT ExternalImageInputOperation : public InputOperation
{
public:
    // std::invalid_argument without an image.
    ExternalImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                const ExternalImageInputOperationContext& context);
    ~ExternalImageInputOperation() override;

    Image* GetImage() const { return m_image; }
    IImageOutput& Output() const { return *m_output; }
    IImageSeriesOutput& SeriesOutput() const { return *m_seriesOutput; }

    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

private:
    Image* m_image;
    std::unique_ptr<ImageOutput> m_output;
    std::unique_ptr<ImageSeriesOutput> m_seriesOutput;
};

} // namespace Qyr::Oskel::DataModel
