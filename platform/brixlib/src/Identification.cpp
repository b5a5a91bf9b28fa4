// Element identification from the peaks of a background-free spectrum, line candidates of an
// energy and background windows.
#include "BrixLib/Identification.h"

#include "DetectorResponse.h"
#include "EnergyAxis.h"
#include "LeastSquares.h"
#include "Physics.h"
#include "SpectrumAxis.h"
#include "thread/ThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace Qyr::Imaging::Brix {

namespace detail {

// Runs work(z) for every atomic number, on the pool when there is one.
void ForEachElement(Thread::ThreadPool* pool, const std::function<void(int)>& work)
{
    if (!pool) {
        for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z)
            work(z);
        return;
    }
    pool->parallel({1, AtomicInfo::MaxAtomicNumber + 1}, [&](int z, int) { work(z); });
}

struct FoundPeak {
    double energy;
    double significance;
};

// A candidate's lines of at least this share of their family's strongest carry its evidence.
constexpr double kEvidenceLine = 0.1;
// The other elements' lines within this many widths of a candidate's evidence lines, of at least a
// hundredth of their family's strongest, are freed from their families' ratios when the candidate
// is tested: by half again or half less for a line of a tenth of its family's strongest or more,
// by more for weaker lines (as the square root of how much weaker).
constexpr double kFreedReach = 2.0;
constexpr double kFreedLine = 0.01;
constexpr double kLineRatioBound = 0.5;
// The share of its counts by which the model of a line of another element may be off where it is not
// freed, for a line of a tenth of its family's strongest or more; weaker lines more (as the square
// root of how much weaker), lines of a family that absorption has weakened too.
constexpr double kLineModelShare = 0.1;
// The L lines of vanadium to zinc that lie above their own L3 edge (L-beta, L-gamma: 0.52-1.1 keV,
// among oxygen's to sodium's K lines) are absorbed by the element itself far more than the lines
// below it (L-alpha, L-l), by as much as the specimen's thickness gives, so their ratio to L-alpha
// may be off by this share. Taken at a tenth, iron's L-beta left fluorine's K line standing 6.4
// deviations in a 316 steel at 1.2 x 10^5 counts on a dispersion 0.1 % off ("F 0.047"), and
// vanadium's L-beta1, 6 eV below oxygen's K line and rendered at 0.40 of L-alpha1 for the model's
// 0.35, stood for oxygen in V-50Cr at 10^6 to 3 x 10^6 counts ("O 0.004"). Titanium keeps the
// tenth, as measured: at this share its L-beta took nitrogen's K line in TiN at 10^4 counts ("Ti
// 1.000" with nitrogen named possibly present, on an axis 8 eV off), and its L lines oxygen's in
// BaTiO3 with a 60 eV noise.
constexpr int kLowLShellFirst = 23, kLowLShellLast = 30;
constexpr double kLowLLineShare = 0.3;
// A candidate left out is named as possibly present where it stands by at least this share of the
// significance against the freed lines.
constexpr double kFreedUndecidedShare = 0.5;
// The largest share by which the identification takes a measured dispersion to be off its record,
// beyond three of its errors (a detector drifts a few tenths of a per cent).
constexpr double kGainLimit = 0.01;
// The spectra whose elements are identified again twice the axis limit off, where their misfit
// exceeds the counts, hold fewer counts than this: elements wrongly identified on an axis beyond
// the limit whose own axis lies inside it were seen at 3,000 counts only (CaTiO3, SnTe 80 eV low);
// at 10^4 counts 160 of 160 spectra 50 and 80 eV off were refused on their measurement alone, at
// 10^5 and 10^6 CaTiO3 50 and 80 eV off either way likewise; and above, where the model's misfit
// keeps the squares above the counts', the two identifications took 2 to 3 times an
// identification's time. Spectra of 10^5 counts are searched too: Fe2O3 130 eV low read "N 0.244
// O 0.040 Tb 0.716" there (terbium's L lines on iron's K lines), as at 10^4.
constexpr double kFarSearchCounts = 2e5;
// How far a spectrum's line ratios lie off their model's, one error of the axis checks' (a K-beta
// against its K-alpha, L-beta lines against L-alpha: 15-30 % is seen).
constexpr double kRatioSpread = 0.15;
// The atomic data's error in the placement of an M line (eV), the figure the energy axis's
// measurement takes for every family.
constexpr double kMLinePlacement = 1.25;
// The least share of its predicted intensity that a family of higher energy than the family an
// element is found by must hold (the model's ratios between families hold to a factor of a few).
constexpr double kFamilyRatioShare = 0.25;
// Within this many widths of an identified element's line, what the identification leaves holds
// the misfit of that line's model, and no peak there is unexplained.
constexpr double kMisfitReach = 4.0;
// Peaks of the filtered counts propose candidates from this share of the significance on: at low
// counts a peak's filtered counts stand out far less than its element's lines fitted together (an
// isolated weak K line that stands the whole significance in the test shows about 0.4 of it in
// the filtered counts, and the noise scatters that by one), and a candidate proposed costs a test.
constexpr double kProposalShare = 0.3;
// The peaks of what the accepted elements leave propose from this share where the counts, not the
// model's misfit of the lines, limit what the lines can say (the identified lines' fit misses them
// by no more than the counts scatter): at
// 300 counts oxygen's K line in BaTiO3 stands 7 deviations fitted and 1.6 in the filtered counts,
// arsenic's in PbAs2S4 likewise, and neither was ever a candidate. (At 10^7 counts, from this share
// the model's misfit proposed rhenium beside silver's lines.)
constexpr double kCountsProposalShare = 0.25;
// Where the model misfits the identified lines, it limits what the lines can say only on their own
// channels: a peak whose channels the misfit's share adds under this part of the counts' variance
// to still proposes by the counts' rule (kCountsProposalShare, the largest value within a width),
// below kCountsLimitedProposal counts. (A 316 steel at 10^4 counts on a detector 5 eV wider than its
// record: once iron's lines misfit, molybdenum's K-alpha at 17.5 keV and L-alpha at 2.3 keV, far
// from every identified line, no longer proposed, and 2.5 % of molybdenum, standing 8 deviations
// given, was lost without a word.)
constexpr double kMisfitFreeShare = 0.1;
constexpr double kCountsLimitedProposal = 1e5;
// The findings take the model's misfit of the identified lines (at the scale of a line) only where
// it scatters by at least this many of its counting errors, as it does at 10^6 to 10^7 counts, where
// the model, not the counts, limits what the lines can say: a trace missing under a major line at
// 10^4 to 10^5 counts leaves the lines a scatter of 1.5 to 2.2 (titanium under barium's L lines,
// manganese under chromium's K-beta), and taken there it hid the trace without a word.
constexpr double kLinesMisfitGate = 3.0;
// The spread about the model that real detectors show of their artefacts: the escape peaks' scale
// about the crystal's model, the share of a line in its tail and the share of the events piled up
// about none. Each artefact's intensity is fitted with that prior, so that a short spectrum, whose
// counts measure it poorly, keeps near the model: fitted freely, the tail of tungsten's M-alpha line
// took silicon's K line 35 eV below it in WSi2 at 3,000 counts (silicon standing 5.3 deviations
// where it stood 37). (A silicon drift detector holds about a per cent of a line in its tail; 10^5
// counts measure a tail of 3 to 5 % to a few tenths of a per cent.) Real detectors show one to seven
// times the crystal's escape probability (escape peaks at 2 % of iron's K-alpha are 7.1 times the
// thick crystal's 0.28 %): a spread of 0.5 about the model held the escape scale 4 % short at 10^5
// counts, and calcium's K-alpha 17 eV from chromium K-alpha's escape peak stood for the rest ("Cr
// 0.995 Ca 0.005"), as did tantalum's L-alpha under germanium K-alpha's escape peak ("Ge 0.989 Ta
// 0.011").
constexpr double kEscapeSpread = 3.0;
constexpr double kTailSpread = 0.01;
constexpr double kPileUpSpread = 0.01;
// A candidate under no other element's lines whose lines lie within this many tail slopes below a
// line of an accepted element (of a K or L family: M lines keep no tail) lies beneath that line's
// tail, which the tails' column may hold as much of as its spread allows. Where the lines stand the
// undecided significance with the tails held at what the accepted elements' fit measures of them,
// and half the significance with the tails free, the counts cannot tell the element from those
// tails and it is named possibly present (as a candidate under other lines is where those may
// depart from their model). Fitted beside a free tail, 0.5 % of magnesium in Al-7Si on a detector
// of 180 eV (recorded as 130 eV) at 10^5 counts stood 5.4 deviations where the counts expected give
// 10.4, and at 3 x 10^4 counts 4.5 where they give 5.7, lost without a word: the aluminium line's
// tail, one width and a half in slope, reaches magnesium's K line 3.7 widths below it and took its
// error from 37 to 71 counts.
constexpr double kTailReach = 4.0;
// In a spectrum too short to tell a candidate's lines from those under them, a candidate of which
// the counts allow this share of the mass is named as possibly present.
constexpr double kPossibleShare = 0.05;
// So is one under the identified elements' lines, one of whose families stands this many errors on
// the counts with the lines under it at their model's ratios, of which those families allow this
// share of the mass: silicon between tungsten's M lines at 1.2 x 10^4 counts (3 % of the mass, its K
// line standing 4 to 6 errors, the counts allowing 0.02 to 0.04) and arsenic's L lines beside lead
// at 10^3 counts, where the identified elements' lines take the rest of its evidence. (Every
// candidate of pure tungsten at that count stood below three errors or allowed less than 0.006.)
constexpr double kShownFamily = 3.0;
constexpr double kShownShare = 0.01;
// That holds only in spectra of fewer counts than this: the model's misfit of a major element's M
// lines grows with the counts, and at 10^5 counts pure tantalum showed "silicon" 10 errors on the
// counts (and 4 against the misfit at the scale of a line, more than 3 % of silicon in tungsten at
// 1.2 x 10^4 counts shows on either), where the counts no longer limit what the lines can say.
constexpr double kShownCounts = 3e4;

// A light element's lines all lie below this energy (eV): boron's to neon's K lines, where the
// modelled continuum is least known.
constexpr double kLightLineEnergy = 1000.0;
// An element whose K-alpha lies within this many widths of an identified element's K-beta (the
// next element's) is that line's neighbour: a few per cent of it lies under the K-beta, whose
// share of its family the atomic data give to a few per cent, not the half the freed test allows
// (freed by half, the K-beta takes all of it). Nickel's K-alpha lies 2.6-2.9 widths below cobalt's
// K-beta on detectors of 122-140 eV.
constexpr double kKBetaNeighbourReach = 3.0;
// Such a neighbour is named possibly present where it stands this many errors on the counts with
// the K-beta at its model's ratio, in spectra of fewer counts than the second figure, whose counts,
// not the model's ratio, limit what the K-beta can say. At 3,000 counts 3 % of iron in manganese or
// of cobalt in iron, standing 5-6 deviations in the counts expected, stood 2.6-4.7 in the fit and
// read "Mn 1.000" or "Fe 1.000" without a word; of 216 spectra of titanium to cobalt alone at 3,000
// to 30,000 counts on detectors of 120-140 eV (both sources), the neighbour stood 2.4 at most. From
// 10^5 counts a K-beta holds 10^4 counts and a ratio off by 3 % stands 3 errors.
constexpr double kKBetaNeighbourShown = 2.5;
constexpr double kKBetaNeighbourCounts = 1e5;
// And in such a spectrum one of which the counts allow this share of the mass (two errors above its
// fitted intensity) is named possibly present, as any candidate is from a twentieth: 3 % of iron in
// manganese at 3,000 counts stood 2.0 in one spectrum, and the counts allowed it 0.022 of the mass.
// (A major at 10^4 counts bounds its neighbour to about a per cent, at 3 x 10^4 to half of one.)
constexpr double kKBetaNeighbourShare = 0.01;
// An element whose L-alpha lies within this many widths of an identified element's L-beta1 is
// that line's neighbour (cadmium's beside silver's, 17 eV apart; tin's beside indium's, 43 eV;
// gold's beside tungsten's, 41 eV at 9.7 keV), named possibly present where it stands the K-beta
// neighbour's errors on the counts with the identified lines at their model's ratios, in spectra of
// as few counts (and more beyond them, where they are limited by the model's ratio). (Judged
// against the findings' misfit of the identified lines instead, measured away from the
// neighbour's lines, it was lost: 3 % of cadmium in silver at 3 x 10^4 counts stood 2.9 errors on
// the counts and 0.09 against a misfit of 1.6 times silver's lines, itself the neighbour's
// counts.)
constexpr double kLBetaNeighbourReach = 2.0;
// And only where its lines keep this many errors with the lines under them freed by half: what
// those lines then take whole is what their ratios leave. The rendered pure zirconium's L-beta1 at
// 10^5 counts, off the model's ratio, stood for niobium 22-23 errors on the counts and 0.0 freed;
// 3 % of cadmium in silver and of tin in indium, and 1 % of gold in tungsten, at 3 x 10^4 counts keep
// 1.3-4.9.
constexpr double kLBetaNeighbourFreed = 1.0;
// A light element whose K-alpha lies under a heavy element's L-alpha, M-alpha or M-beta must stand
// this many times the L-beta neighbour's errors on the counts (the heavy lines' placement, not the
// counts, limits what they say; see where it is named).
constexpr double kHeavyLinesShown = 2.0;
// And one under M lines that stands this many times them is identified: the pure heavy elements'
// lines, placed a few tenths of an eV off the atomic data's, stand for it 1.9 times them at most.
constexpr double kHeavyLinesIdentified = 3.0;
// The line the lines' width is measured at (Mn K-alpha, eV), and a Gaussian's FWHM over its sigma.
constexpr double kWidthLineEnergy = 5898.7;
constexpr double kFwhmOverSigma = 2.3548200450309493;

// Σ weight(channel) · x · y over the channels two sparse columns (channel, value; channels rising)
// share.
template <typename Weight>
double SparseProduct(const std::vector<std::pair<std::size_t, double>>& x, const std::vector<std::pair<std::size_t, double>>& y,
                     const Weight& weight)
{
    double sum = 0;
    for (std::size_t i = 0, k = 0; i < x.size() && k < y.size();) {
        if (x[i].first < y[k].first)
            ++i;
        else if (y[k].first < x[i].first)
            ++k;
        else {
            sum += weight(x[i].first) * x[i].second * y[k].second;
            ++i;
            ++k;
        }
    }
    return sum;
}

std::vector<double> ExpectedBesideLines(const std::vector<double>& expected, const std::vector<double>& lines,
                                        const std::vector<float>& background, const spectrum_info& info,
                                        const EdxSpectrumAcquisitionInfo& record, int channels, long long floorChannel)
{
    const std::vector<double> smoothed = SmoothedOverHalfAWidth(lines, info, record, channels, floorChannel);
    const auto n = static_cast<std::size_t>(channels);
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j)
        out[j] = std::max({expected[j] + lines[j] - smoothed[j], static_cast<double>(background[j]), 0.01});
    return out;
}

} // namespace detail

namespace detail {

// Lines within `sigmas` widths `s` of the energy, best first; `width` gives each line's own width
// and `keep` filters the lines of an element.
template <typename Width, typename Keep>
std::vector<LineIdentifier> LineCandidates(Thread::ThreadPool* pool, const AtomicInfo& atomic, double energy, double s,
                                           double sigmas, Width width, Keep keep)
{
    std::vector<std::vector<std::pair<double, LineIdentifier>>> perElement(AtomicInfo::MaxAtomicNumber + 1);
    ForEachElement(pool, [&](int z) {
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(z, line);
            const double rate = atomic.RadiativePartitioningFunction(z, line);
            if (rate < 0.01 || std::abs(e - energy) > sigmas * s || !keep(e, rate))
                continue;
            LineIdentifier l(z, line, e);
            l.peak.width = width(e);
            const double d = (e - energy) / s;
            perElement[static_cast<std::size_t>(z)].push_back({std::exp(-0.5 * d * d) * std::sqrt(rate), l});
        }
    });
    std::vector<std::pair<double, LineIdentifier>> all;
    for (auto& v : perElement)
        all.insert(all.end(), v.begin(), v.end());
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<LineIdentifier> out;
    for (auto& [score, l] : all)
        out.push_back(l);
    return out;
}

} // namespace detail

std::vector<LineIdentifier> GetLineCandidatesForEnergy(Thread::ThreadPool* pool, const AtomicInfo& atomic, double energy,
                                                       const EdxSpectrumAcquisitionInfo& info, double sigmas)
{
    return detail::LineCandidates(
        pool, atomic, energy, Sigma(energy, info), sigmas, [&info](double e) { return Sigma(e, info); },
        [](double, double) { return true; });
}

std::vector<LineIdentifier> GetLineCandidatesForEnergy(Thread::ThreadPool* pool, const AtomicInfo& atomic, double energy,
                                                       double sigma, bool majorOnly, const Spectrum::spectrum_ref* spectrum)
{
    if (!(sigma > 0.0))
        throw std::invalid_argument("GetLineCandidatesForEnergy: the peak width must be positive.");
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    if (spectrum) {
        low = spectrum->info.offset;
        high = spectrum->info.offset + static_cast<double>(spectrum->bin_count) * spectrum->info.dispersion;
    }
    return detail::LineCandidates(
        pool, atomic, energy, sigma, 3.0, [sigma](double) { return sigma; },
        [=](double e, double rate) { return (!majorOnly || rate >= 0.1) && e >= low && e <= high; });
}

std::set<int> PeakIdParameters::UnheldElements()
{
    // Elements without a stable isotope that no specimen of a materials laboratory holds: technetium
    // and promethium (made in reactors, found only in nuclear materials), polonium (kept in sealed
    // sources), astatine (its longest-lived isotope lives 8 hours), radon (a gas of 4 days), francium
    // (22 minutes), and the elements above uranium. A user who examines
    // such materials asks for them (an `unheld` without them); otherwise their lines, which lie
    // among those of common elements, would only name what an artefact or a misfit leaves.
    std::set<int> unheld{43, 61, 84, 85, 86, 87};
    for (int z = 93; z <= AtomicInfo::MaxAtomicNumber; ++z)
        unheld.insert(z);
    return unheld;
}

PeakIdClassifier::PeakIdClassifier(Thread::ThreadPool* p, const AtomicInfo& a, const spectrum_info& i, int n,
                                   std::set<int> ex, bool preBackgroundFilter)
    : pool(p), atomic(a), info(i), channels(n), excluded(std::move(ex)), filter(preBackgroundFilter)
{
    detail::CheckAxis(info, channels, "PeakIdClassifier");
}

std::vector<LineIdentifier> PeakIdClassifier::eval(const std::vector<float>& spectrum, const std::vector<float>& background,
                                                   const Parameters& parameters) const
{
    PeakIdFindings findings;
    return eval(spectrum, background, parameters, findings);
}

std::vector<LineIdentifier> PeakIdClassifier::eval(const std::vector<float>& spectrum, const std::vector<float>& background,
                                                   const Parameters& parameters, PeakIdFindings& findings) const
{
    findings = PeakIdFindings();
    const auto n = static_cast<std::size_t>(channels);
    if (spectrum.size() < n || background.size() < n)
        throw std::invalid_argument("PeakIdClassifier::eval: the spectrum or the background is shorter than the channel count.");
    // The identifications and the axis measurements of this spectrum, kept for the search: each is a
    // function of its axis (of the elements measured by) alone, and the axes searched farther off
    // lead to the same elements, and their lines to the same axis, again and again (a calibrated
    // spectrum whose model leaves more misfit than its counts identified the same elements on the
    // same axis from several of the axes searched).
    struct Identification {
        spectrum_info axis;
        double widthError = 0;
        std::vector<LineIdentifier> lines;
        PeakIdFindings findings;
        double misfit = 0;
        std::optional<double> possibleMisfit;
    };
    std::vector<Identification> identifications;
    // Of each set of elements an identification found, those it identified under a heavy element's
    // strongest lines by their counts alone (below).
    std::map<std::set<int>, std::set<int>> underHeavyLines;
    const auto keepUnderHeavyLines = [&](const Identification& made) {
        if (made.findings.underHeavyLines.empty())
            return;
        std::set<int> elements;
        for (const auto& l : made.lines)
            elements.insert(l.atomicNumber);
        underHeavyLines[elements].insert(made.findings.underHeavyLines.begin(), made.findings.underHeavyLines.end());
    };
    const auto sameAxis = [](const spectrum_info& a, const spectrum_info& b) {
        return a.offset == b.offset && a.dispersion == b.dispersion && a.stop_energy == b.stop_energy &&
               detail::EdxRecordOf(a).electronic_noise == detail::EdxRecordOf(b).electronic_noise;
    };
    const auto identifyOnce = [&](const spectrum_info& on, PeakIdFindings& found, double& left, double* possibleLeft,
                                  double widthError) {
        auto known = std::find_if(identifications.begin(), identifications.end(), [&](const Identification& i) {
            return sameAxis(i.axis, on) && i.widthError == widthError && (!possibleLeft || i.possibleMisfit);
        });
        if (known == identifications.end()) {
            Identification made{on, widthError, {}, {}, 0.0, std::nullopt};
            double possible = 0;
            made.lines = identifyOn(on, spectrum, background, parameters, made.findings, made.misfit, possibleLeft ? &possible : nullptr,
                                    widthError);
            if (possibleLeft)
                made.possibleMisfit = possible;
            keepUnderHeavyLines(made);
            identifications.push_back(std::move(made));
            known = identifications.end() - 1;
        }
        found = known->findings;
        left = known->misfit;
        if (possibleLeft)
            *possibleLeft = *known->possibleMisfit;
        return known->lines;
    };
    // Identifications on several axes at once, on the pool where there is one (each is the function
    // of its axis alone, and what they find is kept in the order asked).
    const auto identifyAll = [&](const std::vector<std::pair<spectrum_info, double>>& axes) {
        std::vector<Identification> made;
        for (const auto& asked : axes) {
            const spectrum_info& on = asked.first;
            const double widthError = asked.second;
            const auto same = [&](const Identification& i) { return sameAxis(i.axis, on) && i.widthError == widthError; };
            if (std::none_of(identifications.begin(), identifications.end(), same) && std::none_of(made.begin(), made.end(), same))
                made.push_back(Identification{on, widthError, {}, {}, 0.0, std::nullopt});
        }
        const auto work = [&](int i, int) {
            Identification& m = made[static_cast<std::size_t>(i)];
            m.lines = identifyOn(m.axis, spectrum, background, parameters, m.findings, m.misfit, nullptr, m.widthError);
        };
        if (pool && made.size() > 1)
            pool->parallel({0, static_cast<int>(made.size())}, work);
        else
            for (std::size_t i = 0; i < made.size(); ++i)
                work(static_cast<int>(i), 0);
        for (auto& m : made) {
            keepUnderHeavyLines(m);
            identifications.push_back(std::move(m));
        }
    };
    std::vector<std::pair<std::set<int>, EnergyAxisMeasurement>> measurements;
    // The lines that measure an axis: not those of an element the identification that found them
    // took under a heavy element's strongest lines by its counts alone.
    const auto axisLines = [&](const std::vector<LineIdentifier>& of) {
        std::set<int> elements;
        for (const auto& l : of)
            elements.insert(l.atomicNumber);
        const auto found = underHeavyLines.find(elements);
        std::vector<LineIdentifier> kept;
        for (const auto& l : of)
            if (found == underHeavyLines.end() || !found->second.count(l.atomicNumber))
                kept.push_back(l);
        return kept;
    };
    const auto measureOnce = [&](const std::vector<LineIdentifier>& all) {
        const std::vector<LineIdentifier> of = axisLines(all);
        std::set<int> elements;
        for (const auto& l : of)
            elements.insert(l.atomicNumber);
        for (const auto& [measured, m] : measurements)
            if (measured == elements)
                return m;
        measurements.emplace_back(elements, measureAxis(spectrum, background, of, PeakIdFindings()));
        return measurements.back().second;
    };
    // The elements on the record's axis, then the axis measured against their lines; where it lies
    // off the record, the elements are identified again on the measured axis, and the axis measured
    // against theirs, until the two agree. The measured axis is kept only where the elements
    // identified on it explain the spectrum better than those on the record's: a first
    // identification that misses an element under another's lines (phosphorus under yttrium's L
    // lines with a wide detector) measures an axis that puts those lines onto the missing
    // element's, and the identification on that axis agrees with itself.
    double recordMisfit = 0, recordPossibleMisfit = 0, possibleMisfit = 0;
    const std::vector<LineIdentifier> onRecord =
        identifyOnce(info, findings, recordMisfit, &recordPossibleMisfit, 0.0);
    const PeakIdFindings recordFindings = findings;
    std::vector<LineIdentifier> lines = onRecord;
    EnergyAxisMeasurement axis = measureOnce(lines);
    double misfit = recordMisfit;
    bool moved = false;
    // An axis measured beyond the limit, on the way or at the end, is refused: the elements found on
    // an axis that far off their lines are no evidence of the spectrum. So is a dispersion measured
    // further off its record than a detector drifts by three of its errors (argon and cadmium on
    // silver sulphide's lines 50 eV low measure 33 eV at their centroid and a dispersion 3.2 +/- 0.4 %
    // off; tin and tellurium's lines on their record, 1.2 +/- 0.4 % over their short span, are
    // identified), and an axis the lines place too loosely to measure that still lies beyond the
    // limit by three of its errors (phosphorus on zirconium's L lines 80 eV low: 76 eV, 3.4 either
    // way). Where the dispersion is measured, lines beyond the limit whose zero lies within it are
    // within a detector's reach: a zero 30 eV off with the dispersion 1 % off puts a 316 steel's
    // lines 87 eV off at 5.7 keV (refused at 10^6 counts where the shift there was held to the
    // limit).
    // Where the lines span too little to tell a zero from a dispersion (three of its errors reach a
    // detector's drift) but place the axis tightly, the shift at their energy is within reach where
    // a zero and a dispersion within the limits give it there:
    // aluminium's line alone 30 eV high on a dispersion 1 % large lies 45 eV high at 1.49 keV (44.5
    // +/- 1.8 eV measured), and was refused at 10^6 counts as too far. Placed loosely, the lines are
    // other elements' moved there (CaTiO3 200 eV off at 10^6 counts read as F, Te, I and La, 45 +/-
    // 41 eV at 1.82 keV; Fe2O3 on a dispersion 3 % off as O, Gd and Dy, 41 +/- 39 eV); over lines
    // that span enough, the dispersion they give is theirs to measure (zirconia 200 eV low on 3 %
    // small at 10^4 counts, read as C, Si and Y 39.5 +/- 3.7 eV at 2.15 keV on a dispersion 0.85 %
    // off that the measurement does not take): there the zero's limit holds.
    constexpr double kTightPlacement = 5.0;   // eV: a right identification places the axis to 1-2 eV
    const auto reachAt = [&](const EnergyAxisMeasurement& m) {
        const bool spansTooLittle = !m.gainMeasured && 3.0 * m.gainError >= detail::kGainLimit;
        const double dispersion = spansTooLittle && m.shiftError <= kTightPlacement ? detail::kGainLimit : 0.0;
        return parameters.axisLimit + dispersion * std::abs(m.energy);
    };
    const auto beyond = [&](const EnergyAxisMeasurement& m) {
        if (m.state == EnergyAxisMeasurement::NotMeasured)
            return m.shiftError > 0 && std::abs(m.shift) - 3.0 * m.shiftError > parameters.axisLimit;
        const auto zeroWithin = [&] { return m.gainMeasured && std::abs(detail::ZeroShift(m).first) <= parameters.axisLimit; };
        return m.state == EnergyAxisMeasurement::Corrected &&
               ((std::abs(m.shift) > reachAt(m) && !zeroWithin()) ||
                (m.gainMeasured && std::abs(m.gain) - 3.0 * m.gainError > detail::kGainLimit));
    };
    const auto refuse = [&](EnergyAxisMeasurement far) {
        far.state = EnergyAxisMeasurement::TooFarOff;
        far.note = detail::AxisNote(far, atomic, "that is too far to identify the elements: calibrate the detector's energy axis.");
        findings = PeakIdFindings();
        findings.axis = far;
        findings.notes.push_back(far.note);
        return std::vector<LineIdentifier>{};
    };
    // The elements identified on an axis within the limit are taken only where each of their
    // families' lines lies where the others' axis puts it: a family held where that axis puts it
    // (its intensity free), the others measure the axis again, and where they need one beyond the
    // limit by three of their errors, the held family's lines are another element's, moved there
    // by an axis no detector has. A 316 steel recorded 200 eV high on a dispersion 3 % small keeps
    // iron's K lines within 8 eV of the record while chromium's and nickel's lie 37 eV high and 24
    // eV low, and nickel's L lines on sodium's K line held the axis measured on all of them to 0.3 %
    // ("Na 0.013 Cr 0.189 Fe 0.682 Ni 0.117", silicon, manganese and molybdenum lost); iron's K
    // lines alone, with oxygen's K line on iron's L lines in Fe2O3 likewise ("Ne 0.084 Fe 0.916").
    // The axis the other families measure is the one the refusal names.
    // (The elements named possibly present are fitted beside them where that axis puts them, as
    // the axis's measurement fits them: chromium's K-beta line, left to take manganese's K-alpha
    // counts in Cr-5Mn-3V at 3,000 counts, measured a dispersion 2.9 % off on a calibrated axis. A
    // dispersion that L or M lines alone measure is no evidence: their ratios are known to 10-30 %,
    // and manganese's L lines alone measured 16 % in Mn-3Fe at 3,000 counts; there the shift at
    // their energy is.)
    const auto heldBeyond = [&](const std::vector<LineIdentifier>& found, const PeakIdFindings& named,
                                const spectrum_info& on) -> std::optional<EnergyAxisMeasurement> {
        std::set<int> elements;
        for (const auto& l : found)
            elements.insert(l.atomicNumber);
        if (elements.empty())
            return std::nullopt;
        const EdxSpectrumAcquisitionInfo onRecord = detail::EdxRecordOf(on);
        const double e0 = info.acquisition.high_tension > 0 ? info.acquisition.high_tension : on.offset + channels * on.dispersion;
        const double floorEnergy = 4.5 * onRecord.electronic_noise;
        long long floorChannel = 0;
        while (floorChannel < channels && detail::ChannelCentre(on, floorChannel) < floorEnergy)
            ++floorChannel;
        std::vector<double> net(n);
        for (std::size_t j = 0; j < n; ++j)
            net[j] = static_cast<double>(spectrum[j]) - background[j];
        const KfactorDb db(atomic);
        const double lo = floorEnergy, hi = std::min(e0, on.offset + channels * on.dispersion);
        std::vector<detail::AxisFamily> families = detail::AxisFamiliesOf(db, elements, e0, onRecord, lo, hi);
        if (families.size() < 2)
            return std::nullopt;
        std::set<int> possible;
        for (const auto& u : named.undecided)
            if (!elements.count(u.atomicNumber))
                possible.insert(u.atomicNumber);
        for (auto& family : detail::ElementFamiliesOf(db, possible, e0, onRecord, lo, hi)) {
            family.fixed = true;
            family.sigma = 0;
            families.push_back(std::move(family));
        }
        for (auto& floor : detail::FloorFamilies(onRecord))
            families.push_back(std::move(floor));
        // (Fitted from the axis the elements were identified on, not searched: the families' lines
        // lie within a width or two of where it puts them.)
        detail::AxisSearch search;
        search.width = false;
        search.offsetRange = 0;
        search.gainRange = 0;
        const std::vector<double> expected = detail::ExpectedCounts(spectrum, background, on, onRecord, channels, floorChannel);
        std::optional<EnergyAxisMeasurement> farthest;
        double farthestBy = 0;
        for (const auto held : {detail::HeldFamilies::EachKAlone, detail::HeldFamilies::KTogether, detail::HeldFamilies::EachHeld})
            for (const auto& each : detail::MeasureWithFamiliesHeld(net, expected, on, channels, onRecord, lo, hi, families, held, search)) {
                const std::size_t k = each.first;
                const EnergyAxisMeasurement& m = each.second;
                if (m.state != EnergyAxisMeasurement::Corrected)
                    continue;
                // Against the record: where the record puts a line of energy e, less e.
                const auto shiftAt = [&](double e) { return info.offset + (e - m.axis.offset) / m.axis.dispersion * info.dispersion - e; };
                EnergyAxisMeasurement r = m;
                r.shift = shiftAt(m.energy);
                r.gain = m.axis.dispersion / info.dispersion - 1.0;
                r.largestShift = std::max(std::abs(shiftAt(m.firstLine)), std::abs(shiftAt(m.lastLine)));
                // Beyond by three of the errors of the families' own measurement: the dispersion and
                // the zero where they measure the dispersion, else the shift at their energy beyond
                // what a zero and a dispersion within the limit give there (eV beyond).
                bool kMeasured = held != detail::HeldFamilies::EachHeld;
                for (std::size_t c = 0; c < families.size() && !kMeasured; ++c)
                    kMeasured = c != k && !families[c].fixed && families[c].shell == K;
                // The errors take what the lines' ratios off their model (by 15 %, as real spectra's
                // are) would move the measurement, where it would refuse without them.
                const auto beyondBy = [&](const detail::AxisRatioSpread& spread) {
                    if (m.gainMeasured && kMeasured) {
                        const auto [zero, zeroError] = detail::ZeroShift(r);
                        return std::max((std::abs(r.gain) - 3.0 * std::hypot(m.gainError, spread.gain) - detail::kGainLimit) *
                                            std::abs(m.energy),
                                        std::abs(zero) - 3.0 * std::hypot(zeroError, spread.zero) - parameters.axisLimit);
                    }
                    return std::abs(r.shift) - 3.0 * std::hypot(m.shiftError, spread.shift) - parameters.axisLimit -
                           detail::kGainLimit * std::abs(m.energy);
                };
                double by = beyondBy({});
                if (by > farthestBy)
                    by = beyondBy(detail::RatioSpread(net, expected, on, channels, onRecord, lo, hi, families, held, k, m, search,
                                                      detail::kRatioSpread));
                if (by > farthestBy) {
                    farthest = r;
                    farthestBy = by;
                }
            }
        return farthest;
    };
    const auto heldChecked = [&](std::vector<LineIdentifier>&& found) -> std::vector<LineIdentifier> {
        if (found.empty() || findings.axis.state == EnergyAxisMeasurement::TooFarOff)
            return std::move(found);
        const spectrum_info on = findings.axis.state == EnergyAxisMeasurement::Corrected ? findings.axis.axis : info;
        if (const auto far = heldBeyond(found, findings, on))
            return refuse(*far);
        return std::move(found);
    };
    // Where the elements identified leave more misfit than the counts give (the squares above one
    // per channel by three of their chance errors, √(2 · channels): a right identification at 3,000
    // to 10^4 counts leaves 0.7 to 1.0; one of light elements at 2.6 × 10^6 counts 1.01 to 1.10,
    // where the search took a test past its time), the elements
    // are identified again on axes twice the limit off either way, whose identifications reach the
    // shifts from one to three limits off; where one explains the spectrum better by more than what
    // its elements' terms take by chance, and the axis measured against its lines lies beyond the
    // limit, the spectrum is refused: an axis 80 eV low put antimony's and barium's L lines on
    // calcium's and titanium's K lines in CaTiO3 at 3,000 counts (antimony's M lines fitted 8 times
    // what its L lines give, on oxygen's K line: the squares 2.4 per channel), and potassium,
    // calcium, antimony and iodine on tin's and tellurium's L lines in SnTe (1.2 per channel), each
    // read as a composition without a word. Of the two, the one that explains the spectrum better.
    // An axis refused on its own measurement is refused on this one where there is one: the wrong
    // elements' axis may itself lie beyond the limit, on the wrong side (SnTe 80 eV low at 3,000
    // counts: "K, Ca, Sb and I ... recorded 35.5 eV above"), and the note is read to correct it.
    double total = 0;   // the spectrum's counts
    for (std::size_t j = 0; j < n; ++j)
        total += spectrum[j];
    // The axes searched are twice and four times the limit off either way, and the dispersion 2 %
    // off either way: the lines of Fe2O3 150 eV high lie on fluorine's, neon's and dysprosium's
    // (Dy L-alpha on Fe K-alpha, its L-beta on Fe K-beta), those of Fe2O3 on a dispersion 1 % low on
    // oxygen's and terbium's, and the identification on the record's axis measured its own elements'
    // axis within a few eV of it ("F 0.156 Ne 0.040 Dy 0.804"), while the axis a few tens of eV from
    // the truth finds its elements; and the dispersion 3 % off either way, where the lines of low
    // energy stay near their record and those of high energy move by hundreds of eV (zirconia on a
    // dispersion 3 % small: zirconium's L lines 60 eV low on phosphorus's K line, its K lines 470 eV
    // low, read "O 0.440 Si 0.014 P 0.454 Mo 0.093" searched 2 % off). So are four times the limit off with the dispersion 3 % off the
    // other way, where the lines of high energy stay near their record and those of low energy move
    // by four limits (zirconia 130 eV low on a dispersion 3 % large: zirconium's L lines 66 eV low,
    // read with oxygen's as "N 0.611 Si 0.016 P 0.373" on an axis 13 eV off), and four times the limit
    // off with the dispersion 3 % off the same way, where every line moves by four limits or more.
    // Where the best of them,
    // measured against its own lines, lies within the limit, its elements are identified again on
    // that axis and taken where they explain the spectrum better.
    struct Farther {
        EnergyAxisMeasurement axis;
        bool beyond = false;
        // Within the limit: the elements identified on `axis`, and what they leave.
        std::vector<LineIdentifier> lines;
        PeakIdFindings findings;
        double misfit = 0;
    };
    const auto fartherOff = [&](double kept, bool refusing = false) -> std::optional<Farther> {
        const double perChannel = std::max(1.0, kept / std::max(1, channels));
        const auto margin = [&](const std::vector<LineIdentifier>& found) {
            std::set<int> elements;
            for (const auto& l : found)
                elements.insert(l.atomicNumber);
            return elements.empty() ? -1.0 : 9.0 * perChannel * static_cast<double>(elements.size());
        };
        // An axis beyond the limit that its own lines measure (the refinement below) is taken only
        // where its elements leave this share, or less, of what those within the limit leave.
        constexpr double kBeyondShare = 0.85;
        std::optional<Farther> best, farthest;
        // What the elements found within the limit leave at least (those searched from among them),
        // and the best axis beyond it that its own lines measure, with what its elements leave.
        double nearest = kept, farthestMisfit = std::numeric_limits<double>::infinity(), farthestMargin = 0;
        // The axes searched whose elements explain the spectrum better already: the best of them beyond
        // the limit (`direct`) or within it (`best`, taken where its elements, identified
        // again on the axis their lines measure, do so too), by what they leave on the axis searched.
        double directMisfit = std::numeric_limits<double>::infinity(), nearMisfit = std::numeric_limits<double>::infinity();
        std::optional<Farther> direct;
        bool nearTaken = false;
        // The axes within the limit whose elements are identified only where an axis beyond it is
        // to be weighed against them.
        std::vector<EnergyAxisMeasurement> pending;
        // The best axis beyond the limit that the elements found on an axis searched measure from
        // it (where the record's measurement does not reach), and what they leave: weighed after
        // the others, and not where the spectrum is refused already (the others' axis is noted).
        std::optional<Farther> reached;
        double reachedMisfit = std::numeric_limits<double>::infinity(), reachedMargin = 0;
        if (!(kept > channels + 3.0 * std::sqrt(2.0 * channels)) || !(total < detail::kFarSearchCounts))
            return best;
        const double limit = parameters.axisLimit;
        // (The dispersion 3 % off with the zero on the record, and the last four, are searched for
        // an axis beyond the limit alone: the elements found there within it are not taken, as
        // oxygen and titanium on TiN's lines 8 eV low, whose axis measured against titanium alone
        // read "Ti 1.000", or oxygen and iron on Fe2O3's lines on a dispersion 3 % large, whose
        // axis measured from the record over oxygen's and iron's L lines alone, 21 eV off on a
        // dispersion 2.9 +/- 0.9 % off, read "O 0.535 Fe 0.465".)
        const std::vector<std::tuple<double, double, bool>> searched{
            {2.0 * limit, 0.0, false}, {-2.0 * limit, 0.0, false}, {4.0 * limit, 0.0, false}, {-4.0 * limit, 0.0, false},
            {0.0, 2.0 * detail::kGainLimit, false}, {0.0, -2.0 * detail::kGainLimit, false},
            {0.0, 3.0 * detail::kGainLimit, true}, {0.0, -3.0 * detail::kGainLimit, true},
            {-4.0 * limit, 3.0 * detail::kGainLimit, true}, {4.0 * limit, -3.0 * detail::kGainLimit, true},
            {4.0 * limit, 3.0 * detail::kGainLimit, true}, {-4.0 * limit, -3.0 * detail::kGainLimit, true}};
        // The axes searched where the spectrum is refused already (for the axis its note gives):
        // not those with the zero and the dispersion off the same way, nor the dispersion 3 % off
        // with the zero on the record, whose lines of high energy lie on other elements' (CdTe 60
        // eV low, refused on its own measurement, would be noted as silver and antimony 102 eV
        // high on a dispersion 3.6 % small); and an axis beyond the limit found on an axis
        // searched is noted as measured there.
        const auto forRefusal = [](double offset, double gain) {
            return !(offset * gain > 0) && !(offset == 0 && std::abs(gain) > 2.5 * detail::kGainLimit);
        };
        const auto farAxis = [&](double offset, double gain) {
            spectrum_info far = info;
            far.offset = (info.offset - offset) / (1.0 + gain);
            far.dispersion = info.dispersion / (1.0 + gain);
            far.stop_energy = far.offset + static_cast<double>(channels) * far.dispersion;
            return far;
        };
        // (A dispersion taken off its record further than a detector drifts is beyond the limit
        // too, measured or not: antimony and barium on CaTiO3's lines 80 eV low on a dispersion
        // 3 % low took an axis 2.4 +/- 0.3 % off.)
        const auto outside = [&](const EnergyAxisMeasurement& m) {
            return beyond(m) || (m.state == EnergyAxisMeasurement::Corrected && std::abs(m.gain) - 3.0 * m.gainError > detail::kGainLimit);
        };
        // The axis the elements `found` measure from the axis `from` (where the record's own
        // measurement does not reach), as a measurement against the record's.
        const auto measuredFrom = [&](const spectrum_info& from, const std::vector<LineIdentifier>& found) -> std::optional<EnergyAxisMeasurement> {
            const PeakIdClassifier there(nullptr, atomic, from, channels, excluded, filter);
            EnergyAxisMeasurement m = there.measureAxis(spectrum, background, axisLines(found), PeakIdFindings());
            if (m.state != EnergyAxisMeasurement::Corrected && m.state != EnergyAxisMeasurement::OnRecord)
                return std::nullopt;
            const spectrum_info axis = m.state == EnergyAxisMeasurement::Corrected ? m.axis : from;
            // Where the record puts a line of energy e, less e.
            const auto shiftAt = [&](double e) { return info.offset + (e - axis.offset) / axis.dispersion * info.dispersion - e; };
            m.state = EnergyAxisMeasurement::Corrected;
            m.axis = axis;
            m.shift = shiftAt(m.energy);
            m.gain = axis.dispersion / info.dispersion - 1.0;
            m.gainMeasured = true;
            m.spanTooShort = false;
            m.largestShift = std::max(std::abs(shiftAt(m.firstLine)), std::abs(shiftAt(m.lastLine)));
            return m;
        };
        // The identifications every search below makes whatever the others find, made together: on
        // the axes searched, and on the axis their elements' lines measure beyond the limit where
        // those elements do not already explain the spectrum better than those kept.
        {
            std::vector<std::pair<spectrum_info, double>> first;
            std::vector<std::size_t> of;
            for (std::size_t a = 0; a < searched.size(); ++a)
                if (!(refusing && !forRefusal(std::get<0>(searched[a]), std::get<1>(searched[a])))) {
                    first.emplace_back(farAxis(std::get<0>(searched[a]), std::get<1>(searched[a])), 0.0);
                    of.push_back(a);
                }
            identifyAll(first);
            std::vector<std::pair<spectrum_info, double>> second;
            for (std::size_t k = 0; k < first.size(); ++k) {
                const spectrum_info& on = first[k].first;
                if (std::get<0>(searched[of[k]]) * std::get<1>(searched[of[k]]) > 0)
                    continue;
                PeakIdFindings farFindings;
                double farMisfit = 0;
                const std::vector<LineIdentifier> farLines = identifyOnce(on, farFindings, farMisfit, nullptr, 0.0);
                const double farMargin = margin(farLines);
                if (!(farMargin >= 0))
                    continue;
                const EnergyAxisMeasurement step = measureOnce(farLines);
                if (step.state == EnergyAxisMeasurement::Corrected && outside(step) && !(farMisfit < kept - farMargin))
                    second.emplace_back(step.axis, step.widthError);
            }
            identifyAll(second);
        }
        for (const auto& [offset, gain, beyondOnly] : searched) {
            if (refusing && !forRefusal(offset, gain))
                continue;
            const spectrum_info far = farAxis(offset, gain);
            PeakIdFindings farFindings;
            double farMisfit = 0;
            const std::vector<LineIdentifier> farLines = identifyOnce(far, farFindings, farMisfit, nullptr, 0.0);
            const double farMargin = margin(farLines);
            if (!(farMargin >= 0))
                continue;
            EnergyAxisMeasurement step = measureOnce(farLines);
            // The axes searched with the zero and the dispersion both far off lie beyond what the
            // measurement from the record searches (100 eV, 1 %): where it leaves the axis within the
            // limit (on the record, or in a minimum of the misfit on the way), the elements found
            // there are measured from the axis searched, and where their lines stay beyond the limit
            // there, they are weighed as an axis beyond the limit that its own lines measure (below:
            // against every identification within the limit, by what their terms take by chance and
            // by the share). Fe2O3 130 eV high on a dispersion 3 % large, found as oxygen, fluorine
            // and iron on the axis searched 140 eV and 3 % off, left 17 % of the squares of "F Ne Ho",
            // read so on the record's axis; as oxygen and iron, rendered, 16 %, measured from the
            // record 31 eV low on a dispersion 2.2 % off.
            // (Those searched the same way serve this alone: they lie beyond every axis the others
            // reach.)
            const bool sameWay = offset * gain > 0;
            if (!refusing && beyondOnly && offset * gain != 0 && farMisfit < kBeyondShare * kept && farMisfit < kept - farMargin &&
                farMisfit < reachedMisfit) {
                const auto there = outside(step) ? std::optional<EnergyAxisMeasurement>(step) : measuredFrom(far, farLines);
                if (there && outside(*there)) {
                    reached = Farther{*there, true, {}, {}, 0.0};
                    reachedMisfit = farMisfit;
                    reachedMargin = farMargin;
                }
            }
            if (sameWay)
                continue;
            // (Such an axis is also weighed by what its elements leave on it, below: on the axis
            // searched they leave what lines a few tens of eV off their own axis leave, and an
            // axis within the limit that other elements' lines fit better there is no evidence
            // against it. Zirconia 30 eV high on a dispersion 3 % small, simulated at 10^5 counts:
            // oxygen and zirconium on the axis searched 3 % off left 6.1 x 10^4 of the squares,
            // yttrium, phosphorus and niobium 5.5 x 10^4 on the other side, and the record's axis
            // kept "O Si P Mo".)
            if (outside(step) && farMisfit < kept - farMargin && farMisfit < directMisfit) {
                direct = Farther{step, true, {}, {}, 0.0};
                directMisfit = farMisfit;
                if (refusing)
                    continue;
            }
            if (step.state != EnergyAxisMeasurement::Corrected)
                continue;
            // The elements are identified again on the axis their lines measure, and that axis
            // measured again against theirs, until it lies within the limit, stands still, or three
            // times: the axes searched lie between the records a detector may be off by, and the
            // elements found on one of them are those whose lines lie nearest it (Fe2O3 80 eV low on a
            // dispersion 1 % low, read as nitrogen and iron on an axis 16 eV off, 5.5 x 10^3 of
            // squares; found as oxygen, dysprosium and iron 70 eV low, 1.5 x 10^4, whose lines
            // measure the true axis, 80 eV and 1 % off, where oxygen and iron leave 1.8 x 10^3). What
            // they leave there, against what the elements found within the limit leave on theirs, is
            // what the two axes are compared by. An axis beyond the limit found so is taken only
            // where it takes more than a share of the squares off: measured against one family's
            // lines alone, a dispersion is loosely placed, and stretched beyond reach it lets other
            // elements' lines take up the family's own misfit (silver at 10^4 counts as chlorine,
            // argon and cadmium on an axis 184 eV and 5.6 % off, 9 % of the squares less; Fe2O3 80
            // eV low on a dispersion 1 % low 68 % less, zirconia 130 eV low 48 %).
            for (int refinement = 0; refinement < 3; ++refinement) {
                const bool wasOutside = outside(step);
                // Within the limit, an axis searched whose elements explain the spectrum no better
                // than those kept tells only what the elements found on the axis their lines measure
                // leave at least (`nearest`), which weighs an axis beyond the limit found so: they
                // are identified there only where there is such an axis to weigh.
                if (!wasOutside && !(!beyondOnly && farMisfit < kept - farMargin && farMisfit < nearMisfit)) {
                    pending.push_back(step);
                    break;
                }
                Farther found{step, wasOutside, {}, {}, 0.0};
                found.lines = identifyOnce(step.axis, found.findings, found.misfit, nullptr, step.widthError);
                const double foundMargin = margin(found.lines);
                if (!(foundMargin >= 0))
                    break;
                const EnergyAxisMeasurement again = measureOnce(found.lines);
                if (!wasOutside) {
                    if (!beyond(again))
                        nearest = std::min(nearest, found.misfit);
                    // Within the limit: taken where the elements found on the axis searched explain the
                    // spectrum better already, and those found on the axis their lines measure measure
                    // one within the limit themselves.
                    if (!beyondOnly && farMisfit < kept - farMargin && farMisfit < nearMisfit) {
                        nearMisfit = farMisfit;
                        nearTaken = !beyond(again) && found.misfit < kept - foundMargin;
                        best = std::move(found);
                    }
                    break;
                }
                if (again.state != EnergyAxisMeasurement::Corrected || !outside(again))
                    break;
                if (found.misfit < kept - foundMargin && found.misfit < farthestMisfit) {
                    farthest = Farther{again, true, {}, {}, 0.0};
                    farthestMisfit = found.misfit;
                    farthestMargin = foundMargin;
                    break;
                }
                const double moved = std::abs(detail::ZeroShift(again).first - detail::ZeroShift(step).first) +
                                     std::abs(again.gain - step.gain) * std::abs(again.energy);
                if (!(moved > info.dispersion))
                    break;
                step = again;
            }
        }
        // The axis beyond the limit found on an axis searched, as before; else the one its own lines
        // measure, where its elements explain the spectrum better than any found within the limit by
        // what their terms take by chance and by the share; else the axis within the limit.
        if (direct && directMisfit < nearMisfit)
            return direct;
        const auto farthestTaken = [&] {
            return farthest && farthestMisfit < nearest - farthestMargin && farthestMisfit < kBeyondShare * nearest;
        };
        std::size_t resolved = 0;
        const auto resolve = [&](const auto& taken) {
            for (; resolved < pending.size() && taken(); ++resolved) {
                PeakIdFindings found;
                double left = 0;
                const EnergyAxisMeasurement& at = pending[resolved];
                const std::vector<LineIdentifier> foundLines = identifyOnce(at.axis, found, left, nullptr, at.widthError);
                if (!(margin(foundLines) >= 0))
                    continue;
                if (!beyond(measureOnce(foundLines)))
                    nearest = std::min(nearest, left);
            }
        };
        resolve(farthestTaken);
        if (farthestTaken())
            return farthest;
        const auto reachedTaken = [&] {
            return reached && reachedMisfit < nearest - reachedMargin && reachedMisfit < kBeyondShare * nearest;
        };
        resolve(reachedTaken);
        if (reachedTaken())
            return reached;
        if (best && nearTaken)
            return best;
        return std::nullopt;
    };
    // The elements on an axis within the limit that a farther search found (where they explain the
    // spectrum better than what it was searched from by what their terms take by chance).
    const auto nearer = [&](const Farther& found) -> bool {
        if (found.beyond || found.lines.empty())
            return false;
        lines = found.lines;
        findings = found.findings;
        axis = found.axis;
        axis.note = detail::AxisNote(axis, atomic, "the elements are identified on the measured axis.");
        findings.axis = axis;
        return true;
    };
    const auto refuseFar = [&](const EnergyAxisMeasurement& measured) {
        const auto far = fartherOff(misfit, true);
        return refuse(far && far->beyond ? far->axis : measured);
    };
    for (int pass = 0; pass < 3 && axis.state == EnergyAxisMeasurement::Corrected; ++pass) {
        if (beyond(axis))
            return refuseFar(axis);
        PeakIdFindings measured;
        std::vector<LineIdentifier> next =
            identifyOnce(axis.axis, measured, misfit, &possibleMisfit, axis.widthError);
        moved = true;
        const EnergyAxisMeasurement again = measureOnce(next);
        lines = std::move(next);
        findings = std::move(measured);
        const bool agree = again.state == EnergyAxisMeasurement::Corrected &&
                           std::abs(again.shift - axis.shift) <= std::max(0.1 * info.dispersion, 3 * again.shiftError);
        if (again.state != EnergyAxisMeasurement::Corrected) {
            // The elements found on the measured axis measure none off it: the axis they were found on
            // stands.
            if (beyond(again))
                return refuseFar(again);
            break;
        }
        axis = again;
        if (agree)
            break;
    }
    if (beyond(axis))
        return refuseFar(axis);
    // Better by more than what a fit of two more terms (the axis's) takes from the squares by
    // chance, scaled by the misfit per channel where it exceeds the counts' scatter.
    // Where the elements found on the measured axis neither hold nor name one that the record's
    // axis identified or named possibly present, the two are compared with the possibly present
    // elements fitted beside the identified ones on either axis: an axis measured against lines that
    // a missing element's counts bent puts those lines onto its peak, and explains the spectrum
    // better than the record's axis without that element but not better than the record's with it
    // (silicon's K line between tantalum's M lines at 10^4 counts, named possibly present on the
    // record's axis, was lost without a word on the measured one; nitrogen in TiN 8 eV low,
    // identified on the record's axis, lost on the measured one to titanium's L-l line freed, and
    // the axis measured on titanium alone 17 eV off read "Ti 1.000").
    std::set<int> recordNamed;
    for (const auto& u : recordFindings.undecided)
        recordNamed.insert(u.atomicNumber);
    for (const auto& l : onRecord)
        recordNamed.insert(l.atomicNumber);
    // (An element named possibly present on the record's axis whose lines lie where another element
    // the record's axis named possibly present, and the other axis identifies, has lines stood for
    // that element: niobium's L lines on phosphorus's K-beta line in YPO4 with a 160 eV detector,
    // phosphorus named possibly present on the record's axis and found on the other. An element the
    // record's axis did not name is no evidence for the other axis: carbon found on an axis measured
    // 6 eV off in VN at 10^4 counts stood beside nitrogen's K line, which the record's axis named.)
    const EdxSpectrumAcquisitionInfo record = detail::EdxRecordOf(info);
    // Whether a line of the element z that counts as evidence lies within reach of a line of y.
    auto linesMeet = [&](int z, int y) {
        for (int a = 0; a < EDX_LineCount; ++a) {
            const double e = atomic.EdgeEnergy(z, a);
            if (!(e > 0) || atomic.RadiativePartitioningFunction(z, a) < detail::kEvidenceLine)
                continue;
            for (int b = 0; b < EDX_LineCount; ++b) {
                const double f = atomic.EdgeEnergy(y, b);
                if (f > 0 && atomic.RadiativePartitioningFunction(y, b) >= detail::kFreedLine &&
                    std::abs(e - f) <= detail::kFreedReach * Sigma(e, record))
                    return true;
            }
        }
        return false;
    };
    auto standsFor = [&](int z, const std::vector<LineIdentifier>& found) {
        for (const auto& l : found) {
            if (!recordNamed.count(l.atomicNumber) || std::any_of(onRecord.begin(), onRecord.end(), [&](const LineIdentifier& r) {
                    return r.atomicNumber == l.atomicNumber;
                }))
                continue;
            if (linesMeet(z, l.atomicNumber))
                return true;
        }
        return false;
    };
    // An element the record's axis named is lost too where the other axis names it possibly present
    // only and identifies beside its lines an element the record's axis did not name at all: that
    // one takes its counts (carbon on an axis measured against vanadium's lines alone in VN 8 eV off
    // at 10^4 counts, 0.5 % off in dispersion, with nitrogen named possibly present beside it:
    // "C 0.110 V 0.890").
    auto displaced = [&](int z, const std::vector<LineIdentifier>& found) {
        return std::any_of(found.begin(), found.end(), [&](const LineIdentifier& l) {
            return !recordNamed.count(l.atomicNumber) && linesMeet(z, l.atomicNumber);
        });
    };
    auto loses = [&](const std::vector<LineIdentifier>& found, const PeakIdFindings& named) {
        bool lost = false;
        for (const int z : recordNamed)
            lost = lost ||
                   (std::none_of(found.begin(), found.end(), [&](const LineIdentifier& l) { return l.atomicNumber == z; }) &&
                    (std::none_of(named.undecided.begin(), named.undecided.end(),
                                  [&](const auto& v) { return v.atomicNumber == z; }) ||
                     displaced(z, found)) &&
                    !standsFor(z, found));
        return lost;
    };
    // An axis whose elements lose one the record's axis identified or named possibly present is
    // measured again with that element's lines fitted where the record puts them: left out, its
    // counts bend the lines beside it onto its peak (nitrogen's K peak beside titanium's L lines at
    // 10^4 counts measured the dispersion 0.7 % off, and the identification on that axis read
    // "Ti 1.000" without a word). The elements on that axis are taken where they keep the element.
    // (An element the record's axis identified is among the lines of the first measurement already:
    // the identification is repeated on that axis; in TiN 8 eV low the repeat kept nitrogen, fitted
    // no better than on the record's axis, whose elements then stand.)
    // A dispersion measured so, where the lines measured with that element beside them lie on the
    // record's axis, rests on the element's counts alone: the record's axis stands, with what it
    // identified and named (silicon's K line under tungsten's M-alpha at 1.2 x 10^4 counts pulled the
    // M lines' centroid, the dispersion came out 0.11 % off at three of its errors, and on that
    // axis silicon, standing 7 deviations, was neither found nor named).
    bool restsOnNamed = false;
    if (moved && loses(lines, findings)) {
        const EnergyAxisMeasurement beside = measureAxis(spectrum, background, axisLines(onRecord), recordFindings);
        restsOnNamed = axis.state == EnergyAxisMeasurement::Corrected && axis.gainMeasured &&
                       beside.state == EnergyAxisMeasurement::OnRecord;
        if (beside.state == EnergyAxisMeasurement::Corrected && !beyond(beside)) {
            PeakIdFindings named;
            double besideMisfit = 0, besidePossibleMisfit = 0;
            std::vector<LineIdentifier> found =
                identifyOnce(beside.axis, named, besideMisfit, &besidePossibleMisfit, beside.widthError);
            if (!loses(found, named)) {
                lines = std::move(found);
                findings = std::move(named);
                misfit = besideMisfit;
                possibleMisfit = besidePossibleMisfit;
                axis = beside;
            }
        }
    }
    if (moved) {
        const double perChannel = std::max(1.0, recordMisfit / std::max(1, channels));
        const bool lost = loses(lines, findings);
        if ((lost && restsOnNamed) ||
            (lost ? !(possibleMisfit < recordPossibleMisfit - 9.0 * perChannel) : !(misfit < recordMisfit - 9.0 * perChannel))) {
            EnergyAxisMeasurement kept = axis;
            const bool noteworthy = !detail::AxisNote(axis, atomic, "").empty();
            kept.state = EnergyAxisMeasurement::NotAccepted;
            kept.axis = info;
            lines = onRecord;
            findings = recordFindings;
            std::vector<int> beside;
            if (lost && restsOnNamed)
                for (const auto& u : recordFindings.undecided)
                    if (std::none_of(onRecord.begin(), onRecord.end(), [&](const LineIdentifier& l) { return l.atomicNumber == u.atomicNumber; }))
                        beside.push_back(u.atomicNumber);
            kept.note = beside.empty() ? detail::NotAcceptedNote(kept, atomic) : detail::NotAcceptedBesideNote(kept, atomic, beside);
            // Said where the measured axis would have been noted.
            if (!noteworthy)
                kept.note.clear();
            findings.axis = kept;
            if (!kept.note.empty())
                findings.notes.insert(findings.notes.begin(), kept.note);
            if (const auto far = fartherOff(recordMisfit)) {
                if (far->beyond)
                    return refuse(far->axis);
                nearer(*far);
            }
            return heldChecked(std::move(lines));
        }
    }
    if (const auto far = fartherOff(misfit)) {
        if (far->beyond)
            return refuse(far->axis);
        if (nearer(*far))
            return heldChecked(std::move(lines));
    }
    axis.note = detail::AxisNote(axis, atomic, "the elements are identified on the measured axis.");
    findings.axis = axis;
    return heldChecked(std::move(lines));
}

EnergyAxisMeasurement PeakIdClassifier::measureAxis(const std::vector<float>& spectrum, const std::vector<float>& background,
                                                    const std::vector<LineIdentifier>& lines, const PeakIdFindings& possible) const
{
    const EdxSpectrumAcquisitionInfo record = detail::EdxRecordOf(info);
    const double e0 = info.acquisition.high_tension > 0 ? info.acquisition.high_tension : info.offset + channels * info.dispersion;
    const double floorEnergy = 4.5 * record.electronic_noise;
    long long floorChannel = 0;
    while (floorChannel < channels && detail::ChannelCentre(info, floorChannel) < floorEnergy)
        ++floorChannel;
    std::vector<double> net(static_cast<std::size_t>(channels));
    for (std::size_t j = 0; j < net.size(); ++j)
        net[j] = static_cast<double>(spectrum[j]) - background[j];
    std::set<int> elements;
    for (const auto& l : lines)
        elements.insert(l.atomicNumber);
    const KfactorDb db(atomic);
    const double lo = floorEnergy, hi = std::min(e0, info.offset + channels * info.dispersion);
    std::vector<detail::AxisFamily> families = detail::AxisFamiliesOf(db, elements, e0, record, lo, hi);
    for (auto& floor : detail::FloorFamilies(record))
        families.push_back(std::move(floor));
    // The elements named possibly present in `possible` are fitted where the record puts them (their
    // intensity free, their lines not moved).
    std::set<int> named;
    for (const auto& u : possible.undecided)
        if (!elements.count(u.atomicNumber))
            named.insert(u.atomicNumber);
    for (auto& family : detail::AxisFamiliesOf(db, named, e0, record, lo, hi)) {
        family.fixed = true;
        family.sigma = 0;
        families.push_back(std::move(family));
    }
    return detail::MeasureEnergyAxis(net, detail::ExpectedCounts(spectrum, background, info, record, channels, floorChannel), info,
                                     channels, record, lo, hi, families);
}

std::vector<LineIdentifier> PeakIdClassifier::identifyOn(const spectrum_info& axis, const std::vector<float>& spectrum,
                                                         const std::vector<float>& background, const Parameters& parameters,
                                                         PeakIdFindings& findings, double& misfit, double* possibleMisfit,
                                                         double widthError) const
{
    // The axis the lines are rendered on (the member `info` is the record's).
    const spectrum_info& info = axis;
    findings = PeakIdFindings();
    const auto n = static_cast<std::size_t>(channels);
    const EdxSpectrumAcquisitionInfo record = detail::EdxRecordOf(info);
    const double e0 = info.acquisition.high_tension > 0 ? info.acquisition.high_tension : info.offset + channels * info.dispersion;
    const double floorEnergy = 4.5 * record.electronic_noise;
    const double axisEnd = std::min(e0, info.offset + channels * info.dispersion);
    std::vector<double> net(n);
    for (std::size_t j = 0; j < n; ++j)
        net[j] = static_cast<double>(spectrum[j]) - background[j];
    // The top-hat filter of each channel: the mean of the channels within ±1σ of it less the mean
    // of the side bands out to ±2σ, which takes away any background that is straight across the
    // peak (and so the modelled background's errors) and keeps a peak's counts. Its variance under
    // the counting noise of the spectrum weighs the channel. The kernel keeps to the channels at
    // or above the noise floor (a detector records no X-rays below it, and a band reaching there
    // would see the step): near the floor the lower side band is cut short, and the two side
    // bands are weighed so that a straight background still cancels (weights summing to -1 with
    // their centroid on the channel; symmetric bands get -1/2 each, the plain top-hat).
    long long floorChannel = 0;
    while (floorChannel < channels && detail::ChannelCentre(info, floorChannel) < floorEnergy)
        ++floorChannel;
    struct Kernel {
        long long first = 0, last = -1;                 // channels of the kernel, both included
        long long centreFirst = 0, centreLast = -1;     // channels of the central band
        double centreWeight = 0, lowerWeight = 0, upperWeight = 0;   // per channel of each part
        bool whole = false;   // the central band and the upper side band whole, a lower side band
    };
    std::vector<Kernel> kernels(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double s = Sigma(detail::ChannelCentre(info, static_cast<long long>(j)), record) / info.dispersion;
        const long long half = std::max<long long>(1, std::llround(s));
        const auto at = static_cast<long long>(j);
        Kernel& k = kernels[j];
        const long long low = at >= floorChannel ? floorChannel : 0;
        k.centreFirst = std::max(low, at - half);
        k.centreLast = std::min<long long>(channels - 1, at + half);
        k.first = std::max(low, at - 2 * half);
        k.last = std::min<long long>(channels - 1, at + 2 * half);
        const long long lower = k.centreFirst - k.first, upper = k.last - k.centreLast;
        k.whole = k.centreFirst == at - half && k.last == at + 2 * half && lower > 0;
        k.centreWeight = 1.0 / static_cast<double>(k.centreLast - k.centreFirst + 1);
        if (lower > 0 && upper > 0) {
            // Distances of the bands' centroids from the channel.
            const double below = static_cast<double>(at) - 0.5 * static_cast<double>(k.first + k.centreFirst - 1);
            const double above = 0.5 * static_cast<double>(k.centreLast + 1 + k.last) - static_cast<double>(at);
            k.lowerWeight = -above / (below + above) / static_cast<double>(lower);
            k.upperWeight = -below / (below + above) / static_cast<double>(upper);
        } else if (lower > 0 || upper > 0) {
            k.lowerWeight = k.upperWeight = -1.0 / static_cast<double>(lower + upper);
        }
    }
    // Calls visit(i, w) for every channel i of channel j's kernel and its weight.
    auto forKernel = [&](std::size_t j, const auto& visit) {
        const Kernel& k = kernels[j];
        for (long long i = k.first; i <= k.last; ++i)
            visit(static_cast<std::size_t>(i), i < k.centreFirst   ? k.lowerWeight
                                               : i <= k.centreLast ? k.centreWeight
                                                                   : k.upperWeight);
    };
    auto topHat = [&](const auto& value, std::size_t j) {
        double sum = 0;
        forKernel(j, [&](std::size_t i, double w) { sum += w * value(i); });
        return sum;
    };
    const std::vector<double> expected = detail::ExpectedCounts(spectrum, background, info, record, channels, floorChannel);
    // The variance each channel's counts are judged by: the counts expected, and the model's own
    // misfit of the identified elements' lines (at high counts their ratios and shapes a little off
    // the real ones, which stands many counting errors out of the counts: phosphorus "51.5
    // deviations" under molybdenum's L-l line at 10^7 counts). Renewed with the identified elements'
    // fit (`renewVariance` below); for a candidate's test the misfit is measured away from the
    // candidate's own lines (else a missing element's peak would pass for the misfit of the lines
    // under it: sulphur's under molybdenum's L lines), kept per candidate.
    // Beside the counts: half the filtered continuum, its structure at the absorption edges of the
    // detector's window and dead layer, which the record's model may give deeper or shallower than
    // the detector has them (at 10^7 counts an edge the model holds and the detector lacks left a
    // step that proposed nitrogen above the window's nitrogen edge and iridium above silicon's).
    // The findings (below) take the whole of it: an edge the model holds may be missing from the
    // detector altogether (half of it still named nitrogen possibly present in pure copper at 10^7
    // counts); the identification itself keeps half, which finds gold's M lines above silicon's edge.
    std::vector<double> baseVariance = expected, structureVariance(n);
    {
        for (std::size_t j = 0; j < n; ++j) {
            const double structure = topHat([&](std::size_t i) { return static_cast<double>(background[i]); }, j);
            structureVariance[j] = structure * structure;
            baseVariance[j] += 0.25 * structureVariance[j];
        }
    }
    // The counts smoothed over half a width stand above a line's own on its flanks (a line of width
    // σ smoothed so is √1.25 σ wide: 2.2 times its counts 3σ from its centre, 4.4 times 4σ out),
    // and a minor there stood by less than its counts give (sodium beside magnesium on a 165 eV
    // detector at 3 x 10^4 counts: an error of 21.7 counts for 17; aluminium in silicon on 180 eV,
    // standing 6.0 deviations, was lost). Once lines are fitted, the tests' variance starts from
    // the counts expected beside them (detail::ExpectedBesideLines): the fitted lines where they
    // hold the counts, still the smoothed counts where a line is missing from the fit.
    const std::vector<double> baseStructure = [&] {
        std::vector<double> out(n);
        for (std::size_t j = 0; j < n; ++j)
            out[j] = baseVariance[j] - expected[j];
        return out;
    }();
    std::vector<double> countVariance = baseVariance;
    std::map<int, std::vector<double>> candidateVariance;
    std::function<const std::vector<double>&(int)> varianceFor;
    std::vector<double> filterVariance(n, 1.0);
    for (std::size_t j = 0; j < n; ++j) {
        double variance = 0;
        forKernel(j, [&](std::size_t i, double w) {
            variance += w * w * expected[i];
        });
        filterVariance[j] = variance;
    }
    // A filtered channel counts only where its central band and upper side band lie whole on the
    // spectrum above the noise floor, with at least one channel of its lower side band, and its
    // kernel ends below the beam energy.
    std::vector<bool> usable(n, false);
    for (std::size_t j = 0; j < n; ++j)
        usable[j] = kernels[j].whole && kernels[j].centreFirst >= floorChannel &&
                    detail::ChannelCentre(info, kernels[j].last) <= e0;
    auto filtered = [&](const std::vector<double>& values) {
        std::vector<double> out(n);
        for (std::size_t j = 0; j < n; ++j)
            out[j] = topHat([&](std::size_t i) { return values[i]; }, j);
        return out;
    };
    // Peaks: local maxima of the filtered values (smoothed over one peak width with the
    // pre-background filter) that stand out of the filter's counting error by the significance,
    // strongest first; a peak's energy is the centroid of its positive filtered values within ±1σ.
    auto findPeaks = [&](const std::vector<double>& values, const std::vector<double>* judged = nullptr,
                         double share = detail::kProposalShare, bool countsLimit = false) {
        const std::vector<double>& peakVariance = judged ? *judged : filterVariance;
        std::vector<double> smooth = values;
        if (filter)
            for (std::size_t j = 0; j < n; ++j) {
                const double s = Sigma(detail::ChannelCentre(info, static_cast<long long>(j)), record) / info.dispersion;
                const auto h = static_cast<long long>(std::ceil(s));
                double sum = 0, weight = 0;
                for (long long k = -h; k <= h; ++k) {
                    const long long i = static_cast<long long>(j) + k;
                    if (i < 0 || i >= channels)
                        continue;
                    const double w = std::exp(-0.5 * (k / s) * (k / s));
                    sum += w * values[static_cast<std::size_t>(i)];
                    weight += w;
                }
                smooth[j] = sum / weight;
            }
        std::vector<detail::FoundPeak> peaks;
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const double e = detail::ChannelCentre(info, static_cast<long long>(j));
            if (!usable[j] || e > e0 || !(smooth[j] > smooth[j - 1] && smooth[j] >= smooth[j + 1]) || values[j] <= 0)
                continue;
            // Where the counts limit what the lines say (`countsLimit`), a peak proposes by its
            // largest filtered value within a width of the smoothed maximum: at a few thousand counts
            // the filtered values of a weak line scatter by a counting error from one channel to the
            // next, and the smoothed maximum may fall on a dip (vanadium's K-alpha line in Co-Fe at
            // 3,000 counts: 0.25 and 0.86 of an error at the smoothed maximum, 2.4 and 2.6 within a
            // width of it, never proposed; 3.5 on another draw). (Where the model's misfit limits
            // them, the largest value of a misfit's structure proposed platinum in pure silicon at
            // 10^7 counts.)
            double significance = values[j] / std::sqrt(peakVariance[j]);
            for (long long i = kernels[j].centreFirst; countsLimit && i <= kernels[j].centreLast; ++i) {
                const auto c = static_cast<std::size_t>(i);
                if (usable[c] && values[c] > 0 && peakVariance[c] > 0)
                    significance = std::max(significance, values[c] / std::sqrt(peakVariance[c]));
            }
            // Within three widths of the floor the flanks of the lines at or below it leave peaks of
            // their own: there a peak proposes from the whole significance.
            const bool nearFloor = e < floorEnergy + 3 * Sigma(e, record);
            if (significance < (nearFloor ? 1.0 : share) * parameters.significance)
                continue;
            double sum = 0, moment = 0;
            for (long long i = kernels[j].centreFirst; i <= kernels[j].centreLast; ++i) {
                if (values[static_cast<std::size_t>(i)] <= 0)
                    continue;
                sum += values[static_cast<std::size_t>(i)];
                moment += values[static_cast<std::size_t>(i)] * detail::ChannelCentre(info, i);
            }
            peaks.push_back({sum > 0 ? moment / sum : e, significance});
        }
        std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.significance > b.significance; });
        return peaks;
    };
    const KfactorDb db(atomic);
    // Strength of each line: vacancy creation × fluorescence yield × radiative share × detector
    // efficiency, comparable between the families of one element.
    const double voltage = info.acquisition.high_tension;
    std::vector<double> strengths(static_cast<std::size_t>((AtomicInfo::MaxAtomicNumber + 1) * EDX_LineCount), 0.0);
    for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z)
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double rate = atomic.RadiativePartitioningFunction(z, line);
            if (!(rate > 0))
                continue;
            const int shell = EDXSubShellOf(line);
            const double creation = voltage > 0 ? db.VacancyCrossSection(z, shell, voltage, BoteSalvat) : 1.0;
            strengths[static_cast<std::size_t>(z * EDX_LineCount + line)] =
                creation * atomic.FluorescenceYield(z, shell) * rate * db.DetectorEfficiency(atomic.EdgeEnergy(z, line), record);
        }
    auto strength = [&](int z, int line) { return strengths[static_cast<std::size_t>(z * EDX_LineCount + line)]; };
    auto visible = [&](double e) { return e >= floorEnergy && e <= axisEnd && e >= info.offset; };
    auto familyTop = [&](int z, AtomicShellFamily f) {
        double top = 0;
        for (int line = 0; line < EDX_LineCount; ++line)
            if (toFamily(line) == f)
                top = std::max(top, strength(z, line));
        return top;
    };
    // The strong lines of a family (at least the strong-line share of its strongest line) that
    // lie on the axis.
    auto strongLines = [&](int z, AtomicShellFamily f) {
        const double top = familyTop(z, f);
        std::vector<int> strong;
        if (!(top > 0))
            return strong;
        for (int line = 0; line < EDX_LineCount; ++line)
            if (toFamily(line) == f && strength(z, line) >= parameters.strongLine * top && visible(atomic.EdgeEnergy(z, line)))
                strong.push_back(line);
        return strong;
    };

    // The joint fit, on the filtered counts: one column per element family (its lines on the axis
    // tied by their strengths, filtered alike) over every channel from the noise floor to the beam
    // energy, weighted by the filter's counting error; the weighted products of columns are kept
    // once computed.
    std::vector<std::size_t> rows;
    for (std::size_t j = 0; j < n; ++j) {
        const double e = detail::ChannelCentre(info, static_cast<long long>(j));
        if (usable[j] && e <= e0)
            rows.push_back(j);
    }
    std::vector<double> weight(n, 0.0);
    for (const std::size_t j : rows)
        weight[j] = 1.0 / filterVariance[j];
    const std::vector<double> netFiltered = filtered(net);
    // Absorption in a film (the record's thickness and density): each line is weakened by the
    // matrix of the accepted elements, whose mass fractions are estimated from their fitted
    // intensities (thin film: mass ∝ intensity / strength × atomic weight) and renewed with every
    // change of the accepted elements; a thin film (no thickness) absorbs nothing.
    const double rhoT = info.acquisition.density * info.acquisition.thickness * 100.0;
    const double toa = detail::TakeOffAngle(info.acquisition, record);
    const double cosecTakeOff = toa > 0 ? 1.0 / std::sin(toa) : 0.0;
    const bool film = rhoT > 0 && cosecTakeOff > 0;
    std::map<int, double> matrix;
    auto transmitted = [&](double e) {
        if (!film || matrix.empty())
            return 1.0;
        return 1.0 / detail::AbsorptionFactor(db.MixtureAttenuation(matrix, e) * cosecTakeOff * rhoT);
    };
    struct Column {
        int z;
        AtomicShellFamily family;
        double total;                                   // summed strength of its lines on the axis
        std::vector<std::pair<std::size_t, double>> values;   // channel, counts per unit
        double rhs;                                     // Σ w · column · net
        // Each line's unfiltered counts per unit of the column: channel, counts.
        std::vector<std::vector<std::pair<std::size_t, double>>> lines;
        std::vector<double> lineEnergies;   // eV
        std::vector<double> lineWeights;    // relative to the family's strongest line
        double energy = 0;                              // of its strongest line on the axis
        std::vector<std::pair<std::size_t, double>> raw;      // unfiltered: channel, counts per unit
        double rawRhs = 0;                              // Σ raw · net / expected
        std::vector<bool> lineHeld;   // of a part: lines held at a bound of their ratio
        // Of an artefact's column: its intensity's prior, a value and the inverse of its variance,
        // which every fit of the column adds to its normal equations.
        double priorValue = 0, priorWeight = 0;
    };
    std::vector<Column> columns;
    std::map<int, std::vector<std::size_t>> columnsOf;   // element → its family columns
    // Columns also hold the lines below the floor whose upper flank the detector records.
    bool withFlanks = false;
    std::map<std::pair<std::size_t, std::size_t>, double> gram;
    std::vector<float> scratch(n), lineScratch(n);
    // The lines of the column being rendered.
    std::vector<std::vector<std::pair<std::size_t, double>>> lineCounts;
    std::vector<double> lineEnergies, lineWeights;
    // A column of the counts rendered into `scratch`, filtered over the fit's channels.
    auto addColumn = [&](int z, AtomicShellFamily f, double total, std::vector<std::size_t>& own) {
        Column c{z, f, total, {}, 0.0, std::move(lineCounts), std::move(lineEnergies), std::move(lineWeights), 0.0, {}, 0.0, {}};
        lineCounts.clear();
        lineEnergies.clear();
        lineWeights.clear();
        double largest = 0;
        for (const std::size_t j : rows)
            largest = std::max(largest, static_cast<double>(scratch[j]));
        for (const std::size_t j : rows) {
            const double v = topHat([&](std::size_t i) { return static_cast<double>(scratch[i]); }, j);
            if (std::abs(v) > 1e-6 * largest) {
                c.values.emplace_back(j, v);
                c.rhs += weight[j] * v * netFiltered[j];
            }
            const double u = scratch[j];
            if (u > 1e-6 * largest) {
                c.raw.emplace_back(j, u);
                c.rawRhs += u * net[j] / expected[j];
            }
        }
        if (c.values.empty())
            return;
        own.push_back(columns.size());
        columns.push_back(std::move(c));
    };
    // Element 0 stands for a peak at the noise floor that no element explains: a line at or
    // below the floor whose upper flank the detector records (carbon's K line with a wide
    // detector noise, boron's), fitted with every set of elements as two Gaussians, at the floor
    // and one width below it, so that its flank does not bend the fit of the lines above it. It
    // is never reported.
    auto columnsOfElement = [&](int z) -> const std::vector<std::size_t>& {
        const auto found = columnsOf.find(z);
        if (found != columnsOf.end())
            return found->second;
        std::vector<std::size_t>& own = columnsOf[z];
        if (z == 0) {
            const double s = Sigma(floorEnergy, record);
            for (const double e : {floorEnergy, floorEnergy - s}) {
                std::fill(scratch.begin(), scratch.end(), 0.0f);
                render_peak(atomic, scratch.data(), channels, info.offset, info.dispersion,
                            {e, info.dispersion / (PeakParameters::sq_2pi * s), s}, record, false);
                addColumn(0, K, 0.0, own);
            }
            return own;
        }
        for (AtomicShellFamily f : {K, L, M}) {
            const double top = familyTop(z, f);
            if (!(top > 0))
                continue;
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            double total = 0, strongestWeight = 0, strongestEnergy = 0;
            for (int line = 0; line < EDX_LineCount; ++line) {
                const double e = atomic.EdgeEnergy(z, line);
                const double w = strength(z, line) * transmitted(e) / top;
                const bool shown = visible(e) || (withFlanks && e > 0 && e < floorEnergy && e + 3 * Sigma(e, record) > floorEnergy);
                if (toFamily(line) != f || !shown || !(w >= 1e-5))
                    continue;
                total += w * top;
                if (w > strongestWeight) {
                    strongestWeight = w;
                    strongestEnergy = e;
                }
                const double sigma = Sigma(e, record);
                const PeakParameters peak{e, w * info.dispersion / (PeakParameters::sq_2pi * sigma), sigma};
                std::fill(lineScratch.begin(), lineScratch.end(), 0.0f);
                render_peak(atomic, lineScratch.data(), channels, info.offset, info.dispersion, peak, record, false);
                std::vector<std::pair<std::size_t, double>> own;
                for (std::size_t j = 0; j < n; ++j)
                    if (lineScratch[j] > 0) {
                        scratch[j] += lineScratch[j];
                        own.emplace_back(j, static_cast<double>(lineScratch[j]));
                    }
                lineCounts.push_back(std::move(own));
                lineEnergies.push_back(e);
                lineWeights.push_back(w);
            }
            if (total > 0) {
                addColumn(z, f, total, own);
                if (!own.empty() && columns[own.back()].z == z && columns[own.back()].family == f)
                    columns[own.back()].energy = strongestEnergy;
            }
        }
        return own;
    };
    auto product = [&](std::size_t a, std::size_t b) {
        const auto key = std::minmax(a, b);
        const auto found = gram.find(key);
        if (found != gram.end())
            return found->second;
        const double sum = detail::SparseProduct(columns[key.first].values, columns[key.second].values,
                                                 [&](std::size_t j) { return weight[j]; }) +
                           (a == b ? columns[a].priorWeight : 0.0);
        gram.emplace(key, sum);
        return sum;
    };
    double netNorm = 0;
    for (const std::size_t j : rows)
        netNorm += weight[j] * netFiltered[j] * netFiltered[j];
    struct JointFit {
        std::vector<std::size_t> columns;
        Eigen::MatrixXd normal;
        detail::LinearFit fit;
        double chiSquared = 0;
    };
    // The non-negative fit of some columns to the filtered net counts (with `raw`, to the net counts
    // weighted by the counts each channel expects; no χ² then).
    std::function<double(std::size_t, std::size_t)> rawProduct;
    auto solveColumns = [&](std::vector<std::size_t> fitted, bool raw = false) {
        JointFit result;
        result.columns = std::move(fitted);
        const auto k = static_cast<Eigen::Index>(result.columns.size());
        Eigen::MatrixXd normal(k, k);
        Eigen::VectorXd rhs(k);
        for (Eigen::Index a = 0; a < k; ++a) {
            const std::size_t c = result.columns[static_cast<std::size_t>(a)];
            rhs(a) = raw ? columns[c].rawRhs : columns[c].rhs;
            for (Eigen::Index b = 0; b <= a; ++b) {
                const std::size_t d = result.columns[static_cast<std::size_t>(b)];
                normal(a, b) = normal(b, a) = raw ? rawProduct(c, d) : product(c, d);
            }
        }
        result.fit = detail::SolveNonNegative(normal, rhs);
        if (!raw)
            result.chiSquared = netNorm - 2.0 * result.fit.coefficients.dot(rhs) +
                                result.fit.coefficients.dot(normal * result.fit.coefficients);
        result.normal = std::move(normal);
        return result;
    };
    // The detector's own artefacts of the accepted elements' lines: their silicon escape peaks, their
    // incomplete-charge tails and the sum peaks of the strongest, each one column (never reported)
    // rendered from the lines of the last fit of the accepted elements (`responseLines`, their
    // energies and counts) at a unit of the artefact, its intensity fitted beside the elements': a
    // peak that an artefact of an identified line explains is no element (an escape peak of iron's
    // K-alpha stood for lanthanum, the sum peaks of aluminium's for argon or silver, the tails of
    // iron's lines for terbium). Each artefact the parameters leave on (not 0) is fitted.
    const detail::LineResponse lineResponse(atomic, record, parameters.response);
    const double siliconKAlpha = detail::SiliconKAlpha(atomic);
    const bool withEscape = parameters.response.escape != 0, withTail = parameters.response.tail != 0,
               withPileUp = parameters.response.pileUp != 0;
    double spectrumCounts = 0;
    for (std::size_t j = 0; j < n; ++j)
        spectrumCounts += spectrum[j];
    std::vector<detail::CountedLine> responseLines;
    std::vector<AtomicShellFamily> responseFamilies;   // of each of responseLines
    std::vector<std::size_t> responseColumns;
    // Which artefact each response column is (0 escape, 1 tail, 2 sum peaks). (The sum peaks' column
    // holds the lines and the continuum piled up, the continuum with itself too, less the piled
    // continuum's mean level, which the caller's background, fitted to the same counts, already
    // holds: RenderPileUpColumn.)
    std::vector<int> responseKinds;
    auto renderResponse = [&] {
        responseColumns.clear();
        responseKinds.clear();
        if (responseLines.empty())
            return;
        for (int kind = 0; kind < 3; ++kind) {
            if (!(kind == 0 ? withEscape : kind == 1 ? withTail : withPileUp))
                continue;
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            if (kind == 2)
                detail::RenderPileUpColumn(scratch.data(), channels, info.offset, info.dispersion, responseLines, spectrumCounts, 1.0,
                                           record, background.data());
            else
                for (std::size_t r = 0; r < responseLines.size(); ++r) {
                    const auto& l = responseLines[r];
                    // (An escape peak within three widths of the detector's lower limit cannot be told
                    // from the flanks of the lines at the limit. An M line's tail cannot be told from
                    // the line placed a little lower, as the atomic data may place M lines: lead's
                    // M-alpha lines, rendered 2 to 3 eV below the library's, took a tail that let
                    // sulphur's K line 38 eV below stand in pure lead at 10^6 and 10^7 counts.)
                    const double escape = l.energy - siliconKAlpha;
                    if ((kind == 0 && escape < floorEnergy + 3 * Sigma(escape, record)) || (kind == 1 && responseFamilies[r] == M))
                        continue;
                    if (kind == 0)
                        lineResponse.RenderEscape(scratch.data(), channels, info.offset, info.dispersion, l.energy, l.counts, 0.0, false);
                    else
                        lineResponse.RenderTail(scratch.data(), channels, info.offset, info.dispersion, l.energy, l.counts, 0.0, false);
                }
            std::vector<std::size_t> made;
            addColumn(0, K, 0.0, made);
            if (!made.empty()) {
                Column& c = columns[made.front()];
                c.priorValue = kind == 0 ? 1.0 : 0.0;
                c.priorWeight = 1.0 / std::pow(kind == 0 ? detail::kEscapeSpread : kind == 1 ? detail::kTailSpread : detail::kPileUpSpread, 2);
                c.rhs += c.priorWeight * c.priorValue;
                c.rawRhs += c.priorWeight * c.priorValue;
                responseColumns.push_back(made.front());
                responseKinds.push_back(kind);
            }
        }
    };
    auto fitElements = [&](const std::vector<int>& elements) {
        std::vector<std::size_t> fitted = columnsOfElement(0);
        if (responseColumns.empty() && !responseLines.empty())
            renderResponse();
        fitted.insert(fitted.end(), responseColumns.begin(), responseColumns.end());
        for (const int z : elements)
            for (const std::size_t c : columnsOfElement(z))
                fitted.push_back(c);
        return solveColumns(std::move(fitted));
    };
    // An element stands when its strongest family on the axis is present in the joint fit: that
    // family's intensity over its error reaches the peak significance.
    auto strongestFamily = [&](int z) -> std::size_t {
        std::size_t best = columns.size();
        for (const std::size_t c : columnsOfElement(z))
            if (best == columns.size() || columns[c].total > columns[best].total)
                best = c;
        return best;
    };
    // Neighbouring filtered channels share their counts, so the error of an intensity comes from
    // the counts themselves: the intensity is a linear sum of the counts (through the filter, the
    // weights and the inverse normal matrix of the free columns), whose variance under counting
    // noise is taken directly.
    std::vector<std::vector<double>> backProjected(columns.size());
    auto backProject = [&](std::size_t c) -> const std::vector<double>& {
        if (backProjected.size() < columns.size())
            backProjected.resize(columns.size());
        std::vector<double>& out = backProjected[c];
        if (!out.empty())
            return out;
        out.assign(n, 0.0);
        for (const auto& [j, v] : columns[c].values) {
            const double y = weight[j] * v;
            forKernel(j, [&](std::size_t i, double w) { out[i] += w * y; });
        }
        return out;
    };
    // A family column of another element split for candidate z: each of its lines within two widths
    // of z's evidence lines, with the lines unresolved from it (within a width), is a group of its
    // own, the column's other lines its base; so that each group's ratio to the base can be freed.
    // A base without a line of a tenth of the family's strongest keeps the group of the strongest
    // line, which anchors it (a base of weak lines alone is no measure of the family: phosphorus's
    // K-beta under gold's M-alpha). None where no other line lies there.
    struct Split {
        std::vector<std::size_t> base;                 // line indices of the whole column
        std::vector<std::vector<std::size_t>> groups;
    };
    std::map<std::pair<std::size_t, int>, std::optional<Split>> parts;
    auto partsOf = [&](std::size_t c, int z) -> const std::optional<Split>& {
        const auto key = std::make_pair(c, z);
        if (const auto found = parts.find(key); found != parts.end())
            return found->second;
        std::vector<double> evidence;
        for (const std::size_t own : columnsOfElement(z))
            for (std::size_t k = 0; k < columns[own].lineEnergies.size(); ++k)
                if (columns[own].lineWeights[k] >= detail::kEvidenceLine)
                    evidence.push_back(columns[own].lineEnergies[k]);
        const Column& whole = columns[c];
        const std::size_t lines = whole.lines.size();
        // Each line's group (lines.size() for none): a seed line's own, a line unresolved from a
        // seed that of the seed, seeds unresolved from each other one.
        std::vector<std::size_t> groupOf(lines, lines);
        for (std::size_t k = 0; k < lines; ++k) {
            bool seed = false;
            for (const double e : evidence)
                seed = seed || (whole.lineWeights[k] >= detail::kFreedLine && std::abs(whole.lineEnergies[k] - e) <= detail::kFreedReach * Sigma(e, record));
            if (seed)
                groupOf[k] = k;
        }
        for (std::size_t k = 0; k < lines; ++k)
            for (std::size_t l = 0; l < lines; ++l)
                if (groupOf[l] == l && std::abs(whole.lineEnergies[k] - whole.lineEnergies[l]) <= Sigma(whole.lineEnergies[l], record))
                    groupOf[k] = std::min(groupOf[k] == lines ? l : groupOf[k], groupOf[l]);
        // A base without a strong line is no measure of the family: the group of the column's
        // strongest line then stays with it.
        std::size_t strongest = 0;
        bool anchored = false;
        for (std::size_t k = 0; k < lines; ++k) {
            if (whole.lineWeights[k] > whole.lineWeights[strongest])
                strongest = k;
            anchored = anchored || (groupOf[k] == lines && whole.lineWeights[k] >= detail::kEvidenceLine);
        }
        if (lines > 0 && !anchored && groupOf[strongest] != lines) {
            const std::size_t anchor = groupOf[strongest];
            for (std::size_t k = 0; k < lines; ++k)
                if (groupOf[k] == anchor)
                    groupOf[k] = lines;
        }
        // Where the column is split, each other line of a tenth of its family's strongest or more
        // beyond a width of the line that anchors the base (the strongest left in it) is a group of
        // its own too, with the lines unresolved from it: its ratio is fitted on its own counts
        // within the bound, and no longer moves the base's intensity, which the anchor pins under
        // the candidate's lines. Tied to the base, gold's M-beta (0.58 of M-alpha, 190 eV above
        // phosphorus's K line; the rendered ratio 3 % off the library's) moved the intensity that
        // M-alpha carries under 0.5 % of phosphorus, and its model's allowance, reaching
        // phosphorus's estimate that way (0.9 of the allowance's variance), took phosphorus from
        // 13.4 deviations on the counts to 3.6 at 10^6 counts: "Au 1.000" where it stood 49.
        std::size_t anchor = lines;
        bool divided = false;
        for (std::size_t k = 0; k < lines; ++k) {
            divided = divided || groupOf[k] != lines;
            if (groupOf[k] == lines && (anchor == lines || whole.lineWeights[k] > whole.lineWeights[anchor]))
                anchor = k;
        }
        if (divided && anchor != lines) {
            const double width = Sigma(whole.lineEnergies[anchor], record);
            for (std::size_t k = 0; k < lines; ++k) {
                if (groupOf[k] != lines || k == anchor || whole.lineWeights[k] < detail::kEvidenceLine ||
                    std::abs(whole.lineEnergies[k] - whole.lineEnergies[anchor]) <= width)
                    continue;
                for (std::size_t l = 0; l < lines; ++l)
                    if (groupOf[l] == lines && l != anchor &&
                        std::abs(whole.lineEnergies[l] - whole.lineEnergies[k]) <= Sigma(whole.lineEnergies[k], record))
                        groupOf[l] = k;
            }
        }
        Split split;
        std::map<std::size_t, std::vector<std::size_t>> groups;
        for (std::size_t k = 0; k < lines; ++k) {
            if (groupOf[k] == lines)
                split.base.push_back(k);
            else
                groups[groupOf[k]].push_back(k);
        }
        for (auto& [seed, members] : groups)
            split.groups.push_back(std::move(members));
        std::optional<Split> result;
        if (!split.groups.empty())
            result = std::move(split);
        return parts.emplace(key, std::move(result)).first->second;
    };
    // A column of some of a whole column's lines, each by a share (not an element's column), kept
    // once made.
    std::map<std::pair<std::size_t, std::vector<double>>, std::optional<std::size_t>> partColumns;
    auto partColumn = [&](std::size_t c, const std::vector<double>& shares) -> std::optional<std::size_t> {
        const auto key = std::make_pair(c, shares);
        if (const auto found = partColumns.find(key); found != partColumns.end())
            return found->second;
        const Column whole = columns[c];
        std::vector<bool> held;
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        for (std::size_t k = 0; k < whole.lines.size(); ++k) {
            if (!(shares[k] > 0))
                continue;
            std::vector<std::pair<std::size_t, double>> scaled = whole.lines[k];
            for (auto& [j, v] : scaled) {
                v *= shares[k];
                scratch[j] += static_cast<float>(v);
            }
            lineCounts.push_back(std::move(scaled));
            lineEnergies.push_back(whole.lineEnergies[k]);
            lineWeights.push_back(whole.lineWeights[k]);
            held.push_back(shares[k] != 1.0);
        }
        std::vector<std::size_t> made;
        addColumn(-whole.z, whole.family, 0.0, made);
        if (!made.empty())
            columns[made.front()].lineHeld = std::move(held);
        const std::optional<std::size_t> column = made.empty() ? std::nullopt : std::optional<std::size_t>(made.front());
        partColumns.emplace(key, column);
        return column;
    };
    // The candidate's test runs on the counts themselves, not on the filtered counts: the fit of the
    // net counts weighted by the counts each channel expects, whose errors are those of the counts.
    // The filtered fit treats neighbouring channels, which share counts, as independent, and kept a
    // quarter of the evidence of a trace whose lines lie beside a major element's (titanium in
    // BaSO4: 1.8 deviations where the rendered counts give 7.2); a straight background fitted
    // beside the lines across each of the candidate's peaks cost a quarter more, and the modelled
    // background the caller subtracted is trusted instead, as the quantifier trusts it.
    std::map<std::pair<std::size_t, std::size_t>, double> gramRaw;
    rawProduct = [&](std::size_t a, std::size_t b) {
        const auto key = std::minmax(a, b);
        if (const auto found = gramRaw.find(key); found != gramRaw.end())
            return found->second;
        const double sum = detail::SparseProduct(columns[key.first].raw, columns[key.second].raw,
                                                 [&](std::size_t j) { return 1.0 / expected[j]; }) +
                           (a == b ? columns[a].priorWeight : 0.0);
        gramRaw.emplace(key, sum);
        return sum;
    };
    // How far a group's ratio to its base may depart: by half for a line of a tenth of its family's
    // strongest or more, by more for weaker lines, as the square root of how much weaker (a line of
    // 1 % may be off by 1.6 times its model's counts either way).
    auto boundOf = [&](std::size_t c, const std::vector<std::size_t>& group) {
        double strongest = 0;
        for (const std::size_t k : group)
            strongest = std::max(strongest, columns[c].lineWeights[k]);
        return detail::kLineRatioBound * std::max(1.0, std::sqrt(detail::kEvidenceLine / std::max(strongest, 1e-6)));
    };
    // A fit of the columns for a candidate's test, on the counts; the positions of freed groups.
    struct Test {
        JointFit joint;   // its columns and fit
        std::vector<bool> freedGroup;
    };
    // The fit of a joint fit's columns for candidate z with every family column of the other
    // elements split (with `freed` false, whole): the candidate is tested against what the others
    // leave when each of their lines under its own may depart from its family's ratio (so that a
    // residual of such a line is no evidence of another element), as far as the counts ask and by
    // at most the bound: a group whose ratio to its base the fit puts beyond it is held there, and
    // the fit repeated.
    auto freedFit = [&](const std::vector<std::size_t>& joint, int z, bool freed) {
        // Per column of the joint fit and group: 0 free, +1 held at the upper bound, -1 at the lower.
        std::vector<std::vector<int>> state(joint.size());
        for (std::size_t i = 0; i < joint.size(); ++i)
            if (freed && columns[joint[i]].z > 0 && columns[joint[i]].z != z)
                if (const auto& split = partsOf(joint[i], z))
                    state[i].assign(split->groups.size(), 0);
        Test test;
        for (int pass = 0; pass < 8; ++pass) {
            std::vector<std::size_t> fitted;
            // Joint column, group, position of its base and of the group in the fit.
            struct Free { std::size_t column, group, base, at; };
            std::vector<Free> free;
            for (std::size_t i = 0; i < joint.size(); ++i) {
                if (state[i].empty()) {
                    fitted.push_back(joint[i]);
                    continue;
                }
                const Split& split = *partsOf(joint[i], z);
                std::vector<double> base(columns[joint[i]].lines.size(), 0.0);
                for (const std::size_t k : split.base)
                    base[k] = 1.0;
                for (std::size_t g = 0; g < split.groups.size(); ++g)
                    if (state[i][g] != 0)
                        for (const std::size_t k : split.groups[g])
                            base[k] = std::max(0.0, 1.0 + state[i][g] * boundOf(joint[i], split.groups[g]));
                const auto baseColumn = partColumn(joint[i], base);
                if (!baseColumn) {
                    fitted.push_back(joint[i]);
                    continue;
                }
                const std::size_t at = fitted.size();
                fitted.push_back(*baseColumn);
                for (std::size_t g = 0; g < split.groups.size(); ++g) {
                    if (state[i][g] != 0)
                        continue;
                    std::vector<double> group(base.size(), 0.0);
                    for (const std::size_t k : split.groups[g])
                        group[k] = 1.0;
                    if (const auto groupColumn = partColumn(joint[i], group)) {
                        free.push_back({i, g, at, fitted.size()});
                        fitted.push_back(*groupColumn);
                    }
                }
            }
            test.joint = solveColumns(std::move(fitted), true);
            test.freedGroup.assign(test.joint.columns.size(), false);
            for (const Free& f : free)
                test.freedGroup[f.at] = true;
            const auto& coefficients = test.joint.fit.coefficients;
            bool held = false;
            for (const Free& f : free) {
                const double base = coefficients(static_cast<Eigen::Index>(f.base));
                const double group = coefficients(static_cast<Eigen::Index>(f.at));
                if (!(base > 0) && !(group > 0))
                    continue;
                const double bound = boundOf(joint[f.column], partsOf(joint[f.column], z)->groups[f.group]);
                if (group > (1.0 + bound) * base) {
                    state[f.column][f.group] = 1;
                    held = true;
                } else if (bound < 1.0 && group < (1.0 - bound) * base) {
                    state[f.column][f.group] = -1;
                    held = true;
                }
            }
            if (!held)
                break;
        }
        return test;
    };
    // The columns of the continuum across a light element's line (below), per element.
    std::map<int, std::vector<std::size_t>> continuumColumns;
    // The columns, their products and their back-projections are rendered anew when next asked
    // for (with another matrix, or with the flanks below the floor).
    auto forgetColumns = [&] {
        responseColumns.clear();
        responseKinds.clear();
        columns.clear();
        columnsOf.clear();
        gram.clear();
        backProjected.clear();
        parts.clear();
        partColumns.clear();
        gramRaw.clear();
        continuumColumns.clear();
    };
    // The summed intensity of some columns of a joint fit and its error. The intensity is a linear
    // sum of the counts (through the filter, the weights and the inverse normal matrix of the free
    // columns, with `held` columns at 0 freed for the purpose); its variance is that of the counts
    // the channels expect.
    struct Estimate {
        double amplitude = 0;
        double error = 0;
        bool free = false;   // some wanted column free and positive
    };
    // The back-projection of the estimate of the wanted positions of a fit (a channel's weight in
    // their summed intensity), over the free positions `free`.
    auto estimator = [&](const JointFit& joint, const std::vector<Eigen::Index>& free, const Eigen::VectorXd& unit) {
        const Eigen::VectorXd coefficients = detail::SubMatrix(joint.normal, free).ldlt().solve(unit);
        std::vector<double> g(n, 0.0);
        for (std::size_t a = 0; a < free.size(); ++a) {
            const auto& u = backProject(joint.columns[static_cast<std::size_t>(free[a])]);
            const double f = coefficients(static_cast<Eigen::Index>(a));
            for (std::size_t j = 0; j < n; ++j)
                g[j] += f * u[j];
        }
        return g;
    };
    auto estimateColumns = [&](const JointFit& joint, const std::vector<std::size_t>& wanted, bool held) {
        Estimate estimate;
        std::vector<Eigen::Index> positions;
        for (const std::size_t column : wanted) {
            const auto at = std::find(joint.columns.begin(), joint.columns.end(), column);
            if (at == joint.columns.end())
                continue;
            const auto position = static_cast<Eigen::Index>(at - joint.columns.begin());
            if (!joint.fit.determined[static_cast<std::size_t>(position)])
                continue;
            const bool positive = joint.fit.coefficients(position) > 0;
            if (!positive && !held)
                continue;
            estimate.free = estimate.free || positive;
            positions.push_back(position);
            estimate.amplitude += std::max(0.0, joint.fit.coefficients(position));
        }
        if (positions.empty())
            return estimate;
        std::vector<Eigen::Index> free;
        for (Eigen::Index i = 0; i < joint.fit.coefficients.size(); ++i)
            if (joint.fit.determined[static_cast<std::size_t>(i)] &&
                (joint.fit.coefficients(i) > 0 || std::find(positions.begin(), positions.end(), i) != positions.end()))
                free.push_back(i);
        const auto m = static_cast<Eigen::Index>(free.size());
        Eigen::VectorXd unit = Eigen::VectorXd::Zero(m);
        for (Eigen::Index a = 0; a < m; ++a)
            if (std::find(positions.begin(), positions.end(), free[static_cast<std::size_t>(a)]) != positions.end())
                unit(a) = 1.0;
        const std::vector<double> g = estimator(joint, free, unit);
        double variance = 0;
        for (std::size_t j = 0; j < n; ++j)
            variance += countVariance[j] * g[j] * g[j];
        estimate.error = std::sqrt(variance);
        return estimate;
    };
    // The summed intensity of some columns of a joint fit over its counting error (0 when none of
    // them is free and positive).
    auto significanceOfColumns = [&](const JointFit& joint, const std::vector<std::size_t>& wanted) {
        const Estimate e = estimateColumns(joint, wanted, false);
        return e.free && e.error > 0 ? e.amplitude / e.error : 0.0;
    };
    auto significanceOf = [&](const JointFit& joint, std::size_t column) {
        return significanceOfColumns(joint, {column});
    };
    // An element is found by whichever of its families the spectrum shows, tested against the fit
    // in which the other elements' lines under its own are free: the family that stands out best
    // of the counts. A family of higher energy must then not contradict it (absorption in a window
    // or in the specimen can weaken a lower family far below its strength, never a higher one):
    // where the shown family's intensity predicts one that would stand, the higher family holds at
    // least a share of it. The element stands by its families together.
    struct Shown {
        std::size_t column;
        double significance = 0;
    };
    // The estimator of a position of a test's fit: each channel's weight in its intensity, over the
    // free positions of the fit.
    auto estimatorOf = [&](const Test& test, Eigen::Index position) {
        const auto& fit = test.joint.fit;
        std::vector<Eigen::Index> free;
        for (Eigen::Index a = 0; a < fit.coefficients.size(); ++a)
            if (fit.determined[static_cast<std::size_t>(a)] && (fit.coefficients(a) > 0 || a == position))
                free.push_back(a);
        // The position's row of the inverse normal matrix of the free columns.
        Eigen::MatrixXd normal(static_cast<Eigen::Index>(free.size()), static_cast<Eigen::Index>(free.size()));
        for (std::size_t a = 0; a < free.size(); ++a)
            for (std::size_t b = 0; b < free.size(); ++b)
                normal(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) =
                    rawProduct(test.joint.columns[static_cast<std::size_t>(free[a])], test.joint.columns[static_cast<std::size_t>(free[b])]);
        Eigen::VectorXd unit = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(free.size()));
        unit(static_cast<Eigen::Index>(std::find(free.begin(), free.end(), position) - free.begin())) = 1.0;
        const Eigen::VectorXd row = normal.ldlt().solve(unit);
        std::vector<double> g(n, 0.0);
        for (std::size_t a = 0; a < free.size(); ++a)
            for (const auto& [j, v] : columns[test.joint.columns[static_cast<std::size_t>(free[a])]].raw)
                g[j] += row(static_cast<Eigen::Index>(a)) * v / expected[j];
        return g;
    };
    // The covariance of some positions of a test's fit for candidate z: that of the counts the
    // channels expect, and with `allowance` that of the model's errors of the other elements' lines
    // that are neither freed nor held at a bound: each may hold a share more or less than its model,
    // a tenth for a line of a tenth of its family's strongest or more, more for weaker lines (the
    // share grows as the square root of how much weaker: a third for a line of 1 %); the positions
    // answer to the line's counts as a whole.
    bool placement = false;
    auto covarianceOf = [&](const Test& test, int z, const std::vector<Eigen::Index>& positions, bool allowance, bool countsOnly = false) {
        const auto& fit = test.joint.fit;
        const auto k = static_cast<Eigen::Index>(positions.size());
        const std::vector<double>& variance = countsOnly ? baseVariance : varianceFor(z);
        std::vector<std::vector<double>> g;
        for (const Eigen::Index p : positions)
            g.push_back(estimatorOf(test, p));
        Eigen::MatrixXd covariance(k, k);
        for (Eigen::Index i = 0; i < k; ++i)
            for (Eigen::Index j = 0; j <= i; ++j) {
                double sum = 0;
                for (std::size_t c = 0; c < n; ++c)
                    sum += variance[c] * g[static_cast<std::size_t>(i)][c] * g[static_cast<std::size_t>(j)][c];
                covariance(i, j) = covariance(j, i) = sum;
            }
        // Once the elements are identified, the M lines of the other elements may lie where the
        // atomic data place them within its error (lead's M-alpha lines as published lie 2 to 3 eV
        // below the library's): each line's move by that error, as its counts' derivative along the
        // axis, is a share of the candidate's covariance (sulphur under lead's M lines at 10^5 counts
        // stood 6 deviations on the placement alone). K and L lines are not moved: moved too, they
        // hid 1 % of titanium under barium's L lines at 10^5 counts.
        if (placement && !countsOnly)
            for (Eigen::Index b = 0; b < fit.coefficients.size(); ++b) {
                const Column& other = columns[test.joint.columns[static_cast<std::size_t>(b)]];
                const double amplitude = fit.coefficients(b);
                if (other.z == 0 || std::abs(other.z) == z || other.family != M || !(amplitude > 0))
                    continue;
                for (const auto& counts : other.lines) {
                    Eigen::VectorXd response = Eigen::VectorXd::Zero(k);
                    for (std::size_t m = 0; m < counts.size(); ++m) {
                        const auto [j, v] = counts[m];
                        const double below = m > 0 && counts[m - 1].first + 1 == j ? counts[m - 1].second : 0.0;
                        const double above = m + 1 < counts.size() && counts[m + 1].first == j + 1 ? counts[m + 1].second : 0.0;
                        const double slope = (above - below) / (2.0 * info.dispersion) * detail::kMLinePlacement;
                        for (Eigen::Index i = 0; i < k; ++i)
                            response(i) += slope * g[static_cast<std::size_t>(i)][j];
                    }
                    covariance += amplitude * amplitude * response * response.transpose();
                }
            }
        if (!allowance)
            return covariance;
        // A family that absorption has weakened far below what the element's other families give it
        // (a window or a specimen the record does not describe) has had its lines' ratios bent as
        // steeply: their share grows as the square root of the weakening, up to the whole line.
        std::map<std::pair<int, int>, double> amount;   // (element, family) → intensity over strength
        std::map<int, double> most;
        for (Eigen::Index b = 0; b < fit.coefficients.size(); ++b) {
            const Column& c = columns[test.joint.columns[static_cast<std::size_t>(b)]];
            if (c.z == 0 || test.freedGroup[static_cast<std::size_t>(b)] || !(fit.coefficients(b) > 0))
                continue;
            const int element = std::abs(c.z);
            const double a = fit.coefficients(b) / familyTop(element, c.family);
            double& stored = amount[{element, static_cast<int>(c.family)}];
            stored = std::max(stored, a);
            most[element] = std::max(most[element], a);
        }
        auto weakening = [&](const Column& c) {
            const auto found = amount.find({std::abs(c.z), static_cast<int>(c.family)});
            const double m = most[std::abs(c.z)];
            return found == amount.end() || !(m > 0) ? 1.0 : std::min(1.0, found->second / m);
        };
        // Whether an energy lies within the freed reach of one of the candidate's evidence lines.
        auto underEvidence = [&](double energy) {
            for (const std::size_t own : columnsOfElement(z))
                for (std::size_t e = 0; e < columns[own].lineEnergies.size(); ++e)
                    if (columns[own].lineWeights[e] >= detail::kEvidenceLine &&
                        std::abs(energy - columns[own].lineEnergies[e]) <= detail::kFreedReach * Sigma(columns[own].lineEnergies[e], record))
                        return true;
            return false;
        };
        for (Eigen::Index b = 0; b < fit.coefficients.size(); ++b) {
            const Column& other = columns[test.joint.columns[static_cast<std::size_t>(b)]];
            const double amplitude = fit.coefficients(b);
            if (other.z == 0 || std::abs(other.z) == z || !(amplitude > 0))
                continue;
            if (test.freedGroup[static_cast<std::size_t>(b)])
                continue;
            for (std::size_t line = 0; line < other.lines.size(); ++line) {
                // A line held at its bound has had the freedom the model's error gives it.
                if (line < other.lineHeld.size() && other.lineHeld[line])
                    continue;
                // The model's ratios are those of the lines to their family's strongest (weight 1
                // where no film weakens it), whose intensity is the family's own, fitted: it has no
                // ratio of its own to be off, and with a share of its own every ratio was allowed
                // twice. Gold's M-alpha, 110 eV above 1 % of phosphorus, reached phosphorus's
                // estimate through the base it pins and read "Au 1.000" at 10^6 counts where
                // phosphorus stood 85 deviations. Where the strongest line lies under the
                // candidate's evidence lines and anchors the base (it was not freed), the share is
                // what stands for the freedom it did not get: iron's L-alpha beside fluorine's K
                // line on a dispersion 0.1 % off invented F 0.02-0.05 without it.
                if (other.lineWeights[line] >= 1.0 && !underEvidence(other.lineEnergies[line]))
                    continue;
                Eigen::VectorXd response = Eigen::VectorXd::Zero(k);
                for (Eigen::Index i = 0; i < k; ++i)
                    for (const auto& [j, v] : other.lines[line])
                        response(i) += v * g[static_cast<std::size_t>(i)][j];
                const double modelShare = other.family == L && std::abs(other.z) >= detail::kLowLShellFirst &&
                                                  std::abs(other.z) <= detail::kLowLShellLast &&
                                                  other.lineEnergies[line] >= atomic.AbsorptionEdge(std::abs(other.z), L3)
                                              ? detail::kLowLLineShare
                                              : detail::kLineModelShare;
                const double share =
                    std::min(1.0, modelShare * std::max(1.0, std::sqrt(detail::kEvidenceLine / std::max(other.lineWeights[line], 1e-6))) /
                                      std::sqrt(std::max(weakening(other), 1e-6)));
                covariance += std::pow(share * amplitude, 2) * response * response.transpose();
            }
        }
        // The lines' width is known to the error of its measurement, and at low energies that error
        // grows far beyond its share at Mn K-alpha: the width there is mostly the detector's noise,
        // the difference of two near squares (2 eV at Mn K-alpha is an eighth of the width of a line
        // at 0.7 keV). Each other line within the freed reach of the candidate's evidence may be that
        // much wider or narrower: its counts' derivative along the width, by that error, is a share
        // of the covariance. Iron's and manganese's L lines 2 eV too narrow on a detector's measured
        // width left fluorine's K line between them standing 6.3 deviations in Fe-5Cr-3Mn at 10^4
        // counts ("F 0.061").
        if (widthError > 0) {
            const double atMn = Sigma(detail::kWidthLineEnergy, record), errorAtMn = widthError / detail::kFwhmOverSigma;
            for (Eigen::Index b = 0; b < fit.coefficients.size(); ++b) {
                const Column& other = columns[test.joint.columns[static_cast<std::size_t>(b)]];
                const double amplitude = fit.coefficients(b);
                if (other.z == 0 || std::abs(other.z) == z || !(amplitude > 0))
                    continue;
                for (std::size_t line = 0; line < other.lines.size(); ++line) {
                    const double e = other.lineEnergies[line];
                    if (!underEvidence(e))
                        continue;
                    const double s = Sigma(e, record), relative = atMn * errorAtMn / (s * s);
                    Eigen::VectorXd response = Eigen::VectorXd::Zero(k);
                    for (const auto& [j, v] : other.lines[line]) {
                        const double d = (detail::ChannelCentre(info, static_cast<long long>(j)) - e) / s;
                        for (Eigen::Index i = 0; i < k; ++i)
                            response(i) += v * (d * d - 1.0) * relative * g[static_cast<std::size_t>(i)][j];
                    }
                    covariance += amplitude * amplitude * response * response.transpose();
                }
            }
        }
        return covariance;
    };
    // Which family shows candidate z in a test, and how far the element stands.
    auto shownIn = [&](const Test& test, int z, bool allowance) {
        const auto& fit = test.joint.fit;
        auto position = [&](std::size_t c) {
            const auto at = std::find(test.joint.columns.begin(), test.joint.columns.end(), c);
            return at == test.joint.columns.end() || !fit.determined[static_cast<std::size_t>(at - test.joint.columns.begin())]
                       ? Eigen::Index(-1)
                       : static_cast<Eigen::Index>(at - test.joint.columns.begin());
        };
        Shown best{columns.size(), 0.0};
        std::vector<Eigen::Index> positive;
        for (const std::size_t c : columnsOfElement(z)) {
            const Eigen::Index p = position(c);
            if (p >= 0 && fit.coefficients(p) > 0)
                positive.push_back(p);
        }
        if (positive.empty())
            return best;
        const Eigen::MatrixXd covariance = covarianceOf(test, z, positive, allowance);
        const auto k = static_cast<Eigen::Index>(positive.size());
        Eigen::VectorXd a(k);
        for (Eigen::Index i = 0; i < k; ++i) {
            a(i) = fit.coefficients(positive[static_cast<std::size_t>(i)]);
            const double significance = a(i) / std::sqrt(covariance(i, i));
            if (significance > best.significance)
                best = {test.joint.columns[static_cast<std::size_t>(positive[static_cast<std::size_t>(i)])], significance};
        }
        const Column& shown = columns[best.column];
        const double own = fit.coefficients(position(best.column));
        for (const std::size_t c : columnsOfElement(z)) {
            const Column& other = columns[c];
            const Eigen::Index p = position(c);
            if (c == best.column || !(other.energy > shown.energy) || p < 0)
                continue;
            const double error = std::sqrt(covarianceOf(test, z, {p}, false)(0, 0));
            const double predicted = own * familyTop(z, other.family) / familyTop(z, shown.family);
            if (error > 0 && predicted / error >= parameters.significance &&
                std::max(0.0, fit.coefficients(p)) < detail::kFamilyRatioShare * predicted) {
                best.significance = 0;
                return best;
            }
        }
        // The families together: √(aᵀ C⁻¹ a) of their intensities and covariances.
        const double together = a.dot(covariance.ldlt().solve(a));
        best.significance = std::max(best.significance, together > 0 ? std::sqrt(together) : 0.0);
        return best;
    };
    // The candidate's test on the counts: the lines under its own freed, the model's errors allowed
    // for the other lines; and never more than it stands with every line at its model (held at a
    // bound, a freed group can leave a gap that the tied fit has not).
    auto shownFamily = [&](const JointFit& joint, int z) {
        Shown freed = shownIn(freedFit(joint.columns, z, true), z, true);
        const Shown tied = shownIn(freedFit(joint.columns, z, false), z, false);
        freed.significance = std::min(freed.significance, tied.significance);
        return freed;
    };
    auto elementSignificance = [&](const JointFit& joint, int z) { return shownFamily(joint, z).significance; };
    // How far candidate z stands on the counts themselves (counting errors alone), with the lines
    // under its own freed or at their model's ratios.
    auto standsOnCounts = [&](const JointFit& joint, int z, bool freed) {
        return shownIn(freedFit(joint.columns, z, freed), z, false).significance;
    };
    // A light element, every line of which on the axis lies below a kilo-electronvolt (boron to
    // neon; at a low beam energy also an element shown there by its L or M lines alone), is
    // identified only where its line stands beside what the continuum under it may be too: the
    // modelled continuum there is the least known part of the spectrum (the window's transmission
    // and its edges, a layer on it, the detector's response near its lower limit), and the test
    // above takes it as exact. Beside the other elements' lines, the continuum across the line
    // (three of its widths either way) is fitted free as a level and a slope, two ramps of counts
    // that the fit may add, as the channels beside the line measure it. A continuum fitted three
    // times too low below vanadium's L lines at 3 x 10^6 counts stood for nitrogen 13.7 deviations
    // and carbon 10.9 ("C 0.000 N 0.001 V 0.998"), 0.0 beside it; oxygen in V2O5, TiO2 and MgO,
    // carbon in SiC and Cr3C2 and nitrogen in TiN keep standing beside it. A line within three
    // widths of the detector's lower limit is left to the limit's own tests: there the ramps
    // cannot be told from the continuum's rise at the limit (tested so, boron in BN at 10^4 counts
    // was lost, and the spectrum's reading with it).
    // An element's strong lines on the axis (each family's lines of the evidence's share of its
    // strongest), family by family: the light-line rule and the silicon-edge rule below each take
    // theirs from them.
    auto strongVisibleLines = [&](int z) {
        std::vector<double> energies;
        for (AtomicShellFamily f : {K, L, M}) {
            const double top = familyTop(z, f);
            for (int line = 0; top > 0 && line < EDX_LineCount; ++line) {
                const double e = atomic.EdgeEnergy(z, line);
                if (toFamily(line) == f && strength(z, line) >= detail::kEvidenceLine * top && visible(e))
                    energies.push_back(e);
            }
        }
        return energies;
    };
    auto lightLines = [&](int z) {
        std::vector<double> energies = strongVisibleLines(z);
        if (std::any_of(energies.begin(), energies.end(), [](double e) { return e > detail::kLightLineEnergy; }))
            energies.clear();
        return energies;
    };
    // The detector's silicon K edge: the dead layer in front of its crystal absorbs ten times more
    // just above it than just below, a step in the continuum that the model takes at one thickness
    // (Kfactors.cpp) while a detector's own layer is thinner or thicker, and whose edge the
    // detector's resolution blurs where the model keeps it sharp. A candidate with a line within
    // this many widths above the edge (or one below it) stands on that step's misfit too: at 10^7
    // counts a detector with no dead layer left a step 3 % of the continuum above the edge, on which
    // yttrium's L lines (1.92 keV) stood in pure Mg, Al, Cr, Fe, Co and Sn ("Y 0.000") and
    // phosphorus' K line (2.01 keV) in pure Ag. The step falls above the edge as silicon's
    // attenuation, to about half 0.45 keV above: reaching 6 widths, it left mercury's M lines
    // (2.20 keV) in MgO and molybdenum's L lines (2.29 keV) in SiC at 10^7 counts ("Hg 0.000",
    // "Mo 0.000").
    const double siliconEdge = atomic.AbsorptionEdge(14, SubShellK);
    constexpr double kEdgeReach = 12.0;
    auto edgeLines = [&](int z) {
        std::vector<double> energies = strongVisibleLines(z);
        const double s = Sigma(siliconEdge, record);
        std::erase_if(energies, [&](double e) { return e < siliconEdge - s || e > siliconEdge + kEdgeReach * s; });
        return energies;
    };
    // Only where the counts can see the step: where the model's own step (the modelled continuum's
    // drop at the edge, falling above it as silicon's attenuation) stands at least a deviation across
    // the channels a candidate's test takes (so at 10^7 counts, not at 10^4). At 10^4 counts the
    // step's freedom took 2 % of zirconium in aluminium, its L-alpha 6 widths above the edge, from 8
    // deviations below the significance.
    const bool edgeSeen = [&] {
        const double s = Sigma(siliconEdge, record);
        const double above = atomic.MassAttenuation(14, siliconEdge + 0.5);
        std::size_t first = n;
        for (std::size_t j = static_cast<std::size_t>(std::max(floorChannel, 1LL)); j < n && first == n; ++j)
            if (detail::ChannelCentre(info, static_cast<long long>(j)) >= siliconEdge)
                first = j;
        if (first >= n || !(background[first - 1] > 0))
            return false;
        const double drop = std::max(0.0, 1.0 - static_cast<double>(background[first]) / background[first - 1]);
        double squares = 0;
        for (std::size_t j = first; j < n; ++j) {
            const double e = detail::ChannelCentre(info, static_cast<long long>(j));
            if (e > siliconEdge + (kEdgeReach + 3) * s)
                break;
            const double step = drop * atomic.MassAttenuation(14, std::max(e, siliconEdge + 0.5)) / above * background[j];
            if (expected[j] > 0)
                squares += step * step / expected[j];
        }
        return squares >= 1.0;
    }();
    auto continuumOf = [&](int z) -> const std::vector<std::size_t>& {
        if (const auto found = continuumColumns.find(z); found != continuumColumns.end())
            return found->second;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        const std::vector<double> light = lightLines(z);
        const std::vector<double> atEdge = light.empty() && edgeSeen ? edgeLines(z) : std::vector<double>{};
        for (const double e : light.empty() ? atEdge : light) {
            low = std::min(low, e - 3 * Sigma(e, record));
            high = std::max(high, e + 3 * Sigma(e, record));
        }
        std::vector<std::size_t>& own = continuumColumns[z];
        if (!atEdge.empty())
            low = std::min(low, siliconEdge - 3 * Sigma(siliconEdge, record));
        if (!(high > low))
            return own;
        // Across the edge, beside the level and the slope: the step of a dead layer thinner than the
        // model's, counts above the edge falling as silicon's attenuation, sharp as the model keeps
        // it and blurred as a detector records it. (One thicker leaves counts below the edge, under
        // no candidate taken here.)
        if (!atEdge.empty()) {
            const double s = Sigma(siliconEdge, record);
            const double above = atomic.MassAttenuation(14, siliconEdge + 0.5);
            for (const bool sharp : {true, false}) {
                std::fill(scratch.begin(), scratch.end(), 0.0f);
                for (std::size_t j = 0; j < n; ++j) {
                    const double e = detail::ChannelCentre(info, static_cast<long long>(j));
                    if (e < low || e > high || j < static_cast<std::size_t>(floorChannel))
                        continue;
                    const double blurred = 0.5 * std::erfc((siliconEdge - e) / (std::sqrt(2.0) * s));
                    const double step = sharp ? (e >= siliconEdge ? 1.0 : 0.0) : blurred;
                    const double attenuation = atomic.MassAttenuation(14, std::max(e, siliconEdge + 0.5)) / above;
                    scratch[j] = static_cast<float>(step * attenuation * std::max(0.0f, background[j]));
                }
                addColumn(0, K, 0.0, own);
            }
        }
        for (const bool rising : {false, true}) {
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            for (std::size_t j = 0; j < n; ++j) {
                const double e = detail::ChannelCentre(info, static_cast<long long>(j));
                if (e >= low && e <= high && j >= static_cast<std::size_t>(floorChannel)) {
                    const double t = (e - low) / (high - low);
                    scratch[j] = static_cast<float>(rising ? t : 1.0 - t);
                }
            }
            addColumn(0, K, 0.0, own);
        }
        return own;
    };
    // How far a light element stands with the continuum across its line free and the other lines at
    // their model's ratios. (The lines freed from their ratios are the other test's alternative;
    // freed together with the continuum, titanium's L-l line and the ramps took nitrogen's line in
    // TiN at 3 x 10^4 counts, 36 deviations, down to 3.0.)
    auto standsBesideContinuum = [&](const JointFit& joint, int z) {
        std::vector<std::size_t> with = joint.columns;
        for (const std::size_t c : continuumOf(z))
            with.push_back(c);
        return shownIn(freedFit(with, z, false), z, false).significance;
    };
    // The light elements left out so, with how far they stood at the modelled continuum and beside
    // it when last tested.
    std::map<int, std::pair<double, double>> heldByContinuum;
    // Candidates of a peak: elements with a strong line of a family within two widths of it, whose
    // family would place the peak where it was found. The peak's energy is the centroid of its
    // counts within a width of it, so a family's lines there (weighted by their strengths) would
    // put it at their own centroid over that window; the found centroid scatters about it by about
    // a width over the peak's significance, and is pulled by up to half a width by what the model
    // leaves of the lines and the continuum beside it (vanadium's L lines and the oxygen edge move
    // oxygen's peak in V2O5 12-18 eV above its line). A weak structure of the continuum's misfit
    // well away from every line of an element proposes none: the continuum's departure from the
    // modelled window below 0.6 keV leaves peaks 1.3-1.6 widths above carbon's and oxygen's K
    // lines that proposed them at 10^6 counts in titanium and vanadium alloys ("C 0.000").
    // The centroid of a family's lines over the window of a width about an energy.
    auto windowCentroid = [&](int z, AtomicShellFamily f, double centre, double s) {
        const double top = familyTop(z, f);
        double mass = 0, moment = 0;
        for (int line = 0; top > 0 && line < EDX_LineCount; ++line) {
            const double w = strength(z, line);
            if (toFamily(line) != f || w < detail::kEvidenceLine * top)
                continue;
            const double e = atomic.EdgeEnergy(z, line);
            if (!visible(e))
                continue;
            const double sl = Sigma(e, record);
            const double a = (centre - s - e) / sl, b = (centre + s - e) / sl;
            const double inside = 0.5 * (std::erf(b / std::sqrt(2.0)) - std::erf(a / std::sqrt(2.0)));
            const double density = (std::exp(-0.5 * a * a) - std::exp(-0.5 * b * b)) / std::sqrt(2 * std::acos(-1.0));
            mass += w * inside;
            moment += w * (e * inside + sl * density);
        }
        return mass > 1e-6 * top ? std::optional<double>(moment / mass) : std::nullopt;
    };
    // The family's own peak: the window's centroid taken anew about the last one until it settles
    // (a line outside the window would otherwise pull the centroid only into it).
    auto familyCentroid = [&](int z, AtomicShellFamily f, double centre, double s) {
        std::optional<double> c = windowCentroid(z, f, centre, s);
        for (int pass = 0; c && pass < 50; ++pass) {
            const std::optional<double> next = windowCentroid(z, f, *c, s);
            if (!next || std::abs(*next - *c) < 0.01 * s)
                return next;
            c = next;
        }
        return c;
    };
    // The record's axis may be off the lines by what a detector drifts between its calibrations, an
    // offset of some eV and a dispersion of up to a per cent (iron's K-alpha 64 eV low on Fe2O3 with
    // the dispersion 1 % small); an axis further off is measured from the lines found and the
    // elements are identified again on it. On an axis tried or measured away from the record's the
    // lines are placed only as well as that axis is known, and every candidate near a peak is tried
    // (placing them there as on the record lost oxygen and iron on Fe2O3 with the dispersion 1 %
    // small, refused as 63 eV off, where its dispersion is measured).
    constexpr double kAxisDrift = 10.0, kDispersionDrift = 0.01;
    const bool onRecord = &axis == &this->info;
    // A candidate near a peak of the residual that would not place it there is neither tried nor
    // examined (else named possibly present from that peak: carbon beside titanium's and chromium's
    // lines at 10^7 counts). The peaks of the net counts, taken where the residual has none left,
    // keep every candidate near them: there an accepted element's lines may hide another's, whose
    // peak they move (nitrogen's under vanadium's L lines in VN on a 184 eV detector).
    auto candidatesOf = [&](const detail::FoundPeak& peak, const std::vector<int>& accepted, std::vector<int>* placed) {
        std::vector<int> candidates;
        const double s = Sigma(peak.energy, record);
        const double reach =
            std::min(2 * s, s * (3 / std::max(peak.significance, 1e-9) + 0.5) + kAxisDrift + kDispersionDrift * peak.energy);
        for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z) {
            if (excluded.count(z) || parameters.unheld.count(z) || std::find(accepted.begin(), accepted.end(), z) != accepted.end())
                continue;
            bool near = false, there = false;
            for (AtomicShellFamily f : {K, L, M}) {
                bool lineNear = false;
                for (const int line : strongLines(z, f))
                    lineNear = lineNear || std::abs(atomic.EdgeEnergy(z, line) - peak.energy) <= 2 * s;
                if (!lineNear)
                    continue;
                near = true;
                const std::optional<double> centroid = familyCentroid(z, f, peak.energy, s);
                there = there || (centroid && std::abs(*centroid - peak.energy) <= reach);
            }
            if (near)
                candidates.push_back(z);
            if (there && placed)
                placed->push_back(z);
        }
        return candidates;
    };
    // Whether a light element is tested beside the continuum across its line (above): where its
    // lines lie above three widths of the detector's lower limit, on an axis that places them within
    // a detector's drift of where the record does. On an axis searched farther off the lines are
    // placed only as well as that axis is known, and the elements found there measure the axis:
    // held there, oxygen's line on an axis searched 70 eV off left iron's lines alone to measure it,
    // and Fe2O3 on a dispersion 1 % small was refused as 63 eV off.
    auto testedBesideContinuum = [&](int z) {
        std::vector<double> lines = lightLines(z);
        if (lines.empty() && edgeSeen)
            lines = edgeLines(z);
        return !lines.empty() && std::all_of(lines.begin(), lines.end(), [&](double e) {
            const double recorded = (e - info.offset) / info.dispersion * this->info.dispersion + this->info.offset;
            return e >= floorEnergy + 3 * Sigma(e, record) && std::abs(recorded - e) <= kAxisDrift + kDispersionDrift * e;
        });
    };

    // The strongest peak the accepted elements leave unexplained proposes its candidates; the one
    // that, fitted together with the accepted elements, leaves the smallest χ² and stands joins
    // them; accepted elements that no longer stand leave. Then the residual is searched again.
    std::vector<int> accepted;
    // Every candidate examined.
    std::set<int> examined;
    // Energies of the residual's and the net counts' peaks whose candidates were examined.
    std::vector<double> tried, triedNet;
    const std::vector<detail::FoundPeak> netPeaks = findPeaks(netFiltered);
    JointFit current = fitElements(accepted);
    // The artefacts' lines anew from the accepted elements' fit, and the fit again with them (twice:
    // the sum peaks go as the square of the lines).
    auto renewResponse = [&] {
        if (!(withEscape || withTail || withPileUp))
            return;
        for (int pass = 0; pass < 2; ++pass) {
            responseLines.clear();
            responseFamilies.clear();
            for (std::size_t i = 0; i < current.columns.size(); ++i) {
                const Column& c = columns[current.columns[i]];
                const double a = current.fit.coefficients(static_cast<Eigen::Index>(i));
                if (c.z <= 0 || !(a > 0))
                    continue;
                for (std::size_t k = 0; k < c.lineEnergies.size(); ++k)
                    if (c.lineWeights[k] >= 1e-3) {
                        responseLines.push_back({c.lineEnergies[k], a * c.lineWeights[k]});
                        responseFamilies.push_back(c.family);
                    }
            }
            responseColumns.clear();
            responseKinds.clear();
            current = fitElements(accepted);
        }
    };
    // The model's misfit of the identified elements' lines: the residual's scatter over the
    // channels where their lines stand out of the counts, robustly (a median, so that an element
    // still missing there weighs little), beyond what the counts' scatter gives (three of its
    // errors); its excess is a share of the lines' counts, ρ, and each channel's variance gains
    // (ρ · lines)². At a few thousand counts the residual scatters as the counts do and nothing
    // changes.
    // The variance with the misfit measured away from candidate z's evidence lines and from every
    // family with a line under them, whose fit a missing element's counts bend across all its lines
    // (0: everywhere).
    // Marks the channels within `widths` line widths of energy e.
    auto cover = [&](std::vector<bool>& near, double e, double widths) {
        const double reach = widths * Sigma(e, record);
        for (std::size_t j = 0; j < n; ++j)
            near[j] = near[j] || std::abs(detail::ChannelCentre(info, static_cast<long long>(j)) - e) <= reach;
    };
    // Whether the identified elements' fit misses their lines by more than the counts scatter (set
    // with the variance of candidate 0).
    bool linesMisfit = false;
    auto misfitVariance = [&](int z) {
        std::vector<bool> near(n, false);
        std::vector<double> evidence;
        if (z > 0)
            for (AtomicShellFamily f : {K, L, M}) {
                const double top = familyTop(z, f);
                if (!(top > 0))
                    continue;
                for (int line = 0; line < EDX_LineCount; ++line) {
                    const double e = atomic.EdgeEnergy(z, line);
                    if (toFamily(line) == f && visible(e) && strength(z, line) >= detail::kEvidenceLine * top)
                        evidence.push_back(e);
                }
            }
        for (const double e : evidence)
            cover(near, e, 2.0);
        for (const std::size_t c : current.columns) {
            const Column& column = columns[c];
            if (column.z <= 0 || column.z == z)
                continue;
            bool under = false;
            for (std::size_t k = 0; k < column.lineEnergies.size(); ++k)
                for (const double e : evidence)
                    under = under || (column.lineWeights[k] >= detail::kFreedLine &&
                                      std::abs(column.lineEnergies[k] - e) <= detail::kFreedReach * Sigma(e, record));
            if (under)
                for (const double e : column.lineEnergies)
                    cover(near, e, 3.0);
        }
        std::vector<double> lines(n, 0.0), model(n, 0.0);
        for (std::size_t i = 0; i < current.columns.size(); ++i) {
            const double a = current.fit.coefficients(static_cast<Eigen::Index>(i));
            const Column& c = columns[current.columns[i]];
            if (!(a > 0))
                continue;
            for (const auto& [j, v] : c.raw) {
                model[j] += a * v;
                if (c.z > 0 && std::abs(c.z) != z)
                    lines[j] += a * v;
            }
        }
        std::vector<double> deviations;
        double expectedSum = 0, lineSquares = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (!near[j] && lines[j] >= 3.0 * std::sqrt(expected[j])) {
                deviations.push_back(std::abs(net[j] - model[j]) / std::sqrt(expected[j]));
                expectedSum += expected[j];
                lineSquares += lines[j] * lines[j];
            }
        std::vector<double> out = baseVariance;
        if (z == 0)
            linesMisfit = false;
        if (deviations.size() < 20 || !(lineSquares > 0))
            return out;
        std::nth_element(deviations.begin(), deviations.begin() + static_cast<std::ptrdiff_t>(deviations.size() / 2), deviations.end());
        const double scatter = 1.4826 * deviations[deviations.size() / 2];
        if (scatter < 1.0 + 3.0 * 1.25 / std::sqrt(static_cast<double>(deviations.size())))
            return out;
        if (z == 0)
            linesMisfit = true;
        const double share = (scatter * scatter - 1.0) * expectedSum / lineSquares;
        for (std::size_t j = 0; j < n; ++j)
            out[j] += share * lines[j] * lines[j];
        return out;
    };
    // Once the elements are identified, the findings are judged against the model's systematic
    // misfit at the scale of a line (`systematic`): a line of a detector's width fitted at every
    // channel to what the identified elements (and the candidate, whose counts would otherwise
    // bend their fit) leave, over the continuum away from their lines and over their lines away
    // from the candidate's, scatters by its counting error where the model holds; what it scatters
    // beyond that is the model's, a share of the continuum and a share of the lines in each
    // channel's variance. A per-channel scatter misses it: the misfit of a line placed or shaped a
    // little off, or of a continuum off by a few thousandths, is coherent across a line's width and
    // stands many errors out of 10^7 counts while each channel holds it within its own scatter
    // (sulphur "21 deviations" under lead's M lines, iridium "6.0" above silicon's edge in pure
    // iron).
    bool systematic = false;
    // Whether the model's misfit of the lines stands out of the counts by the gate, decided once on
    // every position the identified elements leave (candidate 0); a candidate's share is then
    // measured away from its own lines.
    bool gateLines = true;
    // The identified elements' test at the detector's lower limit (below): each channel's variance
    // is the identification's, with the continuum's share only where it is measured further out.
    bool atLimit = false;
    auto systematicVariance = [&](int z) {
        std::vector<double> out = misfitVariance(z);
        const bool candidate = z > 0 && std::find(accepted.begin(), accepted.end(), z) == accepted.end();
        std::vector<int> elements = accepted;
        if (candidate)
            elements.push_back(z);
        const JointFit fit = candidate ? fitElements(elements) : current;
        std::vector<double> lines(n, 0.0), residual(net.begin(), net.end());
        for (std::size_t i = 0; i < fit.columns.size(); ++i) {
            const double a = fit.fit.coefficients(static_cast<Eigen::Index>(i));
            const Column& c = columns[fit.columns[i]];
            if (!(a > 0))
                continue;
            for (const auto& [j, v] : c.raw) {
                residual[j] -= a * v;
                if (c.z > 0 && c.z != z)
                    lines[j] += a * v;
            }
        }
        std::vector<bool> near(n, false);
        if (z > 0)
            for (const std::size_t own : columnsOfElement(z))
                for (std::size_t k = 0; k < columns[own].lineEnergies.size(); ++k)
                    if (columns[own].lineWeights[k] >= detail::kEvidenceLine)
                        cover(near, columns[own].lineEnergies[k], 3.0);
        // Per position: its energy and width, the fitted line's amplitude, its variance with the
        // present terms, and its variance per unit share of the continuum and of the lines.
        struct Position { std::size_t channel; double energy, width, amplitude, variance, continuum, lines; };
        std::vector<Position> onContinuum, onLines;
        for (const std::size_t j : rows) {
            const double e = detail::ChannelCentre(info, static_cast<long long>(j));
            const double s = Sigma(e, record);
            if (e < floorEnergy + 3 * s)
                continue;
            const auto reach = static_cast<long long>(std::ceil(3 * s / info.dispersion));
            const long long first = static_cast<long long>(j) - reach, last = static_cast<long long>(j) + reach;
            if (first < 0 || last >= channels)
                continue;
            double g2 = 0, gr = 0, variance = 0, continuum = 0, lineShare = 0, top = 0;
            bool excluded = near[j];
            for (long long i = first; i <= last && !excluded; ++i) {
                const auto c = static_cast<std::size_t>(i);
                excluded = !usable[c];
                const double d = (detail::ChannelCentre(info, i) - e) / s;
                const double g = std::exp(-0.5 * d * d) / expected[c];
                g2 += g * g * expected[c];
                gr += g * residual[c];
                variance += g * g * out[c];
                continuum += g * g * static_cast<double>(background[c]) * background[c];
                lineShare += g * g * lines[c] * lines[c];
                top = std::max(top, lines[c] / std::sqrt(expected[c]));
            }
            if (excluded || !(g2 > 0))
                continue;
            const Position p{j, e, s, gr / g2, variance / (g2 * g2), continuum / (g2 * g2), lineShare / (g2 * g2)};
            if (top < 0.1)
                onContinuum.push_back(p);
            else if (top >= 3.0)
                onLines.push_back(p);
        }
        // The continuum's share about each energy: over the continuum's positions within twelve
        // widths (its misfit is smooth, a few thousandths of it over a few hundred eV, and a global
        // measure misses it where it lies), the least share that brings their mean squared
        // significance to 1, where it stands three of its errors above 1.
        // Within twelve widths of the detector's lower limit the continuum beside a line lies on one
        // side only, and the majors' L lines above it leave it few positions (at 10^7 counts none
        // between the limit and 885 eV in pure chromium, where the model's continuum misses the
        // counts by 10-24 errors per channel from 225 to 445 eV): there the reach doubles up to 48
        // widths until it holds three widths of continuum, and a share measured so far out is
        // marked (the test at the limit, below, takes it alone).
        bool widened = false;
        auto localShare = [&](double e) {
            double widths = 0;
            std::vector<const Position*> local;
            widened = false;
            const double ordinary = 12.0 * Sigma(e, record);
            const bool nearLimit = e - ordinary < floorEnergy;
            for (double reach = ordinary; widths < 3 && reach <= (nearLimit ? 4.0 : 1.0) * ordinary; reach *= 2) {
                widened = reach > ordinary;
                const auto from = std::lower_bound(onContinuum.begin(), onContinuum.end(), e - reach,
                                                   [](const Position& p, double v) { return p.energy < v; });
                widths = 0;
                local.clear();
                for (auto p = from; p != onContinuum.end() && p->energy <= e + reach; ++p) {
                    local.push_back(&*p);
                    widths += info.dispersion / (2 * p->width);
                }
            }
            auto meanSquare = [&](double rho) {
                double sum = 0;
                for (const Position* p : local)
                    sum += p->amplitude * p->amplitude / (p->variance + rho * rho * p->continuum);
                return sum / static_cast<double>(local.size());
            };
            if (widths < 3 || meanSquare(0.0) < 1.0 + 3.0 * std::sqrt(2.0 / widths))
                return 0.0;
            double low = 0, high = 1e-4;
            while (meanSquare(high) > 1.0 && high < 1.0)
                high *= 2;
            for (int k = 0; k < 30; ++k) {
                const double mid = 0.5 * (low + high);
                (meanSquare(mid) > 1.0 ? low : high) = mid;
            }
            return high;
        };
        std::vector<double> continuumShare(n, 0.0);
        std::vector<bool> farShare(n, false);
        {
            // On a grid of half a width, each channel taking its nearest point's share.
            double nextEnergy = -std::numeric_limits<double>::infinity(), last = 0;
            bool lastWidened = false;
            for (std::size_t j = 0; j < n; ++j) {
                const double e = detail::ChannelCentre(info, static_cast<long long>(j));
                if (e >= nextEnergy) {
                    last = onContinuum.empty() ? 0.0 : localShare(e);
                    lastWidened = widened;
                    nextEnergy = e + 0.5 * Sigma(e, record);
                }
                continuumShare[j] = last;
                farShare[j] = lastWidened;
            }
        }
        // The lines' share: over the positions on the identified lines away from the candidate's,
        // the least share that brings their robust scatter to 1, where the scatter over every
        // position the identified elements leave (candidate 0) reaches the gate.
        double lineShare = 0;
        if (onLines.size() >= 20) {
            double widths = 0;
            for (const Position& p : onLines)
                widths += info.dispersion / (2 * p.width);
            auto scatter = [&](double rho) {
                std::vector<double> t;
                t.reserve(onLines.size());
                for (const Position& p : onLines) {
                    const double v = p.variance + std::pow(continuumShare[p.channel], 2) * p.continuum + rho * rho * p.lines;
                    t.push_back(std::abs(p.amplitude) / std::sqrt(v));
                }
                std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
                return 1.4826 * t[t.size() / 2];
            };
            const double at = scatter(0.0);
            if (z == 0)
                gateLines = widths >= 4 && at >= detail::kLinesMisfitGate;
            if (gateLines && at > 1.0) {
                double low = 0, high = 1e-4;
                while (scatter(high) > 1.0 && high < 1.0)
                    high *= 2;
                for (int k = 0; k < 40; ++k) {
                    const double mid = 0.5 * (low + high);
                    (scatter(mid) > 1.0 ? low : high) = mid;
                }
                lineShare = high;
            }
        }
        for (std::size_t j = 0; j < n; ++j)
            if (atLimit)
                out[j] += farShare[j] ? std::pow(continuumShare[j] * background[j], 2) : 0.0;
            else
                out[j] += 0.75 * structureVariance[j] + std::pow(continuumShare[j] * background[j], 2) + std::pow(lineShare * lines[j], 2);
        return out;
    };
    varianceFor = [&](int z) -> const std::vector<double>& {
        auto found = candidateVariance.find(z);
        if (found == candidateVariance.end())
            found = candidateVariance.emplace(z, systematic ? systematicVariance(z) : misfitVariance(z)).first;
        return found->second;
    };
    // The counts expected beside the lines of the fit `joint` (above), the elements' and the
    // artefacts', and the variance the tests start from. (Not beside the peak at the floor and the
    // continuum's level and slope: a column cut at the floor or at the ends of a ramp is no line,
    // and followed there it lost carbon in SiC and invented nitrogen in B4C on a wide detector
    // noise.)
    auto followLines = [&](const JointFit& joint) {
        std::vector<double> lines(n, 0.0);
        bool any = false;
        for (std::size_t i = 0; i < joint.columns.size(); ++i) {
            const double a = joint.fit.coefficients(static_cast<Eigen::Index>(i));
            if (!(a > 0) || (columns[joint.columns[i]].z <= 0 &&
                             std::find(responseColumns.begin(), responseColumns.end(), joint.columns[i]) == responseColumns.end()))
                continue;
            any = true;
            for (const auto& [j, v] : columns[joint.columns[i]].raw)
                lines[j] += a * v;
        }
        const std::vector<double> beside =
            any ? detail::ExpectedBesideLines(expected, lines, background, info, record, channels, floorChannel) : expected;
        for (std::size_t j = 0; j < n; ++j)
            baseVariance[j] = beside[j] + baseStructure[j];
    };
    auto renewVariance = [&] {
        candidateVariance.clear();
        followLines(current);
        countVariance = misfitVariance(0);
    };
    renewVariance();
    // In a film, the matrix of the accepted elements from the current fit; when it changed, the
    // columns are rendered anew with its absorption and the fit is repeated, a few times over.
    auto renewMatrix = [&] {
        for (int pass = 0; film && pass < 4; ++pass) {
            std::map<int, double> next;
            double sum = 0;
            for (const int z : accepted) {
                const std::size_t c = shownFamily(current, z).column;
                const auto at = std::find(current.columns.begin(), current.columns.end(), c);
                if (at == current.columns.end())
                    continue;
                const double a = current.fit.coefficients(static_cast<Eigen::Index>(at - current.columns.begin()));
                if (a > 0) {
                    next[z] = a / familyTop(z, columns[c].family) * atomic.AtomicWeight(z);
                    sum += next[z];
                }
            }
            for (auto& [z, w] : next)
                w /= sum;
            bool same = next.size() == matrix.size();
            for (const auto& [z, w] : next)
                same = same && matrix.count(z) && std::abs(matrix[z] - w) < 1e-3;
            if (same)
                return;
            matrix = std::move(next);
            forgetColumns();
            current = fitElements(accepted);
            renewResponse();
            renewVariance();
        }
    };

    // The elements that left, each with the accepted elements it left (sorted): it is not accepted
    // again beside the same ones. With the artefacts' columns renewed from each fit, an element could
    // stand on the fit before it joined and not on the one after: manganese in a 316 steel with tails
    // of 5 % at 10^4 counts joined and left 60 times, and the rounds ran out before silicon's and
    // molybdenum's peaks were examined ("Cr Fe Ni" without them, standing 9 deviations each).
    std::set<std::pair<int, std::vector<int>>> left;
    auto acceptedSorted = [&] {
        std::vector<int> sorted = accepted;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    // The weakest accepted element that no longer stands leaves, one at a time, the fit and its
    // variance renewed (`renew`) after each.
    auto dropWeakest = [&](const std::function<void()>& renew) {
        for (;;) {
            int weakest = 0;
            double lowest = parameters.significance;
            for (const int z : accepted) {
                const double significance = elementSignificance(current, z);
                if (significance < lowest) {
                    lowest = significance;
                    weakest = z;
                }
            }
            if (!weakest)
                break;
            accepted.erase(std::find(accepted.begin(), accepted.end(), weakest));
            left.insert({weakest, acceptedSorted()});
            current = fitElements(accepted);
            renewResponse();
            renew();
        }
    };

    for (int round = 0; round < 64; ++round) {
        std::vector<double> residual = netFiltered;
        for (std::size_t i = 0; i < current.columns.size(); ++i) {
            const double a = current.fit.coefficients(static_cast<Eigen::Index>(i));
            if (a > 0)
                for (const auto& [j, v] : columns[current.columns[i]].values)
                    residual[j] -= a * v;
        }
        // First the peaks of the residual; when it has none left, the peaks of the net counts,
        // where a line of an accepted element's free family may have taken another element's
        // counts.
        std::optional<detail::FoundPeak> next;
        auto untried = [&](const std::vector<detail::FoundPeak>& peaks, std::vector<double>& done) {
            for (const auto& peak : peaks) {
                const double s = Sigma(peak.energy, record);
                if (std::none_of(done.begin(), done.end(), [&](double e) { return std::abs(e - peak.energy) <= s; })) {
                    done.push_back(peak.energy);
                    next = peak;
                    return true;
                }
            }
            return false;
        };
        bool fromNet = false;
        std::vector<detail::FoundPeak> proposals =
            findPeaks(residual, nullptr, linesMisfit ? detail::kProposalShare : detail::kCountsProposalShare, !linesMisfit);
        if (linesMisfit && spectrumCounts < detail::kCountsLimitedProposal) {
            for (const auto& peak : findPeaks(residual, nullptr, detail::kCountsProposalShare, true)) {
                const double s = Sigma(peak.energy, record);
                if (std::any_of(proposals.begin(), proposals.end(), [&](const auto& p) { return std::abs(p.energy - peak.energy) <= s; }))
                    continue;
                // The channels within a width of the peak (a channel more on each side of the
                // range their centres give, the test on each as it stands).
                const double first = std::floor((peak.energy - s - info.offset) / info.dispersion - 0.5) - 1.0;
                const double last = std::ceil((peak.energy + s - info.offset) / info.dispersion - 0.5) + 1.0;
                const std::size_t from = first > 0 ? static_cast<std::size_t>(first) : 0;
                const std::size_t to = last < static_cast<double>(n) ? static_cast<std::size_t>(std::max(last, 0.0)) + 1 : n;
                bool away = true;
                for (std::size_t j = from; j < to && away; ++j)
                    if (std::abs(detail::ChannelCentre(info, static_cast<long long>(j)) - peak.energy) <= s)
                        away = countVariance[j] <= (1.0 + detail::kMisfitFreeShare) * baseVariance[j];
                if (away)
                    proposals.push_back(peak);
            }
            std::stable_sort(proposals.begin(), proposals.end(), [](const auto& a, const auto& b) { return a.significance > b.significance; });
        }
        if (!untried(proposals, tried) && !(fromNet = untried(netPeaks, triedNet)))
            break;
        int best = 0;
        JointFit bestFit;
        const std::vector<int> before = acceptedSorted();
        std::vector<int> placed;
        for (const int z : candidatesOf(*next, accepted, &placed)) {
            if (onRecord && !fromNet && std::find(placed.begin(), placed.end(), z) == placed.end())
                continue;
            examined.insert(z);
            if (left.count({z, before}))
                continue;
            std::vector<int> trial = accepted;
            trial.push_back(z);
            JointFit joint = fitElements(trial);
            const double significance = elementSignificance(joint, z);
            if (significance < parameters.significance)
                continue;
            if (testedBesideContinuum(z)) {
                const double beside = standsBesideContinuum(joint, z);
                if (beside < parameters.significance) {
                    heldByContinuum[z] = {significance, beside};
                    continue;
                }
                heldByContinuum.erase(z);
            }
            if (!best || joint.chiSquared < bestFit.chiSquared) {
                best = z;
                bestFit = std::move(joint);
            }
        }
        if (!best)
            continue;
        accepted.push_back(best);
        current = std::move(bestFit);
        renewResponse();
        renewVariance();
        renewMatrix();
        // The residual changed: its peaks may be examined again.
        tried.clear();
        dropWeakest([&] {
            renewVariance();
            renewMatrix();
        });
    }

    // A candidate left out whose lines lie under those of the accepted elements, and that stands by
    // the undecided significance where those keep their model's ratios and by half the significance
    // where they may depart from them, may be present: the counts cannot tell it from those lines.
    // (A candidate that stands by less where they may depart is what their ratios leave.) One under
    // no other element's lines that stands by the undecided significance but short of the whole
    // may be present too: at a few thousand counts a weak line that stands 6 deviations in the
    // counts expected scatters by one either way. Of candidates whose evidence lines lie within a
    // width of each other, the one that stands best is named.
    const std::vector<double> identifiedVariance = countVariance;
    const std::vector<double> identifiedBase = baseVariance;
    systematic = true;
    // The findings' variances anew, each candidate's from the elements accepted now.
    auto renewFindingsVariance = [&] {
        candidateVariance.clear();
        followLines(current);
        countVariance = varianceFor(0);
    };
    // An identified element whose lines lie at the detector's lower limit must stand against the
    // continuum's misfit there too, measured on the nearest continuum above where none lies within
    // the ordinary reach (the findings' share, which is 0 there: the model was trusted exactly
    // where it is least known). Else it only takes up that misfit: nitrogen "0.003 +/- 0.000" in
    // pure chromium at 10^7 counts stood 35 deviations in the identification and 2.8 against the
    // share measured above 885 eV; in pure iron, copper and zinc 6.1-10.3, against it 1.6-2.9.
    // Nitrogen in TiN and VN at 10^6 counts stands 16 and 29 against it. Away from the limit the
    // test is the identification's own (cobalt 0.5 % under iron's K-beta at 10^6 counts stands 6.1
    // there, and the findings' whole systematic variance would have taken it out).
    atLimit = true;
    renewFindingsVariance();
    dropWeakest(renewFindingsVariance);
    atLimit = false;
    placement = true;
    renewFindingsVariance();
    // The identified elements of a joint fit whose columns a candidate's lines lie under, added
    // once each to `under`.
    auto addUnder = [&](std::vector<int>& under, const JointFit& joint, int z) {
        for (const std::size_t c : joint.columns)
            if (columns[c].z > 0 && columns[c].z != z && partsOf(c, z) && std::find(under.begin(), under.end(), columns[c].z) == under.end())
                under.push_back(columns[c].z);
    };
    {
        // Beside the candidates examined, each element whose K-alpha lies under an accepted
        // element's K-beta (the next element's: vanadium under titanium's, manganese under
        // chromium's, cobalt under iron's): an accepted family whose K-beta may depart from its
        // model's ratio takes such a line's counts, and the residual keeps no peak to propose it
        // (5 % of vanadium in Ti-5V-3Cr at 10^4 counts, standing 10 deviations, read "Ti 0.964 Cr
        // 0.036" without a word). It is named possibly present where it stands as any candidate must.
        auto underKBetaOf = [&](int z) {
            if (z < 2 || z > AtomicInfo::MaxAtomicNumber || excluded.count(z) || parameters.unheld.count(z) ||
                std::find(accepted.begin(), accepted.end(), z - 1) == accepted.end())
                return false;
            const double beta = atomic.EdgeEnergy(z - 1, KB1), alpha = atomic.EdgeEnergy(z, KA1);
            return beta > 0 && alpha > 0 && std::abs(beta - alpha) <= 2.5 * Sigma(alpha, record);
        };
        // An element whose K-alpha lies within the neighbour's reach of an accepted element's K-beta
        // (the next element's; nickel's beside cobalt's too).
        auto kBetaNeighbourOf = [&](int z) {
            if (z < 2 || z > AtomicInfo::MaxAtomicNumber || excluded.count(z) || parameters.unheld.count(z) ||
                std::find(accepted.begin(), accepted.end(), z) != accepted.end() ||
                std::find(accepted.begin(), accepted.end(), z - 1) == accepted.end())
                return false;
            const double beta = atomic.EdgeEnergy(z - 1, KB1), alpha = atomic.EdgeEnergy(z, KA1);
            return beta > 0 && alpha > 0 && std::abs(beta - alpha) <= detail::kKBetaNeighbourReach * Sigma(alpha, record);
        };
        // An element whose L-alpha lies within the neighbour's reach of the L-beta1 of an accepted
        // element shown by its L or M lines, and how far its families stand on the counts beside the
        // accepted elements at their model's ratios (gold's M lines, clear of tungsten's, with its
        // L lines). (Not beside one shown by its K lines: cobalt's
        // L-alpha lies 58 eV from iron's L-beta1, below 1.1 keV, and cobalt beside iron is the K-beta
        // neighbour's. Tungsten, at 200 kV shown by its M lines, keeps gold under its L-beta1: 1 %
        // of gold at 3 x 10^4 counts read "W 1.000" without a word.)
        std::map<int, bool> byLLines;   // accepted element → not shown by its K lines (once asked)
        auto shownByL = [&](int y) {
            if (const auto found = byLLines.find(y); found != byLLines.end())
                return found->second;
            const std::size_t shown = shownFamily(current, y).column;
            return byLLines[y] = shown < columns.size() && columns[shown].family != K;
        };
        // The same holds for a light element's K-alpha beneath the strongest lines of such an
        // accepted element (its L-alpha, M-alpha or M-beta): 1 % of silicon in tantalum, its K-alpha
        // 30 eV from tantalum's M-alpha, stood 9 errors on the counts at 10^5 counts and 29 at 10^6 and
        // read "Ta 1.000 +/- 0.000" without a word; 1 % of titanium under barium's L-alpha in BaO at
        // 10^5, 8 errors. Which of candidate z's lines lies under which of accepted element y's
        // (-1 where none).
        auto hiddenLines = [&](int z, int y) -> std::pair<int, int> {
            const std::pair<int, int> pairs[] = {{LA1, LB1}, {KA1, LA1}, {KA1, MA1}, {KA1, MB}};
            for (const auto& [own, under] : pairs) {
                const double line = atomic.EdgeEnergy(z, own), major = atomic.EdgeEnergy(y, under);
                if (line > 0 && visible(line) && major > 0 && visible(major) &&
                    std::abs(major - line) <= detail::kLBetaNeighbourReach * Sigma(line, record))
                    return {own, under};
            }
            return {-1, -1};
        };
        auto lBetaNeighbourOf = [&](int z) {
            if (z < 2 || z > AtomicInfo::MaxAtomicNumber || excluded.count(z) || parameters.unheld.count(z) ||
                std::find(accepted.begin(), accepted.end(), z) != accepted.end())
                return false;
            return std::any_of(accepted.begin(), accepted.end(), [&](int y) { return hiddenLines(z, y).first >= 0 && shownByL(y); });
        };
        auto tiedOnCounts = [&](const JointFit& joint, int z) {
            const Test test = freedFit(joint.columns, z, false);
            double best = 0;
            for (Eigen::Index p = 0; p < test.joint.fit.coefficients.size(); ++p) {
                const double a = test.joint.fit.coefficients(p);
                const Column& c = columns[test.joint.columns[static_cast<std::size_t>(p)]];
                if (c.z != z || !test.joint.fit.determined[static_cast<std::size_t>(p)] || !(a > 0))
                    continue;
                const double variance = covarianceOf(test, z, {p}, false, true)(0, 0);
                if (variance > 0)
                    best = std::max(best, a / std::sqrt(variance));
            }
            return best;
        };
        std::map<int, std::pair<int, int>> byLBeta;   // the neighbours so named → their line and the one over it
        std::set<int> byTail;    // those named beneath the tails of the accepted elements' lines
        // The tails' column of the accepted elements' lines held at what their fit measures of it: a
        // copy whose prior pins it there (each kept once made).
        std::map<std::size_t, std::size_t> heldTails;
        auto heldTail = [&](std::size_t tail, double measured) -> std::size_t {
            if (const auto found = heldTails.find(tail); found != heldTails.end())
                return found->second;
            Column held = columns[tail];
            const double pin = 1e6 * rawProduct(tail, tail);
            held.rhs += pin * measured - held.priorWeight * held.priorValue;
            held.rawRhs += pin * measured - held.priorWeight * held.priorValue;
            held.priorValue = measured;
            held.priorWeight = pin;
            columns.push_back(std::move(held));
            return heldTails.emplace(tail, columns.size() - 1).first->second;
        };
        // How far candidate z stands on the counts with the lines at their model's ratios and the
        // tails held (0 where no tail is fitted).
        auto standsBeneathTails = [&](const JointFit& joint, int z) {
            std::size_t tail = columns.size();
            for (std::size_t r = 0; r < responseColumns.size(); ++r)
                if (responseKinds[r] == 1)
                    tail = responseColumns[r];
            const auto inJoint = std::find(joint.columns.begin(), joint.columns.end(), tail);
            if (tail == columns.size() || inJoint == joint.columns.end())
                return 0.0;
            const auto inCurrent = std::find(current.columns.begin(), current.columns.end(), tail);
            const double measured =
                inCurrent == current.columns.end()
                    ? 0.0
                    : std::max(0.0, current.fit.coefficients(static_cast<Eigen::Index>(inCurrent - current.columns.begin())));
            std::vector<std::size_t> held = joint.columns;
            held[static_cast<std::size_t>(inJoint - joint.columns.begin())] = heldTail(tail, measured);
            return shownIn(freedFit(held, z, false), z, false).significance;
        };
        // The accepted elements with a line of a K or L family whose tail reaches one of candidate z's
        // evidence lines below it.
        auto tailsOver = [&](int z) {
            std::vector<int> over;
            const double slope = lineResponse.Values().tailSlope;
            for (const int y : accepted) {
                bool reaches = false;
                for (const std::size_t c : columnsOfElement(y)) {
                    if (columns[c].family == M)
                        continue;
                    for (std::size_t k = 0; k < columns[c].lineEnergies.size(); ++k) {
                        const double f = columns[c].lineEnergies[k];
                        if (columns[c].lineWeights[k] < detail::kEvidenceLine)
                            continue;
                        for (const std::size_t own : columnsOfElement(z))
                            for (std::size_t e = 0; e < columns[own].lineEnergies.size(); ++e)
                                reaches = reaches || (columns[own].lineWeights[e] >= detail::kEvidenceLine &&
                                                      f > columns[own].lineEnergies[e] &&
                                                      f - columns[own].lineEnergies[e] <= detail::kTailReach * slope * Sigma(f, record));
                    }
                }
                if (reaches)
                    over.push_back(y);
            }
            return over;
        };
        auto evidenceOf = [&](int z, bool outerOnly = false) {
            std::vector<double> energies;
            for (const std::size_t own : columnsOfElement(z))
                for (std::size_t k = 0; k < columns[own].lineEnergies.size(); ++k)
                    if (columns[own].lineWeights[k] >= detail::kEvidenceLine && !(outerOnly && columns[own].family == K))
                        energies.push_back(columns[own].lineEnergies[k]);
            return energies;
        };
        // How far an element stands beside the others: by its lines against those under them freed,
        // or, for one whose K-alpha lies under an accepted element's K-beta (whose share of its
        // family the atomic data give to a few per cent, not the half the freed test allows, and
        // which takes all of it freed by half), by its lines with that K-beta at its model's share.
        auto standsBeside = [&](const JointFit& joint, int z) {
            return underKBetaOf(z) ? std::max(elementSignificance(joint, z), standsOnCounts(joint, z, false))
                                   : elementSignificance(joint, z);
        };
        // An element whose K-alpha lies under an accepted element's K-beta takes the place of an
        // identified element with an L or M line there where it explains the counts better in its
        // place and stands there, and the identified one no longer stands beside it: that element's
        // evidence was the K-alpha's counts, with no line of its own elsewhere that stands above the
        // noise. (One with a K line there is told apart by its K lines' own ratios, and stays.)
        // Europium's L lines took manganese's K-alpha under chromium's K-beta in Fe-5Cr-3Mn at 10^4
        // counts on a detector 8 eV wider than its record ("Eu 0.068", manganese standing 10.8 in its
        // place and europium 1.8 beside it).
        for (bool moved = true; moved;) {
            moved = false;
            for (const int y : std::vector<int>(accepted)) {
                const std::vector<double> own = evidenceOf(y, true);
                for (const int x : std::vector<int>(accepted)) {
                    const int r = x + 1;
                    if (r == y + 1 || !underKBetaOf(r) || std::find(accepted.begin(), accepted.end(), r) != accepted.end())
                        continue;
                    const double alpha = atomic.EdgeEnergy(r, KA1);
                    if (std::none_of(own.begin(), own.end(),
                                     [&](double f) { return std::abs(alpha - f) <= detail::kFreedReach * Sigma(f, record); }))
                        continue;
                    std::vector<int> instead;
                    for (const int a : accepted)
                        instead.push_back(a == y ? r : a);
                    JointFit swapped = fitElements(instead);
                    if (!(swapped.chiSquared < current.chiSquared) || standsBeside(swapped, r) < parameters.significance)
                        continue;
                    std::vector<int> both = accepted;
                    both.push_back(r);
                    if (standsBeside(fitElements(both), y) >= parameters.significance)
                        continue;
                    accepted = std::move(instead);
                    current = std::move(swapped);
                    examined.insert(y);
                    renewResponse();
                    renewFindingsVariance();
                    moved = true;
                    break;
                }
                if (moved)
                    break;
            }
        }
        std::set<int> beneath = examined;
        for (const int y : accepted)
            if (underKBetaOf(y + 1))
                beneath.insert(y + 1);
        for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z)
            if (kBetaNeighbourOf(z) || lBetaNeighbourOf(z))
                beneath.insert(z);
        // Where the counts limit what the lines say, each element whose K-alpha lies beneath the
        // tail of an accepted element's line is also examined, by the test beneath the tails alone
        // (below): a residual's peak may not propose it there, the accepted line's fit and its tail
        // taking part of its counts and the filter's side bands reaching into the line (0.5 % of
        // magnesium in Al-7Si on a 165 eV detector at 3 x 10^4 counts, standing 6.4 deviations,
        // left no peak that the residual's search reached). (Not by the other tests: proposed by no
        // peak, carbon beneath titanium's L lines in pure titanium at 10^7 counts stood 6.3 on the
        // model's misfit there.)
        std::set<int> beneathTails;
        if (withTail && !linesMisfit)
            for (int z = 3; z <= AtomicInfo::MaxAtomicNumber; ++z) {
                if (beneath.count(z) || excluded.count(z) || parameters.unheld.count(z) ||
                    std::find(accepted.begin(), accepted.end(), z) != accepted.end())
                    continue;
                const double alpha = atomic.EdgeEnergy(z, KA1);
                if (!(alpha > 0) || !visible(alpha) || alpha < floorEnergy + 3 * Sigma(alpha, record))
                    continue;
                const double reach = detail::kTailReach * lineResponse.Values().tailSlope * Sigma(alpha, record);
                bool below = false;
                for (const int y : accepted)
                    for (AtomicShellFamily f : {K, L})
                        for (const int line : strongLines(y, f)) {
                            const double e = atomic.EdgeEnergy(y, line);
                            below = below || (e > alpha && e - alpha <= reach);
                        }
                if (below && !tailsOver(z).empty())
                    beneathTails.insert(z);
            }
        // Where the counts limit what the K-beta can say, a neighbour under it is named by how far it
        // stands on the counts with the K-beta at its model's ratio alone (the lines' misfit, which
        // the identification's variance holds, is no reason not to: a record 8 eV wider than the
        // detector gave the lines of 3 % of cobalt in iron at 3,000 counts a misfit, and cobalt,
        // standing 3.9, was lost without a word).
        const bool neighbourByCounts = spectrumCounts < detail::kKBetaNeighbourCounts;
        std::vector<PeakIdFindings::Undecided> possible;
        std::set<int> besideContinuum;   // light elements named for the continuum under their lines
        // Beneath the tails of the accepted elements' lines, under no other element's lines, where
        // the counts limit what the lines say: a candidate that the test below leaves out is named
        // possibly present where it stands with the tails held (kTailReach).
        auto namedBeneathTails = [&](const JointFit& joint, int z, double tied) {
            if (!withTail || linesMisfit)
                return false;
            std::vector<int> under;
            addUnder(under, joint, z);
            if (!under.empty())
                return false;
            const double tailsFree = std::min(tied, elementSignificance(joint, z));
            if (!(tailsFree < parameters.undecidedSignificance) || tailsFree < detail::kFreedUndecidedShare * parameters.significance)
                return false;
            const double held = standsBeneathTails(joint, z);
            std::vector<int> over = held >= parameters.undecidedSignificance ? tailsOver(z) : std::vector<int>{};
            if (over.empty())
                return false;
            PeakIdFindings::Undecided u;
            u.atomicNumber = z;
            u.significance = held;
            u.freedSignificance = tailsFree;
            u.under = std::move(over);
            byTail.insert(z);
            possible.push_back(std::move(u));
            return true;
        };
        // (Not those that stand the undecided significance with the tails free: identified so, or
        // named as standing above the continuum, carbon and nitrogen beneath oxygen's line's tail
        // took the continuum's misfit of a window other than the record's in SiO2 with copper at
        // 10^4 counts, "C 0.017 N 0.016".)
        for (const int z : beneathTails) {
            std::vector<int> trial = accepted;
            trial.push_back(z);
            const JointFit joint = fitElements(trial);
            namedBeneathTails(joint, z, standsOnCounts(joint, z, false));
        }
        for (const int z : beneath) {
            if (std::find(accepted.begin(), accepted.end(), z) != accepted.end())
                continue;
            // A light element that stood, but not beside the continuum across its line, may be
            // present where it still stands against the findings' measure of the model's misfit: the
            // counts cannot tell its line from the continuum's departure from its model. (Where it
            // does not, it is what the identified elements' misfit leaves, as nitrogen at the lower
            // limit in pure chromium at 10^7 counts, and is no finding.)
            if (const auto held = heldByContinuum.find(z); held != heldByContinuum.end()) {
                // (A line on the detector's silicon edge that does not stand the undecided
                // significance beside the step there is what the step's misfit leaves, as
                // yttrium's beside 0.5 % of molybdenum in aluminium at 10^7 counts: 6.2 deviations
                // on the modelled continuum, 0.8 beside it.)
                if (lightLines(z).empty() && held->second.second < parameters.undecidedSignificance)
                    continue;
                std::vector<int> trial = accepted;
                trial.push_back(z);
                const JointFit joint = fitElements(trial);
                const double stands = elementSignificance(joint, z);
                if (stands < parameters.significance)
                    continue;
                PeakIdFindings::Undecided u;
                u.atomicNumber = z;
                u.significance = stands;
                u.freedSignificance = std::min(stands, held->second.second);
                addUnder(u.under, joint, z);
                besideContinuum.insert(z);
                possible.push_back(std::move(u));
                continue;
            }
            std::vector<int> trial = accepted;
            trial.push_back(z);
            const JointFit joint = fitElements(trial);
            const double tied = standsOnCounts(joint, z, false);
            if (lBetaNeighbourOf(z)) {
                // (From the K-beta neighbour's counts on, what the L-beta1 can say is limited by its
                // model's ratio, not by the counts: there the neighbour must stand as far as the same
                // share of the mass stands at those counts, the errors it needs growing as the square
                // root of the counts. Left out above them, 3 % of cadmium in silver and of tin in
                // indium at 10^6 counts, standing 31-35 errors on the counts with the major's lines at
                // their model's ratios, and 1 % at 9-15, were lost without a word. The pure majors'
                // neighbours stand 0-2 at 10^6 counts and 6 at 10^7, short of the 7.9 and 25 needed,
                // but on a detector 10 eV wider than its record 15 and 55, and are named.)
                const double shown = detail::kKBetaNeighbourShown * std::sqrt(std::max(1.0, spectrumCounts / detail::kKBetaNeighbourCounts));
                const double onCounts = tiedOnCounts(joint, z);
                const double freedOnCounts = onCounts >= shown ? standsOnCounts(joint, z, true) : 0.0;
                // (A light element's K-alpha under a heavy element's M or L-alpha lines is named
                // without the freed test: those lines freed by half take all of it, at any count.
                // Nor can a fit decide it at 10^5 counts and more, where the heavy lines' placement
                // within a fraction of an eV, not the counts, limits what they can say: with
                // tantalum's M lines allowed to move together by 0.8 eV, 1 % of silicon between them
                // no longer stood at 10^6 counts, where it stands 33 deviations. A heavy element's
                // lines a few tenths of an eV off the atomic data's show such an element by
                // themselves: pure lead, its M-beta and M-alpha2 lines 0.9 and 0.7 eV off the
                // library's, showed sulphur at up to 1.9 times the errors needed (4.7 at 10^5
                // counts), where 1 % of silicon in tantalum stands 2.2-2.5 times them. Such an
                // element must stand twice those errors.)
                bool underStrongest = false, underM = false;
                for (const int y : accepted)
                    if (const auto hidden = hiddenLines(z, y); hidden.first == KA1 && shownByL(y)) {
                        underStrongest = true;
                        underM = underM || hidden.second == MA1 || hidden.second == MB;
                    }
                // (One under M lines that stands far beyond those errors is identified: 0.5 % of
                // sulphur in PbO at 10^6 counts stands 3.2 times them, named only it read "O 0.071
                // Pb 0.929". Not under L-alpha lines: neon's K-alpha under the L-alpha lines of
                // cobalt, iron and nickel at 850 eV, where the window's edges shape the lines,
                // stood 11 deviations in Co-5Ni-3Fe at 10^4 counts and "Ne 0.041" was invented.)
                // (It measures no axis: taken among the lines that measure the width, 0.5 % of silicon
                // in lead on a detector 10 eV wider than its record at 10^5 counts gave sulphur, absent,
                // the flanks of lead's M-alpha on the record's width, and the width that sulphur
                // held then stood short of its errors and was not taken: "S 0.011".)
                if (underM && onCounts >= detail::kHeavyLinesIdentified * shown) {
                    findings.underHeavyLines.push_back(z);
                    accepted.push_back(z);
                    current = fitElements(accepted);
                    renewResponse();
                    renewFindingsVariance();
                    continue;
                }
                if (onCounts >= (underStrongest ? detail::kHeavyLinesShown : 1.0) * shown &&
                    (underStrongest || freedOnCounts >= detail::kLBetaNeighbourFreed)) {
                    PeakIdFindings::Undecided u;
                    u.atomicNumber = z;
                    u.significance = onCounts;
                    u.freedSignificance = std::min(onCounts, freedOnCounts);
                    addUnder(u.under, joint, z);
                    std::pair<int, int> lines{-1, -1};
                    for (const int y : accepted)
                        if (const auto hidden = hiddenLines(z, y); hidden.first >= 0) {
                            if (lines.first < 0)
                                lines = hidden;
                            if (std::find(u.under.begin(), u.under.end(), y) == u.under.end())
                                u.under.push_back(y);
                        }
                    byLBeta.emplace(z, lines);
                    possible.push_back(std::move(u));
                    continue;
                }
            }
            const bool neighbour = neighbourByCounts && kBetaNeighbourOf(z);
            // A neighbour stands also as far as its K family, the one under the K-beta, stands on the
            // counts alone with the K-beta at its model's ratio: the identification's variance also
            // holds the lines' misfit, which the neighbour's own counts make there (1 % of manganese
            // in chromium at 3 x 10^4 counts, 6.2 errors on the counts, stood 0.4 with the misfit and
            // read "Cr 1.000" without a word; 1 % of cobalt in iron on a detector 4 eV narrower than
            // its record, 6.3 and 2.4; pure chromium and iron on the same draws: 0.0 either way).
            // (Its K family alone: on an axis far off, manganese's L family alone, its K family at
            // nothing, stood 64 errors on the counts in Cr-1Mn.)
            const auto standingOfKFamilyOnCounts = [&] {
                const Test test = freedFit(joint.columns, z, false);
                double best = 0;
                for (Eigen::Index p = 0; p < test.joint.fit.coefficients.size(); ++p) {
                    const double a = test.joint.fit.coefficients(p);
                    const Column& c = columns[test.joint.columns[static_cast<std::size_t>(p)]];
                    if (c.z != z || c.family != K || !test.joint.fit.determined[static_cast<std::size_t>(p)] || !(a > 0))
                        continue;
                    const double variance = covarianceOf(test, z, {p}, false, true)(0, 0);
                    if (variance > 0)
                        best = std::max(best, a / std::sqrt(variance));
                }
                return best;
            };
            const double standing = neighbour ? std::max(tied, standingOfKFamilyOnCounts()) : tied;
            if (!(neighbour && standing >= detail::kKBetaNeighbourShown) && namedBeneathTails(joint, z, tied))
                continue;
            if (standing < (neighbour ? detail::kKBetaNeighbourShown : parameters.undecidedSignificance))
                continue;
            // (Nor one whose lines on the detector's silicon edge do not stand beside the step there:
            // the step's misfit named yttrium possibly present in pure silver at 10^7 counts, 7.4
            // deviations with the lines under it at their ratios, short of the undecided significance
            // beside the step.)
            if (lightLines(z).empty() && testedBesideContinuum(z) && standsBesideContinuum(joint, z) < parameters.undecidedSignificance)
                continue;
            PeakIdFindings::Undecided u;
            u.atomicNumber = z;
            u.significance = standing;
            u.freedSignificance = std::min(standing, standsOnCounts(joint, z, true));
            addUnder(u.under, joint, z);
            // Under a K-beta, whose share of its family the atomic data give to a few per cent (not
            // the half the freed fit allows), a candidate that stands by the whole significance with
            // the ratios kept needs a third of it where they may depart (vanadium in Ti-5V-3Cr at 10^4
            // counts: 9.6 kept, 3.0 freed).
            const bool underKBeta = underKBetaOf(z);
            const double freedShare = underKBeta && tied >= parameters.significance ? detail::kFreedUndecidedShare * 2.0 / 3.0
                                                                                    : detail::kFreedUndecidedShare;
            if (u.under.empty() ? elementSignificance(joint, z) < parameters.undecidedSignificance
                                : !neighbour && (u.freedSignificance < freedShare * parameters.significance ||
                                                 elementSignificance(joint, z) < freedShare * parameters.significance))
                continue;
            possible.push_back(std::move(u));
        }
        // A spectrum too short to tell a candidate's lines from those under them: the counts allow
        // it a share of the mass (its intensity fitted beside the identified elements and two of
        // its errors) that would stand by half the significance were the others known, and a
        // twentieth of the mass or more. Molybdenum's L lines take sulphur's K peak at 300 counts
        // (MoS2 came out "S 1.000 +/- 0.000" without a word). What the counts allow is bounded by
        // their own errors: the model's misfit is no shortness of counts, and with it the bound of a
        // long spectrum named silicon possible in pure tantalum at 10^5 and 10^6 counts.
        std::vector<std::pair<int, double>> shares;   // accepted element, mass in units of the fit
        for (const int y : accepted) {
            const std::size_t c = shownFamily(current, y).column;
            const auto at = std::find(current.columns.begin(), current.columns.end(), c);
            if (c == columns.size() || at == current.columns.end())
                continue;
            const double a = current.fit.coefficients(static_cast<Eigen::Index>(at - current.columns.begin()));
            if (a > 0)
                shares.emplace_back(y, a / familyTop(y, columns[c].family) * atomic.AtomicWeight(y));
        }
        double acceptedMass = 0;
        for (const auto& [y, m] : shares)
            acceptedMass += m;
        for (const int z : beneath) {
            if (std::find(accepted.begin(), accepted.end(), z) != accepted.end() || !(acceptedMass > 0) ||
                std::any_of(possible.begin(), possible.end(), [z](const auto& u) { return u.atomicNumber == z; }))
                continue;
            // (A line at the detector's lower limit cannot be told from the limit at any count; the
            // lower limit's finding speaks for it.)
            bool aboveFloor = false;
            for (AtomicShellFamily f : {K, L, M})
                for (const int line : strongLines(z, f)) {
                    const double e = atomic.EdgeEnergy(z, line);
                    aboveFloor = aboveFloor || e >= floorEnergy + 3 * Sigma(e, record);
                }
            if (!aboveFloor)
                continue;
            std::vector<int> trial = accepted;
            trial.push_back(z);
            const Test test = freedFit(fitElements(trial).columns, z, false);
            const auto& fit = test.joint.fit;
            // The element's mass is bounded by its family that bounds it most (molybdenum's K lines
            // where its L lines lie under sulphur's); at that bound its families together must stand
            // by half the significance were the others' intensities known.
            // A family that stands three errors on the counts shows the element; where one does, the
            // mass is bounded by those that do (a family under another element's lines is bounded by
            // that element's model as much as by the counts: arsenic's K lines, 7 eV from lead's
            // L-alpha, bounded 10 % of arsenic in lead to 0.02 at 10^3 counts where its L lines, under
            // no other element's, stood 4.1 errors).
            double leastMass = std::numeric_limits<double>::infinity(), shownMass = leastMass;
            bool shows = false;
            std::vector<std::pair<double, double>> perFamily;   // family top, error alone
            for (Eigen::Index p = 0; p < fit.coefficients.size(); ++p) {
                const Column& c = columns[test.joint.columns[static_cast<std::size_t>(p)]];
                if (c.z != z || !fit.determined[static_cast<std::size_t>(p)] || !(test.joint.normal(p, p) > 0))
                    continue;
                const double error = std::sqrt(covarianceOf(test, z, {p}, false, true)(0, 0));
                const double upper = std::max(0.0, fit.coefficients(p)) + 2.0 * error;
                const double mass = upper / familyTop(z, c.family) * atomic.AtomicWeight(z);
                leastMass = std::min(leastMass, mass);
                // (Only where the counts limit what the lines say: at 10^6 counts the misfit of brass's
                // L lines stood 19 errors on the counts for samarium's M lines.) A family under no other
                // element's strong lines within a width of its strongest line bounds the mass whether it shows
                // the element or not
                // (strontium's K lines, holding nothing, where its L lines under tungsten's M lines stood
                // 5.7 errors).
                const bool showing = !linesMisfit && spectrumCounts < detail::kShownCounts && error > 0 &&
                                     fit.coefficients(p) >= detail::kShownFamily * error;
                shows = shows || showing;
                bool under = false;
                for (std::size_t k = 0; k < c.lineEnergies.size(); ++k)
                    if (c.lineWeights[k] >= 1.0)
                        for (const int y : accepted)
                            for (const std::size_t other : columnsOfElement(y))
                                for (std::size_t l = 0; l < columns[other].lineEnergies.size(); ++l)
                                    under = under || (columns[other].lineWeights[l] >= detail::kEvidenceLine &&
                                                      std::abs(columns[other].lineEnergies[l] - c.lineEnergies[k]) <=
                                                          Sigma(c.lineEnergies[k], record));
                if (showing || !under)
                    shownMass = std::min(shownMass, mass);
                perFamily.emplace_back(familyTop(z, c.family), 1.0 / std::sqrt(test.joint.normal(p, p)));
            }
            const bool any = !perFamily.empty();
            double hidden = 0;
            for (const auto& [top, alone] : perFamily)
                hidden += std::pow(leastMass * top / atomic.AtomicWeight(z) / alone, 2);
            const bool stands = std::sqrt(hidden) >= detail::kFreedUndecidedShare * parameters.significance;
            const double bestShare = any ? leastMass / (leastMass + acceptedMass) : 0.0;
            const double shownShare = shows && std::isfinite(shownMass) ? shownMass / (shownMass + acceptedMass) : 0.0;
            const bool allowed =
                any && stands &&
                bestShare >= (neighbourByCounts && kBetaNeighbourOf(z) ? detail::kKBetaNeighbourShare : detail::kPossibleShare);
            const bool shown = shownShare >= detail::kShownShare;
            if (!allowed && !shown)
                continue;
            PeakIdFindings::Undecided u;
            u.atomicNumber = z;
            u.significance = standsOnCounts(fitElements(trial), z, false);
            u.freedSignificance = u.significance;
            u.possibleFraction = allowed ? std::max(bestShare, shown ? shownShare : 0.0) : shownShare;
            addUnder(u.under, test.joint, z);
            if (u.under.empty())
                continue;   // a candidate under no other element's lines is told apart by its counts
            possible.push_back(std::move(u));
        }
        std::stable_sort(possible.begin(), possible.end(), [](const auto& a, const auto& b) {
            if ((a.possibleFraction > 0) != (b.possibleFraction > 0))
                return b.possibleFraction > 0;
            return a.possibleFraction > 0 ? a.possibleFraction > b.possibleFraction : a.significance > b.significance;
        });
        // An identified element that a candidate left out, with a line where its own lines lie,
        // explains as well: where the identified one no longer stands beside the candidate and the
        // candidate stands in its place, the counts cannot tell the two apart, and the candidate may
        // be present in its place. Vanadium's K-alpha line lies under titanium's K-beta and its
        // K-beta on chromium's K-alpha: 0.5 % of vanadium in titanium at 10^6 counts read "Ti 0.999
        // Cr 0.001" (vanadium standing 14 deviations in the counts) and said nothing: chromium was
        // accepted on that peak at 9.7, vanadium stands 9.4 in its place, and beside each other
        // chromium stands 0.3 and vanadium 3.3 (its K-alpha line is what titanium's K-beta may hold
        // by its model's error).
        std::map<int, std::pair<int, double>> inPlaceOf;   // candidate → the identified element, its significance beside it
        for (const int y : accepted) {
            const std::vector<double> own = evidenceOf(y);
            std::vector<int> without;
            for (const int a : accepted)
                if (a != y)
                    without.push_back(a);
            std::optional<double> withoutFit;   // the squares the fit leaves without y
            for (const int r : beneath) {
                if (std::find(accepted.begin(), accepted.end(), r) != accepted.end() || inPlaceOf.count(r) ||
                    std::any_of(possible.begin(), possible.end(), [r](const auto& u) { return u.atomicNumber == r; }))
                    continue;
                bool shares = false;
                for (const double e : evidenceOf(r))
                    for (const double f : own)
                        shares = shares || std::abs(e - f) <= detail::kFreedReach * Sigma(f, record);
                if (!shares)
                    continue;
                // (It must take from the squares at least the share of what the identified element
                // takes that a significance must reach to be named, squared, a quarter: in place of
                // chromium vanadium takes 143 of its 210, praseodymium, whose L lines lie 80 eV beside
                // the peak and stand 6.2, takes 0.6.)
                std::vector<int> instead = without;
                instead.push_back(r);
                const JointFit swapped = fitElements(instead);
                if (!withoutFit)
                    withoutFit = fitElements(without).chiSquared;
                if (*withoutFit - swapped.chiSquared < std::pow(detail::kFreedUndecidedShare, 2) * (*withoutFit - current.chiSquared))
                    continue;
                // (A candidate under an accepted element's K-beta stands by its lines with that K-beta
                // at its model's share: freed by half, the K-beta takes all of it. Europium's L lines
                // took manganese's K-alpha under chromium's K-beta in Fe-5Cr-3Mn at 10^4 counts on a
                // detector 8 eV wider than its record, "Eu 0.068", manganese standing 10.8 in its place
                // and 0 freed.)
                const double alone = underKBetaOf(r) ? std::max(elementSignificance(swapped, r), standsOnCounts(swapped, r, false))
                                                     : elementSignificance(swapped, r);
                if (alone < parameters.significance)
                    continue;
                std::vector<int> both = accepted;
                both.push_back(r);
                const double beside = standsBeside(fitElements(both), y);
                // (One under an accepted element's K-beta that explains the counts better in the
                // identified element's place than that element does is named even where the other
                // still stands beside it: europium's L lines, in manganese's place, stood beside it on
                // their L-beta lines under iron's K-alpha.)
                if (beside >= parameters.significance && !(underKBetaOf(r) && swapped.chiSquared < current.chiSquared))
                    continue;
                PeakIdFindings::Undecided u;
                u.atomicNumber = r;
                u.significance = std::max(alone, standsOnCounts(swapped, r, false));
                u.freedSignificance = alone;
                u.under.push_back(y);
                addUnder(u.under, swapped, r);
                inPlaceOf[r] = {y, beside};
                possible.push_back(std::move(u));
            }
        }
        // (Every candidate the short spectrum cannot tell apart is named: which of them it is the
        // counts cannot say.) Candidates are told apart by the lines of the family that shows each,
        // fitted beside the identified elements: the weak L lines of the 3d metals at the detector's
        // lower limit put away titanium, standing 5.6 deviations by its K-alpha in V-5Cr-3Ti at 3,000
        // counts, as a rival of chromium named possibly present under vanadium's K-beta (their L
        // lines 30 eV apart), and titanium was lost without a word.
        std::map<int, std::vector<double>> shownEvidence;
        auto shownEvidenceOf = [&](int z) -> const std::vector<double>& {
            if (const auto found = shownEvidence.find(z); found != shownEvidence.end())
                return found->second;
            std::vector<int> trial = accepted;
            if (std::find(trial.begin(), trial.end(), z) == trial.end())
                trial.push_back(z);
            const std::size_t c = shownFamily(fitElements(trial), z).column;
            std::vector<double> energies;
            if (c < columns.size())
                for (std::size_t k = 0; k < columns[c].lineEnergies.size(); ++k)
                    if (columns[c].lineWeights[k] >= detail::kEvidenceLine)
                        energies.push_back(columns[c].lineEnergies[k]);
            return shownEvidence.emplace(z, energies.empty() ? evidenceOf(z) : std::move(energies)).first->second;
        };
        for (const auto& u : possible) {
            bool rival = false;
            // (One the short spectrum merely allows is no rival of a candidate that stands: fluorine,
            // allowed 0.06 of the mass beside iron's L lines, put away manganese standing 10.8 in
            // europium's place, its L line within a width of fluorine's K.)
            // (Nor is one named by its L-alpha under an identified element's L-beta1, whose evidence
            // is that line: in Ta-1Pt at 3 x 10^4 counts platinum, standing 5.8 errors there, was
            // put away by zirconium, named for its L lines on platinum's M lines, and lost.)
            for (const auto& named : u.possibleFraction > 0 || byLBeta.count(u.atomicNumber) ? std::vector<PeakIdFindings::Undecided>{}
                                                                                               : findings.undecided) {
                if (named.possibleFraction > 0)
                    continue;
                for (const double e : shownEvidenceOf(u.atomicNumber))
                    for (const double f : shownEvidenceOf(named.atomicNumber))
                        rival = rival || std::abs(e - f) <= Sigma(e, record);
            }
            if (!rival)
                findings.undecided.push_back(u);
        }
        auto tenths = [](double value) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", value);
            return std::string(text);
        };
        for (const auto& u : findings.undecided) {
            if (u.possibleFraction > 0) {
                std::vector<std::string> under;
                for (const int z : u.under)
                    under.push_back(atomic.Symbol(z));
                char share[32];
                std::snprintf(share, sizeof share, "%.2f", u.possibleFraction);
                findings.notes.push_back(atomic.Symbol(u.atomicNumber) + " may be present: the spectrum holds too few counts to tell its " +
                                         "lines from those of " + detail::ListText(under) + " under them, and allows up to " + share +
                                         " of the mass to be " + atomic.Symbol(u.atomicNumber) + "; the counts cannot decide.");
                continue;
            }
            if (const auto instead = inPlaceOf.find(u.atomicNumber); instead != inPlaceOf.end()) {
                const std::string y = atomic.Symbol(instead->second.first), r = atomic.Symbol(u.atomicNumber);
                findings.notes.push_back(r + " may be present in place of " + y + ": the lines of " + r + " stand " +
                                         tenths(u.freedSignificance) + " deviations where " + y + " is left out, those of " + y +
                                         " only " + tenths(instead->second.second) + " beside them; the counts cannot tell the two apart.");
                continue;
            }
            if (besideContinuum.count(u.atomicNumber) && lightLines(u.atomicNumber).empty()) {
                findings.notes.push_back(atomic.Symbol(u.atomicNumber) + " may be present: its lines stand " + tenths(u.significance) +
                                         " deviations above the modelled continuum, but only " + tenths(u.freedSignificance) +
                                         " where the step of the continuum at the detector's silicon K edge (" +
                                         tenths(siliconEdge) + " eV) is measured from the channels there; the counts " +
                                         "cannot tell them from the detector's own layer differing from its model.");
                continue;
            }
            if (besideContinuum.count(u.atomicNumber)) {
                findings.notes.push_back(atomic.Symbol(u.atomicNumber) + " may be present: its line stands " + tenths(u.significance) +
                                         " deviations above the modelled continuum, but only " + tenths(u.freedSignificance) +
                                         " where the continuum under it is measured from the channels beside it; the counts cannot tell " +
                                         "it from the continuum's departure from its model.");
                continue;
            }
            if (u.under.empty()) {
                findings.notes.push_back(atomic.Symbol(u.atomicNumber) + " may be present: its lines stand " + tenths(u.significance) +
                                         " deviations above the continuum, short of the " + tenths(parameters.significance) +
                                         " an element must stand to be identified; the counts cannot decide.");
                continue;
            }
            std::vector<std::string> under;
            for (const int z : u.under)
                under.push_back(atomic.Symbol(z));
            if (byTail.count(u.atomicNumber)) {
                findings.notes.push_back(atomic.Symbol(u.atomicNumber) + " may be present: its lines stand " + tenths(u.significance) +
                                         " deviations above the continuum where the tails of the lines of " + detail::ListText(under) +
                                         " above them keep what the fit measures of them, but only " + tenths(u.freedSignificance) +
                                         " where those tails may be as large as a detector's; the counts cannot decide.");
                continue;
            }
            if (const auto hidden = byLBeta.find(u.atomicNumber); hidden != byLBeta.end()) {
                const auto lineName = [](int line) -> std::string {
                    switch (line) {
                    case KA1: return "K-alpha";
                    case LA1: return "L-alpha";
                    case LB1: return "L-beta";
                    case MA1: return "M-alpha";
                    case MB: return "M-beta";
                    default: return "strongest";
                    }
                };
                findings.notes.push_back(atomic.Symbol(u.atomicNumber) + " may be present: its " + lineName(hidden->second.first) +
                                         " line lies under the " + lineName(hidden->second.second) + " line of " +
                                         detail::ListText(under) + ", and its lines stand " + tenths(u.significance) +
                                         " deviations on the counts where those keep the model's ratios, but only " +
                                         tenths(u.freedSignificance) + " where they may depart from them by half; the counts cannot decide.");
                continue;
            }
            findings.notes.push_back(atomic.Symbol(u.atomicNumber) + " may be present: its lines stand " + tenths(u.significance) +
                                     " deviations above the lines of " + detail::ListText(under) +
                                     " under them where these keep the model's ratios, but only " + tenths(u.freedSignificance) +
                                     " where these may depart from them by half; the counts cannot decide.");
        }
    }

    // Peaks left unexplained: what the accepted elements leave, standing by the peak significance
    // away from the lower limit and from every line of the accepted and the possibly present
    // elements. Within four widths of such a line the residual holds the misfit of its model (its
    // ratio to its family's other lines, lines the atomic data give a little off or lack beside
    // it), which the filter's side bands carry two widths out on either side.
    {
        std::vector<double> residual = netFiltered;
        for (std::size_t i = 0; i < current.columns.size(); ++i) {
            const double a = current.fit.coefficients(static_cast<Eigen::Index>(i));
            if (a > 0)
                for (const auto& [j, v] : columns[current.columns[i]].values)
                    residual[j] -= a * v;
        }
        std::vector<int> named = accepted;
        for (const auto& u : findings.undecided)
            named.push_back(u.atomicNumber);
        // Judged against the model's own misfit too: that of the identified elements' lines, and
        // half the filtered continuum, whose shape at the absorption edges of the detector's window
        // the record's model may not hold (a peak of "9 deviations" above carbon's edge at 10^7
        // counts through a window whose edges the model gives and the detector lacks).
        std::vector<double> misfitBackground(n);
        for (std::size_t j = 0; j < n; ++j)
            misfitBackground[j] = background[j];
        const std::vector<double> continuumFiltered = filtered(misfitBackground);
        std::vector<double> judged(n);
        for (std::size_t j = 0; j < n; ++j) {
            double lineMisfit = 0;
            forKernel(j, [&](std::size_t i, double w) { lineMisfit += w * w * (countVariance[i] - baseVariance[i]); });
            judged[j] = filterVariance[j] + lineMisfit + std::pow(0.5 * continuumFiltered[j], 2);
        }
        for (const auto& peak : findPeaks(residual, &judged)) {
            const double s = Sigma(peak.energy, record);
            if (peak.significance < parameters.significance || peak.energy < floorEnergy + 3 * s)
                continue;
            bool near = false;
            for (const int z : named)
                for (const std::size_t c : columnsOfElement(z))
                    for (std::size_t k = 0; k < columns[c].lineEnergies.size(); ++k)
                        near = near || std::abs(columns[c].lineEnergies[k] - peak.energy) <= detail::kMisfitReach * s;
            if (!near)
                findings.unexplained.push_back({peak.energy, peak.significance});
        }
        if (!findings.unexplained.empty()) {
            std::vector<std::string> peaks;
            for (const auto& u : findings.unexplained) {
                char text[64];
                std::snprintf(text, sizeof text, " (%.0f deviations)", u.significance);
                peaks.push_back(detail::EnergyText(u.energy) + text);
            }
            findings.notes.push_back(std::string(findings.unexplained.size() == 1 ? "A peak" : "Peaks") + " at " + detail::ListText(peaks) +
                                     " stand" + (findings.unexplained.size() == 1 ? "s" : "") +
                                     " above the continuum where no identified element has a line: the composition may lack an "
                                     "element, or the energy axis may lie too far off its record for the lines to be recognised; "
                                     "the counts cannot decide.");
        }
    }

    // The artefacts as the accepted elements' fit measures them.
    for (std::size_t i = 0; i < current.columns.size(); ++i) {
        const auto at = std::find(responseColumns.begin(), responseColumns.end(), current.columns[i]);
        if (at == responseColumns.end())
            continue;
        const double a = std::max(0.0, current.fit.coefficients(static_cast<Eigen::Index>(i)));
        const int kind = responseKinds[static_cast<std::size_t>(at - responseColumns.begin())];
        (kind == 0 ? findings.response.escape : kind == 1 ? findings.response.tail : findings.response.pileUp) = a;
    }
    findings.response.tailSlope = lineResponse.Values().tailSlope;

    // The elements identified are reported (and the floor judged) as they were identified.
    systematic = false;
    placement = false;
    candidateVariance.clear();
    countVariance = identifiedVariance;
    baseVariance = identifiedBase;

    // (With the elements named possibly present fitted beside the identified ones too.)
    misfit = current.chiSquared;
    if (possibleMisfit) {
        std::vector<int> explaining = accepted;
        for (const auto& u : findings.undecided)
            explaining.push_back(u.atomicNumber);
        *possibleMisfit = explaining.size() == accepted.size() ? current.chiSquared : fitElements(explaining).chiSquared;
    }
    // Each element is reported with the strong lines of the family it is quantified by when that
    // family is present in the fit, else with those of its strongest family.
    std::vector<LineIdentifier> result;
    for (const int z : accepted) {
        std::vector<int> lines;
        if (const auto preferred = parameters.preferredFamilies.find(z); preferred != parameters.preferredFamilies.end())
            for (const std::size_t c : columnsOfElement(z))
                if (columns[c].family == preferred->second && significanceOf(current, c) >= 0.5 * parameters.significance)
                    lines = strongLines(z, preferred->second);
        if (lines.empty()) {
            std::size_t c = shownFamily(current, z).column;
            if (c == columns.size())
                c = strongestFamily(z);
            lines = strongLines(z, columns[c].family);
        }
        for (const int line : lines)
            result.emplace_back(z, line, atomic.EdgeEnergy(z, line));
    }

    // Counts left at the floor by the accepted elements: a line at or below the floor that the
    // filter cannot tell from the floor's edge (carbon's K line with a wide detector noise) or
    // whose peak the detector does not record (boron's), and so an element that may be missing.
    // The accepted elements may account for them with the flanks of their own lines below the
    // floor, which a detector records (molybdenum's M-zeta line with a wide detector noise) and a
    // spectrum cut off at its begin energy does not hold: the floor's intensity counts as it is
    // fitted without those flanks and with them, whichever is smaller.
    const double unflanked = significanceOfColumns(current, columnsOfElement(0));
    withFlanks = true;
    forgetColumns();
    const JointFit flanked = fitElements(accepted);
    findings.lowerLimit = floorEnergy;
    // A line at or below the floor whose flank the detector records leaves its counts in the
    // channels just above the floor: the filtered fit alone can put an intensity at the floor where
    // those channels hold nothing above the continuum (at 10^7 counts the continuum's misfit a few
    // hundred eV above the floor, which the filter's side bands reach, named a line there in pure
    // chromium and titanium whose first channels above the floor held no counts at all). The
    // intensity counts no more than the net counts of the channels within two widths above the floor
    // stand.
    double atFloor = 0, atFloorVariance = 0;
    for (std::size_t j = static_cast<std::size_t>(floorChannel); j < n; ++j) {
        if (detail::ChannelCentre(info, static_cast<long long>(j)) > floorEnergy + 2 * Sigma(floorEnergy, record))
            break;
        atFloor += net[j];
        atFloorVariance += countVariance[j];
    }
    const double onCounts = atFloorVariance > 0 ? std::max(0.0, atFloor) / std::sqrt(atFloorVariance) : 0.0;
    findings.lowerLimitSignificance = std::min({unflanked, significanceOfColumns(flanked, columnsOfElement(0)), onCounts});
    findings.unattributedAtLowerLimit = findings.lowerLimitSignificance >= parameters.significance;
    if (findings.unattributedAtLowerLimit) {
        std::vector<std::string> named;
        for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z) {
            const EDX_Lines line = PrincipalLine(atomic, z, K);
            const double e = line == NoLine ? 0.0 : atomic.EdgeEnergy(z, line);
            const double s = Sigma(e, record);
            if (!(e > 0) || excluded.count(z) || std::find(accepted.begin(), accepted.end(), z) != accepted.end() ||
                !(e + 3 * s > floorEnergy) || e - 2 * s >= floorEnergy)
                continue;
            findings.candidates.push_back(z);
            named.push_back(atomic.Symbol(z) + " " + detail::EnergyText(e));
        }
        std::string note = "A line at or below the detector's lower limit (" + detail::EnergyText(floorEnergy) +
                           ") could not be identified: counts there are not accounted for by the identified elements";
        note += named.empty() ? "." : ", and the composition may lack an element whose K line lies at or near it (" +
                                          detail::ListText(named) + ").";
        findings.notes.push_back(note);
    }
    return result;
}

std::vector<EnergyWindow> SuggestBackgroundWindows2(const Spectrum::spectrum_ref& spectrum,
                                                    const BackgroundScoreParameters& parameters,
                                                    std::vector<LineIdentifier> lines)
{
    const spectrum_info& info = spectrum.info;
    const auto n = spectrum.bin_count;
    detail::CheckAxis(info, n, "SuggestBackgroundWindows2");
    const std::vector<double> counts = detail::SpectrumValues(spectrum, n, "SuggestBackgroundWindows2");
    const EdxSpectrumAcquisitionInfo record = detail::EdxRecordOf(info);
    const AtomicInfo atomic;
    std::set<int> elements;
    for (const auto& l : lines)
        elements.insert(l.atomicNumber);
    std::vector<bool> clear(static_cast<std::size_t>(n), true);
    auto block = [&](double e) {
        const double reach = parameters.clearance * Sigma(e, record);
        const auto lo = static_cast<long long>(std::floor((e - reach - info.offset) / info.dispersion));
        const auto hi = static_cast<long long>(std::ceil((e + reach - info.offset) / info.dispersion));
        for (long long j = std::max(0LL, lo); j <= std::min<long long>(n - 1, hi); ++j)
            clear[static_cast<std::size_t>(j)] = false;
    };
    for (const auto& l : lines)
        block(l.peak.energy);
    for (int z : elements)
        for (int line = 0; line < EDX_LineCount; ++line)
            if (atomic.RadiativePartitioningFunction(z, line) >= 0.01)
                block(atomic.EdgeEnergy(z, line));
    const double lowest = parameters.minimumEnergy > 0 ? parameters.minimumEnergy : 4.5 * record.electronic_noise;
    const double highest = std::min(info.offset + n * info.dispersion,
                                    info.acquisition.high_tension > 0 ? info.acquisition.high_tension : 1e300);
    const auto width = std::max<long long>(3, static_cast<long long>(std::round(parameters.windowWidth / info.dispersion)));
    // Candidate windows: every clear run of `width` channels; score = scatter about a straight
    // line relative to the Poisson scatter (flat, peak-free stretches score near 1).
    struct Candidate { long long first; double score; };
    std::vector<Candidate> candidates;
    for (long long j = 0; j + width <= n; j += std::max<long long>(1, width / 4)) {
        const double lo = info.offset + j * info.dispersion, hi = lo + width * info.dispersion;
        if (lo < lowest || hi > highest)
            continue;
        bool ok = true;
        for (long long k = j; k < j + width && ok; ++k)
            ok = clear[static_cast<std::size_t>(k)];
        if (!ok)
            continue;
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (long long k = 0; k < width; ++k) {
            const double y = counts[static_cast<std::size_t>(j + k)];
            sx += k; sy += y; sxx += k * k; sxy += k * y;
        }
        const double det = width * sxx - sx * sx;
        const double slope = det > 0 ? (width * sxy - sx * sy) / det : 0.0;
        const double icpt = (sy - slope * sx) / width;
        double chi = 0;
        for (long long k = 0; k < width; ++k) {
            const double r = counts[static_cast<std::size_t>(j + k)] - (icpt + slope * k);
            chi += r * r / std::max(1.0, icpt + slope * k);
        }
        candidates.push_back({j, chi / width});
    }
    std::vector<EnergyWindow> windows;
    if (candidates.empty())
        return windows;
    // The flattest candidate of each of `maximumWindows` equal stretches of the axis.
    const int parts = std::max(1, parameters.maximumWindows);
    const double span = (highest - lowest) / parts;
    for (int part = 0; part < parts; ++part) {
        const Candidate* best = nullptr;
        for (const auto& c : candidates) {
            const double e = info.offset + c.first * info.dispersion;
            if (e >= lowest + part * span && e < lowest + (part + 1) * span && (!best || c.score < best->score))
                best = &c;
        }
        if (best)
            windows.push_back({info.offset + best->first * info.dispersion, info.offset + (best->first + width) * info.dispersion});
    }
    return windows;
}

std::vector<EnergyWindow> SnapEnergyWindows(const std::vector<EnergyWindow>& windows, double offset, double dispersion)
{
    if (!(dispersion > 0))
        throw std::invalid_argument("SnapEnergyWindows: the dispersion must be positive.");
    std::vector<EnergyWindow> out;
    for (const auto& w : windows) {
        const EnergyWindow s{offset + std::round((w.begin - offset) / dispersion) * dispersion,
                             offset + std::round((w.end - offset) / dispersion) * dispersion};
        if (s.end > s.begin)
            out.push_back(s);
    }
    return out;
}

} // namespace Qyr::Imaging::Brix
