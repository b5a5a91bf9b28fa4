#include "Layout/DisplayLayout.h"

#include "Displays/ColorMixDisplay.h"
#include "Displays/HtmlDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Displays/SpectrumProfileDisplay.h"

#include <algorithm>
#include <list>
#include <set>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

IDisplayLayout::~IDisplayLayout() = default;

const int DisplayLayout::g_generatedIdBase = 26;

namespace DisplayLayoutDetail {
const std::vector<std::string>& IdList()
{
    static const std::vector<std::string> list = DisplayLayout::GenerateIdList();   // thread-safe once
    return list;
}
} // namespace DisplayLayoutDetail

DisplayLayout::DisplayLayout(Threading::BackgroundWorker& worker)
    : DisplayLayout(worker, std::make_shared<Presenter::Window>())
{
}

DisplayLayout::DisplayLayout(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::Window> presenter)
    : Threading::Model<Model::IWindow, Presenter::Window>(presenter ? std::move(presenter)
                                                                    : std::make_shared<Presenter::Window>())
    , m_layoutModified(std::make_unique<fastsignals::signal<void()>>())
{
    m_attachment = Threading::ModelSource<Model::IWindow>::Attach(worker, *this);
}

DisplayLayout::~DisplayLayout()
{
    Threading::ModelSource<Model::IWindow>::Detach(m_attachment);
    m_layoutModified.reset();
    m_layout = DockingArea::LayoutTree();
    while (!m_displays.empty())
        m_displays.pop_front();
    while (!m_multiImageDisplays.empty())
        m_multiImageDisplays.pop_front();
}

std::vector<std::string> DisplayLayout::GenerateIdList()
{
    std::vector<std::string> ids;
    ids.reserve(g_generatedIdBase + g_generatedIdBase * g_generatedIdBase);
    for (char c = 'a'; c <= 'z'; ++c)
        ids.emplace_back(1, c);
    for (int first = 0; first < g_generatedIdBase; ++first)
        for (int second = 0; second < g_generatedIdBase; ++second)
            ids.push_back(ids[first] + ids[second]);
    return ids;
}

std::vector<Display*> DisplayLayout::GetDisplays() const
{
    std::vector<Display*> result;
    for (const auto& d : m_displays)
        result.push_back(d.get());
    for (const auto& d : m_multiImageDisplays)
        result.push_back(d.get());
    return result;
}

std::string DisplayLayout::GenerateDisplayId(const std::string& wanted) const
{
    std::set<std::string> used;
    for (const Display* d : GetDisplays())
        used.insert(d->Id());
    if (!wanted.empty() && !used.count(wanted))
        return wanted;
    for (const auto& id : DisplayLayoutDetail::IdList())
        if (!used.count(id))
            return id;
    throw std::logic_error("Not enough display ids");
}

void DisplayLayout::SetLayout(const DockingArea::LayoutTree& tree)
{
    m_layout = tree;
    View().SetLayout(tree);
}

void DisplayLayout::ApplyLayoutStrategy(Types::LayoutStrategy strategy)
{
    View().ApplyLayoutStrategy(strategy);
}

const DockingArea::LayoutTree& DisplayLayout::GetLayout() const
{
    return m_layout;
}

void DisplayLayout::Begin(Types::LayoutStrategy strategy)
{
    View().Begin(strategy);
}

void DisplayLayout::End()
{
    View().End();
}

void DisplayLayout::ShowDisplay(const std::string& id, bool show)
{
    View().ShowDisplay(id, show);
}

// Every AddDisplay checks the id before the window hears of the display: a refused display never
// reaches the window. On success the window call still comes before the layout takes the display.

void DisplayLayout::AddDisplay(std::unique_ptr<ColorMixDisplay>&& display)
{
    ColorMixDisplay& d = *display;
    InvariantCheck(&d);
    View().AddDisplay(d.Id(), d.GetLabel(), d.GetPriority(), d.IsClosable(), d.Presenter(), d.GetSettingsPresenter());
    AddDisplayImpl(std::move(display));
}

void DisplayLayout::AddDisplay(std::unique_ptr<HtmlDisplay>&& display)
{
    HtmlDisplay& d = *display;
    InvariantCheck(&d);
    View().AddDisplay(d.GetLabel(), d.Presenter());
    AddDisplayImpl(std::move(display));
}

void DisplayLayout::AddDisplay(std::unique_ptr<ImageDisplay>&& display)
{
    ImageDisplay& d = *display;
    InvariantCheck(&d);
    if (!InMultiImageDisplay(d))
        View().AddDisplay(d.Id(), d.GetLabel(), d.GetPriority(), d.IsClosable(), d.Presenter());
    AddDisplayImpl(std::move(display));
}

void DisplayLayout::AddDisplay(std::unique_ptr<ImageSeriesDisplay>&& display)
{
    ImageSeriesDisplay& d = *display;
    InvariantCheck(&d);
    View().AddDisplay(d.Id(), d.GetLabel(), d.GetPriority(), d.IsClosable(), d.GetSeriesIndex(),
                      d.ImageDisplayPresenter(), d.ImageSeriesDisplayPresenter());
    AddDisplayImpl(std::move(display));
}

void DisplayLayout::AddDisplay(std::unique_ptr<MultiImageDisplay>&& display)
{
    MultiImageDisplay& d = *display;
    InvariantCheck(&d);   // on failure the display stays with the caller's pointer
    View().AddDisplay(d.Id(), d.GetLabel(), d.GetPriority(), d.Presenter(), d.IsColorMix());
    m_multiImageDisplays.push_back(std::move(display));
}

void DisplayLayout::AddDisplay(std::unique_ptr<PlotDisplay>&& display)
{
    PlotDisplay& d = *display;
    InvariantCheck(&d);
    View().AddDisplay(d.Id(), d.GetLabel(), d.GetPriority(), d.IsClosable(), d.Presenter());
    AddDisplayImpl(std::move(display));
}

void DisplayLayout::AddDisplay(std::unique_ptr<SpectrumDisplay>&& display)
{
    SpectrumDisplay& d = *display;
    InvariantCheck(&d);
    View().AddDisplay(d.Id(), d.GetLabel(), d.GetPriority(), d.IsClosable(), d.PlotDisplayPresenter(),
                      d.SpectrumDisplayPresenter(), d.QuantificationSettingsPresenter());
    AddDisplayImpl(std::move(display));
}

void DisplayLayout::AddDisplay(std::unique_ptr<SpectrumProfileDisplay>&& display)
{
    SpectrumProfileDisplay& d = *display;
    InvariantCheck(&d);
    View().AddDisplay(d.Id(), d.GetLabel(), d.GetPriority(), d.IsClosable(), d.Presenter(),
                      d.GetQuantSettingsPresenter());
    AddDisplayImpl(std::move(display));
}

void DisplayLayout::AddDisplayImpl(std::unique_ptr<Display> display)
{
    InvariantCheck(display.get());
    m_displays.push_back(std::move(display));
}

void DisplayLayout::InvariantCheck(const Display* display) const
{
    for (const Display* held : GetDisplays())
        if (held->Id() == display->Id())
            throw std::runtime_error("Duplicate display id: " + display->Id());
}

bool DisplayLayout::RemoveDisplay(Display* display)
{
    MultiImageDisplay* owner = nullptr;
    for (const auto& held : m_multiImageDisplays)
    {
        auto* multi = static_cast<MultiImageDisplay*>(held.get());
        const auto& panes = multi->GetDisplays();
        if (std::find(panes.begin(), panes.end(), display) != panes.end())
        {
            owner = multi;
            break;
        }
    }

    const auto multiIt = std::find_if(m_multiImageDisplays.begin(), m_multiImageDisplays.end(),
                                      [&](const auto& held) { return held.get() == display; });
    if (multiIt != m_multiImageDisplays.end())
    {
        auto* multi = static_cast<MultiImageDisplay*>(display);
        const std::list<ImageDisplay*> panes = multi->GetDisplays();
        for (ImageDisplay* pane : panes)
        {
            multi->DetachDisplay(pane);
            RemoveDisplay(pane);
        }
        std::unique_ptr<Display> gone;
        for (auto it = m_multiImageDisplays.begin(); it != m_multiImageDisplays.end();)
        {
            if (it->get() == display)
            {
                if (!gone)
                    gone = std::move(*it);
                it = m_multiImageDisplays.erase(it);
            }
            else
                ++it;
        }
        return true;
    }
    if (owner)
    {
        owner->DetachDisplay(static_cast<ImageDisplay*>(display));
        return RemoveDisplay(display);
    }
    const auto it = std::find_if(m_displays.begin(), m_displays.end(),
                                 [&](const auto& held) { return held.get() == display; });
    if (it == m_displays.end())
        return false;
    std::unique_ptr<Display> gone = std::move(*it);
    m_displays.erase(it);
    return true;
}

void DisplayLayout::Clear()
{
    while (!m_displays.empty())
        m_displays.pop_front();
    while (!m_multiImageDisplays.empty())
        m_multiImageDisplays.pop_front();
}

bool DisplayLayout::HasLayout() const
{
    return m_layout.root && !m_layout.root->children.empty();
}

bool DisplayLayout::InMultiImageDisplay(const ImageDisplay& display) const
{
    for (const auto& held : m_multiImageDisplays)
    {
        const auto& panes = static_cast<const MultiImageDisplay*>(held.get())->GetDisplays();
        if (std::find(panes.begin(), panes.end(), &display) != panes.end())
            return true;
    }
    return false;
}

fastsignals::connection DisplayLayout::ConnectLayoutModified(fastsignals::function<void()> slot)
{
    return m_layoutModified->connect(std::move(slot));
}

void DisplayLayout::UpdateLayout(const DockingArea::LayoutTree& tree, bool modified)
{
    m_layout = tree;
    if (modified && m_layoutModified)
        (*m_layoutModified)();
}

void DisplayLayout::DisconnectPresenter()
{
    Threading::ModelSource<Model::IWindow>::Detach(m_attachment);
    m_attachment = {};
}

} // namespace Qyr::Oskel::DataModel
