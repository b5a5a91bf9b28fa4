// The instrument platform client (see InstrumentControl.h) and the static operations of its
// interface.
#include "InstrumentControl.h"

#include "Kelvo/Interfaces.h"

#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"
#include "Keelson/ScopedLog.h"
#include "Keelson/TemServerVersion.h"

#include <winerror.h>
#include <winreg.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo {

IInstrumentControl::~IInstrumentControl() = default;

std::shared_ptr<IInstrumentControl> IInstrumentControl::GetInstance()
{
    if (!Logging::IsConfigured())
        throw KelvoException("The logger configuration must be explicitly specified by a call to either "
                             "IInstrumentControl::SetLoggerConfiguration(), IInstrumentControl::SetLogFile() or "
                             "IInstrumentControl::UseDefaultLoggerConfiguration().");
    return InstrumentControl::GetInstance();
}

void IInstrumentControl::SetLoggerConfiguration(const std::wstring& registryKey)
{
    Logging::SetLoggerConfiguration(registryKey);
}

void IInstrumentControl::SetLogFile(const std::wstring& file)
{
    Logging::SetLogFile(file);
}

void IInstrumentControl::UseDefaultLoggerConfiguration()
{
    Logging::UseDefaultConfiguration();
}

namespace ClientDetail {

// The process's instance, named weakly: it lives while some caller holds it.
struct CurrentInstance {
    std::mutex mutex;
    std::weak_ptr<InstrumentControl> instance;
};

CurrentInstance& Current()
{
    static CurrentInstance current;
    return current;
}

constexpr const wchar_t* kSimulationKey = L"SOFTWARE\\Wow6432Node\\Qyr\\Strongbin\\configurations\\Tem";

} // namespace ClientDetail

InstrumentControl::InstrumentControl() : m_loader(IKelvoLoader::Create())
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::InstrumentControl");
}

InstrumentControl::~InstrumentControl()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::~InstrumentControl");
    m_kelvo.reset();   // the plug-in object first, the loader after it
    m_loader.reset();
}

std::shared_ptr<IInstrumentControl> InstrumentControl::GetInstance()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::GetInstance");
    try {
        auto& current = ClientDetail::Current();
        std::lock_guard lock(current.mutex);
        std::shared_ptr<InstrumentControl> instance = current.instance.lock();
        if (!instance) {
            instance = std::make_shared<InstrumentControl>();
            current.instance = instance;
        }
        return instance;
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::InstrumentControl::GetInstance", true);
    }
    return nullptr;   // not reached: HandleException rethrows
}

bool InstrumentControl::IsInstalled()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::IsInstalled");
    try {
        try {
            GetTemServerVersion();
            return true;
        } catch (const KelvoServerNotInstalledException&) {
            return false;
        }
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::InstrumentControl::IsInstalled", true);
    }
    return false;
}

bool InstrumentControl::IsSimulation()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::IsSimulation");
    try {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClientDetail::kSimulationKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            throw KelvoException("Could not determine if we are running simulation or not");
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        const LSTATUS status = RegQueryValueExW(key, L"SimulationMode", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_DWORD)
            throw KelvoException("Could not determine if we are running simulation or not");
        return value == 2;
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::InstrumentControl::IsSimulation", true);
    }
    return false;
}

bool InstrumentControl::IsServerSupported()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::IsServerSupported");
    try {
        try {
            m_loader->Load().reset();   // a full search; the object is not kept
            return true;
        } catch (const std::exception&) {
            return false;
        }
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::InstrumentControl::IsServerSupported", true);
    }
    return false;
}

IInstrument* InstrumentControl::GetInstrument()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::GetInstrument");
    try {
        return &GetInternalInstrumentControl()->GetInstrument();
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::InstrumentControl::GetInstrument", true);
    }
    return nullptr;
}

IInternalInstrumentControl* InstrumentControl::GetInternalInstrumentControl()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::InstrumentControl::GetInternalInstrumentControl");
    try {
        std::unique_lock lock(m_mutex);
        if (m_loading && m_loadingThread == std::this_thread::get_id())
            throw KelvoException("The instrument plug-in asked for the instrument while it was being loaded.");
        m_loaded.wait(lock, [this] { return !m_loading; });
        if (m_kelvo)
            return m_kelvo->GetInstrumentControl();
        // This thread loads; the others wait for its result. No lock is held while the plug-in
        // runs its code.
        m_loading = true;
        m_loadingThread = std::this_thread::get_id();
        lock.unlock();
        std::unique_ptr<IKelvo> loaded;
        std::exception_ptr failure;
        try {
            if (!IsInstalled())
                throw std::runtime_error("No instrument server installed.");
            loaded = m_loader->Load();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_loading = false;
        m_loadingThread = {};
        std::unique_ptr<IKelvo> previous;
        if (!failure) {
            previous = std::move(m_kelvo);
            m_kelvo = std::move(loaded);
        }
        IInternalInstrumentControl* control = m_kelvo ? m_kelvo->GetInstrumentControl() : nullptr;
        lock.unlock();
        m_loaded.notify_all();
        if (failure)
            std::rethrow_exception(failure);   // a failed load leaves the client unloaded
        return control;
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::InstrumentControl::GetInternalInstrumentControl", true);
    }
    return nullptr;
}

} // namespace Qyr::Tem::Kelvo
