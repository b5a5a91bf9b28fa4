#pragma once
// A display of one image. Its presenter goes to the document window; the display subsystem gives
// it overlays, levels and the rest.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Displays/DisplayContexts.h"
#include "Presenter/DisplayPresenters.h"

#include <memory>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ImageDisplay : public Display
{
public:
    ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const ImageDisplayContext& context);
    ImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                 const std::wstring& name, Image* image, int priority, bool closable, bool flag,
                 Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                 Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                 const DisplayView& view, const std::vector<Types::Annotation>& annotations);
    ~ImageDisplay() override;

    std::shared_ptr<Presenter::ImageDisplay> Presenter() const { return m_presenter; }
    Image* GetImage() const { return m_context.image; }
    const ImageDisplayContext& GetContext() const { return m_context; }

private:
    ImageDisplayContext m_context;
    std::shared_ptr<Presenter::ImageDisplay> m_presenter;
};

} // namespace Qyr::Oskel::DataModel
