#pragma once
// Keelson's tests: a scratch folder with a private registry, the platform's log written to a file
// there and read back as records.

#include "Keelson/Logging.h"

#include <win32testing.h>
#include <windows.h>
#include <winreg.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KeelsonTest {

struct LogRecord {
    std::string level;
    std::string category;
    std::string source;
    std::string message;
};

// One record line: date, time, level, thread, process, category, source, message.
inline std::vector<LogRecord> ReadLogFile(const std::string& path)
{
    std::vector<LogRecord> records;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (int i = 0; i < 7; ++i) {
            const auto tab = line.find('\t', start);
            if (tab == std::string::npos)
                break;
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        if (fields.size() != 7)
            continue;
        records.push_back({fields[2], fields[5], fields[6], line.substr(start)});
    }
    return records;
}

inline std::vector<std::string> Messages(const std::vector<LogRecord>& records)
{
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.message);
    return out;
}

// A fresh registry and the platform's log going to "keelson.log" in a scratch folder.
class LogFixture {
public:
    LogFixture()
    {
        Qyr::Tem::Kelvo::Logging::ResetConfiguration();
        Qyr::Tem::Kelvo::Logging::SetLogFile(std::wstring(logFile.begin(), logFile.end()));
    }
    ~LogFixture() { Qyr::Tem::Kelvo::Logging::ResetConfiguration(); }

    std::vector<LogRecord> Records() const { return ReadLogFile(logFile); }
    std::vector<std::string> Lines() const { return Messages(Records()); }
    // Records whose message is exactly `message`.
    std::size_t Count(const std::string& message) const
    {
        std::size_t n = 0;
        for (const auto& r : Records())
            n += r.message == message ? 1 : 0;
        return n;
    }

    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder folder;
    std::string logFile = folder / "keelson.log";
};

inline std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Creates `subKey` under HKEY_LOCAL_MACHINE (or `root`) and sets string and DWORD values.
inline void SetRegistryString(const std::wstring& subKey, const std::wstring& name, const std::wstring& value,
                              HKEY root = HKEY_LOCAL_MACHINE, DWORD type = REG_SZ)
{
    HKEY key = nullptr;
    RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

inline void SetRegistryBytes(const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data, DWORD size,
                             HKEY root = HKEY_LOCAL_MACHINE)
{
    HKEY key = nullptr;
    RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

inline void SetRegistryDword(const std::wstring& subKey, const std::wstring& name, DWORD value, HKEY root = HKEY_LOCAL_MACHINE)
{
    SetRegistryBytes(subKey, name, REG_DWORD, &value, sizeof value, root);
}

inline void CreateRegistryKey(const std::wstring& subKey, HKEY root = HKEY_LOCAL_MACHINE)
{
    HKEY key = nullptr;
    RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
}

} // namespace KeelsonTest
