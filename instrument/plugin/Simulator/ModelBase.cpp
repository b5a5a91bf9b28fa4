// The model base.
#include "Simulator/ModelBase.h"
#include "Simulator/Models/BeamArithmetic.h"
#include "Simulator/Models/SettingsFile.h"

#include "Core/CallPattern.h"

#include <Keelson/Logging.h>
#include <Keelson/ScopedLog.h>

#include <mutex>
#include <sstream>

namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel {

namespace ModelBaseDetail {

// Guards the find-or-create of a task's reader: the second of two first simulations waits and
// takes the first one's reader.
std::mutex& ReaderMutex()
{
    // One mutex serves all ModelBase objects and tasks, so making a reader for one task also holds
    // up lookups for the others.
    static std::mutex mutex;
    return mutex;
}

} // namespace ModelBaseDetail

// The instrument is kept as a plain pointer without taking a reference, so it must outlive the
// model.
ModelBase::ModelBase(IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_instrument(instrument), m_configuration(std::move(configuration))
{
}

std::shared_ptr<SettingsReader> ModelBase::GetSettingReader(const std::wstring& taskName)
{
    return Base::RunTraced(L"Qyr::Tem::Kelvo::Simulator::MicroscopeModel::ModelBase::GetSettingReader", [&] {
        std::lock_guard lock(ModelBaseDetail::ReaderMutex());
        // The cast gives null for an empty entry or one of another type, and a new reader then
        // takes its place.
        if (auto cached = std::dynamic_pointer_cast<SettingsReader>(m_configuration->GetCache(taskName)))
            return cached;
        const std::wstring path = SettingsFilePath(m_configuration->GetFilePath(taskName, 0));
        auto reader = std::make_shared<SettingsReader>(m_instrument, path);
        // Cached only once construction has succeeded: if the constructor throws, no entry is
        // stored and the next call tries again.
        m_configuration->SetCache(taskName, reader);
        return reader;
    });
}

BeamModel ModelBase::SimulateMicroscope(const std::wstring& taskName)
{
    const std::shared_ptr<SettingsReader> reader = GetSettingReader(taskName);
    const SimulatorSettings settings = reader->Settings();
    MicroscopeState state;
    reader->LoadState(state);
    // The pixel size must be set before modelling, because lengths are divided by it to get
    // pixels. The method works on a copy, so its return value has to be assigned back.
    state = SetDetectorProperties(settings, state);
    // Called here for its log records. A calibration that cannot be inverted throws and ends the
    // simulation before the model is built.
    IntrospectMicroscope(settings, state);
    return ModelMicroscope(settings, state);
}

MicroscopeState ModelBase::SetDetectorProperties(const SimulatorSettings& settings, MicroscopeState state)
{
    (void)settings;
    const double size = ScreenPixelSize(static_cast<int>(m_instrument->GetConfiguration().GetProductFamily()));
    state.pixelSize = {size, size};
    std::ostringstream text;
    text << "Pixel size [px, px]: (" << size << ", " << size << ")";
    Logging::Logger::GetInstance()->WriteWarning(L"DetectorProperties", text.str());
    return state;
}

IntrospectionResult ModelBase::IntrospectMicroscope(const SimulatorSettings& settings, const MicroscopeState& state)
{
    // The Simulator:: qualifier picks the free function; the bare name would find this member
    // again and recurse.
    return Base::RunTraced(L"Qyr::Tem::Kelvo::Simulator::MicroscopeModel::ModelBase::IntrospectMicroscope",
                     [&] { return Simulator::IntrospectMicroscope(settings, state); });
}

BeamModel ModelBase::ModelMicroscope(const SimulatorSettings& settings, const MicroscopeState& state)
{
    return Base::RunTraced(L"Qyr::Tem::Kelvo::Simulator::MicroscopeModel::ModelBase::ModelMicroscope",
                     [&] { return Simulator::ModelMicroscope(settings, state); });
}

} // namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel
