#pragma once
// Call tracing: a ScopedLog writes ">> name" when a function is entered and "<< name" when it is
// left (with "<< during stack unwinding: name" first while an exception unwinds); LogFuncParams
// writes a function's parameters as one line, with the texts ToLogString makes.

#include "Keelson/KeelsonExport.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {

class KEELSON_EXPORT ScopedLog {
public:
    // The name is kept by pointer and must outlive the object (a string literal).
    explicit ScopedLog(const wchar_t* function);
    ~ScopedLog();
    ScopedLog& operator=(const ScopedLog&) = default;

private:
    const wchar_t* m_function;
};

} // namespace Qyr::Tem::Kelvo

// function(name=value, ...); : names are taken from `names` split at blanks and commas.
KEELSON_EXPORT void LogFuncParams(const char* function, const char* names, const std::initializer_list<std::string>& values);

// Texts in double quotes. Line breaks and other control characters are written as escapes (\r,
// \n, \t, \xHH) so that a logged value can never start a line of its own.
KEELSON_EXPORT std::string ToLogString(const char* value);
KEELSON_EXPORT std::string ToLogString(const std::string& value);
// Narrowed to the low 8 bits of each character, then as above.
KEELSON_EXPORT std::string ToLogString(const std::wstring& value);
KEELSON_EXPORT std::string ToLogString(bool value);
KEELSON_EXPORT std::string ToLogString(const std::vector<double>& value);
KEELSON_EXPORT std::string ToLogString(const std::vector<std::string>& value);
