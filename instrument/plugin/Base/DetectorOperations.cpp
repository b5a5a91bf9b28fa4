// The insertable-detector operations shared by the detector classes.
#include "Base/DetectorOperations.h"

#include "Base/TableConversions.h"

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base {

ATL::CComPtr<DetectorOperations::ServerDetector> DetectorOperations::Require(IUnknown* held) const
{
    ATL::CComPtr<ServerDetector> detector;
    for (const IID& iid : m_serverInterfaces)
        if (held && !detector)
            held->QueryInterface(iid, reinterpret_cast<void**>(&detector));
    if (!detector)
        throw KelvoNotSupportedException();
    return detector;
}

void DetectorOperations::Call(IUnknown* held, const wchar_t* operation, HRESULT (ServerDetector::*method)()) const
{
    const std::wstring name = NameOf(operation);
    RunFacade(name.c_str(), [&] {
        auto detector = Require(held);
        CallComMethod(detector.p, method);
    });
}

bool DetectorOperations::Flag(IUnknown* held, const wchar_t* operation, HRESULT (ServerDetector::*method)(VARIANT_BOOL*), bool strict) const
{
    const std::wstring name = NameOf(operation);
    return RunFacade(name.c_str(), [&] {
        auto detector = Require(held);
        VARIANT_BOOL value = VARIANT_FALSE;
        CallComMethod(detector.p, method, &value);
        return strict ? value == VARIANT_TRUE : value != 0;
    });
}

std::wstring DetectorOperations::Name(IUnknown* held) const
{
    const std::wstring name = NameOf(L"Name");
    return RunFacade(name.c_str(), [&] {
        auto detector = Require(held);
        ATL::CComBSTR text;
        CallComMethod(detector.p, &ServerDetector::GetDetectorName, &text);
        return text ? std::wstring(text.m_str, std::wcslen(text.m_str)) : std::wstring();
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
        auto detector = Require(held);
        LONG state = 0;
        CallComMethod(detector.p, &ServerDetector::GetInsertionState, &state);
        return Convert<Rask4::Com::RaskAcquisitionLib::enInsertionState, DetectorInsertionState>(
            static_cast<Rask4::Com::RaskAcquisitionLib::enInsertionState>(state));
    });
}

} // namespace Qyr::Tem::Kelvo::Base
