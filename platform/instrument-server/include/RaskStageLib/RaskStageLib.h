/*
 * Declares the pure virtual COM interfaces through which a client reads and drives a five-axis
 * stage. A client takes a position object from the stage, edits its coordinates and hands it back
 * to a move call with a mask of axes. Holders follow a similar path, from the collection to an
 * item to the selection call. Objects cross these calls as plain IUnknown pointers, so a receiver
 * has to query for the interface it needs. Declaration order is the binary contract, so methods
 * must not be reordered, inserted or removed.
 */
#pragma once
// The simulated server's specimen stage: the stage, its position and axis-parameter objects, the
// holders, their collection and the stage's events. Methods are in their fixed positions
// (1 = first method after IUnknown's three); reserved positions answer E_NOTIMPL.

#include <objbase.h>
#include <oaidl.h>

namespace Qyr::Tem::Rask4::Com::RaskStageLib {

// Stage states, holder types, units and axes (value names are the stand-in's own).
enum enStageState : std::int32_t { StageState_Ready = 0, StageState_Disabled = 1, StageState_NotReady = 2, StageState_Going = 3, StageState_Moving = 4 };
// The interfaces pass these values as plain std::int32_t, so a caller has to cast back to the
// enumeration.
enum enHolderType : std::int32_t {
    HolderType_None = 0, HolderType_SingleTilt = 1, HolderType_DoubleTilt = 2, HolderType_Invalid = 3, HolderType_Cartridge = 4,
    HolderType_DualAxis = 5
};
enum enMeasurementUnitType : std::int32_t { MeasurementUnitType_Unknown = 0, MeasurementUnitType_Meters = 1, MeasurementUnitType_Radians = 2 };
// Each axis is a separate bit, so axes combine with a bitwise or: X and A give 1 + 8 = 9, and all
// five give 31.
enum enStageAxes : std::int32_t { StageAxis_X = 1, StageAxis_Y = 2, StageAxis_Z = 4, StageAxis_A = 8, StageAxis_B = 16 };

// The position object: each read of the stage's position hands out a fresh copy.
struct IStagePosition : IUnknown {
    QYR_COM_UUID(IStagePosition, "0B7A1C52-3E4D-4F61-8A92-7C3D5E6F7081");
    // Getter and setter alternate, so axis n in the order X, Y, Z, A, B has positions 2n - 1 and
    // 2n; B, the fifth, has 9 and 10.
    virtual HRESULT GetX(double* value) = 0;   // 1
    virtual HRESULT PutX(double value) = 0;    // 2
    virtual HRESULT GetY(double* value) = 0;   // 3
    virtual HRESULT PutY(double value) = 0;    // 4
    virtual HRESULT GetZ(double* value) = 0;   // 5
    virtual HRESULT PutZ(double value) = 0;    // 6
    virtual HRESULT GetA(double* value) = 0;   // 7
    virtual HRESULT PutA(double value) = 0;    // 8
    virtual HRESULT GetB(double* value) = 0;   // 9
    virtual HRESULT PutB(double value) = 0;    // 10
};

// An axis's unit and limits.
struct IStageAxisData : IUnknown {
    QYR_COM_UUID(IStageAxisData, "0B7A1C53-3E4D-4F61-8A92-7C3D5E6F7081");
    virtual HRESULT GetUnit(std::int32_t* unit) = 0;                   // 1
    // The limits are bare doubles; their scale is known only from GetUnit on the same object.
    virtual HRESULT GetLimits(double* minimum, double* maximum) = 0;   // 2
};

struct ISpecimenHolder : IUnknown {
    QYR_COM_UUID(ISpecimenHolder, "14D80D17-836C-4C69-B524-FFEFA31FE4AD");
    // By COM convention the caller owns the returned string and frees it with SysFreeString.
    virtual HRESULT GetName(BSTR* name) = 0;          // 1
    virtual HRESULT GetType(std::int32_t* type) = 0;  // 2
};

struct ISpecimenHolderCollection : IUnknown {
    QYR_COM_UUID(ISpecimenHolderCollection, "F305E48E-0415-4CED-8307-EB4B720A8E7C");
    virtual HRESULT GetCount(std::int32_t* count) = 0;                   // 1
    // The caller receives its own reference, by COM convention, and has to release it.
    virtual HRESULT GetItem(std::int32_t index, IUnknown** holder) = 0;  // 2
};

struct IStage : IUnknown {
    QYR_COM_UUID(IStage, "A313334A-23F6-4DE3-8FA3-B7098435D25C");
    virtual HRESULT GetState(std::int32_t* state) = 0;                        // 1
    virtual HRESULT GetHolderType(std::int32_t* type) = 0;                    // 2
    virtual HRESULT GetHolderDetected(VARIANT_BOOL* detected) = 0;            // 3
    virtual HRESULT GetCableDetected(VARIANT_BOOL* detected) = 0;             // 4
    virtual HRESULT GetPosition(IUnknown** position) = 0;                     // 5
    virtual HRESULT GetAxisData(std::int32_t axis, IUnknown** data) = 0;      // 6
    virtual HRESULT SafeMove(IUnknown* position, std::int32_t axes) = 0;      // 7
    virtual HRESULT Move(IUnknown* position, std::int32_t axes) = 0;          // 8
    // Placeholders keep later methods in place. Without this one and the next, StartAlphaWobbler
    // would slide from position 11 to 9, and clients built against the old layout would call the
    // wrong method.
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT StartAlphaWobbler(double amplitude) = 0;                  // 11
    virtual HRESULT StopAlphaWobbler() = 0;                                   // 12
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT GetSelectableHolders(IUnknown** holders) = 0;             // 19
    virtual HRESULT GetInSelectHolderState(VARIANT_BOOL* selecting) = 0;      // 20
    virtual HRESULT SelectHolder(IUnknown* holder) = 0;                       // 21
    virtual HRESULT GetSelectedHolder(IUnknown** holder) = 0;                 // 22
    virtual HRESULT Reserved23() = 0;
    // VARIANT_TRUE is -1, not 1, so pass the VARIANT constants rather than a converted C++ bool.
    virtual HRESULT PutCableConnected(VARIANT_BOOL connected) = 0;            // 24
    virtual HRESULT Reserved25() = 0;
    virtual HRESULT Enable() = 0;                                             // 26
    virtual HRESULT Disable() = 0;                                            // 27
};

// The stage's outgoing events: (1) state changed, (2) and (6) a pointer-sized argument, (3) to (5)
// a 16-bit value, (7) and (8) no argument.
struct IStageEvents : IUnknown {
    // Calls run the other way here: the listener implements the interface and has to define all
    // eight methods to be instantiable.
    QYR_COM_UUID(IStageEvents, "E1DD84FD-3E18-4C4F-9288-69EDFE3AD971");
    virtual HRESULT StateChanged(std::int32_t state) = 0;          // 1
    // The pointer is only borrowed for the call; a listener that keeps it has to call AddRef.
    virtual HRESULT PositionChanged(IUnknown* position) = 0;       // 2
    // This event and the next two share one signature, so swapping them would still compile but
    // deliver the wrong event.
    virtual HRESULT HolderDetectedChanged(VARIANT_BOOL value) = 0; // 3
    virtual HRESULT CableDetectedChanged(VARIANT_BOOL value) = 0;  // 4
    virtual HRESULT SelectHolderStateChanged(VARIANT_BOOL value) = 0; // 5
    virtual HRESULT SelectedHolderChanged(IUnknown* holder) = 0;   // 6
    virtual HRESULT WobblerStarted() = 0;                          // 7
    virtual HRESULT WobblerStopped() = 0;                          // 8
};

} // namespace Qyr::Tem::Rask4::Com::RaskStageLib
