#pragma once
// The model side of the window that shows EDS and EELS spectra: live or summed spectra from the
// acquisition pipeline (each drawn by a spectrum node of its own) and quantified spectra from the
// quantification operations. Over the spectra the user places position markers, energy windows
// (count statistics in an interval), background windows (kept in step with the quantification
// options both ways) and EELS energy-ranges groups. It is a display with two model interfaces:
// the plot display's, with its presenter and view, for the curves and markers, and the spectrum
// display's for the windows. Everything runs on the display's worker.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Displays/DisplayContexts.h"
#include "Displays/DisplaySourceConnections.h"
#include "BrixLib/AtomicData.h"
#include "Presenter/Presenter.h"
#include "Types/ScaleType.h"
#include "presenters/PlotDisplay.h"
#include "presenters/QuantificationSettings.h"
#include "presenters/SpectrumDisplay.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Imaging::Brix {
class KfactorDb;
}

namespace Qyr::Oskel::Pipeline {
class ISink;
}

namespace Qyr::Oskel::DataProcessing {
class SpectrumNode;
}

namespace Qyr::Oskel::DataModel {

class IQuantifiedSpectraOutput;
class IQuantifiedSpectrumOutput;
class ISpectrumOutput;
class ISpectrumStreamOutput;
class BackgroundWindow;
class EelsEnergyRangesGroup;
class EnergyWindow;
class PositionMarker;
class QuantifiedSpectrum;
class QuantificationSettingsModel;

class EXPERIMENT_EXPORT SpectrumDisplay
    : public Display,
      public Threading::Model<Qyr::Oskel::Model::IPlotDisplay, Presenter::PlotDisplay>,
      public Threading::Model<Qyr::Oskel::Model::ISpectrumDisplay, Presenter::SpectrumDisplay>
{
public:
    using PlotModel = Threading::Model<Qyr::Oskel::Model::IPlotDisplay, Presenter::PlotDisplay>;
    using SpectrumModel = Threading::Model<Qyr::Oskel::Model::ISpectrumDisplay, Presenter::SpectrumDisplay>;

    // The capabilities every spectrum display has besides those its creator gives: {Plot, Spectrum}.
    static const std::set<Types::DisplayCapability> g_spectrumDisplayCapabilities;
    static inline const std::set<Types::DisplayCapability>& spectrumCapabilities = g_spectrumDisplayCapabilities;

    // Rebuilds a saved display: the view is asked to recreate its position markers and energy
    // windows, and answers with PositionMarkerAdded and EnergyWindowAdded.
    SpectrumDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                    const SpectrumDisplaySettingsContext& context,
                    const std::set<Types::DisplayCapability>& capabilities);
    SpectrumDisplay(ModifiableNode& parent, QuantificationSettingsModel* settings, Threading::BackgroundWorker& worker,
                    const std::wstring& name, int priority, bool closable,
                    const std::set<Types::DisplayCapability>& capabilities);
    ~SpectrumDisplay() override;
    SpectrumDisplay(const SpectrumDisplay&) = delete;
    SpectrumDisplay& operator=(const SpectrumDisplay&) = delete;

    std::shared_ptr<Presenter::PlotDisplay> PlotDisplayPresenter() const { return PlotModel::Presenter(); }
    std::shared_ptr<Presenter::SpectrumDisplay> SpectrumDisplayPresenter() const { return SpectrumModel::Presenter(); }
    // The settings' presenter; empty without settings.
    std::shared_ptr<Presenter::QuantificationSettings> QuantificationSettingsPresenter() const;

    // Quantified spectra.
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
    // The output of a channel, or null.
    IQuantifiedSpectrumOutput* GetChannel(int channel) const;
    const std::map<int, IQuantifiedSpectrumOutput*>& GetChannels() const { return m_channels; }

    // Spectra from the pipeline, each drawn by a spectrum node that replaces the one drawn before
    // (whose series leaves the view). std::logic_error "Can not connect the same source twice"
    // for an output already connected, before anything changes.
    void Connect(ISpectrumOutput& output);
    void Connect(ISpectrumStreamOutput& output);
    // The output's node (when it still draws this output) goes with its series and its pipeline
    // link; an output not connected is ignored.
    void Disconnect(ISpectrumOutput& output);
    void Disconnect(ISpectrumStreamOutput& output);
    // Restarts the accumulated spectrum of the stream node, then of the spectrum node.
    void ResetAccumulatedSpectrum();
    // The nodes drawing the pipeline's spectra; null when there is none.
    DataProcessing::SpectrumNode* GetSpectrumNode() const { return m_spectrum.node.get(); }
    DataProcessing::SpectrumNode* GetStreamNode() const { return m_stream.node.get(); }

    // Every output leaves (the display is no longer their sink); series and nodes stay.
    void Disconnect() override;
    // The connected spectrum, stream and quantified outputs.
    std::uint64_t GetInputOperationCount() const override;
    // Progress of the outputs is not shown by a spectrum display.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    // The spectra of every connected quantified output, outputs in address order.
    std::vector<QuantifiedSpectrum*> GetCurrentSpectra() const;
    fastsignals::connection ConnectSpectrumAddedSignal(fastsignals::function<void(QuantifiedSpectrum&)> slot);
    fastsignals::connection ConnectSpectrumChangedSignal(fastsignals::function<void(QuantifiedSpectrum&)> slot);
    fastsignals::connection ConnectSpectrumRemovedSignal(fastsignals::function<void(QuantifiedSpectrum&)> slot);
    Types::ScaleType GetYAxisScale() const { return m_yAxisScale; }
    // True from construction until the view reports that the window closes.
    bool IsVisible() const { return m_visible; }

    // Energy windows: added by the model side (no view call, no modification mark) or removed.
    EnergyWindow& AddEnergyWindow(Imaging::range<double> range);
    void RemoveEnergyWindow(EnergyWindow& window);
    std::vector<EnergyWindow*> GetEnergyWindowOverlays() const;
    std::vector<PositionMarker*> GetPositionMarkerOverlays() const;

    // Background windows, kept in step with the quantification options both ways.
    BackgroundWindow& AddBackgroundWindow(const Imaging::Brix::EnergyWindow& window);
    void RemoveBackgroundWindow(BackgroundWindow& window);
    std::vector<BackgroundWindow*> GetBackgroundWindowOverlays() const;
    std::vector<Imaging::Brix::EnergyWindow> GetEnergyWindowsFromOverlays() const;
    std::vector<EelsEnergyRangesGroup*> GetEelsEnergyRangesGroupOverlays() const;

    // Model::IPlotDisplay (view commands).
    void Closing() override;
    // The pipeline's spectra export themselves; the quantified ones go to one CSV file, or one
    // file per spectrum (named after the path and its series label) for the other types. Errors
    // reach the view.
    void Export(std::wstring path, const Exporting::ExportType& type, Exporting::PlotExportLabels labels) override;
    // The x axis of a spectrum display does not change.
    void UpdatePhysicalScale() override {}
    // Position markers of both views (the same command on either interface).
    void PositionMarkerAdded(double position, std::shared_ptr<Presenter::PositionMarker> marker,
                             bool restoring) override;
    void PositionMarkerRemoved(std::shared_ptr<Presenter::PositionMarker> marker) override;
    // A spectrum display has no range markers: the view's are ignored.
    void RangeMarkerAdded(std::pair<double, double> range, std::shared_ptr<Presenter::RangeMarker> marker,
                          bool restoring) override;
    void RangeMarkerRemoved(std::shared_ptr<Presenter::RangeMarker> marker) override;
    // The element colour the view chose goes to the settings (alpha dropped); nothing without.
    void SetColor(std::wstring seriesLabel, Imaging::rgba_type<unsigned char> colour) override;

    // Model::ISpectrumDisplay (view commands).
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
    // The y-axis scale of every current spectrum and of those added later.
    void SetYAxisScale(Types::ScaleType scale) override;

private:
    // One pipeline spectrum drawn by a node: the node, its input and the output it was made for
    // (null once that output has left).
    struct NodeSlot
    {
        NodeSlot();
        ~NodeSlot();
        NodeSlot(const NodeSlot&) = delete;
        NodeSlot& operator=(const NodeSlot&) = delete;
        std::unique_ptr<DataProcessing::SpectrumNode> node;
        std::shared_ptr<Pipeline::ISink> sink;
        const IOutput* output = nullptr;
    };
    template <class Source>
    void ConnectNode(Source& output, DisplaySourceConnections<Source>& sources, NodeSlot& slot, bool filterVariant);
    template <class Source>
    void DisconnectNode(Source& output, DisplaySourceConnections<Source>& sources, NodeSlot& slot);
    // Takes the node's series out of the view, closes its pipeline link and destroys it.
    template <class Source>
    void DropNode(DisplaySourceConnections<Source>& sources, NodeSlot& slot);
    const Imaging::Brix::KfactorDb& Kfactors();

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

    bool m_visible = true;
    bool m_quiet = false;
    QuantificationSettingsModel* m_settings = nullptr;
    std::unique_ptr<DisplaySourceConnections<ISpectrumOutput>> m_spectrumSources;
    std::unique_ptr<DisplaySourceConnections<ISpectrumStreamOutput>> m_streamSources;
    std::unique_ptr<DisplaySourceConnections<IQuantifiedSpectrumOutput>> m_quantifiedSources;
    std::map<IQuantifiedSpectrumOutput*, int> m_quantifiedIndices;
    // The spectral database the nodes draw with; it outlives them.
    std::unique_ptr<const Imaging::Brix::KfactorDb> m_kfactors;
    NodeSlot m_stream;
    NodeSlot m_spectrum;
    std::multimap<IQuantifiedSpectrumOutput*, fastsignals::scoped_connection> m_quantifiedConnections;
    // The series shown for each quantified output, so they can be removed when it is destroyed.
    std::map<IQuantifiedSpectrumOutput*, std::vector<std::shared_ptr<Presenter::IPlotPresenter>>> m_quantifiedSeries;
    std::map<int, IQuantifiedSpectrumOutput*> m_channels;
    fastsignals::scoped_connection m_busAdded;
    fastsignals::scoped_connection m_busRemoved;
    std::map<BackgroundWindow*, fastsignals::scoped_connection> m_backgroundWindowConnections;
    fastsignals::scoped_connection m_settingsConnection;
    fastsignals::scoped_connection m_streamReconnect;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_spectrumAdded;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_spectrumRemoved;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_spectrumChanged;
    bool m_settingsSync = true;
    bool m_activeWindows = true;
    Types::ScaleType m_yAxisScale{};
    Threading::ModelAttachment m_plotAttachment;
    Threading::ModelAttachment m_spectrumAttachment;
};

} // namespace Qyr::Oskel::DataModel
