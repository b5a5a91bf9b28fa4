// An X-ray detector context.
#include "Base/EdsDetectorContext.h"

#include "Base/Detector.h"
#include "Base/EdsDetectorSegmentContextCollection.h"
#include "Core/FacadeLog.h"

#include <RaskAcquisitionEdxLib/IEdsDetectorContext2.h>
#include <RaskAcquisitionEdxLib/IEdsDetectorContext3.h>
#include <flumen/Flumen.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsDetectorContextDetail {

namespace EdxLib = Rask4::Com::RaskAcquisitionEdxLib;
using Context1 = EdxLib::IEdsDetectorContext;
using Context2 = EdxLib::IEdsDetectorContext2;
using Context3 = EdxLib::IEdsDetectorContext3;

// Version 3, else 2, else 1, as the first version's interface (the later ones extend it); none is
// "Not Supported".
ATL::CComPtr<Context1> AnyVersion(IUnknown* held)
{
    // The result is the pointer obtained for the newest version offered, seen through its Context1
    // base, so the helpers below need a single member-pointer type whatever the server's version.
    if (auto v3 = QueryAs<Context3>(held))
        return ATL::CComPtr<Context1>(v3.p);
    if (auto v2 = QueryAs<Context2>(held))
        return ATL::CComPtr<Context1>(v2.p);
    return RequireAs<Context1>(held);
}

// One body for the plain property reads: the getter is passed as a member pointer of Context1 and
// fills a local that is returned. The interface is looked up again on each read and no value is
// kept.
template <typename T>
T ReadContextValue(IUnknown* held, HRESULT (Context1::*getter)(T*))
{
    auto context = AnyVersion(held);
    // Value-initialised, so the out parameter is 0 before the server writes to it.
    T value{};
    CallComMethod(context.p, getter, &value);
    return value;
}

// A setter's body: its argument logged before any interface is asked for, then the server call.
template <typename T>
void WriteContextValue(IUnknown* held, const char* body, const char* parameter, HRESULT (Context1::*setter)(T), T value)
{
    LogTypedParam(BodyName(body), parameter, value);
    auto context = AnyVersion(held);
    CallComMethod(context.p, setter, value);
}

} // namespace EdsDetectorContextDetail

namespace Edc = EdsDetectorContextDetail;

// Takes the server reference and asks for no interface, so an object that offers no context
// version is accepted here and first answers "Not Supported" when a property is used. The
// reference is taken in the initialiser list, outside the try block.
EdsDetectorContext::EdsDetectorContext(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::EdsDetectorContext";
    try {
        ScopedLog log(name);
    } catch (...) {
        HandleException(name, true);
    }
}

// The segment contexts, then the detector, then the server context.
EdsDetectorContext::~EdsDetectorContext()
{
    // The resets spell the order out instead of leaving it to the order in which the members are
    // declared. m_server goes last, when the members are destroyed after this body, so the server
    // context outlives what was made from it.
    m_segmentContexts.Reset();
    m_detector.Reset();
}

// The cache owns the detector and the caller gets a plain reference, which must not be used after
// this context is destroyed.
IDetector& EdsDetectorContext::GetDetector()
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetDetector", [this] {
        // One detector however many first calls race.
        return &m_detector.Get([this]() -> std::shared_ptr<IDetector> {
            auto context = Edc::AnyVersion(m_server.Get());
            ATL::CComPtr<IUnknown> detector;
            CallComMethod(context.p, &Edc::Context1::GetDetector, &detector);
            return std::make_shared<Detector>(detector.p);
        });
    });
}

// Unlike the detector, the output is not cached: every call asks the server for it again.
ATL::CComPtr<Flumen::IPipelineSource> EdsDetectorContext::GetOutput()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetOutput", [this] {
        auto context = Edc::AnyVersion(m_server.Get());
        ATL::CComPtr<IUnknown> output;
        CallComMethod(context.p, &Edc::Context1::GetOutput, &output);
        // An output object without the pipeline interface gives a null pointer here, where
        // RequireAs would raise "Not Supported", so callers have to test the result.
        return QueryAs<Flumen::IPipelineSource>(output.p);
    });
}

std::int32_t EdsDetectorContext::GetBinCount()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetBinCount", [this] {
        // LONG and std::int32_t are both 32 bits wide on Windows, so the cast loses nothing.
        return static_cast<std::int32_t>(Edc::ReadContextValue<LONG>(m_server.Get(), &Edc::Context1::GetBinCount));
    });
}

// The value is logged and then sent as given; no range is applied on this side.
void EdsDetectorContext::SetBinCount(std::int32_t binCount)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::SetBinCount", [this, binCount] {
        // The template argument is named and the value cast because the setter takes LONG: left to
        // deduction, the setter would give long and an uncast std::int32_t would give int, and the
        // two have to agree.
        Edc::WriteContextValue<LONG>(m_server.Get(), "Qyr::Tem::Kelvo::Base::EdsDetectorContext::SetBinCount", "binCount",
                                     &Edc::Context1::SetBinCount, static_cast<LONG>(binCount));
    });
}

double EdsDetectorContext::GetDispersion()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetDispersion",
                     [this] { return Edc::ReadContextValue<double>(m_server.Get(), &Edc::Context1::GetDispersion); });
}

// T is deduced as double from both the setter and the value, so no cast is needed here, nor in
// SetShapingTime.
void EdsDetectorContext::SetDispersion(double dispersion)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::SetDispersion", [this, dispersion] {
        Edc::WriteContextValue(m_server.Get(), "Qyr::Tem::Kelvo::Base::EdsDetectorContext::SetDispersion", "dispersion",
                               &Edc::Context1::SetDispersion, dispersion);
    });
}

double EdsDetectorContext::GetShapingTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetShapingTime",
                     [this] { return Edc::ReadContextValue<double>(m_server.Get(), &Edc::Context1::GetShapingTime); });
}

void EdsDetectorContext::SetShapingTime(double shapingTime)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::SetShapingTime", [this, shapingTime] {
        Edc::WriteContextValue(m_server.Get(), "Qyr::Tem::Kelvo::Base::EdsDetectorContext::SetShapingTime", "shapingTime",
                               &Edc::Context1::SetShapingTime, shapingTime);
    });
}

// The offset can only be read through this class; there is no setter to go with it.
double EdsDetectorContext::GetOffset()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetOffset",
                     [this] { return Edc::ReadContextValue<double>(m_server.Get(), &Edc::Context1::GetOffset); });
}

// Support is worked out from the interfaces the server object offers on each call, with no stored
// flag. An object with version 1 alone gives false. The versions tested have to stay the same as
// those GetSegmentContexts can read from.
bool EdsDetectorContext::IsSegmentContextSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::IsSegmentContextSupported", [this] {
        return QueryAs<Edc::Context3>(m_server.Get()) != nullptr || QueryAs<Edc::Context2>(m_server.Get()) != nullptr;
    });
}

IEdsDetectorSegmentContextCollection& EdsDetectorContext::GetSegmentContexts()
{
    return *RunFacade(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetSegmentContexts", [this]() -> IEdsDetectorSegmentContextCollection* {
        // Tested ahead of the cache, so an unsupported context throws before the factory is
        // entered.
        if (!static_cast<IEdsDetectorContext*>(this)->IsSegmentContextSupported())
            throw KelvoNotSupportedException("Not Supported");
        // One collection however many first calls race; a failed first read leaves it empty.
        return &m_segmentContexts.Get([this]() -> std::shared_ptr<EdsDetectorSegmentContextCollection> {
            ATL::CComPtr<IUnknown> contexts;
            // The two versions name their getters differently, so each needs its own call and
            // AnyVersion cannot be used. The last branch is reached only if the server object
            // answers these queries differently from the check above.
            if (auto v3 = QueryAs<Edc::Context3>(m_server.Get()))
                CallComMethod(v3.p, &Edc::Context3::GetSegmentContextCollection, &contexts);
            else if (auto v2 = QueryAs<Edc::Context2>(m_server.Get()))
                CallComMethod(v2.p, &Edc::Context2::GetSegmentContexts, &contexts);
            else
                throw KelvoNotSupportedException("Detector Segment Context Not Supported");
            // The collection reads its items while it is being constructed, so the set of segments
            // is fixed by the first successful call, while each item still asks the server whether
            // it is enabled.
            return std::make_shared<EdsDetectorSegmentContextCollection>(contexts.p);
        });
    });
}

// Gives the same server object as GetEdsContext. The returned pointer holds its own reference, so
// it may outlive this context.
ATL::CComPtr<IUnknown> EdsDetectorContext::GetScanningContext()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetScanningContext",
                     [this] { return ATL::CComPtr<IUnknown>(m_server.Get()); });
}

// EdsDetectorContextCollection uses this accessor to get from a plug-in context to the server
// object that it adds or removes.
ATL::CComPtr<IUnknown> EdsDetectorContext::GetEdsContext()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsDetectorContext::GetEdsContext",
                     [this] { return ATL::CComPtr<IUnknown>(m_server.Get()); });
}

} // namespace Qyr::Tem::Kelvo::Base
