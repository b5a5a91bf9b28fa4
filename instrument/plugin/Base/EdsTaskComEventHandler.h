#pragma once
// The EDS task's COM event sink: the server's IEdxTaskEvents, which adds nothing to the generic
// task notifications, answered by the handlers the task sinks share. The task installs the state
// and the failure callbacks; the argument-free notification keeps none.

#include "Base/TaskComEventHandler.h"

#include <RaskAcquisitionEdxLib/IEdxTaskEvents.h>

namespace Qyr::Tem::Kelvo::Base {

class EdsTaskComEventHandler
    : public TaskComEventHandler<EdsTaskComEventHandler, Rask4::Com::RaskAcquisitionEdxLib::IEdxTaskEvents> {
public:
    static constexpr const wchar_t* LogName = L"Qyr::Tem::Kelvo::Base::EdsTaskComEventHandler";
};

} // namespace Qyr::Tem::Kelvo::Base
