#pragma once
// The simulated server's post-column energy-filter service: its lens list, the lenses (type and
// value) and the auto-normalize flag. Methods are listed by their virtual-table slot
// (QueryInterface being slot 0); in the test controls' numbering a method at slot n is position
// n - 2.

#include <objbase.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib {

// The server's lens types (32-bit values 0 to 7).
enum _tagGatanEnergyFilterLensType : std::int32_t {};

struct IGatanEnergyFilterService : IUnknown {
    QYR_COM_UUID(IGatanEnergyFilterService, "997C4B04-8817-44DD-9ABF-3E6380D07C9A");
    virtual HRESULT ServiceUnused3() = 0;
    virtual HRESULT GetLenses(IUnknown** lenses) = 0;                  // slot 4
    virtual HRESULT ServiceUnused5() = 0;
    virtual HRESULT GetAutoNormalizeLenses(VARIANT_BOOL* value) = 0;   // slot 6
    virtual HRESULT SetAutoNormalizeLenses(VARIANT_BOOL value) = 0;    // slot 7
};

struct IGatanLensList : IUnknown {
    QYR_COM_UUID(IGatanLensList, "9B1B9EFC-2B99-4AB9-A585-988A6BC02132");
    virtual HRESULT ListUnused3() = 0;
    virtual HRESULT ListUnused4() = 0;
    virtual HRESULT ListUnused5() = 0;
    virtual HRESULT ListUnused6() = 0;
    virtual HRESULT ListUnused7() = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** lens) = 0;   // slot 8
    virtual HRESULT GetCount(std::int32_t* count) = 0;                  // slot 9
};

struct IGatanLens : IUnknown {
    QYR_COM_UUID(IGatanLens, "29FA19D9-9ABE-4478-A49B-F827E9BD871A");
    virtual HRESULT LensUnused3() = 0;
    virtual HRESULT LensUnused4() = 0;
    virtual HRESULT LensUnused5() = 0;
    virtual HRESULT LensUnused6() = 0;
    virtual HRESULT GetType(_tagGatanEnergyFilterLensType* type) = 0;   // slot 7
    virtual HRESULT LensUnused8() = 0;
    virtual HRESULT LensUnused9() = 0;
    virtual HRESULT GetValue(double* value) = 0;                        // slot 10
    virtual HRESULT SetValue(double value) = 0;                         // slot 11
};

} // namespace Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib
