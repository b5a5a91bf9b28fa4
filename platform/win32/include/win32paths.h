#pragma once
// The drive mapping every file call of the stand-in goes through, for code that opens, lists,
// copies or renames files with the standard library instead: `X:\rest` becomes
// `<drive root>/x/rest`, `\\server\share\rest` `<drive root>/unc/server/share/rest`, `\` becomes
// `/`; Linux paths pass unchanged. The drive root is $QYR_DRIVE_ROOT, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/qyr/drives, read on every call.

#include <string>
#include <string_view>

namespace Win32Paths {

// The Linux path (UTF-8) of a Windows path given in UTF-8.
std::string NativePath(std::string_view windowsPath);
// The same for a wide Windows path.
std::string NativePath(std::wstring_view windowsPath);

} // namespace Win32Paths
