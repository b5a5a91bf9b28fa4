#pragma once
// The save-alignment task's interface: the host sets the alignment name, then executes.

#include "Qyr/Prismo/Tasks/ITask.h"

#include <string>

namespace Qyr::Prismo::Tasks::Basic::Unmanaged {

class ISaveAlignmentTask : public Qyr::Prismo::Tasks::Unmanaged::ITask {
public:
    virtual void SetAlignmentName(const std::wstring& name) = 0;
};

} // namespace Qyr::Prismo::Tasks::Basic::Unmanaged
