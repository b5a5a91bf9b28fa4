/*
 * Keeps the list of display records and the docking manager's tree in step. Displays enter through
 * AddWidgets or UpdateLayout, become owned records in RegisterWidgets, and Relayout turns strategy
 * and records into a tree, preferring an arrangement remembered for the same names. Removing,
 * closing, showing or hiding a display goes through ReapplyLayout, which does nothing during a
 * batch or under ZigZag. Tab drags and splitter moves reach the memory in m_layouts later, through
 * a timer. m_updating and m_inLayout hold back ActiveWidgetChanged while trees are being replaced.
 */
#include "CentralPaneManager.h"

#include "LayoutGenerators.h"
#include "ShellIdentifiers.h"
#include "ShellLoggers.h"

#include <DockingArea/ToolWindowManager.h>
#include <Widgets/Throttler.h>

#include <boost/log/sources/record_ostream.hpp>

#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

namespace CentralPaneDetail {

constexpr int LayoutNotFoundCode = 10005;
constexpr int RememberDelayMs = 500;

// Clears a flag when the scope ends, however it ends.
class FlagGuard {
public:
    // The end of the scope writes false, not the earlier value, so two guards on the same flag
    // must not nest: the inner one would clear it while the outer scope still runs.
    explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
};

// The root serves as a holder and the arrangement itself is its first child, which is the node
// that gets bound, remembered and cloned. Without that child there is nothing to bind or store.
bool HasTopNode(const DockingArea::LayoutTree& tree) { return tree.root && !tree.root->children.empty(); }

} // namespace CentralPaneDetail

LayoutException::LayoutException(int code, const std::string& message) : ErrorWithCode(code, message) {}
LayoutException::LayoutException(const LayoutException& other) = default;
LayoutException::~LayoutException() = default;

// Keeps a reference to the list, not a copy, so the list must outlive the inserter.
LayoutWidgetInserter::LayoutWidgetInserter(const std::list<WidgetInfo>& widgets) : m_widgets(widgets) {}
LayoutWidgetInserter::~LayoutWidgetInserter() = default;

void LayoutWidgetInserter::Visit(DockingArea::WidgetNode& node) {
    const auto found = std::find_if(m_widgets.begin(), m_widgets.end(),
                                    [&node](const WidgetInfo& info) { return info.id == node.widgetId; });
    if (found == m_widgets.end()) {
        throw LayoutException(CentralPaneDetail::LayoutNotFoundCode, "Widget not found for layout " + node.widgetId);
    }
    // The node gets a plain pointer; the record stays the owner of the widget.
    node.widget = found->widget;
}

void LayoutWidgetInserter::Visit(DockingArea::TabNode& node) { VisitChildren(node); }
void LayoutWidgetInserter::Visit(DockingArea::SplitterNode& node) { VisitChildren(node); }

// Accept leads back to the Visit overload for the child's own type, so nested tabs and splitters
// are walked down to their widget nodes.
void LayoutWidgetInserter::VisitChildren(DockingArea::TreeNode& node) {
    for (DockingArea::TreeNode* child : node.GetChildren()) {
        child->Accept(*this);
    }
}

ICentralPaneManager::~ICentralPaneManager() = default;

// The docking manager must outlive this object, because the destructor still hides it and undocks
// displays through it.
CentralPaneManager::CentralPaneManager(const std::string& serviceId, DockingArea::ToolWindowManager* manager)
    : m_serviceId(serviceId),
      m_manager(manager),
      m_throttler(std::make_unique<Widgets::UpdateSignalThrottler>()),
      m_rememberTimer(new QTimer(this)) {
    using DockingArea::ToolWindowManager;
    m_manager->setRubberBandLineWidth(40);
    m_manager->setBorderSensitivity(40);
    m_manager->setSuggestionSwitchInterval(1500);

    // The connections are stored so that the destructor can cut them before it starts undocking.
    m_connections.push_back(connect(m_manager, &ToolWindowManager::ToolWindowClosing, this,
                                    [this](QWidget* widget, DockingArea::ClosingEventArgs& args) {
                                        emit TabClosing(widget, args);
                                    }));
    m_connections.push_back(connect(m_manager, &ToolWindowManager::ToolWindowClosed, this,
                                    &CentralPaneManager::OnToolWindowClosed));
    m_connections.push_back(connect(m_manager, &ToolWindowManager::ActiveToolWindowChanged, this,
                                    &CentralPaneManager::OnActiveToolWindowChanged));
    m_connections.push_back(
        connect(m_manager, &ToolWindowManager::SplitterMoved, this, &ICentralPaneManager::OnSplitterMoved));

    m_rememberTimer->setSingleShot(true);
    m_rememberTimer->setInterval(CentralPaneDetail::RememberDelayMs);
    connect(m_rememberTimer, &QTimer::timeout, this,
            [this] { RunGuarded("Remembering the layout", [this] { RememberCurrentLayout(); }); });
    m_throttler->SetMinTimeInterval(CentralPaneDetail::RememberDelayMs);
    // A splitter move travels from the docking manager through OnSplitterMoved and the throttler
    // to RememberLater, while a finished tab drag goes there directly. Both end in the single-shot
    // timer.
    m_connections.push_back(connect(this, &ICentralPaneManager::OnSplitterMoved, m_throttler.get(),
                                    &Widgets::UpdateSignalThrottler::Update));
    m_connections.push_back(
        connect(m_throttler.get(), &Widgets::UpdateSignalThrottler::Updated, this, [this] { RememberLater(); }));
    m_connections.push_back(
        connect(m_manager, &ToolWindowManager::TabDragFinished, this, [this] { RememberLater(); }));
}

CentralPaneManager::~CentralPaneManager() {
    // Cut before anything is undocked: a close or activation signal arriving during the loop below
    // would run slots that change or read m_widgets while it is being walked.
    for (const auto& connection : m_connections) {
        disconnect(connection);
    }
    // The timer's connection is not in m_connections, so stopping the timer is what prevents a
    // late save.
    m_rememberTimer->stop();
    // Sent while the displays and their records still exist, so directly connected receivers can
    // still query them.
    emit Destroyed();
    m_manager->hide();
    // Undocked first, so that the docking manager keeps no pointer to a deleted display.
    for (const WidgetInfo& info : m_widgets) {
        if (m_manager->hasToolWindow(info.widget)) {
            m_manager->removeToolWindow(info.widget);
        }
    }
    DropAllRecords();
    m_throttler.reset();
    m_layouts.clear();
}

const std::string& CentralPaneManager::GetServiceId() const { return m_serviceId; }

QWidget* CentralPaneManager::GetActiveWidget() { return m_manager->GetLastActiveToolWindow(); }

// Opens a batch: until EndLayout, AddWidgets registers displays without laying them out, so many
// additions cost one layout pass. The strategy given here is the one EndLayout uses unless another
// call changes it in between.
void CentralPaneManager::BeginLayout(Types::LayoutStrategy strategy) {
    BOOST_LOG_SEV(ShellLibLogger(), Logger::trace) << " BeginLayout ";
    m_inLayout = true;
    m_strategy = strategy;
}

void CentralPaneManager::EndLayout() {
    BOOST_LOG_SEV(ShellLibLogger(), Logger::trace) << " EndLayout ";
    Relayout(false);
    m_inLayout = false;
    if (!m_updating) {
        // One signal with the final active display stands for the activation changes held back
        // during the batch.
        emit ActiveWidgetChanged(GetActiveWidget());
    }
}

void CentralPaneManager::AddWidgets(std::list<WidgetInfo>& widgets) {
    BOOST_LOG_SEV(ShellLibLogger(), Logger::trace) << " AddWidgets: " << widgets.size();
    if (m_inLayout) {
        for (const WidgetInfo& info : RegisterWidgets(widgets)) {
            emit WidgetCreated(info.widget);
        }
        return;
    }
    Types::LayoutStrategy strategy = m_strategy;
    // One entry with a priority above 0 is enough to switch the strategy. With ZigZag current and
    // priorities 0, 0 and 2, the layout runs as Prioritized; if PrioritizedDpc is current, it is
    // kept.
    const bool prioritised = std::any_of(widgets.begin(), widgets.end(), [](const WidgetInfo& info) { return info.priority > 0; });
    if (prioritised && strategy != Types::LayoutStrategy::Prioritized && strategy != Types::LayoutStrategy::PrioritizedDpc) {
        strategy = Types::LayoutStrategy::Prioritized;
    }
    UpdateLayout(strategy, widgets, false);
}

bool CentralPaneManager::IsInLayout() const { return m_inLayout; }

// Empties the caller's list, as its entries move into m_widgets. With remember set, the newly
// generated tree replaces the one stored for this set of names; otherwise a stored tree wins over
// the generated one.
void CentralPaneManager::UpdateLayout(Types::LayoutStrategy strategy, std::list<WidgetInfo>& widgets, bool remember) {
    BOOST_LOG_SEV(ShellLibLogger(), Logger::trace) << " UpdateLayout: " << widgets.size();
    const auto added = RegisterWidgets(widgets);
    for (const WidgetInfo& info : added) {
        emit WidgetCreated(info.widget);
    }
    m_strategy = strategy;
    // Chosen before Relayout, since replacing the tree can change the active window. After adding
    // A, B and C, C is activated; with nothing added, the display active until now is activated
    // again.
    QWidget* toActivate = added.empty() ? GetActiveWidget() : added.back().widget;
    Relayout(remember);
    if (toActivate) {
        m_manager->activateToolWindow(toActivate);
        if (!m_updating && !m_inLayout) {
            emit ActiveWidgetChanged(GetActiveWidget());
        }
    }
}

void CentralPaneManager::SetLayout(const DockingArea::LayoutTree& layout) {
    {
        CentralPaneDetail::FlagGuard updating(m_updating);
        // Binding is done on a copy and completed before the docking manager is given the tree, so
        // an unknown id leaves both the arrangement and m_strategy untouched.
        DockingArea::LayoutTree bound(layout);
        try {
            if (CentralPaneDetail::HasTopNode(bound)) {
                LayoutWidgetInserter inserter(m_widgets);
                bound.root->children.front()->Accept(inserter);
            }
            m_manager->SetLayout(bound);
            // ZigZag makes ReapplyLayout return at once, so showing or hiding a display does not
            // overwrite the arrangement set here.
            m_strategy = Types::LayoutStrategy::ZigZag;
        } catch (const LayoutException&) {
            // A display that is not held: the arrangement stays as it is.
        }
    }
    if (!m_inLayout) {
        emit ActiveWidgetChanged(GetActiveWidget());
    }
}

void CentralPaneManager::RemoveWidget(QWidget* widget) {
    if (!widget) {
        throw std::invalid_argument("Parameter pWidget cannot be null");
    }
    const auto found = std::find_if(m_widgets.begin(), m_widgets.end(),
                                    [widget](const WidgetInfo& info) { return info.widget == widget; });
    if (found == m_widgets.end()) {
        throw std::invalid_argument("Widget can not be removed: Unknown widget");
    }
    if (m_manager->hasToolWindow(widget)) {
        m_manager->removeToolWindow(widget);
    }
    m_widgets.erase(found);
    // Deletion waits for the event loop, so a call made from one of the widget's own handlers can
    // return first.
    widget->deleteLater();
    // Leaves ZigZag, under which ReapplyLayout would skip the new layout and the gap would not be
    // closed by it.
    m_strategy = Types::LayoutStrategy::Prioritized;
    emit WidgetsChanged(GetWidgets());
    ReapplyLayout();
}

void CentralPaneManager::RemoveAllWidgets() {
    // The list is fetched anew on each pass because each removal changes it.
    while (!m_manager->toolWindows().isEmpty()) {
        m_manager->removeToolWindow(m_manager->toolWindows().first());
    }
    DropAllRecords();
    emit WidgetsChanged({});
}

bool CentralPaneManager::ContainsWidget(QWidget* widget) const {
    return std::any_of(m_widgets.begin(), m_widgets.end(), [widget](const WidgetInfo& info) { return info.widget == widget; });
}

std::list<QWidget*> CentralPaneManager::GetWidgets() const {
    std::list<QWidget*> widgets;
    for (const WidgetInfo& info : m_widgets) {
        widgets.push_back(info.widget);
    }
    return widgets;
}

// An unknown id is ignored. Under ZigZag or during a batch only the flag is stored, and it reaches
// the generator with the next layout pass.
void CentralPaneManager::ShowWidget(const std::string& id, bool show) {
    const auto found = std::find_if(m_widgets.begin(), m_widgets.end(), [&id](const WidgetInfo& info) { return info.id == id; });
    if (found == m_widgets.end()) {
        return;
    }
    found->visible = show;
    ReapplyLayout();
}

Types::LayoutStrategy CentralPaneManager::GetLayoutStrategy() const { return m_strategy; }

std::wstring CentralPaneManager::MakeLayoutKey() const {
    // Sorted by UTF-16 code units, as the names are compared on every platform.
    std::vector<QString> names;
    for (const WidgetInfo& info : m_widgets) {
        names.push_back(QString::fromStdWString(info.name));
    }
    // Sorting makes the key independent of the order of adding: "Trend" then "Alarm" gives
    // "Alarm;Trend;", as does the reverse. Hidden displays count too, and equal names appear
    // repeatedly.
    std::sort(names.begin(), names.end());
    std::wstring key;
    for (const QString& name : names) {
        key += name.toStdWString() + L";";
    }
    return key;
}

void CentralPaneManager::RememberCurrentLayout() {
    const DockingArea::LayoutTree tree = m_manager->GetLayout();
    if (CentralPaneDetail::HasTopNode(tree)) {
        RememberLayout(*tree.root->children.front());
    }
}

bool CentralPaneManager::HasRememberedLayout() const { return FindRememberedLayout() != nullptr; }

void CentralPaneManager::OnToolWindowClosed(QWidget* widget) {
    m_strategy = Types::LayoutStrategy::Prioritized;
    // Sent before the record is erased and the widget deleted, so directly connected receivers
    // still get a live widget.
    emit TabClosed(widget);
    const auto found = std::find_if(m_widgets.begin(), m_widgets.end(),
                                    [widget](const WidgetInfo& info) { return info.widget == widget; });
    if (found != m_widgets.end()) {
        m_widgets.erase(found);
        delete widget;
    }
    emit WidgetsChanged(GetWidgets());
    RunGuarded("Laying out after a closed tab", [this] { ReapplyLayout(); });
}

void CentralPaneManager::OnActiveToolWindowChanged(QWidget*) {
    if (!m_updating && !m_inLayout) {
        emit ActiveWidgetChanged(GetActiveWidget());
    }
}

std::list<WidgetInfo> CentralPaneManager::RegisterWidgets(std::list<WidgetInfo>& widgets) {
    std::list<WidgetInfo> added;
    while (!widgets.empty()) {
        WidgetInfo& info = widgets.front();
        if (!info.widget) {
            throw std::invalid_argument("Parameter widget cannot be null");
        }
        info.isNew = true;
        // The copy is taken before the splice and serves the callers, which announce and activate
        // just the new displays.
        added.push_back(info);
        ApplyWidgetProperties(info);
        // Splicing moves the list node itself, so the record is not copied and the loop ends when
        // the caller's list is empty.
        m_widgets.splice(m_widgets.end(), widgets, widgets.begin());
    }
    emit WidgetsChanged(GetWidgets());
    return added;
}

// For id "ab1" and name "Trend" the object name becomes "Trend#ab1" and the window title "AB1 :
// Trend". The properties carry the id, the name and whether the tab may be closed.
void CentralPaneManager::ApplyWidgetProperties(const WidgetInfo& info) {
    const QString id = QString::fromStdString(info.id);
    const QString name = QString::fromStdWString(info.name);
    info.widget->setObjectName(name + QLatin1Char('#') + id);
    info.widget->setWindowTitle(id.toUpper() + QStringLiteral(" : ") + name);
    info.widget->setProperty(ClosableProperty.c_str(), !info.notClosable);
    info.widget->setProperty(WidgetIdProperty.c_str(), id);
    info.widget->setProperty(DisplayProperty.c_str(), name);
}

// Generates a tree from the current strategy and hands it to the docking manager with m_updating
// set, so activation changes on the way are not forwarded. When the generator returns nothing, the
// tree just read is applied again unchanged.
void CentralPaneManager::Relayout(bool remember) {
    CentralPaneDetail::FlagGuard updating(m_updating);
    DockingArea::LayoutTree tree = m_manager->GetLayout();
    auto node = GenerateLayout(m_strategy, tree, m_widgets);
    if (node) {
        if (remember) {
            RememberLayout(*node);
        } else if (auto remembered = FindRememberedLayout()) {
            node = std::move(remembered);
            BindWidgetsByName(*node);
        }
        tree.SetRoot(std::move(node));
    }
    if (remember) {
        m_manager->MarkLayoutChangedByUser();
    }
    m_manager->SetLayout(tree);
}

// Unlike Relayout, it never stores a tree, leaves the docking manager alone when nothing was
// generated, and does not set m_updating, so activation changes are forwarded.
void CentralPaneManager::ReapplyLayout() {
    if (m_strategy == Types::LayoutStrategy::ZigZag || m_inLayout) {
        return;
    }
    DockingArea::LayoutTree tree = m_manager->GetLayout();
    auto node = GenerateLayout(m_strategy, tree, m_widgets);
    if (!node) {
        return;
    }
    if (auto remembered = FindRememberedLayout()) {
        node = std::move(remembered);
        BindWidgetsByName(*node);
    }
    tree.SetRoot(std::move(node));
    m_manager->SetLayout(tree);
}

void CentralPaneManager::RememberLayout(const DockingArea::TreeNode& node) {
    const std::wstring key = MakeLayoutKey();
    // The key is empty only when no display is held, since even an empty name adds a ";". An entry
    // already stored under the key is replaced.
    if (!key.empty()) {
        m_layouts[key] = node.Clone();
    }
}

std::unique_ptr<DockingArea::TreeNode> CentralPaneManager::FindRememberedLayout() const {
    const std::wstring key = MakeLayoutKey();
    if (key.empty()) {
        return nullptr;
    }
    const auto found = m_layouts.find(key);
    // Returns a clone, because callers bind widgets into the tree and give it away; the stored
    // tree must stay usable for the next time.
    return found == m_layouts.end() ? nullptr : found->second->Clone();
}

// Ids may differ when a set of displays comes back, so a remembered node is matched by display
// name and takes over the id of the record found. Nodes that already have a widget are skipped,
// and a node without a match stays unbound.
void CentralPaneManager::BindWidgetsByName(DockingArea::TreeNode& node) const {
    for (DockingArea::TreeNode* each : node.GetAllNodes()) {
        auto* widgetNode = dynamic_cast<DockingArea::WidgetNode*>(each);
        if (!widgetNode || widgetNode->widget) {
            continue;
        }
        const auto found = std::find_if(m_widgets.begin(), m_widgets.end(), [widgetNode](const WidgetInfo& info) {
            return info.name == widgetNode->displayName;
        });
        if (found != m_widgets.end()) {
            widgetNode->widget = found->widget;
            widgetNode->widgetId = found->id;
        }
    }
}

// Starting a running timer restarts it, so a burst is saved once: triggers at 0 and 300 ms lead to
// one save at about 800 ms.
void CentralPaneManager::RememberLater() { m_rememberTimer->start(); }

template <class Step>
void CentralPaneManager::RunGuarded(const char* what, Step step) {
    try {
        step();
    } catch (const std::exception& error) {
        BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << what << " failed: " << error.what();
    }
}

void CentralPaneManager::DropAllRecords() {
    std::list<WidgetInfo> records;
    // The member list is emptied before the first delete, so code run by a widget's destruction
    // finds no record pointing to a dying widget.
    records.swap(m_widgets);
    for (WidgetInfo& info : records) {
        delete info.widget;
    }
}

} // namespace Qyr::Oskel::ShellLib
