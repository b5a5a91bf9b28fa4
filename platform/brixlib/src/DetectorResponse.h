#pragma once
// The detector's response to a line, rendered into the channels of a spectrum: the line's Gaussian,
// its silicon escape peak and its incomplete-charge tail, and the sum peaks of pairs of lines.
// Internal to the library; the model is described in BrixLib/DetectorResponse.h.

#include "BrixLib/DetectorResponse.h"

#include <vector>

namespace Qyr::Imaging::Brix::detail {

// Silicon's K-alpha energy (eV), the doublet's weighted centre: an escape peak lies this far below
// its line.
double SiliconKAlpha(const AtomicInfo& atomic);

// A line of the spectrum with its counts (for the sum peaks).
struct CountedLine {
    double energy = 0;
    double counts = 0;
};

// One line as the detector records it, for a response whose values are resolved (none measured).
class LineResponse {
public:
    LineResponse(const AtomicInfo& atomic, const EdxSpectrumAcquisitionInfo& record, const DetectorResponse& resolved);

    const DetectorResponse& Values() const { return response; }
    // The share of a line's counts in its escape peak.
    double EscapeShare(double energy) const;
    // Adds `counts` of the line at `energy` (width `sigma`, 0: the record's) into `spectrum` (n channels
    // from `offset`, `dispersion` wide): (1 − e − t)·Gaussian + e·escape peak + t·tail.
    void Render(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                double sigma = 0) const;
    // The departure from the line's Gaussian of a unit of each artefact: the escape peak at the
    // model's probability (scale 1) less what it takes from the line; the whole tail less what it
    // takes. Either can be fitted as a column whose coefficient is the escape scale or the tail share.
    // With `fromLine` false the artefact alone (the escape peak, the tail), without what it takes
    // from the line: fitted beside lines whose intensities are free, the part taken from each line is
    // a copy of the lines that only adds to what the fit cannot tell apart.
    void RenderEscape(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                      double sigma = 0, bool fromLine = true) const;
    void RenderTail(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                    double sigma = 0, bool fromLine = true) const;

private:
    void Gaussian(float* spectrum, long long n, double offset, double dispersion, double energy, double counts, double sigma) const;
    void Tail(float* spectrum, long long n, double offset, double dispersion, double energy, double counts, double sigma) const;

    AtomicInfo atomic;
    EdxSpectrumAcquisitionInfo record;
    DetectorResponse response;
    double siliconKAlpha = 0;
};

// Adds the sum peaks of the lines for a pile-up share `pileUp` in a spectrum of `total` counts: each
// pair of the strongest lines (those holding a thousandth of the strongest one's counts or more, pairs
// whose product holds 1e-4 of the strongest's square), as wide as the detector records a line at
// their summed energy.
// With `continuum` (a value per channel of the same axis, may be null) each of those lines also piles
// up with the continuum (RenderPiledContinuum).
void RenderSumPeaks(float* spectrum, long long n, double offset, double dispersion, const std::vector<CountedLine>& lines,
                    double total, double pileUp, const EdxSpectrumAcquisitionInfo& record, const float* continuum = nullptr);
// Each line of a hundredth of the strongest one's counts or more piled up with the continuum: the
// continuum moved up by the line's energy, twice the line's counts over the spectrum's counts of it.
void RenderPiledContinuum(float* spectrum, long long n, double dispersion, const std::vector<CountedLine>& lines, double total,
                          double pileUp, const float* continuum);

} // namespace Qyr::Imaging::Brix::detail
