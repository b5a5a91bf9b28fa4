#pragma once
// Loads an alignment file of the repository back into the microscope (column optics, electron
// source, in-column energy filter). It stores what the instrument has before changing anything
// and writes that back when loading fails or is aborted: every alignment of the chain is rolled
// back even when one rollback fails, and the first rollback failure then leaves. Not pausable;
// the body holds one instrument client from the access factory for its whole run.

#include "Qyr/Prismo/Tasks/Basic/IAlignmentsRepository.h"
#include "Qyr/Prismo/Tasks/Basic/ILoadAlignmentTask.h"
#include "Qyr/Prismo/Tasks/Task.h"

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Prismo::Tasks::Basic {

class LoadAlignmentTask : public Qyr::Prismo::Tasks::Unmanaged::Task<Unmanaged::ILoadAlignmentTask> {
public:
    explicit LoadAlignmentTask(std::shared_ptr<IAlignmentsRepository> repository,
                               const std::wstring& name = L"LoadAlignmentTask");
    ~LoadAlignmentTask() override;

    bool IsPausable() override { return false; }
    void SetAlignmentName(const std::wstring& name) override;
    std::vector<std::wstring> GetAvailableAlignments() override;
    std::wstring GetLastAlignmentName() override;

protected:
    void OnExecute() override;

private:
    std::shared_ptr<IAlignmentsRepository> m_repository;
    std::wstring m_alignmentName;
};

} // namespace Qyr::Prismo::Tasks::Basic
