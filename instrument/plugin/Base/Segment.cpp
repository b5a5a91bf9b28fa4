// The generic detector segment.
#include "Base/Segment.h"

#include "Core/CallPattern.h"

#include <RaskAcquisitionCoreLib/IDetectorSegment.h>

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base {

std::wstring Segment::Name()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Segment::Name", [this] {
        using ServerSegment = Rask4::Com::RaskAcquisitionCoreLib::IDetectorSegment;
        auto segment = RequireAs<ServerSegment>(m_server.Get());
        ATL::CComBSTR name;
        CallComMethod(segment.p, &ServerSegment::GetName, &name);
        // The text ends at its first NUL; a null name is empty.
        return name ? std::wstring(name.m_str, std::wcslen(name.m_str)) : std::wstring();
    });
}

} // namespace Qyr::Tem::Kelvo::Base
