// The image-file factory: TIFF and raw files into raw images, and the writer of both.
#include "pixelbank/ImageFiles.h"
#include "PixelbankInternals.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>
#include <win32text.h>
#include <winerror.h>

#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace PixelbankStandIn::imagefiles {

HRESULT fileError(HRESULT hr, const std::wstring& text)
{
    return detail::PixelbankError(hr, text.c_str());
}

constexpr char kRawMagic[8] = {'Q', 'Y', 'R', 'R', 'A', 'W', '1', '\0'};

struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser()
    {
        if (tiff)
            TIFFClose(tiff);
    }
};

// Silences libtiff's console messages for the files of this library (failures are reported
// through the HRESULT and the error information instead).
void quietTiff()
{
    static const bool once = [] {
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)once;
}

HRESULT readTiff(const std::string& path, const std::wstring& wide, Pixelbank::IRawImage2** image)
{
    quietTiff();
    TiffCloser file{TIFFOpen(path.c_str(), "r")};
    if (!file.tiff)
        return fileError(E_FAIL, L"'" + wide + L"' is not a readable TIFF file.");
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(file.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_PLANARCONFIG, &planar);
    LONG encoding = -1;
    if (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || bits == 32))
        encoding = 0;
    else if (format == SAMPLEFORMAT_INT && (bits == 8 || bits == 16 || bits == 32))
        encoding = 1;
    else if (format == SAMPLEFORMAT_IEEEFP && bits == 32)
        encoding = 2;
    if (samples != 1 || encoding < 0 || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return fileError(E_FAIL, L"'" + wide + L"' is not a grey TIFF of 8-, 16- or 32-bit integers or 32-bit floats.");
    ATL::CComPtr<Pixelbank::IRawImage2> created;
    HRESULT hr = CreatePackedImage(static_cast<LONG>(width), static_cast<LONG>(height), bits, encoding, &created);
    if (FAILED(hr))
        return hr;
    RawImageLayout layout;
    BYTE* pixels = nullptr;
    hr = ReadLayout(created, layout, &pixels);
    if (FAILED(hr))
        return hr;
    const tmsize_t scanline = TIFFScanlineSize(file.tiff);
    if (scanline != layout.rowStride)
        return fileError(E_FAIL, L"'" + wide + L"' has rows of an unexpected size.");
    for (uint32_t row = 0; row < height; ++row)
        if (TIFFReadScanline(file.tiff, pixels + layout.rowStride * row, row, 0) < 0)
            return fileError(E_FAIL, L"'" + wide + L"' cannot be read (row " + std::to_wstring(row) + L").");
    *image = created.Detach();
    return S_OK;
}

// The raw file: "QYRRAW1\0", then width, height, bits per pixel and encoding as little-endian
// 32-bit integers, then the packed rows.
HRESULT readRaw(const std::string& path, const std::wstring& wide, Pixelbank::IRawImage2** image)
{
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    int32_t header[4] = {};
    in.read(magic, sizeof magic);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (!in || std::memcmp(magic, kRawMagic, sizeof magic) != 0)
        return fileError(E_FAIL, L"'" + wide + L"' is not a raw image file.");
    ATL::CComPtr<Pixelbank::IRawImage2> created;
    HRESULT hr = CreatePackedImage(header[0], header[1], header[2], header[3], &created);
    if (FAILED(hr))
        return fileError(E_FAIL, L"'" + wide + L"' describes an unsupported image.");
    RawImageLayout layout;
    BYTE* pixels = nullptr;
    hr = ReadLayout(created, layout, &pixels);
    if (FAILED(hr))
        return hr;
    in.read(reinterpret_cast<char*>(pixels), static_cast<std::streamsize>(layout.rowStride * layout.height));
    if (!in)
        return fileError(E_FAIL, L"'" + wide + L"' ends before its last pixel.");
    *image = created.Detach();
    return S_OK;
}

bool hasRawExtension(const std::string& path)
{
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".qri") == 0;
}

class CImageFile : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IImageFile {
public:
    BEGIN_COM_MAP(CImageFile)
        COM_INTERFACE_ENTRY(Pixelbank::IImageFile)
    END_COM_MAP()

    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    bool m_closed = false;

    HRESULT get_Image(Pixelbank::IRawImage2** image) override
    {
        if (!image)
            return E_POINTER;
        *image = nullptr;
        if (m_closed)
            return fileError(E_UNEXPECTED, L"The image file is closed.");
        return m_image.CopyTo(image);
    }
    HRESULT Close() override
    {
        m_closed = true;
        return S_OK;
    }
};

class CImageFileFactory : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IImageFileFactory {
public:
    BEGIN_COM_MAP(CImageFileFactory)
        COM_INTERFACE_ENTRY(Pixelbank::IImageFileFactory)
    END_COM_MAP()

    HRESULT Open(BSTR path, LONG mode, Pixelbank::IImageFile** file) override
    {
        if (!file)
            return E_POINTER;
        *file = nullptr;
        if (!path || SysStringLen(path) == 0)
            return fileError(E_INVALIDARG, L"No image file name given.");
        if (mode != 0)
            return fileError(E_INVALIDARG, L"Image files open for reading only (mode 0).");
        const std::wstring wide(path, SysStringLen(path));
        const std::string narrow = Win32Text::ToUtf8(wide);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(narrow, ec))
            return fileError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"Image file '" + wide + L"' not found.");
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        const HRESULT hr = hasRawExtension(narrow) ? readRaw(narrow, wide, &image) : readTiff(narrow, wide, &image);
        if (FAILED(hr))
            return hr;
        auto object = Qyr::CreateComObjectEx<CImageFile>();
        object->m_image = image;
        return object->QueryInterface(__uuidof(Pixelbank::IImageFile), reinterpret_cast<void**>(file));
    }
};

HRESULT saveTiff(const RawImageLayout& layout, const BYTE* pixels, const std::string& path)
{
    const bool supported = (layout.encoding == 0 || layout.encoding == 1)
                               ? (layout.bitsPerPixel == 8 || layout.bitsPerPixel == 16 || layout.bitsPerPixel == 32)
                               : (layout.encoding == 2 && layout.bitsPerPixel == 32);
    if (!supported)
        return fileError(E_INVALIDARG, L"Only grey images of 8-, 16- or 32-bit integers or 32-bit floats are written as TIFF.");
    quietTiff();
    TiffCloser file{TIFFOpen(path.c_str(), "w")};
    if (!file.tiff)
        return fileError(E_FAIL, L"Cannot write '" + Win32Text::FromUtf8(path) + L"'.");
    TIFFSetField(file.tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
    TIFFSetField(file.tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
    TIFFSetField(file.tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(layout.bitsPerPixel));
    TIFFSetField(file.tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    TIFFSetField(file.tiff, TIFFTAG_SAMPLEFORMAT,
                 static_cast<uint16_t>(layout.encoding == 2 ? SAMPLEFORMAT_IEEEFP : layout.encoding == 1 ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT));
    TIFFSetField(file.tiff, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(file.tiff, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(file.tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(layout.height));
    std::string row(static_cast<size_t>(layout.width * layout.bitsPerPixel / 8), '\0');
    for (LONG y = 0; y < layout.height; ++y) {
        for (LONG x = 0; x < layout.width; ++x)
            std::memcpy(row.data() + x * layout.bitsPerPixel / 8,
                        pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x, layout.bitsPerPixel / 8);
        if (TIFFWriteScanline(file.tiff, row.data(), static_cast<uint32_t>(y), 0) < 0)
            return fileError(E_FAIL, L"Cannot write '" + Win32Text::FromUtf8(path) + L"'.");
    }
    return S_OK;
}

HRESULT saveRaw(const RawImageLayout& layout, const BYTE* pixels, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const int32_t header[4] = {layout.width, layout.height, layout.bitsPerPixel, layout.encoding};
    out.write(kRawMagic, sizeof kRawMagic);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const LONGLONG bytes = layout.bitsPerPixel / 8;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x)
            out.write(reinterpret_cast<const char*>(pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x),
                      static_cast<std::streamsize>(bytes));
    if (!out)
        return fileError(E_FAIL, L"Cannot write '" + Win32Text::FromUtf8(path) + L"'.");
    return S_OK;
}

} // namespace PixelbankStandIn::imagefiles

HRESULT PixelbankStandIn::SaveImageFile(Pixelbank::IRawImage2* image, const std::string& path)
{
    RawImageLayout layout;
    BYTE* pixels = nullptr;
    const HRESULT hr = ReadLayout(image, layout, &pixels);
    if (FAILED(hr))
        return hr;
    return imagefiles::hasRawExtension(path) ? imagefiles::saveRaw(layout, pixels, path) : imagefiles::saveTiff(layout, pixels, path);
}

HRESULT PixelbankStandIn::detail::CreateImageFileFactoryObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<imagefiles::CImageFileFactory>(iid, ppv);
}
