/*
 * Chooses a private folder for crash dumps, writes minidump files there, and turns stack contexts
 * and exception codes into text. CreateMiniDump drives the dump path: CreateDumpDirectory picks
 * the folder, CreateNewDumpFile opens a free name built on GetTaggedDumpFileName, and
 * WriteMinidump fills the file before it is closed. Folder, application name, path and version are
 * cached in file-level strings, where empty means not determined yet. SymbolHandler objects share
 * one symbol engine through a count: the first opens it, the last closes it, and GetStackDetails
 * holds one for its whole walk.
 */
#include "Diagnostics/MiniDumpGenerator.h"

#include "Diagnostics/TimeText.h"
#include "Strings/StringConversion.h"
#include "Version/ApplicationVersion.h"

#include <errhandlingapi.h>
#include <libloaderapi.h>
#include <shlobj.h>
#include <sysmessage.h>
#include <winreg.h>

#include <boost/format.hpp>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Qyr::Oskel::Exception {

namespace fs = std::filesystem;

namespace {

// MINIDUMP_TYPE is a set of bit flags, so these are combinations cast to the enum rather than
// single enumerators. kStandard is the default until a setter changes it.
constexpr auto kBasic = static_cast<MINIDUMP_TYPE>(0x60874);
constexpr auto kStandard = static_cast<MINIDUMP_TYPE>(0x20036);
constexpr auto kDetailed = static_cast<MINIDUMP_TYPE>(0x20877);

std::wstring g_applicationName;
std::wstring g_applicationPath;
std::wstring g_fullVersion;
std::wstring g_dumpDirectory;
std::atomic<MINIDUMP_TYPE> g_defaultMinidumpType{kStandard};
// While set, WriteMinidump only prints its messages; CreateMiniDump still selects the folder and
// opens and closes a file.
std::atomic<bool> g_fakeWriteDump{false};

fs::path PathOf(const std::wstring& text)
{
    return fs::path(Conversion::String::ToUtf8(text));
}

// The installation folder of the suite from the registry, empty when it is not recorded.
std::wstring InstallationFolder()
{
    // An empty result makes CreateDumpDirectory skip this candidate, so a missing key, a missing
    // value and a value of another type are all treated alike.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\QYR\\Configuration\\", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    std::wstring value;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the size, which is in bytes,
    // not characters.
    if (RegQueryValueExW(key, L"Installation Path", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        // One element more than the data needs, so the text ends in a zero even if the stored
        // value has no terminator: with a 4-byte wchar_t, 20 bytes give 5 + 1 = 6 elements.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, L"Installation Path", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                             &size) == ERROR_SUCCESS)
            value = buffer.data();
    }
    RegCloseKey(key);
    return value;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    // S_FALSE: the folder does not exist yet; the path is still given.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return {};
    return path;
}

// Trailing separators of either kind are dropped first, so "/opt/suite//" with "CrashDumps" gives
// "/opt/suite/CrashDumps". An empty base would give "/CrashDumps" in the root folder, which is why
// callers check the base for emptiness beforehand.
std::wstring JoinPath(const std::wstring& base, std::initializer_list<const wchar_t*> parts)
{
    std::wstring result = base;
    while (!result.empty() && (result.back() == L'/' || result.back() == L'\\'))
        result.pop_back();
    for (const wchar_t* part : parts) {
        result += L'/';
        result += part;
    }
    return result;
}

// A folder qualifies when it is the user's own, open to nobody else, and usable. The folders this
// code creates are made private; an existing folder of the user's that others can enter is made
// private too. A folder of someone else is never used: full-memory dumps hold the process's data.
bool MakePrivateFolder(const fs::path& folder)
{
    std::error_code error;
    const bool existed = fs::exists(folder, error);
    if (error)
        return false;
    if (!existed) {
        // Create the missing parents one by one, so each folder we create is private from birth.
        fs::path built;
        // Iterating a path yields its components, root first: "/a/b" is tried as "/", "/a" and
        // "/a/b", and those that exist are left as they are.
        for (const auto& part : folder) {
            built /= part;
            if (fs::exists(built, error))
                continue;
            // create_directory also returns false, without an error, when the directory has
            // appeared in the meantime; the candidate is refused then too.
            if (!fs::create_directory(built, error) || error)
                return false;
            // A failure here is not checked at this point; for the last folder the mode test below
            // catches it.
            fs::permissions(built, fs::perms::owner_all, fs::perm_options::replace, error);
        }
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place is not a directory
    // here and is refused, even if its target would qualify.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // 077 selects the group and other bits: 0750 leaves 050 and is tightened to 0700, while 0700
    // leaves 0 and needs no change.
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return access(folder.c_str(), R_OK | W_OK | X_OK) == 0;
}

// For the console only: std::quoted adds the double quotes and puts a backslash before quotes and
// backslashes inside the path.
std::string QuotedPath(const std::wstring& folder)
{
    std::ostringstream quoted;
    quoted << std::quoted(Conversion::String::ToUtf8(folder));
    return quoted.str();
}

} // namespace

// The returned reference is to a global, so it stays valid after the call. If the name could not
// be determined, the cache stays empty and the next call tries again.
const std::wstring& MiniDumpGenerator::GetApplicationName()
{
    if (g_applicationName.empty())
        g_applicationName = CreateApplicationName();
    return g_applicationName;
}

const std::wstring& MiniDumpGenerator::GetApplicationPath()
{
    if (g_applicationPath.empty())
        g_applicationPath = CreateApplicationPath();
    return g_applicationPath;
}

const std::wstring& MiniDumpGenerator::GetFullVersion()
{
    if (g_fullVersion.empty())
        g_fullVersion = CreateFullVersion();
    return g_fullVersion;
}

std::wstring MiniDumpGenerator::CreateApplicationName()
{
    wchar_t path[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    // n is the number of characters given, so a failed query (0) yields an empty string.
    // "/opt/suite/bin/tool" gives "tool" here and "/opt/suite/bin" in CreateApplicationPath.
    const std::wstring full(path, n);
    const auto slash = full.find_last_of(L"/\\");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

std::wstring MiniDumpGenerator::CreateApplicationPath()
{
    wchar_t path[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    const std::wstring full(path, n);
    const auto slash = full.find_last_of(L"/\\");
    // Without a separator there is no folder part; the empty result keeps the application's folder
    // out of the dump candidates.
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
}

std::wstring MiniDumpGenerator::CreateFullVersion()
{
    return Conversion::String::FromUtf8(std::string(Version::GetApplicationVersionWithCommit()));
}

void MiniDumpGenerator::CreateDumpDirectory()
{
    if (!g_dumpDirectory.empty())
        return;
    // Fills the three caches before any dump is named; g_applicationPath is read directly further
    // down and would be empty without this.
    GetApplicationName();
    GetApplicationPath();
    GetFullVersion();

    // Order is preference: installation folder, temporary folder, application data, documents, the
    // executable's folder, local application data. A base that cannot be determined is left out.
    std::vector<std::wstring> candidates;
    if (const std::wstring installation = InstallationFolder(); !installation.empty())
        candidates.push_back(JoinPath(installation, {L"CrashDumps"}));
    {
        std::error_code error;
        const fs::path temp = fs::temp_directory_path(error);
        if (!error && !temp.empty())
            candidates.push_back(JoinPath(Conversion::String::FromUtf8(temp.string()), {L"Lumivo", L"CrashDumps"}));
    }
    if (const std::wstring appData = ShellFolder(CSIDL_APPDATA); !appData.empty())
        candidates.push_back(JoinPath(appData, {L"Corvell Lumivo", L"CrashDumps"}));
    if (const std::wstring documents = ShellFolder(CSIDL_PERSONAL); !documents.empty())
        candidates.push_back(JoinPath(documents, {L"DidirezeziVido", L"CrashDumps"}));
    if (!g_applicationPath.empty())
        candidates.push_back(JoinPath(g_applicationPath, {L"CrashDumps"}));
    // Last resort, so that reports never land in the current or the root folder: the user's own
    // local application-data folder.
    if (const std::wstring localAppData = ShellFolder(CSIDL_LOCAL_APPDATA); !localAppData.empty())
        candidates.push_back(JoinPath(localAppData, {L"Lumivo", L"CrashDumps"}));

    // The first folder that passes wins and is kept for the rest of the process. If none passes,
    // g_dumpDirectory stays empty, CreateNewDumpFile fails, and the next call goes through the
    // candidates again.
    for (const std::wstring& candidate : candidates) {
        if (!MakePrivateFolder(PathOf(candidate)))
            continue;
        std::cerr << "Selected dump directory: " << QuotedPath(candidate) << std::endl;
        g_dumpDirectory = candidate;
        return;
    }
}

const std::wstring& MiniDumpGenerator::GetDumpDirectory()
{
    CreateDumpDirectory();
    return g_dumpDirectory;
}

// Because the stamp is taken once, it tells when the name was first asked for, not when a later
// dump was written; further dumps of the process share the stem and differ by the number
// CreateNewDumpFile adds.
std::wstring MiniDumpGenerator::GetTaggedDumpFileName()
{
    static std::once_flag once;
    static std::wstring tagged;
    std::call_once(once, [] {
        // tm_mon counts from 0, hence the + 1. Numbers are not padded: 5 March, 14:07:09 becomes
        // "[5-3_14-7-9]".
        const std::tm t = Time::LocalNow();
        const std::string text = (boost::format("%s_%s_[%u-%u_%u-%u-%u]") % Conversion::String::ToUtf8(GetApplicationName()) %
                                  Conversion::String::ToUtf8(GetFullVersion()) % t.tm_mday % (t.tm_mon + 1) % t.tm_hour % t.tm_min %
                                  t.tm_sec)
                                     .str();
        tagged = Conversion::String::FromUtf8(text);
    });
    return tagged;
}

MINIDUMP_TYPE MiniDumpGenerator::GetBasicMinidumpType() { return kBasic; }
MINIDUMP_TYPE MiniDumpGenerator::GetStandardMinidumpType() { return kStandard; }
MINIDUMP_TYPE MiniDumpGenerator::GetDetailedMinidumpType() { return kDetailed; }
// Used by the CreateMiniDump overload without arguments; the other overload takes its type from
// the caller. The value is atomic, so it may be changed while another thread starts a dump.
MINIDUMP_TYPE MiniDumpGenerator::GetDefaultMinidumpType() { return g_defaultMinidumpType.load(); }
void MiniDumpGenerator::SetDefaultMinidumpType(MINIDUMP_TYPE type) { g_defaultMinidumpType.store(type); }
void MiniDumpGenerator::SetBasicMinidumpAsDefault() { g_defaultMinidumpType.store(kBasic); }
void MiniDumpGenerator::SetStandardMinidumpAsDefault() { g_defaultMinidumpType.store(kStandard); }
void MiniDumpGenerator::SetDetailedMinidumpAsDefault() { g_defaultMinidumpType.store(kDetailed); }
void MiniDumpGenerator::SetFakeWriteDump(bool fake) { g_fakeWriteDump.store(fake); }

// The file stays open and belongs to the caller. Failure is reported on standard output only;
// nothing is returned.
void MiniDumpGenerator::WriteMinidump(HANDLE file, EXCEPTION_POINTERS* pointers, MINIDUMP_TYPE type)
{
    std::cout << "Writing minidump ... \n" << '\n';
    if (const std::string path = Win32Crash::DumpFilePath(file); !path.empty())
        std::cout << path << '\n';
    if (g_fakeWriteDump.load()) {
        std::cout << "Minidump faked.\n" << std::flush;
        return;
    }
    // The exception is recorded under the calling thread's id, so call this on the thread that
    // pointers describes. FALSE says that the pointers are addresses in this process.
    MINIDUMP_EXCEPTION_INFORMATION information{Win32Seh::CurrentThreadId(), pointers, FALSE};
    const BOOL written = MiniDumpWriteDump(GetCurrentProcessForCrash(), static_cast<DWORD>(getpid()), file, type,
                                           pointers ? &information : nullptr, nullptr, nullptr);
    if (!written)
        std::cout << (boost::format("MiniDumpWriteDump failed. Error: %lu \n") % GetLastError()).str();
    else
        std::cout << "Minidump created.\n";
    std::cout << std::flush;
}

HANDLE MiniDumpGenerator::CreateNewDumpFile(const std::wstring& stem, const std::wstring& extension)
{
    const std::wstring& folder = GetDumpDirectory();
    if (folder.empty()) {
        // Gives CreateMiniDump a meaningful code to print, as no file call has been made that
        // would set one.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The first try uses the bare stem, then "_2" to "_99" follow. Only a name already taken moves
    // on to the next number; another error ends the search at once, since a different name would
    // not help.
    for (int number = 1; number < 100; ++number) {
        std::wstring name = stem;
        if (number > 1)
            name += L"_" + std::to_wstring(number);
        const std::wstring path = folder + L"/" + name + extension;
        HANDLE file = Win32Crash::CreateDumpFile(path.c_str(), true);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    // All 99 names are taken; the last error is still ERROR_FILE_EXISTS from the final try.
    return INVALID_HANDLE_VALUE;
}

void MiniDumpGenerator::CreateMiniDump(EXCEPTION_POINTERS* pointers, MINIDUMP_TYPE type)
{
    CreateDumpDirectory();
    HANDLE file = CreateNewDumpFile(GetTaggedDumpFileName(), L".dmp");
    if (file == INVALID_HANDLE_VALUE) {
        std::cout << (boost::format("CreateFile failed. Error: %lu \n") % GetLastError()).str() << std::flush;
        return;
    }
    WriteMinidump(file, pointers, type);
    Win32Crash::CloseDumpFile(file);
}

void MiniDumpGenerator::CreateMiniDump()
{
    CONTEXT context;
    // The context is captured inside this function, so the dumped stack starts here. The record is
    // zeroed because there is no real exception, which leaves its code at 0.
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record{};
    EXCEPTION_POINTERS pointers{&record, &context};
    CreateMiniDump(&pointers, GetDefaultMinidumpType());
}

// ---- SymbolHandler ---------------------------------------------------------------------------

std::atomic<int> SymbolHandler::m_count{0};

namespace {
// Tells whether SymInitialize succeeded, which the count alone cannot: after a failure the count
// is still raised, and SymCleanup must not run.
std::atomic<bool> g_initialized{false};
// The first mutex guards opening and closing the engine, the second serialises stack walks,
// because the symbol library is not made for concurrent calls.
std::mutex g_openCloseMutex;
std::mutex g_stackWalkMutex;
} // namespace

SymbolHandler::SymbolHandler(std::ostream* errors)
{
    RegisterHandler(errors);
}

SymbolHandler::~SymbolHandler()
{
    UnregisterHandler();
}

void SymbolHandler::RegisterHandler(std::ostream* errors)
{
    // Only the step from 0 to 1 opens the engine. After a failed start, nested handlers do not
    // retry; the next attempt comes once the count has dropped to 0 again.
    if (++m_count != 1)
        return;
    std::lock_guard lock(g_openCloseMutex);
    if (g_initialized.load())
        return;
    // Symbols of a module are loaded when first needed, and line information is switched on,
    // without which GetStackDetails could not give source files. TRUE below registers the modules
    // already loaded in the process.
    SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    if (SymInitialize(GetCurrentProcessForCrash(), nullptr, TRUE)) {
        g_initialized.store(true);
        return;
    }
    std::ostream& out = errors ? *errors : std::cerr;
    out << "CRITICAL ERROR: Couldn't initialize the symbol handler. Error code: " << GetLastError() << std::endl;
}

void SymbolHandler::UnregisterHandler()
{
    if (--m_count > 0)
        return;
    std::lock_guard lock(g_openCloseMutex);
    if (g_initialized.load()) {
        SymCleanup(GetCurrentProcessForCrash());
        g_initialized.store(false);
    }
}

std::string SymbolHandler::GetStackDetails(const CONTEXT* context, HANDLE thread, int maxFrames)
{
    // Declared before the lock, so it is destroyed after the lock is released and the engine stays
    // open for the whole walk.
    SymbolHandler user;
    CONTEXT walked;
    // Works on a copy, because StackWalk64 changes the context as it moves from frame to frame.
    if (context)
        walked = *context;
    else
        RtlCaptureContext(&walked);

    std::string text = "\r\nCall stack:\r\n";
    text += "Address   Frame     Function      SourceFile\r\n";

    STACKFRAME64 frame{};
    // Seeds the walk from the x64 registers: instruction, stack and frame pointer, as flat
    // addresses.
    frame.AddrPC.Offset = walked.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Offset = walked.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = walked.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;

    std::lock_guard lock(g_stackWalkMutex);
    for (int number = 0; number < maxFrames; ++number) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcessForCrash(), thread, &frame, &walked, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr))
            break;
        // A zero frame address marks the end of the chain; such a frame is not printed.
        if (frame.AddrFrame.Offset == 0)
            break;
        text += (boost::format("%016X  %016X  ") % frame.AddrPC.Offset % frame.AddrFrame.Offset).str();

        // SYMBOL_INFO ends in a name of variable length, so the name's space follows the structure
        // in the same buffer. SizeOfStruct counts only the structure, MaxNameLen the characters of
        // the name; both must be set before the call.
        alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 2001];
        auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 2001;
        DWORD64 displacement = 0;
        if (SymFromAddr(GetCurrentProcessForCrash(), frame.AddrPC.Offset, &displacement, symbol)) {
            // The displacement is in hexadecimal: 31 bytes into "Run" prints "Run+1F".
            text += (boost::format("%s+%X") % symbol->Name % displacement).str();
        } else {
            char module[MAX_PATH] = {};
            unsigned long section = 0;
            unsigned long long offset = 0;
            // The result may be ignored: on failure section and offset keep their zeros, and the
            // line still shows the raw address. The handler created inside only raises the count,
            // and g_stackWalkMutex is not taken again there.
            GetModuleLogicalAddress(reinterpret_cast<const void*>(frame.AddrPC.Offset), module, sizeof module,
                                    section, offset);
            text += (boost::format("%04X:%016X %s") % section % offset % module).str();
        }
        IMAGEHLP_LINE64 line{};
        line.SizeOfStruct = sizeof line;
        DWORD lineDisplacement = 0;
        // Without line information the row simply ends after the symbol or module part.
        if (SymGetLineFromAddr64(GetCurrentProcessForCrash(), frame.AddrPC.Offset, &lineDisplacement, &line))
            text += (boost::format("  %s line %u") % line.FileName % line.LineNumber).str();
        text += "\r\n";
    }
    return text;
}

// section and offset are written only on success, so callers can preset them. Section number 0
// counts as not found.
bool SymbolHandler::GetModuleLogicalAddress(const void* address, char* module, unsigned long size,
                                            unsigned long& section, unsigned long long& offset)
{
    SymbolHandler user;
    DWORD64 base = 0;
    DWORD number = 0;
    DWORD64 within = 0;
    if (!SymGetModuleSection64(reinterpret_cast<DWORD64>(address), module, static_cast<DWORD>(size), &base, &number,
                               &within))
        return false;
    if (number == 0)
        return false;
    section = number;
    offset = within;
    return true;
}

// ---- exception code names --------------------------------------------------------------------

std::string GetExceptionCodeName(DWORD code)
{
    // Codes listed here are answered without taking the lock or asking the system.
    switch (code) {
    case 0x80000001: return "GUARD_PAGE";
    case 0x80000002: return "DATATYPE_MISALIGNMENT";
    case 0x80000003: return "BREAKPOINT";
    case 0x80000004: return "SINGLE_STEP";
    case 0xC0000005: return "ACCESS_VIOLATION";
    case 0xC0000006: return "IN_PAGE_ERROR";
    case 0xC0000008: return "INVALID_HANDLE";
    case 0xC000001D: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "INVALID_DISPOSITION";
    case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D: return "FLT_DENORMAL_OPERAND";
    case 0xC000008E: return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008F: return "FLT_INEXACT_RESULT";
    case 0xC0000090: return "FLT_INVALID_OPERATION";
    case 0xC0000091: return "FLT_OVERFLOW";
    case 0xC0000092: return "FLT_STACK_CHECK";
    case 0xC0000093: return "FLT_UNDERFLOW";
    case 0xC0000094: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095: return "INT_OVERFLOW";
    case 0xC0000096: return "PRIV_INSTRUCTION";
    case 0xC00000FD: return "STACK_OVERFLOW";
    case 0xE06D7363: return "CXX_EXCEPTION";
    default: break;
    }
    // The system's text for other status codes (the message table Windows keeps in NTDLL.DLL).
    static std::mutex bufferMutex;
    static char buffer[512];
    std::lock_guard lock(bufferMutex);
    // No arguments are passed for the message, so placeholders such as %1 must be left as they
    // are; that is what the ignore-inserts flag does.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    if (n == 0 || buffer[0] == '\0')
        return "Unknown exception";
    // Copies the text while the lock is still held, as the next caller overwrites the shared
    // buffer.
    return std::string(buffer, n);
}

} // namespace Qyr::Oskel::Exception
