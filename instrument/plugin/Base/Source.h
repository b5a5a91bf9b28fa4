#pragma once
// The column's electron source, and its thermionic source.

#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class FieldEmissionGun;
class FieldEmissionSourceAlignments;
class Monochromator;
class SourceService;
class ThermionicSource;

class Source final : public ISource {
public:
    // The server gun object (revision A or B, whichever the factory found). The settling-time
    // manager is the instrument's unless one is given (tests record the keys with their own); the
    // thermionic source shares it.
    explicit Source(IUnknown* gun, std::shared_ptr<LatencyLib::ITimeManager> latency = nullptr);

    IFieldEmissionSourceAlignments& GetFieldEmissionSourceAlignments() override;
    // The gun's service, made once when the gun answers the gun-service interface ("Not Supported"
    // otherwise); the support query makes it too.
    ISourceService& GetSourceService() override;
    bool IsSourceServiceSupported() override;

    IThermionicSource& GetThermionicSource() override;
    double GetHighVoltage() override;
    void SetHighVoltageAsync(double volts) override;
    double MeasureHighVoltage() override;
    std::vector<double> GetHighVoltageFixedValues() override;
    // The monochromator, made once from what the gun hands out (also a null object, whose
    // operations then raise "Not Supported").
    IMonochromator& GetMonochromator() override;
    HighVoltageState GetHighVoltageState() override;
    SourceType GetType() override;
    bool ConditioningIsOn() override;
    // A refused switch reaches the caller as a KelvoException.
    void SetConditioning(bool on) override;
    // Switch only when the state (read through GetHighVoltageState) is the other one.
    void SetHighVoltageOn() override;
    void SetHighVoltageOff() override;
    bool IsFieldEmissionGunSupported() override;
    IFieldEmissionGun& GetFieldEmissionGun() override;

private:
    MtaComPtr<IUnknown> m_gun;
    OnceCache<Monochromator> m_monochromator;
    OnceCache<FieldEmissionSourceAlignments> m_fieldEmissionSourceAlignments;
    OnceCache<SourceService> m_sourceService;
    OnceCache<ThermionicSource> m_thermionicSource;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    OnceCache<FieldEmissionGun> m_fieldEmissionGun;

    // Fills the service cache when the gun answers the gun-service interface; true when filled.
    bool LookUpSourceService();
};

// The fixed high-tension values of a server array, which is destroyed on every path: a null
// array is empty; one of another dimension count raises "SafeArray dimension mismatch"; numeric
// element types are converted to double, others refused.
std::vector<double> ReadFixedValues(SAFEARRAY* array);

} // namespace Qyr::Tem::Kelvo::Base
