#pragma once
// The simulated server's electron source (gun) interfaces.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskGunLib {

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
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetMonochromator(IUnknown** monochromator) = 0;       // 6
    virtual HRESULT SetHighVoltageOn() = 0;                               // 7
    virtual HRESULT SetHighVoltageOff() = 0;                              // 8
    virtual HRESULT MeasureHighVoltage(double* volts) = 0;                // 9
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT GetHighVoltageFixedValues(SAFEARRAY** values) = 0;    // 11: 1-D array of double
};

// Revision A: hands out the field-emission gun (null until the gun is simulated).
struct IGunA : IUnknown {
    QYR_COM_UUID(IGunA, "326748FF-8F1E-48A1-935B-E4154479A17C");
    virtual HRESULT Reserved1() = 0;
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
    virtual HRESULT GetEmitterType(enEmitterType* type) = 0;   // 13
};

} // namespace Qyr::Tem::Rask4::Com::RaskGunLib
