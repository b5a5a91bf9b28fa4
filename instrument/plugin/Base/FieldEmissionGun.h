/*
 * Declares one wrapper class per interface of the gun, arranged as a tree with FieldEmissionGun at
 * the top. From it a caller reaches information, readouts, flashing, state and the service object,
 * and the service object leads on to three further services. Every such getter is paired with an
 * Is...Supported query, so a caller can test for a part before asking for it. Long operations are
 * split into Start and WaitFor calls. The wrappers keep no readings or progress of their own;
 * their only fields are the server pointer and, in the two parent classes, the cached children.
 */
#pragma once
// The field-emission gun and its sub-objects: information, readouts, flashing, state, and the
// gun service with its filament, flashing and state services. Each holds its server object and
// asks it for the interface it needs on every call; sub-objects are made once.

#include "Core/CallPattern.h"
#include "Kelvo/FieldEmission.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class FieldEmissionGunInfo final : public IFieldEmissionGunInfo {
public:
    // Being explicit, this constructor stops a bare IUnknown pointer from turning into a wrapper
    // unnoticed; the other wrappers here follow the same rule.
    explicit FieldEmissionGunInfo(IUnknown* server);
    FieldEmissionGunTipType GetTipType() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class FieldEmissionGunReadouts final : public IFieldEmissionGunReadouts {
public:
    explicit FieldEmissionGunReadouts(IUnknown* server);
    bool GetIsBeamCurrentSupported() override;
    double GetBeamCurrent() override;
    double GetEmissionCurrent() override;
    double GetTemperature() override;

private:
    MtaComPtr<IUnknown> m_server;
};

// Both Start methods share the one wait, which takes no argument telling it which flashing was
// started.
class FieldEmissionGunFlashing final : public IFieldEmissionGunFlashing {
public:
    explicit FieldEmissionGunFlashing(IUnknown* server);
    FieldEmissionGunFlashingType GetAdvisedFlashing() override;
    std::int32_t GetHighTemperatureFlashingCount() override;
    void StartHighTemperatureFlashing() override;
    void StartLowTemperatureFlashing() override;
    void WaitForFlashingCompleted() override;

private:
    MtaComPtr<IUnknown> m_server;
};

// One wait covers the three NoRamping starts. The count reset sits here, while the count itself is
// read through FieldEmissionGunFlashing.
class FieldEmissionGunFlashingService final : public IFieldEmissionGunFlashingService {
public:
    explicit FieldEmissionGunFlashingService(IUnknown* server);
    void StartHighTemperatureFlashingNoRamping() override;
    void StartLongHighTemperatureFlashingNoRamping() override;
    void StartLowTemperatureFlashingNoRamping() override;
    void WaitForFlashingNoRampingCompleted() override;
    void ResetHighTemperatureFlashingCount() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class FieldEmissionGunFilamentService final : public IFieldEmissionGunFilamentService {
public:
    explicit FieldEmissionGunFilamentService(IUnknown* server);
    double GetMeasuredCurrent() override;

private:
    MtaComPtr<IUnknown> m_server;
};

// Powering on and powering off have a wait each. The ramping starts return nothing, so progress is
// followed through GetState, GetRemainingRampingTime or WaitForOperate.
class FieldEmissionGunState final : public IFieldEmissionGunState {
public:
    explicit FieldEmissionGunState(IUnknown* server);
    FEGState GetState() override;
    std::int32_t GetRemainingRampingTime() override;
    void StartPoweringOn() override;
    void WaitForPoweredOn() override;
    void StartPoweringOff() override;
    void WaitForPoweredOff() override;
    void StartRampingUp() override;
    void StartRampingDown() override;
    void WaitForOperate() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class FieldEmissionGunStateService final : public IFieldEmissionGunStateService {
public:
    explicit FieldEmissionGunStateService(IUnknown* server);
    SafetyMonitorStatus GetSafetyMonitorStatus(SafetyMonitor monitor) override;
    void SetSafetyMonitorStatus(SafetyMonitor monitor, SafetyMonitorStatus status) override;
    void StartRampingNoFlashing(RampingAlgorithm algorithm, double value) override;
    void WaitForRampingNoFlashingCompleted() override;

private:
    MtaComPtr<IUnknown> m_server;
};

// Second level of the tree. The OnceCache members name the three service classes, so those must
// stay declared above this one.
class FieldEmissionGunService final : public IFieldEmissionGunService {
public:
    explicit FieldEmissionGunService(IUnknown* server);
    ~FieldEmissionGunService() override;
    bool IsFieldEmissionGunFilamentServiceSupported() override;
    IFieldEmissionGunFilamentService& GetFieldEmissionGunFilamentService() override;
    bool IsFieldEmissionGunFlashingServiceSupported() override;
    IFieldEmissionGunFlashingService& GetFieldEmissionGunFlashingService() override;
    bool IsFieldEmissionGunStateServiceSupported() override;
    IFieldEmissionGunStateService& GetFieldEmissionGunStateService() override;

private:
    MtaComPtr<IUnknown> m_server;
    // Declared after m_server, so these caches are destroyed before the server pointer is
    // released.
    OnceCache<FieldEmissionGunFilamentService> m_filamentService;
    OnceCache<FieldEmissionGunFlashingService> m_flashingService;
    OnceCache<FieldEmissionGunStateService> m_stateService;
};

class FieldEmissionGun final : public IFieldEmissionGun {
public:
    // The server gun, already narrowed to the gun interface by the factory.
    explicit FieldEmissionGun(IUnknown* gun);
    ~FieldEmissionGun() override;
    bool IsFieldEmissionGunServiceSupported() override;
    // Returns a reference, not ownership: the object belongs to a cache inside this gun, so a
    // caller must not use it after the gun is gone. The same holds for the four getters below.
    IFieldEmissionGunService& GetFieldEmissionGunService() override;
    bool IsFieldEmissionGunInfoSupported() override;
    IFieldEmissionGunInfo& GetFieldEmissionGunInfo() override;
    bool IsFieldEmissionGunReadoutsSupported() override;
    IFieldEmissionGunReadouts& GetFieldEmissionGunReadouts() override;
    bool IsFieldEmissionGunFlashingSupported() override;
    IFieldEmissionGunFlashing& GetFieldEmissionGunFlashing() override;
    bool IsFieldEmissionGunStateSupported() override;
    IFieldEmissionGunState& GetFieldEmissionGunState() override;

private:
    // Keep this first. Members are destroyed in reverse order, so the cached sub-objects go before
    // the gun pointer.
    MtaComPtr<IUnknown> m_gun;
    OnceCache<FieldEmissionGunService> m_service;
    OnceCache<FieldEmissionGunInfo> m_info;
    OnceCache<FieldEmissionGunReadouts> m_readouts;
    OnceCache<FieldEmissionGunFlashing> m_flashing;
    OnceCache<FieldEmissionGunState> m_state;
};

} // namespace Qyr::Tem::Kelvo::Base
