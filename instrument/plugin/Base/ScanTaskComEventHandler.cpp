// The scan task's event sink.
#include "Base/ScanTaskComEventHandler.h"

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base {

HRESULT ScanTaskComEventHandler::TaskStateChanged(Rask4::Com::RaskAcquisitionCoreLib::enTaskState state)
{
    return Deliver<1>(L"Qyr::Tem::Kelvo::Base::ScanTaskComEventHandler::TaskStateChanged", static_cast<LONG>(state));
}

HRESULT ScanTaskComEventHandler::Notified()
{
    return Deliver<0>(L"Qyr::Tem::Kelvo::Base::ScanTaskComEventHandler::Notified");
}

HRESULT ScanTaskComEventHandler::ScanStateChanged(LONG state)
{
    return Deliver<2>(L"Qyr::Tem::Kelvo::Base::ScanTaskComEventHandler::ScanStateChanged", state);
}

// The description as narrow text: the low byte of each UTF-16 unit, up to the first NUL.
HRESULT ScanTaskComEventHandler::TaskFailed(HRESULT hr, BSTR description)
{
    std::string text;
    if (description)
        for (const wchar_t* c = description; *c; ++c)
            text.push_back(static_cast<char>(*c & 0xFF));
    return Deliver<3>(L"Qyr::Tem::Kelvo::Base::ScanTaskComEventHandler::TaskFailed", static_cast<std::int32_t>(hr), text);
}

} // namespace Qyr::Tem::Kelvo::Base
