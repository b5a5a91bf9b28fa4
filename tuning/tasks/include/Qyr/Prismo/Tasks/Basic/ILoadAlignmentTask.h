#pragma once
// The load-alignment task's interface.

#include "Qyr/Prismo/Tasks/ITask.h"

#include <string>
#include <vector>

namespace Qyr::Prismo::Tasks::Basic::Unmanaged {

class ILoadAlignmentTask : public Qyr::Prismo::Tasks::Unmanaged::ITask {
public:
    virtual void SetAlignmentName(const std::wstring& name) = 0;
    // The repository's stored alignments and last alignment name, passed on unchanged.
    virtual std::vector<std::wstring> GetAvailableAlignments() = 0;
    virtual std::wstring GetLastAlignmentName() = 0;
};

} // namespace Qyr::Prismo::Tasks::Basic::Unmanaged
