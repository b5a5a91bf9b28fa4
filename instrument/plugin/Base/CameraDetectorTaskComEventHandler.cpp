// The camera task's event sink.
#include "Base/CameraDetectorTaskComEventHandler.h"

#include "Base/SharedTypes.h"

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base {

HRESULT CameraDetectorTaskComEventHandler::StateChanged(Rask4::Com::RaskAcquisitionCoreLib::enTaskState state)
{
    return Deliver<StateChangedEvent>(L"Qyr::Tem::Kelvo::Base::CameraDetectorTaskComEventHandler::StateChanged", state);
}

HRESULT CameraDetectorTaskComEventHandler::Notified()
{
    return Deliver<NotifiedEvent>(L"Qyr::Tem::Kelvo::Base::CameraDetectorTaskComEventHandler::Notified");
}

HRESULT CameraDetectorTaskComEventHandler::TaskFailed(HRESULT hr, BSTR description)
{
    // The description up to its first NUL, each unit narrowed on its own.
    const std::wstring text = description ? std::wstring(description, std::wcslen(description)) : std::wstring();
    return Deliver<TaskFailedEvent>(L"Qyr::Tem::Kelvo::Base::CameraDetectorTaskComEventHandler::TaskFailed",
                                    static_cast<std::int32_t>(hr), ToNarrowString(text));
}

} // namespace Qyr::Tem::Kelvo::Base
