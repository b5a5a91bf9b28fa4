#pragma once
// A plot display of spectra, with the quantification settings it shows.

#include "ExperimentExport.h"

#include "Displays/PlotDisplay.h"

#include <map>
#include <optional>

namespace Qyr::Oskel::DataModel {

class IQuantifiedSpectrumOutput;

class EXPERIMENT_EXPORT SpectrumDisplay : public PlotDisplay
{
public:
    // The capabilities every spectrum display has besides those its creator gives.
    static const std::set<Types::DisplayCapability> g_spectrumDisplayCapabilities;

    SpectrumDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                    const SpectrumDisplaySettingsContext& context,
                    const std::set<Types::DisplayCapability>& capabilities);
    SpectrumDisplay(ModifiableNode& parent, QuantificationSettingsModel* settings, Threading::BackgroundWorker& worker,
                    const std::wstring& name, int priority, bool closable,
                    const std::set<Types::DisplayCapability>& capabilities);
    ~SpectrumDisplay() override;

    std::shared_ptr<Presenter::PlotDisplay> PlotDisplayPresenter() const { return Presenter(); }
    std::shared_ptr<Presenter::SpectrumDisplay> SpectrumDisplayPresenter() const { return m_spectrumPresenter; }
    std::shared_ptr<Presenter::QuantificationSettings> QuantificationSettingsPresenter() const
    {
        return m_settingsPresenter;
    }

    // Shows the quantified spectrum of `output` as curve `channel`; a channel already connected
    // takes the new output. Channels are not owned and are forgotten by Disconnect.
    void Connect(int channel, IQuantifiedSpectrumOutput& output);
    // Forgets the channel when it shows `output`; anything else is left alone.
    void Disconnect(int channel, IQuantifiedSpectrumOutput& output);
    void Disconnect() override;
    // The output of a channel, or null.
    IQuantifiedSpectrumOutput* GetChannel(int channel) const;
    const std::map<int, IQuantifiedSpectrumOutput*>& GetChannels() const { return m_channels; }
    // The display counts as visible while it shows at least one channel; the window layer that
    // knows better tells it through SetVisible.
    bool IsVisible() const { return m_visible.value_or(!m_channels.empty()); }
    void SetVisible(bool visible) { m_visible = visible; }
    // Starts the accumulated (live) spectrum afresh; counts the resets.
    void ResetAccumulatedSpectrum() { ++m_accumulationResets; }
    int GetAccumulationResets() const { return m_accumulationResets; }

private:
    QuantificationSettingsModel* m_settings;
    std::shared_ptr<Presenter::SpectrumDisplay> m_spectrumPresenter;
    std::shared_ptr<Presenter::QuantificationSettings> m_settingsPresenter;
    std::map<int, IQuantifiedSpectrumOutput*> m_channels;
    std::optional<bool> m_visible;
    int m_accumulationResets = 0;
};

} // namespace Qyr::Oskel::DataModel
