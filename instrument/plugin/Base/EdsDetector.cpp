// An X-ray detector of the server.
#include "Base/EdsDetector.h"

#include "Base/DetectorOperations.h"
#include "Base/EdsDetectorContext.h"
#include "Base/EdsDetectorSegmentCollection.h"
#include "Base/EdsShutter.h"
#include "Base/EdsTask.h"
#include "Base/EdsTemperatureControl.h"
#include "Base/ServerValues.h"

#include <RaskAcquisitionEdxLib/IEdsDetector3.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsDetectorDetail {

namespace EdxLib = Rask4::Com::RaskAcquisitionEdxLib;
using Version1 = EdxLib::IEdsDetector;
using Version2 = EdxLib::IEdsDetector2;
using Version3 = EdxLib::IEdsDetector3;

// The common operations ask for version 2, then 3, then 1.
const DetectorOperations Operations(L"Qyr::Tem::Kelvo::Base::EdsDetector",
                                    {__uuidof(Version2), __uuidof(Version3), __uuidof(Version1)});

// The first of versions 2, 3, 1 the object answers, as the first version's interface (the later
// versions extend it); none is "Not Supported".
ATL::CComPtr<Version1> Common(IUnknown* held)
{
    if (auto v2 = QueryAs<Version2>(held))
        return ATL::CComPtr<Version1>(v2.p);
    if (auto v3 = QueryAs<Version3>(held))
        return ATL::CComPtr<Version1>(v3.p);
    return RequireAs<Version1>(held);
}

// Version 3, else version 2, as the second version's interface; null when neither is offered.
ATL::CComPtr<Version2> Newer(IUnknown* held)
{
    if (auto v3 = QueryAs<Version3>(held))
        return ATL::CComPtr<Version2>(v3.p);
    return QueryAs<Version2>(held);
}

template <typename T>
T ReadValue(IUnknown* held, HRESULT (Version1::*getter)(T*))
{
    auto detector = Common(held);
    T value{};
    CallComMethod(detector.p, getter, &value);
    return value;
}

SAFEARRAY* ReadList(IUnknown* held, HRESULT (Version1::*getter)(SAFEARRAY**))
{
    auto detector = Common(held);
    SAFEARRAY* list = nullptr;
    CallComMethod(detector.p, getter, &list);
    return list;
}

// A companion query: the cache when filled; else version 3's object, else version 2's, wrapped by
// `wrap` and kept; false when neither version gives one.
template <typename T, typename Wrap>
bool FindCompanion(IUnknown* held, OnceCache<T>& cache, HRESULT (Version2::*getter)(IUnknown**), Wrap wrap)
{
    return cache.TryFill([&]() -> std::shared_ptr<T> {
        for (int version : {3, 2}) {
            ATL::CComPtr<Version2> detector =
                version == 3 ? ATL::CComPtr<Version2>(QueryAs<Version3>(held).p) : QueryAs<Version2>(held);
            if (!detector)
                continue;
            ATL::CComPtr<IUnknown> object;
            CallComMethod(detector.p, getter, &object);
            if (object)
                return wrap(object.p);
        }
        return nullptr;
    });
}

} // namespace EdsDetectorDetail

namespace Edd = EdsDetectorDetail;

EdsDetector::EdsDetector(IUnknown* server) : m_server(server) {}

// The signal first, then the companions, then the server object.
EdsDetector::~EdsDetector()
{
    m_insertionStateChanged.disconnect_all_slots();
    m_segments.Reset();
    m_temperatureControl.Reset();
    m_shutter.Reset();
}

std::wstring EdsDetector::Name() { return Edd::Operations.Name(m_server.Get()); }
// Any non-zero server boolean is true.
bool EdsDetector::IsRetractable() { return Edd::Operations.IsRetractable(m_server.Get(), false); }
DetectorInsertionState EdsDetector::GetInsertionState() { return Edd::Operations.GetInsertionState(m_server.Get()); }
void EdsDetector::Insert() { Edd::Operations.Insert(m_server.Get()); }
void EdsDetector::BeginInsert() { Edd::Operations.BeginInsert(m_server.Get()); }
void EdsDetector::WaitForInsert() { Edd::Operations.WaitForInsert(m_server.Get()); }
void EdsDetector::Retract() { Edd::Operations.Retract(m_server.Get()); }
void EdsDetector::BeginRetract() { Edd::Operations.BeginRetract(m_server.Get()); }
void EdsDetector::WaitForRetract() { Edd::Operations.WaitForRetract(m_server.Get()); }
void EdsDetector::WaitForSettling() { Edd::Operations.WaitForSettling(m_server.Get()); }
bool EdsDetector::IsAvailable() { return Edd::Operations.IsAvailable(m_server.Get()); }
bool EdsDetector::IsEnabled() { return Edd::Operations.IsEnabled(m_server.Get()); }
void EdsDetector::Enable() { Edd::Operations.Enable(m_server.Get()); }
void EdsDetector::Disable() { Edd::Operations.Disable(m_server.Get()); }

Subscription EdsDetector::SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback)
{
    return Subscription(m_insertionStateChanged.connect(std::move(callback)));
}

std::vector<std::int32_t> EdsDetector::GetBinCounts()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetBinCounts",
                     [this] { return ReadInt32Array(Edd::ReadList(m_server.Get(), &Edd::Version1::GetBinCounts)); });
}

std::vector<double> EdsDetector::GetShapingTimes()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetShapingTimes",
                     [this] { return ReadDoubleArray(Edd::ReadList(m_server.Get(), &Edd::Version1::GetShapingTimes)); });
}

std::vector<double> EdsDetector::GetDispersions()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetDispersions",
                     [this] { return ReadDoubleArray(Edd::ReadList(m_server.Get(), &Edd::Version1::GetDispersions)); });
}

double EdsDetector::GetDeadTimeFraction()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetDeadTimeFraction",
                     [this] { return Edd::ReadValue<double>(m_server.Get(), &Edd::Version1::GetDeadTimeFraction); });
}

std::int32_t EdsDetector::GetInputCountRate()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetInputCountRate", [this] {
        return static_cast<std::int32_t>(Edd::ReadValue<LONG>(m_server.Get(), &Edd::Version1::GetInputCountRate));
    });
}

std::int32_t EdsDetector::GetOutputCountRate()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetOutputCountRate", [this] {
        return static_cast<std::int32_t>(Edd::ReadValue<LONG>(m_server.Get(), &Edd::Version1::GetOutputCountRate));
    });
}

double EdsDetector::GetShapingTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetShapingTime",
                     [this] { return Edd::ReadValue<double>(m_server.Get(), &Edd::Version1::GetShapingTime); });
}

std::shared_ptr<IEdsTask> EdsDetector::CreateTask()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::CreateTask", [this]() -> std::shared_ptr<IEdsTask> {
        auto detector = Edd::Common(m_server.Get());
        ATL::CComPtr<IUnknown> task;
        CallComMethod(detector.p, &Edd::Version1::CreateTask, &task);
        return std::make_shared<EdsTask>(task.p);
    });
}

bool EdsDetector::IsContextSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::IsContextSupported",
                     [this] { return Edd::Newer(m_server.Get()) != nullptr; });
}

std::shared_ptr<IEdsDetectorContext> EdsDetector::CreateContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::CreateContext", [this]() -> std::shared_ptr<IEdsDetectorContext> {
        if (!static_cast<IEdsDetector*>(this)->IsContextSupported())
            throw KelvoNotSupportedException("Not Supported");
        ATL::CComPtr<IUnknown> context;
        if (auto v3 = QueryAs<Edd::Version3>(m_server.Get()))
            CallComMethod(v3.p, &Edd::Version3::CreateContext2, &context);
        else if (auto v2 = QueryAs<Edd::Version2>(m_server.Get()))
            CallComMethod(v2.p, &Edd::Version2::CreateContext, &context);
        else
            throw KelvoNotSupportedException("Unsupported or Unknown EdsDetector derivative");
        return std::make_shared<EdsDetectorContext>(context.p);
    });
}

bool EdsDetector::IsConnected()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::IsConnected", [this] {
        auto detector = Edd::Newer(m_server.Get());
        if (!detector)
            throw KelvoNotSupportedException("Not Supported");
        VARIANT_BOOL connected = VARIANT_FALSE;
        CallComMethod(detector.p, &Edd::Version2::GetIsConnected, &connected);
        return connected != 0;
    });
}

bool EdsDetector::IsShutterControlSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::IsShutterControlSupported", [this] {
        return Edd::FindCompanion(m_server.Get(), m_shutter, &Edd::Version2::GetShutter,
                                  [](IUnknown* object) { return std::make_shared<EdsShutter>(object); });
    });
}

std::shared_ptr<IEdsShutter> EdsDetector::GetShutterControl()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetShutterControl", [this]() -> std::shared_ptr<IEdsShutter> {
        if (!static_cast<IEdsDetector*>(this)->IsShutterControlSupported())
            throw KelvoNotSupportedException("Not Supported");
        return m_shutter.Shared();
    });
}

bool EdsDetector::IsTemperatureControlSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::IsTemperatureControlSupported", [this] {
        return Edd::FindCompanion(m_server.Get(), m_temperatureControl, &Edd::Version2::GetTemperatureControl,
                                  [](IUnknown* object) { return std::make_shared<EdsTemperatureControl>(object); });
    });
}

std::shared_ptr<IEdsTemperatureControl> EdsDetector::GetTemperatureControl()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetTemperatureControl", [this]() -> std::shared_ptr<IEdsTemperatureControl> {
        if (!static_cast<IEdsDetector*>(this)->IsTemperatureControlSupported())
            throw KelvoNotSupportedException("Not Supported");
        return m_temperatureControl.Shared();
    });
}

bool EdsDetector::IsDetectorSegmentSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::IsDetectorSegmentSupported", [this] {
        return Edd::FindCompanion(m_server.Get(), m_segments, &Edd::Version2::GetSegments,
                                  [](IUnknown* object) { return std::make_shared<EdsDetectorSegmentCollection>(object); });
    });
}

IEdsDetectorSegmentCollection& EdsDetector::GetSegments()
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetector::GetSegments", [this]() -> IEdsDetectorSegmentCollection* {
        if (!static_cast<IEdsDetector*>(this)->IsDetectorSegmentSupported())
            throw KelvoNotSupportedException("Not Supported");
        return &m_segments.Value();
    });
}

} // namespace Qyr::Tem::Kelvo::Base
