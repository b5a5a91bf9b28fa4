// Velloran's pattern objects on the simulated microscope: raster, EELS raster, spot, spot factory
// and the raster's line settings. Each keeps what is set on it; sizes, areas and points are read
// out of the value object given to a setter, and a getter hands out a new value object holding a
// copy. The classes are registered while the library is loaded (the renderer is installed with
// the microscope's software, apart from the server's own installation).
#include "ServerCore.h"
#include "TimedTransition.h"

#include "Velloran/Velloran.h"

#include <comstandin.h>

#include <array>
#include <type_traits>

namespace Qyr::InstrumentServer::Detail {

namespace VelloranDetail {

using QyrComTypesLib::IPoint2DFloat;
using QyrComTypesLib::IRectangleFloat;
using QyrComTypesLib::ISize2DInt;

// The controls first; a success code chosen by a test (SucceedWith) is what the method returns.
#define QYR_VELLORAN_ENTER(Interface, position)                                                            \
    const HRESULT entered = Enter(__uuidof(Interface), position);                                           \
    if (FAILED(entered))                                                                                    \
    return entered

template <typename T>
HRESULT PutOut(T* out, T value, HRESULT entered)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return entered;
}

// A new common value object of class `clsid` holding `values`, one per component in order.
template <typename I, typename V, std::size_t N>
HRESULT MakeValueObject(const CLSID& clsid, const std::array<V, N>& values, I** out)
{
    // The smart pointer owns the new object until the end, so an early return after a failed
    // setter releases it and leaves `*out` unwritten.
    ATL::CComPtr<I> object;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
    if (FAILED(hr))
        return hr;
    // The branch is chosen at compile time because the three interfaces share no setter names: an
    // ordinary `if` would need put_Width on a point as well. The array index fixes the meaning, so
    // {512, 256} for a size is width 512, height 256.
    if constexpr (std::is_same_v<I, ISize2DInt>) {
        if (FAILED(hr = object->put_Width(values[0])) || FAILED(hr = object->put_Height(values[1])))
            return hr;
    } else if constexpr (std::is_same_v<I, IPoint2DFloat>) {
        if (FAILED(hr = object->put_X(values[0])) || FAILED(hr = object->put_Y(values[1])))
            return hr;
    } else {
        // Any other interface lands here and has to offer the four edge setters, with N at 4. The
        // order left, top, right, bottom is the one ReadValues fills, so an area survives a put
        // and a get unchanged.
        if (FAILED(hr = object->put_Left(values[0])) || FAILED(hr = object->put_Top(values[1])) ||
            FAILED(hr = object->put_Right(values[2])) || FAILED(hr = object->put_Bottom(values[3])))
            return hr;
    }
    *out = object.Detach();
    // Detach has passed the object's one reference to the caller, who releases it.
    return S_OK;
}

// Overload resolution picks the reader by interface and array type together, so a size can't be
// read into an array of doubles. The integers are taken as they come, without CheckTargets; a
// width of 0 is stored and makes the loop time 0.
HRESULT ReadValues(ISize2DInt* object, std::array<LONG, 2>& values)
{
    if (!object)
        return E_POINTER;
    HRESULT hr = object->get_Width(&values[0]);
    // When the height can't be read, values[0] already holds the new width. Callers therefore pass
    // a scratch array and copy it only after success.
    return FAILED(hr) ? hr : object->get_Height(&values[1]);
}

HRESULT ReadValues(IPoint2DFloat* object, std::array<double, 2>& values)
{
    if (!object)
        return E_POINTER;
    HRESULT hr = object->get_X(&values[0]);
    if (SUCCEEDED(hr))
        hr = object->get_Y(&values[1]);
    // The coordinates are checked only once both were read, so a failing getter's own code reaches
    // the caller rather than a complaint about a half-filled array.
    return FAILED(hr) ? hr : CheckTargets(values, L"A coordinate of the point");
}

HRESULT ReadValues(IRectangleFloat* object, std::array<double, 4>& values)
{
    if (!object)
        return E_POINTER;
    HRESULT hr = object->get_Left(&values[0]);
    if (SUCCEEDED(hr))
        hr = object->get_Top(&values[1]);
    if (SUCCEEDED(hr))
        hr = object->get_Right(&values[2]);
    if (SUCCEEDED(hr))
        hr = object->get_Bottom(&values[3]);
    // One CheckTargets call covers all four edges. Nothing here compares them with each other, so
    // left may exceed right.
    return FAILED(hr) ? hr : CheckTargets(values, L"A coordinate of the rectangle");
}

// A pattern object: its values under one lock, the getter of a value object through the controls
// (HandOutNull makes it hand out null with success).
template <typename Pattern>
class PatternObject : public ServerObject<Pattern> {
public:
    // The typed pattern answers its base IPattern too (same object, the typed pointer up-cast).
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // For a class whose interface doesn't derive from IPattern, such as LineSettingsObject,
        // this block is dropped at compile time; the casts in it wouldn't compile there.
        if constexpr (std::is_base_of_v<Velloran::IPattern, Pattern>) {
            if (iid == __uuidof(Velloran::IPattern)) {
                auto& server = Server::Instance();
                // QueryInterface is IUnknown's method 0, so the call is recorded under IUnknown
                // whatever `iid` asks for. It comes before the null test, so a call with a null
                // `ppv` is recorded too.
                server.Record(this->Kind(), IID_IUnknown, 0);
                if (!ppv)
                    return E_POINTER;
                *ppv = nullptr;
                // The server can make a kind of object deny an interface it has. `*ppv` is already
                // null by then, as COM asks of a failed query.
                if (!server.Answers(this->Kind(), iid))
                    return E_NOINTERFACE;
                // The cast goes by way of Pattern, so the pointer handed out is the IPattern part
                // of the same typed interface. A reinterpret_cast would skip any adjustment the
                // compiler has to make.
                auto* pattern = static_cast<Velloran::IPattern*>(static_cast<Pattern*>(this));
                pattern->AddRef();
                *ppv = pattern;
                return S_OK;
            }
        }
        return ServerObject<Pattern>::QueryInterface(iid, ppv);
    }

protected:
    using ServerObject<Pattern>::ServerObject;

    // `I` is named by the caller while the rest is deduced. `iid` and `position` must repeat those
    // given to QYR_VELLORAN_ENTER in the same getter, since NullResult looks up the null answer by
    // them.
    template <typename I, typename O, typename V, std::size_t N>
    HRESULT ValueGetter(const IID& iid, int position, HRESULT entered, const CLSID& clsid, const std::array<V, N>& stored, O** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (this->NullResult(iid, position))
            return entered;
        // The values are copied under the lock and the COM object is built after it is released.
        // Other threads needn't wait for CoCreateInstance, and the stored array can't change
        // halfway through the setters.
        std::array<V, N> copy;
        {
            std::lock_guard lock(m_mutex);
            copy = stored;
        }
        const HRESULT hr = MakeValueObject<I>(clsid, copy, out);
        return FAILED(hr) ? hr : entered;
    }
    template <typename O, typename V, std::size_t N>
    HRESULT ValueSetter(O* object, HRESULT entered, std::array<V, N>& stored)
    {
        // Reading into a local array first makes the setter all or nothing: a null object, a
        // failing getter or a refused coordinate leaves the stored values as they were. The
        // caller's object is also called without the lock held, and no reference to it is kept.
        std::array<V, N> read{};
        const HRESULT hr = ReadValues(object, read);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        stored = read;
        return entered;
    }
    // `value` and `field` must have the same type, as V is deduced from both. Returning `entered`
    // instead of S_OK lets a success code chosen by a test through.
    template <typename V>
    HRESULT Store(V& field, V value, HRESULT entered)
    {
        std::lock_guard lock(m_mutex);
        field = value;
        return entered;
    }
    // A null `out` is refused before the lock is taken, and `field` is passed by reference so that
    // it is read under the lock, not at the call.
    template <typename V>
    HRESULT Load(V* out, const V& field, HRESULT entered)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = field;
        return entered;
    }

    // Not recursive: code that holds it must not call Load, Store, ValueGetter or ValueSetter on
    // the same object, or it would lock itself out.
    std::mutex m_mutex;
};

// Four independent settings, each with a getter at an odd position and its setter at the next even
// one. A raster owns one of these and hands it out live, so its lock also serves clients that kept
// the pointer.
class LineSettingsObject final : public PatternObject<Velloran::ILineSettings> {
public:
    using I = Velloran::ILineSettings;
    LineSettingsObject() : PatternObject("LineSettings") {}

    HRESULT get_Orientation(Motifset::ScanOrientation* out) override
    {
        QYR_VELLORAN_ENTER(I, 1);
        return Load(out, m_orientation, entered);
    }
    HRESULT put_Orientation(Motifset::ScanOrientation value) override
    {
        QYR_VELLORAN_ENTER(I, 2);
        return Store(m_orientation, value, entered);
    }
    HRESULT get_LineDirection(Motifset::ScanDirection* out) override
    {
        QYR_VELLORAN_ENTER(I, 3);
        return Load(out, m_lineDirection, entered);
    }
    HRESULT put_LineDirection(Motifset::ScanDirection value) override
    {
        QYR_VELLORAN_ENTER(I, 4);
        return Store(m_lineDirection, value, entered);
    }
    HRESULT get_FrameDirection(Motifset::ScanDirection* out) override
    {
        QYR_VELLORAN_ENTER(I, 5);
        return Load(out, m_frameDirection, entered);
    }
    HRESULT put_FrameDirection(Motifset::ScanDirection value) override
    {
        QYR_VELLORAN_ENTER(I, 6);
        return Store(m_frameDirection, value, entered);
    }
    HRESULT get_ScanType(Motifset::ScanType* out) override
    {
        QYR_VELLORAN_ENTER(I, 7);
        return Load(out, m_scanType, entered);
    }
    HRESULT put_ScanType(Motifset::ScanType value) override
    {
        QYR_VELLORAN_ENTER(I, 8);
        return Store(m_scanType, value, entered);
    }

    // Takes every value of another line-settings object.
    HRESULT CopyFrom(Velloran::ILineSettings* other)
    {
        if (!other)
            return E_POINTER;
        // Happens when a client gets the raster's settings, changes them and puts the same object
        // back. The values are already in place, so reading them through the getters, with their
        // own Enter calls, is skipped.
        if (other == static_cast<Velloran::ILineSettings*>(this))
            return S_OK;
        Motifset::ScanOrientation orientation{};
        Motifset::ScanDirection line{}, frame{};
        Motifset::ScanType type{};
        // All four are read before this object's lock is taken. Each getter of another
        // LineSettingsObject locks that object, so two objects copying from each other while
        // holding their own locks could block for good.
        HRESULT hr = other->get_Orientation(&orientation);
        if (SUCCEEDED(hr))
            hr = other->get_LineDirection(&line);
        if (SUCCEEDED(hr))
            hr = other->get_FrameDirection(&frame);
        if (SUCCEEDED(hr))
            hr = other->get_ScanType(&type);
        // A failure in any of the four getters ends here with nothing changed, so the settings are
        // never a mix of old and new after an error.
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        m_orientation = orientation;
        m_lineDirection = line;
        m_frameDirection = frame;
        m_scanType = type;
        return S_OK;
    }

private:
    Motifset::ScanOrientation m_orientation = Motifset::ScanOrientation_Horizontal;
    Motifset::ScanDirection m_lineDirection = Motifset::ScanDirection_Forward;
    Motifset::ScanDirection m_frameDirection = Motifset::ScanDirection_Forward;
    Motifset::ScanType m_scanType = Motifset::ScanType_Raster;
};

// Size, area and dwell time are plain values under the inherited lock, whereas the line settings
// are a separate counted object with a lock of its own. GetLoopTime derives its answer from size
// and dwell time at each call; nothing is cached.
class RasterScanObject final : public PatternObject<Velloran::IRasterScan> {
public:
    using I = Velloran::IRasterScan;
    // The raster's own reference, given back in the destructor. A client holding the settings
    // keeps them alive after the raster is gone.
    RasterScanObject() : PatternObject("RasterScan"), m_lineSettings(new LineSettingsObject) { m_lineSettings->AddRef(); }
    ~RasterScanObject() override { m_lineSettings->Release(); }

    HRESULT GetLoopTime(double* out) override
    {
        QYR_VELLORAN_ENTER(Velloran::IPattern, 1);
        if (!out)
            return E_POINTER;
        // One lock covers all three factors, so a put_Size from 512 x 512 to 1024 x 1024 can't be
        // seen as 512 x 1024. The sides become double before multiplying: 65536 x 65536 is
        // 4294967296, too much for a 32-bit LONG. For 512 x 512 at 1e-6 s the result is 0.262144
        // s.
        std::lock_guard lock(m_mutex);
        *out = static_cast<double>(m_size[0]) * static_cast<double>(m_size[1]) * m_dwellTime;
        return entered;
    }
    HRESULT get_SynchronizationSource(Motifset::SynchronizationSourceType* out) override
    {
        QYR_VELLORAN_ENTER(I, 1);
        return Load(out, m_synchronizationSource, entered);
    }
    HRESULT put_SynchronizationSource(Motifset::SynchronizationSourceType value) override
    {
        QYR_VELLORAN_ENTER(I, 2);
        return Store(m_synchronizationSource, value, entered);
    }
    HRESULT get_Size(ISize2DInt** out) override
    {
        QYR_VELLORAN_ENTER(I, 3);
        // Changing the size object received here doesn't change the raster; it has to be given
        // back through put_Size.
        return ValueGetter<ISize2DInt>(__uuidof(I), 3, entered, QyrComTypesLib::CLSID_Size2DInt, m_size, out);
    }
    HRESULT put_Size(ISize2DInt* size) override
    {
        QYR_VELLORAN_ENTER(I, 4);
        return ValueSetter(size, entered, m_size);
    }
    HRESULT get_ScanArea(IRectangleFloat** out) override
    {
        QYR_VELLORAN_ENTER(I, 5);
        return ValueGetter<IRectangleFloat>(__uuidof(I), 5, entered, QyrComTypesLib::CLSID_RectangleFloat, m_area, out);
    }
    HRESULT put_ScanArea(IRectangleFloat* area) override
    {
        QYR_VELLORAN_ENTER(I, 6);
        return ValueSetter(area, entered, m_area);
    }
    HRESULT get_DwellTime(double* out) override
    {
        QYR_VELLORAN_ENTER(I, 7);
        return Load(out, m_dwellTime, entered);
    }
    HRESULT put_DwellTime(double seconds) override
    {
        QYR_VELLORAN_ENTER(I, 8);
        return Store(m_dwellTime, seconds, entered);
    }
    // The raster's own line-settings object: what is set on it is the raster's.
    HRESULT get_LineSettings(Velloran::ILineSettings** out) override
    {
        QYR_VELLORAN_ENTER(I, 9);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (NullResult(__uuidof(I), 9))
            return entered;
        // The reference for the caller. No lock is needed, as m_lineSettings keeps pointing to the
        // same object for the raster's whole life.
        m_lineSettings->AddRef();
        *out = m_lineSettings;
        return entered;
    }
    HRESULT put_LineSettings(Velloran::ILineSettings* settings) override
    {
        QYR_VELLORAN_ENTER(I, 10);
        // Values are copied into the existing object instead of swapping the pointer, so clients
        // that fetched the settings earlier see the new values. Later changes to `settings` don't
        // reach the raster, unless it is the raster's own object.
        const HRESULT hr = m_lineSettings->CopyFrom(settings);
        return FAILED(hr) ? hr : entered;
    }
    HRESULT get_ScanSynchronization(Velloran::ScanSynchronizationType* out) override
    {
        QYR_VELLORAN_ENTER(I, 11);
        return Load(out, m_scanSynchronization, entered);
    }
    HRESULT put_ScanSynchronization(Velloran::ScanSynchronizationType value) override
    {
        QYR_VELLORAN_ENTER(I, 12);
        return Store(m_scanSynchronization, value, entered);
    }

private:
    Motifset::SynchronizationSourceType m_synchronizationSource = Motifset::SynchronizationSourceType_None;
    // Width, then height. With the zero dwell time below, a fresh raster has a loop time of 0
    // until both are set.
    std::array<LONG, 2> m_size{0, 0};
    // Left, top, right, bottom, the order used by ReadValues and MakeValueObject.
    std::array<double, 4> m_area{0, 0, 0, 0};
    double m_dwellTime = 0;
    LineSettingsObject* m_lineSettings;
    Velloran::ScanSynchronizationType m_scanSynchronization = Velloran::ScanSynchronizationType_None;
};

// Works like the plain raster, but with a flag and without line settings or scan synchronization.
// The flag takes positions 1 and 2, so the shared properties sit two higher than on IRasterScan:
// get_Size is 5 here and 3 there. Controls set for one interface's positions don't fit the other.
class EelsRasterObject final : public PatternObject<Velloran::IEelsRaster> {
public:
    using I = Velloran::IEelsRaster;
    EelsRasterObject() : PatternObject("EelsRaster") {}

    HRESULT get_Flag(VARIANT_BOOL* out) override
    {
        QYR_VELLORAN_ENTER(I, 1);
        return Load(out, m_flag, entered);
    }
    HRESULT put_Flag(VARIANT_BOOL value) override
    {
        QYR_VELLORAN_ENTER(I, 2);
        return Store(m_flag, value, entered);   // kept raw: a test can read back what was sent
    }
    HRESULT GetLoopTime(double* out) override
    {
        // GetLoopTime belongs to the base interface, so it is entered as IPattern's position 1 in
        // every pattern class here, not under the typed interface.
        QYR_VELLORAN_ENTER(Velloran::IPattern, 1);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = static_cast<double>(m_size[0]) * static_cast<double>(m_size[1]) * m_dwellTime;
        return entered;
    }
    HRESULT get_SynchronizationSource(Motifset::SynchronizationSourceType* out) override
    {
        QYR_VELLORAN_ENTER(I, 3);
        return Load(out, m_synchronizationSource, entered);
    }
    HRESULT put_SynchronizationSource(Motifset::SynchronizationSourceType value) override
    {
        QYR_VELLORAN_ENTER(I, 4);
        return Store(m_synchronizationSource, value, entered);
    }
    HRESULT get_Size(ISize2DInt** out) override
    {
        QYR_VELLORAN_ENTER(I, 5);
        return ValueGetter<ISize2DInt>(__uuidof(I), 5, entered, QyrComTypesLib::CLSID_Size2DInt, m_size, out);
    }
    HRESULT put_Size(ISize2DInt* size) override
    {
        QYR_VELLORAN_ENTER(I, 6);
        return ValueSetter(size, entered, m_size);
    }
    HRESULT get_ScanArea(IRectangleFloat** out) override
    {
        QYR_VELLORAN_ENTER(I, 7);
        return ValueGetter<IRectangleFloat>(__uuidof(I), 7, entered, QyrComTypesLib::CLSID_RectangleFloat, m_area, out);
    }
    HRESULT put_ScanArea(IRectangleFloat* area) override
    {
        QYR_VELLORAN_ENTER(I, 8);
        return ValueSetter(area, entered, m_area);
    }
    HRESULT get_DwellTime(double* out) override
    {
        QYR_VELLORAN_ENTER(I, 9);
        return Load(out, m_dwellTime, entered);
    }
    HRESULT put_DwellTime(double seconds) override
    {
        QYR_VELLORAN_ENTER(I, 10);
        return Store(m_dwellTime, seconds, entered);
    }

private:
    // Putting 1 reads back as 1, not as VARIANT_TRUE, which is -1.
    VARIANT_BOOL m_flag = VARIANT_FALSE;
    Motifset::SynchronizationSourceType m_synchronizationSource = Motifset::SynchronizationSourceType_None;
    std::array<LONG, 2> m_size{0, 0};
    std::array<double, 4> m_area{0, 0, 0, 0};
    double m_dwellTime = 0;
};

// Has no default constructor, so it can't be made by CreateVelloranObject; CreateSpot makes it
// from values it has already checked.
class PatternSpotObject final : public PatternObject<Velloran::IPatternSpot> {
public:
    using I = Velloran::IPatternSpot;
    PatternSpotObject(const std::array<double, 2>& position, double dwellTime)
        : PatternObject("PatternSpot"), m_position(position), m_dwellTime(dwellTime)
    {
    }

    HRESULT GetLoopTime(double* out) override
    {
        QYR_VELLORAN_ENTER(Velloran::IPattern, 1);
        // A spot is a single point, so one loop is one dwell: 0.002 s set gives 0.002 s here.
        return Load(out, m_dwellTime, entered);
    }
    HRESULT get_Position(IPoint2DFloat** out) override
    {
        QYR_VELLORAN_ENTER(I, 1);
        return ValueGetter<IPoint2DFloat>(__uuidof(I), 1, entered, QyrComTypesLib::CLSID_Point2DFloat, m_position, out);
    }
    HRESULT put_Position(IPoint2DFloat* position) override
    {
        QYR_VELLORAN_ENTER(I, 2);
        return ValueSetter(position, entered, m_position);
    }
    HRESULT get_DwellTime(double* out) override
    {
        QYR_VELLORAN_ENTER(I, 3);
        return Load(out, m_dwellTime, entered);
    }
    HRESULT put_DwellTime(double seconds) override
    {
        QYR_VELLORAN_ENTER(I, 4);
        return Store(m_dwellTime, seconds, entered);
    }

private:
    std::array<double, 2> m_position;
    double m_dwellTime;
};

// Derives from ServerObject directly, as it stores nothing and needs no lock. The spots it makes
// don't refer back to it and may outlive it.
class SpotFactoryObject final : public ServerObject<Velloran::ISpotFactory> {
public:
    using I = Velloran::ISpotFactory;
    SpotFactoryObject() : ServerObject("SpotFactory") {}

    HRESULT CreateSpot(IPoint2DFloat* position, double dwellTime, Velloran::IPatternSpot** out) override
    {
        QYR_VELLORAN_ENTER(I, 1);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::array<double, 2> read{};
        // A null position comes back as E_POINTER from ReadValues. The spot gets the two numbers,
        // not the object, so moving the caller's point later doesn't move the spot.
        if (const HRESULT hr = ReadValues(position, read); FAILED(hr))
            return hr;
        if (const HRESULT hr = CheckTarget(dwellTime, L"The dwell time"); FAILED(hr))
            return hr;
        // Asked after the argument checks, so bad arguments still fail while a null answer is set,
        // and before `new`, so no spot is created that nobody would own.
        if (NullResult(__uuidof(I), 1))
            return entered;
        auto* spot = new PatternSpotObject(read, dwellTime);
        // A new object starts without a reference; this one belongs to the caller.
        spot->AddRef();
        *out = spot;
        return entered;
    }
};

#undef QYR_VELLORAN_ENTER

// The temporary reference keeps the object alive during the query. On success the count goes 1, 2,
// 1 and the caller holds what is left; on failure Release takes it from 1 to 0 and the object goes
// away, so there is no separate clean-up path.
template <typename T>
HRESULT CreateVelloranObject(REFIID iid, void** ppv)
{
    auto* object = new T;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

ComStandIn::ClassInfo VelloranClass(const CLSID& clsid, ComStandIn::CreateFunction create, const wchar_t* name)
{
    ComStandIn::ClassInfo info;
    info.clsid = clsid;
    info.create = std::move(create);
    info.userTypeFull = name;
    // These four flags together make up CLSCTX_ALL.
    info.context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    return info;
}

// Constructing these constants does the registering, so they need no other use. A further
// creatable class needs a line like these and a default constructor.
const ComStandIn::ClassRegistration RasterScanClass(VelloranClass(Velloran::CLSID_RasterScan, &CreateVelloranObject<RasterScanObject>, L"Velloran.RasterScan"));
const ComStandIn::ClassRegistration EelsRasterClass(VelloranClass(Velloran::CLSID_EelsRaster, &CreateVelloranObject<EelsRasterObject>, L"Velloran.EelsRaster"));
const ComStandIn::ClassRegistration SpotFactoryClass(VelloranClass(Velloran::CLSID_SpotFactory, &CreateVelloranObject<SpotFactoryObject>, L"Velloran.SpotFactory"));

} // namespace VelloranDetail

} // namespace Qyr::InstrumentServer::Detail
