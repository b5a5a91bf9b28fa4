// The image-file factory's file writers: one image per file, encoded when it is handed over and
// saved at Finish beside the target, which it then replaces whole (Win32Save::SafeSave). TIFF through libtiff, MRC through the MRC
// writer, raw rows, and PNG, JPEG and BMP through Qt's image writer.
#include "pixelbank/ImageFiles.h"
#include "pixelbank/MrcFile.h"
#include "PixelbankInternals.h"

#include <atlcom.h>
#include <atldispatch.h>
#include <oleauto.h>
#include <win32save.h>
#include <win32text.h>
#include <winerror.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace PixelbankStandIn::imagefilewriter {

// Png, Jpg and Bmp share the Qt route, the default branches of Holds and Encode, while Tiff, Mrc
// and Raw have cases of their own there. A value added without a case would reach ForQt, which
// gives a null image for it, so WriteImage would refuse every image of that kind.
enum class Kind { Tiff, Mrc, Raw, Png, Jpg, Bmp };

struct KindRow {
    const char* extension;
    Kind kind;
    const wchar_t* name;
};

// Extensions are in lower case and without the dot, because CreateImageFileWriter compares them
// with the target's after bringing it to that form. Aliases share a kind and a name: a target
// "a.jpeg" reports the type JPG.
constexpr KindRow kKinds[] = {
    {"tiff", Kind::Tiff, L"TIFF"}, {"tif", Kind::Tiff, L"TIFF"}, {"mrc", Kind::Mrc, L"MRC"}, {"raw", Kind::Raw, L"RAW"},
    {"png", Kind::Png, L"PNG"},    {"jpg", Kind::Jpg, L"JPG"},   {"jpeg", Kind::Jpg, L"JPG"}, {"bmp", Kind::Bmp, L"BMP"},
};

HRESULT writerError(HRESULT hr, const std::wstring& text)
{
    return detail::PixelbankError(hr, text.c_str());
}

std::wstring Reason(int error)
{
    return Win32Text::FromUtf8(Win32Save::Reason(error));
}

// Packed pixels of one image (pixel stride = bytes, row stride = width * bytes).
struct Packed {
    // At ignores the strides and offset in the layout and counts on rows that follow one another
    // without gaps, so layout and pixels have to change together.
    RawImageLayout layout;
    std::vector<BYTE> pixels;

    // Rounds the depth up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
    std::size_t Bytes() const { return static_cast<std::size_t>((layout.bitsPerPixel + 7) / 8); }
    // With a width of 4 and 2 bytes per pixel, At(1, 2) lies (2 * 4 + 1) * 2 = 18 bytes into the
    // buffer. The coordinates are not checked against the layout.
    const BYTE* At(LONG x, LONG y) const
    {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.width) + static_cast<std::size_t>(x)) * Bytes();
    }
};

// Encoding 0 is unsigned, 1 signed and 2 floating point, as GreyValue reads them. Only the listed
// depths count: 12 bits give false. GreyValue needs this test to have passed, as it checks nothing
// itself.
bool IsGrey(const RawImageLayout& l)
{
    return ((l.encoding == 0 || l.encoding == 1) && (l.bitsPerPixel == 8 || l.bitsPerPixel == 16 || l.bitsPerPixel == 32 || l.bitsPerPixel == 64)) ||
           (l.encoding == 2 && (l.bitsPerPixel == 32 || l.bitsPerPixel == 64));
}

// Colour encodings: 3 RGB and 5 BGR (24 bits), 4 RGBA and 13 BGRA (32 bits).
bool IsColour(const RawImageLayout& l)
{
    return ((l.encoding == 3 || l.encoding == 5) && l.bitsPerPixel == 24) || ((l.encoding == 4 || l.encoding == 13) && l.bitsPerPixel == 32);
}

// A colour image in red-green-blue(-alpha) order (encoding 3 or 4).
Packed ToRgbOrder(const Packed& in)
{
    // The copy is made even when the order is already right, so the caller's image stays as it was
    // handed over.
    Packed out = in;
    if (in.layout.encoding == 5 || in.layout.encoding == 13) {
        const std::size_t bytes = in.Bytes();
        // Only bytes 0 and 2 of a pixel change places: 10, 20, 30 becomes 30, 20, 10. Green, and
        // alpha in byte 3 of a 4-byte pixel, stay where they are.
        for (std::size_t i = 0; i + bytes <= out.pixels.size(); i += bytes)
            std::swap(out.pixels[i], out.pixels[i + 2]);
        out.layout.encoding = in.layout.encoding == 5 ? 3 : 4;
    }
    return out;
}

// One pixel of any grey type as a double. The byte 0xFF gives 255 under encoding 0 and -1 under
// encoding 1. 64-bit integers beyond 2^53 are rounded, since a double has 53 significant bits.
double GreyValue(const RawImageLayout& l, const BYTE* p)
{
    // The argument serves only to pick the type; its value is overwritten. memcpy reads the pixel
    // without needing it to be aligned for that type.
    auto read = [p](auto value) {
        std::memcpy(&value, p, sizeof value);
        return static_cast<double>(value);
    };
    if (l.encoding == 2)
        return l.bitsPerPixel == 32 ? read(float{}) : read(double{});
    if (l.encoding == 1)
        switch (l.bitsPerPixel) {
        case 8: return read(std::int8_t{});
        case 16: return read(std::int16_t{});
        case 32: return read(std::int32_t{});
        // Every depth other than 8, 16 and 32 lands here and reads 8 bytes, so a layout that
        // IsGrey refuses must not get this far.
        default: return read(std::int64_t{});
        }
    switch (l.bitsPerPixel) {
    case 8: return read(std::uint8_t{});
    case 16: return read(std::uint16_t{});
    case 32: return read(std::uint32_t{});
    default: return read(std::uint64_t{});
    }
}

// A grey image as 32-bit floats (for MRC files, which cannot hold the type itself).
Packed ToFloat(const Packed& in)
{
    Packed out;
    out.layout = PackedLayout(in.layout.width, in.layout.height, 32, 2);
    out.pixels.resize(static_cast<std::size_t>(in.layout.width) * static_cast<std::size_t>(in.layout.height) * 4);
    std::size_t i = 0;
    for (LONG y = 0; y < in.layout.height; ++y)
        for (LONG x = 0; x < in.layout.width; ++x, i += 4) {
            // A float has 24 significant bits, so large 32-bit and 64-bit integers are rounded:
            // 16777217 becomes 16777216.
            const float v = static_cast<float>(GreyValue(in.layout, in.At(x, y)));
            std::memcpy(out.pixels.data() + i, &v, 4);
        }
    return out;
}

// A grey image as 8 bits: its smallest finite value to 0, its largest to 255 (a constant image
// gives 0; NaN gives 0).
QImage ToGrey8(const Packed& in)
{
    // The range starts inverted, so the first finite value sets both ends. If there is none, high
    // stays below low and the scale becomes 0.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (LONG y = 0; y < in.layout.height; ++y)
        for (LONG x = 0; x < in.layout.width; ++x) {
            const double v = GreyValue(in.layout, in.At(x, y));
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    QImage image(in.layout.width, in.layout.height, QImage::Format_Grayscale8);
    // The values 100, 150 and 300 give a scale of 255 / 200 = 1.275, so 150 maps to 63.75 and is
    // stored as 64. The test for high > low also keeps a constant image from dividing by zero.
    const double scale = high > low ? 255.0 / (high - low) : 0.0;
    for (LONG y = 0; y < in.layout.height; ++y) {
        uchar* row = image.scanLine(y);
        for (LONG x = 0; x < in.layout.width; ++x) {
            const double v = GreyValue(in.layout, in.At(x, y));
            // Infinite pixels took no part in the range. Where the scale is above 0, the clamp
            // sends them to its ends, 255 for plus and 0 for minus infinity. NaN is caught first
            // because clamp would pass it on to lround.
            const double mapped = std::isnan(v) ? 0.0 : std::clamp((v - low) * scale, 0.0, 255.0);
            row[x] = static_cast<uchar>(std::lround(mapped));
        }
    }
    return image;
}

// Copies packed rows into a QImage of the format (rows of QImage are padded).
QImage ToQImage(const Packed& in, QImage::Format format)
{
    QImage image(in.layout.width, in.layout.height, format);
    // Only the bytes of real pixels are copied: an RGB row 3 pixels wide has 9, while QImage
    // aligns its scan lines to 4 bytes and so keeps 12. One memcpy over the whole image would
    // shift every row after the first.
    const std::size_t rowBytes = static_cast<std::size_t>(in.layout.width) * in.Bytes();
    for (LONG y = 0; y < in.layout.height; ++y)
        std::memcpy(image.scanLine(y), in.At(0, y), rowBytes);
    return image;
}

// The image a Qt format writes, or a null image when the format cannot hold the pixels.
QImage ForQt(Kind kind, const Packed& in)
{
    const RawImageLayout& l = in.layout;
    if (IsColour(l)) {
        const Packed rgb = ToRgbOrder(in);
        if (rgb.layout.encoding == 3)
            return ToQImage(rgb, QImage::Format_RGB888);
        // JPEG has no alpha channel, so a four-channel image is refused here and not silently
        // flattened.
        if (kind == Kind::Jpg)
            return {};
        return ToQImage(rgb, QImage::Format_RGBA8888);
    }
    const bool u8 = l.encoding == 0 && l.bitsPerPixel == 8;
    const bool u16 = l.encoding == 0 && l.bitsPerPixel == 16;
    switch (kind) {
    case Kind::Png:
        if (u8)
            return ToQImage(in, QImage::Format_Grayscale8);
        if (u16)
            return ToQImage(in, QImage::Format_Grayscale16);
        return {};
    case Kind::Jpg:
        if (u8)
            return ToQImage(in, QImage::Format_Grayscale8);
        // Unsigned 8-bit values were passed through unchanged above; every other grey type is
        // stretched over its own range, so absolute values are lost in a JPG.
        return IsGrey(l) ? ToGrey8(in) : QImage();
    case Kind::Bmp:
        if (u8) {
            // Indexed 8-bit with a grey palette.
            QImage image = ToQImage(in, QImage::Format_Indexed8);
            // Entry i is the grey level i, so the copied pixel bytes serve directly as palette
            // indices and keep their brightness.
            QVector<QRgb> palette(256);
            for (int i = 0; i < 256; ++i)
                palette[i] = qRgb(i, i, i);
            image.setColorTable(palette);
            return image;
        }
        return {};
    default:
        return {};
    }
}

// What the kind can hold, checked when the image is handed over.
bool Holds(Kind kind, const Packed& in)
{
    switch (kind) {
    case Kind::Raw: return true;
    case Kind::Tiff: return IsGrey(in.layout) || IsColour(in.layout);
    case Kind::Mrc: return IsGrey(in.layout);
    default: return !ForQt(kind, in).isNull();
    }
}

// The life of a writer is one WriteImage followed by one Finish, both under m_mutex. WriteImage
// copies the caller's pixels into m_image, so the source may change afterwards; Finish takes that
// copy, encodes it to a temporary and commits it. The path, kind and type name are set by
// CreateImageFileWriter before the caller gets the object, which is why their getters read them
// without the lock.
class CImageFileWriter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                         public ATL::IDispatchImpl<Pixelbank::IImageFileWriter, &__uuidof(Pixelbank::IImageFileWriter),
                                                   &Pixelbank::LIBID_Pixelbank, 1, 0> {
public:
    BEGIN_COM_MAP(CImageFileWriter)
        COM_INTERFACE_ENTRY(Pixelbank::IImageFileWriter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    std::wstring m_path;
    std::string m_narrowPath;
    Kind m_kind = Kind::Raw;
    std::wstring m_typeName;

    HRESULT get_Path(BSTR* path) override { return Text(m_path, path); }
    HRESULT get_FileType(BSTR* type) override { return Text(m_typeName, type); }
    // The count is 1 only between a successful WriteImage and Finish, which moves the image out
    // and brings it back to 0.
    HRESULT get_ImageCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = m_image ? 1 : 0;
        return S_OK;
    }

    HRESULT WriteImage(Pixelbank::IRawImage2* image) override
    {
        if (!image)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        // m_image is set only as the last step, so after a refused or failed WriteImage another
        // image may still be handed over.
        if (m_finished || m_image)
            return writerError(E_UNEXPECTED, L"The image file '" + m_path + L"' takes one image.");
        Packed packed;
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        HRESULT hr = image->LockRead(0, 1.0, &buffer);
        if (FAILED(hr))
            return hr;
        hr = ReadLayout(image, packed.layout, nullptr);
        if (FAILED(hr))
            return hr;
        const BYTE* base = buffer->GetPointer(0);
        const std::size_t bytes = packed.Bytes();
        try {
            packed.pixels.resize(static_cast<std::size_t>(packed.layout.width) * static_cast<std::size_t>(packed.layout.height) * bytes);
        } catch (...) {
            return writerError(E_OUTOFMEMORY, L"Not enough memory for the image of '" + m_path + L"'.");
        }
        BYTE* out = packed.pixels.data();
        // The source may pad its rows or pixels, so each pixel is found through the strides. With
        // offset 0, a row stride of 16 and a pixel stride of 2, pixel (3, 1) is read at byte 22.
        for (LONG y = 0; y < packed.layout.height; ++y)
            for (LONG x = 0; x < packed.layout.width; ++x, out += bytes)
                std::memcpy(out, base + packed.layout.dataOffset + packed.layout.rowStride * y + packed.layout.pixelStride * x, bytes);
        buffer.Release();
        // The pixels are now gapless and the source's strides no longer fit them. Holds reads
        // through At, so the layout is replaced before the check.
        const RawImageLayout described = packed.layout;
        packed.layout = PackedLayout(described.width, described.height, described.bitsPerPixel, described.encoding);
        if (!Holds(m_kind, packed))
            return writerError(E_INVALIDARG, L"A " + m_typeName + L" file cannot hold images of encoding " +
                                                 std::to_wstring(described.encoding) + L" with " +
                                                 std::to_wstring(described.bitsPerPixel) + L" bits per pixel.");
        m_image = std::make_unique<Packed>(std::move(packed));
        return S_OK;
    }

    HRESULT Finish() override
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || !m_image)
            return writerError(E_UNEXPECTED, L"The image file '" + m_path + L"' has no image to write.");
        // Set before anything is written, and the image leaves the member on the next line: a
        // Finish that fails cannot be repeated on this object.
        m_finished = true;
        const std::unique_ptr<Packed> image = std::move(m_image);
        // Encoded beside the target and put in place whole: a failure leaves an earlier file under
        // the name as it was (and a file this process may not write is refused, not replaced).
        Win32Save::SafeSave save(m_narrowPath);
        // The cause and what to do, where the save helper knows them (a folder that may not be
        // written, a full share).
        if (const int error = save.Error())
            return writerError(E_FAIL, L"Cannot open '" + m_path + L"' for writing: " + Win32Text::FromUtf8(save.Why(error)) + L".");
        // Returning on a failure here skips Commit, so the target is never replaced by a partly
        // encoded file.
        const HRESULT hr = Encode(*image, save.Path());
        if (FAILED(hr))
            return hr;   // the encoder's error information names the target
        if (const int error = save.Commit())
            return writerError(E_FAIL, L"Cannot " + Win32Text::FromUtf8(save.FailedStep()) + L" '" + m_path + L"': " +
                                           Win32Text::FromUtf8(save.Why(error)) + L".");
        return S_OK;
    }

private:
    static HRESULT Text(const std::wstring& text, BSTR* value)
    {
        if (!value)
            return E_POINTER;
        *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *value ? S_OK : E_OUTOFMEMORY;
    }

    // Writes the image at `at` (the save's temporary); errors name the target.
    HRESULT Encode(const Packed& image, const std::string& at)
    {
        switch (m_kind) {
        case Kind::Tiff: {
            // WriteTiffAt is given colour in red-green-blue order only; grey images go as they
            // are.
            const Packed rgb = IsColour(image.layout) ? ToRgbOrder(image) : image;
            return detail::WriteTiffAt(rgb.layout, rgb.pixels.data(), m_narrowPath, at);
        }
        case Kind::Mrc: {
            const int code = image.layout.encoding;
            const int bits = image.layout.bitsPerPixel;
            // These are the types WriteMrcStackAt accepts at whole-byte depths. Other grey types
            // are converted to floats: an unsigned 8-bit 200 is stored as 200.0, unlike in
            // CMrcWriter, which widens such pixels to 16 bits.
            const bool held = (code == 1 && (bits == 8 || bits == 16)) || (code == 0 && bits == 16) || (code == 2 && bits == 32);
            // Passing a place to write at keeps WriteMrcStackAt from starting a save of its own;
            // Finish holds the one that commits.
            if (held)
                return WriteMrcStackAt(image.layout, {image.pixels.data()}, m_narrowPath, at, {});
            const Packed floats = ToFloat(image);
            return WriteMrcStackAt(floats.layout, {floats.pixels.data()}, m_narrowPath, at, {});
        }
        case Kind::Raw: {
            // errno is cleared before each step so that the message cannot report a code left by
            // an earlier call.
            errno = 0;
            std::ofstream out(at, std::ios::binary | std::ios::trunc);
            if (!out.is_open())
                return writerError(E_FAIL, L"Cannot open '" + m_path + L"' for writing: " + Reason(errno) + L".");
            errno = 0;
            out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
            // The stream buffers its output, so a full disk may show only when it is flushed;
            // testing before that could miss the failure.
            out.flush();
            if (!out)
                return writerError(E_FAIL, L"Cannot write '" + m_path + L"': " + Reason(errno) + L".");
            errno = 0;
            out.close();
            return out ? S_OK : writerError(E_FAIL, L"Cannot close '" + m_path + L"': " + Reason(errno) + L".");
        }
        default: {
            const QImage qt = ForQt(m_kind, image);
            // The format is named outright, so it does not depend on the extension of the
            // temporary.
            QImageWriter writer(QString::fromStdString(at), m_kind == Kind::Png ? "png" : m_kind == Kind::Jpg ? "jpeg" : "bmp");
            if (m_kind == Kind::Jpg)
                writer.setQuality(95);
            if (!writer.write(qt))
                return writerError(E_FAIL, L"Cannot write '" + m_path + L"': " + writer.errorString().toStdWString());
            return S_OK;
        }
        }
    }

    std::mutex m_mutex;
    std::unique_ptr<Packed> m_image;
    // Once true it stays true, and it is guarded by m_mutex together with m_image.
    bool m_finished = false;
};

} // namespace PixelbankStandIn::imagefilewriter

HRESULT PixelbankStandIn::detail::CreateImageFileWriter(const std::wstring& path, Pixelbank::IImageFileWriter** writer)
{
    using namespace imagefilewriter;
    namespace fs = std::filesystem;
    const std::string narrow = Win32Text::ToUtf8(path);
    const fs::path target(narrow);
    std::string extension = target.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The cast to unsigned char matters: tolower is undefined for negative values, which the bytes
    // of a UTF-8 extension can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const KindRow* row = nullptr;
    for (const KindRow& candidate : kKinds)
        if (extension == candidate.extension)
            row = &candidate;
    if (!row)
        return writerError(E_INVALIDARG, L"'" + path + L"' has no image file extension this library writes (tiff, mrc, raw, png, jpg, bmp).");
    std::error_code ec;
    // A bare name such as "scan.tif" has no parent path, so the current folder is checked.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // With the error code passed, a query that fails gives false and does not throw, so an
    // unreadable folder is reported as not existing.
    if (!fs::is_directory(folder, ec))
        return writerError(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), L"The folder of '" + path + L"' does not exist.");
    return CreateInitialisedObject<CImageFileWriter>(
        [&](CImageFileWriter& object) {
            object.m_path = path;
            object.m_narrowPath = narrow;
            object.m_kind = row->kind;
            object.m_typeName = row->name;
        },
        writer);
}
