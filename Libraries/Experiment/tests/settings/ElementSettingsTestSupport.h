/*
 * Turns view calls and model signals into short strings, so that a test can compare a whole
 * exchange with one expected list. A test creates a Log, builds views and a SignalLog on it,
 * passes its models to Record, ties the views to presenters with Attached, acts, and compares what
 * Take returns. The log has to be created first and destroyed last, because views and recorder
 * write through a reference to it. A prefix such as "eds." or "table." tells the sources apart
 * where several models share one log.
 */
#pragma once
// What the element and quantification settings tests share: views of the EDS and EELS element
// settings, the periodic table and the quantification settings panel that write each call they
// receive into one list, and recorders that write the models' signals into the same list. Views
// receive their calls queued on this (the GUI) thread; a recorder delivers the calls queued so far
// before it writes a signal, so the list holds signals and view calls in the order the models made
// them.

#include "SettingsTestSupport.h"

#include "Settings/QuantificationSettingsModel.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ElementSettingsTest {

using namespace Qyr::Oskel;
using SettingsTest::DeliverQueuedCalls;
using SettingsTest::Str;
using Log = std::vector<std::string>;
using Line = Qyr::Imaging::Brix::EDX_Lines;
using Lines = std::vector<Line>;
using Edge = Qyr::Imaging::Brix::Atom::AtomicIonizationEdge;
using Edges = std::vector<Edge>;

// Numbers go through Str and not through these overloads: an int or a string literal would convert
// to bool here and come out as 1 or 0.
inline std::string Text(bool value) { return value ? "1" : "0"; }
inline std::string Text(const std::set<int>& numbers)
{
    // The length test below leaves the comma out while the text is still the single opening brace.
    // The elements 8 and 6 are written as "{6,8}", since a set runs in ascending order, and an
    // empty set as "{}".
    std::string text = "{";
    for (int z : numbers)
        text += (text.size() > 1 ? "," : "") + Str(z);
    return text + "}";
}
// Lines keep the order of the vector, unlike the sorted element set, so a reordering shows up as a
// difference.
inline std::string Text(const Lines& lines)
{
    std::string text = "[";
    for (Line l : lines)
        text += (text.size() > 1 ? "," : "") + Str(static_cast<int>(l));
    return text + "]";
}
// Subshell is the one field written, so edges that agree in it look the same in the log.
inline std::string Text(const Edges& edges)
{
    std::string text = "[";
    for (const Edge& e : edges)
        text += (text.size() > 1 ? "," : "") + Str(e.Subshell);
    return text + "]";
}
// QColor::name gives "#000000" for an invalid colour too, so the word keeps a missing colour apart
// from black. Red comes out as "#ff0000"; alpha isn't part of the text.
inline std::string Text(const QColor& c) { return c.isValid() ? c.name().toStdString() : "invalid"; }

// Base of the four views, which puts the source in front of the call: with the prefix "eds.",
// SetIdentifiedElements for 6 and 8 becomes "view eds.SetIdentifiedElements {6,8}".
class Recording : public QObject
{
protected:
    explicit Recording(Log& log, std::string prefix)
        : m_log(log)
        , m_prefix(std::move(prefix))
    {
    }
    void Add(const std::string& call) { m_log.push_back("view " + m_prefix + call); }

private:
    Log& m_log;
    std::string m_prefix;
};

// Arguments are logged in parameter order with blanks between them. SetElementSettings is the
// exception: it writes its name alone, so the log doesn't tell which settings arrived.
class EdsView : public Recording, public View::IEdsElementSettings
{
public:
    explicit EdsView(Log& log)
        : Recording(log, "eds.")
    {
    }
    void SetElementSettings(const Types::EdsElementSettings&) override { Add("SetElementSettings"); }
    void SetEnergyRange(const Qyr::Imaging::range<double>& r) override
    {
        Add("SetEnergyRange " + Str(r.begin) + " " + Str(r.end));
    }
    void SetIdentifiedElements(const std::set<int>& e) override { Add("SetIdentifiedElements " + Text(e)); }
    void SetIdentifiedLines(int z, const Lines& l) override { Add("SetIdentifiedLines " + Str(z) + " " + Text(l)); }
    void SetSelectedLines(int z, const Lines& l, bool d) override
    {
        Add("SetSelectedLines " + Str(z) + " " + Text(l) + " " + Text(d));
    }
    void SetUseForQuantification(int z, bool u) override { Add("SetUseForQuantification " + Str(z) + " " + Text(u)); }
    void SetQuantificationFamily(int z, Qyr::Imaging::Brix::AtomicShellFamily f) override
    {
        Add("SetQuantificationFamily " + Str(z) + " " + Str(static_cast<int>(f)));
    }
};

// Follows EdsView, with edges and a shell in place of lines and a family. Calls that both views
// have carry the same name, so the prefix is what separates an EDS entry from an EELS one.
class EelsView : public Recording, public View::IEelsElementSettings
{
public:
    explicit EelsView(Log& log)
        : Recording(log, "eels.")
    {
    }
    void SetElementSettings(const Types::EelsElementSettings&) override { Add("SetElementSettings"); }
    void SetEnergyRange(const Qyr::Imaging::range<double>& r) override
    {
        Add("SetEnergyRange " + Str(r.begin) + " " + Str(r.end));
    }
    void SetIdentifiedElements(const std::set<int>& e) override { Add("SetIdentifiedElements " + Text(e)); }
    void SetIdentifiedEdges(int z, const Edges& e) override { Add("SetIdentifiedEdges " + Str(z) + " " + Text(e)); }
    void SetSelectedEdges(int z, const Edges& e, bool d) override
    {
        Add("SetSelectedEdges " + Str(z) + " " + Text(e) + " " + Text(d));
    }
    void SetUseForQuantification(int z, bool u) override { Add("SetUseForQuantification " + Str(z) + " " + Text(u)); }
    void SetQuantificationShell(int z, Qyr::Imaging::Brix::Shell s) override
    {
        Add("SetQuantificationShell " + Str(z) + " " + Str(static_cast<int>(s)));
    }
};

class TableView : public Recording, public View::IPeriodicTable
{
public:
    explicit TableView(Log& log)
        : Recording(log, "table.")
    {
    }
    void SetAutoIDEnabled(bool on) override { Add("SetAutoIDEnabled " + Text(on)); }
    void SetSelectedElements(const std::set<int>& e) override { Add("SetSelectedElements " + Text(e)); }
};

class SettingsView : public Recording, public View::IQuantificationSettings
{
public:
    explicit SettingsView(Log& log)
        : Recording(log, "settings.")
    {
    }
    void SetQuantificationState(Types::QuantificationState s) override
    {
        Add("SetQuantificationState " + Str(static_cast<int>(s)));
    }
    void ShowErrorMessage(const QString& message) override { Add("ShowErrorMessage " + message.toStdString()); }
    void EelsElementSettingsCreated() override { Add("EelsElementSettingsCreated"); }
};

// Writes signals as "signal <prefix>Name args" after delivering the view calls queued before.
class SignalLog
{
public:
    explicit SignalLog(Log& log)
        : m_log(log)
    {
    }
    // The handlers capture this, so a copy would hold connections that write through the first
    // object, and its destructor would cut them off while that object still lives.
    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;
    // Disconnecting lets the recorder go before the models: a signal fired later would otherwise
    // run a handler whose this is gone.
    ~SignalLog()
    {
        for (auto& c : m_connections)
            c.disconnect();
    }

    // Connects one handler per signal and keeps the connections, not the model. Recording the same
    // model twice adds a second set of handlers, so its entries would appear twice.
    void Record(DataModel::EdsElementSettingsModel& m)
    {
        using F = Qyr::Imaging::Brix::AtomicShellFamily;
        Keep(m.ConnectElementSettingsChanged([this] { Add("eds.ElementSettingsChanged"); }));
        Keep(m.ConnectElementColorChangedSignal(
            [this](const int& z, const QColor& c) { Add("eds.ElementColorChanged " + Str(z) + " " + Text(c)); }));
        Keep(m.ConnectIdentifiedElementsReplacedSignal(
            [this](const std::set<int>& e) { Add("eds.IdentifiedElementsReplaced " + Text(e)); }));
        Keep(m.ConnectSelectedLinesReplacedSignal(
            [this](const int& z, const Lines& l) { Add("eds.SelectedLinesReplaced " + Str(z) + " " + Text(l)); }));
        Keep(m.ConnectIdentifiedLinesReplacedSignal(
            [this](const int& z, const Lines& l) { Add("eds.IdentifiedLinesReplaced " + Str(z) + " " + Text(l)); }));
        Keep(m.ConnectUseElementForAutoIdChangedSignal(
            [this](const int& z, const bool& b) { Add("eds.UseElementForAutoIdChanged " + Str(z) + " " + Text(b)); }));
        Keep(m.ConnectQuantificationFamilyChangedSignal([this](const int& z, const F& f) {
            Add("eds.QuantificationFamilyChanged " + Str(z) + " " + Str(static_cast<int>(f)));
        }));
        Keep(m.ConnectUseForQuantificationChangedSignal(
            [this](const int& z, const bool& b) { Add("eds.UseForQuantificationChanged " + Str(z) + " " + Text(b)); }));
        Keep(m.ConnectDefaultLineSelectionChangedSignal(
            [this](const int& z, const bool& b) { Add("eds.DefaultLineSelectionChanged " + Str(z) + " " + Text(b)); }));
    }

    void Record(DataModel::EelsElementSettingsModel& m)
    {
        using S = Qyr::Imaging::Brix::Shell;
        Keep(m.ConnectElementSettingsChanged([this] { Add("eels.ElementSettingsChanged"); }));
        Keep(m.ConnectElementColorChangedSignal(
            [this](const int& z, const QColor& c) { Add("eels.ElementColorChanged " + Str(z) + " " + Text(c)); }));
        Keep(m.ConnectIdentifiedElementsReplacedSignal(
            [this](const std::set<int>& e) { Add("eels.IdentifiedElementsReplaced " + Text(e)); }));
        Keep(m.ConnectSelectedEdgesReplacedSignal(
            [this](const int& z, const Edges& e) { Add("eels.SelectedEdgesReplaced " + Str(z) + " " + Text(e)); }));
        Keep(m.ConnectIdentifiedEdgesReplacedSignal(
            [this](const int& z, const Edges& e) { Add("eels.IdentifiedEdgesReplaced " + Str(z) + " " + Text(e)); }));
        Keep(m.ConnectUseElementForAutoIdChangedSignal(
            [this](const int& z, const bool& b) { Add("eels.UseElementForAutoIdChanged " + Str(z) + " " + Text(b)); }));
        Keep(m.ConnectQuantificationShellChangedSignal([this](const int& z, const S& s) {
            Add("eels.QuantificationShellChanged " + Str(z) + " " + Str(static_cast<int>(s)));
        }));
        Keep(m.ConnectUseForQuantificationChangedSignal(
            [this](const int& z, const bool& b) { Add("eels.UseForQuantificationChanged " + Str(z) + " " + Text(b)); }));
        Keep(m.ConnectDefaultEdgeSelectionChangedSignal(
            [this](const int& z, const bool& b) { Add("eels.DefaultEdgeSelectionChanged " + Str(z) + " " + Text(b)); }));
    }

    void Record(DataModel::PeriodicTableModel& m)
    {
        Keep(m.ConnectAutoIDChangedSignal([this](const bool& b) { Add("table.AutoIDChanged " + Text(b)); }));
        Keep(m.ConnectPeriodicTableChanged([this] { Add("table.PeriodicTableChanged"); }));
        Keep(m.ConnectElementSelectedChangedSignal(
            [this](const int& z, const bool& b) { Add("table.ElementSelectedChanged " + Str(z) + " " + Text(b)); }));
        Keep(m.ConnectSelectedElementsReplacedSignal(
            [this](const std::set<int>& e) { Add("table.SelectedElementsReplaced " + Text(e)); }));
        // Carries the element number without a colour, unlike the signal of the same name in the
        // element settings models.
        Keep(m.ConnectElementColorChangedSignal([this](const int& z) { Add("table.ElementColorChanged " + Str(z)); }));
        Keep(m.ConnectAssignElementColorSignal([this](const int& z) { Add("table.AssignElementColor " + Str(z)); }));
        Keep(m.ConnectRemoveElementColorSignal([this](const int& z) { Add("table.RemoveElementColor " + Str(z)); }));
    }

    void Record(DataModel::QuantificationSettingsModel& m)
    {
        Keep(m.ConnectCancelRequestedSignal([this] { Add("settings.CancelRequested"); }));
        Keep(m.ConnectQuantificationStateChangedSignal([this](const Types::QuantificationState& s) {
            Add("settings.QuantificationStateChanged " + Str(static_cast<int>(s)));
        }));
    }

private:
    // A plain connection leaves its handler attached when it is dropped, so it has to be stored
    // for the destructor to find.
    void Keep(fastsignals::connection c) { m_connections.push_back(c); }
    void Add(const std::string& signal)
    {
        // Without this step a view call queued before the signal would land behind it in the list.
        // The views run inside the model's signal here, so one that called back into the model
        // would do so in the middle of its operation.
        DeliverQueuedCalls();
        m_log.push_back("signal " + signal);
    }
    Log& m_log;
    std::vector<fastsignals::connection> m_connections;
};

// Attaches a view to a presenter's view side for the helper's life.
template <class P, class V>
class Attached
{
public:
    // Shares ownership of the presenter, so that it lasts until the detach. The view is held by
    // reference and has to outlive the helper, so a test declares it earlier.
    Attached(std::shared_ptr<P> presenter, V& view)
        : m_presenter(std::move(presenter))
        , m_view(view)
    {
        // Goes through the member because the parameter has been moved from and is null by now.
        m_presenter->GetViewSource().AttachView(m_view);
    }
    ~Attached() { m_presenter->GetViewSource().DetachView(m_view); }
    // A copy would detach the same view a second time when it is destroyed.
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    std::shared_ptr<P> m_presenter;
    V& m_view;
};

// What a log held since the last call, in order.
inline Log Take(Log& log)
{
    // Calls still in the queue belong to the action that just ran; left there, they would turn up
    // in the next Take.
    DeliverQueuedCalls();
    // The list is emptied in place and stays the object that views and recorders refer to.
    // Dropping the result therefore discards the entries of a test's setup.
    return std::exchange(log, {});
}

} // namespace ElementSettingsTest
