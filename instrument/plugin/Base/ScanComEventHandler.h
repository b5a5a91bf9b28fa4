#pragma once
// The scan engine's event sink: the 16-bit event and the pattern event, one callback each.

#include "Core/ComEventSink.h"

#include <RaskAcquisitionScanLib/IScanEvents.h>

namespace Qyr::Tem::Kelvo::Base {

class ScanComEventHandler
    : public ComEventHandler<Rask4::Com::RaskAcquisitionScanLib::IScanEvents, void(short), void(Velloran::IPattern*)> {
public:
    HRESULT ScanEvent1(short value) override;
    HRESULT PatternChanged(Velloran::IPattern* pattern) override;
};

} // namespace Qyr::Tem::Kelvo::Base
