#pragma once
// The debug-help library on Linux: symbols, stack walks and "minidumps".
//
// Symbols and source lines come from the DWARF line tables and symbol tables of the loaded
// objects (libbacktrace); a stack walk walks the return addresses a CONTEXT carries (excpt.h).
// A minidump is a text file of our own format (platform/win32/README.md, "Dump format"): the
// exception, the registers, the symbolised stacks of the threads the dump type asks for, stack
// memory and the loaded modules. MiniDumpWriteDump writes it with async-signal-safe code only, so
// it may run inside a fault handler.

#include "excpt.h"
#include "windef.h"

#include <string>

using ULONG64 = std::uint64_t;
using PCHAR = char*;

enum MINIDUMP_TYPE : DWORD {
    MiniDumpNormal = 0x00000000,
    MiniDumpWithDataSegs = 0x00000001,
    MiniDumpWithFullMemory = 0x00000002,
    MiniDumpWithHandleData = 0x00000004,
    MiniDumpFilterMemory = 0x00000008,
    MiniDumpScanMemory = 0x00000010,
    MiniDumpWithUnloadedModules = 0x00000020,
    MiniDumpWithIndirectlyReferencedMemory = 0x00000040,
    MiniDumpFilterModulePaths = 0x00000080,
    MiniDumpWithProcessThreadData = 0x00000100,
    MiniDumpWithPrivateReadWriteMemory = 0x00000200,
    MiniDumpWithoutOptionalData = 0x00000400,
    MiniDumpWithFullMemoryInfo = 0x00000800,
    MiniDumpWithThreadInfo = 0x00001000,
    MiniDumpWithCodeSegs = 0x00002000,
    MiniDumpWithoutAuxiliaryState = 0x00004000,
    MiniDumpWithFullAuxiliaryState = 0x00008000,
    MiniDumpWithPrivateWriteCopyMemory = 0x00010000,
    MiniDumpIgnoreInaccessibleMemory = 0x00020000,
    MiniDumpWithTokenInformation = 0x00040000,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;
struct MINIDUMP_USER_STREAM_INFORMATION;
struct MINIDUMP_CALLBACK_INFORMATION;

// Writes a dump of the calling process into hFile. The file is a descriptor handle: see
// Win32Crash::FileHandleFromDescriptor. Returns FALSE with the last error set when writing fails.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE hFile, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       MINIDUMP_USER_STREAM_INFORMATION* userStreamParam,
                       MINIDUMP_CALLBACK_INFORMATION* callbackParam);

#define SYMOPT_DEFERRED_LOADS 0x00000004
#define SYMOPT_LOAD_LINES 0x00000010
#define SYMOPT_UNDNAME 0x00000002

DWORD SymSetOptions(DWORD options);
DWORD SymGetOptions();
// Opens the symbol engine for the process (the pseudo-handle of GetCurrentProcessForCrash or any
// value: there is only this process). Fails when already open, as dbghelp does for one process.
BOOL SymInitialize(HANDLE process, PCSTR userSearchPath, BOOL invadeProcess);
BOOL SymCleanup(HANDLE process);

struct SYMBOL_INFO {
    ULONG SizeOfStruct;
    ULONG TypeIndex;
    ULONG64 Reserved[2];
    ULONG Index;
    ULONG Size;
    ULONG64 ModBase;
    ULONG Flags;
    ULONG64 Value;
    ULONG64 Address;
    ULONG Register;
    ULONG Scope;
    ULONG Tag;
    ULONG NameLen;
    ULONG MaxNameLen;
    CHAR Name[1];
};
using PSYMBOL_INFO = SYMBOL_INFO*;

struct IMAGEHLP_LINE64 {
    DWORD SizeOfStruct;
    PVOID Key;
    DWORD LineNumber;
    PCHAR FileName;
    DWORD64 Address;
};
using PIMAGEHLP_LINE64 = IMAGEHLP_LINE64*;

// The function containing address (demangled) with the displacement of address from its start.
BOOL SymFromAddr(HANDLE process, DWORD64 address, DWORD64* displacement, PSYMBOL_INFO symbol);
// The source file and line of address. FileName points into storage of the engine that stays
// valid until the next call on this thread.
BOOL SymGetLineFromAddr64(HANDLE process, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line);

enum ADDRESS_MODE { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat };
struct ADDRESS64 {
    DWORD64 Offset;
    WORD Segment;
    ADDRESS_MODE Mode;
};
struct STACKFRAME64 {
    ADDRESS64 AddrPC;
    ADDRESS64 AddrReturn;
    ADDRESS64 AddrFrame;
    ADDRESS64 AddrStack;
    ADDRESS64 AddrBStore;
    PVOID FuncTableEntry;
    DWORD64 Params[4];
    BOOL Far;
    BOOL Virtual;
    DWORD64 Reserved[3];
};
using LPSTACKFRAME64 = STACKFRAME64*;

#define IMAGE_FILE_MACHINE_AMD64 0x8664

using PREAD_PROCESS_MEMORY_ROUTINE64 = BOOL (*)(HANDLE, DWORD64, PVOID, DWORD, LPDWORD);
using PFUNCTION_TABLE_ACCESS_ROUTINE64 = PVOID (*)(HANDLE, DWORD64);
using PGET_MODULE_BASE_ROUTINE64 = DWORD64 (*)(HANDLE, DWORD64);
using PTRANSLATE_ADDRESS_ROUTINE64 = DWORD64 (*)(HANDLE, HANDLE, ADDRESS64*);

// Moves frame to the next frame of the stack that context carries. The first call (AddrPC equal
// to the context's Rip) yields the innermost frame. Returns FALSE after the outermost frame.
BOOL StackWalk64(DWORD machineType, HANDLE process, HANDLE thread, LPSTACKFRAME64 frame,
                 PVOID context, PREAD_PROCESS_MEMORY_ROUTINE64 readMemory,
                 PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccess,
                 PGET_MODULE_BASE_ROUTINE64 getModuleBase,
                 PTRANSLATE_ADDRESS_ROUTINE64 translateAddress);
PVOID SymFunctionTableAccess64(HANDLE process, DWORD64 addrBase);
// Load address of the module holding address; 0 when it lies in no module.
DWORD64 SymGetModuleBase64(HANDLE process, DWORD64 address);

// The stand-in's form of "which module and section holds this address" (VirtualQuery plus the
// module's section headers on Windows): the module's file path, its load base, and the loadable
// segment (numbered from 1) with the address's offset inside it. FALSE when the address lies in
// no loaded module; section and offset 0 when it lies in the module but in no segment.
BOOL SymGetModuleSection64(DWORD64 address, PSTR moduleName, DWORD nameSize, DWORD64* moduleBase,
                           DWORD* section, DWORD64* offset);

// The process pseudo-handle for the calls above (any value names this process).
HANDLE GetCurrentProcessForCrash();

namespace Win32Crash {
// Opens a dump file for writing: not shared (an exclusive lock; a second opener fails with
// ERROR_SHARING_VIOLATION 32), written through to the disk, readable by the user only (0600),
// never through a symbolic link. createNew: fails with ERROR_FILE_EXISTS 80 when the file exists;
// otherwise an existing file is opened and overwritten from its start. INVALID_HANDLE_VALUE and
// the last error on failure.
HANDLE CreateDumpFile(const wchar_t* path, bool createNew);
BOOL CloseDumpFile(HANDLE file);
// The open file's final path as the system reports it (UTF-8); empty when it cannot be told.
std::string DumpFilePath(HANDLE file);
// A file handle for MiniDumpWriteDump from an open descriptor (the descriptor stays the caller's).
HANDLE FileHandleFromDescriptor(int fd);
} // namespace Win32Crash
