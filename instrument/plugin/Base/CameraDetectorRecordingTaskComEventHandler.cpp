// The recording task's event sink.
#include "Base/CameraDetectorRecordingTaskComEventHandler.h"

#include <Keelson/Logging.h>

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base {

HRESULT CameraDetectorRecordingTaskComEventHandler::RecordingStateChanged(Rask4::Com::RaskAcquisitionCameraLib::enRecordingTaskState state, BSTR text)
{
    try {
        // An absent text is an empty one; the text ends at its first NUL.
        const std::wstring copied = text ? std::wstring(text, std::wcslen(text)) : std::wstring();
        return DeliverReporting<RecordingStateChangedEvent>(
            [](const std::exception& e) {
                Logging::Logger::GetInstance()->WriteError(L"CameraRecordingTask",
                                                           std::string("Recording state notification failed: ") + e.what());
            },
            static_cast<std::int32_t>(state), copied);
    } catch (...) {
        return S_OK;   // not even the copy may fail toward the server
    }
}

} // namespace Qyr::Tem::Kelvo::Base
