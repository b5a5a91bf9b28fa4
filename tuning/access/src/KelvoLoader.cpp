// The plug-in loader (see KelvoLoader.h).
#include "KelvoLoader.h"

#include "Kelvo/Interfaces.h"

#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"
#include "Keelson/ScopedLog.h"
#include "Keelson/TemServerVersion.h"

#include <errhandlingapi.h>
#include <libloaderapi.h>
#include <shlwapi.h>
#include <sysmessage.h>
#include <win32text.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace Qyr::Tem::Kelvo {

namespace LoaderDetail {

// Message texts keep the low byte of each character of a wide path.
std::string LowBytes(const std::wstring& text)
{
    // Each character gives exactly one byte: U+00E9 becomes 0xE9, but U+0141 becomes 0x41, the
    // letter A. The result can therefore differ from the real path, so use it in message texts and
    // never to open a file.
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    return out;
}

// An address inside Gantry, for finding Gantry's own file.
void Anchor() {}

// The mutex guards the folder. An empty optional means that no override is set, which differs from
// an override holding an empty string.
struct PluginFolderOverride {
    std::mutex mutex;
    std::optional<std::wstring> folder;
};

PluginFolderOverride& FolderOverride()
{
    // A function-local static is built on first use, under the language's own thread-safe
    // initialisation, so it is ready even when called from another static's initialiser.
    static PluginFolderOverride state;
    return state;
}

// Returns a copy made under the lock, so a search runs without holding it and a later
// SetPluginFolder affects only the next Load.
std::optional<std::wstring> OverriddenFolder()
{
    auto& state = FolderOverride();
    std::lock_guard lock(state.mutex);
    return state.folder;
}

} // namespace LoaderDetail

// ---- ScopedDLL ---------------------------------------------------------------------------------

ScopedDLL::ScopedDLL(const wchar_t* path)
{
    ScopedLog log(L"Qyr::Tem::Kelvo::ScopedDLL::ScopedDLL");
    try {
        // Building a std::wstring from a null pointer is undefined, so a null path is turned into
        // an empty name first.
        const std::wstring dllName = path ? path : L"";
        LogFuncParams("Qyr::Tem::Kelvo::ScopedDLL::ScopedDLL", "dllName", {ToLogString(dllName)});
        m_module = LoadLibraryW(dllName.c_str());
        if (!m_module) {
            // Read straight after the failed load, because later system calls may overwrite the
            // thread's last error.
            const DWORD error = GetLastError();
            LPSTR buffer = nullptr;
            // With ALLOCATE_BUFFER the function stores the address of a buffer of its own in
            // `buffer`, hence the cast of the pointer's address and the LocalFree below.
            // IGNORE_INSERTS leaves sequences such as %1 in the system text alone, as no arguments
            // are passed for them.
            const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                                    FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                                nullptr, error, 0x400, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
            std::string reason = length && buffer ? std::string(buffer, length) : std::string();
            if (buffer)
                LocalFree(buffer);
            // Thrown inside the try, so it passes through HandleException like any other failure.
            // The destructor does not run for a constructor that throws, and m_module is still
            // null here, so no reference is lost.
            throw std::runtime_error("Library '" + LoaderDetail::LowBytes(dllName) + "' could not be loaded. Reason: " + reason);
        }
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::ScopedDLL::ScopedDLL", true);
    }
}

ScopedDLL::~ScopedDLL()
{
    if (m_module) {
        // Gives back this object's one reference. The library stays mapped while others remain,
        // such as the pin taken in Search.
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

void* ScopedDLL::GetFunction(const char* name) const
{
    // The caller casts the result to the function's real type, and nothing checks that the two
    // agree. The address is valid only while the library stays loaded.
    FARPROC function = GetProcAddress(m_module, name);
    if (!function)
        throw std::runtime_error(std::string("Function '") + name + "' not found in library.");
    return reinterpret_cast<void*>(function);
}

// ---- Kelvo -------------------------------------------------------------------------------------

IKelvo::~IKelvo() = default;

std::unique_ptr<IKelvo> IKelvo::Create(std::shared_ptr<ScopedDLL> library)
{
    ScopedLog log(L"Qyr::Tem::Kelvo::IKelvo::Create");
    try {
        return std::make_unique<Kelvo>(std::move(library));
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::IKelvo::Create", true);
    }
    return nullptr;   // not reached: HandleException rethrows
}

Kelvo::Kelvo(std::shared_ptr<ScopedDLL> library) : m_library(std::move(library))
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Kelvo::Kelvo");
    try {
        // Uses m_library because the parameter has been moved from. If the export is missing or
        // the call throws, the destructor does not run, so DestroyInstrumentControl is not called;
        // the member's destruction still releases the library.
        auto create = reinterpret_cast<CreateInstrumentControlFunction>(m_library->GetFunction("CreateInstrumentControl"));
        m_control = create();
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Kelvo::Kelvo", true);
    }
}

Kelvo::~Kelvo()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Kelvo::~Kelvo");
    try {
        // A plug-in that made no root object is given nothing back.
        if (m_control) {
            // The object is destroyed in the body, before the m_library member is released,
            // because the code that destroys it lives in that library.
            auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(m_library->GetFunction("DestroyInstrumentControl"));
            destroy(m_control);
            m_control = nullptr;
        }
    } catch (...) {
        // An exception leaving a destructor would end the process, so this handler passes false
        // where the constructors pass true to have it rethrown.
        HandleException(L"Qyr::Tem::Kelvo::Kelvo::~Kelvo", false);
    }
}

IInternalInstrumentControl* Kelvo::GetInstrumentControl()
{
    // The pointer is not owned by the caller, ends with this Kelvo, and is null when the plug-in
    // created nothing; Search tests for that.
    return m_control;
}

// ---- KelvoLoader -------------------------------------------------------------------------------

IKelvoLoader::~IKelvoLoader() = default;

std::unique_ptr<IKelvoLoader> IKelvoLoader::Create()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::IKelvoLoader::Create");
    try {
        return std::make_unique<KelvoLoader>();
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::IKelvoLoader::Create", true);
    }
    return nullptr;
}

KelvoLoader::KelvoLoader()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::KelvoLoader::KelvoLoader");
}

namespace LoaderDetail {

// The search of one folder: the first candidate that answers true is pinned, its root object made
// and initialised.
std::unique_ptr<IKelvo> Search(const std::wstring& folder)
{
    // The candidates come in directory listing order, so when two plug-ins both support the
    // server, the one listed first wins.
    const std::vector<std::wstring> candidates = KelvoLoader::GetFilePaths(folder, L"Kelvo.", L".dll");
    std::unique_ptr<IKelvo> kelvo;
    for (const auto& path : candidates) {
        Logging::Logger::GetInstance()->WriteInfo(L"KelvoLoader", L"Trying: " + path);
        // A candidate that cannot be loaded ends the whole search with its error.
        auto library = std::make_shared<ScopedDLL>(path.c_str());
        // Asked with GetProcAddress rather than GetFunction, because a library without this export
        // is merely passed over, while GetFunction would throw and end the search.
        auto supports = reinterpret_cast<SupportsInstrumentServerFunction>(GetProcAddress(library->Handle(), "SupportsInstrumentServer"));
        if (!supports || !supports())
            continue;   // the library is released (and unloaded) here
        // The pin: this reference is never released, so the chosen library stays in the process.
        LoadLibraryW(path.c_str());
        // Runs after the pin, so the library stays in the process even if creation or
        // initialisation fails. Such a failure ends the search; later candidates are not tried.
        kelvo = IKelvo::Create(library);
        Logging::Write(Logging::Info, 0x80, L"KelvoLoader", L"Loaded Kelvo from: " + path);
        break;
    }
    if (kelvo) {
        IInternalInstrumentControl* control = kelvo->GetInstrumentControl();
        if (!control)
            // A plug-in whose construction failed hands out no object: nothing to initialise,
            // nothing to give back.
            throw KelvoException("Failed to initialize KELVO implementation. CreateInstrumentControl returned no object.");
        try {
            control->Initialize();
        } catch (const KelvoException&) {
            // Destroys the root object before the error travels on. A KelvoException keeps its own
            // type and text, while other standard exceptions are wrapped below with a prefix.
            kelvo.reset();
            throw;
        } catch (const std::exception& e) {
            // what() is read after this reset. The pin keeps the library mapped, which matters if
            // the exception's code belongs to the plug-in.
            kelvo.reset();
            throw std::runtime_error(std::string("Failed to initialize KELVO implementation. ") + e.what());
        }
        return kelvo;
    }
    // Reached when no candidate answered true, which includes a folder with no matching file at
    // all.
    std::ostringstream text;
    text << "No KELVO support found for instrument server version " << GetTemServerVersion() << " found in "
         << LowBytes(folder);
    Logging::Write(Logging::Fatal, 0x80, L"KelvoLoader", Win32Text::FromUtf8(text.str()));
    throw KelvoException(text.str());
}

} // namespace LoaderDetail

std::unique_ptr<IKelvo> KelvoLoader::Load()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::KelvoLoader::Load");
    try {
        // The override is read at each Load, not when the loader is made, so it also applies to
        // loaders that already exist. GetModuleFolder is called only when there is none.
        std::optional<std::wstring> folder = LoaderDetail::OverriddenFolder();
        return LoaderDetail::Search(folder ? *folder : GetModuleFolder());
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::KelvoLoader::Load", true);
    }
    return nullptr;
}

std::unique_ptr<IKelvo> KelvoLoader::LoadFrom(const std::wstring& folder)
{
    ScopedLog log(L"Qyr::Tem::Kelvo::KelvoLoader::Load");
    try {
        // Goes straight to the given folder; an override set through SetPluginFolder plays no part
        // here.
        return LoaderDetail::Search(folder);
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::KelvoLoader::Load", true);
    }
    return nullptr;
}

std::vector<std::wstring> KelvoLoader::GetFilePaths(const std::wstring& folder, const std::wstring& prefix,
                                                    const std::wstring& extension)
{
    LogFuncParams("Qyr::Tem::Kelvo::KelvoLoader::GetFilePaths", "folder, prefix, extension",
                  {ToLogString(folder), ToLogString(prefix), ToLogString(extension)});
    namespace fs = std::filesystem;
    const fs::path where(Win32Text::ToUtf8(folder));
    const fs::file_status status = fs::status(where);   // a state that cannot be read throws
    // A missing path is no error to fs::status, which reports it as a not-found state, so it is
    // tested here to get its own message.
    if (!fs::exists(status))
        throw std::runtime_error("Path '" + LoaderDetail::LowBytes(folder) + "' does not exist.");
    if (!fs::is_directory(status))
        throw std::runtime_error("Specified path '" + LoaderDetail::LowBytes(folder) + "' is not a folder.");
    std::vector<std::wstring> paths;
    for (const auto& entry : fs::directory_iterator(where)) {
        const std::wstring name = Win32Text::FromUtf8(entry.path().filename().string());
        // The last dot counts: "Kelvo.5.2.dll" has the extension ".dll" and passes, while
        // "Kelvo.dll.bak" has ".bak" and is skipped.
        const auto dot = name.rfind(L'.');
        if (dot == std::wstring::npos || name.compare(dot, std::wstring::npos, extension) != 0)
            continue;
        // Starting rfind at position 0 lets it match only there, which makes this a test for the
        // beginning of the name.
        if (name.rfind(prefix, 0) != 0)
            continue;
        paths.push_back(Win32Text::FromUtf8(entry.path().string()));
    }
    return paths;
}

std::wstring KelvoLoader::GetModuleFolder()
{
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the name parameter an address inside the wanted module, so this finds
    // Gantry's own library and not the program that loaded it. UNCHANGED_REFCOUNT means no
    // FreeLibrary is owed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&LoaderDetail::Anchor), &module))
        throw std::runtime_error("Failed to get path to executable (2).");
    // The whole path, however long: a cut path would name another folder.
    std::vector<wchar_t> buffer(260);
    for (;;) {
        // A path that does not fit returns the buffer's size, so only a smaller length proves it
        // complete. A path of 300 characters returns 260 first, the buffer grows to 520, and the
        // second call returns 300.
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw std::runtime_error("Failed to get path to executable.");
        if (length < buffer.size())
            break;
        buffer.resize(buffer.size() * 2);
    }
    if (!PathRemoveFileSpecW(buffer.data()))
        throw std::runtime_error("Failed to get folder from path to executable.");
    // The file name was cut off in place by a new terminator, so the string is built up to that
    // terminator and not from the buffer's size.
    return std::wstring(buffer.data());
}

void Testing::SetPluginFolder(std::optional<std::wstring> folder)
{
    auto& state = LoaderDetail::FolderOverride();
    std::lock_guard lock(state.mutex);
    state.folder = std::move(folder);
}

} // namespace Qyr::Tem::Kelvo
