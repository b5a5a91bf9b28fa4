#pragma once
// The gun blankers and the blanker shutter that hands them out.

#include "Core/CallPattern.h"
#include "Kelvo/ColumnDevices.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LatencyLib/ITimeManager.h"

#include <Keelson/MtaComPtr.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class Blanker final : public IBlanker {
public:
    explicit Blanker(IUnknown* server);
    void BlankBeam() override;
    void UnblankBeam() override;
    bool IsBeamBlanked() override;

private:
    MtaComPtr<IUnknown> m_server;
    // The instrument is not kept: it owns the column, which owns the blanker shutter and so this
    // blanker, and a reference back would keep the instrument alive for ever.
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class BlankerShutter final : public IBlankerShutter {
public:
    explicit BlankerShutter(IUnknown* server);
    ~BlankerShutter() override;
    void SetSoftwareShutterControlOnly(bool softwareOnly) override;
    bool GetSoftwareShutterControlOnly() override;
    bool IsGunDeflectorBlankerSupported() override;
    bool IsGunHardwareBlankerSupported() override;
    IBlanker& GetGunDeflectorBlanker() override;
    IBlanker& GetGunHardwareBlanker() override;

private:
    // Make the blanker when the server hands one out; an empty answer is asked again next time.
    bool EnsureGunDeflectorBlanker();
    bool EnsureGunHardwareBlanker();

    MtaComPtr<IUnknown> m_server;
    OnceCache<Blanker> m_deflectorBlanker;
    OnceCache<Blanker> m_hardwareBlanker;
};

} // namespace Qyr::Tem::Kelvo::Base
