// The one report of a spectrum file that a destructor could not finish. A shared library of its
// own, so that the handler the application installs exists once in the process, whichever
// library's writer reports.

#include "../FileSupport.h"

#include "debugapi.h"

#include <mutex>

namespace Qyr::Imaging::Spectrum {

namespace {
std::mutex g_handlerMutex;
FinishFailureHandler g_handler;
} // namespace

FinishFailureHandler SetFinishFailureHandler(FinishFailureHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    std::swap(handler, g_handler);
    return handler;
}

void ReportFinishFailure(const std::string& fileName, const std::string& what) noexcept
{
    try {
        OutputDebugStringA(("error: could not finish the spectrum file '" + fileName + "': " + what + "\n").c_str());
        FinishFailureHandler handler;
        {
            std::lock_guard lock(g_handlerMutex);
            handler = g_handler;
        }
        if (handler)
            handler(fileName, what);
    } catch (...) {
        // A report that fails itself has nowhere else to go.
    }
}

} // namespace Qyr::Imaging::Spectrum
