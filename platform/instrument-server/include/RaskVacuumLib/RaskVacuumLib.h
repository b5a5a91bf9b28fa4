#pragma once
// The simulated server's vacuum system: the two vacuum interfaces, the buffer-cycle object of the
// second, the cryo cycle, the gauges, their collection and their events. Methods are in their
// fixed positions (1 = first method after IUnknown's three); reserved positions answer E_NOTIMPL.

#include "RaskVacuumLib/RaskVacuumStates.h"

#include <objbase.h>
#include <oaidl.h>

namespace Qyr::Tem::Rask4::Com::RaskVacuumLib {

// The first vacuum interface.
struct IVacuum2 : IUnknown {
    QYR_COM_UUID(IVacuum2, "95554AC7-FDD8-46FB-BC9C-3ADCF1C4AB57");
    virtual HRESULT GetState(std::int32_t* state) = 0;               // 1
    virtual HRESULT GetColumnValvesState(std::int32_t* state) = 0;   // 2
    virtual HRESULT GetGauges(IUnknown** gauges) = 0;                // 3
    virtual HRESULT GetBufferCycleState(std::int32_t* state) = 0;    // 4
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Evacuate() = 0;                                  // 11
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT OpenColumnValves() = 0;                          // 13
    virtual HRESULT CloseColumnValves() = 0;                         // 14
    virtual HRESULT RunBufferCycle() = 0;                            // 15
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT Reserved20() = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT GetCryoCycle(IUnknown** cycle) = 0;              // 22 (may be null)
};

// The second vacuum interface (its member names differ from the first's so that one object can
// answer both).
struct IVacuum : IUnknown {
    QYR_COM_UUID(IVacuum, "4CB8FC50-BA4C-4A60-BDD4-3E1D8E57D103");
    virtual HRESULT GetVacuumState(std::int32_t* state) = 0;         // 1
    virtual HRESULT EvacuateColumn() = 0;                            // 2
    virtual HRESULT GetValvesState(std::int32_t* state) = 0;         // 3
    virtual HRESULT OpenValves() = 0;                                // 4
    virtual HRESULT CloseValves() = 0;                               // 5
    virtual HRESULT ReservedSecond6() = 0;
    virtual HRESULT ReservedSecond7() = 0;
    virtual HRESULT GetBufferCycle(IUnknown** cycle) = 0;            // 8 (may be null)
    virtual HRESULT GetCryoCycleObject(IUnknown** cycle) = 0;        // 9 (may be null)
    virtual HRESULT ReservedSecond10() = 0;
    virtual HRESULT GetGaugeCollection(IUnknown** gauges) = 0;       // 11
};

// The buffer-cycle object the second interface hands out; callers use it as returned. Its
// identifier is the stand-in's own.
struct IBufferCycle : IUnknown {
    QYR_COM_UUID(IBufferCycle, "5B0C2E41-7A3D-4E9B-9C21-6D4F8A1B3C70");
    virtual HRESULT GetState(std::int32_t* state) = 0;   // 1
    virtual HRESULT Run() = 0;                           // 2
};

struct ICryoCycle : IUnknown {
    QYR_COM_UUID(ICryoCycle, "AD0A6816-E736-4CEC-B03E-BAF1F06F4A59");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetState(std::int32_t* state) = 0;   // 6
};

struct IGauge : IUnknown {
    QYR_COM_UUID(IGauge, "2869CAAA-1F3F-434D-9EFD-13FA616BFB93");
    virtual HRESULT GetName(BSTR* name) = 0;             // 1
    virtual HRESULT GetState(std::int32_t* state) = 0;   // 2
    virtual HRESULT GetPressure(double* pressure) = 0;   // 3
};

struct IGaugeCollection : IUnknown {
    QYR_COM_UUID(IGaugeCollection, "14A7ADF0-6F42-47B0-BD82-061ED36A9C3A");
    virtual HRESULT GetCount(std::int32_t* count) = 0;                 // 1
    virtual HRESULT GetItem(std::int32_t index, IUnknown** gauge) = 0; // 2
};

// A gauge's outgoing events.
struct IGaugeEvents : IUnknown {
    QYR_COM_UUID(IGaugeEvents, "928987E3-27CA-4AC4-8E93-7D41DEA494C8");
    virtual HRESULT StateChanged(std::int32_t state) = 0;          // 1
    virtual HRESULT PressureChanged(double pressure) = 0;          // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskVacuumLib
