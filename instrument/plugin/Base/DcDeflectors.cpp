// The image and gun DC deflectors and their alignments.
#include "Base/DcDeflectors.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <RaskGunLib/RaskGunService.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>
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

template <typename I>
Vector2<double> ReadVectorProperty(I* server, HRESULT (I::*getter)(IUnknown**))
{
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(server, getter, &vector);
    return ReadServerPoint(vector);
}

// Reads the property's present vector object, writes x then y into it, records, assigns it back.
template <typename I>
void WriteVectorProperty(I* server, HRESULT (I::*getter)(IUnknown**), HRESULT (I::*setter)(IUnknown*), const Vector2<double>& value,
                         const std::shared_ptr<LatencyLib::ITimeManager>& latency, const char* component, const char* operation)
{
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(server, getter, &vector);
    WriteServerPoint(vector, value);
    RecordOperation(latency, component, operation);
    CallComMethod(server, setter, vector.p);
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
            return DcDeflectorDetail::ReadVectorProperty(server.p, &Current::Get##ServerName);                                                     \
        });                                                                                                                     \
    }                                                                                                                           \
    void Class::Set##Name(const Vector2<double>& value)                                                                         \
    {                                                                                                                           \
        RunFacade(L"Qyr::Tem::Kelvo::Base::" #Class "::Set" #Name, [&] {                                                        \
            auto server = DcDeflectorDetail::LookUpRevision<Current, Earlier>(m_server.Get(), gate);                                               \
            if (const char* parameter = logName)                                                                                \
                LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::" #Class "::Set" #Name), parameter, value);                      \
            DcDeflectorDetail::WriteVectorProperty(server.p, &Current::Get##ServerName, &Current::Set##ServerName, value, m_latencyManager, component, \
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
// ---- beam deflector and the deflector collection -----------------------------------------------

BeamDcDeflectorAlignments::BeamDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::BeamDcDeflectorAlignments::BeamDcDeflectorAlignments",
                                          std::move(latencyManager)))
{
}

#define QYR_BEAM_ALIGNMENT(Name, parameter)                                                                                 \
    QYR_DEFLECTOR_VECTOR(BeamDcDeflectorAlignments, OpticsLib::IBeamDeflectorAlignments, OpticsLib::IBeamDeflectorAlignments, Name, \
                         Name, parameter, "BeamDcDeflectorAlignments", "Set" #Name, false)
QYR_BEAM_ALIGNMENT(Tilt, "tilt")
QYR_BEAM_ALIGNMENT(Shift, "shift")
QYR_BEAM_ALIGNMENT(TiltPivotPoint, "pivotPoint")
QYR_BEAM_ALIGNMENT(ShiftPivotPoint, "pivotPoint")
QYR_BEAM_ALIGNMENT(LowerCorrection, "correction")
QYR_BEAM_ALIGNMENT(PerpendicularCorrection, "correction")
QYR_BEAM_ALIGNMENT(DarkFieldBeamTiltCalibration, "calibration")
#undef QYR_BEAM_ALIGNMENT

BeamDcDeflector::BeamDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::BeamDcDeflector", std::move(latencyManager)))
{
}

std::shared_ptr<IBeamDcDeflectorAlignments> BeamDcDeflector::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamDcDeflector::GetAlignments", [this]() -> std::shared_ptr<IBeamDcDeflectorAlignments> {
        auto server = RequireAs<OpticsLib::IBeamDeflector>(m_server.Get());
        MtaComPtr<IUnknown> alignments = GetObject(server.p, &OpticsLib::IBeamDeflector::GetAlignments);
        return std::make_shared<BeamDcDeflectorAlignments>(alignments.Get(), m_latencyManager);
    });
}

DeflectorCollection::DeflectorCollection(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument) {}

IBeamDcDeflector& DeflectorCollection::GetBeamDcDeflector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::DeflectorCollection::GetBeamDcDeflector", [this]() -> IBeamDcDeflector& {
        return m_beamDcDeflector.Get([this] {
            auto collection = RequireAs<OpticsLib::IDeflectorCollection>(m_server.Get());
            ATL::CComPtr<IUnknown> deflector;
            CallComMethod(collection.p, &OpticsLib::IDeflectorCollection::GetDeflector, LONG{0}, &deflector);
            if (!deflector)
                throw KelvoNotSupportedException("Not Supported");
            return std::make_shared<BeamDcDeflector>(deflector.p);
        });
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
