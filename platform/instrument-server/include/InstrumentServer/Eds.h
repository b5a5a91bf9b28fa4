#pragma once
// The simulated microscope's X-ray (EDS) detector: the detector root's X-ray list, the detector in
// up to three interface versions, its contexts, segments, acquisition tasks and stop criteria, its
// shutter and its temperature control, which move over the server's clock (see the README's "EDS
// detector" section). Test controls below; Reset restores the default list (one detector "EDS"
// offering every version), a retracted detector, a closed shutter and a warm detector.

#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Qyr::InstrumentServer {

// The detector's shutter object (kind "EdsShutter", IEdsShutter). All objects share one shutter.
HRESULT NewEdsShutter(IUnknown** out);
// The detector's temperature-control object (kind "EdsTemperatureControl") offering the newer
// interface (IEdsTemperatureControl2), the older one (IEdsTemperatureControl) or both. All
// objects share one temperature.
HRESULT NewEdsTemperatureControl(bool newer, bool older, IUnknown** out);

// The time an opening or a closing takes on the server's clock (default 0.5 s).
void SetEdsShutterMovingTime(double seconds);
// How fast the temperature moves towards its target (default 25 K per second of the server's clock).
void SetEdsCoolingRate(double kelvinPerSecond);
// Whether the shutter is open (its state is 2) and the detector at its operating temperature.
bool IsEdsShutterOpen();
bool IsEdsAtOperatingTemperature();

// Every shutter or temperature control reports this raw state (out-of-range values included, 6
// for one) instead of its own; -1 restores its own. Until Reset.
void ReportEdsShutterState(std::int32_t state);
void ReportEdsTemperatureControlState(std::int32_t state);

// One entry of the X-ray list: a detector offering the EDS interface versions of `versions` (bit 0
// version 1, bit 1 version 2, bit 2 version 3), another kind of detector (`eds` false: the generic
// detector interface only) or a null entry.
struct EdsDetectorSetup {
    std::wstring name = L"EDS";
    bool eds = true;
    int versions = 7;
    bool null = false;
};
// Replaces the list; every EDS entry is the one simulated detector.
void SetEdsDetectors(const std::vector<EdsDetectorSetup>& detectors);

// The input count rate with the column's beam at its set current (default 50,000 per second).
void SetEdsInputCountRate(double perSecond);
// The time an insertion or a retraction takes on the server's clock (default 0.2 s).
void SetEdsDetectorMovingTime(double seconds);

// The form of the detector's lists (bin counts, shaping times, dispersions): null, two
// dimensions, another lower bound or another element type (VT_EMPTY: the list's own).
struct EdsListForm {
    bool null = false;
    int dimensions = 1;
    LONG lowerBound = 0;
    VARTYPE vartype = VT_EMPTY;
};
void SetEdsListForm(const EdsListForm& form);
// The detector reports this raw insertion state (5 for one); -1 restores its own.
void ReportEdsInsertionState(std::int32_t state);
// The collections of `kind` report this count (negative ones too): "XrayDetectors" (the list),
// "EdsDetectorSegments", "EdsDetectorSegmentContexts", "EdsDetectorContexts" (a task's).
void ReportEdsCount(const std::string& kind, std::int32_t count);
// Which criterion interfaces the criterion objects answer: their own, both or neither.
enum class EdsCriterionAnswer { Own, Both, Neither };
void SetEdsCriterionAnswer(EdsCriterionAnswer answer);
// What making a criterion object gives: a failing HRESULT, S_FALSE for success without an object,
// S_OK for an object.
void SetEdsCriterionCreation(HRESULT result);
// Refused starts carry no error information.
void RefuseEdsStartWithoutDescription();
// Acquisitions fail with the code and description: no spectra, and the failure event once the
// task is idle.
void FailEdsAcquisition(HRESULT code, const std::wstring& description);
// Every spectrum's delivery to a context's output fails with `code` (S_OK: delivered again): the
// task goes idle and fires its failure event ("The spectrum could not be delivered."). Until Reset.
void FailEdsDelivery(HRESULT code);
// New tasks' context collections start holding this many contexts.
void PrefillEdsTaskContexts(std::int32_t count);
// A new acquisition task (kind "EdsTask"), as the detector's CreateTask hands it out, and `count`
// state events of such a task fired from the event thread: 1, 0, 1, ... or, when `state` is not
// negative, that raw value each time (E_INVALIDARG for another object).
HRESULT NewEdsTask(IUnknown** out);
HRESULT FireEdsTaskStates(IUnknown* task, int count, std::int32_t state = -1);

} // namespace Qyr::InstrumentServer
