/*
 * Passes calls across threads between the experiment's display layout and the window that shows
 * it, in both directions. Each WindowModel and WindowView method packs its arguments into one
 * Invoke call on its source, and the interface method of the same name does the work on delivery.
 * No method here keeps state, checks an argument or returns a result, so the caller learns nothing
 * of the outcome. Delivery may come after the caller has returned, so arguments have to travel as
 * copies or shared pointers.
 */
#include "Presenter/Window.h"

namespace Qyr::Oskel {

// The destructors are defined out of line, so both interfaces' destructor code sits in this
// library instead of in each unit that includes the header.
Model::IWindow::~IWindow() = default;
View::IWindow::~IWindow() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel::Traits {

// The window's interfaces have no traits.
template <>
Item<Model::IWindow>::Table Item<Model::IWindow>::s_table(typeid(Model::IWindow));
// The initializer makes this a definition; the header's specialization has none and so only
// declares the table that its includers refer to.
template <>
Item<View::IWindow>::Table Item<View::IWindow>::s_table(typeid(View::IWindow));

} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

namespace WindowCalls {
// The overloads of View::IWindow::AddDisplay, one pointer per display kind.
using I = View::IWindow;
using Str = const std::string&;
using WStr = const std::wstring&;
using SpectrumAdd = void (I::*)(Str, WStr, std::int32_t, bool, std::shared_ptr<PlotDisplay>,
                                std::shared_ptr<SpectrumDisplay>, std::shared_ptr<QuantificationSettings>);
using PlotAdd = void (I::*)(Str, WStr, std::int32_t, bool, std::shared_ptr<PlotDisplay>);
using ProfileAdd = void (I::*)(Str, WStr, std::int32_t, bool, std::shared_ptr<PlotDisplay>,
                               std::shared_ptr<QuantificationSettings>);
using ImageAdd = void (I::*)(Str, WStr, std::int32_t, bool, std::shared_ptr<ImageDisplay>);
using ColorMixAdd = void (I::*)(Str, WStr, std::int32_t, bool, std::shared_ptr<ImageDisplay>,
                                std::shared_ptr<QuantificationSettings>);
using SeriesAdd = void (I::*)(Str, WStr, std::int32_t, bool, std::int32_t, std::shared_ptr<ImageDisplay>,
                              std::shared_ptr<ImageSeries>);
using MultiAdd = void (I::*)(Str, WStr, std::int32_t, std::shared_ptr<MultiImageDisplay>, bool);
using HtmlAdd = void (I::*)(WStr, std::shared_ptr<HtmlDisplay>);
} // namespace WindowCalls

void WindowModel::UpdateLayout(const DockingArea::LayoutTree& tree, bool modified)
{
    // Captures the tree by value: the call runs later on the layout's worker, when the caller's
    // tree may be gone. A reference capture would dangle.
    Invoke([tree, modified](Model::IWindow& model) { model.UpdateLayout(tree, modified); });
}

void WindowModel::DisconnectPresenter()
{
    Invoke([](Model::IWindow& model) { model.DisconnectPresenter(); });
}

void WindowView::AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<PlotDisplay> plot, std::shared_ptr<SpectrumDisplay> spectrum,
                            std::shared_ptr<QuantificationSettings> settings)
{
    // AddDisplay names eight overloads, and a template argument can't be deduced from such a set,
    // so the cast picks one by its exact signature. The pointer parameters are this method's own
    // copies, so they are moved on, which saves a round of reference counting.
    Invoke(static_cast<WindowCalls::SpectrumAdd>(&View::IWindow::AddDisplay), id, label, priority, closable,
           std::move(plot), std::move(spectrum), std::move(settings));
}

void WindowView::AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<PlotDisplay> plot)
{
    Invoke(static_cast<WindowCalls::PlotAdd>(&View::IWindow::AddDisplay), id, label, priority, closable,
           std::move(plot));
}

void WindowView::AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<PlotDisplay> plot, std::shared_ptr<QuantificationSettings> settings)
{
    Invoke(static_cast<WindowCalls::ProfileAdd>(&View::IWindow::AddDisplay), id, label, priority, closable,
           std::move(plot), std::move(settings));
}

void WindowView::AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<ImageDisplay> image)
{
    // The pointer type alone tells this overload from the plot one, so a bare nullptr as the last
    // argument would be ambiguous for a caller.
    Invoke(static_cast<WindowCalls::ImageAdd>(&View::IWindow::AddDisplay), id, label, priority, closable,
           std::move(image));
}

void WindowView::AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::shared_ptr<ImageDisplay> image, std::shared_ptr<QuantificationSettings> settings)
{
    Invoke(static_cast<WindowCalls::ColorMixAdd>(&View::IWindow::AddDisplay), id, label, priority, closable,
           std::move(image), std::move(settings));
}

void WindowView::AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority, bool closable,
                            std::int32_t seriesIndex, std::shared_ptr<ImageDisplay> image,
                            std::shared_ptr<ImageSeries> series)
{
    // seriesIndex sits right after closable, and bool and integer convert to each other silently:
    // a caller who swaps priority, closable or seriesIndex still compiles.
    Invoke(static_cast<WindowCalls::SeriesAdd>(&View::IWindow::AddDisplay), id, label, priority, closable,
           seriesIndex, std::move(image), std::move(series));
}

void WindowView::AddDisplay(const std::string& id, const std::wstring& label, std::int32_t priority,
                            std::shared_ptr<MultiImageDisplay> multi, bool isColorMix)
{
    // Here the pointer comes fourth and the flag after it, unlike the overloads above, where the
    // flag in fourth place is closable. The trailing flag is isColorMix.
    Invoke(static_cast<WindowCalls::MultiAdd>(&View::IWindow::AddDisplay), id, label, priority, std::move(multi),
           isColorMix);
}

void WindowView::AddDisplay(const std::wstring& label, std::shared_ptr<HtmlDisplay> html)
{
    Invoke(static_cast<WindowCalls::HtmlAdd>(&View::IWindow::AddDisplay), label, std::move(html));
}

void WindowView::Begin(Types::LayoutStrategy strategy)
{
    Invoke(&View::IWindow::Begin, strategy);
}

void WindowView::End()
{
    Invoke(&View::IWindow::End);
}

void WindowView::SetLayout(const DockingArea::LayoutTree& tree)
{
    // The call carries its own copy; each delivery hands the window a further copy.
    Invoke(&View::IWindow::SetLayout, tree);
}

void WindowView::ApplyLayoutStrategy(Types::LayoutStrategy strategy)
{
    Invoke(&View::IWindow::ApplyLayoutStrategy, strategy);
}

void WindowView::ShowDisplay(const std::string& id, bool show)
{
    Invoke(&View::IWindow::ShowDisplay, id, show);
}

} // namespace Qyr::Oskel::Presenter
