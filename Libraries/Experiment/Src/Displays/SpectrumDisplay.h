#pragma once
// A plot display of spectra, with the quantification settings it shows.

#include "ExperimentExport.h"

#include "Displays/DisplaySourceConnections.h"
#include "Displays/PlotDisplay.h"
#include "BrixLib/AtomicData.h"
#include "Types/ScaleType.h"
#include "presenters/SpectrumDisplay.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Qyr::Oskel::DataModel {

class IQuantifiedSpectraOutput;
class IQuantifiedSpectrumOutput;
class BackgroundWindow;
class EelsEnergyRangesGroup;
class EnergyWindow;
class QuantifiedSpectrum;

// The spectrum display shares the plot display's model interface, presenter and view for its
// curves and position markers, and adds the spectrum interface for its energy and background
// windows.
class EXPERIMENT_EXPORT SpectrumDisplay
    : public PlotDisplay,
      public Threading::Model<Qyr::Oskel::Model::ISpectrumDisplay, Presenter::SpectrumDisplay>
{
public:
    using PlotModel = Threading::Model<Qyr::Oskel::Model::IPlotDisplay, Presenter::PlotDisplay>;
    using SpectrumModel = Threading::Model<Qyr::Oskel::Model::ISpectrumDisplay, Presenter::SpectrumDisplay>;

    // The capabilities every spectrum display has besides those its creator gives.
    static const std::set<Types::DisplayCapability> g_spectrumDisplayCapabilities;
    static inline const std::set<Types::DisplayCapability>& spectrumCapabilities = g_spectrumDisplayCapabilities;

    SpectrumDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                    const SpectrumDisplaySettingsContext& context,
                    const std::set<Types::DisplayCapability>& capabilities);
    SpectrumDisplay(ModifiableNode& parent, QuantificationSettingsModel* settings, Threading::BackgroundWorker& worker,
                    const std::wstring& name, int priority, bool closable,
                    const std::set<Types::DisplayCapability>& capabilities);
    ~SpectrumDisplay() override;

    std::shared_ptr<Presenter::PlotDisplay> PlotDisplayPresenter() const { return PlotModel::Presenter(); }
    std::shared_ptr<Presenter::SpectrumDisplay> SpectrumDisplayPresenter() const { return SpectrumModel::Presenter(); }
    // The settings' presenter; empty without settings.
    std::shared_ptr<Presenter::QuantificationSettings> QuantificationSettingsPresenter() const
    {
        return m_settingsPresenter;
    }

    // Shows the quantified spectra of `output` at `index` and follows its added, removed and
    // changed spectra. std::logic_error "Can not connect the same source twice" for an output
    // already connected. An output destroyed while connected leaves the display: its series are
    // removed and nothing of it is kept.
    void Connect(IQuantifiedSpectrumOutput& output, int index);
    // Connects every output of the bus with its output id, and the outputs the bus adds later;
    // an output the bus removes is disconnected. A later bus replaces this one.
    void Connect(IQuantifiedSpectraOutput& bus);
    // Removes the output's spectra from the view; an output not connected is ignored.
    void Disconnect(IQuantifiedSpectrumOutput& output, int index);
    // Stops following the bus; the outputs connected through it stay.
    void Disconnect(IQuantifiedSpectraOutput& bus);
    // The channel forms: `output` shown at index `channel`; a channel already showing another
    // output gives it up first, the same output again changes nothing.
    void Connect(int channel, IQuantifiedSpectrumOutput& output);
    // Disconnects the channel when it shows `output`; anything else is left alone.
    void Disconnect(int channel, IQuantifiedSpectrumOutput& output);
    // Every output leaves (the display is no longer their sink); the series stay in the view.
    void Disconnect() override;
    std::uint64_t GetInputOperationCount() const override;

    // The spectra of every connected quantified output, outputs in address order.
    std::vector<QuantifiedSpectrum*> GetCurrentSpectra() const;
    fastsignals::connection ConnectSpectrumAddedSignal(fastsignals::function<void(QuantifiedSpectrum&)> slot);
    fastsignals::connection ConnectSpectrumChangedSignal(fastsignals::function<void(QuantifiedSpectrum&)> slot);
    fastsignals::connection ConnectSpectrumRemovedSignal(fastsignals::function<void(QuantifiedSpectrum&)> slot);
    // The y-axis scale of every current spectrum and of those added later.
    void SetYAxisScale(Types::ScaleType scale) override;
    Types::ScaleType GetYAxisScale() const { return m_yAxisScale; }

    // CSV: one file with the columns of every quantified spectrum; other types: one file per
    // spectrum, named after the path and its series label. Errors reach the view.
    void Export(std::wstring path, const Exporting::ExportType& type, Exporting::PlotExportLabels labels) override;
    // A spectrum display has no range markers of its own: the view's are ignored.
    void RangeMarkerAdded(std::pair<double, double> range, std::shared_ptr<Presenter::RangeMarker> marker,
                          bool restoring) override;
    void RangeMarkerRemoved(std::shared_ptr<Presenter::RangeMarker> marker) override;
    // Position markers of both views (the same command on either interface).
    void PositionMarkerAdded(double position, std::shared_ptr<Presenter::PositionMarker> marker,
                             bool restoring) override;
    void PositionMarkerRemoved(std::shared_ptr<Presenter::PositionMarker> marker) override;
    void Closing() override;
    // The element colour the view chose goes to the settings (alpha dropped); nothing without.
    void SetColor(std::wstring seriesLabel, Imaging::rgba_type<unsigned char> colour) override;

    // Energy windows: added by the model side (no view call, no modification mark) or removed.
    EnergyWindow& AddEnergyWindow(Imaging::range<double> range);
    void RemoveEnergyWindow(EnergyWindow& window);
    std::vector<EnergyWindow*> GetEnergyWindowOverlays() const;

    // Background windows, kept in step with the quantification options both ways.
    BackgroundWindow& AddBackgroundWindow(const Imaging::Brix::EnergyWindow& window);
    void RemoveBackgroundWindow(BackgroundWindow& window);
    std::vector<BackgroundWindow*> GetBackgroundWindowOverlays() const;
    std::vector<Imaging::Brix::EnergyWindow> GetEnergyWindowsFromOverlays() const;
    std::vector<EelsEnergyRangesGroup*> GetEelsEnergyRangesGroupOverlays() const;

    // Qyr::Oskel::Model::ISpectrumDisplay
    void AboutToClose() override;
    void BackgroundWindowAdded(std::shared_ptr<Presenter::RangeMarker> window) override;
    void BackgroundWindowRemoved(std::shared_ptr<Presenter::RangeMarker> window) override;
    void ActiveWindowsProcessingEnabled(bool enabled) override;
    void EnergyWindowAdded(std::pair<double, double> range, std::shared_ptr<Presenter::RangeMarker> window) override;
    void EnergyWindowRemoved(std::shared_ptr<Presenter::RangeMarker> window) override;
    // EELS energy-range groups the view made: kept as overlays (no modification mark) and found
    // again by their marker presenter.
    void EelsEnergyRangesGroupAdded(double position, std::shared_ptr<Presenter::PositionMarker> marker,
                                    std::shared_ptr<Presenter::RangeMarker> background,
                                    std::shared_ptr<Presenter::RangeMarker> signal) override;
    void EelsEnergyRangesGroupRemoved(std::shared_ptr<Presenter::PositionMarker> marker) override;
    // The output of a channel, or null.
    IQuantifiedSpectrumOutput* GetChannel(int channel) const;
    const std::map<int, IQuantifiedSpectrumOutput*>& GetChannels() const { return m_channels; }
    // The display counts as visible while it shows at least one channel; the window layer that
    // knows better tells it through SetVisible.
    bool IsVisible() const { return !m_closed && m_visible.value_or(!m_channels.empty()); }
    void SetVisible(bool visible) { m_visible = visible; }
    // Starts the accumulated (live) spectrum afresh; counts the resets.
    void ResetAccumulatedSpectrum() { ++m_accumulationResets; }
    int GetAccumulationResets() const { return m_accumulationResets; }

private:
    void HandleSpectrumAdded(IQuantifiedSpectrumOutput* output, QuantifiedSpectrum& spectrum);
    void HandleSpectrumRemoved(IQuantifiedSpectrumOutput* output, QuantifiedSpectrum& spectrum);
    // The output left the quantified sources (disconnected or destroyed): its index, spectrum
    // connections, channel and the series still shown for it go.
    void QuantifiedSourceGone(IQuantifiedSpectrumOutput& output);
    void SetQuantificationSettings(QuantificationSettingsModel* settings);
    BackgroundWindow& AddBackgroundWindowImpl(std::unique_ptr<BackgroundWindow> window);
    void RemoveBackgroundWindowImpl(BackgroundWindow& window);
    void UpdateBackgroundWindowImpl(BackgroundWindow& window, const Imaging::Brix::EnergyWindow& energies);
    void OnBackgroundWindowOverlayChanged(const Imaging::range<double>& range);
    void OnActiveBackgroundWindowsChanged(const std::vector<Imaging::Brix::EnergyWindow>& windows);
    bool BackgroundWindowsDisabledInSettings() const;
    void UpdateBackgroundWindowsOnSettings();
    // Moves, adds and removes the display's background windows to match `wanted`; nothing is
    // written back to the settings meanwhile.
    void UpdateBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& wanted);

    QuantificationSettingsModel* m_settings = nullptr;
    std::shared_ptr<Presenter::QuantificationSettings> m_settingsPresenter;
    bool m_quiet = false;
    bool m_closed = false;
    bool m_settingsSync = true;
    bool m_activeWindows = true;
    std::map<BackgroundWindow*, fastsignals::scoped_connection> m_backgroundWindowConnections;
    fastsignals::scoped_connection m_settingsConnection;
    Threading::ModelAttachment m_spectrumAttachment;
    std::map<int, IQuantifiedSpectrumOutput*> m_channels;
    std::unique_ptr<DisplaySourceConnections<IQuantifiedSpectrumOutput>> m_quantifiedSources;
    std::map<IQuantifiedSpectrumOutput*, int> m_quantifiedIndices;
    std::multimap<IQuantifiedSpectrumOutput*, fastsignals::scoped_connection> m_quantifiedConnections;
    // The series shown for each output, so they can be removed when it is destroyed.
    std::map<IQuantifiedSpectrumOutput*, std::vector<std::shared_ptr<Presenter::IPlotPresenter>>> m_quantifiedSeries;
    fastsignals::scoped_connection m_busAdded;
    fastsignals::scoped_connection m_busRemoved;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_spectrumAdded;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_spectrumRemoved;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_spectrumChanged;
    Types::ScaleType m_yAxisScale{};
    std::optional<bool> m_visible;
    int m_accumulationResets = 0;
};

} // namespace Qyr::Oskel::DataModel
