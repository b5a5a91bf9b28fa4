#pragma once
// The server's range object: a dual interface whose minimum is read at virtual-table slot 7 and
// whose maximum at slot 9 (QueryInterface being slot 0). In the test controls' numbering (1 =
// first after IUnknown) the IDispatch members are 1-4, the minimum 5, the maximum 7.

#include <objbase.h>
#include <oaidl.h>

namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib {

struct IRange : IDispatch {
    QYR_COM_UUID(IRange, "7E21CE02-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetMinimum(double* value) = 0;   // slot 7
    virtual HRESULT SetMinimum(double value) = 0;    // slot 8
    virtual HRESULT GetMaximum(double* value) = 0;   // slot 9
    virtual HRESULT SetMaximum(double value) = 0;    // slot 10
};

} // namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib
