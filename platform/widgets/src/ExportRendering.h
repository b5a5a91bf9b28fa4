#pragma once
// The drawing of a display chain by the export display: one view per presenter of the chain
// (levels, complex image, rotation, colour mix, GL image), attached to its presenter, and the
// functions that turn the chain into an image as a display shows it.
//
// - GL image: the pixels of the shared buffer (while it is in system memory) and the histogram
//   and statistics of the last update.
// - Levels: black and white levels either manual, or automatic: the darkest and the brightest
//   `outlierFraction` of the pixels are clipped (black is the outlierFraction-quantile; white the
//   (1 - outlierFraction)-quantile, or the maximum in the automatic white mode). A value v shows
//   t = clamp((v - black) / (white - black), 0, 1), then t^gamma, inverted when asked, through
//   the colour table (256 entries).
// - Complex image: the GL image below it is already converted by its node's filter.
// - Rotation: angle in radians, counter-clockwise on screen; crop mode 0 keeps the size, 1 fits
//   the whole rotated image, 2 the largest rectangle of the source's aspect inside it; outside the
//   source is black. Nearest-pixel or bilinear sampling by the interpolation mode. The pixel grid
//   is turned when the pixels are square (or have no size) and for quarter turns, which swap the
//   pixel's sides in the metadata; pixels that are not square, turned by another angle, are
//   resampled in the specimen's coordinates into square pixels of the smaller side, and the
//   metadata says so (ImagingTypes/PixelUnits.h). The metadata of the chain is that of the first
//   GL image reached, as each rotation above it turned it: pixel size, units and the first pixel's
//   corner (the turn keeps the image's centre).
// - Colour mix: additive layers are summed per channel and clamped, each layer's colour scaled by
//   its alpha / 255; alpha layers are blended over the additive result in order with their alpha.

#include "presenters/ColorMix.h"
#include "presenters/DisplayComplexImage.h"
#include "presenters/DisplayLevels.h"
#include "presenters/GL.h"
#include "presenters/Rotation.h"

#include "Types/InterpolationMode.h"

#include <QImage>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace Qyr::Oskel::Widgets::ExportRendering {

// A scalar image: row-major values.
struct Scalar {
    int width = 0;
    int height = 0;
    std::vector<double> values;
};

struct Context {
    Types::InterpolationMode interpolation = Types::InterpolationMode::Linear;
    std::optional<MetadataLib::Metadata> metadata;   // of the first GL image reached
};

class Node
{
public:
    virtual ~Node();
    // Attaches the view to its presenter, which replays what the presenter kept: called once the
    // node is fully built.
    virtual void Attach() = 0;
    // The node's picture (ARGB32); a null image when it has nothing to show.
    virtual QImage RenderColor(Context& context) = 0;
    // The node's scalar image, for nodes that carry one (GL and complex image); empty otherwise.
    virtual std::optional<Scalar> RenderScalar(Context& context);
};

// The view of a presenter of the chain, attached for the node's life; null for a presenter of
// another kind.
std::unique_ptr<Node> MakeNode(const std::shared_ptr<Threading::BasePresenter>& presenter);

// Levels applied to a scalar image (the parameters of IDisplaySettings).
struct LevelSettings {
    bool autoLevels = true;
    bool autoWhiteMode = false;
    Imaging::range<double> manualLevels{0.0, 0.0};
    double gamma = 1.0;
    bool inverted = false;
    Types::ColorLUT colorLut;
    double outlierFraction = 0.001;
};
QImage ApplyLevels(const Scalar& image, const LevelSettings& settings);
// (black, white) of a scalar image under the settings.
Imaging::range<double> ResolveLevels(const Scalar& image, const LevelSettings& settings);
// `sideX` and `sideY`: the source pixel's sides in output pixels (1 and 1 turn the pixel grid).
QImage Rotate(const QImage& source, double radians, int cropMode, Types::InterpolationMode interpolation,
              double sideX = 1.0, double sideY = 1.0);
// The metadata of an image turned by the angle: the pixel's sides swapped by a quarter turn, made
// square by another turn of pixels that are not square; `sideX`, `sideY` receive the source
// pixel's sides in output pixels (both 1 unless resampled).
void TurnMetadata(MetadataLib::Metadata& metadata, double radians, double& sideX, double& sideY);
// The first pixel's corner of the turned image (`turned`, its pixel size already turned) from the
// source's: the turn keeps the image's centre, and the turned image's coordinates are the source's
// turned about it. Nothing changes without an offset or comparable pixel sides.
void PlaceTurnedCorner(MetadataLib::BinaryResultSection& turned, const MetadataLib::BinaryResultSection& source,
                       int sourceWidth, int sourceHeight, int turnedWidth, int turnedHeight);

} // namespace Qyr::Oskel::Widgets::ExportRendering
