#pragma once
// The instrument's detector objects as the desktop side sees them (the host implements them; the
// simulated ones of platform_host_simulation serve tests and the example host). IAcquisition's
// GetDetector hands out an IDetector; STEM displays take its IStemDetector.
//
// The operations are declared in the instrument's slot order; the slot numbers are given beside
// them. Slots the desktop side never calls are reserved and not declared here:
//   IDetector      0 GetDescriptor, 1 GetName, 2-8 reserved (the instrument's insertion, state
//                  and selection operations);
//   IStemDetector  9 SetNormalizedGain, 10 SetNormalizedOffset, 11 GetNormalizedGain,
//                  12 GetNormalizedOffset, 13-22 reserved (ranges, steps, collection angles and
//                  their subscriptions), 23 ConnectNormalizedGainChanged, 24 reserved,
//                  25 ConnectNormalizedOffsetChanged.
// The destructor is declared last, after the slots.
//
// A refused request throws KelvoException with the instrument's message. Change notifications
// may run on any thread (the instrument's own among them); subscribers bring them to their own.

#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::KELVO {

// One object of a detector descriptor. Slot 1 gives its text.
class IDescriptorObject
{
public:
    // 0: reserved (the object's kind as the instrument reports it). 1:
    virtual std::string GetText() const = 0;
    virtual ~IDescriptorObject() = default;
};

// One entry of a detector descriptor: an object and a one-byte kind. Kind 1 is a text (the
// detector's label); other kinds are the instrument's.
struct DescriptorEntry
{
    std::shared_ptr<const IDescriptorObject> object;
    std::uint8_t kind = 0;
};

// What a detector says of itself. Slot 1 lists its entries.
class IDetectorDescriptor
{
public:
    // 0: reserved (the descriptor's version). 1:
    virtual std::vector<DescriptorEntry> GetEntries() const = 0;
    virtual ~IDetectorDescriptor() = default;
};

// The text of the first entry of kind 1; empty when there is none.
inline std::string FirstTextEntry(const IDetectorDescriptor& descriptor, bool* found = nullptr)
{
    for (const auto& entry : descriptor.GetEntries()) {
        if (entry.kind == 1 && entry.object) {
            if (found)
                *found = true;
            return entry.object->GetText();
        }
    }
    if (found)
        *found = false;
    return {};
}

class IDetector
{
public:
    // 0: the detector's descriptor (never null).
    virtual std::shared_ptr<const IDetectorDescriptor> GetDescriptor() const = 0;
    // 1: the detector's name as the instrument knows it.
    virtual std::string GetName() const = 0;

    virtual ~IDetector() = default;

protected:
    IDetector() = default;
    IDetector(const IDetector&) = default;
    IDetector& operator=(const IDetector&) = default;
};

class IStemDetector : public IDetector
{
public:
    // 9, 10: requests; a value the detector does not accept throws KelvoException.
    virtual void SetNormalizedGain(double gain) = 0;
    virtual void SetNormalizedOffset(double offset) = 0;
    // 11, 12.
    virtual double GetNormalizedGain() const = 0;
    virtual double GetNormalizedOffset() const = 0;
    // 23, 25: the slot runs with the new value whenever the detector's value changes.
    virtual fastsignals::connection ConnectNormalizedGainChanged(fastsignals::function<void(double)> slot) = 0;
    virtual fastsignals::connection ConnectNormalizedOffsetChanged(fastsignals::function<void(double)> slot) = 0;
};

} // namespace Qyr::Oskel::KELVO
