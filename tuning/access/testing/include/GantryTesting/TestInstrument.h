#pragma once
// The instrument-access layer's test double: a factory whose client hands out a scripted
// instrument object model. Install it with KelvoAccess::SetFactory. Devices a test does not
// script raise KelvoException naming the device, so a test that reaches one by mistake fails
// loudly. Later test suites extend the model in place.

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <Kelvo/Interfaces.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Qyr::Prismo::Testing {

// The instrument's identity. Values are set before use; the family is a plain number so that a
// test can hand out codes the platform's enumeration does not name.
class TestConfiguration : public Qyr::Tem::Kelvo::IConfiguration {
public:
    void SetProductFamily(std::int32_t family);
    void SetProductId(const std::string& productId);
    // Every getter raises KelvoException "<getter>: the test configuration was told to fail."
    void SetFailing(bool failing);

    std::string GetBuildNumber() override;
    Qyr::Tem::Kelvo::LensType GetLensType() override;
    std::string GetProductName() override;
    std::string GetProductId() override;
    Qyr::Tem::Kelvo::ProductFamily GetProductFamily() override;
    std::string GetProductVersion() override;
    bool IsImageCorrectorAvailable() override;
    bool IsProbeCorrectorAvailable() override;
    bool IsMonochromatorAvailable() override;
    bool IsVistrelAvailable() override;
    bool IsImagingFilterAvailable() override;
    bool IsLorentzModeAvailable() override;
    bool IsPhasePlateAvailable() override;
    bool IsPneumaticBeamStopAvailable() override;
    Qyr::Tem::Kelvo::CondenserLensSystem GetCondenserLensSystem() override;
    Qyr::Tem::Kelvo::FieldEmissionSourceType GetFieldEmissionSourceType() override;
    std::string GetInstrumentSerial() override;

private:
    void CheckFailing(const char* getter) const;

    mutable std::mutex mutex_;
    std::int32_t family_ = 0;
    std::string productId_;
    bool failing_ = false;
};

class TestInstrument : public Qyr::Tem::Kelvo::IInstrument {
public:
    TestConfiguration& Configuration() { return configuration_; }

    Qyr::Tem::Kelvo::IScan& GetScan() override;
    Qyr::Tem::Kelvo::IDetectors& GetDetectors() override;
    Qyr::Tem::Kelvo::IColumn& GetColumn() override;
    Qyr::Tem::Kelvo::IVacuum& GetVacuum() override;
    Qyr::Tem::Kelvo::IConfiguration& GetConfiguration() override;
    Qyr::Tem::Kelvo::ICalibrations& GetCalibrations() override;
    Qyr::Tem::Kelvo::IFegRegisters& GetFegRegisters() override;
    Qyr::Tem::Kelvo::IEnergyFilter& GetEnergyFilter() override;
    Qyr::Tem::Kelvo::ICmosProtector& GetCmosProtector() override;
    bool HasEnergyFilter() override;
    bool IsConnected() override;
    bool HasScan() override;
    Qyr::Tem::Kelvo::ISimulation& GetSimulation() override;
    Qyr::Tem::Kelvo::IAutoloader& GetAutoloader() override;
    bool HasAutoloader() override;
    bool AlwaysTrue() override;
    std::shared_ptr<Qyr::Tem::Kelvo::LatencyLib::ITimeManager> GetLatencyManager() override;

private:
    TestConfiguration configuration_;
};

// The client: installed or not, handing out the shared instrument while installed.
class TestInstrumentControl : public Qyr::Tem::Kelvo::IInstrumentControl {
public:
    explicit TestInstrumentControl(std::shared_ptr<TestInstrument> instrument);

    void SetInstalled(bool installed) { installed_ = installed; }
    void SetSimulation(bool simulation) { simulation_ = simulation; }

    bool IsInstalled() override { return installed_; }
    bool IsSimulation() override { return simulation_; }
    bool IsServerSupported() override { return installed_; }
    // The instrument while installed; otherwise KelvoException "No instrument server installed."
    Qyr::Tem::Kelvo::IInstrument* GetInstrument() override;

private:
    std::shared_ptr<TestInstrument> instrument_;
    std::atomic<bool> installed_{true};
    std::atomic<bool> simulation_{true};
};

// The factory: the same client on every call; counts the calls.
class TestFactory : public Qyr::Prismo::Infra::KelvoAccess::IFactory {
public:
    TestFactory();

    TestInstrument& Instrument() { return *instrument_; }
    TestInstrumentControl& Control() { return *control_; }
    int InstrumentControlRequests() const { return requests_; }
    int ImageSinkRequests() const { return sinkRequests_; }

    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> GetInstrumentControl() override;
    // A real ImageSink on the source, as the default factory makes (counted).
    std::shared_ptr<Qyr::Prismo::Infra::KelvoAccess::IImageSink> CreateImageSink(Flumen::IPipelineSource* source) override;

private:
    std::shared_ptr<TestInstrument> instrument_;
    std::shared_ptr<TestInstrumentControl> control_;
    std::atomic<int> requests_{0};
    std::atomic<int> sinkRequests_{0};
};

// Installs a fresh TestFactory for the life of the object and the default factory afterwards.
class ScopedTestFactory {
public:
    ScopedTestFactory();
    ~ScopedTestFactory();
    ScopedTestFactory(const ScopedTestFactory&) = delete;
    ScopedTestFactory& operator=(const ScopedTestFactory&) = delete;

    TestFactory& operator*() { return *factory_; }
    TestFactory* operator->() { return factory_.get(); }
    std::shared_ptr<TestFactory> Get() const { return factory_; }

private:
    std::shared_ptr<TestFactory> factory_;
};

} // namespace Qyr::Prismo::Testing
