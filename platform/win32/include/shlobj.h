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
// Tests point HOME and the XDG variables at a folder of their own.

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
