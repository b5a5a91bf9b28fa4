#pragma once
// Small file utilities: a whole text file read into memory with CR LF line ends, labels made
// usable as file names, and paths percent-encoded for the storage server.

#include "CommonExport.h"

#include <filesystem>
#include <string>

namespace Qyr::Oskel::FileIO {

// The characters that may not appear in a file name: \ / : * ? " < > | and line feed.
COMMON_EXPORT extern const std::wstring IllegalFilenameCharacters;

class COMMON_EXPORT TextFile {
public:
    // Reads the file line by line; every line read is followed by "\r\n" (so a file that ends
    // with a line feed, or an empty file, gives one more, empty, line). Throws
    // std::runtime_error "Error reading file <path>" when the file cannot be opened.
    explicit TextFile(std::filesystem::path path);
    TextFile(const TextFile&);
    TextFile(TextFile&&) noexcept;
    TextFile& operator=(const TextFile&);
    TextFile& operator=(TextFile&&) noexcept;
    ~TextFile();

    // The whole text, NUL-terminated; lives as long as the object.
    const char* buffer() const;

private:
    std::string m_buffer;
};

// Every illegal file-name character becomes "_".
COMMON_EXPORT std::wstring ReplaceIllegalFilenameCharacters(std::wstring name);

// UTF-8 bytes outside blank, "-", ".", "/", digits, letters, "\", "_" and "~" as "%XX".
COMMON_EXPORT std::wstring EncodePathForStorageServer(const std::wstring& path);

} // namespace Qyr::Oskel::FileIO
