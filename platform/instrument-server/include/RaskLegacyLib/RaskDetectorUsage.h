#pragma once
// The server's cross-process claim of the screen camera: the usage-lock object it registers in the
// running object table (class CLSID_DetectorUsageLock) and the client object a claimant creates
// and hands over with its process id. A claim held by another live process is refused with
// E_ACCESSDENIED; the claims of one process are counted (a release ends one).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskLegacyLib {

// {7F2DB789-64DF-45BE-83B9-CBF9AE73EF32}
inline constexpr CLSID CLSID_DetectorUsageLock = {0x7F2DB789, 0x64DF, 0x45BE, {0x83, 0xB9, 0xCB, 0xF9, 0xAE, 0x73, 0xEF, 0x32}};
// {5E8B4B2D-D14B-421C-87D6-96C9630A3D4D}
inline constexpr CLSID CLSID_DetectorUsageClient = {0x5E8B4B2D, 0xD14B, 0x421C, {0x87, 0xD6, 0x96, 0xC9, 0x63, 0x0A, 0x3D, 0x4D}};

struct IDetectorUsageLock : IUnknown {
    QYR_COM_UUID(IDetectorUsageLock, "69650D9F-2DB3-4F27-A645-4F641B745880");
    virtual HRESULT Claim(LONG processId, IUnknown* client) = 0;   // 3
    virtual HRESULT ReleaseClaim(LONG processId) = 0;               // 4
};

// The claimant's object; the usage lock keeps it while the claim lasts.
struct IDetectorUsageClient : IUnknown {
    QYR_COM_UUID(IDetectorUsageClient, "1C849FF0-6CBA-4701-8188-6BB3826F06FE");
    virtual HRESULT GetProcessId(LONG* processId) = 0;              // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskLegacyLib
