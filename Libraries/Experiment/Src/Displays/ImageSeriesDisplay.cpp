#include "Displays/ImageSeriesDisplay.h"

namespace Qyr::Oskel::DataModel {

ImageSeriesDisplay::ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                       const ImageDisplayContext& context)
    : Display(parent, worker, context.id, context.label, context.priority, context.closable, context.capabilities)
    , m_context(context)
    , m_imagePresenter(std::make_shared<Presenter::ImageDisplay>())
    , m_seriesPresenter(std::make_shared<Presenter::ImageSeries>())
{
    m_context.id = Id();
}

ImageSeriesDisplay::ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                       const std::string& id, const std::wstring& name, Image* image,
                                       std::int64_t seriesIndex, int priority, bool closable, bool flag,
                                       Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                                       Types::DataBarVisibility dataBar,
                                       const std::set<Types::DisplayCapability>& capabilities,
                                       const DisplayView& view, const std::vector<Types::Annotation>& annotations)
    : ImageSeriesDisplay(parent, worker,
                         MakeImageDisplayContext(id, name, image, seriesIndex, priority, closable, flag, scaleBar,
                                                 alignment, dataBar, capabilities, view, annotations))
{
}

ImageSeriesDisplay::~ImageSeriesDisplay() = default;

std::int32_t ImageSeriesDisplay::GetSeriesIndex() const
{
    return static_cast<std::int32_t>(m_context.seriesIndex);
}

} // namespace Qyr::Oskel::DataModel
