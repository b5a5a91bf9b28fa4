#pragma once
// Test controls of the simulated scan engine and its tasks (see the README's "Scan" section).

#include <objbase.h>

#include <cstdint>
#include <string>

namespace Qyr::InstrumentServer {

// Fires scan-engine event `position` (1: the 16-bit value; 2: a null pattern) from the event thread.
void FireScanEvent(int position, std::int16_t value);
// Scans started from now fail after `frames` frames with the code and description; the failure
// event follows the task's return to idle. Until Reset.
void FailScanAfterFrames(std::int32_t frames, HRESULT code, const std::wstring& description);
// Every scanned frame's delivery to a context's output fails with `code` (S_OK: delivered again):
// the scan ends with the task's failure event ("The scan frame could not be delivered."). Until Reset.
void FailScanDelivery(HRESULT code);
// Every task's detector-context collection reports this count (a negative one included).
void ReportScanContextCount(std::int32_t count);
// Every task refuses its end position (E_INVALIDARG with error information).
void RefuseScanEndPosition();
// Every task reports these raw states (-1: its true state), out-of-range values included.
void ReportScanTaskStates(std::int32_t taskState, std::int32_t scanState);

} // namespace Qyr::InstrumentServer
