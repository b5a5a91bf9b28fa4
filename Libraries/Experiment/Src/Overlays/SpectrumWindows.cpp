/*
 * Implements the energy intervals drawn on a spectrum display, each with count statistics for
 * every spectrum shown. The statistics list listens to the display and recomputes entries, taking
 * the interval from StatisticsInterval and delivering through SendStatistics, which the windows
 * supply. Energy and background windows keep their interval in a range of the experiment, while
 * the EELS windows keep a plain member. A move in the view enters through RangeChanged, which must
 * store the new range before the statistics are rebuilt, as they read the stored one. The display
 * is held by plain pointer and has to outlive these windows.
 */
#include "Overlays/SpectrumWindows.h"

#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "Markers/Markers.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "Threading/BackgroundWorker.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

namespace SpectrumWindowsDetail {
// Exact comparison of both bounds. A NaN bound is unequal even to itself, so a range holding one
// counts as changed each time and the early returns built on this test do not apply to it.
bool SameRange(const Imaging::range<double>& a, const Imaging::range<double>& b)
{
    return a.minimum == b.minimum && a.maximum == b.maximum;
}

// Keeps the bounds in the order given: 5 and 2 make a range from 5 down to 2, with no swap.
Imaging::range<double> MakeRange(double first, double second)
{
    Imaging::range<double> range;
    range.minimum = first;
    range.maximum = second;
    return range;
}

// The entry of a spectrum: its live presenter is the spectrum's; an expired one matches only a
// spectrum without presenter.
bool IsEntryOf(const Types::SpectrumStatistics& entry, const QuantifiedSpectrum& spectrum)
{
    const auto presenter = spectrum.GetPresenter();
    // Locking keeps the presenter alive for the comparison below.
    const auto held = entry.spectrum.lock();
    if (!held)
        return presenter == nullptr;
    // The cast brings the spectrum's presenter to the base type, so that both pointers are
    // compared as the same kind of object.
    return held.get() == static_cast<Presenter::PlotSeries*>(presenter.get());
}
} // namespace SpectrumWindowsDetail

// ---- The statistics list --------------------------------------------------------------------------

SpectrumStatisticsList::~SpectrumStatisticsList() = default;

// The callbacks capture this list, so StopFollowing has to run before the derived window is gone:
// they reach its StatisticsInterval and SendStatistics.
void SpectrumStatisticsList::FollowSpectra(SpectrumDisplay& display)
{
    m_added = display.ConnectSpectrumAddedSignal([this](QuantifiedSpectrum& spectrum) { AddSpectrum(spectrum); });
    m_removed = display.ConnectSpectrumRemovedSignal([this](QuantifiedSpectrum& spectrum) { RemoveSpectrum(spectrum); });
    m_changed = display.ConnectSpectrumChangedSignal(
        [this](QuantifiedSpectrum& spectrum) { UpdateStatisticsSingleSpectrum(spectrum); });
}

void SpectrumStatisticsList::StopFollowing()
{
    m_added.disconnect();
    m_removed.disconnect();
    m_changed.disconnect();
}

// Rebuilds the list in the order of the given spectra. The interval is read once, so all entries
// refer to the same one. Without spectra an empty list is still sent.
void SpectrumStatisticsList::InitializeSpectraStatsList(const std::vector<QuantifiedSpectrum*>& spectra)
{
    m_statistics.clear();
    const auto interval = StatisticsInterval();
    for (QuantifiedSpectrum* spectrum : spectra)
        m_statistics.push_back({spectrum->GetPresenter(), spectrum->GetCountStatistics(interval)});
    SendStatistics(m_statistics);
}

void SpectrumStatisticsList::AddSpectrum(QuantifiedSpectrum& spectrum)
{
    m_statistics.push_back({spectrum.GetPresenter(), spectrum.GetCountStatistics(StatisticsInterval())});
    SendStatistics(m_statistics);
}

// Erases the first matching entry only. An expired entry may match here, because the spectrum's
// presenter can already be gone when the removal is reported.
void SpectrumStatisticsList::RemoveSpectrum(QuantifiedSpectrum& spectrum)
{
    const auto found = std::find_if(m_statistics.begin(), m_statistics.end(), [&spectrum](const auto& entry) {
        return SpectrumWindowsDetail::IsEntryOf(entry, spectrum);
    });
    if (found != m_statistics.end())
        m_statistics.erase(found);
    SendStatistics(m_statistics);
}

void SpectrumStatisticsList::UpdateStatisticsSingleSpectrum(QuantifiedSpectrum& spectrum)
{
    const auto found = std::find_if(m_statistics.begin(), m_statistics.end(), [&spectrum](const auto& entry) {
        // Stricter than removal: without the test for a live presenter, a spectrum without one
        // would match any expired entry and overwrite its statistics.
        return entry.spectrum.lock() != nullptr && SpectrumWindowsDetail::IsEntryOf(entry, spectrum);
    });
    if (found != m_statistics.end())
        found->statistics = spectrum.GetCountStatistics(StatisticsInterval());
    SendStatistics(m_statistics);
}

// ---- Energy window --------------------------------------------------------------------------------

EnergyWindow::EnergyWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                           Imaging::range<double> range)
    : EnergyWindow(experiment, worker, display, range, std::make_shared<Presenter::RangeMarker>(), false)
{
}

EnergyWindow::EnergyWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                           Imaging::range<double> range, std::shared_ptr<Presenter::RangeMarker> presenter)
    : EnergyWindow(experiment, worker, display, range, std::move(presenter), true)
{
}

// Both public forms end here. They differ in the quiet flag: a window added by the model side
// counts as a modification of the experiment, one the view created does not.
EnergyWindow::EnergyWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                           Imaging::range<double> range, std::shared_ptr<Presenter::RangeMarker> presenter, bool quiet)
    : RangeMarker(experiment, worker, range, std::move(presenter), quiet), m_display(&display)
{
    FollowSpectra(display);
    InitializeSpectraStatsList(display.GetCurrentSpectra());
}

EnergyWindow::~EnergyWindow()
{
    // Done here and not left to the base classes, because the callbacks need the parts of this
    // class that end with this destructor.
    StopFollowing();
}

void EnergyWindow::RangeChanged(const Imaging::range<double>& range)
{
    Range& stored = *RangeMarker::GetRange();
    // An unchanged range is dropped, so it neither marks the experiment modified nor recomputes
    // the statistics. With 10 to 20 stored, 10 to 20 stops here, while 10 to 25 is stored and
    // measured anew.
    if (SpectrumWindowsDetail::SameRange(stored.GetRange(), range))
        return;
    stored.SetRange(range, false);
    InitializeSpectraStatsList(m_display->GetCurrentSpectra());
}

Imaging::range<double> EnergyWindow::StatisticsInterval() const
{
    return RangeMarker::GetRange()->GetRange();
}

void EnergyWindow::SendStatistics(const Types::SpectraStatistics& statistics)
{
    View().SetCountStatistics(statistics);
}

// ---- Background window ----------------------------------------------------------------------------

BackgroundWindow::BackgroundWindow(Experiment& experiment, Threading::BackgroundWorker& worker,
                                   SpectrumDisplay& display, const Imaging::range<double>& range, bool quiet)
    : BackgroundWindow(experiment, worker, display, std::make_shared<Presenter::RangeMarker>(), quiet)
{
    // The window starts at 0 to 0 and gets its real range through SetRange, which also tells the
    // view. The delegated constructor has finished by then, so the range, display and quiet flag
    // are in place. A requested range of 0 to 0 equals the start and changes nothing.
    SetRange(range);
}

BackgroundWindow::BackgroundWindow(Experiment& experiment, Threading::BackgroundWorker& worker,
                                   SpectrumDisplay& display, std::shared_ptr<Presenter::RangeMarker> presenter)
    : BackgroundWindow(experiment, worker, display, std::move(presenter), true)
{
}

BackgroundWindow::BackgroundWindow(Experiment& experiment, Threading::BackgroundWorker& worker,
                                   SpectrumDisplay& display, std::shared_ptr<Presenter::RangeMarker> presenter,
                                   bool quiet)
    : RangeMarker(experiment, worker, SpectrumWindowsDetail::MakeRange(0.0, 0.0), std::move(presenter), quiet)
    , m_display(&display)
    , m_quiet(quiet)
{
    FollowSpectra(display);
    InitializeSpectraStatsList(display.GetCurrentSpectra());
}

BackgroundWindow::~BackgroundWindow()
{
    StopFollowing();
}

// The model side's way to move the window; RangeChanged is the view's. This one has to send the
// range to the view and respects the quiet flag of the window.
void BackgroundWindow::SetRange(const Imaging::range<double>& range)
{
    // Qualified because this class's own GetRange hides the marker's and returns a copy of the
    // values, not the stored object.
    Range& stored = *RangeMarker::GetRange();
    if (SpectrumWindowsDetail::SameRange(stored.GetRange(), range))
        return;
    stored.SetRange(range, m_quiet);
    View().SetRange(range);
    FireRangeChanged(range);
    InitializeSpectraStatsList(m_display->GetCurrentSpectra());
}

Imaging::range<double> BackgroundWindow::GetRange() const
{
    // Without the qualifier this would call itself.
    return RangeMarker::GetRange()->GetRange();
}

Imaging::Brix::EnergyWindow BackgroundWindow::GetEnergyWindow() const
{
    const auto range = GetRange();
    return Imaging::Brix::EnergyWindow{range.minimum, range.maximum};
}

void BackgroundWindow::RangeChanged(const Imaging::range<double>& range)
{
    Range& stored = *RangeMarker::GetRange();
    if (SpectrumWindowsDetail::SameRange(stored.GetRange(), range))
        return;
    // Stored with false whatever m_quiet says, so a move by the user is a modification even in a
    // window created quietly. The view is not told, as the range came from it.
    stored.SetRange(range, false);
    FireRangeChanged(range);
    // Last, because the statistics are taken over the range stored above.
    InitializeSpectraStatsList(m_display->GetCurrentSpectra());
}

Imaging::range<double> BackgroundWindow::StatisticsInterval() const
{
    return GetRange();
}

void BackgroundWindow::SendStatistics(const Types::SpectraStatistics& statistics)
{
    View().SetCountStatistics(statistics);
}

// ---- EELS energy-ranges groups --------------------------------------------------------------------

EelsWindow::EelsWindow(Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                       std::shared_ptr<Presenter::RangeMarker> presenter)
    : Threading::Model<Qyr::Oskel::Model::IRangeMarker, Presenter::RangeMarker>(std::move(presenter))
    , m_range(SpectrumWindowsDetail::MakeRange(0.0, 0.0))
    , m_display(&display)
{
    // The window is attached only once it follows the display, and the first statistics are sent
    // after attaching.
    FollowSpectra(display);
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IRangeMarker>::Attach(worker, *this);
    InitializeSpectraStatsList(display.GetCurrentSpectra());
}

EelsWindow::~EelsWindow()
{
    // The view's commands are cut off first, then the display's signals, while the members both of
    // them use still exist.
    Threading::ModelSource<Qyr::Oskel::Model::IRangeMarker>::Detach(m_attachment);
    StopFollowing();
}

void EelsWindow::SetRange(const Imaging::range<double>& range)
{
    // Equal ranges are not sent, so setting 0 to 0 on a new window sends nothing to the view.
    if (SpectrumWindowsDetail::SameRange(m_range, range))
        return;
    m_range = range;
    View().SetRange(range);
}

void EelsWindow::RangeChanged(const Imaging::range<double>& range)
{
    // Only a real change triggers the rebuild, which measures every current spectrum again.
    if (SpectrumWindowsDetail::SameRange(m_range, range))
        return;
    m_range = range;
    InitializeSpectraStatsList(m_display->GetCurrentSpectra());
}

void EelsWindow::SendStatistics(const Types::SpectraStatistics& statistics)
{
    View().SetCountStatistics(statistics);
}

EelsBackgroundWindow::EelsBackgroundWindow(Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                                           std::shared_ptr<Presenter::RangeMarker> presenter)
    : EelsWindow(worker, display, std::move(presenter))
{
}
EelsBackgroundWindow::~EelsBackgroundWindow() = default;

EelsSignalWindow::EelsSignalWindow(Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                                   std::shared_ptr<Presenter::RangeMarker> presenter)
    : EelsWindow(worker, display, std::move(presenter))
{
}
EelsSignalWindow::~EelsSignalWindow() = default;

// The group owns both windows, and each attaches to its own presenter while being built. The
// group's marker is attached last, when the middle and both windows are ready for the view's
// calls.
EelsEnergyRangesGroup::EelsEnergyRangesGroup(Experiment& experiment, Threading::BackgroundWorker& worker,
                                             SpectrumDisplay& display, double middle,
                                             std::shared_ptr<Presenter::PositionMarker> marker,
                                             std::shared_ptr<Presenter::RangeMarker> background,
                                             std::shared_ptr<Presenter::RangeMarker> signal)
    : Overlay(experiment)
    , Threading::Model<Qyr::Oskel::Model::IPositionMarker, Presenter::PositionMarker>(std::move(marker))
    , m_middle(middle)
    , m_background(std::make_unique<EelsBackgroundWindow>(worker, display, std::move(background)))
    , m_signal(std::make_unique<EelsSignalWindow>(worker, display, std::move(signal)))
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IPositionMarker>::Attach(worker, *this);
}

EelsEnergyRangesGroup::~EelsEnergyRangesGroup()
{
    // The marker is detached before the members are destroyed; the two windows then detach
    // themselves as the group releases them.
    Threading::ModelSource<Qyr::Oskel::Model::IPositionMarker>::Detach(m_attachment);
}

std::shared_ptr<Presenter::Overlay> EelsEnergyRangesGroup::GetPresenter()
{
    return Presenter();
}

void EelsEnergyRangesGroup::PositionChanged(double position)
{
    if (position != m_middle)   // a NaN always differs
        m_middle = position;
}

} // namespace Qyr::Oskel::DataModel
