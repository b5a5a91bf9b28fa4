// The registry over files.
//
// Layout: <root>/<HKEY_...>/<key>/<subkey>/... one folder per key, its name the key name in lower
// case (UTF-8; '/', '%', control characters and a leading '.' written as %XX). A key's values
// live in the file ".values" of its folder, one line per value:
//     <name> TAB <type number> TAB <payload>
// where the name is UTF-8 with '%', TAB, CR, LF and control characters as %XX, and the payload is
// "<text> for string data (wchar_t units, NULs as %00), #<decimal> for a DWORD or QWORD, or
// x<hex bytes> for anything else. Writers take an exclusive lock on ".lock" of the key's folder,
// write a temporary file and rename it over ".values", so that readers (which take no lock) see
// either the old or the new set, never a torn one, also across processes.
#include "winreg.h"
#include "registrytest.h"
#include "errhandlingapi.h"
#include "handleapi.h"
#include "synchapi.h"
#include "processenv.h"
#include "internal/kernel_object.h"
#include "internal/machine_description.h"
#include "internal/win32_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Internal;

namespace {

constexpr DWORD kKeyMagic = 0x5245474b;

// What an HKEY from NewKey points to. It holds a path and no open file, so a key can be deleted on
// disk while handles to it remain.
struct RegKey {
    DWORD magic = kKeyMagic;
    std::string root;                 // "HKEY_LOCAL_MACHINE", ...
    std::vector<std::string> parts;   // folder names below the root
    // The rights asked for on opening; the functions that set and delete values test them.
    REGSAM access = 0;
};

struct KeyTable {
    std::mutex mutex;
    // The handles given out and not yet closed. A handle is looked up here before it is
    // dereferenced, so a closed or made-up one is recognised without touching its memory.
    std::unordered_set<RegKey*> live;
};

KeyTable& Keys()
{
    // Never destroyed, so registry calls made while the process is ending still find the table.
    static auto* table = new KeyTable;
    return *table;
}

// Tells predefined handles from pointers to RegKey and names the top folder of each. Null means
// that the handle must be looked up in Keys().
const char* PredefinedRoot(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    if (key == HKEY_PERFORMANCE_DATA) return "HKEY_PERFORMANCE_DATA";
    if (key == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
    return nullptr;
}

// The environment is read on each call, and an empty variable counts as unset. With only HOME=/h
// set the store is /h/.config/qyr/registry.
std::string RootFolder()
{
    if (const char* root = std::getenv("QYR_REGISTRY_ROOT"); root && *root)
        return root;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/qyr/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/qyr/registry";
}

// Gives names one lower-case form. Key folders are named by it and value names compared by it,
// which makes both independent of case.
std::wstring Fold(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

// Works on bytes: ".a%" with both switches on becomes "%2Ea%25". The percent sign itself is
// escaped in every case, so Unescape can tell an escape from plain text.
std::string Escape(std::string_view utf8, bool escapeLeadingDot, bool escapeSlash)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '%' || c < 0x20 || c == 0x7f || (escapeSlash && c == '/') || (escapeLeadingDot && i == 0 && c == '.')) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign with fewer than two characters after it is kept as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The key `base` + `subKey`, not yet checked on disk; false for an invalid base handle.
bool Resolve(HKEY base, std::wstring_view subKey, RegKey& out)
{
    if (const char* root = PredefinedRoot(base)) {
        out.root = root;
        out.parts.clear();
    } else {
        auto& keys = Keys();
        // The path is copied under the lock, so the caller can go on with its copy even if another
        // thread closes the handle.
        std::lock_guard lock(keys.mutex);
        auto* key = reinterpret_cast<RegKey*>(base);
        if (!base || !keys.live.count(key))
            return false;
        out.root = key->root;
        out.parts = key->parts;
    }
    std::size_t start = 0;
    // Both separators split, and empty pieces are dropped: "Software\\X/" adds "software" and "x".
    // An empty subKey adds nothing, which KeyOf relies on.
    while (start <= subKey.size()) {
        auto end = subKey.find_first_of(L"\\/", start);
        if (end == std::wstring_view::npos)
            end = subKey.size();
        // Escaping the leading dot keeps a key named ".values" or ".." from meeting the store's
        // own files or the parent folder.
        if (end > start)
            out.parts.push_back(Escape(ToUtf8(Fold(subKey.substr(start, end - start))), true, true));
        start = end + 1;
    }
    return true;
}

// For parts "software" and "x" below HKEY_CURRENT_USER this is
// <root>/HKEY_CURRENT_USER/software/x. Nothing is checked on disk.
std::string FolderOf(const RegKey& key)
{
    std::string folder = RootFolder() + "/" + key.root;
    for (const auto& p : key.parts)
        folder += "/" + p;
    return folder;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A handed-out key; null when the handle is neither predefined nor live.
bool KeyOf(HKEY handle, RegKey& out)
{
    return Resolve(handle, {}, out);
}

// Predefined keys grant everything; a handle that is not live gives 0.
REGSAM AccessOf(HKEY handle)
{
    if (PredefinedRoot(handle))
        return KEY_ALL_ACCESS;
    auto& keys = Keys();
    std::lock_guard lock(keys.mutex);
    auto* key = reinterpret_cast<RegKey*>(handle);
    return keys.live.count(key) ? key->access : 0;
}

// Allocates the key and enters it in the table; RegCloseKey removes and frees it.
HKEY NewKey(RegKey key, REGSAM access)
{
    auto* k = new RegKey(std::move(key));
    k->access = access;
    auto& keys = Keys();
    std::lock_guard lock(keys.mutex);
    keys.live.insert(k);
    return reinterpret_cast<HKEY>(k);
}

// ---- values -------------------------------------------------------------------------------

struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;   // string types: wchar_t units
};

// memcpy that accepts empty ranges: an empty string or value has a null data pointer, which
// memcpy must not be given even for no bytes.
void RegistryCopyBytes(void* to, const void* from, std::size_t count)
{
    if (count != 0)
        std::memcpy(to, from, count);
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

// Takes no lock, as the file is replaced as a whole. A missing file reads as no values, and a line
// that does not parse is skipped while the others are kept.
std::vector<Value> ReadValues(const std::string& folder)
{
    std::vector<Value> values;
    std::ifstream in(folder + "/.values", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        auto t1 = line.find('\t');
        auto t2 = t1 == std::string::npos ? std::string::npos : line.find('\t', t1 + 1);
        // Two tabs are needed. Tabs inside a name are stored as %09, so the first one found does
        // end the name.
        if (t2 == std::string::npos)
            continue;
        Value v;
        v.name = FromUtf8(Unescape(std::string_view(line).substr(0, t1)));
        v.type = static_cast<DWORD>(std::strtoul(line.substr(t1 + 1, t2 - t1 - 1).c_str(), nullptr, 10));
        std::string payload = line.substr(t2 + 1);
        if (!payload.empty() && payload[0] == '"') {
            std::wstring text = FromUtf8(Unescape(std::string_view(payload).substr(1)));
            v.data.resize(text.size() * sizeof(wchar_t));
            RegistryCopyBytes(v.data.data(), text.data(), v.data.size());
        } else if (!payload.empty() && payload[0] == '#') {
            unsigned long long n = std::strtoull(payload.c_str() + 1, nullptr, 10);
            // The number's low bytes are copied, which on a little-endian machine is the stored
            // form: a REG_DWORD with #42 gives 2A 00 00 00.
            std::size_t size = v.type == REG_QWORD ? 8 : 4;
            v.data.resize(size);
            std::memcpy(v.data.data(), &n, size);
        } else if (!payload.empty() && payload[0] == 'x') {
            for (std::size_t i = 1; i + 1 < payload.size(); i += 2)
                v.data.push_back(static_cast<BYTE>(std::strtoul(payload.substr(i, 2).c_str(), nullptr, 16)));
        } else {
            continue;
        }
        values.push_back(std::move(v));
    }
    return values;
}

// Writes what ReadValues reads: name "a%b", type 4 and the number 42 become a%25b, TAB, 4, TAB,
// #42. The escapes leave no newline in a name or text, so one value stays on one line.
std::string FormatValue(const Value& v)
{
    std::string line = Escape(ToUtf8(v.name), false, false) + "\t" + std::to_string(v.type) + "\t";
    // String data that does not divide into whole wchar_t units goes to the hex form below, which
    // keeps every byte. So does a REG_DWORD or REG_QWORD of the wrong size.
    if (IsStringType(v.type) && v.data.size() % sizeof(wchar_t) == 0) {
        std::wstring text(v.data.size() / sizeof(wchar_t), L'\0');
        RegistryCopyBytes(text.data(), v.data.data(), v.data.size());
        line += '"' + Escape(ToUtf8(text), false, false);
    } else if ((v.type == REG_DWORD && v.data.size() == 4) || (v.type == REG_QWORD && v.data.size() == 8)) {
        unsigned long long n = 0;
        std::memcpy(&n, v.data.data(), v.data.size());
        line += "#" + std::to_string(n);
    } else {
        line += 'x';
        char hex[3];
        for (BYTE b : v.data) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            line += hex;
        }
    }
    return line + "\n";
}

// Compares folded names, so "Path" finds "PATH". The pointer is into the vector and ends with its
// next change.
Value* Find(std::vector<Value>& values, std::wstring_view name)
{
    std::wstring folded = Fold(name);
    for (auto& v : values) {
        if (Fold(v.name) == folded)
            return &v;
    }
    return nullptr;
}

// Runs `change` on the key's values under the key's writer lock and stores the result.
template <class Change>
LSTATUS ModifyValues(const std::string& folder, Change change)
{
    // The folder is not created here; a handle whose key was deleted gets ERROR_KEY_DELETED.
    if (!IsFolder(folder))
        return ERROR_KEY_DELETED;
    // The lock has a file of its own because ".values" is replaced by the rename, and a lock on
    // the old file would not stop a writer that opens the new one.
    int lockFd = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return static_cast<LSTATUS>(ErrorFromErrno(errno));
    // Each call opens the file anew, and flock belongs to that open file, so threads of one
    // process exclude each other as well as other processes do.
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Read under the lock, or a change stored by another writer between the reading and the rename
    // would be lost.
    auto values = ReadValues(folder);
    LSTATUS status = change(values);
    // When the change reports an error nothing is written and the old file stays.
    if (status == ERROR_SUCCESS) {
        std::string content;
        for (const auto& v : values)
            content += FormatValue(v);
        char tmp[64];
        // The pid is enough for a separate name: within one process the lock already admits a
        // single writer to this folder.
        std::snprintf(tmp, sizeof tmp, "/.values.%d.tmp", static_cast<int>(getpid()));
        std::string tmpPath = folder + tmp;
        int fd = open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0;
        std::size_t done = 0;
        // write may take part of the content, so the loop goes on from done; a result of 0 counts
        // as failure.
        while (ok && done < content.size()) {
            ssize_t n = write(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? static_cast<std::size_t>(n) : 0;
        }
        if (fd >= 0)
            ok = (close(fd) == 0) && ok;
        if (!ok || rename(tmpPath.c_str(), (folder + "/.values").c_str()) != 0) {
            status = static_cast<LSTATUS>(ErrorFromErrno(errno ? errno : EIO));
            unlink(tmpPath.c_str());
        }
    }
    flock(lockFd, LOCK_UN);
    close(lockFd);
    return status;
}

// ---- change notification ------------------------------------------------------------------

struct Registration {
    // Used only to match in Forget; it is not dereferenced.
    HKEY key;
    std::shared_ptr<KernelObject> event;
    // The inotify watches this registration uses, each counted once in watchUsers_.
    std::set<int> watches;
    // The watch on the key's own folder; without subtree only its events count.
    int ownWatch = -1;
    bool subtree = false;
};

// Turns file changes into event signals. Arm adds a registration and its watches, and a detached
// thread in Run matches inotify events against the registrations, signals the hits and removes
// them. Forget removes those of a closed key. mutex_ guards the registrations and the watch
// counts; a separate static lock guards the single instance.
class Notifier {
public:
    static Notifier& Instance()
    {
        static std::once_flag once;
        // The fork handler is registered once per process, however often Instance is called.
        std::call_once(once, [] {
            pthread_atfork(nullptr, nullptr, [] {
                // The child has no watcher thread: it starts its own when it arms one.
                std::lock_guard lock(instanceMutex_);
                // The pointer is dropped without deleting what it points to. Registrations made
                // before the fork do not carry over to the child's new notifier.
                instance_ = nullptr;
            });
        });
        std::lock_guard lock(instanceMutex_);
        if (!instance_)
            instance_ = new Notifier;   // never destroyed: its thread runs until the process ends
        return *instance_;
    }

    // The notifier when one has been started; closing a key never starts one.
    static Notifier* IfStarted()
    {
        std::lock_guard lock(instanceMutex_);
        return instance_;
    }

    LSTATUS Arm(HKEY key, const std::string& folder, bool subtree, std::shared_ptr<KernelObject> event)
    {
        // inotify could not be set up in the constructor, so there is no thread either.
        if (fd_ < 0)
            return ERROR_NOT_SUPPORTED;
        auto reg = std::make_unique<Registration>();
        reg->key = key;
        reg->event = std::move(event);
        reg->subtree = subtree;
        // Held from the first watch until the registration is stored. An event that arrives in
        // between waits in Run and then finds its registration.
        std::lock_guard lock(mutex_);
        // The key's own folder goes first; the failure test and ownWatch below depend on that.
        std::vector<std::string> folders{folder};
        if (subtree)
            CollectSubfolders(folder, folders);
        for (const auto& f : folders) {
            // Watching a folder again returns the same number and replaces its mask, so the mask
            // must be the same for every registration.
            int wd = inotify_add_watch(fd_, f.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR);
            if (wd < 0) {
                // Without its own folder the key is gone, and the arming fails as a whole.
                if (&f == &folders.front()) {
                    for (int w : reg->watches)
                        Unwatch(w);
                    return ERROR_KEY_DELETED;
                }
                continue;   // a subkey deleted meanwhile
            }
            if (reg->ownWatch < 0)
                reg->ownWatch = wd;
            // Counts a watch once for this registration, even if two paths gave the same number.
            // The matching decrement is in Unwatch.
            if (reg->watches.insert(wd).second)
                ++watchUsers_[wd];
        }
        registrations_.push_back(std::move(reg));
        return ERROR_SUCCESS;
    }

    // Removes what was armed through this handle without signalling its event. Registrations of
    // other handles on the same folder keep their watches, thanks to the count.
    void Forget(HKEY key)
    {
        std::lock_guard lock(mutex_);
        for (auto it = registrations_.begin(); it != registrations_.end();) {
            if ((*it)->key == key) {
                Drop(**it);
                it = registrations_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    Notifier()
    {
        // Non-blocking, so that a read with nothing to deliver returns to the poll in Run. The
        // thread starts only once fd_ is set.
        fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ >= 0)
            std::thread([this] { Run(); }).detach();
    }

    static void CollectSubfolders(const std::string& folder, std::vector<std::string>& out)
    {
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            return;
        while (dirent* e = readdir(dir)) {
            // Skips ".", ".." and the store's own files; a key name never begins with a dot on
            // disk.
            if (e->d_name[0] == '.')
                continue;
            std::string sub = folder + "/" + e->d_name;
            if (IsFolder(sub)) {
                out.push_back(sub);
                CollectSubfolders(sub, out);
            }
        }
        closedir(dir);
    }

    void Unwatch(int wd)
    {
        // The kernel watch goes when its last user does: with two registrations on one folder the
        // first call leaves it and the second removes it.
        if (--watchUsers_[wd] <= 0) {
            watchUsers_.erase(wd);
            inotify_rm_watch(fd_, wd);
        }
    }

    void Drop(Registration& reg)
    {
        for (int w : reg.watches)
            Unwatch(w);
        reg.watches.clear();
    }

    // Sorts out a writer's side effects. Creating ".lock" or the temporary file says nothing about
    // the key; the rename onto ".values" does, and so does the coming or going of a subfolder or
    // of the key itself.
    static bool Relevant(const inotify_event& e)
    {
        if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB))
            return true;
        if (e.mask & IN_ISDIR)
            return true;   // a subkey came or went
        // Events on the watched folder itself carry no name, so the length is tested before the
        // name is read.
        return e.len > 0 && std::strcmp(e.name, ".values") == 0 && (e.mask & (IN_MOVED_TO | IN_DELETE | IN_CREATE));
    }

    void Run()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            int fd = fd_;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            ssize_t n = read(fd, buffer, sizeof buffer);
            // Nothing to read, or an interrupted read: wait again.
            if (n <= 0)
                continue;
            // The events are collected here and signalled after mutex_ is released, so a woken
            // thread can arm again at once.
            std::vector<std::shared_ptr<KernelObject>> fire;
            {
                std::lock_guard lock(mutex_);
                for (char* ptr = buffer; ptr < buffer + n;) {
                    auto* e = reinterpret_cast<inotify_event*>(ptr);
                    // Records differ in length: the header is followed by len bytes of name with
                    // padding. One read may bring several.
                    ptr += sizeof(inotify_event) + e->len;
                    if (!Relevant(*e))
                        continue;
                    for (auto it = registrations_.begin(); it != registrations_.end();) {
                        Registration& reg = **it;
                        // A subkey made after the arming has no watch, but its creation is an
                        // event in a watched folder and uses up the registration, so the set needs
                        // no later additions.
                        bool hit = reg.subtree ? reg.watches.count(e->wd) > 0 : reg.ownWatch == e->wd;
                        if (hit) {
                            fire.push_back(reg.event);
                            Drop(reg);
                            it = registrations_.erase(it);   // one notification per arming
                        } else {
                            ++it;
                        }
                    }
                }
            }
            for (auto& event : fire)
                SignalEvent(event);
        }
    }

    static inline std::mutex instanceMutex_;
    static inline Notifier* instance_ = nullptr;
    // Set in the constructor and not changed after that, so Run and Arm read it without a lock.
    int fd_ = -1;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Registration>> registrations_;
    // Number of registrations per inotify watch; an entry exists only while a watch is in use.
    std::map<int, int> watchUsers_;
};

// ---- conversion between the W and A forms of string data ----------------------------------

std::vector<BYTE> WideData(const std::string& utf8)
{
    std::wstring wide = FromUtf8(utf8);
    std::vector<BYTE> out(wide.size() * sizeof(wchar_t));
    RegistryCopyBytes(out.data(), wide.data(), out.size());
    return out;
}

// Keeps stored terminators, as the whole length is converted and not just the text up to the first
// NUL. "abc" with its NUL, 16 bytes with a 4-byte wchar_t, becomes 4 bytes.
std::string NarrowData(const std::vector<BYTE>& data)
{
    std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
    RegistryCopyBytes(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
    return ToUtf8(wide);
}

// The size always comes back as the full length. For 10 bytes of data and a buffer of 4, nothing
// is copied, *size becomes 10 and the result is ERROR_MORE_DATA. Without a buffer the call
// succeeds and just tells the size.
LSTATUS CopyOut(const std::vector<BYTE>& data, LPBYTE out, LPDWORD size)
{
    if (out && !size)
        return ERROR_INVALID_PARAMETER;
    LSTATUS status = ERROR_SUCCESS;
    if (out) {
        if (*size < data.size())
            status = ERROR_MORE_DATA;
        else if (!data.empty())
            std::memcpy(out, data.data(), data.size());
    }
    if (size)
        *size = static_cast<DWORD>(data.size());
    return status;
}

LSTATUS QueryValue(HKEY key, std::wstring_view name, Value& out)
{
    RegKey k;
    if (!KeyOf(key, k))
        return ERROR_INVALID_HANDLE;
    // The machine description is answered from the running system, never from the store.
    if (auto served = ServedValueOf(k.root, k.parts, name)) {
        out = Value{std::wstring(name), served->type, std::move(served->data)};
        return ERROR_SUCCESS;
    }
    std::string folder = FolderOf(k);
    // A root or served key may exist without a folder, so there only the value is missing. For
    // another key a missing folder means it was deleted after it was opened.
    if (!IsFolder(folder))
        return PredefinedRoot(key) || IsServedKey(k.root, k.parts) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    auto values = ReadValues(folder);
    Value* v = Find(values, name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    out = std::move(*v);
    return ERROR_SUCCESS;
}

LSTATUS SetValue(HKEY key, std::wstring_view name, DWORD type, std::vector<BYTE> data)
{
    // A live handle without the right is told apart from one that is not live, so the caller gets
    // the fitting error.
    if (!(AccessOf(key) & KEY_SET_VALUE))
        return PredefinedRoot(key) || AccessOf(key) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    RegKey k;
    if (!KeyOf(key, k))
        return ERROR_INVALID_HANDLE;
    std::string folder = FolderOf(k);
    // A root key can be used before its folder exists, so the folder is made on the first write.
    // For another key ModifyValues reports the missing folder as a deleted key.
    if (PredefinedRoot(key))
        MakeFolders(folder, 0700);
    return ModifyValues(folder, [&](std::vector<Value>& values) {
        // Overwriting keeps the value's place and the spelling of its name; a new value goes to
        // the end. RegEnumValueW lists in this order.
        if (Value* v = Find(values, name)) {
            v->type = type;
            v->data = std::move(data);
        } else {
            values.push_back({std::wstring(name), type, std::move(data)});
        }
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

bool RemoveTree(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        std::string child = path + "/" + e->d_name;
        // The removal stands before "&& ok" so that it is still tried after an earlier failure.
        // One failed entry does not stop the others, but the result is false.
        ok = (IsFolder(child) ? RemoveTree(child) : unlink(child.c_str()) == 0) && ok;
    }
    closedir(dir);
    return rmdir(path.c_str()) == 0 && ok;
}

// A null name becomes the empty one, which stands for the default value or for no subkey.
std::wstring Wide(LPCSTR text)
{
    return text ? FromUtf8(text) : std::wstring();
}

} // namespace

std::string Win32Test::RegistryRoot()
{
    return RootFolder();
}

namespace {
// Refusals set by tests, kept per root and applied to the keys below it.
struct DeniedRoots {
    std::mutex mutex;
    std::map<std::string, REGSAM> access;   // root name -> refused access bits
};
DeniedRoots& Denied()
{
    static DeniedRoots denied;
    return denied;
}
bool AccessDenied(const RegKey& k, REGSAM desired)
{
    auto& denied = Denied();
    std::lock_guard lock(denied.mutex);
    const auto it = denied.access.find(k.root);
    // One shared bit is enough: refusing KEY_SET_VALUE also refuses a request for KEY_WRITE, which
    // contains it.
    return it != denied.access.end() && (it->second & desired) != 0;
}
} // namespace

// Replaces the root's earlier refusal, and 0 lifts it. Handles already open keep their rights,
// because the refusal is looked at on opening, creating and deleting a tree.
void Win32Test::DenyRootAccess(HKEY root, REGSAM access)
{
    const char* name = PredefinedRoot(root);
    if (!name)
        return;
    auto& denied = Denied();
    std::lock_guard lock(denied.mutex);
    if (access)
        denied.access[name] = access;
    else
        denied.access.erase(name);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    RegKey k;
    if (!Resolve(key, subKey ? subKey : L"", k))
        return ERROR_INVALID_HANDLE;
    // Tested before the folder, so a refused key gives ERROR_ACCESS_DENIED whether or not it
    // exists.
    if (AccessDenied(k, desired))
        return ERROR_ACCESS_DENIED;
    // The folder on disk is what makes a key exist; opening does not create one.
    if (!IsFolder(FolderOf(k))) {
        // A root key exists even before anything was stored below it, and so do the keys of the
        // served machine description.
        if (!(k.parts.empty() && PredefinedRoot(key)) && !IsServedKey(k.root, k.parts))
            return ERROR_FILE_NOT_FOUND;
    }
    *result = NewKey(std::move(k), desired);
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    return RegOpenKeyExW(key, Wide(subKey).c_str(), options, desired, result);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM desired, const SECURITY_ATTRIBUTES*,
                        PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    RegKey k;
    if (!Resolve(key, subKey ? subKey : L"", k))
        return ERROR_INVALID_HANDLE;
    if (AccessDenied(k, desired))
        return ERROR_ACCESS_DENIED;
    std::string folder = FolderOf(k);
    // Looked up before the folder is made, as afterwards new and old could not be told apart for
    // the disposition.
    bool existed = IsFolder(folder);
    if (!existed && !MakeFolders(folder, 0700))
        return static_cast<LSTATUS>(ErrorFromErrno(errno));
    if (disposition)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewKey(std::move(k), desired);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition)
{
    return RegCreateKeyExW(key, Wide(subKey).c_str(), reserved, nullptr, options, desired, security, result,
                           disposition);
}

LSTATUS RegCloseKey(HKEY key)
{
    // Predefined keys are not in the table and cannot be closed, so notifications armed on them
    // stay.
    if (PredefinedRoot(key))
        return ERROR_SUCCESS;
    {
        auto& keys = Keys();
        std::lock_guard lock(keys.mutex);
        auto* k = reinterpret_cast<RegKey*>(key);
        // The erase succeeds once per handle, so a second close gets ERROR_INVALID_HANDLE and the
        // key is freed a single time.
        if (!key || !keys.live.erase(k))
            return ERROR_INVALID_HANDLE;
        delete k;
    }
    if (Notifier* notifier = Notifier::IfStarted())
        notifier->Forget(key);   // closing the key ends its notifications
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    Value v;
    LSTATUS status = QueryValue(key, valueName ? valueName : L"", v);
    if (status != ERROR_SUCCESS)
        return status;
    // Written before the copy, so the caller learns the type even with ERROR_MORE_DATA.
    if (type)
        *type = v.type;
    return CopyOut(v.data, data, dataSize);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    Value v;
    LSTATUS status = QueryValue(key, Wide(valueName), v);
    if (status != ERROR_SUCCESS)
        return status;
    if (type)
        *type = v.type;
    // Converted before CopyOut, so the size reported is that of the narrow text. String data of an
    // odd length goes out as raw bytes.
    if (IsStringType(v.type) && v.data.size() % sizeof(wchar_t) == 0) {
        std::string narrow = NarrowData(v.data);
        v.data.assign(narrow.begin(), narrow.end());
    }
    return CopyOut(v.data, data, dataSize);
}

namespace {

// A type without a bit gives 0, so GetValue refuses it whatever the flags are.
DWORD RestrictionBit(DWORD type)
{
    switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
    }
}

// RegGetValue's reading: type restriction, expansion and terminator; string data in wchar_t units.
LSTATUS GetValue(HKEY key, const std::wstring& subKey, const std::wstring& name, DWORD flags, Value& v)
{
    if ((flags & RRF_RT_ANY) == 0)
        return ERROR_INVALID_PARAMETER;
    // Expansion turns REG_EXPAND_SZ into REG_SZ, so asking for the unexpanded type without
    // RRF_NOEXPAND contradicts itself, unless every type is welcome.
    if ((flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND) && (flags & RRF_RT_ANY) != RRF_RT_ANY)
        return ERROR_INVALID_PARAMETER;
    HKEY opened = key;
    if (!subKey.empty()) {
        LSTATUS s = RegOpenKeyExW(key, subKey.c_str(), 0, KEY_QUERY_VALUE, &opened);
        if (s != ERROR_SUCCESS)
            return s;
    }
    LSTATUS status = QueryValue(opened, name, v);
    // Only a key opened here is closed; the caller's own handle stays open.
    if (opened != key)
        RegCloseKey(opened);
    if (status != ERROR_SUCCESS)
        return status;
    if (IsStringType(v.type)) {
        // The result always ends with a terminator, whatever was stored.
        std::wstring text(v.data.size() / sizeof(wchar_t), L'\0');
        RegistryCopyBytes(text.data(), v.data.data(), text.size() * sizeof(wchar_t));
        if (text.empty() || text.back() != L'\0')
            text.push_back(L'\0');
        if (v.type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
            // The first call asks for the size and the second fills the buffer. Taking the text
            // through c_str() cuts it at its first NUL, so exactly one terminator is added.
            DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
            std::wstring expanded(needed, L'\0');
            ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
            text = expanded.c_str();
            text.push_back(L'\0');
            v.type = REG_SZ;
        }
        v.data.resize(text.size() * sizeof(wchar_t));
        RegistryCopyBytes(v.data.data(), text.data(), v.data.size());
    }
    // Tested after the expansion, so an expanded string needs the REG_SZ bit.
    DWORD bit = RestrictionBit(v.type);
    bool allowed = (flags & bit) != 0;
    // RRF_RT_DWORD is the binary and the DWORD bit together: 4 bytes of binary data pass, 8 bytes
    // give ERROR_UNSUPPORTED_TYPE. With both number bits set, no size is asked for.
    if (v.type == REG_BINARY && (flags & RRF_RT_ANY) != RRF_RT_ANY) {
        // RRF_RT_DWORD / RRF_RT_QWORD take binary data of the matching size only.
        if ((flags & RRF_RT_REG_DWORD) && !(flags & RRF_RT_REG_QWORD))
            allowed = allowed && v.data.size() == 4;
        else if ((flags & RRF_RT_REG_QWORD) && !(flags & RRF_RT_REG_DWORD))
            allowed = allowed && v.data.size() == 8;
    }
    if (!allowed)
        return ERROR_UNSUPPORTED_TYPE;
    // Such a value can be stored, since writing does not check the size against the type.
    if ((v.type == REG_DWORD && v.data.size() != 4) || (v.type == REG_QWORD && v.data.size() != 8))
        return ERROR_DATATYPE_MISMATCH;
    return ERROR_SUCCESS;
}

LSTATUS FinishGet(LSTATUS status, const Value& v, DWORD flags, LPDWORD type, PVOID data, LPDWORD dataSize)
{
    if (status == ERROR_SUCCESS) {
        if (type)
            *type = v.type;
        status = CopyOut(v.data, static_cast<LPBYTE>(data), dataSize);
    }
    // ERROR_MORE_DATA leaves the buffer alone. In the other failures CopyOut has not changed
    // *dataSize, so it is still the caller's buffer size.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA && data && dataSize && (flags & RRF_ZEROONFAILURE))
        std::memset(data, 0, *dataSize);
    return status;
}

} // namespace

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                     LPDWORD dataSize)
{
    Value v;
    LSTATUS status = GetValue(key, subKey ? subKey : L"", valueName ? valueName : L"", flags, v);
    return FinishGet(status, v, flags, type, data, dataSize);
}

LSTATUS RegGetValueA(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                     LPDWORD dataSize)
{
    Value v;
    LSTATUS status = GetValue(key, Wide(subKey), Wide(valueName), flags, v);
    // The type tests have already run on the wide form; only the data handed out is narrowed, with
    // its terminator.
    if (status == ERROR_SUCCESS && IsStringType(v.type)) {
        std::string narrow = NarrowData(v.data);
        v.data.assign(narrow.begin(), narrow.end());
    }
    return FinishGet(status, v, flags, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    // A null pointer is allowed for a size of 0 and stores an empty value.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    return SetValue(key, valueName ? valueName : L"", type, std::vector<BYTE>(data, data + dataSize));
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes(data, data + dataSize);
    // The store holds wide text, so narrow strings are converted here, including the terminators
    // the caller counted; other types are kept byte for byte.
    if (IsStringType(type))
        bytes = WideData(std::string(bytes.begin(), bytes.end()));
    return SetValue(key, Wide(valueName), type, std::move(bytes));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    if (!(AccessOf(key) & KEY_SET_VALUE))
        return PredefinedRoot(key) || AccessOf(key) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    RegKey k;
    if (!KeyOf(key, k))
        return ERROR_INVALID_HANDLE;
    std::wstring name = valueName ? valueName : L"";
    // The search runs inside the change, under the writer's lock. A missing value returns an error
    // from it, and the file is then not rewritten.
    return ModifyValues(FolderOf(k), [&](std::vector<Value>& values) {
        std::wstring folded = Fold(name);
        auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return Fold(v.name) == folded; });
        if (it == values.end())
            return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
        values.erase(it);
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    return RegDeleteValueW(key, Wide(valueName).c_str());
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    RegKey k;
    if (!Resolve(key, subKey ? subKey : L"", k))
        return ERROR_INVALID_HANDLE;
    if (k.parts.empty())
        return ERROR_ACCESS_DENIED;   // root keys cannot be deleted
    std::string folder = FolderOf(k);
    if (!IsFolder(folder))
        return ERROR_FILE_NOT_FOUND;
    std::vector<std::string> entries;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            // Names with a leading dot are the store's own files and not subkeys, so a key that
            // holds only values can be deleted.
            if (e->d_name[0] != '.')
                entries.push_back(e->d_name);
        }
        closedir(dir);
    }
    if (!entries.empty())
        return ERROR_ACCESS_DENIED;   // Windows refuses to delete a key with subkeys
    return RemoveTree(folder) ? ERROR_SUCCESS : static_cast<LSTATUS>(ErrorFromErrno(errno));
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    RegKey k;
    if (!Resolve(key, subKey ? subKey : L"", k))
        return ERROR_INVALID_HANDLE;
    if (AccessDenied(k, KEY_WRITE))
        return ERROR_ACCESS_DENIED;
    std::string folder = FolderOf(k);
    if (!IsFolder(folder))
        return ERROR_FILE_NOT_FOUND;
    // A subKey of nothing but separators on a root key adds no parts. It then counts as no subkey,
    // and the root is emptied, not removed.
    if (subKey && *subKey && !k.parts.empty())
        return RemoveTree(folder) ? ERROR_SUCCESS : static_cast<LSTATUS>(ErrorFromErrno(errno));
    // Without a subkey: empty the key itself, keep it.
    bool ok = true;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            // The values go through ModifyValues below, not with the folders here, so that they
            // are cleared under the writer's lock.
            ok = RemoveTree(folder + "/" + e->d_name) && ok;
        }
        closedir(dir);
    }
    LSTATUS status = ModifyValues(folder, [](std::vector<Value>& values) {
        values.clear();
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
    return ok ? status : static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR, LPDWORD, FILETIME*)
{
    RegKey k;
    if (!KeyOf(key, k))
        return ERROR_INVALID_HANDLE;
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring> names;
    std::string folder = FolderOf(k);
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.' && IsFolder(folder + "/" + e->d_name))
                names.push_back(FromUtf8(Unescape(e->d_name)));
        }
        closedir(dir);
    }
    // readdir has no fixed order, so sorting gives an index the same meaning in each call while
    // the subkeys stay the same. Names come back in lower case, as the folders hold them.
    std::sort(names.begin(), names.end());
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    const auto& n = names[index];
    // On entry the size counts the terminator, on return it does not: "abc" needs 4 and gives back
    // 3. When it is too small, *nameSize is left as it was.
    if (*nameSize <= n.size())
        return ERROR_MORE_DATA;
    std::wmemcpy(name, n.c_str(), n.size() + 1);
    *nameSize = static_cast<DWORD>(n.size());
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize)
{
    RegKey k;
    if (!KeyOf(key, k))
        return ERROR_INVALID_HANDLE;
    if (!valueName || !valueNameSize)
        return ERROR_INVALID_PARAMETER;
    auto values = ReadValues(FolderOf(k));
    // The index follows the order in the file. Deleting a value moves the later ones down by one,
    // so a loop that deletes as it goes should keep asking for the same index.
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& v = values[index];
    if (*valueNameSize <= v.name.size())
        return ERROR_MORE_DATA;
    std::wmemcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *valueNameSize = static_cast<DWORD>(v.name.size());
    if (type)
        *type = v.type;
    // Name and type are already filled in if the data does not fit and this returns
    // ERROR_MORE_DATA.
    return CopyOut(v.data, data, dataSize);
}

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD, HANDLE event, BOOL asynchronous)
{
    RegKey k;
    if (!KeyOf(key, k))
        return ERROR_INVALID_HANDLE;
    std::string folder = FolderOf(k);
    // A watch needs a folder to attach to, so a root key that holds nothing yet gets one.
    if (PredefinedRoot(key))
        MakeFolders(folder, 0700);
    if (!IsFolder(folder))
        return ERROR_KEY_DELETED;
    // The asynchronous call returns once armed, and the caller's event is signalled for one
    // change; further changes need a new call.
    if (asynchronous) {
        auto object = ObjectOf(event);
        if (!object)
            return ERROR_INVALID_HANDLE;
        return Notifier::Instance().Arm(key, folder, watchSubtree != FALSE, std::move(object));
    }
    // A private event turns the same mechanism into a blocking call. It is waited on only if the
    // arming worked, because otherwise nothing would signal it.
    HANDLE own = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    LSTATUS status = Notifier::Instance().Arm(key, folder, watchSubtree != FALSE, ObjectOf(own));
    if (status == ERROR_SUCCESS)
        WaitForSingleObject(own, INFINITE);
    CloseHandle(own);
    return status;
}
