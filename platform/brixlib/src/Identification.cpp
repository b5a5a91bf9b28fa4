// Element identification from the peaks of a background-free spectrum, line candidates of an
// energy and background windows.
#include "BrixLib/Identification.h"

#include "LeastSquares.h"
#include "Physics.h"
#include "SpectrumAxis.h"
#include "thread/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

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

// The share of its counts by which the model of a fitted line may be off (the relative intensities
// within a family, the widths): a peak of another element under it must stand out of that besides
// the counting noise. Lines weaker than a tenth of their family's strongest are known less well:
// their share grows as the square root of how much weaker they are (a line of 1 % of its family
// may be off by a third of its counts).
constexpr double kLineModelShare = 0.1;
constexpr double kWellKnownLine = 0.1;
// The least share of its predicted intensity that a family of higher energy than the family an
// element is found by must hold (the model's ratios between families hold to a factor of a few).
constexpr double kFamilyRatioShare = 0.25;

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
    std::vector<double> filterVariance(n, 1.0);
    for (std::size_t j = 0; j < n; ++j) {
        double variance = 0;
        forKernel(j, [&](std::size_t i, double w) {
            variance += w * w * std::max(1.0, static_cast<double>(spectrum[i]));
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
    auto findPeaks = [&](const std::vector<double>& values) {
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
            const double significance = values[j] / std::sqrt(filterVariance[j]);
            if (significance < parameters.significance)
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
        std::vector<double> lineShares;   // the share of each line's counts the model may be off by
        double energy = 0;                              // of its strongest line on the axis
    };
    std::vector<Column> columns;
    std::map<int, std::vector<std::size_t>> columnsOf;   // element → its family columns
    // Columns also hold the lines below the floor whose upper flank the detector records.
    bool withFlanks = false;
    std::map<std::pair<std::size_t, std::size_t>, double> gram;
    std::vector<float> scratch(n), lineScratch(n);
    std::vector<std::vector<std::pair<std::size_t, double>>> lineCounts;   // of the column being rendered
    std::vector<double> lineShares;
    // A column of the counts rendered into `scratch`, filtered over the fit's channels.
    auto addColumn = [&](int z, AtomicShellFamily f, double total, std::vector<std::size_t>& own) {
        Column c{z, f, total, {}, 0.0, std::move(lineCounts), std::move(lineShares), 0.0};
        lineCounts.clear();
        lineShares.clear();
        double largest = 0;
        for (const std::size_t j : rows)
            largest = std::max(largest, static_cast<double>(scratch[j]));
        for (const std::size_t j : rows) {
            const double v = topHat([&](std::size_t i) { return static_cast<double>(scratch[i]); }, j);
            if (std::abs(v) > 1e-6 * largest) {
                c.values.emplace_back(j, v);
                c.rhs += weight[j] * v * netFiltered[j];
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
                lineShares.push_back(detail::kLineModelShare * std::max(1.0, std::sqrt(detail::kWellKnownLine / w)));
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
        double sum = 0;
        const auto& x = columns[key.first].values;
        const auto& y = columns[key.second].values;
        for (std::size_t i = 0, k = 0; i < x.size() && k < y.size();) {
            if (x[i].first < y[k].first)
                ++i;
            else if (y[k].first < x[i].first)
                ++k;
            else {
                sum += weight[x[i].first] * x[i].second * y[k].second;
                ++i;
                ++k;
            }
        }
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
    auto fitElements = [&](const std::vector<int>& elements) {
        JointFit result;
        result.columns = columnsOfElement(0);
        for (const int z : elements)
            for (const std::size_t c : columnsOfElement(z))
                result.columns.push_back(c);
        const auto k = static_cast<Eigen::Index>(result.columns.size());
        Eigen::MatrixXd normal(k, k);
        Eigen::VectorXd rhs(k);
        for (Eigen::Index a = 0; a < k; ++a) {
            rhs(a) = columns[result.columns[static_cast<std::size_t>(a)]].rhs;
            for (Eigen::Index b = 0; b <= a; ++b)
                normal(a, b) = normal(b, a) =
                    product(result.columns[static_cast<std::size_t>(a)], result.columns[static_cast<std::size_t>(b)]);
        }
        result.fit = detail::SolveNonNegative(normal, rhs);
        result.chiSquared = netNorm - 2.0 * result.fit.coefficients.dot(rhs) +
                            result.fit.coefficients.dot(normal * result.fit.coefficients);
        result.normal = std::move(normal);
        return result;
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
    // The columns, their products and their back-projections are rendered anew when next asked
    // for (with another matrix, or with the flanks below the floor).
    auto forgetColumns = [&] {
        columns.clear();
        columnsOf.clear();
        gram.clear();
        backProjected.clear();
    };
    // The summed intensity of some columns of a joint fit and its error. The intensity is a linear
    // sum of the counts (through the filter, the weights and the inverse normal matrix of the free
    // columns, with `held` columns at 0 freed for the purpose); its variance is that of the counts,
    // and for an element `allowanceFor` also that of a share of each line the other elements are
    // fitted with: the model gives each line's counts to about a tenth (the relative intensities
    // within a family, the widths), so a residual of that size under another element's line is
    // no peak of this element.
    struct Estimate {
        double amplitude = 0;
        double error = 0;
        bool free = false;   // some wanted column free and positive
    };
    auto estimateColumns = [&](const JointFit& joint, const std::vector<std::size_t>& wanted, bool held,
                               int allowanceFor) {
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
        const Eigen::VectorXd coefficients = detail::SubMatrix(joint.normal, free).ldlt().solve(unit);
        std::vector<double> g(n, 0.0);
        for (Eigen::Index a = 0; a < m; ++a) {
            const auto& u = backProject(joint.columns[static_cast<std::size_t>(free[static_cast<std::size_t>(a)])]);
            for (std::size_t j = 0; j < n; ++j)
                g[j] += coefficients(a) * u[j];
        }
        double variance = 0;
        for (std::size_t j = 0; j < n; ++j)
            variance += std::max(1.0, static_cast<double>(spectrum[j])) * g[j] * g[j];
        // Each fitted line of the other elements may hold a share more or less than its model: the
        // estimate answers to the line's counts as a whole.
        if (allowanceFor > 0)
            for (std::size_t i = 0; i < joint.columns.size(); ++i) {
                const Column& c = columns[joint.columns[i]];
                const double a = joint.fit.coefficients(static_cast<Eigen::Index>(i));
                if (c.z <= 0 || c.z == allowanceFor || !(a > 0))
                    continue;
                for (std::size_t k = 0; k < c.lines.size(); ++k) {
                    double response = 0;
                    for (const auto& [j, v] : c.lines[k])
                        response += v * g[j];
                    variance += std::pow(c.lineShares[k] * a * response, 2);
                }
            }
        estimate.error = std::sqrt(variance);
        return estimate;
    };
    // The summed intensity of some columns of a joint fit over its counting error (0 when none of
    // them is free and positive).
    auto significanceOfColumns = [&](const JointFit& joint, const std::vector<std::size_t>& wanted) {
        const Estimate e = estimateColumns(joint, wanted, false, 0);
        return e.free && e.error > 0 ? e.amplitude / e.error : 0.0;
    };
    auto significanceOf = [&](const JointFit& joint, std::size_t column) {
        return significanceOfColumns(joint, {column});
    };
    // An element is found by whichever of its families the spectrum shows: the family that
    // stands out best of the counts and of the allowance for the other elements' lines. A family
    // of higher energy must then not contradict it (absorption in a window or in the specimen can
    // weaken a lower family far below its strength, never a higher one): where the shown family's
    // intensity predicts one that would stand, the higher family holds at least a share of it.
    struct Shown {
        std::size_t column;
        double significance = 0;
    };
    auto shownFamily = [&](const JointFit& joint, int z) {
        Shown best{columns.size(), 0.0};
        for (const std::size_t c : columnsOfElement(z)) {
            const Estimate e = estimateColumns(joint, {c}, false, z);
            const double significance = e.free && e.error > 0 ? e.amplitude / e.error : 0.0;
            if (significance > best.significance)
                best = {c, significance};
        }
        if (best.column == columns.size())
            return best;
        const Column& shown = columns[best.column];
        const Estimate own = estimateColumns(joint, {best.column}, false, 0);
        for (const std::size_t c : columnsOfElement(z)) {
            const Column& other = columns[c];
            if (c == best.column || !(other.energy > shown.energy))
                continue;
            const Estimate e = estimateColumns(joint, {c}, true, 0);
            const double predicted = own.amplitude * familyTop(z, other.family) / familyTop(z, shown.family);
            if (e.error > 0 && predicted / e.error >= parameters.significance &&
                e.amplitude < detail::kFamilyRatioShare * predicted) {
                best.significance = 0;
                return best;
            }
        }
        return best;
    };
    auto elementSignificance = [&](const JointFit& joint, int z) { return shownFamily(joint, z).significance; };
    // Candidates of a peak: elements with a strong line of a family within two widths of it.
    auto candidatesOf = [&](const detail::FoundPeak& peak, const std::vector<int>& accepted) {
        std::vector<int> candidates;
        const double s = Sigma(peak.energy, record);
        for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z) {
            if (excluded.count(z) || std::find(accepted.begin(), accepted.end(), z) != accepted.end())
                continue;
            bool near = false;
            for (AtomicShellFamily f : {K, L, M})
                for (const int line : strongLines(z, f))
                    near = near || std::abs(atomic.EdgeEnergy(z, line) - peak.energy) <= 2 * s;
            if (near)
                candidates.push_back(z);
        }
        return candidates;
    };

    // The strongest peak the accepted elements leave unexplained proposes its candidates; the one
    // that, fitted together with the accepted elements, leaves the smallest χ² and stands joins
    // them; accepted elements that no longer stand leave. Then the residual is searched again.
    std::vector<int> accepted;
    // Energies of the residual's and the net counts' peaks whose candidates were examined.
    std::vector<double> tried, triedNet;
    const std::vector<detail::FoundPeak> netPeaks = findPeaks(netFiltered);
    JointFit current = fitElements(accepted);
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
        if (!untried(findPeaks(residual), tried) && !untried(netPeaks, triedNet))
            break;
        int best = 0;
        JointFit bestFit;
        for (const int z : candidatesOf(*next, accepted)) {
            std::vector<int> trial = accepted;
            trial.push_back(z);
            JointFit joint = fitElements(trial);
            if (elementSignificance(joint, z) < parameters.significance)
                continue;
            if (!best || joint.chiSquared < bestFit.chiSquared) {
                best = z;
                bestFit = std::move(joint);
            }
        }
        if (!best)
            continue;
        accepted.push_back(best);
        current = std::move(bestFit);
        renewMatrix();
        // The residual changed: its peaks may be examined again.
        tried.clear();
        // The weakest accepted element that no longer stands leaves, one at a time.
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
            current = fitElements(accepted);
            renewMatrix();
        }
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
    findings.lowerLimitSignificance = std::min(unflanked, significanceOfColumns(flanked, columnsOfElement(0)));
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
