// The measurement of a spectrum's energy axis against the lines of the elements it holds.
#include "EnergyAxis.h"

#include "Physics.h"
#include "SpectrumAxis.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

namespace Qyr::Imaging::Brix::detail {

namespace {

constexpr double kAxisLowest = 1000.0;   // eV
constexpr double kGainSpan = 3000.0;     // eV
constexpr double kGainAccuracy = 2e-4;
// A note says the axis lies off its record where the lines lie this share of a channel off it
// somewhere across their span (at 10^6 counts the atomic data's line energies against the published
// ones measure up to about a quarter of a channel).
constexpr double kNotedShift = 0.3;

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
};

// Gauss-Newton on the families' intensities and the axis (offset, and dispersion with `gain`).
AxisFit FitAxis(const std::vector<double>& net, const std::vector<double>& expected, const spectrum_info& info,
                const std::vector<long long>& rows, const EdxSpectrumAcquisitionInfo& record,
                const std::vector<AxisFamily>& families, bool gain)
{
    const auto f = static_cast<Eigen::Index>(families.size());
    const Eigen::Index p = f + (gain ? 2 : 1);
    const auto m = static_cast<Eigen::Index>(rows.size());
    AxisFit fit;
    fit.offset = info.offset;
    fit.dispersion = info.dispersion;
    fit.amplitudes = Eigen::VectorXd::Zero(f);
    double narrowest = 1e300, highest = 0;
    for (const auto& family : families)
        for (const auto& [e, w] : family.lines) {
            if (family.fixed)
                continue;
            narrowest = std::min(narrowest, Sigma(e, record));
            highest = std::max(highest, e);
        }
    Eigen::MatrixXd jacobian(m, p);
    Eigen::VectorXd residual(m), weight(m);
    for (Eigen::Index r = 0; r < m; ++r)
        weight(r) = 1.0 / expected[static_cast<std::size_t>(rows[static_cast<std::size_t>(r)])];
    bool first = true;
    for (int iteration = 0; iteration < 40; ++iteration) {
        jacobian.setZero();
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
                    const ChannelShare share = ShareOf(first, end, e, family.fixed ? family.sigma : Sigma(e, record));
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
                jacobian(r, f) += fit.amplitudes(c) * byOffset;
                if (gain)
                    jacobian(r, f + 1) += fit.amplitudes(c) * byDispersion;
            }
            residual(r) = net[static_cast<std::size_t>(j)] - model;
        }
        const Eigen::MatrixXd weighted = jacobian.array().colwise() * weight.array();
        Eigen::MatrixXd normal = jacobian.transpose() * weighted;
        const Eigen::VectorXd rhs = weighted.transpose() * residual;
        if (first) {
            // The intensities on the record's axis first: the axis terms need them.
            const Eigen::VectorXd a = normal.topLeftCorner(f, f).ldlt().solve(rhs.head(f));
            fit.amplitudes += a;
            first = false;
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
        fit.amplitudes += step.head(f);
        fit.offset += step(f);
        if (gain)
            fit.dispersion += step(f + 1);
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
                                        double lowest, double highest, const std::vector<AxisFamily>& families)
{
    EnergyAxisMeasurement out;
    out.axis = info;
    // Below 1 keV the lines lie among the flanks of the lines at the detector's lower limit and the
    // absorption edges of its window, and beside the light elements an identification may not have
    // found yet (boron beside carbon): they bent the measured axis by up to 11 eV on spectra whose
    // axis lies on its record. The axis is measured on the lines from 1 keV up.
    lowest = std::max(lowest, kAxisLowest);
    // A family whose strongest line lies within three widths of the lowest channel is left out: the
    // line's lower half is missing, and the flanks of lines at or below the detector's lower limit
    // bend it; the fixed families take those flanks.
    std::vector<AxisFamily> used;
    std::set<int> elements;
    for (const auto& family : families) {
        double strongest = 0, at = 0;
        for (const auto& [e, w] : family.lines)
            if (w > strongest) {
                strongest = w;
                at = e;
            }
        if (family.lines.empty() || (!family.fixed && at - 3 * Sigma(at, record) < lowest))
            continue;
        AxisFamily kept = family;
        kept.lines.clear();
        for (const auto& [e, w] : family.lines)
            if (family.fixed || (e >= lowest && e <= highest))
                kept.lines.emplace_back(e, w);
        if (kept.lines.empty())
            continue;
        if (!family.fixed)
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
                                      if (ChannelCentre(info, rows.empty() ? 0 : rows.front()) <= e + 4 * family.sigma)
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
    auto shiftError = [&](const AxisFit& fit, double e, bool gain) {
        Eigen::VectorXd gradient(gain ? 2 : 1);
        gradient(0) = -info.dispersion / fit.dispersion;
        if (gain)
            gradient(1) = -(e - fit.offset) * info.dispersion / (fit.dispersion * fit.dispersion);
        return std::sqrt(std::max(0.0, gradient.dot(fit.axisCovariance * gradient)));
    };
    const AxisFit offsetOnly = FitAxis(net, expected, info, rows, record, used, false);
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
    // The dispersion is measured where the lines span 3 keV or more, and it stands five errors off
    // the record's (its counting error and the 0.02 % to which the atomic data's line energies and
    // ratios place the lines) and moves the lines across their span by a quarter of a channel or
    // more (over a shorter span the ratios of close lines, which the model gives to a few per cent,
    // pass for a dispersion: 0.4 % over titanium's and vanadium's K lines).
    AxisFit chosen = offsetOnly;
    const AxisFit withGain = FitAxis(net, expected, info, rows, record, used, true);
    if (withGain.converged) {
        const double gain = withGain.dispersion / info.dispersion - 1.0;
        const double error = std::sqrt(withGain.axisCovariance(1, 1)) / info.dispersion;
        if (last - first >= kGainSpan && std::abs(gain) >= 5 * std::hypot(error, kGainAccuracy) &&
            std::abs(gain) * (last - first) >= 0.25 * info.dispersion) {
            chosen = withGain;
            out.gainMeasured = true;
            out.gain = gain;
            out.gainError = error;
        }
    }
    out.shift = shiftAt(chosen, out.energy);
    out.shiftError = shiftError(chosen, out.energy, out.gainMeasured);
    out.largestShift = std::max(std::abs(shiftAt(chosen, first)), std::abs(shiftAt(chosen, last)));
    if (!(out.shiftError <= 0.25 * info.dispersion)) {
        out.state = EnergyAxisMeasurement::NotMeasured;
        out.gainMeasured = false;
        return out;
    }
    out.axis.offset = chosen.offset;
    out.axis.dispersion = chosen.dispersion;
    out.axis.stop_energy = chosen.offset + static_cast<double>(channels) * chosen.dispersion;
    const bool off = std::abs(out.shift) >= std::max(0.1 * info.dispersion, 3 * out.shiftError) || out.gainMeasured;
    out.state = off ? EnergyAxisMeasurement::Corrected : EnergyAxisMeasurement::OnRecord;
    if (!off)
        out.axis = info;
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
                     measurement.largestShift >= kNotedShift * measurement.axis.dispersion;
    if (!off && measurement.state != EnergyAxisMeasurement::TooFarOff)
        return {};
    std::vector<std::string> symbols;
    for (const int z : measurement.elements)
        symbols.push_back(atomic.Symbol(z));
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " are recorded %.1f eV %s their energies at %.2f keV (%.1f eV either way)",
                  std::abs(measurement.shift), measurement.shift >= 0 ? "above" : "below", measurement.energy / 1000.0,
                  measurement.shiftError);
    std::string note = "The energy axis lies off its record: the lines of " + ListText(symbols) + numbers;
    if (measurement.gainMeasured) {
        std::snprintf(numbers, sizeof numbers, ", and its dispersion is %.2f %% %s than the record's", std::abs(100 * measurement.gain),
                      measurement.gain >= 0 ? "larger" : "smaller");
        note += numbers;
    }
    return note + "; " + action;
}

} // namespace Qyr::Imaging::Brix::detail
