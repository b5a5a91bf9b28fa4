#pragma once
// The server's STEM detector list (the detector root's member 4): the number of detectors (1) and
// the detector at an index (2).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IStemDetectorCollection : IUnknown {
    QYR_COM_UUID(IStemDetectorCollection, "D15A7C93-2E4B-4C86-8F1A-6B3E9D0C2F47");
    virtual HRESULT GetCount(LONG* count) = 0;                   // 1
    virtual HRESULT GetItem(LONG index, IUnknown** detector) = 0; // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib
