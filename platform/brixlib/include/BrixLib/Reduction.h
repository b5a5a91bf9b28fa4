#pragma once
// Reductions of spectrum images: the mask-weighted sum of pixel spectra, the pixels and weights
// of a profile line, and profiles of spectra along it.

#include "BrixLib/AtomicData.h"
#include "ImagingTypes/ImagingTypes.h"
#include "spectrum/PixelSpectrumImage.h"
#include "spectrum/SpectrumImageRef.h"
#include "spectrum/SpectrumImageView.h"
#include "spectrum/SpectrumRef.h"

#include <vector>

namespace Qyr::Imaging::Thread {
class ThreadPool;
}

namespace Qyr::Imaging::Brix {

// Σ mask(x, y) · spectrum(x, y) over the pixels of a spectrum image; the rows are spread over
// the pool (null: the caller's thread). Instantiated for uint8, uint16, uint32, float, double.
template <class T>
class SpectrumReducerTyped {
public:
    explicit SpectrumReducerTyped(Thread::ThreadPool* pool);
    // `mask` holds width × height weights, row by row (null: every pixel weighs 1). `sum` gets
    // bin_count values. std::invalid_argument for a cube without pixels or bins.
    void Reduce(const Spectrum::spectrum_image_data<T>& cube, const float* mask, std::vector<double>& sum) const;

    // Adds mask(x, y) · spectrum(x, y) of the pixels of `area` to `sum` (whose values stay: the
    // caller zeroes it for a plain sum). The pixels hold samples of type T; `mask` covers the
    // image. The rows run on the pool (null: the caller's thread). std::runtime_error for an area
    // outside the image, a mask smaller than the image, a sum shorter than the pixels' spectra, or
    // pixels of another type.
    static void Accumulate(Thread::ThreadPool* pool, const Spectrum::SpectrumImaging::PixelSpectrumImageBase& image,
                           const rectangle<int>& area, const image_ref<float>& mask,
                           Spectrum::spectrum_data_ref<float> sum);

private:
    Thread::ThreadPool* pool;
};

// Pixels that a line of a given width covers, with their weights.
struct SpectrumProfileMask {
    struct Entry {
        int point;       // index of the profile point
        int x, y;        // pixel
        float weight;    // area weight of the pixel for the point
    };
    std::vector<Entry> entries;
    int points = 0;
    // The image the mask is made for (width and height in pixels).
    size_2d<int> size{};

    SpectrumProfileMask() = default;
    explicit SpectrumProfileMask(const size_2d<int>& imageSize) : size(imageSize) {}

    // Points at one-pixel spacing from `from` to `to` (pixel centres at +0.5); for each point
    // the pixels whose centres lie within half the width across the line and half a pixel along
    // it, weighted so each point's weights sum to 1. Pixels outside `size` are left out.
    void compute(const coordinate<double>& from, const coordinate<double>& to, double width, const size_2d<int>& size);
    // The same over the mask's own image size, for a line whose end points are fractions of the
    // image (0 to 1 along each axis, as lines drawn on an image keep them) and whose width is in
    // pixels. Returns the mask itself: the result is its point count and entries.
    const SpectrumProfileMask& compute(const range<coordinate<double>>& line, double width);
};

// Fills a profile's counts: for each point of the mask, the weighted sum of its pixels' spectra,
// read from the view over the bounding box of the mask's pixels. `profile` holds float counts,
// point after point, each point `bin_count` channels; it must have the mask's point count and
// the view's channel count (std::invalid_argument otherwise, nothing written). The points are
// spread over the pool (null: the caller's thread).
void SpectrumProfile(Thread::ThreadPool* pool, Spectrum::SpectrumImageView& view, const SpectrumProfileMask& mask,
                     const Spectrum::spectrum_profile_ref& profile);

// Smooths a profile along the line: for every channel, target point p is the sum over the kernel
// (odd length, centre in the middle) of kernel[k] times source point p + k - half. Beyond the
// ends of the line the profile is mirrored without repeating the end point, the border rule of
// the spectral filter of spectrum images (a profile of one point is its own mirror). Source and
// target are float profiles of equal size and must not overlap. std::invalid_argument for an
// even or empty kernel, sizes that differ or a non-float profile.
void SpatialConvolveSpectrumProfileData(const Spectrum::spectrum_profile_ref& source, const std::vector<float>& kernel,
                                        const Spectrum::spectrum_profile_ref& target);

// Mean of each pixel's spectrum with its neighbours within `radius` pixels (a square, cut at the
// image border) into `out` (same width, height and bins, float): the average kernel of 2 radius + 1
// ones through the separable convolution below, renormalised where the border cuts it. Blocks of
// channels run on the pool; its reporter sees the progress and may cancel (blocks not started stay
// untouched). std::invalid_argument for a radius below 0 or sizes that differ.
void SpatialConvolveSpectrumImage(Thread::ThreadPool* pool, const Spectrum::dynamic_spectrum_image_ref& in,
                                  const Spectrum::spectrum_image_data<float>& out, int radius);

// Spatial smoothing of a spectrum image view with a one-dimensional kernel of odd length (centre
// in the middle): for every channel the kernel runs along x, then along y; beyond the border the
// image is mirrored without repeating the edge pixel (the processing pipeline's rule for kernel
// convolution). Blocks of channels run on the pool (null: the caller's thread), whose reporter
// sees the finished fraction and stops the run when it answers cancelled; the destination then
// receives nothing. The destination must have the source's size and channel count; it is written
// as float. std::invalid_argument for an even or empty kernel, null views or sizes that differ.
void SpatialConvolveSpectrumImage(Thread::ThreadPool* pool, Spectrum::SpectrumImageView* in, const std::vector<float>& kernel,
                                  Spectrum::SpectrumImageView* out);

} // namespace Qyr::Imaging::Brix
