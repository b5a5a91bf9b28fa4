/*
 * Keeps the last frame that passed an image output and writes it, unrendered, to a TIFF or MRC
 * file. A pipeline connection feeds the snapshot wrapper, and both the getters and the exports
 * read from that wrapper. Export picks the format: the TIFF path works on the plain image and
 * metadata structures, the MRC path on their COM counterparts. The helpers in RawDetail prepare
 * text, folders, metadata and pixels for these two paths.
 */
#include "Export/Raw.h"

#include "ExperimentGlobals.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SnapshotWrapper.h"
#include "Operations/TypedOutputs.h"

#include "Exporting/ExportHelper.h"
#include "ImageIO/TiffExporter.h"
#include "Imaging/RawImages.h"
#include "Metadata/Metadata.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/Conversion.h"
#include "MetadataCom/OptionalValue.h"
#include "MetadataLib/MetadataLib.h"
#include "pixelbank/MrcWriter.h"

#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Qyr::Oskel::DataModel {

namespace RawDetail {

// The block size of each frame's metadata in the MRC file's extended header, and "create the
// file, replacing one that exists" (see the raw-image library's README).
constexpr LONG kExtendedBytesPerFrame = 1024;
constexpr LONG kCreateFile = 1;

struct BstrFree {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using Bstr = std::unique_ptr<OLECHAR, BstrFree>;

// The whole text as a BSTR; the empty text gives null.
Bstr ToBstr(const std::wstring& text)
{
    // The length is checked before the cast to UINT below, which would silently cut a larger size.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        Qyr::ThrowIfFailed(E_INVALIDARG);
    // By COM convention a null BSTR stands for the empty string, so nothing is allocated.
    if (text.empty())
        return Bstr();
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result)
        Qyr::ThrowIfFailed(E_OUTOFMEMORY);
    return Bstr(result);
}

// An optional-string object holding the UTF-8 text.
ATL::CComPtr<QyrComTypesLib::IOptionalString> OptionalText(const std::string& text)
{
    // The Bstr takes ownership of the converted text and frees it when the function returns.
    const Bstr value(MetadataLib::Com::Conversion::MultiByteToWide(text.data(), text.size()));
    return MetadataLib::Com::Conversion::CreateOptionalString(value.get());
}

// The folder part of the path (up to and including the last separator after the root name),
// with every missing parent made. A path without one is refused as the standard operation
// refuses an empty path.
void CreateFolderOf(const std::wstring& path)
{
    // The search result must not lie before the end of a drive prefix. "C:\data\x.mrc" has its
    // last separator at index 7 and gives the folder "C:/data/"; "C:x.mrc" and "x.mrc" have no
    // separator and are refused, so a bare file name does not mean the current folder here.
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == L':')
        start = 2;
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator < start)
        throw std::filesystem::filesystem_error("create_directories", std::filesystem::path(path),
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    std::wstring folder = path.substr(0, separator + 1);
    for (wchar_t& c : folder)
        if (c == L'\\')
            c = L'/';
    std::filesystem::create_directories(std::filesystem::path(folder));
}

// The acquisition time falls back to the start time: copied when the time is unset (zero, or the
// epoch 1970-01-01 00:00:00 that the metadata gives an acquisition time nobody set) and the start
// time holds a value that could be read.
void FillAcquisitionTime(::MetadataLib::IMetadata& metadata)
{
    ATL::CComPtr<::MetadataLib::IAcquisition> acquisition;
    Qyr::ThrowIfFailed(metadata.get_Acquisition(&acquisition));
    if (!acquisition)
        Qyr::ThrowIfFailed(E_POINTER);
    ATL::CComPtr<QyrComTypesLib::IOptionalDate> start;
    Qyr::ThrowIfFailed(acquisition->get_AcquisitionStartDatetime(&start));
    DATE time = 0;
    Qyr::ThrowIfFailed(acquisition->get_AcquisitionDatetime(&time));
    // A DATE counts days from 1899-12-30, which puts 1970-01-01 at 25569. Whole days are exact in
    // a double, so comparing with == is reliable.
    constexpr DATE kEpoch = 25569.0;
    if ((time != 0.0 && time != kEpoch) || !start)
        return;
    VARIANT_BOOL present = VARIANT_FALSE;
    DATE startTime = 0;
    // Unlike the calls above, a start time that cannot be read is no error: the acquisition time
    // stays unset and the export goes on.
    if (FAILED(start->get_HasValue(&present)) || present == VARIANT_FALSE || FAILED(start->get_Value(&startTime)))
        return;
    Qyr::ThrowIfFailed(acquisition->put_AcquisitionDatetime(startTime));
}

// Overwrites the software name and version in the metadata with those of the running application,
// whatever they held before. Metadata without a core section is an error.
void FillApplication(::MetadataLib::IMetadata& metadata)
{
    ATL::CComPtr<::MetadataLib::ICore> core;
    Qyr::ThrowIfFailed(metadata.get_Core(&core));
    if (!core)
        Qyr::ThrowIfFailed(E_POINTER);
    Qyr::ThrowIfFailed(core->put_ApplicationSoftware(OptionalText(g_applicationName)));
    Qyr::ThrowIfFailed(core->put_ApplicationSoftwareVersion(OptionalText(g_applicationVersion)));
}

// The float pixels row after row, without the rows' padding.
std::vector<float> PackedFloats(const Imaging::raw_image& image)
{
    // Width and height must not be negative, since the casts would turn them into huge sizes;
    // ExportTIFF checks this before it calls.
    std::vector<float> pixels(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    const auto* first = static_cast<const unsigned char*>(image.first_pixel());
    // A stride of 0 means that the rows follow each other directly. With a width of 3 and a stride
    // of 16, each row copies 12 bytes and skips 4. Whole rows are copied at once, so the floats of
    // a row must be adjacent.
    const std::int64_t rowStride = image.row_stride != 0 ? image.row_stride : std::int64_t{4} * image.width;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width),
                    first + y * rowStride, static_cast<std::size_t>(image.width) * sizeof(float));
    return pixels;
}

} // namespace RawDetail

IRaw::~IRaw() = default;

// The wrapper is made first because the connection is built on its input; the member order in the
// class guarantees this and must stay.
Raw::Raw(IImageOutput& output)
    : m_snapshot(std::make_unique<SnapshotWrapper>()),
      m_connection(std::make_unique<PipelineOutputConnection>(static_cast<IPipelineOutput&>(output),
                                                              m_snapshot->Input()))
{
}

Raw::~Raw()
{
    // The connection goes first, so it never refers to the input of a wrapper already destroyed.
    // The destructor is defined here because the header only forward-declares both types, and
    // unique_ptr needs them complete to delete them.
    m_connection.reset();
    m_snapshot.reset();
}

void Raw::Export(const std::wstring& path, Exporting::ExportType type)
{
    // The two TIFF types differ only for Float32 images; integer images are written the same way
    // by both.
    switch (type) {
    case Exporting::TIFF16:
        ExportTIFF(path, Convert);
        break;
    case Exporting::TIFF:
        ExportTIFF(path, Keep);
        break;
    case Exporting::MRC:
        ExportMrc(path);
        break;
    default:
        throw std::runtime_error("Unsupported export format.");
    }
}

ATL::CComPtr<Pixelbank::IRawImage2> Raw::GetSnapshot() const
{
    return m_snapshot->GetComImage();
}

Filters::ImageDataFrame Raw::GetSnapshotData() const
{
    Filters::ImageDataFrame frame;
    frame.image = m_snapshot->GetComImage();
    frame.metadata = m_snapshot->GetComImageMetadata();
    return frame;
}

void Raw::ExportTIFF(const std::wstring& path, ConvertFloatToUint16 conversion)
{
    const Imaging::raw_image image = m_snapshot->GetImage();
    MetadataLib::Metadata metadata = m_snapshot->GetImageMetadata();
    // The new id goes into this local metadata only, so exporting the same frame twice gives two
    // files with different ids.
    if (metadata.Core.Guid.IsNil())
        metadata.Core.Guid = MetadataLib::NewRandomUuid();
    if (image.width <= 0 || image.height <= 0)
        throw std::runtime_error("Invalid image size.");

    ImageIO::TiffExporter exporter;
    const Imaging::size_2d<int> size{image.width, image.height};
    switch (image.pixel_type) {
    case Imaging::PixelType::Float32:
        if (conversion == Convert) {
            const std::vector<float> packed = RawDetail::PackedFloats(image);
            const std::vector<float> normalised = Exporting::ExportHelper().NormalizeFloatImage(
                packed.data(), static_cast<std::uint64_t>(image.width), static_cast<std::uint64_t>(image.height));
            std::vector<std::uint16_t> samples(normalised.size());
            for (std::size_t i = 0; i < normalised.size(); ++i) {
                // NaN has no 16-bit sample: it is written as 0.
                const float value = std::isnan(normalised[i]) ? 0.0f : normalised[i];
                // NaN had to go first, because converting it to an integer is undefined. The cast
                // cuts the fraction instead of rounding: 0.5 gives 32767.5 and is stored as 32767,
                // while 1.0 gives 65535, the largest sample.
                samples[i] = static_cast<std::uint16_t>(static_cast<std::int32_t>(value * 65535.0f));
            }
            // The samples are packed, so a row takes two bytes per pixel: 2048 for a width of
            // 1024.
            exporter.Export(path, Imaging::PixelType::UInt16, samples.data(), size, 2 * image.width, &metadata);
            return;
        }
        // Float32 images with Keep join the integer types and are passed on without conversion.
        [[fallthrough]];
    case Imaging::PixelType::UInt16:
    case Imaging::PixelType::Int8:
    case Imaging::PixelType::Int16: {
        // The view describes the snapshot's pixels where they lie, with their own offset and
        // strides, instead of packing them first. It owns nothing, so image must live until Export
        // returns.
        Imaging::dynamic_image_ref view;
        view.pixel_type = static_cast<Imaging::PixelType::type>(image.pixel_type);
        view.size = Imaging::size_2d<unsigned int>{static_cast<unsigned int>(image.width), static_cast<unsigned int>(image.height)};
        view.offset = static_cast<std::ptrdiff_t>(image.data_offset);
        view.pixel_stride = static_cast<std::ptrdiff_t>(image.pixel_stride);
        view.row_stride = static_cast<std::ptrdiff_t>(image.row_stride);
        view.data = image.data;
        exporter.Export(path, view, &metadata);
        return;
    }
    default:
        throw std::runtime_error("Unsupported format for export.");
    }
}

void Raw::ExportMrc(const std::wstring& path)
{
    // Declared outside the try block so that the handler can still reach the writer and close it.
    ATL::CComPtr<Pixelbank::IMrcWriter> writer;
    try {
        RawDetail::CreateFolderOf(path);
        writer = MetadataLib::Com::Conversion::CreateComObject<Pixelbank::IMrcWriter>(Pixelbank::CLSID_MrcWriter);
        {
            // CreateFolderOf has already refused an empty path, so the target is not null here.
            // The inner block frees the text as soon as Open is done.
            const RawDetail::Bstr target = RawDetail::ToBstr(path);
            Qyr::ThrowIfFailed(writer->Open(target.get(), RawDetail::kExtendedBytesPerFrame, RawDetail::kCreateFile));
        }
        // The snapshot is fetched after Open, so a missing frame is found with the writer already
        // open; the exception then passes through the handler, which closes it.
        const ATL::CComPtr<Pixelbank::IRawImage2> image = GetSnapshot();
        const ATL::CComPtr<::MetadataLib::IMetadata> metadata = m_snapshot->GetComImageMetadata();
        // Before the first frame there is nothing to write.
        if (!image || !metadata)
            Qyr::ThrowIfFailed(E_POINTER);
        // The metadata has to be completed before Add, which hands it to the writer together with
        // the frame.
        RawDetail::FillAcquisitionTime(*metadata);
        RawDetail::FillApplication(*metadata);
        ATL::CComPtr<Pixelbank::IMrcFrameCollection> frames;
        Qyr::ThrowIfFailed(writer->get_Frames(&frames));
        if (!frames)
            Qyr::ThrowIfFailed(E_POINTER);
        Qyr::ThrowIfFailed(frames->Add(image, metadata));
        // The result of Close is checked as well, so a file that could not be finished is reported
        // to the caller and not taken for a success.
        Qyr::ThrowIfFailed(writer->Close());
    } catch (const std::exception&) {
        // A writer that was made is closed; a failing close raises its own error instead.
        if (writer)
            Qyr::ThrowIfFailed(writer->Close());
        // Passes on the original exception with its type unchanged. It is reached when no writer
        // was made or when closing it succeeded.
        throw;
    }
}

} // namespace Qyr::Oskel::DataModel
