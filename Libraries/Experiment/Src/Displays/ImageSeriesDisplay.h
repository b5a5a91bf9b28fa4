#pragma once
// A display that steps through the frames of an image series.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Displays/DisplayContexts.h"
#include "Presenter/DisplayPresenters.h"

#include <cstdint>
#include <memory>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ImageSeriesDisplay : public Display
{
public:
    ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const ImageDisplayContext& context);
    ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                       const std::wstring& name, Image* image, std::int64_t seriesIndex, int priority,
                       bool closable, bool flag, Types::ScaleBarVisibility scaleBar,
                       Types::ScaleBarAlignment alignment, Types::DataBarVisibility dataBar,
                       const std::set<Types::DisplayCapability>& capabilities, const DisplayView& view,
                       const std::vector<Types::Annotation>& annotations);
    ~ImageSeriesDisplay() override;

    // Progress of a producing operation does not concern this display.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    virtual std::int32_t GetSeriesIndex() const;
    std::shared_ptr<Presenter::ImageDisplay> ImageDisplayPresenter() const { return m_imagePresenter; }
    std::shared_ptr<Presenter::ImageSeries> ImageSeriesDisplayPresenter() const { return m_seriesPresenter; }

private:
    ImageDisplayContext m_context;
    std::shared_ptr<Presenter::ImageDisplay> m_imagePresenter;
    std::shared_ptr<Presenter::ImageSeries> m_seriesPresenter;
};

} // namespace Qyr::Oskel::DataModel
