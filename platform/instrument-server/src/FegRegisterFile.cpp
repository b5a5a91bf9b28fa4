// The FEG register component's register files (format in FegRegisterFile.h).
#include "FegRegisterFile.h"

#include <debugapi.h>
#include <win32save.h>
#include <win32text.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Qyr::InstrumentServer::Detail {

std::string EscapeRegisterName(const std::string& name)
{
    std::string out;
    for (const unsigned char c : name) {
        if (c == '%' || c < 0x20 || c == 0x7f) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool UnescapeRegisterName(const std::string& text, std::string& name)
{
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const unsigned char high = static_cast<unsigned char>(text[i + 1]);
        const unsigned char low = static_cast<unsigned char>(text[i + 2]);
        if (!std::isxdigit(high) || !std::isxdigit(low))
            return false;
        const unsigned value = static_cast<unsigned>(std::stoul(text.substr(i + 1, 2), nullptr, 16));
        name += static_cast<char>(value);
        i += 2;
    }
    return true;
}

bool ReadRegisterFile(const std::filesystem::path& path, RegisterList& registers, std::string* why)
{
    std::string told;
    const int refused = Win32Save::PrepareToRead(path.string(), &told);
    if (why)
        *why = told;
    // What the check found beside the file (its earlier content put back after a cut-off save, a
    // mark that is not a save's own and was ignored, or why the file is not read) goes to the
    // log (the debug output): the open's answer carries only its status.
    if (!told.empty())
        OutputDebugStringA(("FEG register file '" + path.string() + "': " + told + "\n").c_str());
    if (refused != 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != "FegRegisters 1")
        return false;
    RegisterList read;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::string escaped, name;
        if (!std::getline(fields, escaped, '\t') || !UnescapeRegisterName(escaped, name) || name.empty())
            return false;
        RegisterValues values{};
        for (double& value : values) {
            std::string field;
            if (!std::getline(fields, field, '\t'))
                return false;
            char* end = nullptr;
            value = std::strtod(field.c_str(), &end);
            if (field.empty() || *end != '\0' || !std::isfinite(value))
                return false;
        }
        read.emplace_back(Win32Text::FromUtf8(name), values);
    }
    registers = std::move(read);
    return true;
}

bool WriteRegisterFile(const std::filesystem::path& path, const RegisterList& registers, std::string* why)
{
    // Written beside the file and put in place whole: a failure keeps the registers stored before.
    std::ostringstream out;
    out << "FegRegisters 1\n";
    out.precision(17);
    for (const auto& [name, values] : registers) {
        out << EscapeRegisterName(Win32Text::ToUtf8(name));
        for (const double value : values)
            out << '\t' << value;
        out << '\n';
    }
    Win32Save::SafeSave save(path.string());
    int error = save.Error();
    if (error == 0)
        error = save.Write(out.str());
    if (error == 0)
        error = save.Commit();
    if (why)
        *why = error ? save.Failure(error) : std::string();
    return error == 0;
}

} // namespace Qyr::InstrumentServer::Detail
