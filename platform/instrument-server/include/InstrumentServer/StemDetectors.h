#pragma once
// The simulated microscope's STEM detectors: the detector root's STEM list (member 4), each
// detector with the generic and the STEM detector interface, the segmented ones also with the
// segmented-detector interface, and their events. Test controls below; Reset restores the default
// list: "BF" (bright field) and "HAADF" (annular dark field) plain, "DF4" (annular dark field)
// segmented.

#include <objbase.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Qyr::InstrumentServer {

// What a detector collects: the unscattered beam inside its disc (bright field), or the electrons
// scattered outside the disc onto its annulus (dark field). The name does not decide it.
enum class StemDetectorKind {
    DarkField,
    BrightField,
};

// One entry of the STEM list. A null entry is handed out as a null detector.
struct StemDetectorSetup {
    std::wstring name;
    bool segmented = false;
    bool null = false;
    StemDetectorKind kind = StemDetectorKind::DarkField;
};

// Replaces the list (names, order, duplicates, null entries); detectors handed out before keep
// reading the entry at their index.
void SetStemDetectors(const std::vector<StemDetectorSetup>& detectors);

// Fires STEM event `position` (1 to 6, in the event interface's order) of the detector at `index`
// with `value` (booleans: non-zero is true; insertion state: the raw number; event 6: the number
// as the pointer-sized value), on the server's event thread.
void FireStemDetectorEvent(std::size_t index, int position, double value);

// New segment and segment-context objects (kinds "DetectorSegment" and "DetectorSegmentContext"),
// as the segmented detectors' contexts hand them out: the segment's name (a null name with
// `nullName`), and a context whose segment is a new segment of that name on every call.
HRESULT NewDetectorSegment(const std::wstring& name, bool nullName, IUnknown** out);
HRESULT NewDetectorSegmentContext(const std::wstring& name, IUnknown** out);

// Every STEM context reports this raw bit depth (out-of-range values included, 32 for one) instead
// of its own; 0 restores its own. Until Reset.
void ReportStemContextBitDepth(std::int32_t bitDepth);

// The time an insertion or a retraction takes on the server's clock (default 200 ms).
void SetStemDetectorMovingTime(double seconds);

} // namespace Qyr::InstrumentServer
