// The shared parts of the numerical filters.
#include "NumericFilterCore.h"

#include "pixelbank/PixelTypes.h"

#include <algorithm>
#include <cmath>

namespace PipelineStandIn::detail::numeric {

ATL::CComPtr<Pixelbank::IRawImage2> ImageOf(const Packet& packet)
{
    std::lock_guard lock(packet.core().mutex);
    return packet.core().pattern ? nullptr : packet.core().image;
}

ATL::CComPtr<MetadataLib::IMetadata> MetadataOfPacket(const Packet& packet)
{
    std::lock_guard lock(packet.core().mutex);
    return packet.core().metadata;
}

std::wstring PixelsOfImage(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, nullptr)))
        return L"no image";
    return PixelbankStandIn::PixelTypes::DescribePixels(layout.encoding, layout.bitsPerPixel);
}

Packet PacketWith(const Packet& from, Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata)
{
    return DerivedPacket(from, image, metadata);
}

Packet PatternPacketWith(const Packet& from, IUnknown* buffer, LONG count, MetadataLib::IMetadata* metadata)
{
    Packet out;
    out.frame = NewFrame(true);
    FrameCore& core = out.frame->Core();
    {
        std::lock_guard lock(from.core().mutex);
        core.timeStamp = from.core().timeStamp;
        core.metadata = metadata ? ATL::CComPtr<MetadataLib::IMetadata>(metadata) : from.core().metadata;
    }
    core.patternData = buffer;
    core.frameNumber = from.frameNumber;
    core.region = {0, 0, count, 1};
    out.region = core.region;
    out.frameNumber = from.frameNumber;
    out.section = from.section;
    out.partial = false;
    out.origin = from.origin;
    out.still = from.still;
    return out;
}

HRESULT PutBool(VARIANT_BOOL* out, bool value)
{
    return ReadProperty(out, value ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT StartQueuedInputs(PipelinePins& pins, FrameWorker& worker, LONG count, std::function<void(const Packet&)> arrive,
                          OnLink onLink, const FilterSettings* settings)
{
    worker.Start([arrive = std::move(arrive)](const Packet& packet) {
        try {
            arrive(packet);
        } catch (...) {
            // a frame the filter cannot compute is dropped; the filter goes on
        }
    });
    return pins.InitInputs(
        count,
        [&worker](LONG index, const Packet& packet) {
            Packet tagged = packet;
            tagged.pin = index;
            worker.Enqueue(tagged);
        },
        onLink, settings ? settings->SettingsGeneration() : nullptr);
}

// ---- one input ----------------------------------------------------------------------------------

void NumericFilterCore::Process(const Packet& packet)
{
    if (packet.partial)
        return;   // region updates of a frame still being scanned: the complete frame follows
    if (!m_enabled.load()) {
        Emit(packet);
        return;
    }
    try {
        Compute(packet);
    } catch (const std::exception& e) {
        // A frame the filter cannot compute (out of memory, a failing transform) is not passed
        // on, and the filter says why; it goes on with the next one.
        const std::string what = e.what();
        Refuse(packet, L"The frame could not be computed: " + std::wstring(what.begin(), what.end()));
    } catch (...) {
        Refuse(packet, L"The frame could not be computed.");
    }
}

void NumericFilterCore::EmitReal(const Packet& from, const RealImage& image, MetadataLib::IMetadata* metadata)
{
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    if (SUCCEEDED(MakeReal(image, &raw)))
        Emit(PacketWith(from, raw, metadata));
}

void NumericFilterCore::EmitComplex(const Packet& from, const ComplexImage& image, MetadataLib::IMetadata* metadata)
{
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    if (SUCCEEDED(MakeComplex(image, &raw)))
        Emit(PacketWith(from, raw, metadata));
}

// ---- two inputs ---------------------------------------------------------------------------------

PairingCore::PairingCore() = default;
PairingCore::~PairingCore() = default;

HRESULT PairingCore::PairingConstruct()
{
    try {
        m_pins = Qyr::CreateComObjectEx<PipelinePins>();
        m_outputEnd = Qyr::CreateComObjectEx<OutputEnd>();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // A pair is a function of its two frames: pins linked late take their source's current frame.
    // A change of the settings pairs still sources' frames again; the output is still while both
    // inputs are.
    FollowChanges([this] { m_worker.Post([this] { PairAgain(); }); });
    m_pins->SetStateHandler([this](LONG, bool) { m_worker.Post([this] { FollowInputState(); }); });
    return StartQueuedInputs(*m_pins, m_worker, 2, [this](const Packet& packet) { Arrive(packet.pin, packet); },
                             OnLink::CurrentFrame, this);
}

void PairingCore::Combine(const Packet& current, const Packet* first, const Packet* second)
{
    // The result of two frames: the later origin (a new frame on either input gives a new one, the
    // same two frames again the same), still while both are (a scalar operand is).
    Packet combined = current;
    combined.origin = std::max({current.origin, first ? first->origin : 0, second ? second->origin : 0});
    combined.still = (!first || first->still) && (!second || second->still);
    ComputePair(combined, first, second);
}

const Packet* PairingCore::HeldStillFrame(LONG pin)
{
    const std::optional<Packet>& newest = m_sides[pin].newest;
    if (!newest)
        return nullptr;
    const auto input = m_pins->InputAt(pin);
    return input && input->HoldsStillFrame(newest->serial) ? &*newest : nullptr;
}

void PairingCore::PairAgain()
{
    const LONG scalar = ScalarOperand();
    const Packet* first = scalar == 0 ? nullptr : HeldStillFrame(0);
    const Packet* second = scalar == 1 ? nullptr : HeldStillFrame(1);
    if ((scalar != 0 && !first) || (scalar != 1 && !second))
        return;   // an input that is live, or has sent nothing: its next frame brings the change
    if (first && Bypass(0, *first))
        return;
    const Packet& current = !first ? *second : !second ? *first : first->serial > second->serial ? *first : *second;
    Combine(current, first, second);
}

void PairingCore::FollowInputState()
{
    const LONG scalar = ScalarOperand();
    bool still = true;
    for (LONG pin = 0; pin < 2; ++pin) {
        if (pin == scalar)
            continue;
        const auto input = m_pins->InputAt(pin);
        still = still && input && input->LinkedEndIsStill();
    }
    m_outputEnd->SetStill(still);
}

void PairingCore::PairingRelease()
{
    if (m_pins)
        m_pins->Close();
    m_worker.Stop();
}

HRESULT PairingCore::GetInputs(Flumen::IPipelinePins** pins)
{
    return HandOut(static_cast<Flumen::IPipelinePins*>(m_pins.p), pins);
}

HRESULT PairingCore::GetOutputEnd(Flumen::IPipelineSource** output)
{
    return HandOut(static_cast<Flumen::IPipelineSource*>(m_outputEnd.p), output);
}

HRESULT PairingCore::FlushPairing()
{
    m_worker.Flush();
    return S_OK;
}

void PairingCore::Arrive(LONG pin, const Packet& packet)
{
    if (packet.partial || pin < 0 || pin > 1 || Bypass(pin, packet))
        return;
    const LONG scalar = ScalarOperand();
    if (scalar == pin)
        return;   // this operand is replaced by the scalar
    if (scalar == 1 - pin) {
        m_sides[pin].newest = packet;   // paired again with the scalar after a change of settings
        Combine(packet, pin == 0 ? &packet : nullptr, pin == 1 ? &packet : nullptr);
        return;
    }
    Side& me = m_sides[pin];
    Side& other = m_sides[1 - pin];
    me.arrivals += 1;
    auto pair = [&](const Packet& current, const Packet& mine, const Packet& theirs) {
        Combine(current, pin == 0 ? &mine : &theirs, pin == 0 ? &theirs : &mine);
    };
    // The other side's waiting frames: one of this frame's number pairs with it; those this side
    // has passed will not find a partner of their number, and the newest of them pairs with it.
    bool paired = false;
    std::optional<Packet> passedOver;
    while (!other.waiting.empty() && other.waiting.front().frameNumber < packet.frameNumber) {
        passedOver = other.waiting.front();
        other.waiting.pop_front();
    }
    if (!other.waiting.empty() && other.waiting.front().frameNumber == packet.frameNumber) {
        const Packet partner = other.waiting.front();
        other.waiting.pop_front();
        pair(packet, packet, partner);
        paired = true;
    } else if (passedOver) {
        pair(packet, packet, *passedOver);
        paired = true;
    }
    if (!paired && other.newest) {
        const Packet& newest = *other.newest;
        const bool passed = newest.frameNumber > packet.frameNumber;
        const bool otherIdle = me.lastPaired && other.arrivals == me.otherArrivalsAtLast;
        // The other input's newest is its still source's last frame: it sends nothing new (a
        // blur computed again from an opened image, the image itself on the other input).
        const auto otherInput = m_pins->InputAt(1 - pin);
        const bool otherStill = otherInput && otherInput->HoldsStillFrame(newest.serial);
        if (passed || otherIdle || otherStill) {
            pair(packet, packet, newest);
            paired = true;
        }
    }
    if (!paired) {
        me.waiting.push_back(packet);
        if (me.waiting.size() > 8) {
            const Packet oldest = me.waiting.front();
            me.waiting.pop_front();
            if (other.newest)
                pair(oldest, oldest, *other.newest);
        }
    }
    me.lastPaired = paired;
    me.newest = packet;
    me.otherArrivalsAtLast = other.arrivals;
}

} // namespace PipelineStandIn::detail::numeric
