// Raw-image descriptions, images and their pixel memory, and the factory.
#include "pixelbank/Pixelbank.h"
#include "MetadataLib/ComTypes.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace PixelbankStandIn::detail {

HRESULT pixelbankError(HRESULT hr, const wchar_t* text)
{
    Qyr::SetComErrorInfo(GUID_NULL, L"Pixelbank", text, nullptr, 0);
    return hr;
}

class CRawImageFormat : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IRawImageFormat {
public:
    BEGIN_COM_MAP(CRawImageFormat)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImageFormat)
    END_COM_MAP()

    RawImageLayout m_layout;

#define QYR_PIXELBANK_PROPERTY(Name, Field, Type)                                                          \
    HRESULT get_##Name(Type* value) override                                                               \
    {                                                                                                      \
        if (!value)                                                                                        \
            return E_POINTER;                                                                              \
        std::lock_guard lock(m_mutex);                                                                     \
        *value = m_layout.Field;                                                                           \
        return S_OK;                                                                                       \
    }                                                                                                      \
    HRESULT put_##Name(Type value) override                                                                \
    {                                                                                                      \
        std::lock_guard lock(m_mutex);                                                                     \
        m_layout.Field = value;                                                                            \
        return S_OK;                                                                                       \
    }
    QYR_PIXELBANK_PROPERTY(Width, width, LONG)
    QYR_PIXELBANK_PROPERTY(Height, height, LONG)
    QYR_PIXELBANK_PROPERTY(BitsPerPixel, bitsPerPixel, LONG)
    QYR_PIXELBANK_PROPERTY(Encoding, encoding, LONG)
    QYR_PIXELBANK_PROPERTY(DataOffset, dataOffset, LONGLONG)
    QYR_PIXELBANK_PROPERTY(PixelStride, pixelStride, LONGLONG)
    QYR_PIXELBANK_PROPERTY(RowStride, rowStride, LONGLONG)
#undef QYR_PIXELBANK_PROPERTY

    RawImageLayout Layout()
    {
        std::lock_guard lock(m_mutex);
        return m_layout;
    }

private:
    std::mutex m_mutex;
};

struct IRawImageLayoutAccess : IUnknown {
    QYR_COM_UUID(IRawImageLayoutAccess, "6E2A19C5-3B7D-4F08-9A15-2C4D6E8F0A31");
    virtual RawImageLayout Layout() = 0;
};

class CRawImageData : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IRawImageData {
public:
    BEGIN_COM_MAP(CRawImageData)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImageData)
    END_COM_MAP()

    std::unique_ptr<BYTE[]> m_bytes;
    LONGLONG m_size = 0;

    HRESULT GetPointer(LONG buffer, BYTE** data) override
    {
        if (!data)
            return E_POINTER;
        *data = nullptr;
        if (buffer != 0)
            return pixelbankError(E_INVALIDARG, L"A raw image has only buffer 0.");
        *data = m_bytes.get();
        return S_OK;
    }
    HRESULT get_Size(LONGLONG* bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_size;
        return S_OK;
    }
};

class CRawImage : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                  public Pixelbank::IRawImage2,
                  public IRawImageLayoutAccess {
public:
    BEGIN_COM_MAP(CRawImage)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImage2)
        COM_INTERFACE_ENTRY(IRawImageLayoutAccess)
    END_COM_MAP()

    RawImageLayout m_layout;
    ATL::CComPtr<Pixelbank::IRawImageData> m_data;

    RawImageLayout Layout() override { return m_layout; }

    HRESULT get_Format(Pixelbank::IRawImageFormat** format) override
    {
        if (!format)
            return E_POINTER;
        auto object = Qyr::CreateComObjectEx<CRawImageFormat>();
        object->m_layout = m_layout;
        return object->QueryInterface(__uuidof(Pixelbank::IRawImageFormat), reinterpret_cast<void**>(format));
    }
    HRESULT get_Size(IUnknown** size) override
    {
        if (!size)
            return E_POINTER;
        *size = nullptr;
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> value;
        HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL,
                                      __uuidof(QyrComTypesLib::ISize2DInt), reinterpret_cast<void**>(&value));
        if (FAILED(hr))
            return hr;
        value->put_Width(m_layout.width);
        value->put_Height(m_layout.height);
        *size = value.Detach();
        return S_OK;
    }
    HRESULT get_Data(Pixelbank::IRawImageData** data) override
    {
        if (!data)
            return E_POINTER;
        *data = m_data;
        (*data)->AddRef();
        return S_OK;
    }
};

// The values of any description object.
RawImageLayout layoutOf(Pixelbank::IRawImageFormat* format)
{
    RawImageLayout layout;
    format->get_Width(&layout.width);
    format->get_Height(&layout.height);
    format->get_BitsPerPixel(&layout.bitsPerPixel);
    format->get_Encoding(&layout.encoding);
    format->get_DataOffset(&layout.dataOffset);
    format->get_PixelStride(&layout.pixelStride);
    format->get_RowStride(&layout.rowStride);
    return layout;
}

bool validBits(LONG bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64 || bits == 128;
}

HRESULT createImage(RawImageLayout layout, LONG mode, Pixelbank::IRawImage2** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    if (layout.width <= 0 || layout.height <= 0)
        return pixelbankError(E_INVALIDARG, L"A raw image needs a positive width and height.");
    if (!validBits(layout.bitsPerPixel))
        return pixelbankError(E_INVALIDARG, L"Unsupported bits per pixel.");
    const LONGLONG bytesPerPixel = layout.bitsPerPixel / 8;
    if (mode != 2 || layout.pixelStride == 0)
        layout.pixelStride = bytesPerPixel;
    if (mode != 2 || layout.rowStride == 0)
        layout.rowStride = layout.pixelStride * layout.width;
    if (mode != 2)
        layout.dataOffset = 0;
    if (layout.pixelStride < bytesPerPixel || layout.rowStride < layout.pixelStride * layout.width || layout.dataOffset < 0)
        return pixelbankError(E_INVALIDARG, L"The strides do not fit the pixels.");
    const LONGLONG size = layout.dataOffset + layout.rowStride * layout.height;
    auto data = Qyr::CreateComObjectEx<CRawImageData>();
    data->m_bytes.reset(new (std::nothrow) BYTE[static_cast<size_t>(size)]());
    if (!data->m_bytes)
        return pixelbankError(E_OUTOFMEMORY, L"Not enough memory for the raw image.");
    data->m_size = size;
    auto object = Qyr::CreateComObjectEx<CRawImage>();
    object->m_layout = layout;
    object->m_data = static_cast<Pixelbank::IRawImageData*>(data.p);
    return object->QueryInterface(__uuidof(Pixelbank::IRawImage2), reinterpret_cast<void**>(image));
}

class CRawImageFactory : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IRawImageFactory {
public:
    BEGIN_COM_MAP(CRawImageFactory)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImageFactory)
    END_COM_MAP()

    HRESULT CreateImage(Pixelbank::IRawImageFormat* format, LONG mode, Pixelbank::IRawImage2** image) override
    {
        if (!format || !image)
            return E_POINTER;
        return createImage(layoutOf(format), mode, image);
    }
};

template <typename T>
HRESULT createForRegistry(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    try {
        return Qyr::CreateComObjectEx<T>()->QueryInterface(iid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

ComStandIn::ClassInfo pixelbankClass(const CLSID& clsid, ComStandIn::CreateFunction create)
{
    ComStandIn::ClassInfo info;
    info.clsid = clsid;
    info.create = std::move(create);
    return info;
}

ComStandIn::ClassRegistration formatClass(pixelbankClass(Pixelbank::CLSID_RawImageFormat, &createForRegistry<CRawImageFormat>));
ComStandIn::ClassRegistration factoryClass(pixelbankClass(Pixelbank::CLSID_RawImageFactory, &createForRegistry<CRawImageFactory>));

} // namespace PixelbankStandIn::detail

namespace PixelbankStandIn {

HRESULT ReadLayout(Pixelbank::IRawImage2* image, RawImageLayout& layout, BYTE** pixels)
{
    if (!image)
        return detail::pixelbankError(E_POINTER, L"null IRawImage2");
    ATL::CComQIPtr<detail::IRawImageLayoutAccess> access(image);
    if (access) {
        layout = access->Layout();
    } else {
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        HRESULT hr = image->get_Format(&format);
        if (FAILED(hr))
            return hr;
        layout = detail::layoutOf(format);
    }
    if (pixels) {
        ATL::CComPtr<Pixelbank::IRawImageData> data;
        HRESULT hr = image->get_Data(&data);
        if (FAILED(hr))
            return hr;
        hr = data->GetPointer(0, pixels);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CreatePackedImage(LONG width, LONG height, LONG bitsPerPixel, LONG encoding, Pixelbank::IRawImage2** image)
{
    RawImageLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bitsPerPixel;
    layout.encoding = encoding;
    return detail::createImage(layout, 1, image);
}

} // namespace PixelbankStandIn
