#include "Displays/ImageDisplay.h"

namespace Qyr::Oskel::DataModel {

ImageDisplay::ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                           const ImageDisplayContext& context)
    : Display(parent, worker, context.id, context.name, context.priority, context.closable, context.capabilities)
    , m_context(context)
    , m_presenter(std::make_shared<Presenter::ImageDisplay>())
{
    m_context.id = Id();
}

ImageDisplay::ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                           const std::wstring& name, Image* image, int priority, bool closable, bool flag,
                           Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                           Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                           const DisplayView& view, const std::vector<Types::Annotation>& annotations)
    : ImageDisplay(parent, worker,
                   ImageDisplayContext{id, name, image, 0, priority, closable, flag, scaleBar, alignment, dataBar,
                                       capabilities, view, annotations})
{
}

ImageDisplay::~ImageDisplay() = default;

} // namespace Qyr::Oskel::DataModel
