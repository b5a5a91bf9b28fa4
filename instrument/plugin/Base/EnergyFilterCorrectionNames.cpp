// The correction-name translation of the in-column filter.
#include "Base/EnergyFilterCorrectionNames.h"

#include <map>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterCorrectionNamesDetail {
using NameMap = std::map<std::string, std::string>;

const NameMap& ListA()
{
    static const NameMap names{{"AAT_ESI_Y03_PreAlign", "AAT_ESI_Y03"}};
    return names;
}
const NameMap& ListB()
{
    static const NameMap names{{"AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortionz"},
                               {"AAT_ESI_Order2Distortions_intrinsic", "AAT_ESI_Order2Distortions_intrinsic_PreAlign"}};
    return names;
}
const NameMap& ListC()
{
    static const NameMap names{{"AAT_ESI_Order1Distortions", "AAT_ESI_Order1Distortionz"}};
    return names;
}
const NameMap& ListD()
{
    static const NameMap names{{"AAT_ESI_Y03_PreAlign", "AAT_R_ESI_Y03_PreAlign"},
                               {"AAT_ESI_Order1Distortions", "AAT_R_ESI_Order1Distortions"},
                               {"AAT_ESI_Order1Distortionz", "AAT_R_ESI_Order1Distortions"},
                               {"AAT_ESI_Order2Distortions_intrinsic", "AAT_R_ESI_Order2Distortions_intrinsic_PreAlign"},
                               {"AAT_ESI_Order2Distortions_parasitic", "AAT_R_ESI_Order2Distortions_parasitic_PreAlign"},
                               {"AAT_ESI_Rank1Aberrations", "AAT_R_ESI_Rank1Aberrations"},
                               {"AAT_ESI_Rank1ChromDistortions", "AAT_R_ESI_Rank1ChromDistortions"},
                               {"AAT_ESI_Rank2Aberrations_intrinsic", "AAT_R_ESI_Rank2Aberrations_intrinsic"},
                               {"AAT_ESI_Rank2Aberrations_parasitic", "AAT_R_ESI_Rank2Aberrations_parasitic"},
                               {"AAT_ESI_Rank2ChromDistortions_parasitic", "AAT_R_ESI_Rank2ChromDistortions_parasitic"},
                               {"AAT_ESI_Rank2ChromDistortions_intrinsic", "AAT_R_ESI_Rank2ChromDistortions_intrinsic"}};
    return names;
}

// The list of a filter type (none for a value outside the three).
const NameMap* ListOf(QyrEnergyFilterType type, bool versionSeven67)
{
    switch (type) {
    case QyrEnergyFilterType::TypeA:
        return &ListA();
    case QyrEnergyFilterType::TypeB:
        return versionSeven67 ? &ListD() : &ListB();
    case QyrEnergyFilterType::TypeC:
        return &ListC();
    }
    return nullptr;
}
} // namespace EnergyFilterCorrectionNamesDetail

std::string TranslateCorrectionName(const std::string& name, QyrEnergyFilterType type, const VersionInfo& version)
{
    using namespace EnergyFilterCorrectionNamesDetail;
    if (version.major < 7)
        return name;
    const bool versionSeven67 = version.major == 7 && (version.minor == 6 || version.minor == 7);
    const NameMap* list = ListOf(type, versionSeven67);
    if (!list)
        return name;
    const auto it = list->find(name);
    return it == list->end() ? name : it->second;
}

} // namespace Qyr::Tem::Kelvo::Base
