// The simulated server's column-mode object. Every column-mode object reads and writes the one
// state model ("ColumnMode.<property>", codes stored raw), so what one object sets every other
// reads (a live object); a setter refuses a combination the simulated microscope cannot take,
// and the column's member 5 applies a whole object after the same check.
#include "ServerCore.h"

#include "RaskOpticsLib/RaskColumnMode.h"

namespace Qyr::InstrumentServer::Detail {

namespace ColumnModeDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// The object holds no mode of its own; every getter and setter goes to the server's settings.
class ColumnModeObject final : public ServerObject<Lib::IColumnMode> {
public:
    using Mode = Lib::IColumnMode;
    ColumnModeObject() : ServerObject("ColumnMode") {}

// Each property takes two positions, the getter at the given one and the setter at the next:
// ObjectiveMode at 5 reads at 5 and writes at 6, which is why the list below goes up in twos. Name
// becomes both the setting's name and the key given to the check, so it must be spelled as
// CheckColumnModeCombination spells it. The setter checks before it writes, so a refused value
// changes nothing; a code that the check has no rule for is stored as it comes.
#define QYR_COLUMN_MODE_PROPERTY_TYPED(Name, position, Type)                              \
    HRESULT Get##Name(Type* out) override                                                 \
    {                                                                                     \
        QYR_SERVER_ENTER(Mode, position);                                                 \
        if (!out)                                                                         \
            return E_POINTER;                                                             \
        *out = static_cast<Type>(std::get<std::int32_t>(Server::Instance().Get("ColumnMode." #Name))); \
        return S_OK;                                                                      \
    }                                                                                     \
    HRESULT Set##Name(std::int32_t value) override                                        \
    {                                                                                     \
        QYR_SERVER_ENTER(Mode, position + 1);                                             \
        if (const HRESULT refused = CheckColumnModeCombination({{#Name, value}}); FAILED(refused)) \
            return refused;                                                               \
        Server::Instance().Set("ColumnMode." #Name, value);                               \
        return S_OK;                                                                      \
    }
#define QYR_COLUMN_MODE_PROPERTY(Name, position) QYR_COLUMN_MODE_PROPERTY_TYPED(Name, position, std::int32_t)
    // The one property whose getter has an enum type. Type affects the getter alone; the setter
    // takes a std::int32_t here too.
    QYR_COLUMN_MODE_PROPERTY_TYPED(ColumnOperatingMode, 1, Lib::enColumnOperatingMode)
    QYR_COLUMN_MODE_PROPERTY(DarkFieldMode, 3)
    QYR_COLUMN_MODE_PROPERTY(ObjectiveMode, 5)
    QYR_COLUMN_MODE_PROPERTY(ProjectorMode, 7)
    QYR_COLUMN_MODE_PROPERTY(ProbeMode, 9)
    QYR_COLUMN_MODE_PROPERTY(EftemMode, 11)
    QYR_COLUMN_MODE_PROPERTY(IlluminationMode, 13)
    QYR_COLUMN_MODE_PROPERTY(IlluminationProbeSubMode, 15)
    QYR_COLUMN_MODE_PROPERTY(Reserved, 17)
    QYR_COLUMN_MODE_PROPERTY(IlluminationFreeSubMode, 19)
    QYR_COLUMN_MODE_PROPERTY(ZoomMode, 21)
    QYR_COLUMN_MODE_PROPERTY(HolographyMode, 23)
#undef QYR_COLUMN_MODE_PROPERTY
#undef QYR_COLUMN_MODE_PROPERTY_TYPED
};

} // namespace ColumnModeDetail

HRESULT HandOutColumnMode(IUnknown** out) { return HandOut<ColumnModeDetail::ColumnModeObject>(out); }

// Every property of the object needs a std::int32_t here, because its getter reads the setting
// with std::get of that type. A property added to the class must be added here as well.
void AddColumnModeDefaults(std::map<std::string, Value>& settings)
{
    // ZIV, HM, imaging, microprobe, parallel illumination; the rest 0.
    for (const char* name : {"ColumnOperatingMode", "DarkFieldMode", "ProjectorMode", "ProbeMode", "EftemMode", "IlluminationProbeSubMode",
                             "Reserved", "IlluminationFreeSubMode", "ZoomMode", "HolographyMode"})
        settings[std::string("ColumnMode.") + name] = std::int32_t{0};
    // 1 is not the Lorentz mode, which the combination check knows as 2, so the default state also
    // passes in STEM.
    settings["ColumnMode.ObjectiveMode"] = std::int32_t{1};
    settings["ColumnMode.IlluminationMode"] = std::int32_t{1};
}

} // namespace Qyr::InstrumentServer::Detail
