// The measurement of a spectrum's energy axis against the lines of the elements it holds.
#include "EnergyAxis.h"

#include "Physics.h"
#include "SpectrumAxis.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <set>

namespace Qyr::Imaging::Brix::detail {

namespace {

// The atomic data place the lines to about 0.02 % of their energies across the axis (their
// energies and ratios against published ones) and a family's centroid to about an electronvolt
// (molybdenum's and tungsten's L lines rendered from published line energies and ratios measured
// 3.1 to 3.6 eV off on a calibrated axis at 10^5 to 10^7 counts): floors under the errors of the
// dispersion and of the shift.
constexpr double kGainAccuracy = 2e-4;
constexpr double kLinePlacement = 1.25;   // eV
// A note says the axis lies off its record where the lines lie this share of a channel off it
// somewhere across their span.
constexpr double kNotedShift = 0.3;
// The dispersion is told from an offset where its error moves the lines across their span by at
// most this share of a channel.
constexpr double kGainResolved = 0.5;
// The lines' width is given as the full width at half maximum at manganese's K-alpha line, as a
// detector's is; it is taken as measured where it lies this share of the record's off it, and the
// line model (its lines' ratios and energies) places it to this share.
constexpr double kFwhmPerSigma = 2.3548200450309493;
constexpr double kMnKAlpha = 5898.7;   // eV
constexpr double kWidthResolved = 0.02;
// The line model places the width to 0.5 % over K lines, to 2 % over L and M lines (whose weaker
// lines and their ratios the atomic data give less well: molybdenum's L lines rendered from a
// published table measured 2.5-4.6 % wide on a spectrum as wide as its record, tantalum's 2.5 %
// narrow).
constexpr double kWidthAccuracyK = 0.005;
constexpr double kWidthAccuracyLM = 0.02;
// A family's lines place the axis where its intensity stands this many of its errors; a detector's
// dispersion drifts by tenths of a per cent, by a per cent at most.
constexpr double kStandingLines = 5.0;
constexpr double kDetectorDispersion = 0.01;
// Lines that place the axis to no better than this (eV) place it loosely: a right identification
// at 10^4 to 10^5 counts places it to 1 to 2 eV.
constexpr double kLoosePlacement = 5.0;
// An offset alone misplaces the lines where it leaves them this many times the squares per
// channel that the dispersion's fit leaves; the dispersion's fit is then taken where it stands this
// many of its errors (the atomic data's placement included).
constexpr double kSystematicMisfit = 2.0;
constexpr double kMisplacedGainStanding = 2.0;

// A line's counts per unit weight in a channel [lo, hi) of true energies, and their derivatives by
// the channel's edges (the Gaussian's density there).
struct ChannelShare {
    double counts, atLow, atHigh;
};

// The axis terms a fit takes beside the families' intensities.
struct AxisTerms {
    bool offset = false;
    bool dispersion = false;
    bool width = false;
    // A width of their own for the families whose width does not follow the fitted one.
    bool otherWidth = false;
};

// Where a fit starts: the true energy of the first channel's lower edge, the true energy a channel
// spans (eV), and the lines' width as the noise term of σ² = noise² + ε·F·E (eV²).
struct AxisStart {
    double offset = 0, dispersion = 0, noise2 = 0;
};

struct AxisFit {
    bool converged = false;
    double offset = 0, dispersion = 0, noise2 = 0;
    Eigen::MatrixXd axisCovariance;   // offset (, dispersion)
    double noise2Variance = 0;        // where the width is fitted
    // Where the width is fitted: each family's information on it (Σ weight · (∂ its counts / ∂noise²)²).
    std::vector<double> widthInformation;
    Eigen::VectorXd amplitudes;
    Eigen::VectorXd amplitudeVariance;   // each family's intensity's, where the fit converged
    double chiSquared = 0;      // Σ residual² / expected at the solution
    double modelSquares = 0;    // Σ model² / expected of the element families' lines
    Eigen::Index freedom = 0;   // rows less parameters
    AxisStart At() const { return {offset, dispersion, noise2}; }
};

// The narrowest width (sigma) of the lines the axis is fitted on (the held families' aside).
double NarrowestWidth(const std::vector<AxisFamily>& families, const EdxSpectrumAcquisitionInfo& record)
{
    double narrowest = 1e300;
    for (const auto& family : families)
        if (!family.fixed)
            for (const auto& [e, w] : family.lines)
                narrowest = std::min(narrowest, Sigma(e, record));
    return narrowest;
}

// Gauss-Newton on the families' intensities and the axis terms asked for, from `start` (the
// intensities solved there first, unless they are given). A line reaches the channels within six
// of its widths, as it is rendered.
AxisFit FitAxis(const std::vector<double>& net, const std::vector<double>& expected, const spectrum_info& info,
                const std::vector<long long>& rows, const EdxSpectrumAcquisitionInfo& record,
                const std::vector<AxisFamily>& families, AxisTerms terms, const AxisStart& start,
                const Eigen::VectorXd* amplitudes = nullptr, int iterations = 60)
{
    const auto f = static_cast<Eigen::Index>(families.size());
    const Eigen::Index io = f, id = f + (terms.offset ? 1 : 0), iw = id + (terms.dispersion ? 1 : 0);
    const Eigen::Index io2 = iw + (terms.width ? 1 : 0);
    const Eigen::Index p = io2 + (terms.otherWidth ? 1 : 0);
    const Eigen::Index axisTerms = p - f;
    const auto m = static_cast<Eigen::Index>(rows.size());
    AxisFit fit;
    fit.offset = start.offset;
    fit.dispersion = start.dispersion;
    fit.noise2 = start.noise2;
    double otherNoise2 = start.noise2;
    fit.amplitudes = amplitudes ? *amplitudes : Eigen::VectorXd::Zero(f);
    const double fano = g_electronCreationEnergy_Si * record.fano_factor;
    auto sigmaOf = [&](double e) { return std::sqrt(std::max(fit.noise2, 0.0) + fano * std::max(e, 0.0)); };
    const double narrowest = NarrowestWidth(families, record);
    double highest = 0;
    for (const auto& family : families)
        if (!family.fixed)
            for (const auto& [e, w] : family.lines)
                highest = std::max(highest, e);
    Eigen::MatrixXd jacobian(m, p);
    Eigen::MatrixXd byFamilyWidth = terms.width ? Eigen::MatrixXd(m, f) : Eigen::MatrixXd();
    Eigen::VectorXd residual(m), weight(m), model(m);
    for (Eigen::Index r = 0; r < m; ++r)
        weight(r) = 1.0 / expected[static_cast<std::size_t>(rows[static_cast<std::size_t>(r)])];
    bool first = amplitudes == nullptr;
    fit.freedom = m - p;
    // The last step taken and the misfit before it: a step that raises the misfit overshot (the
    // offset and the dispersion each clipped to the same share of a width, the fit swung between
    // two axes 5 eV apart for all its iterations, CaTiO3-like Cr2O3 80 eV low at 3000 counts), and
    // half of it is taken back.
    Eigen::VectorXd lastStep;
    double before = 0;
    int halvings = 0;
    auto apply = [&](const Eigen::VectorXd& step, double share) {
        fit.amplitudes += share * step.head(f);
        if (terms.offset)
            fit.offset += share * step(io);
        if (terms.dispersion)
            fit.dispersion += share * step(id);
        if (terms.width)
            fit.noise2 += share * step(iw);
        if (terms.otherWidth)
            otherNoise2 += share * step(io2);
    };
    // How far a step moves the lines: the offset, the dispersion at the highest line, the width of
    // the narrowest line.
    auto moves = [&](const Eigen::VectorXd& step) {
        return (terms.offset ? std::abs(step(io)) : 0.0) + (terms.dispersion ? std::abs(step(id)) * highest / info.dispersion : 0.0) +
               (terms.width ? std::abs(step(iw)) / (2.0 * narrowest) : 0.0) +
               (terms.otherWidth ? std::abs(step(io2)) / (2.0 * narrowest) : 0.0);
    };
    for (int iteration = 0; iteration < iterations; ++iteration) {
        jacobian.setZero();
        if (terms.width)
            byFamilyWidth.setZero();
        for (Eigen::Index c = 0; c < f; ++c) {
            const AxisFamily& family = families[static_cast<std::size_t>(c)];
            // A fixed family stays where the record's axis puts it.
            const double offset = family.fixed ? info.offset : fit.offset;
            const double dispersion = family.fixed ? info.dispersion : fit.dispersion;
            const bool ownWidth = family.fixed && family.sigma > 0;
            const bool follows = !ownWidth && family.widthFollows;
            const double a = fit.amplitudes(c);
            for (const auto& [e, w] : family.lines) {
                const double s = ownWidth ? family.sigma
                                 : follows ? sigmaOf(e)
                                           : std::sqrt(std::max(otherNoise2, 0.0) + fano * std::max(e, 0.0));
                const double reach = 6.0 * s;
                const auto lowChannel = static_cast<long long>(std::floor((e - reach - offset) / dispersion));
                const auto highChannel = static_cast<long long>(std::ceil((e + reach - offset) / dispersion));
                const auto begin = std::lower_bound(rows.begin(), rows.end(), lowChannel);
                const auto end = std::upper_bound(begin, rows.end(), highChannel);
                // The line's integral and density at a channel's upper edge are those at the next
                // channel's lower edge.
                const double scale = 1.0 / (std::numbers::sqrt2 * s), density = 1.0 / (std::sqrt(2.0 * std::numbers::pi) * s);
                long long previous = std::numeric_limits<long long>::min();
                double erfHigh = 0, atHigh = 0;
                for (auto at = begin; at != end; ++at) {
                    const auto r = static_cast<Eigen::Index>(at - rows.begin());
                    const auto j = static_cast<double>(*at);
                    const double lo = offset + j * dispersion, hi = lo + dispersion;
                    double erfLow = 0, atLow = 0;
                    if (*at == previous + 1) {
                        erfLow = erfHigh;
                        atLow = atHigh;
                    } else {
                        const double u = (lo - e) * scale;
                        erfLow = std::erf(u);
                        atLow = density * std::exp(-u * u);
                    }
                    const double v = (hi - e) * scale;
                    erfHigh = std::erf(v);
                    atHigh = density * std::exp(-v * v);
                    previous = *at;
                    const ChannelShare share{0.5 * (erfHigh - erfLow), atLow, atHigh};
                    jacobian(r, c) += w * share.counts;
                    if (!family.fixed) {
                        if (terms.offset)
                            jacobian(r, io) += a * w * (share.atHigh - share.atLow);
                        if (terms.dispersion)
                            jacobian(r, id) += a * w * ((j + 1.0) * share.atHigh - j * share.atLow);
                    }
                    // σ² = noise² + ε·F·E: ∂counts/∂noise² = −(φ(hi)·(hi − E) − φ(lo)·(lo − E)) / (2σ²).
                    if ((terms.width && follows) || (terms.otherWidth && !ownWidth && !follows)) {
                        const double byWidth = -a * w * (share.atHigh * (hi - e) - share.atLow * (lo - e)) / (2.0 * s * s);
                        if (follows) {
                            jacobian(r, iw) += byWidth;
                            byFamilyWidth(r, c) += byWidth;
                        } else {
                            jacobian(r, io2) += byWidth;
                        }
                    }
                }
            }
        }
        model.noalias() = jacobian.leftCols(f) * fit.amplitudes;
        double modelSquares = 0;
        for (Eigen::Index c = 0; c < f; ++c)
            if (!families[static_cast<std::size_t>(c)].fixed)
                modelSquares += fit.amplitudes(c) * fit.amplitudes(c) * jacobian.col(c).cwiseAbs2().dot(weight);
        for (Eigen::Index r = 0; r < m; ++r)
            residual(r) = net[static_cast<std::size_t>(rows[static_cast<std::size_t>(r)])] - model(r);
        fit.chiSquared = residual.dot(weight.cwiseProduct(residual));
        if (lastStep.size() > 0 && fit.chiSquared > before * (1 + 1e-12) && halvings < 12) {
            lastStep *= 0.5;
            apply(lastStep, -1.0);
            ++halvings;
            continue;
        }
        halvings = 0;
        fit.modelSquares = modelSquares;
        const Eigen::MatrixXd weighted = jacobian.array().colwise() * weight.array();
        Eigen::MatrixXd normal = jacobian.transpose() * weighted;
        const Eigen::VectorXd rhs = weighted.transpose() * residual;
        if (first) {
            // The intensities at the start first: the axis terms need them.
            const Eigen::VectorXd step = normal.topLeftCorner(f, f).ldlt().solve(rhs.head(f));
            fit.amplitudes += step;
            first = false;
            if (axisTerms == 0) {
                // The intensities alone are a linear fit: the squares at its solution are those at the
                // start less stepᵀ·(Jᵀ·W·r).
                fit.chiSquared -= step.dot(rhs.head(f));
                fit.modelSquares = 0;
                for (Eigen::Index c = 0; c < f; ++c)
                    if (!families[static_cast<std::size_t>(c)].fixed)
                        fit.modelSquares += fit.amplitudes(c) * fit.amplitudes(c) * jacobian.col(c).cwiseAbs2().dot(weight);
                fit.converged = true;
                return fit;
            }
            continue;
        }
        const Eigen::LDLT<Eigen::MatrixXd> ldlt(normal);
        if (ldlt.info() != Eigen::Success)
            return fit;
        Eigen::VectorXd step = ldlt.solve(rhs);
        // At most a third of the narrowest line's width a step, at the highest line.
        const double moved = moves(step);
        const double limit = narrowest / 3;
        if (moved > limit)
            step *= limit / moved;
        before = fit.chiSquared;
        lastStep = step;
        apply(step, 1.0);
        if (moves(step) < 1e-3) {
            const Eigen::MatrixXd covariance = ldlt.solve(Eigen::MatrixXd::Identity(p, p));
            const Eigen::Index placement = id + (terms.dispersion ? 1 : 0) - f;   // offset and dispersion
            fit.axisCovariance = covariance.block(f, f, placement, placement);
            fit.amplitudeVariance = covariance.diagonal().head(f);
            if (terms.width) {
                fit.noise2Variance = covariance(iw, iw);
                fit.widthInformation.resize(static_cast<std::size_t>(f));
                for (Eigen::Index c = 0; c < f; ++c)
                    fit.widthInformation[static_cast<std::size_t>(c)] = byFamilyWidth.col(c).cwiseAbs2().dot(weight);
            }
            fit.converged = fit.axisCovariance.allFinite() && (placement == 0 || fit.axisCovariance(0, 0) > 0) &&
                            std::isfinite(fit.noise2Variance) && fit.noise2Variance >= 0;
            return fit;
        }
    }
    return fit;
}

} // namespace

EnergyAxisMeasurement MeasureEnergyAxis(const std::vector<double>& net, const std::vector<double>& expected,
                                        const spectrum_info& info, long long channels, const EdxSpectrumAcquisitionInfo& record,
                                        double lowest, double highest, const std::vector<AxisFamily>& families,
                                        const AxisSearch& search, AxisCountingErrors* counting)
{
    EnergyAxisMeasurement out;
    out.axis = info;
    // Every line that stands measures it, the L and M lines below 1 keV too: over the lines of a
    // heavy element's K family alone a dispersion off its record cannot be told from an offset,
    // and a shift measured there and taken as an offset put those lines 5 to 30 eV off where the
    // true shift was 1 to 3 eV. A family whose strongest line lies within three widths of the
    // lowest channel is left out: the line's lower half is missing, and the flanks of lines at or
    // below the detector's lower limit bend it; the fixed families take those flanks.
    // So is a family whose strongest line lies within three widths of such a family's, whose flank
    // it would have to take (vanadium's L lines beside titanium's at the lower limit of a wide
    // detector).
    auto strongestOf = [](const AxisFamily& family) {
        double strongest = 0, at = 0;
        for (const auto& [e, w] : family.lines)
            if (w > strongest) {
                strongest = w;
                at = e;
            }
        return at;
    };
    std::vector<double> leftOut;
    for (const auto& family : families)
        if (!family.fixed && !family.lines.empty() && strongestOf(family) - 3 * Sigma(strongestOf(family), record) < lowest)
            leftOut.push_back(strongestOf(family));
    std::vector<AxisFamily> used;
    std::set<int> elements;
    for (const auto& family : families) {
        const double at = strongestOf(family);
        bool beside = false;
        for (const double e : leftOut)
            beside = beside || (e != at && std::abs(e - at) < 3 * Sigma(at, record));
        if (family.lines.empty())
            continue;
        AxisFamily kept = family;
        // Left out of the measurement, such a family is still fitted where the record puts it, so
        // that its counts do not bend the lines beside it (carbon's K line at the lower limit under
        // oxygen's flank measured an axis 29 eV off on a calibrated spectrum).
        if (!family.fixed && (at - 3 * Sigma(at, record) < lowest || beside)) {
            kept.fixed = true;
            kept.sigma = 0;
        }
        kept.lines.clear();
        for (const auto& [e, w] : family.lines)
            if (family.fixed || (e >= lowest && e <= highest))
                kept.lines.emplace_back(e, w);
        if (kept.lines.empty())
            continue;
        if (!kept.fixed)
            elements.insert(family.z);
        used.push_back(std::move(kept));
    }
    out.elements.assign(elements.begin(), elements.end());
    // The channels within three widths of a line.
    std::vector<char> near(static_cast<std::size_t>(std::max(channels, 0LL)), 0);
    for (const auto& family : used)
        for (const auto& [energy, w] : family.lines) {
            // (The floor's families reach no channel of their own: their lines lie at or below the
            // lowest one.)
            if (family.fixed && family.z > 0 && !search.fixedRows)
                continue;
            const double reach = 3 * Sigma(energy, record);
            const auto first = std::max(0LL, static_cast<long long>(std::floor((energy - reach - info.offset) / info.dispersion)) - 1);
            const auto last = std::min(channels - 1, static_cast<long long>(std::ceil((energy + reach - info.offset) / info.dispersion)) + 1);
            for (long long j = first; j <= last; ++j)
                if (std::abs(ChannelCentre(info, j) - energy) <= reach)
                    near[static_cast<std::size_t>(j)] = 1;
        }
    std::vector<long long> rows;
    for (long long j = 0; j < channels; ++j) {
        const double e = ChannelCentre(info, j);
        if (e >= lowest && e <= highest && near[static_cast<std::size_t>(j)])
            rows.push_back(j);
    }
    // Fixed families that reach none of the channels leave.
    used.erase(std::remove_if(used.begin(), used.end(),
                              [&](const AxisFamily& family) {
                                  if (!family.fixed)
                                      return false;
                                  for (const auto& [e, w] : family.lines)
                                      if (ChannelCentre(info, rows.empty() ? 0 : rows.front()) <=
                                          e + 4 * (family.sigma > 0 ? family.sigma : Sigma(e, record)))
                                          return false;
                                  return true;
                              }),
               used.end());
    if (elements.empty() || rows.size() < used.size() + 4)
        return out;
    // The shift at energy e of an axis (offset, dispersion): where the record puts a line of e, less e.
    auto shiftAt = [&](const AxisFit& fit, double e) {
        return info.offset + (e - fit.offset) / fit.dispersion * info.dispersion - e;
    };
    auto shiftGradient = [&](const AxisFit& fit, double e, bool gain) {
        Eigen::VectorXd gradient(gain ? 2 : 1);
        gradient(0) = -info.dispersion / fit.dispersion;
        if (gain)
            gradient(1) = -(e - fit.offset) * info.dispersion / (fit.dispersion * fit.dispersion);
        return gradient;
    };
    auto shiftError = [&](const AxisFit& fit, double e, bool gain) {
        const Eigen::VectorXd gradient = shiftGradient(fit, e, gain);
        return std::sqrt(std::max(0.0, gradient.dot(fit.axisCovariance * gradient)));
    };
    auto highestLine = [](const std::vector<AxisFamily>& families) {
        double highest = 0;
        for (const auto& family : families)
            if (!family.fixed)
                for (const auto& [e, w] : family.lines)
                    highest = std::max(highest, e);
        return highest;
    };
    const AxisStart atRecord{info.offset, info.dispersion, record.electronic_noise * record.electronic_noise};
    const AxisFit onRecord = FitAxis(net, expected, info, rows, record, used, {}, atRecord);
    AxisFit offsetOnly = FitAxis(net, expected, info, rows, record, used, {.offset = true}, atRecord);
    if (!onRecord.converged)
        return out;
    // Started at the record, the offset's fit stops in the nearest minimum of the misfit, which over
    // lines a few widths off (an axis 80 eV low over oxygen's K and calcium's and titanium's K lines
    // at 3000 counts) need not be the deepest: CaTiO3 stopped 4 eV off the record, and the
    // dispersion's fit from there ran 2.35 % off and gave oxygen no counts. So the offset is first
    // searched over `searchRange` either way, on a grid of a third of the narrowest line's width
    // (the intensities fitted at each point), and fitted again from the grid's deepest point; that
    // fit is taken where it explains the lines better by more than chance would, or where the fit
    // from the record did not converge (lines 150 eV off: skipped, the search left zirconia on the
    // record's axis without a word).
    if (search.offsetRange > 0) {
        const double step = NarrowestWidth(used, record) / 3;
        const double searchRange = search.offsetRange;
        double deepest = offsetOnly.converged ? offsetOnly.chiSquared : std::numeric_limits<double>::infinity(),
               at = std::numeric_limits<double>::quiet_NaN();
        for (double s = -searchRange; s <= searchRange + 1e-9 && step > 0; s += step) {
            const AxisFit point = FitAxis(net, expected, info, rows, record, used, {}, {info.offset + s, info.dispersion, atRecord.noise2});
            if (point.converged && point.chiSquared < deepest) {
                deepest = point.chiSquared;
                at = info.offset + s;
            }
        }
        if (std::isfinite(at) && (!offsetOnly.converged || std::abs(at - offsetOnly.offset) > step)) {
            const AxisFit again = FitAxis(net, expected, info, rows, record, used, {.offset = true}, {at, info.dispersion, atRecord.noise2});
            const double chance = 9.0 * (again.freedom > 0 ? std::max(1.0, again.chiSquared / static_cast<double>(again.freedom)) : 1.0);
            if (again.converged && (!offsetOnly.converged || offsetOnly.chiSquared - again.chiSquared >= chance))
                offsetOnly = again;
        }
    }
    if (!offsetOnly.converged)
        return out;
    // The energy the shift is given at: the lines' energies weighted by their fitted counts; and the
    // span of the lines that hold a twentieth of the strongest one's counts or more.
    double sum = 0, moment = 0, strongest = 0;
    for (std::size_t c = 0; c < used.size(); ++c)
        for (const auto& [e, w] : used[c].lines) {
            if (used[c].fixed)
                continue;
            const double counts = std::max(0.0, offsetOnly.amplitudes(static_cast<Eigen::Index>(c))) * w;
            sum += counts;
            moment += counts * e;
            strongest = std::max(strongest, counts);
        }
    if (!(sum > 0))
        return out;
    out.energy = moment / sum;
    double first = out.energy, last = out.energy;
    for (std::size_t c = 0; c < used.size(); ++c)
        for (const auto& [e, w] : used[c].lines)
            if (!used[c].fixed && std::max(0.0, offsetOnly.amplitudes(static_cast<Eigen::Index>(c))) * w >= 0.05 * strongest) {
                first = std::min(first, e);
                last = std::max(last, e);
            }
    out.firstLine = first;
    out.lastLine = last;
    const double span = last - first;
    // Where the residual exceeds the counts' scatter (at high counts the lines' ratios and shapes
    // a little off their model, or lines the model lacks) the errors are scaled by it: the floors
    // too, since a model that misses the counts places its lines no better.
    auto scale = [](const AxisFit& fit) {
        return fit.freedom > 0 ? std::max(1.0, fit.chiSquared / static_cast<double>(fit.freedom)) : 1.0;
    };
    // (Against an axis measured on the same lines the atomic data's placement of them is common to
    // both, and only the counting errors, scaled by the misfit, tell the two apart.)
    const double placement = search.relative ? 0.0 : kLinePlacement;
    auto totalError = [&](const AxisFit& fit, double e, bool gain) {
        return std::hypot(shiftError(fit, e, gain), placement) * std::sqrt(scale(fit));
    };
    // The dispersion, where the lines span enough of the axis to tell it from an offset: its error
    // (the counting error scaled by the misfit, the atomic data's 0.02 %, and the placement of the
    // lines at either end of the span) moves the lines across their span by at most half a channel. It is
    // taken where it stands three of those errors off the record's and moves the lines across their
    // span by a quarter of a channel or more.
    AxisFit chosen = offsetOnly;
    bool gainUsed = false;
    double gainError = 0;
    // The dispersion's fits take the lines' width beside it (where the width is measured): lines
    // wider than the record's model leave their flanks to a dispersion that puts a line where the
    // flank of another one lies (a simulated Fe-5Cr-3Mn, 145 eV wide on a 130 eV record, measured its
    // dispersion 0.39 % off on a calibrated axis).
    // (Where the width's fit does not converge, as at a few thousand counts, the record's width.)
    auto gainFit = [&](const AxisStart& at, const Eigen::VectorXd& amplitudes) {
        if (search.width) {
            AxisFit fit = FitAxis(net, expected, info, rows, record, used, {.offset = true, .dispersion = true, .width = true}, at, &amplitudes);
            if (fit.converged)
                return fit;
        }
        return FitAxis(net, expected, info, rows, record, used, {.offset = true, .dispersion = true}, {at.offset, at.dispersion, atRecord.noise2},
                       &amplitudes);
    };
    AxisFit withGain = gainFit(offsetOnly.At(), offsetOnly.amplitudes);
    // Started from the offset's fit, the dispersion's fit too stops in the nearest minimum, and an
    // element that the lines' misplacement made (fluorine on iron's and chromium's L lines with the
    // offset 10 eV low and the dispersion 0.3 % high) holds it there: it takes the L lines' counts
    // wherever the axis puts them, the K lines alone then tell the dispersion poorly, and the fit
    // stayed on the record's dispersion. So where the lines span enough of the axis to tell a
    // dispersion from an offset, the dispersion is searched a detector's range either way (1 %, on
    // a grid that moves the highest line by a third of the narrowest width, the offset fitted at
    // each point about the lines' centroid), and fitted again from the deepest point; the deeper of
    // the two fits stands.
    if (search.gainRange > 0 && withGain.converged && span > 0 && highestLine(used) > 0) {
        const double step = NarrowestWidth(used, record) / 3 / highestLine(used);
        const double pivot = (out.energy - offsetOnly.offset) / offsetOnly.dispersion;
        double deepest = withGain.chiSquared;
        AxisStart at{};
        bool found = false;
        for (double b = -search.gainRange; b <= search.gainRange + 1e-12 && step > 0; b += step) {
            const double dispersion = info.dispersion * (1.0 + b);
            const AxisFit point = FitAxis(net, expected, info, rows, record, used, {.offset = true, .width = withGain.noise2 != atRecord.noise2},
                                          {out.energy - pivot * dispersion, dispersion, atRecord.noise2}, &offsetOnly.amplitudes, 8);
            if (point.chiSquared < deepest && std::abs(dispersion - withGain.dispersion) > step * info.dispersion) {
                deepest = point.chiSquared;
                at = point.At();
                found = true;
            }
        }
        if (found) {
            const AxisFit again = gainFit(at, offsetOnly.amplitudes);
            if (again.converged && again.chiSquared < withGain.chiSquared)
                withGain = again;
        }
    }
    // The dispersion's fit taken, its dispersion b off the record's; the shift is given where its
    // error is least (its error and the dispersion's are then apart), within the lines' span.
    const auto takeDispersion = [&](double b) {
        chosen = withGain;
        gainUsed = true;
        out.gainMeasured = true;
        out.gain = b;
        const Eigen::VectorXd g0 = shiftGradient(withGain, 0.0, true);
        const Eigen::VectorXd g1 = shiftGradient(withGain, 1.0, true) - g0;
        const double curvature = g1.dot(withGain.axisCovariance * g1);
        if (curvature > 0)
            out.energy = std::clamp(-g0.dot(withGain.axisCovariance * g1) / curvature, first, last);
    };
    if (withGain.converged && span > 0) {
        const double b = withGain.dispersion / info.dispersion - 1.0;
        const double counting = std::sqrt(withGain.axisCovariance(1, 1)) / info.dispersion;
        const double accuracy = search.relative ? 0.0 : kGainAccuracy;
        gainError = std::sqrt((counting * counting + accuracy * accuracy + 2.0 * std::pow(placement / span, 2)) * scale(withGain));
        out.spanTooShort = gainError * span > kGainResolved * info.dispersion;
        // (Against an axis measured on the same lines, the dispersion's fit stands wherever the lines
        // measure it: it is the part's estimate, whose spread over the parts tells a drift.)
        if (!out.spanTooShort && (search.relative || (std::abs(b) >= 3 * gainError && std::abs(b) * span >= 0.25 * info.dispersion))) {
            takeDispersion(b);
        }
    } else {
        out.spanTooShort = true;
    }
    // An offset alone is a measurement of the axis only where it places the lines as well as the
    // lines' counts allow. Where it leaves the lines a misfit twice what the dispersion's fit
    // leaves, the lines of low and of high energy lie off by different amounts: the shift taken is a
    // compromise that puts neither where the counts hold it. Pure iron at 10^6 counts with its
    // dispersion 0.1 % off measured it -0.101 +/- 0.002 % on the counts alone, 2.97 of its errors
    // with the atomic data's placement of the lines beside; taken as an offset alone, 3.0 eV put
    // iron's L lines 2.3 eV high and its K lines 3.4-4.0 eV low (the squares 20 times the counts'
    // scatter, the dispersion's fit 1.0), and a width 3 eV narrow measured on them let dysprosium's
    // L lines take what the K lines' flanks left. There the dispersion's fit is the measurement,
    // where it stands twice its error (the placement included) and five on the counts alone and its
    // fit explains the lines better by more than chance (25 times the misfit's scale), within what a
    // detector's dispersion drifts by; the note and the refusal take it with its whole error.
    // (Further off, the lines are other elements' and the search below decides: fluorine's and
    // neon's K lines on Fe2O3's, 130 eV high on a dispersion 3 % large, measured 5.8 % off there
    // and named the refusal's axis 3.4 eV low.)
    if (!gainUsed && !out.spanTooShort && !search.relative && withGain.converged && span > 0) {
        const bool misplaced = scale(offsetOnly) >= kSystematicMisfit * scale(withGain) &&
                               offsetOnly.chiSquared - withGain.chiSquared >= 25.0 * scale(withGain);
        const double b = withGain.dispersion / info.dispersion - 1.0;
        const double counting = std::sqrt(withGain.axisCovariance(1, 1) * scale(withGain)) / info.dispersion;
        if (misplaced && std::abs(b) <= kDetectorDispersion && std::abs(b) >= kMisplacedGainStanding * gainError &&
            std::abs(b) >= kStandingLines * counting && std::abs(b) * span >= 0.25 * info.dispersion) {
            takeDispersion(b);
        }
    }
    // The lines that set the span hold a twentieth of the strongest one's counts, but weaker lines
    // that stand place themselves too: where a major element's line alone sets the span, the minor
    // elements' lines beside it tell whether the lines lie where any axis a detector can have puts
    // them. An aluminium alloy 200 eV low, its magnesium, aluminium and silicon lines on sodium's,
    // magnesium's and aluminium's, measured 33 eV off over aluminium's line alone ("Na 0.036 Mg 0.942
    // Al 0.022"); over the three lines the dispersion those elements need is 9 % off the record's.
    // Such a dispersion, further off than a detector's by three of its errors (the span's own
    // placement error included) and explaining the lines better than the offset alone by more than
    // chance, is the measurement: the lines fit no axis within a detector's reach.
    if (!gainUsed && !search.relative && withGain.converged && offsetOnly.amplitudeVariance.size() == static_cast<Eigen::Index>(used.size())) {
        double wideFirst = out.energy, wideLast = out.energy;
        for (std::size_t c = 0; c < used.size(); ++c) {
            const auto i = static_cast<Eigen::Index>(c);
            const double a = offsetOnly.amplitudes(i), v = offsetOnly.amplitudeVariance(i);
            if (used[c].fixed || !(a > 0) || !(v > 0) || a < kStandingLines * std::sqrt(v * scale(offsetOnly)))
                continue;
            double top = 0;
            for (const auto& [e, w] : used[c].lines)
                top = std::max(top, w);
            for (const auto& [e, w] : used[c].lines)
                if (w >= 0.5 * top) {
                    wideFirst = std::min(wideFirst, e);
                    wideLast = std::max(wideLast, e);
                }
        }
        const double wide = wideLast - wideFirst;
        if (wide > span && wide > 0) {
            const double b = withGain.dispersion / info.dispersion - 1.0;
            const double counting = std::sqrt(withGain.axisCovariance(1, 1)) / info.dispersion;
            const double error = std::sqrt((counting * counting + kGainAccuracy * kGainAccuracy + 2.0 * std::pow(placement / wide, 2)) *
                                           scale(withGain));
            if (std::abs(b) - 3.0 * error > kDetectorDispersion && offsetOnly.chiSquared - withGain.chiSquared >= 9.0 * scale(withGain)) {
                gainError = error;
                out.spanTooShort = false;
                out.firstLine = first = wideFirst;
                out.lastLine = last = wideLast;
                takeDispersion(b);
            }
        }
    }
    // The lines' width, fitted beside the axis taken: the record's width is the detector's nominal
    // one, the lines' own follows the process time and the count rate. Between two lines of a
    // family a few widths apart the width trades against their ratio, which the atomic data give
    // only to 10-30 % (molybdenum's L-beta1 line, 100 eV above L-alpha and rendered a third
    // stronger than the atomic data make it, measured the width 5 % wide on a spectrum as wide as
    // its record): for the width, each family's lines are fitted in groups of their own intensity,
    // the lines within half a width of each other (K-alpha1 and K-alpha2) one group, the groups of
    // less than a twentieth of the family's strongest tied to the nearest stronger one. The width
    // is taken where it stands three of its errors (the counting error scaled by the misfit, and
    // the line model's share) and a fiftieth off the record's; the axis is then fitted again at
    // that width, and the measured axis carries the noise that gives it. The misfit scales the line
    // model's share only as far as the counting error it scales exceeds that share: where the counts
    // place the width far better than the model (0.02-0.1 eV against 2.6 over L lines at 10^6-10^7
    // counts) a misfit of a few times their scatter is a fraction of a per mille of the lines' counts
    // and cannot bend their shape, where it is as large as the share (wrong elements on an axis
    // searched far off, at 10^4 counts) it can. Scaled whole, the misfit an element not yet
    // identified leaves (4-8 times the counts' scatter) made 2.6 eV of it 5.5-7.3: the width of
    // Sb-3Te at 10^6 counts on a 120 eV detector with a 130 eV record, measured 121.4 eV, was not
    // taken, and fitted 10 eV too wide antimony's lines took tellurium's, which stood 58 deviations
    // (pure indium, rendered outside the library, measures 120.1 eV at a misfit of 3.4).
    if (search.width) {
        std::vector<AxisFamily> split;
        std::vector<double> splitAmplitudes;
        for (std::size_t c = 0; c < used.size(); ++c) {
            const AxisFamily& family = used[c];
            const double amplitude = chosen.amplitudes(static_cast<Eigen::Index>(c));
            if (family.fixed) {
                split.push_back(family);
                splitAmplitudes.push_back(amplitude);
                continue;
            }
            std::vector<std::pair<double, double>> sorted = family.lines;
            std::sort(sorted.begin(), sorted.end());
            std::vector<AxisFamily> groups;
            std::vector<double> weights;
            for (const auto& [e, w] : sorted) {
                if (groups.empty() || e - groups.back().lines.front().first > 0.5 * Sigma(e, record)) {
                    groups.push_back({family.z, {}});
                    groups.back().shell = family.shell;
                    weights.push_back(0.0);
                }
                groups.back().lines.emplace_back(e, w);
                weights.back() += w;
            }
            const double strongest = *std::max_element(weights.begin(), weights.end());
            std::vector<std::size_t> strong;
            for (std::size_t g = 0; g < groups.size(); ++g)
                if (weights[g] >= 0.05 * strongest)
                    strong.push_back(g);
            for (std::size_t g = 0; g < groups.size(); ++g) {
                if (weights[g] >= 0.05 * strongest)
                    continue;
                std::size_t nearest = strong.front();
                for (const std::size_t k : strong)
                    if (std::abs(groups[k].lines.front().first - groups[g].lines.front().first) <
                        std::abs(groups[nearest].lines.front().first - groups[g].lines.front().first))
                        nearest = k;
                groups[nearest].lines.insert(groups[nearest].lines.end(), groups[g].lines.begin(), groups[g].lines.end());
            }
            for (const std::size_t g : strong) {
                split.push_back(std::move(groups[g]));
                splitAmplitudes.push_back(amplitude);
            }
        }
        const Eigen::VectorXd amplitudes = Eigen::Map<const Eigen::VectorXd>(splitAmplitudes.data(), static_cast<Eigen::Index>(splitAmplitudes.size()));
        const double fano = g_electronCreationEnergy_Si * record.fano_factor;
        const double recorded = kFwhmPerSigma * std::sqrt(atRecord.noise2 + fano * kMnKAlpha);
        // The width on every family's lines, the model's share of its error each family's by its
        // information on it; and, where K and other families are fitted, on the K lines alone (the
        // others of a width of their own), whose model's share is the K lines'. The estimate with
        // the smaller error stands: iron's L lines, whose shape follows ratios the atomic data give
        // to 10-30 %, carry most of a simulated Fe-5Cr-3Mn's information on the width.
        struct Width {
            bool converged = false;
            double noise2 = 0, fwhm = 0, error = 0;
        };
        auto widthOn = [&](bool kOnly) {
            std::vector<AxisFamily> families = split;
            for (auto& family : families)
                family.widthFollows = !kOnly || family.shell == K;
            Width width;
            if (rows.size() <= families.size() + 4)
                return width;
            const AxisFit fit =
                FitAxis(net, expected, info, rows, record, families, {.offset = true, .dispersion = gainUsed, .width = true, .otherWidth = kOnly},
                        chosen.At(), &amplitudes);
            if (!fit.converged)
                return width;
            double kInformation = 0, allInformation = 0;
            for (std::size_t c = 0; c < fit.widthInformation.size(); ++c)
                if (!families[c].fixed) {
                    allInformation += fit.widthInformation[c];
                    kInformation += families[c].shell == K ? fit.widthInformation[c] : 0.0;
                }
            const double shareK = allInformation > 0 ? kInformation / allInformation : 0.0;
            const double accuracy = shareK * kWidthAccuracyK + (1.0 - shareK) * kWidthAccuracyLM;
            width.converged = true;
            width.noise2 = std::max(fit.noise2, 0.0);
            width.fwhm = kFwhmPerSigma * std::sqrt(width.noise2 + fano * kMnKAlpha);
            const double counting = kFwhmPerSigma * kFwhmPerSigma / (2.0 * width.fwhm) * std::sqrt(fit.noise2Variance);
            const double model = accuracy * recorded, scaled = counting * counting * scale(fit);
            width.error = std::sqrt(scaled + model * model * std::clamp(scaled / (model * model), 1.0, scale(fit)));
            return width;
        };
        Width width = widthOn(false);
        const bool mixed = std::any_of(split.begin(), split.end(), [](const AxisFamily& f) { return !f.fixed && f.shell == K; }) &&
                           std::any_of(split.begin(), split.end(), [](const AxisFamily& f) { return !f.fixed && f.shell != K; });
        if (mixed) {
            const Width onK = widthOn(true);
            if (onK.converged && (!width.converged || onK.error < width.error))
                width = onK;
        }
        if (width.converged) {
            out.width = width.fwhm;
            out.widthError = width.error;
            out.recordWidth = recorded;
            if (std::abs(width.fwhm - recorded) >= 3.0 * width.error && std::abs(width.fwhm - recorded) >= kWidthResolved * recorded) {
                AxisStart at = chosen.At();
                at.noise2 = width.noise2;
                const AxisFit again = FitAxis(net, expected, info, rows, record, used, {.offset = true, .dispersion = gainUsed}, at,
                                              &chosen.amplitudes);
                if (again.converged) {
                    chosen = again;
                    out.widthMeasured = true;
                }
            }
        }
        // Not taken, the width is the record's: the dispersion's fit, which took it beside, again
        // at the record's.
        if (!out.widthMeasured && chosen.noise2 != atRecord.noise2) {
            AxisStart at = chosen.At();
            at.noise2 = atRecord.noise2;
            const AxisFit again = FitAxis(net, expected, info, rows, record, used, {.offset = true, .dispersion = gainUsed}, at,
                                          &chosen.amplitudes);
            if (again.converged)
                chosen = again;
        }
    }
    out.gainError = gainError;
    out.shift = shiftAt(chosen, out.energy);
    out.shiftError = totalError(chosen, out.energy, gainUsed);
    if (counting) {
        counting->shift = shiftError(chosen, out.energy, gainUsed) * std::sqrt(scale(chosen));
        counting->gain = gainUsed ? std::sqrt(chosen.axisCovariance(1, 1) * scale(chosen)) / info.dispersion : 0.0;
        counting->fitted = true;
        counting->offset = chosen.offset;
        counting->dispersion = chosen.dispersion;
    }
    // Not measured where the counts alone place the lines no better than a quarter of a channel.
    if (!(shiftError(chosen, out.energy, gainUsed) <= 0.25 * info.dispersion)) {
        out.state = EnergyAxisMeasurement::NotMeasured;
        out.gainMeasured = false;
        out.gain = 0;
        out.widthMeasured = false;
        return out;
    }
    // The measured axis is taken where it lies a tenth of a channel off the record and its fit
    // explains the lines better than the record's axis by more than chance would (nine times the
    // misfit's scale): it is the best estimate, even where its shift is within three of its errors
    // of the record (the note says so only where it stands out of them). So an axis 7 eV off at
    // 10^6 counts, whose lines' ratios the model gives a little off, is still corrected.
    const bool better = onRecord.chiSquared - chosen.chiSquared >= 9.0 * scale(chosen);
    const bool off = (std::abs(out.shift) >= 0.1 * info.dispersion && better) || out.gainMeasured || out.widthMeasured;
    out.state = off ? EnergyAxisMeasurement::Corrected : EnergyAxisMeasurement::OnRecord;
    if (!off) {
        out.largestShift = std::abs(out.shift);
        return out;
    }
    if (gainUsed) {
        out.largestShift = std::max(std::abs(shiftAt(chosen, first)), std::abs(shiftAt(chosen, last)));
        out.axis.offset = chosen.offset;
        out.axis.dispersion = chosen.dispersion;
    } else {
        // The shift at energy e of the axis corrected: a line of energy e recorded at e + a + b·e.
        // Over too short a span the shift cannot be told an offset from a dispersion: half each,
        // so that no line far from the measured ones is corrected by more than half the shift
        // wrongly.
        // Where the lines still measure the dispersion, if not to half a channel across their span,
        // that measurement is weighed against the half taken (as an estimate of its own size): an
        // axis 80 eV low over oxygen's K and strontium's K lines at 3000 counts, whose dispersion the
        // lines put on the record's to 0.1 %, was taken as half a dispersion and put oxygen's line
        // 35 eV and strontium's 100 eV off; over iron's K lines alone the half stands.
        double a = out.shift, b = 0, bError = 0;
        if (out.spanTooShort) {
            b = 0.5 * out.shift / out.energy;
            bError = std::abs(b);
            const double measured = withGain.converged ? info.dispersion / withGain.dispersion - 1.0 : 0.0;
            if (withGain.converged && gainError > 0 && std::isfinite(gainError) && bError > 0) {
                const double wm = 1.0 / (gainError * gainError), wh = 1.0 / (bError * bError);
                b = (measured * wm + b * wh) / (wm + wh);
                bError = 1.0 / std::sqrt(wm + wh);
            }
            a = out.shift - b * out.energy;
        }
        out.largestShift = std::max(std::abs(a + b * first), std::abs(a + b * last));
        out.axis.offset = (info.offset - a) / (1.0 + b);
        out.axis.dispersion = info.dispersion / (1.0 + b);
        if (out.spanTooShort) {
            out.gain = out.axis.dispersion / info.dispersion - 1.0;
            out.gainError = bError;
        }
    }
    out.axis.stop_energy = out.axis.offset + static_cast<double>(channels) * out.axis.dispersion;
    if (out.widthMeasured) {
        if (!out.axis.acquisition.edx)
            out.axis.acquisition.edx.Engage() = record;
        out.axis.acquisition.edx->electronic_noise = std::sqrt(std::max(chosen.noise2, 0.0));
    }
    return out;
}

std::vector<std::pair<std::size_t, EnergyAxisMeasurement>> MeasureWithFamiliesHeld(
    const std::vector<double>& net, const std::vector<double>& expected, const spectrum_info& info, long long channels,
    const EdxSpectrumAcquisitionInfo& record, double lowest, double highest, const std::vector<AxisFamily>& families,
    HeldFamilies held, AxisSearch search, std::optional<std::size_t> only)
{
    std::vector<std::pair<std::size_t, EnergyAxisMeasurement>> out;
    const auto measured = [&](std::size_t c, std::size_t k) {
        switch (held) {
        case HeldFamilies::EachHeld: return c != k;
        case HeldFamilies::EachKAlone: return c == k;
        case HeldFamilies::KTogether: return families[c].shell == K;
        }
        return false;
    };
    search.fixedRows = held == HeldFamilies::EachHeld;
    if (held == HeldFamilies::KTogether &&
        std::count_if(families.begin(), families.end(), [](const AxisFamily& f) { return !f.fixed && !f.lines.empty() && f.shell == K; }) < 2)
        return out;
    for (std::size_t k = 0; k < families.size(); ++k) {
        if (families[k].fixed || families[k].lines.empty() || (held != HeldFamilies::EachHeld && families[k].shell != K) ||
            (only && *only != k && held != HeldFamilies::KTogether))
            continue;
        std::vector<AxisFamily> with = families;
        for (std::size_t c = 0; c < with.size(); ++c)
            if (!with[c].fixed && !measured(c, k)) {
                with[c].fixed = true;
                with[c].sigma = 0;
            }
        out.emplace_back(k, MeasureEnergyAxis(net, expected, info, channels, record, lowest, highest, with, search));
        if (held == HeldFamilies::KTogether)
            break;
    }
    return out;
}

AxisRatioSpread RatioSpread(const std::vector<double>& net, const std::vector<double>& expected, const spectrum_info& info,
                            long long channels, const EdxSpectrumAcquisitionInfo& record, double lowest, double highest,
                            const std::vector<AxisFamily>& families, HeldFamilies held, std::size_t k,
                            const EnergyAxisMeasurement& measured, const AxisSearch& search, double share)
{
    // Whether the family c is measured (not held) in the measurement of k.
    const auto isMeasured = [&](std::size_t c) {
        if (families[c].fixed)
            return false;
        switch (held) {
        case HeldFamilies::EachHeld: return c != k;
        case HeldFamilies::EachKAlone: return c == k;
        case HeldFamilies::KTogether: return families[c].shell == K;
        }
        return false;
    };
    // Where the axis of a measurement puts a line of energy e, against `info`, less e.
    const auto axisOf = [&](const EnergyAxisMeasurement& m) -> std::optional<spectrum_info> {
        if (m.state == EnergyAxisMeasurement::Corrected)
            return m.axis;
        if (m.state == EnergyAxisMeasurement::OnRecord)
            return info;
        return std::nullopt;
    };
    const auto shiftAt = [&](const spectrum_info& axis, double e) {
        return info.offset + (e - axis.offset) / axis.dispersion * info.dispersion - e;
    };
    AxisRatioSpread out;
    const auto from = axisOf(measured);
    if (!from)
        return out;
    for (const bool ofMeasured : {true, false}) {
        std::vector<AxisFamily> weighed = families;
        bool any = false;
        for (std::size_t c = 0; c < weighed.size(); ++c) {
            AxisFamily& family = weighed[c];
            // (The floor's families are no element's.)
            if (family.z <= 0 || family.lines.size() < 2 || isMeasured(c) != ofMeasured)
                continue;
            const auto strongest = std::max_element(family.lines.begin(), family.lines.end(),
                                                    [](const auto& a, const auto& b) { return a.second < b.second; });
            for (auto line = family.lines.begin(); line != family.lines.end(); ++line)
                if (line != strongest)
                    line->second *= 1.0 + share;
            any = true;
        }
        if (!any)
            continue;
        const auto again = MeasureWithFamiliesHeld(net, expected, info, channels, record, lowest, highest, weighed, held, search, k);
        if (again.empty())
            continue;
        const auto to = axisOf(again.front().second);
        if (!to)
            continue;
        const double e = measured.energy;
        out.shift = std::hypot(out.shift, shiftAt(*to, e) - shiftAt(*from, e));
        out.zero = std::hypot(out.zero, shiftAt(*to, 0.0) - shiftAt(*from, 0.0));
        out.gain = std::hypot(out.gain, to->dispersion / from->dispersion - 1.0);
    }
    return out;
}

// Each channel's values smoothed over half a peak width, on one side of the detector's lower limit
// (below which it records nothing): a Gaussian of half the line's deviation there, out to two of it.
std::vector<double> SmoothedOverHalfAWidth(const std::vector<double>& values, const spectrum_info& info,
                                           const EdxSpectrumAcquisitionInfo& record, int channels, long long floorChannel)
{
    const auto n = static_cast<std::size_t>(channels);
    std::vector<double> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double s = 0.5 * Sigma(ChannelCentre(info, static_cast<long long>(j)), record) / info.dispersion;
        const auto h = static_cast<long long>(std::ceil(2 * s));
        const bool above = static_cast<long long>(j) >= floorChannel;
        double sum = 0, weight = 0;
        for (long long k = -h; k <= h; ++k) {
            const long long i = static_cast<long long>(j) + k;
            if (i < 0 || i >= channels || (i >= floorChannel) != above)
                continue;
            const double w = std::exp(-0.5 * (k / s) * (k / s));
            sum += w * values[static_cast<std::size_t>(i)];
            weight += w;
        }
        out[j] = sum / weight;   // (the channel itself always weighs 1)
    }
    return out;
}

// The expected counts of each channel, from which every counting error is taken: the counts
// smoothed over half a peak width (on one side of the detector's lower limit, below which it
// records nothing), at least the background and a hundredth of a count. The counts themselves (at
// least 1) overstate the noise where a channel expects a tenth of a count and understate
// it where a channel fell short.
std::vector<double> ExpectedCounts(const std::vector<float>& spectrum, const std::vector<float>& background,
                                   const spectrum_info& info, const EdxSpectrumAcquisitionInfo& record, int channels,
                                   long long floorChannel)
{
    const auto n = static_cast<std::size_t>(channels);
    std::vector<double> counts(n);
    for (std::size_t j = 0; j < n; ++j)
        counts[j] = std::max(0.0f, spectrum[j]);
    std::vector<double> out = SmoothedOverHalfAWidth(counts, info, record, channels, floorChannel);
    for (std::size_t j = 0; j < n; ++j)
        out[j] = std::max({out[j], static_cast<double>(background[j]), 0.01});
    return out;
}

std::vector<AxisFamily> FloorFamilies(const EdxSpectrumAcquisitionInfo& record)
{
    const double floor = 4.5 * record.electronic_noise, sigma = Sigma(floor, record);
    std::vector<AxisFamily> families;
    for (const double e : {floor, floor - sigma}) {
        AxisFamily family;
        family.fixed = true;
        family.sigma = sigma;
        family.lines.emplace_back(e, 1.0);
        families.push_back(std::move(family));
    }
    return families;
}

std::vector<AxisFamily> AxisFamiliesOf(const KfactorDb& db, const std::set<int>& elements, double highTension,
                                       const EdxSpectrumAcquisitionInfo& record, double lowest, double highest)
{
    const AtomicInfo& atomic = db.Atomic();
    std::vector<AxisFamily> families;
    for (const int z : elements)
        for (const AtomicShellFamily f : {K, L, M}) {
            AxisFamily family{z, {}};
            family.shell = f;
            double top = 0;
            for (int line = 0; line < EDX_LineCount; ++line)
                if (toFamily(line) == f)
                    top = std::max(top, LineYield(db, z, line, highTension, record, BoteSalvat));
            if (!(top > 0))
                continue;
            for (int line = 0; line < EDX_LineCount; ++line) {
                const double e = atomic.EdgeEnergy(z, line);
                const double w = toFamily(line) == f ? LineYield(db, z, line, highTension, record, BoteSalvat) / top : 0.0;
                if (w >= 1e-3 && e >= lowest && e <= highest)
                    family.lines.emplace_back(e, w);
            }
            if (!family.lines.empty())
                families.push_back(std::move(family));
        }
    return families;
}

std::vector<AxisFamily> ElementFamiliesOf(const KfactorDb& db, const std::set<int>& elements, double highTension,
                                          const EdxSpectrumAcquisitionInfo& record, double lowest, double highest)
{
    const AtomicInfo& atomic = db.Atomic();
    std::vector<AxisFamily> families;
    for (const int z : elements) {
        double top = 0;
        AtomicShellFamily shell = K;
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(z, line);
            const double y = LineYield(db, z, line, highTension, record, BoteSalvat);
            if (e >= lowest && e <= highest && y > top) {
                top = y;
                shell = toFamily(line);
            }
        }
        if (!(top > 0))
            continue;
        AxisFamily family{z, {}};
        family.shell = shell;
        family.fixed = true;
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(z, line);
            const double w = LineYield(db, z, line, highTension, record, BoteSalvat) / top;
            if (w >= 1e-3 && e >= lowest && e <= highest)
                family.lines.emplace_back(e, w);
        }
        families.push_back(std::move(family));
    }
    return families;
}

namespace {

// "140.2 eV wide at Mn K-alpha (1.1 eV either way), wider than the record's 130.6 eV".
std::string WidthText(const EnergyAxisMeasurement& measurement)
{
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, "%.1f eV wide at Mn K-alpha (%.1f eV either way), %s than the record's %.1f eV",
                  measurement.width, measurement.widthError, measurement.width >= measurement.recordWidth ? "wider" : "narrower",
                  measurement.recordWidth);
    return numbers;
}

} // namespace

std::pair<double, double> ZeroShift(const EnergyAxisMeasurement& measurement)
{
    if (!measurement.gainMeasured)
        return {measurement.shift, measurement.shiftError};
    // A line of energy e is recorded at e + shift(e), the shift growing by 1 / (1 + gain) - 1 an
    // electronvolt (the measured dispersion over the record's less 1 is `gain`). The shift is given
    // where its error is least, so its error and the dispersion's are apart there.
    const double slope = 1.0 / (1.0 + measurement.gain) - 1.0;
    const double slopeError = measurement.gainError / ((1.0 + measurement.gain) * (1.0 + measurement.gain));
    return {measurement.shift - slope * measurement.energy, std::hypot(measurement.shiftError, slopeError * measurement.energy)};
}

bool BeyondReach(const EnergyAxisMeasurement& measurement, const DetectorReach& reach)
{
    // Placed too loosely to measure, the axis is beyond reach where even three of its errors leave
    // it further off than any zero and dispersion within reach put the lines' centroid.
    if (measurement.state == EnergyAxisMeasurement::NotMeasured)
        return measurement.shiftError > 0 &&
               std::abs(measurement.shift) - 3.0 * measurement.shiftError > reach.zero + reach.dispersion * std::abs(measurement.energy);
    if (measurement.state != EnergyAxisMeasurement::Corrected)
        return false;
    // A dispersion further off than reach by three of its errors is beyond it.
    if (measurement.gainMeasured && std::abs(measurement.gain) - 3.0 * measurement.gainError > reach.dispersion)
        return true;
    // Where the lines place the axis loosely (the elements fit them badly, and the misfit scales the
    // error: Fe2O3 200 eV high read as fluorine, neon and dysprosium measured 50 +/- 13 eV), they
    // cannot tell a zero within reach from lines moved onto other elements': the shift at their
    // energy is held to the zero's reach.
    if (measurement.shiftError > kLoosePlacement && std::abs(measurement.shift) > reach.zero)
        return true;
    // Measured with its dispersion: the zero the measurement gives.
    if (measurement.gainMeasured)
        return std::abs(ZeroShift(measurement).first) > reach.zero;
    // Over lines that cannot tell a zero from a dispersion, the shift at their energy is within reach
    // where a zero and a dispersion within it give it; over lines that measure the dispersion on the
    // record's, the shift is the zero's.
    // (The dispersion such lines allow is the one they measure to three of its errors, where less.)
    const double dispersion = measurement.spanTooShort ? std::min(reach.dispersion, 3.0 * measurement.gainError) : 0.0;
    return std::abs(measurement.shift) > reach.zero + dispersion * std::abs(measurement.energy);
}

std::string AxisNote(const EnergyAxisMeasurement& measurement, const AtomicInfo& atomic, const std::string& action)
{
    const bool off = measurement.state == EnergyAxisMeasurement::Corrected &&
                     measurement.largestShift >= kNotedShift * measurement.axis.dispersion &&
                     (measurement.gainMeasured || std::abs(measurement.shift) >= 3 * measurement.shiftError);
    const bool wide = measurement.state == EnergyAxisMeasurement::Corrected && measurement.widthMeasured;
    if (!off && !wide && measurement.state != EnergyAxisMeasurement::TooFarOff)
        return {};
    std::vector<std::string> symbols;
    for (const int z : measurement.elements)
        symbols.push_back(atomic.Symbol(z));
    // What the spectrum is fitted on: the axis and the width measured (the caller's action names
    // "the measured axis").
    std::string done = action;
    const std::string axisWord = "on the measured axis.";
    if (wide && done.size() >= axisWord.size() && done.compare(done.size() - axisWord.size(), axisWord.size(), axisWord) == 0)
        done.replace(done.size() - axisWord.size(), axisWord.size(), off ? "on the measured axis and width." : "on the measured width.");
    if (!off && measurement.state != EnergyAxisMeasurement::TooFarOff)
        return "The lines of " + ListText(symbols) + " are " + WidthText(measurement) + "; " + done;
    char numbers[320];
    std::snprintf(numbers, sizeof numbers, " are recorded %.1f eV %s their energies at %.2f keV (%.1f eV either way)",
                  std::abs(measurement.shift), measurement.shift >= 0 ? "above" : "below", measurement.energy / 1000.0,
                  measurement.shiftError);
    std::string note = "The energy axis lies off its record: the lines of " + ListText(symbols) + numbers;
    if (measurement.gainMeasured) {
        std::snprintf(numbers, sizeof numbers, ", and its dispersion is %.2f %% %s than the record's", std::abs(100 * measurement.gain),
                      measurement.gain >= 0 ? "larger" : "smaller");
        note += numbers;
    } else if (measurement.spanTooShort && measurement.state == EnergyAxisMeasurement::Corrected) {
        // The share of the shift at the measured energy taken as a dispersion off the record's.
        const double asGain = measurement.shift != 0 ? -measurement.gain * measurement.energy / measurement.shift : 0.0;
        if (std::abs(asGain - 0.5) < 0.05)
            std::snprintf(numbers, sizeof numbers,
                          "; over the lines' span (%.2f to %.2f keV) an offset cannot be told from a dispersion off the record's, and "
                          "half the shift is taken as each",
                          measurement.firstLine / 1000.0, measurement.lastLine / 1000.0);
        else if (std::abs(asGain) < 0.05)
            std::snprintf(numbers, sizeof numbers,
                          "; over the lines' span (%.2f to %.2f keV) they measure the dispersion only to %.2f %%, on the record's, "
                          "and the shift is taken as an offset",
                          measurement.firstLine / 1000.0, measurement.lastLine / 1000.0, 100.0 * measurement.gainError);
        else
            std::snprintf(numbers, sizeof numbers,
                          "; over the lines' span (%.2f to %.2f keV) they measure the dispersion only to %.2f %%, and %.0f %% of "
                          "the shift is taken as an offset",
                          measurement.firstLine / 1000.0, measurement.lastLine / 1000.0, 100.0 * measurement.gainError,
                          100.0 * std::clamp(1.0 - asGain, -9.99, 9.99));
        note += numbers;
    }
    if (wide && measurement.state != EnergyAxisMeasurement::TooFarOff)
        note += "; the lines are " + WidthText(measurement);
    return note + "; " + done;
}

std::string NotAcceptedNote(const EnergyAxisMeasurement& measurement, const AtomicInfo& atomic)
{
    std::vector<std::string> symbols;
    for (const int z : measurement.elements)
        symbols.push_back(atomic.Symbol(z));
    const bool off = measurement.largestShift >= kNotedShift * measurement.axis.dispersion &&
                     (measurement.gainMeasured || std::abs(measurement.shift) >= 3 * measurement.shiftError);
    if (!off && measurement.widthMeasured)
        return "The lines of " + ListText(symbols) + " appear " + WidthText(measurement) +
               ", but the elements identified on that width explain the spectrum no better than those identified on the "
               "record's, which is kept; the counts cannot decide.";
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, " appear recorded %.1f eV %s their energies at %.2f keV", std::abs(measurement.shift),
                  measurement.shift >= 0 ? "above" : "below", measurement.energy / 1000.0);
    return "The energy axis may lie off its record: the lines of " + ListText(symbols) + numbers +
           (measurement.widthMeasured ? " and " + WidthText(measurement) : std::string()) +
           ", but the elements identified on that axis explain the spectrum no better than those identified on the record's axis, "
           "which is kept; the counts cannot decide.";
}

std::string NotAcceptedBesideNote(const EnergyAxisMeasurement& measurement, const AtomicInfo& atomic, const std::vector<int>& beside)
{
    std::vector<std::string> symbols, named;
    for (const int z : measurement.elements)
        symbols.push_back(atomic.Symbol(z));
    for (const int z : beside)
        named.push_back(atomic.Symbol(z));
    char numbers[240];
    std::snprintf(numbers, sizeof numbers, " appear recorded %.1f eV %s their energies at %.2f keV on a dispersion %.2f %% %s than the record's",
                  std::abs(measurement.shift), measurement.shift >= 0 ? "above" : "below", measurement.energy / 1000.0,
                  std::abs(100 * measurement.gain), measurement.gain >= 0 ? "larger" : "smaller");
    return "The energy axis may lie off its record: the lines of " + ListText(symbols) + numbers + ", but with those of " +
           ListText(named) + ", named possibly present, fitted beside them they lie where the record's axis puts them, which is kept; the counts cannot decide.";
}

} // namespace Qyr::Imaging::Brix::detail
