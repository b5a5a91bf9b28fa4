// Named-object placement, boundary descriptors, private namespaces, security descriptors and
// SIDs, local memory.
#include "namespaceapi.h"
#include "sddl.h"
#include "winbase.h"
#include "errhandlingapi.h"
#include "internal/kernel_object.h"
#include "internal/win32_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// ---- local memory -------------------------------------------------------------------------

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    // A request for zero bytes still asks for one, so a null result means only that memory ran out
    // and never that the size was zero.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL memory)
{
    // Freeing null is harmless, and the null result tells the caller that the block is gone,
    // following the Windows convention for this call.
    std::free(memory);
    return nullptr;
}

// ---- SIDs and security descriptors --------------------------------------------------------

namespace {

// A SID laid out as on Windows: revision 1, sub-authority count, 6-byte authority, sub-authorities.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    // The authority fits in the last of its six big-endian bytes, while each sub-authority is
    // stored low byte first. For the administrators, 5 with {32, 544}, this gives 1, 2, five zeros
    // and 5, then 20 00 00 00 and 20 02 00 00 in hex, sixteen bytes in all.
    auto make = [](BYTE authority, std::vector<DWORD> subs) {
        std::vector<BYTE> sid{1, static_cast<BYTE>(subs.size()), 0, 0, 0, 0, 0, authority};
        for (DWORD s : subs) {
            for (int i = 0; i < 4; ++i)
                sid.push_back(static_cast<BYTE>(s >> (8 * i)));
        }
        return sid;
    };
    switch (type) {
    case WinNullSid: return make(0, {0});
    case WinWorldSid: return make(1, {0});
    case WinLocalSid: return make(2, {0});
    case WinCreatorOwnerSid: return make(3, {0});
    case WinAuthenticatedUserSid: return make(5, {11});
    case WinLocalSystemSid: return make(5, {18});
    case WinBuiltinAdministratorsSid: return make(5, {32, 544});
    case WinBuiltinUsersSid: return make(5, {32, 545});
    }
    // An unlisted type yields an empty vector, which CreateWellKnownSid turns into an
    // invalid-parameter error.
    return {};
}

} // namespace

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* sidSize)
{
    auto bytes = WellKnownSid(type);
    if (bytes.empty() || !sidSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Callers may ask for the size first: a null buffer or one too small fails, but the needed
    // size is stored, so a second call with that much room succeeds. WinWorldSid, with one
    // sub-authority, needs 12 bytes.
    if (!sid || *sidSize < bytes.size()) {
        *sidSize = static_cast<DWORD>(bytes.size());
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    *sidSize = static_cast<DWORD>(bytes.size());
    return TRUE;
}

BOOL IsValidSid(PSID sid)
{
    auto* b = static_cast<const BYTE*>(sid);
    // Only the revision and the sub-authority count are checked. The limit of 15 also bounds what
    // GetLengthSid can return, at 8 + 4 * 15 = 68 bytes.
    return b && b[0] == 1 && b[1] <= 15 ? TRUE : FALSE;
}

DWORD GetLengthSid(PSID sid)
{
    // Eight fixed bytes come before the sub-authorities of four bytes each, so a SID with two of
    // them is 16 bytes long. An invalid SID has length 0.
    return IsValidSid(sid) ? 8 + 4 * static_cast<const BYTE*>(sid)[1] : 0;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // Clearing the whole structure leaves the DACL marked as absent, which FolderModeFor reads as
    // owner-only access until a DACL is set.
    std::memset(sd, 0, sizeof *sd);
    sd->Revision = SECURITY_DESCRIPTOR_REVISION;
    sd->posixOwnerBits = 07;
    sd->posixOtherBits = 0;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL)
{
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    // The revision is the sign that InitializeSecurityDescriptor has run, so that call must come
    // first.
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    sd->daclPresent = daclPresent;
    // A null DACL would open the object to everyone; the stand-in keeps it private instead.
    sd->nullDacl = daclPresent && !dacl;
    // The entries of the DACL are not read here, so a descriptor built this way grants nothing to
    // group and others. Only ParseSddl can set these bits.
    sd->posixOtherBits = 0;
    return TRUE;
}

namespace {

// Parses "D:[flags](ace)(ace)..." into owner and other permission bits.
bool ParseSddl(const std::string& text, SECURITY_DESCRIPTOR& sd)
{
    std::memset(&sd, 0, sizeof sd);
    sd.Revision = SECURITY_DESCRIPTOR_REVISION;
    sd.posixOwnerBits = 07;
    std::size_t pos = 0;
    // Each round takes one section, its tag and then its entries. Empty text passes with no DACL
    // present, and a DACL section without entries passes with no bits for others; FolderModeFor
    // gives 0700 for both.
    while (pos < text.size()) {
        if (text.compare(pos, 2, "D:") != 0 && text.compare(pos, 2, "S:") != 0 &&
            text.compare(pos, 2, "O:") != 0 && text.compare(pos, 2, "G:") != 0)
            return false;
        const bool dacl = text[pos] == 'D';
        pos += 2;
        // Stopping one character before a colon leaves pos on the next section's tag letter. In
        // "O:BAG:SY" the owner text "BA" is skipped and the scan halts at the G. Looking one past
        // the last character is defined for a const string and gives a null character.
        while (pos < text.size() && text[pos] != '(' && text[pos + 1] != ':')
            ++pos;   // DACL flags (P, AI, AR) or owner/group SID text
        if (dacl)
            sd.daclPresent = TRUE;
        while (pos < text.size() && text[pos] == '(') {
            auto close = text.find(')', pos);
            if (close == std::string::npos)
                return false;
            std::vector<std::string> fields;
            std::string ace = text.substr(pos + 1, close - pos - 1);
            std::size_t start = 0;
            // Empty fields are kept, because the positions carry the meaning: "A;;GA;;;WD" splits
            // into A, empty, GA, empty, empty and WD, with the rights at index 2 and the principal
            // at index 5.
            for (;;) {
                auto semi = ace.find(';', start);
                fields.push_back(ace.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
                if (semi == std::string::npos)
                    break;
                start = semi + 1;
            }
            if (fields.size() != 6)
                return false;
            // The position moves past the entry before any of the skips below, since a continue
            // would otherwise meet the same entry forever.
            pos = close + 1;
            if (!dacl || fields[0] != "A")
                continue;   // deny entries and audit entries never widen access
            const std::string& rights = fields[2];
            const std::string& who = fields[5];
            // The letters are collected as the usual read 4, write 2 and execute 1. "GRGX" gives
            // 5, while "GA" gives 7, of which the mask at the end keeps 5. Several entries add up,
            // as the result is ORed into the descriptor.
            DWORD bits = 0;
            if (rights.find("GA") != std::string::npos || rights.find("FA") != std::string::npos)
                bits = 07;
            if (rights.find("GR") != std::string::npos || rights.find("FR") != std::string::npos)
                bits |= 04;
            if (rights.find("GW") != std::string::npos || rights.find("FW") != std::string::npos)
                bits |= 02;
            if (rights.find("GX") != std::string::npos || rights.find("FX") != std::string::npos)
                bits |= 01;
            if (who == "CO" || who == "OW")
                continue;   // the owner always has full access
            // Other principals (users, administrators, system, everyone) map to group and
            // others; write access for them is never granted on this system.
            sd.posixOtherBits |= bits & 05;
        }
    }
    return true;
}

} // namespace

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size)
{
    if (!text || !descriptor || revision != SDDL_REVISION_1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Parsing goes into a local copy, so bad text fails before anything is allocated and the
    // caller's pointer stays untouched.
    SECURITY_DESCRIPTOR parsed {};
    if (!ParseSddl(text, parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The block comes from LocalAlloc because the caller releases it with LocalFree. On failure
    // LocalAlloc has already set the last error.
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(LocalAlloc(LPTR, sizeof(SECURITY_DESCRIPTOR)));
    if (!sd)
        return FALSE;
    *sd = parsed;
    *descriptor = sd;
    if (size)
        *size = sizeof(SECURITY_DESCRIPTOR);
    return TRUE;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size)
{
    if (!text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The null check must come before this conversion. The other arguments are checked by the
    // narrow version, which keeps no pointer into this temporary string.
    std::string narrow = Win32Internal::ToUtf8(text);
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(narrow.c_str(), revision, descriptor, size);
}

unsigned Win32Internal::FolderModeFor(const SECURITY_ATTRIBUTES* attributes, unsigned fallback)
{
    if (!attributes || !attributes->lpSecurityDescriptor)
        return fallback;
    auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
    // A missing or null DACL gives owner-only access here, not the fallback, which applies only
    // when no descriptor was passed at all.
    if (sd->nullDacl || !sd->daclPresent)
        return 0700;
    unsigned other = sd->posixOtherBits & 05;
    // Group and others share the same bits. Owner bits 7 with other bits 5 give 0700 | 0050 | 0005
    // = 0755.
    return (sd->posixOwnerBits << 6) | (other << 3) | other;
}

// ---- boundary descriptors and private namespaces ------------------------------------------

namespace {

// The object behind a boundary descriptor handle, owned by the caller until
// DeleteBoundaryDescriptor.
struct Boundary {
    std::wstring name;
    std::vector<std::vector<BYTE>> sids;
};

// The object behind a namespace handle. Each successful create or open makes its own, and its
// alias leads ClosePrivateNamespace back to the shared count.
struct NamespaceEntry {
    std::wstring alias;
    std::string folder;
};

struct Namespaces {
    // Guards openByAlias. The denied flag is atomic because it is read and set without this lock.
    std::mutex mutex;
    std::map<std::wstring, std::pair<std::string, int>> openByAlias;   // folder, open count
    std::atomic<bool> denied{false};
};

Namespaces& TheNamespaces()
{
    // Never deleted, so the table still works for code that runs while static objects are being
    // destroyed at exit.
    static auto* ns = new Namespaces;
    return *ns;
}

// An object or folder name as one file-name component: '/', '%' and a leading '.' escaped.
std::string FileComponent(const std::wstring& name)
{
    std::string utf8 = Win32Internal::ToUtf8(name);
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The byte must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
        // negative and count as control characters.
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Escaping '%' itself keeps different names apart, and the leading dot rule stops "." and
        // ".." from acting as folders. "a/b" becomes "a%2Fb" and ".x" becomes "%2Ex".
        if (c == '/' || c == '%' || c < 0x20 || (i == 0 && c == '.')) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

HANDLE CreateBoundaryDescriptorW(LPCWSTR name, ULONG)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new Boundary{name, {}};
}

BOOL AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID requiredSid)
{
    if (!boundaryDescriptor || !*boundaryDescriptor || !IsValidSid(requiredSid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* b = static_cast<Boundary*>(*boundaryDescriptor);
    auto* bytes = static_cast<const BYTE*>(requiredSid);
    // The bytes are copied, so the caller may free its SID afterwards.
    b->sids.emplace_back(bytes, bytes + GetLengthSid(requiredSid));
    return TRUE;
}

void DeleteBoundaryDescriptor(HANDLE boundaryDescriptor)
{
    delete static_cast<Boundary*>(boundaryDescriptor);
}

namespace {

HANDLE OpenNamespace(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix, bool create)
{
    auto& ns = TheNamespaces();
    if (ns.denied) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* b = static_cast<Boundary*>(boundaryDescriptor);
    // A backslash is refused because NamedObjectFile splits names at the first one, so such an
    // alias could never be found.
    if (!b || !aliasPrefix || !*aliasPrefix || std::wcschr(aliasPrefix, L'\\')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string runtime = Win32Internal::RuntimeFolder();
    if (runtime.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::string folder = runtime + "/ns/" + FileComponent(b->name) + "/" + FileComponent(aliasPrefix);
    // Held until the end, so that two threads using the same alias cannot both miss it in the
    // table and each store a count of 1.
    std::lock_guard lock(ns.mutex);
    auto it = ns.openByAlias.find(aliasPrefix);
    if (it != ns.openByAlias.end()) {
        if (create) {
            SetLastError(ERROR_ALREADY_EXISTS);   // this process has it already: open it instead
            return nullptr;
        }
        // An alias stands for one folder at a time in this process. Opening it with a boundary of
        // another name leads to another folder and is refused.
        if (it->second.first != folder) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        ++it->second.second;
        return new NamespaceEntry{aliasPrefix, folder};
    }
    // Opening needs a folder that already exists; without this test the MakeFolders call below
    // would create it.
    if (!create && access(folder.c_str(), F_OK) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    if (!Win32Internal::MakeFolders(folder, 0700)) {
        SetLastError(Win32Internal::ErrorFromErrno(errno));
        return nullptr;
    }
    ns.openByAlias[aliasPrefix] = {folder, 1};
    SetLastError(ERROR_SUCCESS);
    return new NamespaceEntry{aliasPrefix, folder};
}

} // namespace

HANDLE CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES, LPVOID boundaryDescriptor, LPCWSTR aliasPrefix)
{
    return OpenNamespace(boundaryDescriptor, aliasPrefix, true);
}

HANDLE OpenPrivateNamespaceW(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix)
{
    return OpenNamespace(boundaryDescriptor, aliasPrefix, false);
}

BOOLEAN ClosePrivateNamespace(HANDLE namespaceHandle, ULONG)
{
    auto* entry = static_cast<NamespaceEntry*>(namespaceHandle);
    if (!entry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto& ns = TheNamespaces();
    {
        std::lock_guard lock(ns.mutex);
        auto it = ns.openByAlias.find(entry->alias);
        // The alias goes with its last handle: after one create and one open the count is 2, so
        // the first close leaves 1 and the second erases it. The folder on disk stays.
        if (it != ns.openByAlias.end() && --it->second.second <= 0)
            ns.openByAlias.erase(it);
    }
    delete entry;
    return TRUE;
}

void Win32Test::SetPrivateNamespaceDenied(bool denied)
{
    TheNamespaces().denied = denied;
}

std::string Win32Internal::NamedObjectFile(const std::wstring& name, const char* kind, DWORD& error)
{
    std::string runtime = RuntimeFolder();
    if (runtime.empty()) {
        error = ERROR_ACCESS_DENIED;
        return {};
    }
    std::string folder;
    std::wstring object = name;
    auto slash = name.find(L'\\');
    // A bare name and the same name under "Local" or "Session" share a folder, so they reach the
    // same file. The fixed prefixes are tested before the aliases and therefore win over an alias
    // of the same name.
    if (slash == std::wstring::npos) {
        folder = runtime + "/local";
    } else {
        std::wstring prefix = name.substr(0, slash);
        object = name.substr(slash + 1);
        if (prefix == L"Global") {
            folder = runtime + "/global";
        } else if (prefix == L"Local" || prefix == L"Session") {
            folder = runtime + "/local";
        } else {
            auto& ns = TheNamespaces();
            // The folder is copied under the lock, since another thread may close the last handle
            // and erase the entry.
            std::lock_guard lock(ns.mutex);
            auto it = ns.openByAlias.find(prefix);
            if (it == ns.openByAlias.end()) {
                error = ERROR_PATH_NOT_FOUND;
                return {};
            }
            folder = it->second.first;
        }
    }
    // Just one separator is allowed: "Global\" leaves an empty object name and "Global\a\b" a
    // second backslash, and both are invalid.
    if (object.empty() || object.find(L'\\') != std::wstring::npos) {
        error = ERROR_INVALID_NAME;
        return {};
    }
    if (!MakeFolders(folder, 0700)) {
        error = ErrorFromErrno(errno);
        return {};
    }
    // The kind is part of the file name, so objects of different kinds may share a name.
    // "Global\Job" of kind "event" becomes "global/Job.event" under the runtime folder. The error
    // argument is written only on failure.
    return folder + "/" + FileComponent(object) + "." + kind;
}
