// A camera length and the list of a column mode's camera lengths.
#include "Base/CameraLength.h"

namespace Qyr::Tem::Kelvo::Base {

namespace CameraLengthDetail {

using ServerCameraLength = Qyr::Tem::Rask4::Com::RaskOpticsLib::ICameraLength;

// Shared by the getters below: asks for the camera length interface, then calls one getter on it.
// T must be the exact type of the getter's out parameter, which is why the flag is read as
// VARIANT_BOOL and not as bool.
template <typename T, typename Method>
T Read(IUnknown* held, Method method)
{
    auto typed = RequireAs<ServerCameraLength>(held);
    // Starts at zero, so the getter never receives an uninitialized variable.
    T value{};
    CallComMethod(typed.p, method, &value);
    return value;
}

} // namespace CameraLengthDetail

double CameraLength::GetDisplayValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraLength::GetDisplayValue", [this] {
        return CameraLengthDetail::Read<double>(m_server.Get(), &CameraLengthDetail::ServerCameraLength::GetDisplayValue);
    });
}

double CameraLength::GetNominalCameraLength()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraLength::GetNominalCameraLength", [this] {
        // The server calls this GetNominalValue and the next one GetCalibratedValue; the facade's
        // names are longer, so take care not to swap the two.
        return CameraLengthDetail::Read<double>(m_server.Get(), &CameraLengthDetail::ServerCameraLength::GetNominalValue);
    });
}

double CameraLength::GetCalibratedCameraLength()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraLength::GetCalibratedCameraLength", [this] {
        return CameraLengthDetail::Read<double>(m_server.Get(), &CameraLengthDetail::ServerCameraLength::GetCalibratedValue);
    });
}

bool CameraLength::IsCalibrated()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraLength::IsCalibrated", [this] {
        // Any nonzero value counts as true, so both VARIANT_TRUE, which is -1, and a plain 1 mean
        // calibrated.
        return CameraLengthDetail::Read<VARIANT_BOOL>(m_server.Get(), &CameraLengthDetail::ServerCameraLength::GetIsCalibrated) != 0;
    });
}

double CameraLength::GetDiffractionPatternRotation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraLength::GetDiffractionPatternRotation", [this] {
        return CameraLengthDetail::Read<double>(m_server.Get(), &CameraLengthDetail::ServerCameraLength::GetDiffractionPatternRotation);
    });
}

// The names go to the base class by position: constructor, begin, end, indexing, count. Keep that
// order when editing, or a call will appear under another's name.
CameraLengthCollection::CameraLengthCollection(IUnknown* list)
    : StepCollection(list, {L"Qyr::Tem::Kelvo::Base::CameraLengthCollection::CameraLengthCollection",
                            L"Qyr::Tem::Kelvo::Base::CameraLengthCollection::begin", L"Qyr::Tem::Kelvo::Base::CameraLengthCollection::end",
                            L"Qyr::Tem::Kelvo::Base::CameraLengthCollection::operator []",
                            L"Qyr::Tem::Kelvo::Base::CameraLengthCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
