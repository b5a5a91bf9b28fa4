#include "Displays/SpectrumDisplay.h"

#include "Operations/TypedOutputs.h"

namespace Qyr::Oskel::DataModel {

const std::set<Types::DisplayCapability> SpectrumDisplay::g_spectrumDisplayCapabilities{
    Types::DisplayCapability(10), Types::DisplayCapability(11)};

namespace SpectrumDisplayDetail {
std::set<Types::DisplayCapability> WithSpectrumCapabilities(std::set<Types::DisplayCapability> capabilities)
{
    capabilities.insert(SpectrumDisplay::g_spectrumDisplayCapabilities.begin(),
                        SpectrumDisplay::g_spectrumDisplayCapabilities.end());
    return capabilities;
}

SpectrumDisplaySettingsContext MakeContext(const std::wstring& label, int priority, bool closable,
                                           QuantificationSettingsModel* settings)
{
    SpectrumDisplaySettingsContext context;
    context.label = label;
    context.priority = priority;
    context.closable = closable;
    context.settings = settings;
    return context;
}
} // namespace SpectrumDisplayDetail

SpectrumDisplay::SpectrumDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                 const SpectrumDisplaySettingsContext& context,
                                 const std::set<Types::DisplayCapability>& capabilities)
    : PlotDisplay(std::make_shared<Presenter::PlotDisplay>(), parent, worker, context,
                  SpectrumDisplayDetail::WithSpectrumCapabilities(capabilities))
    , m_settings(context.settings)
    , m_spectrumPresenter(std::make_shared<Presenter::SpectrumDisplay>())
    , m_settingsPresenter(std::make_shared<Presenter::QuantificationSettings>())
{
}

SpectrumDisplay::SpectrumDisplay(ModifiableNode& parent, QuantificationSettingsModel* settings,
                                 Threading::BackgroundWorker& worker, const std::wstring& name, int priority,
                                 bool closable, const std::set<Types::DisplayCapability>& capabilities)
    : SpectrumDisplay(parent, worker, SpectrumDisplayDetail::MakeContext(name, priority, closable, settings),
                      capabilities)
{
}

SpectrumDisplay::~SpectrumDisplay() = default;

void SpectrumDisplay::Connect(int channel, IQuantifiedSpectrumOutput& output)
{
    m_channels[channel] = &output;
}

void SpectrumDisplay::Disconnect(int channel, IQuantifiedSpectrumOutput& output)
{
    const auto found = m_channels.find(channel);
    if (found != m_channels.end() && found->second == &output)
        m_channels.erase(found);
}

void SpectrumDisplay::Disconnect()
{
    m_channels.clear();
    PlotDisplay::Disconnect();
}

IQuantifiedSpectrumOutput* SpectrumDisplay::GetChannel(int channel) const
{
    const auto found = m_channels.find(channel);
    return found == m_channels.end() ? nullptr : found->second;
}

} // namespace Qyr::Oskel::DataModel
