/*
 * Gives the COM contracts through which a client walks from a list to one of its items and reads
 * or sets that item. A caller asks a list for its count, fetches an item as a bare IUnknown, then
 * queries it for the item interface it needs. The four lists have the same two members and differ
 * by identifier, so the identifier tells one kind of list from another. Declaration order fixes
 * the virtual-table layout, so inserting or reordering a member breaks binary compatibility.
 */
#pragma once
// The simulated server's energy-filter lists and their items (drift-tube settings, dispersions,
// apertures, magnifications) and the zero-loss-peak calibration. Lists: 1 count, 2 item at a
// zero-based index. Methods in their fixed positions.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib {

struct IDriftTubeSettingList : IUnknown {
    QYR_COM_UUID(IDriftTubeSettingList, "7E21CE03-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetCount(std::int32_t* count) = 0;                  // 1
    // Valid indices run from 0 to count - 1: with a count of 3 the last item is at index 2. By COM
    // convention the caller releases the reference it receives.
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;   // 2
};
struct IDispersionList : IUnknown {
    QYR_COM_UUID(IDispersionList, "5380A168-5DAF-4F41-8950-D3DAF4A23C58");
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;
};
struct IApertureList : IUnknown {
    QYR_COM_UUID(IApertureList, "7E21CE04-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;
};
struct IMagnificationList : IUnknown {
    QYR_COM_UUID(IMagnificationList, "C45FD280-1A16-41D7-BC23-29914AF397CD");
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;
};

struct IDriftTubeSetting : IUnknown {
    QYR_COM_UUID(IDriftTubeSetting, "7E21CE05-3B5D-4F60-9A1E-2C8D4B6F0A31");
    // By COM convention the returned BSTR belongs to the caller, who frees it with SysFreeString.
    virtual HRESULT GetName(BSTR* name) = 0;          // 1
    virtual HRESULT GetValue(double* volts) = 0;      // 2
    // The limits come as a separate object that has to be queried for its range interface;
    // SetValue takes a bare double and carries no limits itself.
    virtual HRESULT GetRange(IUnknown** range) = 0;   // 3
    virtual HRESULT SetValue(double volts) = 0;       // 4
};
struct IDispersion : IUnknown {
    QYR_COM_UUID(IDispersion, "7E21CE06-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetName(BSTR* name) = 0;                   // 1
    virtual HRESULT GetDispersion(double* value) = 0;          // 2
    virtual HRESULT GetSlitInFocus(VARIANT_BOOL* inFocus) = 0; // 3
};
struct IAperture : IUnknown {
    QYR_COM_UUID(IAperture, "7E21CE07-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetName(BSTR* name) = 0;           // 1
    virtual HRESULT GetDiameter(double* value) = 0;    // 2
    virtual HRESULT GetType(GUID* type) = 0;           // 3
};
struct IMagnification : IUnknown {
    QYR_COM_UUID(IMagnification, "7E21CE08-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetName(BSTR* name) = 0;       // 1
    virtual HRESULT GetValue(double* value) = 0;   // 2
};

struct IZeroLossPeakCalibration : IUnknown {
    QYR_COM_UUID(IZeroLossPeakCalibration, "7E21CE09-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetValue(double* value) = 0;      // 1
    virtual HRESULT SetValue(double value) = 0;       // 2
    virtual HRESULT GetRange(IUnknown** range) = 0;   // 3
};

// Aperture types (the server's identifiers of round and slot apertures).
inline constexpr GUID ApertureTypeRound = {0x7E21CE10, 0x3B5D, 0x4F60, {0x9A, 0x1E, 0x2C, 0x8D, 0x4B, 0x6F, 0x0A, 0x31}};
// Differs from the round type in the first field alone (7E21CE11 against 7E21CE10), so a
// comparison that skips that field can't tell the two apart.
inline constexpr GUID ApertureTypeSlot = {0x7E21CE11, 0x3B5D, 0x4F60, {0x9A, 0x1E, 0x2C, 0x8D, 0x4B, 0x6F, 0x0A, 0x31}};

} // namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib
