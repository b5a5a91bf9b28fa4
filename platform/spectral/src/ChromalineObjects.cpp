// The COM shell of Chromaline: spectrum info and acquisition info objects, compressed spectrum
// images over SpectrumCubeStore, contiguous regions and single spectra with their buffers, the
// native view, and the factory class registered under CLSID_SpectrumImageFactory.
#include "chromaline/Chromaline.h"
#include "chromaline/SpectrumCubeStore.h"
#include "chromaline/StreamRemainingLength.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"
#include "spectrum/SpectrumImageView.h"

#include <atlcom.h>
#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace Chromaline::detail {

using Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo;
using Qyr::Imaging::Spectrum::EelsSpectrumAcquisitionInfo;
using Qyr::Imaging::Spectrum::SpectrumAcquisitionInfo;
using Qyr::Imaging::Spectrum::spectrum_info;

// ---- test controls

struct Controls {
    // Guards both members below. ArmedFailure, Attach and the ChromalineTest functions hold it for
    // a lookup or an assignment, so armed calls from several threads consume a failure once.
    std::mutex mutex;
    // Keyed by the exact string a method passes to CHROMALINE_ARMED, such as
    // "ICompressedSpectrumImage.AddEvents". There is one slot per method, and a key that matches
    // no such string stays here unused.
    std::map<std::wstring, std::pair<HRESULT, std::wstring>> failures;
    // Sampled once per image, in Attach. Changing it affects images attached later, not those that
    // exist already.
    bool nativeViewOffered = true;
};

// A function-local static is constructed on first use, under the language's own guard, so the
// controls do not depend on the order in which globals are initialized.
Controls& TheControls()
{
    static Controls controls;
    return controls;
}

std::atomic<long> g_liveObjects{0};

// Held as a member by the COM classes that are counted, so the count follows the construction and
// destruction of the object, not its reference count. The factory holds none and is therefore not
// counted.
struct LiveCounter {
    LiveCounter() { ++g_liveObjects; }
    ~LiveCounter() { --g_liveObjects; }
    // An implicit copy would skip the increment but still decrement when destroyed, which would
    // leave the count too low.
    LiveCounter(const LiveCounter&) = delete;
    LiveCounter& operator=(const LiveCounter&) = delete;
};

// Hands back the code it was given, so a caller can set the error text and return in one
// statement.
HRESULT chromalineError(HRESULT hr, const std::wstring& text)
{
    Qyr::SetComErrorInfo(GUID_NULL, L"Chromaline", text.c_str(), nullptr, 0);
    return hr;
}

// A failure armed for the method, consumed; S_OK when none is armed.
HRESULT ArmedFailure(const wchar_t* method)
{
    auto& controls = TheControls();
    std::lock_guard lock(controls.mutex);
    const auto it = controls.failures.find(method);
    if (it == controls.failures.end())
        return S_OK;
    // The pair is copied out before the erase, which destroys the map's entry and would leave a
    // reference dangling.
    const auto [hr, text] = it->second;
    controls.failures.erase(it);
    return chromalineError(hr, text);
}

// Returns from the enclosing method, so it has to stand at the method's own level and not inside a
// Guarded lambda. It comes before the argument checks: an armed failure wins over E_POINTER and
// leaves the out parameters untouched. An armed success code is consumed, but the method then runs
// as usual.
#define CHROMALINE_ARMED(name)                                                                              \
    if (const HRESULT armed = ArmedFailure(name); FAILED(armed))                                            \
        return armed;

// Runs the body at the COM border: exceptions become HRESULTs with error info.
template <class Body>
HRESULT Guarded(Body body)
{
    // The translator takes no argument, so it is called inside the handler, where the exception is
    // still the current one. Helpers that throw, such as ToNative and MakeSize, rely on their
    // callers running within this function.
    try {
        return body();
    } catch (...) {
        return Qyr::ExceptionToErrorInfo();
    }
}

// IDispatch without a type library.
template <class Interface>
class NoTypeInfo : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        // A count of 0 tells automation clients that there is no type information. Late binding by
        // name gets E_NOTIMPL from the three methods below, so clients have to use the vtable.
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// The field comes in by reference, so its value is read after the lock is taken and not while the
// arguments are evaluated. T is deduced from both field and pointer, so a native field whose type
// differs from the COM type does not compile. The mutex is not recursive: a caller must not hold
// it already.
template <class T>
HRESULT lockedRead(std::mutex& mutex, const T& field, T* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex);
    *value = field;
    return S_OK;
}

// Counterpart of lockedRead with the same rules: T must match on both sides, and the caller must
// not hold the mutex. The value is stored as it comes.
template <class T>
HRESULT lockedWrite(std::mutex& mutex, T& field, T value)
{
    std::lock_guard lock(mutex);
    field = value;
    return S_OK;
}

// The same for an enumeration held as the native record's own enumeration type.
template <class Com, class Native>
HRESULT lockedEnumRead(std::mutex& mutex, const Native& field, Com* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex);
    *value = static_cast<Com>(field);
    return S_OK;
}

// Com is deduced from the argument and Native from the field, and the value passes through a plain
// cast both ways. The COM enumeration and the native one must therefore use the same numbers for
// the same meaning; a renumbering on one side would not be noticed by the compiler.
template <class Com, class Native>
HRESULT lockedEnumWrite(std::mutex& mutex, Native& field, Com value)
{
    std::lock_guard lock(mutex);
    field = static_cast<Native>(value);
    return S_OK;
}

// The caller owns the returned array; null means the allocation failed. An empty list gives an
// array of zero elements rather than null, and the copy is skipped for it because an empty
// vector's data pointer may be null.
SAFEARRAY* DoubleVector(const std::vector<double>& values)
{
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    if (array && !values.empty())
        std::memcpy(array->pvData, values.data(), values.size() * sizeof(double));
    return array;
}

HRESULT ReadDoubleVector(SAFEARRAY* array, std::vector<double>& values)
{
    // A null array counts as an empty list and succeeds. For PutLocations that means a null array
    // removes the detector heads.
    values.clear();
    if (!array)
        return S_OK;
    // Stays VT_EMPTY if the type cannot be read, so the check below rejects the array.
    VARTYPE type = VT_EMPTY;
    ::SafeArrayGetVartype(array, &type);
    if (::SafeArrayGetDim(array) != 1 || type != VT_R8)
        return chromalineError(E_INVALIDARG, L"A one-dimensional array of doubles is expected.");
    // These starting values describe zero elements: -1 - 0 + 1 = 0. The lower bound need not be 0:
    // bounds 1 to 4 give 4 - 1 + 1 = 4 values, and pvData points at the first element whatever its
    // index is.
    LONG lower = 0, upper = -1;
    ::SafeArrayGetLBound(array, 1, &lower);
    ::SafeArrayGetUBound(array, 1, &upper);
    const auto* data = static_cast<const double*>(array->pvData);
    values.assign(data, data + (upper - lower + 1));
    return S_OK;
}

// ---- acquisition info

class CAcquisitionInfo : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                         public NoTypeInfo<IEdxSpectrumAcquisitionInfo>,
                         public NoTypeInfo<IEelsSpectrumAcquisitionInfo> {
public:
    // ISpectrumAcquisitionInfo and IDispatch are bases on both the EDX and the EELS side, so these
    // entries name the EDX branch to avoid an ambiguous cast. That branch serves them even for a
    // record without EDX data; the two specific interfaces depend on what the record holds.
    BEGIN_COM_MAP(CAcquisitionInfo)
        COM_INTERFACE_ENTRY2(ISpectrumAcquisitionInfo, IEdxSpectrumAcquisitionInfo)
        COM_INTERFACE_ENTRY2(IDispatch, IEdxSpectrumAcquisitionInfo)
        {&__uuidof(IEdxSpectrumAcquisitionInfo), [](void* p) -> void* {
             // The untyped pointer must go back to the class first and then to the interface,
             // because with several bases the interface lies at another address than the object.
             // Null says that the interface is not offered.
             auto* self = static_cast<CAcquisitionInfo*>(p);
             return self->HasEdx() ? static_cast<IEdxSpectrumAcquisitionInfo*>(self) : nullptr;
         }},
        {&__uuidof(IEelsSpectrumAcquisitionInfo), [](void* p) -> void* {
             auto* self = static_cast<CAcquisitionInfo*>(p);
             return self->HasEels() ? static_cast<IEelsSpectrumAcquisitionInfo*>(self) : nullptr;
         }},
    END_COM_MAP()

    void Set(const SpectrumAcquisitionInfo& info)
    {
        // Replaces the whole record, including the flags that decide which interfaces are offered.
        // COM expects the answers of QueryInterface to stay the same over an object's life, so the
        // callers here do this before they hand the object out.
        std::lock_guard lock(m_mutex);
        m_info = info;
    }
    SpectrumAcquisitionInfo Get()
    {
        // Returns a copy made under one lock, so the caller gets values that belong together even
        // while another thread sets properties.
        std::lock_guard lock(m_mutex);
        return m_info;
    }
    bool HasEdx()
    {
        std::lock_guard lock(m_mutex);
        return m_info.edx.initialized;
    }
    bool HasEels()
    {
        std::lock_guard lock(m_mutex);
        return m_info.eels.initialized;
    }

// The three macros differ only in where the field lives: in the record itself, in its EDX part or
// in its EELS part. Setting an EDX or EELS property does not touch the part's initialized flag, so
// it does not make the interface appear.
#define CHROMALINE_ACQ(Name, field, Type)                                                                   \
    HRESULT get_##Name(Type* value) override { return lockedRead(m_mutex, m_info.field, value); }        \
    HRESULT put_##Name(Type value) override { return lockedWrite(m_mutex, m_info.field, value); }
#define CHROMALINE_EDX(Name, field, Type)                                                                   \
    HRESULT get_##Name(Type* value) override { return lockedRead(m_mutex, m_info.edx.value.field, value); } \
    HRESULT put_##Name(Type value) override { return lockedWrite(m_mutex, m_info.edx.value.field, value); }
#define CHROMALINE_EELS(Name, field, Type)                                                                  \
    HRESULT get_##Name(Type* value) override { return lockedRead(m_mutex, m_info.eels.value.field, value); } \
    HRESULT put_##Name(Type value) override { return lockedWrite(m_mutex, m_info.eels.value.field, value); }

    // The common properties are declared in both interface branches. One definition here overrides
    // both, so a value set through the EDX interface is the one read through the EELS interface.
    CHROMALINE_ACQ(HighTension, high_tension, double)
    CHROMALINE_ACQ(EmissionCurrent, emission_current, double)
    CHROMALINE_ACQ(Thickness, thickness, double)
    CHROMALINE_ACQ(Density, density, double)
    CHROMALINE_ACQ(AlphaTilt, alpha_tilt, double)
    CHROMALINE_ACQ(BetaTilt, beta_tilt, double)
    HRESULT get_SampleHolder(SampleHolder* value) override { return lockedEnumRead(m_mutex, m_info.sample_holder, value); }
    // Goes through the enumeration helpers because the native field has its own enumeration type,
    // which lockedWrite would not accept.
    HRESULT put_SampleHolder(SampleHolder value) override { return lockedEnumWrite(m_mutex, m_info.sample_holder, value); }

    CHROMALINE_EDX(RealTime, real_time, double)
    CHROMALINE_EDX(LiveTime, live_time, double)
    CHROMALINE_EDX(ShapingTime, shaping_time, double)
    CHROMALINE_EDX(PulsePairResolutionTime, pulse_pair_resolution_time, double)
    CHROMALINE_EDX(InputCounts, input_counts, LONGLONG)
    CHROMALINE_EDX(OutputCounts, output_counts, LONGLONG)
    CHROMALINE_EDX(InputCountsUncorrected, input_counts_uncorrected, LONGLONG)
    CHROMALINE_EDX(FanoFactor, fano_factor, double)
    CHROMALINE_EDX(ExtraValue1, extra_value_1, double)
    CHROMALINE_EDX(DetectorRadius, detector_radius, double)
    CHROMALINE_EDX(ElectronicNoise, electronic_noise, double)
    CHROMALINE_EELS(CollectionAngle, collection_angle, double)
    CHROMALINE_EELS(ExtraAngle, extra_angle, double)
    CHROMALINE_EELS(IntegrationTime, integration_time, double)

#undef CHROMALINE_ACQ
#undef CHROMALINE_EDX
#undef CHROMALINE_EELS

    HRESULT get_Azimuths(SAFEARRAY** values) override { return GetLocations(&Location::azimuth, values); }
    // The array properties are views of one list of detector heads: element i of the azimuths,
    // elevations, tilts and solid angles belongs to head i. The member pointer selects which field
    // GetLocations and PutLocations work on.
    HRESULT put_Azimuths(SAFEARRAY* values) override { return PutLocations(&Location::azimuth, values); }
    HRESULT get_Elevations(SAFEARRAY** values) override { return GetLocations(&Location::elevation, values); }
    HRESULT put_Elevations(SAFEARRAY* values) override { return PutLocations(&Location::elevation, values); }
    HRESULT get_Tilts(SAFEARRAY** values) override { return GetLocations(&Location::tilt, values); }
    HRESULT put_Tilts(SAFEARRAY* values) override { return PutLocations(&Location::tilt, values); }
    HRESULT get_SolidAngles(SAFEARRAY** values) override { return GetLocations(&Location::solid_angle, values); }
    HRESULT put_SolidAngles(SAFEARRAY* values) override { return PutLocations(&Location::solid_angle, values); }

    // The distance is one value for every detector head.
    HRESULT get_Distance(double* value) override
    {
        if (!value)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        // With no heads there is nowhere to keep a distance, so 0 is reported. Otherwise the first
        // head speaks for the others.
        const auto& heads = m_info.edx.value.detectors;
        *value = heads.empty() ? 0.0 : heads.front().distance;
        return S_OK;
    }
    HRESULT put_Distance(double value) override
    {
        std::lock_guard lock(m_mutex);
        // Reaches the heads that exist now. With an empty list nothing is stored, and heads added
        // later by a longer array do not get this value, so the location arrays have to be set
        // before the distance.
        for (auto& head : m_info.edx.value.detectors)
            head.distance = value;
        return S_OK;
    }
    HRESULT get_DetectorSize(QyrComTypesLib::ISize2DFloat** size) override
    {
        return Guarded([&] {
            if (!size)
                return E_POINTER;
            *size = nullptr;
            // The size object is created before the mutex is taken, so the activation does not run
            // under the lock. The smart pointer releases it on an early return; Detach passes the
            // reference to the caller.
            ATL::CComPtr<QyrComTypesLib::ISize2DFloat> object;
            HRESULT hr = ::CoCreateInstance(QyrComTypesLib::CLSID_Size2DFloat, nullptr, CLSCTX_ALL,
                                            __uuidof(QyrComTypesLib::ISize2DFloat), reinterpret_cast<void**>(&object));
            if (FAILED(hr))
                return hr;
            std::lock_guard lock(m_mutex);
            object->put_Width(m_info.edx.value.detector_size.width);
            object->put_Height(m_info.edx.value.detector_size.height);
            *size = object.Detach();
            return S_OK;
        });
    }
    HRESULT put_DetectorSize(QyrComTypesLib::ISize2DFloat* size) override
    {
        if (!size)
            return E_POINTER;
        // The caller's object is asked before the lock is taken, so foreign code does not run
        // while the mutex is held and cannot deadlock by calling back into this object.
        double width = 0, height = 0;
        size->get_Width(&width);
        size->get_Height(&height);
        std::lock_guard lock(m_mutex);
        m_info.edx.value.detector_size = {width, height};
        return S_OK;
    }
    HRESULT get_DetectorPreset(SpectrumEdxDetectorPreset* value) override { return lockedEnumRead(m_mutex, m_info.edx.value.detector_preset, value); }
    HRESULT put_DetectorPreset(SpectrumEdxDetectorPreset value) override { return lockedEnumWrite(m_mutex, m_info.edx.value.detector_preset, value); }
    // Despite its place beside the EDX properties, this one reads the EELS part of the record.
    HRESULT get_DetectorType(SpectrumEELSDetectorType* value) override { return lockedEnumRead(m_mutex, m_info.eels.value.detector_type, value); }
    HRESULT put_DetectorType(SpectrumEELSDetectorType value) override { return lockedEnumWrite(m_mutex, m_info.eels.value.detector_type, value); }

private:
    using Location = EdxSpectrumAcquisitionInfo::DetectorLocation;

    HRESULT GetLocations(double Location::*member, SAFEARRAY** values)
    {
        if (!values)
            return E_POINTER;
        // The values are gathered under the lock and the SAFEARRAY is built after it is released.
        // No heads give an empty array and S_OK; a null array here means out of memory.
        std::vector<double> list;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& head : m_info.edx.value.detectors)
                list.push_back(head.*member);
        }
        *values = DoubleVector(list);
        return *values ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT PutLocations(double Location::*member, SAFEARRAY* values)
    {
        std::vector<double> list;
        // Parsed before the lock and before any change, so an array of the wrong type or dimension
        // leaves the heads as they were.
        const HRESULT hr = ReadDoubleVector(values, list);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        auto& heads = m_info.edx.value.detectors;
        // The array's length sets the number of heads. With 4 heads, writing 2 azimuths drops
        // heads 2 and 3 together with their other fields; writing 6 adds two heads whose other
        // fields have their default values. Arrays written one after the other must therefore have
        // the same length.
        heads.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            heads[i].*member = list[i];
        return S_OK;
    }

    LiveCounter m_live;
    // Guards m_info. It is not recursive, and HasEdx, HasEels and Get take it themselves, so code
    // that holds it must not call them or QueryInterface for the two specific interfaces.
    std::mutex m_mutex;
    SpectrumAcquisitionInfo m_info;
};

// ---- spectrum info

class CSpectrumInfo : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public NoTypeInfo<ISpectrumInfo> {
public:
    BEGIN_COM_MAP(CSpectrumInfo)
        COM_INTERFACE_ENTRY(ISpectrumInfo)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_Dispersion(double* value) override { return lockedRead(m_mutex, m_dispersion, value); }
    HRESULT put_Dispersion(double value) override { return lockedWrite(m_mutex, m_dispersion, value); }
    HRESULT get_Offset(double* value) override { return lockedRead(m_mutex, m_offset, value); }
    HRESULT put_Offset(double value) override { return lockedWrite(m_mutex, m_offset, value); }
    HRESULT get_StopEnergy(double* value) override { return lockedRead(m_mutex, m_stop, value); }
    HRESULT put_StopEnergy(double value) override { return lockedWrite(m_mutex, m_stop, value); }
    HRESULT get_AcquisitionInfo(ISpectrumAcquisitionInfo** info) override
    {
        CHROMALINE_ARMED(L"ISpectrumInfo.get_AcquisitionInfo")
        if (!info)
            return E_POINTER;
        // The reference is added while the lock is held. Otherwise a put_AcquisitionInfo on
        // another thread could release the last reference between the copy of the pointer and the
        // AddRef.
        std::lock_guard lock(m_mutex);
        *info = m_acquisition;
        // No acquisition info is a normal state: the caller gets null and S_OK. Otherwise the
        // caller gets the stored object itself, not a copy, so properties set on it are seen by
        // everyone who holds this info.
        if (*info)
            (*info)->AddRef();
        return S_OK;
    }
    HRESULT put_AcquisitionInfo(ISpectrumAcquisitionInfo* info) override
    {
        std::lock_guard lock(m_mutex);
        // The smart pointer adds a reference to the new object and releases the old one; null
        // clears the property.
        m_acquisition = info;
        return S_OK;
    }

private:
    LiveCounter m_live;
    std::mutex m_mutex;
    double m_dispersion = 0;
    double m_offset = 0;
    double m_stop = 0;
    ATL::CComPtr<ISpectrumAcquisitionInfo> m_acquisition;
};

// The native record of a COM spectrum info of any implementation.
spectrum_info ToNative(ISpectrumInfo* info)
{
    // No info gives a default record, which is how an image or spectrum can be created without
    // calibration.
    spectrum_info native;
    if (!info)
        return native;
    // A failure to read the calibration or the acquisition object throws, so this function has to
    // be called within Guarded.
    Qyr::ThrowIfFailed(info->get_Dispersion(&native.dispersion));
    Qyr::ThrowIfFailed(info->get_Offset(&native.offset));
    Qyr::ThrowIfFailed(info->get_StopEnergy(&native.stop_energy));
    ATL::CComPtr<ISpectrumAcquisitionInfo> acquisition;
    Qyr::ThrowIfFailed(info->get_AcquisitionInfo(&acquisition));
    if (!acquisition)
        return native;
    if (auto* ours = dynamic_cast<CAcquisitionInfo*>(static_cast<IEdxSpectrumAcquisitionInfo*>(
            static_cast<ISpectrumAcquisitionInfo*>(acquisition.p)))) {
        // An object of this module hands over its complete record in one locked copy, with the
        // detector heads and the EELS part, which the property route below does not carry.
        native.acquisition = ours->Get();
        return native;
    }
    // For another implementation the record is built from single properties: six common ones and,
    // where EDX is offered, three more. Fields not read here keep their defaults. Unlike the
    // calibration above, a property that cannot be read does not stop the conversion.
    auto& a = native.acquisition;
    acquisition->get_HighTension(&a.high_tension);
    acquisition->get_EmissionCurrent(&a.emission_current);
    acquisition->get_Thickness(&a.thickness);
    acquisition->get_Density(&a.density);
    acquisition->get_AlphaTilt(&a.alpha_tilt);
    acquisition->get_BetaTilt(&a.beta_tilt);
    ATL::CComPtr<IEdxSpectrumAcquisitionInfo> edx;
    if (SUCCEEDED(acquisition->QueryInterface(__uuidof(IEdxSpectrumAcquisitionInfo), reinterpret_cast<void**>(&edx)))) {
        auto& e = a.edx.Engage();
        edx->get_RealTime(&e.real_time);
        edx->get_LiveTime(&e.live_time);
        edx->get_ElectronicNoise(&e.electronic_noise);
    }
    return native;
}

// Builds new objects at each call. A client that changes an info obtained this way changes its own
// copy, not the image the record came from.
ATL::CComPtr<ISpectrumInfo> FromNative(const spectrum_info& native)
{
    auto info = Qyr::CreateComObjectEx<CSpectrumInfo>();
    info->put_Dispersion(native.dispersion);
    info->put_Offset(native.offset);
    info->put_StopEnergy(native.stop_energy);
    const auto& acquisition = native.acquisition;
    // A record equal to the default one is passed on as no acquisition info at all, so
    // get_AcquisitionInfo then gives null instead of an object full of defaults. Clients have to
    // expect that.
    const SpectrumAcquisitionInfo empty;
    if (!(acquisition == empty)) {
        auto object = Qyr::CreateComObjectEx<CAcquisitionInfo>();
        object->Set(acquisition);
        // The cast picks the EDX branch because ISpectrumAcquisitionInfo is a base twice. It says
        // nothing about whether EDX data is present; the interface map decides that.
        info->put_AcquisitionInfo(static_cast<IEdxSpectrumAcquisitionInfo*>(object.p));
    }
    // Takes a reference of its own before the local pointer gives up its one, so the object
    // survives the return with a single owner.
    return ATL::CComPtr<ISpectrumInfo>(info.p);
}

// Needs COM initialized on the calling thread, since the size object is activated by class ID.
// Throws on failure, so the callers run it within Guarded.
ATL::CComPtr<QyrComTypesLib::ISize2DInt> MakeSize(int width, int height)
{
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    Qyr::ThrowIfFailed(::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL,
                                          __uuidof(QyrComTypesLib::ISize2DInt), reinterpret_cast<void**>(&size)));
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// ---- buffers, regions and single spectra

class CSpectrumBuffer : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ISpectrumBuffer {
public:
    BEGIN_COM_MAP(CSpectrumBuffer)
        COM_INTERFACE_ENTRY(ISpectrumBuffer)
    END_COM_MAP()

    void Allocate(std::size_t bytes) { m_bytes.assign(bytes, 0); }
    // Points into the vector's storage. It stays valid while the buffer object lives and Allocate
    // is not called again, so Allocate has to come before any pointer is handed out.
    unsigned char* Data() { return m_bytes.data(); }
    HRESULT GetData(void** data) override
    {
        // The pointer is borrowed: the caller keeps a reference to the buffer object for as long
        // as it uses the bytes. For a buffer of zero bytes the pointer may be null although the
        // call succeeds.
        if (!data)
            return E_POINTER;
        *data = m_bytes.data();
        return S_OK;
    }

private:
    LiveCounter m_live;
    std::vector<unsigned char> m_bytes;
};

// A contiguous image (a region, or a 1 x 1 spectrum) of fixed geometry over a buffer object.
template <class Interface>
class CContiguousImage : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public NoTypeInfo<Interface> {
public:
    BEGIN_COM_MAP(CContiguousImage)
        COM_INTERFACE_ENTRY(Interface)
        COM_INTERFACE_ENTRY(ISpectrumImageBase)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void Init(SpectrumEncoding encoding, int bins, int width, int height, const spectrum_info& info)
    {
        // Has to run once, before the object is handed out: Data and get_Buffer use m_buffer
        // without a check. Nothing changes these fields afterwards, which is why the getters take
        // no lock.
        m_encoding = encoding;
        m_bins = bins;
        m_width = width;
        m_height = height;
        m_info = info;
        m_buffer = Qyr::CreateComObjectEx<CSpectrumBuffer>();
        // The first factor is widened before the multiplication, so the product is not computed in
        // int. For 2 x 3 pixels with 4 bins of 2 bytes it is 2 * 3 * 4 * 2 = 48 bytes, zeroed,
        // which is the dense pixel-major layout ReadRegion fills.
        m_buffer->Allocate(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(bins) * Qyr::Imaging::Spectrum::EncodingSize(encoding));
    }
    unsigned char* Data() { return m_buffer->Data(); }

    HRESULT get_Encoding(SpectrumEncoding* encoding) override
    {
        if (!encoding)
            return E_POINTER;
        *encoding = m_encoding;
        return S_OK;
    }
    HRESULT get_BinCount(LONG* bins) override
    {
        if (!bins)
            return E_POINTER;
        *bins = m_bins;
        return S_OK;
    }
    HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) override
    {
        return Guarded([&] {
            if (!size)
                return E_POINTER;
            *size = MakeSize(m_width, m_height).Detach();
            return S_OK;
        });
    }
    HRESULT get_SpectrumInfo(ISpectrumInfo** info) override
    {
        return Guarded([&] {
            if (!info)
                return E_POINTER;
            *info = FromNative(m_info).Detach();
            return S_OK;
        });
    }
    HRESULT get_DataSize(LONGLONG* bytes) override
    {
        // The dense size, the same product Init allocates. The property of the same name on a
        // compressed image gives the bytes of its code blocks instead.
        if (!bytes)
            return E_POINTER;
        *bytes = static_cast<LONGLONG>(m_width) * m_height * m_bins *
                 static_cast<LONGLONG>(Qyr::Imaging::Spectrum::EncodingSize(m_encoding));
        return S_OK;
    }
    HRESULT get_Buffer(ISpectrumBuffer** buffer) override
    {
        // Hands out the image's own buffer, not a copy: writes through it change the image, and
        // the bytes outlive the image object while the caller holds the buffer.
        if (!buffer)
            return E_POINTER;
        *buffer = m_buffer;
        (*buffer)->AddRef();
        return S_OK;
    }

private:
    LiveCounter m_live;
    SpectrumEncoding m_encoding = SpectrumEncoding_UInt8;
    int m_bins = 0;
    int m_width = 0;
    int m_height = 0;
    spectrum_info m_info;
    // Typed as the concrete class so that Init and Data can reach Allocate and Data, which
    // ISpectrumBuffer does not have.
    ATL::CComPtr<Qyr::CComObjectEx<CSpectrumBuffer>> m_buffer;
};

using CSpectrumRegion = CContiguousImage<ISpectrumImage>;
using CSingleSpectrum = CContiguousImage<ISpectrum>;

// ---- the native view

// Decodes slices out of the store; writes go back pixel by pixel.
class StoreView final : public Qyr::Imaging::Spectrum::SpectrumImageView {
public:
    // The info is copied here. SetSpectrumInfo replaces this copy, which the slices then carry,
    // while the header inside the store keeps its own.
    explicit StoreView(SpectrumCubeStore& store) : m_store(store), m_info(store.Header().info) {}

    Qyr::Imaging::size_2d<int> GetSize() override { return m_store.Header().size; }
    int GetBinCount() override { return m_store.Header().bin_count; }
    void SetSpectrumInfo(const spectrum_info& info) override { m_info = info; }
    const spectrum_info& GetSpectrumInfo() override { return m_info; }
    int GetEncoding() override { return m_store.Header().encoding; }
    Qyr::Imaging::Spectrum::dynamic_spectrum_image_ref GetSlice(const Qyr::Imaging::rectangle<int>& area,
                                                                Qyr::Imaging::range<int> bins,
                                                                Qyr::Imaging::Spectrum::dynamic_spectrum_image_ref*) override
    {
        // The slice is a decoded copy: writing into its bytes does not change the image, and later
        // changes to the image do not show in it. Changes go back through SetSlice.
        const auto header = m_store.Header();
        const int width = area.right - area.left;
        const int height = area.bottom - area.top;
        const int count = bins.end - bins.begin;
        const auto sample = Qyr::Imaging::Spectrum::EncodingSize(header.encoding);
        // Negative extents count as 0, so they cannot turn into a huge unsigned size. The range
        // check itself is ReadRegion's, which throws for an area outside the image.
        const std::size_t bytes = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) *
                                  static_cast<std::size_t>(std::max(count, 0)) * sample;
        // At least one byte is allocated, so an empty slice has an allocation behind its data
        // pointer too.
        auto owned = std::make_shared<Qyr::Imaging::Spectrum::UniqueArrayRef<unsigned char>>(bytes ? bytes : 1);
        m_store.ReadRegion(area.left, area.top, area.right, area.bottom, bins.begin, bins.end, owned->get());
        Qyr::Imaging::Spectrum::dynamic_spectrum_image_ref slice;
        slice.info = m_info;
        slice.data = owned->get();
        slice.encoding = header.encoding;
        slice.width = width;
        slice.height = height;
        slice.bin_count = count;
        // The strides describe the packed order ReadRegion writes, with bins innermost. For 10
        // pixels in width, 5 bins and 2 bytes per value they are 2, 2 * 5 = 10 and 10 * 10 = 100
        // bytes.
        slice.stride_bin = static_cast<std::int64_t>(sample);
        slice.stride_x = slice.stride_bin * count;
        slice.stride_y = slice.stride_x * width;
        // Shares ownership of the bytes, so the slice and its copies stay usable after this call
        // returns.
        slice.owner = owned;
        return slice;
    }

    // Source pixel (i, j), bin k becomes pixel (left + i, top + j), bin begin + k, converted to
    // the image's encoding (the other bins of a pixel stay). std::out_of_range outside the image,
    // std::invalid_argument for a source of another extent.
    void SetSlice(const Qyr::Imaging::rectangle<int>& area, Qyr::Imaging::range<int> bins,
                  const Qyr::Imaging::Spectrum::dynamic_spectrum_image_ref& source) override
    {
        const auto header = m_store.Header();
        // The whole area is checked before the first pixel is written, so a bad request changes
        // nothing. Empty areas pass and write nothing.
        if (area.left < 0 || area.top < 0 || area.right > header.size.width || area.bottom > header.size.height ||
            bins.begin < 0 || bins.end > header.bin_count || area.left > area.right || area.top > area.bottom ||
            bins.begin > bins.end)
            throw std::out_of_range("StoreView::SetSlice: the area lies outside the image");
        if (source.width != area.right - area.left || source.height != area.bottom - area.top ||
            source.bin_count != bins.end - bins.begin)
            throw std::invalid_argument("StoreView::SetSlice: the source differs in size from the area");
        const auto sample = Qyr::Imaging::Spectrum::EncodingSize(header.encoding);
        std::vector<unsigned char> pixel(static_cast<std::size_t>(header.bin_count) * sample);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                // WritePixel encodes all bins of a pixel, so the present values are decoded first
                // and the range is laid over them; without this the bins outside the range would
                // be lost. The read and the write lock the store separately, pixel by pixel, so
                // the slice does not appear in the image in one step.
                m_store.ReadRegion(x, y, x + 1, y + 1, 0, header.bin_count, pixel.data());
                const unsigned char* from = source.pixel_address(x - area.left, y - area.top);
                // Bin b of the image comes from bin b - bins.begin of the source. With a range of
                // 100 to 102, image bins 100 and 101 take source bins 0 and 1. The source's own
                // stride is used, so it need not be packed.
                for (int b = bins.begin; b < bins.end; ++b)
                    StoreValue(header.encoding, pixel.data() + static_cast<std::size_t>(b) * sample,
                               LoadValue(source.encoding, from + static_cast<std::int64_t>(b - bins.begin) * source.stride_bin));
                m_store.WritePixel(x, y, pixel.data());
            }
    }

private:
    // Double serves as the common type because it holds each value of the four other encodings
    // exactly, 32-bit counts included. Source and image may thus differ in encoding.
    static double LoadValue(int encoding, const unsigned char* at)
    {
        switch (encoding) {
        case 0: return *at;
        case 1: return *reinterpret_cast<const std::uint16_t*>(at);
        case 2: return *reinterpret_cast<const std::uint32_t*>(at);
        case 3: return *reinterpret_cast<const float*>(at);
        case 4: return *reinterpret_cast<const double*>(at);
        default: throw std::invalid_argument("StoreView::SetSlice: unknown source encoding");
        }
    }
    // Integer encodings round to nearest and saturate at their range.
    static void StoreValue(int encoding, unsigned char* at, double value)
    {
        // The range is limited before the cast, since converting a double outside the integer's
        // range is undefined. For 8 bits, -3 gives 0, 300 gives 255 and 254.6 gives 255. In the
        // default rounding mode a tie goes to the even number, so 2.5 becomes 2.
        const auto clamp = [&](double high) { return value <= 0.0 ? 0.0 : (value >= high ? high : std::nearbyint(value)); };
        switch (encoding) {
        case 0: *at = static_cast<std::uint8_t>(clamp(255.0)); return;
        case 1: *reinterpret_cast<std::uint16_t*>(at) = static_cast<std::uint16_t>(clamp(65535.0)); return;
        case 2: *reinterpret_cast<std::uint32_t*>(at) = static_cast<std::uint32_t>(clamp(4294967295.0)); return;
        case 3: *reinterpret_cast<float*>(at) = static_cast<float>(value); return;
        case 4: *reinterpret_cast<double*>(at) = value; return;
        default: throw std::invalid_argument("StoreView::SetSlice: unknown image encoding");
        }
    }

    // Not owned: the store must outlive the view. CCompressedSpectrumImage ensures it by the order
    // of its members.
    SpectrumCubeStore& m_store;
    spectrum_info m_info;
};

// ---- sequential streams as std streams

class SequentialReadBuffer final : public std::streambuf {
public:
    // Keeps the raw pointer without a reference, so the caller has to hold the stream while the
    // buffer is in use. The internal buffer has 65536 bytes.
    explicit SequentialReadBuffer(ISequentialStream* stream) : m_stream(stream), m_buffer(1 << 16) {}

protected:
    int_type underflow() override
    {
        ULONG read = 0;
        const HRESULT hr = m_stream->Read(m_buffer.data(), static_cast<ULONG>(m_buffer.size()), &read);
        // Thrown inside a std::istream read, the exception is caught by the stream, which sets its
        // bad bit; the reader sees a failed stream unless exceptions are enabled on it.
        Qyr::ThrowIfFailed(hr);
        // A short read is normal and is used as it is. Zero bytes are taken as the end of the
        // stream.
        if (read == 0)
            return traits_type::eof();
        m_delivered += read;
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + read);
        // The byte is returned but not consumed. The conversion matters for the byte 0xFF, which
        // as a plain signed char would look like the end mark.
        return traits_type::to_int_type(m_buffer[0]);
    }
    // What the buffer holds first; a rest of at least a sixteenth of the buffer is read straight
    // into the destination (exactly the rest, so nothing more of the stream is taken), without
    // passing through the buffer; a smaller one through the buffer.
    std::streamsize xsgetn(char* destination, std::streamsize count) override
    {
        // Example with 10000 bytes wanted and 1000 buffered: those 1000 are copied and the
        // remaining 9000 are asked of the stream directly. If it gives 8000, the last 1000 are
        // below 65536 / 16 = 4096 and go through the buffer.
        std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
        std::copy_n(gptr(), done, destination);
        gbump(static_cast<int>(done));
        while (done < count) {
            const std::streamsize rest = count - done;
            if (rest < static_cast<std::streamsize>(m_buffer.size() / 16))
                return done + std::streambuf::xsgetn(destination + done, rest);
            ULONG read = 0;
            // Limited to 1 GiB per call because the COM method takes a 32-bit count; the loop
            // fetches the rest.
            const auto piece = static_cast<ULONG>(std::min<std::streamsize>(rest, std::streamsize{1} << 30));
            Qyr::ThrowIfFailed(m_stream->Read(destination + done, piece, &read));
            // The stream ended early. The count returned is then less than asked, which
            // std::istream reports as end of file and failure.
            if (read == 0)
                break;
            const std::streamsize got = std::min<std::streamsize>(read, piece);
            done += got;
            // These bytes bypass the buffer and so underflow's count. Without adding them here
            // tellg would fall behind.
            m_delivered += got;
        }
        return done;
    }
    // Tells the position only (tellg): the bytes handed out since the stream's start.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override
    {
        // Other seeks are refused with -1, since a sequential stream cannot move.
        if (offset != 0 || direction != std::ios_base::cur || !(which & std::ios_base::in))
            return pos_type(off_type(-1));
        // What was fetched but still lies in the buffer has not been handed out yet: with 65536
        // bytes delivered and 65000 left, the position is 536. It counts from where the stream
        // stood when this buffer was made.
        return pos_type(static_cast<off_type>(m_delivered - (egptr() - gptr())));
    }

private:
    ISequentialStream* m_stream;
    std::vector<char> m_buffer;
    std::streamsize m_delivered = 0;   // bytes the stream gave
};

class SequentialWriteBuffer final : public std::streambuf {
public:
    // The destructor does not write what is still held. The owner has to call Flush at the end,
    // where a failure can still be thrown and reported.
    explicit SequentialWriteBuffer(ISequentialStream* stream) : m_stream(stream), m_buffer(1 << 16)
    {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }
    void Flush() { Drain(); }

protected:
    int_type overflow(int_type c) override
    {
        // Draining first empties the buffer, so there is room for the character. An end mark as
        // argument asks for the drain alone, and not_eof turns it into a value that signals
        // success.
        Drain();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        Drain();
        return 0;
    }
    // A run at least the buffer's size goes to the stream directly, after what the buffer holds.
    std::streamsize xsputn(const char* source, std::streamsize count) override
    {
        if (count < static_cast<std::streamsize>(m_buffer.size()))
            return std::streambuf::xsputn(source, count);
        // What was buffered earlier has to reach the stream before this run, or the bytes would
        // change places.
        Drain();
        for (std::streamsize done = 0; done < count;) {
            const auto piece = static_cast<ULONG>(std::min<std::streamsize>(count - done, std::streamsize{1} << 30));
            ULONG written = 0;
            Qyr::ThrowIfFailed(m_stream->Write(source + done, piece, &written));
            // A short write is treated as an error and not continued, even if the stream reported
            // success.
            if (written != piece)
                throw std::runtime_error("The stream took fewer bytes than were written.");
            done += piece;
        }
        return count;
    }

private:
    void Drain()
    {
        // At most the buffer's 65536 bytes, so the cast loses nothing. With nothing pending the
        // stream is not called.
        const auto pending = static_cast<ULONG>(pptr() - pbase());
        if (pending) {
            ULONG written = 0;
            Qyr::ThrowIfFailed(m_stream->Write(pbase(), pending, &written));
            if (written != pending)
                throw std::runtime_error("The stream took fewer bytes than were written.");
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    ISequentialStream* m_stream;
    std::vector<char> m_buffer;
};

// ---- the compressed spectrum image

class CCompressedSpectrumImage : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                 public NoTypeInfo<ICompressedSpectrumImage>,
                                 public INativeSpectrumImageView {
public:
    BEGIN_COM_MAP(CCompressedSpectrumImage)
        COM_INTERFACE_ENTRY(ICompressedSpectrumImage)
        COM_INTERFACE_ENTRY(ISpectrumImageBase)
        COM_INTERFACE_ENTRY(IDispatch)
        {&__uuidof(INativeSpectrumImageView), [](void* p) -> void* {
             // Decided in Attach and constant from then on, so QueryInterface gives the same
             // answer over the object's life. A client that gets no native view has to use
             // CopyRegion.
             auto* self = static_cast<CCompressedSpectrumImage*>(p);
             return self->m_nativeViewOffered ? static_cast<INativeSpectrumImageView*>(self) : nullptr;
         }},
    END_COM_MAP()

    void Attach(std::unique_ptr<SpectrumCubeStore> store)
    {
        // Must run once, before the image is handed out, because the methods use m_store and
        // m_view without a check. The store goes in first since the view refers to it; putting in
        // another store later would leave earlier pointers to the view dangling.
        m_store = std::move(store);
        m_view = std::make_unique<StoreView>(*m_store);
        std::lock_guard lock(TheControls().mutex);
        m_nativeViewOffered = TheControls().nativeViewOffered;
    }

    HRESULT get_Encoding(SpectrumEncoding* encoding) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.get_Encoding")
        if (!encoding)
            return E_POINTER;
        *encoding = static_cast<SpectrumEncoding>(m_store->Header().encoding);
        return S_OK;
    }
    HRESULT get_BinCount(LONG* bins) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.get_BinCount")
        if (!bins)
            return E_POINTER;
        *bins = m_store->Header().bin_count;
        return S_OK;
    }
    HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.get_Size")
        return Guarded([&] {
            if (!size)
                return E_POINTER;
            const auto header = m_store->Header();
            *size = MakeSize(header.size.width, header.size.height).Detach();
            return S_OK;
        });
    }
    HRESULT get_SpectrumInfo(ISpectrumInfo** info) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.get_SpectrumInfo")
        return Guarded([&] {
            if (!info)
                return E_POINTER;
            *info = FromNative(m_store->Header().info).Detach();
            return S_OK;
        });
    }
    HRESULT get_DataSize(LONGLONG* bytes) override
    {
        // The size of the compressed code blocks, which changes as events are added, not the size
        // of the decoded cube.
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.get_DataSize")
        if (!bytes)
            return E_POINTER;
        *bytes = static_cast<LONGLONG>(m_store->DataSize());
        return S_OK;
    }
    HRESULT CopyRegion(IDispatch* area, IDispatch* bins, LONG flags, ISpectrumImage** region) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.CopyRegion")
        return Guarded([&] {
            if (!region)
                return E_POINTER;
            *region = nullptr;
            if (!area || !bins)
                return chromalineError(E_POINTER, L"CopyRegion needs an area and a bin range.");
            if (flags != 0)
                return chromalineError(E_INVALIDARG, L"CopyRegion takes no flags.");
            ATL::CComPtr<QyrComTypesLib::IRectangleInt> rectangle;
            ATL::CComPtr<QyrComTypesLib::IRangeInt> range;
            // The bin range comes as an IRangeInt or as the pipeline's size object, whose width
            // and height are the begin and the end.
            ATL::CComPtr<QyrComTypesLib::IImageSize2DInt> pair;
            // The second interface is asked for only if the first is missing, so after this check
            // exactly one of range and pair is set, and the branch below can rely on it.
            if (FAILED(area->QueryInterface(__uuidof(QyrComTypesLib::IRectangleInt), reinterpret_cast<void**>(&rectangle))) ||
                (FAILED(bins->QueryInterface(__uuidof(QyrComTypesLib::IRangeInt), reinterpret_cast<void**>(&range))) &&
                 FAILED(bins->QueryInterface(__uuidof(QyrComTypesLib::IImageSize2DInt), reinterpret_cast<void**>(&pair)))))
                return chromalineError(E_NOINTERFACE,
                                       L"CopyRegion needs an IRectangleInt and an IRangeInt or IImageSize2DInt.");
            LONG left = 0, top = 0, right = 0, bottom = 0, first = 0, end = 0;
            rectangle->get_Left(&left);
            rectangle->get_Top(&top);
            rectangle->get_Right(&right);
            rectangle->get_Bottom(&bottom);
            // Both forms give a half-open range. A size object of width 100 and height 300 means
            // bins 100 to 299, that is 200 bins.
            if (range) {
                range->get_Begin(&first);
                range->get_End(&end);
            } else {
                pair->get_Width(&first);
                pair->get_Height(&end);
            }
            const auto header = m_store->Header();
            // Checked before Init, so the differences passed to it cannot be negative. Equal
            // limits are allowed and give a region without data.
            if (left < 0 || top < 0 || left > right || top > bottom || right > header.size.width ||
                bottom > header.size.height || first < 0 || first > end || end > header.bin_count)
                return chromalineError(E_INVALIDARG, L"The region lies outside the spectrum image.");
            auto object = Qyr::CreateComObjectEx<CSpectrumRegion>();
            object->Init(static_cast<SpectrumEncoding>(header.encoding), end - first, right - left, bottom - top,
                         header.info);
            // Decodes straight into the new region's buffer, whose layout Init has sized for this.
            // The region is handed out after the decoding succeeds; if it throws, the caller's
            // pointer stays null and the object is released.
            m_store->ReadRegion(left, top, right, bottom, first, end, object->Data());
            *region = object.Detach();
            return S_OK;
        });
    }
    HRESULT AddEvents(SAFEARRAY* events, LONG count) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.AddEvents")
        return ApplyEvents(events, count, +1);
    }
    HRESULT SubtractEvents(SAFEARRAY* events, LONG count) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.SubtractEvents")
        return ApplyEvents(events, count, -1);
    }
    HRESULT WriteToStream(ISequentialStream* stream) override
    {
        CHROMALINE_ARMED(L"ICompressedSpectrumImage.WriteToStream")
        return Guarded([&] {
            if (!stream)
                return E_POINTER;
            // A stream that can make room for the image is told its length first.
            ATL::CComPtr<IStreamLengthHint> hint;
            // The hint is optional: a stream without the interface is written in the same way,
            // just without the announcement.
            if (FAILED(stream->QueryInterface(__uuidof(IStreamLengthHint), reinterpret_cast<void**>(&hint))))
                hint.Release();
            SequentialWriteBuffer buffer(stream);
            std::ostream out(&buffer);
            // Without this the stream would swallow an exception thrown by the buffer and only set
            // its bad bit. With it the original exception passes through, and Guarded turns it
            // into the stream's own error.
            out.exceptions(std::ios::badbit);
            // The callback runs under the store's lock, so the announced length matches the bytes
            // that follow. An ExpectLength that changed this image would wait for that same lock.
            m_store->Write(out, [&](std::uint64_t bytes) {
                if (hint)
                    hint->ExpectLength(bytes);
            });
            // The last bytes, fewer than a full buffer, are still held here; without this the
            // stream would end short.
            buffer.Flush();
            return S_OK;
        });
    }
    HRESULT GetNativeView(Qyr::Imaging::Spectrum::SpectrumImageView** view) override
    {
        // The view is borrowed and carries no reference of its own. The pointer is valid while the
        // image object lives, so the caller must keep a reference to the image.
        if (!view)
            return E_POINTER;
        *view = m_view.get();
        return S_OK;
    }

private:
    HRESULT ApplyEvents(SAFEARRAY* events, LONG count, int sign)
    {
        return Guarded([&] {
            // A missing array is accepted when there are no events to apply.
            if (!events)
                return count == 0 ? S_OK : chromalineError(E_POINTER, L"No event array.");
            VARTYPE type = VT_EMPTY;
            ::SafeArrayGetVartype(events, &type);
            if (::SafeArrayGetDim(events) != 2 || type != VT_UI2)
                return chromalineError(E_INVALIDARG, L"Events come as an n x 3 array of VT_UI2.");
            LONG lower1 = 0, upper1 = -1, lower2 = 0, upper2 = -1;
            ::SafeArrayGetLBound(events, 1, &lower1);
            ::SafeArrayGetUBound(events, 1, &upper1);
            ::SafeArrayGetLBound(events, 2, &lower2);
            ::SafeArrayGetUBound(events, 2, &upper2);
            // Widened to 64 bits before the subtraction, so extreme bounds do not overflow. It is
            // the height of the array, which may exceed the number of events used.
            const std::int64_t rows = static_cast<std::int64_t>(upper1) - lower1 + 1;
            // The count is the number of values, three per event, not the number of events. With
            // 1000 rows a count of 600 means 200 events; 601 is refused, and so is 3003.
            if (upper2 - lower2 + 1 != 3 || count < 0 || count % 3 != 0 || count / 3 > rows)
                return chromalineError(E_INVALIDARG, L"The event count does not match the event array.");
            // The first dimension of a SAFEARRAY varies fastest, so each column is contiguous. The
            // columns start a full height apart, not n: with 1000 rows and 200 events, x is at 0
            // to 199, y at 1000 to 1199 and the bins at 2000 to 2199.
            const auto* base = static_cast<const std::uint16_t*>(events->pvData);
            const std::size_t n = static_cast<std::size_t>(count / 3);
            // Column order: all x first, then all y, then all bins.
            m_store->AddEvents(base, base + rows, base + 2 * rows, n, 1, sign);
            return S_OK;
        });
    }

    LiveCounter m_live;
    std::unique_ptr<SpectrumCubeStore> m_store;
    // Declared after m_store so that it is destroyed first; it holds a reference to the store.
    std::unique_ptr<StoreView> m_view;
    bool m_nativeViewOffered = true;
};

// Takes over the store and returns an image ready for use. Creating an image by another route
// would have to call Attach itself.
ATL::CComPtr<ICompressedSpectrumImage> MakeImage(std::unique_ptr<SpectrumCubeStore> store)
{
    auto image = Qyr::CreateComObjectEx<CCompressedSpectrumImage>();
    image->Attach(std::move(store));
    return ATL::CComPtr<ICompressedSpectrumImage>(image.p);
}

// ---- the factory

class CSpectrumImageFactory : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                              public NoTypeInfo<ISpectrumImageFactory> {
public:
    BEGIN_COM_MAP(CSpectrumImageFactory)
        COM_INTERFACE_ENTRY(ISpectrumImageFactory)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT CreateCompressedSpectrumImage(SpectrumEncoding encoding, LONG bins, QyrComTypesLib::ISize2DInt* size,
                                          ISpectrumInfo* info, VARIANT_BOOL reserved,
                                          ICompressedSpectrumImage** image) override
    {
        CHROMALINE_ARMED(L"ISpectrumImageFactory.CreateCompressedSpectrumImage")
        return Guarded([&] {
            if (!image)
                return E_POINTER;
            *image = nullptr;
            if (!size)
                return chromalineError(E_POINTER, L"A spectrum image needs a size.");
            // Any value other than 0 is refused, not just VARIANT_TRUE.
            if (reserved)
                return chromalineError(E_INVALIDARG, L"The reserved flag must be false.");
            LONG width = 0, height = 0;
            Qyr::ThrowIfFailed(size->get_Width(&width));
            Qyr::ThrowIfFailed(size->get_Height(&height));
            // The store's constructor checks the encoding, bins and size; its
            // std::invalid_argument reaches the caller as an HRESULT through Guarded. The info is
            // converted to a native record, so later changes to the COM object do not reach the
            // image.
            auto store = std::make_unique<SpectrumCubeStore>(static_cast<Qyr::Imaging::Spectrum::SpectrumEncoding>(encoding),
                                                             bins, Qyr::Imaging::size_2d<int>{width, height},
                                                             ToNative(info));
            *image = MakeImage(std::move(store)).Detach();
            return S_OK;
        });
    }
    HRESULT ReadCompressedSpectrumImage(ISequentialStream* stream, ICompressedSpectrumImage** image) override
    {
        CHROMALINE_ARMED(L"ISpectrumImageFactory.ReadCompressedSpectrumImage")
        return Guarded([&] {
            if (!image)
                return E_POINTER;
            *image = nullptr;
            if (!stream)
                return chromalineError(E_POINTER, L"No stream to read from.");
            // A stream that holds the image alone says how many bytes it holds: they may all be read.
            ULONGLONG takeable = 0;
            ATL::CComPtr<IStreamRemainingLength> remaining;
            if (FAILED(stream->QueryInterface(__uuidof(IStreamRemainingLength), reinterpret_cast<void**>(&remaining))) ||
                !remaining || FAILED(remaining->GetRemainingLength(&takeable)))
                takeable = 0;
            SequentialReadBuffer buffer(stream);
            std::istream in(&buffer);
            *image = MakeImage(SpectrumCubeStore::Read(in, takeable)).Detach();
            return S_OK;
        });
    }
    HRESULT CreateSpectrumInfo(ISpectrumInfo** info) override
    {
        // Starts from a default record, so the new info has no acquisition object until one is
        // put.
        return Guarded([&] {
            if (!info)
                return E_POINTER;
            *info = FromNative({}).Detach();
            return S_OK;
        });
    }
    HRESULT CreateAcquisitionInfo(VARIANT_BOOL edx, VARIANT_BOOL eels, ISpectrumAcquisitionInfo** info) override
    {
        return Guarded([&] {
            if (!info)
                return E_POINTER;
            // The parts engaged here settle which specific interfaces the object offers. With both
            // flags false it answers for ISpectrumAcquisitionInfo and IDispatch but neither for
            // EDX nor for EELS.
            SpectrumAcquisitionInfo native;
            if (edx)
                Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(native.edx.Engage());
            if (eels)
                native.eels.Engage();
            auto object = Qyr::CreateComObjectEx<CAcquisitionInfo>();
            object->Set(native);
            *info = static_cast<IEdxSpectrumAcquisitionInfo*>(object.Detach());
            return S_OK;
        });
    }
    HRESULT CreateSpectrum(SpectrumEncoding encoding, LONG bins, ISpectrumInfo* info, ISpectrum** spectrum) override
    {
        CHROMALINE_ARMED(L"ISpectrumImageFactory.CreateSpectrum")
        return Guarded([&] {
            if (!spectrum)
                return E_POINTER;
            // Checked before Init, where a negative count converted to an unsigned size would ask
            // for an enormous buffer.
            if (bins < 0)
                return chromalineError(E_INVALIDARG, L"A spectrum cannot have a negative bin count.");
            auto object = Qyr::CreateComObjectEx<CSingleSpectrum>();
            // A single spectrum is an image of 1 x 1 pixel with its values zeroed; the client
            // fills it through get_Buffer.
            object->Init(encoding, bins, 1, 1, ToNative(info));
            *spectrum = object.Detach();
            return S_OK;
        });
    }
};

#undef CHROMALINE_ARMED

// Enters the class in ATL's object map, from which the module creates the factory when a client
// asks for this class ID.
OBJECT_ENTRY_AUTO(CLSID_SpectrumImageFactory, CSpectrumImageFactory)

} // namespace Chromaline::detail

namespace ChromalineTest {

// Arms one failure for the next call of the method, whatever object or thread it comes from.
// Arming the same method again before that call replaces the earlier failure. The name must match
// the method's CHROMALINE_ARMED string exactly.
void FailNext(const wchar_t* method, HRESULT hr, const wchar_t* description)
{
    auto& controls = Chromaline::detail::TheControls();
    std::lock_guard lock(controls.mutex);
    // A null description is stored as an empty text, since a std::wstring cannot be built from a
    // null pointer.
    controls.failures[method] = {hr, description ? description : L""};
}

void SetNativeViewOffered(bool offered)
{
    auto& controls = Chromaline::detail::TheControls();
    std::lock_guard lock(controls.mutex);
    controls.nativeViewOffered = offered;
}

// A snapshot that other threads may change at once. Comparing it before and after an operation
// shows whether counted objects were left behind, once the references involved are released.
long LiveObjectCount()
{
    return Chromaline::detail::g_liveObjects.load();
}

} // namespace ChromalineTest
