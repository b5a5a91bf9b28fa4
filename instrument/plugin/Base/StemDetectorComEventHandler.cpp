// The STEM detector's event sink.
#include "Base/StemDetectorComEventHandler.h"

namespace Qyr::Tem::Kelvo::Base {

HRESULT StemDetectorComEventHandler::DetectorEvent1(VARIANT_BOOL value)
{
    return Deliver<3>(L"Qyr::Tem::Kelvo::Base::StemDetectorComEventHandler::DetectorEvent1", value);
}
HRESULT StemDetectorComEventHandler::DetectorEvent2(VARIANT_BOOL value)
{
    return Deliver<4>(L"Qyr::Tem::Kelvo::Base::StemDetectorComEventHandler::DetectorEvent2", value);
}
HRESULT StemDetectorComEventHandler::InsertionStateChanged(LONG state)
{
    return Deliver<5>(L"Qyr::Tem::Kelvo::Base::StemDetectorComEventHandler::InsertionStateChanged", state);
}
HRESULT StemDetectorComEventHandler::GainChanged(double gain)
{
    return Deliver<0>(L"Qyr::Tem::Kelvo::Base::StemDetectorComEventHandler::GainChanged", gain);
}
HRESULT StemDetectorComEventHandler::OffsetChanged(double offset)
{
    return Deliver<1>(L"Qyr::Tem::Kelvo::Base::StemDetectorComEventHandler::OffsetChanged", offset);
}
HRESULT StemDetectorComEventHandler::StemEvent6(LONG_PTR value)
{
    return Deliver<2>(L"Qyr::Tem::Kelvo::Base::StemDetectorComEventHandler::StemEvent6", value);
}

} // namespace Qyr::Tem::Kelvo::Base
