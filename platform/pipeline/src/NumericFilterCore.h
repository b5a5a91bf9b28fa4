#pragma once
// What the numerical filters share: a one-input core that hands complete frames to Compute and
// keeps an exception from leaving the filter's thread, the enabled switch, emitting computed
// images as new frames, and the two-input core that pairs the frames of its input pins.

#include "NumericKernels.h"
#include "PipelineRuntime.h"
#include "strainex/NumericFilters.h"
#include "strainex/Strainex.h"

#include <map>
#include <string>
#include <type_traits>
#include <optional>

namespace PipelineStandIn::detail::numeric {

// The image of a packet (null for a pattern frame or none).
ATL::CComPtr<Pixelbank::IRawImage2> ImageOf(const Packet& packet);
// What an image's pixels are, for a reason a user reads ("no image" for none).
std::wstring PixelsOfImage(Pixelbank::IRawImage2* image);
ATL::CComPtr<MetadataLib::IMetadata> MetadataOfPacket(const Packet& packet);
// A whole new frame with this image made from the received one (same number, time stamp and
// metadata unless another metadata object is given).
Packet PacketWith(const Packet& from, Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata = nullptr);

// A whole new pattern frame holding the buffer (of `count` samples), numbered, stamped and with
// the metadata of the received frame (unless another metadata object is given).
Packet PatternPacketWith(const Packet& from, IUnknown* buffer, LONG count, MetadataLib::IMetadata* metadata = nullptr);

HRESULT PutBool(VARIANT_BOOL* out, bool value);

// Starts the worker with `arrive` (an exception drops the frame) and makes `count` input pins
// whose frames enter the worker's queue tagged with their pin's index; `onLink` says what a pin
// linked to an end that has passed frames on receives, and `settings` whose settings the pins
// follow (PipelinePins::InitInputs).
HRESULT StartQueuedInputs(PipelinePins& pins, FrameWorker& worker, LONG count, std::function<void(const Packet&)> arrive,
                          OnLink onLink = OnLink::NextFrame, const FilterSettings* settings = nullptr);

// One input, one output; complete frames only.
class NumericFilterCore : public FilterCore {
protected:
    void Process(const Packet& packet) final;
    // Runs on the filter's thread for every complete frame; whatever it throws drops the frame.
    virtual void Compute(const Packet& packet) = 0;
    void EmitReal(const Packet& from, const RealImage& image, MetadataLib::IMetadata* metadata = nullptr);
    void EmitComplex(const Packet& from, const ComplexImage& image, MetadataLib::IMetadata* metadata = nullptr);

    Setting<bool> m_enabled{*this, true};
};

// Two input pins whose frames are paired: by frame number when both inputs carry that number,
// otherwise the newest of the other input (see the README for the rule). An operand can be
// replaced by a scalar. Both pins follow the filter's settings.
class PairingCore : public FilterSettings, protected RefusingCore {
public:
    PairingCore();
    virtual ~PairingCore();

    HRESULT PairingConstruct();
    void PairingRelease();
    HRESULT GetInputs(Flumen::IPipelinePins** pins);
    HRESULT GetOutputEnd(Flumen::IPipelineSource** output);
    HRESULT FlushPairing();

protected:
    // Runs on the filter's thread with the two frames (either may be null when a scalar stands
    // in) ; the result's number is that of `current`.
    virtual void ComputePair(const Packet& current, const Packet* first, const Packet* second) = 0;
    // The operand a scalar replaces (0 or 1), or -1.
    virtual LONG ScalarOperand() { return -1; }
    // True when the frame was dealt with without pairing (a disabled filter passing input 0).
    virtual bool Bypass(LONG /*pin*/, const Packet& /*packet*/) { return false; }
    // Frames the filter cannot combine (their pixel types, their sizes) give nothing and are
    // refused (Refuse).
    void Emit(const Packet& packet)
    {
        Passed();
        m_outputEnd->Deliver(packet);
    }

private:
    void Arrive(LONG pin, const Packet& packet);
    // ComputePair with the result's origin and still flag made of both frames.
    void Combine(const Packet& current, const Packet* first, const Packet* second);
    // The newest frame of an input when it is that input's still end's last frame; else null.
    const Packet* HeldStillFrame(LONG pin);
    // On the filter's thread after a change of the settings: both inputs' still frames paired
    // again (nothing when either input is live).
    void PairAgain();
    // On the filter's thread: the output is still while both inputs are (a scalar stands in).
    void FollowInputState();

    struct Side {
        std::deque<Packet> waiting;                // frames not paired yet, oldest first
        std::optional<Packet> newest;
        uint64_t arrivals = 0;                     // frames received on this side
        uint64_t otherArrivalsAtLast = 0;          // the other side's arrivals when this side's last frame came
        bool lastPaired = false;                   // this side's last frame was paired at once
    };

    ATL::CComPtr<Qyr::CComObjectEx<PipelinePins>> m_pins;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_outputEnd;
    FrameWorker m_worker;
    Side m_sides[2];
};

// Whether the one-input numerical filter of interface Itf takes its source's current frame when
// linked after it (FilterCore::TakesCurrentFrameOnLink): every one computes each frame alone but
// the frame integration, whose sum must hold each frame once and only frames sent while it
// integrates (relinked, it would add the last frame again).
template <typename Itf>
inline constexpr bool kTakesCurrentFrameOnLink = true;
template <>
inline constexpr bool kTakesCurrentFrameOnLink<Strainex::IFrameIntegrationFilter> = false;

// The one-input numerical filter of interface Itf: pins at 7 and 8; a frame it cannot take is
// refused with its reason on its refusal events (Refuse).
template <typename Itf>
class NumericFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                      public ATL::IDispatchImpl<Itf, &__uuidof(Itf), &Strainex::LIBID_Strainex, 1, 0>,
                      public RefusalEvents,
                      public NumericFilterCore {
public:
    QYR_PIPELINE_FILTER_LIFETIME()

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT Flush() override { return FlushFilter(); }

protected:
    bool TakesCurrentFrameOnLink() const override { return kTakesCurrentFrameOnLink<Itf>; }
    void TellRefusal(LONG frameNumber, const std::wstring& reason) override { FireRefusal(frameNumber, reason); }
};

// The IConnectionPointContainer of a filter class that is one, else none (a COM map entry).
template <typename Class>
void* ConnectionPointsOf(void* object)
{
    if constexpr (std::is_base_of_v<IConnectionPointContainer, Class>)
        return static_cast<IConnectionPointContainer*>(static_cast<Class*>(object));
    else
        return nullptr;
}

// The COM map of a numerical filter: its interface, IDispatch, and IConnectionPointContainer
// when the class is one (for its refusal events).
#define QYR_NUMERIC_FILTER_MAP(Class, Itf)                                                                 \
    BEGIN_COM_MAP(Class)                                                                                   \
        COM_INTERFACE_ENTRY(Itf)                                                                           \
        COM_INTERFACE_ENTRY(IDispatch)                                                                     \
        {&__uuidof(IConnectionPointContainer), &ConnectionPointsOf<_ComMapClass>},                         \
    END_COM_MAP()

} // namespace PipelineStandIn::detail::numeric
