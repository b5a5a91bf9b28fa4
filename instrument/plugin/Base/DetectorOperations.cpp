// The insertable-detector operations shared by the detector classes.
#include "Base/DetectorOperations.h"

#include "Base/TableConversions.h"

namespace Qyr::Tem::Kelvo::Base {

void DetectorOperations::Call(IUnknown* held, const wchar_t* operation, HRESULT (ServerDetector::*method)()) const
{
    const std::wstring name = NameOf(operation);
    RunFacade(name.c_str(), [&] {
        auto detector = RequireAs<ServerDetector>(held);
        CallComMethod(detector.p, method);
    });
}

bool DetectorOperations::Flag(IUnknown* held, const wchar_t* operation, HRESULT (ServerDetector::*method)(VARIANT_BOOL*), bool strict) const
{
    const std::wstring name = NameOf(operation);
    return RunFacade(name.c_str(), [&] {
        auto detector = RequireAs<ServerDetector>(held);
        VARIANT_BOOL value = VARIANT_FALSE;
        CallComMethod(detector.p, method, &value);
        return strict ? value == VARIANT_TRUE : value != 0;
    });
}

bool DetectorOperations::IsRetractable(IUnknown* held, bool strict) const
{
    return Flag(held, L"IsRetractable", &ServerDetector::GetRetractable, strict);
}

DetectorInsertionState DetectorOperations::GetInsertionState(IUnknown* held) const
{
    const std::wstring name = NameOf(L"GetInsertionState");
    return RunFacade(name.c_str(), [&] {
        auto detector = RequireAs<ServerDetector>(held);
        LONG state = 0;
        CallComMethod(detector.p, &ServerDetector::GetInsertionState, &state);
        return Convert<Rask4::Com::RaskAcquisitionLib::enInsertionState, DetectorInsertionState>(
            static_cast<Rask4::Com::RaskAcquisitionLib::enInsertionState>(state));
    });
}

} // namespace Qyr::Tem::Kelvo::Base
