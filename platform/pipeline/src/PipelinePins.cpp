// The pin collection of multi-input and multi-output filters.
#include "PipelineRuntime.h"

namespace PipelineStandIn::detail {

// Hands on what one input end receives to the owning collection, together with its pin. It holds
// the pin and not an index, because Remove shifts the indexes of the pins behind; the owner looks
// the index up at delivery.
class PipelinePins::PinReceiver : public Receiver {
public:
    PinReceiver(PipelinePins* owner, const Pin* pin) : m_owner(owner), m_pin(pin) {}
    void Receive(const Packet& packet) override { m_owner->Deliver(m_pin, packet); }
    void ReceiveState(bool still) override { m_owner->DeliverState(m_pin, still); }

private:
    PipelinePins* m_owner;
    const Pin* m_pin;
};

// A pin has either an input with its receiver or an output, as the kind of the collection says.
// The input end knows the receiver by a plain pointer, so a linked end has to be detached before
// its pin is destroyed.
struct PipelinePins::Pin {
    ATL::CComPtr<Qyr::CComObjectEx<InputEnd>> input;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> output;
    std::unique_ptr<PinReceiver> receiver;
};

PipelinePins::PipelinePins() = default;

PipelinePins::~PipelinePins()
{
    Close();
}

HRESULT PipelinePins::InitInputs(LONG count, InputHandler handler, OnLink onLink,
                                 std::shared_ptr<const FilterSettings::Generation> settings)
{
    {
        // Add reads these fields under a lock of its own, so they are stored first. A count of
        // zero or less makes no pins yet and is no error.
        std::lock_guard lock(m_mutex);
        m_inputs = true;
        m_handler = std::move(handler);
        m_takesCurrentFrame = onLink == OnLink::CurrentFrame;
        m_settings = std::move(settings);
    }
    return count > 0 ? Add(count) : S_OK;
}

void PipelinePins::SetStateHandler(std::function<void(LONG index, bool still)> handler)
{
    std::lock_guard lock(m_mutex);
    m_stateHandler = std::move(handler);
}

ATL::CComPtr<Qyr::CComObjectEx<InputEnd>> PipelinePins::InputAt(LONG index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<LONG>(m_pins.size()))
        return nullptr;
    return m_pins[static_cast<size_t>(index)]->input;
}

HRESULT PipelinePins::InitOutputs(LONG count)
{
    {
        std::lock_guard lock(m_mutex);
        m_inputs = false;
    }
    return count > 0 ? Add(count) : S_OK;
}

ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> PipelinePins::OutputAt(LONG index)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<LONG>(m_pins.size()))
        return nullptr;
    return m_pins[static_cast<size_t>(index)]->output;
}

LONG PipelinePins::Count()
{
    std::lock_guard lock(m_mutex);
    return static_cast<LONG>(m_pins.size());
}

void PipelinePins::Close()
{
    // Detaching waits for a delivery in progress, and that delivery needs m_mutex in Deliver. So
    // the pins are copied under the lock and detached without it; otherwise the two threads could
    // wait for each other.
    std::vector<std::shared_ptr<Pin>> pins;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        pins = m_pins;
    }
    for (const auto& pin : pins)
        if (pin->input)
            pin->input->Detach();
}

// The caller must hold m_mutex. Returns -1 for a pin that has been removed; the pointer is
// compared, not followed.
LONG PipelinePins::IndexOf(const Pin* pin)
{
    for (size_t i = 0; i < m_pins.size(); ++i)
        if (m_pins[i].get() == pin)
            return static_cast<LONG>(i);
    return -1;
}

void PipelinePins::Deliver(const Pin* pin, const Packet& packet)
{
    InputHandler handler;
    LONG index;
    {
        std::lock_guard lock(m_mutex);
        index = IndexOf(pin);
        if (index < 0 || m_closed)
            return;   // removed while the packet was on its way
        // The handler is copied so that it runs without the lock and may call back into the
        // collection, for instance Count. The index is that of this moment; a Remove during the
        // call can shift it.
        handler = m_handler;
    }
    if (handler)
        handler(index, packet);
}

void PipelinePins::DeliverState(const Pin* pin, bool still)
{
    std::function<void(LONG, bool)> handler;
    LONG index;
    {
        std::lock_guard lock(m_mutex);
        index = IndexOf(pin);
        if (index < 0 || m_closed)
            return;
        handler = m_stateHandler;
    }
    if (handler)
        handler(index, still);
}

// Kind 0 is a collection of inputs, 1 one of outputs.
HRESULT PipelinePins::get_Kind(LONG* kind)
{
    if (!kind)
        return E_POINTER;
    std::lock_guard lock(m_mutex);
    *kind = m_inputs ? 0 : 1;
    return S_OK;
}

HRESULT PipelinePins::get_Item(LONG index, IDispatch** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<LONG>(m_pins.size()))
        return PipelineError(E_INVALIDARG, L"There is no pin with that index.");
    const Pin& item = *m_pins[static_cast<size_t>(index)];
    if (item.input)
        return HandOut(static_cast<Flumen::IPipelineInput*>(item.input.p), pin);
    return HandOut(static_cast<Flumen::IPipelineSource*>(item.output.p), pin);
}

HRESULT PipelinePins::get_Count(LONG* count)
{
    return ReadProperty(count, Count());
}

HRESULT PipelinePins::Add(LONG count)
{
    bool inputs;
    bool takesCurrentFrame;
    std::shared_ptr<const FilterSettings::Generation> settings;
    {
        std::lock_guard lock(m_mutex);
        // Subtracting from the limit keeps a huge count from overflowing a sum. With 250 pins and
        // a limit of 256, a count of 6 passes and 7 is refused.
        if (count <= 0 || count > kMaxPins - static_cast<LONG>(m_pins.size()))
            return PipelineError(E_INVALIDARG, L"The pin count must be positive and the pins at most 256.");
        inputs = m_inputs;
        takesCurrentFrame = m_takesCurrentFrame;
        settings = m_settings;
    }
    // The pins are made without the lock and gathered here, so that a failure halfway adds none of
    // them.
    std::vector<std::shared_ptr<Pin>> made;
    try {
        for (LONG i = 0; i < count; ++i) {
            auto pin = std::make_shared<Pin>();
            if (inputs) {
                pin->input = Qyr::CreateComObjectEx<InputEnd>();
                pin->receiver = std::make_unique<PinReceiver>(this, pin.get());
                pin->input->SetReceiver(pin->receiver.get());
                pin->input->FollowSettings(settings);
                if (takesCurrentFrame)
                    pin->input->TakeCurrentFrameOnLink();
            } else {
                pin->output = Qyr::CreateComObjectEx<OutputEnd>();
            }
            made.push_back(std::move(pin));
        }
    } catch (...) {
        return PipelineError(E_OUTOFMEMORY, L"Not enough memory for the pins.");
    }
    std::lock_guard lock(m_mutex);
    // Another Add may have put in pins while these were made, so the limit is checked again under
    // the lock that covers the insertion.
    if (static_cast<LONG>(m_pins.size()) + count > kMaxPins)
        return PipelineError(E_INVALIDARG, L"The pin count must be positive and the pins at most 256.");
    m_pins.insert(m_pins.end(), made.begin(), made.end());
    return S_OK;
}

HRESULT PipelinePins::Remove(LONG index)
{
    std::shared_ptr<Pin> removed;
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= static_cast<LONG>(m_pins.size()))
            return PipelineError(E_INVALIDARG, L"There is no pin with that index.");
        // With the pin out of the list, IndexOf returns -1 for packets still on their way, while
        // this reference keeps the receiver alive until the end is detached. Removing pin 1 of
        // four turns pins 2 and 3 into 1 and 2.
        removed = m_pins[static_cast<size_t>(index)];
        m_pins.erase(m_pins.begin() + index);
    }
    // Outside the lock: unlinking waits for a delivery in progress, which may look up its index.
    if (removed->input)
        removed->input->Detach();
    return S_OK;
}

} // namespace PipelineStandIn::detail
