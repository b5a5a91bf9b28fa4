// The column's lenses and their collection.
#include "Base/Lenses.h"
#include "Base/ConversionRanges.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>
#include <RaskOpticsLib/RaskLenses.h>

#include <array>
#include <typeinfo>

namespace Qyr::Tem::Kelvo {

std::string ValueToString(LensId value)
{
    static constexpr std::array names{"C1", "C2", "C3", "Lorentz", "MiniCondenser", "Objective", "Diffraction", "Intermediate", "P1", "P2"};
    const auto index = static_cast<std::int32_t>(value);
    return index >= 0 && index < static_cast<std::int32_t>(names.size()) ? names[static_cast<std::size_t>(index)] : "?";
}

namespace Base {

namespace LensLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace LensDetail {

template <typename I, typename Method>
double ReadReal(IUnknown* held, Method method)
{
    auto typed = RequireAs<I>(held);
    double value = 0;
    CallComMethod(typed.p, method, &value);
    return value;
}

} // namespace LensDetail

// ---- lens alignments ----------------------------------------------------------------------------

LensAlignments::LensAlignments(IUnknown* server) : m_server(server) {}

void LensAlignments::SetRawOutputValue(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::LensAlignments::SetRawOutputValue", [&] {
        auto typed = RequireAs<LensLib::ILensAlignments>(m_server.Get());
        CallComMethod(typed.p, &LensLib::ILensAlignments::SetRawOutputValue, value);
    });
}

double LensAlignments::GetRawOutputValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::LensAlignments::GetRawOutputValue", [this] {
        return LensDetail::ReadReal<LensLib::ILensAlignments>(m_server.Get(), &LensLib::ILensAlignments::GetRawOutputValue);
    });
}

double LensAlignments::GetMinimumRawOutputValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::LensAlignments::GetMinimumRawOutputValue", [this] {
        return LensDetail::ReadReal<LensLib::ILensAlignments>(m_server.Get(), &LensLib::ILensAlignments::GetMinimumRawOutputValue);
    });
}

double LensAlignments::GetMaximumRawOutputValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::LensAlignments::GetMaximumRawOutputValue", [this] {
        return LensDetail::ReadReal<LensLib::ILensAlignments>(m_server.Get(), &LensLib::ILensAlignments::GetMaximumRawOutputValue);
    });
}

// ---- lens ---------------------------------------------------------------------------------------

Lens::Lens(IUnknown* server) : m_server(server) {}

LensId Lens::GetId()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Lens::GetId", [this] {
        auto typed = RequireAs<LensLib::ILens>(m_server.Get());
        LensLib::enLensId id{};
        CallComMethod(typed.p, &LensLib::ILens::GetId, &id);
        return enum_cast<LensId>(id);
    });
}

double Lens::GetOutputValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Lens::GetOutputValue",
                     [this] { return LensDetail::ReadReal<LensLib::ILens>(m_server.Get(), &LensLib::ILens::GetOutputValue); });
}

void Lens::SetOutputValue(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Lens::SetOutputValue", [&] {
        auto typed = RequireAs<LensLib::ILens>(m_server.Get(), "This lens does not support setting the output value.");
        CallComMethod(typed.p, &LensLib::ILens::SetOutputValue, value);
    });
}

bool Lens::IsSetOutputValueSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Lens::IsSetOutputValueSupported",
                     [this] { return QueryAs<LensLib::ILens>(m_server.Get()) != nullptr; });
}

ILensAlignments& Lens::GetOpticsLensAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Lens::GetOpticsLensAlignments", [this]() -> ILensAlignments& {
        return m_alignments.Get([this] {
            // The lens object itself, seen through its alignments interface.
            auto typed = RequireAs<LensLib::ILensAlignments>(m_server.Get());
            return std::make_shared<LensAlignments>(typed.p);
        });
    });
}

bool Lens::IsOpticsLensAlignmentsSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Lens::IsOpticsLensAlignmentsSupported",
                     [this] { return QueryAs<LensLib::ILensAlignments>(m_server.Get()) != nullptr; });
}

// ---- C2 lens --------------------------------------------------------------------------------------

C2LensAlignments::C2LensAlignments(IUnknown* server) : m_server(server) {}

bool C2LensAlignments::GetAlignmentModeEnabled()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::C2LensAlignments::GetAlignmentModeEnabled", [this] {
        return ReadBoolProperty<LensLib::IC2LensAlignments>(m_server.Get(), &LensLib::IC2LensAlignments::GetAlignmentModeEnabled);
    });
}

void C2LensAlignments::SetAlignmentModeEnabled(bool enable)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::C2LensAlignments::SetAlignmentModeEnabled", [&] {
        LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::C2LensAlignments::SetAlignmentModeEnabled").c_str(), "enable",
                      {enable ? "true" : "false"});
        auto typed = RequireAs<LensLib::IC2LensAlignments>(m_server.Get());
        CallComMethod(typed.p, &LensLib::IC2LensAlignments::SetAlignmentModeEnabled, enable ? VARIANT_TRUE : VARIANT_FALSE);
    });
}

double C2LensAlignments::GetImageDistance()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::C2LensAlignments::GetImageDistance", [this] {
        return LensDetail::ReadReal<LensLib::IC2LensAlignments>(m_server.Get(), &LensLib::IC2LensAlignments::GetImageDistance);
    });
}

void C2LensAlignments::SetImageDistance(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::C2LensAlignments::SetImageDistance", [&] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::C2LensAlignments::SetImageDistance"), "val", value);
        auto typed = RequireAs<LensLib::IC2LensAlignments>(m_server.Get());
        CallComMethod(typed.p, &LensLib::IC2LensAlignments::SetImageDistance, value);
    });
}

C2Lens::C2Lens(IUnknown* server) : LensBaseImpl(server) {}

IC2LensAlignments& C2Lens::GetLensAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::C2Lens::GetLensAlignments", [this]() -> IC2LensAlignments& {
        return m_alignments.Get([this] {
            auto typed = RequireAs<LensLib::IC2Lens>(m_serverLens.Get());
            MtaComPtr<IUnknown> alignments = GetObject(typed.p, &LensLib::IC2Lens::GetAlignments);
            return std::make_shared<C2LensAlignments>(alignments.Get());
        });
    });
}

// ---- C3 lens --------------------------------------------------------------------------------------

C3Lens::C3Lens(IUnknown* server) : LensBaseImpl(server), m_server(server) {}

double C3Lens::GetImageDistanceParallelOffset()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::C3Lens::GetImageDistanceParallelOffset", [this] {
        return LensDetail::ReadReal<LensLib::IC3Lens>(m_server.Get(), &LensLib::IC3Lens::GetImageDistanceParallelOffset);
    });
}

void C3Lens::SetImageDistanceParallelOffset(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::C3Lens::SetImageDistanceParallelOffset", [&] {
        auto typed = RequireAs<LensLib::IC3Lens>(m_server.Get());
        CallComMethod(typed.p, &LensLib::IC3Lens::SetImageDistanceParallelOffset, value);
    });
}

// ---- objective lens -------------------------------------------------------------------------------

ObjectiveLens::ObjectiveLens(IUnknown* server, IInstrument* instrument)
    : LensBaseImpl(server), m_serverObjectiveLens(server), m_instrument(instrument)
{
}

IObjectiveLensProperties& ObjectiveLens::GetLensProperties()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ObjectiveLens::GetLensProperties", [this]() -> IObjectiveLensProperties& {
        return m_lensProperties.Get([this] {
            MtaComPtr<IUnknown> properties;
            if (auto current = QueryAs<LensLib::IObjectiveLens>(m_serverObjectiveLens.Get())) {
                properties = GetObject(current.p, &LensLib::IObjectiveLens::GetLensProperties);
            } else if (auto legacy = QueryAs<LensLib::IObjectiveLensLegacy>(m_serverObjectiveLens.Get())) {
                ATL::CComPtr<LensLib::IObjectiveLensPropertiesLegacy> typed;
                CallComMethod(legacy.p, &LensLib::IObjectiveLensLegacy::GetLensProperties, &typed);
                properties = MtaComPtr<IUnknown>(QueryAs<IUnknown>(typed).p);
            } else {
                throw KelvoNotSupportedException("Not Supported. Could not convert objective lens. ");
            }
            if (!properties)
                throw KelvoNotSupportedException("Not Supported. Could not retrieve objective lens properties. ");
            return std::make_shared<ObjectiveLensProperties>(std::move(properties), m_instrument);
        });
    });
}

// ---- lens collection ------------------------------------------------------------------------------

LensCollection::LensCollection(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument) {}

ILens& LensCollection::GetLens(LensId id)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::LensCollection::GetLens", [this, id]() -> ILens& {
        const std::string function = BodyName("Qyr::Tem::Kelvo::Base::LensCollection::GetLens");
        LogTypedParam(function, "id", id);
        const auto index = static_cast<std::int32_t>(id);
        if (index < 0 || index >= static_cast<std::int32_t>(m_lenses.size())) {
            // The interface check first, then the cast fails: no server call.
            RequireAs<LensLib::ILensCollection>(m_server.Get());
            (void)enum_cast<LensLib::enLensId>(id);
        }
        const auto serverId = enum_cast<LensLib::enLensId>(id);
        auto& cache = m_lenses[static_cast<std::size_t>(index)];
        try {
            return cache.Get([&]() -> std::shared_ptr<ILens> {
                const bool condenser = id == LensId::C2 || id == LensId::C3;
                auto collection = RequireAs<LensLib::ILensCollection>(m_server.Get(), condenser ? "Not Supported." : "Not Supported");
                ATL::CComPtr<IUnknown> lens;
                CallComMethod(collection.p, &LensLib::ILensCollection::GetLens, serverId, &lens);
                switch (id) {
                case LensId::C2:
                    // Made also when the object lacks the C2 interface: its own operations then
                    // answer "Not Supported".
                    return std::make_shared<C2Lens>(lens.p);
                case LensId::C3:
                    return std::make_shared<C3Lens>(lens.p);
                case LensId::Objective:
                    return std::make_shared<ObjectiveLens>(lens.p, m_instrument);
                default:
                    return std::make_shared<Lens>(lens.p);
                }
            });
        } catch (const HResultException& error) {
            Logging::Logger::GetInstance()->WriteWarning(L"LensCollection", std::wstring(function.begin(), function.end()) + L". " + error.description);
            throw KelvoException("Lens not available for current system configuration.");
        }
    });
}

IObjectiveLens& LensCollection::GetObjectiveLens()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::LensCollection::GetObjectiveLens", [this]() -> IObjectiveLens& {
        return dynamic_cast<IObjectiveLens&>(static_cast<ILensCollection*>(this)->GetLens(LensId::Objective));
    });
}

IC2Lens& LensCollection::GetC2Lens()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::LensCollection::GetC2Lens", [this]() -> IC2Lens& {
        return dynamic_cast<IC2Lens&>(static_cast<ILensCollection*>(this)->GetLens(LensId::C2));
    });
}

bool LensCollection::IsIC2LensSupported()
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::LensCollection::IsIC2LensSupported");
    return true;
}

IC3Lens& LensCollection::GetC3Lens()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::LensCollection::GetC3Lens", [this]() -> IC3Lens& {
        return dynamic_cast<IC3Lens&>(static_cast<ILensCollection*>(this)->GetLens(LensId::C3));
    });
}

bool LensCollection::IsC3LensAvailable()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::LensCollection::IsC3LensAvailable";
    try {
        ScopedLog log(name);
        return m_instrument->GetConfiguration().GetCondenserLensSystem() == CondenserLensSystem::ThreeCondenserLenses;
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

} // namespace Base
} // namespace Qyr::Tem::Kelvo
