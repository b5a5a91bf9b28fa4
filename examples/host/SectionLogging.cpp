// Logging: a rotating log written through the tuning product's facade, configured from the
// registry, with the filter following a change of the key.
#include "DemoSection.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Prismo/Unmanaged/LogConfigurator.h>

#include <winerror.h>
#include <winreg.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionLogging {

namespace fs = std::filesystem;
using namespace Qyr::Prismo::Infra::Logging;

const wchar_t* const kSubKey = L"Software\\Qyr\\Prismo\\Demo\\Diagnostics\\TextDataRecorder";
const wchar_t* const kKeyPath = L"HKEY_CURRENT_USER\\Software\\Qyr\\Prismo\\Demo\\Diagnostics\\TextDataRecorder";

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

std::string LastLine(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            last = line;
    }
    return last;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Logging (Ledgerly over the log-file library)");
    std::string scratchPattern = (fs::temp_directory_path() / "qyr-host-logging-XXXXXX").string();
    fs::path scratch = mkdtemp(scratchPattern.data());
    if (!std::getenv("QYR_REGISTRY_ROOT")) {
        // Never the user's own registry: a registry of the demo's own.
        setenv("QYR_REGISTRY_ROOT", (scratch / "registry").c_str(), 1);
        QyrHost::Line("registry root: " + (scratch / "registry").string() + " (temporary)");
    } else {
        QyrHost::Line(std::string("registry root: ") + std::getenv("QYR_REGISTRY_ROOT"));
    }
    const fs::path logFile = scratch / "logs" / "Prismo.log";

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 1;
    bool ok = SetString(key, L"OutputFile", logFile.wstring()) && SetDword(key, L"BufferSize", 4096) &&
              SetDword(key, L"RotationCount", 2) && SetDword(key, L"Info", DeveloperSpecific2);
    if (!ok) {
        RegCloseKey(key);
        return 1;
    }
    QyrHost::Line("configuration: HKCU\\Software\\Qyr\\Prismo\\Demo\\Diagnostics\\TextDataRecorder "
                  "(OutputFile, BufferSize 4096, RotationCount 2, Info 0x2000000)");

    std::shared_ptr<Qyr::Prismo::Unmanaged::ILogConfigurator> configurator;
    GetLogConfigurator(configurator);
    configurator->SetRegistryKey(kKeyPath);
    auto logger = Logger::GetInstance();
    for (int i = 0; i < 60; ++i) {
        std::wstring text = L"zero-loss peak search step " + std::to_wstring(i) + L", energy shift " +
                            std::to_wstring(i * 0.25) + L" eV";
        logger->WriteInfo(L"ZlpAdjustment", text);
        if (i % 20 == 19)
            logger->WriteWarning(L"ZlpAdjustment", L"signal below the expected level");
    }
    logger->WriteError(L"ZlpAdjustment", L"Required slit not present.");

    // Info records off: the running writer's filter follows the key at its next record.
    SetDword(key, L"Info", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    logger->WriteInfo(L"ZlpAdjustment", L"this info record is filtered out");
    logger->WriteError(L"ZlpAdjustment", L"errors still pass the filter");
    configurator->ResetConfiguration();
    RegCloseKey(key);

    QyrHost::Line("log files in " + logFile.parent_path().string() + ":");
    for (const char* name : {"Prismo.log", "Prismo.1.log", "Prismo.2.log", "Prismo.3.log"}) {
        fs::path file = logFile.parent_path() / name;
        if (fs::exists(file))
            QyrHost::Line("  " + std::string(name) + "  " + std::to_string(fs::file_size(file)) + " bytes");
    }
    QyrHost::Line("last record: " + LastLine(logFile));
    bool filtered = LastLine(logFile).find("errors still pass the filter") != std::string::npos &&
                    !fs::exists(logFile.parent_path() / "Prismo.3.log");
    return filtered ? 0 : 1;
}

QyrHost::RegisterSection reg(20, "logging", Run);

} // namespace SectionLogging
