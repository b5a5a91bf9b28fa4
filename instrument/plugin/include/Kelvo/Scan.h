#pragma once
// The STEM scan as the plug-in's object model offers it: the scan engine, its tasks, the end
// position of a scan and the tasks' scanning detector context collection. Operations are in their
// slot order.

#include "Kelvo/Cameras.h"
#include "Kelvo/ScanPattern.h"
#include "Kelvo/StemDetectors.h"

#include <ImagingTypes/ImagingTypes.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

// The server's scan states, same numbers: no scan runs; frames are being scanned; the scan holds
// at the next frame start until Continue; the scan finishes its current frame and ends.
enum class ScanState : std::int32_t { Stopped = 0, Scanning = 1, WaitingForContinue = 2, Finishing = 3 };

// Where a scan ends: the pattern repeat cycle, the sub-pattern index and its repeat cycle.
struct ScanPositionParameters {
    std::int32_t patternRepeatCycle = 0;
    std::int32_t subPatternIndex = 0;
    std::uint32_t subPatternRepeatCycle = 0;
};

class KELVO_SHARED_TYPE IScanPosition {
public:
    virtual ~IScanPosition() = default;
    virtual std::uint32_t GetPatternRepeatCycle() = 0;
    virtual void SetPatternRepeatCycle(std::uint32_t count) = 0;
    virtual std::int32_t GetSubPatternIndex() = 0;
    virtual void SetSubPatternIndex(std::int32_t index) = 0;
    virtual std::uint32_t GetSubPatternRepeatCycle() = 0;
    virtual void SetSubPatternRepeatCycle(std::uint32_t count) = 0;
};

// The detector contexts a scan task acquires; the client fills it.
class IScanningDetectorContextCollection : public DynamicContainer<IScanningDetectorContextCollection, IScanningDetectorContext> {};

class KELVO_SHARED_TYPE IScanTask : public ITask {
public:
    virtual ScanState GetScanState() = 0;
    virtual void SetScanPattern(const ScanPattern& pattern) = 0;
    virtual ScanPattern GetScanPattern() = 0;
    virtual void SetEndPosition(const ScanPositionParameters& position) = 0;
    virtual IScanningDetectorContextCollection& GetScanningDetectorContexts() = 0;
    virtual Imaging::transform GetScanTransformation() = 0;
    virtual void SetScanTransformation(const Imaging::transform& transfrom) = 0;
    virtual void Synchronize() = 0;
    virtual void Continue() = 0;
    virtual double GetLoopTime() = 0;
    virtual Subscription SubscribeScanStateChanged(std::function<void(ScanState)> callback) = 0;
};

// The STEM scan engine.
class KELVO_SHARED_TYPE IScan {
public:
    virtual ~IScan() = default;
    virtual bool IsAvailable() = 0;
    virtual IAlignedRasterSizesCollection& GetAlignedRasterSizes() = 0;
    virtual Imaging::range<double> GetDwellTimeRange() = 0;
    virtual void SetIdleScanPattern(const ScanPattern& pattern) = 0;
    virtual ScanPattern GetIdleScanPattern() = 0;
    virtual std::shared_ptr<Imaging::transform> GetScanRange() = 0;
    virtual std::shared_ptr<IScanTask> CreateTask() = 0;
    virtual Subscription SubscribeScanPatternChanged(std::function<void(const ScanPattern&)> callback) = 0;
};

} // namespace Qyr::Tem::Kelvo
