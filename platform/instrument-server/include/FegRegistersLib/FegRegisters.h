#pragma once
// The FEG register component of the simulated microscope installation: a COM class with the dual
// interface IFegRegs and the dispatch events IFegRegEvents, described by the type library
// "FegRegisters" (registered while the server is installed). Positions count from the first method
// after IDispatch's seven; the ones marked "ours" are the stand-in's own.

#include <objbase.h>
#include <oaidl.h>

namespace FegRegisters {

struct FegRegistersLibrary {
    QYR_COM_UUID(FegRegistersLibrary, "F48FCB00-4485-4D3E-ADF6-06DB2D5BF9BE");
};
struct FegRegsClass {
    QYR_COM_UUID(FegRegsClass, "859DA073-CD7D-490C-9987-7EBCEB5C6441");
};

struct IFegRegs : IDispatch {
    QYR_COM_UUID(IFegRegs, "40EA80C0-B815-40EE-A99F-63BD7C126723");
    virtual HRESULT get_Connected(VARIANT_BOOL* connected) = 0;             // 1
    virtual HRESULT get_FileName(BSTR* path) = 0;                           // 2 (ours): the file last opened or saved
    virtual HRESULT get_Busy(VARIANT_BOOL* busy) = 0;                       // 3 (ours): commands still running
    virtual HRESULT Reserved4() = 0;                                        // 4 (ours)
    virtual HRESULT SetRegister(BSTR name) = 0;                             // 5: event 2
    virtual HRESULT UpdateRegister(BSTR name) = 0;                          // 6: event 3
    virtual HRESULT DeleteRegister(BSTR name) = 0;                          // 7
    virtual HRESULT Reserved8() = 0;                                        // 8 (ours)
    virtual HRESULT AddRegister(BSTR name) = 0;                             // 9: event 4
    virtual HRESULT get_Selection(VARIANT* selection) = 0;                  // 10: VARIANT booleans 0-11
    virtual HRESULT put_Selection(VARIANT selection) = 0;                   // 11: VT_ARRAY|VT_I2, 12; event 6
    virtual HRESULT Reserved12() = 0;                                       // 12 (ours)
    virtual HRESULT OpenFile(BSTR path) = 0;                                // 13: event 7
    virtual HRESULT SaveFile(BSTR path) = 0;                                // 14: event 8
    virtual HRESULT Reserved15() = 0;                                       // 15 (ours)
    virtual HRESULT get_NumberOfRegisters(LONG* count) = 0;                 // 16
    virtual HRESULT get_RegisterList(VARIANT* names) = 0;                   // 17: VARIANT strings
    virtual HRESULT GetRegisterValues(BSTR name, VARIANT* values) = 0;      // 18: 12 VARIANTs, 11 = kV (VT_I4)
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT Reserved20() = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT Reserved22() = 0;
    virtual HRESULT Reserved23() = 0;
    virtual HRESULT Reserved24() = 0;
    virtual HRESULT Reserved25() = 0;
    virtual HRESULT get_UsageFlag(VARIANT_BOOL* flag) = 0;                  // 26
    virtual HRESULT put_UsageFlag(VARIANT_BOOL flag) = 0;                   // 27
};

// Events, each reached through IDispatch::Invoke. DISPIDs and parameters (ours):
//   2 RegisterSet(BSTR name, LONG result)      3 RegisterUpdated(BSTR name, LONG result)
//   4 RegisterAdded(BSTR name, LONG result)    6 SelectionChanged(LONG flags): bit i = flag i
//   7 FileOpened(BSTR path, LONG result)       8 FileSaved(BSTR path, LONG result)
// `result` is 0 (S_OK) or the failing HRESULT.
struct IFegRegEvents : IDispatch {
    QYR_COM_UUID(IFegRegEvents, "33A26ABB-64AF-4D47-89F4-9E959CCFC188");
};

} // namespace FegRegisters
