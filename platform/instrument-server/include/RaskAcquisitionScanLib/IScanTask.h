#pragma once
// A scan task: the generic acquisition task (1 to 6), then synchronize (7), continue (8), the scan
// state (9), the pattern (10 write, 11 read; a Velloran pattern or null), the detector-context
// collection (12, IScanningDetectorContextCollection), the end position (13, an IScanPosition
// object), the transformation (14 read, 15 write; a matrix object, M11 to M23).

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib {

// What the server means by its scan states: 0 no scan runs; 1 frames are being scanned; 2 the
// scan holds at the next frame start until Continue; 3 the scan finishes its current frame and ends.
enum enScanState : std::int32_t {
    ScanState_Stopped = 0,
    ScanState_Scanning = 1,
    ScanState_WaitingForContinue = 2,
    ScanState_Finishing = 3,
};

struct IScanTask : RaskAcquisitionCoreLib::IAcquisitionTask {
    QYR_COM_UUID(IScanTask, "0D93B6E4-5A21-4C7F-8B3E-A6F1C2D94E58");
    virtual HRESULT Synchronize() = 0;                            // 7
    virtual HRESULT Continue() = 0;                               // 8
    virtual HRESULT GetScanState(LONG* state) = 0;                // 9
    virtual HRESULT SetPattern(IUnknown* pattern) = 0;            // 10
    virtual HRESULT GetPattern(IUnknown** pattern) = 0;           // 11
    virtual HRESULT GetDetectorContexts(IUnknown** contexts) = 0; // 12
    virtual HRESULT SetEndPosition(IUnknown* position) = 0;       // 13
    virtual HRESULT GetTransformation(IUnknown** matrix) = 0;     // 14
    virtual HRESULT SetTransformation(IUnknown* matrix) = 0;      // 15
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib
