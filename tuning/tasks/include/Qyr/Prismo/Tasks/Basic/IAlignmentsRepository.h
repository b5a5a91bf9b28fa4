#pragma once
// The file store of saved microscope alignments: one file per alignment, name + ".alg", in the
// instrument family's folder ("C:\Colosk\Alg\" or "C:\Pyrrin\Alg\"), and the last alignment's
// name in "last_alignment.txt" there.

#include <string>
#include <vector>

namespace Qyr::Prismo::Tasks::Basic {

class IAlignmentsRepository {
public:
    virtual ~IAlignmentsRepository() = default;
    // Names of the stored alignments (entries with the extension ".alg", case-sensitive).
    virtual std::vector<std::wstring> GetAvailableAlignments() = 0;
    // "C:\" + family + "\Alg\" + name + ".alg" (not checked for existence).
    virtual std::wstring GetAbsolutePathToAlignmentFile(const std::wstring& name) = 0;
    virtual std::wstring ReadContent(const std::wstring& name) = 0;
    virtual void WriteContent(const std::wstring& name, const std::wstring& content) = 0;
    virtual void PersistAlignmentFileWithName(const std::wstring& name) = 0;
    virtual std::wstring GetLastAlignmentName() = 0;
};

} // namespace Qyr::Prismo::Tasks::Basic
