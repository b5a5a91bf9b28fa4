#pragma once
// EDS quantification: backgrounds, the least-squares fit of element families, thin-film
// compositions with k-factors and absorption correction, and the re-measurement of the energy
// calibration.

#include "BrixLib/DetectorResponse.h"
#include "BrixLib/EnergyAxis.h"
#include "BrixLib/Kfactors.h"
#include "spectrum/SpectrumRef.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Imaging::Brix {

using Spectrum::spectrum_ref;

// One element of a composition.
struct Constituent {
    int atomicNumber = 0;
    double netIntensity = 0;        // counts of the principal line
    double netBackground = 0;       // background counts under the principal line's window
    double kfactor = 0;
    double absorptionCorrection = 1;
    double atomicFraction = 0;
    double atomicFractionError = 0;
    double massFraction = 0;
    double massFractionError = 0;
    double fitError = 0;            // √(Σ residual²) over the family's peak / net intensity
    std::set<AtomicShellFamily> families;
};

// An element asked for that the quantifier could not quantify, and why: none of the families it is
// to be quantified by has a line in the analysed energy range (from the begin energy to the beam
// energy and the end of the spectrum), or the element has no X-ray line of them at all (hydrogen).
// It is not among the composition's elements, whose fractions are normalised without it.
struct UnquantifiedElement {
    int atomicNumber = 0;
    std::set<AtomicShellFamily> families;   // the families it was to be quantified by
    std::string reason;                     // "its K line (183 eV) lies below the begin energy (202.5 eV)"
};

struct Composition {
    std::vector<Constituent> elements;
    double chiSquared = 0;          // reduced χ² of the whole fit
    std::vector<UnquantifiedElement> unquantified;
    // Elements asked for whose lines the fit gives no counts (or cannot tell from the other lines
    // fitted), with the reason: not detected, and not among the composition's elements.
    std::vector<UnquantifiedElement> notDetected;
    // What the fractions alone do not say, one sentence each, for whoever reads them: each element
    // quantified by another family than asked for; each element asked for but not quantified, and
    // that the fractions are normalised without it; each element not detected; then the findings
    // on the spectrum that the settings carry (the identification's). Empty when the fractions are
    // all there is to say.
    std::vector<std::string> notes;
};

// Background fitters give one background value per channel for the counts they are given.
class BackgroundFitter {
public:
    virtual ~BackgroundFitter() = default;
    // The background of `counts` (as many values as the fitter's channel count); the address
    // stays valid until the next call or the fitter's end.
    virtual const float* Background(const float* counts) = 0;
    const std::vector<float>& Values() const { return values; }

protected:
    std::vector<float> values;
};

class ModeledBackgroundFitter : public BackgroundFitter {};

// Polynomial of `order` through the counts of the windows. `weighting` 1 weights each channel
// by 1/counts (Poisson), 0 not at all. Raises std::invalid_argument for a bad dispersion, no
// windows inside the spectrum, or a negative order.
BackgroundFitter* CreateBackgroundMultiPoly(spectrum_info info, int channels, const std::vector<EnergyWindow>& windows,
                                            int order, int weighting);

// Kramers continuum Z̄·(E0 − E)/E × detector efficiency × a polynomial of `terms` coefficients
// (at least one: a plain scale), fitted to the counts of the windows; zero below `beginEnergy`
// and above E0. Without windows every channel above `beginEnergy` takes part, the fit is made
// robust by clipping peaks and leaving them out (iterated fits to the minimum of counts and model),
// and an absorption the record does not describe (a light layer, another window thickness) is
// fitted beside the coefficients where the counts ask for it.
// `composition` (may be null) gives the mean atomic number.
ModeledBackgroundFitter* CreateBackgroundModeled(const spectrum_info& info, int channels, const AtomicInfo& atomic,
                                                 double beginEnergy, const std::vector<EnergyWindow>& windows,
                                                 int terms, const Composition* composition);

namespace MatrixCorrection {
enum type : std::int32_t { None = 1, Absorption = 2 };
}

class EdxQuantifier {
public:
    struct Settings {
        KfactorDb kfactorDb{AtomicInfo()};
        AtomicInfo atomicInfo;
        int backgroundMethod = 2;             // 0 none, 1 modelled, 2 multi-polynomial
        int multiPolyOrder = 2;
        int multiPolyParameter = 1;           // 1 Poisson weights, 0 none
        int modeledBackgroundTerms = 2;
        std::vector<EnergyWindow> backgroundWindows;
        double beginEnergy = 0;               // eV; channels below are not used
        std::vector<LineIdentifier> lineIdentifiers;   // requested and deconvolution lines
        std::vector<EnabledFamily> enabledFamilies;
        int crossSectionMethod = BoteSalvat;
        MatrixCorrection::type matrixCorrection = MatrixCorrection::None;
        // Calibration re-measurement: offset search (eV), dispersion search (relative),
        // minimum peak significance (σ), and 1 to re-measure the noise too. Off when the first
        // three are 0.
        double remeasureOffsetRange = 0;
        double remeasureDispersionRange = 0;
        double remeasureSignificance = 0;
        double remeasureNoise = 0;
        // Findings on the spectrum made before it is quantified (the identification's: counts at
        // the detector's lower limit that no identified element accounts for), one sentence each;
        // they follow the quantifier's own notes in every composition.
        std::vector<std::string> spectrumNotes;
        // Each spectrum's energy axis is measured against the lines of the families fitted (their
        // intensities free, over the modelled or multi-polynomial background), and where it lies
        // off the record the spectrum is quantified on the measured axis, with a note where the
        // shift stands three of its errors off and the lines lie 0.3 of a channel or more off it;
        // the fractions' errors carry the axis's uncertainty (`axisTolerance`). A map quantifier
        // measures it once on its summed spectrum. Off: the record's axis.
        bool measureEnergyAxis = false;
        // With `measureEnergyAxis`: how far (eV) the detector's axis may lie off its record where the
        // lines cannot measure it. The fractions' errors carry what the axis's uncertainty does to
        // them (the measured axis's error, the shift measured where the record's axis is kept, or
        // this tolerance where the axis is not measured): families within a resolution of each other
        // (titanium's K and barium's L lines) split by the axis.
        double axisTolerance = 5.0;
        // With `measureEnergyAxis`: how far (relative) the intensities of a family's resolved lines (K-beta against K-alpha,
        // the L-beta and L-gamma lines against L-alpha) may lie off the atomic data's, as published
        // tables differ. Where two elements' families lie within a resolution of each other (sulfur's
        // K and molybdenum's L lines, titanium's K and barium's L lines) the split between them
        // rests on those intensities: the fractions' errors carry what this uncertainty does to it.
        // Families clear of other elements' lines are not touched. 0: off.
        double lineRatioTolerance = 0.15;
        // Elements the identification names as possibly present (under the identified elements'
        // lines): where the axis is measured their lines are fitted where the record puts them, so
        // that their counts do not bend it (phosphorus under yttrium's L lines moved the measured
        // axis 11 eV on a calibrated spectrum). They are not quantified. One that a family asked
        // for quantifies too is taken at what the counts allow it (its fitted intensity and two of
        // its errors): what it could take of the others' fractions.
        std::set<int> possiblyPresent;
        // Elements asked for that the fit gives no counts are named as not detected (in
        // `notDetected` and the notes). False where the elements are an identification's
        // proposals, nobody's choice: such an element is left out without a word.
        bool reportNotDetected = true;
        // The detector's own artefacts, part of every line fitted: the silicon escape peaks, the
        // incomplete-charge tails and the sum peaks of the strongest lines. A value left `Measured`
        // is measured from each spectrum where `measureEnergyAxis` is on (a map's once, on its summed
        // spectrum) and else takes the model's (escape peaks as the crystal gives them, no tail, no
        // sum peaks); any other value is used as it is (0: none).
        DetectorResponse response;
    };

    struct SpectrumSettings {
        spectrum_info info;
        int channels = 0;
        SpectrumSettings() = default;
        // A record no detector makes (its noise or Fano factor negative or not a number: narrower
        // than the Fano limit) is refused here, for the point and map quantifiers alike.
        SpectrumSettings(const spectrum_info& i, int n) : info(i), channels(n)
        {
            if (i.acquisition.edx)
                RequireDetectorRecord(*i.acquisition.edx);
        }
    };

    struct Results {
        std::vector<float> background;
        std::vector<LineIdentifier> lineIdentifiers;
        Composition composition;
        spectrum_info info;                    // re-measured calibration (a copy when off)
        // With `measureEnergyAxis`: the axis measured, on which the spectrum was quantified where
        // it lies off the record.
        EnergyAxisMeasurement axis;
        // The detector's artefacts the fit took (as measured or as the settings give them), and the
        // sum peaks it fitted (counts per channel; empty without pile-up).
        DetectorResponse response;
        std::vector<float> sumPeaks;
    };

    EdxQuantifier(const Settings& settings, const SpectrumSettings& spectrum);
    ~EdxQuantifier();
    EdxQuantifier(const EdxQuantifier&) = delete;
    EdxQuantifier& operator=(const EdxQuantifier&) = delete;

    // Quantifies a spectrum of any encoding. `fitLines` true fills the results' line
    // identifiers with the fitted peaks; `minimumFraction` drops constituents below it from the
    // normalisation (0 keeps all).
    Results operator()(const spectrum_ref& spectrum, bool fitLines, float minimumFraction) const;

    struct Impl;

private:
    friend class EdxMapQuantifier;   // the map's shared model is built from the quantifier's own
    std::unique_ptr<Impl> impl;
};

} // namespace Qyr::Imaging::Brix
