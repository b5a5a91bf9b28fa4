#pragma once
// A stop criterion ending an acquisition after a real time (class RealTimeCriterion): the time in
// seconds (1 read, 2 write).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

inline constexpr CLSID CLSID_RealTimeCriterion = QyrCom::GuidFromLiteral("F43F3A4E-E575-476B-8686-08B76C40537D");

struct IRealTimeCriterion : IUnknown {
    QYR_COM_UUID(IRealTimeCriterion, "AC00E533-D0E3-481C-A2DC-67EF84C2C3FD");
    virtual HRESULT GetTime(double* seconds) = 0;   // 1
    virtual HRESULT SetTime(double seconds) = 0;    // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib
