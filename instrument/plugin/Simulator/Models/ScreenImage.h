#pragma once
// Drawing the viewing-screen camera's image from the modelled beam: the base image (sample or
// bright field), the grid mask, the beam ellipse, the intensity factor and the rotation; and the
// share of the beam that lands on the screen.

#include "Simulator/Models/SimulatorImage.h"
#include "Simulator/Models/SimulatorRecords.h"

namespace Qyr::Tem::Kelvo::Simulator {

// (int) of the model's image size; a size that is not finite, negative or beyond 65536 raises
// KelvoException.
void ImagePixels(const BeamModel& model, std::int32_t& width, std::int32_t& height);
// A new image of the model's size: the sample image (copied or binned by the model's x binning, read
// on the COM worker apartment) or, without one, every pixel at maxValue.
SimulatorImage CreateBaseImage(const BeamModel& model);
// Copies (n = 1) or bins the sample image into the image. Unsigned 8-bit samples are widened value
// for value; other pixel types than 8- and 16-bit unsigned raise std::invalid_argument.
void CopySampleImage(const BeamModel& model, int n, SimulatorImage& image);
// The grid phase of a square mask of side `maskSize`: per axis the first bar's position.
Vector2 ComputeGridPhase(std::int32_t maskSize, const BeamModel& model);
// Pixels under grid bars become 0.
void ApplyGridMask(SimulatorImage& image, const BeamModel& model);
// Pixels outside the beam ellipse become 0; every pixel is tested.
void ApplyBeamEllipse(SimulatorImage& image, const BeamModel& model);
// min(1, I / (pi a b) * 4e13 + 0.0298).
double IntensityFactor(const BeamModel& model);
// The lit share of the beam on a uniformly bright measuring image of the model's size.
double ComputeIlluminatedFraction(const BeamModel& model);

// The screen image of a beam model whose image size is already divided by the binning: all 0 when
// the beam is off; else base image, grid, ellipse, intensity factor and rotation.
SimulatorImage DrawBeamImage(const BeamModel& model);
// The screen image for settings and a completed state: the model, the size divided by the binning,
// then DrawBeamImage.
SimulatorImage DrawScreenImage(const SimulatorSettings& settings, const MicroscopeState& state);

} // namespace Qyr::Tem::Kelvo::Simulator
