#pragma once
// The insertable-detector operations over the server's generic detector interface, one body for
// every detector class: each is traced and handled under "<class>::<operation>", where the class
// name is the facade's qualified name (the camera detector's and the generic detector's).

#include "Core/CallPattern.h"
#include "Kelvo/Cameras.h"

#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class DetectorOperations {
public:
    using ServerDetector = Rask4::Com::RaskAcquisitionCoreLib::IDetector;

    // `className` outlives the object (a literal). `serverInterface` is the interface the
    // operations ask the held object for: the generic detector interface, or one that extends it
    // (the STEM detector's), whose first members are the generic ones.
    explicit DetectorOperations(const wchar_t* className, const IID& serverInterface = __uuidof(ServerDetector))
        : m_className(className), m_serverInterfaces{serverInterface}
    {
    }
    // The same over several versions of such an interface, asked for in the given order (the first
    // the held object answers serves).
    DetectorOperations(const wchar_t* className, std::initializer_list<IID> serverInterfaces)
        : m_className(className), m_serverInterfaces(serverInterfaces)
    {
    }

    // The detector's name, up to its first NUL (a null name is empty).
    std::wstring Name(IUnknown* held) const;
    // IsRetractable's reading: `strict` counts only VARIANT_TRUE, else any non-zero value.
    bool IsRetractable(IUnknown* held, bool strict) const;
    DetectorInsertionState GetInsertionState(IUnknown* held) const;
    void Insert(IUnknown* held) const { Call(held, L"Insert", &ServerDetector::Insert); }
    void BeginInsert(IUnknown* held) const { Call(held, L"BeginInsert", &ServerDetector::BeginInsert); }
    void WaitForInsert(IUnknown* held) const { Call(held, L"WaitForInsert", &ServerDetector::WaitForInsert); }
    void Retract(IUnknown* held) const { Call(held, L"Retract", &ServerDetector::Retract); }
    void BeginRetract(IUnknown* held) const { Call(held, L"BeginRetract", &ServerDetector::BeginRetract); }
    void WaitForRetract(IUnknown* held) const { Call(held, L"WaitForRetract", &ServerDetector::WaitForRetract); }
    void WaitForSettling(IUnknown* held) const { Call(held, L"WaitForSettling", &ServerDetector::WaitForSettling); }
    bool IsAvailable(IUnknown* held) const { return Flag(held, L"IsAvailable", &ServerDetector::GetAvailable, false); }
    bool IsEnabled(IUnknown* held) const { return Flag(held, L"IsEnabled", &ServerDetector::GetEnabled, false); }
    void Enable(IUnknown* held) const { Call(held, L"Enable", &ServerDetector::Enable); }
    void Disable(IUnknown* held) const { Call(held, L"Disable", &ServerDetector::Disable); }

    // "<class>::<operation>".
    std::wstring NameOf(const wchar_t* operation) const { return std::wstring(m_className) + L"::" + operation; }

private:
    // The held object's detector interface ("Not Supported" when it lacks it).
    ATL::CComPtr<ServerDetector> Require(IUnknown* held) const;
    void Call(IUnknown* held, const wchar_t* operation, HRESULT (ServerDetector::*method)()) const;
    bool Flag(IUnknown* held, const wchar_t* operation, HRESULT (ServerDetector::*method)(VARIANT_BOOL*), bool strict) const;

    const wchar_t* m_className;
    std::vector<IID> m_serverInterfaces;
};

} // namespace Qyr::Tem::Kelvo::Base
