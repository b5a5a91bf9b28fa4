#pragma once
// A display that shows several image displays as panes. The layout owns the panes; the
// multi-image display only refers to them.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Presenter/DisplayPresenters.h"

#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class ImageDisplay;
class MultiImageModel;

class EXPERIMENT_EXPORT MultiImageDisplay : public Display
{
public:
    MultiImageDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name,
                      const std::string& id, MultiImageModel* model,
                      const std::set<Types::DisplayCapability>& capabilities, bool isColorMix = false);
    ~MultiImageDisplay() override;

    std::shared_ptr<Presenter::MultiImageDisplay> Presenter() const { return m_presenter; }
    bool IsColorMix() const { return m_isColorMix; }
    MultiImageModel* GetModel() const { return m_model; }

    // Appends the image display as a pane (once).
    void AttachDisplay(ImageDisplay* display);
    // Takes the image display out of the panes; unknown displays change nothing.
    void DetachDisplay(ImageDisplay* display);
    const std::vector<ImageDisplay*>& GetDisplays() const { return m_displays; }

private:
    MultiImageModel* m_model;
    bool m_isColorMix;
    std::vector<ImageDisplay*> m_displays;
    std::shared_ptr<Presenter::MultiImageDisplay> m_presenter;
};

} // namespace Qyr::Oskel::DataModel
