#pragma once
// The root of the device tree: one per process, connected to the server when made.

#include "Core/CallPattern.h"
#include "Kelvo/Autoloader.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/Vacuum.h"

#include <Keelson/MtaComPtr.h>

#include <memory>
#include <mutex>

namespace Qyr::Tem::Kelvo::Base {

class Instrument final : public IInstrument {
public:
    // The process-wide instrument, made and connected on demand under InstrumentInstanceMutex.
    static std::shared_ptr<Instrument> GetInstance();
    ~Instrument() override;
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    IScan& GetScan() override;
    IDetectors& GetDetectors() override;
    IColumn& GetColumn() override;
    IVacuum& GetVacuum() override;
    IConfiguration& GetConfiguration() override;
    ICalibrations& GetCalibrations() override;
    IFegRegisters& GetFegRegisters() override;
    IEnergyFilter& GetEnergyFilter() override;
    ICmosProtector& GetCmosProtector() override;
    bool HasEnergyFilter() override;
    bool IsConnected() override;
    bool HasScan() override;
    ISimulation& GetSimulation() override;
    IAutoloader& GetAutoloader() override;
    bool HasAutoloader() override;
    bool AlwaysTrue() override;
    std::shared_ptr<LatencyLib::ITimeManager> GetLatencyManager() override;

    void RegisterConfigurationToLatencyManager(IConfiguration& configuration, IColumn& column);

private:
    struct Token {};

public:
    explicit Instrument(Token);

private:
    void Connect();

    MtaComPtr<IUnknown> m_connection;
    MtaComPtr<IUnknown> m_acquisitionConnection;
    MtaComPtr<IUnknown> m_serverInstrument;
    OnceCache<IScan> m_scan;
    OnceCache<IDetectors> m_detectors;
    OnceCache<IColumn> m_column;
    OnceCache<IVacuum> m_vacuum;
    OnceCache<IConfiguration> m_configuration;
    OnceCache<ICalibrations> m_calibrations;
    OnceCache<IEnergyFilter> m_energyFilter;
    OnceCache<ICmosProtector> m_cmosProtector;
    OnceCache<ISimulation> m_simulation;
    OnceCache<IAutoloader> m_autoloader;
    OnceCache<IFegRegisters> m_fegRegisters;

    // The settling-time manager: stored before its registration starts, so constructors that ask
    // for it during the registration (on any thread) receive it; a failed registration is
    // reported and tried again by the next call.
    enum class Registration { None, Running, Done };
    std::mutex m_latencyMutex;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    Registration m_registration = Registration::None;
};

// The settling-time keyword of each enumeration value ("?" outside the table).
std::string ToLatencyKeyword(ProductFamily value);
std::string ToLatencyKeyword(LensType value);
std::string ToLatencyKeyword(CondenserLensSystem value);
std::string ToLatencyKeyword(SourceType value);
std::string ToLatencyKeyword(FieldEmissionSourceType value);
std::string ToLatencyKeyword(EmitterType value);

} // namespace Qyr::Tem::Kelvo::Base
