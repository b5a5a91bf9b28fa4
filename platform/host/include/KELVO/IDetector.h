#pragma once
// The instrument's detector objects as the data model sees them (the host implements them; the
// simulated ones of platform_host_simulation serve tests and the example host). IAcquisition's
// GetDetector hands out an IDetector; the STEM groups take its IStemDetector.
//
// IStemDetector carries the normalized gain and offset of a STEM detector: the values the
// display's gain-offset control reads, requests and follows. A refused request throws
// KelvoException.

#include <fastsignals/signal.h>

#include <string>

namespace Qyr::Oskel::KELVO {

class IDetector
{
public:
    virtual ~IDetector() = default;
    // The detector's name as the instrument knows it.
    virtual std::string GetName() const = 0;

protected:
    IDetector() = default;
    IDetector(const IDetector&) = default;
    IDetector& operator=(const IDetector&) = default;
};

class IStemDetector : public IDetector
{
public:
    virtual void SetNormalizedGain(double gain) = 0;
    virtual void SetNormalizedOffset(double offset) = 0;
    virtual double GetNormalizedGain() const = 0;
    virtual double GetNormalizedOffset() const = 0;
    // The slot runs with the new value whenever the detector's value changes.
    virtual fastsignals::connection ConnectNormalizedGainChanged(fastsignals::function<void(double)> slot) = 0;
    virtual fastsignals::connection ConnectNormalizedOffsetChanged(fastsignals::function<void(double)> slot) = 0;
};

} // namespace Qyr::Oskel::KELVO
