#pragma once
// The task notifications that the camera task's and the EDS task's sinks share (the server's
// generic ITaskEvents): state changed calls the state callback with the server's value, task
// failed the failure callback with the code and the description as narrow text, and the
// argument-free notification the third callback. An empty callback makes its notification do
// nothing; nothing a callback raises leaves into the server's call, and every notification answers
// S_OK (ComEventHandler::Deliver).

#include "Core/ComEventSink.h"

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Qyr::Tem::Kelvo::Base {

namespace TaskComEventHandlerDetail {
// The description up to its first NUL, each UTF-16 unit narrowed to its low byte.
std::string NarrowDescription(BSTR description);
} // namespace TaskComEventHandlerDetail

// `Events` is the task's event interface (it extends ITaskEvents); `Derived` names the sink in
// its log lines through its static `LogName` ("Qyr::Tem::Kelvo::Base::...ComEventHandler").
template <typename Derived, typename Events>
class TaskComEventHandler
    : public ComEventHandler<Events, void(Rask4::Com::RaskAcquisitionCoreLib::enTaskState), void(std::int32_t, const std::string&), void()> {
public:
    // The callbacks in member order: state, failure, the third one.
    enum Event : std::size_t { StateChangedEvent = 0, TaskFailedEvent = 1, NotifiedEvent = 2 };

    HRESULT StateChanged(Rask4::Com::RaskAcquisitionCoreLib::enTaskState state) override
    {
        return this->template Deliver<StateChangedEvent>(Name(L"::StateChanged").c_str(), state);
    }
    HRESULT Notified() override { return this->template Deliver<NotifiedEvent>(Name(L"::Notified").c_str()); }
    HRESULT TaskFailed(HRESULT hr, BSTR description) override
    {
        return this->template Deliver<TaskFailedEvent>(Name(L"::TaskFailed").c_str(), static_cast<std::int32_t>(hr),
                                                       TaskComEventHandlerDetail::NarrowDescription(description));
    }

private:
    static std::wstring Name(const wchar_t* event) { return std::wstring(Derived::LogName) + event; }
};

} // namespace Qyr::Tem::Kelvo::Base
