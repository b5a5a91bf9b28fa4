#pragma once
// The field-emission share of the electron source: the gun with its information, readouts,
// flashing, state and service objects, the source alignments with the source wobbler, and the
// gun's register store. Operations are in their slot order.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {

// The server's codes, passed through one to one.
enum FieldEmissionGunTipType : std::int32_t { TipType0 = 0, TipType1 = 1, TipType2 = 2 };
enum FieldEmissionGunFlashingType : std::int32_t { FlashingNone = 0, FlashingLowTemperature = 1, FlashingHighTemperature = 2 };
enum FEGState : std::int32_t {
    FEGOff = 0, FEGPoweringOn = 1, FEGOn = 2, FEGRampingUp = 3, FEGOperate = 4, FEGRampingDown = 5, FEGPoweringOff = 6,
    FEGFault = 7
};
enum SafetyMonitor : std::int32_t { SafetyMonitorVacuum = 0, SafetyMonitorEmission = 1 };
enum SafetyMonitorStatus : std::int32_t { SafetyMonitorDisabled = 0, SafetyMonitorEnabled = 1 };
enum RampingAlgorithm : std::int32_t { RampingNormal = 0, RampingSlow = 1, RampingFast = 2 };
// Powered up: 3 to 7; started: 6 or 7.
enum FieldEmissionSourceAlignmentsState : std::int32_t {
    PoweredDown = 0, PoweringUp = 1, PoweringDown = 2, PoweredUp = 3, WarmStarting = 4, ColdStarting = 5, Operate = 6,
    StartedStandby = 7, SourceFault = 8
};
enum SourceWobblerState : std::int32_t { WobblerStopped = 0, WobblerRunning = 1 };

class ISourceWobbler {
public:
    virtual ~ISourceWobbler() = default;
    virtual void Start(double amplitude, double frequency) = 0;
    virtual void Stop() = 0;
    virtual SourceWobblerState GetState() = 0;
    virtual double GetAmplitude() = 0;
    virtual double GetFrequency() = 0;
};

class IFieldEmissionSourceAlignments {
public:
    virtual ~IFieldEmissionSourceAlignments() = default;
    virtual FieldEmissionSourceAlignmentsState GetAlignmentsState() = 0;
    virtual double GetExtractorVoltage() = 0;
    virtual void SetExtractorVoltageAsync(double value) = 0;
    virtual void WaitForExtractorVoltage() = 0;
    virtual double GetEmissionCurrent() = 0;
    virtual ISourceWobbler& GetSourceWobbler() = 0;
    virtual void PowerUp() = 0;
    virtual void ColdStart() = 0;
    virtual void ColdStartAsync() = 0;
    virtual void WarmStart() = 0;
    virtual void WarmStartAsync() = 0;
    virtual void Operate() = 0;
    virtual void PowerDown() = 0;
    virtual double GetGunlensSetting() = 0;
    virtual void SetGunlensSetting(double setting) = 0;
    virtual bool IsGunlensSettingSupported() = 0;
};

class IFieldEmissionGunInfo {
public:
    virtual ~IFieldEmissionGunInfo() = default;
    virtual FieldEmissionGunTipType GetTipType() = 0;
};

class IFieldEmissionGunReadouts {
public:
    virtual ~IFieldEmissionGunReadouts() = default;
    virtual bool GetIsBeamCurrentSupported() = 0;
    virtual double GetBeamCurrent() = 0;
    virtual double GetEmissionCurrent() = 0;
    virtual double GetTemperature() = 0;
};

class IFieldEmissionGunFlashing {
public:
    virtual ~IFieldEmissionGunFlashing() = default;
    virtual FieldEmissionGunFlashingType GetAdvisedFlashing() = 0;
    virtual std::int32_t GetHighTemperatureFlashingCount() = 0;
    virtual void StartHighTemperatureFlashing() = 0;
    virtual void StartLowTemperatureFlashing() = 0;
    virtual void WaitForFlashingCompleted() = 0;
};

class IFieldEmissionGunFlashingService {
public:
    virtual ~IFieldEmissionGunFlashingService() = default;
    virtual void StartHighTemperatureFlashingNoRamping() = 0;
    virtual void StartLongHighTemperatureFlashingNoRamping() = 0;
    virtual void StartLowTemperatureFlashingNoRamping() = 0;
    virtual void WaitForFlashingNoRampingCompleted() = 0;
    virtual void ResetHighTemperatureFlashingCount() = 0;
};

class IFieldEmissionGunFilamentService {
public:
    virtual ~IFieldEmissionGunFilamentService() = default;
    virtual double GetMeasuredCurrent() = 0;
};

class IFieldEmissionGunState {
public:
    virtual ~IFieldEmissionGunState() = default;
    virtual FEGState GetState() = 0;
    virtual std::int32_t GetRemainingRampingTime() = 0;
    virtual void StartPoweringOn() = 0;
    virtual void WaitForPoweredOn() = 0;
    virtual void StartPoweringOff() = 0;
    virtual void WaitForPoweredOff() = 0;
    virtual void StartRampingUp() = 0;
    virtual void StartRampingDown() = 0;
    virtual void WaitForOperate() = 0;
};

class IFieldEmissionGunStateService {
public:
    virtual ~IFieldEmissionGunStateService() = default;
    virtual SafetyMonitorStatus GetSafetyMonitorStatus(SafetyMonitor monitor) = 0;
    virtual void SetSafetyMonitorStatus(SafetyMonitor monitor, SafetyMonitorStatus status) = 0;
    virtual void StartRampingNoFlashing(RampingAlgorithm algorithm, double value) = 0;
    virtual void WaitForRampingNoFlashingCompleted() = 0;
};

class IFieldEmissionGunService {
public:
    virtual ~IFieldEmissionGunService() = default;
    virtual bool IsFieldEmissionGunFilamentServiceSupported() = 0;
    virtual IFieldEmissionGunFilamentService& GetFieldEmissionGunFilamentService() = 0;
    virtual bool IsFieldEmissionGunFlashingServiceSupported() = 0;
    virtual IFieldEmissionGunFlashingService& GetFieldEmissionGunFlashingService() = 0;
    virtual bool IsFieldEmissionGunStateServiceSupported() = 0;
    virtual IFieldEmissionGunStateService& GetFieldEmissionGunStateService() = 0;
};

class IFieldEmissionGun {
public:
    virtual ~IFieldEmissionGun() = default;
    virtual bool IsFieldEmissionGunServiceSupported() = 0;
    virtual IFieldEmissionGunService& GetFieldEmissionGunService() = 0;
    virtual bool IsFieldEmissionGunInfoSupported() = 0;
    virtual IFieldEmissionGunInfo& GetFieldEmissionGunInfo() = 0;
    virtual bool IsFieldEmissionGunReadoutsSupported() = 0;
    virtual IFieldEmissionGunReadouts& GetFieldEmissionGunReadouts() = 0;
    virtual bool IsFieldEmissionGunFlashingSupported() = 0;
    virtual IFieldEmissionGunFlashing& GetFieldEmissionGunFlashing() = 0;
    virtual bool IsFieldEmissionGunStateSupported() = 0;
    virtual IFieldEmissionGunState& GetFieldEmissionGunState() = 0;
};

// The twelve selection flags of a register, in the register component's order.
struct FegRegisterSelection {
    std::array<bool, 12> flags{};
    bool operator==(const FegRegisterSelection&) const = default;
};

class IFegRegisters {
public:
    virtual ~IFegRegisters() = default;
    virtual void SetRegisterFromFile(const std::string& filePath, const std::string& registerName,
                                     const FegRegisterSelection& selection) = 0;
    virtual void SaveRegisterToFile(const std::string& filePath, const std::string& registerName) = 0;
    virtual void OpenFile(const std::string& filePath) = 0;
    virtual std::int32_t GetNumberOfRegisters() = 0;
    virtual std::vector<std::string> GetRegisterList() = 0;
    virtual void DeleteRegister(const std::string& registerName) = 0;
};

// Fixed timing of the field-emission source's sequences.
inline constexpr std::int32_t FegStartSettleMinutes = 1;
inline constexpr std::int32_t FegColdStartTimeoutHours = 2;
inline constexpr std::int32_t FegWarmStartTimeoutMinutes = 60;
inline constexpr std::int32_t FegPowerUpTimeoutMinutes = 90;
inline constexpr std::int64_t FegPowerPollSeconds = 1;
inline constexpr std::int32_t FegPowerDownTimeoutMinutes = 5;

} // namespace Qyr::Tem::Kelvo
