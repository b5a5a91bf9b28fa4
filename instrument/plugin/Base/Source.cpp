// The electron source facade and the thermionic source.
#include "Base/Source.h"
#include "Base/FactoryRows.h"
#include "Base/FieldEmissionGun.h"
#include "Base/FieldEmissionSourceAlignments.h"
#include "Base/Instrument.h"
#include "Base/Monochromator.h"
#include "Base/ServerValues.h"
#include "Base/SourceService.h"
#include "Base/ThermionicSource.h"
#include "Core/EnumCast.h"
#include "Core/FacadeLog.h"

#include <RaskGunLib/RaskGunLib.h>
#include <RaskGunLib/RaskGunService.h>
#include <oleauto.h>

#include <stdexcept>

namespace Gun = Qyr::Tem::Rask4::Com::RaskGunLib;

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::SourceType, Gun::enSourceType, 0, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::HighVoltageState, Gun::enHighVoltageState, 0, 1);

namespace Qyr::Tem::Kelvo::Base {

Source::Source(IUnknown* gun, std::shared_ptr<LatencyLib::ITimeManager> latency) : m_gun(gun)
{
    m_latencyManager = TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::Source::Source", std::move(latency));
}

IThermionicSource& Source::GetThermionicSource()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetThermionicSource", [this]() -> IThermionicSource& {
        return m_thermionicSource.Get([this] {
            // A gun without the thermionic service fails the construction: nothing is cached.
            MtaComPtr<IUnknown> thermionic(static_cast<IUnknown*>(RequireAs<Gun::IThermionicSource>(m_gun.Get()).p));
            return std::make_shared<ThermionicSource>(thermionic.Get(), m_latencyManager);
        });
    });
}

double Source::GetHighVoltage()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetHighVoltage", [this] {
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        double volts = 0;
        CallComMethod(gun.p, &Gun::IGun::GetHighVoltage, &volts);
        return volts;
    });
}

void Source::SetHighVoltageAsync(double volts)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Source::SetHighVoltageAsync", [this, volts] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::Source::SetHighVoltageAsync"), "val", volts);
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        RecordOperation(m_latencyManager, "Source", "SetHighVoltageAsync");
        CallComMethod(gun.p, &Gun::IGun::SetHighVoltageAsync, volts);
    });
}

double Source::MeasureHighVoltage()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::MeasureHighVoltage", [this] {
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        double volts = 0;
        CallComMethod(gun.p, &Gun::IGun::MeasureHighVoltage, &volts);
        return volts;
    });
}

IMonochromator& Source::GetMonochromator()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetMonochromator", [this]() -> IMonochromator& {
        return m_monochromator.Get([this] {
            auto gun = RequireAs<Gun::IGun>(m_gun.Get());
            return std::make_shared<Monochromator>(GetObject(gun.p, &Gun::IGun::GetMonochromator).Get());
        });
    });
}

bool Source::ConditioningIsOn()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::ConditioningIsOn", [this] {
        return ReadBoolProperty<Gun::IGunConditioning>(m_gun.Get(), &Gun::IGunConditioning::GetConditioning);
    });
}

void Source::SetConditioning(bool on)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Source::SetConditioning", [this, on] {
        auto conditioning = RequireAs<Gun::IGunConditioning>(m_gun.Get());
        RecordOperation(m_latencyManager, "Source", "SetConditioning");
        // Checked: a switch the server refuses is reported, not taken as done.
        CallComMethod(conditioning.p, &Gun::IGunConditioning::SetConditioning, on ? VARIANT_TRUE : VARIANT_FALSE);
    });
}

void Source::SetHighVoltageOn()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Source::SetHighVoltageOn", [this] {
        if (static_cast<ISource*>(this)->GetHighVoltageState() != Off)
            return;
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        RecordOperation(m_latencyManager, "Source", "SetHighVoltageOn");
        CallComMethod(gun.p, &Gun::IGun::SetHighVoltageOn);
    });
}

void Source::SetHighVoltageOff()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Source::SetHighVoltageOff", [this] {
        if (static_cast<ISource*>(this)->GetHighVoltageState() != On)
            return;
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        RecordOperation(m_latencyManager, "Source", "SetHighVoltageOff");
        CallComMethod(gun.p, &Gun::IGun::SetHighVoltageOff);
    });
}

std::vector<double> ReadFixedValues(SAFEARRAY* array)
{
    if (!array)
        return {};
    struct Destroyer {
        SAFEARRAY* array;
        ~Destroyer() { SafeArrayDestroy(array); }
    } destroyer{array};
    if (SafeArrayGetDim(array) != 1)
        throw std::invalid_argument("SafeArray dimension mismatch");
    VARTYPE vartype = VT_EMPTY;
    ThrowIfFailed(SafeArrayGetVartype(array, &vartype));
    switch (vartype) {
    case VT_R8: case VT_R4: case VT_I1: case VT_I2: case VT_I4: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT:
        break;
    default:
        throw std::invalid_argument("SafeArray element type mismatch: fixed high-tension values must be numbers");
    }
    LONG lower = 0, upper = -1;
    ThrowIfFailed(SafeArrayGetLBound(array, 1, &lower));
    ThrowIfFailed(SafeArrayGetUBound(array, 1, &upper));
    std::vector<double> values;
    for (LONG i = lower; i <= upper; ++i) {
        VARIANT element;
        VariantInit(&element);
        element.vt = vartype;
        ThrowIfFailed(SafeArrayGetElement(array, &i, &element.bVal));
        ThrowIfFailed(VariantChangeType(&element, &element, 0, VT_R8));
        values.push_back(element.dblVal);
    }
    return values;
}

std::vector<double> Source::GetHighVoltageFixedValues()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetHighVoltageFixedValues", [this] {
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        SAFEARRAY* array = nullptr;
        CallComMethod(gun.p, &Gun::IGun::GetHighVoltageFixedValues, &array);
        return ReadFixedValues(array);
    });
}

HighVoltageState Source::GetHighVoltageState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetHighVoltageState", [this] {
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        Gun::enHighVoltageState state{};
        CallComMethod(gun.p, &Gun::IGun::GetHighVoltageState, &state);
        return enum_cast<HighVoltageState>(state);
    });
}

SourceType Source::GetType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetType", [this] {
        auto gun = RequireAs<Gun::IGun>(m_gun.Get());
        Gun::enSourceType type{};
        CallComMethod(gun.p, &Gun::IGun::GetSourceType, &type);
        return enum_cast<SourceType>(type);
    });
}

IFieldEmissionSourceAlignments& Source::GetFieldEmissionSourceAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetFieldEmissionSourceAlignments", [this]() -> IFieldEmissionSourceAlignments& {
        return m_fieldEmissionSourceAlignments.Get([this] {
            auto alignments = RequireAs<Gun::ISourceAlignments>(m_gun.Get());
            return Factory::Create<FieldEmissionSourceAlignments>(MtaComPtr<IUnknown>(static_cast<IUnknown*>(alignments.p)));
        });
    });
}

bool Source::LookUpSourceService()
{
    return m_sourceService.TryFill([this]() -> std::shared_ptr<SourceService> {
        MtaComPtr<IUnknown> service(static_cast<IUnknown*>(QueryAs<Gun::IGunService>(m_gun.Get()).p));
        if (!service.Get())
            return nullptr;
        return std::make_shared<SourceService>(service.Get());
    });
}

ISourceService& Source::GetSourceService()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetSourceService", [this]() -> ISourceService& {
        if (!LookUpSourceService())
            throw KelvoNotSupportedException("Not Supported");
        return m_sourceService.Value();
    });
}

bool Source::IsSourceServiceSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::IsSourceServiceSupported", [this] { return LookUpSourceService(); });
}

bool Source::IsFieldEmissionGunSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::IsFieldEmissionGunSupported", [this] {
        auto revisionA = QueryAs<Gun::IGunA>(m_gun.Get());
        if (!revisionA)
            return false;
        return GetObject(revisionA.p, &Gun::IGunA::GetFieldEmissionGun).Get() != nullptr;
    });
}

IFieldEmissionGun& Source::GetFieldEmissionGun()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Source::GetFieldEmissionGun", [this]() -> IFieldEmissionGun& {
        return m_fieldEmissionGun.Get([this] {
            if (!IsFieldEmissionGunSupported())
                throw KelvoNotSupportedException("Not Supported.");
            auto revisionA = RequireAs<Gun::IGunA>(m_gun.Get());
            return Factory::MakeChecked<FieldEmissionGun>(GetObject(revisionA.p, &Gun::IGunA::GetFieldEmissionGun));
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base
