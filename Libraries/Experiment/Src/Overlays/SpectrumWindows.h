#pragma once
// Energy and background windows of a spectrum display: range markers that keep, for every
// spectrum the display shows, the count statistics of that spectrum inside the window, and send
// the whole list to their view whenever the window or a spectrum changes. A background window is
// also one of the intervals the EDS quantification fits its background in; the spectrum display
// keeps those in step with the quantification options. An EELS energy-ranges group is a middle
// marker with a background and a signal window whose intervals live in the windows themselves.
//
// The windows are neither copied nor moved: their presenters' model sources serve the object
// they were built as.

#include "ExperimentExport.h"

#include "Overlays/MarkerOverlays.h"
#include "presenters/Markers.h"

#include "BrixLib/AtomicData.h"
#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class QuantifiedSpectrum;
class SpectrumDisplay;

// The statistics machinery the windows share; the interval is read afresh for every computation.
class EXPERIMENT_EXPORT SpectrumStatisticsList
{
public:
    SpectrumStatisticsList() = default;
    SpectrumStatisticsList(const SpectrumStatisticsList&) = delete;
    SpectrumStatisticsList& operator=(const SpectrumStatisticsList&) = delete;

    const Types::SpectraStatistics& GetStatistics() const { return m_statistics; }

protected:
    virtual ~SpectrumStatisticsList();
    virtual Imaging::range<double> StatisticsInterval() const = 0;
    virtual void SendStatistics(const Types::SpectraStatistics& statistics) = 0;

    // Follows the display's spectra: added, removed and changed ones.
    void FollowSpectra(SpectrumDisplay& display);
    void InitializeSpectraStatsList(const std::vector<QuantifiedSpectrum*>& spectra);
    void AddSpectrum(QuantifiedSpectrum& spectrum);
    void RemoveSpectrum(QuantifiedSpectrum& spectrum);
    void UpdateStatisticsSingleSpectrum(QuantifiedSpectrum& spectrum);
    void StopFollowing();

private:
    Types::SpectraStatistics m_statistics;
    fastsignals::scoped_connection m_added;
    fastsignals::scoped_connection m_removed;
    fastsignals::scoped_connection m_changed;
};

class EXPERIMENT_EXPORT EnergyWindow : public RangeMarker, public SpectrumStatisticsList
{
public:
    // A window the model side adds: a presenter of its own.
    EnergyWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                 Imaging::range<double> range);
    // A window the view created, on the view's presenter.
    EnergyWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                 Imaging::range<double> range, std::shared_ptr<Presenter::RangeMarker> presenter);
    ~EnergyWindow() override;
    EnergyWindow(const EnergyWindow&) = delete;
    EnergyWindow& operator=(const EnergyWindow&) = delete;
    EnergyWindow(EnergyWindow&&) = delete;
    EnergyWindow& operator=(EnergyWindow&&) = delete;

    std::shared_ptr<Presenter::RangeMarker> GetRangePresenter() const { return Presenter(); }

private:
    EnergyWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                 Imaging::range<double> range, std::shared_ptr<Presenter::RangeMarker> presenter, bool quiet);
    // The view moved the window: the range stores it (a modification) and the statistics follow.
    void RangeChanged(const Imaging::range<double>& range) override;
    Imaging::range<double> StatisticsInterval() const override;
    void SendStatistics(const Types::SpectraStatistics& statistics) override;

    SpectrumDisplay* m_display;
};

class EXPERIMENT_EXPORT BackgroundWindow : public RangeMarker, public SpectrumStatisticsList
{
public:
    // A window the model side adds: a presenter of its own, then SetRange(range).
    BackgroundWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                     const Imaging::range<double>& range, bool quiet);
    // A window the view created, quiet; it keeps (0, 0) until the view or the model sets a range.
    BackgroundWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                     std::shared_ptr<Presenter::RangeMarker> presenter);
    BackgroundWindow(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                     std::shared_ptr<Presenter::RangeMarker> presenter, bool quiet);
    ~BackgroundWindow() override;
    BackgroundWindow(const BackgroundWindow&) = delete;
    BackgroundWindow& operator=(const BackgroundWindow&) = delete;
    BackgroundWindow(BackgroundWindow&&) = delete;
    BackgroundWindow& operator=(BackgroundWindow&&) = delete;

    // A model-side move: stored (quietly when the window is), sent to the view, announced.
    void SetRange(const Imaging::range<double>& range);
    Imaging::range<double> GetRange() const;
    Imaging::Brix::EnergyWindow GetEnergyWindow() const;
    std::shared_ptr<Presenter::RangeMarker> GetRangePresenter() const { return Presenter(); }

private:
    void RangeChanged(const Imaging::range<double>& range) override;
    Imaging::range<double> StatisticsInterval() const override;
    void SendStatistics(const Types::SpectraStatistics& statistics) override;

    SpectrumDisplay* m_display;
    bool m_quiet;
};

// One window of an EELS energy-ranges group: an interval held in the window itself (no data
// object of the experiment, no modification mark), with the count statistics of every spectrum
// of the display inside it.
class EXPERIMENT_EXPORT EelsWindow : public Threading::Model<Qyr::Oskel::Model::IRangeMarker, Presenter::RangeMarker>,
                                     public SpectrumStatisticsList
{
public:
    ~EelsWindow() override;
    EelsWindow(const EelsWindow&) = delete;
    EelsWindow& operator=(const EelsWindow&) = delete;
    EelsWindow(EelsWindow&&) = delete;
    EelsWindow& operator=(EelsWindow&&) = delete;

    // A model-side change: stored and sent to the view; the statistics keep the old interval
    // until the next view move or spectrum event.
    void SetRange(const Imaging::range<double>& range);
    Imaging::range<double> GetRange() const { return m_range; }
    std::shared_ptr<Presenter::RangeMarker> GetRangePresenter() const { return Presenter(); }

protected:
    EelsWindow(Threading::BackgroundWorker& worker, SpectrumDisplay& display,
               std::shared_ptr<Presenter::RangeMarker> presenter);

private:
    void RangeChanged(const Imaging::range<double>& range) override;
    Imaging::range<double> StatisticsInterval() const override { return m_range; }
    void SendStatistics(const Types::SpectraStatistics& statistics) override;

    Imaging::range<double> m_range{};
    SpectrumDisplay* m_display;
    Threading::ModelAttachment m_attachment;
};

class EXPERIMENT_EXPORT EelsBackgroundWindow : public EelsWindow
{
public:
    EelsBackgroundWindow(Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                         std::shared_ptr<Presenter::RangeMarker> presenter);
    ~EelsBackgroundWindow() override;
};

class EXPERIMENT_EXPORT EelsSignalWindow : public EelsWindow
{
public:
    EelsSignalWindow(Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                     std::shared_ptr<Presenter::RangeMarker> presenter);
    ~EelsSignalWindow() override;
};

// A middle marker with a background and a signal window that the view draws and drags together.
// The middle position lives in the group; nothing of it marks the experiment modified.
class EXPERIMENT_EXPORT EelsEnergyRangesGroup
    : public Overlay,
      public Threading::Model<Qyr::Oskel::Model::IPositionMarker, Presenter::PositionMarker>
{
public:
    EelsEnergyRangesGroup(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumDisplay& display,
                          double middle, std::shared_ptr<Presenter::PositionMarker> marker,
                          std::shared_ptr<Presenter::RangeMarker> background,
                          std::shared_ptr<Presenter::RangeMarker> signal);
    ~EelsEnergyRangesGroup() override;
    EelsEnergyRangesGroup(const EelsEnergyRangesGroup&) = delete;
    EelsEnergyRangesGroup& operator=(const EelsEnergyRangesGroup&) = delete;
    EelsEnergyRangesGroup(EelsEnergyRangesGroup&&) = delete;
    EelsEnergyRangesGroup& operator=(EelsEnergyRangesGroup&&) = delete;

    double GetMiddlePosition() const { return m_middle; }
    EelsBackgroundWindow* GetEelsBackgroundWindow() const { return m_background.get(); }
    EelsSignalWindow* GetEelsSignalWindow() const { return m_signal.get(); }
    std::shared_ptr<Presenter::Overlay> GetPresenter() override;

private:
    void PositionChanged(double position) override;

    double m_middle;
    std::unique_ptr<EelsBackgroundWindow> m_background;
    std::unique_ptr<EelsSignalWindow> m_signal;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
