// Version records: the VS_FIXEDFILEINFO that a file carries in its ELF section ".qyr_version"
// (see QYR_FILE_VERSION_RECORD). The file is read, never loaded.

#include "winver.h"

#include "errhandlingapi.h"
#include "stringapiset.h"
#include <winerror.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#endif

namespace {

// The block handed to callers: a tag, then the fixed file information.
struct VersionBlock {
    // Four characters without a terminator, so it has to be compared with memcmp and not as a
    // string.
    char tag[4];   // "QYRV"
    DWORD size;
    VS_FIXEDFILEINFO fixed;
};

// Copies raw bytes into the value, so the file's byte order must match the host's. Once a read has
// failed the stream stays failed, and later reads through it fail too.
template <typename T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T& value)
{
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return static_cast<bool>(in);
}

// Finds the record in a 64-bit little-endian ELF file; sets the last error when there is none.
std::optional<VS_FIXEDFILEINFO> ReadRecord(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    unsigned char ident[16] = {};
    in.read(reinterpret_cast<char*>(ident), sizeof ident);
    // After the magic bytes, 2 marks the 64-bit class and 1 little-endian data; the fixed offsets
    // below hold only for that layout.
    if (!in || std::memcmp(ident, "\x7f" "ELF", 4) != 0 || ident[4] != 2 || ident[5] != 1) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    std::uint64_t sectionOffset = 0;
    std::uint16_t entrySize = 0;
    std::uint16_t count = 0;
    std::uint16_t namesIndex = 0;
    // Reads the section table's offset, entry size and count, and the index of the section holding
    // the names. An entry must have at least the 64 bytes of an ELF64 section header. A file
    // without sections has count 0 and fails the index test.
    if (!ReadAt(in, 0x28, sectionOffset) || !ReadAt(in, 0x3A, entrySize) || !ReadAt(in, 0x3C, count) ||
        !ReadAt(in, 0x3E, namesIndex) || entrySize < 64 || namesIndex >= count) {
        SetLastError(ERROR_BAD_FORMAT);
        return std::nullopt;
    }
    struct Section {
        std::uint32_t name;
        std::uint64_t offset;
        std::uint64_t size;
    };
    // With the table at 0x1000 and 64-byte entries, section 3 starts at 0x10C0; its name offset,
    // file offset and size lie at 0, 0x18 and 0x20 from there.
    const auto readSection = [&](std::uint16_t index, Section& section) {
        const std::uint64_t at = sectionOffset + std::uint64_t(index) * entrySize;
        return ReadAt(in, at, section.name) && ReadAt(in, at + 0x18, section.offset) && ReadAt(in, at + 0x20, section.size);
    };
    Section names{};
    // Caps the name table at 16 MiB before memory is reserved for it, as the size comes straight
    // from the file.
    if (!readSection(namesIndex, names) || names.size > (1u << 24)) {
        SetLastError(ERROR_BAD_FORMAT);
        return std::nullopt;
    }
    // The extra zero byte ends the last name even if the file does not, so strcmp below stays
    // inside the table.
    std::vector<char> table(names.size + 1, '\0');
    in.seekg(static_cast<std::streamoff>(names.offset));
    in.read(table.data(), static_cast<std::streamsize>(names.size));
    if (!in) {
        SetLastError(ERROR_BAD_FORMAT);
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        Section section{};
        // An entry whose name lies outside the table is passed over without giving up the search.
        if (!readSection(i, section) || section.name >= names.size)
            continue;
        if (std::strcmp(table.data() + section.name, ".qyr_version") != 0 || section.size < sizeof(VS_FIXEDFILEINFO))
            continue;
        VS_FIXEDFILEINFO record{};
        // The first matching section with a valid signature wins; a wrong signature lets the
        // search go on.
        if (ReadAt(in, section.offset, record) && record.dwSignature == VS_FFI_SIGNATURE)
            return record;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return std::nullopt;
}

std::string Narrow(LPCWSTR text)
{
    if (text == nullptr || *text == L'\0')
        return {};
    // The length -1 makes the count include the terminator: "abc" gives 4, and the string is cut
    // back to 3 after the conversion.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size - 1));
    return narrow;
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Reads the whole record just to learn whether there is one. Without it the result is 0 and
    // the last error is the one ReadRecord set.
    return ReadRecord(fileName) ? static_cast<DWORD>(sizeof(VersionBlock)) : 0;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    const std::string narrow = Narrow(fileName);
    // A null name is passed on as null, so it is reported as an invalid parameter and not as a
    // missing file.
    return GetFileVersionInfoSizeA(fileName ? narrow.c_str() : nullptr, handle);
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data)
{
    if (fileName == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The record is read afresh here and the handle is not used. As this comes before the size
    // check, a missing record is reported ahead of a short buffer.
    const auto record = ReadRecord(fileName);
    if (!record)
        return FALSE;
    if (size < sizeof(VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    VersionBlock block{{'Q', 'Y', 'R', 'V'}, static_cast<DWORD>(sizeof(VersionBlock)), *record};
    // Copying bytes means data needs no particular alignment for this write.
    std::memcpy(data, &block, sizeof block);
    return TRUE;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data)
{
    const std::string narrow = Narrow(fileName);
    return GetFileVersionInfoA(fileName ? narrow.c_str() : nullptr, handle, size, data);
}

// Hands out a pointer into the caller's own block, so the result is valid only as long as that
// block and must not be freed separately.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length)
{
    const auto* version = static_cast<const VersionBlock*>(block);
    // The tag shows that the block was filled by GetFileVersionInfoA; at least its four bytes must
    // be readable.
    if (version == nullptr || buffer == nullptr || subBlock == nullptr || std::memcmp(version->tag, "QYRV", 4) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the root query, a single backslash, has an answer, since the block holds nothing but
    // the fixed information.
    if (std::strcmp(subBlock, "\\") != 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&version->fixed);
    if (length)
        *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length)
{
    const std::string narrow = Narrow(subBlock);
    return VerQueryValueA(block, subBlock ? narrow.c_str() : nullptr, buffer, length);
}
