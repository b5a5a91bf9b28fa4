// The one catch-all routine of the platform's operations.
#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"
#include "Keelson/TypeNames.h"
#include "WideText.h"

#include <typeinfo>

namespace Qyr::Tem::Kelvo {

namespace HandleExceptionDetail {

// Logs the exception being handled and, on request, passes it on as a KelvoException.
// HandleException sorts it by type, and the two helpers build and write the line.
void WriteErrorLine(const std::wstring& line)
{
    Logging::Logger::GetInstance()->WriteError(L"Tem_Kelvo", line);
}

std::wstring ThrowsLine(const wchar_t* function, const std::exception& e)
{
    return std::wstring(function ? function : L"") + L" throws " + Detail::Widen(Porting::TypeName(typeid(e))) + L": " +
           Detail::Widen(e.what());
}

} // namespace HandleExceptionDetail

void HandleException(const wchar_t* function, bool rethrow)
{
    using namespace HandleExceptionDetail;
    try {
        // Rethrows the caller's current exception to learn its type, so this must run inside a
        // catch block; elsewhere it ends the process.
        throw;
    } catch (const KelvoException& e) {
        WriteErrorLine(ThrowsLine(function, e));
        if (rethrow)
            throw;
    } catch (const std::exception& e) {
        WriteErrorLine(ThrowsLine(function, e));
        // Only the text survives the conversion; the original type name remains in the log line.
        if (rethrow)
            throw KelvoException(e.what());
    } catch (...) {
        const std::wstring line = std::wstring(function ? function : L"") + L" failed due to unknown exception";
        WriteErrorLine(line);
        if (rethrow)
            throw KelvoException(Detail::Narrow(line));
    }
}

} // namespace Qyr::Tem::Kelvo
