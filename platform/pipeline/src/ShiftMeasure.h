#pragma once
// The shift measure: how far a frame has moved against a reference frame. Its candidates (the
// peaks of the correlations), their scores (how well the frame's pixels match the reference's
// moved by each), the decision among them and the sub-pixel refinement of the one chosen; the
// pipeline README ("The shift measure's choice") gives the rule and the measurements behind it.

#include "NumericKernels.h"

#include <array>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace PipelineStandIn::detail::numeric {

// Cross-correlation of a frame against a reference spectrum.
struct CorrelationSettings {
    int function = 1;          // 0 cross-correlation, 1 phase correlation
    double alpha = 0;          // spectral normalisation exponent for function 0
    double tapering = 0.7;     // edge window (Hann taper) of both images
    double lowPass = 0.6;      // cut-off as a fraction of Nyquist (Gaussian roll-off); >= 1 off
    int highPass = 1;          // frequencies within this radius (in frequency steps) removed
    int searchRadius = -1;     // peak search radius in pixels; -1 whole image
};

// The pixels of a frame less their mean.
struct CentredPixels {
    int width = 0;
    int height = 0;
    WorkVector<float> pixels;
    const float* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

// The reference of shift measurements: its spectrum prepared for correlation (mean removed, the
// edge window applied), its pixels, on which candidate shifts are scored, and its periods: the
// whole-pixel shifts at which it matches itself well (a lattice's vectors), which lead from any
// candidate to those it cannot be told from. The periods are looked for on a thread of their own
// while the first frame is measured up to its candidates, which is when they are needed; Periods()
// waits for them, and so does the destructor.
class ShiftReference {
public:
    ShiftReference() = default;
    ShiftReference(const ShiftReference&) = delete;
    ShiftReference& operator=(const ShiftReference&) = delete;
    ~ShiftReference();

    const std::vector<std::pair<int, int>>& Periods() const;

    HalfSpectrum spectrum;
    CentredPixels pixels;
    // The windowed part of the last refinement, kept for the next frame of the same whole-pixel
    // shift (MeasureShift's caller measures one frame at a time, on one thread).
    mutable std::array<int, 4> partBounds{};
    mutable HalfSpectrum part;

private:
    friend std::unique_ptr<ShiftReference> PrepareShiftReference(const float*, int, int, const CorrelationSettings&);
    mutable std::future<std::vector<std::pair<int, int>>> m_finding;
    mutable std::vector<std::pair<int, int>> m_periods;
};
std::unique_ptr<ShiftReference> PrepareShiftReference(const float* pixels, int width, int height, const CorrelationSettings& settings);

// What the measure expects: the last shift it decided against this reference (zero after a new
// reference), and whether nearness to it may decide between near-equal candidates (not once a
// frame could not be decided between them: the specimen may have jumped by any lattice vector).
struct ShiftExpectation {
    double x = 0;
    double y = 0;
    bool tracking = true;
};

// How the shift was chosen (see MeasureShift).
enum class ShiftChoice {
    Specimen,    // the candidate that matches clearly best
    Nearest,     // of near-equal candidates, the one clearly nearest the expected shift
    Ambiguous,   // near-equal candidates that nearness does not tell apart: a best guess
    Unmatched,   // no candidate matches well enough to decide anything: a best guess
};

struct ShiftEstimate {
    double x = 0;
    double y = 0;
    // How well the frame matches the reference moved by the shift: the correlation coefficient of
    // their pixels over the part they share, (0, 1]; 0 when the choice is Ambiguous or Unmatched.
    double quality = 0;
    bool found = false;
    ShiftChoice choice = ShiftChoice::Unmatched;
};

// Measures how far the frame is shifted against the reference: frame(x) = reference(x - shift).
// The highest peaks of the correlation of the chosen function (and its highest point near the
// expected shift) are the candidates; each is scored by how well the frame's pixels match the
// reference's moved by it; the clearly best wins, and of near-equal ones (a lattice) the one
// clearly nearest the expected shift; otherwise the frame is ambiguous. The shift chosen is then
// refined without the pull of the fixed edge window towards zero shift, on the band-limited
// correlation to a hundredth of a pixel. The correlation image (zero shift at the centre, width ×
// height floats) is written when asked for.
ShiftEstimate MeasureShift(const ShiftReference& reference, const float* frame, int width, int height, const CorrelationSettings& settings,
                           float* correlation, const ShiftExpectation& expected);

} // namespace PipelineStandIn::detail::numeric
