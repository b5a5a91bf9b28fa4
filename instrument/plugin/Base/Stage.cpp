// The specimen stage facade.
#include "Base/Stage.h"

#include "Base/ConversionRanges.h"
#include "Core/FacadeLog.h"

#include <Keelson/TypeNames.h>
#include <Qyr/EnumCast.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace StageDetail {

using ServerStage = StageLib::IStage;
using ServerPosition = StageLib::IStagePosition;

// Only one axis bit passes (1, 2, 4, 8, 16); anything else, a combination included, is the
// enumeration pair's bad_enum_cast.
StageLib::enStageAxes ToServerAxis(StageAxis axis)
{
    const auto number = static_cast<std::int32_t>(axis);
    if (number <= 0 || number > 16 || (number & (number - 1)) != 0)
        throw enum_cast_exception<StageAxis, StageLib::enStageAxes>(number);
    return enum_cast<StageLib::enStageAxes>(axis);
}

template <typename To, typename Server>
To FromServer(std::int32_t raw)
{
    return enum_cast<To>(static_cast<Server>(raw));
}

// The coordinate calls of a position object, in StagePosition order.
struct Coordinate {
    HRESULT (ServerPosition::*get)(double*);
    HRESULT (ServerPosition::*put)(double);
    double StagePosition::*field;
};
constexpr Coordinate Coordinates[] = {{&ServerPosition::GetX, &ServerPosition::PutX, &StagePosition::x},
                                      {&ServerPosition::GetY, &ServerPosition::PutY, &StagePosition::y},
                                      {&ServerPosition::GetZ, &ServerPosition::PutZ, &StagePosition::z},
                                      {&ServerPosition::GetA, &ServerPosition::PutA, &StagePosition::a},
                                      {&ServerPosition::GetB, &ServerPosition::PutB, &StagePosition::b}};

// The server's position object as its position interface (it is handed out as one).
ATL::CComPtr<ServerPosition> PositionObject(ServerStage* stage)
{
    ATL::CComPtr<IUnknown> object;
    CallComMethod(stage, &ServerStage::GetPosition, &object);
    auto typed = QueryAs<ServerPosition>(object);
    if (!typed)
        throw KelvoException("The server handed out no stage position");
    return typed;
}

template <typename Method>
bool ReadFlag(IUnknown* held, Method method)
{
    auto stage = RequireAs<ServerStage>(held);
    VARIANT_BOOL value = VARIANT_FALSE;
    CallComMethod(stage.p, method, &value);
    return value != 0;
}

} // namespace StageDetail

// ---- sink -----------------------------------------------------------------------------------

HRESULT StageComEventHandler::StateChanged(std::int32_t state)
{
    return Deliver<0>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::StateChanged", state);
}
HRESULT StageComEventHandler::PositionChanged(IUnknown* position)
{
    return Deliver<1>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::PositionChanged", position);
}
HRESULT StageComEventHandler::HolderDetectedChanged(VARIANT_BOOL value)
{
    return Deliver<2>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::HolderDetectedChanged", value);
}
HRESULT StageComEventHandler::CableDetectedChanged(VARIANT_BOOL value)
{
    return Deliver<3>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::CableDetectedChanged", value);
}
HRESULT StageComEventHandler::SelectHolderStateChanged(VARIANT_BOOL value)
{
    return Deliver<4>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::SelectHolderStateChanged", value);
}
HRESULT StageComEventHandler::SelectedHolderChanged(IUnknown* holder)
{
    return Deliver<5>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::SelectedHolderChanged", holder);
}
HRESULT StageComEventHandler::WobblerStarted() { return Deliver<6>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::WobblerStarted"); }
HRESULT StageComEventHandler::WobblerStopped() { return Deliver<7>(L"Qyr::Tem::Kelvo::Base::StageComEventHandler::WobblerStopped"); }

// ---- holders --------------------------------------------------------------------------------

SpecimenHolder::SpecimenHolder(IUnknown* server) : m_server(server) {}

std::wstring SpecimenHolder::GetName() const
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::SpecimenHolder::GetName", [this] {
        auto typed = RequireAs<StageLib::ISpecimenHolder>(m_server.Get());
        ATL::CComBSTR text;
        CallComMethod(typed.p, &StageLib::ISpecimenHolder::GetName, &text.m_str);
        return text.m_str ? std::wstring(text.m_str, text.Length()) : std::wstring();
    });
}

HolderType SpecimenHolder::GetType() const
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::SpecimenHolder::GetType", [this] {
        auto typed = RequireAs<StageLib::ISpecimenHolder>(m_server.Get());
        std::int32_t type = 0;
        CallComMethod(typed.p, &StageLib::ISpecimenHolder::GetType, &type);
        return StageDetail::FromServer<HolderType, StageLib::enHolderType>(type);
    });
}

SpecimenHolderCollection::SpecimenHolderCollection(IUnknown* server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::SpecimenHolderCollection::SpecimenHolderCollection";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this, server] {
            auto typed = RequireAs<StageLib::ISpecimenHolderCollection>(server);
            std::int32_t count = 0;
            CallComMethod(typed.p, &StageLib::ISpecimenHolderCollection::GetCount, &count);
            // A negative count is a server fault, not four billion holders.
            if (count < 0)
                throw std::length_error("The server reports a negative number of specimen holders (" + std::to_string(count) + ")");
            for (std::int32_t index = 0; index < count; ++index) {
                ATL::CComPtr<IUnknown> item;
                CallComMethod(typed.p, &StageLib::ISpecimenHolderCollection::GetItem, index, &item);
                m_holders.push_back(std::make_shared<SpecimenHolder>(item.p));
            }
        });
    } catch (...) {
        HandleException(name, true);
    }
}

SpecimenHolderCollection::iterator SpecimenHolderCollection::begin() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::SpecimenHolderCollection::begin");
    return iterator(this, 0);
}

SpecimenHolderCollection::iterator SpecimenHolderCollection::end() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::SpecimenHolderCollection::end");
    return iterator(this, Count());
}

ISpecimenHolder& SpecimenHolderCollection::operator[](std::size_t index) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::SpecimenHolderCollection::operator []";
    try {
        ScopedLog log(name);
        if (index >= m_holders.size())
            Porting::ThrowInvalidVectorSubscript();
        return *m_holders[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t SpecimenHolderCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::SpecimenHolderCollection::Count");
    return m_holders.size();
}

// ---- stage ----------------------------------------------------------------------------------

Stage::Stage(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument)
{
    if (!QueryAs<StageLib::IStage>(server))
        return;
    auto sink = CreateComEventHandler<StageComEventHandler>();
    m_sinkReference = sink->GetUnknown();
    m_sink = sink;
    // Installed before the advise: no event is lost between the two. A state outside 0 to 4 or a
    // throwing subscriber is logged by the sink under "Tem_Kelvo"; the server receives S_OK.
    m_sink->SetCallback<0>([this](std::int32_t value) {
        LogTypedParam("Qyr::Tem::Kelvo::Base::Stage::Stage::<lambda_1>::operator ()", "value", value);
        m_stateChanged(StageDetail::FromServer<StageState, StageLib::enStageState>(value));
    });
    try {
        m_sink->Advise(server);
    } catch (...) {
        m_sink->ClearCallbacks();
        throw;
    }
}

Stage::~Stage()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Stage::~Stage";
    if (m_sink)
        m_sink->ClearCallbacks();   // from here on no event reaches this stage
    try {
        ScopedLog log(name);
        if (m_sink)
            MultiThreadedApartment::GetInstance()->Invoke([this] {
                if (QueryAs<StageLib::IStage>(m_server.Get()))
                    m_sink->Unadvise(m_server.Get());
            });
    } catch (...) {
        HandleException(name, false);
    }
}

StagePosition Stage::GetPosition()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::GetPosition", [this] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        auto position = StageDetail::PositionObject(stage.p);
        StagePosition result;
        // Each read is checked: a failed one raises instead of reporting a made-up coordinate.
        for (const auto& coordinate : StageDetail::Coordinates)
            CallComMethod(position.p, coordinate.get, &(result.*coordinate.field));
        return result;
    });
}

MtaComPtr<StageLib::IStagePosition> Stage::ConvertToRASK4StagePosition(const StagePosition& position)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::ConvertToRASK4StagePosition", [this, &position] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        auto object = StageDetail::PositionObject(stage.p);
        // All five coordinates, whatever the mask; each write is checked, so a failed one raises
        // before any move is asked for.
        for (const auto& coordinate : StageDetail::Coordinates)
            CallComMethod(object.p, coordinate.put, position.*coordinate.field);
        return MtaComPtr<StageLib::IStagePosition>(object.p);
    });
}

void Stage::SafeMove(const StagePosition& position, std::int32_t axes)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::SafeMove", [this, &position, axes] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        auto object = ConvertToRASK4StagePosition(position);
        CallComMethod(stage.p, &StageLib::IStage::SafeMove, static_cast<IUnknown*>(object.Get()), axes);
    });
}

void Stage::Move(const StagePosition& position, std::int32_t axes)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::Move", [this, &position, axes] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        auto object = ConvertToRASK4StagePosition(position);
        CallComMethod(stage.p, &StageLib::IStage::Move, static_cast<IUnknown*>(object.Get()), axes);
    });
}

HolderType Stage::GetHolderType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::GetHolderType", [this] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        std::int32_t type = 0;
        CallComMethod(stage.p, &StageLib::IStage::GetHolderType, &type);
        return StageDetail::FromServer<HolderType, StageLib::enHolderType>(type);
    });
}

StageState Stage::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::GetState", [this] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get(), "GetState() Not Supported");
        std::int32_t state = 0;
        CallComMethod(stage.p, &StageLib::IStage::GetState, &state);
        return StageDetail::FromServer<StageState, StageLib::enStageState>(state);
    });
}

void Stage::Enable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::Enable", [this] { CallComMethod(RequireAs<StageLib::IStage>(m_server.Get()).p, &StageLib::IStage::Enable); });
}

void Stage::Disable()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::Disable", [this] { CallComMethod(RequireAs<StageLib::IStage>(m_server.Get()).p, &StageLib::IStage::Disable); });
}

bool Stage::IsInSelectHolderState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::IsInSelectHolderState",
                     [this] { return StageDetail::ReadFlag(m_server.Get(), &StageLib::IStage::GetInSelectHolderState); });
}

ISpecimenHolderCollection& Stage::GetSelectableHolders()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::GetSelectableHolders", [this]() -> ISpecimenHolderCollection& {
        return m_holders.Get([this] {
            auto stage = RequireAs<StageLib::IStage>(m_server.Get());
            ATL::CComPtr<IUnknown> collection;
            CallComMethod(stage.p, &StageLib::IStage::GetSelectableHolders, &collection);
            return std::make_shared<SpecimenHolderCollection>(collection.p);
        });
    });
}

std::shared_ptr<ISpecimenHolder> Stage::GetSelectedSpecimenHolder()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::GetSelectedSpecimenHolder", [this]() -> std::shared_ptr<ISpecimenHolder> {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        ATL::CComPtr<IUnknown> holder;
        CallComMethod(stage.p, &StageLib::IStage::GetSelectedHolder, &holder);
        return std::make_shared<SpecimenHolder>(holder.p);   // also around null
    });
}

void Stage::SelectSpecimenHolder(const ISpecimenHolder& holder)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::SelectSpecimenHolder", [this, &holder] {
        const auto* ours = dynamic_cast<const SpecimenHolder*>(&holder);
        if (!ours || !ours->Server())
            throw KelvoNotSupportedException("Not Supported");
        auto typed = RequireAs<StageLib::ISpecimenHolder>(ours->Server());
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        CallComMethod(stage.p, &StageLib::IStage::SelectHolder, static_cast<IUnknown*>(typed.p));
    });
}

bool Stage::IsHolderDetected()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::IsHolderDetected",
                     [this] { return StageDetail::ReadFlag(m_server.Get(), &StageLib::IStage::GetHolderDetected); });
}

bool Stage::IsCableDetected()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::IsCableDetected",
                     [this] { return StageDetail::ReadFlag(m_server.Get(), &StageLib::IStage::GetCableDetected); });
}

void Stage::PutCableConnected(bool connected)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::PutCableConnected", [this, connected] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        CallComMethod(stage.p, &StageLib::IStage::PutCableConnected, static_cast<VARIANT_BOOL>(connected ? VARIANT_TRUE : VARIANT_FALSE));
    });
}

void Stage::StartAlphaWobbler(double amplitude)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::StartAlphaWobbler", [this, amplitude] {
        LogTypedParam("Qyr::Tem::Kelvo::Base::Stage::StartAlphaWobbler::<lambda_1>::operator ()", "amplitude", amplitude);
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        CallComMethod(stage.p, &StageLib::IStage::StartAlphaWobbler, amplitude);
    });
}

void Stage::StopAlphaWobbler()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::StopAlphaWobbler",
              [this] { CallComMethod(RequireAs<StageLib::IStage>(m_server.Get()).p, &StageLib::IStage::StopAlphaWobbler); });
}

StageAxisParameters Stage::GetStageAxisParameters(StageAxis axis)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Stage::GetStageAxisParameters", [this, axis] {
        auto stage = RequireAs<StageLib::IStage>(m_server.Get());
        const auto serverAxis = StageDetail::ToServerAxis(axis);
        ATL::CComPtr<IUnknown> object;
        CallComMethod(stage.p, &StageLib::IStage::GetAxisData, static_cast<std::int32_t>(serverAxis), &object);
        auto data = QueryAs<StageLib::IStageAxisData>(object);
        if (!data)
            throw KelvoException("The server handed out no axis parameters");
        std::int32_t unit = 0;
        CallComMethod(data.p, &StageLib::IStageAxisData::GetUnit, &unit);
        StageAxisParameters parameters;
        parameters.unit = StageDetail::FromServer<MeasurementUnitType, StageLib::enMeasurementUnitType>(unit);
        CallComMethod(data.p, &StageLib::IStageAxisData::GetLimits, &parameters.minimum, &parameters.maximum);
        return parameters;
    });
}

Subscription Stage::SubscribeStateChanged(std::function<void(StageState)> callback)
{
    return Subscription(m_stateChanged.connect(std::move(callback)));
}

} // namespace Qyr::Tem::Kelvo::Base
