#pragma once
// Helpers shared by the stand-in's areas: text conversion, error codes, the per-user folders
// that hold the registry and the named kernel objects, and Windows path mapping.

#include "windef.h"

#include "winerror.h"

#include <string>
#include <string_view>

namespace Win32Internal {

// UTF-32 (wchar_t) <-> UTF-8. Invalid code points become U+FFFD; invalid UTF-8 bytes too.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// The Win32 error for an errno value of a failed file-system call.
DWORD ErrorFromErrno(int error);

// The folder of the per-user named kernel objects: $XDG_RUNTIME_DIR/qyr, else
// /tmp/qyr-<uid>; created with permissions 0700 and refused when another user owns it.
// Empty when no such folder can be had.
std::string RuntimeFolder();

// Creates `path` and its missing parents with `mode` (existing folders are fine).
bool MakeFolders(const std::string& path, unsigned mode);

// A Windows-style path (backslashes, drive letters, UNC names) as a Linux path, UTF-8.
std::string NativePath(std::string_view path);
// Whether the last element of a native path names a hidden entry (starts with "."; "." and
// ".." are not hidden).
bool IsHiddenName(const std::string& nativePath);

// Whether the rename hook (Win32Test::FailRenames) refuses a rename from this path; counts it.
bool RenameRefused(const std::string& source);

} // namespace Win32Internal
