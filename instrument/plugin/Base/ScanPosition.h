#pragma once
// A point in a scan pattern's repetition over a new server scan-position object: the pattern
// repeat cycle, the sub-pattern index and its repeat cycle, all kept by the server object. The
// scan task fills one and hands its server object to the server's task.

#include "Kelvo/Scan.h"

#include <Keelson/MtaComPtr.h>
#include <RaskAcquisitionScanLib/IScanPosition.h>

namespace Qyr::Tem::Kelvo::Base {

class ScanPosition final : public IScanPosition {
public:
    // Creates the server object (class context 23); a failure leaves as a KelvoException.
    ScanPosition();

    std::uint32_t GetPatternRepeatCycle() override;
    void SetPatternRepeatCycle(std::uint32_t count) override;
    std::int32_t GetSubPatternIndex() override;
    void SetSubPatternIndex(std::int32_t index) override;
    std::uint32_t GetSubPatternRepeatCycle() override;
    void SetSubPatternRepeatCycle(std::uint32_t count) override;

    // A new reference to the server object.
    MtaComPtr<Rask4::Com::RaskAcquisitionScanLib::IScanPosition> GetScanPosition();

private:
    MtaComPtr<Rask4::Com::RaskAcquisitionScanLib::IScanPosition> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
