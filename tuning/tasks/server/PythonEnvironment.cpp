/*
 * Locates what a server start needs under the configured Python home: an interpreter, a start
 * script and an environment block for the child. The process environment is copied once at
 * construction, while the Find methods probe the file system on each call and log when their
 * candidates are missing. BuildEnvironmentBlock edits the stored PATH before flattening the
 * variables, so a second call on the same object adds the prefix again.
 */
#include "server/PythonEnvironment.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <processenv.h>
#include <win32text.h>

#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Qyr::Prismo::Infra {

namespace environmentdetail {

// The UTF-16 code units of one character, as a sort key.
void AppendUtf16(std::u16string& out, wchar_t c)
{
    auto v = static_cast<char32_t>(c);
    // Where wchar_t has 32 bits, a character beyond U+FFFF is split into a surrogate pair: U+1F600
    // less 0x10000 is 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00.
    if (v >= 0x10000 && v <= 0x10FFFF) {
        v -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (v >> 10));
        out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
        out += static_cast<char16_t>(v);
    }
}

std::u16string Utf16Of(const std::wstring& text)
{
    std::u16string units;
    for (wchar_t c : text)
        AppendUtf16(units, c);
    return units;
}

// Passes the path on as UTF-8 bytes, so non-ASCII folders depend on the platform's narrow path
// encoding being UTF-8.
std::filesystem::path PathOf(const std::wstring& text)
{
    return std::filesystem::path(Win32Text::ToUtf8(text));
}

// The file system's answer for a path (a file or a folder alike); errors other than absence
// are raised as std::filesystem::filesystem_error.
bool Exists(const std::wstring& path)
{
    return std::filesystem::exists(PathOf(path));
}

} // namespace environmentdetail

bool Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const
{
    return environmentdetail::Utf16Of(a) < environmentdetail::Utf16Of(b);
}

EnvironmentVariables::EnvironmentVariables()
{
    LPWCH strings = GetEnvironmentStringsW();
    // Without a block the map stays empty, and construction still succeeds.
    if (!strings)
        return;
    // Entries are NUL-terminated strings laid end to end; length plus one steps to the next, and
    // an empty string ends the list.
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
        std::wstring text(entry);
        // The first '=' splits the entry, so "A=b=c" gives the name "A" and the value "b=c".
        std::size_t equals = text.find(L'=');
        if (equals == std::wstring::npos || equals == 0)
            continue;
        std::wstring name = text.substr(0, equals);
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        // Names differing only in case share one key here, and the entry read last wins.
        variables_[name] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(strings);
}

std::wstring& EnvironmentVariables::operator[](const std::wstring& name)
{
    // The name is not upper-cased here: asking for "Path" would miss the stored "PATH" and insert
    // a second, empty entry.
    return variables_[name];
}

std::wstring EnvironmentVariables::ToBlock() const
{
    std::wstring block;
    for (const auto& [name, value] : variables_) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    // This NUL closes the list. Since the text holds embedded NULs, its length must come from
    // size(), not from a C string function.
    block += L'\0';
    return block;
}

PythonEnvironment::PythonEnvironment(std::wstring name, const std::wstring& configurationFile)
    : name_(std::move(name)), configuration_(configurationFile)
{
}

std::wstring PythonEnvironment::FindPythonExecutable()
{
    std::wstring home = configuration_.GetPythonEnvironmentHomePath();
    std::wstring inHome = home + L"/python.exe";
    if (environmentdetail::Exists(inHome))
        return inHome;
    std::wstring inScripts = home + L"/Scripts/python.exe";
    if (environmentdetail::Exists(inScripts))
        return inScripts;
    Logging::Logger::GetInstance()->WriteError(name_, L"python.exe not found in '" + home + L"' or '" + home +
                                                          L"/Scripts'. Trying current PATH");
    return L"python.exe";
}

std::wstring PythonEnvironment::ResolveScriptFile(const std::wstring& path)
{
    std::filesystem::path file = environmentdetail::PathOf(path);
    // A folder with the script's bare name does not count, so a package folder "x" beside "x.py"
    // still resolves to "x.py".
    if (std::filesystem::exists(file) && !std::filesystem::is_directory(file))
        return path;
    if (environmentdetail::Exists(path + L".py"))
        return path + L".py";
    return std::wstring();
}

std::wstring PythonEnvironment::FindServerScript()
{
    std::wstring home = configuration_.GetPythonEnvironmentHomePath();
    std::wstring sitePackages = home + L"/Lib/site-packages";
    std::wstring script = ResolveScriptFile(sitePackages + L"/" + RelativeScriptPath);
    if (!script.empty())
        return script;
    std::wstring eggLink = sitePackages + L"/qyr-prismo-common.egg-link";
    if (environmentdetail::Exists(eggLink)) {
        std::ifstream file(environmentdetail::PathOf(eggLink), std::ios::binary);
        std::string line;
        // Only the first line is read, as the source folder; later lines are ignored.
        std::getline(file, line);
        // A file written on Windows ends its lines with CR LF: the CR is no part of the folder.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The egg-link is UTF-8 text: decoded, not widened byte by byte.
        script = ResolveScriptFile(Win32Text::FromUtf8(line) + L"/" + RelativeScriptPath);
        if (!script.empty())
            return script;
    }
    std::wstring text = L"Could not find python server path: '" + std::wstring(RelativeScriptPath) + L"' in '" + home + L"'";
    Logging::Logger::GetInstance()->WriteFatal(name_.c_str(), text.c_str());
    throw std::runtime_error(Win32Text::ToUtf8(text));
}

std::wstring PythonEnvironment::BuildEnvironmentBlock()
{
    std::wstring prefix = configuration_.GetPythonEnvironmentScriptsPath();
    // For this type the home folder is searched before the scripts folder: home H, scripts S and a
    // host PATH of P give "H:S:P", other types "S:P".
    if (configuration_.GetPythonEnvironmentType() == L"PythonEDMEnvironment")
        prefix = configuration_.GetPythonEnvironmentHomePath() + L":" + prefix;
    // A host without PATH gets the prefix alone: a trailing separator would add an empty entry,
    // which means the current folder.
    if (environment_.Contains(L"PATH") && !environment_[L"PATH"].empty())
        environment_[L"PATH"] = prefix + L":" + environment_[L"PATH"];
    else
        environment_[L"PATH"] = prefix;
    Logging::Logger::GetInstance()->WriteInfo(name_, L"Added the following values to the PATH env. variable: " + prefix);
    return environment_.ToBlock();
}

} // namespace Qyr::Prismo::Infra
