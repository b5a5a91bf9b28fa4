// EdxQuantifier: background, one weighted least-squares fit of all element families and
// deconvolution lines, thin-film compositions with absorption correction, and the
// re-measurement of the energy calibration.
#include "BrixLib/Quantifier.h"
#include "BrixLib/MapQuantifier.h"

#include "ContinuumShape.h"
#include "DetectorResponse.h"
#include "LeastSquares.h"
#include "Physics.h"
#include "EnergyAxis.h"
#include "SpectrumAxis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace Qyr::Imaging::Brix {

namespace detail {

// Passes of the likelihood fit after the first (weights from the counts): each renews the weights
// from the expectation of the last; two or three reach a change below 1e-7 of the intensities.
constexpr int kLikelihoodPasses = 8;
// Rounds of a background through windows fitted again without the fitted lines' flanks: the
// flanks are a small part of the windows' counts, so two rounds bring the change of the background
// below a hundredth of its scatter.
constexpr int kFlankRounds = 4;
// A family whose edge lies within this factor below the beam energy is taken as not excited.
constexpr double kLeastOvervoltage = 1.01;

// A channel the fitted lines leave to the continuum below 2.8 keV: its counts, the background the
// fit gave it and what the fit gave it besides (the lines' far flanks, sum peaks).
struct ContinuumChannel {
    long long channel;
    double counts;
    double background;
    double besides;
};

struct LineTerm {
    EDX_Lines line;
    double energy;
    double weight;   // relative to the principal line
    double sigma;
};

struct FitColumn {
    int z = 0;
    AtomicShellFamily family = K;
    bool quantify = false;        // an enabled family (not a deconvolution line)
    bool useForQuantification = false;
    EDX_Lines principal = NoLine;
    double principalEnergy = 0;
    double kfactor = 0;
    std::vector<LineTerm> lines;
};

double LineYield(const KfactorDb& db, int z, int line, double e0, const EdxSpectrumAcquisitionInfo& record, int method)
{
    const AtomicInfo& atomic = db.Atomic();
    const int shell = EDXSubShellOf(line);
    return db.VacancyCrossSection(z, shell, e0, method) * atomic.FluorescenceYield(z, shell) *
           atomic.RadiativePartitioningFunction(z, line) * db.DetectorEfficiency(atomic.EdgeEnergy(z, line), record);
}

double AbsorptionFactor(double x)
{
    if (x < 1e-6)
        return 1.0 + x / 2.0;
    return x / -std::expm1(-x);
}

// The specimen normal is tilted by alpha about x, then beta about y.
double TakeOffAngle(const Spectrum::SpectrumAcquisitionInfo& acq, const EdxSpectrumAcquisitionInfo& record)
{
    const auto& d = record.detectors.empty() ? EdxSpectrumAcquisitionInfo::DetectorLocation{} : record.detectors.front();
    const double dx = std::cos(d.elevation) * std::cos(d.azimuth), dy = std::cos(d.elevation) * std::sin(d.azimuth),
                 dz = std::sin(d.elevation);
    const double ca = std::cos(acq.alpha_tilt), sa = std::sin(acq.alpha_tilt);
    const double cb = std::cos(acq.beta_tilt), sb = std::sin(acq.beta_tilt);
    // normal (0, 0, 1) → about x: (0, −sa, ca) → about y: (ca·sb, −sa, ca·cb)
    const double nx = ca * sb, ny = -sa, nz = ca * cb;
    return std::asin(std::clamp(dx * nx + dy * ny + dz * nz, -1.0, 1.0));
}

} // namespace detail

namespace {

// What the background's fit measured of the continuum beside its counts: the ice on the window and
// the continuum's shape against the record's.
struct ContinuumMeasures {
    detail::WindowAbsorber ice;
    detail::ContinuumShape shape;
};

} // namespace

struct EdxQuantifier::Impl {
    Settings settings;
    spectrum_info info;
    long long n = 0;
    double e0 = 0;
    EdxSpectrumAcquisitionInfo record;
    std::vector<detail::FitColumn> columns;
    Eigen::MatrixXd design;            // rows: fit channels, columns: fit columns
    detail::ColumnSpans designSpans;   // of the design's columns, the rows outside which each is zero
    std::vector<long long> fitRows;
    std::vector<unsigned char> nearLines;   // channels within three widths of a fitted element's lines (any family)
    std::unique_ptr<BackgroundFitter> background;
    std::vector<int> elements;         // atomic numbers of the quantified elements
    std::vector<UnquantifiedElement> unquantified;   // elements asked for without a line to fit
    std::vector<std::string> substitutions;          // elements quantified by another family than asked
    std::vector<std::vector<double>> attenuation;   // [column][element] μ/ρ at the principal line
    std::vector<double> lineIceDepth;               // [column] a micrometre of ice's optical depth at the principal line
    double cosecTakeOff = 0;
    // Per column, fixed by the axis and the design: the channels of the principal line's ±2σ
    // window and the fit rows where the column's peak exceeds 1 % of its maximum.
    std::vector<std::vector<long long>> principalWindow;
    std::vector<std::vector<Eigen::Index>> peakRows;
    // A background fitted through windows: every channel the fit columns' peaks reach (their
    // flanks to six widths) and the columns' counts there, taken out of the windows' counts.
    bool throughWindows = false;
    std::vector<long long> lineRows;
    Eigen::MatrixXd lineShapes;        // rows: lineRows, columns: fit columns
    mutable std::mutex backgroundLock;   // the fitter keeps its values between calls
    // The modelled background fitted over every channel from the begin energy up (no windows): a
    // spectrum whose counts begin above the begin energy (the detector's lower limit lies higher
    // than the settings say) is fitted from its first recorded channel, by a fitter of its own per
    // such channel (under the lock).
    bool everyChannel = false;
    mutable std::map<long long, std::unique_ptr<BackgroundFitter>> fromFirstRecorded;
    // The background fitter for `counts` (the lock held).
    BackgroundFitter* FitterFor(const float* counts) const;
    // The detector's response every line is rendered with (escape peaks and tails at the settings'
    // values, the model's where they are to be measured). With sum peaks: the pairs of columns whose
    // lines pile up and, per pair, the sum peaks of a unit of each column's intensity over the fit
    // rows (a pile-up share of 1 in a spectrum of 1 count).
    detail::LineResponse lineResponse;
    std::vector<std::pair<std::size_t, std::size_t>> pilePairs;
    Eigen::MatrixXd pileShapes;        // rows: fit rows, columns: pairs

    Impl(const Settings& s, const SpectrumSettings& spectrum);
    void BuildColumns();
    // Column c's lines added into `rendered` (a value per channel of the axis).
    void RenderColumn(std::size_t c, float* rendered) const;
    // The thin-film mass fractions of the elements from the intensities of the columns they are
    // quantified by: max(0, intensity)·k-factor·absorption (0 when dropped or without a k-factor),
    // normalised to 1.
    void NormaliseMass(const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                       const std::vector<bool>& dropped, const std::vector<double>& absorption, std::vector<double>& mass) const;
    // What ice on the window that the background's fit measured does to the picked intensities:
    // the factor each is corrected by, what its error moves each fraction by, and the note.
    // `iceAtRecord`: where the continuum kept the record's shape, the thickness that fits best there
    // (what it cannot rule out begins there).
    detail::IceEffect IceEffectOn(const detail::WindowAbsorber& ice, double iceAtRecord, const std::vector<double>& intensity,
                                  const std::vector<std::size_t>& column, const std::vector<bool>& dropped) const;
    // The fractions (mass, atomic) with each picked intensity times `factors`.
    void FractionsUnder(const std::vector<double>& factors, const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                        const std::vector<bool>& dropped, std::vector<double>& mass, std::vector<double>& atomic) const;
    // What a window or layer the record does not describe, as the continuum's shape measures it,
    // does to the picked intensities: the factor each is corrected by, what moves the fractions,
    // and the note.
    detail::IceEffect WindowEffectOn(const detail::ContinuumShape& shape, const std::vector<std::pair<double, double>>& bands,
                                     const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                                     const std::vector<bool>& dropped) const;
    // Where the counts the fitted lines leave to the continuum below 2.8 keV stand above or below
    // the background: (energy, ratio of counts to background) of each band of it.
    // `y` the counts, from `from` (eV) up.
    // `left` (may be null): the channels it takes, each with its counts and what the fit gives it.
    std::vector<std::pair<double, double>> ContinuumDeparture(const std::vector<double>& y, double from, const Eigen::VectorXd& toFit,
                                                              const Eigen::VectorXd& residual, const std::vector<float>& background,
                                                              std::vector<detail::ContinuumChannel>* left = nullptr) const;
    // Another detector window than the record's (OtherWindows) that the continuum's channels `left`
    // fit better than the record's window: what taking the lines through it does to the picked
    // intensities (those corrected for measured ice by `iceCorrection`), and the note.
    detail::IceEffect OtherWindowEffectOn(const std::vector<detail::ContinuumChannel>& left, const detail::ContinuumShape& shape,
                                          const std::vector<double>& iceCorrection, const std::vector<double>& intensity,
                                          const std::vector<std::size_t>& column, const std::vector<bool>& dropped) const;
    // Of each detector window a record may name other than its own (none, the polymer, the thin and
    // the thicker nitride, beryllium): what it passes over what the record's window passes, at each
    // channel below 2.8 keV.
    struct OtherWindow {
        int preset = 0;
        std::string name;
        std::vector<double> passes;
    };
    std::vector<OtherWindow> otherWindows;
    // At each channel below 2.8 keV: the record's window's optical depth and a micrometre of ice's.
    std::vector<double> windowDepth, iceDepth;
    // With the absorption correction on a specimen of a mass thickness: the absorption factors of
    // the fractions, renewed with them until they hold still.
    bool Absorbs() const;
    void CorrectAbsorption(const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                           const std::vector<bool>& dropped, std::vector<double>& mass, std::vector<double>& absorption,
                           std::vector<double>& chiRhoTau) const;
    // With `held` the background is that one (a value per channel), not fitted. With `lineRatios`
    // the errors carry what the uncertainty of the families' line intensities does to the split
    // between families within a resolution of each other (LineRatioTerm).
    // `measures` (may be null): the ice on the window and the continuum's shape the background's fit
    // measured, given with a held background, and where the background is fitted here, what its fit
    // measured.
    Results Run(const spectrum_ref& spectrum, bool fitLines, float minimumFraction, const std::vector<float>* held = nullptr,
                bool lineRatios = false, ContinuumMeasures* measures = nullptr) const;
    Results RunOnMeasuredAxis(const spectrum_ref& spectrum, bool fitLines, float minimumFraction) const;
    // The axis of counts `y` (`counts` the same as floats) over `background`, measured against the
    // lines of the columns (and the possibly present elements' held where the record puts them).
    // `expected`: the counts each channel expects where the caller knows them (else the counts
    // smoothed).
    EnergyAxisMeasurement MeasureAxis(const std::vector<double>& y, const std::vector<float>& counts, const std::vector<float>& background,
                                      const detail::AxisSearch& search, detail::AxisCountingErrors* counting = nullptr,
                                      const std::vector<double>* expected = nullptr) const;
    // The artefacts the settings leave to be measured, from the counts over their background; the
    // measured artefacts' departure from the plain lines per channel in `departure` (may be null).
    DetectorResponse MeasureResponse(const std::vector<double>& y, const std::vector<float>& continuum, const spectrum_info& on,
                                     std::vector<double>* departure) const;
    // The sum peaks of intensities `a` over the fit rows, for the spectrum's `total` counts.
    Eigen::VectorXd SumPeaks(const Eigen::VectorXd& a, double total) const;
    // The lines of intensities `a` with their counts (the pile-up's pairs).
    std::vector<detail::CountedLine> CountedLines(const Eigen::VectorXd& a) const;
    // What the uncertainty of the families' line intensities (settings.lineRatioTolerance) does to
    // the fractions, by element (variances of the mass and atomic fractions): each family fitted
    // within a resolution of another element's has its resolved lines (all but those within a width
    // of its principal line) made that much stronger, to first order about the fit.
    // A column's resolved lines (those beyond a width of its principal line) at the fit's rows, in
    // `resolved` (`rendered` the channels' scratch); false where it has none.
    bool ResolvedLinesOf(const detail::FitColumn& col, std::vector<float>& rendered, Eigen::VectorXd& resolved) const;
    void LineRatioTerm(const detail::LinearFit& fit, const Eigen::VectorXd& w, const Eigen::VectorXd& residual,
                       const std::vector<std::size_t>& pickedColumn, const std::vector<double>& pickedIntensity,
                       const std::vector<double>& mass, const std::vector<double>& atomic, std::vector<double>& massVariance,
                       std::vector<double>& atomicVariance) const;
    void Remeasure(const std::vector<double>& net, const std::vector<double>& variance, const Eigen::VectorXd& amplitude,
                   const Eigen::VectorXd& amplitudeVariance, spectrum_info& out) const;
};

EdxQuantifier::Impl::Impl(const Settings& s, const SpectrumSettings& spectrum)
    : settings(s), info(spectrum.info), n(spectrum.channels), record(detail::EdxRecordOf(spectrum.info)),
      lineResponse(s.atomicInfo, record, s.response)
{
    const char* who = "EdxQuantifier";
    detail::CheckAxis(info, n, who);
    e0 = info.acquisition.high_tension;
    if (!(e0 > 0))
        throw std::invalid_argument("EdxQuantifier: the acceleration voltage must be positive.");
    for (const auto& w : settings.backgroundWindows)
        detail::WindowChannels(info, n, w, who);
    throughWindows = settings.backgroundMethod == 1 && !settings.backgroundWindows.empty();
    BuildColumns();
    {
        namespace Preset = Spectrum::EdxDetectorPreset;
        const std::pair<int, const char*> presets[] = {{Preset::Windowless, "no window"},
                                                       {Preset::UltraThinWindow, "an ultra-thin polymer window"},
                                                       {Preset::Ozmund33, "a thin nitride window"},
                                                       {Preset::Amptek, "a nitride window"},
                                                       {Preset::BerylliumWindow, "a beryllium window"}};
        long long below = 0;
        while (below < n && detail::ChannelCentre(info, below) < 2800.0)
            ++below;
        std::vector<double>& own = windowDepth;
        own.resize(static_cast<std::size_t>(below));
        iceDepth.resize(static_cast<std::size_t>(below));
        for (long long j = 0; j < below; ++j) {
            const double e = std::max(1.0, detail::ChannelCentre(info, j));
            own[static_cast<std::size_t>(j)] = detail::WindowOpticalDepth(settings.kfactorDb, e, record);
            iceDepth[static_cast<std::size_t>(j)] = detail::IceOpticalDepth(settings.atomicInfo, e);
        }
        for (const auto& [preset, name] : presets) {
            if (preset == record.detector_preset)
                continue;
            EdxSpectrumAcquisitionInfo other = record;
            other.detector_preset = static_cast<Spectrum::EdxDetectorPreset::type>(preset);
            OtherWindow w;
            w.preset = preset;
            w.name = name;
            w.passes.resize(static_cast<std::size_t>(below));
            for (long long j = 0; j < below; ++j)
                w.passes[static_cast<std::size_t>(j)] = std::exp(
                    own[static_cast<std::size_t>(j)] -
                    detail::WindowOpticalDepth(settings.kfactorDb, std::max(1.0, detail::ChannelCentre(info, j)), other));
            otherWindows.push_back(std::move(w));
        }
    }

    std::vector<EnergyWindow> windows = settings.backgroundWindows;
    if (windows.empty() && settings.backgroundMethod == 2) {
        // No windows given: every stretch of channels clear of the fitted lines.
        std::vector<bool> clear(static_cast<std::size_t>(n), true);
        for (const auto& c : columns)
            for (const auto& l : c.lines)
                for (long long j = 0; j < n; ++j)
                    if (std::abs(detail::ChannelCentre(info, j) - l.energy) < 3 * l.sigma)
                        clear[static_cast<std::size_t>(j)] = false;
        for (long long j = 0; j < n; ++j) {
            const double e = detail::ChannelCentre(info, j);
            if (!clear[static_cast<std::size_t>(j)] || e < settings.beginEnergy || e > e0)
                continue;
            long long k = j;
            while (k + 1 < n && clear[static_cast<std::size_t>(k + 1)] && detail::ChannelCentre(info, k + 1) <= e0)
                ++k;
            windows.push_back({info.offset + j * info.dispersion, info.offset + (k + 1) * info.dispersion});
            j = k;
        }
    }
    if (settings.backgroundMethod == 1) {
        background.reset(CreateBackgroundModeled(info, static_cast<int>(n), settings.atomicInfo, settings.beginEnergy,
                                                 windows, settings.modeledBackgroundTerms, nullptr));
        everyChannel = windows.empty();
    }
    else if (settings.backgroundMethod == 2)
        background.reset(CreateBackgroundMultiPoly(info, static_cast<int>(n), windows, settings.multiPolyOrder,
                                                   settings.multiPolyParameter));

    const double toa = detail::TakeOffAngle(info.acquisition, record);
    cosecTakeOff = toa > 0 ? 1.0 / std::sin(toa) : 0.0;
    if (settings.matrixCorrection == MatrixCorrection::Absorption && info.acquisition.thickness > 0 && !(toa > 0))
        throw std::invalid_argument("EdxQuantifier: the absorption correction needs a detector above the specimen "
                                    "(positive take-off angle).");
    for (const auto& c : columns)
        if (c.quantify && c.useForQuantification && std::find(elements.begin(), elements.end(), c.z) == elements.end())
            elements.push_back(c.z);
    std::sort(elements.begin(), elements.end());
    for (const auto& c : columns) {
        std::vector<double> mu;
        for (int z : elements)
            mu.push_back(settings.atomicInfo.MassAttenuation(z, c.principalEnergy));
        attenuation.push_back(std::move(mu));
        lineIceDepth.push_back(detail::IceOpticalDepth(settings.atomicInfo, c.principalEnergy));
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const double s = Sigma(columns[c].principalEnergy, record);
        std::vector<long long> window;
        for (long long j = 0; j < n; ++j)
            if (std::abs(detail::ChannelCentre(info, j) - columns[c].principalEnergy) <= 2 * s)
                window.push_back(j);
        principalWindow.push_back(std::move(window));
        const auto colIndex = static_cast<Eigen::Index>(c);
        const double peakMax = design.rows() ? design.col(colIndex).maxCoeff() : 0.0;
        std::vector<Eigen::Index> peak;
        for (Eigen::Index r = 0; r < design.rows(); ++r)
            if (design(r, colIndex) > 0.01 * peakMax)
                peak.push_back(r);
        peakRows.push_back(std::move(peak));
    }
    designSpans = detail::NonZeroSpans(design);
}

void EdxQuantifier::Impl::BuildColumns()
{
    const AtomicInfo& atomic = settings.atomicInfo;
    const KfactorDb& db = settings.kfactorDb;
    const int method = settings.crossSectionMethod;
    const double lo = std::max(settings.beginEnergy, info.offset);
    const double hi = std::min(e0, info.offset + n * info.dispersion);
    // A family's column: its lines on the axis, tied by their yields relative to the principal
    // line.
    auto familyColumn = [&](int z, AtomicShellFamily family) {
        detail::FitColumn c;
        c.z = z;
        c.family = family;
        c.principal = PrincipalLine(atomic, z, family);
        if (c.principal == NoLine)
            return c;
        c.principalEnergy = atomic.EdgeEnergy(z, c.principal);
        const double ref = detail::LineYield(db, z, c.principal, e0, record, method);
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(z, line);
            if (toFamily(line) != family || !(e >= lo && e <= hi))
                continue;
            const double y = detail::LineYield(db, z, line, e0, record, method);
            const double w = ref > 0 ? y / ref : (line == c.principal ? 1.0 : 0.0);
            if (w >= 1e-5)
                c.lines.push_back({static_cast<EDX_Lines>(line), e, w, Sigma(e, record)});
        }
        return c;
    };
    std::set<std::pair<int, int>> enabled;
    // Whether the beam ionises the subshell of a family's principal line: a family whose edge lies
    // above the beam energy emits nothing, wherever its lines lie on the axis, and one whose edge
    // lies within a per cent below it (molybdenum's K shell, 20.00 keV, under 20 kV electrons) next
    // to nothing, at a cross-section no model gives to better than its own size there.
    auto excited = [&](const detail::FitColumn& c) {
        return c.principal != NoLine && atomic.AbsorptionEdge(c.z, EDXSubShellOf(c.principal)) * detail::kLeastOvervoltage < e0;
    };
    // Why a family's principal line lies outside the analysed range, or is not excited.
    auto outsideReason = [&](const detail::FitColumn& c) {
        const std::string family = FamilyStr(c.family);
        if (c.principal == NoLine)
            return "it has no " + family + " line";
        if (!excited(c))
        {
            const double edge = atomic.AbsorptionEdge(c.z, EDXSubShellOf(c.principal));
            return "its " + family + " lines are not excited: their edge (" + detail::EnergyText(edge) + ") lies " +
                   (edge < e0 ? "within a per cent below" : "above") + " the beam energy (" + detail::EnergyText(e0) + ")";
        }
        if (c.principalEnergy < lo)
            return "its " + family + " line (" + detail::EnergyText(c.principalEnergy) + ") lies below the " +
                   (lo > settings.beginEnergy ? "start of the spectrum (" : "begin energy (") + detail::EnergyText(lo) + ")";
        return "its " + family + " line (" + detail::EnergyText(c.principalEnergy) + ") lies above the " +
               (hi < e0 ? "end of the spectrum (" : "beam energy (") + detail::EnergyText(hi) + ")";
    };
    auto inRange = [&](const detail::FitColumn& c) {
        return c.principal != NoLine && excited(c) && c.principalEnergy >= lo && c.principalEnergy <= hi;
    };
    // The families to quantify that have no line in the analysed range, and why, by element.
    std::map<int, std::vector<std::pair<AtomicShellFamily, std::string>>> outside;
    // Families to quantify whose principal line lies outside the analysed range: another family
    // of the element whose principal line lies inside quantifies it instead, when it has one.
    std::vector<detail::FitColumn> missing;
    for (const auto& f : settings.enabledFamilies) {
        if (!AtomicInfo::IsValid(f.atomicNumber) || !enabled.insert({f.atomicNumber, f.family}).second)
            continue;
        detail::FitColumn c = familyColumn(f.atomicNumber, f.family);
        c.quantify = true;
        c.useForQuantification = f.useForQuantification;
        c.kfactor = db.Kfactor(c.z, c.family, e0, record, method);
        if (f.useForQuantification && !inRange(c)) {
            missing.push_back(std::move(c));
            continue;
        }
        if (!c.lines.empty())
            columns.push_back(std::move(c));
    }
    for (auto& c : missing) {
        // The family of the element with the most counts expected of its principal line.
        detail::FitColumn substitute;
        double best = 0;
        for (const AtomicShellFamily other : {K, L, M}) {
            if (other == c.family || enabled.count({c.z, other}))
                continue;
            detail::FitColumn candidate = familyColumn(c.z, other);
            if (!inRange(candidate) || candidate.lines.empty())
                continue;
            const double yield = detail::LineYield(db, c.z, candidate.principal, e0, record, method);
            if (yield > best) {
                best = yield;
                substitute = std::move(candidate);
            }
        }
        const std::string reason = outsideReason(c);
        if (best > 0) {
            substitute.quantify = true;
            substitute.useForQuantification = true;
            substitute.kfactor = db.Kfactor(substitute.z, substitute.family, e0, record, method);
            substitutions.push_back(atomic.Symbol(c.z) + " is quantified from its " + FamilyStr(substitute.family) +
                                    " lines: " + reason + ".");
            enabled.insert({substitute.z, substitute.family});
            columns.push_back(std::move(substitute));
            // The family asked for is fitted beside it with what it has on the axis (none where
            // the beam does not excite it).
            if (!c.lines.empty() && excited(c)) {
                c.quantify = false;
                c.useForQuantification = false;
                c.kfactor = 0;
                columns.push_back(std::move(c));
            }
        } else if (!c.lines.empty() && excited(c)) {
            // No other family to take: its lines on the axis quantify it.
            columns.push_back(std::move(c));
        } else {
            outside[c.z].emplace_back(c.family, reason);
        }
    }
    for (const auto& [z, families] : outside) {
        const bool quantified = std::any_of(columns.begin(), columns.end(), [z = z](const detail::FitColumn& c) {
            return c.z == z && c.quantify && c.useForQuantification;
        });
        if (quantified)
            continue;
        UnquantifiedElement element;
        element.atomicNumber = z;
        for (const auto& [family, reason] : families) {
            element.families.insert(family);
            element.reason += (element.reason.empty() ? "" : "; ") + reason;
        }
        unquantified.push_back(std::move(element));
    }
    // Every other family a requested line names is fitted whole beside the quantified ones, so
    // its lines keep their relative intensities and cannot take counts of another element's peak
    // one by one. A line of an element the atomic data give no family lines for on the axis is
    // fitted alone.
    std::set<std::pair<int, int>> fitted = enabled;
    for (const auto& l : settings.lineIdentifiers) {
        if (l.lineId == NoLine || !fitted.insert({l.atomicNumber, l.family()}).second)
            continue;
        detail::FitColumn c = AtomicInfo::IsValid(l.atomicNumber) ? familyColumn(l.atomicNumber, l.family()) : detail::FitColumn{};
        c.quantify = false;
        c.useForQuantification = false;
        c.kfactor = 0;
        if (c.lines.empty()) {
            const double e = l.peak.energy > 0 ? l.peak.energy : atomic.EdgeEnergy(l.atomicNumber, l.lineId);
            if (!(e >= lo && e <= hi))
                continue;
            c.z = l.atomicNumber;
            c.family = l.family();
            c.principal = l.lineId;
            c.principalEnergy = e;
            c.lines.push_back({l.lineId, e, 1.0, Sigma(e, record)});
        }
        columns.push_back(std::move(c));
    }
    // Fit channels: within 3σ of any line, above the begin energy; from its tail's reach below it,
    // and of the sum peaks (the pairs of the columns' lines of a hundredth of their principal line or
    // more), where the detector's response has them. (An escape peak is fitted where it lies under
    // the lines; elsewhere it is a peak the background leaves out, and its line's intensity holds
    // its counts.)
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    auto use = [&](double from, double to) {
        const auto first = std::max<long long>(0, static_cast<long long>(std::floor((from - info.offset) / info.dispersion)));
        const auto last = std::min<long long>(n - 1, static_cast<long long>(std::ceil((to - info.offset) / info.dispersion)));
        for (long long j = first; j <= last; ++j) {
            const double e = detail::ChannelCentre(info, j);
            if (e >= settings.beginEnergy && e >= from && e <= to)
                used[static_cast<std::size_t>(j)] = true;
        }
    };
    const DetectorResponse& response = lineResponse.Values();
    for (const auto& c : columns)
        for (const auto& t : c.lines) {
            use(t.energy - 3 * t.sigma - (response.tail > 0 ? 4.0 * response.tailSlope * t.sigma : 0.0),
                t.energy + 3 * t.sigma);
        }
    if (response.pileUp > 0)
        for (std::size_t a = 0; a < columns.size(); ++a)
            for (std::size_t b = a; b < columns.size(); ++b) {
                bool any = false;
                for (const auto& t : columns[a].lines)
                    for (const auto& u : columns[b].lines) {
                        if (t.weight < 0.01 || u.weight < 0.01 || t.energy + u.energy > e0)
                            continue;
                        const double sum = t.energy + u.energy, s = Sigma(sum, record);
                        use(sum - 3 * s, sum + 3 * s);
                        any = true;
                    }
                if (any)
                    pilePairs.emplace_back(a, b);
            }
    for (long long j = 0; j < n; ++j)
        if (used[static_cast<std::size_t>(j)])
            fitRows.push_back(j);
    // The channels below 2.8 keV within three widths of a line (three widths above the begin energy,
    // a twentieth of its vacancy's decays or more) of a family not fitted of an element fitted (ContinuumDeparture: titanium's, iron's and copper's L lines, not fitted beside their
    // K families, read as a continuum three times the record's under oxygen; the fitted families'
    // lines are the fit's).
    nearLines.assign(static_cast<std::size_t>(n), 0);
    {
        std::set<int> fitted;
        std::set<std::pair<int, int>> fittedFamilies;
        for (const auto& col : columns) {
            fitted.insert(col.z);
            fittedFamilies.insert({col.z, static_cast<int>(col.family)});
        }
        const AtomicInfo& atomic = settings.atomicInfo;
        for (const int z : fitted)
            for (int line = 0; line < EDX_LineCount; ++line) {
                const double energy = atomic.EdgeEnergy(z, line);
                if (!(energy >= settings.beginEnergy) || energy > 3000.0 || !(atomic.RadiativePartitioningFunction(z, line) >= 0.05) ||
                    fittedFamilies.count({z, static_cast<int>(toFamily(line))}))
                    continue;
                const double reach = 3.0 * Sigma(energy, record);
                if (energy < settings.beginEnergy + reach)
                    continue;   // (silicon's L lines at the detector's lower limit: their flank is the fit's start)
                const auto lo = std::max<long long>(0, static_cast<long long>(std::floor((energy - reach - info.offset) / info.dispersion)));
                const auto hi = std::min<long long>(n - 1, static_cast<long long>(std::ceil((energy + reach - info.offset) / info.dispersion)));
                for (long long j = lo; j <= hi; ++j)
                    nearLines[static_cast<std::size_t>(j)] = 1;
            }
    }
    design = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(fitRows.size()), static_cast<Eigen::Index>(columns.size()));
    if (!pilePairs.empty()) {
        pileShapes = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(fitRows.size()), static_cast<Eigen::Index>(pilePairs.size()));
        std::vector<float> sums(static_cast<std::size_t>(n));
        for (std::size_t q = 0; q < pilePairs.size(); ++q) {
            const auto [a, b] = pilePairs[q];
            std::fill(sums.begin(), sums.end(), 0.0f);
            // The pair's sum peaks per unit of each intensity, the pile-up share 1 in 1 count: both
            // orders of two different lines.
            for (const auto& t : columns[a].lines)
                for (const auto& u : columns[b].lines) {
                    if (t.weight < 0.01 || u.weight < 0.01 || t.energy + u.energy > e0)
                        continue;
                    const double counts = t.weight * u.weight * (a == b ? 1.0 : 2.0), sum = t.energy + u.energy, sigma = Sigma(sum, record);
                    render_peak(atomic, sums.data(), n, info.offset, info.dispersion,
                                {sum, counts * info.dispersion / (PeakParameters::sq_2pi * sigma), sigma}, record, false);
                }
            for (std::size_t r = 0; r < fitRows.size(); ++r)
                pileShapes(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(q)) = sums[static_cast<std::size_t>(fitRows[r])];
        }
    }
    std::vector<float> rendered(static_cast<std::size_t>(n));
    std::vector<std::vector<float>> allRendered;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::fill(rendered.begin(), rendered.end(), 0.0f);
        RenderColumn(c, rendered.data());
        for (std::size_t r = 0; r < fitRows.size(); ++r)
            design(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = rendered[static_cast<std::size_t>(fitRows[r])];
        if (throughWindows)
            allRendered.push_back(rendered);
    }
    if (!allRendered.empty()) {
        for (long long j = 0; j < n; ++j)
            if (std::any_of(allRendered.begin(), allRendered.end(), [j](const auto& r) { return r[static_cast<std::size_t>(j)] > 0; }))
                lineRows.push_back(j);
        lineShapes.resize(static_cast<Eigen::Index>(lineRows.size()), static_cast<Eigen::Index>(columns.size()));
        for (std::size_t c = 0; c < columns.size(); ++c)
            for (std::size_t r = 0; r < lineRows.size(); ++r)
                lineShapes(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) =
                    allRendered[c][static_cast<std::size_t>(lineRows[r])];
    }
}

void EdxQuantifier::Impl::RenderColumn(std::size_t c, float* rendered) const
{
    for (const auto& t : columns[c].lines)
        lineResponse.Render(rendered, n, info.offset, info.dispersion, t.energy, t.weight, t.sigma);
}

void EdxQuantifier::Impl::NormaliseMass(const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                                        const std::vector<bool>& dropped, const std::vector<double>& absorption,
                                        std::vector<double>& mass) const
{
    double sum = 0;
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const double kf = columns[column[e]].kfactor;
        mass[e] = dropped[e] || !(kf > 0) ? 0.0 : std::max(0.0, intensity[e]) * kf * absorption[e];
        sum += mass[e];
    }
    for (auto& c : mass)
        c = sum > 0 ? c / sum : 0.0;
}

// A detector records nothing below its lower limit: where the channels from the begin energy up
// hold no counts over a run of at least two channels and the spectrum steps up at its end (the
// first channels above it, up to three, hold 5 or more counts each on average, as many as would
// have put 20 counts in the run at their level: an empty run has a chance below e^-20 there, e^-10
// at half of it; and the first of them 5 or more and half their level: a step, not a rise), the
// counts begin at the run's end and the background is fitted from there. A window or a layer
// absorbing the low-energy continuum empties the channels below a rise, however steep, whose first
// channel holds a count or two (a window passing 1e-4 at 200 eV rises 2.7 times a 10 eV channel
// there, from about a count, at 10^7 counts), and is fitted from the begin energy as before. Fitted
// from the begin energy, the empty channels read as a window absorbing far more than the record's
// (SiO2 with Cu simulated from 200 eV at 2·10^6 counts, quantified from 128.7 eV: "O may read low
// by up to 0.019").
BackgroundFitter* EdxQuantifier::Impl::FitterFor(const float* counts) const
{
    // The longest run taken for the lower limit (eV): a detector's limit lies at most about 200 eV
    // above the begin energy given (0 eV, the settings' default, under a limit of 200 eV); a window
    // absorbing the continuum empties more (a beryllium window the record lacks, up to iron's L
    // lines at 705 eV, where the first recorded channel is a line's).
    constexpr double kLongestUnrecorded = 250.0;
    if (!everyChannel)
        return background.get();
    long long begin = 0;
    while (begin < n && detail::ChannelCentre(info, begin) < settings.beginEnergy)
        ++begin;
    long long first = begin;
    while (first < n && !(counts[first] > 0))
        ++first;
    const long long run = first - begin;
    if (run < 2 || first + 3 > n || static_cast<double>(run) * info.dispersion > kLongestUnrecorded)
        return background.get();
    const long long step = std::min<long long>(run, 3);
    double above = 0;
    for (long long j = first; j < first + step; ++j)
        above += std::max(0.0f, counts[j]);
    const double level = above / static_cast<double>(step);
    if (!(level >= 5.0 && level * static_cast<double>(run) >= 20.0 && counts[first] >= std::max(5.0, 0.5 * level)))
        return background.get();
    auto& fitter = fromFirstRecorded[first];
    if (!fitter)
        fitter.reset(CreateBackgroundModeled(info, static_cast<int>(n), settings.atomicInfo,
                                             detail::ChannelCentre(info, first) - 0.5 * info.dispersion, {},
                                             settings.modeledBackgroundTerms, nullptr));
    return fitter.get();
}

bool EdxQuantifier::Impl::Absorbs() const
{
    const double rhoT = info.acquisition.density * info.acquisition.thickness * 100.0;   // g/cm²
    return settings.matrixCorrection == MatrixCorrection::Absorption && rhoT > 0;
}

void EdxQuantifier::Impl::CorrectAbsorption(const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                                            const std::vector<bool>& dropped, std::vector<double>& mass,
                                            std::vector<double>& absorption, std::vector<double>& chiRhoTau) const
{
    const std::size_t m = elements.size();
    const double rhoT = info.acquisition.density * info.acquisition.thickness * 100.0;   // g/cm²
    std::vector<double> next(m), before(m);
    for (int iteration = 0; iteration < 100; ++iteration) {
        for (std::size_t e = 0; e < m; ++e) {
            const auto& mu = attenuation[column[e]];
            double chi = 0;
            for (std::size_t j = 0; j < m; ++j)
                chi += mass[j] * mu[j];
            chiRhoTau[e] = chi * cosecTakeOff * rhoT;
            next[e] = detail::AbsorptionFactor(chiRhoTau[e]);
        }
        before = mass;
        absorption = next;
        NormaliseMass(intensity, column, dropped, absorption, mass);
        double change = 0;
        for (std::size_t e = 0; e < m; ++e)
            change = std::max(change, std::abs(mass[e] - before[e]));
        if (change < 1e-9)
            break;
    }
}

void EdxQuantifier::Impl::FractionsUnder(const std::vector<double>& factors, const std::vector<double>& intensity,
                                         const std::vector<std::size_t>& column, const std::vector<bool>& dropped,
                                         std::vector<double>& mass, std::vector<double>& atomic) const
{
    std::vector<double> scaled = intensity, absorption(elements.size(), 1.0), chi(elements.size(), 0.0);
    for (std::size_t e = 0; e < scaled.size(); ++e)
        scaled[e] *= factors[e];
    mass.assign(elements.size(), 0.0);
    NormaliseMass(scaled, column, dropped, absorption, mass);
    if (Absorbs())
        CorrectAbsorption(scaled, column, dropped, mass, absorption, chi);
    atomic.assign(mass.size(), 0.0);
    double sum = 0;
    for (std::size_t e = 0; e < mass.size(); ++e) {
        const double a = settings.atomicInfo.AtomicWeight(elements[e]);
        atomic[e] = a > 0 ? mass[e] / a : 0.0;
        sum += atomic[e];
    }
    for (double& x : atomic)
        x = sum > 0 ? x / sum : 0.0;
}

detail::IceEffect EdxQuantifier::Impl::IceEffectOn(const detail::WindowAbsorber& ice, double iceAtRecord, const std::vector<double>& intensity,
                                                   const std::vector<std::size_t>& column, const std::vector<bool>& dropped) const
{
    std::vector<double> energy;
    for (const std::size_t c : column)
        energy.push_back(columns[c].principalEnergy);
    // A layer the continuum could not rule out where its shape is the record's and no ice fits
    // better than none (the ice's error at that shape bounds it) is said as well, wherever it would
    // move the fractions: SiC and Cr3C2 at 3·10^3 to 3·10^4 counts under 0.25 to 1 µm of ice read
    // carbon a fifth to two fifths low without a word, the continuum's shape the record's. There the
    // fractions' errors stay those of the counts (their scatter over Poisson spectra, which the
    // bound would exceed at every count of a clean spectrum): the note gives the bound, and says the
    // composition is undecided where a fraction would move by more than 0.02.
    const bool recordShape = ice.fitted && !(ice.thickness > 0) && !ice.departs && !(ice.hint > ice.hintError) && ice.hintError > 0;
    if (recordShape) {
        // A layer that weakens no line by more than 3 % moves no fraction by 0.01 (w·(1 − w)·3 % at
        // most): nothing to say, and the fractions under it are not worked out.
        const double bound = std::min(std::max({0.0, ice.hint, iceAtRecord}) + 2.0 * ice.hintError, 2.0);
        double deepest = 0;
        for (const std::size_t c : column)
            deepest = std::max(deepest, lineIceDepth[c]);
        if (!(std::exp(bound * deepest) > 1.03)) {
            detail::IceEffect none;
            none.correction.assign(elements.size(), 1.0);
            none.mass.assign(elements.size(), 0.0);
            none.atomic.assign(elements.size(), 0.0);
            return none;
        }
    }
    detail::WindowAbsorber bounded = ice;
    if (recordShape) {
        bounded.departs = true;
        bounded.hint = std::max(ice.hint, iceAtRecord);
    }
    detail::IceEffect effect = detail::EffectOfIce(settings.atomicInfo, bounded, elements, energy,
                               [&](const std::vector<double>& factors, std::vector<double>& mass, std::vector<double>& atomic) {
                                   FractionsUnder(factors, intensity, column, dropped, mass, atomic);
                               });
    static const std::string kHalfInErrors = "; the fractions' errors include half of it.";
    if (recordShape && !effect.note.empty()) {
        std::fill(effect.mass.begin(), effect.mass.end(), 0.0);
        std::fill(effect.atomic.begin(), effect.atomic.end(), 0.0);
        if (effect.note.size() >= kHalfInErrors.size() &&
            effect.note.compare(effect.note.size() - kHalfInErrors.size(), kHalfInErrors.size(), kHalfInErrors) == 0)
            effect.note.replace(effect.note.size() - kHalfInErrors.size(), kHalfInErrors.size(), "; the fractions' errors are the counts' alone.");
    }
    return effect;
}

// The continuum from the begin energy to 2.8 keV, where the windows differ, in bands; in each the
// channels the fitted lines leave to the continuum (their lines under a twentieth of the background
// or a fifth of a count). A band whose counts there stand five of their Poisson errors and a tenth
// of the background above or below it holds a continuum that the background's shape does not give:
// then every band's ratio of counts to background, at the band's centre (the background-weighted
// mean energy of its channels), is given. Where the fit kept the record's shape, the
// counts a window passing more than the record's adds below 2 keV lie above it and are left out of
// the fit as peaks: so is the continuum of no window under a record of a polymer one (30 times the
// record's at 300 eV), or of a polymer window under a record of beryllium.
std::vector<std::pair<double, double>> EdxQuantifier::Impl::ContinuumDeparture(const std::vector<double>& y, double from,
                                                                               const Eigen::VectorXd& toFit, const Eigen::VectorXd& residual,
                                                                               const std::vector<float>& background,
                                                                               std::vector<detail::ContinuumChannel>* kept) const
{
    static constexpr double kEdges[] = {350.0, 600.0, 1000.0, 1700.0, 2800.0};
    constexpr std::size_t kBands = std::size(kEdges);
    std::array<double, kBands> excess{}, continuum{}, variance{}, weighted{}, weights{};
    // The fitted lines' counts of each channel the fit takes and the residual there (the fit takes
    // the channels about the lines, in rising order: a cursor into them gives each channel's row or
    // its neighbours). A channel the fit does not take holds the far flanks of the lines beside it:
    // it is left to the continuum three detector widths from the nearest channel the fit takes (a
    // strong line's flank there holds a thousandth of its counts, as much as the continuum under
    // oxygen's line at 10^6 counts).
    // From two detector widths above the first channel with counts: a detector records nothing below
    // its lower limit, and the channels up to it and the lower flanks of lines there are no
    // absorption (FitterFor; a spectrum without counts below 200 eV but nitrogen's lower flank read
    // a continuum 40 % under its background at 200-350 eV, fitted from 105 eV).
    long long first = 0;
    while (first < n && (detail::ChannelCentre(info, first) < from || !(y[static_cast<std::size_t>(first)] > 0)))
        ++first;
    if (first < n) {
        const double start = detail::ChannelCentre(info, first) + 2.0 * Sigma(detail::ChannelCentre(info, first), record);
        while (first < n && detail::ChannelCentre(info, first) < start)
            ++first;
    }
    std::size_t cursor = 0;   // the first of the fit's channels at or above j
    for (long long j = first; j < n; ++j) {
        const double e = detail::ChannelCentre(info, j);
        if (e >= kEdges[kBands - 1])
            break;
        while (cursor < fitRows.size() && fitRows[cursor] < j)
            ++cursor;
        const bool taken = cursor < fitRows.size() && fitRows[cursor] == j;
        const long long r = taken ? static_cast<long long>(cursor) : -1;
        if (!taken && nearLines[static_cast<std::size_t>(j)])
            continue;
        if (!taken) {
            const long long above = cursor < fitRows.size() ? fitRows[cursor] - j : std::numeric_limits<long long>::max() / 4;
            const long long below = cursor > 0 ? j - fitRows[cursor - 1] : std::numeric_limits<long long>::max() / 4;
            if (static_cast<double>(std::min(above, below)) * info.dispersion < 3.0 * Sigma(e, record))
                continue;
        }
        const double b = std::max(0.0, static_cast<double>(background[static_cast<std::size_t>(j)]));
        const double lines = r >= 0 ? toFit(r) - residual(r) : 0.0;
        const double left = r >= 0 ? residual(r) : y[static_cast<std::size_t>(j)] - b;
        if (!(lines <= 0.05 * b || lines <= 0.2))
            continue;
        if (kept)
            kept->push_back({j, y[static_cast<std::size_t>(j)], b, y[static_cast<std::size_t>(j)] - b - left});
        std::size_t band = 0;
        while (e >= kEdges[band])
            ++band;
        excess[band] += left;
        continuum[band] += b;
        variance[band] += b + std::max(0.0, lines);
        weighted[band] += std::max(b, 1e-3) * e;
        weights[band] += std::max(b, 1e-3);
    }
    // Where one band departs (five counts or more off, five of their Poisson errors from the
    // expectation, at least a count's, and a tenth of the background), every band's ratio is the
    // measure (within its counts' error).
    bool departs = false;
    for (std::size_t band = 0; band < kBands; ++band)
        departs = departs || (weights[band] > 0 && std::abs(excess[band]) >= 5.0 &&
                              std::abs(excess[band]) > 5.0 * std::sqrt(std::max(1.0, variance[band])) &&
                              std::abs(excess[band]) > 0.1 * continuum[band]);
    std::vector<std::pair<double, double>> out;   // (energy, ratio of counts to background)
    if (!departs)
        return out;
    for (std::size_t band = 0; band < kBands; ++band) {
        if (!(weights[band] > 0))
            continue;
        const double ratio = (continuum[band] + excess[band]) / std::max(continuum[band], 1e-3 * std::abs(excess[band]));
        out.emplace_back(weighted[band] / weights[band], std::clamp(ratio, 1e-3, 1e3));
    }
    return out;
}

detail::IceEffect EdxQuantifier::Impl::WindowEffectOn(const detail::ContinuumShape& shape, const std::vector<std::pair<double, double>>& bands,
                                                      const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                                                      const std::vector<bool>& dropped) const
{
    const std::size_t m = elements.size();
    detail::IceEffect out;
    out.correction.assign(m, 1.0);
    out.mass.assign(m, 0.0);
    out.atomic.assign(m, 0.0);
    const bool shaped = shape.fitted && (shape.light != 0 || shape.window != 0);
    const bool banded = std::any_of(bands.begin(), bands.end(), [](const auto& b) { return b.second != 1.0; });
    if (m == 0 || (!shaped && !banded))
        return out;
    // What the continuum shows passing against the record's window at an energy from the fitted
    // shape (the light absorber and the window's own depth; the ice is the ice's note) alone.
    auto shapeFactor = [&](double energy) {
        if (!shaped || !(energy > 0))
            return 1.0;
        return std::exp(-shape.light * std::pow(shape.lowest / energy, 3) -
                        shape.window * detail::WindowOpticalDepth(settings.kfactorDb, energy, record));
    };
    // Bands whose continuum holds less than a tenth or more than ten times what the record's window
    // passes (the fitted shape times the counts over the background there; the shape alone, fitted
    // above, says nothing of the channels at the detector's lower limit): a line there is
    // weakened or passed as much, and may be lost (oxygen's line under a beryllium window the record
    // does not give: 0.002 times), whatever the fractions of the others.
    std::string far;
    for (const auto& [energy, ratio] : bands) {
        const double passes = ratio * shapeFactor(energy);
        if (passes < 0.1 || passes > 10.0) {
            char item[64];
            std::snprintf(item, sizeof item, passes < 0.1 || passes >= 10 ? "%snear %.2f keV %.3g times" : "%snear %.2f keV %.2f times",
                          far.empty() ? "" : ", ", energy / 1000.0, passes);
            far += item;
        }
    }
    const std::string farText =
        far.empty() ? std::string()
                    : " The continuum holds " + far +
                          " what the record's window passes: an element's line there is weakened or passed as much, and may be missed.";
    if (m < 2) {
        if (!far.empty())
            out.note = "The composition is undecided: the continuum below 2.8 keV departs from what the detector's window in its record "
                       "passes (another window, none, or a layer on it)." + farText;
        return out;
    }
    // What the continuum shows each line passes against the record's window: where the counts
    // depart from the background, the fitted shape times the ratio of the counts to the background
    // at each band's centre, interpolated in its logarithm between the centres (the first's below
    // it, the shape's alone from 2.8 keV up, towards which the last band's goes); elsewhere the
    // fitted shape's. (The shape's steep fall below the first band is not followed: a light absorber
    // fitted to a continuum 0.3 times the record's at 300 eV took carbon's line at 277 eV for 0.01.)
    auto passesAt = [&](double energy) {
        if (bands.empty() || energy >= 2800.0)
            return shapeFactor(energy);
        auto at = [&](std::size_t i) { return std::log(bands[i].second * shapeFactor(bands[i].first)); };
        if (energy <= bands.front().first)
            return std::exp(at(0));
        for (std::size_t i = 0; i + 1 < bands.size(); ++i)
            if (energy <= bands[i + 1].first) {
                const double t = std::log(energy / bands[i].first) / std::log(bands[i + 1].first / bands[i].first);
                return std::exp((1.0 - t) * at(i) + t * at(i + 1));
            }
        const double t = std::clamp(std::log(energy / bands.back().first) / std::log(2800.0 / bands.back().first), 0.0, 1.0);
        return std::exp((1.0 - t) * at(bands.size() - 1) + t * std::log(shapeFactor(2800.0)));
    };
    std::vector<double> baseMass, baseAtomic, mass, atomic;
    FractionsUnder(std::vector<double>(m, 1.0), intensity, column, dropped, baseMass, baseAtomic);
    // One element and traces beside it, the counts keeping to the fitted shape: the shape alone is
    // taken for the traces' lines only where it departs at 1 keV by a tenth or more (beryllium the
    // record does not give passes 0.43 there, the polymer window 0.85), not where it bends at the
    // detector's lower limit alone (a light absorber fitted there to pure titanium at 10^7 counts
    // made its carbon trace of 0.001 read 0.05).
    const auto majors = std::count_if(baseMass.begin(), baseMass.end(), [](double w) { return w >= 0.01; });
    const double atKeV = shapeFactor(1000.0);
    if (majors < 2 && bands.empty() && atKeV > 0.9 && atKeV < 1.1)
        return out;
    std::vector<double> factors(m, 1.0);
    for (std::size_t e = 0; e < m; ++e) {
        if (dropped[e])
            continue;
        const double energy = columns[column[e]].principalEnergy;
        if (!(energy > 0))
            continue;
        factors[e] = 1.0 / passesAt(energy);
    }
    FractionsUnder(factors, intensity, column, dropped, mass, atomic);
    double largest = 0;
    for (std::size_t e = 0; e < m; ++e)
        largest = std::max(largest, std::abs(mass[e] - baseMass[e]));
    // A line of an element of a hundredth or more that the continuum shows passing less than two
    // thirds or more than one and a half times what the record's window passes is not corrected
    // from it: the continuum's bands and shape follow the window's edges too coarsely (no window
    // under a record of the polymer one passes carbon's line 50 times at 277 eV; the bands about it
    // gave 1.5), and the composition is undecided.
    bool beyond = !far.empty();
    for (std::size_t e = 0; e < m; ++e)
        beyond = beyond || (!dropped[e] && baseMass[e] >= 0.01 && (factors[e] > 1.5 || factors[e] < 1.0 / 1.5));
    if (!(largest > 0.01) && !beyond)
        return out;
    // The lines the continuum shows weakened or passed more than the record gives, by how much,
    // and the fractions with the lines taken so.
    std::string passed, would;
    char item[80];
    for (std::size_t e = 0; e < m; ++e) {
        if (dropped[e])
            continue;
        const std::string symbol = settings.atomicInfo.Symbol(elements[e]);
        const double passes = 1.0 / factors[e];
        if (passes < 0.97 || passes > 1.03) {
            std::snprintf(item, sizeof item, passes < 10 ? "%s%s %.2f times" : "%s%s %.0f times", passed.empty() ? "" : ", ", symbol.c_str(),
                          passes);
            passed += item;
        }
        std::snprintf(item, sizeof item, "%s%s %.3f", would.empty() ? "" : ", ", symbol.c_str(), mass[e]);
        would += item;
    }
    char head[120];
    if (beyond || largest > 0.02)
        std::snprintf(head, sizeof head, "The composition is undecided: ");
    else
        std::snprintf(head, sizeof head, "The fractions may lie off by up to %.3f: ", largest);
    std::string note = std::string(head) +
                       "the continuum below 2.8 keV departs from what the detector's window in its record passes (another window, none, "
                       "or a layer on it).";
    if (!passed.empty())
        note += " As the continuum shows it, the window passes of the lines " + passed + " what the record's window passes; with the "
                "lines taken so, the fractions would read " + would + ".";
    note += farText;
    out.note = note;
    return out;
}

detail::IceEffect EdxQuantifier::Impl::OtherWindowEffectOn(const std::vector<detail::ContinuumChannel>& left,
                                                          const detail::ContinuumShape& shape, const std::vector<double>& iceCorrection,
                                                          const std::vector<double>& intensity, const std::vector<std::size_t>& column,
                                                          const std::vector<bool>& dropped) const
{
    const std::size_t m = elements.size();
    detail::IceEffect out;
    out.correction.assign(m, 1.0);
    out.mass.assign(m, 0.0);
    out.atomic.assign(m, 0.0);
    if (m == 0 || left.empty() || otherWindows.empty())
        return out;
    // The record's window under the continuum: the background less the shape its fit took beside
    // the record's (the light absorber, the window's own depth and the ice).
    const bool shaped = shape.fitted && (shape.light != 0 || shape.window != 0 || shape.ice != 0);
    const auto count = static_cast<Eigen::Index>(left.size());
    Eigen::ArrayXd y(count), background(count), recorded(count), besides(count), passes(count);
    for (Eigen::Index i = 0; i < count; ++i) {
        const auto& c = left[static_cast<std::size_t>(i)];
        y(i) = std::max(0.0, c.counts);
        background(i) = c.background;
        besides(i) = c.besides;
        double b = c.background;
        if (shaped) {
            const double e = detail::ChannelCentre(info, c.channel);
            const double r = e > 0 ? shape.lowest / e : 0.0;
            b *= std::exp(shape.light * r * r * r + shape.window * windowDepth[static_cast<std::size_t>(c.channel)] +
                          shape.ice * iceDepth[static_cast<std::size_t>(c.channel)]);
        }
        recorded(i) = b;
    }
    // Each explanation's continuum is scaled to the counts it is compared with (the background's
    // fit, over the whole spectrum, has already bent its terms towards them; above 2.8 keV the
    // windows differ by a per cent or two, which the scale takes): then the counts' Poisson
    // deviance about it.
    const double counted = (y - besides).max(0.0).sum();
    // (This runs on every spectrum: each explanation's expectation is taken once into `mu`, and the
    // logarithms, in single precision, summed channel by channel in their order; a deviance of a
    // few hundred channels needs no more.)
    const Eigen::ArrayXf yf = y.cast<float>(), yfLog = yf.max(1e-30f);
    Eigen::ArrayXd mu(count);
    auto deviance = [&](const Eigen::ArrayXd& continuum) {
        const double sum = continuum.sum();
        const double scale = sum > 0 ? counted / sum : 1.0;
        mu = (scale * continuum + besides).max(1e-9);
        const double plain = (mu - y).sum();
        double logs = static_cast<double>(yf(0) * std::log(yfLog(0) / static_cast<float>(mu(0))));
        for (Eigen::Index i = 1; i < count; ++i)
            logs += static_cast<double>(yf(i) * std::log(yfLog(i) / static_cast<float>(mu(i))));
        return 2.0 * (plain + logs);
    };
    const double own = deviance(recorded);
    const double fitted = shaped ? deviance(background) : own;
    std::vector<double> others(otherWindows.size(), 0.0);
    for (std::size_t w = 0; w < otherWindows.size(); ++w) {
        const std::vector<double>& through = otherWindows[w].passes;
        for (Eigen::Index i = 0; i < count; ++i)
            passes(i) = recorded(i) * through[static_cast<std::size_t>(left[static_cast<std::size_t>(i)].channel)];
        others[w] = deviance(passes);
    }
    double best = shaped ? std::min(fitted, own) : own;
    for (const double d : others)
        best = std::min(best, d);
    // A window is said where its continuum fits the counts better than the record's window by
    // a margin (three standard errors) and about as well as the best explanation (within as much): then the fractions with each line taken through it (the measured ice's correction
    // undone: that window's own edges were what the ice took), and the largest move.
    // (Where the best explanation leaves more deviance than the channels' number, the counts
    // scatter beyond Poisson's, a line's flank or a family the model does not hold: the margins
    // scale with it.)
    const double scatter = std::max(1.0, best / static_cast<double>(std::max<std::size_t>(1, left.size() - 1)));
    const double margin = 9.0 * scatter;
    std::vector<double> baseMass, baseAtomic, mass, atomic;
    double largest = 0;
    bool beyond = false;
    std::string said;
    char item[200];
    for (std::size_t w = 0; w < otherWindows.size(); ++w) {
        if (!(own - others[w] > margin))
            continue;
        if (baseMass.empty())
            FractionsUnder(std::vector<double>(m, 1.0), intensity, column, dropped, baseMass, baseAtomic);
        const bool explains = others[w] - best <= margin;
        EdxSpectrumAcquisitionInfo through = record;
        bool far = false;
        through.detector_preset = static_cast<Spectrum::EdxDetectorPreset::type>(otherWindows[w].preset);
        std::vector<double> factors(m, 1.0);
        for (std::size_t e = 0; e < m; ++e) {
            const double energy = columns[column[e]].principalEnergy;
            if (dropped[e] || !(energy > 0))
                continue;
            const double passes = std::exp(detail::WindowOpticalDepth(settings.kfactorDb, energy, record) -
                                           detail::WindowOpticalDepth(settings.kfactorDb, energy, through));
            factors[e] = 1.0 / (passes * iceCorrection[e]);
            // (A line of an element of a hundredth or more passed under two thirds or over one and a
            // half times the record's: the window's own model decides the fractions, as in
            // WindowEffectOn.)
            far = far || (baseMass[e] >= 0.01 && (passes < 1.0 / 1.5 || passes > 1.5));
        }
        FractionsUnder(factors, intensity, column, dropped, mass, atomic);
        double moves = 0;
        std::string would;
        for (std::size_t e = 0; e < m; ++e) {
            moves = std::max(moves, std::abs(mass[e] - baseMass[e]));
            if (dropped[e])
                continue;
            std::snprintf(item, sizeof item, "%s%s %.3f", would.empty() ? "" : ", ", settings.atomicInfo.Symbol(elements[e]).c_str(), mass[e]);
            would += item;
        }
        // Where it passes less than a tenth or more than ten times what the record's window passes
        // at a channel the continuum shows, a line there may be missed (oxygen's line through
        // beryllium the record does not name: 0.007 times), and the composition is undecided.
        double least = 1.0, most = 1.0, leastAt = 0, mostAt = 0;
        for (const auto& c : left) {
            const double p = otherWindows[w].passes[static_cast<std::size_t>(c.channel)];
            if (p < least) {
                least = p;
                leastAt = detail::ChannelCentre(info, c.channel);
            }
            if (p > most) {
                most = p;
                mostAt = detail::ChannelCentre(info, c.channel);
            }
        }
        const bool extreme = least < 0.1 || most > 10.0;
        if (!explains || (!(moves > 0.01) && !far))
            continue;
        largest = std::max(largest, moves);
        beyond = beyond || far || extreme;
        std::snprintf(item, sizeof item, " The continuum fits %s better than the record's window (its squares %.0f lower)",
                      otherWindows[w].name.c_str(), own - others[w]);
        said += item;
        if (m >= 2)
            said += ": with the lines taken through it, the fractions would read " + would;
        if (extreme) {
            std::snprintf(item, sizeof item, "; it passes %.3g times what the record's window passes near %.2f keV", least < 0.1 ? least : most,
                          (least < 0.1 ? leastAt : mostAt) / 1000.0);
            said += item + std::string(": an element's line there is weakened or passed as much, and may be missed");
        }
        said += ".";
    }
    if (said.empty())
        return out;
    char head[80];
    if (largest > 0.02 || beyond)
        std::snprintf(head, sizeof head, "The composition is undecided: ");
    else
        std::snprintf(head, sizeof head, "The fractions may lie off by up to %.3f: ", largest);
    out.note = std::string(head) + "the continuum below 2.8 keV departs from what the detector's window in its record passes." + said;
    return out;
}

EdxQuantifier::Results EdxQuantifier::Impl::Run(const spectrum_ref& spectrum, bool fitLines, float minimumFraction,
                                                const std::vector<float>* held, bool lineRatios,
                                                ContinuumMeasures* measures) const
{
    Results results;
    results.info = info;
    const std::vector<double> y = detail::SpectrumValues(spectrum, n, "EdxQuantifier");
    std::vector<float> counts(y.begin(), y.end());
    // The fitter keeps its values between calls: each call and the copy of its values hold the lock.
    detail::WindowAbsorber ice;
    detail::ContinuumShape shape;
    auto fitBackground = [&](const std::vector<float>& c, std::vector<float>& out) {
        std::lock_guard<std::mutex> lock(backgroundLock);
        BackgroundFitter* fitter = FitterFor(c.data());
        const float* b = fitter->Background(c.data());
        out.assign(b, b + n);
        if (const auto* measure = dynamic_cast<const detail::WindowAbsorberMeasure*>(fitter))
            ice = measure->Absorber();
        if (const auto* measure = dynamic_cast<const detail::ContinuumShapeMeasure*>(fitter))
            shape = measure->MeasuredShape();
    };
    if (held && held->size() == static_cast<std::size_t>(n)) {
        results.background = *held;
        if (measures) {
            ice = measures->ice;
            shape = measures->shape;
        }
    } else if (background) {
        fitBackground(counts, results.background);
        if (measures) {
            measures->ice = ice;
            measures->shape = shape;
        }
    } else {
        results.background.assign(static_cast<std::size_t>(n), 0.0f);
    }
    const auto rows = static_cast<Eigen::Index>(fitRows.size());
    const auto k = static_cast<Eigen::Index>(columns.size());
    Eigen::VectorXd net(rows), w(rows), expectedBackground(rows), expected(rows);
    detail::LinearFit fit, following;
    // The sum peaks go as the products of the intensities: each pass takes them from the pass
    // before, beside the background.
    const bool piles = !pilePairs.empty() && lineResponse.Values().pileUp > 0;
    double total = 0;
    if (piles)
        for (const double v : y)
            total += std::max(0.0, v);
    // The net counts the lines are fitted to: less the sum peaks where there are any.
    Eigen::VectorXd lineNet, piled;
    const Eigen::VectorXd& toFit = piles ? lineNet : net;
    // The intensities over the background in results.background.
    auto fitIntensities = [&]() {
        for (Eigen::Index r = 0; r < rows; ++r) {
            const auto j = static_cast<std::size_t>(fitRows[static_cast<std::size_t>(r)]);
            net(r) = y[j] - results.background[j];
            expectedBackground(r) = std::max(0.0, static_cast<double>(results.background[j]));
            w(r) = 1.0 / std::max(1.0, y[j]);
        }
        if (piles)
            lineNet = net;
        if (k > 0 && rows > 0) {
            // The Poisson likelihood of the counts: least squares weighted by the expected counts of
            // each channel (background and fitted lines), renewed from the fit until it holds still.
            // Weights taken from the counts themselves favour the channels that fell short and bias
            // every intensity low at low counts; weights from the expectation do not.
            fit = detail::SolveWeightedNonNegative(design, designSpans, toFit, w);
            for (int pass = 0; pass < detail::kLikelihoodPasses; ++pass) {
                detail::SpannedProduct(design, designSpans, fit.coefficients, expected);
                expected += expectedBackground;
                if (piles) {
                    piled = SumPeaks(fit.coefficients, total);
                    lineNet = net - piled;
                    expected += piled;
                }
                for (Eigen::Index r = 0; r < rows; ++r)
                    w(r) = 1.0 / std::max(1.0, expected(r));
                detail::SolveWeightedNonNegative(design, designSpans, toFit, w, following);
                const double change = (following.coefficients - fit.coefficients).cwiseAbs().maxCoeff();
                const double scale = std::max(1.0, following.coefficients.cwiseAbs().maxCoeff());
                std::swap(fit, following);   // the pass before's storage taken by the next
                if (change <= 1e-7 * scale)
                    break;
            }
        } else {
            fit.coefficients = Eigen::VectorXd::Zero(k);
            fit.variances = Eigen::VectorXd::Constant(k, detail::kUndeterminedVariance);
            fit.determined.assign(static_cast<std::size_t>(k), false);
        }
    };
    fitIntensities();
    if (background && !held && throughWindows && k > 0 && !lineRows.empty()) {
        // Windows drawn three widths from a line still hold its flanks (0.13 % of its counts on
        // either side, a few per cent of the continuum beside a strong line at 10⁷ counts), which
        // lifted the background under every peak. The background is fitted again to the counts
        // less the fitted lines, and the lines to the counts over it, until the background holds
        // still within a hundredth of its Poisson scatter.
        std::vector<float> continuum(counts.size()), next(counts.size());
        for (int round = 0; round < detail::kFlankRounds; ++round) {
            const Eigen::VectorXd lines = lineShapes * fit.coefficients;
            continuum = counts;
            for (std::size_t r = 0; r < lineRows.size(); ++r)
                continuum[static_cast<std::size_t>(lineRows[r])] -=
                    static_cast<float>(std::max(0.0, lines(static_cast<Eigen::Index>(r))));
            fitBackground(continuum, next);
            double change = 0;
            for (std::size_t i = 0; i < next.size(); ++i)
                change = std::max(change, std::abs(static_cast<double>(next[i]) - results.background[i]) /
                                              std::sqrt(std::max(1.0, static_cast<double>(next[i]))));
            results.background.swap(next);
            fitIntensities();
            if (change <= 0.01)
                break;
        }
    }
    Eigen::VectorXd residual;
    detail::SpannedProduct(design, designSpans, fit.coefficients, residual);
    residual = toFit - residual;
    results.response = lineResponse.Values();
    if (piles) {
        results.sumPeaks.assign(static_cast<std::size_t>(n), 0.0f);
        detail::RenderSumPeaks(results.sumPeaks.data(), n, info.offset, info.dispersion, CountedLines(fit.coefficients), total,
                               lineResponse.Values().pileUp, record);
    }
    double chi2 = 0;
    for (Eigen::Index r = 0; r < rows; ++r)
        chi2 += residual(r) * residual(r) * w(r);
    results.composition.chiSquared = rows > k ? chi2 / static_cast<double>(rows - k) : 0.0;
    // Elements asked for but not quantified are named, with the reason, and the fractions say
    // they leave them out; then the findings that came with the settings.
    results.composition.unquantified = unquantified;
    results.composition.notes = substitutions;
    std::vector<std::string> left;
    for (const auto& u : unquantified) {
        const std::string symbol = settings.atomicInfo.Symbol(u.atomicNumber);
        results.composition.notes.push_back(symbol + " is not quantified: " + u.reason + ".");
        left.push_back(symbol);
    }
    if (!left.empty())
        results.composition.notes.push_back("The fractions are normalised without " + detail::ListText(left) + ".");
    results.composition.notes.insert(results.composition.notes.end(), settings.spectrumNotes.begin(),
                                     settings.spectrumNotes.end());

    // Per element: the quantified family with the best significance.
    struct Pick { std::size_t column; double intensity; double variance; };
    std::map<int, Pick> picks;
    std::map<int, std::set<AtomicShellFamily>> familiesOf;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto& col = columns[c];
        if (!col.quantify || !col.useForQuantification)
            continue;
        familiesOf[col.z].insert(col.family);
        const double i = fit.coefficients(static_cast<Eigen::Index>(c));
        const double v = fit.variances(static_cast<Eigen::Index>(c));
        const double significance = i / std::sqrt(v);
        auto it = picks.find(col.z);
        if (it == picks.end() || significance > it->second.intensity / std::sqrt(it->second.variance))
            picks[col.z] = {c, i, v};
    }
    // An element asked for that is also named possibly present is taken at what the counts allow
    // it: its fitted intensity (none below 0) and two of its errors (a held intensity's error is
    // that of its column freed against the others), the intensity taken the largest the fit gives
    // it with the resolved lines of another family under it (those beyond a width of its principal
    // line) weaker by the line ratios' tolerance, as published tables differ. Fitted beside
    // tungsten's L-beta lines, 1 % of gold at 3 x 10^4 counts got no counts at all, and what it
    // would take was nothing; 3 % of tin under indium's L-beta1 at 10^6 counts none either, and
    // two errors of its counts alone 0.002 of the mass.
    for (auto& [z, p] : picks) {
        if (!settings.possiblyPresent.count(z) || !fit.determined[p.column] || !(p.variance < 0.5 * detail::kUndeterminedVariance))
            continue;
        double intensity = std::max(0.0, p.intensity);
        std::vector<float> rendered(static_cast<std::size_t>(n));
        Eigen::VectorXd resolved(rows);
        const auto own = static_cast<Eigen::Index>(p.column);
        for (std::size_t c = 0; settings.lineRatioTolerance > 0 && c < columns.size(); ++c) {
            const auto& col = columns[c];
            if (col.z == z || !(fit.coefficients(static_cast<Eigen::Index>(c)) > 0) || !ResolvedLinesOf(col, rendered, resolved))
                continue;
            const double under = design.col(own).cwiseProduct(w).dot(resolved);
            if (!(under > 1e-3 * std::sqrt(design.col(own).cwiseProduct(w).dot(design.col(own)) * resolved.cwiseProduct(w).dot(resolved))))
                continue;
            Eigen::MatrixXd weaker = design;
            weaker.col(static_cast<Eigen::Index>(c)) -= settings.lineRatioTolerance * resolved;
            intensity = std::max(intensity, detail::SolveWeightedNonNegative(weaker, designSpans, toFit, w).coefficients(own));
        }
        p.intensity = intensity + 2.0 * std::sqrt(p.variance);
    }
    const std::size_t m = elements.size();
    std::vector<double> mass(m, 0.0), absorption(m, 1.0), chiRhoTau(m, 0.0), relErr(m, 0.0);
    std::vector<bool> dropped(m, false);
    std::vector<double> pickedIntensity(m);
    std::vector<std::size_t> pickedColumn(m);
    for (std::size_t e = 0; e < m; ++e) {
        pickedIntensity[e] = picks.at(elements[e]).intensity;
        pickedColumn[e] = picks.at(elements[e]).column;
    }
    // Ice on the detector's window that the continuum measures weakens each line by exp(−t·i(E)):
    // the intensities are corrected for it where it stands three of its errors, and the fractions'
    // errors carry its error (WindowAbsorberNote).
    const detail::IceEffect iceEffect = IceEffectOn(ice, shape.iceAtRecord, pickedIntensity, pickedColumn, dropped);
    for (std::size_t e = 0; e < m; ++e)
        pickedIntensity[e] *= iceEffect.correction[e];
    std::vector<detail::ContinuumChannel> continuumLeft;
    continuumLeft.reserve(windowDepth.size());
    const detail::IceEffect windowEffect =
        WindowEffectOn(shape,
                       shape.fitted ? ContinuumDeparture(y, std::max(settings.beginEnergy, shape.lowest), toFit, residual, results.background,
                                                         &continuumLeft)
                                    : std::vector<std::pair<double, double>>{},
                       pickedIntensity, pickedColumn, dropped);
    const detail::IceEffect otherWindowEffect =
        OtherWindowEffectOn(continuumLeft, shape, iceEffect.correction, pickedIntensity, pickedColumn, dropped);
    NormaliseMass(pickedIntensity, pickedColumn, dropped, absorption, mass);
    if (Absorbs())
        CorrectAbsorption(pickedIntensity, pickedColumn, dropped, mass, absorption, chiRhoTau);
    if (minimumFraction > 0) {
        for (std::size_t e = 0; e < m; ++e)
            dropped[e] = mass[e] < minimumFraction;
        NormaliseMass(pickedIntensity, pickedColumn, dropped, absorption, mass);
    }
    // Atomic fractions and first-order errors from the intensities' relative errors.
    std::vector<double> atomicFraction(m, 0.0);
    double atomSum = 0;
    for (std::size_t e = 0; e < m; ++e) {
        const double a = settings.atomicInfo.AtomicWeight(elements[e]);
        atomicFraction[e] = a > 0 ? mass[e] / a : 0.0;
        atomSum += atomicFraction[e];
        const Pick& p = picks.at(elements[e]);
        relErr[e] = p.intensity > 0 ? std::sqrt(p.variance) / p.intensity : 0.0;
    }
    for (auto& x : atomicFraction)
        x = atomSum > 0 ? x / atomSum : 0.0;
    // The relative covariance of two elements' intensities: families that share peaks (barium's
    // L lines on titanium's K lines) are fitted against each other, and their anticorrelation
    // widens both fractions' errors.
    auto relativeCovariance = [&](std::size_t a, std::size_t b) {
        const Pick& p = picks.at(elements[a]);
        const Pick& q = picks.at(elements[b]);
        if (a == b)
            return relErr[a] * relErr[a];
        if (!(p.intensity > 0) || !(q.intensity > 0) || fit.covariances.rows() == 0)
            return 0.0;
        return fit.covariances(static_cast<Eigen::Index>(p.column), static_cast<Eigen::Index>(q.column)) /
               (p.intensity * q.intensity);
    };
    // Of every two elements, taken once: each fraction's error below reads all of them.
    std::vector<double> covariance(m * m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
            covariance[i * m + j] = relativeCovariance(i, j);
    // First-order error of fraction e: df_e/dln I_j = f_e(δ_ej − f_j), with the intensities'
    // covariances.
    auto fractionError = [&](const std::vector<double>& f, std::size_t e) {
        if (!(f[e] > 0))
            return picks.at(elements[e]).intensity > 0 ? 0.0 : 1.0;
        double s = 0;
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < m; ++j) {
                const double gi = f[e] * ((i == e ? 1.0 : 0.0) - f[i]);
                const double gj = f[e] * ((j == e ? 1.0 : 0.0) - f[j]);
                s += gi * gj * covariance[i * m + j];
            }
        return std::sqrt(std::max(0.0, s));
    };
    std::vector<double> ratioMass(m, 0.0), ratioAtomic(m, 0.0);
    if (lineRatios && settings.lineRatioTolerance > 0 && m > 1)
        LineRatioTerm(fit, w, residual, pickedColumn, pickedIntensity, mass, atomicFraction, ratioMass, ratioAtomic);
    // An element asked for that the fit gives no counts is not detected: it is named as such and
    // left out, not shown at a fraction of 0 with an error of the whole. But where another family
    // of it fitted beside stands three of its errors, its lines hold counts that the quantified
    // family's fit gave another element's lines (1 % of gold under tungsten's L-beta lines at
    // 3 x 10^4 counts: its L lines fitted to nothing, its M lines 5 errors), and another element's
    // fitted lines lie under the quantified family's, the element asked for is not quantified: it
    // is named against that element, and the composition said undecided. (Only where the elements
    // were asked for by name: an identification's own candidate the fit gives no counts is left
    // out as before.)
    std::vector<std::string> undetected, untold;
    constexpr double kUntoldMisfitMean = 2.0, kUntoldMisfitErrors = 5.0;
    auto standingElsewhere = [&](const Pick& p) {
        std::string standing;
        double best = 3.0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto ci = static_cast<Eigen::Index>(c);
            if (c == p.column || columns[c].z != columns[p.column].z || !fit.determined[c] ||
                !(fit.variances(ci) < 0.5 * detail::kUndeterminedVariance) || !(fit.variances(ci) > 0))
                continue;
            const double significance = fit.coefficients(ci) / std::sqrt(fit.variances(ci));
            if (significance >= best) {
                best = significance;
                std::ostringstream text;
                text << std::fixed << std::setprecision(1) << "its " << FamilyStr(columns[c].family) << " lines stand "
                     << significance << " of their errors";
                standing = text.str();
            }
        }
        return standing;
    };
    // The other element whose fitted lines lie most under a column's.
    auto takenBy = [&](std::size_t own) {
        const auto o = static_cast<Eigen::Index>(own);
        const Eigen::VectorXd weighted = design.col(o).cwiseProduct(w);
        const double self = weighted.dot(design.col(o));
        int by = 0;
        double most = 0.1;   // (a tenth of the column's shape at the least)
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto ci = static_cast<Eigen::Index>(c);
            if (columns[c].z == columns[own].z || !(fit.coefficients(ci) > 0))
                continue;
            const double other = design.col(ci).cwiseProduct(w).dot(design.col(ci));
            const double overlap = self > 0 && other > 0 ? weighted.dot(design.col(ci)) / std::sqrt(self * other) : 0.0;
            if (overlap > most) {
                most = overlap;
                by = columns[c].z;
            }
        }
        return by;
    };
    // How far the fit leaves the channels under a column's lines from the counts there: the mean of
    // their squared residuals (weighted by the counts expected) against the 1 Poisson scatter gives,
    // and its excess in its own errors. A column the non-negative fit puts at its bound beside
    // another element's lines over channels it misses by twice their scatter and five errors has
    // not been shown to hold nothing: the lines of the two, as the fit shapes them, do not describe
    // the counts there (a detector 5 eV narrower than its record: 0.5 % of sulphur under lead's M
    // lines at 10^6 counts, 16 deviations on the counts, fitted to nothing, its channels missed by 59
    // times their scatter; 1 % at 10^5, 3.1 times). A major's own lines off their model by a little
    // (tungsten's L-beta lines under gold's L-alpha, rendered, at 10^6 counts: 1.8 times) do not
    // reach it.
    struct Misfit {
        double mean = 0, significance = 0;
    };
    auto misfitUnder = [&](std::size_t own) {
        double sum = 0;
        std::size_t count = 0;
        for (const Eigen::Index r : peakRows[own]) {
            sum += residual(r) * residual(r) * w(r);
            ++count;
        }
        Misfit out;
        if (count > 0) {
            const double rows = static_cast<double>(count);
            out.mean = sum / rows;
            out.significance = (sum - rows) / std::sqrt(2.0 * rows);
        }
        return out;
    };
    for (std::size_t e = 0; e < m; ++e) {
        const Pick& p = picks.at(elements[e]);
        const auto& col = columns[p.column];
        if (settings.reportNotDetected && fit.determined[p.column] && !(p.intensity > 0)) {
            // An element given that cannot be told from another's lines is not quantified, with
            // the reason why.
            auto untoldFrom = [&](const std::string& reason) {
                UnquantifiedElement element;
                element.atomicNumber = elements[e];
                element.families = familiesOf[elements[e]];
                element.reason = reason;
                const std::string symbol = settings.atomicInfo.Symbol(elements[e]);
                undetected.push_back(symbol + " is not quantified: " + element.reason + ".");
                untold.push_back(symbol);
                results.composition.unquantified.push_back(std::move(element));
            };
            const int under = takenBy(p.column);
            const std::string standing = under > 0 ? standingElsewhere(p) : std::string();
            if (!standing.empty()) {
                untoldFrom("its " + FamilyStr(col.family) + " lines cannot be told from " + settings.atomicInfo.Symbol(under) +
                           "'s lines here, and " + standing);
                continue;
            }
            const Misfit misfit = under > 0 ? misfitUnder(p.column) : Misfit{};
            if (misfit.mean >= kUntoldMisfitMean && misfit.significance >= kUntoldMisfitErrors) {
                std::ostringstream text;
                text << std::fixed << std::setprecision(1) << "its " << FamilyStr(col.family) << " lines cannot be told from "
                     << settings.atomicInfo.Symbol(under) << "'s lines here: the fit gives them no counts, but misses the counts in their channels by "
                     << misfit.mean << " times their scatter";
                untoldFrom(text.str());
                continue;
            }
        }
        if (!fit.determined[p.column] || !(p.intensity > 0)) {
            UnquantifiedElement element;
            element.atomicNumber = elements[e];
            element.families = familiesOf[elements[e]];
            element.reason = fit.determined[p.column]
                                 ? "the fit gives its " + FamilyStr(col.family) + " lines no counts"
                                 : "its " + FamilyStr(col.family) + " lines cannot be told apart from the other lines fitted";
            if (settings.reportNotDetected) {
                undetected.push_back(settings.atomicInfo.Symbol(elements[e]) + " is not detected: " + element.reason + ".");
                results.composition.notDetected.push_back(std::move(element));
            }
            continue;
        }
        Constituent c;
        c.atomicNumber = elements[e];
        c.netIntensity = p.intensity;
        c.kfactor = col.kfactor;
        c.absorptionCorrection = absorption[e];
        c.massFraction = mass[e];
        c.atomicFraction = atomicFraction[e];
        c.massFractionError = std::sqrt(std::pow(fractionError(mass, e), 2) + ratioMass[e] + std::pow(iceEffect.mass[e], 2));
        c.atomicFractionError =
            std::sqrt(std::pow(fractionError(atomicFraction, e), 2) + ratioAtomic[e] + std::pow(iceEffect.atomic[e], 2));
        c.families = familiesOf[elements[e]];
        // Background in the principal line's ±2σ window, residual under the column's peak.
        double bg = 0, res2 = 0;
        for (const long long j : principalWindow[p.column])
            bg += results.background[static_cast<std::size_t>(j)];
        for (const Eigen::Index r : peakRows[p.column])
            res2 += residual(r) * residual(r);
        c.netBackground = bg;
        c.fitError = std::sqrt(res2) / p.intensity;
        results.composition.elements.push_back(c);
    }
    if (!untold.empty())
        undetected.push_back("The composition is undecided: the fractions are normalised without " + detail::ListText(untold) +
                             ", whose lines hold counts the fit gives other elements.");
    if (!iceEffect.note.empty())
        undetected.push_back(iceEffect.note);
    if (!windowEffect.note.empty())
        undetected.push_back(windowEffect.note);
    if (!otherWindowEffect.note.empty())
        undetected.push_back(otherWindowEffect.note);
    results.composition.notes.insert(results.composition.notes.end() - static_cast<std::ptrdiff_t>(settings.spectrumNotes.size()),
                                     undetected.begin(), undetected.end());

    if (fitLines) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto& col = columns[c];
            const double amplitude = fit.coefficients(static_cast<Eigen::Index>(c));
            const auto e = std::find(elements.begin(), elements.end(), col.z) - elements.begin();
            for (const auto& t : col.lines) {
                LineIdentifier l(col.z, t.line, t.energy, amplitude * t.weight * info.dispersion / (PeakParameters::sq_2pi * t.sigma));
                l.peak.width = t.sigma;
                l.kfactor = col.kfactor;
                if (static_cast<std::size_t>(e) < m && picks.count(col.z) && picks.at(col.z).column == c) {
                    l.absorptionCorrection = absorption[static_cast<std::size_t>(e)];
                    l.chiRhoTau = chiRhoTau[static_cast<std::size_t>(e)];
                }
                results.lineIdentifiers.push_back(l);
            }
        }
    }

    if (settings.remeasureOffsetRange > 0 && settings.remeasureDispersionRange > 0 && settings.remeasureSignificance > 0) {
        std::vector<double> netAll(static_cast<std::size_t>(n)), variance(static_cast<std::size_t>(n));
        for (long long j = 0; j < n; ++j) {
            netAll[static_cast<std::size_t>(j)] = y[static_cast<std::size_t>(j)] - results.background[static_cast<std::size_t>(j)];
            variance[static_cast<std::size_t>(j)] = std::max(1.0, y[static_cast<std::size_t>(j)]);
        }
        Remeasure(netAll, variance, fit.coefficients, fit.variances, results.info);
    }
    return results;
}

Eigen::VectorXd EdxQuantifier::Impl::SumPeaks(const Eigen::VectorXd& a, double total) const
{
    Eigen::VectorXd out = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(fitRows.size()));
    if (pilePairs.empty() || !(total > 0))
        return out;
    for (std::size_t q = 0; q < pilePairs.size(); ++q) {
        const double product = std::max(0.0, a(static_cast<Eigen::Index>(pilePairs[q].first))) *
                               std::max(0.0, a(static_cast<Eigen::Index>(pilePairs[q].second)));
        if (product > 0)
            out += product * pileShapes.col(static_cast<Eigen::Index>(q));
    }
    return out * (lineResponse.Values().pileUp / total);
}

std::vector<detail::CountedLine> EdxQuantifier::Impl::CountedLines(const Eigen::VectorXd& a) const
{
    std::vector<detail::CountedLine> lines;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const double intensity = a(static_cast<Eigen::Index>(c));
        if (intensity > 0)
            for (const auto& t : columns[c].lines)
                if (t.weight >= 0.01)
                    lines.push_back({t.energy, intensity * t.weight});
    }
    return lines;
}

bool EdxQuantifier::Impl::ResolvedLinesOf(const detail::FitColumn& col, std::vector<float>& rendered, Eigen::VectorXd& resolved) const
{
    const double width = Sigma(col.principalEnergy, record);
    std::fill(rendered.begin(), rendered.end(), 0.0f);
    bool any = false;
    for (const auto& t : col.lines)
        if (std::abs(t.energy - col.principalEnergy) > width) {
            PeakParameters p{t.energy, t.weight * info.dispersion / (PeakParameters::sq_2pi * t.sigma), t.sigma};
            render_peak(settings.atomicInfo, rendered.data(), n, info.offset, info.dispersion, p, record, false);
            any = true;
        }
    if (!any)
        return false;
    for (Eigen::Index r = 0; r < resolved.size(); ++r)
        resolved(r) = rendered[static_cast<std::size_t>(fitRows[static_cast<std::size_t>(r)])];
    return true;
}

void EdxQuantifier::Impl::LineRatioTerm(const detail::LinearFit& fit, const Eigen::VectorXd& w, const Eigen::VectorXd& residual,
                                        const std::vector<std::size_t>& pickedColumn, const std::vector<double>& pickedIntensity,
                                        const std::vector<double>& mass, const std::vector<double>& atomic,
                                        std::vector<double>& massVariance, std::vector<double>& atomicVariance) const
{
    const auto k = static_cast<Eigen::Index>(columns.size());
    const auto rows = design.rows();
    if (fit.covariances.rows() != k || rows == 0)
        return;
    // Families of two elements within a resolution of each other: their columns correlate in the
    // weighted normal matrix (titanium's K and barium's L lines 0.6, sulfur's K and molybdenum's L
    // lines 0.9; iron's K-beta and nickel's K-alpha, seven widths apart, nothing).
    constexpr double kOverlap = 0.05;
    const Eigen::MatrixXd normal = design.transpose() * w.asDiagonal() * design;
    std::vector<bool> overlaps(static_cast<std::size_t>(k), false);
    for (Eigen::Index a = 0; a < k; ++a)
        for (Eigen::Index b = a + 1; b < k; ++b) {
            const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
            if (columns[ua].z == columns[ub].z || !(fit.coefficients(a) > 0) || !(fit.coefficients(b) > 0))
                continue;
            const double scale = std::sqrt(normal(a, a) * normal(b, b));
            if (scale > 0 && std::abs(normal(a, b)) >= kOverlap * scale)
                overlaps[ua] = overlaps[ub] = true;
        }
    const std::size_t m = elements.size();
    std::vector<float> rendered(static_cast<std::size_t>(n));
    Eigen::VectorXd resolved(rows);
    std::vector<double> relative(m);
    for (Eigen::Index c = 0; c < k; ++c) {
        const auto& col = columns[static_cast<std::size_t>(c)];
        if (!overlaps[static_cast<std::size_t>(c)] || !ResolvedLinesOf(col, rendered, resolved))
            continue;
        // The column's resolved lines made stronger by the tolerance move the intensities by
        // C·(δ·sᵀWr·e_c − δ·a_c·DᵀWs) to first order (C the fit's covariances, s those lines, r the
        // residual).
        const Eigen::VectorXd ws = w.cwiseProduct(resolved);
        Eigen::VectorXd b = -fit.coefficients(c) * (design.transpose() * ws);
        b(c) += ws.dot(residual);
        Eigen::VectorXd moved = settings.lineRatioTolerance * (fit.covariances * b);
        // What the lines do to their own family's intensity alone, the whole fit aside, the
        // family's k-factor takes up (it is measured on the same lines): only the rest, what the
        // other families under them make of it, moves the split.
        if (normal(c, c) > 0)
            moved(c) -= settings.lineRatioTolerance * b(c) / normal(c, c);
        for (std::size_t e = 0; e < m; ++e)
            relative[e] = pickedIntensity[e] > 0 ? moved(static_cast<Eigen::Index>(pickedColumn[e])) / pickedIntensity[e] : 0.0;
        auto add = [&](const std::vector<double>& f, std::vector<double>& variance) {
            double mean = 0;
            for (std::size_t j = 0; j < m; ++j)
                mean += f[j] * relative[j];
            for (std::size_t e = 0; e < m; ++e)
                variance[e] += std::pow(f[e] * (relative[e] - mean), 2);
        };
        add(mass, massVariance);
        add(atomic, atomicVariance);
    }
}

void EdxQuantifier::Impl::Remeasure(const std::vector<double>& net, const std::vector<double>&, const Eigen::VectorXd& amplitude,
                                    const Eigen::VectorXd& amplitudeVariance, spectrum_info& out) const
{
    // Isolated strong lines: significance above the threshold, no other line of weight ≥ 0.1
    // within 2.5σ.
    struct Peak { double energy; double sigma; };
    std::vector<Peak> candidates;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const double a = amplitude(static_cast<Eigen::Index>(c));
        if (!(a / std::sqrt(amplitudeVariance(static_cast<Eigen::Index>(c))) >= settings.remeasureSignificance))
            continue;
        for (const auto& t : columns[c].lines) {
            // A family fitted beside the quantified ones offers its principal line alone.
            if (t.weight < 0.3 || (!columns[c].quantify && t.line != columns[c].principal))
                continue;
            // Unresolved lines of the same family (α1 and α2) make one peak at their weighted
            // centre; lines of other columns must keep clear.
            double sw = 0, se = 0;
            for (const auto& u : columns[c].lines)
                if (std::abs(u.energy - t.energy) < 2.5 * t.sigma) {
                    sw += u.weight;
                    se += u.weight * u.energy;
                }
            bool isolated = sw > 0;
            for (std::size_t o = 0; o < columns.size(); ++o)
                for (const auto& u : columns[o].lines)
                    if (o != c && u.weight >= 0.1 && std::abs(u.energy - t.energy) < 2.5 * t.sigma)
                        isolated = false;
            const double centre = isolated ? se / sw : 0.0;
            bool seen = false;
            for (const auto& p : candidates)
                seen = seen || std::abs(p.energy - centre) < 1e-6;
            if (isolated && !seen)
                candidates.push_back({centre, t.sigma});
        }
    }
    std::vector<double> trueEnergy, channel, widths;
    for (const auto& p : candidates) {
        const double reach = settings.remeasureOffsetRange + settings.remeasureDispersionRange * p.energy;
        const double c0 = (p.energy - info.offset) / info.dispersion - 0.5;
        const double halfSearch = reach / info.dispersion;
        long long lo = std::max(0LL, static_cast<long long>(std::floor(c0 - halfSearch)));
        long long hi = std::min(n - 1, static_cast<long long>(std::ceil(c0 + halfSearch)));
        if (hi <= lo)
            continue;
        long long best = lo;
        for (long long j = lo; j <= hi; ++j)
            if (net[static_cast<std::size_t>(j)] > net[static_cast<std::size_t>(best)])
                best = j;
        const double half = 2.0 * p.sigma / info.dispersion;
        double s0 = 0, s1 = 0, s2 = 0;
        for (long long j = std::max(0LL, static_cast<long long>(best - half)); j <= std::min(n - 1, static_cast<long long>(best + half)); ++j) {
            const double v = std::max(0.0, net[static_cast<std::size_t>(j)]);
            s0 += v;
            s1 += v * j;
            s2 += v * j * j;
        }
        if (!(s0 > 0))
            continue;
        const double centre = s1 / s0;
        // A Gaussian cut at ±2σ keeps 77.4 % of its variance.
        const double var = std::max(0.0, s2 / s0 - centre * centre) / 0.774;
        trueEnergy.push_back(p.energy);
        channel.push_back(centre + 0.5);
        widths.push_back(std::sqrt(var) * info.dispersion);
    }
    if (trueEnergy.size() >= 2) {
        const double k = static_cast<double>(trueEnergy.size());
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < trueEnergy.size(); ++i) {
            sx += channel[i];
            sy += trueEnergy[i];
            sxx += channel[i] * channel[i];
            sxy += channel[i] * trueEnergy[i];
        }
        const double det = k * sxx - sx * sx;
        if (det > 0) {
            out.dispersion = (k * sxy - sx * sy) / det;
            out.offset = (sy - out.dispersion * sx) / k;
        }
    } else if (trueEnergy.size() == 1) {
        out.offset = trueEnergy[0] - channel[0] * info.dispersion;
    }
    out.stop_energy = out.offset + static_cast<double>(n) * out.dispersion;
    if (settings.remeasureNoise != 0 && !widths.empty() && out.acquisition.edx) {
        double sum = 0;
        int count = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const double n2 = widths[i] * widths[i] * (out.dispersion / info.dispersion) * (out.dispersion / info.dispersion) -
                              g_electronCreationEnergy_Si * record.fano_factor * trueEnergy[i];
            if (n2 > 0) {
                sum += std::sqrt(n2);
                ++count;
            }
        }
        if (count > 0)
            out.acquisition.edx->electronic_noise = sum / count;
    }
}

EdxQuantifier::EdxQuantifier(const Settings& settings, const SpectrumSettings& spectrum)
    : impl(std::make_unique<Impl>(settings, spectrum))
{
}

EdxQuantifier::~EdxQuantifier() = default;

EdxQuantifier::Results EdxQuantifier::operator()(const spectrum_ref& spectrum, bool fitLines, float minimumFraction) const
{
    Results results = impl->settings.measureEnergyAxis ? impl->RunOnMeasuredAxis(spectrum, fitLines, minimumFraction)
                                                       : impl->Run(spectrum, fitLines, minimumFraction);
    // What the elements named possibly present could take: the spectrum quantified with them
    // beside the others (each by its first family whose principal line the beam excites on the
    // axis), each at what the counts allow it (its fitted intensity and two of its errors: Run),
    // and each fraction's error widened by how far it moves. Without it, 3 % of silicon between
    // tungsten's M lines at 1.2 x 10^4 counts, named possibly present, read "W 1.000 +/- 0.000";
    // taken at its fitted intensity alone, 1 % of gold under tungsten's L-beta lines at 3 x 10^4
    // counts, which the fit gives no counts, took nothing, and tungsten read "W 1.000 +/- 0.000"
    // beside the note naming gold.
    const Settings& settings = impl->settings;
    std::vector<EnabledFamily> added;
    const double e0 = impl->e0, top = std::min(e0, impl->info.offset + static_cast<double>(impl->n) * impl->info.dispersion);
    for (const int z : settings.possiblyPresent) {
        if (!AtomicInfo::IsValid(z) ||
            std::any_of(results.composition.elements.begin(), results.composition.elements.end(), [z](const auto& e) { return e.atomicNumber == z; }) ||
            std::any_of(settings.enabledFamilies.begin(), settings.enabledFamilies.end(), [z](const auto& f) { return f.atomicNumber == z; }))
            continue;
        for (const AtomicShellFamily family : {K, L, M}) {
            const EDX_Lines line = PrincipalLine(settings.atomicInfo, z, family);
            if (line == NoLine)
                continue;
            const double energy = settings.atomicInfo.EdgeEnergy(z, line);
            if (energy > std::max(settings.beginEnergy, 4.5 * impl->record.electronic_noise) && energy < top &&
                settings.atomicInfo.AbsorptionEdge(z, EDXSubShellOf(line)) * detail::kLeastOvervoltage < e0) {
                added.push_back({z, family, true});
                break;
            }
        }
    }
    if (added.empty() || results.composition.elements.size() < 1)
        return results;
    Settings beside = settings;
    beside.possiblyPresent.clear();
    for (const auto& a : added)
        beside.possiblyPresent.insert(a.atomicNumber);
    beside.reportNotDetected = false;
    beside.enabledFamilies.insert(beside.enabledFamilies.end(), added.begin(), added.end());
    const EdxQuantifier with(beside, {impl->info, static_cast<int>(impl->n)});
    const Composition other = with(spectrum, fitLines, minimumFraction).composition;
    std::vector<std::string> taking;
    for (const auto& a : added)
        for (const auto& e : other.elements)
            if (e.atomicNumber == a.atomicNumber && e.massFraction > 0) {
                char text[32];
                std::snprintf(text, sizeof text, " %.3f", e.massFraction);
                taking.push_back(settings.atomicInfo.Symbol(e.atomicNumber) + text);
            }
    if (taking.empty())
        return results;
    for (auto& e : results.composition.elements) {
        double mass = 0, atomicFraction = 0;
        for (const auto& o : other.elements)
            if (o.atomicNumber == e.atomicNumber) {
                mass = o.massFraction;
                atomicFraction = o.atomicFraction;
            }
        e.massFractionError = std::hypot(e.massFractionError, e.massFraction - mass);
        e.atomicFractionError = std::hypot(e.atomicFractionError, e.atomicFraction - atomicFraction);
    }
    results.composition.notes.push_back("The fractions' errors include what the elements named possibly present would take, "
                                        "quantified beside the others (" + detail::ListText(taking) + ").");
    return results;
}

// The artefacts left to be measured: the escape peaks' scale and the share of the events piled up,
// over a fitted background (without one the continuum's counts would pass for them). On the top-hat
// filtered counts over the background (a continuum straight across a peak, and so the background's
// misfit, taken away), the families' lines (with the artefacts the settings fix) are fitted over
// every channel from the begin energy (and the detector's lower limit) to the beam energy and the
// end of the spectrum, and one column of each artefact, rendered at a unit of it from the lines'
// counts of the fit before, beside them; all at least 0, weighted by the filter's counting error;
// twice. Each measured value stands where it lies three of its errors (the filtered fit's, doubled:
// neighbouring filtered channels share their counts) off the model's (escape peaks as the crystal
// gives them, no sum peaks), and is then weighed against it by its error and the spread real
// detectors show about the model (half the escape model again, 1 % of the events piled up); else
// the model's value is kept: a short spectrum measures little. The tail is not measured: fitted
// beside the lines, a tail takes up any misfit of their shape; the settings give it where it is
// known (the identification fits it, to tell a tail from an element below a line).
// The lines are rendered as wide as the axis `on` makes them (its detector noise: the width the
// lines measured, where they measured one off the record's).
DetectorResponse EdxQuantifier::Impl::MeasureResponse(const std::vector<double>& y, const std::vector<float>& continuum,
                                                      const spectrum_info& on, std::vector<double>* departure) const
{
    const EdxSpectrumAcquisitionInfo width = detail::EdxRecordOf(on);
    const DetectorResponse& asked = settings.response;
    DetectorResponse fixed = asked.Resolved();
    if (asked.escape < 0)
        fixed.escape = 0.0;
    if (asked.pileUp < 0)
        fixed.pileUp = 0.0;
    DetectorResponse out = asked.Resolved();
    if (departure)
        departure->assign(static_cast<std::size_t>(n), 0.0);
    // The artefacts to be measured: 0 escape, 2 sum peaks.
    std::vector<int> kinds;
    if (asked.escape < 0)
        kinds.push_back(0);
    if (asked.pileUp < 0)
        kinds.push_back(2);
    if (kinds.empty() || columns.empty() || !this->background)
        return out;
    const detail::LineResponse plain(settings.atomicInfo, width, fixed);
    const double floorEnergy = 4.5 * width.electronic_noise;
    const double lowest = std::max(settings.beginEnergy, floorEnergy), highest = std::min(e0, on.offset + static_cast<double>(n) * on.dispersion);
    // The top-hat filter of each channel (the mean within a width less the mean of the side bands out
    // to two), which takes away a continuum straight across a peak: the continuum's misfit at 5 x 10^6
    // counts passed for sum peaks of 2 % of the events. Channels whose kernel lies in the range.
    std::vector<long long> rows;
    std::vector<long long> halfOf(static_cast<std::size_t>(n), 0);
    for (long long j = 0; j < n; ++j) {
        const double e = detail::ChannelCentre(on, j);
        const long long h = std::max<long long>(1, std::llround(Sigma(e, width) / on.dispersion));
        halfOf[static_cast<std::size_t>(j)] = h;
        if (j - 2 * h >= 0 && j + 2 * h < n && detail::ChannelCentre(on, j - 2 * h) >= lowest &&
            detail::ChannelCentre(on, j + 2 * h) <= highest)
            rows.push_back(j);
    }
    auto filtered = [&](const auto& value, long long j) {
        const long long h = halfOf[static_cast<std::size_t>(j)];
        double centre = 0, sides = 0;
        for (long long i = j - 2 * h; i <= j + 2 * h; ++i)
            (std::abs(i - j) <= h ? centre : sides) += value(i);
        return centre / static_cast<double>(2 * h + 1) - sides / static_cast<double>(2 * h);
    };
    auto filteredVariance = [&](long long j) {
        const long long h = halfOf[static_cast<std::size_t>(j)];
        double variance = 0;
        for (long long i = j - 2 * h; i <= j + 2 * h; ++i) {
            const double weight = std::abs(i - j) <= h ? 1.0 / static_cast<double>(2 * h + 1) : 1.0 / static_cast<double>(2 * h);
            variance += weight * weight * std::max(1.0, y[static_cast<std::size_t>(i)]);
        }
        return variance;
    };
    const auto m = static_cast<Eigen::Index>(rows.size());
    const auto k = static_cast<Eigen::Index>(columns.size());
    if (m <= k + 3)
        return out;
    std::vector<float> rendered(static_cast<std::size_t>(n));
    Eigen::MatrixXd lines(m, k);
    for (Eigen::Index c = 0; c < k; ++c) {
        std::fill(rendered.begin(), rendered.end(), 0.0f);
        for (const auto& t : columns[static_cast<std::size_t>(c)].lines)
            plain.Render(rendered.data(), n, on.offset, on.dispersion, t.energy, t.weight);
        for (Eigen::Index r = 0; r < m; ++r)
            lines(r, c) = filtered([&](long long i) { return static_cast<double>(rendered[static_cast<std::size_t>(i)]); },
                                   rows[static_cast<std::size_t>(r)]);
    }
    Eigen::VectorXd net(m), w(m);
    double total = 0;
    for (const double v : y)
        total += std::max(0.0, v);
    for (Eigen::Index r = 0; r < m; ++r) {
        const long long j = rows[static_cast<std::size_t>(r)];
        net(r) = filtered([&](long long i) { return y[static_cast<std::size_t>(i)] - continuum[static_cast<std::size_t>(i)]; }, j);
        w(r) = 1.0 / filteredVariance(j);
    }
    const auto a = static_cast<Eigen::Index>(kinds.size());
    detail::LinearFit fit = detail::SolveWeightedNonNegative(lines, net, w);
    Eigen::MatrixXd design(m, k + a);
    std::vector<std::vector<float>> artefacts(kinds.size(), std::vector<float>(static_cast<std::size_t>(n)));
    for (int pass = 0; pass < 2; ++pass) {
        design.leftCols(k) = lines;
        for (std::size_t q = 0; q < kinds.size(); ++q) {
            std::vector<float>& v = artefacts[q];
            std::fill(v.begin(), v.end(), 0.0f);
            std::vector<detail::CountedLine> counted;
            for (Eigen::Index c = 0; c < k; ++c)
                if (fit.coefficients(c) > 0)
                    for (const auto& t : columns[static_cast<std::size_t>(c)].lines) {
                        const double counts = fit.coefficients(c) * t.weight;
                        if (kinds[q] == 0)
                            plain.RenderEscape(v.data(), n, on.offset, on.dispersion, t.energy, counts);
                        else if (t.weight >= 0.01)
                            counted.push_back({t.energy, counts});
                    }
            if (kinds[q] == 2)
                detail::RenderSumPeaks(v.data(), n, on.offset, on.dispersion, counted, total, 1.0, width);
            for (Eigen::Index r = 0; r < m; ++r)
                design(r, k + static_cast<Eigen::Index>(q)) =
                    filtered([&](long long i) { return static_cast<double>(v[static_cast<std::size_t>(i)]); }, rows[static_cast<std::size_t>(r)]);
        }
        const detail::LinearFit joint = detail::SolveWeightedNonNegative(design, net, w);
        fit.coefficients = joint.coefficients.head(k);
        if (pass == 0)
            continue;
        for (std::size_t q = 0; q < kinds.size(); ++q) {
            const auto at = k + static_cast<Eigen::Index>(q);
            const bool determined = joint.determined[static_cast<std::size_t>(at)];
            const double measured = determined ? std::max(0.0, joint.coefficients(at)) : 0.0;
            // (The filtered channels share their counts: the fit's variance treats them as
            // independent, and the error is taken a few times larger, as their kernel is wide.)
            const double variance = determined ? 4.0 * joint.variances(at) : detail::kUndeterminedVariance;
            // The model's value and the spread about it; a measurement within three of its errors
            // of the model's value keeps the model's.
            const double model = kinds[q] == 0 ? 1.0 : 0.0;
            const double spread = kinds[q] == 0 ? 0.5 : 0.01;
            const double weight = spread * spread / (spread * spread + variance);
            const bool stands = std::abs(measured - model) >= 3.0 * std::sqrt(variance);
            const double limit = kinds[q] == 0 ? 5.0 : 0.1;
            const double value = std::clamp(stands ? model + weight * (measured - model) : model, 0.0, limit);
            (kinds[q] == 0 ? out.escape : out.pileUp) = value;
            if (departure)
                for (long long j = 0; j < n; ++j)
                    (*departure)[static_cast<std::size_t>(j)] += value * artefacts[q][static_cast<std::size_t>(j)];
        }
    }
    return out;
}

// ---- The map's shared model ------------------------------------------------------------------
//
// The summed spectrum of the map's pixels is quantified by the point quantifier; its fitted
// continuum, divided by the pixel count, is one column beside the lines' columns, and every pixel
// is fitted over them on the fit channels and every channel the continuum holds counts in: the
// lines' intensities and the continuum's scale, at least 0, by the Poisson likelihood of the
// pixel's counts (least squares weighted by the expectation of the pass before, the first from
// the summed spectrum's shape scaled to the pixel's counts, renewed until the intensities hold
// still to 1e-7, as the point quantifier fits its lines). Channels expected to hold at most one
// count weigh 1, so the weighted normal matrix is the unweighted one less the few channels
// expected to hold more, and the right side runs over the channels with counts alone. A pixel
// whose continuum the shared shape cannot give (its counts in bands of the channels clear of the
// lines stand out of the fit: Pearson's χ² of the bands above their number by five standard
// deviations) is quantified on its own by the point quantifier, background and all. Without a
// background method there is nothing the pixel's own fit could add: every pixel is fitted over
// the lines alone, on the fit channels, as the point quantifier fits it.

namespace detail {

constexpr int kContinuumBands = 8;
constexpr double kBandSignificance = 5.0;

} // namespace detail

struct EdxMapQuantifier::Scratch {
    std::vector<double> expected;             // of each row
    std::vector<Eigen::Index> heavy;          // the rows expected to hold more than a count
    std::vector<Eigen::Index> rows;           // the pixel's rows with counts
    std::vector<double> counts;               // and their counts
    std::vector<double> spectrum;             // the pixel on the axis, for a fit on its own
    std::vector<double> bandCounts;
    Eigen::MatrixXd normal;
    Eigen::VectorXd rhs;
    std::vector<double> intensity, mass, absorption, chiRhoTau;
    std::vector<std::size_t> column;
    std::vector<bool> dropped;
};

namespace detail {

// The summed spectrum as the quantifier reads a spectrum, on the axis given.
spectrum_ref SummedRef(const std::vector<double>& summed, const spectrum_info& info)
{
    spectrum_ref ref;
    ref.data = const_cast<double*>(summed.data());
    ref.encoding = Spectrum::Float64;
    ref.bin_count = static_cast<std::int32_t>(summed.size());
    ref.info = info;
    return ref;
}

// The summed spectrum of a map quantified on its record: with `measureEnergyAxis` its axis
// measured (and the fractions' errors carrying the axis's uncertainty), else the plain point
// quantification (made again on the shared model's quantifier below).
EdxQuantifier::Results SummedOnRecord(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
                                      const std::vector<double>& summed)
{
    EdxQuantifier::Results results;
    if (!settings.measureEnergyAxis)
        return results;
    if (static_cast<long long>(summed.size()) != spectrum.channels)
        throw std::invalid_argument("EdxMapQuantifier: the summed spectrum must have a value per channel.");
    const EdxQuantifier onRecord(settings, spectrum);
    return onRecord(SummedRef(summed, spectrum.info), false, 0.0f);
}

// The axis the map's shared model is built on: the one its summed spectrum was quantified on.
EdxQuantifier::SpectrumSettings SharedAxis(const EdxQuantifier::SpectrumSettings& spectrum, const EdxQuantifier::Results& summed)
{
    if (summed.axis.state != EnergyAxisMeasurement::Corrected)
        return spectrum;
    return EdxQuantifier::SpectrumSettings(summed.axis.axis, spectrum.channels);
}

// The shared model's settings: the axis and the detector's artefacts as the summed spectrum measured
// them, where it measured them.
EdxQuantifier::Settings OnSharedAxis(EdxQuantifier::Settings settings, const EdxQuantifier::Results& summed)
{
    if (settings.measureEnergyAxis)
        settings.response = summed.response;
    settings.measureEnergyAxis = false;
    return settings;
}

} // namespace detail

// One shared model: the point quantifier on one axis, its columns over the channels a pixel is
// fitted on, and the continuum's column.
struct EdxMapQuantifier::Model {
    EdxQuantifier point;
    const EdxQuantifier::Impl& q;
    std::vector<long long> channelOf;         // of each row
    std::vector<Eigen::Index> rowOf;          // of each channel, −1 where it is not fitted
    Eigen::Index lines = 0;                   // the line columns, then the continuum's
    Eigen::Index columns = 0;
    Eigen::MatrixXd design;                   // rows × columns
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> byRow;
    Eigen::MatrixXd unweighted;               // designᵀ·design
    std::vector<double> startShape;           // of each row: the summed counts over their total
    std::vector<int> bandOf;                  // of each row its continuum band, −1 near a line
    std::vector<Eigen::Index> lineRows;       // the rows within 3σ of a line
    std::vector<char> isLineRow;
    Eigen::VectorXd continuumMax;             // of each column its largest value off the lines
    int bands = 0;
    Eigen::MatrixXd bandDesign;               // bands × columns: each column's sum over the band

    // `shared`: the settings of the map's models (OnSharedAxis).
    Model(const EdxQuantifier::Settings& shared, const EdxQuantifier::SpectrumSettings& axis);
    // The channels and columns from the summed spectrum of the pixels the model fits and the summed
    // continuum (`continuum` a value per channel, with the summed spectrum's sum peaks where it has
    // any; `share` of it a pixel's).
    void Build(const std::vector<double>& summed, const std::vector<float>& continuum, double share);
    // `everyRow`: the expectation of every row after the fit (else of the rows near a line, the
    // rows with counts and, where the continuum could exceed a count, every row).
    void Fit(Scratch& scratch, double total, detail::LinearFit& fit, bool everyRow = false) const;
    template <int K>
    void FitWith(Scratch& scratch, double total, detail::LinearFit& fit, bool everyRow) const;
    bool ContinuumStandsOut(const Scratch& scratch, const Eigen::VectorXd& x) const;
    void OnItsOwn(const std::int32_t* channels, const double* counts, std::size_t count, Scratch& scratch, Values& out) const;
    void Fractions(const detail::LinearFit& fit, Scratch& scratch, Values& out) const;
    void Quantify(const std::int32_t* channels, const double* counts, std::size_t count, Scratch& scratch, Values& out) const;
};

struct EdxMapQuantifier::Impl {
    // The summed spectrum's results, on the axis measured once where the settings ask for it; the
    // map's model is built on that axis, and every pixel is fitted there, or on its part's axis
    // where the axis moved during the acquisition.
    EdxQuantifier::Results sum;
    std::vector<std::unique_ptr<Model>> models;   // the map's, then the parts' of their own axes
    std::vector<std::size_t> modelOfUnit;
    Drift drift;
    // The models' settings (the summed spectrum's axis and detector response), and the continuum
    // their continuum's column takes (the summed spectrum's, with its sum peaks).
    EdxQuantifier::Settings shared;
    std::vector<float> continuum;

    Impl(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
         const std::vector<std::vector<double>>& units, const std::vector<std::size_t>& pixels);
    void FollowAxis(const EdxQuantifier::Settings& settings, const std::vector<std::vector<double>>& units,
                    const std::vector<double>& unitCounts, double share);
};

EdxMapQuantifier::Model::Model(const EdxQuantifier::Settings& shared, const EdxQuantifier::SpectrumSettings& axis)
    : point(shared, axis), q(*point.impl)
{
}

void EdxMapQuantifier::Model::Build(const std::vector<double>& summed, const std::vector<float>& continuumCounts, double share)
{
    const long long n = q.n;
    const bool continuum = q.background != nullptr;
    lines = static_cast<Eigen::Index>(q.columns.size());
    columns = lines + (continuum ? 1 : 0);
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    std::vector<bool> nearLine(static_cast<std::size_t>(n), false);
    for (const long long j : q.fitRows)
        used[static_cast<std::size_t>(j)] = nearLine[static_cast<std::size_t>(j)] = true;
    if (continuum)
        for (long long j = 0; j < n; ++j)
            if (continuumCounts[static_cast<std::size_t>(j)] > 0 && detail::ChannelCentre(q.info, j) >= q.settings.beginEnergy)
                used[static_cast<std::size_t>(j)] = true;
    std::vector<std::vector<float>> rendered(static_cast<std::size_t>(lines), std::vector<float>(static_cast<std::size_t>(n), 0.0f));
    for (Eigen::Index c = 0; c < lines; ++c)
        q.RenderColumn(static_cast<std::size_t>(c), rendered[static_cast<std::size_t>(c)].data());
    auto take = [&]() {
        rowOf.assign(static_cast<std::size_t>(n), -1);
        channelOf.clear();
        for (long long j = 0; j < n; ++j)
            if (used[static_cast<std::size_t>(j)]) {
                rowOf[static_cast<std::size_t>(j)] = static_cast<Eigen::Index>(channelOf.size());
                channelOf.push_back(j);
            }
        const auto rows = static_cast<Eigen::Index>(channelOf.size());
        design = Eigen::MatrixXd::Zero(rows, columns);
        for (Eigen::Index r = 0; r < rows; ++r) {
            const auto j = static_cast<std::size_t>(channelOf[static_cast<std::size_t>(r)]);
            for (Eigen::Index c = 0; c < lines; ++c)
                design(r, c) = rendered[static_cast<std::size_t>(c)][j];
            if (continuum)
                design(r, lines) = std::max(0.0f, continuumCounts[j]) * share;
        }
        byRow = design;
        unweighted = design.transpose() * design;
        double total = 0;
        for (const long long j : channelOf)
            total += std::max(0.0, summed[static_cast<std::size_t>(j)]);
        startShape.resize(static_cast<std::size_t>(rows));
        for (Eigen::Index r = 0; r < rows; ++r)
            startShape[static_cast<std::size_t>(r)] =
                total > 0 ? std::max(0.0, summed[static_cast<std::size_t>(channelOf[static_cast<std::size_t>(r)])]) / total : 0.0;
    };
    take();
    if (continuum) {
        // The continuum's channels where the summed spectrum holds lines the model lacks (another
        // family of an element, an element not asked for) stand above the sum's own fit over the
        // shared columns: they and two detector widths either side are left out, as the point
        // quantifier's background leaves them out.
        Scratch fitted;
        double total = 0;
        for (std::size_t r = 0; r < channelOf.size(); ++r) {
            const double c = summed[static_cast<std::size_t>(channelOf[r])];
            if (c > 0) {
                fitted.rows.push_back(static_cast<Eigen::Index>(r));
                fitted.counts.push_back(c);
                total += c;
            }
        }
        if (total > 0) {
            detail::LinearFit fit;
            Fit(fitted, total, fit, true);
            std::vector<int> edges(static_cast<std::size_t>(n) + 1, 0);
            bool any = false;
            for (std::size_t r = 0; r < channelOf.size(); ++r) {
                const long long j = channelOf[r];
                const double model = fitted.expected[r];
                if (nearLine[static_cast<std::size_t>(j)] || !(summed[static_cast<std::size_t>(j)] > model + 4.0 * std::sqrt(std::max(model, 1.0))))
                    continue;
                const auto reach = static_cast<long long>(std::ceil(2.0 * Sigma(detail::ChannelCentre(q.info, j), q.record) / q.info.dispersion));
                ++edges[static_cast<std::size_t>(std::max(0LL, j - reach))];
                --edges[static_cast<std::size_t>(std::min(n, j + reach + 1))];
                any = true;
            }
            if (any) {
                int inside = 0;
                for (long long j = 0; j < n; ++j) {
                    inside += edges[static_cast<std::size_t>(j)];
                    if (inside > 0 && !nearLine[static_cast<std::size_t>(j)])
                        used[static_cast<std::size_t>(j)] = false;
                }
                take();
            }
        }
    }
    const auto rows = static_cast<Eigen::Index>(channelOf.size());
    // The continuum's channels clear of the lines, in bands of about equal counts of the summed
    // continuum.
    lineRows.clear();
    isLineRow.assign(static_cast<std::size_t>(rows), 0);
    continuumMax = Eigen::VectorXd::Zero(columns);
    for (Eigen::Index r = 0; r < rows; ++r) {
        if (nearLine[static_cast<std::size_t>(channelOf[static_cast<std::size_t>(r)])]) {
            lineRows.push_back(r);
            isLineRow[static_cast<std::size_t>(r)] = 1;
        } else {
            continuumMax = continuumMax.cwiseMax(design.row(r).transpose());
        }
    }
    bandOf.assign(static_cast<std::size_t>(rows), -1);
    if (continuum) {
        double clear = 0;
        for (Eigen::Index r = 0; r < rows; ++r)
            if (!nearLine[static_cast<std::size_t>(channelOf[static_cast<std::size_t>(r)])])
                clear += design(r, lines);
        double running = 0;
        for (Eigen::Index r = 0; r < rows; ++r) {
            if (nearLine[static_cast<std::size_t>(channelOf[static_cast<std::size_t>(r)])] || !(clear > 0))
                continue;
            const int band = std::min(detail::kContinuumBands - 1, static_cast<int>(detail::kContinuumBands * running / clear));
            running += design(r, lines);
            bandOf[static_cast<std::size_t>(r)] = band;
            bands = std::max(bands, band + 1);
        }
        bandDesign = Eigen::MatrixXd::Zero(bands, columns);
        for (Eigen::Index r = 0; r < rows; ++r)
            if (bandOf[static_cast<std::size_t>(r)] >= 0)
                bandDesign.row(bandOf[static_cast<std::size_t>(r)]) += design.row(r);
    }
}

namespace detail {

// The map fit's sums over rows of K columns (row after row in byRow; 0: `k` of them, known at run
// time), each sum formed term by term in the order of the rows and columns as a loop over k forms
// it (the same bits), its partial sums held in registers where K is known.
template <int K>
struct MapRowSums {
    // Σ_p a[p]·x[p] of row r.
    static double Expect(const double* byRow, Eigen::Index k, Eigen::Index r, const double* x)
    {
        const Eigen::Index n = K > 0 ? K : k;
        const double* a = byRow + r * n;
        double e = 0;
        for (Eigen::Index p = 0; p < n; ++p)
            e += a[p] * x[p];
        return e;
    }
    // normal[q·k + p] (p ≥ q) += w·a[q]·a[p] over the rows rowAt(i) of weights weightAt(i), i < count.
    template <class RowAt, class WeightAt>
    static void AddRows(const double* byRow, Eigen::Index k, std::size_t count, RowAt rowAt, WeightAt weightAt, double* normal)
    {
        if constexpr (K > 0) {
            double sum[K][K];
            for (int q = 0; q < K; ++q)
                for (int p = q; p < K; ++p)
                    sum[q][p] = normal[q * K + p];
            for (std::size_t i = 0; i < count; ++i) {
                const double* a = byRow + rowAt(i) * K;
                const double w = weightAt(i);
                for (int q = 0; q < K; ++q) {
                    const double wa = w * a[q];
                    for (int p = q; p < K; ++p)
                        sum[q][p] += wa * a[p];
                }
            }
            for (int q = 0; q < K; ++q)
                for (int p = q; p < K; ++p)
                    normal[q * K + p] = sum[q][p];
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const double* a = byRow + rowAt(i) * k;
                const double w = weightAt(i);
                for (Eigen::Index q = 0; q < k; ++q) {
                    const double wa = w * a[q];
                    for (Eigen::Index p = q; p < k; ++p)
                        normal[q * k + p] += wa * a[p];
                }
            }
        }
    }
    // rhs[p] += wy·a[p] over the rows rowAt(i), wy = countAt(i) / max(1, expected[row]), i < count.
    template <class RowAt, class CountAt>
    static void AddRhs(const double* byRow, Eigen::Index k, std::size_t count, RowAt rowAt, CountAt countAt, const double* expected,
                       double* rhs)
    {
        if constexpr (K > 0) {
            double sum[K];
            for (int p = 0; p < K; ++p)
                sum[p] = rhs[p];
            for (std::size_t i = 0; i < count; ++i) {
                const Eigen::Index r = rowAt(i);
                const double wy = countAt(i) / std::max(1.0, expected[r]);
                const double* a = byRow + r * K;
                for (int p = 0; p < K; ++p)
                    sum[p] += wy * a[p];
            }
            for (int p = 0; p < K; ++p)
                rhs[p] = sum[p];
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const Eigen::Index r = rowAt(i);
                const double wy = countAt(i) / std::max(1.0, expected[r]);
                const double* a = byRow + r * k;
                for (Eigen::Index p = 0; p < k; ++p)
                    rhs[p] += wy * a[p];
            }
        }
    }
};

} // namespace detail

// The Poisson likelihood fit of the pixel's counts (in scratch.rows and scratch.counts, `total`
// of them) over the shared columns; scratch.expected holds the fit's expectation after it.
void EdxMapQuantifier::Model::Fit(Scratch& scratch, double total, detail::LinearFit& fit, bool everyRow) const
{
    // (The few columns a map has, known to the sums: see MapRowSums.)
    switch (columns) {
    case 2: FitWith<2>(scratch, total, fit, everyRow); return;
    case 3: FitWith<3>(scratch, total, fit, everyRow); return;
    case 4: FitWith<4>(scratch, total, fit, everyRow); return;
    case 5: FitWith<5>(scratch, total, fit, everyRow); return;
    case 6: FitWith<6>(scratch, total, fit, everyRow); return;
    case 7: FitWith<7>(scratch, total, fit, everyRow); return;
    case 8: FitWith<8>(scratch, total, fit, everyRow); return;
    default: FitWith<0>(scratch, total, fit, everyRow); return;
    }
}

template <int K>
void EdxMapQuantifier::Model::FitWith(Scratch& scratch, double total, detail::LinearFit& fit, bool everyRow) const
{
    using Sums = detail::MapRowSums<K>;
    const auto rows = static_cast<Eigen::Index>(channelOf.size());
    const Eigen::Index k = columns;
    scratch.expected.resize(static_cast<std::size_t>(rows));
    double* expected = scratch.expected.data();
    // The rows expected to hold more than a count, and the expectation of the rows the fit reads:
    // those near a line, those with counts and, where the columns' largest values off the lines
    // could add up to more than a count (all of them are at least 0), every row.
    auto expectRow = [&](Eigen::Index r, const Eigen::VectorXd& x) {
        const double e = Sums::Expect(byRow.data(), k, r, x.data());
        expected[r] = e;
        return e;
    };
    // Off the lines every row is expected to hold at most a count (weight 1) when `partial`.
    bool partial = false;
    auto expect = [&](const Eigen::VectorXd& x) {
        scratch.heavy.clear();
        partial = !everyRow && !(continuumMax.dot(x) > 1.0);
        if (!partial) {
            for (Eigen::Index r = 0; r < rows; ++r)
                if (expectRow(r, x) > 1.0)
                    scratch.heavy.push_back(r);
            return;
        }
        for (const Eigen::Index r : lineRows)
            if (expectRow(r, x) > 1.0)
                scratch.heavy.push_back(r);
        for (const Eigen::Index r : scratch.rows)
            if (!isLineRow[static_cast<std::size_t>(r)])
                expectRow(r, x);
    };
    scratch.heavy.clear();
    for (Eigen::Index r = 0; r < rows; ++r) {
        expected[r] = total * startShape[static_cast<std::size_t>(r)];
        if (expected[r] > 1.0)
            scratch.heavy.push_back(r);
    }
    auto solve = [&]() {
        // Rows expected to hold more than a count weigh 1/expected: taken out of the unweighted
        // normal matrix, or the matrix summed anew where they are many (the lower triangle, then
        // mirrored).
        const bool anew = 3 * static_cast<Eigen::Index>(scratch.heavy.size()) > rows;
        double* normal = nullptr;
        if (anew) {
            scratch.normal.setZero(k, k);
            normal = scratch.normal.data();
            Sums::AddRows(
                byRow.data(), k, static_cast<std::size_t>(rows), [](std::size_t i) { return static_cast<Eigen::Index>(i); },
                [&](std::size_t r) { return partial && !isLineRow[r] ? 1.0 : 1.0 / std::max(1.0, expected[r]); }, normal);
        } else {
            scratch.normal = unweighted;
            normal = scratch.normal.data();
            const Eigen::Index* heavy = scratch.heavy.data();
            Sums::AddRows(
                byRow.data(), k, scratch.heavy.size(), [heavy](std::size_t i) { return heavy[i]; },
                [heavy, expected](std::size_t i) { return 1.0 / expected[heavy[i]] - 1.0; }, normal);
        }
        for (Eigen::Index q = 0; q < k; ++q)
            for (Eigen::Index p = q + 1; p < k; ++p)
                normal[p * k + q] = normal[q * k + p];
        scratch.rhs.setZero(k);
        double* rhs = scratch.rhs.data();
        const Eigen::Index* pixelRows = scratch.rows.data();
        const double* pixelCounts = scratch.counts.data();
        Sums::AddRhs(
            byRow.data(), k, scratch.rows.size(), [pixelRows](std::size_t i) { return pixelRows[i]; },
            [pixelCounts](std::size_t i) { return pixelCounts[i]; }, expected, rhs);
        return detail::SolveNonNegativeCoefficients(scratch.normal, scratch.rhs);
    };
    // The passes solve for the intensities alone; the last is solved again with its variances
    // (the same weights, so the same intensities).
    fit = solve();
    expect(fit.coefficients);
    for (int pass = 0; pass < detail::kLikelihoodPasses; ++pass) {
        const Eigen::VectorXd last = fit.coefficients;
        detail::LinearFit next = solve();
        const double change = (next.coefficients - last).cwiseAbs().maxCoeff();
        const double scale = std::max(1.0, next.coefficients.cwiseAbs().maxCoeff());
        if (change <= 1e-7 * scale || pass + 1 == detail::kLikelihoodPasses) {
            fit = detail::SolveNonNegative(scratch.normal, scratch.rhs);
            expect(fit.coefficients);
            break;
        }
        fit = std::move(next);
        expect(fit.coefficients);
    }
}

bool EdxMapQuantifier::Model::ContinuumStandsOut(const Scratch& scratch, const Eigen::VectorXd& x) const
{
    if (bands == 0)
        return false;
    std::vector<double> observed(static_cast<std::size_t>(bands), 0.0);
    for (std::size_t i = 0; i < scratch.rows.size(); ++i) {
        const int band = bandOf[static_cast<std::size_t>(scratch.rows[i])];
        if (band >= 0)
            observed[static_cast<std::size_t>(band)] += scratch.counts[i];
    }
    const Eigen::VectorXd model = bandDesign * x;
    double chi2 = 0, variance = 0;
    for (int b = 0; b < bands; ++b) {
        const double m = model(b), o = observed[static_cast<std::size_t>(b)];
        if (!(m > 0)) {
            if (o > 0)
                return true;
            continue;
        }
        chi2 += (o - m) * (o - m) / m;
        variance += 2.0 + 1.0 / m;
    }
    return chi2 > bands + detail::kBandSignificance * std::sqrt(variance);
}

void EdxMapQuantifier::Model::OnItsOwn(const std::int32_t* channels, const double* counts, std::size_t count, Scratch& scratch,
                                      Values& out) const
{
    scratch.spectrum.assign(static_cast<std::size_t>(q.n), 0.0);
    for (std::size_t i = 0; i < count; ++i)
        if (channels[i] >= 0 && channels[i] < q.n)
            scratch.spectrum[static_cast<std::size_t>(channels[i])] += counts[i];
    spectrum_ref ref;
    ref.data = scratch.spectrum.data();
    ref.encoding = Spectrum::Float64;
    ref.bin_count = static_cast<std::int32_t>(q.n);
    ref.info = q.info;
    const EdxQuantifier::Results results = point(ref, false, 0.0f);
    for (const auto& c : results.composition.elements) {
        const auto e = static_cast<std::size_t>(std::find(q.elements.begin(), q.elements.end(), c.atomicNumber) - q.elements.begin());
        if (e >= q.elements.size())
            continue;
        out.intensity[e] = c.netIntensity;
        out.atomicFraction[e] = c.atomicFraction;
        out.massFraction[e] = c.massFraction;
    }
    out.own = true;
}

// Per element the quantified family with the best significance, and the fractions of those, as
// the point quantifier gives them.
void EdxMapQuantifier::Model::Fractions(const detail::LinearFit& fit, Scratch& scratch, Values& out) const
{
    const std::size_t m = q.elements.size();
    scratch.intensity.assign(m, 0.0);
    scratch.column.assign(m, 0);
    std::vector<double> significance(m, -std::numeric_limits<double>::infinity());
    std::vector<bool> picked(m, false);
    for (std::size_t c = 0; c < q.columns.size(); ++c) {
        const auto& col = q.columns[c];
        if (!col.quantify || !col.useForQuantification)
            continue;
        const auto e = static_cast<std::size_t>(std::find(q.elements.begin(), q.elements.end(), col.z) - q.elements.begin());
        const double i = fit.coefficients(static_cast<Eigen::Index>(c));
        const double s = i / std::sqrt(fit.variances(static_cast<Eigen::Index>(c)));
        if (!picked[e] || s > significance[e]) {
            picked[e] = true;
            significance[e] = s;
            scratch.intensity[e] = i;
            scratch.column[e] = c;
        }
    }
    scratch.mass.assign(m, 0.0);
    scratch.absorption.assign(m, 1.0);
    scratch.chiRhoTau.assign(m, 0.0);
    scratch.dropped.assign(m, false);
    q.NormaliseMass(scratch.intensity, scratch.column, scratch.dropped, scratch.absorption, scratch.mass);
    if (q.Absorbs())
        q.CorrectAbsorption(scratch.intensity, scratch.column, scratch.dropped, scratch.mass, scratch.absorption, scratch.chiRhoTau);
    double atoms = 0;
    for (std::size_t e = 0; e < m; ++e) {
        const double a = q.settings.atomicInfo.AtomicWeight(q.elements[e]);
        out.atomicFraction[e] = a > 0 ? scratch.mass[e] / a : 0.0;
        atoms += out.atomicFraction[e];
    }
    for (std::size_t e = 0; e < m; ++e) {
        const bool detected = fit.determined[scratch.column[e]] && scratch.intensity[e] > 0;
        out.intensity[e] = detected ? scratch.intensity[e] : 0.0;
        out.massFraction[e] = detected ? scratch.mass[e] : 0.0;
        out.atomicFraction[e] = detected && atoms > 0 ? out.atomicFraction[e] / atoms : 0.0;
    }
}

void EdxMapQuantifier::Model::Quantify(const std::int32_t* channels, const double* counts, std::size_t count, Scratch& scratch,
                                       Values& out) const
{
    const std::size_t m = q.elements.size();
    out.intensity.assign(m, 0.0);
    out.atomicFraction.assign(m, 0.0);
    out.massFraction.assign(m, 0.0);
    out.own = false;
    scratch.rows.clear();
    scratch.counts.clear();
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (channels[i] < 0 || channels[i] >= q.n || !(counts[i] > 0))
            continue;
        const Eigen::Index r = rowOf[static_cast<std::size_t>(channels[i])];
        if (r < 0)
            continue;
        scratch.rows.push_back(r);
        scratch.counts.push_back(counts[i]);
        total += counts[i];
    }
    if (!(total > 0) || columns == 0)
        return;
    detail::LinearFit fit;
    Fit(scratch, total, fit);
    if (ContinuumStandsOut(scratch, fit.coefficients)) {
        OnItsOwn(channels, counts, count, scratch, out);
        return;
    }
    Fractions(fit, scratch, out);
}

// ---- The axis across the acquisition ---------------------------------------------------------
//
// A map given in stretches of its acquisition (its rows, in the order acquired) is cut into parts of
// consecutive stretches, of about equal counts and at least kPartCounts each (at most kMostParts),
// and each part's axis is measured against the map's (the offset and, where the lines measure it,
// the dispersion: fitted from the map's axis, no search). Where a part's lines lie off the map's by
// three of the part's counting errors and a tenth of a channel somewhere across them, the axis
// moved during the acquisition: every part is fitted on the axis its own lines measure (the map's
// where they measure none off it), over a model of its own, and the summed spectrum's notes say how
// far the axis moved. A homogeneous BaTiO3 of 32 x 32 pixels at 4,000 counts with the gain moving
// 0 -> 0.2 % from the first row to the last read titanium 0.200 in the first quarter of the rows and
// 0.236 in the last for 0.205, each quarter's error 0.0007, on the map's one axis.

namespace detail {

constexpr double kPartCounts = 2e5;
constexpr std::size_t kMostParts = 8;

// "The energy axis moved during the acquisition: ..." for a drift that moved.
std::string DriftNote(const EdxMapQuantifier::Drift& drift, const EnergyAxisMeasurement& map, const AtomicInfo& atomic)
{
    const auto& first = drift.parts.front();
    const auto& last = drift.parts.back();
    std::vector<std::string> symbols;
    for (const int z : map.elements)
        symbols.push_back(atomic.Symbol(z));
    auto lies = [](double shift) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f eV %s", std::abs(shift), shift >= 0 ? "above" : "below");
        return std::string(text);
    };
    char numbers[320];
    std::snprintf(numbers, sizeof numbers,
                  " lie %s the map's axis at %.2f keV in its first part and %s it in its last (%zu parts in the order acquired, "
                  "%.1f eV either way each at most), up to %.1f eV across their span",
                  lies(first.shift).c_str(), first.energy / 1000.0, lies(last.shift).c_str(), drift.parts.size(), drift.largestError,
                  drift.largest);
    std::string note = (drift.moved ? "The energy axis moved during the acquisition: the lines of "
                                    : "The parts of the map measure their lines off the axis its summed spectrum measures: the lines of ") +
                       ListText(symbols) + numbers;
    if (first.gain != 0 || last.gain != 0) {
        std::snprintf(numbers, sizeof numbers, ", and the dispersion moved from %+.2f %% to %+.2f %% of the map's", 100.0 * first.gain,
                      100.0 * last.gain);
        note += numbers;
    }
    return note + "; each part is fitted on the axis its own lines measure.";
}

} // namespace detail

EdxMapQuantifier::Impl::Impl(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
                             const std::vector<std::vector<double>>& units, const std::vector<std::size_t>& pixels)
{
    if (units.empty() || units.size() != pixels.size())
        throw std::invalid_argument("EdxMapQuantifier: the map needs its summed spectrum and the pixel count of each of its parts.");
    const auto n = static_cast<std::size_t>(std::max(spectrum.channels, 0));
    std::vector<double> total(n, 0.0), unitCounts;
    std::size_t allPixels = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (units[u].size() != n)
            throw std::invalid_argument("EdxMapQuantifier: the summed spectrum must have a value per channel.");
        double counts = 0;
        for (std::size_t j = 0; j < n; ++j) {
            total[j] += units[u][j];
            counts += std::max(0.0, units[u][j]);
        }
        unitCounts.push_back(counts);
        allPixels += pixels[u];
    }
    sum = detail::SummedOnRecord(settings, spectrum, total);
    shared = detail::OnSharedAxis(settings, sum);
    models.push_back(std::make_unique<Model>(shared, detail::SharedAxis(spectrum, sum)));
    Model& whole = *models.front();
    if (!settings.measureEnergyAxis)
        sum = whole.point(detail::SummedRef(total, whole.q.info), false, 0.0f);
    // The continuum's column: the summed spectrum's continuum with its sum peaks (a pixel's pile up
    // as its lines' products, in proportion where the map holds one phase).
    continuum = sum.background;
    for (std::size_t j = 0; j < continuum.size() && j < sum.sumPeaks.size(); ++j)
        continuum[j] += sum.sumPeaks[j];
    const double share = 1.0 / static_cast<double>(std::max<std::size_t>(allPixels, 1));
    whole.Build(total, continuum, share);
    modelOfUnit.assign(units.size(), 0);
    if (settings.measureEnergyAxis && sum.axis.state != EnergyAxisMeasurement::NotMeasured)
        FollowAxis(settings, units, unitCounts, share);
}

void EdxMapQuantifier::Impl::FollowAxis(const EdxQuantifier::Settings& settings, const std::vector<std::vector<double>>& units,
                                        const std::vector<double>& unitCounts, double share)
{
    const EdxQuantifier::Impl& q = models.front()->q;
    double all = 0;
    for (const double c : unitCounts)
        all += c;
    const std::size_t parts = std::min({detail::kMostParts, units.size(), static_cast<std::size_t>(all / detail::kPartCounts)});
    if (parts < 2)
        return;
    // Consecutive units, about equal counts a part.
    std::vector<std::size_t> first{0};
    double running = 0;
    for (std::size_t u = 0; u + 1 < units.size() && first.size() < parts; ++u) {
        running += unitCounts[u];
        if (running >= all * static_cast<double>(first.size()) / static_cast<double>(parts))
            first.push_back(u + 1);
    }
    first.push_back(units.size());
    const auto n = static_cast<std::size_t>(q.n);
    // The counts each channel of a part expects: the map's, smoothed as the measurement smooths
    // them, in the part's share of the counts (a part's own counts smoothed cost as much as its
    // measurement).
    std::vector<double> mapExpected;
    {
        std::vector<float> total(n, 0.0f);
        for (const auto& unit : units)
            for (std::size_t j = 0; j < n; ++j)
                total[j] += static_cast<float>(unit[j]);
        long long floorChannel = 0;
        while (floorChannel < q.n && detail::ChannelCentre(q.info, floorChannel) < 4.5 * q.record.electronic_noise)
            ++floorChannel;
        const std::vector<float> background = q.background ? sum.background : std::vector<float>(n, 0.0f);
        mapExpected = detail::ExpectedCounts(total, background, q.info, q.record, static_cast<int>(n), floorChannel);
    }
    std::vector<std::vector<double>> sums;
    // Each part's axis as its lines measure it against the map's (fitted from the map's axis, the
    // dispersion too where the lines measure it), and its counting errors.
    struct Fitted {
        bool fitted = false;
        double offset = 0, dispersion = 0;
    };
    std::vector<Fitted> fits;
    double lowest = std::numeric_limits<double>::infinity(), highest = 0;
    for (std::size_t p = 0; p + 1 < first.size(); ++p) {
        std::vector<double> y(n, 0.0);
        for (std::size_t u = first[p]; u < first[p + 1]; ++u)
            for (std::size_t j = 0; j < n; ++j)
                y[j] += units[u][j];
        std::vector<float> counts(y.begin(), y.end()), background(n, 0.0f);
        if (q.background) {
            std::lock_guard<std::mutex> lock(q.backgroundLock);
            const float* b = q.FitterFor(counts.data())->Background(counts.data());
            std::copy(b, b + n, background.begin());
        }
        double partCounts = 0;
        for (std::size_t u = first[p]; u < first[p + 1]; ++u)
            partCounts += unitCounts[u];
        std::vector<double> expected(n);
        for (std::size_t j = 0; j < n; ++j)
            expected[j] = std::max(0.01, mapExpected[j] * partCounts / all);
        detail::AxisCountingErrors counting;
        const EnergyAxisMeasurement axis = q.MeasureAxis(y, counts, background, {0.0, 0.0, false, true}, &counting, &expected);
        DriftPart part;
        part.firstUnit = first[p];
        part.units = first[p + 1] - first[p];
        part.counts = partCounts;
        part.measured = axis.state != EnergyAxisMeasurement::NotMeasured && counting.fitted;
        part.shiftError = counting.shift;
        part.energy = axis.energy;
        part.gainError = counting.gain;
        part.axis = q.info;
        if (axis.firstLine > 0) {
            lowest = std::min(lowest, axis.firstLine);
            highest = std::max(highest, axis.lastLine);
        }
        drift.largestError = std::max(drift.largestError, counting.shift);
        drift.parts.push_back(part);
        fits.push_back({part.measured, counting.offset, counting.dispersion});
        sums.push_back(std::move(y));
    }
    // Where the map's axis puts a line of energy e recorded on the axis (offset, dispersion), less e.
    auto shiftOn = [&](double offset, double dispersion, double e) { return q.info.offset + (e - offset) / dispersion * q.info.dispersion - e; };
    auto errorAt = [](const DriftPart& part, double e) { return std::hypot(part.shiftError, (e - part.energy) * part.gainError); };
    // The parts' mean (weighted by their counts).
    double weights = 0, meanOffset = 0, meanDispersion = 0;
    for (std::size_t p = 0; p < fits.size(); ++p)
        if (fits[p].fitted) {
            weights += drift.parts[p].counts;
            meanOffset += drift.parts[p].counts * fits[p].offset;
            meanDispersion += drift.parts[p].counts * fits[p].dispersion;
        }
    if (!(weights > 0))
        return;
    meanOffset /= weights;
    meanDispersion /= weights;
    // Moved: at either end of the lines' span the parts' lines lie off their mean by more than their
    // counting errors allow (Pearson's χ² of the parts above its number less one by five standard
    // deviations, √(2 (k − 1))), two of them a tenth of a channel apart or more.
    bool moved = false;
    for (const double e : {lowest, highest}) {
        if (!std::isfinite(e) || !(e > 0))
            continue;
        const double mean = shiftOn(meanOffset, meanDispersion, e);
        double chi2 = 0, low = std::numeric_limits<double>::infinity(), high = -low;
        int k = 0;
        for (std::size_t p = 0; p < fits.size(); ++p)
            if (fits[p].fitted) {
                const double at = shiftOn(fits[p].offset, fits[p].dispersion, e);
                const double error = errorAt(drift.parts[p], e);
                chi2 += error > 0 ? std::pow((at - mean) / error, 2) : 0.0;
                low = std::min(low, at);
                high = std::max(high, at);
                ++k;
            }
        moved = moved || (k >= 2 && high - low >= 0.1 * q.info.dispersion && chi2 > (k - 1) + 5.0 * std::sqrt(2.0 * (k - 1)));
    }
    // What the parts share is the summed spectrum's to measure: it may lie off the map's axis by the
    // line model's own misfit (the atomic data's lines against the real ones: the dispersion of a
    // rendered BaTiO3 measured 0.1 % off on every part where the summed spectrum's measurement,
    // which allows for that misfit, takes none), and each part is fitted on the map's axis moved by
    // what its own lines measure off the parts' mean (weighted by their counts). Only where the
    // parts' mean lies off the map's axis by three of that axis's own errors and a tenth of a channel
    // at either end of the lines' span has the summed spectrum's measurement stopped elsewhere (its
    // dispersion taken backwards, 21 % off): each part is then fitted on the axis its own lines
    // measure.
    bool mapOff = false;
    for (const double e : {lowest, highest}) {
        const double common = std::isfinite(e) ? shiftOn(meanOffset, meanDispersion, e) : 0.0;
        const double mapError = sum.axis.state == EnergyAxisMeasurement::NotMeasured ? settings.axisTolerance : sum.axis.ErrorAt(e);
        mapOff = mapOff || (std::abs(common) >= 0.1 * q.info.dispersion && std::abs(common) >= 3.0 * mapError);
    }
    for (std::size_t p = 0; p < fits.size(); ++p) {
        DriftPart& part = drift.parts[p];
        if (!fits[p].fitted)
            continue;
        part.axis = q.info;
        part.axis.offset = mapOff ? fits[p].offset : q.info.offset + fits[p].offset - meanOffset;
        part.axis.dispersion = mapOff ? fits[p].dispersion : q.info.dispersion + fits[p].dispersion - meanDispersion;
        part.axis.stop_energy = part.axis.offset + static_cast<double>(n) * part.axis.dispersion;
        part.shift = shiftOn(part.axis.offset, part.axis.dispersion, part.energy);
        part.gain = part.axis.dispersion / q.info.dispersion - 1.0;
        part.offMap = true;
        if (std::isfinite(lowest))
            for (const double e : {lowest, highest})
                drift.largest = std::max(drift.largest, std::abs(shiftOn(part.axis.offset, part.axis.dispersion, e)));
    }
    drift.moved = moved;
    if (!moved && !mapOff)
        return;
    drift.followed = true;
    for (std::size_t p = 0; p < drift.parts.size(); ++p) {
        std::size_t model = 0;
        if (drift.parts[p].offMap) {
            models.push_back(std::make_unique<Model>(shared, EdxQuantifier::SpectrumSettings(drift.parts[p].axis, static_cast<int>(n))));
            models.back()->Build(sums[p], continuum, share);
            model = models.size() - 1;
        }
        for (std::size_t u = drift.parts[p].firstUnit; u < drift.parts[p].firstUnit + drift.parts[p].units; ++u)
            modelOfUnit[u] = model;
    }
    drift.note = detail::DriftNote(drift, sum.axis, settings.atomicInfo);
    const auto at = sum.composition.notes.begin() + (!sum.composition.notes.empty() && sum.composition.notes.front() == sum.axis.note &&
                                                             !sum.axis.note.empty()
                                                         ? 1
                                                         : 0);
    sum.composition.notes.insert(at, drift.note);
}

EdxMapQuantifier::EdxMapQuantifier(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
                                   const std::vector<double>& sum, std::size_t pixels)
    : impl(std::make_unique<Impl>(settings, spectrum, std::vector<std::vector<double>>{sum}, std::vector<std::size_t>{pixels}))
{
}

EdxMapQuantifier::EdxMapQuantifier(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
                                   const std::vector<std::vector<double>>& units, const std::vector<std::size_t>& pixels)
    : impl(std::make_unique<Impl>(settings, spectrum, units, pixels))
{
}

EdxMapQuantifier::~EdxMapQuantifier() = default;

const std::vector<int>& EdxMapQuantifier::Elements() const
{
    return impl->models.front()->q.elements;
}

const EdxQuantifier::Results& EdxMapQuantifier::SumResults() const
{
    return impl->sum;
}

const EdxMapQuantifier::Drift& EdxMapQuantifier::AxisDrift() const
{
    return impl->drift;
}

EdxMapQuantifier::ScratchPtr EdxMapQuantifier::MakeScratch() const
{
    return ScratchPtr(new Scratch);
}

void EdxMapQuantifier::ScratchDeleter::operator()(Scratch* scratch) const
{
    delete scratch;
}

void EdxMapQuantifier::Quantify(const std::int32_t* channels, const double* counts, std::size_t count, Scratch& scratch,
                                Values& out) const
{
    impl->models.front()->Quantify(channels, counts, count, scratch, out);
}

void EdxMapQuantifier::Quantify(std::size_t unit, const std::int32_t* channels, const double* counts, std::size_t count,
                                Scratch& scratch, Values& out) const
{
    if (unit >= impl->modelOfUnit.size())
        throw std::invalid_argument("EdxMapQuantifier: the pixel's part of the acquisition is not one of the map's.");
    impl->models[impl->modelOfUnit[unit]]->Quantify(channels, counts, count, scratch, out);
}

// The axis of the counts `y` (as floats in `counts`) over their background, measured against the
// lines of the families fitted; the families of the possibly present elements are fitted where the
// record puts them.
EnergyAxisMeasurement EdxQuantifier::Impl::MeasureAxis(const std::vector<double>& y, const std::vector<float>& counts,
                                                       const std::vector<float>& background, const detail::AxisSearch& search,
                                                       detail::AxisCountingErrors* counting, const std::vector<double>* expected) const
{
    std::vector<double> net(static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < net.size(); ++j)
        net[j] = y[j] - background[j];
    const double floorEnergy = 4.5 * record.electronic_noise;
    long long floorChannel = 0;
    while (floorChannel < n && detail::ChannelCentre(info, floorChannel) < floorEnergy)
        ++floorChannel;
    std::vector<detail::AxisFamily> families;
    for (const auto& c : columns) {
        detail::AxisFamily family{c.z, {}};
        family.shell = c.family;
        for (const auto& t : c.lines)
            family.lines.emplace_back(t.energy, t.weight);
        families.push_back(std::move(family));
    }
    for (auto& floor : detail::FloorFamilies(record))
        families.push_back(std::move(floor));
    std::set<int> possible;
    for (const int z : settings.possiblyPresent)
        if (AtomicInfo::IsValid(z) && std::none_of(columns.begin(), columns.end(), [z](const auto& c) { return c.z == z; }))
            possible.insert(z);
    const std::size_t measuring = families.size();
    for (auto& family : detail::AxisFamiliesOf(settings.kfactorDb, possible, e0, record, std::max(settings.beginEnergy, floorEnergy),
                                               std::min(e0, info.offset + static_cast<double>(n) * info.dispersion))) {
        family.fixed = true;
        family.sigma = 0;
        families.push_back(std::move(family));
    }
    const std::vector<double> expecting =
        expected ? *expected : detail::ExpectedCounts(counts, background, info, record, static_cast<int>(n), floorChannel);
    const double lowest = std::max(settings.beginEnergy, floorEnergy), highest = std::min(e0, info.offset + static_cast<double>(n) * info.dispersion);
    EnergyAxisMeasurement axis = detail::MeasureEnergyAxis(net, expecting, info, n, record, lowest, highest, families, search, counting);
    // A dispersion is the lines' to measure only where it does not rest on the counts of an element
    // named possibly present: held where the record puts it, such an element's line cannot take its
    // counts where the axis puts them, and the lines beside it take them instead. Vanadium's L lines
    // in V2O5 50 eV low at 3,000 counts, oxygen's K line 14 eV above them and named possibly present,
    // measured a dispersion 0.5-0.6 % off (truly on the record) and the lines 39 eV low at 3.2 keV;
    // with oxygen's line where the axis puts it they measured the offset alone, 49.7-51.7 eV low. Where
    // the possibly present elements' lines moved with the axis leave the dispersion unmeasured or
    // measure it apart by three of the two's errors, the counts cannot place the dispersion, and
    // that measurement stands. (Not against an axis measured on the same lines, a map's for its
    // parts: there the elements are held where the map's axis puts them, and its parts' spread
    // tells a drift.)
    if (axis.gainMeasured && !search.relative && families.size() > measuring) {
        std::vector<detail::AxisFamily> following = families;
        for (std::size_t c = measuring; c < following.size(); ++c)
            following[c].fixed = false;
        detail::AxisCountingErrors followingCounting;
        const EnergyAxisMeasurement moved = detail::MeasureEnergyAxis(net, expecting, info, n, record, lowest, highest, following, search,
                                                                      counting ? &followingCounting : nullptr);
        if (moved.state != EnergyAxisMeasurement::NotMeasured &&
            (!moved.gainMeasured || std::abs(moved.gain - axis.gain) > 3.0 * std::hypot(moved.gainError, axis.gainError))) {
            axis = moved;
            if (counting)
                *counting = followingCounting;
        }
    }
    return axis;
}

// The axis measured against the lines of the families fitted over the spectrum's background, and
// the spectrum quantified on it where it lies off the record (a quantifier of its own, on the
// measured axis: the columns are rendered there).
EdxQuantifier::Results EdxQuantifier::Impl::RunOnMeasuredAxis(const spectrum_ref& spectrum, bool fitLines,
                                                              float minimumFraction) const
{
    const std::vector<double> y = detail::SpectrumValues(spectrum, n, "EdxQuantifier");
    std::vector<float> counts(y.begin(), y.end()), background(static_cast<std::size_t>(n), 0.0f);
    if (this->background) {
        std::lock_guard<std::mutex> lock(backgroundLock);
        const float* b = FitterFor(counts.data())->Background(counts.data());
        std::copy(b, b + n, background.begin());
    }
    // The elements are given, not identified on the axis, so the offset is searched further than an
    // identification takes an axis: 300 eV either way. Over 100 eV, axes 170 to 250 eV off (oxides
    // and zirconia at 3000 and 10^4 counts, both sources) read 114 of 384 spectra wrong on an axis
    // measured where the fit stopped on the way (Y-stabilised zirconia 200 eV low: 99 eV, O 0.018 for
    // 0.253); over 300 eV, 11, all at 3000 counts (oxygen's K line lost or overstated).
    constexpr double kGivenElementsSearch = 300.0;
    // (The counts each channel expects are the spectrum's, whatever the lines are measured over.)
    const double floorEnergy = 4.5 * record.electronic_noise;
    long long floorChannel = 0;
    while (floorChannel < n && detail::ChannelCentre(info, floorChannel) < floorEnergy)
        ++floorChannel;
    const std::vector<double> expected = detail::ExpectedCounts(counts, background, info, record, static_cast<int>(n), floorChannel);
    EnergyAxisMeasurement axis = MeasureAxis(y, counts, background, {kGivenElementsSearch}, nullptr, &expected);
    // What a detector's axis does: its zero drifts by tens of electronvolts and its dispersion by
    // tenths of a per cent. Lines that span less than four times the shift cannot tell a zero far
    // off from their own lines moved onto one another's (an aluminium alloy on a
    // detector 20 eV wider than its record fitted best 254 eV low, its aluminium line taken for
    // silicon's: "Si 0.970" for Al 0.95); nor is a dispersion measured further off than a detector
    // drifts. Such an axis is not taken: the axis is measured again within that reach (the record's
    // where the lines do not fit better there), and the composition says it is undecided and why.
    // Nor is a zero more than a hundred electronvolts off, over lines of any span: zirconia, CaTiO3
    // and Fe2O3 fitted 150-200 eV off their record were quantified on that axis. Where the lines
    // measure the dispersion (taken, or weighed over a span too short to take it and standing three
    // of its errors off the record's), that limit holds the zero, not the shift across the lines: a
    // dispersion 1 % off moves zirconium's K lines 158 eV with the zero on its record, a gain change
    // a detector does make.
    constexpr double kNarrowSpanShift = 50.0, kDetectorZero = 100.0, kDetectorGain = 0.015;
    std::string beyond;
    auto zeroMoved = [](const EnergyAxisMeasurement& a) {
        const bool dispersionStands = a.gainMeasured || (a.spanTooShort && std::abs(a.gain) >= 3.0 * a.gainError);
        if (!dispersionStands)
            return std::max(std::abs(a.shift), a.largestShift);
        EnergyAxisMeasurement measured = a;
        measured.gainMeasured = true;
        return std::abs(detail::ZeroShift(measured).first);
    };
    auto beyondADetector = [&](const EnergyAxisMeasurement& a) {
        if (a.state != EnergyAxisMeasurement::Corrected)
            return false;
        const double moved = std::max(std::abs(a.shift), a.largestShift);
        const bool narrow = moved > 0.25 * (a.lastLine - a.firstLine);
        return (narrow && moved > kNarrowSpanShift) || zeroMoved(a) > kDetectorZero ||
               (a.gainMeasured && std::abs(a.gain) > kDetectorGain);
    };
    auto withinADetector = [&](const EnergyAxisMeasurement& far, const std::vector<float>& under) {
        char text[240], gain[64] = "";
        if (far.gainMeasured)
            std::snprintf(gain, sizeof gain, ", the dispersion %.1f %% off", 100.0 * far.gain);
        std::snprintf(text, sizeof text,
                      "The composition is undecided: its lines fit best with the energy axis %.0f eV off its record at %.2f keV%s, "
                      "further than a detector's axis moves (its zero by tens of eV, its dispersion by about a per cent)",
                      far.shift, far.energy / 1000.0, gain);
        beyond = text;
        if (!(far.gainMeasured && std::abs(far.gain) > kDetectorGain) && zeroMoved(far) <= kDetectorZero)
            beyond += " over lines that span too little (" + detail::EnergyText(far.firstLine) + " to " +
                      detail::EnergyText(far.lastLine) + ") to tell it from their own lines moved onto one another's";
        EnergyAxisMeasurement near = MeasureAxis(y, counts, under, {kNarrowSpanShift}, nullptr, &expected);
        if (beyondADetector(near)) {
            near = EnergyAxisMeasurement();
            near.state = EnergyAxisMeasurement::NotMeasured;
        }
        beyond += near.state == EnergyAxisMeasurement::Corrected ? "; the elements are fitted on the axis measured within " +
                                                                       detail::EnergyText(kNarrowSpanShift) + " of the record."
                                                                 : "; the elements are fitted on the record's axis.";
        return near;
    };
    if (beyondADetector(axis))
        axis = withinADetector(axis, background);
    Settings onAxis = settings;
    onAxis.measureEnergyAxis = false;
    // The detector's artefacts, measured on the axis (and at the width) the lines measure; where they
    // depart from the plain lines (a tail of a few per cent moves a line's centroid by a few
    // electronvolts), the axis and the width are measured again with that departure over the
    // background.
    if (settings.response.AnyMeasured()) {
        std::vector<double> departure;
        onAxis.response = MeasureResponse(y, background, axis.state == EnergyAxisMeasurement::Corrected ? axis.axis : info, &departure);
        if (std::any_of(departure.begin(), departure.end(), [](double v) { return v != 0.0; })) {
            std::vector<float> under = background;
            for (std::size_t j = 0; j < under.size(); ++j)
                under[j] += static_cast<float>(departure[j]);
            axis = MeasureAxis(y, counts, under, {kGivenElementsSearch}, nullptr, &expected);
            if (beyondADetector(axis))
                axis = withinADetector(axis, under);
        }
    }
    // The quantification on an axis, its own quantifier (the columns are rendered there), over the
    // background given or its own.
    ContinuumMeasures measures;   // measured by the background's fit of the quantification, given to those over it
    auto quantifyOn = [&](const spectrum_info& on, const std::vector<float>* held) {
        const Impl moved(onAxis, SpectrumSettings(on, static_cast<int>(n)));
        spectrum_ref ref = spectrum;
        ref.info = on;
        return moved.Run(ref, fitLines, minimumFraction, held, held == nullptr, &measures);
    };
    const bool corrected = axis.state == EnergyAxisMeasurement::Corrected;
    const spectrum_info used = corrected ? axis.axis : info;
    Results results = corrected || !(onAxis.response == settings.response) ? quantifyOn(used, nullptr)
                                                                           : Run(spectrum, fitLines, minimumFraction, nullptr, true, &measures);
    // How far the axis used may lie off: the measured axis's error (the record's where the lines lie
    // on it: within a tenth of a channel, or where the measured axis explains them no better); the
    // detector's tolerance where the lines do not measure it. And the dispersion's error across the
    // lines, about the energy the shift was measured at.
    const double energy = axis.energy > 0 ? axis.energy : 0.5 * (std::max(settings.beginEnergy, info.offset) + std::min(e0, info.stop_energy));
    double offsetError = settings.axisTolerance, gainError = 0;
    if (corrected || axis.state == EnergyAxisMeasurement::OnRecord) {
        offsetError = axis.shiftError;
        gainError = axis.gainError;
    }
    // The dispersion's error, measured over the span of the lines that measure the axis, moves the
    // lines far from them by that error times their distance: a gain known to 0.4 % from titanium's
    // K lines alone moved nitrogen's K line 17 eV, and TiN with a 60 eV detector read N 0.226 +/- 0.117
    // at 10^6 counts. No line lies further off than the detector's tolerance: the dispersion's error
    // is combined with the one that tolerance gives the line furthest from the measured energy (as
    // two independent estimates).
    double furthest = 0;
    for (const auto& c : columns)
        for (const auto& t : c.lines)
            if (t.energy >= std::max(settings.beginEnergy, floorEnergy) && t.energy <= e0)
                furthest = std::max(furthest, std::abs(t.energy - energy));
    if (gainError > 0 && furthest > 0 && settings.axisTolerance > 0)
        gainError /= std::sqrt(1.0 + std::pow(gainError * furthest / settings.axisTolerance, 2));
    // A dispersion's error of its own size measures nothing (silicon's K lines alone, a few eV
    // apart, gave 114 % in Si3N4, and the axis moved by it turned over: the quantification threw);
    // with no tolerance to bound it, it is held to half the dispersion, so the axis moved either
    // way keeps its direction.
    gainError = std::min(gainError, 0.5);
    // The fractions with the lines moved either way by those errors over the same continuum (the
    // axis places the lines; the continuum is the spectrum's): half their difference is what the
    // axis's uncertainty does to each fraction, added to its counting error.
    auto movedBy = [&](double a, double b) {
        spectrum_info on = used;
        on.offset = (used.offset - a) / (1.0 + b);
        on.dispersion = used.dispersion / (1.0 + b);
        on.stop_energy = on.offset + static_cast<double>(n) * on.dispersion;
        return quantifyOn(on, &results.background).composition;
    };
    std::map<int, std::pair<double, double>> axisEffect;   // element → (mass, atomic) half-differences²
    auto addEffect = [&](const Composition& up, const Composition& down) {
        for (const auto& e : results.composition.elements) {
            auto fractionIn = [&](const Composition& c) {
                for (const auto& f : c.elements)
                    if (f.atomicNumber == e.atomicNumber)
                        return std::make_pair(f.massFraction, f.atomicFraction);
                return std::make_pair(0.0, 0.0);
            };
            const auto [mu, au] = fractionIn(up);
            const auto [md, ad] = fractionIn(down);
            auto& effect = axisEffect[e.atomicNumber];
            effect.first += std::pow(0.5 * (mu - md), 2);
            effect.second += std::pow(0.5 * (au - ad), 2);
        }
    };
    if (offsetError > 0 && results.composition.elements.size() > 1)
        addEffect(movedBy(offsetError, 0.0), movedBy(-offsetError, 0.0));
    if (gainError > 0 && results.composition.elements.size() > 1)
        addEffect(movedBy(-gainError * energy, gainError), movedBy(gainError * energy, -gainError));
    double largest = 0;
    std::vector<std::string> moving;
    for (auto& e : results.composition.elements) {
        const auto& [mass, atomic] = axisEffect[e.atomicNumber];
        // Named where the lines do not measure the axis (the detector's tolerance stands for it) and
        // it moves the fraction by more than its counting error and 0.01; a measured axis's error is
        // carried by the errors alone.
        if (axis.state == EnergyAxisMeasurement::NotMeasured && std::sqrt(mass) > std::max(0.01, e.massFractionError)) {
            moving.push_back(settings.atomicInfo.Symbol(e.atomicNumber));
            largest = std::max(largest, std::sqrt(mass));
        }
        e.massFractionError = std::sqrt(e.massFractionError * e.massFractionError + mass);
        e.atomicFractionError = std::sqrt(e.atomicFractionError * e.atomicFractionError + atomic);
    }
    if (corrected) {
        axis.note = detail::AxisNote(axis, settings.atomicInfo, "the elements are fitted on the measured axis.");
        if (!axis.note.empty())
            results.composition.notes.insert(results.composition.notes.begin(), axis.note);
    }
    if (!beyond.empty())
        results.composition.notes.insert(results.composition.notes.begin(), beyond);
    if (!moving.empty()) {
        char numbers[200];
        std::snprintf(numbers, sizeof numbers, " (%.1f eV at %.2f keV", offsetError, energy / 1000.0);
        std::string note = "The fractions of " + detail::ListText(moving) + " depend on the energy axis, which their lines do not "
                           "measure: within the detector's tolerance" + numbers + ")";
        std::snprintf(numbers, sizeof numbers, " they move by up to %.3f; their errors include it.", largest);
        note += numbers;
        const auto at = results.composition.notes.begin() + (corrected && !axis.note.empty() ? 1 : 0);
        results.composition.notes.insert(at, note);
    }
    results.axis = axis;
    return results;
}

} // namespace Qyr::Imaging::Brix
