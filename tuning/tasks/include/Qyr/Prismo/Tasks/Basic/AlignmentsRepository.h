#pragma once
// The alignments repository on the file system. It keeps no state: every operation asks the
// instrument (through the access factory) for its family anew.
//
// Files hold one byte per character: characters U+0000-U+00FF are stored as the byte of the same
// number and read back as that character; a line feed is stored as carriage return + line feed
// and read back as a line feed. Content holding a character above U+00FF is refused, never
// altered. Alignment names must be plain file names: a name with a path separator ('/' or '\'),
// a drive or stream colon (':'), a NUL, or the names "." or ".." is refused, as is an empty name
// for writing. The Windows paths are mapped to real ones by the platform's drive mapping
// (Win32Paths::NativePath, $QYR_DRIVE_ROOT); a missing folder is not created.

#include "Qyr/Prismo/Tasks/Basic/IAlignmentsRepository.h"

#include <cstddef>

namespace Qyr::Prismo::Tasks::Basic {

class AlignmentsRepository : public IAlignmentsRepository {
public:
    AlignmentsRepository() = default;
    ~AlignmentsRepository() override;

    std::vector<std::wstring> GetAvailableAlignments() override;
    std::wstring GetAbsolutePathToAlignmentFile(const std::wstring& name) override;
    // An alignment file larger than this (8 MiB, the limit of the configuration and data files
    // the system reads; alignments take a few KB) is refused as one that cannot be read.
    static constexpr std::size_t MaxFileBytes = std::size_t{8} << 20;

    std::wstring ReadContent(const std::wstring& name) override;
    // Writes a private temporary file next to the alignment file and renames it over that file,
    // so the previous alignment stays whole until the new one is complete.
    void WriteContent(const std::wstring& name, const std::wstring& content) override;
    void PersistAlignmentFileWithName(const std::wstring& name) override;
    std::wstring GetLastAlignmentName() override;

    // Returns when the name is stored; throws "Alignment <name> does not exist" otherwise.
    void VerifyIsExistingAlignmentFile(const std::wstring& name);
};

// Whether a name may be used as an alignment name (see above); refused names raise
// std::invalid_argument with a text that names them.
bool IsValidAlignmentName(const std::wstring& name);
void CheckAlignmentName(const std::wstring& name);

// The narrow form of a text, one byte per character (the low 8 bits), as log lines and messages
// carry names and paths.
std::string NarrowText(const std::wstring& text);

} // namespace Qyr::Prismo::Tasks::Basic
