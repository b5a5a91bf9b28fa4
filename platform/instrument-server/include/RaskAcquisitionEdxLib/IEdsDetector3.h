#pragma once
// The X-ray detector, third version: the second version's entries, then a new detector context in
// the newer form (29, answering the context interfaces of versions 1 and 3).

#include <RaskAcquisitionEdxLib/IEdsDetector2.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

struct IEdsDetector3 : IEdsDetector2 {
    QYR_COM_UUID(IEdsDetector3, "CFCC2FCE-252D-41DB-BC79-D0D3592936D5");
    virtual HRESULT CreateContext2(IUnknown** context) = 0;   // 29
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib
