// The executable's folder and the count of a file series.
#include "Keelson/FileSystemHelper.h"
#include "Keelson/Logging.h"
#include "WideText.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <libloaderapi.h>

#include <algorithm>

namespace Qyr::Tem::Kelvo::Utilities {

// Cuts the running module's path down to its folder, and counts the entries of a folder by name
// prefix and extension; the two functions share no state. The folder comes back without its last
// separator: C:\app\tool.exe gives C:\app. A failed system query gives an empty text.
std::wstring FileSystemHelper::GetPathOfExecutable()
{
    // The whole module path, whatever its length: the buffer grows while the system cuts it.
    std::wstring buffer(260, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A cut path fills the buffer, so only a length below its size proves the path whole. A
        // failure returns 0 and ends the loop too. Doubling from 260 reaches 133120, past the
        // limit of 131072, where the loop stops regardless.
        if (length < buffer.size() || buffer.size() >= 32768 * 4)
            break;
        buffer.resize(buffer.size() * 2);
    }
    const std::wstring path = buffer.substr(0, std::min<std::size_t>(length, buffer.size()));
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(0, separator);
}

// The result is a count, not the highest number in the names: for prefix img_ and extension .tif,
// img_2.tif and img_9.tif give 2.
std::uint32_t FileSystemHelper::GetRange(const std::wstring& folder, const std::wstring& prefix, const std::wstring& extension)
{
    namespace fs = std::filesystem;
    const fs::path path(Detail::Utf8(folder));
    const fs::file_status status = fs::status(path);   // a failure other than "not found" throws
    const auto logger = Logging::Logger::GetInstance();
    if (!fs::exists(status)) {
        logger->WriteWarning(L"FileSystemHelper", "Path '" + Detail::Narrow(folder) + "' does not exist.");
        return 0;
    }
    if (!fs::is_directory(status)) {
        logger->WriteWarning(L"FileSystemHelper", "Specified path '" + Detail::Narrow(folder) + "' is not a folder.");
        return 0;
    }
    const fs::path wanted(Detail::Utf8(extension));
    const std::string prefixText = Detail::Utf8(prefix);
    std::uint32_t count = 0;
    for (const auto& entry : fs::directory_iterator(path)) {
        const fs::path ext = entry.path().extension();
        // The extension must be passed with its dot and in the same case.
        if (ext.empty() || ext.native() != wanted.native())
            continue;
        const std::string name = entry.path().filename().native();
        if (name.size() >= prefixText.size() && name.compare(0, prefixText.size(), prefixText) == 0)
            ++count;
    }
    logger->WriteInfo(L"FileSystemHelper",
                      "Qyr::Tem::Kelvo::Utilities::FileSystemHelper::GetRange.the max range is " + std::to_string(count));
    return count;
}

} // namespace Qyr::Tem::Kelvo::Utilities
