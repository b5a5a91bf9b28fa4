#pragma once
// The model side of the experiment's document area: owns every display, gives each a unique short
// id, keeps the docking layout the window last showed or was given, and tells the window (through
// the window presenter) about every display and layout change.

#include "ExperimentExport.h"

#include "Layout/IDisplayLayout.h"
#include "Presenter/Window.h"

#include <fastsignals/signal.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class ColorMixDisplay;
class HtmlDisplay;
class ImageDisplay;
class ImageSeriesDisplay;
class MultiImageDisplay;
class PlotDisplay;
class SpectrumDisplay;
class SpectrumProfileDisplay;

class EXPERIMENT_EXPORT DisplayLayout : public IDisplayLayout,
                                        public Threading::Model<Model::IWindow, Presenter::Window>
{
public:
    // The letter base of the generated ids.
    static const int g_generatedIdBase;

    explicit DisplayLayout(Threading::BackgroundWorker& worker);
    DisplayLayout(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::Window> presenter);
    ~DisplayLayout() override;

    DisplayLayout(const DisplayLayout&) = delete;
    DisplayLayout& operator=(const DisplayLayout&) = delete;

    // IDisplayLayout
    std::vector<Display*> GetDisplays() const override;
    std::string GenerateDisplayId(const std::string& wanted) const override;
    void SetLayout(const DockingArea::LayoutTree& tree) override;
    void ApplyLayoutStrategy(Types::LayoutStrategy strategy) override;
    const DockingArea::LayoutTree& GetLayout() const override;
    void Begin(Types::LayoutStrategy strategy) override;
    void End() override;
    void ShowDisplay(const std::string& id, bool show) override;

    // Each tells the window first, then takes the display. A display whose id a held display
    // already has is refused with std::runtime_error before the window hears of it.
    void AddDisplay(std::unique_ptr<ColorMixDisplay>&& display);
    void AddDisplay(std::unique_ptr<HtmlDisplay>&& display);
    void AddDisplay(std::unique_ptr<ImageDisplay>&& display);
    void AddDisplay(std::unique_ptr<ImageSeriesDisplay>&& display);
    void AddDisplay(std::unique_ptr<MultiImageDisplay>&& display);
    void AddDisplay(std::unique_ptr<PlotDisplay>&& display);
    void AddDisplay(std::unique_ptr<SpectrumDisplay>&& display);
    void AddDisplay(std::unique_ptr<SpectrumProfileDisplay>&& display);

    // Removes and destroys the display (a multi-image display with its panes); false when unknown.
    bool RemoveDisplay(Display* display);
    void Clear();
    bool HasLayout() const;
    bool InMultiImageDisplay(const ImageDisplay& display) const;
    fastsignals::connection ConnectLayoutModified(fastsignals::function<void()> slot);

    static std::vector<std::string> GenerateIdList();

protected:
    // Model::IWindow: reached only through the window presenter.
    void UpdateLayout(const DockingArea::LayoutTree& tree, bool modified) override;
    void DisconnectPresenter() override;

    void AddDisplayImpl(std::unique_ptr<Display> display);
    void InvariantCheck(const Display* display) const;

private:
    std::list<std::unique_ptr<Display>> m_multiImageDisplays;
    std::list<std::unique_ptr<Display>> m_displays;
    DockingArea::LayoutTree m_layout;
    std::unique_ptr<fastsignals::signal<void()>> m_layoutModified;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
