#pragma once
// The algorithm server's Python environment, as the server start needs it: the interpreter and
// the start script of the environment named in "Prismo.config.xml", and the environment block
// of the child process (the host's variables, PATH prefixed with the environment's folders).

#include "server/ConfigurationReader.h"

#include <map>
#include <string>

namespace Qyr::Prismo::Infra {

// Compares names by their UTF-16 code units, the order Windows keeps an environment block in:
// characters beyond U+FFFF (surrogate pairs, 0xD800-0xDFFF) sort before U+E000-U+FFFF.
struct Utf16Less {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

// The process environment, names upper-cased. Lower-case names thus reach the child in upper
// case. Entries without '=' or beginning with '=' (the per-drive current folders) are dropped.
class EnvironmentVariables {
public:
    EnvironmentVariables();

    // The value for assignment; a missing name gets an empty value.
    std::wstring& operator[](const std::wstring& name);
    bool Contains(const std::wstring& name) const { return variables_.count(name) != 0; }
    // "NAME=value" entries each ended by a NUL, in name order, then one more NUL.
    std::wstring ToBlock() const;

private:
    std::map<std::wstring, std::wstring, Utf16Less> variables_;
};

// The interpreter, the start script and the environment block of one server start. Paths are
// joined with '/'.
class PythonEnvironment {
public:
    // Reads and checks the configuration file (std::runtime_error of the configuration reader)
    // and the process environment. `name` is the source of every log line.
    explicit PythonEnvironment(std::wstring name, const std::wstring& configurationFile = L"Prismo.config.xml");

    // <home>/python.exe, else <home>/Scripts/python.exe, else the bare "python.exe" after an Error
    // line (then looked for on the host's PATH).
    std::wstring FindPythonExecutable();
    // The start script under <home>/Lib/site-packages, else under the source folder that
    // <home>/Lib/site-packages/qyr-prismo-common.egg-link names; else a Fatal line and
    // std::runtime_error.
    std::wstring FindServerScript();
    // The environment block with the environment's folders before PATH (joined with ':', which
    // the system reads), and an Info line naming the prefix.
    std::wstring BuildEnvironmentBlock();

    // The path itself when it is a file, else the path with ".py" when that exists, else empty.
    static std::wstring ResolveScriptFile(const std::wstring& path);

    static constexpr const wchar_t* RelativeScriptPath = L"qyr_common/infra/prismo_server/start_prsv_server";

private:
    std::wstring name_;
    Utilities::ConfigurationReader configuration_;
    EnvironmentVariables environment_;
};

} // namespace Qyr::Prismo::Infra
