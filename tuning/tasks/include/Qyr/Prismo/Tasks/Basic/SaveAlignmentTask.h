#pragma once
// Saves the microscope's current alignments (energy filter, column optics, electron source) with
// the instrument's identity and the operator's name as an alignment file of the repository.
// Not pausable; an abort takes effect at the next check point. The body holds one instrument
// client from the access factory for its whole run.
//
// The file holds one byte per character: the instrument's narrow texts pass byte for byte (a
// byte is the character of the same number); optics content holding a character above U+00FF
// fails the save with a TaskFailedException naming the character, nothing is written.

#include "Qyr/Prismo/Tasks/Basic/IAlignmentsRepository.h"
#include "Qyr/Prismo/Tasks/Basic/ISaveAlignmentTask.h"
#include "Qyr/Prismo/Tasks/Task.h"

#include <memory>
#include <string>

namespace Qyr::Prismo::Tasks::Basic {

class SaveAlignmentTask : public Qyr::Prismo::Tasks::Unmanaged::Task<Unmanaged::ISaveAlignmentTask> {
public:
    explicit SaveAlignmentTask(std::shared_ptr<IAlignmentsRepository> repository,
                               const std::wstring& name = L"SaveAlignmentTask");
    ~SaveAlignmentTask() override;

    bool IsPausable() override { return false; }
    bool IsAbortable() override { return true; }
    void SetAlignmentName(const std::wstring& name) override;

protected:
    void OnExecute() override;

private:
    void SaveAlignment();
    void SaveAlignmentDeprecated();
    void AppendHeaderContent(std::wstring& text);
    void AppendEnergyFilterContent(std::wstring& text);
    void AppendOpticsContent(std::wstring& text);
    void AppendSourceContent(std::wstring& text);

    std::shared_ptr<IAlignmentsRepository> m_repository;
    std::wstring m_alignmentName;
};

} // namespace Qyr::Prismo::Tasks::Basic
