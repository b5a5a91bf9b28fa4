// Element identification from the peaks of a background-free spectrum, line candidates of an
// energy and background windows.
#include "BrixLib/Identification.h"

#include "SpectrumAxis.h"
#include "thread/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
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
    bool explained = false;
};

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
    const auto n = static_cast<std::size_t>(channels);
    if (spectrum.size() < n || background.size() < n)
        throw std::invalid_argument("PeakIdClassifier::eval: the spectrum or the background is shorter than the channel count.");
    const EdxSpectrumAcquisitionInfo record = detail::EdxRecordOf(info);
    const double e0 = info.acquisition.high_tension > 0 ? info.acquisition.high_tension : info.offset + channels * info.dispersion;
    std::vector<double> net(n);
    for (std::size_t j = 0; j < n; ++j)
        net[j] = static_cast<double>(spectrum[j]) - background[j];
    std::vector<double> smooth = net;
    if (filter) {
        for (std::size_t j = 0; j < n; ++j) {
            const double s = Sigma(detail::ChannelCentre(info, static_cast<long long>(j)), record) / info.dispersion;
            const auto h = static_cast<long long>(std::ceil(s));
            double sum = 0, weight = 0;
            for (long long k = -h; k <= h; ++k) {
                const long long i = static_cast<long long>(j) + k;
                if (i < 0 || i >= channels)
                    continue;
                const double w = std::exp(-0.5 * (k / s) * (k / s));
                sum += w * net[static_cast<std::size_t>(i)];
                weight += w;
            }
            smooth[j] = sum / weight;
        }
    }
    // Local maxima whose counts within ±1σ stand out of their counting error.
    const double floorEnergy = 4.5 * record.electronic_noise;
    std::vector<detail::FoundPeak> peaks;
    for (std::size_t j = 1; j + 1 < n; ++j) {
        const double e = detail::ChannelCentre(info, static_cast<long long>(j));
        if (e < floorEnergy || e > e0 || !(smooth[j] > smooth[j - 1] && smooth[j] >= smooth[j + 1]) || smooth[j] <= 0)
            continue;
        const double s = Sigma(e, record);
        const auto h = static_cast<long long>(std::max(1.0, std::round(s / info.dispersion)));
        double signal = 0, total = 0, moment = 0;
        for (long long k = -h; k <= h; ++k) {
            const long long i = static_cast<long long>(j) + k;
            if (i < 0 || i >= channels)
                continue;
            signal += net[static_cast<std::size_t>(i)];
            total += std::max(0.0f, spectrum[static_cast<std::size_t>(i)]);
            moment += net[static_cast<std::size_t>(i)] * detail::ChannelCentre(info, i);
        }
        const double significance = signal / std::sqrt(std::max(total, 1.0));
        if (significance >= parameters.significance && signal > 0)
            peaks.push_back({moment / signal, significance});
    }
    std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.significance > b.significance; });
    const KfactorDb db(atomic);
    // Relative strength of each line in its family: vacancy creation × fluorescence yield ×
    // radiative share × detector efficiency.
    const double voltage = info.acquisition.high_tension;
    auto strength = [&](int z, int line) {
        const int shell = EDXSubShellOf(line);
        const double creation = voltage > 0 ? db.CrossSection(z, shell, voltage, BoteSalvat) : 1.0;
        return creation * atomic.FluorescenceYield(z, shell) * atomic.RadiativePartitioningFunction(z, line) *
               db.DetectorEfficiency(atomic.EdgeEnergy(z, line), record);
    };
    // Net counts within ±1σ of an energy stand out of their counting error by half the peak
    // threshold.
    auto present = [&](double energy) {
        const double s = Sigma(energy, record);
        const auto lo = std::max(0LL, static_cast<long long>(std::floor((energy - s - info.offset) / info.dispersion)));
        const auto hi = std::min<long long>(channels - 1, static_cast<long long>(std::ceil((energy + s - info.offset) / info.dispersion)));
        double signal = 0, total = 0;
        for (long long j = lo; j <= hi; ++j) {
            signal += net[static_cast<std::size_t>(j)];
            total += std::max(0.0f, spectrum[static_cast<std::size_t>(j)]);
        }
        return signal / std::sqrt(std::max(total, 1.0)) >= 0.5 * parameters.significance;
    };
    // The strong lines of a family (at least the strong-line share of its strongest line) on the
    // energy axis, when every one of them shows counts; else none.
    auto strongLines = [&](int z, AtomicShellFamily f) {
        double top = 0;
        for (int line = 0; line < EDX_LineCount; ++line)
            if (toFamily(line) == f)
                top = std::max(top, strength(z, line));
        std::vector<int> strong;
        if (!(top > 0))
            return strong;
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(z, line);
            if (toFamily(line) != f || strength(z, line) < parameters.strongLine * top || e < floorEnergy || e > e0)
                continue;
            if (!present(e))
                return std::vector<int>{};
            strong.push_back(line);
        }
        return strong;
    };
    std::vector<LineIdentifier> result;
    std::set<int> accepted;
    for (auto& peak : peaks) {
        if (peak.explained)
            continue;
        // Candidates: element families with a strong line at the peak whose strong lines all agree.
        double bestError = 1e300;
        int bestZ = 0;
        std::vector<int> bestLines;
        for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z) {
            if (excluded.count(z) || accepted.count(z))
                continue;
            for (AtomicShellFamily f : {K, L, M}) {
                double top = 0;
                for (int line = 0; line < EDX_LineCount; ++line)
                    if (toFamily(line) == f)
                        top = std::max(top, strength(z, line));
                if (!(top > 0))
                    continue;
                // The family's lines near the peak, by strength, must centre on it (unresolved
                // neighbours such as Mα and Mβ make one peak at their weighted centre) ...
                const double s = Sigma(peak.energy, record);
                // The cluster: lines within 2σ of the peak, grown by lines within 2σ of a member.
                std::vector<int> cluster;
                for (int line = 0; line < EDX_LineCount; ++line)
                    if (toFamily(line) == f && strength(z, line) > 0 && std::abs(atomic.EdgeEnergy(z, line) - peak.energy) <= 2 * s)
                        cluster.push_back(line);
                for (std::size_t i = 0; i < cluster.size(); ++i)
                    for (int line = 0; line < EDX_LineCount; ++line)
                        if (toFamily(line) == f && strength(z, line) > 0 &&
                            std::find(cluster.begin(), cluster.end(), line) == cluster.end() &&
                            std::abs(atomic.EdgeEnergy(z, line) - atomic.EdgeEnergy(z, cluster[i])) <= 2 * s)
                            cluster.push_back(line);
                double sw = 0, se = 0, nearTop = 0;
                for (int line : cluster) {
                    sw += strength(z, line);
                    se += strength(z, line) * atomic.EdgeEnergy(z, line);
                    nearTop = std::max(nearTop, strength(z, line));
                }
                if (!(sw > 0) || nearTop < parameters.strongLine * top)
                    continue;
                const double error = std::abs(se / sw - peak.energy) / s;
                if (error > parameters.tolerance)
                    continue;
                // ... and every strong line of the family must show counts where it falls.
                const std::vector<int> strong = strongLines(z, f);
                if (!strong.empty() && error < bestError) {
                    bestError = error;
                    bestZ = z;
                    bestLines = strong;
                }
            }
        }
        if (!bestZ)
            continue;
        accepted.insert(bestZ);
        // An element found through one family is reported with the lines of the family it is
        // quantified by, when that family's strong lines all show counts.
        if (const auto preferred = parameters.preferredFamilies.find(bestZ);
            preferred != parameters.preferredFamilies.end() && toFamily(bestLines.front()) != preferred->second) {
            const std::vector<int> lines = strongLines(bestZ, preferred->second);
            if (!lines.empty())
                bestLines = lines;
        }
        for (int line : bestLines)
            result.emplace_back(bestZ, line, atomic.EdgeEnergy(bestZ, line));
        // Every line of the element explains the peaks it falls on.
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(bestZ, line);
            if (atomic.RadiativePartitioningFunction(bestZ, line) >= 0.005)
                for (auto& p : peaks)
                    if (std::abs(p.energy - e) <= 3 * Sigma(e, record))
                        p.explained = true;
        }
        peak.explained = true;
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
