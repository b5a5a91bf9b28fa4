// The simulated microscope's cameras: the detector root with its two acquisition-object lists,
// the camera objects (one state per camera, kept while the camera list holds it), the objects their
// creating members hand out, the acquisition service's reference-image items and the scan engine
// with its aligned raster sizes.
#include "InstrumentServer/Cameras.h"
#include "ServerCore.h"
#include "CameraAcquisition.h"

#include "RaskAcquisitionCameraLib/RaskCameraInterfaces.h"
#include "RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h"
#include "RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h"
#include "RaskAcquisitionLib/RaskAcquisitionLib.h"
#include "RaskCameraLib/RaskCameraLib.h"
#include "RaskCoreLib/RaskCoreLib.h"
#include "RaskLegacyLib/RaskLegacyLib.h"
#include "Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h"

#include <QyrClock/Clock.h>
#include <MetadataLib/ComTypes.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace Qyr::InstrumentServer {

namespace CameraDetail {

using namespace Qyr::Tem::Rask4::Com;
using Detail::HandOut;
using Detail::Server;
using Detail::ServerObject;
using Detail::ServerNotImplemented;

// Test controls and camera lists in one value. ResetCamerasLocked assigns a fresh CameraModel over
// the old one, so the initialisers here are also what a reset returns to: a new control needs its
// neutral value here and nothing else.
struct CameraModel {
    // Shared pointers, because camera objects already handed out hold the same states. Replacing
    // this vector leaves those objects working on the states they were made with.
    std::vector<std::shared_ptr<CameraState>> cameras;
    std::vector<std::shared_ptr<CameraState>> second;
    CameraArrayForm arrayForm = CameraArrayForm::OneDimension;
    // Keyed by the name a list object passes to CountOut: "Cameras", "AcquisitionObjects",
    // "Binning", "Fractionation", "ReferenceImageItems" or "AlignedRasterSizes". A key that
    // matches none of these has no effect and raises no error.
    std::map<std::string, std::int32_t> counts;
    // Uses the same list names as the counts. A list looks here only after its own range check, so
    // an index past its end still fails as out of range rather than coming back null.
    std::map<std::string, std::set<std::int32_t>> nullItems;
    // With two items per camera, 3 gives both references of the first camera and the first
    // reference of the second.
    std::int32_t referenceItems = 3;
    std::vector<std::pair<std::int32_t, std::int32_t>> rasterSizes{{512, 512}, {1024, 1024}, {2048, 2048}};
};

// Guarded by the server's mutex.
CameraModel& Model()
{
    // Allocated on first use and not deleted, so objects released late in process shutdown do not
    // meet a destroyed model.
    static CameraModel* model = new CameraModel;
    return *model;
}

// Builds new states even for setups equal to earlier ones, so position, shutter and enabled flag
// start afresh. Two equal setups in one call also get two independent states.
std::vector<std::shared_ptr<CameraState>> MakeStates(const std::vector<CameraSetup>& setups)
{
    std::vector<std::shared_ptr<CameraState>> states;
    for (const auto& setup : setups)
        states.push_back(std::make_shared<CameraState>(setup));
    return states;
}

// The count a list reports and whether its item at `index` is handed out null (test controls).
std::int32_t ReportedCount(const std::string& list, std::size_t actual)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    // The override changes the reported number alone. With 3 entries and a count of 5, GetCount
    // answers 5 while GetItem(3) still fails, because item access checks the real size.
    auto it = Model().counts.find(list);
    return it != Model().counts.end() ? it->second : static_cast<std::int32_t>(actual);
}

// Takes the server's mutex for the lookup and releases it on return, so callers ask before
// creating the item and hold no lock while creating it.
bool NullItem(const std::string& list, LONG index)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    auto it = Model().nullItems.find(list);
    return it != Model().nullItems.end() && it->second.count(index) != 0;
}

// The pointer is checked before the override is looked up, so a null pointer gives E_POINTER
// whatever count a test has set.
HRESULT CountOut(LONG* out, const std::string& list, std::size_t actual)
{
    if (!out)
        return E_POINTER;
    *out = ReportedCount(list, actual);
    return S_OK;
}

// Sets the error text along with the code, and does not touch the caller's output. The lists of
// objects therefore null their output before they come here; the integer list leaves its output as
// it was.
HRESULT BadIndex()
{
    Detail::SetServerError(L"Index out of range.", L"Cameras");
    return E_INVALIDARG;
}

// The number goes out as it stands, cut to the 16 bits of VARIANT_BOOL and not normalised. A setup
// holding 1 hands out 1, not VARIANT_TRUE (-1), so a setup can imitate a server that answers with
// unusual true values.
HRESULT FlagOut(VARIANT_BOOL* out, std::int32_t raw)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<VARIANT_BOOL>(raw);
    return S_OK;
}

// Built from pointer and length, so an empty text gives a non-null BSTR of length zero, and null
// is left to mean that the allocation failed. The caller owns the string and frees it with
// SysFreeString.
HRESULT TextOut(BSTR* out, const std::wstring& text)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A SAFEARRAY of 32-bit integers in the form the tests chose.
HRESULT ArrayOut(SAFEARRAY** out, const std::vector<std::int32_t>& values)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Copied out in its own block so the server's mutex is free again before the array is
    // allocated and filled. A form set meanwhile applies from the next call.
    CameraArrayForm form;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        form = Model().arrayForm;
    }
    // Success together with a null array: a caller that tests only the HRESULT would go on to use
    // the null pointer.
    if (form == CameraArrayForm::Null)
        return S_OK;
    const ULONG n = static_cast<ULONG>(values.size());
    SAFEARRAY* array = nullptr;
    if (form == CameraArrayForm::TwoDimensions) {
        // Each bound is an element count and a lower bound, so this is an n by 1 array. It holds n
        // integers side by side like the one-dimensional form, which is why both can share the
        // flat copy at the end: {1, 2, 4} becomes 3 by 1 with the same twelve bytes of data.
        SAFEARRAYBOUND bounds[2] = {{n, 0}, {1, 0}};
        array = SafeArrayCreate(VT_I4, 2, bounds);
    } else if (form == CameraArrayForm::OtherElementType) {
        // Doubles: eight bytes each, twice what a reader of 32-bit integers expects.
        array = SafeArrayCreateVector(VT_R8, 0, n);
        // Filled element by element here and returned early, because the shared copy below writes
        // four-byte integers and would put two values into each eight-byte slot.
        if (array)
            for (LONG i = 0; i < static_cast<LONG>(n); ++i) {
                double value = values[i];
                SafeArrayPutElement(array, &i, &value);
            }
        *out = array;
        return array ? S_OK : E_OUTOFMEMORY;
    } else {
        array = SafeArrayCreateVector(VT_I4, 0, n);
    }
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    // Locks the array and gives its raw storage. The matching SafeArrayUnaccessData has to run
    // before the array is handed over, since a locked array cannot be destroyed by its receiver.
    SafeArrayAccessData(array, &data);
    auto* items = static_cast<std::int32_t*>(data);
    for (ULONG i = 0; i < n; ++i)
        items[i] = values[i];
    SafeArrayUnaccessData(array);
    *out = array;
    return S_OK;
}

template <typename I>
HRESULT NewSize(const CLSID& clsid, double width, double height, IUnknown** out)
{
    ATL::CComPtr<I> size;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&size));
    if (FAILED(hr))
        return hr;
    using V = std::conditional_t<std::is_same_v<I, QyrComTypesLib::ISize2DInt>, LONG, double>;
    // V is LONG for the integer interface and double otherwise. Integer sizes pass through the
    // double parameters without loss, since a double holds any 32-bit integer exactly: 2048
    // arrives as 2048.0 and goes out as 2048. The || stops at the first setter that fails, so hr
    // keeps that failure.
    if (FAILED(hr = size->put_Width(static_cast<V>(width))) || FAILED(hr = size->put_Height(static_cast<V>(height))))
        return hr;
    *out = size.Detach();
    return S_OK;
}

// The four values are left, top, right and bottom, in that order, not an origin with width and
// height. {0, 0, 2048, 2048} reads the same either way, but an area starting at 512 would not.
HRESULT NewRectangle(const std::array<std::int32_t, 4>& values, IUnknown** out)
{
    ATL::CComPtr<QyrComTypesLib::IRectangleInt> rectangle;
    HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(QyrComTypesLib::IRectangleInt), reinterpret_cast<void**>(&rectangle));
    if (FAILED(hr))
        return hr;
    // The chain stops at the first failing setter with its code in hr, and the half-filled
    // rectangle is released instead of handed out.
    if (FAILED(hr = rectangle->put_Left(values[0])) || FAILED(hr = rectangle->put_Top(values[1])) ||
        FAILED(hr = rectangle->put_Right(values[2])) || FAILED(hr = rectangle->put_Bottom(values[3])))
        return hr;
    *out = rectangle.Detach();
    return S_OK;
}

// ---- value collections ----------------------------------------------------------------------

class SizeCollectionObject final : public ServerObject<RaskAcquisitionCameraLib::ISizeCollection> {
public:
    using List = RaskAcquisitionCameraLib::ISizeCollection;
    // Owns a copy of the sizes. The name is the key under which the count override and null items
    // for this list are found; it is not shown to the client.
    SizeCollectionObject(std::vector<std::pair<std::int32_t, std::int32_t>> sizes, std::string list)
        : ServerObject("SizeCollection"), m_sizes(std::move(sizes)), m_list(std::move(list))
    {
    }
    HRESULT SizeCollectionReserved1() override { return ServerNotImplemented(); }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        QYR_SERVER_ENTER(List, 2);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Indexes start at 0, so three sizes accept 0 to 2. The sign is tested first, as the cast
        // to an unsigned type would turn -1 into a huge number.
        if (index < 0 || static_cast<std::size_t>(index) >= m_sizes.size())
            return BadIndex();
        // Answers success with the output left null. This models a list that has the entry but no
        // object for it, which differs from the error for a bad index.
        if (NullItem(m_list, index))
            return S_OK;
        return NewSize<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt, m_sizes[index].first, m_sizes[index].second, out);
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(List, 3);
        return CountOut(out, m_list, m_sizes.size());
    }

private:
    std::vector<std::pair<std::int32_t, std::int32_t>> m_sizes;
    std::string m_list;
};

// Its items are plain integers rather than objects, so there is no null item to simulate and
// GetItem does not consult that control. The count can still be overridden, under the fixed name
// "Fractionation".
class IntCollectionObject final : public ServerObject<RaskAcquisitionCameraLib::IIntCollection> {
public:
    using List = RaskAcquisitionCameraLib::IIntCollection;
    explicit IntCollectionObject(std::vector<std::int32_t> values) : ServerObject("IntCollection"), m_values(std::move(values)) {}
    HRESULT IntCollectionReserved1() override { return ServerNotImplemented(); }
    HRESULT GetItem(LONG index, LONG* out) override
    {
        QYR_SERVER_ENTER(List, 2);
        if (!out)
            return E_POINTER;
        if (index < 0 || static_cast<std::size_t>(index) >= m_values.size())
            return BadIndex();
        *out = m_values[index];
        return S_OK;
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(List, 3);
        return CountOut(out, "Fractionation", m_values.size());
    }

private:
    std::vector<std::int32_t> m_values;
};

// ---- objects the camera creates ---------------------------------------------------------------

// Hands out a new object as its interface I: lists the plug-in uses as they come, without asking.
template <typename T, typename I, typename... Args>
HRESULT HandOutAs(IUnknown** out, Args&&... args)
{
    auto* object = new T(std::forward<Args>(args)...);
    object->AddRef();
    *out = static_cast<I*>(object);
    return S_OK;
}


// ---- the camera ----------------------------------------------------------------------------------

class CameraObject final
    : public ServerObject<RaskAcquisitionCoreLib::IDetector, RaskAcquisitionCameraLib::ICameraAcquisition, RaskAcquisitionCameraLib::ICameraDoseFractions,
                          RaskAcquisitionCameraLib::ICameraFractionation, RaskAcquisitionCameraLib::IDoseProtection,
                          RaskLegacyLib::ILegacyAcquisition, RaskAcquisitionCameraLib::IReferenceImageCamera, IDispatch> {
public:
    using Detector = RaskAcquisitionCoreLib::IDetector;
    using Camera = RaskAcquisitionCameraLib::ICamera;
    using Acquisition = RaskAcquisitionCameraLib::ICameraAcquisition;
    using DoseFractions = RaskAcquisitionCameraLib::ICameraDoseFractions;
    using Fractionation = RaskAcquisitionCameraLib::ICameraFractionation;
    using Reference = RaskAcquisitionCameraLib::IReferenceImageCamera;

    // Holds the state shared, not copied. Two objects for one camera therefore see the same
    // position, shutter and enabled flag, and an Insert through one shows in GetInsertionState of
    // the other.
    explicit CameraObject(std::shared_ptr<CameraState> state) : ServerObject("Camera"), m_state(std::move(state)) {}

    // The camera and camera-exposure interfaces are the front of the acquisition interface's chain.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // Only the two interfaces that are missing from the class's base list are answered here.
        // Other requests, and a null output pointer, go to the common implementation.
        if (!ppv || (iid != __uuidof(Camera) && iid != __uuidof(RaskAcquisitionCameraLib::ICameraExposure)))
            return ServerObject::QueryInterface(iid, ppv);
        // Recorded before the answer is decided, so a refused request is counted as well.
        // QueryInterface is the first member of IUnknown, hence that identifier with 0.
        Server::Instance().Record(Kind(), IID_IUnknown, 0);
        *ppv = nullptr;
        // Two gates must both agree: the server's switch for this kind of object, and the
        // interfaces this camera's setup offers. The output is already null here, as COM requires
        // when E_NOINTERFACE is returned.
        if (!Server::Instance().Answers(Kind(), iid) || !AnswersNow(iid))
            return E_NOINTERFACE;
        // Going through the acquisition interface picks one definite base. Both identifiers get
        // the same pointer, since the two interfaces are the beginning of that one chain of
        // members.
        auto* chain = static_cast<Acquisition*>(this);
        chain->AddRef();
        *ppv = static_cast<Camera*>(chain);
        return S_OK;
    }

    // IDetector
    HRESULT GetDetectorName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Detector, 1);
        // The setup is read without the state's mutex here and in the other members; the mutex
        // covers what changes while running, such as position, shutter and enabled flag. Changing
        // a setup after its camera has been handed out would be a data race.
        return TextOut(out, m_state->setup.name);
    }
    HRESULT DetectorReserved2() override { return ServerNotImplemented(); }
    HRESULT GetRetractable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Detector, 3);
        return FlagOut(out, m_state->setup.retractable);
    }
    HRESULT GetInsertionState(LONG* out) override
    {
        QYR_SERVER_ENTER(Detector, 4);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_state->mutex);
        // Begin stores only a target and an end time, so a finished movement shows in the state
        // once Update has run. Reading without it could report a camera as moving long after it
        // arrived.
        m_state->Update();
        *out = m_state->insertionState;
        return S_OK;
    }
    HRESULT Insert() override
    {
        QYR_SERVER_ENTER(Detector, 5);
        // Starting and waiting are separate steps under separate locks. A BeginRetract from
        // another thread during the wait replaces the target, and this call then ends with E_FAIL
        // because the camera came to rest retracted. If the camera is already inserted, Begin does
        // nothing and the wait finds the target reached.
        Begin(RaskAcquisitionLib::InsertionState_Inserted);
        return WaitMovement(false, RaskAcquisitionLib::InsertionState_Inserted);
    }
    HRESULT BeginInsert() override
    {
        QYR_SERVER_ENTER(Detector, 6);
        // Returns while the camera still reports that it is moving. Completion is seen through
        // WaitForInsert or by polling GetInsertionState.
        Begin(RaskAcquisitionLib::InsertionState_Inserted);
        return S_OK;
    }
    HRESULT WaitForInsert() override
    {
        QYR_SERVER_ENTER(Detector, 7);
        // Starts nothing itself. On a camera that rests retracted it does not wait for a later
        // BeginInsert but fails with E_FAIL.
        return WaitMovement(false, RaskAcquisitionLib::InsertionState_Inserted);
    }
    HRESULT Retract() override
    {
        QYR_SERVER_ENTER(Detector, 8);
        // Tested before Begin, so a refused retraction leaves position, target and any running
        // movement as they were. Any non-zero flag value counts as retractable.
        if (!m_state->setup.retractable) {
            Detail::SetServerError(L"The camera cannot be retracted.", L"Camera");
            return E_FAIL;
        }
        Begin(RaskAcquisitionLib::InsertionState_Retracted);
        return WaitMovement(false, RaskAcquisitionLib::InsertionState_Retracted);
    }
    HRESULT BeginRetract() override
    {
        QYR_SERVER_ENTER(Detector, 9);
        if (!m_state->setup.retractable) {
            Detail::SetServerError(L"The camera cannot be retracted.", L"Camera");
            return E_FAIL;
        }
        Begin(RaskAcquisitionLib::InsertionState_Retracted);
        return S_OK;
    }
    HRESULT WaitForRetract() override
    {
        QYR_SERVER_ENTER(Detector, 10);
        // Does not look at the retractable flag: a fixed camera resting inserted simply fails the
        // target test with E_FAIL.
        return WaitMovement(false, RaskAcquisitionLib::InsertionState_Retracted);
    }
    HRESULT WaitForSettling() override
    {
        QYR_SERVER_ENTER(Detector, 11);
        // Passes no target, so the camera may have come to rest in either position. Only the end
        // of the movement and of the settling time after it count.
        return WaitMovement(true);
    }
    HRESULT GetAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Detector, 12);
        return FlagOut(out, m_state->setup.available);
    }
    HRESULT GetEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Detector, 13);
        std::lock_guard lock(m_state->mutex);
        return FlagOut(out, m_state->enabled ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT Enable() override
    {
        QYR_SERVER_ENTER(Detector, 14);
        std::lock_guard lock(m_state->mutex);
        // Independent of the position: enabling neither inserts the camera nor waits for a
        // movement.
        m_state->enabled = true;
        return S_OK;
    }
    HRESULT Disable() override
    {
        QYR_SERVER_ENTER(Detector, 15);
        std::lock_guard lock(m_state->mutex);
        m_state->enabled = false;
        return S_OK;
    }

    // ICamera
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Camera, 1);
        return TextOut(out, m_state->setup.name);
    }
// Each reserved member still needs an override, or the class would stay abstract and could not be
// created. The number in a name is the member's place in its interface, and the gaps in the
// numbering are the members implemented in this class.
#define QYR_CAMERA_RESERVED(name) \
    HRESULT name() override { return ServerNotImplemented(); }
    QYR_CAMERA_RESERVED(CameraReserved2)
    QYR_CAMERA_RESERVED(CameraReserved3)
    QYR_CAMERA_RESERVED(CameraReserved4)
    QYR_CAMERA_RESERVED(CameraReserved5)
    QYR_CAMERA_RESERVED(CameraReserved6)
    QYR_CAMERA_RESERVED(CameraReserved7)
    QYR_CAMERA_RESERVED(CameraReserved8)
    QYR_CAMERA_RESERVED(CameraReserved9)
    QYR_CAMERA_RESERVED(CameraReserved10)
    QYR_CAMERA_RESERVED(CameraReserved11)
    QYR_CAMERA_RESERVED(CameraReserved12)
    QYR_CAMERA_RESERVED(CameraReserved13)
    QYR_CAMERA_RESERVED(CameraReserved14)
    QYR_CAMERA_RESERVED(CameraReserved15)
    QYR_CAMERA_RESERVED(CameraReserved21)
    QYR_CAMERA_RESERVED(CameraReserved22)
    QYR_CAMERA_RESERVED(CameraReserved25)
    QYR_CAMERA_RESERVED(CameraReserved28)
    QYR_CAMERA_RESERVED(CameraReserved31)
    QYR_CAMERA_RESERVED(ExposureReserved37)
    QYR_CAMERA_RESERVED(AcquisitionReserved39)
    QYR_CAMERA_RESERVED(AcquisitionReserved40)
    QYR_CAMERA_RESERVED(DoseFractionsReserved37)
    QYR_CAMERA_RESERVED(FractionationReserved37)
    QYR_CAMERA_RESERVED(FractionationReserved38)
    QYR_CAMERA_RESERVED(FractionationReserved39)
    QYR_CAMERA_RESERVED(DetectorNameReserved1)
    QYR_CAMERA_RESERVED(DetectorNameReserved2)
    QYR_CAMERA_RESERVED(ReferenceReserved37)
    QYR_CAMERA_RESERVED(ReferenceReserved38)
    QYR_CAMERA_RESERVED(ReferenceReserved39)
    QYR_CAMERA_RESERVED(ReferenceReserved40)
    QYR_CAMERA_RESERVED(ReferenceReserved41)
    QYR_CAMERA_RESERVED(ReferenceReserved42)
    QYR_CAMERA_RESERVED(ReferenceReserved43)
    QYR_CAMERA_RESERVED(ReferenceReserved44)
    QYR_CAMERA_RESERVED(ReferenceReserved45)
    QYR_CAMERA_RESERVED(ReferenceReserved46)
    QYR_CAMERA_RESERVED(ReferenceReserved47)
    QYR_CAMERA_RESERVED(ReferenceReserved48)
    QYR_CAMERA_RESERVED(ReferenceReserved49)
    QYR_CAMERA_RESERVED(ReferenceReserved50)
#undef QYR_CAMERA_RESERVED
    HRESULT GetPixelSize(IUnknown** out) override
    {
        return Getter<Camera>(out, 16, [this](IUnknown** o) {
            return NewSize<QyrComTypesLib::ISize2DFloat>(QyrComTypesLib::CLSID_Size2DFloat, m_state->setup.pixelSize[0], m_state->setup.pixelSize[1], o);
        });
    }
    HRESULT GetLocation(LONG* out) override
    {
        QYR_SERVER_ENTER(Camera, 17);
        return ValueOut(out, m_state->setup.location);
    }
    HRESULT GetPositionFactor(double* out) override
    {
        QYR_SERVER_ENTER(Camera, 18);
        return ValueOut(out, m_state->setup.positionFactor);
    }
    HRESULT GetMaximumReadOutArea(IUnknown** out) override
    {
        // The lambda captures only this and builds a new rectangle per call, so a client that
        // changes the rectangle it received does not alter the setup.
        return Getter<Camera>(out, 19, [this](IUnknown** o) { return NewRectangle(m_state->setup.readOutArea, o); });
    }
    HRESULT GetCorrectionModes(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(Camera, 20);
        // The three integer arrays of ICamera and ICameraDoseFractions callers share one builder,
        // so a chosen array form changes the shape of correction modes, shutters, super-resolution
        // values and both format lists alike.
        return ArrayOut(out, m_state->setup.correctionModes);
    }
    HRESULT GetShutters(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(Camera, 23);
        return ArrayOut(out, m_state->setup.shutters);
    }
    HRESULT GetBinningValues(IUnknown** out) override
    {
        return Getter<Camera>(out, 24, [this](IUnknown** o) {
            // The binnings are copied into the collection, which then stands on its own and
            // outlives this camera object if the client keeps it.
            return HandOutAs<SizeCollectionObject, RaskAcquisitionCameraLib::ISizeCollection>(o, m_state->setup.binnings, "Binning");
        });
    }
    HRESULT GetSingleAcquisition(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Camera, 26);
        return FlagOut(out, m_state->setup.singleAcquisition);
    }
    HRESULT GetContinuousAcquisition(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Camera, 27);
        return FlagOut(out, m_state->setup.continuousAcquisition);
    }
    HRESULT GetExposureSettings(IUnknown** out) override
    {
        // The middle argument tells the camera's exposure settings apart: 0 here, 1 in
        // GetSecondExposureSettings and 2 in GetThirdExposureSettings. The same number must not be
        // used by two of these members.
        return Getter<Camera>(out, 29, [this](IUnknown** o) { return HandOutExposureSettings(m_state, 0, o); });
    }
    HRESULT GetDoseProtector(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Camera, 30);
        return FlagOut(out, m_state->setup.doseProtector);
    }
    HRESULT GetTemperatureControl(IUnknown** out) override
    {
        // A camera without temperature control answers S_OK without handing out an object, so
        // success alone does not tell the client that it has one.
        return Getter<Camera>(out, 32, [this](IUnknown** o) {
            return m_state->setup.temperatureControl ? HandOutTemperatureControl(m_state, o) : S_OK;
        });
    }
    HRESULT GetShutter(LONG* out) override
    {
        QYR_SERVER_ENTER(Camera, 33);
        std::lock_guard lock(m_state->mutex);
        return ValueOut(out, m_state->shutter);
    }
    HRESULT SetShutter(LONG shutter) override
    {
        QYR_SERVER_ENTER(Camera, 34);
        const auto& offered = m_state->setup.shutters;
        // Only a value from the setup's list is accepted, and the test comes before the
        // assignment, so a refused value keeps the earlier shutter. With shutters {0, 2}, setting
        // 1 fails with E_INVALIDARG. An empty list refuses every value.
        if (std::find(offered.begin(), offered.end(), shutter) == offered.end()) {
            Detail::SetServerError(L"The camera has no such shutter.", L"Camera");
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_state->mutex);
        m_state->shutter = shutter;
        return S_OK;
    }
    HRESULT CreateTask(IUnknown** out) override
    {
        return Getter<Camera>(out, 35, [this](IUnknown** o) { return HandOutCameraTask(m_state, o); });
    }
    HRESULT CreateContext(IUnknown** out) override
    {
        return Getter<Camera>(out, 36, [this](IUnknown** o) { return HandOutCameraSettings(m_state, o); });
    }

    // ICameraExposure, ICameraAcquisition
    HRESULT GetSecondExposureSettings(IUnknown** out) override
    {
        return Getter<RaskAcquisitionCameraLib::ICameraExposure>(out, 38, [this](IUnknown** o) { return HandOutExposureSettings(m_state, 1, o); });
    }
    HRESULT CreateRecordingTask(IUnknown* taskRecording, IUnknown** out) override
    {
        // The missing argument is reported from inside the lambda, with its own error text, so it
        // can be told from a null output pointer although both are E_POINTER-type mistakes of the
        // caller.
        return Getter<Acquisition>(out, 41, [taskRecording](IUnknown** o) {
            if (!taskRecording) {
                Detail::SetServerError(L"No recording task interface.", L"Camera");
                return E_POINTER;
            }
            return HandOutRecordingTask(taskRecording, o);
        });
    }
    HRESULT CreateRecordingContext(IUnknown** out) override
    {
        return Getter<Acquisition>(out, 42, [](IUnknown** o) { return HandOutRecordingContext(o); });
    }
    HRESULT GetThirdExposureSettings(IUnknown** out) override
    {
        return Getter<Acquisition>(out, 43, [this](IUnknown** o) { return HandOutExposureSettings(m_state, 2, o); });
    }
    HRESULT CreateViewSettings(IUnknown** out) override
    {
        return Getter<Acquisition>(out, 44, [this](IUnknown** o) { return HandOutViewSettings(m_state, o); });
    }
    HRESULT GetAvailableRecordingLength(IUnknown* contextRecording, LONG* out) override
    {
        // The available length grows with the square of the binning, as a binned image has that
        // many times fewer pixels. A capacity of 100 gives 100 at binning 1, 400 at binning 2 and
        // 1600 at binning 4.
        QYR_SERVER_ENTER(Acquisition, 45);
        if (!out)
            return E_POINTER;
        // Only settings objects this server made carry a binning.
        std::int32_t binning = 1;
        if (!SettingsBinning(contextRecording, binning)) {
            Detail::SetServerError(L"Not a context of this camera.", L"Camera");
            return E_INVALIDARG;
        }
        *out = m_state->setup.recordingCapacity * binning * binning;
        return S_OK;
    }

    // ICameraDoseFractions
    HRESULT GetSuperResolutionValues(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(DoseFractions, 38);
        return ArrayOut(out, m_state->setup.superResolution);
    }
    HRESULT GetFileFormats(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(DoseFractions, 39);
        return ArrayOut(out, m_state->setup.fileFormats);
    }
    HRESULT GetDoseFractionFormats(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(DoseFractions, 40);
        return ArrayOut(out, m_state->setup.doseFractionFormats);
    }

    // ICameraFractionation
    HRESULT GetFractionationTypes(IUnknown** out) override
    {
        return Getter<Fractionation>(out, 40, [this](IUnknown** o) {
            return HandOutAs<IntCollectionObject, RaskAcquisitionCameraLib::IIntCollection>(o, m_state->setup.fractionationTypes);
        });
    }

    // IDetectorName
    HRESULT GetDetectorNameText(BSTR* out) override
    {
        QYR_SERVER_ENTER(RaskAcquisitionCameraLib::IDetectorName, 3);
        // Gives the same setup name as GetDetectorName and GetName, so a client may match a camera
        // by any of the three.
        return TextOut(out, m_state->setup.name);
    }

    // The legacy acquisition interface beyond the name (its location is the camera's, above): the
    // legacy screen camera's objects and acquisitions (LegacyScreenCamera.cpp).
    HRESULT GetInformation(IUnknown** out) override
    {
        return Getter<RaskLegacyLib::ILegacyAcquisition>(out, 5, [this](IUnknown** o) { return HandOutLegacyInformation(m_state, o); });
    }
    HRESULT GetCamera(IUnknown** out) override
    {
        return Getter<RaskLegacyLib::ILegacyAcquisition>(out, 6, [this](IUnknown** o) { return HandOutLegacyCamera(m_state, o); });
    }
    HRESULT GetCorrection(IUnknown** out) override
    {
        return Getter<RaskLegacyLib::ILegacyAcquisition>(out, 7, [this](IUnknown** o) { return HandOutLegacyCorrectionInformation(m_state, o); });
    }
    HRESULT GetAcquisitionState(RaskLegacyLib::enCameraAcquisitionState* out) override
    {
        QYR_SERVER_ENTER(RaskLegacyLib::ILegacyAcquisition, 8);
        return ValueOut(out, static_cast<RaskLegacyLib::enCameraAcquisitionState>(LegacyAcquisitionState(m_state)));
    }
    HRESULT AcquireImage(IUnknown* camera, LONG frames, IUnknown** out) override
    {
        return Getter<RaskLegacyLib::ILegacyAcquisition>(out, 9, [&](IUnknown** o) { return LegacyAcquireImage(m_state, camera, frames, o); });
    }
    HRESULT StartContinuous(IUnknown* camera, LONG frames, IUnknown** out) override
    {
        return Getter<RaskLegacyLib::ILegacyAcquisition>(out, 10, [&](IUnknown** o) { return LegacyStartContinuous(m_state, camera, frames, o); });
    }
    HRESULT Stop() override
    {
        QYR_SERVER_ENTER(RaskLegacyLib::ILegacyAcquisition, 11);
        return LegacyStop(m_state);
    }

    // IDispatch: the legacy screen camera's late-bound "PositionFactor" (no type information).
    HRESULT GetTypeInfoCount(UINT* count) override { return ValueOut<UINT>(count, 0); }
    // Consistent with a type information count of 0: a client that asks for the count first has no
    // reason to come here.
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        QYR_SERVER_ENTER(IDispatch, 3);
        return LegacyPositionFactorNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        QYR_SERVER_ENTER(IDispatch, 4);
        // Gets the setup and not the shared state, so what is read late-bound does not depend on
        // position, shutter or enabled flag. The call's arguments and exception record are
        // ignored.
        return LegacyPositionFactorInvoke(m_state->setup, id, flags, result);
    }

    // IReferenceImageCamera
    HRESULT GetReferenceImagesSupported(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Reference, 51);
        return FlagOut(out, m_state->setup.referenceImages);
    }

protected:
    // Lets the setup decide which interfaces this camera has. A camera with only the detector and
    // camera flags, like Beta, refuses the exposure, acquisition and dose-fraction interfaces
    // although the class implements them.
    bool AnswersNow(REFIID iid) override
    {
        const unsigned set = m_state->setup.interfaces;
        const std::pair<IID, unsigned> flags[] = {
            {__uuidof(Detector), CameraInterface::CameraDetector},
            {__uuidof(Camera), CameraInterface::CameraCamera},
            {__uuidof(RaskAcquisitionCameraLib::ICameraExposure), CameraInterface::CameraExposure},
            {__uuidof(Acquisition), CameraInterface::CameraAcquisition},
            {__uuidof(DoseFractions), CameraInterface::CameraDoseFractions},
            {__uuidof(Fractionation), CameraInterface::CameraFractionation},
            {__uuidof(RaskAcquisitionCameraLib::IDoseProtection), CameraInterface::CameraDoseProtection},
            {__uuidof(RaskAcquisitionCameraLib::IDetectorName), CameraInterface::CameraDetectorName},
            {__uuidof(Reference), CameraInterface::CameraReferenceImages},
        };
        // Interfaces in the table follow their flag. One added to the class but not to the table
        // falls through to the end and is answered for each camera, whatever its setup says.
        for (const auto& [id, flag] : flags)
            if (iid == id)
                return (set & flag) != 0;
        // Has no flag of its own; the legacy position-factor code decides from the setup whether
        // late binding is offered.
        if (iid == IID_IDispatch)
            return LegacyPositionFactorAnswered(m_state->setup);
        return true;
    }

private:
    // T is deduced from both arguments, so pointer and value must have the same type. Otherwise
    // the call has to name it, as GetTypeInfoCount does for the literal 0.
    template <typename T>
    static HRESULT ValueOut(T* out, T value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }

    // A call while the camera is moving restarts the full moving time, even towards the same
    // target, because the state is then Moving and equals no target. With a moving time of 2 s,
    // starts at 0 s and 1 s end at 3 s, not 2 s.
    void Begin(std::int32_t target)
    {
        std::lock_guard lock(m_state->mutex);
        // Settles a movement whose time has run out before the comparison. Without it a camera
        // that has already arrived would still count as moving and would start again.
        m_state->Update();
        if (m_state->insertionState == target)
            return;
        // State, target and end time change under one lock, so no other caller can see the camera
        // moving with the previous end time or target.
        m_state->insertionState = RaskAcquisitionLib::InsertionState_Moving;
        m_state->target = target;
        m_state->movementEnd = Clock::SteadyNow() + m_state->setup.movingTime;
    }

    // Sleeps on the clock until the movement (and with `settle` the settling after it) is over.
    // With a `target` (inserted or retracted) it waits for that position: a movement begun
    // meanwhile is waited for too, and a camera that ends elsewhere fails the wait.
    HRESULT WaitMovement(bool settle, std::int32_t target = -1)
    {
        for (;;) {
            Clock::SteadyTime until;
            {
                // The lock covers only the read of the end time, not the sleep that follows.
                // Holding it while sleeping would block GetInsertionState and any new movement for
                // the whole wait.
                std::lock_guard lock(m_state->mutex);
                // The cast gives both branches of the conditional the same type. With 2 s of
                // moving and 1 s of settling, the wait lasts until 2 s after the start, or 3 s
                // with settle.
                until = m_state->movementEnd + (settle ? Clock::Duration(m_state->setup.settlingTime) : Clock::Duration{});
            }
            Clock::SleepFor(until - Clock::SteadyNow());
            std::lock_guard lock(m_state->mutex);
            // The state may have changed during the sleep, so it is evaluated again under a new
            // lock. When the camera is moving again, the next turn reads the new end time, and the
            // lock is released at the end of each turn.
            m_state->Update();
            if (m_state->insertionState == RaskAcquisitionLib::InsertionState_Moving)
                continue;   // a movement begun while this one ran
            // A negative target means that either resting position will do. With a real target the
            // camera must rest exactly there, so a wait for insertion does not succeed on a camera
            // that another caller has retracted.
            if (target < 0 || m_state->insertionState == target)
                return S_OK;
            Detail::SetServerError(target == RaskAcquisitionLib::InsertionState_Inserted ? L"The camera is not inserted and is not on its way there."
                                                                                        : L"The camera is not retracted and is not on its way there.",
                                   L"Camera");
            return E_FAIL;
        }
    }

    // Must not be null: the members use it without a test. The lists pass on pointers from
    // MakeStates, which creates a state for each entry.
    std::shared_ptr<CameraState> m_state;
};

// ---- lists and the detector root ------------------------------------------------------------------

class CameraListObject final : public ServerObject<RaskAcquisitionConnectionLib::IAcquisitionObjectCollection> {
public:
    using List = RaskAcquisitionConnectionLib::IAcquisitionObjectCollection;
    // Keeps its own copy of the pointers. A list handed out before SetCameras goes on showing the
    // old cameras, and only a newly fetched list shows the new ones.
    CameraListObject(std::vector<std::shared_ptr<CameraState>> cameras, std::string list)
        : ServerObject("CameraList"), m_cameras(std::move(cameras)), m_list(std::move(list))
    {
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(List, 1);
        return CountOut(out, m_list, m_cameras.size());
    }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        QYR_SERVER_ENTER(List, 2);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Checked against the real number of cameras, not the count a test may have set, so a
        // client that trusts an inflated count runs into this error.
        if (index < 0 || static_cast<std::size_t>(index) >= m_cameras.size())
            return BadIndex();
        if (NullItem(m_list, index))
            return S_OK;
        // Passes the shared state on, so asking twice for the same index gives access to one
        // camera and not to two separate simulations.
        return HandOut<CameraObject>(out, m_cameras[index]);
    }

private:
    std::vector<std::shared_ptr<CameraState>> m_cameras;
    std::string m_list;
};

// Holds no lists itself. Both camera lists are read from the model when a client asks, so one
// detector root kept across SetCameras returns the new cameras on its next call.
class DetectorsObject final : public ServerObject<RaskCameraLib::IDetectors, RaskCoreLib::IDetectors4> {
public:
    using Root = RaskCoreLib::IDetectors4;
    DetectorsObject() : ServerObject("Detectors") {}
    HRESULT GetAcquisitionObjects(IUnknown** out) override
    {
        // The text is the key for count and null-item overrides. The two lists use different
        // names, so a test can upset one and leave the other alone.
        return Getter<Root>(out, 1, [](IUnknown** o) { return HandOut<CameraListObject>(o, List(false), "AcquisitionObjects"); });
    }
    HRESULT GetCameras(IUnknown** out) override
    {
        return Getter<Root>(out, 2, [](IUnknown** o) { return HandOut<CameraListObject>(o, List(true), "Cameras"); });
    }
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    // The STEM detectors (StemDetectorObjects.cpp).
    HRESULT GetStemDetectors(IUnknown** out) override { return Getter<Root>(out, 4, Detail::HandOutStemDetectorList); }
    // The X-ray detector list (EdsDetectorObjects.cpp).
    HRESULT GetXrayDetectors(IUnknown** out) override { return Getter<Root>(out, 5, Detail::HandOutEdsDetectorList); }

private:
    // Returns a copy made under the server's mutex, so the caller can build its list object
    // without the lock. Only the vector is copied; the camera states remain shared.
    static std::vector<std::shared_ptr<CameraState>> List(bool cameras)
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        return cameras ? Model().cameras : Model().second;
    }
};

// ---- the acquisition service and its reference-image items ------------------------------------

class ReferenceItemListObject final : public ServerObject<Rask4AcquisitionServiceLib::IReferenceImageItemList> {
public:
    // The list has no identifier of its own: its members are reached through the pointer handed out.
    using List = Rask4AcquisitionServiceLib::IReferenceImageItemList;
    // The count is fixed for the life of this list, so a later SetReferenceImageItemCount shows
    // only in lists fetched after it.
    explicit ReferenceItemListObject(std::int32_t count) : ServerObject("ReferenceImageItemList"), m_count(count) {}
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        QYR_SERVER_ENTER(List, 1);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index < 0 || index >= m_count)
            return BadIndex();
        if (NullItem("ReferenceImageItems", index))
            return S_OK;
        // Items 2k and 2k + 1: the dark and the gain reference of camera k of the camera list.
        std::shared_ptr<CameraState> camera;
        {
            // Unlike the count, the camera is looked up at the time of the call, so after
            // SetCameras the same item index can lead to a different camera.
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            const auto& cameras = Model().cameras;
            // Integer division and remainder split the index: 2 gives camera 1 and kind 0, 3 gives
            // camera 1 and kind 1. The item count is set independently of the cameras, so with one
            // camera and three items, item 2 passes the range check but has no camera.
            if (static_cast<std::size_t>(index / 2) < cameras.size())
                camera = cameras[static_cast<std::size_t>(index / 2)];
        }
        // The camera pointer is null when the list is shorter than the items need, so
        // HandOutReferenceItem has to be ready for that.
        return HandOutReferenceItem(camera, static_cast<std::int32_t>(index % 2), out);
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(List, 2);
        return CountOut(out, "ReferenceImageItems", static_cast<std::size_t>(m_count));
    }

private:
    std::int32_t m_count;
};

class AcquisitionServiceObject final
    : public ServerObject<RaskAcquisitionLib::IAcquisitionObjects, Rask4AcquisitionServiceLib::IAcquisitionObjectmodelService> {
public:
    using Service = Rask4AcquisitionServiceLib::IAcquisitionObjectmodelService;
    AcquisitionServiceObject() : ServerObject("AcquisitionObjects") {}
    HRESULT Reserved1() override { return ServerNotImplemented(); }
    HRESULT Reserved2() override { return ServerNotImplemented(); }
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    HRESULT Reserved4() override { return ServerNotImplemented(); }
    HRESULT GetReferenceImageItems(IUnknown** out) override
    {
        return Getter<Service>(out, 5, [](IUnknown** o) {
            // Only the count is read under the mutex; the list object is created after the block
            // has released it.
            std::int32_t count;
            {
                auto& server = Server::Instance();
                std::lock_guard lock(server.mutex);
                count = Model().referenceItems;
            }
            return HandOutAs<ReferenceItemListObject, Rask4AcquisitionServiceLib::IReferenceImageItemList>(o, count);
        });
    }
};

// ---- the scan engine -----------------------------------------------------------------------------

class RasterSizeListObject final : public ServerObject<RaskAcquisitionLib::IAlignedRasterSizeList> {
public:
    using List = RaskAcquisitionLib::IAlignedRasterSizeList;
    // Owns its sizes, so SetAlignedRasterSizes does not change a list the client already holds.
    explicit RasterSizeListObject(std::vector<std::pair<std::int32_t, std::int32_t>> sizes)
        : ServerObject("AlignedRasterSizes"), m_sizes(std::move(sizes))
    {
    }
    HRESULT AlignedRasterSizeListReserved1() override { return ServerNotImplemented(); }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        QYR_SERVER_ENTER(List, 2);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index < 0 || static_cast<std::size_t>(index) >= m_sizes.size())
            return BadIndex();
        if (NullItem("AlignedRasterSizes", index))
            return S_OK;
        return NewSize<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt, m_sizes[index].first, m_sizes[index].second, out);
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(List, 3);
        return CountOut(out, "AlignedRasterSizes", m_sizes.size());
    }

private:
    std::vector<std::pair<std::int32_t, std::int32_t>> m_sizes;
};

// Member 3 here; the others come with the scan engine's own issue.
std::shared_ptr<CameraState> Find(const std::wstring& name)
{
    // Searches the camera list before the second list, so a name present in both finds the state
    // from the camera list. The comparison is exact, including case, and no match gives null.
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    for (const auto* list : {&Model().cameras, &Model().second})
        for (const auto& camera : *list)
            if (camera->setup.name == name)
                return camera;
    return nullptr;
}

HRESULT HandOutCameraObject(const std::shared_ptr<CameraState>& camera, IUnknown** out) { return HandOut<CameraObject>(out, camera); }

// Turns a missing camera into an exception instead of a null pointer. It serves the test functions
// below, where a misspelt name should stop the test; the COM members report failures as HRESULTs
// instead.
std::shared_ptr<CameraState> Require(const std::wstring& name)
{
    auto camera = Find(name);
    if (!camera)
        throw std::invalid_argument("no camera of that name");
    return camera;
}

} // namespace CameraDetail

namespace Detail {

HRESULT HandOutDetectors(IUnknown** out) { return HandOut<CameraDetail::DetectorsObject>(out); }
// The scan engine's aligned raster sizes (its member 3; the engine is in ScanObjects.cpp).
HRESULT HandOutAlignedRasterSizes(IUnknown** out)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        // Copied under the lock and then moved into the list object, so the server's mutex is not
        // held while the object is created.
        sizes = CameraDetail::Model().rasterSizes;
    }
    return HandOut<CameraDetail::RasterSizeListObject>(out, std::move(sizes));
}
HRESULT HandOutAcquisitionService(IUnknown** out) { return HandOut<CameraDetail::AcquisitionServiceObject>(out); }

// Takes no lock itself: the caller must already hold the server's mutex. Camera objects still held
// by clients keep their old states and no longer affect the cameras found by name.
void ResetCamerasLocked()
{
    auto& model = CameraDetail::Model();
    // Clears the second list, count overrides, null items, array form, reference item count and
    // raster sizes together. The cameras have to be set after this, or the assignment would wipe
    // them out again.
    model = CameraDetail::CameraModel{};
    model.cameras = CameraDetail::MakeStates(DefaultCameras());
}

// The caller holds the server's mutex. Names come from the camera list only and in its order, so
// the position of a name equals the index for GetItem in that list.
std::vector<std::wstring> CameraNamesLocked()
{
    std::vector<std::wstring> names;
    for (const auto& camera : CameraDetail::Model().cameras)
        names.push_back(camera->setup.name);
    return names;
}

} // namespace Detail

std::vector<CameraSetup> DefaultCameras()
{
    CameraSetup alpha;
    alpha.name = L"Alpha Camera";
    // -1 is VARIANT_TRUE, which FlagOut passes on unchanged.
    alpha.referenceImages = -1;
    CameraSetup beta;
    beta.name = L"Beta Camera";
    // The narrow set of interfaces makes this a camera on which a client has to cope with a
    // refused QueryInterface.
    beta.interfaces = CameraDetector | CameraCamera;
    beta.pixelSize = {2.5e-5, 2.5e-5};
    beta.readOutArea = {0, 0, 2048, 2048};
    beta.location = 1;
    beta.binnings = {{1, 1}, {2, 2}};
    beta.temperatureControl = false;
    beta.profile = CameraProfile::Readout;
    CameraSetup screen;
    screen.name = L"vistrel";
    screen.interfaces = CameraDetector | CameraCamera | CameraFractionation | CameraDetectorName;
    screen.readOutArea = {0, 0, 1024, 1024};
    screen.location = 0;
    screen.profile = CameraProfile::Plain;
    // The counting cameras: sensor frames of 25 ms summed into each exposure, dose fractions.
    CameraSetup gamma;
    gamma.name = L"Gamma Camera";
    gamma.profile = CameraProfile::Counting;
    gamma.readOutArea = {0, 0, 2048, 2048};
    gamma.darkOffset = 0.0;
    gamma.readoutTime = 0.0;
    // Starts as a copy, so a change to the gamma setup above this line applies to this camera too
    // unless it is overridden below.
    CameraSetup delta = gamma;
    delta.name = L"Delta Camera";
    delta.profile = CameraProfile::OlderCounting;
    // The order is the index order clients see, from 0 for Alpha to 4 for the screen camera. It
    // also decides which camera the reference image items belong to, so a new camera in front
    // would shift them.
    return {alpha, beta, gamma, delta, screen};
}

// Replaces both lists under one lock, so no reader sees a new camera list beside the old second
// list. Count overrides, null items and the array form stay as they were.
void SetCameras(const std::vector<CameraSetup>& cameraList, const std::vector<CameraSetup>& secondList)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    CameraDetail::Model().cameras = CameraDetail::MakeStates(cameraList);
    // A setup given in both lists gets a separate state in each. Inserting it through the second
    // list does not move the camera of that name in the first, which is the one the functions
    // taking a name report on.
    CameraDetail::Model().second = CameraDetail::MakeStates(secondList);
}

std::int32_t CameraInsertionState(const std::wstring& name)
{
    // The returned pointer keeps the state alive even if SetCameras replaces the lists before the
    // camera's own mutex is taken.
    auto camera = CameraDetail::Require(name);
    std::lock_guard lock(camera->mutex);
    // Needed for the same reason as in GetInsertionState: otherwise a finished movement could
    // still read as moving.
    camera->Update();
    return camera->insertionState;
}

std::int32_t CameraShutter(const std::wstring& name)
{
    auto camera = CameraDetail::Require(name);
    std::lock_guard lock(camera->mutex);
    // No Update is needed, because SetShutter takes effect at once and not after a moving time.
    return camera->shutter;
}

bool CameraEnabled(const std::wstring& name)
{
    auto camera = CameraDetail::Require(name);
    std::lock_guard lock(camera->mutex);
    return camera->enabled;
}

// Applies to the array members of all cameras at once, including camera objects the client already
// holds, since ArrayOut reads the form on each call.
void SetCameraArrayForm(CameraArrayForm form)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    CameraDetail::Model().arrayForm = form;
}

void SetListCount(const std::string& list, std::int32_t count)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    // A second call for the same list replaces the first. The number is not checked, so 0 or a
    // negative count is reported as given, and the override stays until ResetCamerasLocked.
    CameraDetail::Model().counts[list] = count;
}

void SetNullListItem(const std::string& list, std::int32_t index)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    // Adds to the indexes set earlier for this list, and setting one twice changes nothing. Lists
    // already handed out are affected too, since they ask on each GetItem.
    CameraDetail::Model().nullItems[list].insert(index);
}

void SetReferenceImageItemCount(std::int32_t count)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    // Not limited by the number of cameras. A count of 0 gives an empty list in which each index
    // is out of range.
    CameraDetail::Model().referenceItems = count;
}

void SetAlignedRasterSizes(const std::vector<std::pair<std::int32_t, std::int32_t>>& sizes)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    // An empty vector is accepted and gives a list that reports 0, unless a count override for
    // "AlignedRasterSizes" is set.
    CameraDetail::Model().rasterSizes = sizes;
}

} // namespace Qyr::InstrumentServer
