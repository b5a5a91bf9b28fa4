#include "Presenter/Presenter.h"

#include <debugapi.h>

#include <QMetaType>

#include <mutex>
#include <string>

namespace Qyr::Oskel::Threading::Internal {

std::size_t TraitKeyHash(Traits::id name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

void RegisterViewSignalTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<std::function<void(QObject&)>>("std::function<void(QObject&)>");
        qRegisterMetaType<Traits::id>("Traits::id");
        qRegisterMetaType<std::any>("std::any");
    });
}

void ReportDroppedViewCalls(std::size_t dropped)
{
    const std::string text = "ViewSource: " + std::to_string(dropped)
        + " view calls made before the first view attached were dropped (oldest first)\n";
    OutputDebugStringA(text.c_str());
}

} // namespace Qyr::Oskel::Threading::Internal
