// The source service and the source alignment.
#include "Base/SourceService.h"
#include "Base/ServerValues.h"
#include "Base/SharedTypes.h"
#include "Core/FacadeLog.h"

#include <RaskGunLib/RaskGunService.h>
#include <oleauto.h>

namespace Qyr::Tem::Kelvo::Base {

namespace GunService = Qyr::Tem::Rask4::Com::RaskGunLib;

void SourceService::AcquireSourceAlignment()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::SourceService::AcquireSourceAlignment", [this] {
        m_alignment.TryFill([this]() -> std::shared_ptr<SourceAlignment> {
            auto service = QueryAs<GunService::IGunService>(m_gunService.Get());
            if (!service)
                return nullptr;
            // A null alignment handed out with success is kept: its operations are "Not Supported".
            MtaComPtr<IUnknown> alignment = GetObject(service.p, &GunService::IGunService::GetSourceAlignment);
            return std::make_shared<SourceAlignment>(alignment.Get());
        });
    });
}

ISourceAlignment& SourceService::GetAlignment()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::SourceService::GetAlignment", [this]() -> ISourceAlignment& {
        AcquireSourceAlignment();
        if (!m_alignment.Filled())
            throw KelvoNotSupportedException("Not Supported");
        return m_alignment.Value();
    });
}

bool SourceService::IsAlignmentSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::SourceService::IsAlignmentSupported", [this] {
        AcquireSourceAlignment();
        return m_alignment.Filled();
    });
}

std::string SourceAlignment::GetContent()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::SourceAlignment::GetContent", [this] {
        auto alignment = RequireAs<GunService::ISourceAlignment>(m_server.Get());
        BSTR content = nullptr;
        CallComMethod(alignment.p, &GunService::ISourceAlignment::GetContent, &content);
        const std::string text = BstrToString(content);
        SysFreeString(content);
        return text;
    });
}

std::vector<std::string> SourceAlignment::GetSections()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::SourceAlignment::GetSections", [this] {
        auto alignment = RequireAs<GunService::ISourceAlignment>(m_server.Get());
        SAFEARRAY* array = nullptr;
        CallComMethod(alignment.p, &GunService::ISourceAlignment::GetSections, &array);
        BstrList names{ReadBstrArray(array, "GetSections")};   // destroys the array on every path
        std::vector<std::string> sections;
        for (BSTR name : names.texts)
            sections.push_back(BstrToString(name));
        return sections;
    });
}

void SourceAlignment::SetContent(const std::string& content, const std::vector<std::string>& sections)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::SourceAlignment::SetContent", [&] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::SourceAlignment::SetContent"), "content, sections", content, sections);
        auto alignment = RequireAs<GunService::ISourceAlignment>(m_server.Get());
        // The array and the content are freed on every path, also when the server refuses them.
        BstrList names;
        for (const auto& section : sections)
            names.texts.push_back(StringToBstr(section));
        SafeArrayHolder array(MakeBstrArray(names.texts));
        BstrList text;
        text.texts.push_back(StringToBstr(content));
        CallComMethod(alignment.p, &GunService::ISourceAlignment::SetContent, text.texts[0], array.Get());
        CallComMethod(alignment.p, &GunService::ISourceAlignment::ApplyContent);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
