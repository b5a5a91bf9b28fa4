#pragma once
// Automatic element identification, line candidates of an energy and the choice of background
// windows clear of every line.

#include "BrixLib/DetectorResponse.h"
#include "BrixLib/EnergyAxis.h"
#include "BrixLib/Kfactors.h"
#include "spectrum/SpectrumRef.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Imaging::Thread {
class ThreadPool;
}

namespace Qyr::Imaging::Brix {

// Lines of any element within `sigmas` peak widths of `energy`, best first (closeness in
// widths, then radiative share); elements are examined in parallel on the pool (null: the
// caller's thread).
std::vector<LineIdentifier> GetLineCandidatesForEnergy(Thread::ThreadPool* pool, const AtomicInfo& atomic, double energy,
                                                       const EdxSpectrumAcquisitionInfo& info, double sigmas = 3.0);
// The same search with the peak width at the energy given (`sigma`, eV): lines within three
// widths, best first. With `majorOnly` only lines of a radiative share of at least 0.1 are
// offered; with a spectrum only lines on its energy axis (offset to stop energy).
std::vector<LineIdentifier> GetLineCandidatesForEnergy(Thread::ThreadPool* pool, const AtomicInfo& atomic, double energy,
                                                       double sigma, bool majorOnly,
                                                       const Spectrum::spectrum_ref* spectrum = nullptr);

struct PeakIdParameters {
    double significance = 6.0;   // net counts over their counting error for a peak
    double tolerance = 1.0;      // peak widths between a peak and a line
    double strongLine = 0.25;    // lines at least this share of their family must be found
    // A candidate left out whose lines lie under the identified elements' lines, that stands by this
    // much where those keep their model's ratios and by half the significance where they may depart
    // from them, is named as possibly present; so is one under no other element's lines that stands
    // by this much but short of the significance.
    double undecidedSignificance = 5.0;
    // The identification refuses a spectrum whose lines lie further than this (eV) from where its
    // record puts them.
    double axisLimit = 35.0;
    // The family each element is quantified by: an element identified through another family is
    // reported with this family's strong lines when they all show counts.
    std::map<int, AtomicShellFamily> preferredFamilies;
    // The detector's own artefacts: each that is not 0 (escape peaks, tails, sum peaks) is fitted
    // beside the elements (its size measured from the spectrum, whatever value it is given).
    DetectorResponse response;
    // Elements never proposed nor named possibly present, beside the classifier's `excluded`: those
    // no specimen of a materials laboratory holds (technetium, promethium, polonium to francium and
    // the elements above uranium). Asked for (a set without them), they are proposed like any other.
    std::set<int> unheld = UnheldElements();
    static std::set<int> UnheldElements();
};

// What an identification saw but could not decide.
struct PeakIdFindings {
    // The detector's lower limit (eV): 4.5 noise widths, below which it records nothing.
    double lowerLimit = 0;
    // The intensity fitted at the lower limit (the upper flank of a line at or below it, which
    // no identified element accounts for) over its counting error.
    double lowerLimitSignificance = 0;
    // True when that intensity stands out by the peak significance: a line at or below the limit
    // could not be identified, and a composition of the identified elements may lack its element.
    bool unattributedAtLowerLimit = false;
    // The elements not identified whose K line lies at or near the limit (its flank reaches above
    // the limit and its peak lies within two of its widths above it, where the intensity at the
    // limit may have taken its counts: carbon's under boron's flank), lightest first.
    std::vector<int> candidates;
    // Elements left out that may be present: a candidate whose lines lie under those of the
    // identified elements, that stands by the undecided significance where those keep their
    // model's ratios and by half the significance, not the whole, where they may depart from them;
    // or a candidate under no other element's lines (`under` empty) that stands by the undecided
    // significance but short of the significance; or, in a spectrum too short to tell a candidate's
    // lines from those of the elements under them (sulphur's K under molybdenum's L lines at a few
    // hundred counts), one of which the counts allow a twentieth of the mass or more where that
    // much would stand by half the significance were the others known (`possibleFraction`). The counts cannot decide
    // such an element either way.
    struct Undecided {
        int atomicNumber = 0;
        double significance = 0;        // with the other elements' lines at their model's ratios
        double freedSignificance = 0;   // with those under its own free within their bounds
        std::vector<int> under;         // the elements whose lines lie under its own
        // Where the spectrum holds too few counts to tell its lines from those of the elements under
        // them: the largest mass fraction of it the counts allow (its fitted intensity and two of its
        // errors, beside the identified elements; 0 for the other kinds of finding).
        double possibleFraction = 0;
    };
    std::vector<Undecided> undecided;
    // Identified elements whose K-alpha lies under a heavy element's strongest lines, shown by their
    // counts there alone: their line and the heavy one trade against the lines' width and
    // placement, so they measure no energy axis.
    std::vector<int> underHeavyLines;
    // Peaks of what the identified elements leave that stand by the peak significance, away from
    // every line of the identified and the possibly present elements and from the lower limit:
    // counts that no identified element explains (an element the identification could not find, or
    // an energy axis too far off its record for the lines to be recognised). The composition may
    // lack an element; the counts cannot decide which.
    struct Unexplained {
        double energy = 0;         // eV, on the axis the elements were identified on
        double significance = 0;   // of its filtered counts
    };
    std::vector<Unexplained> unexplained;
    // The detector's artefacts as the identified elements' fit measures them: the escape peaks' scale
    // against the model's (1: the model), the share of the lines' counts in their tails and the share
    // of the events piled up; 0 for an artefact the parameters leave off or nothing shows.
    DetectorResponse response = DetectorResponse::None();
    // The energy axis measured against the lines of the elements identified (before the last
    // identification, which runs on the measured axis where it lies off the record). TooFarOff: the
    // identification refused the spectrum and found nothing; its note says so.
    EnergyAxisMeasurement axis;
    // One sentence per finding, for the readers of a composition.
    std::vector<std::string> notes;
};

class PeakIdClassifier {
public:
    static constexpr bool preBgFilter_default = true;

    using Parameters = PeakIdParameters;

    // `excluded` elements are never proposed. With `preBackgroundFilter` the net spectrum is
    // smoothed over one peak width before peaks are searched.
    PeakIdClassifier(Thread::ThreadPool* pool, const AtomicInfo& atomic, const spectrum_info& info, int channels,
                     std::set<int> excluded, bool preBackgroundFilter);

    // The lines of the identified elements that match peaks of counts − background. Raises
    // std::invalid_argument when either vector is shorter than the channel count.
    std::vector<LineIdentifier> eval(const std::vector<float>& spectrum, const std::vector<float>& background,
                                     const Parameters& parameters = Parameters()) const;
    // The same, and what it could not decide.
    std::vector<LineIdentifier> eval(const std::vector<float>& spectrum, const std::vector<float>& background,
                                     const Parameters& parameters, PeakIdFindings& findings) const;

private:
    // The identification on an axis (the record's or the measured one); `misfit` receives the
    // weighted squares the identified elements leave of the filtered counts, `possibleMisfit` (may
    // be null) those they leave with the elements named possibly present fitted beside them.
    // `widthError` is the error of the lines' width at Mn K-alpha (FWHM, eV) where it was measured.
    std::vector<LineIdentifier> identifyOn(const spectrum_info& axis, const std::vector<float>& spectrum,
                                           const std::vector<float>& background, const Parameters& parameters,
                                           PeakIdFindings& findings, double& misfit, double* possibleMisfit = nullptr,
                                           double widthError = 0) const;
    // The axis measured against the lines of the elements of `lines`, with the families of the
    // elements `possible` names possibly present fitted where the record puts them.
    EnergyAxisMeasurement measureAxis(const std::vector<float>& spectrum, const std::vector<float>& background,
                                      const std::vector<LineIdentifier>& lines, const PeakIdFindings& possible) const;

    Thread::ThreadPool* pool;
    AtomicInfo atomic;
    spectrum_info info;
    int channels;
    std::set<int> excluded;
    bool filter;
};

struct BackgroundScoreParameters {
    double windowWidth = 250;     // eV
    int maximumWindows = 10;
    double clearance = 3.0;       // peak widths kept clear of every line
    double minimumEnergy = 0;     // eV; 0: 4.5 × the detector noise
};

// Windows of the spectrum clear of every line of the given elements (all their lines), one per
// stretch of the energy axis, the flattest of each stretch.
std::vector<EnergyWindow> SuggestBackgroundWindows2(const Spectrum::spectrum_ref& spectrum,
                                                    const BackgroundScoreParameters& parameters,
                                                    std::vector<LineIdentifier> lines);

// Moves window edges onto channel boundaries (offset + k · dispersion); windows that vanish are
// dropped. std::invalid_argument for a dispersion that is not positive.
std::vector<EnergyWindow> SnapEnergyWindows(const std::vector<EnergyWindow>& windows, double offset, double dispersion);

} // namespace Qyr::Imaging::Brix
