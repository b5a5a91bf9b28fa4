// The debug-help library on Linux: symbols and lines (libbacktrace over the DWARF and symbol
// tables of the loaded objects), stack walks over the frames a CONTEXT carries, module look-ups,
// thread snapshots, and the dump writer (README.md, "Dump format").
#include "crash_internal.h"
#include "dbghelp.h"
#include "errhandlingapi.h"
#include "tlhelp32.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Crash::Internal;

namespace {

// Error callback for libbacktrace. Failures are not reported here: the result structs simply keep
// their null defaults, which the callers test.
void IgnoreError(void*, const char*, int) {}

// ---- symbols ---------------------------------------------------------------------------------

struct PcInfo {
    // The strings belong to libbacktrace and are not copied, so nothing here may free them.
    const char* function = nullptr;
    const char* file = nullptr;
    int line = 0;
};

int TakeFirstPcInfo(void* data, uintptr_t, const char* file, int line, const char* function)
{
    auto* info = static_cast<PcInfo*>(data);
    info->function = function;
    info->file = file;
    info->line = line;
    return 1;   // the innermost (inlined) entry is enough
}

struct SymInfo {
    const char* name = nullptr;
    // Start address of the symbol, from which SymFromAddr computes the displacement.
    uintptr_t value = 0;
};

void TakeSymInfo(void* data, uintptr_t, const char* name, uintptr_t value, uintptr_t)
{
    auto* info = static_cast<SymInfo*>(data);
    info->name = name;
    info->value = value;
}

std::atomic<DWORD> g_symOptions{0};
// Gates SymFromAddr and SymGetLineFromAddr64 only; the dump writer looks symbols up whether or not
// SymInitialize was called.
std::atomic<bool> g_symInitialized{false};

// Names that are not mangled C++ names, such as "main", make the demangler report a failure and
// come back unchanged. The demangler's result is malloc'ed, hence the free.
std::string Demangle(const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        std::string result = demangled;
        std::free(demangled);
        return result;
    }
    return name;
}

// ---- modules ---------------------------------------------------------------------------------

struct ModuleQuery {
    // The caller fills in address; FindModule fills in the rest and sets found.
    std::uintptr_t address = 0;
    bool found = false;
    std::string name;
    std::uintptr_t base = 0;
    DWORD section = 0;
    DWORD64 offset = 0;
};

std::string ExecutablePath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink does not terminate the text, so the length it returns is what bounds the string.
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Callback for dl_iterate_phdr, run once per loaded object: 0 moves on to the next object, 1 ends
// the search. The first pass over the segments decides whether the object holds the address, the
// second finds which segment does.
int FindModule(dl_phdr_info* info, size_t, void* data)
{
    auto* query = static_cast<ModuleQuery*>(data);
    bool inside = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (query->address >= start && query->address < start + ph.p_memsz)
            inside = true;
    }
    if (!inside)
        return 0;
    query->found = true;
    query->base = info->dlpi_addr;
    // The main program is listed with an empty name, so its path is read from /proc instead.
    query->name = (info->dlpi_name && info->dlpi_name[0]) ? info->dlpi_name : ExecutablePath();
    const std::uintptr_t relative = query->address - info->dlpi_addr;
    // Counts loadable segments only, from 1. With segments at 0x0 (size 0x1000) and 0x2000 (size
    // 0x3000), an address at base + 0x2010 gives section 2, offset 0x10.
    DWORD number = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        ++number;
        const std::uintptr_t size = ph.p_filesz > ph.p_memsz ? ph.p_filesz : ph.p_memsz;
        if (ph.p_vaddr <= relative && ph.p_vaddr + size >= relative) {
            query->section = number;
            query->offset = relative - ph.p_vaddr;
            break;
        }
    }
    return 1;
}

// ---- thread snapshots ------------------------------------------------------------------------

constexpr std::size_t kMaxThreads = 1024;
// One snapshot per thread: taking another replaces it, and it must be walked on the thread that
// took it.
thread_local std::vector<DWORD> t_snapshot;
thread_local std::size_t t_snapshotPosition = 0;
// The same constant for every snapshot, as the data sits in the thread-local list; the walk
// functions only compare against it.
const auto kSnapshotHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5347414e));

// ---- dump writer (async-signal-safe) ---------------------------------------------------------

class DumpWriter {
public:
    // Borrows the descriptor: the destructor flushes but does not close it. The text gathers in a
    // fixed member buffer, so writing needs no heap.
    explicit DumpWriter(int fd) : m_fd(fd) {}
    ~DumpWriter() { Flush(); }

    bool Failed() const { return m_failed; }

    DumpWriter& Text(const char* text)
    {
        if (!text)
            return *this;
        for (; *text; ++text)
            Char(*text);
        return *this;
    }
    // For text without a terminator, such as readlink results and lines of the maps file.
    DumpWriter& Text(const char* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i)
            Char(text[i]);
        return *this;
    }
    DumpWriter& Hex(unsigned long long value, int digits = 16)
    {
        char digitsText[32];
        Text("0x");
        return Text(digitsText, FormatHex(digitsText, value, digits, false));
    }
    DumpWriter& Dec(unsigned long long value)
    {
        char digitsText[32];
        return Text(digitsText, FormatDec(digitsText, value));
    }
    DumpWriter& Char(char c)
    {
        // Makes room before storing, so m_used never passes the buffer size.
        if (m_used == sizeof m_buffer)
            Flush();
        m_buffer[m_used++] = c;
        return *this;
    }
    // Repeats after short writes and interrupted calls. Any other error is latched: its errno is
    // kept, and later text is discarded without further writes.
    void Flush()
    {
        std::size_t done = 0;
        while (done < m_used && !m_failed) {
            const ssize_t n = write(m_fd, m_buffer + done, m_used - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                m_failed = true;
                m_errno = errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Reset even after a failure, so that Char can go on storing without overrunning the
        // buffer.
        m_used = 0;
    }
    int Error() const { return m_errno; }

private:
    int m_fd;
    char m_buffer[4096];
    std::size_t m_used = 0;
    bool m_failed = false;
    int m_errno = 0;
};

// Reads /proc/self/maps line by line into a fixed buffer; calls fn(line, length) for each.
template <typename Fn>
void ForEachMapping(Fn&& fn)
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Lines are handed out as pointers into this stack buffer, unterminated and valid only during
    // the call to fn.
    char buffer[8192];
    std::size_t used = 0;
    for (;;) {
        // The space left is never zero here: a full buffer has either given up its complete lines
        // or been passed on whole by the end of the previous round. A zero-sized read would look
        // like the end of the file.
        const ssize_t n = read(fd, buffer + used, sizeof buffer - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (std::size_t i = 0; i < used; ++i) {
            if (buffer[i] == '\n') {
                fn(buffer + start, i - start);
                start = i + 1;
            }
        }
        if (start == 0 && used == sizeof buffer) {
            fn(buffer, used);   // a line longer than the buffer: cut
            // The whole buffer counts as consumed; the rest of the long line is then passed to fn
            // as a line of its own.
            start = used;
        }
        // Moves the incomplete last line to the front for the next read to continue. If 8192 bytes
        // are held and the last newline is at index 8150, 41 bytes are kept.
        std::memmove(buffer, buffer + start, used - start);
        used -= start;
    }
    // Text after the last newline, when the file does not end in one.
    if (used > 0)
        fn(buffer, used);
    close(fd);
}

// Advances p to the first character that is not a lowercase hex digit, so the caller can check the
// separator there. With no digits it returns 0 and leaves p in place.
unsigned long long ParseHex(const char*& p, const char* end)
{
    unsigned long long value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// The mapping of /proc/self/maps that holds address: its range and its file (empty for none).
struct Mapping {
    // The range is half open: end is the first address after the mapping. offset is where start
    // lies in the mapped file.
    unsigned long long start = 0, end = 0, offset = 0;
    char path[512] = {};
    bool executable = false;
};

// The line "00400000-00452000 r-xp 00001000 08:02 1735 /opt/tool" gives start 0x400000, end
// 0x452000, executable true, offset 0x1000 and path "/opt/tool". False means that the range or the
// permissions are missing.
bool ParseMapping(const char* line, std::size_t length, Mapping& mapping)
{
    const char* p = line;
    const char* end = line + length;
    mapping.start = ParseHex(p, end);
    if (p >= end || *p != '-')
        return false;
    ++p;
    mapping.end = ParseHex(p, end);
    // Ensures that the blank, the four permission letters and the blank after them are all present
    // before they are indexed and skipped.
    if (p + 5 >= end)
        return false;
    ++p;
    mapping.executable = p[2] == 'x';
    p += 5;
    mapping.offset = ParseHex(p, end);
    // device, inode, then blanks before the path
    int fields = 0;
    while (p < end && fields < 2) {
        while (p < end && *p == ' ')
            ++p;
        while (p < end && *p != ' ')
            ++p;
        ++fields;
    }
    while (p < end && *p == ' ')
        ++p;
    // Zero for an anonymous mapping, which leaves the path empty. A path longer than 511
    // characters is cut.
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n >= sizeof mapping.path)
        n = sizeof mapping.path - 1;
    std::memcpy(mapping.path, p, n);
    mapping.path[n] = '\0';
    return true;
}

// Reads the maps file afresh on every call, so it sees the present layout. The iteration cannot be
// stopped early; ok makes the remaining lines pass without parsing. found is left untouched when
// nothing matches.
bool FindMapping(unsigned long long address, Mapping& found)
{
    bool ok = false;
    ForEachMapping([&](const char* line, std::size_t length) {
        Mapping mapping;
        if (!ok && ParseMapping(line, length, mapping) && address >= mapping.start && address < mapping.end) {
            found = mapping;
            ok = true;
        }
    });
    return ok;
}

// Returns a pointer into path, not a copy: "/usr/lib/libm.so" gives "libm.so", and a path without
// a slash comes back whole.
const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/')
            base = p + 1;
    }
    return base;
}

// Writes one line per frame, adding module, function and source as far as each is known; the
// address itself is always written.
void WriteFrames(DumpWriter& out, const CONTEXT& context)
{
    // A context without recorded frames still yields one line, for its instruction pointer.
    const unsigned count = context.StandInFrameCount ? context.StandInFrameCount : 1;
    for (unsigned i = 0; i < count; ++i) {
        const DWORD64 pc = context.StandInFrameCount ? context.StandInFrames[i] : context.Rip;
        out.Text("  #").Dec(i).Text("  ").Hex(pc);
        Mapping mapping;
        // The slash test leaves out anonymous mappings and the kernel's bracketed names such as
        // [vdso].
        if (FindMapping(pc, mapping) && mapping.path[0] == '/') {
            // Writes an offset within the file, which stays the same wherever the module is
            // loaded: pc 0x7f0000002345 in a mapping that starts at 0x7f0000002000 with offset
            // 0x1000 gives 0x1345.
            out.Text("  ").Text(BaseName(mapping.path)).Text("+").Hex(pc - mapping.start + mapping.offset, 1);
        }
        PcInfo info;
        if (backtrace_state* state = Symbols())
            backtrace_pcinfo(state, pc, TakeFirstPcInfo, IgnoreError, &info);
        SymInfo sym;
        // Without debug information the symbol table may still know the function, though not the
        // line.
        if (!info.function) {
            if (backtrace_state* state = Symbols())
                backtrace_syminfo(state, pc, TakeSymInfo, IgnoreError, &sym);
        }
        // Names go out still mangled, because Demangle allocates memory and this code is also
        // meant for a crashed process.
        const char* function = info.function ? info.function : sym.name;
        if (function)
            out.Text("  ").Text(function);
        if (info.file && info.line > 0)
            out.Text("  ").Text(info.file).Text(":").Dec(static_cast<unsigned>(info.line));
        out.Text("\n");
    }
}

void WriteRegisters(DumpWriter& out, const CONTEXT& c)
{
    struct Reg {
        const char* name;
        DWORD64 value;
    } regs[] = {{"rip", c.Rip}, {"rsp", c.Rsp}, {"rbp", c.Rbp}, {"rax", c.Rax}, {"rbx", c.Rbx},
                {"rcx", c.Rcx}, {"rdx", c.Rdx}, {"rsi", c.Rsi}, {"rdi", c.Rdi}, {"r8 ", c.R8},
                {"r9 ", c.R9},  {"r10", c.R10}, {"r11", c.R11}, {"r12", c.R12}, {"r13", c.R13},
                {"r14", c.R14}, {"r15", c.R15}, {"efl", c.EFlags}};
    // Three registers to a row; a row left incomplete is ended after the loop. The present 18
    // registers fill six rows exactly.
    int column = 0;
    for (const Reg& reg : regs) {
        out.Text(column == 0 ? "  " : "   ").Text(reg.name).Text(" ").Hex(reg.value);
        if (++column == 3) {
            out.Text("\n");
            column = 0;
        }
    }
    if (column != 0)
        out.Text("\n");
}

// Copies stack memory without the address sanitizer's checks: the stack holds redzones that
// instrumented reads would report.
__attribute__((no_sanitize("address"))) unsigned char ReadByte(const unsigned char* p)
{
    // volatile makes the compiler perform each one-byte load as written, so it cannot merge the
    // loop into a memcpy, which the sanitizer would check.
    return *const_cast<const volatile unsigned char*>(p);
}

void WriteStackMemory(DumpWriter& out, const CONTEXT& context)
{
    Mapping mapping;
    // Without a stack pointer, or with one outside every mapping, the section is left out
    // altogether.
    if (context.Rsp == 0 || !FindMapping(context.Rsp, mapping))
        return;
    // At most 8192 bytes, and never past the mapping, where a read could fault again. A stack
    // pointer 0x100 below the end gives 256 bytes in eight rows.
    unsigned long long end = context.Rsp + 8192;
    if (end > mapping.end)
        end = mapping.end;
    out.Text("\n[Stack memory] ").Hex(context.Rsp).Text(" - ").Hex(end).Text("\n");
    for (unsigned long long row = context.Rsp; row < end; row += 32) {
        out.Text("  ").Hex(row).Text(" ");
        // The second condition cuts the last row short when the range is not a multiple of 32.
        for (unsigned long long a = row; a < row + 32 && a < end; ++a) {
            char digits[4];
            const std::size_t n = FormatHex(digits, ReadByte(reinterpret_cast<const unsigned char*>(a)), 2, false);
            out.Text(" ").Text(digits, n);
        }
        out.Text("\n");
    }
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

void WriteTypeNames(DumpWriter& out, DWORD type)
{
    static const struct {
        DWORD bit;
        const char* name;
    } names[] = {{MiniDumpWithDataSegs, "WithDataSegs"},
                 {MiniDumpWithFullMemory, "WithFullMemory"},
                 {MiniDumpWithHandleData, "WithHandleData"},
                 {MiniDumpScanMemory, "ScanMemory"},
                 {MiniDumpWithUnloadedModules, "WithUnloadedModules"},
                 {MiniDumpWithIndirectlyReferencedMemory, "WithIndirectlyReferencedMemory"},
                 {MiniDumpWithFullMemoryInfo, "WithFullMemoryInfo"},
                 {MiniDumpIgnoreInaccessibleMemory, "IgnoreInaccessibleMemory"},
                 {MiniDumpWithTokenInformation, "WithTokenInformation"}};
    bool any = false;
    for (const auto& n : names) {
        if (type & n.bit) {
            out.Text(" ").Text(n.name);
            any = true;
        }
    }
    if (!any)
        out.Text(" Normal");
}

// Marks a handle that carries a descriptor: the tag is in the top byte, the descriptor in the low
// 32 bits. Descriptor 5 becomes 0x7d00000000000005.
constexpr std::uintptr_t kDescriptorTag = 0x7d00000000000000ull;

// Inverse of FileHandleFromDescriptor. It gives -1 for a null handle and for INVALID_HANDLE_VALUE,
// whose top byte is 0xff. Whether the descriptor is still open is not checked.
int DescriptorOf(HANDLE file)
{
    const auto value = reinterpret_cast<std::uintptr_t>(file);
    if ((value & 0xff00000000000000ull) != kDescriptorTag)
        return -1;
    return static_cast<int>(value & 0xffffffffu);
}

} // namespace

namespace Win32Crash {

// Opens the file and locks it, returning a tagged handle for MiniDumpWriteDump, DumpFilePath and
// CloseDumpFile. On failure it returns INVALID_HANDLE_VALUE and sets the last error.
HANDLE CreateDumpFile(const wchar_t* path, bool createNew)
{
    if (!path || !*path) {
        SetLastError(3);   // ERROR_PATH_NOT_FOUND
        return INVALID_HANDLE_VALUE;
    }
    std::string utf8;
    for (const wchar_t* p = path; *p; ++p) {
        // wchar_t has 32 bits on Linux, so each element is a whole code point and no surrogate
        // pairs need joining.
        auto c = static_cast<char32_t>(*p);
        if (c == U'\\')
            c = U'/';
        // Encodes as UTF-8 in one to four bytes by size. U+20AC takes the three-byte branch: 0xE2,
        // 0x82, 0xAC.
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // With createNew an existing file is an error instead of being reused. O_DSYNC makes each
    // write wait until its data has reached the storage, and mode 0600 keeps a new file to its
    // owner.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_DSYNC | (createNew ? O_EXCL : 0);
    const int fd = open(utf8.c_str(), flags, 0600);
    if (fd < 0) {
        // Because of O_CREAT, ENOENT means that a folder in the path is missing. ELOOP also arises
        // when the last component is a symbolic link, which O_NOFOLLOW refuses.
        SetLastError(errno == EEXIST ? 80 : errno == ENOENT ? 3 : errno == ELOOP ? 1921 : 5);
        return INVALID_HANDLE_VALUE;
    }
    // Does not wait: if another open description holds the lock, the call fails at once. The lock
    // lasts until the handle is closed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SetLastError(32);
        return INVALID_HANDLE_VALUE;
    }
    return FileHandleFromDescriptor(fd);
}

BOOL CloseDumpFile(HANDLE file)
{
    const int fd = DescriptorOf(file);
    if (fd < 0 || close(fd) != 0) {
        SetLastError(6);
        return FALSE;
    }
    return TRUE;
}

// Asks the kernel for the path behind the descriptor, so no table of open names is needed. Empty
// when the handle carries no descriptor or the link cannot be read.
std::string DumpFilePath(HANDLE file)
{
    const int fd = DescriptorOf(file);
    if (fd < 0)
        return {};
    // The 14 characters of the prefix and at most 10 digits fit well within the buffer.
    char link[64] = "/proc/self/fd/";
    std::size_t n = std::strlen(link);
    n += FormatDec(link + n, static_cast<unsigned>(fd));
    link[n] = '\0';
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

HANDLE FileHandleFromDescriptor(int fd)
{
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // The tag also makes descriptor 0 a non-null handle.
    return reinterpret_cast<HANDLE>(kDescriptorTag | static_cast<std::uint32_t>(fd));
}

} // namespace Win32Crash

HANDLE GetCurrentProcessForCrash()
{
    // A constant pseudo handle that needs no closing. The functions below that take a process
    // handle ignore it, since they work on the calling process.
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

DWORD SymSetOptions(DWORD options)
{
    g_symOptions.store(options);
    return options;
}

DWORD SymGetOptions()
{
    return g_symOptions.load();
}

// Must succeed before SymFromAddr or SymGetLineFromAddr64 is used: both refuse to work until the
// flag is set, and they pass Symbols() on without testing it for null.
BOOL SymInitialize(HANDLE, PCSTR, BOOL)
{
    if (!Symbols()) {
        SetLastError(2);   // ERROR_FILE_NOT_FOUND: no symbol tables readable
        return FALSE;
    }
    g_symInitialized.store(true);
    return TRUE;
}

BOOL SymCleanup(HANDLE)
{
    // The tables stay loaded for the process (a fault handler may need them at any time).
    g_symInitialized.store(false);
    return TRUE;
}

// Tries the symbol table first, then the debug information, and last the dynamic linker's dladdr.
// The first and last also give the start of the symbol.
BOOL SymFromAddr(HANDLE, DWORD64 address, DWORD64* displacement, PSYMBOL_INFO symbol)
{
    if (!symbol || !g_symInitialized.load()) {
        SetLastError(87);
        return FALSE;
    }
    SymInfo sym;
    backtrace_syminfo(Symbols(), address, TakeSymInfo, IgnoreError, &sym);
    std::string name;
    // Stays at the address itself when only the debug information knows the function, so the
    // displacement is then 0.
    DWORD64 start = address;
    if (sym.name) {
        name = Demangle(sym.name);
        start = sym.value;
    } else {
        PcInfo info;
        backtrace_pcinfo(Symbols(), address, TakeFirstPcInfo, IgnoreError, &info);
        if (!info.function) {
            Dl_info dl{};
            if (dladdr(reinterpret_cast<void*>(address), &dl) == 0 || !dl.dli_sname) {
                SetLastError(487);   // ERROR_INVALID_ADDRESS
                return FALSE;
            }
            name = Demangle(dl.dli_sname);
            start = reinterpret_cast<DWORD64>(dl.dli_saddr);
        } else {
            name = Demangle(info.function);
        }
    }
    if (displacement)
        *displacement = address - start;
    symbol->Address = start;
    // The full length, even if the copy below is cut, so a caller can tell that the name did not
    // fit.
    symbol->NameLen = static_cast<ULONG>(name.size());
    // MaxNameLen includes the terminator, so 8 leaves room for seven characters. The test also
    // keeps the subtraction from wrapping around at 0. The caller must have reserved that many
    // bytes at Name.
    if (symbol->MaxNameLen > 0) {
        const std::size_t n = name.size() < symbol->MaxNameLen - 1 ? name.size() : symbol->MaxNameLen - 1;
        std::memcpy(symbol->Name, name.data(), n);
        symbol->Name[n] = '\0';
    }
    return TRUE;
}

BOOL SymGetLineFromAddr64(HANDLE, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line)
{
    if (!line || !g_symInitialized.load()) {
        SetLastError(87);
        return FALSE;
    }
    PcInfo info;
    backtrace_pcinfo(Symbols(), address, TakeFirstPcInfo, IgnoreError, &info);
    if (!info.file || info.line <= 0) {
        SetLastError(487);
        return FALSE;
    }
    // Keeps the text behind FileName alive after the return; the next call on the same thread
    // overwrites it, so callers must copy it to keep it.
    thread_local std::string fileName;
    fileName = info.file;
    line->FileName = fileName.data();
    line->LineNumber = static_cast<DWORD>(info.line);
    // The lookup gives no start address for the line, so the queried address is reported with
    // displacement 0.
    line->Address = address;
    if (displacement)
        *displacement = 0;
    return TRUE;
}

// Does no unwinding of its own: each call hands out the next frame recorded in the context, so the
// handles and callbacks are ignored. With three frames, three calls return TRUE and the fourth
// FALSE.
BOOL StackWalk64(DWORD machineType, HANDLE, HANDLE, LPSTACKFRAME64 frame, PVOID contextRecord,
                 PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                 PTRANSLATE_ADDRESS_ROUTINE64)
{
    if (!frame || !contextRecord || machineType != IMAGE_FILE_MACHINE_AMD64) {
        SetLastError(87);
        return FALSE;
    }
    const auto* context = static_cast<const CONTEXT*>(contextRecord);
    // Reserved[0] holds the index of the next frame (the caller zeroes the record first).
    const DWORD64 index = frame->Reserved[0];
    const DWORD64 count = context->StandInFrameCount ? context->StandInFrameCount : 1;
    if (index >= count)
        return FALSE;
    const auto at = [&](DWORD64 i) { return context->StandInFrameCount ? context->StandInFrames[i] : context->Rip; };
    frame->AddrPC.Offset = at(index);
    frame->AddrPC.Mode = AddrModeFlat;
    // The frame addresses run parallel to the recorded frames; without any, the stack pointer
    // stands in for the single frame.
    frame->AddrFrame.Offset = context->StandInFrameCount ? context->StandInFrameAddresses[index] : context->Rsp;
    frame->AddrFrame.Mode = AddrModeFlat;
    frame->AddrStack.Offset = frame->AddrFrame.Offset;
    frame->AddrStack.Mode = AddrModeFlat;
    // The return address is simply the next frame's address, and 0 for the last frame.
    frame->AddrReturn.Offset = index + 1 < count ? at(index + 1) : 0;
    frame->AddrReturn.Mode = AddrModeFlat;
    frame->Reserved[0] = index + 1;
    return TRUE;
}

// Returns the base of the module rather than an unwind table; StackWalk64 above never calls it
// back.
PVOID SymFunctionTableAccess64(HANDLE, DWORD64 addrBase)
{
    ModuleQuery query;
    query.address = addrBase;
    dl_iterate_phdr(FindModule, &query);
    return query.found ? reinterpret_cast<PVOID>(query.base) : nullptr;
}

DWORD64 SymGetModuleBase64(HANDLE, DWORD64 address)
{
    ModuleQuery query;
    query.address = address;
    dl_iterate_phdr(FindModule, &query);
    return query.found ? query.base : 0;
}

// Every output is optional and may be null. A module name that does not fit is cut to nameSize - 1
// characters and still terminated.
BOOL SymGetModuleSection64(DWORD64 address, PSTR moduleName, DWORD nameSize, DWORD64* moduleBase, DWORD* section,
                           DWORD64* offset)
{
    ModuleQuery query;
    query.address = address;
    dl_iterate_phdr(FindModule, &query);
    if (!query.found) {
        SetLastError(487);
        return FALSE;
    }
    if (moduleName && nameSize > 0) {
        const std::size_t n = query.name.size() < nameSize - 1 ? query.name.size() : nameSize - 1;
        std::memcpy(moduleName, query.name.data(), n);
        moduleName[n] = '\0';
    }
    if (moduleBase)
        *moduleBase = query.base;
    if (section)
        *section = query.section;
    if (offset)
        *offset = query.offset;
    return TRUE;
}

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    if ((flags & TH32CS_SNAPTHREAD) == 0) {
        SetLastError(87);
        return INVALID_HANDLE_VALUE;
    }
    // A fixed array bounds the listing, so at most kMaxThreads threads enter the snapshot.
    DWORD ids[kMaxThreads];
    const std::size_t n = ListThreads(ids, kMaxThreads);
    t_snapshot.assign(ids, ids + n);
    t_snapshotPosition = 0;
    return kSnapshotHandle;
}

BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry)
{
    if (snapshot != kSnapshotHandle || !entry) {
        SetLastError(6);
        return FALSE;
    }
    // Rewinds, so one snapshot can be walked several times.
    t_snapshotPosition = 0;
    return Thread32Next(snapshot, entry);
}

BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry)
{
    if (snapshot != kSnapshotHandle || !entry) {
        SetLastError(6);
        return FALSE;
    }
    // Also the regular end of a walk: callers loop until FALSE.
    if (t_snapshotPosition >= t_snapshot.size()) {
        SetLastError(18);   // ERROR_NO_MORE_FILES
        return FALSE;
    }
    entry->cntUsage = 0;
    entry->th32ThreadID = t_snapshot[t_snapshotPosition++];
    entry->th32OwnerProcessID = static_cast<DWORD>(getpid());
    entry->tpBasePri = 0;
    entry->tpDeltaPri = 0;
    entry->dwFlags = 0;
    return TRUE;
}

// Writes the dump as text to the file behind the handle, always about the calling process;
// processId is only printed. User streams and callbacks are ignored.
BOOL MiniDumpWriteDump(HANDLE, DWORD processId, HANDLE hFile, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, MINIDUMP_USER_STREAM_INFORMATION*,
                       MINIDUMP_CALLBACK_INFORMATION*)
{
    const int fd = DescriptorOf(hFile);
    if (fd < 0) {
        SetLastError(6);   // ERROR_INVALID_HANDLE
        return FALSE;
    }
    DumpWriter out(fd);
    out.Text("QYR-MINIDUMP 1\n");
    out.Text("DumpType: ").Hex(dumpType, 8);
    WriteTypeNames(out, dumpType);
    out.Text("\nProcessId: ").Dec(processId ? processId : static_cast<DWORD>(getpid()));
    char exe[1024];
    const ssize_t exeLength = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // A failed readlink gives length 0, so the unset buffer is never read.
    out.Text("\nExecutable: ").Text(exe, exeLength > 0 ? static_cast<std::size_t>(exeLength) : 0);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    out.Text("\nTime: ").Dec(static_cast<unsigned long long>(now.tv_sec)).Text(" (seconds since 1970-01-01 UTC)\n");

    const DWORD self = static_cast<DWORD>(syscall(SYS_gettid));
    // Filled only when the caller supplies no context; crashing then points to it.
    CONTEXT own;
    const CONTEXT* crashing = nullptr;
    DWORD crashingThread = self;
    if (exceptionParam && exceptionParam->ExceptionPointers) {
        // A thread id of 0 is taken to mean the calling thread.
        crashingThread = exceptionParam->ThreadId ? exceptionParam->ThreadId : self;
        const EXCEPTION_POINTERS* pointers = exceptionParam->ExceptionPointers;
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        crashing = pointers->ContextRecord;
        if (record) {
            out.Text("\n[Exception]\nCode: ").Hex(record->ExceptionCode, 8);
            out.Text("\nFlags: ").Hex(record->ExceptionFlags, 8);
            out.Text("\nAddress: ").Hex(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress));
            out.Text("\nParameters:");
            // The second bound protects the fixed parameter array from a record with too large a
            // count.
            for (DWORD i = 0; i < record->NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
                out.Text(" ").Hex(record->ExceptionInformation[i], 1);
            out.Text("\n");
            const FaultInfo& fault = LastFault();
            // Signal details belong to the last fault only, so they are written just when this
            // very record is the one it refers to, compared by address.
            if (fault.record == record) {
                out.Text("Signal: ").Dec(static_cast<unsigned>(fault.signal)).Text(" ").Text(SignalName(fault.signal));
                out.Text(" (code ").Dec(static_cast<unsigned>(fault.code)).Text(")\nFaultingAddress: ");
                out.Hex(reinterpret_cast<std::uintptr_t>(fault.address)).Text("\n");
            }
        }
    }
    // Without a supplied context, the dump describes the calling thread, starting from this
    // function's caller.
    if (!crashing) {
        CaptureStack(own, __builtin_return_address(0));
        crashing = &own;
    }
    out.Text("\n[Registers] thread ").Dec(crashingThread).Text("\n");
    WriteRegisters(out, *crashing);
    out.Text("\n[Stack] thread ").Dec(crashingThread).Text(" (faulting)\n");
    WriteFrames(out, *crashing);

    const DWORD allThreads = MiniDumpScanMemory | MiniDumpWithProcessThreadData | MiniDumpWithThreadInfo |
                             MiniDumpWithFullMemory;
    if (dumpType & allThreads) {
        // A stack array instead of a vector avoids the heap; threads beyond 256 are not listed.
        DWORD ids[256];
        const std::size_t n = ListThreads(ids, 256);
        for (std::size_t i = 0; i < n; ++i) {
            // Its stack has already been written above.
            if (ids[i] == crashingThread)
                continue;
            CONTEXT other;
            out.Text("\n[Stack] thread ").Dec(ids[i]).Text("\n");
            // A thread that yields no context costs one line of the dump and does not stop the
            // others.
            if (ContextOfThread(ids[i], other))
                WriteFrames(out, other);
            else
                out.Text("  (the thread did not answer)\n");
        }
    }
    if (dumpType & (MiniDumpWithFullMemory | MiniDumpWithIndirectlyReferencedMemory))
        WriteStackMemory(out, *crashing);

    const bool fullMap = (dumpType & MiniDumpWithFullMemoryInfo) != 0;
    out.Text(fullMap ? "\n[Memory map]\n" : "\n[Modules]\n");
    ForEachMapping([&](const char* line, std::size_t length) {
        Mapping mapping;
        if (!ParseMapping(line, length, mapping))
            return;
        // The module list keeps only executable mappings of files, whereas the full map copies
        // every parsed line.
        if (fullMap || (mapping.executable && mapping.path[0] == '/'))
            out.Text("  ").Text(line, length).Text("\n");
    });
    // Written last, so a dump that was cut off can be recognised by its absence.
    out.Text("\nEND\n");
    // Needed before Failed(): up to a full buffer of text is still unwritten, and the destructor's
    // flush would come too late to change the result.
    out.Flush();
    if (out.Failed()) {
        SetLastError(static_cast<DWORD>(out.Error() == ENOSPC ? 112 : 29));   // disk full / write fault
        return FALSE;
    }
    return TRUE;
}
