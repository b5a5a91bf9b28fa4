// The scan engine's event sink.
#include "Base/ScanComEventHandler.h"

namespace Qyr::Tem::Kelvo::Base {

HRESULT ScanComEventHandler::ScanEvent1(short value)
{
    return Deliver<0>(L"Qyr::Tem::Kelvo::Base::ScanComEventHandler::ScanEvent1", value);
}

HRESULT ScanComEventHandler::PatternChanged(Velloran::IPattern* pattern)
{
    return Deliver<1>(L"Qyr::Tem::Kelvo::Base::ScanComEventHandler::PatternChanged", pattern);
}

} // namespace Qyr::Tem::Kelvo::Base
