#pragma once
// The simulated instrument server: its connection classes and the server instrument object.
// Methods are in their fixed positions (1 = first method after IUnknown's three); reserved
// positions answer E_NOTIMPL until a later device adds them.

#include <objbase.h>
#include <oaidl.h>

namespace Qyr::Tem::Rask4::Com::RaskInstrumentLib {

// Class identifiers of the two connection classes.
inline constexpr CLSID CLSID_Instrument4Connection = {0x2487D8CA, 0x745E, 0x4D3F, {0x97, 0x0C, 0x02, 0xDE, 0x32, 0xC1, 0x7F, 0xCC}};
inline constexpr CLSID CLSID_AcquisitionConnection = {0xB1973555, 0xA12A, 0x4AA2, {0x87, 0xE5, 0xD4, 0x1D, 0x7A, 0xED, 0x4B, 0x01}};

struct IInstrument4Connection : IUnknown {
    QYR_COM_UUID(IInstrument4Connection, "757A6C14-B39F-49F4-BE52-EB99FC08558E");
    virtual HRESULT GetInstrument(IUnknown** instrument) = 0;   // 1: needs a connection
    virtual HRESULT Connect() = 0;                              // 2
    virtual HRESULT Disconnect() = 0;                           // 3
    virtual HRESULT IsConnected(VARIANT_BOOL* connected) = 0;   // 4
};

struct IAcquisitionConnection : IUnknown {
    QYR_COM_UUID(IAcquisitionConnection, "3AD932E2-D8B2-4554-84BE-251AC703C828");
    virtual HRESULT GetObjectCollection(IUnknown** objects) = 0;   // 1: the acquisition-object collection
    virtual HRESULT Connect() = 0;                                 // 2
};

// The server instrument object; every child getter hands out one new object (null when the unit
// is absent).
struct IInstrument : IUnknown {
    QYR_COM_UUID(IInstrument, "AFBAB1E1-BF54-4079-9081-3552671AD3B2");
    virtual HRESULT GetVacuum(IUnknown** vacuum) = 0;               // 1
    virtual HRESULT GetColumn(IUnknown** column) = 0;               // 2
    virtual HRESULT GetCalibrations(IUnknown** calibrations) = 0;   // 3
    virtual HRESULT GetComercialInformation(IUnknown** info) = 0;   // 4 (stand-in's position)
    virtual HRESULT GetEnergyFilter(IUnknown** filter) = 0;         // 5
    virtual HRESULT GetScan(IUnknown** scan) = 0;                   // 6
    virtual HRESULT GetDetectors(IUnknown** detectors) = 0;         // 7
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT GetCmosProtector(IUnknown** protector) = 0;     // 9
    virtual HRESULT GetAutoloader(IUnknown** autoloader) = 0;       // 10
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT GetDetectors2(IUnknown** detectors) = 0;        // 16: the second detector interface
};

} // namespace Qyr::Tem::Rask4::Com::RaskInstrumentLib
