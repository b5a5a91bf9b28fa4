#pragma once
// The X-ray (EDS) detector as the plug-in's object model offers it: the detector with its
// spectroscopy values, its acquisition task, its contexts and their collection, its segments and
// segment contexts, its shutter and its temperature control, and the detector root's collection.
// Operations are in their slot order.

#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/StemDetectors.h"

#include <Keelson/KeelsonExport.h>
#include <atlbase.h>
#include <unknwn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {

// The detector's shutter. Open and Close return when the server has taken the order; the shutter
// then moves (GetState tells where it is).
class KELVO_SHARED_TYPE IEdsShutter {
public:
    virtual ~IEdsShutter() = default;
    virtual EdsShutterState GetState() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
};

// The detector's cooling. GotoOperationalTemperature and StartDefrosting return at once; the
// temperature then moves (GetState and GetHighestSegmentTemperature follow it).
class KELVO_SHARED_TYPE IEdsTemperatureControl {
public:
    virtual ~IEdsTemperatureControl() = default;
    virtual EdsTemperatureControlState GetState() = 0;
    virtual double GetHighestSegmentTemperature() = 0;
    virtual void GotoOperationalTemperature() = 0;
    virtual void StartDefrosting() = 0;
};

// One segment of an X-ray detector: beside its name, whether it is available, its identifier, its
// temperature, its count rates and its dead-time fraction, as the server reports them.
class KELVO_SHARED_TYPE IEdsDetectorSegment : public virtual ISegment {
public:
    virtual bool IsAvailable() = 0;
    virtual std::int32_t GetSegmentId() = 0;
    virtual double GetTemperature() = 0;
    virtual std::int32_t GetInputCountRate() = 0;
    virtual std::int32_t GetOutputCountRate() = 0;
    virtual double GetDeadTimeFraction() = 0;
};

// One segment's setting within a context: whether it takes part in the acquisition.
class KELVO_SHARED_TYPE IEdsDetectorSegmentContext : public virtual ISegmentContext {
public:
    virtual bool IsEnabled() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
};

class IEdsDetectorSegmentCollection : public Container<IEdsDetectorSegmentCollection, IEdsDetectorSegment> {};
class IEdsDetectorSegmentContextCollection : public Container<IEdsDetectorSegmentContextCollection, IEdsDetectorSegmentContext> {};

// The settings of one X-ray detector in an acquisition: bin count, dispersion and shaping time
// (values the detector lists), the read-only offset and, on newer servers, the segments' settings.
class KELVO_SHARED_TYPE IEdsDetectorContext : public IScanningDetectorContext {
public:
    virtual std::int32_t GetBinCount() = 0;
    virtual void SetBinCount(std::int32_t binCount) = 0;
    virtual double GetDispersion() = 0;
    virtual void SetDispersion(double dispersion) = 0;
    virtual double GetShapingTime() = 0;
    virtual void SetShapingTime(double shapingTime) = 0;
    virtual double GetOffset() = 0;
    virtual bool IsSegmentContextSupported() = 0;
    virtual IEdsDetectorSegmentContextCollection& GetSegmentContexts() = 0;
};

// What the plug-in's EDS contexts offer the tasks beside their public interface: the server
// context they wrap.
class KELVO_SHARED_TYPE IEdsDetectorContextInternal : public IScanningDetectorContextInternal {
public:
    virtual ATL::CComPtr<IUnknown> GetEdsContext() = 0;
};

// The contexts an EDS acquisition takes; the client fills it.
class IEdsDetectorContextCollection : public DynamicContainer<IEdsDetectorContextCollection, IEdsDetectorContext> {};

// An X-ray acquisition: its contexts and what ends it.
class KELVO_SHARED_TYPE IEdsTask : public ITask {
public:
    virtual IEdsDetectorContextCollection& GetEdsDetectorContexts() = 0;
    virtual void SetStopCriterion(const StopCriterionParameters& criterion) = 0;
    virtual StopCriterionParameters GetStopCriterion() = 0;
};

// An X-ray detector. Its insertion-state signal is never raised: the server reports no insertion
// changes of an X-ray detector, so SubscribeInsertionStateChanged hands out a subscription that
// stays silent. The shutter, the temperature control and the segments are optional: their
// queries answer false instead of raising, and the getters raise "Not Supported" then.
class KELVO_SHARED_TYPE IEdsDetector : public IDetector {
public:
    virtual std::vector<std::int32_t> GetBinCounts() = 0;
    virtual std::vector<double> GetShapingTimes() = 0;
    virtual std::vector<double> GetDispersions() = 0;
    virtual double GetDeadTimeFraction() = 0;
    virtual std::int32_t GetInputCountRate() = 0;
    virtual std::int32_t GetOutputCountRate() = 0;
    virtual double GetShapingTime() = 0;
    virtual std::shared_ptr<IEdsTask> CreateTask() = 0;
    virtual bool IsContextSupported() = 0;
    virtual std::shared_ptr<IEdsDetectorContext> CreateContext() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsShutterControlSupported() = 0;
    virtual std::shared_ptr<IEdsShutter> GetShutterControl() = 0;
    virtual bool IsTemperatureControlSupported() = 0;
    virtual std::shared_ptr<IEdsTemperatureControl> GetTemperatureControl() = 0;
    virtual bool IsDetectorSegmentSupported() = 0;
    virtual IEdsDetectorSegmentCollection& GetSegments() = 0;
};

// The EDS detectors of the detector root: at most one, the first server entry that is one.
class IEdsDetectorCollection : public Container<IEdsDetectorCollection, IEdsDetector> {};

} // namespace Qyr::Tem::Kelvo
