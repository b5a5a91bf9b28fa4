#pragma once
// Security descriptors and SIDs, as far as the system builds them for its folders and named
// objects. The stand-in turns a descriptor into POSIX permissions when it creates a folder
// (see README.md): the owner gets full access; access entries for other principals grant read
// and execute to group/others but never write; a null DACL ("everyone, full access") gives
// private permissions.

#include "windef.h"
#include "minwinbase_security.h"

#define SECURITY_DESCRIPTOR_REVISION 1
#define SECURITY_DESCRIPTOR_MIN_LENGTH 40
#define SECURITY_MAX_SID_SIZE 68

struct ACL;
using PACL = ACL*;
using PSID = void*;

struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    DWORD posixOwnerBits;   // rwx bits (octal 07) for the owner
    DWORD posixOtherBits;   // rwx bits granted to group and others
    BOOL daclPresent;
    BOOL nullDacl;
    BYTE reserved[20];
};
using PSECURITY_DESCRIPTOR = void*;

enum WELL_KNOWN_SID_TYPE {
    WinNullSid = 0,
    WinWorldSid = 1,
    WinLocalSid = 2,
    WinCreatorOwnerSid = 3,
    WinAuthenticatedUserSid = 17,
    WinLocalSystemSid = 22,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
};

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted);
BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD* sidSize);
DWORD GetLengthSid(PSID sid);
BOOL IsValidSid(PSID sid);

namespace Win32Internal {
// The permission bits a folder gets for `attributes` (null: `fallback`).
unsigned FolderModeFor(const SECURITY_ATTRIBUTES* attributes, unsigned fallback);
} // namespace Win32Internal
