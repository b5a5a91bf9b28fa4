// The image-file factory: TIFF and raw files into raw images, the TIFF and raw writers, and the
// factory's file writers (ImageFileWriter.cpp).
#include "pixelbank/ImageFiles.h"
#include "PixelbankInternals.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <atldispatch.h>
#include <comstandin.h>
#include <debugapi.h>
#include <objbase.h>
#include <oleauto.h>
#include <win32save.h>
#include <win32text.h>
#include <winerror.h>

#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace PixelbankStandIn::imagefiles {

// Sets the error information and gives back the HRESULT in one call, so a failing method can end
// with `return fileError(...)`. `text` only has to live for the call; most callers build it as a
// temporary.
HRESULT fileError(HRESULT hr, const std::wstring& text)
{
    return detail::PixelbankError(hr, text.c_str());
}

// The system's text for a write's error number (EIO's when there is none), followed by the save
// helper's cause and what to do where it knows them (a full disk, a full share) for the file `at`.
std::wstring writeReason(int error, const std::string& at)
{
    // ExplainWriteError may have no cause to offer. The colon is added only when it has one, so a
    // message never ends in a dangling ": ".
    const std::string why = Win32Save::ExplainWriteError(at, error);
    return Win32Text::FromUtf8(Win32Save::Reason(error) + (why.empty() ? std::string() : ": " + why));
}

// Eight bytes with the closing zero included. It is compared with memcmp and written with sizeof,
// so the zero is part of the file format and not just a string terminator.
constexpr char kRawMagic[8] = {'Q', 'Y', 'R', 'R', 'A', 'W', '1', '\0'};
// 8 bytes of magic plus four 32-bit integers: 8 + 4 * 4 = 24. The first pixel follows directly.
constexpr std::uint64_t kRawHeaderBytes = 24;
// Strides are 32-bit values of the description, so no row may be longer.
constexpr std::uint64_t kMaxRowBytes = 0x7FFFFFFF;
// No compression this reader meets expands its data more than this (LZW's longest string per
// 12-bit code stays below it), so a file that claims more pixels than its size allows is refused
// before anything is allocated.
constexpr std::uint64_t kMaxExpansion = 4096;

// The test controls (ImageFileTestControls).
struct TestControlState {
    // Guards the three fields below. Tests set them through ImageFileTestControls while files may
    // be opened or read on other threads.
    std::mutex mutex;
    // -1 leaves the format as it was read. A value of 0 or more makes Open relabel the image with
    // this encoding and the bit count below, which is ignored otherwise.
    LONG encoding = -1;
    LONG bitsPerPixel = 0;
    ImageFileTestControls::NullResult nullResult = ImageFileTestControls::NullResult::None;
};

// One state for the whole process, built on first use; the language makes that first
// initialisation thread-safe. The caller must lock `mutex` before it touches the fields.
TestControlState& testControls()
{
    static TestControlState state;
    return state;
}

// Closes the TIFF on every way out of readTiff. A failed open leaves the pointer null, which the
// destructor skips.
struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser()
    {
        if (tiff)
            TIFFClose(tiff);
    }
};

// libtiff's messages for the files of this library are not printed: failures are reported
// through the HRESULT and the error information instead.
int swallowTiffMessage(TIFF*, void*, const char*, const char*, va_list)
{
    // A nonzero result tells libtiff that the message has been dealt with. With 0 it would go on
    // to the process-wide handler, which prints by default.
    return 1;
}

// The handlers are attached to this one handle rather than set globally, so other users of libtiff
// in the process keep theirs. libtiff copies them out of the options while opening, which is why
// the options can be freed before the handle is used. Returns null when the open fails.
TIFF* openTiff(const std::string& path, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &swallowTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &swallowTiffMessage, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// The bytes the pixels of a file take, or 0 when its rows could not be described.
std::uint64_t pixelBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel)
{
    // Bits are rounded up to whole bytes per pixel: 100 pixels of 12 bits take 100 * 2 = 200
    // bytes. Both callers limit width and height to 31 bits and the row is capped here as well, so
    // the product with the height stays below 2^62 and cannot wrap.
    const std::uint64_t rowBytes = width * ((bitsPerPixel + 7) / 8);
    return rowBytes == 0 || rowBytes > kMaxRowBytes ? 0 : rowBytes * height;
}

// Decodes the first directory only; the number of directories is merely reported, capped at
// 0x7FFF. The checks run from cheap to costly: tags, claimed size against file size, row size,
// first row, and only then the allocation. `*image` and `*imageCount` are written on success
// alone.
HRESULT readTiff(const std::string& path, const std::wstring& wide, std::uint64_t fileSize, Pixelbank::IRawImage2** image,
                 LONG* imageCount)
{
    TiffCloser file{openTiff(path, "r")};
    if (!file.tiff)
        return fileError(E_FAIL, L"'" + wide + L"' is not a readable TIFF file.");
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // Width and height have no default in TIFF. When a tag is missing the variable stays 0, and
    // the check further down refuses the file.
    TIFFGetField(file.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tiff, TIFFTAG_IMAGELENGTH, &height);
    // The Defaulted calls fill in the standard's value for an absent tag. Bits per sample defaults
    // to 1, which matches none of the accepted formats, so such a file is refused instead of being
    // guessed at.
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(file.tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(file.tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // Stays -1 unless one of the accepted combinations matches. The image's encodings are 0 for
    // unsigned integers, 1 for signed integers, 2 for floats and 3 for RGB.
    LONG encoding = -1;
    LONG bitsPerPixel = bits;
    if (samples == 1) {
        if (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || bits == 32))
            encoding = 0;
        else if (format == SAMPLEFORMAT_INT && (bits == 8 || bits == 16 || bits == 32))
            encoding = 1;
        else if (format == SAMPLEFORMAT_IEEEFP && bits == 32)
            encoding = 2;
    } else if (samples == 3 && bits == 8 && format == SAMPLEFORMAT_UINT && photometric == PHOTOMETRIC_RGB &&
               planar == PLANARCONFIG_CONTIG) {
        encoding = 3;   // red, green, blue interleaved
        bitsPerPixel = 24;
    }
    // Tiled files are turned away because the scanline calls below work on strips only. The upper
    // limits keep width and height valid as LONG, the type CreatePackedImage takes.
    if (encoding < 0 || TIFFIsTiled(file.tiff) || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return fileError(E_FAIL, L"'" + wide +
                                     L"' is not a TIFF of grey 8-, 16- or 32-bit integers, grey 32-bit floats or 8-bit RGB in strips.");
    const std::uint64_t bytes = pixelBytes(width, height, static_cast<std::uint64_t>(bitsPerPixel));
    // An uncompressed file must be at least as large as its pixels. A compressed one gets the
    // expansion factor: 1000 x 1000 pixels of 8 bits need 1,000,000 bytes, so a file of 245 bytes
    // passes and one of 244 does not (244 * 4096 = 999,424).
    const std::uint64_t allowed = compression == COMPRESSION_NONE ? fileSize : fileSize * kMaxExpansion;
    if (bytes == 0 || bytes > allowed)
        return fileError(E_FAIL, L"'" + wide + L"' claims more pixels than the file can hold.");
    // TIFFReadScanline is told no buffer size and writes this many bytes per call. Requiring
    // scanline * height to equal the computed bytes ties libtiff's idea of a row to the one the
    // image is allocated from.
    const tmsize_t scanline = TIFFScanlineSize(file.tiff);
    if (scanline <= 0 || static_cast<std::uint64_t>(scanline) * height != bytes)
        return fileError(E_FAIL, L"'" + wide + L"' has rows of an unexpected size.");
    // The first row is decoded before the image is allocated: most damaged files fail there, and
    // then nothing of the size they claim was ever allocated.
    std::vector<BYTE> firstRow(static_cast<size_t>(scanline));
    if (TIFFReadScanline(file.tiff, firstRow.data(), 0, 0) < 0)
        return fileError(E_FAIL, L"'" + wide + L"' cannot be read (row 0).");
    ATL::CComPtr<Pixelbank::IRawImage2> created;
    HRESULT hr = CreatePackedImage(static_cast<LONG>(width), static_cast<LONG>(height), bitsPerPixel, encoding, &created);
    if (FAILED(hr))
        return hr;
    // The layout gives the stride for placing rows, and `pixels` points into the image created
    // above, so it is valid only while `created` holds that image.
    RawImageLayout layout;
    BYTE* pixels = nullptr;
    hr = ReadLayout(created, layout, &pixels);
    if (FAILED(hr))
        return hr;
    // Row 0 is copied from the buffer and the loop starts at 1. Compressed strips decode forwards
    // only, so going on in rising order lets libtiff continue where it stopped instead of decoding
    // the strip again from its start.
    std::memcpy(pixels, firstRow.data(), firstRow.size());
    for (uint32_t row = 1; row < height; ++row)
        if (TIFFReadScanline(file.tiff, pixels + layout.rowStride * row, row, 0) < 0)
            return fileError(E_FAIL, L"'" + wide + L"' cannot be read (row " + std::to_wstring(row) + L").");
    *imageCount = static_cast<LONG>(std::min<tdir_t>(TIFFNumberOfDirectories(file.tiff), 0x7FFF));
    *image = created.Detach();
    return S_OK;
}

// The raw file: "QYRRAW1\0", then width, height, bits per pixel and encoding as little-endian
// 32-bit integers, then the packed rows.
HRESULT readRaw(const std::string& path, const std::wstring& wide, std::uint64_t fileSize, Pixelbank::IRawImage2** image)
{
    // A file that cannot be opened needs no check of its own: the reads then fail too, and the
    // stream test after them reports it as not a raw image file.
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    int32_t header[4] = {};
    in.read(magic, sizeof magic);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (!in || std::memcmp(magic, kRawMagic, sizeof magic) != 0)
        return fileError(E_FAIL, L"'" + wide + L"' is not a raw image file.");
    // Signed values are checked before they are cast to unsigned, since a negative width would
    // otherwise turn into a huge one. The encoding in header[3] is not examined here;
    // CreatePackedImage decides on it.
    if (header[0] <= 0 || header[1] <= 0 || header[2] < 1 || header[2] > 128)
        return fileError(E_FAIL, L"'" + wide + L"' describes an unsupported image.");
    const std::uint64_t bytes = pixelBytes(static_cast<std::uint64_t>(header[0]), static_cast<std::uint64_t>(header[1]),
                                           static_cast<std::uint64_t>(header[2]));
    // The header is not pixel data, so it is taken off the size: a 4 x 2 image of 8 bits needs 8
    // bytes, and a file of 32 bytes just holds it. Longer files are accepted and the rest is
    // ignored.
    if (bytes == 0 || bytes > fileSize - kRawHeaderBytes)
        return fileError(E_FAIL, L"'" + wide + L"' ends before its last pixel.");
    ATL::CComPtr<Pixelbank::IRawImage2> created;
    HRESULT hr = CreatePackedImage(header[0], header[1], header[2], header[3], &created);
    // Whatever code CreatePackedImage failed with, the caller gets E_FAIL with a message that
    // names the file. readTiff passes the code through instead.
    if (FAILED(hr))
        return fileError(E_FAIL, L"'" + wide + L"' describes an unsupported image.");
    RawImageLayout layout;
    BYTE* pixels = nullptr;
    hr = ReadLayout(created, layout, &pixels);
    if (FAILED(hr))
        return hr;
    // All rows are read in one call. That works because the image is created packed, with the same
    // gapless rows as the file.
    in.read(reinterpret_cast<char*>(pixels), static_cast<std::streamsize>(layout.rowStride * layout.height));
    if (!in)
        return fileError(E_FAIL, L"'" + wide + L"' ends before its last pixel.");
    *image = created.Detach();
    return S_OK;
}

// The name alone picks the format, for reading and saving alike; the content is not consulted. The
// comparison is exact, so a name ending in ".QRI" is handled as TIFF. The length test comes first
// because size() - 4 would wrap for shorter names.
bool hasRawExtension(const std::string& path)
{
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".qri") == 0;
}

template <class Itf>
using ImageFileDual = ATL::IDispatchImpl<Itf, &__uuidof(Itf), &Pixelbank::LIBID_Pixelbank, 1, 0>;

// The string is copied with its length, so embedded zeros survive. The caller owns the BSTR and
// frees it. An empty text still gives a non-null BSTR, which is why null can stand for lack of
// memory.
HRESULT imageFileText(const std::wstring& text, BSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *value ? S_OK : E_OUTOFMEMORY;
}

// The image-file object also answers IRawImage2: its methods forward to the image it read, so a
// caller may take the object itself as the image.
class CImageFile : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                   public ImageFileDual<Pixelbank::IImageFile>,
                   public ImageFileDual<Pixelbank::IRawImage2> {
public:
    // Both interfaces derive from IDispatch, so a plain entry for it would be an ambiguous cast.
    // It is routed through IImageFile: late-bound callers of the object see the file's members,
    // and reach the image's through get_Image or by asking for IRawImage2.
    BEGIN_COM_MAP(CImageFile)
        COM_INTERFACE_ENTRY(Pixelbank::IImageFile)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImage2)
        COM_INTERFACE_ENTRY2(IDispatch, Pixelbank::IImageFile)
    END_COM_MAP()

    HRESULT get_Format(Pixelbank::IRawImageFormat** format) override { return m_image->get_Format(format); }
    HRESULT LockRead(LONG plane, double timeoutSeconds, Pixelbank::IRawImageBuffer** buffer) override
    {
        return m_image->LockRead(plane, timeoutSeconds, buffer);
    }
    HRESULT LockWrite(LONG plane, double timeoutSeconds, Pixelbank::IRawImageBuffer** buffer) override
    {
        return m_image->LockWrite(plane, timeoutSeconds, buffer);
    }
    HRESULT get_Size(IUnknown** size) override { return m_image->get_Size(size); }

    // Set before the object is handed out, never changed afterwards.
    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    // The path as the caller of Open gave it, not normalised.
    std::wstring m_path;
    std::wstring m_type;
    // Directories in a TIFF; a raw file keeps 1.
    LONG m_imageCount = 1;
    // Atomic because Close and get_Image may run on different threads of this multithreaded
    // object.
    std::atomic<bool> m_closed{false};

    HRESULT get_Path(BSTR* path) override { return imageFileText(m_path, path); }
    HRESULT get_FileType(BSTR* type) override { return imageFileText(m_type, type); }
    HRESULT get_ImageCount(LONG* count) override { return count ? (*count = m_imageCount, S_OK) : E_POINTER; }
    HRESULT get_Image(Pixelbank::IRawImage2** image) override
    {
        if (!image)
            return E_POINTER;
        *image = nullptr;
        // Only get_Image looks at the flag. The closed check comes before the test control, so a
        // closed file reports its error even while null results are being simulated.
        if (m_closed)
            return fileError(E_UNEXPECTED, L"The image file is closed.");
        {
            // The simulated case is a success code with a null image, left from the assignment
            // above. The inner block releases the lock before the image is copied out.
            TestControlState& controls = testControls();
            std::lock_guard lock(controls.mutex);
            if (controls.nullResult == ImageFileTestControls::NullResult::Image)
                return S_OK;
        }
        // CopyTo adds a reference for the caller, so the image outlives both Close and this
        // object.
        return m_image.CopyTo(image);
    }
    HRESULT Close() override
    {
        // Releases nothing: the pixels were read in full by Open and stay with m_image, and the
        // forwarded IRawImage2 methods go on working.
        m_closed = true;
        return S_OK;
    }
};

// Hands out readers and writers and holds no state of its own. Open reads the whole image before
// it returns, so damaged files fail there and not at a later get_Image.
class CImageFileFactory : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ImageFileDual<Pixelbank::IImageFileFactory> {
public:
    BEGIN_COM_MAP(CImageFileFactory)
        COM_INTERFACE_ENTRY(Pixelbank::IImageFileFactory)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT Open(BSTR path, LONG mode, Pixelbank::IImageFile** file) override
    {
        // The out pointer is checked and cleared before anything else, so after every later
        // failure the caller holds null and not a stale pointer.
        if (!file)
            return E_POINTER;
        *file = nullptr;
        // In COM a null BSTR means the empty string, so both are refused alike.
        if (!path || SysStringLen(path) == 0)
            return fileError(E_INVALIDARG, L"No image file name given.");
        if (mode != 0)
            return fileError(E_INVALIDARG, L"Image files open for reading only (mode 0).");
        const std::wstring wide(path, SysStringLen(path));
        const std::string narrow = Win32Text::ToUtf8(wide);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(narrow, ec))
            return fileError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"Image file '" + wide + L"' not found.");
        const std::uintmax_t fileSize = std::filesystem::file_size(narrow, ec);
        if (ec)
            return fileError(E_FAIL, L"'" + wide + L"' cannot be read.");
        // A file a save wrote in place whose save was cut off gets its earlier content back first;
        // one that stays torn, or is being saved now, is not read.
        // What it found beside a file that is read (the earlier content put back, a mark that is
        // not a save's own and was ignored) goes to the debug output, the library's log.
        std::string why;
        if (Win32Save::PrepareToRead(narrow, &why) != 0)
            return fileError(E_FAIL, L"'" + wide + L"' cannot be read: " + Win32Text::FromUtf8(why) + L".");
        if (!why.empty())
            OutputDebugStringW((L"Image file '" + wide + L"': " + Win32Text::FromUtf8(why) + L"\n").c_str());
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        LONG imageCount = 1;
        const bool raw = hasRawExtension(narrow);
        const HRESULT hr = raw ? readRaw(narrow, wide, fileSize, &image) : readTiff(narrow, wide, fileSize, &image, &imageCount);
        if (FAILED(hr))
            return hr;
        // The controls act only after the file has been read, so real errors still come through
        // while they are set. The lock is held until Open returns; nothing called from here may
        // take this mutex again, as it is not recursive.
        TestControlState& controls = testControls();
        std::lock_guard lock(controls.mutex);
        if (controls.nullResult == ImageFileTestControls::NullResult::Open)
            return S_OK;
        if (controls.encoding >= 0)
            detail::RelabelImage(image, controls.encoding, controls.bitsPerPixel);
        // Exceptions must not cross the COM boundary. Whatever is thrown while the object is built
        // or its strings are copied ends as E_OUTOFMEMORY.
        try {
            auto object = Qyr::CreateComObjectEx<CImageFile>();
            object->m_image = image;
            object->m_path = wide;
            object->m_type = raw ? L"QRI" : L"TIFF";
            object->m_imageCount = imageCount;
            return object->QueryInterface(__uuidof(Pixelbank::IImageFile), reinterpret_cast<void**>(file));
        } catch (...) {
            return fileError(E_OUTOFMEMORY, L"Not enough memory for the image file.");
        }
    }

    // Checks the arguments only and leaves the file to the writer object. Unlike Open, it does not
    // look at the path on disk.
    HRESULT Create(BSTR path, LONG flags, Pixelbank::IImageFileWriter** writer) override
    {
        if (!writer)
            return E_POINTER;
        *writer = nullptr;
        if (!path || SysStringLen(path) == 0)
            return fileError(E_INVALIDARG, L"No image file name given.");
        if (flags != 1)
            return fileError(E_INVALIDARG, L"Image files are created for writing only (flags 1).");
        return detail::CreateImageFileWriter(std::wstring(path, SysStringLen(path)), writer);
    }
};

// Grey images of 8- to 64-bit integers (signed or not) and 32- or 64-bit floats, and 8-bit RGB
// (encoding 3, 24 bits) or RGBA (encoding 4, 32 bits; the fourth sample is unassociated alpha).
HRESULT checkTiffFormat(const RawImageLayout& layout)
{
    const bool rgb = layout.encoding == 3 && layout.bitsPerPixel == 24;
    const bool rgba = layout.encoding == 4 && layout.bitsPerPixel == 32;
    const bool integer = layout.encoding == 0 || layout.encoding == 1;
    const bool supported = rgb || rgba ||
                           (integer && (layout.bitsPerPixel == 8 || layout.bitsPerPixel == 16 || layout.bitsPerPixel == 32 ||
                                        layout.bitsPerPixel == 64)) ||
                           (layout.encoding == 2 && (layout.bitsPerPixel == 32 || layout.bitsPerPixel == 64));
    if (!supported)
        return fileError(E_INVALIDARG, L"Only grey images of 8- to 64-bit integers or 32- or 64-bit floats, and 8-bit RGB or "
                                       L"RGBA, are written as TIFF.");
    return S_OK;
}

// A TIFF written on a descriptor of its own, so that the close is checked too (TIFFClose says
// nothing of a failed close); what is left open on a failure is closed by the destructor.
struct TiffOnDescriptor {
    int fd = -1;
    TIFF* tiff = nullptr;
    ~TiffOnDescriptor()
    {
        // TIFFCleanup frees the handle without closing the descriptor, unlike TIFFClose. It must
        // run first, since it may still write through the descriptor.
        if (tiff)
            TIFFCleanup(tiff);
        if (fd >= 0)
            ::close(fd);
    }
};

// Writes the TIFF at `at`; errors name `name`, the file the caller saves.
HRESULT encodeTiff(const RawImageLayout& layout, const BYTE* pixels, const std::wstring& name, const std::string& at)
{
    if (const HRESULT hr = checkTiffFormat(layout); FAILED(hr))
        return hr;
    const bool rgb = layout.encoding == 3 && layout.bitsPerPixel == 24;
    const bool rgba = layout.encoding == 4 && layout.bitsPerPixel == 32;
    TiffOnDescriptor file;
    // Cleared before each step that can fail, so that an error number left by an earlier call is
    // not reported as the cause. If libtiff fails without setting one, writeReason sees 0.
    errno = 0;
    file.fd = ::open(at.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file.fd >= 0) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, &swallowTiffMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &swallowTiffMessage, nullptr);
        file.tiff = TIFFFdOpenExt(file.fd, at.c_str(), "w", options);
        TIFFOpenOptionsFree(options);
    }
    // Covers both failures: the descriptor did not open, or libtiff refused it. In the second case
    // the destructor still closes the descriptor.
    if (!file.tiff)
        return fileError(E_FAIL, L"Cannot open '" + name + L"' for writing: " + writeReason(errno, at) + L".");
    // Derived from the encoding and used below to tell colour from grey. RGB of 24 bits becomes 3
    // samples of 8, whereas a 16-bit grey image is 1 sample of 16.
    const uint16_t samples = rgb ? 3 : rgba ? 4 : 1;
    TIFFSetField(file.tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
    TIFFSetField(file.tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
    TIFFSetField(file.tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(samples > 1 ? 8 : layout.bitsPerPixel));
    TIFFSetField(file.tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    // Four samples exceed the three that RGB accounts for, so the extra one has to be declared.
    // The count is passed before the array, as libtiff expects for this tag.
    if (rgba) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(file.tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra);
    }
    TIFFSetField(file.tiff, TIFFTAG_SAMPLEFORMAT,
                 static_cast<uint16_t>(layout.encoding == 2 ? SAMPLEFORMAT_IEEEFP : layout.encoding == 1 ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT));
    TIFFSetField(file.tiff, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(samples > 1 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(file.tiff, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    // The whole image goes into a single strip. No compression tag is set, so the rows are stored
    // as they are.
    TIFFSetField(file.tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(layout.height));
    const size_t pixelBytes = static_cast<size_t>(layout.bitsPerPixel / 8);
    // One packed row, reused for each line. Pixels are gathered through the strides, so gaps
    // between pixels or rows in memory do not reach the file: 3 RGB pixels give 9 bytes whatever
    // the stride.
    std::string row(static_cast<size_t>(layout.width) * pixelBytes, '\0');
    for (LONG y = 0; y < layout.height; ++y) {
        for (LONG x = 0; x < layout.width; ++x)
            std::memcpy(row.data() + static_cast<size_t>(x) * pixelBytes,
                        pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x, pixelBytes);
        errno = 0;
        if (TIFFWriteScanline(file.tiff, row.data(), static_cast<uint32_t>(y), 0) < 0)
            return fileError(E_FAIL, L"Cannot write '" + name + L"': " + writeReason(errno, at) + L".");
    }
    errno = 0;
    // Flushed explicitly for the result. TIFFCleanup would write what is pending too, but it
    // returns nothing, and a full disk would go unnoticed.
    if (!TIFFFlush(file.tiff))
        return fileError(E_FAIL, L"Cannot write '" + name + L"': " + writeReason(errno, at) + L".");
    TIFFCleanup(file.tiff);
    // Cleared so that the destructor does not free the handle a second time.
    file.tiff = nullptr;
    errno = 0;
    const int closed = ::close(file.fd);
    // Forgotten before the result is looked at, even when close failed. The number may already
    // belong to a file another thread has opened, and a second close would hit that one.
    file.fd = -1;
    if (closed != 0)
        return fileError(E_FAIL, L"Cannot close '" + name + L"': " + writeReason(errno, at) + L".");
    return S_OK;
}

// Writes the raw file at `at`, every step checked (the stream's closing flush too); errors name
// `name`.
HRESULT encodeRaw(const RawImageLayout& layout, const BYTE* pixels, const std::wstring& name, const std::string& at)
{
    errno = 0;
    std::ofstream out(at, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return fileError(E_FAIL, L"Cannot open '" + name + L"' for writing: " + writeReason(errno, at) + L".");
    const int32_t header[4] = {layout.width, layout.height, layout.bitsPerPixel, layout.encoding};
    errno = 0;
    out.write(kRawMagic, sizeof kRawMagic);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const LONGLONG bytes = layout.bitsPerPixel / 8;
    // The stream is tested once per row. Writes to a failed stream do nothing, so at most the rest
    // of one row is passed over before the loop ends.
    for (LONG y = 0; out && y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x)
            out.write(reinterpret_cast<const char*>(pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x),
                      static_cast<std::streamsize>(bytes));
    // Pushes out the buffered bytes so that a write error shows here, under its own message, and
    // not at the close.
    out.flush();
    if (!out)
        return fileError(E_FAIL, L"Cannot write '" + name + L"': " + writeReason(errno, at) + L".");
    errno = 0;
    out.close();
    if (!out)
        return fileError(E_FAIL, L"Cannot close '" + name + L"': " + writeReason(errno, at) + L".");
    return S_OK;
}

} // namespace PixelbankStandIn::imagefiles

// Encodes into the path that SafeSave supplies and takes over the real name with Commit, which
// must come last: each earlier return leaves without it. Messages use `name`, the file the caller
// knows, and not the path actually written.
HRESULT PixelbankStandIn::SaveImageFile(Pixelbank::IRawImage2* image, const std::string& path)
{
    RawImageLayout layout;
    BYTE* pixels = nullptr;
    HRESULT hr = ReadLayout(image, layout, &pixels);
    if (FAILED(hr))
        return hr;
    const bool raw = imagefiles::hasRawExtension(path);
    // Raw files skip this check, as the raw header carries the bits and encoding as they are.
    if (!raw && FAILED(hr = imagefiles::checkTiffFormat(layout)))
        return hr;
    // The file is written beside its name and takes it whole: a failure leaves an earlier file
    // under the name as it was and nothing of the new one.
    const std::wstring name = Win32Text::FromUtf8(path);
    Win32Save::SafeSave save(path);
    if (const int error = save.Error())
        return imagefiles::fileError(E_FAIL, L"Cannot open '" + name + L"' for writing: " + Win32Text::FromUtf8(save.Why(error)) + L".");
    hr = raw ? imagefiles::encodeRaw(layout, pixels, name, save.Path()) : imagefiles::encodeTiff(layout, pixels, name, save.Path());
    if (FAILED(hr))
        return hr;
    if (const int error = save.Commit())
        return imagefiles::fileError(E_FAIL, L"Cannot " + Win32Text::FromUtf8(save.FailedStep()) + L" '" + name + L"': " +
                                                 Win32Text::FromUtf8(save.Why(error)) + L".");
    return S_OK;
}

// Writes straight to `at`, truncating what is there, with no SafeSave around it; putting the
// result in place is up to the caller. `path` serves only as the name in error messages.
HRESULT PixelbankStandIn::detail::WriteTiffAt(const RawImageLayout& layout, const BYTE* pixels, const std::string& path,
                                              const std::string& at)
{
    return imagefiles::encodeTiff(layout, pixels, Win32Text::FromUtf8(path), at);
}

HRESULT PixelbankStandIn::detail::CreateImageFileFactoryObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<imagefiles::CImageFileFactory>(iid, ppv);
}

// Both values change under one lock, so Open never pairs a new encoding with an old bit count.
// Files already open keep their format.
void PixelbankStandIn::ImageFileTestControls::ReportFormat(LONG encoding, LONG bitsPerPixel)
{
    imagefiles::TestControlState& controls = imagefiles::testControls();
    std::lock_guard lock(controls.mutex);
    controls.encoding = encoding;
    controls.bitsPerPixel = bitsPerPixel;
}

// Stays in force until it is changed or reset. NullResult::Image also affects objects opened
// earlier, because get_Image looks at the control on each call.
void PixelbankStandIn::ImageFileTestControls::SucceedWithNull(NullResult which)
{
    imagefiles::TestControlState& controls = imagefiles::testControls();
    std::lock_guard lock(controls.mutex);
    controls.nullResult = which;
}

void PixelbankStandIn::ImageFileTestControls::SetFactoryRegistered(bool registered)
{
    detail::SetImageFileFactoryRegistered(registered);
}

// Each call takes the lock by itself. Holding it here as well would deadlock, so another thread
// can see the controls partly reset.
void PixelbankStandIn::ImageFileTestControls::Reset()
{
    ReportFormat(-1, 0);
    SucceedWithNull(NullResult::None);
    SetFactoryRegistered(true);
}

std::vector<ComStandIn::TypeDescription> PixelbankStandIn::detail::ImageFileTypes()
{
    using namespace ComStandIn;
    // The numbers are the dispatch ids late-bound callers invoke by, so they must stay unique
    // within an interface and keep their members. PropGet entries are read-only properties, and
    // RetVal marks the out parameter that script callers receive as the result.
    return {
        DualInterface(__uuidof(Pixelbank::IImageFile), L"IImageFile",
                      {PropGet(1, L"Path", VT_BSTR), PropGet(2, L"FileType", VT_BSTR), PropGet(3, L"ImageCount", VT_I4),
                       PropGet(4, L"Image", PtrTo(L"IRawImage2")), Method(5, L"Close")}),
        DualInterface(__uuidof(Pixelbank::IImageFileWriter), L"IImageFileWriter",
                      {PropGet(1, L"Path", VT_BSTR), PropGet(2, L"FileType", VT_BSTR), Method(3, L"Finish"),
                       PropGet(4, L"ImageCount", VT_I4), Method(5, L"WriteImage", {In(L"image", PtrTo(L"IRawImage2"))})}),
        DualInterface(__uuidof(Pixelbank::IImageFileFactory), L"IImageFileFactory",
                      {Method(1, L"Open", {In(L"path", VT_BSTR), In(L"mode", VT_I4), RetVal(L"file", PtrTo(L"IImageFile"))}),
                       Method(2, L"Create", {In(L"path", VT_BSTR), In(L"flags", VT_I4), RetVal(L"writer", PtrTo(L"IImageFileWriter"))})}),
    };
}
