#pragma once
// The column's electron source, and its thermionic source.

#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class ThermionicSource final : public IThermionicSource {
public:
    explicit ThermionicSource(IUnknown* gun);
    EmitterType GetEmitterType() override;

private:
    MtaComPtr<IUnknown> m_gun;
};

class FieldEmissionGun;
class FieldEmissionSourceAlignments;
class SourceService;

class Source final : public ISource {
public:
    // The server gun object (revision A or B, whichever the factory found).
    explicit Source(IUnknown* gun);

    IFieldEmissionSourceAlignments& GetFieldEmissionSourceAlignments() override;
    // The gun's service, made once when the gun answers the gun-service interface ("Not Supported"
    // otherwise); the support query makes it too.
    ISourceService& GetSourceService() override;
    bool IsSourceServiceSupported() override;

    IThermionicSource& GetThermionicSource() override;
    double GetHighVoltage() override;
    std::vector<double> GetHighVoltageFixedValues() override;
    HighVoltageState GetHighVoltageState() override;
    SourceType GetType() override;
    bool IsFieldEmissionGunSupported() override;
    IFieldEmissionGun& GetFieldEmissionGun() override;

private:
    MtaComPtr<IUnknown> m_gun;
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
