/*
 * Composes the text that describes a crash and writes it to disk together with a minidump.
 * WriteReportText builds the full report, both for callers that want it in memory and for
 * WriteBugReport, which writes the dump, the line in the generation log and the text file in that
 * order. DescribeException composes a separate, shorter description of the exception record. The
 * report level is not passed around but derived from the default minidump type, so that default
 * has to be set before a report is started. Failures while composing mostly end up as a line in
 * the text or cut it short, so that a crash report survives problems of its own.
 */
#include "Diagnostics/BugReport.h"

#include "Diagnostics/MiniDumpGenerator.h"
#include "Diagnostics/TimeText.h"
#include "Strings/StringConversion.h"
#include "SystemInfo/SystemInfo.h"
#include "Version/ApplicationVersion.h"

#include <tlhelp32.h>
#include <win32save.h>

#include <boost/core/demangle.hpp>
#include <boost/format.hpp>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <typeinfo>
#include <vector>

#include <unistd.h>

namespace Qyr::Oskel::Exception {

namespace {

// Serialises the report files and the in-memory report's text part.
std::mutex g_reportMutex;

enum class Level { Basic, Standard, Detailed };

// Basic is also the answer for a default type that matches neither of the other two.
Level CurrentLevel()
{
    const MINIDUMP_TYPE type = MiniDumpGenerator::GetDefaultMinidumpType();
    if (type == MiniDumpGenerator::GetStandardMinidumpType())
        return Level::Standard;
    if (type == MiniDumpGenerator::GetDetailedMinidumpType())
        return Level::Detailed;
    return Level::Basic;
}

const wchar_t* LevelSuffix(Level level)
{
    switch (level) {
    case Level::Standard: return L"_standard";
    case Level::Detailed: return L"_detailed";
    default: return L"_basic";
    }
}

const wchar_t* LevelWording(Level level)
{
    switch (level) {
    case Level::Standard: return L"Standard bug report created in ";
    case Level::Detailed: return L"Detailed bug report created in ";
    default: return L"Basic bug report created in ";
    }
}

std::string PointerText(const void* address)
{
    // Gives 16 upper-case hexadecimal digits with leading zeros, so 0x401000 becomes
    // 0000000000401000. Boost.Format prints by the type of the argument, so the full 64 bits
    // appear without a length modifier.
    return (boost::format("%016X") % reinterpret_cast<std::uintptr_t>(address)).str();
}

// The module holding address (full file name) and its load base; empty and 0 when unknown.
std::pair<std::string, DWORD64> ModuleOf(const void* address)
{
    char name[4096] = {};
    DWORD64 base = 0;
    DWORD section = 0;
    DWORD64 offset = 0;
    if (!SymGetModuleSection64(reinterpret_cast<DWORD64>(address), name, sizeof name, &base, &section, &offset))
        return {std::string(), 0};
    return {name, base};
}

} // namespace

const std::exception* GetThrownException(const EXCEPTION_RECORD* record)
{
    // Slot 3 must hold a pointer to the std::exception part of the thrown object, or zero if it
    // has none; Handler::TerminateHandler fills it that way. A zero comes back as null, so callers
    // have one check for both cases. The object still belongs to the exception machinery and is
    // only borrowed here.
    if (!record || record->ExceptionCode != EXCEPTION_CXX_THROW || record->NumberParameters < 4)
        return nullptr;
    return reinterpret_cast<const std::exception*>(record->ExceptionInformation[3]);
}

void WriteToReport(std::ostream& out, const std::string& text)
{
    // A failure becomes a line in the report instead of leaving the function, so the sections
    // after it are still written.
    try {
        out << text;
    } catch (const std::exception& e) {
        out << "Error writing the crash log : " << e.what() << std::endl;
    } catch (...) {
        out << "Error writing the crash log\r\n";
    }
}

void WriteFormattedToReport(std::ostream& out, const char* format, ...)
{
    try {
        va_list arguments;
        va_start(arguments, format);
        // The first vsnprintf only measures and uses up its argument list, so it gets a copy and
        // the original remains for the second pass.
        va_list copy;
        va_copy(copy, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (length < 0) {
            va_end(arguments);
            // Caught just below, so a bad format string shows up as an error line in the report.
            // Both argument lists have been ended by then.
            throw std::runtime_error("invalid report format");
        }
        std::string text(static_cast<std::size_t>(length), '\0');
        // The length leaves out the terminating null, which vsnprintf still writes; the extra byte
        // lands on the string's own terminator. For a result of 8 characters the size passed is 9.
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
        va_end(arguments);
        out << text;
    } catch (const std::exception& e) {
        out << "Error writing the crash log : " << e.what() << std::endl;
    } catch (...) {
        out << "Error writing the crash log\r\n";
    }
}

std::string FormatHardwareSection()
{
    const MEMORYSTATUS memory = SystemInfo::GetGlobalMemoryStatus();
    // Byte counts are divided by 2 to the power of 20, so 8589934592 bytes are shown as 8192.00
    // MB.
    constexpr double MiB = 1048576.0;
    std::string text = "\r\n Hardware \r\n";
    text += "Processor: " + SystemInfo::GetCpuName() + "\r\n";
    text += "Number Of Processors: " + std::to_string(SystemInfo::GetSystemInfo().dwNumberOfProcessors) + "\r\n";
    text += (boost::format("Physical Memory: %4.2f MB (Available: %4.2f MB)\r\nCommit Charge Limit: %4.2f MB\r\n") %
             (static_cast<double>(memory.dwTotalPhys) / MiB) % (static_cast<double>(memory.dwAvailPhys) / MiB) %
             (static_cast<double>(memory.dwTotalPageFile) / MiB))
                .str();
    text += "\r\n Operation System\r\n" + SystemInfo::GetOsNameAndVersion();
    return text;
}

std::string DescribeExceptionFlags(DWORD flags)
{
    // The mask 0x66 combines 0x02, 0x04, 0x20 and 0x40, and one of them is enough. Flags 0x21
    // therefore give "IS_UNWINDING IS_TARGET_UNWIND EXCEPTION_NONCONTINUABLE ", and flags 0 give
    // "IS_DISPATCHING ". Each word keeps its trailing space.
    std::string text = (flags & 0x66) ? "IS_UNWINDING " : "IS_DISPATCHING ";
    if (flags & 0x20)
        text += "IS_TARGET_UNWIND ";
    if (flags & 0x01)
        text += "EXCEPTION_NONCONTINUABLE ";
    if (flags & 0x08)
        text += "EXCEPTION_STACK_INVALID ";
    if (flags & 0x10)
        text += "EXCEPTION_NESTED_CALL ";
    return text;
}

std::string DescribeException(EXCEPTION_POINTERS* pointers)
{
    // The stream lives outside the try block so that the lines finished before an exception can
    // still be returned.
    std::ostringstream out;
    try {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        out << "(EEE) ------------ ERROR ------------ (EEE)\n";
        out << "Error code (" << std::hex << std::nouppercase << record.ExceptionCode << std::dec
            << ") : " << GetExceptionCodeName(record.ExceptionCode) << "\n";
        const auto [module, base] = ModuleOf(record.ExceptionAddress);
        out << "At address 0x" << PointerText(record.ExceptionAddress) << " inside " << module
            << " loaded at base address 0x" << PointerText(reinterpret_cast<const void*>(base)) << "\n";
        out << "ExceptionFlag: " << DescribeExceptionFlags(record.ExceptionFlags) << "\n";
        if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
            const char* kind = "Unknown";
            // For these two codes, slot 0 tells the kind of access and slot 1 the address that was
            // accessed, which differs from the address of the instruction printed above.
            switch (record.ExceptionInformation[0]) {
            case 0: kind = "The thread attempted to READ inaccessible data"; break;
            case 1: kind = "The thread attempted to WRITE to inaccessible data"; break;
            case 8: kind = "The thread causes a user-mode data execution prevention (DEP) violation"; break;
            default: break;
            }
            out << "Invalid operation: " << kind << " at address 0x" << std::hex
                << record.ExceptionInformation[1] << std::dec << "\n";
            // Only an in-page error carries a status in slot 2. Its description is complete here,
            // as the C++ branch below cannot apply to this code.
            if (record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
                out << "Underlying NTSTATUS code that resulted in the exception " << record.ExceptionInformation[2]
                    << "\n";
                return out.str();
            }
        }
        // The magic value is checked before slot 2 is read as a type_info pointer, since other
        // records may keep something else there.
        if (record.ExceptionCode == EXCEPTION_CXX_THROW && record.ExceptionInformation[0] == EXCEPTION_CXX_MAGIC) {
            const auto* type = reinterpret_cast<const std::type_info*>(record.ExceptionInformation[2]);
            out << "Exception thrown is of type " << (type ? boost::core::demangle(type->name()) : "void") << "\n";
            // An object that is not a std::exception, such as a thrown int, gets its type line but
            // no message.
            if (const std::exception* thrown = GetThrownException(&record))
                out << "Exception message: " << thrown->what() << "\n";
        }
    } catch (...) {
        // What was composed so far stands.
    }
    return out.str();
}

// Does not take g_reportMutex itself: WriteBugReport calls it while holding that non-recursive
// mutex, and locking again would deadlock. The stack walk works on the caller's own context
// record, so a caller that still needs the context should pass a copy.
void WriteReportText(std::ostream& out, EXCEPTION_POINTERS* pointers, bool allThreads)
{
    try {
        const std::tm t = Time::LocalNow();
        WriteToReport(out, "//=====================================================\r\n");
        WriteFormattedToReport(out, "Date %u:%u:%u. Time %u:%u \r\n", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                               t.tm_hour, t.tm_min);
        WriteFormattedToReport(out, "Revision: %s \r\n", std::string(Version::GetApplicationVersionWithCommit()).c_str());
        WriteToReport(out, "Release mode \r\n");
        WriteToReport(out, FormatHardwareSection());
        WriteToReport(out, "\r\n//=====================================================\r\n");
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        WriteFormattedToReport(out, "Exception code: %08X %s\r\n", record.ExceptionCode,
                               GetExceptionCodeName(record.ExceptionCode).c_str());
        // Reading the message calls into the thrown object, so it has a try block of its own; if
        // it fails, the module and the stacks are still reported.
        try {
            if (const std::exception* thrown = GetThrownException(&record))
                WriteFormattedToReport(out, "Exception message: %s \r", thrown->what());
        } catch (...) {
        }
        // Zeroed so that the line below prints an empty name if the lookup writes nothing.
        char module[4096] = {};
        unsigned long section = 0;
        unsigned long long offset = 0;
        SymbolHandler::GetModuleLogicalAddress(record.ExceptionAddress, module, sizeof module, section, offset);
        WriteToReport(out, std::string("Faulting module: ") + module + "\r\n");
        {
            SymbolHandler symbols;
            WriteToReport(out, SymbolHandler::GetStackDetails(pointers->ContextRecord, nullptr, 32));
            if (allThreads) {
                HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
                THREADENTRY32 entry{};
                // The structure size must be set before Thread32First, which checks it.
                entry.dwSize = sizeof entry;
                for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
                    // The snapshot lists the threads of the whole system, so those of other
                    // processes are skipped here.
                    if (entry.th32OwnerProcessID != static_cast<DWORD>(getpid()))
                        continue;
                    HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
                    if (!thread)
                        continue;
                    CONTEXT context{};
                    // The flags tell GetThreadContext which register groups to fetch and so must
                    // be set before the call; all bits ask for everything.
                    context.ContextFlags = 0xFFFFFFFF;
                    // A thread whose context cannot be read is left out, and the loop goes on with
                    // the next one.
                    if (GetThreadContext(thread, &context))
                        WriteToReport(out, SymbolHandler::GetStackDetails(&context, thread, 32));
                }
            }
        }
        WriteToReport(out, "\r\n");
    } catch (...) {
        out << "Error writing the crash log\r\n";
    }
}

std::ostream& WriteReportTextLocked(std::ostream& out, EXCEPTION_POINTERS* pointers)
{
    // The lock covers the composing only and is released on return. A caller must not hold
    // g_reportMutex already, because std::mutex cannot be locked twice by the same thread.
    std::lock_guard lock(g_reportMutex);
    WriteReportText(out, pointers, false);
    return out;
}

std::wstring FormatDuration(int milliseconds)
{
    // Each unit is cut off and the larger ones are subtracted. For 7261500 ms, h is 2, m is 121 -
    // 120 = 1 and s is 7261 - 7260 = 1, giving "2 hours 1 minute 1 second " without the remaining
    // half second.
    const int h = milliseconds / 3600000;
    const int m = milliseconds / 60000 - 60 * h;
    const int s = milliseconds / 1000 - 60 * (milliseconds / 60000);
    std::wstring text;
    if (h > 0)
        text += std::to_wstring(h) + (h == 1 ? L" hour " : L" hours ");
    if (m > 0)
        text += std::to_wstring(m) + (m == 1 ? L" minute " : L" minutes ");
    if (s > 0)
        text += std::to_wstring(s) + (s == 1 ? L" second " : L" seconds ");
    return text;
}

std::wstring GetGenerationLogBase()
{
    const std::tm t = Time::LocalNow();
    // One name per calendar day, with no leading zeros. tm_mon counts from 0 and tm_year from
    // 1900, hence the additions.
    const std::string name =
        (boost::format("/LogGenerationReport_%u_%u_%u") % t.tm_mday % (t.tm_mon + 1) % (t.tm_year + 1900)).str();
    return MiniDumpGenerator::GetDumpDirectory() + Conversion::String::FromUtf8(name);
}

bool LogReportGeneration(std::chrono::steady_clock::time_point start)
{
    // The steady clock is not affected by changes to the system time, so the duration cannot
    // become negative. Under one second FormatDuration returns nothing and the message ends after
    // "created in ".
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const auto duration = static_cast<int>(elapsed.count() / 1000 / 1000);
    const std::wstring message = LevelWording(CurrentLevel()) + FormatDuration(duration);

    if (MiniDumpGenerator::GetDumpDirectory().empty())
        return true;   // never next to the root or the current folder
    const std::wstring base = GetGenerationLogBase();
    std::ofstream log;
    // The plain name is tried first, and the numbered ones are used only when a file cannot be
    // opened. Opening in append mode collects the entries of one day in one file.
    const std::wstring suffixes[] = {L"", L"0", L"1", L"2", L"3", L"4"};
    for (const std::wstring& suffix : suffixes) {
        // A successful open clears the error state left by a failed attempt, so the same stream
        // can be reused in the loop.
        log.open(Conversion::String::ToUtf8(base + suffix + L".txt"), std::ios::out | std::ios::app | std::ios::binary);
        if (log.is_open())
            break;
    }
    if (!log.is_open())
        return true;
    // The log is a text file of Windows origin: CR LF line ends.
    log << Conversion::String::ToUtf8(MiniDumpGenerator::GetTaggedDumpFileName()) << "==>[" << Conversion::String::ToUtf8(message) << "]\r\n" << "\t\r\n";
    return false;
}

// The level in the dump's name and log line comes from the default type, while dumpType decides
// what the dump contains. Callers have to pass the default type, as Handler::CreateReports does,
// for the two to agree.
void WriteBugReport(EXCEPTION_POINTERS* pointers, MINIDUMP_TYPE dumpType)
{
    // Held until the function returns, so reports from several threads do not mix. The start time
    // is taken after it, which keeps the wait for another report out of the logged duration.
    std::lock_guard lock(g_reportMutex);
    const auto start = std::chrono::steady_clock::now();
    const std::wstring& folder = MiniDumpGenerator::GetDumpDirectory();
    const std::wstring name = MiniDumpGenerator::GetTaggedDumpFileName();
    const Level level = CurrentLevel();

    // A dump of an earlier crash of this process (same tagged name) is kept: the new one takes
    // the next free numbered name.
    HANDLE dump = MiniDumpGenerator::CreateNewDumpFile(name + LevelSuffix(level), L".dmp");
    if (dump != INVALID_HANDLE_VALUE) {
        // The dump comes before the text because composing the text walks the stack with the same
        // context record.
        MiniDumpGenerator::WriteMinidump(dump, pointers, dumpType);
        Win32Crash::CloseDumpFile(dump);
    }

    // Called here so that the logged time covers the dump but not the text report. Its result is
    // ignored, since a missing log line must not prevent the text report.
    LogReportGeneration(start);

    if (folder.empty())
        return;
    // The text file has no level suffix, so the reports of several levels with the same tagged
    // name are appended to one file.
    const std::wstring reportPath = folder + L"/" + name + L".txt";
    HANDLE report = Win32Crash::CreateDumpFile(reportPath.c_str(), false);
    if (report == INVALID_HANDLE_VALUE)
        return;
    Win32Crash::CloseDumpFile(report);   // created private; the text is appended below
    std::ofstream text(Conversion::String::ToUtf8(reportPath), std::ios::out | std::ios::app | std::ios::binary);
    if (!text.is_open())
        return;
    std::cerr << "Writing report file ..." << std::endl;
    std::cerr << std::quoted(Conversion::String::ToUtf8(reportPath)) << std::endl;
    // The text is composed in memory first, so the error check below concerns the file write alone
    // and not anything that set errno while walking stacks.
    std::ostringstream composed;
    WriteReportText(composed, pointers, true);
    // Cleared because the library sets errno only on failure; an old value would otherwise be
    // reported as the reason.
    errno = 0;
    text << composed.str();
    text.flush();
    int error = text ? 0 : errno;
    text.close();
    // Closing can fail too, and a stream may fail without setting errno. EIO then stands in, so
    // that a failed write never counts as success.
    if (!text && error == 0)
        error = errno ? errno : EIO;
    // A report the disk did not take (a full disk) is never announced as created.
    if (error)
        std::cerr << "The report file could not be written: " << Win32Save::Reason(error) << std::endl;
    else
        std::cerr << "Report file created." << std::endl;
}

} // namespace Qyr::Oskel::Exception
