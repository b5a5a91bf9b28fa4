#pragma once
// The bug report: the text that describes a crash, kept in memory for the error dialog and written
// with the dumps into the dump folder (one dump, one text report appended to "<name>.txt" and one
// line in the report-generation log per report level).

#include "CommonExport.h"

#include <dbghelp.h>

#include <chrono>
#include <iosfwd>
#include <string>

namespace Qyr::Oskel::Exception {

// Writes one report level for the crash: dump, generation-log line, text report.
COMMON_EXPORT void WriteBugReport(EXCEPTION_POINTERS* pointers, MINIDUMP_TYPE dumpType);
// The report text; with allThreads also the stacks of every thread of the process.
COMMON_EXPORT void WriteReportText(std::ostream& out, EXCEPTION_POINTERS* pointers, bool allThreads);
// WriteReportText of the crashing thread only, under the report writer's lock.
COMMON_EXPORT std::ostream& WriteReportTextLocked(std::ostream& out, EXCEPTION_POINTERS* pointers);
COMMON_EXPORT std::string FormatHardwareSection();
COMMON_EXPORT std::string DescribeException(EXCEPTION_POINTERS* pointers);
COMMON_EXPORT std::string DescribeExceptionFlags(DWORD flags);
// "1 hour 2 minutes 5 seconds " and so on; empty under one second.
COMMON_EXPORT std::wstring FormatDuration(int milliseconds);
// "<dump folder>/LogGenerationReport_<day>_<month>_<year>".
COMMON_EXPORT std::wstring GetGenerationLogBase();
// Appends the generation-log entry of the level started at start; true when nothing was written.
COMMON_EXPORT bool LogReportGeneration(std::chrono::steady_clock::time_point start);
COMMON_EXPORT void WriteToReport(std::ostream& out, const std::string& text);
COMMON_EXPORT void WriteFormattedToReport(std::ostream& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The thrown object of a C++ exception record when it is a std::exception; otherwise null.
COMMON_EXPORT const std::exception* GetThrownException(const EXCEPTION_RECORD* record);

} // namespace Qyr::Oskel::Exception
