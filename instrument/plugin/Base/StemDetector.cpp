// A STEM detector of the server.
#include "Base/StemDetector.h"

#include "Base/DetectorOperations.h"
#include "Base/ServerValues.h"
#include "Base/StemDetectorContext.h"
#include "Base/StemDetectorGeometry.h"
#include "Base/TableConversions.h"
#include "Core/FacadeLog.h"

#include <RaskAcquisitionLib/RaskAcquisitionLib.h>
#include <RaskAcquisitionStemLib/IStemDetector.h>

namespace Qyr::Tem::Kelvo::Base {

namespace StemDetectorDetail {

using ServerStem = Rask4::Com::RaskAcquisitionStemLib::IStemDetector;
const DetectorOperations Operations(L"Qyr::Tem::Kelvo::Base::StemDetector", __uuidof(ServerStem));

// A range getter's body: the server's range object, read and released.
Imaging::range<double> ReadRange(IUnknown* held, HRESULT (ServerStem::*getter)(IUnknown**))
{
    auto stem = RequireAs<ServerStem>(held);
    ATL::CComPtr<IUnknown> range;
    CallComMethod(stem.p, getter, &range);
    return ToKelvoRange(range.p);
}

double ReadStemDouble(IUnknown* held, HRESULT (ServerStem::*getter)(double*))
{
    auto stem = RequireAs<ServerStem>(held);
    double value = 0;
    CallComMethod(stem.p, getter, &value);
    return value;
}

} // namespace StemDetectorDetail

namespace Sd = StemDetectorDetail;

StemDetector::StemDetector(IUnknown* server) : m_server(server)
{
    if (!QueryAs<Sd::ServerStem>(server))
        return;   // no STEM interface: no sink, no events
    auto sink = CreateComEventHandler<StemDetectorComEventHandler>();
    m_sinkReference = sink->GetUnknown();
    m_sink = sink;
    // Installed before the advise: no event is lost between the two. The generic boolean events
    // and the third STEM event keep no callback.
    m_sink->SetCallback<0>([this](double value) {
        LogTypedParam("Qyr::Tem::Kelvo::Base::StemDetector::{ctor}::<lambda_1>::operator ()", "gainChanged", value);
        m_gainChanged(value);
    });
    m_sink->SetCallback<1>([this](double value) {
        LogTypedParam("Qyr::Tem::Kelvo::Base::StemDetector::{ctor}::<lambda_2>::operator ()", "offsetChanged", value);
        m_offsetChanged(value);
    });
    // A value outside 0 to 4 fails the conversion: the sink logs it and the event is dropped.
    m_sink->SetCallback<5>([this](LONG value) {
        ::LogFuncParams("Qyr::Tem::Kelvo::Base::StemDetector::{ctor}::<lambda_3>::operator ()", "value", {std::to_string(value)});
        m_insertionStateChanged(Convert<Rask4::Com::RaskAcquisitionLib::enInsertionState, DetectorInsertionState>(
            static_cast<Rask4::Com::RaskAcquisitionLib::enInsertionState>(value)));
    });
    try {
        m_sink->Advise(server);
    } catch (...) {
        m_sink->ClearCallbacks();
        throw;
    }
}

StemDetector::~StemDetector()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::StemDetector::~StemDetector";
    if (m_sink)
        m_sink->ClearCallbacks();   // from here on no event reaches this detector
    try {
        ScopedLog log(name);
        if (m_sink)
            MultiThreadedApartment::GetInstance()->Invoke([this] {
                if (QueryAs<Sd::ServerStem>(m_server.Get()))
                    m_sink->Unadvise(m_server.Get());
            });
    } catch (...) {
        HandleException(name, false);
    }
}

std::wstring StemDetector::Name() { return Sd::Operations.Name(m_server.Get()); }
// Any non-zero server boolean is true.
bool StemDetector::IsRetractable() { return Sd::Operations.IsRetractable(m_server.Get(), false); }
DetectorInsertionState StemDetector::GetInsertionState() { return Sd::Operations.GetInsertionState(m_server.Get()); }
void StemDetector::Insert() { Sd::Operations.Insert(m_server.Get()); }
void StemDetector::BeginInsert() { Sd::Operations.BeginInsert(m_server.Get()); }
void StemDetector::WaitForInsert() { Sd::Operations.WaitForInsert(m_server.Get()); }
void StemDetector::Retract() { Sd::Operations.Retract(m_server.Get()); }
void StemDetector::BeginRetract() { Sd::Operations.BeginRetract(m_server.Get()); }
void StemDetector::WaitForRetract() { Sd::Operations.WaitForRetract(m_server.Get()); }
void StemDetector::WaitForSettling() { Sd::Operations.WaitForSettling(m_server.Get()); }
bool StemDetector::IsAvailable() { return Sd::Operations.IsAvailable(m_server.Get()); }
bool StemDetector::IsEnabled() { return Sd::Operations.IsEnabled(m_server.Get()); }
void StemDetector::Enable() { Sd::Operations.Enable(m_server.Get()); }
void StemDetector::Disable() { Sd::Operations.Disable(m_server.Get()); }

Subscription StemDetector::SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback)
{
    return Subscription(m_insertionStateChanged.connect(std::move(callback)));
}
Subscription StemDetector::SubscribeGainChanged(std::function<void(double)> callback)
{
    return Subscription(m_gainChanged.connect(std::move(callback)));
}
Subscription StemDetector::SubscribeOffsetChanged(std::function<void(double)> callback)
{
    return Subscription(m_offsetChanged.connect(std::move(callback)));
}

std::shared_ptr<IStemDetectorContext> StemDetector::CreateContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::CreateContext", [this]() -> std::shared_ptr<IStemDetectorContext> {
        auto stem = RequireAs<Sd::ServerStem>(m_server.Get());
        ATL::CComPtr<IUnknown> context;
        CallComMethod(stem.p, &Sd::ServerStem::CreateContext, &context);
        return std::make_shared<StemDetectorContext>(context.p);
    });
}

double StemDetector::GetGain()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::GetGain", [this] {
        return Sd::ReadStemDouble(m_server.Get(), &Sd::ServerStem::GetGain);
    });
}

void StemDetector::SetGain(double gain)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::SetGain", [this, gain] {
        LogTypedParam("Qyr::Tem::Kelvo::Base::StemDetector::SetGain", "gain", gain);
        auto stem = RequireAs<Sd::ServerStem>(m_server.Get());
        CallComMethod(stem.p, &Sd::ServerStem::SetGain, gain);
    });
}

Imaging::range<double> StemDetector::GetGainRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::GetGainRange",
                     [this] { return Sd::ReadRange(m_server.Get(), &Sd::ServerStem::GetGainRange); });
}

double StemDetector::GetOffset()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::GetOffset", [this] {
        return Sd::ReadStemDouble(m_server.Get(), &Sd::ServerStem::GetOffset);
    });
}

void StemDetector::SetOffset(double offset)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::SetOffset", [this, offset] {
        LogTypedParam("Qyr::Tem::Kelvo::Base::StemDetector::SetOffset", "offset", offset);
        auto stem = RequireAs<Sd::ServerStem>(m_server.Get());
        CallComMethod(stem.p, &Sd::ServerStem::SetOffset, offset);
    });
}

Imaging::range<double> StemDetector::GetOffsetRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::GetOffsetRange",
                     [this] { return Sd::ReadRange(m_server.Get(), &Sd::ServerStem::GetOffsetRange); });
}

Imaging::range<double> StemDetector::GetCollectionAngleRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::GetCollectionAngleRange",
                     [this] { return Sd::ReadRange(m_server.Get(), &Sd::ServerStem::GetCollectionAngleRange); });
}

std::shared_ptr<IStemDetectorGeometry> StemDetector::GetGeometry()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetector::GetGeometry", [this]() -> std::shared_ptr<IStemDetectorGeometry> {
        auto stem = RequireAs<Sd::ServerStem>(m_server.Get());
        ATL::CComPtr<IUnknown> geometry;
        CallComMethod(stem.p, &Sd::ServerStem::GetGeometry, &geometry);
        return std::make_shared<StemDetectorGeometry>(geometry.p);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
