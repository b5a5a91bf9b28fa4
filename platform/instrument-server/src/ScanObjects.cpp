// The simulated microscope's scan engine: availability, dwell-time range, raster sizes, the idle
// pattern with its event, the scan-range matrix; the scan-position value class; the detector
// context collection of a scan task.
#include "InstrumentServer/Scan.h"
#include "BeamModel.h"
#include "RangeObject.h"
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskAcquisitionLib/RaskAcquisitionLib.h"
#include "RaskAcquisitionScanLib/IScanEvents.h"
#include "RaskAcquisitionScanLib/IScan.h"
#include "RaskAcquisitionScanLib/IScanPosition.h"
#include "RaskAcquisitionScanLib/IScanTask.h"
#include "RaskAcquisitionScanLib/IScanTaskEvents.h"
#include "RaskAcquisitionScanLib/IScanningDetectorContext.h"
#include "RaskAcquisitionScanLib/IScanningDetectorContextCollection.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h"

#include "InstrumentServer/Cameras.h"

#include <MetadataLib/ComTypes.h>
#include <MetadataLib/MetadataLib.h>
#include <QyrClock/Clock.h>
#include <Velloran/Velloran.h>
#include <comstandin.h>
#include <pixelbank/Pixelbank.h>
#include <specimen/SyntheticSpecimen.h>
#include <strainexin/Strainexin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <thread>
#include <vector>

namespace Qyr::InstrumentServer {

namespace ScanObjectsDetail {

using namespace Detail;
namespace AcqLib = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;
namespace ScanLib = Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib;
namespace FilterLib = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib;

// The engine's state beside its settings, under the server mutex.
struct ScanModel {
    // What the client wrote last (null at first). Guarded by IdlePatternMutex(), not the server's
    // mutex; shared so that no COM reference is taken or dropped under either lock (a server
    // object's AddRef and Release record the call under the server's lock).
    std::shared_ptr<ATL::CComPtr<IUnknown>> idlePattern;
    // Test controls.
    std::int32_t reportedContextCount = 0;
    // A separate flag, because the collection can be told to report any count, 0 and negative ones
    // included, so no value of the count itself could mean "not set".
    bool reportContextCount = false;   // collections report that count
    bool refuseEndPosition = false;
    // Used only by GetState and GetScanState, which take a value of 0 or more in place of the true
    // one. Start, Wait and the scanning thread go by the task's own state, so a reported state
    // never changes how a scan runs.
    std::int32_t reportedTaskState = -1;   // -1: the true state
    std::int32_t reportedScanState = -1;
    // Counted in frames finished, not as a frame index. The thread compares it with frame + 1
    // after delivery, so 3 lets frames 0, 1 and 2 out and then fails; 0 acts like 1, since the
    // test comes only after a frame.
    std::int32_t failAfterFrames = -1;     // -1: no failure
    HRESULT failureCode = E_FAIL;
    std::wstring failureDescription;
    // Tested with FAILED, so a success code such as S_OK means normal delivery.
    HRESULT deliveryFailure = S_OK;        // every frame's delivery fails with it
};
std::mutex& IdlePatternMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The model is allocated once and never destroyed, so code still running while the process exits
// finds it intact. The function takes no lock itself: a caller holds the server's mutex for every
// field except idlePattern, which has its own.
ScanModel& Model()
{
    static auto* model = new ScanModel;
    return *model;
}

// Sets the error text and gives the code back, so that a method can refuse in a single return
// statement.
HRESULT RefuseScan(HRESULT hr, const std::wstring& text)
{
    SetServerError(text, L"Scan");
    return hr;
}

// std::get throws std::bad_variant_access when the setting holds another type, so a setting must
// keep the type that ResetScanLocked gives it: std::int32_t for this function, double for
// RealValue.
std::int32_t IntValue(const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
double RealValue(const char* name) { return std::get<double>(Server::Instance().Get(name)); }

// The engine's one connection point, never released: the pattern events and what a test fires.
EventPoint<ScanLib::IScanEvents>& ScanEvents()
{
    static auto* point = [] {
        auto* created = new EventPoint<ScanLib::IScanEvents>;
        // This reference belongs to the function and is never given back, so the clients' own
        // Release calls cannot bring the count down to zero and delete a point that later events
        // still need.
        created->AddRef();
        return created;
    }();
    return *point;
}


// A new matrix object holding the six values of a setting, M11 to M23.
HRESULT MatrixFromSetting(const char* name, IUnknown** out)
{
    // A copy of the setting, so the matrix is built from one consistent set of values. The setting
    // must be a vector of at least six doubles: std::get throws on another type and at() on a
    // shorter vector.
    const auto values = std::get<std::vector<double>>(Server::Instance().Get(name));
    using Matrix = QyrComTypesLib::ITransformationMatrix2D;
    ATL::CComPtr<Matrix> matrix;
    const HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_TransformationMatrix2D, nullptr, CLSCTX_ALL, __uuidof(Matrix),
                                        reinterpret_cast<void**>(&matrix));
    if (FAILED(hr))
        return hr;
    // Row by row, with the offsets third in each row. With the values of ResetScanLocked, the
    // first row 2e-6, 0, -1e-6 takes the fraction 0 to -1 µm, 0.5 to the axis and 1 to +1 µm. The
    // matrix is a new object for each call, so a client that changes it does not change the
    // setting.
    matrix->put_A11(values.at(0));
    matrix->put_A12(values.at(1));
    matrix->put_A13(values.at(2));
    matrix->put_A21(values.at(3));
    matrix->put_A22(values.at(4));
    matrix->put_A23(values.at(5));
    *out = matrix.Detach();
    return S_OK;
}

// Holds no state of its own: settings come from the server, the idle pattern from the model, and
// the connection point is the engine's single one. A sink connected through one scan object
// therefore also hears of a pattern set through another.
class ScanObject final : public ServerObject<ScanLib::IScan, IConnectionPointContainer> {
public:
    using Scan = ScanLib::IScan;
    using Events = ScanLib::IScanEvents;
    ScanObject() : ServerObject("Scan") {}
    HRESULT GetAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Scan, 1);
        // The setting is an integer rather than a bool so that it can carry VARIANT_BOOL values as
        // they are: VARIANT_TRUE is -1, which is what a reset stores.
        return PutOut<VARIANT_BOOL>(out, static_cast<VARIANT_BOOL>(IntValue("Scan.Available")));
    }
    HRESULT GetDwellTimeRange(IUnknown** out) override
    {
        return Getter<Scan>(out, 2, [](IUnknown** o) {
            return HandOut<ServerRangeObject>(o, std::string("ScanDwellTimeRange"), RealValue("Scan.DwellTimeMinimum"), RealValue("Scan.DwellTimeMaximum"));
        });
    }
    HRESULT GetAlignedRasterSizes(IUnknown** out) override
    {
        return Getter<Scan>(out, 3, [](IUnknown** o) { return HandOutAlignedRasterSizes(o); });
    }
    // Any object (or null) is kept and announced; a non-null one must be a pattern.
    HRESULT SetIdlePattern(IUnknown* pattern) override
    {
        QYR_SERVER_ENTER(Scan, 4);
        ATL::CComPtr<Velloran::IPattern> typed;
        if (pattern && (FAILED(pattern->QueryInterface(__uuidof(Velloran::IPattern), reinterpret_cast<void**>(&typed))) || !typed))
            return RefuseScan(E_INVALIDARG, L"The idle pattern is not a scan pattern.");
        // Allocated, with its reference taken, before the lock. Both this and previous are
        // declared outside the locked block, so the old pattern's reference is dropped only when
        // the method returns, with the mutex already free.
        auto incoming = std::make_shared<ATL::CComPtr<IUnknown>>(pattern);
        std::shared_ptr<ATL::CComPtr<IUnknown>> previous;
        {
            std::lock_guard lock(IdlePatternMutex());
            previous = std::exchange(Model().idlePattern, std::move(incoming));
        }
        // Announced from the event thread, not within the client's call. The lambda holds typed by
        // value, and so a reference of its own, which keeps the pattern alive until the sinks have
        // been called even if the client lets go of it or sets another. Setting null announces
        // null.
        Server::Instance().Events().Post([typed] {
            ScanEvents().Fire([&typed](Events* sink) { sink->PatternChanged(typed.p); });
        });
        return S_OK;
    }
    HRESULT GetIdlePattern(IUnknown** out) override
    {
        return Getter<Scan>(out, 5, [](IUnknown** o) {
            std::shared_ptr<ATL::CComPtr<IUnknown>> held;
            {
                // Only the shared pointer is copied under the lock. The copy keeps the held
                // reference alive while AddRef runs outside, even if SetIdlePattern replaces the
                // pattern in between.
                std::lock_guard lock(IdlePatternMutex());
                held = Model().idlePattern;
            }
            *o = held ? held->p : nullptr;
            if (*o)
                (*o)->AddRef();
            return S_OK;
        });
    }
    HRESULT GetScanRange(IUnknown** out) override
    {
        return Getter<Scan>(out, 6, [](IUnknown** o) { return MatrixFromSetting("Scan.Range", o); });
    }
    HRESULT CreateTask(IUnknown** out) override
    {
        return Getter<Scan>(out, 7, [](IUnknown** o) { return HandOutScanTask(o); });
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Hands out the shared point of ScanEvents(), unlike a scan task, whose connection point
    // belongs to that task alone.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return FindEventPoint(Kind(), iid, ScanEvents(), out); }
};

// A point in a pattern's repetition; the task reads it when a scan starts.
class ScanPositionObject final : public ServerObject<ScanLib::IScanPosition> {
public:
    using Position = ScanLib::IScanPosition;
    // A plain store for three independent values, each read and written under the object's mutex.
    // A task copies the pattern repeat cycle when the position is given to SetEndPosition, so a
    // change made here afterwards reaches that task only when the position is set again.
    ScanPositionObject() : ServerObject("ScanPosition") {}
    HRESULT GetPatternRepeatCycle(ULONG* out) override
    {
        QYR_SERVER_ENTER(Position, 1);
        std::lock_guard lock(m_mutex);
        return PutOut(out, m_patternRepeatCycle);
    }
    HRESULT SetPatternRepeatCycle(ULONG count) override
    {
        QYR_SERVER_ENTER(Position, 2);
        std::lock_guard lock(m_mutex);
        m_patternRepeatCycle = count;
        return S_OK;
    }
    HRESULT GetSubPatternIndex(LONG* out) override
    {
        QYR_SERVER_ENTER(Position, 3);
        std::lock_guard lock(m_mutex);
        return PutOut(out, m_subPatternIndex);
    }
    HRESULT SetSubPatternIndex(LONG index) override
    {
        QYR_SERVER_ENTER(Position, 4);
        std::lock_guard lock(m_mutex);
        m_subPatternIndex = index;
        return S_OK;
    }
    HRESULT GetSubPatternRepeatCycle(ULONG* out) override
    {
        QYR_SERVER_ENTER(Position, 5);
        std::lock_guard lock(m_mutex);
        return PutOut(out, m_subPatternRepeatCycle);
    }
    HRESULT SetSubPatternRepeatCycle(ULONG count) override
    {
        QYR_SERVER_ENTER(Position, 6);
        std::lock_guard lock(m_mutex);
        m_subPatternRepeatCycle = count;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    ULONG m_patternRepeatCycle = 0;   // 0: no end (the scan runs until stopped)
    LONG m_subPatternIndex = 0;
    ULONG m_subPatternRepeatCycle = 0;
};

// The reference taken here keeps the new object alive across QueryInterface. Once it is given
// back, the caller's reference from QueryInterface is the one that remains; an interface the
// object does not have leaves the caller with the failure code and no object.
HRESULT CreateScanPosition(REFIID iid, void** ppv)
{
    auto* object = new ScanPositionObject;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

ComStandIn::ClassInfo ScanPositionClassInfo()
{
    ComStandIn::ClassInfo info;
    info.clsid = ScanLib::CLSID_ScanPosition;
    info.create = &CreateScanPosition;
    info.userTypeFull = L"ScanPosition";
    info.context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    return info;
}
// A namespace-scope constant, so the class is registered while the program's static objects are
// built, with no call needed from the server's start-up code.
const ComStandIn::ClassRegistration ScanPositionClass(ScanPositionClassInfo());


// A scan task's detector contexts. Add takes scanning contexts only; Remove drops that object.
class ContextCollectionObject final : public ServerObject<ScanLib::IScanningDetectorContextCollection> {
public:
    using Collection = ScanLib::IScanningDetectorContextCollection;
    ContextCollectionObject() : ServerObject("ScanningDetectorContexts") {}
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(Collection, 1);
        {
            // The test control comes first and affects only this number. IsStartable and Start
            // look at the real list through Contexts(), so a scan still runs with the contexts
            // that were added, whatever count is reported. The server's mutex is released before
            // the collection's own is taken.
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (Model().reportContextCount)
                return PutOut<LONG>(out, Model().reportedContextCount);
        }
        std::lock_guard lock(m_mutex);
        return PutOut<LONG>(out, static_cast<LONG>(m_contexts.size()));
    }
    HRESULT Clear() override
    {
        QYR_SERVER_ENTER(Collection, 2);
        std::lock_guard lock(m_mutex);
        m_contexts.clear();
        return S_OK;
    }
    HRESULT Add(IUnknown* context) override
    {
        QYR_SERVER_ENTER(Collection, 3);
        ATL::CComPtr<IUnknown> identity = Identify(context);
        if (!identity)
            return RefuseScan(E_INVALIDARG, L"The object is not a scanning detector context.");
        std::lock_guard lock(m_mutex);
        // Duplicates are not filtered: a context added twice stands in the list twice, is counted
        // twice and gets two pushes per frame. Each Remove takes out one entry.
        m_contexts.push_back(identity);
        return S_OK;
    }
    HRESULT Remove(IUnknown* context) override
    {
        QYR_SERVER_ENTER(Collection, 4);
        ATL::CComPtr<IUnknown> identity = Identify(context);
        std::lock_guard lock(m_mutex);
        // Compares identity pointers, so the first entry of the same COM object matches, whichever
        // of its interfaces the client passed. A null identity, from null or from an object that
        // is no scanning context, is refused by the check below with the same error.
        const auto found = std::find(m_contexts.begin(), m_contexts.end(), identity);
        if (!identity || found == m_contexts.end())
            return RefuseScan(E_INVALIDARG, L"The context is not in the collection.");
        m_contexts.erase(found);
        return S_OK;
    }
    // Returns a copy with its own references. The scanning thread works from such a copy, so Add,
    // Remove and Clear during a scan take effect at the next Start and cannot disturb the thread's
    // loop.
    std::vector<ATL::CComPtr<IUnknown>> Contexts()
    {
        std::lock_guard lock(m_mutex);
        return m_contexts;
    }

private:
    // Returns the object's IUnknown if it is a scanning detector context, otherwise null. COM
    // guarantees the same IUnknown pointer for every query on one object, while pointers to its
    // other interfaces may differ, so only this pointer can be stored by Add and found again by
    // Remove.
    static ATL::CComPtr<IUnknown> Identify(IUnknown* context)
    {
        ATL::CComPtr<ScanLib::IScanningDetectorContext> scanning;
        ATL::CComPtr<IUnknown> identity;
        if (context && SUCCEEDED(context->QueryInterface(__uuidof(ScanLib::IScanningDetectorContext), reinterpret_cast<void**>(&scanning))) &&
            scanning)
            context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        return identity;
    }

    std::mutex m_mutex;
    std::vector<ATL::CComPtr<IUnknown>> m_contexts;
};

using TaskEvents = ScanLib::IScanTaskEvents;

// What a scan reads of its pattern: the raster (a spot is one pixel), the scanned part of the
// field as fractions of it (left, top, right, bottom; an empty area is the whole field) and the
// dwell time.
struct PatternGeometry {
    LONG width = 1;
    LONG height = 1;
    std::array<double, 4> area{0, 0, 1, 1};
    double dwellTime = 0;
};

// A template because the two raster interfaces are read through the same three getters. Size and
// dwell time are required and their failure is returned; the scan area is optional.
template <typename Raster>
HRESULT ReadRaster(Raster* raster, PatternGeometry& geometry)
{
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    HRESULT hr = raster->get_Size(&size);
    if (FAILED(hr) || !size)
        return FAILED(hr) ? hr : E_POINTER;
    if (FAILED(hr = size->get_Width(&geometry.width)) || FAILED(hr = size->get_Height(&geometry.height)))
        return hr;
    ATL::CComPtr<QyrComTypesLib::IRectangleFloat> area;
    std::array<double, 4> fractions{};
    // The area is read into a separate array and taken over only when all four sides could be read
    // and right lies beyond left and bottom beyond top. For example, 0.25, 0.25, 0.75, 0.75 is the
    // middle quarter of the field, while four zeros leave the default, the whole field. A partly
    // read area never reaches the geometry.
    if (SUCCEEDED(raster->get_ScanArea(&area)) && area && SUCCEEDED(area->get_Left(&fractions[0])) &&
        SUCCEEDED(area->get_Top(&fractions[1])) && SUCCEEDED(area->get_Right(&fractions[2])) && SUCCEEDED(area->get_Bottom(&fractions[3])) &&
        fractions[2] > fractions[0] && fractions[3] > fractions[1])
        geometry.area = fractions;
    return raster->get_DwellTime(&geometry.dwellTime);
}

// Tries the interfaces in turn, and the first one the pattern supports decides. A spot sets only
// the dwell time and so keeps the defaults of one pixel and the whole field. A pattern of another
// kind gives E_NOINTERFACE, on which Start refuses the scan.
HRESULT ReadGeometry(IUnknown* pattern, PatternGeometry& geometry)
{
    if (ATL::CComQIPtr<Velloran::IRasterScan> raster{pattern})
        return ReadRaster(raster.p, geometry);
    if (ATL::CComQIPtr<Velloran::IEelsRaster> eels{pattern})
        return ReadRaster(eels.p, geometry);
    if (ATL::CComQIPtr<Velloran::IPatternSpot> spot{pattern})
        return spot->get_DwellTime(&geometry.dwellTime);
    return E_NOINTERFACE;
}

// A detector at gain 1 reaches its full scale at this many electrons in one pixel.
constexpr double FullScaleElectrons = 524288.0;   // 2^19

// What one frame of a scan needs beside the context: the beam and the field.
struct FrameConditions {
    double electronsPerPixel = 0;           // the beam's electrons at the specimen in one dwell
    std::array<double, 2> fieldOfView{};    // the full scan field (m)
    double frameTime = 0;                   // the pattern's loop time (s)
};

// A section's optional value written through the section's own optional object.
template <typename Section, typename Optional, typename T>
HRESULT PutOptional(Section* section, HRESULT (Section::*get)(Optional**), HRESULT (Section::*put)(Optional*), T value)
{
    // The value object comes from the section itself, is filled and is then put back. A getter
    // that succeeds but yields null is turned into E_POINTER, so callers can rely on the returned
    // code alone.
    ATL::CComPtr<Optional> optional;
    HRESULT hr = (section->*get)(&optional);
    if (FAILED(hr) || !optional)
        return FAILED(hr) ? hr : E_POINTER;
    if (FAILED(hr = optional->put_Value(value)))
        return hr;
    return (section->*put)(optional);
}

template <typename Value>
HRESULT NewValue(const CLSID& clsid, ATL::CComPtr<Value>& value)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(Value), reinterpret_cast<void**>(&value));
}

// The metadata a scanned frame carries: the scan (dwell time, raster size, scanned area, frame
// time), the result (detector name, pixel size in metres, bits per pixel) and the detector
// (kind, insertion, enabled, gain, offset, collection angles).
HRESULT ScanFrameMetadata(const StemContextView& view, const PatternGeometry& geometry, const FrameConditions& conditions, LONG width,
                          LONG height, LONG bits, MetadataLib::IMetadata** out)
{
    namespace Types = QyrComTypesLib;
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    HRESULT hr = CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                                  reinterpret_cast<void**>(&metadata));
    if (FAILED(hr))
        return hr;
    // The parts of the full field that the raster spans, as fractions. With a field 2 µm wide, an
    // area from 0.25 to 0.75 and 512 columns, the pixel width below becomes 2e-6 x 0.5 / 512,
    // about 3.9e-9 / 2 = 1.95e-9 m.
    const double areaWidth = geometry.area[2] - geometry.area[0];
    const double areaHeight = geometry.area[3] - geometry.area[1];
    ATL::CComBSTR name(static_cast<int>(view.detectorName.size()), view.detectorName.data());
    ATL::CComBSTR metres(L"m");

    ATL::CComPtr<MetadataLib::IScan> scan;
    if (FAILED(hr = metadata->get_Scan(&scan)) || !scan)
        return FAILED(hr) ? hr : E_POINTER;
    using S = MetadataLib::IScan;
    ATL::CComPtr<Types::ISize2DInt> scanSize;
    ATL::CComPtr<Types::IRectangleFloat> scanArea;
    // The calls are chained with ||, so the first failure skips the rest and its code is returned.
    // The scan size is the raster as pushed, at least 1 x 1, not the size as read from the
    // pattern.
    if (FAILED(hr = PutOptional(scan.p, &S::get_DwellTime, &S::put_DwellTime, geometry.dwellTime)) ||
        FAILED(hr = PutOptional(scan.p, &S::get_FrameTime, &S::put_FrameTime, conditions.frameTime)) ||
        FAILED(hr = NewValue(Types::CLSID_Size2DInt, scanSize)) || FAILED(hr = scanSize->put_Width(width)) ||
        FAILED(hr = scanSize->put_Height(height)) || FAILED(hr = scan->put_ScanSize(scanSize)) ||
        FAILED(hr = NewValue(Types::CLSID_RectangleFloat, scanArea)) || FAILED(hr = scanArea->put_Left(geometry.area[0])) ||
        FAILED(hr = scanArea->put_Top(geometry.area[1])) || FAILED(hr = scanArea->put_Right(geometry.area[2])) ||
        FAILED(hr = scanArea->put_Bottom(geometry.area[3])) ||
        FAILED(hr = PutOptional(scan.p, &S::get_ScanArea, &S::put_ScanArea, scanArea.p)))
        return hr;

    ATL::CComPtr<MetadataLib::IBinaryResult> result;
    if (FAILED(hr = metadata->get_BinaryResult(&result)) || !result)
        return FAILED(hr) ? hr : E_POINTER;
    using B = MetadataLib::IBinaryResult;
    ATL::CComPtr<Types::ISize2DFloat> pixelSize;
    if (FAILED(hr = NewValue(Types::CLSID_Size2DFloat, pixelSize)) ||
        FAILED(hr = pixelSize->put_Width(conditions.fieldOfView[0] * areaWidth / static_cast<double>(width))) ||
        FAILED(hr = pixelSize->put_Height(conditions.fieldOfView[1] * areaHeight / static_cast<double>(height))) ||
        FAILED(hr = PutOptional(result.p, &B::get_PixelSize, &B::put_PixelSize, pixelSize.p)) ||
        FAILED(hr = PutOptional(result.p, &B::get_PixelSizeXUnit, &B::put_PixelSizeXUnit, metres.m_str)) ||
        FAILED(hr = PutOptional(result.p, &B::get_PixelSizeYUnit, &B::put_PixelSizeYUnit, metres.m_str)) ||
        FAILED(hr = PutOptional(result.p, &B::get_Detector, &B::put_Detector, name.m_str)) ||
        FAILED(hr = PutOptional(result.p, &B::get_BitsPerPixel, &B::put_BitsPerPixel, bits)))
        return hr;

    ATL::CComPtr<MetadataLib::IDetectors> detectors;
    ATL::CComPtr<MetadataLib::IScanningDetector> detector;
    if (FAILED(hr = metadata->get_Detectors(&detectors)) || !detectors || FAILED(hr = detectors->AddScanningDetector(&detector)) || !detector)
        return FAILED(hr) ? hr : E_POINTER;
    using D = MetadataLib::IScanningDetector;
    ATL::CComBSTR type(L"ScanningDetector");
    ATL::CComBSTR signal(view.brightField ? L"BrightField" : L"DarkField");
    ATL::CComPtr<Types::IRangeFloat> angles;
    // For the three properties of IDetector the section type is named outright: detector points to
    // IScanningDetector, so the compiler would deduce one type from the pointer and another from
    // the member functions. Signal, gain, offset and angle range belong to IScanningDetector
    // itself and need no such help.
    if (FAILED(hr = detector->put_DetectorName(name)) ||
        FAILED(hr = PutOptional<MetadataLib::IDetector>(detector.p, &MetadataLib::IDetector::get_DetectorType,
                                                        &MetadataLib::IDetector::put_DetectorType, type.m_str)) ||
        FAILED(hr = PutOptional<MetadataLib::IDetector>(detector.p, &MetadataLib::IDetector::get_Inserted, &MetadataLib::IDetector::put_Inserted,
                                                        static_cast<VARIANT_BOOL>(view.inserted ? VARIANT_TRUE : VARIANT_FALSE))) ||
        FAILED(hr = PutOptional<MetadataLib::IDetector>(detector.p, &MetadataLib::IDetector::get_Enabled, &MetadataLib::IDetector::put_Enabled,
                                                        static_cast<VARIANT_BOOL>(view.enabled ? VARIANT_TRUE : VARIANT_FALSE))) ||
        FAILED(hr = PutOptional(detector.p, &D::get_Signal, &D::put_Signal, signal.m_str)) ||
        FAILED(hr = PutOptional(detector.p, &D::get_Gain, &D::put_Gain, view.gain)) ||
        FAILED(hr = PutOptional(detector.p, &D::get_Offset, &D::put_Offset, view.offset)) ||
        FAILED(hr = NewValue(Types::CLSID_RangeFloat, angles)) || FAILED(hr = angles->put_Begin(view.collectionAngleMinimum)) ||
        FAILED(hr = angles->put_End(view.collectionAngleMaximum)) ||
        FAILED(hr = PutOptional(detector.p, &D::get_CollectionAngleRange, &D::put_CollectionAngleRange, angles.p)))
        return hr;
    *out = metadata.Detach();
    return S_OK;
}

// One scanned frame of a STEM context. Each pixel's dwell brings current x dwell time / e electrons;
// an inserted detector collects a fraction of them, Poisson-distributed (shot noise): bright field
// the unscattered 1 - intensity of the specimen, dark field the scattered intensity; a segmented
// context's segments each a quarter of its field, tilted by the specimen's phase gradient, summed
// by the sign of their polarity. A detector that is not inserted collects none. The count is the
// dark level (offset x half the full scale; a segmented context adds a quarter of the full scale,
// so that a difference stays in range) plus gain x full scale / 2^19 per electron, clipped.
HRESULT PushScanFrame(const StemContextView& view, const PatternGeometry& geometry, const FrameConditions& conditions, std::int32_t frameNumber,
                      std::mt19937_64& generator)
{
    // A context without a usable frame sink is a failed delivery, which RunScan turns into the end
    // of the scan, not a context to pass over.
    ATL::CComQIPtr<Strainexin::IFrameSink> sink{view.frameSink};
    if (!sink)
        return E_FAIL;
    // Built on first use and then shared by every frame of every scan, so all detectors image the
    // same structure. Neither the frame number nor the time enters the sampling: successive frames
    // under the same conditions differ only by their shot noise.
    static const SimSpecimen::SyntheticSpecimen specimen(7);
    const LONG width = std::max<LONG>(geometry.width, 1);
    const LONG height = std::max<LONG>(geometry.height, 1);
    // Any depth other than 8 is written as 16 bits, and the image, the metadata and the clipping
    // below all follow this value, not the one in the view.
    const LONG bits = view.bitDepth == 8 ? 8 : 16;
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    HRESULT hr = PixelbankStandIn::CreatePackedImage(width, height, bits, 0, &raw);
    if (FAILED(hr))
        return hr;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (FAILED(hr = PixelbankStandIn::ReadLayout(raw, layout, &pixels)))
        return hr;
    const double full = bits == 8 ? 255.0 : 65535.0;
    const double electrons = view.inserted ? std::max(conditions.electronsPerPixel, 0.0) : 0.0;
    // At gain 1 a 16-bit pixel gains one count per about 8 electrons (65535 / 524288 = 0.125), an
    // 8-bit pixel one per about 2056. With offset 0.1 and no segments the 16-bit dark level is
    // 65535 x 0.05 = 3276.75, so 80000 collected electrons give about 9999.85 + 3276.75, stored as
    // 13277.
    const double countsPerElectron = view.gain * full / FullScaleElectrons;
    const double dark = full * (0.5 * view.offset + (view.segmented ? 0.25 : 0.0));
    // Draws the electrons collected from one pixel's dwell. The fraction is held between 0 and 1,
    // so a detector cannot collect more than the beam brings on average. std::poisson_distribution
    // needs a mean above zero, so an expectation of 0 returns 0 without a draw.
    auto collected = [&](double fraction) {
        const double expected = electrons * std::clamp(fraction, 0.0, 1.0);
        return expected > 0 ? static_cast<double>(std::poisson_distribution<long long>(expected)(generator)) : 0.0;
    };
    // The raster covers 256 specimen pixels whatever its size.
    const double step = 256.0 / static_cast<double>(std::max(width, height));
    // Both axes advance by the same step, which keeps the specimen's proportions. A 512 x 256
    // raster has a step of 0.5 and reaches 255.5 across and 127.5 down; a larger raster samples
    // the same stretch more finely. A spot reads the specimen at 0, 0 only.
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            double counted = 0;
            if (electrons > 0) {
                const auto sample = specimen.At(x * step, y * step);
                if (view.segmented) {
                    // Segment() is the dark-field annulus's segment; its tilt carries over to a
                    // bright-field disc.
                    const double annulus = 0.2 + sample.intensity;
                    // For dark field this equals the annulus, which the division below then
                    // cancels: each segment's share is a quarter of Segment(). For bright field
                    // only the relative tilt is taken from the annulus and applied to the
                    // unscattered part, whose intensity is capped at 1 so that it cannot turn
                    // negative.
                    const double field = view.brightField ? 1.0 - std::min(sample.intensity, 1.0) : annulus;
                    // Segments that are switched off or have polarity 0 are skipped and draw no
                    // noise. Of the polarity only the sign counts, not its size.
                    for (std::size_t i = 0; i < view.segments.size(); ++i)
                        if (view.segments[i].first && view.segments[i].second != 0) {
                            const double tilt = SimSpecimen::SyntheticSpecimen::Segment(sample, static_cast<int>(i)) / annulus;
                            // Take 100000 electrons, a field of 0.8 and two opposite segments with
                            // tilts 1.1 and 0.9: they collect 22000 and 18000 on average, so their
                            // difference is +4000, or 500 counts above the dark level in 16 bits
                            // at gain 1. Each segment draws its own noise, so subtracting two does
                            // not cancel it. The sum may be negative; the raised dark level makes
                            // room for that.
                            counted += (view.segments[i].second > 0 ? 1.0 : -1.0) * collected(0.25 * field * tilt);
                        }
                } else {
                    counted = collected(view.brightField ? 1.0 - sample.intensity : sample.intensity);
                }
            }
            // Clipped before the conversion below, because converting a floating-point value
            // outside the target type's range to an integer is undefined behaviour in C++.
            const double count = std::clamp(std::round(dark + countsPerElectron * counted), 0.0, full);
            BYTE* at = pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x;
            if (bits == 8) {
                *at = static_cast<BYTE>(count);
            } else {
                // Copied as bytes because the pixel address follows from the layout's offset and
                // strides and need not be aligned for a 16-bit store.
                const auto wide = static_cast<std::uint16_t>(count);
                std::memcpy(at, &wide, sizeof wide);
            }
        }
    ATL::CComPtr<Strainexin::IImageFrameSetup> frame;
    if (FAILED(hr = CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IImageFrameSetup),
                                     reinterpret_cast<void**>(&frame))))
        return hr;
    if (FAILED(hr = frame->SetImage(raw)))
        return hr;
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    ATL::CComQIPtr<Strainexin::IFrameMetadata> owner(frame);
    ATL::CComPtr<Strainexin::IMetadataHolder> holder;
    // Reached only with a complete image, and the frame is pushed only after its metadata is
    // attached, so a sink never gets a frame without it. When a call succeeded but an object is
    // still null, E_NOINTERFACE stands in for the success code.
    if (FAILED(hr = ScanFrameMetadata(view, geometry, conditions, width, height, bits, &metadata)) || !owner ||
        FAILED(hr = owner->get_MetadataHolder(&holder)) || !holder || FAILED(hr = holder->SetMetadata(metadata)))
        return FAILED(hr) ? hr : E_NOINTERFACE;
    if (FAILED(hr = sink->put_Mode(0)) || FAILED(hr = frame->UpdateRegion(0, 0, width, height, frameNumber, -1, VARIANT_FALSE)))
        return hr;
    return sink->PushFrame(frame, 0);
}

// The state a scan task's object and its scanning thread share.
struct TaskCore : TaskThreadCore<TaskEvents> {
    std::int32_t scanState = 0;   // enScanState
    // Set by Synchronize and acted on between two frames, never within one. Together with
    // continueGiven it is cleared when the hold ends and again by Start.
    bool holdRequested = false;
    bool continueGiven = false;
    ATL::CComPtr<IUnknown> pattern;
    ATL::CComPtr<IUnknown> transformation;
    // Read by the thread after each frame under the mutex, unlike pattern and contexts, which are
    // fixed at Start. A new end position therefore also counts for a scan that is already running.
    ULONG endCycle = 0;   // frames to scan; 0: until stopped

    // The unused lock parameter makes the caller show that it holds the core's mutex, which guards
    // both states. An event goes out only for a state that really changes, the task state before
    // the scan state. Waiters are woken in either case, as Wait depends on this notification to
    // see the task become idle.
    void SetStates(std::unique_lock<std::mutex>&, std::int32_t newState, std::int32_t newScanState)
    {
        if (newState != state) {
            state = newState;
            Fire([newState](TaskEvents* sink) { sink->TaskStateChanged(static_cast<Tem::Rask4::Com::RaskAcquisitionCoreLib::enTaskState>(newState)); });
        }
        if (newScanState != scanState) {
            scanState = newScanState;
            Fire([newScanState](TaskEvents* sink) { sink->ScanStateChanged(newScanState); });
        }
        changed.notify_all();
    }
};

// The scanning thread: frame after frame, each taking the pattern's loop time on the server's
// clock, until the end cycle, Stop (after the frame) or Abort (at once).
void RunScan(std::shared_ptr<TaskCore> core, std::vector<ATL::CComPtr<IUnknown>> contexts, PatternGeometry geometry, double loopTime)
{
    // Every scan draws its own shot noise: two scans of one setting differ as two real ones do.
    static std::atomic<std::uint64_t> scans{0};
    // The counter belongs to the process and is not touched by a server reset. The seed depends
    // only on how many scans ran before, so a process that runs the same scans in the same order
    // draws the same noise again.
    std::mt19937_64 generator(0x5CA11ull + 0x9E3779B97F4A7C15ull * scans.fetch_add(1));
    std::int32_t failAfter = -1;
    HRESULT failureCode = S_OK;
    std::wstring failureDescription;
    HRESULT deliveryFailure = S_OK;
    {
        // The test controls are copied once, as the thread begins. To be sure of applying to a
        // scan they must be set before Start; a later change counts for the next scan.
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        failAfter = Model().failAfterFrames;
        failureCode = Model().failureCode;
        failureDescription = Model().failureDescription;
        deliveryFailure = Model().deliveryFailure;
    }
    bool failed = false;
    std::unique_lock lock(core->mutex);
    for (std::int32_t frame = 0;; ++frame) {
        if (core->abortRequested || core->stopRequested)
            break;
        // A hold takes effect at the frame boundary. The task state stays as it is, so sinks hear
        // only of the changed scan state. A Continue that comes after Synchronize but before this
        // point is not lost: continueGiven is already set and the wait returns at once.
        if (core->holdRequested) {
            core->SetStates(lock, core->state, ScanLib::ScanState_WaitingForContinue);
            // Stop and Abort must end this wait too, otherwise a held scan could not be finished
            // without a Continue. Either one leaves the loop before another frame is made.
            core->changed.wait(lock, [&] { return core->continueGiven || core->abortRequested || core->stopRequested; });
            core->holdRequested = false;
            core->continueGiven = false;
            if (core->abortRequested || core->stopRequested)
                break;
            core->SetStates(lock, core->state, ScanLib::ScanState_Scanning);
        }
        // Taken anew for each frame and after any hold, so time spent waiting for Continue does
        // not shorten the next frame.
        const auto end = Clock::SteadyNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(loopTime));
        // The condition names Abort alone. Stop wakes the wait, but the condition is still false
        // and the wait goes on to the frame's end; the frame is then delivered and the check at
        // the top of the loop ends the scan. Abort drops the frame in progress.
        Clock::WaitUntil(core->changed, lock, end, [&] { return core->abortRequested; });
        if (core->abortRequested)
            break;
        // The frame is made and pushed without the task's mutex, so Stop, Abort and the state
        // getters need not wait for it and the server's mutex can be taken below without nesting
        // the two. An Abort that arrives now is seen at the next pass.
        lock.unlock();
        FrameConditions conditions;
        // Worked out for every frame, as is the field of view below, so a change of beam or optics
        // shows from the next frame of a running scan. A negative dwell time counts as 0.
        conditions.electronsPerPixel = Beam::ElectronsIn(std::max(geometry.dwellTime, 0.0));
        conditions.frameTime = loopTime;
        {
            auto& server = Server::Instance();
            std::lock_guard serverLock(server.mutex);
            const auto found = server.settings.find("Optics.FullScanFieldOfView");
            const auto* field = found == server.settings.end() ? nullptr : std::get_if<std::vector<double>>(&found->second);
            // Without a usable setting the field stays at 0 x 0; the frame is still delivered,
            // with a pixel size of 0 in its metadata.
            if (field && field->size() >= 2)
                conditions.fieldOfView = {(*field)[0], (*field)[1]};
        }
        HRESULT delivered = S_OK;
        for (const auto& context : contexts) {
            StemContextView view;
            // A context that cannot be viewed as a STEM context is passed over without failing the
            // scan.
            if (!ViewStemContext(context, view))
                continue;
            const HRESULT hr = FAILED(deliveryFailure) ? deliveryFailure : PushScanFrame(view, geometry, conditions, frame, generator);
            // Keeps the first failure only. The remaining contexts still get their frame before
            // the scan ends, so one failing sink does not cost the others the last frame.
            if (FAILED(hr) && SUCCEEDED(delivered))
                delivered = hr;
        }
        lock.lock();
        // A frame that could not be delivered ends the scan with the task's failure: no frame is
        // lost without a word.
        if (FAILED(delivered)) {
            failed = true;
            failureCode = delivered;
            failureDescription = L"The scan frame could not be delivered.";
            break;
        }
        // Tested before the end cycle, so when both fall on the same frame the scan ends as
        // failed. The failure's code and text are then those set by the test.
        if (failAfter >= 0 && frame + 1 >= failAfter) {
            failed = true;
            break;
        }
        // With an end cycle of 3 the frames 0, 1 and 2 are made. Using >= also ends the scan after
        // the current frame when the end is moved to a number already passed.
        if (core->endCycle != 0 && static_cast<ULONG>(frame + 1) >= core->endCycle)
            break;
    }
    // Every way out of the loop passes through here, so sinks see Stopping and Finishing before
    // Idle and Stopped, whether the scan finished, was stopped, was aborted or failed. TaskFailed
    // is fired after these changes.
    core->SetStates(lock, Tem::Rask4::Com::RaskAcquisitionCoreLib::TaskState_Stopping, ScanLib::ScanState_Finishing);
    core->SetStates(lock, Tem::Rask4::Com::RaskAcquisitionCoreLib::TaskState_Idle, ScanLib::ScanState_Stopped);
    if (failed)
        core->Fire([failureCode, failureDescription](TaskEvents* sink) {
            ATL::CComBSTR text(static_cast<int>(failureDescription.size()), failureDescription.data());
            sink->TaskFailed(failureCode, text);
        });
}

class ScanTaskObject final : public ServerObject<ScanLib::IScanTask, IConnectionPointContainer> {
public:
    using Task = ScanLib::IScanTask;
    using Generic = Tem::Rask4::Com::RaskAcquisitionCoreLib::IAcquisitionTask;
    ScanTaskObject() : ServerObject("ScanTask"), m_core(std::make_shared<TaskCore>()), m_contexts(new ContextCollectionObject)
    {
        m_contexts->AddRef();
    }
    ~ScanTaskObject() override
    {
        // The core is ended before the task gives up its reference to the collection. A client
        // that still holds the collection keeps it alive beyond the task.
        m_core->End();
        m_contexts->Release();
    }

    // The generic task interface is the scan-task interface's first part.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (HRESULT answered = S_OK; AnswerFirstPart<Generic, Task>(*this, iid, ppv, answered))
            return answered;
        return ServerObject::QueryInterface(iid, ppv);
    }

    HRESULT GetState(Tem::Rask4::Com::RaskAcquisitionCoreLib::enTaskState* out) override
    {
        QYR_SERVER_ENTER(Generic, 1);
        std::int32_t reported = -1;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            reported = Model().reportedTaskState;
        }
        std::lock_guard lock(m_core->mutex);
        return PutOut(out, static_cast<Tem::Rask4::Com::RaskAcquisitionCoreLib::enTaskState>(reported >= 0 ? reported : m_core->state));
    }
    HRESULT GetIsStartable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Generic, 2);
        std::lock_guard lock(m_core->mutex);
        // The same three conditions that Start checks first, without reading the pattern, so Start
        // can still refuse a pattern whose loop time or geometry cannot be read.
        const bool startable = m_core->state == 0 && m_core->pattern && !m_contexts->Contexts().empty();
        return PutOut<VARIANT_BOOL>(out, startable ? VARIANT_TRUE : VARIANT_FALSE);
    }
    // A start needs at least one context and a pattern whose loop time can be read.
    HRESULT Start() override
    {
        QYR_SERVER_ENTER(Generic, 3);
        auto contexts = m_contexts->Contexts();
        std::unique_lock lock(m_core->mutex);
        if (m_core->state != 0)
            return RefuseScan(E_FAIL, L"The scan task is already running.");
        if (contexts.empty())
            return RefuseScan(E_FAIL, L"A scan needs at least one detector context.");
        if (!m_core->pattern)
            return RefuseScan(E_FAIL, L"A scan needs a scan pattern.");
        // The loop time and geometry are read here, before any state changes, so a refused start
        // leaves the task idle and fires no event. The scan then works with these values: changing
        // the pattern, or setting another, counts from the next Start.
        ATL::CComQIPtr<Velloran::IPattern> pattern{m_core->pattern};
        double loopTime = 0;
        PatternGeometry geometry;
        if (!pattern || FAILED(pattern->GetLoopTime(&loopTime)) || FAILED(ReadGeometry(m_core->pattern, geometry)))
            return RefuseScan(E_FAIL, L"The scan pattern's loop time cannot be read.");
        // An ended scan leaves its thread object joinable, and assigning a new std::thread to a
        // joinable one terminates the process. The mutex is let go for the join because the
        // scanning thread uses it too.
        if (m_core->thread.joinable()) {
            lock.unlock();
            m_core->thread.join();
            lock.lock();
        }
        // Requests made while no scan was running are dropped here; a Stop left over from before
        // would otherwise end the new scan before its first frame. For the same reason Synchronize
        // has an effect only after Start.
        m_core->stopRequested = m_core->abortRequested = m_core->holdRequested = m_core->continueGiven = false;
        // Set while the mutex is held and before the thread exists, so the Active and Scanning
        // events come before any event of the thread, and a Wait right after Start does not find
        // the task still idle.
        m_core->SetStates(lock, Tem::Rask4::Com::RaskAcquisitionCoreLib::TaskState_Active, ScanLib::ScanState_Scanning);
        m_core->thread = std::thread(RunScan, m_core, std::move(contexts), geometry, loopTime);
        return S_OK;
    }
    HRESULT Stop() override
    {
        // Only leaves the request and returns; the scan may still be busy with its frame. A client
        // that needs the scan to be over calls Wait afterwards.
        QYR_SERVER_ENTER(Generic, 4);
        return Request([](TaskCore& core) { core.stopRequested = true; });
    }
    HRESULT Abort() override
    {
        QYR_SERVER_ENTER(Generic, 5);
        return Request([](TaskCore& core) { core.abortRequested = true; });
    }
    // Returns once the task is idle.
    HRESULT Wait() override
    {
        QYR_SERVER_ENTER(Generic, 6);
        std::unique_lock lock(m_core->mutex);
        m_core->changed.wait(lock, [this] { return m_core->state == 0; });
        return S_OK;
    }

    HRESULT Synchronize() override
    {
        // The generic interface's methods take the numbers 1 to 6, so the scan task's own go on
        // from 7.
        QYR_SERVER_ENTER(Task, 7);
        return Request([](TaskCore& core) { core.holdRequested = true; });
    }
    HRESULT Continue() override
    {
        QYR_SERVER_ENTER(Task, 8);
        return Request([](TaskCore& core) { core.continueGiven = true; });
    }
    HRESULT GetScanState(LONG* out) override
    {
        QYR_SERVER_ENTER(Task, 9);
        std::int32_t reported = -1;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            reported = Model().reportedScanState;
        }
        std::lock_guard lock(m_core->mutex);
        return PutOut<LONG>(out, reported >= 0 ? reported : m_core->scanState);
    }
    HRESULT SetPattern(IUnknown* pattern) override
    {
        QYR_SERVER_ENTER(Task, 10);
        if (pattern && !ATL::CComQIPtr<Velloran::IPattern>{pattern})
            return RefuseScan(E_INVALIDARG, L"The object is not a scan pattern.");
        std::lock_guard lock(m_core->mutex);
        // Null is accepted and clears the pattern, after which Start refuses until another is set.
        m_core->pattern = pattern;
        return S_OK;
    }
    HRESULT GetPattern(IUnknown** out) override
    {
        return Getter<Task>(out, 11, [this](IUnknown** o) {
            std::lock_guard lock(m_core->mutex);
            *o = m_core->pattern;
            if (*o)
                (*o)->AddRef();
            return S_OK;
        });
    }
    HRESULT GetDetectorContexts(IUnknown** out) override
    {
        return Getter<Task>(out, 12, [this](IUnknown** o) { return m_contexts->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(o)); });
    }
    // The end position's pattern repeat cycle is the number of frames a scan takes (0: no end).
    HRESULT SetEndPosition(IUnknown* position) override
    {
        QYR_SERVER_ENTER(Task, 13);
        {
            // The block ends before the position is queried: a server object records calls under
            // the server's lock, so that lock must not be held while calling into one.
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (Model().refuseEndPosition)
                return RefuseScan(E_INVALIDARG, L"The end position is refused.");
        }
        ATL::CComQIPtr<ScanLib::IScanPosition> typed{position};
        ULONG cycle = 0;
        if (!typed || FAILED(typed->GetPatternRepeatCycle(&cycle)))
            return RefuseScan(E_INVALIDARG, L"The object is not a scan position.");
        std::lock_guard lock(m_core->mutex);
        // The number is copied and the position object is not kept.
        m_core->endCycle = cycle;
        return S_OK;
    }
    HRESULT GetTransformation(IUnknown** out) override
    {
        return Getter<Task>(out, 14, [this](IUnknown** o) {
            std::lock_guard lock(m_core->mutex);
            *o = m_core->transformation;
            if (*o)
                (*o)->AddRef();
            return S_OK;
        });
    }
    HRESULT SetTransformation(IUnknown* matrix) override
    {
        QYR_SERVER_ENTER(Task, 15);
        ATL::CComQIPtr<QyrComTypesLib::ITransformationMatrix2D> typed{matrix};
        // Null is refused as well, so a transformation can be replaced but not cleared.
        if (!typed)
            return RefuseScan(E_INVALIDARG, L"The object is not a matrix.");
        std::array<double, 6> elements{};
        typed->get_A11(&elements[0]);
        typed->get_A12(&elements[1]);
        typed->get_A13(&elements[2]);
        typed->get_A21(&elements[3]);
        typed->get_A22(&elements[4]);
        typed->get_A23(&elements[5]);
        if (const HRESULT hr = CheckTargets(elements, L"An element of the transformation"); FAILED(hr))
            return hr;
        std::lock_guard lock(m_core->mutex);
        // Stored only after all six elements pass CheckTargets; a refused matrix leaves the
        // earlier one in place. GetTransformation hands back this same object.
        m_core->transformation = matrix;
        return S_OK;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return FindEventPoint(Kind(), iid, *m_core->events, out); }

private:
    template <typename F>
    HRESULT Request(F change)
    {
        // The flag is changed under the mutex that the thread's waits use. Without it, a
        // notification could fall between the thread's check of the flag and its going to sleep,
        // and be missed.
        std::lock_guard lock(m_core->mutex);
        change(*m_core);
        m_core->changed.notify_all();
        return S_OK;
    }

    // Shared because RunScan holds a reference of its own: the core lasts until both the object
    // and the thread have let go of it.
    std::shared_ptr<TaskCore> m_core;
    ContextCollectionObject* m_contexts;
};

} // namespace ScanObjectsDetail

namespace Detail {

HRESULT HandOutScanTask(IUnknown** out) { return HandOut<ScanObjectsDetail::ScanTaskObject>(out); }

HRESULT HandOutScan(IUnknown** out) { return HandOut<ScanObjectsDetail::ScanObject>(out); }

// The caller holds the server's lock, so the settings are written through the parameter. These
// entries fix the names and types that the scan engine reads back.
void ResetScanLocked(std::map<std::string, Value>& settings)
{
    // A reset server holds no connections (a refused unadvise would otherwise keep its sink).
    ScanObjectsDetail::ScanEvents().DropAll();
    settings["Scan.Available"] = static_cast<std::int32_t>(-1);
    settings["Scan.DwellTimeMinimum"] = 1e-7;
    settings["Scan.DwellTimeMaximum"] = 1e-2;
    // The scan range: the full field (2 µm) around the optical axis.
    settings["Scan.Range"] = std::vector<double>{2e-6, 0.0, -1e-6, 0.0, 2e-6, -1e-6};
    // The idle pattern is let go on the event thread: dropping a server object's reference
    // records the call under the server's lock, which the caller holds.
    std::shared_ptr<ATL::CComPtr<IUnknown>> idle;
    {
        std::lock_guard lock(ScanObjectsDetail::IdlePatternMutex());
        idle = std::move(ScanObjectsDetail::Model().idlePattern);
    }
    // Puts all test controls back to their defaults. The pattern has to be moved out first,
    // because this assignment clears that field too and would drop its reference while the caller
    // holds the server's lock.
    ScanObjectsDetail::Model() = {};
    if (idle)
        Server::Instance().Events().Post([held = std::move(idle)] {});
}

} // namespace Detail

// Goes through the same event queue and connection point as a real change of the idle pattern.
// Position 1 sends the value; any other position sends PatternChanged with null and ignores the
// value.
void FireScanEvent(int position, std::int16_t value)
{
    Detail::Server::Instance().Events().Post([position, value] {
        ScanObjectsDetail::ScanEvents().Fire([&](ScanObjectsDetail::ScanLib::IScanEvents* sink) {
            if (position == 1)
                sink->ScanEvent1(value);
            else
                sink->PatternChanged(nullptr);
        });
    });
}

} // namespace Qyr::InstrumentServer

namespace Qyr::InstrumentServer {

namespace {
template <typename F>
void ChangeScanModel(F change)
{
    // The change runs under the server's mutex, so it should do no more than set fields; calling
    // anything that takes this mutex would lock it twice. What is set stays in force until a
    // server reset.
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    change(ScanObjectsDetail::Model());
}
} // namespace

void FailScanAfterFrames(std::int32_t frames, HRESULT code, const std::wstring& description)
{
    // A negative count switches the failure off again. The code and text reach the sinks through
    // TaskFailed.
    ChangeScanModel([&](auto& model) {
        model.failAfterFrames = frames;
        model.failureCode = code;
        model.failureDescription = description;
    });
}

void FailScanDelivery(HRESULT code)
{
    // Takes the place of the push itself, so no sink gets a frame, and the scan ends after its
    // first frame if at least one context can be viewed as a STEM context. TaskFailed carries this
    // code with the fixed delivery text.
    ChangeScanModel([&](auto& model) { model.deliveryFailure = code; });
}

void ReportScanContextCount(std::int32_t count)
{
    ChangeScanModel([&](auto& model) {
        model.reportContextCount = true;
        model.reportedContextCount = count;
    });
}

void RefuseScanEndPosition() { ChangeScanModel([](auto& model) { model.refuseEndPosition = true; }); }

void ReportScanTaskStates(std::int32_t taskState, std::int32_t scanState)
{
    // Either state can be given as -1 to leave the true one visible, so one can be overridden
    // without the other.
    ChangeScanModel([&](auto& model) {
        model.reportedTaskState = taskState;
        model.reportedScanState = scanState;
    });
}

} // namespace Qyr::InstrumentServer
