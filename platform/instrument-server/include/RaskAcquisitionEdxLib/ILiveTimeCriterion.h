#pragma once
// A stop criterion ending an acquisition after a live time (class LiveTimeCriterion): the time in
// seconds (1 read, 2 write).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

inline constexpr CLSID CLSID_LiveTimeCriterion = QyrCom::GuidFromLiteral("767109F5-1B76-4467-BE9B-F388D33EA746");

struct ILiveTimeCriterion : IUnknown {
    QYR_COM_UUID(ILiveTimeCriterion, "E3D2CF4A-FD2A-4EBC-9B04-0DF9A4AEBC09");
    virtual HRESULT GetTime(double* seconds) = 0;   // 1
    virtual HRESULT SetTime(double seconds) = 0;    // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib
