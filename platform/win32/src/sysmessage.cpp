/*
 * Finds, expands and delivers the message text behind the FormatMessage calls. Both public entry
 * points forward to one template, which takes a pattern from the caller's string or from two
 * constant tables, expands its escapes and inserts into a local string, and then copies the result
 * into the caller's buffer or a newly allocated block. The output is touched only after expansion
 * has succeeded, so a bad insert leaves it unchanged. The tables are constant and the working
 * strings are local, so calls share nothing but the thread's last error.
 */
#include "sysmessage.h"

#include "errhandlingapi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// One table row. Both tables are searched from the top by exact code, so rows need no sorted
// order, but a second row with the same code in a table would never be reached.
struct Message {
    // The full 32-bit value in the HRESULT table, but the bare code of at most 16 bits in the
    // Win32 table. A row stored in the wrong form would not be found.
    std::uint32_t code;
    // Plain ASCII without a line end: Widen converts it byte by byte and FormatMessageT appends
    // the CR LF. It may hold inserts such as %1, as code 317 does, and then the caller must supply
    // arguments or ignore inserts.
    const char* text;
};

// Win32 error codes (also reached through HRESULTs of FACILITY_WIN32).
constexpr Message kWin32Messages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {12, "The access code is invalid."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {24, "The program issued a command but the command length is incorrect."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The directory is not empty."},
    {158, "The segment is already unlocked."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {231, "All pipe instances are busy."},
    {232, "The pipe is being closed."},
    {233, "No process is on the other end of the pipe."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {487, "Attempt to access invalid address."},
    {534, "Arithmetic result exceeded 32 bits."},
    {535, "There is a process on other end of the pipe."},
    {740, "The requested operation requires elevation."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1003, "Cannot complete this function."},
    {1004, "Invalid flags."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1015, "The registry is corrupted."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1060, "The specified service does not exist as an installed service."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, "A dynamic link library (DLL) initialization routine failed."},
    {1167, "The device is not connected."},
    {1168, "Element not found."},
    {1223, "The operation was canceled by the user."},
    {1237, "The operation could not be completed. A retry should be performed."},
    {1247, "An attempt was made to perform an initialization operation when initialization has already been completed."},
    {1314, "A required privilege is not held by the client."},
    {1337, "The security ID structure is invalid."},
    {1338, "The security descriptor structure is invalid."},
    {1359, "An internal error occurred."},
    {1400, "Invalid window handle."},
    {1407, "Cannot find window class."},
    {1410, "Class already exists."},
    {1412, "Class still has open windows."},
    {1460, "This operation returned because the timeout period expired."},
    {1629, "The data supplied is of the wrong type."},
    {1630, "The data type is not supported."},
    {1722, "The RPC server is unavailable."},
    {1726, "The remote procedure call failed."},
    {1815, "The specified resource language ID cannot be found in the image file."},
    {5023, "The group or resource is not in the correct state to perform the requested operation."},
};

// HRESULTs outside FACILITY_WIN32. Interface-specific codes (FACILITY_ITF) mostly have no system
// text, as on Windows.
constexpr Message kHResultMessages[] = {
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000000A, "The data necessary to complete this operation is not yet available."},
    {0x8000000B, "The operation attempted to access data outside the valid range"},
    {0x8000000C, "A concurrent or interleaved operation changed the state of the object, invalidating this operation."},
    {0x8000000E, "A method was called at an unexpected time."},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80004021, "This operation is not supported"},
    {0x800401E3, "Operation unavailable"},
    {0x800401F0, "CoInitialize has not been called."},
    {0x800401F1, "CoInitialize has already been called."},
    {0x800401F3, "Invalid class string"},
    {0x800401F4, "Invalid interface string"},
    {0x800401F5, "Application not found"},
    {0x800401F8, "DLL for class not found"},
    {0x800401F9, "Error in the DLL"},
    {0x800401FB, "Object is not registered"},
    {0x800401FC, "Object is already registered"},
    {0x800401FD, "Object is not connected to server"},
    {0x800401FF, "Object has been released"},
    {0x80080005, "Server execution failed"},
    {0x80040007, "Uninitialized object"},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
    {0x80040112, "Class is not licensed for use"},
    {0x80040150, "Could not read key from registry"},
    {0x80040151, "Could not write key to registry"},
    {0x80040152, "Could not find the key in the registry"},
    {0x80040153, "Invalid value for registry"},
    {0x80040154, "Class not registered"},
    {0x80040155, "Interface not registered"},
    {0x80010001, "Call was rejected by callee."},
    {0x80010007, "The callee (server [not server application]) is not available and disappeared; all connections are invalid. The call may have executed."},
    {0x80010105, "The server threw an exception."},
    {0x80010106, "Cannot change thread mode after it is set."},
    {0x80010108, "The object invoked has disconnected from its clients."},
    {0x8001010A, "The message filter indicated that the application is busy."},
    {0x8001010E, "The application called an interface that was marshalled for a different thread."},
    {0x8001011F, "This operation returned because the timeout period expired."},
    {0x8001FFFF, "An internal error occurred."},
    {0x80020001, "Unknown interface."},
    {0x80020003, "Member not found."},
    {0x80020004, "Parameter not found."},
    {0x80020005, "Type mismatch."},
    {0x80020006, "Unknown name."},
    {0x80020007, "No named arguments."},
    {0x80020008, "Bad variable type."},
    {0x80020009, "Exception occurred."},
    {0x8002000A, "Out of present range."},
    {0x8002000B, "Invalid index."},
    {0x8002000C, "Unknown language."},
    {0x8002000D, "Memory is locked."},
    {0x8002000E, "Invalid number of parameters."},
    {0x8002000F, "Parameter not optional."},
    {0x80020010, "Invalid callee."},
    {0x80020011, "Does not support a collection."},
    {0x80020012, "Division by zero."},
    {0x80020013, "Buffer too small"},
    {0x8002801D, "Library not registered."},
    {0x8002802B, "Element not found."},
    {0x80028CA0, "Type mismatch."},
    {0x80029C4A, "Error loading type library/DLL."},
    {0x80030001, "Unable to perform requested operation."},
    {0x80030002, "%1 could not be found."},
    {0x80030005, "Access Denied."},
    {0x80030008, "There is insufficient memory available to complete operation."},
    {0x80030009, "Invalid pointer error."},
    {0x80030019, "An error occurred during a seek operation."},
    {0x8003001D, "A disk error occurred during a write operation."},
    {0x8003001E, "A disk error occurred during a read operation."},
    {0x80030057, "Invalid parameter error."},
    {0x80030070, "There is insufficient disk space to complete operation."},
    {0x80030102, "The object has been invalidated by a subsequent revert operation."},
};

// Returns a pointer into the constant tables, which the caller must not free, or null for an
// unknown id. It leaves the last error alone; FormatMessageT sets that.
const char* FindSystemText(DWORD id)
{
    // Full HRESULTs are compared first, because the range test further down turns away large ids
    // that are not wrapped Win32 codes. 0x80004005 has to be found here or not at all.
    for (const auto& m : kHResultMessages)
        if (m.code == id)
            return m.text;
    // Reduces the id to a Win32 code. 0x80070005 has the upper half 0x8007, so it becomes 5 and
    // gives "Access is denied.", the same text as a plain 5. 0x80040200 has another upper half and
    // is above 0xFFFF, so it yields null.
    std::uint32_t win32 = id;
    if ((id & 0xFFFF0000u) == 0x80070000u)
        win32 = id & 0xFFFFu;               // HRESULT_FROM_WIN32: the Win32 code's text
    else if (id > 0xFFFFu)
        return nullptr;
    for (const auto& m : kWin32Messages)
        if (m.code == win32)
            return m.text;
    // A code in range but without a row, such as 7, ends here.
    return nullptr;
}

// Accepts the languages for which the English tables may answer: neutral and every variety of
// English.
bool LanguageKnown(DWORD languageId)
{
    // The low ten bits hold the primary language and the bits above them the sublanguage. 0x0409
    // gives 9, which is English, and 0x0809 gives 9 as well; 0x0407 gives 7 and is refused.
    const DWORD primary = languageId & 0x3FF;
    return languageId == 0 || primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

// Turns table text or formatted digits into the call's character type, one byte to one character.
// It does not decode UTF-8, so the input has to be ASCII. For char it amounts to a copy.
template <typename Char>
std::basic_string<Char> Widen(const char* text)
{
    std::basic_string<Char> out;
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a huge
    // or negative wide character.
    for (const char* p = text; *p; ++p)
        out += static_cast<Char>(static_cast<unsigned char>(*p));
    return out;
}

// Counts characters up to the terminator for either character type. The pointer must not be null;
// AppendInsert checks that before it calls.
template <typename Char>
std::size_t Length(const Char* s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Appends one insert, formatted by its printf-style type ("s" when none was given).
template <typename Char>
bool AppendInsert(std::basic_string<Char>& out, DWORD_PTR value, const std::string& type)
{
    // Each of these spellings treats the value as a pointer to terminated text in the call's own
    // character type: wide for FormatMessageW, narrow for FormatMessageA.
    if (type.empty() || type == "s" || type == "ls" || type == "ws" || type == "S") {
        const Char* text = reinterpret_cast<const Char*>(value);
        // A null string is a fault, not an empty insert. ExpandInserts reports it as an invalid
        // parameter.
        if (!text)
            return false;
        out.append(text, Length(text));
        return true;
    }
    // Ample room: the longest number written here is -2147483648, 11 characters and a terminator.
    char buffer[64];
    // The last letter selects the conversion, and the value is cut to 32 bits. 255 becomes "255"
    // for d, i or u, "ff" for x and "FF" for X. Another letter makes the call fail with nothing
    // appended.
    const char last = type.back();
    if (last == 'd' || last == 'i')
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    else if (last == 'u')
        std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(value));
    else if (last == 'x')
        std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(value));
    else if (last == 'X')
        std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value));
    else
        return false;
    // snprintf writes narrow text, so the digits are converted to the call's character type before
    // they are appended.
    out += Widen<Char>(buffer);
    return true;
}

// Expands a message's escapes and inserts. Returns false (and sets the last error) on a fault.
template <typename Char>
bool ExpandInserts(const std::basic_string<Char>& pattern, DWORD flags, va_list* arguments,
            bool ignoreLineBreaks, std::basic_string<Char>& out)
{
    // With this flag the percent sign loses its meaning altogether: %1, %n and %0 are all copied
    // as they stand.
    const bool ignoreInserts = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
    const bool argumentArray = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0;
    // The body moves i forward itself over longer sequences. Each path leaves i on the last
    // character it consumed, and the loop's own increment then steps past it.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const Char c = pattern[i];
        // A CR LF pair counts as one break and becomes a single space, so "a", CR, LF, "b" gives
        // "a b". A lone CR or LF also becomes one space.
        if (ignoreLineBreaks && (c == '\r' || c == '\n')) {
            if (c == '\r' && i + 1 < pattern.size() && pattern[i + 1] == '\n')
                ++i;
            out += static_cast<Char>(' ');
            continue;
        }
        // A percent sign at the very end has no character after it to read, so it is copied as
        // ordinary text.
        if (c != '%' || ignoreInserts || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const Char e = pattern[++i];
        // Everything after %0 is dropped, including the CR LF that FormatMessageT appends to table
        // text.
        if (e == '0')
            return true;                          // %0 ends the message without a line break
        // The break goes straight to the output, so it survives even when line breaks in the
        // pattern are being replaced by spaces.
        if (e == 'n') {
            out += static_cast<Char>('\r');
            out += static_cast<Char>('\n');
        } else if (e >= '1' && e <= '9') {
            // Takes one or two digits, so the index runs from 1 to 99. "%12" is insert 12, and
            // "%123" is insert 12 followed by the character 3.
            unsigned index = static_cast<unsigned>(e - '0');
            if (i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9')
                index = index * 10 + static_cast<unsigned>(pattern[++i] - '0');
            std::string type;
            // An optional type stands between exclamation marks. In "%1!u!" i is on the 1, the
            // search starts two places on at the u, and the type becomes "u".
            if (i + 1 < pattern.size() && pattern[i + 1] == '!') {
                std::size_t end = i + 2;
                while (end < pattern.size() && pattern[end] != '!')
                    ++end;
                // The closing mark is missing, so the extent of the type is unknown and the whole
                // expansion fails.
                if (end >= pattern.size()) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return false;
                }
                for (std::size_t k = i + 2; k < end; ++k)
                    type += static_cast<char>(pattern[k]);
                // Moves to the closing mark, so that neither the type nor its marks are copied as
                // text.
                i = end;
            }
            // Inserts are served from an array only, so both the flag and a non-null pointer are
            // needed. The check sits here and not at the start, so that a pattern without inserts
            // succeeds with no arguments.
            if (!arguments || !argumentArray) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            // With the array flag the parameter is the address of DWORD_PTR values, not a real
            // va_list. Inserts count from 1 and the array from 0, so %1 reads values[0]. The
            // array's length is not known here: the caller must provide a value for the highest
            // insert used.
            const DWORD_PTR* values = reinterpret_cast<const DWORD_PTR*>(arguments);
            if (!AppendInsert(out, values[index - 1], type)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
        } else {
            out += e;                             // %% %. %! and "% " stand for the character
        }
    }
    return true;
}

// The shared body of both entry points. Size and result count characters, not bytes, and the
// result leaves out the terminator. Zero reports a failure, but an empty text also returns 0, and
// then the last error is not set.
template <typename Char>
DWORD FormatMessageT(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, Char* buffer,
                     DWORD size, va_list* arguments)
{
    std::basic_string<Char> pattern;
    // Remembers where the text came from, because only table text has its line breaks replaced
    // later.
    bool fromTable = false;
    // Tested first, so a caller's string wins if several source flags are set. The message id and
    // language are not looked at in this case.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (!source) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Reads the source up to its terminator, in the call's character type.
        pattern = static_cast<const Char*>(source);
    } else if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) || ((flags & FORMAT_MESSAGE_FROM_HMODULE) && !source)) {
        // Reached for the system flag, and also for a module request with a null source. The
        // language is checked before the id, so an unsupported language is reported even when the
        // message is unknown too.
        if (!LanguageKnown(languageId)) {
            SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
            return 0;
        }
        const char* text = FindSystemText(messageId);
        if (!text) {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return 0;
        }
        pattern = Widen<Char>(text);
        // The line end is added before expansion, so that it can be turned into a space or cut off
        // by %0 like any other part of the pattern.
        pattern += static_cast<Char>('\r');
        pattern += static_cast<Char>('\n');
        fromTable = true;
    } else {
        // No module of ours carries a message table.
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }

    // The replacement needs every bit of the width field to be set. "Access is denied." then ends
    // in one space, 18 characters, in place of CR LF, 19 characters.
    const bool ignoreLineBreaks = fromTable && (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK;
    std::basic_string<Char> text;
    if (!ExpandInserts(pattern, flags, arguments, ignoreLineBreaks, text))
        return 0;

    // One more for the terminator: the 19 characters of "Access is denied." with CR LF need 20.
    const std::size_t needed = text.size() + 1;
    Char* target = buffer;
    // With this flag buffer is really the address of the caller's pointer, passed in the type of a
    // text buffer. It must not be null, as the new block's address is stored through it.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (!buffer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Size acts as a minimum here: a text that needs 20 characters gets 20 for size 0 and 64
        // for size 64.
        const std::size_t count = needed > size ? needed : size;
        // LocalAlloc counts bytes, hence the multiplication. The block passes to the caller, who
        // releases it with LocalFree.
        target = static_cast<Char*>(LocalAlloc(LMEM_FIXED, count * sizeof(Char)));
        if (!target) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<Char**>(buffer) = target;
    } else if (!buffer || needed > size) {
        // Text is never cut to fit. If 20 characters are needed, a size of 19 fails and the buffer
        // stays as it was.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), target);
    // std::copy moves only the text, so the terminator is written separately into the extra place
    // counted in needed.
    target[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

} // namespace

// Source strings and string inserts must be wide here, since the character type of the call
// governs them as well as the buffer.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments)
{
    return FormatMessageT<wchar_t>(flags, source, messageId, languageId, buffer, size, arguments);
}

// The narrow counterpart: source strings, string inserts and buffer are all char.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments)
{
    return FormatMessageT<char>(flags, source, messageId, languageId, buffer, size, arguments);
}
