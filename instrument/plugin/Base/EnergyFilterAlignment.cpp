// The in-column filter's alignment over the server's content and sections interfaces.
#include "Base/EnergyFilterAlignment.h"
#include "Base/EnergyFilterCalls.h"
#include "Core/FacadeLog.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterAlignmentDetail {
using Content = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IAlignmentContent;
using Sections = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IAlignmentSections;
} // namespace EnergyFilterAlignmentDetail

std::string EnergyFilterAlignment::GetContent()
{
    using EnergyFilterAlignmentDetail::Content;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterAlignment::GetContent", [this] {
        auto content = RequireAs<Content>(m_server.Get());
        BSTR text = nullptr;
        CallComMethod(content.p, &Content::GetContent, &text);
        BstrList held;
        held.texts.push_back(text);
        return BstrToAnsiString(text);
    });
}

void EnergyFilterAlignment::SetContent(const std::string& content)
{
    using EnergyFilterAlignmentDetail::Content;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterAlignment::SetContent", [&] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilterAlignment::SetContent"), "value", content);
        auto typed = RequireAs<Content>(m_server.Get());
        BstrList text;
        text.texts.push_back(StringToBstr(content));   // empty content: a null string
        CallComMethod(typed.p, &Content::SetContent, text.texts[0]);
        CallComMethod(typed.p, &Content::ApplyContent);
    });
}

void EnergyFilterAlignment::SetContent(const std::string& content, const std::vector<std::string>& sections)
{
    using EnergyFilterAlignmentDetail::Sections;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterAlignment::SetContent", [&] {
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilterAlignment::SetContent"), "content, sections", content, sections);
        auto typed = QueryAs<Sections>(m_server.Get());
        if (!typed) {
            // Without the sections interface the content goes alone; the names are dropped.
            static_cast<IEnergyFilterAlignment*>(this)->SetContent(content);
            return;
        }
        BstrList names;
        for (const auto& section : sections)
            names.texts.push_back(StringToBstr(section));
        SafeArrayHolder array(MakeBstrArray(names.texts));
        BstrList text;
        text.texts.push_back(StringToBstr(content));
        CallComMethod(typed.p, &Sections::SetContent, text.texts[0], array.Get());
        CallComMethod(typed.p, &Sections::ApplyContent);
    });
}

std::vector<std::string> EnergyFilterAlignment::GetSections()
{
    using EnergyFilterAlignmentDetail::Sections;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterAlignment::GetSections", [this] {
        auto typed = QueryAs<Sections>(m_server.Get());
        if (!typed)
            return std::vector<std::string>{"Energy Filter"};
        SAFEARRAY* array = nullptr;
        CallComMethod(typed.p, &Sections::GetSections, &array);
        // Checked for one dimension and string elements; destroyed on every path.
        SafeArrayLock lock(array, VT_BSTR, "GetSections");
        std::vector<std::string> names;
        const auto* texts = static_cast<const BSTR*>(lock.Data());
        for (std::size_t i = 0; i < lock.Count(); ++i)
            names.push_back(BstrToAnsiString(texts[i]));
        return names;
    });
}

} // namespace Qyr::Tem::Kelvo::Base
