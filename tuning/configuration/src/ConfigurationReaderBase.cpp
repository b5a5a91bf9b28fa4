#include "PrismoConfiguration/ConfigurationReaderBase.h"

#include <libloaderapi.h>
#include <processenv.h>
#include <errhandlingapi.h>
#include <win32text.h>

#include <XmlLimits/XmlLimits.h>

#include <boost/filesystem/exception.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Prismo::Infra::Utilities {

namespace configdetail {

// The whole path of the running executable, however long.
std::wstring ExecutablePath()
{
    std::vector<wchar_t> buffer(260);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::wstring();
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring CurrentFolder()
{
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(needed + 1);
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    return n == 0 || n >= buffer.size() ? std::wstring() : std::wstring(buffer.data(), n);
}

} // namespace configdetail

ConfigurationReaderBase::~ConfigurationReaderBase() = default;

boost::property_tree::ptree ConfigurationReaderBase::ParseFile(const std::wstring& fileName)
{
    std::wstring executable = configdetail::ExecutablePath();
    std::wstring folder = executable.substr(0, executable.find_last_of(L"\\/") == std::wstring::npos
                                                   ? 0
                                                   : executable.find_last_of(L"\\/"));
    if (!SetCurrentDirectoryW(folder.c_str())) {
        throw boost::filesystem::filesystem_error(
            "boost::filesystem::current_path", boost::filesystem::path(Win32Text::ToUtf8(folder)),
            boost::system::error_code(static_cast<int>(GetLastError()), boost::system::system_category()));
    }
    std::string path = Win32Text::ToUtf8(fileName);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw boost::property_tree::xml_parser_error("cannot open file", path, 0);
    std::string text;
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (text.size() > MaxFileBytes)
            throw boost::property_tree::xml_parser_error("file larger than " + std::to_string(MaxFileBytes) + " bytes", path, 0);
    }
    XmlLimits::Limits limits;
    limits.maxBytes = MaxFileBytes;
    limits.maxDepth = static_cast<int>(MaxNesting);
    const XmlLimits::Extent extent = XmlLimits::Measure(text, limits);
    if (extent.depth > limits.maxDepth)
        throw boost::property_tree::xml_parser_error("elements nested deeper than " + std::to_string(MaxNesting) + " levels",
                                                     path, 0);
    if (extent.attributes > limits.maxAttributes || extent.nodes > limits.maxNodes)
        throw boost::property_tree::xml_parser_error(XmlLimits::Violation(text, limits), path, 0);
    std::istringstream in(text);
    boost::property_tree::ptree document;
    try {
        boost::property_tree::read_xml(in, document, 0);
    } catch (const boost::property_tree::xml_parser_error& e) {
        throw boost::property_tree::xml_parser_error(e.message(), path, e.line());   // with the file's name
    }
    return document;
}

boost::property_tree::ptree ConfigurationReaderBase::LoadConfigurationFile(const std::wstring& fileName)
{
    return ParseFile(fileName);
}

void ConfigurationReaderBase::ThrowIfEmpty(const std::wstring& text, const std::string& message)
{
    if (text.empty())
        throw std::runtime_error(message);
}

void ConfigurationReaderBase::RunReadConfiguration(const boost::property_tree::ptree& document)
{
    ReadSections(document);
}

void ConfigurationReaderBase::RunValidateConfiguration()
{
    Validate();
}

std::string ConfigurationReaderBase::ParsingErrorText(const std::wstring& fileName, const std::string& details)
{
    return "An error occurred while parsing " + Win32Text::ToUtf8(configdetail::CurrentFolder()) + "/" +
           Win32Text::ToUtf8(fileName) + ". Details: " + details;
}

} // namespace Qyr::Prismo::Infra::Utilities
