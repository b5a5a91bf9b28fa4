#pragma once
// The STEM detectors as the plug-in's object model offers them: the detector with its gain,
// offset, ranges and geometry, its contexts (and the scanning detector contexts they extend), the
// segmented detector, the generic segment and segment context, and the collections of the
// detector root. Operations are in their slot order.

#include "Kelvo/Cameras.h"

#include <ImagingTypes/ImagingTypes.h>
#include <Keelson/KeelsonExport.h>
#include <atlbase.h>
#include <unknwn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

// Equal to the server's bit depths.
enum class StemDetectorBitDepth : std::int32_t { BitDepth_8 = 8, BitDepth_16 = 16 };
// "BitDepth_8", "BitDepth_16", "?" for any other value.
std::string ValueToString(StemDetectorBitDepth value);

// A detector context that a scan task takes.
class KELVO_SHARED_TYPE IScanningDetectorContext : public IDetectorContext {};

// What every scanning detector context (plain, STEM, EDS) offers the tasks beside its public
// interface: the server context it wraps.
class KELVO_SHARED_TYPE IScanningDetectorContextInternal {
public:
    virtual ~IScanningDetectorContextInternal() = default;
    virtual ATL::CComPtr<IUnknown> GetScanningContext() = 0;
};

class KELVO_SHARED_TYPE IStemDetectorContext : public IScanningDetectorContext {
public:
    virtual StemDetectorBitDepth GetBitDepth() = 0;
    virtual void SetBitDepth(StemDetectorBitDepth bitDepth) = 0;
};

class KELVO_SHARED_TYPE IStemDetectorGeometry {
public:
    virtual ~IStemDetectorGeometry() = default;
    virtual double GetHoleRadius() = 0;
    virtual Imaging::range<double> GetRadiusRange() = 0;
    virtual double GetDistanceToCrossOver() = 0;
};

class KELVO_SHARED_TYPE IStemDetector : public IDetector {
public:
    virtual std::shared_ptr<IStemDetectorContext> CreateContext() = 0;
    virtual double GetGain() = 0;
    virtual void SetGain(double gain) = 0;
    virtual Imaging::range<double> GetGainRange() = 0;
    virtual double GetOffset() = 0;
    virtual void SetOffset(double offset) = 0;
    virtual Imaging::range<double> GetOffsetRange() = 0;
    virtual Imaging::range<double> GetCollectionAngleRange() = 0;
    virtual std::shared_ptr<IStemDetectorGeometry> GetGeometry() = 0;
    virtual Subscription SubscribeGainChanged(std::function<void(double)> callback) = 0;
    virtual Subscription SubscribeOffsetChanged(std::function<void(double)> callback) = 0;
};

// One detector segment: its name.
class KELVO_SHARED_TYPE ISegment {
public:
    virtual ~ISegment() = default;
    virtual std::wstring Name() = 0;
};

// A segment's settings within a detector context: which segment it is.
class KELVO_SHARED_TYPE ISegmentContext {
public:
    virtual ~ISegmentContext() = default;
    virtual ISegment& Segment() = 0;
};

// A STEM detector's segment: the generic segment's operations only.
class KELVO_SHARED_TYPE IStemDetectorSegment : public virtual ISegment {};

// A STEM segment's settings within a context: whether it takes part, and the sign of its signal.
class KELVO_SHARED_TYPE IStemDetectorSegmentContext : public virtual ISegmentContext {
public:
    virtual bool IsEnabled() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool IsPositivePolarity() = 0;
    virtual void SetPositivePolarity(bool positive) = 0;
};

class IStemDetectorSegmentCollection : public Container<IStemDetectorSegmentCollection, IStemDetectorSegment> {};
class IStemDetectorSegmentContextCollection
    : public Container<IStemDetectorSegmentContextCollection, IStemDetectorSegmentContext> {};

// A context of a segmented STEM detector: a STEM context with per-segment settings.
class KELVO_SHARED_TYPE IMultiSegmentStemDetectorContext : public virtual IStemDetectorContext {
public:
    virtual IStemDetectorSegmentContextCollection& SegmentContexts() = 0;
};

// A segmented STEM detector: a STEM detector whose server object offers the segmented interface.
class KELVO_SHARED_TYPE IMultiSegmentStemDetector : public virtual IStemDetector {
public:
    virtual std::shared_ptr<IMultiSegmentStemDetectorContext> CreateMultiSegmentContext() = 0;
    virtual IStemDetectorSegmentCollection& Segments() = 0;
};

class IStemDetectorCollection : public Container<IStemDetectorCollection, IStemDetector> {
public:
    virtual IStemDetector& GetStemDetector(const std::wstring& stemDetectorName) const = 0;
    virtual IMultiSegmentStemDetector& GetMultiSegmentStemDetector(const std::wstring& stemDetectorName) const = 0;
};

class IMultiSegmentStemDetectorCollection
    : public Container<IMultiSegmentStemDetectorCollection, IMultiSegmentStemDetector> {
public:
    virtual IMultiSegmentStemDetector& GetMultiSegmentStemDetector(const std::wstring& stemDetectorName) const = 0;
};

} // namespace Qyr::Tem::Kelvo

// The EDS detector builds on the scanning context and the segment bases above.
#include "Kelvo/Eds.h"
