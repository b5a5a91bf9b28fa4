// A camera's recording settings.
#include "Base/CameraDetectorRecordingContext.h"

#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

#include <cwchar>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraDetectorRecordingContextDetail {
using Context = Rask4::Com::RaskAcquisitionCameraLib::ICameraRecordingContext;
} // namespace CameraDetectorRecordingContextDetail

std::wstring CameraDetectorRecordingContext::GetRecordingLabel()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingContext::GetRecordingLabel", [this] {
        using CameraDetectorRecordingContextDetail::Context;
        auto context = RequireAs<Context>(m_server.Get());
        ATL::CComBSTR label;
        CallComMethod(context.p, &Context::GetRecordingLabel, &label.m_str);
        return label.m_str ? std::wstring(label.m_str, std::wcslen(label.m_str)) : std::wstring();
    });
}

void CameraDetectorRecordingContext::SetRecordingLabel(std::wstring label)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingContext::SetRecordingLabel", [this, &label] {
        using CameraDetectorRecordingContextDetail::Context;
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorRecordingContext::SetRecordingLabel"), "label", label);
        auto context = RequireAs<Context>(m_server.Get());
        const std::wstring cut(label.c_str());   // up to the first NUL
        ATL::CComBSTR text;
        text.Attach(SysAllocStringLen(cut.c_str(), static_cast<UINT>(cut.size())));
        if (!text)
            throw std::bad_alloc();
        CallComMethod(context.p, &Context::PutRecordingLabel, text.m_str);
    });
}

std::int32_t CameraDetectorRecordingContext::GetPreRecordingLength()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingContext::GetPreRecordingLength", [this] {
        using CameraDetectorRecordingContextDetail::Context;
        auto context = RequireAs<Context>(m_server.Get());
        LONG frames = 0;
        CallComMethod(context.p, &Context::GetPreRecordingLength, &frames);
        return static_cast<std::int32_t>(frames);
    });
}

void CameraDetectorRecordingContext::SetPreRecordingLength(std::int32_t frames)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingContext::SetPreRecordingLength", [this, frames] {
        using CameraDetectorRecordingContextDetail::Context;
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorRecordingContext::SetPreRecordingLength"), "frames", frames);
        auto context = RequireAs<Context>(m_server.Get());
        CallComMethod(context.p, &Context::PutPreRecordingLength, static_cast<LONG>(frames));
    });
}

MtaComPtr<IUnknown> CameraDetectorRecordingContext::GetServerContext() const
{
    return MultiThreadedApartment::GetInstance()->Invoke([this] { return MtaComPtr<IUnknown>(m_server.Get()); });
}

} // namespace Qyr::Tem::Kelvo::Base
