/*
 * Lays out, as pure virtual COM interfaces, how a client reads and drives a monochromator. The
 * root object hands out its excitation, potential and alignments as separate objects, and the
 * extended root adds the low energy spread. These arrive as a bare IUnknown, so the client calls
 * QueryInterface for the typed interface before using them. The alignments lead on to the offsets
 * and the outputs, whose changes flow back to a client's event sink. Order of declaration fixes a
 * member's place in the virtual table, so members must not be moved, inserted or removed.
 */
#pragma once
// The simulated server's monochromator interfaces. Positions count from 1 after IUnknown's three;
// "Reserved" members answer E_NOTIMPL. The state codes and the models are the README's.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskMonochromatorLib {

// The server's state codes: 0 unknown, 1 off, 2 activating, 3 active, 4 deactivating, 5 fault,
// 6 degaussing, 7 warming up, 8 standby, 9 ramping, 10 calibrating, 11 interlocked, 12 service.
enum enMonochromatorState : std::int32_t {
    // GetState hands the number itself across the interface, so an existing value must keep its
    // meaning; the fixed 32-bit base type sets how many bytes are written through the pointer.
    MonochromatorState_Unknown = 0, MonochromatorState_Off = 1, MonochromatorState_Activating = 2,
    MonochromatorState_Active = 3, MonochromatorState_Deactivating = 4, MonochromatorState_Fault = 5,
    MonochromatorState_Degaussing = 6, MonochromatorState_WarmingUp = 7, MonochromatorState_Standby = 8,
    MonochromatorState_Ramping = 9, MonochromatorState_Calibrating = 10, MonochromatorState_Interlocked = 11,
    MonochromatorState_Service = 12
};
// 0 inactive, 1 activating, 2 active, 3 deactivating.
enum enLowEnergySpreadState : std::int32_t {
    // Numbered separately from the monochromator's states: active is 2 here but 3 there, so the
    // two codes must not be compared or cast into each other.
    LowEnergySpreadState_Inactive = 0, LowEnergySpreadState_Activating = 1, LowEnergySpreadState_Active = 2,
    LowEnergySpreadState_Deactivating = 3
};

// Base revision.
struct IMonochromator : IUnknown {
    QYR_COM_UUID(IMonochromator, "2C6B5B5F-6B1C-44C1-A51B-E152B77798D1");
    virtual HRESULT GetState(enMonochromatorState* state) = 0;   // 1
    virtual HRESULT GetExcitation(IUnknown** excitation) = 0;    // 2
    virtual HRESULT GetPotential(IUnknown** potential) = 0;      // 3
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;    // 4
    virtual HRESULT Activate() = 0;                              // 5
    // Reserved members hold places in the table. Without 6 and 7, Deactivate would slide from 8 to
    // 6, and a client built against this order would call the wrong member.
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Deactivate() = 0;                            // 8
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT SmartDegauss() = 0;                          // 14
};

// Extended revision: the base members in their places, then the low energy spread.
struct IMonochromator2 : IMonochromator {
    QYR_COM_UUID(IMonochromator2, "BC1A19E7-281A-40EB-9289-0482133EC7EE");
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    // Fourteen base members and two reserved ones put this at 17; with IUnknown's three in front
    // it is the twentieth table entry.
    virtual HRESULT GetLowEnergySpread(IUnknown** spread) = 0;   // 17
};

struct IMonochromatorExcitation : IUnknown {
    QYR_COM_UUID(IMonochromatorExcitation, "5EB6ECDB-717F-484D-BF89-71AAD0F900DE");
    virtual HRESULT GetActual(double* value) = 0;     // 1
    virtual HRESULT GetSetpoint(double* value) = 0;   // 2
    virtual HRESULT SetSetpoint(double value) = 0;    // 3
};

// Positions 1 to 3 match the excitation's, but the two interfaces are unrelated types with their
// own identifiers, so a pointer to one must not be cast to the other.
struct IMonochromatorPotential : IUnknown {
    QYR_COM_UUID(IMonochromatorPotential, "F547864E-35A2-4C90-9147-60D42F096AC6");
    virtual HRESULT GetActual(double* value) = 0;                      // 1
    virtual HRESULT GetSetpoint(double* value) = 0;                    // 2
    virtual HRESULT SetSetpoint(double value) = 0;                     // 3
    virtual HRESULT GetMaximum(double* value) = 0;                     // 4
    virtual HRESULT GetRampingStep(double* value) = 0;                 // 5
    virtual HRESULT SetRampingStep(double value) = 0;                  // 6
    virtual HRESULT GetOffset(double* value) = 0;                      // 7
    virtual HRESULT SetOffset(double value) = 0;                       // 8
    virtual HRESULT GetOffsetRange(double* first, double* second) = 0; // 9
    virtual HRESULT WaitRampingCompleted() = 0;                        // 10
};

struct IMonochromatorAlignments : IUnknown {
    QYR_COM_UUID(IMonochromatorAlignments, "BF0A00AA-BE29-446F-9052-032DD2540FA0");
    virtual HRESULT GetShiftX(IUnknown** offset) = 0;       // 1
    virtual HRESULT GetShiftY(IUnknown** offset) = 0;       // 2
    virtual HRESULT GetStigmatorX(IUnknown** offset) = 0;   // 3
    virtual HRESULT GetStigmatorY(IUnknown** offset) = 0;   // 4
    virtual HRESULT GetFocus(IUnknown** offset) = 0;        // 5
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT GetOutputs(IUnknown** outputs) = 0;     // 10
};

struct IMonochromatorAlignmentOffset : IUnknown {
    QYR_COM_UUID(IMonochromatorAlignmentOffset, "F7AA4FB4-718C-4280-8EE8-DC249DB7E92B");
    virtual HRESULT GetUser(double* value) = 0;      // 1
    virtual HRESULT SetUser(double value) = 0;       // 2
    virtual HRESULT GetAligned(double* value) = 0;   // 3
    virtual HRESULT GetTotal(double* value) = 0;     // 4
};

// Repeats the plain offset's four members instead of deriving from it, so a change to one list
// does not reach the other. GetShiftX and its neighbours return only IUnknown; QueryInterface
// tells which of the two offset interfaces an object answers.
struct IMonochromatorAlignmentShiftOffset : IUnknown {
    QYR_COM_UUID(IMonochromatorAlignmentShiftOffset, "D34DA680-3E53-4280-B614-7145328601FC");
    virtual HRESULT GetUser(double* value) = 0;                          // 1
    virtual HRESULT SetUser(double value) = 0;                           // 2
    virtual HRESULT GetAligned(double* value) = 0;                       // 3
    virtual HRESULT GetTotal(double* value) = 0;                         // 4
    virtual HRESULT GetFocusShiftCompensation(double* value) = 0;        // 5
    virtual HRESULT GetStigmatorShiftCompensation(double* value) = 0;    // 6
};

struct IMonochromatorOutputs : IUnknown {
    QYR_COM_UUID(IMonochromatorOutputs, "E82BD8A7-9A51-4325-8F00-0CF835C51B61");
    virtual HRESULT GetCoilCurrent(double* value) = 0;      // 1
    virtual HRESULT GetMainDeflection(double* value) = 0;   // 2
    virtual HRESULT GetDeflectionY(double* value) = 0;      // 3
    virtual HRESULT GetStigmatorX(double* value) = 0;       // 4
    virtual HRESULT GetStigmatorY(double* value) = 0;       // 5
};

// Called by the server through the outputs object's connection point when an output changes.
struct IMonochromatorOutputsEvents : IUnknown {
    // Implemented by the client and called by the server. Positions follow the outputs interface:
    // a DeflectionY change arrives at member 3, the place of GetDeflectionY there, with the value
    // as argument.
    QYR_COM_UUID(IMonochromatorOutputsEvents, "B68D843D-27A2-4E2C-8EEB-C11B61B44596");
    virtual HRESULT CoilCurrentChanged(double value) = 0;      // 1
    virtual HRESULT MainDeflectionChanged(double value) = 0;   // 2
    virtual HRESULT DeflectionYChanged(double value) = 0;      // 3
    virtual HRESULT StigmatorXChanged(double value) = 0;       // 4
    virtual HRESULT StigmatorYChanged(double value) = 0;       // 5
};

struct IMonochromatorLowEnergySpread : IUnknown {
    QYR_COM_UUID(IMonochromatorLowEnergySpread, "572B37E8-BE6E-42FD-9609-261C7F85E7CF");
    virtual HRESULT GetState(enLowEnergySpreadState* state) = 0;   // 1
    // Starting and waiting are separate calls: 2 pairs with 3, and 4 with 5. The state enumeration
    // has an activating and a deactivating code for the time between them.
    virtual HRESULT StartActivating() = 0;                         // 2
    virtual HRESULT WaitForActivated() = 0;                        // 3
    virtual HRESULT StartDeactivating() = 0;                       // 4
    virtual HRESULT WaitForDeactivated() = 0;                      // 5
};

} // namespace Qyr::Tem::Rask4::Com::RaskMonochromatorLib
