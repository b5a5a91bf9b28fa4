// The task notifications the task sinks share.
#include "Base/TaskComEventHandler.h"

#include "Base/SharedTypes.h"

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base::TaskComEventHandlerDetail {

std::string NarrowDescription(BSTR description)
{
    const std::wstring text = description ? std::wstring(description, std::wcslen(description)) : std::wstring();
    return ToNarrowString(text);
}

} // namespace Qyr::Tem::Kelvo::Base::TaskComEventHandlerDetail
