// A magnification step and the list of a column mode's steps.
#include "Base/Magnification.h"
#include "Core/EnumCast.h"

// Reads a magnification step straight from the server: the getters run under RunFacade with their
// own trace names and go through one shared helper, which asks the held object for its server
// interface and calls one method on it. No value is kept between calls, so two reads can differ if
// the server changed in between. The sub-mode is the one result that needs enum_cast, whose range
// is declared here. The list class adds no behaviour here beyond handing the server list and its
// trace names to StepCollection.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::MagnificationSubMode, Qyr::Tem::Rask4::Com::RaskOpticsLib::enMagnificationSubMode, 0, 3);

namespace Qyr::Tem::Kelvo::Base {

namespace MagnificationDetail {

using ServerMagnification = Qyr::Tem::Rask4::Com::RaskOpticsLib::IMagnification;

// T has to be the type that the server method writes through its pointer, so a flag is read as
// VARIANT_BOOL and the sub-mode as the server's own enum; the caller converts the result
// afterwards.
template <typename T, typename Method>
T Read(IUnknown* held, Method method)
{
    auto typed = RequireAs<ServerMagnification>(held);
    T value{};
    CallComMethod(typed.p, method, &value);
    return value;
}

} // namespace MagnificationDetail

double Magnification::GetDisplayValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Magnification::GetDisplayValue", [this] {
        return MagnificationDetail::Read<double>(m_server.Get(), &MagnificationDetail::ServerMagnification::GetDisplayValue);
    });
}

double Magnification::GetNominalMagnification()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Magnification::GetNominalMagnification", [this] {
        return MagnificationDetail::Read<double>(m_server.Get(), &MagnificationDetail::ServerMagnification::GetNominalValue);
    });
}

double Magnification::GetCalibratedMagnification()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Magnification::GetCalibratedMagnification", [this] {
        return MagnificationDetail::Read<double>(m_server.Get(), &MagnificationDetail::ServerMagnification::GetCalibratedValue);
    });
}

bool Magnification::IsCalibrated()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Magnification::IsCalibrated", [this] {
        // COM's true is -1, not 1, so the flag is compared with zero.
        return MagnificationDetail::Read<VARIANT_BOOL>(m_server.Get(), &MagnificationDetail::ServerMagnification::GetIsCalibrated) != 0;
    });
}

MagnificationSubMode Magnification::GetMagnificationSubMode()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Magnification::GetMagnificationSubMode", [this] {
        return enum_cast<MagnificationSubMode>(MagnificationDetail::Read<Qyr::Tem::Rask4::Com::RaskOpticsLib::enMagnificationSubMode>(
            m_server.Get(), &MagnificationDetail::ServerMagnification::GetSubMode));
    });
}

double Magnification::GetImageRotation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Magnification::GetImageRotation", [this] {
        return MagnificationDetail::Read<double>(m_server.Get(), &MagnificationDetail::ServerMagnification::GetImageRotation);
    });
}

// The trace names are matched by position: constructor, begin, end, index operator, Count.
MagnificationCollection::MagnificationCollection(IUnknown* list)
    : StepCollection(list, {L"Qyr::Tem::Kelvo::Base::MagnificationCollection::MagnificationCollection",
                            L"Qyr::Tem::Kelvo::Base::MagnificationCollection::begin", L"Qyr::Tem::Kelvo::Base::MagnificationCollection::end",
                            L"Qyr::Tem::Kelvo::Base::MagnificationCollection::operator []",
                            L"Qyr::Tem::Kelvo::Base::MagnificationCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
