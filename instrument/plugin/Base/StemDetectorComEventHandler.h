#pragma once
// The STEM detector's event sink: the server's STEM detector events, one callback each, in the
// event interface's order (the three generic detector events first).

#include "Core/ComEventSink.h"

#include <RaskAcquisitionStemLib/IStemDetectorEvents.h>

namespace Qyr::Tem::Kelvo::Base {

// Callbacks in the order gain changed, offset changed, third STEM event, first generic event,
// second generic event, insertion state changed.
class StemDetectorComEventHandler
    : public ComEventHandler<Rask4::Com::RaskAcquisitionStemLib::IStemDetectorEvents, void(double), void(double), void(LONG_PTR),
                             void(VARIANT_BOOL), void(VARIANT_BOOL), void(LONG)> {
public:
    HRESULT DetectorEvent1(VARIANT_BOOL value) override;
    HRESULT DetectorEvent2(VARIANT_BOOL value) override;
    HRESULT InsertionStateChanged(LONG state) override;
    HRESULT GainChanged(double gain) override;
    HRESULT OffsetChanged(double offset) override;
    HRESULT StemEvent6(LONG_PTR value) override;
};

} // namespace Qyr::Tem::Kelvo::Base
