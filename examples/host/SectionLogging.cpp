// Logging: a rotating log written through the tuning product's facade, configured from the
// registry, with the filter following a change of the key.
#include "DemoSection.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Prismo/Unmanaged/LogConfigurator.h>

#include <handleapi.h>
#include <synchapi.h>
#include <winerror.h>
#include <winreg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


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

// Every line of the log's files, oldest file first.
std::vector<std::string> AllLines(const fs::path& folder)
{
    std::vector<std::string> lines;
    for (const char* name : {"Prismo.3.log", "Prismo.2.log", "Prismo.1.log", "Prismo.log"}) {
        std::ifstream in(folder / name, std::ios::binary);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Logging (Ledgerly over the log-file library)");
    QyrHost::Checks check;
    const fs::path& scratch = QyrHost::ScratchFolder();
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
    constexpr DWORD bufferSize = 4096;
    bool ok = SetString(key, L"OutputFile", logFile.wstring()) && SetDword(key, L"BufferSize", bufferSize) &&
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
    constexpr int steps = 60;
    for (int i = 0; i < steps; ++i) {
        std::wstring text = L"zero-loss peak search step " + std::to_wstring(i) + L", energy shift " +
                            std::to_wstring(i * 0.25) + L" eV";
        logger->WriteInfo(L"ZlpAdjustment", text);
        if (i % 20 == 19)
            logger->WriteWarning(L"ZlpAdjustment", L"signal below the expected level");
    }
    logger->WriteError(L"ZlpAdjustment", L"Required slit not present.");

    // Info records off: the running writer's filter follows the key at its next record after the
    // registry has told it of the change. The registry tells those who asked in the order they
    // asked, and the writer asked when it read its filter: once the registry has told this section
    // too, the writer knows (a wait with a deadline, not a guess at how long the telling takes).
    HANDLE told = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const bool armed =
        RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, told, TRUE) == ERROR_SUCCESS;
    SetDword(key, L"Info", 0);
    check.That("the registry tells of the changed key (waited for)",
               armed && WaitForSingleObject(told, static_cast<DWORD>(std::chrono::milliseconds(QyrHost::WaitLimit).count())) == WAIT_OBJECT_0, armed ? "no notification" : "not armed");
    CloseHandle(told);
    logger->WriteInfo(L"ZlpAdjustment", L"this info record is filtered out");
    logger->WriteError(L"ZlpAdjustment", L"errors still pass the filter");
    configurator->ResetConfiguration();
    RegCloseKey(key);

    QyrHost::Line("log files in " + logFile.parent_path().string() + ":");
    for (const char* name : {"Prismo.log", "Prismo.1.log", "Prismo.2.log", "Prismo.3.log"}) {
        fs::path file = logFile.parent_path() / name;
        if (fs::exists(file)) {
            const auto size = fs::file_size(file);
            QyrHost::Line("  " + std::string(name) + "  " + std::to_string(size) + " bytes");
            // A file is rotated before a record would take it past the buffer size.
            check.InRange(std::string(name) + " size (bytes)", 1, bufferSize, static_cast<double>(size));
        }
    }
    const std::string last = LastLine(logFile);
    QyrHost::Line("last record: " + last);

    // Two rotated files and the current one; the records (about 8 kB) fit in the three, so none
    // is lost and each is written once; the info record written after the change is not there.
    check.That("two rotated files are kept", fs::exists(logFile.parent_path() / "Prismo.2.log"));
    check.That("no third rotated file", !fs::exists(logFile.parent_path() / "Prismo.3.log"));
    const auto lines = AllLines(logFile.parent_path());
    for (int i = 0; i < steps; ++i)
        check.Equal("records of search step " + std::to_string(i), std::size_t{1},
                    CountContaining(lines, "zero-loss peak search step " + std::to_string(i) + ","));
    // The key enables info records of one category and no warning category; errors pass unless
    // the key says otherwise.
    check.Equal("warnings", std::size_t{0}, CountContaining(lines, "signal below the expected level"));
    check.Equal("the error before the change", std::size_t{1}, CountContaining(lines, "Required slit not present."));
    check.Equal("the info record after the change", std::size_t{0}, CountContaining(lines, "this info record is filtered out"));
    check.That("the last record is the error after the change, from ZlpAdjustment",
               last.find("\tE\t") != std::string::npos && last.find("\tZlpAdjustment\terrors still pass the filter") != std::string::npos,
               QyrHost::Show(last));
    return check.Result();
}

QyrHost::RegisterSection reg(20, "logging", Run);

} // namespace SectionLogging
