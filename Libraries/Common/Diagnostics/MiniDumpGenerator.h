#pragma once
// The dump folder, the dump file names, the dump type of the current report level, and the writing
// of minidumps (our own dump format on Linux, see platform/win32/README.md); the symbol engine's
// scope guard with the call-stack text; the names of exception codes.

#include "CommonExport.h"

#include <dbghelp.h>

#include <atomic>
#include <iosfwd>
#include <string>

namespace Qyr::Oskel::Exception {

class COMMON_EXPORT MiniDumpGenerator {
public:
    static const std::wstring& GetApplicationName();
    static const std::wstring& GetApplicationPath();

    // Selects the dump folder unless one is selected already: the first candidate that exists or
    // can be created, is the user's own and private (0700), and is readable and writable.
    static void CreateDumpDirectory();
    static const std::wstring& GetDumpDirectory();
    // "<application>_<version>_[<day>-<month>_<hour>-<minute>-<second>]", fixed at its first use.
    static std::wstring GetTaggedDumpFileName();

    static MINIDUMP_TYPE GetBasicMinidumpType();
    static MINIDUMP_TYPE GetStandardMinidumpType();
    static MINIDUMP_TYPE GetDetailedMinidumpType();
    static MINIDUMP_TYPE GetDefaultMinidumpType();
    static void SetDefaultMinidumpType(MINIDUMP_TYPE type);
    static void SetBasicMinidumpAsDefault();
    static void SetStandardMinidumpAsDefault();
    static void SetDetailedMinidumpAsDefault();
    static void SetFakeWriteDump(bool fake);

    // Writes one dump into the open file; pointers may be null (then the calling thread's state).
    static void WriteMinidump(HANDLE file, EXCEPTION_POINTERS* pointers, MINIDUMP_TYPE type);
    // Writes "<folder>/<tagged name>.dmp" (a numbered variant when that file exists already).
    static void CreateMiniDump(EXCEPTION_POINTERS* pointers, MINIDUMP_TYPE type);
    // Dumps the calling thread's own state at the default type.
    static void CreateMiniDump();

    // Opens "<folder>/<stem><extension>" as a new private file; when that name is taken, the
    // first free of "<stem>_2<extension>" ... "<stem>_99<extension>". INVALID_HANDLE_VALUE when
    // no dump folder is selected or no name is free.
    static HANDLE CreateNewDumpFile(const std::wstring& stem, const std::wstring& extension);

protected:
    static const std::wstring& GetFullVersion();
    static std::wstring CreateApplicationName();
    static std::wstring CreateApplicationPath();
    static std::wstring CreateFullVersion();
};

class COMMON_EXPORT SymbolHandler {
public:
    explicit SymbolHandler(std::ostream* errors = nullptr);
    ~SymbolHandler();
    SymbolHandler(const SymbolHandler&) = delete;
    SymbolHandler& operator=(const SymbolHandler&) = delete;

    // "\r\nCall stack:\r\n", the column heading, then one line per frame (at most maxFrames) of
    // the stack context carries (null: the calling thread now).
    static std::string GetStackDetails(const CONTEXT* context, HANDLE thread, int maxFrames);
    // The file name of the module holding address, and the address's section and offset there.
    static bool GetModuleLogicalAddress(const void* address, char* module, unsigned long size,
                                        unsigned long& section, unsigned long long& offset);

private:
    static void RegisterHandler(std::ostream* errors);
    static void UnregisterHandler();

    static std::atomic<int> m_count;
};

// The name of a structured-exception code ("ACCESS_VIOLATION", ...); the system's message text
// for other codes; "Unknown exception" when there is none.
COMMON_EXPORT std::string GetExceptionCodeName(DWORD code);

} // namespace Qyr::Oskel::Exception
