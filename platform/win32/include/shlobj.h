#pragma once
// Shell folders: the CSIDL folders of SHGetFolderPath map to the XDG base and user folders.
//
//   CSIDL_APPDATA (roaming)   $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_LOCAL_APPDATA       $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA      $XDG_STATE_HOME, else ~/.local/state (machine-wide data is kept
//                             per user here: nothing of the system writes outside the home)
//   CSIDL_PERSONAL (Documents), CSIDL_DESKTOPDIRECTORY, CSIDL_MYPICTURES
//                             XDG_DOCUMENTS_DIR / XDG_DESKTOP_DIR / XDG_PICTURES_DIR from
//                             $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents, ~/Desktop,
//                             ~/Pictures
//   CSIDL_PROFILE             $HOME
//   CSIDL_PROGRAM_FILES       /opt
// Known folders (SHGetKnownFolderPath): FOLDERID_RoamingAppData is the folder of CSIDL_APPDATA.
// Tests point HOME and the XDG variables at a folder of their own.

#include "guiddef.h"
#include "windef.h"
#include "winerror.h"

#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_FLAG_CREATE 0x8000   // create the folder when it does not exist
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Writes the folder's path (at most MAX_PATH characters with the terminator) into path.
// S_OK; E_INVALIDARG for an unknown folder or a null path; S_FALSE when the folder does not
// exist (the path is still written); HRESULT_FROM_WIN32 of the failure when CSIDL_FLAG_CREATE
// could not create it or the path is too long.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// The same with a UTF-8 path of at most MAX_PATH bytes.
HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);

// Known folders. The path is allocated with the COM task allocator (CoTaskMemAlloc of the COM
// stand-in when it is loaded, else malloc, which its CoTaskMemFree releases alike); the caller
// frees it with CoTaskMemFree (after a failure *path is null). The path is given whether or not the
// folder exists yet (a Windows profile always has it); KF_FLAG_CREATE creates it. S_OK;
// E_INVALIDARG for an unknown folder id or a null path; HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
// without a user profile (no absolute $XDG_CONFIG_HOME and no $HOME); HRESULT_FROM_WIN32 of the
// failure when the folder could not be created.
typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;
inline constexpr KNOWNFOLDERID FOLDERID_RoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
#define KF_FLAG_DEFAULT 0x00000000
#define KF_FLAG_CREATE 0x00008000
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);
// The COM task allocator's release (declared again by objbase.h).
void CoTaskMemFree(LPVOID pv);
