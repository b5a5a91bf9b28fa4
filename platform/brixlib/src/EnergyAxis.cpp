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

// A line's counts per unit weight in a channel [lo, hi) of true energies, and their derivatives by
// the channel's edges.
struct ChannelShare {
    double counts, atLow, atHigh;
};

ChannelShare ShareOf(double lo, double hi, double energy, double sigma)
{
    const double a = (lo - energy) / (std::numbers::sqrt2 * sigma), b = (hi - energy) / (std::numbers::sqrt2 * sigma);
    const double density = 1.0 / (std::sqrt(2.0 * std::numbers::pi) * sigma);
    return {0.5 * (std::erf(b) - std::erf(a)), density * std::exp(-a * a), density * std::exp(-b * b)};
}

struct AxisFit {
    bool converged = false;
    double offset = 0, dispersion = 0;
    Eigen::MatrixXd axisCovariance;   // offset (, dispersion)
    Eigen::VectorXd amplitudes;
    double chiSquared = 0;      // Σ residual² / expected at the solution
    double modelSquares = 0;    // Σ model² / expected of the element families' lines
    Eigen::Index freedom = 0;   // rows less parameters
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

// Gauss-Newton on the families' intensities and the axis: `terms` 0 the intensities alone on the
// record's axis, 1 with the offset, 2 with the offset and the dispersion.
AxisFit FitAxis(const std::vector<double>& net, const std::vector<double>& expected, const spectrum_info& info,
                const std::vector<long long>& rows, const EdxSpectrumAcquisitionInfo& record,
                const std::vector<AxisFamily>& families, int terms, const AxisFit* start = nullptr,
                double startOffset = std::numeric_limits<double>::quiet_NaN())
{
    const bool gain = terms == 2;
    const auto f = static_cast<Eigen::Index>(families.size());
    const Eigen::Index p = f + terms;
    const auto m = static_cast<Eigen::Index>(rows.size());
    AxisFit fit;
    fit.offset = info.offset;
    fit.dispersion = info.dispersion;
    fit.amplitudes = Eigen::VectorXd::Zero(f);
    if (start) {
        fit.offset = start->offset;
        fit.amplitudes = start->amplitudes;
    } else if (std::isfinite(startOffset))
        fit.offset = startOffset;
    const double narrowest = NarrowestWidth(families, record);
    double highest = 0;
    for (const auto& family : families)
        if (!family.fixed)
            for (const auto& [e, w] : family.lines)
                highest = std::max(highest, e);
    Eigen::MatrixXd jacobian(m, p);
    Eigen::VectorXd residual(m), weight(m);
    for (Eigen::Index r = 0; r < m; ++r)
        weight(r) = 1.0 / expected[static_cast<std::size_t>(rows[static_cast<std::size_t>(r)])];
    bool first = start == nullptr;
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
        fit.offset += share * step(f);
        if (gain)
            fit.dispersion += share * step(f + 1);
    };
    for (int iteration = 0; iteration < 60; ++iteration) {
        jacobian.setZero();
        double modelSquares = 0;
        for (Eigen::Index r = 0; r < m; ++r) {
            const auto j = rows[static_cast<std::size_t>(r)];
            const double lo = fit.offset + static_cast<double>(j) * fit.dispersion, hi = lo + fit.dispersion;
            double model = 0;
            for (Eigen::Index c = 0; c < f; ++c) {
                double counts = 0, byOffset = 0, byDispersion = 0;
                const AxisFamily& family = families[static_cast<std::size_t>(c)];
                // A fixed family stays where the record's axis puts it.
                const double first = family.fixed ? info.offset + static_cast<double>(j) * info.dispersion : lo;
                const double end = family.fixed ? first + info.dispersion : hi;
                for (const auto& [e, w] : family.lines) {
                    const ChannelShare share = ShareOf(first, end, e, family.fixed && family.sigma > 0 ? family.sigma : Sigma(e, record));
                    if (family.fixed) {
                        counts += w * share.counts;
                        continue;
                    }
                    counts += w * share.counts;
                    byOffset += w * (share.atHigh - share.atLow);
                    byDispersion += w * ((static_cast<double>(j) + 1.0) * share.atHigh - static_cast<double>(j) * share.atLow);
                }
                jacobian(r, c) = counts;
                model += fit.amplitudes(c) * counts;
                if (!family.fixed)
                    modelSquares += weight(r) * std::pow(fit.amplitudes(c) * counts, 2);
                if (terms > 0)
                    jacobian(r, f) += fit.amplitudes(c) * byOffset;
                if (gain)
                    jacobian(r, f + 1) += fit.amplitudes(c) * byDispersion;
            }
            residual(r) = net[static_cast<std::size_t>(j)] - model;
        }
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
            // The intensities on the record's axis first: the axis terms need them.
            const Eigen::VectorXd a = normal.topLeftCorner(f, f).ldlt().solve(rhs.head(f));
            fit.amplitudes += a;
            first = false;
            if (terms == 0 && iteration > 0) {
                fit.converged = true;
                return fit;
            }
            if (terms == 0)
                first = true;   // once more, for the χ² at the solution
            continue;
        }
        const Eigen::LDLT<Eigen::MatrixXd> ldlt(normal);
        if (ldlt.info() != Eigen::Success)
            return fit;
        Eigen::VectorXd step = ldlt.solve(rhs);
        // At most a third of the narrowest line's width a step, at the highest line.
        double moved = std::abs(step(f)) + (gain ? std::abs(step(f + 1)) * highest / info.dispersion : 0.0);
        const double limit = narrowest / 3;
        if (moved > limit)
            step *= limit / moved;
        before = fit.chiSquared;
        lastStep = step;
        apply(step, 1.0);
        moved = std::abs(step(f)) + (gain ? std::abs(step(f + 1)) * highest / info.dispersion : 0.0);
        if (moved < 1e-3) {
            const Eigen::MatrixXd covariance = ldlt.solve(Eigen::MatrixXd::Identity(p, p));
            fit.axisCovariance = covariance.bottomRightCorner(p - f, p - f);
            fit.converged = fit.axisCovariance.allFinite() && fit.axisCovariance(0, 0) > 0;
            return fit;
        }
    }
    return fit;
}

} // namespace

EnergyAxisMeasurement MeasureEnergyAxis(const std::vector<double>& net, const std::vector<double>& expected,
                                        const spectrum_info& info, long long channels, const EdxSpectrumAcquisitionInfo& record,
                                        double lowest, double highest, const std::vector<AxisFamily>& families,
                                        double searchRange)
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
    std::vector<long long> rows;
    for (long long j = 0; j < channels; ++j) {
        const double e = ChannelCentre(info, j);
        if (e < lowest || e > highest)
            continue;
        bool near = false;
        for (const auto& family : used)
            for (const auto& [energy, w] : family.lines)
                near = near || std::abs(e - energy) <= 3 * Sigma(energy, record);
        if (near)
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
    const AxisFit onRecord = FitAxis(net, expected, info, rows, record, used, 0);
    AxisFit offsetOnly = FitAxis(net, expected, info, rows, record, used, 1);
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
    {
        const double step = NarrowestWidth(used, record) / 3;
        double deepest = offsetOnly.converged ? offsetOnly.chiSquared : std::numeric_limits<double>::infinity(),
               at = std::numeric_limits<double>::quiet_NaN();
        for (double s = -searchRange; s <= searchRange + 1e-9 && step > 0; s += step) {
            const AxisFit point = FitAxis(net, expected, info, rows, record, used, 0, nullptr, info.offset + s);
            if (point.converged && point.chiSquared < deepest) {
                deepest = point.chiSquared;
                at = info.offset + s;
            }
        }
        if (std::isfinite(at) && (!offsetOnly.converged || std::abs(at - offsetOnly.offset) > step)) {
            const AxisFit again = FitAxis(net, expected, info, rows, record, used, 1, nullptr, at);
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
    auto totalError = [&](const AxisFit& fit, double e, bool gain) {
        return std::hypot(shiftError(fit, e, gain), kLinePlacement) * std::sqrt(scale(fit));
    };
    // The dispersion, where the lines span enough of the axis to tell it from an offset: its error
    // (the counting error scaled by the misfit, the atomic data's 0.02 %, and the placement of the
    // lines at either end of the span) moves the lines across their span by at most half a channel. It is
    // taken where it stands three of those errors off the record's and moves the lines across their
    // span by a quarter of a channel or more.
    AxisFit chosen = offsetOnly;
    bool gainUsed = false;
    double gainError = 0;
    const AxisFit withGain = FitAxis(net, expected, info, rows, record, used, 2, &offsetOnly);
    if (withGain.converged && span > 0) {
        const double b = withGain.dispersion / info.dispersion - 1.0;
        const double counting = std::sqrt(withGain.axisCovariance(1, 1)) / info.dispersion;
        gainError = std::sqrt((counting * counting + kGainAccuracy * kGainAccuracy + 2.0 * std::pow(kLinePlacement / span, 2)) *
                              scale(withGain));
        out.spanTooShort = gainError * span > kGainResolved * info.dispersion;
        if (!out.spanTooShort && std::abs(b) >= 3 * gainError && std::abs(b) * span >= 0.25 * info.dispersion) {
            chosen = withGain;
            gainUsed = true;
            out.gainMeasured = true;
            out.gain = b;
            // The shift is given where its error is least (its error and the dispersion's are then
            // apart), within the lines' span.
            const Eigen::VectorXd g0 = shiftGradient(withGain, 0.0, true);
            const Eigen::VectorXd g1 = shiftGradient(withGain, 1.0, true) - g0;
            const double curvature = g1.dot(withGain.axisCovariance * g1);
            if (curvature > 0)
                out.energy = std::clamp(-g0.dot(withGain.axisCovariance * g1) / curvature, first, last);
        }
    } else {
        out.spanTooShort = true;
    }
    out.gainError = gainError;
    out.shift = shiftAt(chosen, out.energy);
    out.shiftError = totalError(chosen, out.energy, gainUsed);
    // Not measured where the counts alone place the lines no better than a quarter of a channel.
    if (!(shiftError(chosen, out.energy, gainUsed) <= 0.25 * info.dispersion)) {
        out.state = EnergyAxisMeasurement::NotMeasured;
        out.gainMeasured = false;
        out.gain = 0;
        return out;
    }
    // The measured axis is taken where it lies a tenth of a channel off the record and its fit
    // explains the lines better than the record's axis by more than chance would (nine times the
    // misfit's scale): it is the best estimate, even where its shift is within three of its errors
    // of the record (the note says so only where it stands out of them). So an axis 7 eV off at
    // 10^6 counts, whose lines' ratios the model gives a little off, is still corrected.
    const bool better = onRecord.chiSquared - chosen.chiSquared >= 9.0 * scale(chosen);
    const bool off = (std::abs(out.shift) >= 0.1 * info.dispersion && better) || out.gainMeasured;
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
            sum += w * std::max(0.0f, spectrum[static_cast<std::size_t>(i)]);
            weight += w;
        }
        out[j] = std::max({sum / weight, static_cast<double>(background[j]), 0.01});
    }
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

std::string AxisNote(const EnergyAxisMeasurement& measurement, const AtomicInfo& atomic, const std::string& action)
{
    const bool off = measurement.state == EnergyAxisMeasurement::Corrected &&
                     measurement.largestShift >= kNotedShift * measurement.axis.dispersion &&
                     (measurement.gainMeasured || std::abs(measurement.shift) >= 3 * measurement.shiftError);
    if (!off && measurement.state != EnergyAxisMeasurement::TooFarOff)
        return {};
    std::vector<std::string> symbols;
    for (const int z : measurement.elements)
        symbols.push_back(atomic.Symbol(z));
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
    return note + "; " + action;
}

} // namespace Qyr::Imaging::Brix::detail
