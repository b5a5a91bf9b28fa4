#pragma once
// The Filters library's OpenGL filter: the end of a display chain's pipeline. It receives every
// region update of its pipeline input on a thread of its own, converts complex pixels to the
// chosen real quantity, computes the histogram and statistics of the frame and announces the new
// pixels, with the frame's metadata, through fastsignals signals fired from that thread.
//
// Pixels: the scalar types as they come (the integer depths 9 to 15 bits a camera delivers, stored
// in 16 bits, as 16-bit frames); complex pixels of two 32- or 64-bit floats as the real quantity the
// complex conversion chooses (32-bit floats); colour pixels in their colours: RGB and BGR as they
// come (RGB24, BGR24), RGBA and BGRA as RGB24 (the alpha channel is not shown). A frame the
// display cannot show (complex pixels of the encodings 12 and 17, whose number format is not
// known, a pair outside the raw images' table, a frame whose conversion fails) is not handed on:
// the refused signal says why, once while the frames that follow are refused for the same reason
// (again after a frame was shown or for another reason).
//
// Histogram: `histogramSize` bins of equal width spanning [minimum, maximum] of the frame (the
// frame after complex conversion; for an update of a partial frame, the rows from the top down to
// the update's lower edge, as a partial frame is filled from the top). For integer pixels the
// span is [floor(min), floor(max) + 1), so every value has a bin of its own when there are as
// many bins as values; for floating-point pixels it is [floor(min), ceil(max)] widened by one
// when both are equal. Histogram::minimum is the value of the first bin's lower edge and
// Histogram::maximum the upper edge of the last one. The histogram and statistics of a colour
// frame are those of its pixels' luma, 0.2126 R + 0.7152 G + 0.0722 B (ITU-R BT.709, the weights
// of sRGB screens) of the 8-bit channels, 0 to 255, binned as floating-point values: a grey pixel
// (v, v, v) counts as v.

#include "ImagingTypes/ImagingTypes.h"

#include "flumen/Flumen.h"
#include "MetadataLib/MetadataLib.h"
#include "pixelbank/Pixelbank.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Filters {

// {E5E0B24A-A86F-45BE-89C1-1C6302CEFD34}: CoCreateInstance makes an object that answers
// IOpenGlFilter and Qyr::ISupportCoClassCast, and is an OpenGlFilter (Qyr::coclass_cast).
inline constexpr CLSID CLSID_OpenGlFilter = {0xE5E0B24A, 0xA86F, 0x45BE, {0x89, 0xC1, 0x1C, 0x63, 0x02, 0xCE, 0xFD, 0x34}};

// The filter's COM face; the signals are reached through the class.
struct IOpenGlFilter : IUnknown {
    QYR_COM_UUID(IOpenGlFilter, "004AE35D-EE8D-4B72-92D9-B6121C339907");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;
    virtual HRESULT SetHistogramSize(ULONG bins) = 0;        // at least 1 bin
    virtual HRESULT SetComplexConversion(LONG code) = 0;     // E_INVALIDARG for an unknown code
    virtual HRESULT Flush() = 0;
};
inline constexpr IID IID_IOpenGlFilter = __uuidof(IOpenGlFilter);

// The codes of the pipeline's complex-conversion filter.
enum ComplexConversion : int { ComplexReal = 0, ComplexPhase = 1, ComplexModulus = 2, ComplexImaginary = 3 };

struct Histogram {
    std::vector<std::uint32_t> bins;
    std::int64_t minimum = 0;   // the lower edge of the first bin
    std::int64_t maximum = 0;   // the upper edge of the last bin
};

struct Statistics {
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double standardDeviation = 0.0;
};

// One region update as the filter hands it on: the whole frame (converted, owned by the filter,
// valid during the call), its histogram and statistics, the frame's metadata object (may be
// null), the region the update covers, the frame number and whether the update ends the frame.
struct OpenGlImageData {
    Qyr::Imaging::dynamic_image_ref image;
    Histogram histogram;
    Statistics statistics;
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    Qyr::Imaging::rectangle<unsigned int> region;
    long frameNumber = 0;
    bool endOfFrame = true;
    // The copy handler (OpenGlFilter::SetCopyHandler) has copied the update's pixels already.
    bool rowsCopied = false;
};

class OpenGlFilter
{
public:
    using BufferChangedSlot = fastsignals::function<void(const Qyr::Imaging::size_2d<unsigned int>&, Qyr::Imaging::PixelType::type)>;
    using ImageDataSlot = fastsignals::function<void(const OpenGlImageData&)>;
    using MetadataChangedSlot = fastsignals::function<void(const ATL::CComPtr<::MetadataLib::IMetadata>&)>;
    using RefusedSlot = fastsignals::function<void(long frameNumber, const std::wstring& reason)>;
    // Calls band(i) once for each i in [0, bands) and returns when every band is done.
    using BandRunner = std::function<void(unsigned int bands, const std::function<void(unsigned int)>& band)>;
    using CopySlot = std::function<void(const OpenGlImageData& update, const BandRunner& runner)>;

    OpenGlFilter();
    // Closes the input and stops the thread (an update being handled runs to its end).
    virtual ~OpenGlFilter();
    OpenGlFilter(const OpenGlFilter&) = delete;
    OpenGlFilter& operator=(const OpenGlFilter&) = delete;

    // The pipeline input ("Input"): link it to an upstream output end. Linked to an end that has
    // already passed frames on, it takes the last whole one at once: a display linked to a source
    // whose image was sent before shows that image.
    Flumen::IPipelineInput* Input() const;

    // Bins of the histogram (at least 1; 256 at first).
    void SetHistogramSize(unsigned int bins);
    unsigned int GetHistogramSize() const;
    // A code of ComplexConversion (2, the modulus, at first); another value: std::invalid_argument.
    // Another code than the one held draws the last whole complex frame again with it (after the
    // updates queued before), so the conversion chosen shows also when no frame follows.
    void SetComplexConversion(int code);
    int GetComplexConversion() const;

    // Fired on the filter's thread: on the first frame and whenever the size or pixel type of the
    // (converted) frames changes; for every region update; when a frame brings another metadata
    // object than the one before.
    fastsignals::connection ConnectBufferChanged(BufferChangedSlot slot);
    fastsignals::connection ConnectImageData(ImageDataSlot slot);
    fastsignals::connection ConnectMetadataChanged(MetadataChangedSlot slot);
    // Fired on the filter's thread for a frame the display cannot show (see above), with the
    // frame's number and the reason a user reads.
    fastsignals::connection ConnectRefused(RefusedSlot slot);

    // The display's copy of an update's pixels, made in the same pass over the rows as the count
    // of its histogram: for an 8- or 16-bit unsigned frame the handler is called on the filter's
    // thread before the histogram is computed and before imageData, after bufferChanged and
    // metadataChanged, with the update (its image, region, frame number and metadata; no
    // histogram yet) and a runner for the bands of its copy, which runs them in the job of the
    // count (the band that copies rows follows the count of the same rows). The imageData of that
    // update then has rowsCopied set. Frames of other pixel types, or with no handler set, are
    // copied by the listeners of imageData as before. One handler (an empty one removes it); a
    // handler already running when it is replaced or removed runs to its end.
    void SetCopyHandler(CopySlot handler);

    // Returns once every update received before the call has been handled (at once on the
    // filter's own thread).
    void Flush();
    // Updates handled so far.
    std::uint64_t HandledUpdates() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The value of a pixel of a scalar image (std::invalid_argument for another pixel type).
double PixelValue(const Qyr::Imaging::dynamic_image_ref& image, unsigned int x, unsigned int y);

// The histogram and statistics of a scalar image, or of the luma of an RGB24 or BGR24 image (the
// computation the filter uses); std::invalid_argument for another pixel type.
void ComputeHistogram(const Qyr::Imaging::dynamic_image_ref& image, unsigned int bins, Histogram& histogram,
                      Statistics& statistics);

} // namespace Qyr::Oskel::Filters
