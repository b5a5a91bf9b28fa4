#include "FileSupport.h"

#include "debugapi.h"

#include <charconv>
#include <mutex>

namespace Qyr::Imaging::Spectrum {

namespace FileSupportDetail {
std::mutex g_handlerMutex;
FinishFailureHandler g_handler;
} // namespace FileSupportDetail

std::string FormatG(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

FinishFailureHandler SetFinishFailureHandler(FinishFailureHandler handler)
{
    std::lock_guard lock(FileSupportDetail::g_handlerMutex);
    std::swap(handler, FileSupportDetail::g_handler);
    return handler;
}

void ReportFinishFailure(const std::string& fileName, const std::string& what) noexcept
{
    try {
        OutputDebugStringA(("error: could not finish the spectrum file '" + fileName + "': " + what + "\n").c_str());
        FinishFailureHandler handler;
        {
            std::lock_guard lock(FileSupportDetail::g_handlerMutex);
            handler = FileSupportDetail::g_handler;
        }
        if (handler)
            handler(fileName, what);
    } catch (...) {
        // A report that fails itself has nowhere else to go.
    }
}

} // namespace Qyr::Imaging::Spectrum
