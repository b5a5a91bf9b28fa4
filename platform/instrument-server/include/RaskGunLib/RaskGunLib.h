/*
 * Declares the enumerations and abstract COM interfaces through which a client reads and drives
 * the electron source. IGun covers the high voltage, while IGunA leads to the field-emission gun,
 * whose getters hand out further objects for state, flashing, readouts and information. Those
 * objects arrive as IUnknown and must be queried for the interface wanted. Long operations are
 * split into a start call and a wait call or a state to poll. The reserved members keep the later
 * ones at their positions, so they can't be removed or reordered.
 */
#pragma once
// The simulated server's electron source (gun) interfaces.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskGunLib {

// The fixed 32-bit underlying type matters in these enumerations because getters write through a
// pointer to them: both sides must agree on a four-byte value.
enum enSourceType : std::int32_t { SourceType_Thermionic = 0, SourceType_FieldEmission = 1 };
enum enHighVoltageState : std::int32_t { HighVoltageState_Off = 0, HighVoltageState_On = 1 };
enum enEmitterType : std::int32_t { EmitterType_Tungsten = 0, EmitterType_Lab6 = 1 };

// Revision B, the base gun interface.
struct IGun : IUnknown {
    QYR_COM_UUID(IGun, "5B1F78AF-B88F-4989-AB3E-41C4ED09B245");
    virtual HRESULT GetSourceType(enSourceType* type) = 0;                // 1
    virtual HRESULT GetHighVoltageState(enHighVoltageState* state) = 0;   // 2
    virtual HRESULT GetHighVoltage(double* volts) = 0;                    // 3
    virtual HRESULT SetHighVoltageAsync(double volts) = 0;                // 4
    // Holds position 5 so that GetMonochromator stays at 6, which is virtual-table slot 8 once
    // IUnknown's three are counted from 0. Without it each later call would land one method off.
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetMonochromator(IUnknown** monochromator) = 0;       // 6
    // On and off are two calls without arguments; the result is read back as an enHighVoltageState
    // at position 2.
    virtual HRESULT SetHighVoltageOn() = 0;                               // 7
    virtual HRESULT SetHighVoltageOff() = 0;                              // 8
    virtual HRESULT MeasureHighVoltage(double* volts) = 0;                // 9
    virtual HRESULT Reserved10() = 0;
    // By COM convention the caller destroys the returned array. Take its bounds from the array
    // itself instead of assuming a lower bound of 0.
    virtual HRESULT GetHighVoltageFixedValues(SAFEARRAY** values) = 0;    // 11: 1-D array of double
};

// Revision A: hands out the field-emission gun (null on a thermionic microscope).
struct IGunA : IUnknown {
    QYR_COM_UUID(IGunA, "326748FF-8F1E-48A1-935B-E4154479A17C");
    virtual HRESULT Reserved1() = 0;
    // Because null is a legitimate answer here, check the pointer as well as the HRESULT before
    // querying it.
    virtual HRESULT GetFieldEmissionGun(IUnknown** gun) = 0;   // 2
};

// The thermionic source, answered by the gun object of a thermionic microscope.
struct IThermionicSource : IUnknown {
    QYR_COM_UUID(IThermionicSource, "442451CA-87D7-4ED4-B270-C57181AA7C97");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    // The twelve placeholders above put this at position 13, slot 15.
    virtual HRESULT GetEmitterType(enEmitterType* type) = 0;   // 13
};

// Conditioning of the gun (answered by every gun object).
struct IGunConditioning : IUnknown {
    QYR_COM_UUID(IGunConditioning, "F0A1CD10-748D-4B04-A5CC-D36404619860");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT GetConditioning(VARIANT_BOOL* on) = 0;   // 4
    // VARIANT_BOOL's true is VARIANT_TRUE, which is -1, so pass that constant and not 1.
    virtual HRESULT SetConditioning(VARIANT_BOOL on) = 0;    // 5
};

// ---- the field-emission gun ------------------------------------------------------------------

// Source state of the source alignments: 0 powered down, 1 powering up, 2 powering down,
// 3 powered up, 4 warm starting, 5 cold starting, 6 operate, 7 started (standby), 8 fault.
enum enSourceState : std::int32_t {
    // These numbers don't match enFegState: 4 is warm starting here but operate there, and operate
    // is 6 here. A value of one enumeration must not be cast to the other.
    SourceState_PoweredDown = 0, SourceState_PoweringUp = 1, SourceState_PoweringDown = 2, SourceState_PoweredUp = 3,
    SourceState_WarmStarting = 4, SourceState_ColdStarting = 5, SourceState_Operate = 6, SourceState_Standby = 7,
    SourceState_Fault = 8
};
// Gun state: 0 off, 1 powering on, 2 on, 3 ramping up, 4 operate, 5 ramping down, 6 powering off, 7 fault.
enum enFegState : std::int32_t {
    // The numbers follow a full cycle up and down again, not a level of readiness. A test such as
    // state >= 4 would also accept ramping down (5), powering off (6) and fault (7), so compare
    // with the exact state.
    FegState_Off = 0, FegState_PoweringOn = 1, FegState_On = 2, FegState_RampingUp = 3, FegState_Operate = 4,
    FegState_RampingDown = 5, FegState_PoweringOff = 6, FegState_Fault = 7
};
// The names repeat the numbers, so this header gives the tip types no further meaning.
enum enTipType : std::int32_t { TipType_0 = 0, TipType_1 = 1, TipType_2 = 2 };
// None is a possible value of the advised flashing; the flashing interfaces have start calls for
// the two temperatures but none for it.
enum enFlashingType : std::int32_t { FlashingType_None = 0, FlashingType_LowTemperature = 1, FlashingType_HighTemperature = 2 };
enum enWobblerState : std::int32_t { WobblerState_Stopped = 0, WobblerState_Running = 1 };

// The gun's entry object: each getter leads to one aspect of the gun, and the placeholders at 3
// and 4 keep the readouts at 5.
struct IFieldEmissionGun : IUnknown {
    QYR_COM_UUID(IFieldEmissionGun, "1B9327E7-9589-4B99-BD17-CA14AEC38A07");
    virtual HRESULT GetStateObject(IUnknown** state) = 0;            // 1
    virtual HRESULT GetFlashingObject(IUnknown** flashing) = 0;      // 2
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT GetReadoutsObject(IUnknown** readouts) = 0;      // 5
    virtual HRESULT GetInformationObject(IUnknown** info) = 0;       // 6
};

// Parallel to IFieldEmissionGun but not interchangeable with it: position 5 hands out the filament
// service here and the readouts there, so query for the right identifier before calling.
struct IFieldEmissionGunService : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunService, "6DA2ED52-7507-4C4E-8B6B-F824F515F316");
    virtual HRESULT GetStateServiceObject(IUnknown** service) = 0;      // 1
    virtual HRESULT GetFlashingServiceObject(IUnknown** service) = 0;   // 2
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT GetFilamentServiceObject(IUnknown** service) = 0;   // 5
};

// Start calls and wait calls are separate members, so a client can do other work between them or
// poll GetState. The waits take no timeout argument.
struct IFieldEmissionGunState : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunState, "1A4E09F7-27C8-4B46-990F-25ECDF3548A5");
    virtual HRESULT GetState(enFegState* state) = 0;                 // 1
    virtual HRESULT StartPoweringOn() = 0;                           // 2
    virtual HRESULT WaitForPoweredOn() = 0;                          // 3
    virtual HRESULT StartPoweringOff() = 0;                          // 4
    virtual HRESULT WaitForPoweredOff() = 0;                         // 5
    virtual HRESULT StartRampingUp() = 0;                            // 6
    // Unlike the other start calls, this one has no wait of its own in the interface; its progress
    // can be followed through GetState, which has a ramping-down value (5).
    virtual HRESULT StartRampingDown() = 0;                          // 7
    virtual HRESULT WaitForOperate() = 0;                            // 8
    // Whole seconds, so a remaining minute and a half reads as 90.
    virtual HRESULT GetRemainingRampingTime(std::int32_t* seconds) = 0;   // 9
};

// Both start calls share the single wait at position 5, which has no argument to say which
// flashing is meant.
struct IFieldEmissionGunFlashing : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunFlashing, "6C6D045C-B80F-4AAD-A77C-C6208E05087B");
    virtual HRESULT GetAdvisedFlashing(enFlashingType* type) = 0;              // 1
    virtual HRESULT GetHighTemperatureFlashingCount(std::int32_t* count) = 0;  // 2
    virtual HRESULT StartHighTemperatureFlashing() = 0;                        // 3
    virtual HRESULT StartLowTemperatureFlashing() = 0;                         // 4
    virtual HRESULT WaitForFlashingCompleted() = 0;                            // 5
};

// The variants without ramping have their own wait at position 4, apart from the one in
// IFieldEmissionGunFlashing. The order differs too: high temperature is position 1 here and 3
// there.
struct IFieldEmissionGunFlashingService : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunFlashingService, "A10FFFCC-F567-4A46-87A4-100BD0D2FAA3");
    virtual HRESULT StartHighTemperatureFlashingNoRamping() = 0;       // 1
    virtual HRESULT StartLongHighTemperatureFlashingNoRamping() = 0;   // 2
    virtual HRESULT StartLowTemperatureFlashingNoRamping() = 0;        // 3
    virtual HRESULT WaitForFlashingNoRampingCompleted() = 0;           // 4
    virtual HRESULT ResetHighTemperatureFlashingCount() = 0;           // 5
};

struct IFieldEmissionGunFilamentService : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunFilamentService, "642E2DFF-46CC-4B07-B137-5E07E47BAEE3");
    virtual HRESULT GetMeasuredCurrent(double* current) = 0;   // 1
};

struct IFieldEmissionGunInformation : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunInformation, "5BE81BFE-4C05-4B9F-B41F-BFA15880C94B");
    virtual HRESULT GetTipType(enTipType* type) = 0;   // 1
};

// Beam current has a support query, so ask it before relying on GetBeamCurrent; emission current
// and temperature have none.
struct IFieldEmissionGunReadouts : IUnknown {
    QYR_COM_UUID(IFieldEmissionGunReadouts, "5E5FD39F-4076-4AAF-ABC0-D087A3FFD78B");
    virtual HRESULT IsBeamCurrentSupported(VARIANT_BOOL* supported) = 0;   // 1
    virtual HRESULT GetBeamCurrent(double* current) = 0;                   // 2
    virtual HRESULT GetEmissionCurrent(double* current) = 0;               // 3
    virtual HRESULT GetTemperature(double* temperature) = 0;               // 4
};

// On the source object of a field-emission microscope.
struct ISourceAlignments : IUnknown {
    QYR_COM_UUID(ISourceAlignments, "1DE69BD1-FA95-4B5C-A6F3-3A474599B427");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT GetSourceWobbler(IUnknown** wobbler) = 0;     // 7
    // Reports enSourceState, not the enFegState of IFieldEmissionGunState.
    virtual HRESULT GetSourceState(enSourceState* state) = 0;     // 8
    // This and the other transition calls take no arguments and have no wait beside them; follow
    // the change through GetSourceState, for example from powering up (1) to powered up (3).
    virtual HRESULT PowerUp() = 0;                                // 9
    virtual HRESULT PowerDown() = 0;                              // 10
    virtual HRESULT ColdStart() = 0;                              // 11
    virtual HRESULT WarmStart() = 0;                              // 12
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Operate() = 0;                                // 14
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT GetEmissionCurrent(double* current) = 0;      // 16
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT GetExtractorVoltage(double* volts) = 0;       // 19
    virtual HRESULT Reserved20() = 0;
    // Getter and setter aren't neighbors: the placeholder at 20 separates position 19 from 21.
    virtual HRESULT SetExtractorVoltage(double volts) = 0;        // 21
};

struct IGunLens : IUnknown {
    QYR_COM_UUID(IGunLens, "D2465015-48C7-4760-BDB8-51EFDC716481");
// Pastes the number into the method name, because repeating one name with the same signature
// inside a class wouldn't compile.
#define QYR_GUN_LENS_RESERVED(n) virtual HRESULT GunLensReserved##n() = 0;
    // Each use adds one virtual-table entry, so the 25 together bring GetGunLensSetting to
    // position 26, slot 28. Dropping or adding one would shift both real methods.
    QYR_GUN_LENS_RESERVED(1) QYR_GUN_LENS_RESERVED(2) QYR_GUN_LENS_RESERVED(3) QYR_GUN_LENS_RESERVED(4)
    QYR_GUN_LENS_RESERVED(5) QYR_GUN_LENS_RESERVED(6) QYR_GUN_LENS_RESERVED(7) QYR_GUN_LENS_RESERVED(8)
    QYR_GUN_LENS_RESERVED(9) QYR_GUN_LENS_RESERVED(10) QYR_GUN_LENS_RESERVED(11) QYR_GUN_LENS_RESERVED(12)
    QYR_GUN_LENS_RESERVED(13) QYR_GUN_LENS_RESERVED(14) QYR_GUN_LENS_RESERVED(15) QYR_GUN_LENS_RESERVED(16)
    QYR_GUN_LENS_RESERVED(17) QYR_GUN_LENS_RESERVED(18) QYR_GUN_LENS_RESERVED(19) QYR_GUN_LENS_RESERVED(20)
    QYR_GUN_LENS_RESERVED(21) QYR_GUN_LENS_RESERVED(22) QYR_GUN_LENS_RESERVED(23) QYR_GUN_LENS_RESERVED(24)
    QYR_GUN_LENS_RESERVED(25)
#undef QYR_GUN_LENS_RESERVED
    virtual HRESULT GetGunLensSetting(double* setting) = 0;   // 26
    virtual HRESULT SetGunLensSetting(double setting) = 0;    // 27
};

struct ISourceWobbler : IUnknown {
    QYR_COM_UUID(ISourceWobbler, "F65AA0BB-39F8-47A1-9BDC-6D15105C44F0");
    // Amplitude comes first here, while the getters have frequency at 4 and amplitude at 6. Both
    // are doubles, so swapped arguments would compile unnoticed.
    virtual HRESULT Start(double amplitude, double frequency) = 0;   // 1
    virtual HRESULT Stop() = 0;                                      // 2
    virtual HRESULT GetState(enWobblerState* state) = 0;             // 3
    virtual HRESULT GetFrequency(double* frequency) = 0;             // 4
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetAmplitude(double* amplitude) = 0;             // 6
};

} // namespace Qyr::Tem::Rask4::Com::RaskGunLib
