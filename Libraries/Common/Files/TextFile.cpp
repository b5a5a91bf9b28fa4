#include "Files/TextFile.h"

#include "Strings/StringConversion.h"

#include <fstream>
#include <stdexcept>

namespace Qyr::Oskel::FileIO {

const std::wstring IllegalFilenameCharacters = L"\\/:*?\"<>|\n";

TextFile::TextFile(std::filesystem::path path)
{
    // Opened for reading only, so other processes may read and write the file meanwhile.
    std::ifstream file(path, std::ios::in);
    if (!file.is_open())
        throw std::runtime_error("Error reading file " + path.string());
    std::string line;
    while (true) {
        std::getline(file, line);
        // Text mode: a CR LF pair in the file reads as one line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_buffer += line;
        m_buffer += "\r\n";
        if (file.eof() || file.fail())
            break;
    }
}

TextFile::TextFile(const TextFile&) = default;
TextFile::TextFile(TextFile&&) noexcept = default;
TextFile& TextFile::operator=(const TextFile&) = default;
TextFile& TextFile::operator=(TextFile&&) noexcept = default;
TextFile::~TextFile() = default;

const char* TextFile::buffer() const
{
    return m_buffer.c_str();
}

std::wstring ReplaceIllegalFilenameCharacters(std::wstring name)
{
    for (const wchar_t illegal : IllegalFilenameCharacters)
        for (wchar_t& c : name)
            if (c == illegal)
                c = L'_';
    return name;
}

std::wstring EncodePathForStorageServer(const std::wstring& path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto unencoded = [](unsigned char b) {
        return b == 0x20 || b == 0x2D || b == 0x2E || b == 0x2F || (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5A) ||
               b == 0x5C || b == 0x5F || (b >= 0x61 && b <= 0x7A) || b == 0x7E;
    };
    std::wstring encoded;
    for (const char c : Conversion::String::ToUtf8(path)) {
        const auto b = static_cast<unsigned char>(c);
        if (unencoded(b)) {
            encoded += static_cast<wchar_t>(b);
        } else {
            encoded += L'%';
            encoded += static_cast<wchar_t>(digits[b >> 4]);
            encoded += static_cast<wchar_t>(digits[b & 0x0F]);
        }
    }
    return encoded;
}

} // namespace Qyr::Oskel::FileIO
