#pragma once
// The scan task's event sink: task state, the further notification, scan state and failure.
// Callbacks in member order: the further notification's (left empty by the task), task state,
// scan state, failure (code, description as narrow text).

#include "Core/ComEventSink.h"

#include <RaskAcquisitionScanLib/IScanTaskEvents.h>

#include <string>

namespace Qyr::Tem::Kelvo::Base {

class ScanTaskComEventHandler
    : public ComEventHandler<Rask4::Com::RaskAcquisitionScanLib::IScanTaskEvents, void(), void(LONG), void(LONG),
                             void(std::int32_t, const std::string&)> {
public:
    HRESULT TaskStateChanged(Rask4::Com::RaskAcquisitionCoreLib::enTaskState state) override;
    HRESULT Notified() override;
    HRESULT ScanStateChanged(LONG state) override;
    HRESULT TaskFailed(HRESULT hr, BSTR description) override;
};

} // namespace Qyr::Tem::Kelvo::Base
