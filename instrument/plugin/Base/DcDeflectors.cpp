// The image, gun and beam DC deflectors with their alignments, and the deflector collection.
#include "Base/DcDeflectors.h"
#include "Base/BeamAcDeflector.h"
#include "Base/CondenserDcDeflector.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <RaskGunLib/RaskGunService.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>
#include <RaskOpticsLib/RaskDeflectors.h>
#include <RaskOpticsLib/RaskStigmators.h>
#include <oleauto.h>

namespace Qyr::Tem::Kelvo::Base {

namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
namespace Gun = Qyr::Tem::Rask4::Com::RaskGunLib;
using Types::Vector2;

namespace DcDeflectorDetail {

// The current revision of a deflector interface, else the earlier one (the same members in the
// same places, so it is called through the current one's declaration), else the gate.
template <typename Current, typename Earlier>
ATL::CComPtr<Current> LookUpRevision(IUnknown* held, bool serverVersionGate = false)
{
    if (auto current = QueryAs<Current>(held))
        return current;
    if (auto earlier = QueryAs<Earlier>(held)) {
        ATL::CComPtr<Current> same;
        same.Attach(reinterpret_cast<Current*>(earlier.Detach()));
        return same;
    }
    if (serverVersionGate)
        throw KelvoNotSupportedByServerVersion("Not Supported in this version");
    throw KelvoNotSupportedException("Not Supported");
}

// The point object of every element of a spot list array, in index order. The array must be a
// one-dimensional array of plain interface pointers with lower bound 0 (else ATL's invalid
// argument); a null element or one that is no vector object is refused before anything is read
// or written.
std::vector<ATL::CComPtr<ServerPoint>> SpotPoints(SAFEARRAY* array)
{
    std::vector<ATL::CComPtr<ServerPoint>> points;
    if (!array)
        return points;
    VARTYPE vartype = VT_EMPTY;
    LONG lower = 0;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vartype)) || vartype != VT_UNKNOWN ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || lower != 0)
        throw ATL::CAtlException(E_INVALIDARG);
    for (LONG i = 0; i < static_cast<LONG>(array->rgsabound[0].cElements); ++i) {
        ATL::CComPtr<IUnknown> element;
        if (const HRESULT hr = SafeArrayGetElement(array, &i, &element); FAILED(hr))
            throw ATL::CAtlException(hr);
        auto point = QueryAs<ServerPoint>(element);
        if (!point)
            throw KelvoException("The server's spot list array holds " + std::string(element ? "an element that is not a vector object" : "a null element") +
                                 " at index " + std::to_string(i));
        points.push_back(point);
    }
    return points;
}

// A copy of the server's array holding the same element objects (one reference more each).
SAFEARRAY* CopyOf(SAFEARRAY* array)
{
    SAFEARRAY* copy = nullptr;
    if (const HRESULT hr = SafeArrayCopy(array, &copy); FAILED(hr))
        throw ATL::CAtlException(hr);
    return copy;
}

} // namespace DcDeflectorDetail


// One vector property of a deflector facade: Get/Set under the class's trace names, the server
// property ServerName of the revision pair, the parameter log `logName` (or none), the record.
#define QYR_DEFLECTOR_VECTOR(Class, Current, Earlier, Name, ServerName, logName, component, operation, gate)                     \
    Vector2<double> Class::Get##Name()                                                                                          \
    {                                                                                                                           \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::" #Class "::Get" #Name, [this] {                                              \
            auto server = DcDeflectorDetail::LookUpRevision<Current, Earlier>(m_server.Get(), gate);                                               \
            return ReadVectorProperty(server.p, &Current::Get##ServerName);                                                     \
        });                                                                                                                     \
    }                                                                                                                           \
    void Class::Set##Name(const Vector2<double>& value)                                                                         \
    {                                                                                                                           \
        RunFacade(L"Qyr::Tem::Kelvo::Base::" #Class "::Set" #Name, [&] {                                                        \
            auto server = DcDeflectorDetail::LookUpRevision<Current, Earlier>(m_server.Get(), gate);                                               \
            if (const char* parameter = logName)                                                                                \
                LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::" #Class "::Set" #Name), parameter, value);                      \
            WriteVectorProperty(server.p, &Current::Get##ServerName, &Current::Set##ServerName, value, m_latencyManager, component, \
                                operation);                                                                                     \
        });                                                                                                                     \
    }

// ---- image deflector --------------------------------------------------------------------------

ImageDcDeflector::ImageDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::ImageDcDeflector::ImageDcDeflector", std::move(latencyManager)))
{
}

std::shared_ptr<IImageDcDeflectorAlignments> ImageDcDeflector::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ImageDcDeflector::GetAlignments", [this]() -> std::shared_ptr<IImageDcDeflectorAlignments> {
        auto server = DcDeflectorDetail::LookUpRevision<OpticsLib::IImageDeflector, OpticsLib::IImageDeflectorEarlier>(m_server.Get());
        MtaComPtr<IUnknown> alignments = GetObject(server.p, &OpticsLib::IImageDeflector::GetAlignments);
        return std::make_shared<ImageDcDeflectorAlignments>(alignments.Get(), m_latencyManager);
    });
}

QYR_DEFLECTOR_VECTOR(ImageDcDeflector, OpticsLib::IImageDeflector, OpticsLib::IImageDeflectorEarlier, Tilt, Tilt, nullptr, "ImageDcDeflector", "SetTilt", false)
// The shift records "SetTilt", the key the settling times know for the image deflector.
QYR_DEFLECTOR_VECTOR(ImageDcDeflector, OpticsLib::IImageDeflector, OpticsLib::IImageDeflectorEarlier, Shift, Shift, nullptr, "ImageDcDeflector", "SetTilt", false)
QYR_DEFLECTOR_VECTOR(ImageDcDeflector, OpticsLib::IImageDeflector, OpticsLib::IImageDeflectorEarlier, RawShift, RawShift, nullptr, "ImageDcDeflector",
                     "SetRawShift", false)
// The raw tilt has one revision: the pair names it twice.
QYR_DEFLECTOR_VECTOR(ImageDcDeflector, OpticsLib::IImageDeflectorRawTilt, OpticsLib::IImageDeflectorRawTilt, RawTilt, RawTilt, nullptr,
                     "ImageDcDeflector", "SetRawTilt", false)

bool ImageDcDeflector::IsRawTiltSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ImageDcDeflector::IsRawTiltSupported",
                     [this] { return QueryAs<OpticsLib::IImageDeflectorRawTilt>(m_server.Get()) != nullptr; });
}

ImageDcDeflectorAlignments::ImageDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::ImageDcDeflectorAlignments::ImageDcDeflectorAlignments",
                                          std::move(latencyManager)))
{
}

#define QYR_IMAGE_ALIGNMENT(Name, gate)                                                                                   \
    QYR_DEFLECTOR_VECTOR(ImageDcDeflectorAlignments, OpticsLib::IImageDeflectorAlignments, OpticsLib::IImageDeflectorAlignmentsEarlier, Name, \
                         Name, nullptr, "ImageDcDeflectorAlignments", "Set" #Name, gate)
QYR_IMAGE_ALIGNMENT(Tilt, false)
QYR_IMAGE_ALIGNMENT(Shift, false)
QYR_IMAGE_ALIGNMENT(TiltPivotPoint, false)
QYR_IMAGE_ALIGNMENT(ShiftPivotPoint, false)
QYR_IMAGE_ALIGNMENT(LowerCorrection, false)
QYR_IMAGE_ALIGNMENT(MagnificationDependentShiftCorrection, true)
#undef QYR_IMAGE_ALIGNMENT

bool ImageDcDeflectorAlignments::IsMagnificationDependentShiftCorrectionSupported() { return true; }

// ---- gun deflector ----------------------------------------------------------------------------

GunDcDeflector::GunDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::GunDcDeflector::GunDcDeflector", std::move(latencyManager)))
{
}

IGunDcDeflectorAlignments& GunDcDeflector::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GunDcDeflector::GetAlignments", [this]() -> IGunDcDeflectorAlignments& {
        return m_alignments.Get([this] {
            auto server = DcDeflectorDetail::LookUpRevision<Gun::IGunDeflector, Gun::IGunDeflectorEarlier>(m_server.Get());
            MtaComPtr<IUnknown> alignments = GetObject(server.p, &Gun::IGunDeflector::GetAlignments);
            return std::make_shared<GunDcDeflectorAlignments>(alignments.Get(), m_latencyManager);
        });
    });
}

QYR_DEFLECTOR_VECTOR(GunDcDeflector, Gun::IGunDeflector, Gun::IGunDeflectorEarlier, RawShift, RawShift, "rawShift", "GunDcDeflector",
                     "SetRawShift", false)

GunDcDeflectorAlignments::GunDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::GunDcDeflectorAlignments::GunDcDeflectorAlignments",
                                          std::move(latencyManager)))
{
}

#define QYR_GUN_ALIGNMENT(Name, logName)                                                                                  \
    QYR_DEFLECTOR_VECTOR(GunDcDeflectorAlignments, Gun::IGunDeflectorAlignments, Gun::IGunDeflectorAlignmentsEarlier, Name, Name, \
                         logName, "GunDcDeflectorAlignments", "Set" #Name, false)
QYR_GUN_ALIGNMENT(Tilt, "tilt")
QYR_GUN_ALIGNMENT(Shift, "shift")
QYR_GUN_ALIGNMENT(TiltPivotPoint, nullptr)
QYR_GUN_ALIGNMENT(ShiftPivotPoint, nullptr)
QYR_GUN_ALIGNMENT(LowerCorrection, nullptr)
QYR_GUN_ALIGNMENT(SpotList, nullptr)
#undef QYR_GUN_ALIGNMENT
// ---- beam deflector and its alignments ------------------------------------------------------------

namespace BeamDeflectorDetail {
using BaseDeflector = OpticsLib::IBeamDeflector;
using Extended = OpticsLib::IBeamDeflectorExtended;
using RawTilt = OpticsLib::IBeamDeflectorRawTilt;
using Layered = OpticsLib::IBeamDeflectorAlignmentsLayered;
using AlignmentSet = OpticsLib::IBeamDeflectorAlignmentSet;
using ExtendedAlignments = OpticsLib::IBeamDeflectorAlignmentsExtended;
using BaseAlignments = OpticsLib::IBeamDeflectorAlignments;

template <typename I>
struct Members {
    HRESULT (I::*get)(IUnknown**) = nullptr;
    HRESULT (I::*set)(IUnknown*) = nullptr;
};

// When a setter writes its parameter log.
enum class Log { Always, LayeredOnly, Never };

// One alignment value: where each form keeps it (the layered path through the alignment set for
// the set values, on the layered interface itself for the two direct ones), the setter's log rule
// and parameter name, and its settling-time operation.
struct AlignmentRow {
    const wchar_t* getTrace;
    const wchar_t* setTrace;
    const char* setBody;
    Members<AlignmentSet> set;       // set lookup: null for the direct values
    Members<Layered> layered;        // direct lookup: null for the set values
    Members<ExtendedAlignments> extended;
    Members<BaseAlignments> base;
    Log log;
    const char* parameter;
    const char* operation;
};

#define QYR_TRACES(Name)                                                                                                 \
    L"Qyr::Tem::Kelvo::Base::BeamDcDeflectorAlignments::Get" #Name, L"Qyr::Tem::Kelvo::Base::BeamDcDeflectorAlignments::Set" #Name, \
        "Qyr::Tem::Kelvo::Base::BeamDcDeflectorAlignments::Set" #Name
#define QYR_SET_ROW(Name, log, parameter)                                                                                \
    AlignmentRow{QYR_TRACES(Name), {&AlignmentSet::Get##Name, &AlignmentSet::Set##Name}, {},                             \
                 {&ExtendedAlignments::Get##Name, &ExtendedAlignments::Set##Name}, {&BaseAlignments::Get##Name, &BaseAlignments::Set##Name}, \
                 log, parameter, "Set" #Name}
#define QYR_DIRECT_ROW(Name, log, parameter)                                                                             \
    AlignmentRow{QYR_TRACES(Name), {}, {&Layered::Get##Name, &Layered::Set##Name},                                       \
                 {&ExtendedAlignments::Get##Name, &ExtendedAlignments::Set##Name}, {&BaseAlignments::Get##Name, &BaseAlignments::Set##Name}, \
                 log, parameter, "Set" #Name}
const AlignmentRow Tilt = QYR_SET_ROW(Tilt, Log::Always, "tilt");
const AlignmentRow Shift = QYR_SET_ROW(Shift, Log::Always, "shift");
const AlignmentRow TiltPivotPoint = QYR_SET_ROW(TiltPivotPoint, Log::LayeredOnly, "pivotPoint");
const AlignmentRow ShiftPivotPoint = QYR_SET_ROW(ShiftPivotPoint, Log::LayeredOnly, "pivotPoint");
const AlignmentRow LowerCorrection = QYR_SET_ROW(LowerCorrection, Log::LayeredOnly, "correction");
const AlignmentRow PerpendicularCorrection = QYR_DIRECT_ROW(PerpendicularCorrection, Log::LayeredOnly, "correction");
const AlignmentRow DarkFieldBeamTiltCalibration = QYR_DIRECT_ROW(DarkFieldBeamTiltCalibration, Log::Never, nullptr);
#undef QYR_DIRECT_ROW
#undef QYR_SET_ROW
#undef QYR_TRACES

// `visit(interface, members, layered)` on the first form of the row's lookup that the object
// answers. A failing alignment-set accessor ends the lookup (no retry); an accessor that hands out
// no object, or one without the alignment-set interface, moves on to the extended form.
template <typename Visit>
auto Served(IUnknown* held, const AlignmentRow& row, Visit visit)
{
    if (auto layered = QueryAs<Layered>(held)) {
        if (!row.set.get)
            return visit(layered.p, row.layered, true);
        ATL::CComPtr<IUnknown> setObject;
        CallComMethod(layered.p, &Layered::GetAlignmentSet, &setObject);
        if (auto set = QueryAs<AlignmentSet>(setObject))
            return visit(set.p, row.set, true);
    }
    if (auto extended = QueryAs<ExtendedAlignments>(held))
        return visit(extended.p, row.extended, false);
    if (auto base = QueryAs<BaseAlignments>(held))
        return visit(base.p, row.base, false);
    throw KelvoNotSupportedException("Not Supported");
}

Vector2<double> Get(IUnknown* held, const AlignmentRow& row)
{
    return RunFacade(row.getTrace, [&] {
        return Served(held, row, [](auto* server, auto members, bool) { return ReadVectorProperty(server, members.get); });
    });
}

void Set(IUnknown* held, const AlignmentRow& row, const Vector2<double>& value, const std::shared_ptr<LatencyLib::ITimeManager>& latency)
{
    RunFacade(row.setTrace, [&] {
        Served(held, row, [&](auto* server, auto members, bool layered) {
            if (row.log == Log::Always || (row.log == Log::LayeredOnly && layered))
                LogTypedParam(BodyName(row.setBody), row.parameter, value);
            WriteVectorProperty(server, members.get, members.set, value, latency, "BeamDcDeflectorAlignments", row.operation);
        });
    });
}
} // namespace BeamDeflectorDetail

BeamDcDeflectorAlignments::BeamDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::BeamDcDeflectorAlignments::BeamDcDeflectorAlignments",
                                          std::move(latencyManager)))
{
}

#define QYR_BEAM_ALIGNMENT(Name)                                                                                         \
    Vector2<double> BeamDcDeflectorAlignments::Get##Name() { return BeamDeflectorDetail::Get(m_server.Get(), BeamDeflectorDetail::Name); } \
    void BeamDcDeflectorAlignments::Set##Name(const Vector2<double>& value)                                              \
    {                                                                                                                    \
        BeamDeflectorDetail::Set(m_server.Get(), BeamDeflectorDetail::Name, value, m_latencyManager);                    \
    }
QYR_BEAM_ALIGNMENT(Tilt)
QYR_BEAM_ALIGNMENT(Shift)
QYR_BEAM_ALIGNMENT(TiltPivotPoint)
QYR_BEAM_ALIGNMENT(ShiftPivotPoint)
QYR_BEAM_ALIGNMENT(LowerCorrection)
QYR_BEAM_ALIGNMENT(PerpendicularCorrection)
QYR_BEAM_ALIGNMENT(DarkFieldBeamTiltCalibration)
#undef QYR_BEAM_ALIGNMENT

BeamDcDeflector::BeamDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::BeamDcDeflector", std::move(latencyManager)))
{
}

std::shared_ptr<IBeamDcDeflectorAlignments> BeamDcDeflector::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::GetAlignments", [this]() -> std::shared_ptr<IBeamDcDeflectorAlignments> {
        using namespace BeamDeflectorDetail;
        MtaComPtr<IUnknown> alignments;
        if (auto rawTilt = QueryAs<RawTilt>(m_server.Get()))
            alignments = GetObject(rawTilt.p, &RawTilt::GetAlignments);
        else
            alignments = GetObject(DcDeflectorDetail::LookUpRevision<Extended, BeamDeflectorDetail::BaseDeflector>(m_server.Get()).p, &Extended::GetAlignments);
        return std::make_shared<BeamDcDeflectorAlignments>(alignments.Get(), m_latencyManager);
    });
}

namespace BeamDeflectorDetail {
// The setter's log: "before" the lookup, "after" it, or none.
enum class LogAt { Before, After, None };

void SetVector(IUnknown* held, const wchar_t* trace, const char* body, LogAt at, const char* parameter, HRESULT (Extended::*get)(IUnknown**),
               HRESULT (Extended::*set)(IUnknown*), const Vector2<double>& value, const std::shared_ptr<LatencyLib::ITimeManager>& latency,
               const char* operation)
{
    RunFacade(trace, [&] {
        if (at == LogAt::Before)
            LogTypedParam(BodyName(body), parameter, value);
        auto server = DcDeflectorDetail::LookUpRevision<Extended, BaseDeflector>(held);
        if (at == LogAt::After)
            LogTypedParam(BodyName(body), parameter, value);
        WriteVectorProperty(server.p, get, set, value, latency, "BeamDcDeflector", operation);
    });
}
} // namespace BeamDeflectorDetail

#define QYR_BEAM_VECTOR(Name, at, parameter)                                                                                \
    Vector2<double> BeamDcDeflector::Get##Name()                                                                            \
    {                                                                                                                       \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::Get" #Name, [this] {                                     \
            using BeamDeflectorDetail::Extended;                                                                            \
            auto server = DcDeflectorDetail::LookUpRevision<Extended, BeamDeflectorDetail::BaseDeflector>(m_server.Get());           \
            return ReadVectorProperty(server.p, &Extended::Get##Name);                                                      \
        });                                                                                                                 \
    }                                                                                                                       \
    void BeamDcDeflector::Set##Name(const Vector2<double>& value)                                                           \
    {                                                                                                                       \
        BeamDeflectorDetail::SetVector(m_server.Get(), L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::Set" #Name,                \
                                       "Qyr::Tem::Kelvo::Base::BeamDcDeflector::Set" #Name, BeamDeflectorDetail::LogAt::at, parameter, \
                                       &BeamDeflectorDetail::Extended::Get##Name, &BeamDeflectorDetail::Extended::Set##Name, value, \
                                       m_latencyManager, "Set" #Name);                                                      \
    }
QYR_BEAM_VECTOR(Shift, After, "shift")
QYR_BEAM_VECTOR(RawShift, Before, "rawShift")
QYR_BEAM_VECTOR(DarkFieldBeamTilt, Before, "tilt")
#undef QYR_BEAM_VECTOR

Vector2<double> BeamDcDeflector::GetRawTilt()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::GetRawTilt", [this] {
        auto server = RequireAs<BeamDeflectorDetail::RawTilt>(m_server.Get());
        return ReadVectorProperty(server.p, &BeamDeflectorDetail::RawTilt::GetRawTilt);
    });
}

void BeamDcDeflector::SetRawTilt(const Vector2<double>& rawTilt)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::SetRawTilt", [&] {
        using BeamDeflectorDetail::RawTilt;
        auto server = RequireAs<RawTilt>(m_server.Get());
        WriteVectorProperty(server.p, &RawTilt::GetRawTilt, &RawTilt::SetRawTilt, rawTilt, m_latencyManager, "BeamDcDeflector", "SetRawTilt");
    });
}

bool BeamDcDeflector::IsRawTiltSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::IsRawTiltSupported",
                     [this] { return QueryAs<BeamDeflectorDetail::RawTilt>(m_server.Get()) != nullptr; });
}

// ---- the deflector collection ------------------------------------------------------------------

namespace DeflectorCollectionDetail {
// The deflector of `kind`: through the current collection interface (the object as handed out),
// else the legacy one (the general object asked for `KindInterface`, the query's HRESULT checked).
// No object: "Not Supported", and nothing is kept.
template <typename Facade, typename KindInterface>
std::shared_ptr<Facade> Make(IUnknown* held, std::int32_t kind)
{
    ATL::CComPtr<IUnknown> deflector;
    if (auto current = QueryAs<OpticsLib::IDeflectorCollection>(held)) {
        CallComMethod(current.p, &OpticsLib::IDeflectorCollection::GetDeflector, kind, &deflector);
    } else {
        auto legacy = RequireAs<OpticsLib::IDeflectorCollectionLegacy>(held);
        ATL::CComPtr<IUnknown> general;
        CallComMethod(legacy.p, &OpticsLib::IDeflectorCollectionLegacy::GetDeflector, kind, &general);
        if (general) {
            ATL::CComPtr<KindInterface> typed;
            CheckedQueryInterface(general.p, typed);
            deflector = typed.p;
        }
    }
    if (!deflector)
        throw KelvoNotSupportedException("Not Supported");
    return std::make_shared<Facade>(deflector.p);
}
} // namespace DeflectorCollectionDetail

DeflectorCollection::DeflectorCollection(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument) {}

DeflectorCollection::~DeflectorCollection() = default;

IBeamAcDeflector& DeflectorCollection::GetBeamAcDeflector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DeflectorCollection::GetBeamAcDeflector", [this]() -> IBeamAcDeflector& {
        return m_beamAcDeflector.Get(
            [this] { return DeflectorCollectionDetail::Make<BeamAcDeflector, OpticsLib::IBeamAcDeflector>(m_server.Get(), 4); });
    });
}

IBeamDcDeflector& DeflectorCollection::GetBeamDcDeflector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DeflectorCollection::GetBeamDcDeflector", [this]() -> IBeamDcDeflector& {
        return m_beamDcDeflector.Get(
            [this] { return DeflectorCollectionDetail::Make<BeamDcDeflector, OpticsLib::IBeamDeflector>(m_server.Get(), 0); });
    });
}

ICondenserDcDeflector& DeflectorCollection::GetCondenserDcDeflector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DeflectorCollection::GetCondenserDcDeflector", [this]() -> ICondenserDcDeflector& {
        return m_condenserDcDeflector.Get(
            [this] { return DeflectorCollectionDetail::Make<CondenserDcDeflector, OpticsLib::ICondenserDeflector>(m_server.Get(), 3); });
    });
}

IGunDcDeflector& DeflectorCollection::GetGunDcDeflector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DeflectorCollection::GetGunDcDeflector", [this]() -> IGunDcDeflector& {
        return m_gunDcDeflector.Get([this] { return DeflectorCollectionDetail::Make<GunDcDeflector, Gun::IGunDeflector>(m_server.Get(), 1); });
    });
}

IImageDcDeflector& DeflectorCollection::GetImageDcDeflector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DeflectorCollection::GetImageDcDeflector", [this]() -> IImageDcDeflector& {
        return m_imageDcDeflector.Get(
            [this] { return DeflectorCollectionDetail::Make<ImageDcDeflector, OpticsLib::IImageDeflector>(m_server.Get(), 2); });
    });
}

bool DeflectorCollection::IsCondenserDcDeflectorAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DeflectorCollection::IsCondenserDcDeflectorAvailable", [this] {
        return m_instrument->GetConfiguration().GetCondenserLensSystem() == CondenserLensSystem::ThreeCondenserLenses;
    });
}

#undef QYR_DEFLECTOR_VECTOR

std::vector<Vector2<double>> GunDcDeflectorAlignments::GetSpotListArray()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GunDcDeflectorAlignments::GetSpotListArray", [this] {
        auto server = DcDeflectorDetail::LookUpRevision<Gun::IGunDeflectorAlignments, Gun::IGunDeflectorAlignmentsEarlier>(m_server.Get());
        SafeArrayHolder array;
        CallComMethod(server.p, &Gun::IGunDeflectorAlignments::GetSpotListArray, array.Out());
        std::vector<Vector2<double>> values;
        if (!array.Get())
            return values;
        SafeArrayHolder copy(DcDeflectorDetail::CopyOf(array.Get()));
        for (const auto& point : DcDeflectorDetail::SpotPoints(copy.Get()))
            values.push_back(ReadServerPoint(point));
        return values;
    });
}

void GunDcDeflectorAlignments::SetSpotListArray(const std::vector<Vector2<double>>& values)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::GunDcDeflectorAlignments::SetSpotListArray", [&] {
        auto server = DcDeflectorDetail::LookUpRevision<Gun::IGunDeflectorAlignments, Gun::IGunDeflectorAlignmentsEarlier>(m_server.Get());
        SafeArrayHolder array;
        CallComMethod(server.p, &Gun::IGunDeflectorAlignments::GetSpotListArray, array.Out());
        if (!array.Get())
            throw KelvoException("The server handed out no spot list array");
        SafeArrayHolder copy(DcDeflectorDetail::CopyOf(array.Get()));
        const auto points = DcDeflectorDetail::SpotPoints(copy.Get());   // every element checked before any is written
        if (values.size() > points.size())
            throw KelvoException("SetSpotListArray: " + std::to_string(values.size()) + " entries for a spot list array of " +
                                 std::to_string(points.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            WriteServerPoint(points[i], values[i]);
        CallComMethod(server.p, &Gun::IGunDeflectorAlignments::SetSpotListArray, copy.Get());
        RecordOperation(m_latencyManager, "GunDcDeflectorAlignments", "SetSpotListArray");
    });
}

} // namespace Qyr::Tem::Kelvo::Base
