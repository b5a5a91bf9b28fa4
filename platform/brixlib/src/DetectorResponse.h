#pragma once
// The detector's response to a line, rendered into the channels of a spectrum: the line's Gaussian,
// its silicon escape peak and its incomplete-charge tail, and the sum peaks of pairs of lines.
// Internal to the library; the model is described in BrixLib/DetectorResponse.h.

#include "BrixLib/DetectorResponse.h"

#include <functional>
#include <string>
#include <vector>

namespace Qyr::Imaging::Brix::detail {

// Silicon's K-alpha energy (eV), the doublet's weighted centre: an escape peak lies this far below
// its line.
double SiliconKAlpha(const AtomicInfo& atomic);

// Ice on the detector's window (water frozen from the vacuum, 0.92 g/cm³): its optical depth at
// `energy` (eV) per micrometre, from the atomic data's total attenuation of hydrogen and oxygen by
// their mass shares in H2O. Oxygen's K edge (543 eV) lies just above oxygen's K-alpha: a micrometre
// passes 90 % of oxygen's line and 23 % of the continuum at 550 eV, 81 % of nitrogen's and 61 % of
// carbon's K line, 71 % of sodium's.
constexpr double kIceDensity = 0.92;
double IceOpticalDepth(const AtomicInfo& atomic, double energy);

// An absorbing layer on the detector's window that its record does not describe, as the continuum
// measures it: a thickness of ice (µm) and its error, where a fit measured it.
struct WindowAbsorber {
    bool fitted = false;        // the continuum's fit measured it (at a thickness of 0 or more)
    double thickness = 0;       // µm of ice
    double error = 0;           // µm, with the continuum's other shapes as the fit took them
    // Where the fit did not take a layer: the thickness that fits best with the ice free (0 where
    // none fits better than without) and its error with the light absorber's shape free beside it
    // (which trades against it), µm.
    double hint = 0;
    double hintError = 0;
    // The continuum took a light absorber or a window the record does not describe: a layer may
    // absorb the lines too.
    bool departs = false;
    double lowest = 0;          // eV: the lowest energy of the continuum fitted
};

// A background fitter that measures such a layer on the continuum it fits.
class WindowAbsorberMeasure {
public:
    virtual ~WindowAbsorberMeasure() = default;
    // The layer measured by the last fit.
    virtual WindowAbsorber Absorber() const = 0;
};

// What such a layer does to a composition: the factor each element's intensity is corrected by (1
// where it is not), what the layer's uncertainty moves each fraction by (mass and atomic; the
// errors include it), and the note that says it.
struct IceEffect {
    std::vector<double> correction, mass, atomic;
    std::string note;
};

// The fractions (mass, atomic) of the elements with each one's intensity times `factors`.
using FractionsOf = std::function<void(const std::vector<double>& factors, std::vector<double>& mass, std::vector<double>& atomic)>;

// The layer's effect on the elements `z` quantified by lines of `energy` (eV). Measured where it
// stands three of its errors above nothing: the intensities are corrected by exp(t·i(E)) and the
// fractions carry half their move from t − σ to t + σ. Otherwise nothing is corrected, and where the
// fractions would move by more than 0.01 under t + 2σ (a layer the continuum cannot rule out), they
// carry half that move and the note says the light elements may read low.
IceEffect EffectOfIce(const AtomicInfo& atomic, const WindowAbsorber& ice, const std::vector<int>& z, const std::vector<double>& energy,
                      const FractionsOf& fractions);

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

// Every pair of events a detector's pulse processor cannot tell apart, as it records them: the sum
// peaks of the lines, each line with the continuum, and the continuum with itself (RenderSumPeaks
// with `continuum`, and RenderContinuumWithItself). The spectrum a detector with pile-up records.
void RenderPileUp(float* spectrum, long long n, double offset, double dispersion, const std::vector<CountedLine>& lines, double total,
                  double pileUp, const EdxSpectrumAcquisitionInfo& record, const float* continuum);

// The pile-up as a column fitted beside a continuum fitted to the same counts (`continuum`, that
// fit): the lines' sum peaks whole, and the piled continuum (each line with the continuum, the
// continuum with itself) less its mean over the channels the continuum holds counts in, which the
// continuum's scale, fitted to the counts, already holds. The column carries the piled continuum's
// shape about its mean: the continuum moved up by each line, which begins a line's energy above
// the detector's lower limit, and its fall beyond. Fitted with its mean level too, the column took
// up what the continuum already held: at 5 % of the events piled up in pure aluminium at 10^6
// counts its share fell a fifth below the sum peak's own, and argon's K line 16 eV below the sum
// peak stood 15 deviations for the rest.
void RenderPileUpColumn(float* spectrum, long long n, double offset, double dispersion, const std::vector<CountedLine>& lines,
                        double total, double pileUp, const EdxSpectrumAcquisitionInfo& record, const float* continuum);

// The continuum piled up with itself: every pair of its channels' counts at the sum of their
// energies, the share `pileUp` times their product over the spectrum's counts (both orders), spread
// over the channels the two summed photons' energies reach. The convolution is smooth (no line in
// it), so no width is added; it lies from twice the continuum's lowest energy up.
void RenderContinuumWithItself(float* spectrum, long long n, double offset, double dispersion, double total, double pileUp,
                               const float* continuum);

} // namespace Qyr::Imaging::Brix::detail
