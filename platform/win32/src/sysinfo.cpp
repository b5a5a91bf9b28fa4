// System information from sysconf, /proc and uname, and the machine description the registry serves.

#include "sysinfoapi.h"

#include "winreg.h"
#include "stringapiset.h"
#include "internal/machine_description.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <string>
#include <win32text.h>

namespace {

// Maps the name before the colon to a size in bytes: a line giving 2048 kB is stored as 2097152.
// The result is empty if the file cannot be read.
std::map<std::string, unsigned long long> ReadMemInfo()
{
    std::map<std::string, unsigned long long> values;
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str() + colon + 1, "%llu", &kib) == 1)
            values[line.substr(0, colon)] = kib * 1024ull;
    }
    return values;
}

// Strips quotes as well as blanks, since os-release values may be quoted. Text with nothing else
// in it gives an empty string.
std::string Trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\"");
    const auto end = text.find_last_not_of(" \t\"");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

std::string ProcessorName()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 is a prefix test. Case matters: the x86 line holding just the
        // model number starts with a lower-case "model" and matches neither prefix. The first
        // match is returned, so further processors are not read.
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return Trim(line.substr(colon + 1));
        }
    }
    return {};
}

std::string ProductName()
{
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            return Trim(line.substr(12));
    utsname names{};
    return uname(&names) == 0 ? std::string(names.sysname) : std::string("Linux");
}

} // namespace

void GetSystemInfo(LPSYSTEM_INFO info)
{
    if (info == nullptr)
        return;
    *info = SYSTEM_INFO{};
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = 8664;   // PROCESSOR_AMD_X8664
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = 586;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which must not reach the unsigned field; the processor count
    // below is guarded in the same way.
    info->dwPageSize = static_cast<DWORD>(pageSize > 0 ? pageSize : 4096);
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(info->dwPageSize));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x00007FFFFFFEFFFFull));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = static_cast<DWORD>(processors > 0 ? processors : 1);
    const unsigned bits = info->dwNumberOfProcessors >= 64 ? 64u : info->dwNumberOfProcessors;
    // Sets one bit for each processor: 8 give (1 << 8) - 1, or 0xFF. 64 is handled apart because
    // shifting a 64-bit value by 64 is undefined.
    info->dwActiveProcessorMask = bits == 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << bits) - 1);
}

void GlobalMemoryStatus(LPMEMORYSTATUS status)
{
    if (status == nullptr)
        return;
    const auto values = ReadMemInfo();
    const auto get = [&](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? 0ull : found->second;
    };
    const unsigned long long total = get("MemTotal");
    // Older kernels do not report MemAvailable; MemFree then takes its place.
    const unsigned long long available = values.count("MemAvailable") ? get("MemAvailable") : get("MemFree");
    status->dwTotalPhys = total;
    status->dwAvailPhys = available;
    // With 16 GiB in total and 4 GiB available this gives 12 * 100 / 16 = 75. An unreadable
    // meminfo leaves the total at 0, and the test avoids dividing by it.
    status->dwMemoryLoad = total > 0 ? static_cast<DWORD>((total - available) * 100 / total) : 0;
    status->dwTotalPageFile = total + get("SwapTotal");
    status->dwAvailPageFile = available + get("SwapFree");
    // The process's address space: its limit, else the 128 TiB of a 64-bit user address space.
    unsigned long long virtualTotal = 0x00007FFFFFFE0000ull;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        virtualTotal = limit.rlim_cur;
    unsigned long long used = 0;
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    // The first number in statm is the process's whole virtual size in pages. If it cannot be
    // read, used stays 0.
    if (statm >> pages)
        used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    status->dwTotalVirtual = virtualTotal;
    // The subtraction is unsigned and would wrap to a huge value if the size in use exceeded the
    // limit.
    status->dwAvailVirtual = used < virtualTotal ? virtualTotal - used : 0;
}

namespace {

// Switches the served keys on or off for both lookups below; atomic, as they may run on other
// threads.
std::atomic<bool> g_served{true};

// The served keys, in the registry's lower-case folder names below HKEY_LOCAL_MACHINE.
// Built on first use, so that a read during another library's start-up finds them.
const std::vector<std::string>& ProcessorKey()
{
    static const std::vector<std::string> parts{"hardware", "description", "system", "centralprocessor", "0"};
    return parts;
}

const std::vector<std::string>& VersionKey()
{
    static const std::vector<std::string> parts{"software", "microsoft", "windows nt", "currentversion"};
    return parts;
}

bool StartsWith(const std::vector<std::string>& whole, const std::vector<std::string>& start)
{
    // The length is compared first because std::equal reads as many elements from whole as start
    // has.
    return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

// Value names are matched without regard to case, so ProductName and PRODUCTNAME find the same
// value.
std::wstring Folded(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

Win32Internal::ServedValue Text(const std::string& utf8)
{
    const std::wstring text = Win32Text::FromUtf8(utf8);
    Win32Internal::ServedValue value{REG_SZ, {}};
    // The stored string includes its terminating null, which c_str supplies: two characters take
    // three wchar_t.
    value.data.resize((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(value.data.data(), text.c_str(), value.data.size());
    return value;
}

Win32Internal::ServedValue Number(DWORD number)
{
    Win32Internal::ServedValue value{REG_DWORD, std::vector<BYTE>(sizeof number)};
    std::memcpy(value.data.data(), &number, sizeof number);
    return value;
}

// The kernel release "major.minor..." as Windows' version numbers.
bool KernelVersion(std::string& release, unsigned& major, unsigned& minor)
{
    utsname names{};
    if (uname(&names) != 0)
        return false;
    // Set before the numbers are parsed, so a caller can still use the release text when this
    // returns false. A release of 6.8.0-31 gives 6 and 8.
    release = names.release;
    return std::sscanf(names.release, "%u.%u", &major, &minor) == 2;
}

} // namespace

bool Win32Internal::IsServedKey(std::string_view root, const std::vector<std::string>& parts)
{
    if (!g_served.load() || root != "HKEY_LOCAL_MACHINE" || parts.empty())
        return false;
    // The requested path is the prefix here, so the folders leading to a served key exist too:
    // hardware\description matches, a path below the full key does not. An empty path would match
    // as a prefix of both keys, hence the test above.
    return StartsWith(ProcessorKey(), parts) || StartsWith(VersionKey(), parts);
}

std::optional<Win32Internal::ServedValue> Win32Internal::ServedValueOf(std::string_view root,
                                                                       const std::vector<std::string>& parts,
                                                                       std::wstring_view name)
{
    if (!g_served.load() || root != "HKEY_LOCAL_MACHINE")
        return std::nullopt;
    const std::wstring folded = Folded(name);
    // Values belong to the full key alone; the folders above it exist but hold none.
    if (parts == ProcessorKey()) {
        if (folded != L"processornamestring")
            return std::nullopt;
        const std::string processor = ProcessorName();
        if (processor.empty())
            return std::nullopt;
        return Text(processor);
    }
    if (parts != VersionKey())
        return std::nullopt;
    if (folded == L"productname")
        return Text(ProductName());
    std::string release;
    unsigned major = 0;
    unsigned minor = 0;
    const bool numbered = KernelVersion(release, major, minor);
    // Needs just the release text, so it is answered before the numeric values, which require a
    // parsed version.
    if (folded == L"currentbuildnumber" && !release.empty())
        return Text(release);
    if (!numbered)
        return std::nullopt;
    if (folded == L"currentmajorversionnumber")
        return Number(major);
    if (folded == L"currentminorversionnumber")
        return Number(minor);
    // Built from the two numbers alone, so a release of 6.8.0-31 reads as 6.8.
    if (folded == L"currentversion")
        return Text(std::to_string(major) + "." + std::to_string(minor));
    return std::nullopt;
}

// With false, both lookups answer as if the keys did not exist, until it is called with true
// again.
void Win32Test::ServeMachineDescription(bool served)
{
    g_served.store(served);
}
