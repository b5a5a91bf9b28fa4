#pragma once
// The document window's presenter. The model side (Model::IWindow) is the experiment's display
// layout; the view side (View::IWindow) is the host's window, which receives every change of the
// layout as a call on the GUI thread. Calls made while no window is attached are kept in order and
// replayed to the first window that attaches.

#include "ExperimentExport.h"

#include "LayoutTree.h"
#include "Presenter/DisplayPresenters.h"
#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/LayoutStrategy.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IWindow
{
public:
    virtual ~IWindow();
    // The layout the window shows; modified is true when the user changed it.
    virtual void UpdateLayout(const DockingArea::LayoutTree& tree, bool modified) = 0;
    // The window lets go of the layout: it can no longer reach it.
    virtual void DisconnectPresenter() = 0;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IWindow
{
public:
    virtual ~IWindow();
    // Spectrum display.
    virtual void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<Presenter::PlotDisplay> plot,
                            std::shared_ptr<Presenter::SpectrumDisplay> spectrum,
                            std::shared_ptr<Presenter::QuantificationSettings> settings) = 0;
    // Plot display.
    virtual void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<Presenter::PlotDisplay> plot) = 0;
    // Spectrum-profile display.
    virtual void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<Presenter::PlotDisplay> plot,
                            std::shared_ptr<Presenter::QuantificationSettings> settings) = 0;
    // Image display.
    virtual void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<Presenter::ImageDisplay> image) = 0;
    // Colour-mix display.
    virtual void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<Presenter::ImageDisplay> image,
                            std::shared_ptr<Presenter::QuantificationSettings> settings) = 0;
    // Image-series display.
    virtual void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::int32_t seriesIndex, std::shared_ptr<Presenter::ImageDisplay> image,
                            std::shared_ptr<Presenter::ImageSeries> series) = 0;
    // Multi-image display (no closable flag).
    virtual void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority,
                            std::shared_ptr<Presenter::MultiImageDisplay> multi, bool isColorMix) = 0;
    // HTML display (label and presenter only).
    virtual void AddDisplay(const std::wstring& label, std::shared_ptr<Presenter::HtmlDisplay> html) = 0;
    virtual void Begin(Types::LayoutStrategy strategy) = 0;
    virtual void End() = 0;
    virtual void SetLayout(DockingArea::LayoutTree tree) = 0;
    virtual void ApplyLayoutStrategy(Types::LayoutStrategy strategy) = 0;
    virtual void ShowDisplay(const std::string& id, bool show) = 0;
};

} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IWindow>::Table Item<Model::IWindow>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IWindow>::Table Item<View::IWindow>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

// The window's calls towards the layout, carried out on the layout's worker.
class EXPERIMENT_EXPORT WindowModel : public Threading::ModelSource<Model::IWindow>
{
public:
    void UpdateLayout(const DockingArea::LayoutTree& tree, bool modified);
    void DisconnectPresenter();
};

// The layout's calls towards the window, delivered on the GUI thread.
class EXPERIMENT_EXPORT WindowView : public Threading::ViewSource<View::IWindow>
{
public:
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                    std::shared_ptr<PlotDisplay> plot, std::shared_ptr<SpectrumDisplay> spectrum,
                    std::shared_ptr<QuantificationSettings> settings);
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                    std::shared_ptr<PlotDisplay> plot);
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                    std::shared_ptr<PlotDisplay> plot, std::shared_ptr<QuantificationSettings> settings);
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                    std::shared_ptr<ImageDisplay> image);
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                    std::shared_ptr<ImageDisplay> image, std::shared_ptr<QuantificationSettings> settings);
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                    std::int32_t seriesIndex, std::shared_ptr<ImageDisplay> image,
                    std::shared_ptr<ImageSeries> series);
    void AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority,
                    std::shared_ptr<MultiImageDisplay> multi, bool isColorMix);
    void AddDisplay(const std::wstring& label, std::shared_ptr<HtmlDisplay> html);
    void Begin(Types::LayoutStrategy strategy);
    void End();
    void SetLayout(const DockingArea::LayoutTree& tree);
    void ApplyLayoutStrategy(Types::LayoutStrategy strategy);
    void ShowDisplay(const std::string& id, bool show);
};

class EXPERIMENT_EXPORT Window : public Threading::Presenter<WindowModel, WindowView>
{
};

} // namespace Qyr::Oskel::Presenter
