// One segment of an X-ray detector.
#include "Base/EdsDetectorSegment.h"

#include "Core/CallPattern.h"

#include <RaskAcquisitionEdxLib/IEdsDetectorSegment.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsDetectorSegmentDetail {
using SegmentServer = Rask4::Com::RaskAcquisitionEdxLib::IEdsDetectorSegment;

// The numeric getters share this body and pass the server method to call as a member pointer. A
// server object without the segment interface raises "Not Supported" before any property is asked
// for.
template <typename T>
T ReadSegmentValue(IUnknown* held, HRESULT (SegmentServer::*getter)(T*))
{
    auto segment = RequireAs<SegmentServer>(held);
    // Starts at 0, so the out parameter is defined before the call.
    T value{};
    CallComMethod(segment.p, getter, &value);
    return value;
}
} // namespace EdsDetectorSegmentDetail

namespace Eds = EdsDetectorSegmentDetail;

// The flag goes through ReadBoolProperty, which takes the same kind of object and getter but
// yields a bool; ReadSegmentValue serves the LONG and double properties.
bool EdsDetectorSegment::IsAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegment::IsAvailable", [this] {
        return ReadBoolProperty<Eds::SegmentServer>(m_server.Get(), &Eds::SegmentServer::GetIsAvailable);
    });
}

std::int32_t EdsDetectorSegment::GetSegmentId()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegment::GetSegmentId", [this] {
        return static_cast<std::int32_t>(Eds::ReadSegmentValue<LONG>(m_server.Get(), &Eds::SegmentServer::GetSegmentId));
    });
}

// The server's number is handed on unscaled, as is the dead-time fraction.
double EdsDetectorSegment::GetTemperature()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegment::GetTemperature",
                     [this] { return Eds::ReadSegmentValue<double>(m_server.Get(), &Eds::SegmentServer::GetTemperature); });
}

// Input rate, output rate and dead-time fraction are separate server calls. Values read one after
// another can belong to different moments, so a ratio worked out from them need not match the
// fraction the server reports.
std::int32_t EdsDetectorSegment::GetInputCountRate()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegment::GetInputCountRate", [this] {
        return static_cast<std::int32_t>(Eds::ReadSegmentValue<LONG>(m_server.Get(), &Eds::SegmentServer::GetInputCountRate));
    });
}

std::int32_t EdsDetectorSegment::GetOutputCountRate()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegment::GetOutputCountRate", [this] {
        return static_cast<std::int32_t>(Eds::ReadSegmentValue<LONG>(m_server.Get(), &Eds::SegmentServer::GetOutputCountRate));
    });
}

double EdsDetectorSegment::GetDeadTimeFraction()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorSegment::GetDeadTimeFraction",
                     [this] { return Eds::ReadSegmentValue<double>(m_server.Get(), &Eds::SegmentServer::GetDeadTimeFraction); });
}

} // namespace Qyr::Tem::Kelvo::Base
