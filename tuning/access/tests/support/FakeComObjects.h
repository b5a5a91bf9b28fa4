#pragma once
// Test support: small COM objects of the tests' own that count their references and answer what
// a test scripts (raw images, formats, a snapshot filter registered under the pipeline's class,
// metadata items), for the cases the stand-ins never produce.

#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>
#include <MetadataLib/ComTypes.h>
#include <MetadataLib/MetadataLib.h>

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace GantryTestSupport {

// Reference counting and QueryInterface over the interface I (and IUnknown, IDispatch when I is
// dual, `extra`). Made with a count of 1 (held by the maker); freed at 0.
template <typename I>
class FakeBase : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        bool known = riid == IID_IUnknown || riid == __uuidof(I);
        if constexpr (std::is_base_of_v<IDispatch, I>)
            known = known || riid == __uuidof(IDispatch);
        for (const auto& iid : extra)
            known = known || riid == iid;
        if (!known)
            return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    // References held besides the maker's one.
    long Others() const { return static_cast<long>(refs.load()) - 1; }

    std::atomic<ULONG> refs{1};
    std::vector<IID> extra;

protected:
    virtual ~FakeBase() = default;
};

// The same for a dual interface: IDispatch without type information.
template <typename I>
class Fake : public FakeBase<I> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// A plain dual object that is none of the interfaces the tests ask for.
class FakeDispatch final : public Fake<IDispatch> {};

template <typename T>
HRESULT HandOutRef(T* object, T** out)
{
    if (!out)
        return E_POINTER;
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

// ---- raw images ----

class FakeFormat final : public Fake<Pixelbank::IRawImageFormat> {
public:
    LONG width = 0, height = 0, bits = 0, encoding = 0, offset = 0, pixelStride = 0, rowStride = 0;
    HRESULT get_Width(LONG* v) override { *v = width; return S_OK; }
    HRESULT put_Width(LONG v) override { width = v; return S_OK; }
    HRESULT get_Height(LONG* v) override { *v = height; return S_OK; }
    HRESULT put_Height(LONG v) override { height = v; return S_OK; }
    HRESULT get_BitsPerPixel(LONG* v) override { *v = bits; return S_OK; }
    HRESULT put_BitsPerPixel(LONG v) override { bits = v; return S_OK; }
    HRESULT get_Encoding(LONG* v) override { *v = encoding; return S_OK; }
    HRESULT put_Encoding(LONG v) override { encoding = v; return S_OK; }
    HRESULT get_DataOffset(LONG* v) override { *v = offset; return S_OK; }
    HRESULT put_DataOffset(LONG v) override { offset = v; return S_OK; }
    HRESULT get_PixelStride(LONG* v) override { *v = pixelStride; return S_OK; }
    HRESULT put_PixelStride(LONG v) override { pixelStride = v; return S_OK; }
    HRESULT get_RowStride(LONG* v) override { *v = rowStride; return S_OK; }
    HRESULT put_RowStride(LONG v) override { rowStride = v; return S_OK; }
};

class FakeBuffer final : public FakeBase<Pixelbank::IRawImageBuffer> {
public:
    BYTE* GetPointer(LONG plane) override { return plane == 0 ? memory.data() : nullptr; }
    HRESULT get_Size(LONGLONG* bytes) override { *bytes = static_cast<LONGLONG>(memory.size()); return S_OK; }
    HRESULT get_Mode(LONG* mode) override { *mode = 0; return S_OK; }
    std::vector<BYTE> memory;
};

// A raw image over a buffer and a description of the test's; LockRead hands out that buffer (one
// reference more), get_Format a new reference to the description. `lockResult` fails the lock.
class FakeRawImage final : public Fake<Pixelbank::IRawImage2> {
public:
    FakeRawImage() : format(new FakeFormat), buffer(new FakeBuffer) {}
    HRESULT get_Format(Pixelbank::IRawImageFormat** out) override
    {
        return HandOutRef<Pixelbank::IRawImageFormat>(format, out);
    }
    HRESULT LockRead(LONG plane, double timeout, Pixelbank::IRawImageBuffer** out) override
    {
        lastPlane = plane;
        lastTimeout = timeout;
        if (FAILED(lockResult))
            return lockResult;
        return HandOutRef<Pixelbank::IRawImageBuffer>(buffer, out);
    }
    HRESULT LockWrite(LONG, double, Pixelbank::IRawImageBuffer**) override { return E_NOTIMPL; }
    HRESULT get_Size(IUnknown**) override { return E_NOTIMPL; }

    ~FakeRawImage() override
    {
        format->Release();
        buffer->Release();
    }
    FakeFormat* format;
    FakeBuffer* buffer;
    HRESULT lockResult = S_OK;
    LONG lastPlane = -1;
    double lastTimeout = 0;
};

// ---- the snapshot filter, its input and its holder ----

class FakeInput final : public Fake<Flumen::IPipelineInput> {
public:
    HRESULT Connect(Flumen::IPipelineSource*) override
    {
        ++connects;
        return connectResult;
    }
    HRESULT Disconnect() override
    {
        ++disconnects;
        return disconnectResult;
    }
    HRESULT get_Source(Flumen::IPipelineSource** source) override
    {
        *source = nullptr;
        return S_OK;
    }
    HRESULT connectResult = S_OK;
    HRESULT disconnectResult = S_OK;
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
};

class FakeHolder final : public Fake<Conduvia::IRetainedImage> {
public:
    HRESULT get_FrameNumber(LONG* number) override { *number = 0; return S_OK; }
    HRESULT get_TimeStamp(double* seconds) override { *seconds = 0; return S_OK; }
    HRESULT get_Metadata(IUnknown** metadata) override { *metadata = nullptr; return S_OK; }
    HRESULT get_Image(VARIANT* image) override { return ::VariantCopy(image, &value); }
    ATL::CComVariant value;
};

class FakeSnapshot final : public Fake<Conduvia::IRetainedDataFilter> {
public:
    FakeSnapshot() : input(new FakeInput), holder(new FakeHolder) {}
    ~FakeSnapshot() override
    {
        input->Release();
        holder->Release();
    }
    HRESULT get_Input(Flumen::IPipelineInput** out) override { return HandOutRef<Flumen::IPipelineInput>(input, out); }
    HRESULT get_Output(Flumen::IPipelineSource**) override { return E_NOTIMPL; }
    HRESULT get_FrameNumber(LONG*) override { return E_NOTIMPL; }
    HRESULT get_ReceivedFrames(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Image(Pixelbank::IRawImage2** out) override { return HandOutRef<Pixelbank::IRawImage2>(image, out); }
    HRESULT GetRetainedImage(LONG which, Conduvia::IRetainedImage** out) override
    {
        lastWhich = which;
        return HandOutRef<Conduvia::IRetainedImage>(holder, out);
    }
    HRESULT get_Spectrum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetData(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetMetadata(MetadataLib::IMetadata**) override { return E_NOTIMPL; }
    HRESULT Flush() override { return S_OK; }
    HRESULT get_Pattern(IUnknown**) override { return E_NOTIMPL; }
    HRESULT get_TimeStamp(double*) override { return E_NOTIMPL; }
    HRESULT get_Metadata(IUnknown** out) override { return HandOutRef<IUnknown>(metadata, out); }

    FakeInput* input;
    FakeHolder* holder;
    Pixelbank::IRawImage2* image = nullptr;   // not owned
    IUnknown* metadata = nullptr;             // not owned
    LONG lastWhich = 0;
};

// Registers a class object under the pipeline's snapshot class that hands out `snapshot` for
// as long as it lives (later registrations are found first).
class ScopedSnapshotClass final {
public:
    explicit ScopedSnapshotClass(FakeSnapshot* snapshot) : m_factory(new Factory(snapshot))
    {
        ::CoRegisterClassObject(Conduvia::CLSID_RetainedDataFilter, m_factory, CLSCTX_ALL, 0, &m_cookie);
    }
    ~ScopedSnapshotClass()
    {
        ::CoRevokeClassObject(m_cookie);
        m_factory->Release();
    }
    ScopedSnapshotClass(const ScopedSnapshotClass&) = delete;
    ScopedSnapshotClass& operator=(const ScopedSnapshotClass&) = delete;

private:
    class Factory final : public IClassFactory {
    public:
        explicit Factory(FakeSnapshot* snapshot) : m_snapshot(snapshot) { m_snapshot->AddRef(); }
        HRESULT QueryInterface(REFIID riid, void** out) override
        {
            if (riid == IID_IUnknown || riid == __uuidof(IClassFactory)) {
                *out = static_cast<IClassFactory*>(this);
                AddRef();
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override
        {
            const ULONG left = --m_refs;
            if (left == 0) {
                m_snapshot->Release();
                delete this;
            }
            return left;
        }
        HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override
        {
            if (outer)
                return CLASS_E_NOAGGREGATION;
            return m_snapshot->QueryInterface(riid, out);
        }
        HRESULT LockServer(BOOL) override { return S_OK; }

    private:
        std::atomic<ULONG> m_refs{1};
        FakeSnapshot* m_snapshot;
    };
    Factory* m_factory;
    DWORD m_cookie = 0;
};

// ---- metadata items ----

// An optional double whose presence flag is what the test sets (the stand-in only knows -1 and 0).
class FakeOptionalFloat final : public Fake<QyrComTypesLib::IOptionalFloat> {
public:
    FakeOptionalFloat(VARIANT_BOOL presence, double value) : presence(presence), value(value) {}
    HRESULT get_HasValue(VARIANT_BOOL* out) override { *out = presence; return S_OK; }
    HRESULT get_Value(double* out) override
    {
        ++valueReads;
        *out = value;
        return S_OK;
    }
    HRESULT put_Value(double v) override { value = v; return S_OK; }
    VARIANT_BOOL presence;
    double value;
    int valueReads = 0;
};

class FakeGas final : public Fake<MetadataLib::IGas> {
public:
    explicit FakeGas(FakeOptionalFloat* temperature) : temperature(temperature) {}
    ~FakeGas() override { temperature->Release(); }
    HRESULT get_CrucibleTemperature(QyrComTypesLib::IOptionalFloat** out) override
    {
        return HandOutRef<QyrComTypesLib::IOptionalFloat>(temperature, out);
    }
    HRESULT put_CrucibleTemperature(QyrComTypesLib::IOptionalFloat*) override { return E_NOTIMPL; }
    HRESULT get_GasType(BSTR* out) override
    {
        *out = ::SysAllocString(L"W(CO)6");
        return S_OK;
    }
    HRESULT put_GasType(BSTR) override { return E_NOTIMPL; }
    FakeOptionalFloat* temperature;
};

// A detectors collection over the items given (any objects), for kinds the stand-in cannot make.
class FakeDetectors final : public Fake<MetadataLib::IDetectors> {
public:
    ~FakeDetectors() override
    {
        for (auto* item : items)
            item->Release();
    }
    void Add(IUnknown* item)
    {
        item->AddRef();
        items.push_back(item);
    }
    HRESULT get_Count(LONG* count) override { *count = static_cast<LONG>(items.size()); return S_OK; }
    HRESULT get_Item(LONG index, MetadataLib::IDetector** item) override
    {
        if (index < 0 || index >= static_cast<LONG>(items.size()))
            return E_INVALIDARG;
        // Handed out as it is: the reader asks each item for its kind itself.
        *item = reinterpret_cast<MetadataLib::IDetector*>(items[index]);
        items[index]->AddRef();
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT AddScanningDetector(MetadataLib::IScanningDetector**) override { return E_NOTIMPL; }
    HRESULT AddAnalyticalDetector(MetadataLib::IAnalyticalDetector**) override { return E_NOTIMPL; }
    HRESULT AddImagingDetector(MetadataLib::IImagingDetector**) override { return E_NOTIMPL; }
    std::vector<IUnknown*> items;
};

// A metadata object whose only section is its detectors collection.
class FakeDetectorsMetadata final : public Fake<MetadataLib::IMetadata> {
public:
    explicit FakeDetectorsMetadata(FakeDetectors* detectors) : detectors(detectors) {}
    ~FakeDetectorsMetadata() override { detectors->Release(); }
    HRESULT CopyFrom(MetadataLib::IMetadata*) override { return E_NOTIMPL; }
    HRESULT get_SchemaVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_CustomProperties(MetadataLib::ICustomProperties**) override { return E_NOTIMPL; }
    HRESULT get_Core(MetadataLib::ICore**) override { return E_NOTIMPL; }
    HRESULT get_Instrument(MetadataLib::IInstrument**) override { return E_NOTIMPL; }
    HRESULT get_Acquisition(MetadataLib::IAcquisition**) override { return E_NOTIMPL; }
    HRESULT get_Optics(MetadataLib::IOptics**) override { return E_NOTIMPL; }
    HRESULT get_EnergyFilter(MetadataLib::IEnergyFilter**) override { return E_NOTIMPL; }
    HRESULT get_Stage(MetadataLib::IStage**) override { return E_NOTIMPL; }
    HRESULT get_Scan(MetadataLib::IScan**) override { return E_NOTIMPL; }
    HRESULT get_Vacuum(MetadataLib::IVacuum**) override { return E_NOTIMPL; }
    HRESULT get_BinaryResult(MetadataLib::IBinaryResult**) override { return E_NOTIMPL; }
    HRESULT get_Detectors(MetadataLib::IDetectors** out) override { return HandOutRef<MetadataLib::IDetectors>(detectors, out); }
    HRESULT get_Sample(MetadataLib::ISample**) override { return E_NOTIMPL; }
    HRESULT get_GasInjectionSystems(MetadataLib::IGasInjectionSystems**) override { return E_NOTIMPL; }
    FakeDetectors* detectors;
};

} // namespace GantryTestSupport
