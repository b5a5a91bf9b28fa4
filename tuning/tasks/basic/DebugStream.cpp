// The debugger-output end of the debug streams.
#include "basic/DebugStream.h"

#include <debugapi.h>

namespace Qyr::DebugStreamDetail {

void Send(const char* text)
{
    OutputDebugStringA(text);
}

void Send(const wchar_t* text)
{
    OutputDebugStringW(text);
}

} // namespace Qyr::DebugStreamDetail
