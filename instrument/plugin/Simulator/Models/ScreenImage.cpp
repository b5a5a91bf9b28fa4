// Drawing the screen image. Compiled with -ffp-contract=off, like the rest of the model library.
#include "Simulator/Models/ScreenImage.h"
#include "Simulator/Models/BeamArithmetic.h"
#include "Simulator/Models/RawImageAccess.h"
#include "Simulator/Models/SimulatorMath.h"

#include <Keelson/Exceptions.h>
#include <Keelson/MultiThreadedApartment.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

namespace ScreenImageDetail {

// Paints the beam as 16-bit pixels by masking a base image in a fixed order. DrawScreenImage
// builds the model and divides its size by the binning; DrawBeamImage then takes the sample or a
// bright field, blanks what lies under the grid and outside the beam, scales the brightness and
// rotates last. The steps before the rotation change one image in place, and the grid step sizes
// its mask from the model, so image and model must agree in size. ComputeIlluminatedFraction runs
// the same two masks on a bright field to measure the beam's share.
constexpr double kPi = 3.141592653589793;
constexpr double kMaxSide = 65536.0;

std::int32_t Side(double value, const char* name)
{
    // NaN fails both comparisons, so only the isfinite test catches it. The range check comes
    // before the cast because converting a double that does not fit the integer is undefined.
    if (!std::isfinite(value) || value < 0 || value > kMaxSide)
        throw KelvoException(std::string("The simulated ") + name + " is not a valid image size.");
    return static_cast<std::int32_t>(value);
}

std::int32_t Truncated(double value, const char* name)
{
    // The 1e9 limit keeps the value inside int32. The cast drops the fraction towards zero, so
    // -2.7 becomes -2; callers that want rounding apply floor(x + 0.5) first.
    if (!std::isfinite(value) || std::fabs(value) > 1e9)
        throw KelvoException(std::string("The simulated ") + name + " is out of range.");
    return static_cast<std::int32_t>(value);
}

} // namespace ScreenImageDetail

void ImagePixels(const BeamModel& model, std::int32_t& width, std::int32_t& height)
{
    width = ScreenImageDetail::Side(model.imageSize.x, "image width");
    height = ScreenImageDetail::Side(model.imageSize.y, "image height");
}

SimulatorImage CreateBaseImage(const BeamModel& model)
{
    std::int32_t width = 0, height = 0;
    ImagePixels(model, width, height);
    if (!model.sampleImage) {
        SimulatorImage image(width, height, static_cast<std::uint16_t>(model.maxValue));
        return image;
    }
    SimulatorImage image(width, height);
    const double binning = model.binning.x;
    // Checked before the cast, so n is a whole number from 1 to 1024 and never 0. A binning of 2.7
    // bins by 2.
    if (!std::isfinite(binning) || binning < 1 || binning > 1024)
        throw KelvoException("The simulated binning is out of range.");
    const int n = static_cast<int>(binning);
    // The lambda holds model, n and image by reference and image is returned straight after, so
    // this relies on Invoke returning only once the copy is done.
    MultiThreadedApartment::GetInstance()->Invoke([&] { CopySampleImage(model, n, image); });
    return image;
}

void CopySampleImage(const BeamModel& model, int n, SimulatorImage& image)
{
    RawImageAccess sample(model.sampleImage.Get(), false);
    ImageView view;
    // Declared outside the branches because view may point into its pixels until the copy or
    // binning at the end. For 16-bit samples view points into the memory locked by sample instead.
    SimulatorImage widened;
    if (sample.PixelType() == 1) {
        view = sample.View16();
    } else if (sample.PixelType() == 0) {
        // Unsigned 8-bit samples are widened value for value.
        widened = SimulatorImage(sample.Width(), sample.Height());
        for (std::int32_t y = 0; y < sample.Height(); ++y)
            for (std::int32_t x = 0; x < sample.Width(); ++x)
                widened.View().at(x, y) = sample.Byte(x, y);
        view = widened.View();
    } else {
        throw std::invalid_argument("Unsupported sample image pixel type " + std::to_string(sample.PixelType()));
    }
    if (n == 1)
        CopyImage(view, image.View());
    else
        BinImage(view, n, image.View());
}

Vector2 ComputeGridPhase(std::int32_t maskSize, const BeamModel& model)
{
    const DenseVector rotated = Rotate(DenseVector{2, {model.gridCentre.x, model.gridCentre.y}}, model.gridAngle);
    const double s = maskSize;
    const double d[2] = {rotated.storage[0] - s * model.gridOriginFactor, rotated.storage[1] - s * model.gridOriginFactor};
    double phase[2];
    for (int axis = 0; axis < 2; ++axis) {
        // fmod keeps the sign of its first argument, so a negative distance gives a negative
        // phase. A phase down to minus one bar width is kept, since that bar still reaches into
        // the mask. With period 100 and bar 20, a distance of -210 gives -10 and stays, while -250
        // gives -50 and becomes 50.
        phase[axis] = std::fmod(d[axis], model.gridPeriod);
        if (phase[axis] < -model.gridBarWidth)
            phase[axis] += model.gridPeriod;
    }
    return {phase[0], phase[1]};
}

void ApplyGridMask(SimulatorImage& image, const BeamModel& model)
{
    if (!(model.gridPeriod > 0) || !std::isfinite(model.gridPeriod) || !std::isfinite(model.gridBarWidth))
        throw KelvoException("The simulated grid period must be a positive number.");
    std::int32_t width = 0, height = 0;
    ImagePixels(model, width, height);
    // A square as wide as the image's diagonal covers the centred image at any grid angle: a 300 x
    // 400 image needs a mask of side 500.
    const double diagonal = std::ceil(std::sqrt(model.imageSize.x * model.imageSize.x + model.imageSize.y * model.imageSize.y));
    const std::int32_t s = ScreenImageDetail::Side(diagonal, "grid mask side");
    // The mask holds 1 in the openings and 0 under the bars, so the final multiplication keeps or
    // clears a pixel.
    SimulatorImage mask(s, s, 1);
    const Vector2 phase = ComputeGridPhase(s, model);
    const double period = model.gridPeriod, bar = model.gridBarWidth;
    const auto bars = [&](double start, auto&& clear) {
        // Counts the bars that start before the far edge: side 500, start 50 and period 100 give
        // ceil(4.5) = 5 bars, at 50 to 450. A start beyond the edge gives no bars.
        const double count = std::ceil((s - start) / period);
        if (!std::isfinite(count) || count > 1e7)
            throw KelvoException("The simulated grid has too many bars.");
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(count); ++i) {
            // Each position is computed from the index rather than by adding up periods, so
            // rounding errors do not build up across the mask.
            const double x = static_cast<double>(i) * period + start;
            // Both edges are rounded to whole pixels and clipped to the mask. A bar of width 20
            // starting at -10 clears columns 0 to 9.
            const std::int32_t from = std::max<std::int32_t>(0, ScreenImageDetail::Truncated(std::floor(x + 0.5), "grid bar"));
            const std::int32_t to = std::min<std::int32_t>(s, ScreenImageDetail::Truncated(std::floor(x + bar + 0.5), "grid bar"));
            for (std::int32_t k = from; k < to; ++k)
                clear(k);
        }
    };
    const ImageView view = mask.View();
    bars(phase.x, [&](std::int32_t column) {
        for (std::int32_t row = 0; row < s; ++row)
            view.at(column, row) = 0;
    });
    bars(phase.y, [&](std::int32_t row) {
        for (std::int32_t column = 0; column < s; ++column)
            view.at(column, row) = 0;
    });
    const SimulatorImage rotated = RotateImage(mask, model.gridAngle, static_cast<std::uint16_t>(model.maxValue));
    const ImageView rotatedView = rotated.View();
    // The image is cut from the middle of the rotated mask, which relies on the rotation keeping
    // side s. For 300 x 400 in 500, left is 100 and top is 50.
    const std::int32_t left = (s - image.Width()) / 2, top = (s - image.Height()) / 2;
    ImageView window = rotatedView;
    window.width = image.Width();
    window.height = image.Height();
    // The window keeps the mask's steps and only moves the first pixel, so nothing is copied and
    // rotated must outlive it.
    window.data = &rotatedView.at(left, top);
    MultiplyImage(image.View(), window, image.View());
}

void ApplyBeamEllipse(SimulatorImage& image, const BeamModel& model)
{
    const std::int32_t cx = ScreenImageDetail::Truncated(model.ellipseCentre.x, "ellipse centre");
    const std::int32_t cy = ScreenImageDetail::Truncated(model.ellipseCentre.y, "ellipse centre");
    const std::int32_t a = ScreenImageDetail::Truncated(model.ellipseSemiAxes.x, "ellipse semi-axis");
    const std::int32_t b = ScreenImageDetail::Truncated(model.ellipseSemiAxes.y, "ellipse semi-axis");
    if (!std::isfinite(model.majorAxisAngle))
        throw KelvoException("The simulated major axis angle is not finite.");
    const double c = std::cos(model.majorAxisAngle), s = std::sin(model.majorAxisAngle);
    // Widened to double before multiplying, because the square of a semi-axis near the 1e9 limit
    // would overflow int32.
    const double a2 = static_cast<double>(a) * a, b2 = static_cast<double>(b) * b;
    const ImageView view = image.View();
    const std::int32_t halfWidth = image.Width() / 2, halfHeight = image.Height() / 2;
    // Every pixel, the last row and column of an odd-sized image included.
    for (std::int32_t r = 0; r < image.Height(); ++r)
        for (std::int32_t col = 0; col < image.Width(); ++col) {
            const double X = static_cast<double>(col) - halfWidth - cx;
            // The centre's y counts towards lower rows, hence the plus sign. In a 100 x 100 image
            // a centre of (10, 20) puts the ellipse's middle at column 60, row 30.
            const double Y = static_cast<double>(r) - halfHeight + cy;
            const double u = X * c - Y * s, v = X * s + Y * c;
            if (u * u / a2 + v * v / b2 > 1)
                view.at(col, r) = 0;
        }
}

double IntensityFactor(const BeamModel& model)
{
    const double a = model.ellipseSemiAxes.x, b = model.ellipseSemiAxes.y;
    // Spreads the current over the ellipse's area, so a wider beam is dimmer. A current of 1e-9
    // with both semi-axes 200 gives 0.318 + 0.0298, about 0.348; the cap at 1 means scaling never
    // brightens a pixel.
    return std::min(1.0, model.estimatedScreenCurrent / (a * ScreenImageDetail::kPi * b) * 4.0e13 + 0.0298);
}

double ComputeIlluminatedFraction(const BeamModel& model)
{
    std::int32_t width = 0, height = 0;
    ImagePixels(model, width, height);
    SimulatorImage screen(width, height, static_cast<std::uint16_t>(model.maxValue));
    if (model.gridSimulation)
        ApplyGridMask(screen, model);
    ApplyBeamEllipse(screen, model);
    const int lit = CountPixels(screen.View(), 0, 0);
    // Divides by the area of the whole ellipse, not by the image's, so beam that falls outside the
    // image or on grid bars lowers the result.
    return lit / (ScreenImageDetail::kPi * model.ellipseSemiAxes.x * model.ellipseSemiAxes.y);
}

SimulatorImage DrawBeamImage(const BeamModel& model)
{
    std::int32_t width = 0, height = 0;
    // Runs before the beam test, so an invalid size raises even when the beam is off.
    ImagePixels(model, width, height);
    if (!model.beamOn)
        return SimulatorImage(width, height, 0);
    SimulatorImage image = CreateBaseImage(model);
    if (model.gridSimulation)
        ApplyGridMask(image, model);
    ApplyBeamEllipse(image, model);
    ScaleImage(image.View(), IntensityFactor(model), image.View());
    // Rotation comes last because the grid and the ellipse are laid out in the unrotated image's
    // axes; turning the image earlier would leave them unrotated.
    return RotateImage(image, model.imageRotation, static_cast<std::uint16_t>(model.maxValue));
}

SimulatorImage DrawScreenImage(const SimulatorSettings& settings, const MicroscopeState& state)
{
    BeamModel model = ModelMicroscope(settings, state);
    // Only the local copy of the model changes: 982 pixels at binning 2 become 491. A zero binning
    // gives an infinite or NaN size, which ImagePixels refuses.
    model.imageSize.x /= model.binning.x;
    model.imageSize.y /= model.binning.y;
    return DrawBeamImage(model);
}

} // namespace Qyr::Tem::Kelvo::Simulator
