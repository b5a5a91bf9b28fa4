#pragma once
// The autoloader's root, its temperature control and its temperatures. The root makes its sample
// manager and temperature control, and the temperature control its temperatures, once on first
// demand (concurrent first requests share one object); a failed request leaves nothing kept.

#include "Base/SampleManager.h"
#include "Core/CallPattern.h"
#include "Kelvo/Autoloader.h"

#include <Keelson/MtaComPtr.h>
#include <RaskAutoLoaderLib/RaskAutoLoaderLib.h>

namespace Qyr::Tem::Kelvo::Base {

class AutoloaderTemperatures final : public IAutoloaderTemperatures {
public:
    explicit AutoloaderTemperatures(IUnknown* server);
    ~AutoloaderTemperatures() override;
    double GetAutoloaderDewar() override;
    double GetColumnDewar() override;
    double GetCartridge() override;
    double GetCassette() override;
    double GetDocker() override;
    double GetHolder() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class TemperatureControl final : public ITemperatureControl {
public:
    explicit TemperatureControl(IUnknown* server);
    ~TemperatureControl() override;
    IAutoloaderTemperatures& GetTemperature() override;
    TemperatureState GetCurrentState() override;
    bool IsForcedRefillAvailable() override;
    void StartForcedRefill() override;
    void WaitForForcedRefill(int secondsTimeout) override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<AutoloaderTemperatures> m_temperatures;
};

class Autoloader final : public IAutoloader {
public:
    // `server` answers the first or second autoloader interface (the factory checks it).
    explicit Autoloader(IUnknown* server);
    ~Autoloader() override;
    ITemperatureControl& GetTemperatureControl() override;
    ISampleManager& GetSampleManager() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<SampleManager> m_sampleManager;
    OnceCache<TemperatureControl> m_temperatureControl;
};

} // namespace Qyr::Tem::Kelvo::Base
