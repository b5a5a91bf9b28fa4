#pragma once
// Server objects of camera acquisition made in the tests: a camera-settings object whose
// interfaces follow a profile (each interface its own part, so a call shows which interface took
// it), exposure-time, frame-time and combined exposure settings with estimates, view settings, a
// varidistant fractionation with its ranges, and a camera task with a connection point. Every
// call is recorded in order ("<interface>.<member>(<value>)").

#include <MetadataLib/ComTypes.h>
#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>
#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>

#include <atlbase.h>
#include <ocidl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace CameraAcquisitionFakes {

namespace CameraLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib;
namespace CoreLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib;

// The calls of one test, in order.
struct CallLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    void Add(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

template <typename T>
std::string Call(const char* name, const T& value)
{
    std::ostringstream text;
    text << name << "(" << value << ")";
    return text.str();
}

// The reference count and the identity of one object.
class RefCounted {
public:
    virtual ~RefCounted() = default;
    ULONG DoAddRef() { return ++m_count; }
    ULONG DoRelease()
    {
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_count{1};
};

#define QYR_FAKE_IUNKNOWN                                                                                             \
    ULONG STDMETHODCALLTYPE AddRef() override { return DoAddRef(); }                                                  \
    ULONG STDMETHODCALLTYPE Release() override { return DoRelease(); }

// An object answering exactly the listed interfaces, all served by one C++ object.
template <typename... Interfaces>
class Multi : public RefCounted, public Interfaces... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == __uuidof(IUnknown))
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        ((iid == __uuidof(Interfaces) && !*out ? (*out = static_cast<Interfaces*>(this), 0) : 0), ...);
        if (!*out)
            return E_NOINTERFACE;
        DoAddRef();
        return S_OK;
    }
    QYR_FAKE_IUNKNOWN

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
};

// An estimate: its flag as given, its value.
class Estimate : public Multi<CameraLib::IEstimatedTime> {
public:
    Estimate(VARIANT_BOOL valid, double value) : m_valid(valid), m_value(value) {}
    HRESULT STDMETHODCALLTYPE EstimatedReserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EstimatedReserved4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EstimatedReserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EstimatedReserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIsValid(VARIANT_BOOL* valid) override { return *valid = m_valid, S_OK; }
    HRESULT STDMETHODCALLTYPE GetValue(double* value) override { return *value = m_value, S_OK; }

private:
    VARIANT_BOOL m_valid;
    double m_value;
};

// The three exposure-settings objects, each also an exposure-settings object for a context.
class ExposureTimeObject : public Multi<CameraLib::ICameraExposureTimeSettings, CameraLib::ICameraExposureSettings> {
public:
    explicit ExposureTimeObject(CallLog& log) : m_log(log) {}
    HRESULT STDMETHODCALLTYPE GetSettingsType(GUID* type) override { return *type = __uuidof(CameraLib::ICameraExposureTimeSettings), S_OK; }
    HRESULT STDMETHODCALLTYPE GetExposureTime(double* time) override { return *time = exposure, S_OK; }
    HRESULT STDMETHODCALLTYPE PutExposureTime(double time) override
    {
        m_log.Add(Call("E.PutExposureTime", time));
        exposure = time;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEstimatedFrameTime(IUnknown** estimate) override
    {
        *estimate = static_cast<CameraLib::IEstimatedTime*>(new Estimate(estimateValid, exposure + 0.01));
        return S_OK;
    }
    double exposure = 1;
    VARIANT_BOOL estimateValid = VARIANT_TRUE;

private:
    CallLog& m_log;
};

class FrameTimeObject : public Multi<CameraLib::ICameraFrameTimeSettings, CameraLib::ICameraExposureSettings> {
public:
    explicit FrameTimeObject(CallLog& log) : m_log(log) {}
    HRESULT STDMETHODCALLTYPE GetSettingsType(GUID* type) override { return *type = __uuidof(CameraLib::ICameraFrameTimeSettings), S_OK; }
    HRESULT STDMETHODCALLTYPE GetFrameTime(double* time) override { return *time = frame, S_OK; }
    HRESULT STDMETHODCALLTYPE PutFrameTime(double time) override
    {
        m_log.Add(Call("F.PutFrameTime", time));
        frame = time;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEstimatedExposureTime(IUnknown** estimate) override
    {
        *estimate = static_cast<CameraLib::IEstimatedTime*>(new Estimate(VARIANT_TRUE, frame - 0.01));
        return S_OK;
    }
    double frame = 0.1;

private:
    CallLog& m_log;
};

class CombinedObject : public Multi<CameraLib::ICameraExposureAndFrameTimeSettings, CameraLib::ICameraExposureSettings> {
public:
    explicit CombinedObject(CallLog& log) : m_log(log) {}
    HRESULT STDMETHODCALLTYPE GetSettingsType(GUID* type) override
    {
        return *type = __uuidof(CameraLib::ICameraExposureAndFrameTimeSettings), S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExposureTime(double* time) override { return *time = exposure, S_OK; }
    HRESULT STDMETHODCALLTYPE PutExposureTime(double time) override
    {
        m_log.Add(Call("B.PutExposureTime", time));
        exposure = time;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrameTime(double* time) override { return *time = frame, S_OK; }
    HRESULT STDMETHODCALLTYPE PutFrameTime(double time) override
    {
        m_log.Add(Call("B.PutFrameTime", time));
        frame = time;
        return S_OK;
    }
    double exposure = 0;
    double frame = 0;

private:
    CallLog& m_log;
};

class ViewSettingsObject : public Multi<CameraLib::ICameraViewSettings> {
public:
    HRESULT STDMETHODCALLTYPE GetBinning(LONG* binning) override { return *binning = this->binning, S_OK; }
    HRESULT STDMETHODCALLTYPE PutBinning(LONG value) override { return value <= 0 ? E_INVALIDARG : (binning = value, S_OK); }
    HRESULT STDMETHODCALLTYPE GetSkipping(LONG* skipping) override { return *skipping = 3, S_OK; }
    LONG binning = 1;
};

// The ranges of a varidistant fractionation; `failAdd` refuses the next additions.
class RangeCollection : public Multi<CameraLib::IFractionRangeCollection> {
public:
    HRESULT STDMETHODCALLTYPE RangesReserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetItem(LONG index, IUnknown** range) override;
    HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override { return *count = static_cast<LONG>(ranges.size()), S_OK; }
    HRESULT STDMETHODCALLTYPE Clear() override { return ranges.clear(), S_OK; }
    HRESULT STDMETHODCALLTYPE Add(IUnknown* range) override
    {
        if (failAdd)
            return E_FAIL;
        ATL::CComPtr<QyrComTypesLib::IImageSize2DInt> typed;
        if (!range || FAILED(range->QueryInterface(__uuidof(QyrComTypesLib::IImageSize2DInt), reinterpret_cast<void**>(&typed))))
            return E_INVALIDARG;
        LONG first = 0, second = 0;
        typed->get_Width(&first);
        typed->get_Height(&second);
        ranges.emplace_back(first, second);
        return S_OK;
    }
    std::vector<std::pair<LONG, LONG>> ranges;
    bool failAdd = false;
};

// A range handed out by the collection.
class RangeItem : public Multi<QyrComTypesLib::IImageSize2DInt> {
public:
    RangeItem(LONG first, LONG second) : m_first(first), m_second(second) {}
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Width(LONG* value) override { return *value = m_first, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Width(LONG value) override { return m_first = value, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Height(LONG* value) override { return *value = m_second, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Height(LONG value) override { return m_second = value, S_OK; }

private:
    LONG m_first, m_second;
};

inline HRESULT RangeCollection::GetItem(LONG index, IUnknown** range)
{
    if (index < 0 || static_cast<std::size_t>(index) >= ranges.size())
        return E_INVALIDARG;
    *range = static_cast<QyrComTypesLib::IImageSize2DInt*>(new RangeItem(ranges[index].first, ranges[index].second));
    return S_OK;
}

class VaridistantObject : public Multi<CameraLib::IVaridistantFractionation, CameraLib::IFractionation> {
public:
    VaridistantObject() : collection(new RangeCollection) {}
    ~VaridistantObject() override { collection->DoRelease(); }
    HRESULT STDMETHODCALLTYPE GetRanges(IUnknown** ranges) override
    {
        collection->DoAddRef();
        *ranges = static_cast<CameraLib::IFractionRangeCollection*>(collection);
        return S_OK;
    }
    RangeCollection* collection;
};

class ServerDefaultObject : public Multi<CameraLib::IServerDefaultFractionation, CameraLib::IFractionation> {};

// The interface sets of a camera-settings object.
enum Profile : unsigned {
    Plain = 0,
    Readout = 1,
    View = 2,
    Counting = 4,
    Fractionation = 8,
    Fractionation2 = 16,
    Kestro = 32,
};

class Settings;

// One interface of the settings object: identity and reference count are the owner's.
template <typename I>
class Part : public I {
public:
    explicit Part(Settings& owner) : m_owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

protected:
    Settings& m_owner;
};

// The values and calls of a settings object, shared by its parts.
struct SettingsState {
    CallLog* log = nullptr;
    std::map<std::string, LONG> values;
    ATL::CComPtr<IUnknown> exposure;        // the current exposure-settings object
    ATL::CComPtr<IUnknown> view;            // the current view settings
    ATL::CComPtr<IUnknown> fractionation;   // the current fractionation
    ATL::CComPtr<IUnknown> storage;         // the current storage settings
    ATL::CComPtr<IUnknown> readoutArea;
    ATL::CComPtr<IUnknown> binning;
    ATL::CComPtr<IUnknown> detector;
    std::wstring label;
    bool nullLabel = false;
    HRESULT putFailure = S_OK;              // answered by every put
};

#define QYR_RESERVED(name) HRESULT STDMETHODCALLTYPE name() override { return E_NOTIMPL; }

template <typename I>
class AcquisitionPart : public Part<I> {
public:
    AcquisitionPart(Settings& owner, SettingsState& state, const char* tag) : Part<I>(owner), s(state), m_tag(tag) {}
    HRESULT STDMETHODCALLTYPE GetDetector(IUnknown** out) override { return Out(s.detector, out); }
    HRESULT STDMETHODCALLTYPE GetOutput(IUnknown** out) override { return *out = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE GetAcquisitionMode(LONG* mode) override { return Get("AcquisitionMode", mode); }
    HRESULT STDMETHODCALLTYPE PutAcquisitionMode(LONG mode) override { return Put("AcquisitionMode", mode); }
    HRESULT STDMETHODCALLTYPE GetReadoutArea(IUnknown** out) override { return Out(s.readoutArea, out); }
    HRESULT STDMETHODCALLTYPE PutReadoutArea(IUnknown* area) override { return PutObject("PutReadoutArea", s.readoutArea, area); }
    HRESULT STDMETHODCALLTYPE GetBinning(IUnknown** out) override { return Out(s.binning, out); }
    HRESULT STDMETHODCALLTYPE PutBinning(IUnknown* binning) override { return PutObject("PutBinning", s.binning, binning); }
    HRESULT STDMETHODCALLTYPE GetExposureSettings(IUnknown** out) override { return Out(s.exposure, out); }
    HRESULT STDMETHODCALLTYPE PutExposureSettings(IUnknown* settings) override
    {
        return PutObject("PutExposureSettings", s.exposure, settings);
    }
    HRESULT STDMETHODCALLTYPE GetCorrectionMode(LONG* mode) override { return Get("CorrectionMode", mode); }
    HRESULT STDMETHODCALLTYPE PutCorrectionMode(LONG mode) override { return Put("CorrectionMode", mode); }
    HRESULT STDMETHODCALLTYPE Revise(VARIANT_BOOL* changed) override
    {
        LONG value = 0;
        Get("Revise", &value);
        *changed = static_cast<VARIANT_BOOL>(value);
        return S_OK;
    }

protected:
    HRESULT Get(const std::string& name, LONG* value)
    {
        s.log->Add(m_tag + ".Get" + name);
        *value = s.values[name];
        return S_OK;
    }
    HRESULT Put(const std::string& name, LONG value)
    {
        s.log->Add(Call((m_tag + ".Put" + name).c_str(), value));
        if (FAILED(s.putFailure))
            return s.putFailure;
        s.values[name] = value;
        return S_OK;
    }
    HRESULT GetFlag(const std::string& name, VARIANT_BOOL* value)
    {
        LONG stored = 0;
        Get(name, &stored);
        *value = static_cast<VARIANT_BOOL>(stored);
        return S_OK;
    }
    static HRESULT Out(const ATL::CComPtr<IUnknown>& held, IUnknown** out)
    {
        *out = held;
        if (held)
            held.p->AddRef();
        return S_OK;
    }
    HRESULT PutObject(const std::string& name, ATL::CComPtr<IUnknown>& field, IUnknown* value)
    {
        s.log->Add(m_tag + "." + name + (value ? "(object)" : "(null)"));
        if (FAILED(s.putFailure))
            return s.putFailure;
        field = value;
        return S_OK;
    }
    SettingsState& s;
    std::string m_tag;
};

template <typename I>
class ReadoutPartOf : public AcquisitionPart<I> {
public:
    using AcquisitionPart<I>::AcquisitionPart;
    QYR_RESERVED(ReadoutReserved16)
    QYR_RESERVED(ReadoutReserved17)
    QYR_RESERVED(ReadoutReserved18)
    HRESULT STDMETHODCALLTYPE GetCloseShutterDuringReadout(VARIANT_BOOL* v) override { return this->GetFlag("CloseShutterDuringReadout", v); }
    HRESULT STDMETHODCALLTYPE PutCloseShutterDuringReadout(VARIANT_BOOL v) override { return this->Put("CloseShutterDuringReadout", v); }
    HRESULT STDMETHODCALLTYPE GetNumberOfCombinedSubFrames(LONG* v) override { return this->Get("NumberOfCombinedSubFrames", v); }
    HRESULT STDMETHODCALLTYPE PutNumberOfCombinedSubFrames(LONG v) override { return this->Put("NumberOfCombinedSubFrames", v); }
    HRESULT STDMETHODCALLTYPE GetCorrelatedDoubleSampling(VARIANT_BOOL* v) override { return this->GetFlag("CorrelatedDoubleSampling", v); }
    HRESULT STDMETHODCALLTYPE PutCorrelatedDoubleSampling(VARIANT_BOOL v) override { return this->Put("CorrelatedDoubleSampling", v); }
};

class ViewPart : public ReadoutPartOf<CameraLib::IViewCameraContext> {
public:
    using ReadoutPartOf::ReadoutPartOf;
    QYR_RESERVED(ViewReserved25)
    QYR_RESERVED(ViewReserved26)
    QYR_RESERVED(ViewReserved27)
    HRESULT STDMETHODCALLTYPE GetViewSettings(IUnknown** out) override { return Out(s.view, out); }
    HRESULT STDMETHODCALLTYPE PutViewSettings(IUnknown* v) override { return PutObject("PutViewSettings", s.view, v); }
    HRESULT STDMETHODCALLTYPE GetAlignSubFrames(VARIANT_BOOL* v) override { return GetFlag("AlignSubFrames", v); }
    HRESULT STDMETHODCALLTYPE PutAlignSubFrames(VARIANT_BOOL v) override { return Put("AlignSubFrames", v); }
};

class CountingPart : public AcquisitionPart<CameraLib::ICountingCameraContext> {
public:
    using AcquisitionPart::AcquisitionPart;
    QYR_RESERVED(CountingReserved16)
    QYR_RESERVED(CountingReserved17)
    QYR_RESERVED(CountingReserved18)
    HRESULT STDMETHODCALLTYPE GetElectronCounting(VARIANT_BOOL* v) override { return GetFlag("ElectronCounting", v); }
    HRESULT STDMETHODCALLTYPE PutElectronCounting(VARIANT_BOOL v) override { return Put("ElectronCounting", v); }
    HRESULT STDMETHODCALLTYPE GetAlignIntegratedImage(VARIANT_BOOL* v) override { return GetFlag("AlignIntegratedImage", v); }
    HRESULT STDMETHODCALLTYPE PutAlignIntegratedImage(VARIANT_BOOL v) override { return Put("AlignIntegratedImage", v); }
    HRESULT STDMETHODCALLTYPE GetFractionation(IUnknown** out) override { return s.log->Add("C.GetFractionation"), Out(s.fractionation, out); }
    HRESULT STDMETHODCALLTYPE PutFractionation(IUnknown* v) override { return PutObject("PutFractionation", s.fractionation, v); }
    HRESULT STDMETHODCALLTYPE GetStoredSuperResolutionFactor(LONG* v) override { return Get("StoredSuperResolutionFactor", v); }
    HRESULT STDMETHODCALLTYPE PutStoredSuperResolutionFactor(LONG v) override { return Put("StoredSuperResolutionFactor", v); }
    HRESULT STDMETHODCALLTYPE GetFractionStorageParameters(IUnknown** out) override { return Out(s.storage, out); }
    HRESULT STDMETHODCALLTYPE PutFractionStorageParameters(IUnknown* v) override { return PutObject("PutFractionStorageParameters", s.storage, v); }
    HRESULT STDMETHODCALLTYPE GetNumberOfFrames(LONG* v) override { return Get("NumberOfFrames", v); }
};

class FractionationPart : public AcquisitionPart<CameraLib::IFractionationContext> {
public:
    using AcquisitionPart::AcquisitionPart;
    QYR_RESERVED(FractionationReserved16)
    QYR_RESERVED(FractionationReserved17)
    QYR_RESERVED(FractionationReserved18)
    HRESULT STDMETHODCALLTYPE GetFractionation(IUnknown** out) override { return s.log->Add("F1.GetFractionation"), Out(s.fractionation, out); }
    HRESULT STDMETHODCALLTYPE PutFractionation(IUnknown* v) override { return PutObject("PutFractionation", s.fractionation, v); }
};

class Fractionation2Part : public AcquisitionPart<CameraLib::IFractionationContext2> {
public:
    using AcquisitionPart::AcquisitionPart;
    QYR_RESERVED(Fractionation2Reserved16)
    QYR_RESERVED(Fractionation2Reserved17)
    QYR_RESERVED(Fractionation2Reserved18)
    HRESULT STDMETHODCALLTYPE GetFractionation(IUnknown** out) override { return s.log->Add("F2.GetFractionation"), Out(s.fractionation, out); }
    HRESULT STDMETHODCALLTYPE PutFractionation(IUnknown* v) override { return PutObject("PutFractionation", s.fractionation, v); }
    HRESULT STDMETHODCALLTYPE GetNumberOfFrames(LONG* v) override { return Get("NumberOfFrames", v); }
};

class KestroPart : public AcquisitionPart<CameraLib::IKestroECContext> {
public:
    using AcquisitionPart::AcquisitionPart;
    QYR_RESERVED(KestroReserved16)
    QYR_RESERVED(KestroReserved17)
    QYR_RESERVED(KestroReserved18)
    QYR_RESERVED(KestroReserved19)
    QYR_RESERVED(KestroReserved20)
    QYR_RESERVED(KestroReserved21)
    HRESULT STDMETHODCALLTYPE GetElectronCounting(VARIANT_BOOL* v) override { return GetFlag("ElectronCounting", v); }
    HRESULT STDMETHODCALLTYPE PutElectronCounting(VARIANT_BOOL v) override { return Put("ElectronCounting", v); }
    HRESULT STDMETHODCALLTYPE GetAlignIntegratedImage(VARIANT_BOOL* v) override { return GetFlag("AlignIntegratedImage", v); }
    HRESULT STDMETHODCALLTYPE PutAlignIntegratedImage(VARIANT_BOOL v) override { return Put("AlignIntegratedImage", v); }
    HRESULT STDMETHODCALLTYPE GetRecordingLabel(BSTR* label) override
    {
        *label = s.nullLabel ? nullptr : SysAllocStringLen(s.label.data(), static_cast<UINT>(s.label.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PutRecordingLabel(BSTR label) override
    {
        s.log->Add(std::string("K.PutRecordingLabel(") + (label ? "string" : "null") + ")");
        s.label = label ? std::wstring(label, SysStringLen(label)) : std::wstring();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFinalImageRecording(VARIANT_BOOL* v) override { return GetFlag("FinalImageRecording", v); }
    HRESULT STDMETHODCALLTYPE PutFinalImageRecording(VARIANT_BOOL v) override { return Put("FinalImageRecording", v); }
};

#undef QYR_RESERVED

// The camera-settings object: the plain settings always, the rest by profile.
class Settings : public RefCounted, public IUnknown {
public:
    Settings(CallLog& log, unsigned profile)
        : profile(profile), m_plain(*this, state, "A"), m_readout(*this, state, "R"), m_view(*this, state, "V"),
          m_counting(*this, state, "C"), m_fractionation(*this, state, "F1"), m_fractionation2(*this, state, "F2"),
          m_kestro(*this, state, "K")
    {
        state.log = &log;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == __uuidof(IUnknown))
            *out = static_cast<IUnknown*>(this);
        else if (iid == __uuidof(CameraLib::IAcquisitionCameraContext))
            *out = static_cast<CameraLib::IAcquisitionCameraContext*>(&m_plain);
        else if (iid == __uuidof(CameraLib::IReadoutCameraContext) && (profile & (Readout | View)))
            *out = static_cast<CameraLib::IReadoutCameraContext*>((profile & View) ? static_cast<CameraLib::IReadoutCameraContext*>(&m_view)
                                                                                   : &m_readout);
        else if (iid == __uuidof(CameraLib::IViewCameraContext) && (profile & View))
            *out = static_cast<CameraLib::IViewCameraContext*>(&m_view);
        else if (iid == __uuidof(CameraLib::ICountingCameraContext) && (profile & Counting))
            *out = static_cast<CameraLib::ICountingCameraContext*>(&m_counting);
        else if (iid == __uuidof(CameraLib::IFractionationContext) && (profile & Fractionation))
            *out = static_cast<CameraLib::IFractionationContext*>(&m_fractionation);
        else if (iid == __uuidof(CameraLib::IFractionationContext2) && (profile & Fractionation2))
            *out = static_cast<CameraLib::IFractionationContext2*>(&m_fractionation2);
        else if (iid == __uuidof(CameraLib::IKestroECContext) && (profile & Kestro))
            *out = static_cast<CameraLib::IKestroECContext*>(&m_kestro);
        if (!*out)
            return E_NOINTERFACE;
        DoAddRef();
        return S_OK;
    }
    QYR_FAKE_IUNKNOWN

    unsigned profile;
    SettingsState state;

private:
    AcquisitionPart<CameraLib::IAcquisitionCameraContext> m_plain;
    ReadoutPartOf<CameraLib::IReadoutCameraContext> m_readout;
    ViewPart m_view;
    CountingPart m_counting;
    FractionationPart m_fractionation;
    Fractionation2Part m_fractionation2;
    KestroPart m_kestro;
};

template <typename I>
HRESULT Part<I>::QueryInterface(REFIID iid, void** out)
{
    return m_owner.QueryInterface(iid, out);
}
template <typename I>
ULONG Part<I>::AddRef()
{
    return m_owner.DoAddRef();
}
template <typename I>
ULONG Part<I>::Release()
{
    return m_owner.DoRelease();
}

// A camera task with its connection point for the camera task events. Start, Wait and Unadvise
// answer what the test sets.
class Task : public Multi<CameraLib::ICameraAcquisitionTask, IConnectionPointContainer, IConnectionPoint> {
public:
    explicit Task(CallLog& log) : m_log(log) {}
    // Also the generic task the camera task extends.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(CoreLib::IAcquisitionTask)) {
            *out = static_cast<CoreLib::IAcquisitionTask*>(static_cast<CameraLib::ICameraAcquisitionTask*>(this));
            DoAddRef();
            return S_OK;
        }
        return Multi::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE GetState(CoreLib::enTaskState* state) override { return *state = static_cast<CoreLib::enTaskState>(this->state), S_OK; }
    HRESULT STDMETHODCALLTYPE GetIsStartable(VARIANT_BOOL* startable) override { return *startable = this->startable, S_OK; }
    HRESULT STDMETHODCALLTYPE Start() override { return Command("Start", startResult); }
    HRESULT STDMETHODCALLTYPE Stop() override { return Command("Stop", S_OK); }
    HRESULT STDMETHODCALLTYPE Abort() override { return Command("Abort", S_OK); }
    HRESULT STDMETHODCALLTYPE Wait() override { return Command("Wait", waitResult); }
    HRESULT STDMETHODCALLTYPE GetNumberOfFrames(LONG* frames) override { return *frames = this->frames, S_OK; }
    HRESULT STDMETHODCALLTYPE PutNumberOfFrames(LONG frames) override { return m_log.Add(Call("T.PutNumberOfFrames", frames)), this->frames = frames, S_OK; }
    HRESULT STDMETHODCALLTYPE GetContext(IUnknown** context) override
    {
        *context = this->context;
        if (*context)
            (*context)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PutContext(IUnknown* context) override { return m_log.Add("T.PutContext"), this->context = context, S_OK; }

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        *out = nullptr;
        if (iid != __uuidof(CameraLib::ICameraTaskEvents))
            return CONNECT_E_NOCONNECTION;
        DoAddRef();
        *out = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* out) override { return *out = __uuidof(CameraLib::ICameraTaskEvents), S_OK; }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override
    {
        std::lock_guard lock(m_sinkMutex);
        m_sink = nullptr;
        if (FAILED(sink->QueryInterface(__uuidof(CameraLib::ICameraTaskEvents), reinterpret_cast<void**>(&m_sink))))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override
    {
        ++unadvised;
        if (FAILED(unadviseResult))
            return unadviseResult;   // and keeps notifying
        std::lock_guard lock(m_sinkMutex);
        m_sink = nullptr;
        return S_OK;
    }

    // Notifies the advised sink, if any (from the calling thread).
    void FireState(LONG value)
    {
        if (auto sink = Sink())
            sink->StateChanged(static_cast<CoreLib::enTaskState>(value));
    }
    void FireFailed(HRESULT hr, const wchar_t* text)
    {
        if (auto sink = Sink()) {
            BSTR description = SysAllocString(text);
            sink->TaskFailed(hr, description);
            SysFreeString(description);
        }
    }
    void FireNotified()
    {
        if (auto sink = Sink())
            sink->Notified();
    }
    bool Advised()
    {
        std::lock_guard lock(m_sinkMutex);
        return m_sink != nullptr;
    }

    LONG state = 0;
    VARIANT_BOOL startable = VARIANT_TRUE;
    LONG frames = 1;
    HRESULT startResult = S_OK;
    HRESULT waitResult = S_OK;
    HRESULT unadviseResult = S_OK;
    std::wstring failureText;
    std::atomic<int> unadvised{0};
    ATL::CComPtr<IUnknown> context;

private:
    HRESULT Command(const char* name, HRESULT result)
    {
        m_log.Add(std::string("T.") + name);
        if (FAILED(result) && !failureText.empty()) {
            ATL::CComPtr<ICreateErrorInfo> create;
            if (SUCCEEDED(CreateErrorInfo(&create))) {
                create->SetDescription(const_cast<LPOLESTR>(failureText.c_str()));
                ATL::CComPtr<IErrorInfo> info;
                create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
                SetErrorInfo(0, info);
            }
        }
        return result;
    }
    ATL::CComPtr<CameraLib::ICameraTaskEvents> Sink()
    {
        std::lock_guard lock(m_sinkMutex);
        return m_sink;
    }
    CallLog& m_log;
    std::mutex m_sinkMutex;
    ATL::CComPtr<CameraLib::ICameraTaskEvents> m_sink;
};

// The detector a settings object names.
class DetectorObject : public Multi<CoreLib::IDetector> {
public:
    HRESULT STDMETHODCALLTYPE GetDetectorName(BSTR* name) override
    {
        *name = nameAbsent ? nullptr : SysAllocStringLen(this->name.data(), static_cast<UINT>(this->name.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DetectorReserved2() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRetractable(VARIANT_BOOL* v) override { return *v = flag, S_OK; }
    HRESULT STDMETHODCALLTYPE GetInsertionState(LONG* state) override { return *state = insertion, S_OK; }
    HRESULT STDMETHODCALLTYPE Insert() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE BeginInsert() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE WaitForInsert() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE Retract() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE BeginRetract() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE WaitForRetract() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE WaitForSettling() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE GetAvailable(VARIANT_BOOL* v) override { return *v = flag, S_OK; }
    HRESULT STDMETHODCALLTYPE GetEnabled(VARIANT_BOOL* v) override { return *v = flag, S_OK; }
    HRESULT STDMETHODCALLTYPE Enable() override { return ++calls, result; }
    HRESULT STDMETHODCALLTYPE Disable() override { return ++calls, result; }

    std::wstring name = L"Camera A";
    bool nameAbsent = false;
    VARIANT_BOOL flag = VARIANT_TRUE;
    LONG insertion = 1;
    HRESULT result = S_OK;
    std::atomic<int> calls{0};
};

#undef QYR_FAKE_IUNKNOWN

// Holds a fake with the creator's reference.
template <typename T>
struct Held {
    T* object;
    template <typename... Args>
    explicit Held(Args&&... args) : object(new T(std::forward<Args>(args)...))
    {
    }
    ~Held() { object->DoRelease(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return object; }
    IUnknown* Unknown() const
    {
        IUnknown* unknown = nullptr;
        object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown));
        unknown->Release();
        return unknown;
    }
};

} // namespace CameraAcquisitionFakes
