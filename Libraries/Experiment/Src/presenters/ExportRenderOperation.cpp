/*
 * Renders an export image through the view and copies the pixels into a COM raw image that the
 * caller keeps between calls. RenderImage has the view fill a SharedImage and a fresh metadata
 * record, checks the reported sizes, reuses or recreates the raw image, copies the rows and hands
 * over the metadata last. It depends on the view source being synchronous, because it reads the
 * shared results as soon as the view call returns. The helpers turn failed COM results into
 * exceptions, and COM must be initialised on the calling thread before objects are created.
 */
#include "presenters/ExportRenderOperation.h"

#include "ComErrors/HResultException.h"
#include "Metadata/Metadata.h"

#include <atlbase.h>
#include <objbase.h>
#include <pixelbank/Pixelbank.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel {
Model::IExportRenderOperation::~IExportRenderOperation() = default;
View::IExportRenderOperation::~IExportRenderOperation() = default;

// Allocates every holder up front, so that copies of the struct share storage with the caller's.
// If the view writes nothing, the sizes read as zero and the buffer as empty.
View::SharedImage::SharedImage()
    : data(std::make_shared<std::vector<std::uint8_t>>())
    , width(std::make_shared<int>(0))
    , height(std::make_shared<int>(0))
    , bytesPerLine(std::make_shared<int>(0))
    , bitsPerPixel(std::make_shared<int>(0))
{
}
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IExportRenderOperation) = Traits::Bindings::MakeTable<Model::IExportRenderOperation>();
template <>
QYR_TRAIT_TABLE(View::IExportRenderOperation) = Traits::Bindings::MakeTable<View::IExportRenderOperation>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

namespace ExportRenderDetail {

// The encoding code of the 24-bit pixel type in the raw-image library.
constexpr LONG Rgb24Encoding = 3;

std::wstring ClassIdText(const CLSID& clsid)
{
    // A class id in braces takes 38 characters plus the terminating null, so 40 is enough.
    wchar_t text[40] = {};
    ::StringFromGUID2(clsid, text, 40);
    return text;
}

template <class I>
ATL::CComPtr<I> Create(const CLSID& clsid)
{
    ATL::CComPtr<I> result;
    const HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&result));
    Qyr::ThrowIfFailed(hr, L"CoCreateInstance(" + ClassIdText(clsid) + L")");
    return result;
}

// RenderImage fills this by position, so the order of the fields matters.
struct Layout
{
    LONG width;
    LONG height;
    LONG bitsPerPixel;
    LONG bytesPerLine;
};

ATL::CComPtr<Pixelbank::IRawImage2> CreateRawImage(const Layout& layout)
{
    auto format = Create<Pixelbank::IRawImageFormat>(Pixelbank::CLSID_RawImageFormat);
    Qyr::ThrowIfFailed(format->put_Width(layout.width));
    Qyr::ThrowIfFailed(format->put_Height(layout.height));
    Qyr::ThrowIfFailed(format->put_Encoding(Rgb24Encoding));
    Qyr::ThrowIfFailed(format->put_BitsPerPixel(layout.bitsPerPixel));
    // Asks for pixels that start at offset zero; the copy still reads the offset back through
    // PlacementOf instead of assuming it.
    Qyr::ThrowIfFailed(format->put_DataOffset(0));
    Qyr::ThrowIfFailed(format->put_RowStride(layout.bytesPerLine));
    auto factory = Create<Pixelbank::IRawImageFactory>(Pixelbank::CLSID_RawImageFactory);
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    Qyr::ThrowIfFailed(factory->CreateImage(format, 1, &image));
    return image;
}

// Where the pixels of a raw image lie.
struct Placement
{
    LONG width = 0;
    LONG height = 0;
    LONG bitsPerPixel = 0;
    LONG dataOffset = 0;
    LONG rowStride = 0;
};

Placement PlacementOf(Pixelbank::IRawImage2* image)
{
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    Qyr::ThrowIfFailed(image->get_Format(&format));
    Placement p;
    Qyr::ThrowIfFailed(format->get_Width(&p.width));
    Qyr::ThrowIfFailed(format->get_Height(&p.height));
    Qyr::ThrowIfFailed(format->get_BitsPerPixel(&p.bitsPerPixel));
    Qyr::ThrowIfFailed(format->get_DataOffset(&p.dataOffset));
    Qyr::ThrowIfFailed(format->get_RowStride(&p.rowStride));
    // A stride of zero is taken as tightly packed rows: the bits are rounded up to whole bytes, so
    // 24 bits at width 100 give 3 * 100 = 300.
    if (p.rowStride == 0)
        p.rowStride = (p.bitsPerPixel + 7) / 8 * p.width;
    return p;
}

} // namespace ExportRenderDetail

void ExportRenderOperationView::CreateDisplayNetwork(std::shared_ptr<Threading::BasePresenter> root)
{
    Invoke(&View::IExportRenderOperation::CreateDisplayNetwork, std::move(root));
}

void ExportRenderOperationView::RenderImageAndUpdateMetadata(const View::SharedImage& image,
                                                             std::shared_ptr<MetadataLib::Metadata> metadata)
{
    Invoke(&View::IExportRenderOperation::RenderImageAndUpdateMetadata, image, std::move(metadata));
}

void ExportRenderOperationView::RenderSVG(const std::wstring& path)
{
    Invoke(&View::IExportRenderOperation::RenderSVG, path);
}

void ExportRenderOperationView::DestroyDisplayNetwork()
{
    Invoke(&View::IExportRenderOperation::DestroyDisplayNetwork);
}

void ExportRenderOperationView::AddScaleBar(const Types::ScaleBarAlignment& alignment)
{
    Invoke(&View::IExportRenderOperation::AddScaleBar, alignment);
}

void ExportRenderOperationView::AddDataBar()
{
    Invoke(&View::IExportRenderOperation::AddDataBar);
}

void ExportRenderOperationView::AddLabel(std::shared_ptr<Label> label)
{
    Invoke(&View::IExportRenderOperation::AddLabel, std::move(label));
}

void ExportRenderOperationView::AddAnnotation(std::shared_ptr<Annotation> annotation, const Types::Annotation& value)
{
    Invoke(&View::IExportRenderOperation::AddAnnotation, std::move(annotation), value);
}

void ExportRenderOperationView::SetInterpolationMode(Types::InterpolationMode mode)
{
    Invoke(&View::IExportRenderOperation::SetInterpolationMode, mode);
}

// A null rawImage is created here; the caller passes the same pointer again to have it reused. If
// a step throws, metadata keeps its old content, although rawImage may already have been replaced.
void ExportRenderOperationView::RenderImage(ATL::CComPtr<Pixelbank::IRawImage2>& rawImage,
                                            MetadataLib::Metadata& metadata)
{
    using namespace ExportRenderDetail;
    View::SharedImage image;
    // A separate record keeps the caller's metadata untouched until the pixels have been copied.
    auto rendered = std::make_shared<MetadataLib::Metadata>();
    RenderImageAndUpdateMetadata(image, rendered);

    const Layout layout{*image.width, *image.height, *image.bitsPerPixel, *image.bytesPerLine};
    // Has to come before the byte count, since a negative value cast to std::size_t would become a
    // huge number.
    if (layout.width < 0 || layout.height < 0 || layout.bitsPerPixel < 0 || layout.bytesPerLine < 0)
        throw std::runtime_error("The rendered export image has negative sizes");
    const auto bytes = static_cast<std::size_t>(layout.bytesPerLine) * static_cast<std::size_t>(layout.height);
    if (image.data->size() < bytes)
        throw std::runtime_error("The rendered export image holds " + std::to_string(image.data->size()) +
                                 " bytes, fewer than its " + std::to_string(bytes));

    // The kept image is reused while the rendered layout stays the one it was made for.
    bool reuse = false;
    if (rawImage)
    {
        const Placement kept = PlacementOf(rawImage);
        // The bytes per line are compared only when this is the image of the last render, as
        // m_keptBytesPerLine says nothing about another one. They are compared with the remembered
        // value because the raw image may report a different stride. m_keptImage serves only as an
        // address and holds no reference.
        reuse = kept.width == layout.width && kept.height == layout.height && kept.bitsPerPixel == layout.bitsPerPixel &&
                (rawImage.p != m_keptImage || layout.bytesPerLine == m_keptBytesPerLine);
    }
    if (!reuse)
    {
        // Gives up the old image before creating the new one, so a failed creation leaves rawImage
        // null.
        rawImage.Release();
        rawImage = CreateRawImage(layout);
    }
    m_keptImage = rawImage.p;
    m_keptBytesPerLine = layout.bytesPerLine;

    // Row by row: the raw image's rows may be laid out with another stride than the rendered ones.
    const Placement target = PlacementOf(rawImage);
    // The smaller stride keeps both sides within their rows: 304 rendered bytes into a stride of
    // 300 copy 300, and 300 into 304 also copy 300.
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(layout.bytesPerLine, target.rowStride));
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
    Qyr::ThrowIfFailed(rawImage->LockWrite(0, -1.0, &buffer));
    LONGLONG size = 0;
    Qyr::ThrowIfFailed(buffer->get_Size(&size));
    // The last row counts only its copied bytes, not a whole stride: 50 rows at offset 0 with
    // stride 304 and 300 copied bytes need 49 * 304 + 300 = 15196. Zero height is handled apart
    // because height - 1 would turn negative. The casts keep the product from overflowing 32 bits.
    const auto needed = layout.height == 0 ? 0
                                           : static_cast<LONGLONG>(target.dataOffset) +
                                                 static_cast<LONGLONG>(layout.height - 1) * target.rowStride +
                                                 static_cast<LONGLONG>(rowBytes);
    if (size < needed)
        throw std::runtime_error("The raw image of the export holds fewer bytes than the rendered image");
    BYTE* pixels = buffer->GetPointer(0) + target.dataOffset;
    for (LONG y = 0; y < layout.height; ++y)
        std::memcpy(pixels + static_cast<std::size_t>(y) * target.rowStride,
                    image.data->data() + static_cast<std::size_t>(y) * layout.bytesPerLine, rowBytes);
    metadata = *rendered;
}

} // namespace Qyr::Oskel::Presenter
