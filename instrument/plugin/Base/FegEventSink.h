#pragma once
// Blocking waits for the events of an outside COM component: the plug-in's dispatch event sink
// (advised while it lives) over the shared sink of ComEvents, and SynchroniousCall, which sends one
// command and waits for its completion event.

#include "Kelvo/KelvoExceptions.h"

#include <ComEvents/DecoupledConnectionPointEventSink.h>
#include <FegRegistersLib/FegRegisters.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace Qyr::Tem::Kelvo {

// The shared dispatch sink, advised at `source` from construction to destruction.
template <typename Owner, typename Library, typename Events, WORD MajorVersion = 1, WORD MinorVersion = 0>
class DecoupledConnectionPointEventSink
    : public Qyr::ComEvents::DecoupledConnectionPointEventSink<Owner, Library, Events, MajorVersion, MinorVersion> {
public:
    using Shared = Qyr::ComEvents::DecoupledConnectionPointEventSink<Owner, Library, Events, MajorVersion, MinorVersion>;
    DecoupledConnectionPointEventSink(Owner& owner, IUnknown* source) : Shared(owner) { this->Advise(source); }
    ~DecoupledConnectionPointEventSink() { this->Unadvise(); }
};

// The function information of event `id` of the event interface, from its registered type library.
// Any failure: std::runtime_error "GetFuncInfoFromId : Function info not found for dispid=<id>. <text>".
template <typename Sink>
Qyr::details::EventFunctionInfo GetFuncInfoFromId(DISPID id)
{
    try {
        ATL::CComPtr<ITypeInfo> info;
        Qyr::ThrowIfFailed(Sink::Impl::LoadTypeInfo(&info));
        return Qyr::details::ReadEventFunctionInfo(info, id);
    } catch (const Qyr::HResultException& e) {
        throw std::runtime_error("GetFuncInfoFromId : Function info not found for dispid=" + std::to_string(id) + ". " + e.what());
    }
}

namespace Base {

// Waits for one event of the FEG register component; one object serves one Call.
class SynchroniousCall {
public:
    explicit SynchroniousCall(IUnknown* component);
    ~SynchroniousCall();
    SynchroniousCall(const SynchroniousCall&) = delete;
    SynchroniousCall& operator=(const SynchroniousCall&) = delete;

    // Registers for `eventId`, runs `action` (which sends the command) and waits up to 130 s of the
    // clock for the event: "No event received from FegRegister COM component" otherwise.
    void Call(DISPID eventId, const std::function<void()>& action);

    // The handlers of the component's events (their arguments are not needed).
    void OnEvent(BSTR subject, LONG result);
    void OnSelectionEvent(LONG flags);
    // A delivery that failed inside the sink: logged under "Tem_Kelvo".
    void OnEventSinkError(const std::string& text);

private:
    void Signal();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_eventReceived = false;
    using Sink = DecoupledConnectionPointEventSink<SynchroniousCall, ::FegRegisters::FegRegistersLibrary, ::FegRegisters::IFegRegEvents, 1, 0>;
    Sink m_sink;   // last: advised once the object exists, unadvised first
};

} // namespace Base
} // namespace Qyr::Tem::Kelvo
