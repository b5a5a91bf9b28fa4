// EELS edges, windows, model quantification and maps.
#include "BrixLib/Eels.h"

#include "LeastSquares.h"
#include "SpectrumAxis.h"
#include "thread/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace Qyr::Imaging::Brix {

// Edge energies become background and signal windows, a power law ln-ln fitted to the background
// window is extended under the edge, and what remains is the edge's intensity. The net path sums
// counts less that background per edge; the model path solves for all edges at once, as scaled
// decaying steps. The map functions check areas, maps and windows first, then run one of the two
// paths for each pixel, by rows on a thread pool or on the calling thread. Windows, edges and
// results are matched by index, so their order must be kept throughout.
int ShellOf(int subshell)
{
    if (subshell == SubShellK) return 0;
    if (subshell >= L1 && subshell <= L3) return 1;
    if (subshell >= M1 && subshell <= M5) return 2;
    if (subshell >= N1 && subshell <= N7) return 3;
    if (subshell >= O1 && subshell <= O7) return 4;
    if (subshell >= P1 && subshell <= P5) return 5;
    if (subshell == Q1) return 6;
    return -1;
}

// Gives the position within the shell counted from 1, so L3 gives L3 - L1 + 1 = 3 and K gives 1; a
// value that ShellOf does not know gives 0. The table is indexed by ShellOf's result, so its
// entries must stay in the same shell order.
int SubShell(int subshell)
{
    static constexpr int first[] = {SubShellK, L1, M1, N1, O1, P1, Q1};
    const int shell = ShellOf(subshell);
    return shell < 0 ? 0 : subshell - first[shell] + 1;
}

IonizationEdge::IonizationEdge(int atomicNumber, int shell) : z(atomicNumber), subshell(shell)
{
    energy = AtomicInfo().AbsorptionEdge(z, subshell);
}

std::string IonizationEdge::Name() const { return AtomicInfo().Symbol(z) + " " + ShellStr(subshell); }

Atom::Atom(int atomicNumber) : z(atomicNumber) {}

// Walks the subshells from K to N7 and keeps those with a positive absorption energy. The list is
// in shell order, not sorted by energy, and the O, P and Q shells are not looked at.
std::vector<Atom::AtomicIonizationEdge> Atom::AllAtomicIonizationEdges() const
{
    const AtomicInfo atomic;
    std::vector<AtomicIonizationEdge> edges;
    for (int s : {int(SubShellK), int(L1), int(L2), int(L3), int(M1), int(M2), int(M3), int(M4), int(M5), int(N1), int(N2),
                  int(N3), int(N4), int(N5), int(N6), int(N7)})
        if (const double e = atomic.AbsorptionEdge(z, s); e > 0)
            edges.push_back({s, e});
    return edges;
}

std::vector<Atom::AtomicIonizationEdge> Atom::MajorAtomicIonizationEdges() const
{
    std::vector<AtomicIonizationEdge> edges;
    for (const auto& e : MajorIonizationEdges(z))
        edges.push_back({e.Subshell(), e.Energy()});
    return edges;
}

// Takes one edge per shell, K, L3 and M5, so an element gives at most three. Both energy limits
// are inclusive, and an element with no edge between them gives an empty list.
std::vector<IonizationEdge> MajorIonizationEdges(int z)
{
    std::vector<IonizationEdge> edges;
    for (int s : {int(SubShellK), int(L3), int(M5)}) {
        IonizationEdge edge(z, s);
        if (edge.Energy() >= minEdgeEnergy && edge.Energy() <= maxEdgeEnergy)
            edges.push_back(edge);
    }
    return edges;
}

// Scans the major edges of every element and orders the hits by distance from the energy, nearest
// first. The stable sort leaves equally distant edges in order of atomic number, then K, L3, M5.
// An edge exactly at the tolerance is kept.
std::vector<IonizationEdge> FindEdgeCandidates(double energy, double tolerance)
{
    std::vector<IonizationEdge> found;
    for (int z = 1; z <= AtomicInfo::MaxAtomicNumber; ++z)
        for (const auto& e : MajorIonizationEdges(z))
            if (std::abs(e.Energy() - energy) <= tolerance)
                found.push_back(e);
    std::stable_sort(found.begin(), found.end(), [energy](const auto& a, const auto& b) {
        return std::abs(a.Energy() - energy) < std::abs(b.Energy() - energy);
    });
    return found;
}

std::vector<IonizationEdge> FindEdgeCandidates(const AtomicInfo&, double energy)
{
    // The tolerance is 2 % of the energy but not below 10, the two meeting at 500: an energy of
    // 284 is searched to 10 either way, one of 1000 to 20.
    return FindEdgeCandidates(energy, std::max(10.0, 0.02 * std::abs(energy)));
}

std::vector<EelsWindow> EelsWindowsGenerator::CreateIntEelsWindows(const EelsQuantificationSettings& s)
{
    // Given windows are used only when there is one for each edge; otherwise they are all derived
    // from the onsets. Either way the result has one window per edge in the edges' order, which
    // the map functions rely on when they index by edge.
    if (!s.windows.empty() && s.windows.size() == s.edges.size())
        return s.windows;
    std::vector<EelsWindow> windows;
    // With a gap of 10, a pre-edge width of 50 and an integration width of 100, an onset at 500
    // gives the background 440 to 490 and the signal 500 to 600.
    for (const auto& e : s.edges)
        windows.push_back({{e.Energy() - s.preEdgeGap - s.preEdgeWidth, e.Energy() - s.preEdgeGap},
                           {e.Energy(), e.Energy() + s.integrationWidth}});
    return windows;
}

// Merges all edges into a single window, since the model solves for their shapes together. Without
// edges there is no onset to start from, so it throws.
EelsWindow EelsWindowsGenerator::CreateModelEelsWindows(const EelsQuantificationSettings& s)
{
    if (s.edges.empty())
        throw std::invalid_argument("EelsWindowsGenerator: no edges.");
    if (s.windows.size() == s.edges.size()) {
        // Generated windows: the background of the lowest edge, the signal over all edges.
        std::size_t lowest = 0;
        double last = 0;
        for (std::size_t i = 0; i < s.edges.size(); ++i) {
            if (s.edges[i].Energy() < s.edges[lowest].Energy())
                lowest = i;
            last = std::max(last, s.windows[i].signal.end);
        }
        // Edges at 700 and 500 whose signals end at 800 and 600 give the signal 500 to 800, with
        // the background window of the edge at 500. The signal starts at the onset itself, not at
        // the start of the stored window.
        return {s.windows[lowest].background, {s.edges[lowest].Energy(), last}};
    }
    double first = 1e300, last = 0;
    for (const auto& e : s.edges) {
        first = std::min(first, e.Energy());
        last = std::max(last, e.Energy() + s.integrationWidth);
    }
    return {{first - s.preEdgeGap - s.preEdgeWidth, first - s.preEdgeGap}, {first, last}};
}

// Keeps the order of the elements given; an element listed twice contributes its edges twice.
std::vector<IonizationEdge> MajorIonizationEdges(const std::vector<int>& elements)
{
    std::vector<IonizationEdge> edges;
    for (int z : elements) {
        const auto own = MajorIonizationEdges(z);
        edges.insert(edges.end(), own.begin(), own.end());
    }
    return edges;
}

// Carries over edges and windows as a matched pair, so the window generators taking settings use
// the stored windows instead of deriving new ones.
EelsQuantificationSettings::EelsQuantificationSettings(const EelsWindows& generated, int backgroundModelType,
                                                       int edgeModelType)
    : edges(generated.edges), windows(generated.windows), backgroundModel(backgroundModelType), edgeModel(edgeModelType)
{
}

namespace detail {

// Windows of the edges whose onset lies on the reference axis [offset, offset + n·d).
EelsWindows GenerateWindows(const std::vector<IonizationEdge>& edges, const Spectrum::spectrum_ref& reference, bool shared)
{
    // A default-constructed settings object supplies the gap and widths, so windows generated here
    // follow the class defaults and not a caller's settings.
    const EelsQuantificationSettings widths;
    const double begin = reference.info.offset;
    const double end = reference.info.offset + static_cast<double>(reference.bin_count) * reference.info.dispersion;
    EelsWindows result;
    // Written as a negation so that a NaN dispersion is refused along with zero and negative ones;
    // the result is then empty.
    if (!(reference.info.dispersion > 0) || reference.bin_count <= 0)
        return result;
    // Edges off the axis are dropped, so the result can be shorter than the input. Windows pair
    // with result.edges, not with the list passed in.
    for (const auto& e : edges)
        if (e.Energy() >= begin && e.Energy() < end)
            result.edges.push_back(e);
    double lowest = 0;
    if (!result.edges.empty())
        lowest = std::min_element(result.edges.begin(), result.edges.end(), [](const auto& a, const auto& b) {
                     return a.Energy() < b.Energy();
                 })->Energy();
    for (const auto& e : result.edges) {
        // With a shared background every window takes its pre-edge region from the lowest onset; a
        // region just before a higher edge could lie on the signal of a lower one.
        const double onset = shared ? lowest : e.Energy();
        EnergyWindow background{std::max(begin, onset - widths.preEdgeGap - widths.preEdgeWidth),
                                std::max(begin, onset - widths.preEdgeGap)};
        // An onset close to the start of the axis has both limits clamped to the same energy. With
        // the axis starting at 500, an onset at 505 and a gap of 10, both become 500, and the
        // first channel's span is used so that the window is not empty.
        if (!(background.end > background.begin))
            background = {begin, begin + reference.info.dispersion};
        // The signal is cut at the end of the axis. It cannot be empty, because the filter above
        // kept only onsets below that end.
        result.windows.push_back({background, {e.Energy(), std::min(end, e.Energy() + widths.integrationWidth)}});
    }
    return result;
}

} // namespace detail

EelsWindows EelsWindowsGenerator::CreateIntEelsWindows(const std::vector<IonizationEdge>& edges,
                                                        const Spectrum::spectrum_ref& reference)
{
    return detail::GenerateWindows(edges, reference, false);
}

// Still returns one window per edge. The overload taking settings later merges them, and takes the
// lowest edge's background, which all of them share here.
EelsWindows EelsWindowsGenerator::CreateModelEelsWindows(const std::vector<IonizationEdge>& edges,
                                                          const Spectrum::spectrum_ref& reference)
{
    return detail::GenerateWindows(edges, reference, true);
}

EelsModelResult::EelsModelResult(std::vector<double> m, std::vector<double> b, std::vector<IonizationEdge> e)
    : modeled(std::move(m)), background(std::move(b)), edges(std::move(e))
{
}

std::vector<double> EelsModelResult::Residual(const Spectrum::spectrum_ref& spectrum) const
{
    // The residual is as long as the shorter of model and spectrum. A negative bin count is raised
    // to 0 before the cast, which would otherwise turn it into a huge unsigned length.
    const auto n = std::min<std::size_t>(modeled.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, spectrum.bin_count)));
    const auto values = detail::SpectrumValues(spectrum, static_cast<long long>(n), "EelsModelResult");
    std::vector<double> residual(n);
    for (std::size_t j = 0; j < n; ++j)
        residual[j] = values[j] - modeled[j];
    return residual;
}

namespace detail {

// ln y = ln A − r ln E over the channels of a window (positive counts only); false when fewer
// than two channels qualify.
bool FitPowerLaw(const double* values, long long n, const spectrum_info& info, const EnergyWindow& w, double& a, double& r)
{
    const auto [first, end] = WindowChannels(info, n, w, "EELS power-law fit");
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (long long j = first; j < end; ++j) {
        const double e = ChannelCentre(info, j);
        // Neither logarithm exists for zero or negative arguments, so such channels are left out
        // of the sums and of the count.
        if (values[j] <= 0 || e <= 0)
            continue;
        const double x = std::log(e), y = std::log(values[j]);
        sx += x; sy += y; sxx += x * x; sxy += x * y;
        ++count;
    }
    // The determinant is zero when all used channels share one energy, and the negated test also
    // catches NaN. On failure a and r are left untouched, so callers set them to 0 beforehand.
    const double det = count * sxx - sx * sx;
    if (count < 2 || !(det > 0))
        return false;
    // An ordinary line fit in logarithms, each channel weighing the same. Counts of 1000 at 100
    // and 250 at 200 give the slope ln(0.25) / ln(2) = -2, so r = 2 and A = 1000 · 100² = 10^7.
    const double slope = (count * sxy - sx * sy) / det;
    r = -slope;
    a = std::exp((sy - slope * sx) / count);
    return true;
}

// Copies one pixel's bins to doubles. The argument passed to the lambda only selects the stored
// type by its own type; the bin stride is counted in bytes, since it is added to a byte pointer.
// An encoding outside the five cases throws.
std::vector<double> PixelValues(const Spectrum::dynamic_spectrum_image_ref& cube, int x, int y)
{
    std::vector<double> v(static_cast<std::size_t>(cube.bin_count));
    const unsigned char* p = cube.pixel_address(x, y);
    auto copy = [&](auto tag) {
        using T = decltype(tag);
        for (int b = 0; b < cube.bin_count; ++b)
            v[static_cast<std::size_t>(b)] = static_cast<double>(*reinterpret_cast<const T*>(p + b * cube.stride_bin));
    };
    switch (cube.encoding) {
    case Spectrum::UInt8: copy(std::uint8_t{}); break;
    case Spectrum::UInt16: copy(std::uint16_t{}); break;
    case Spectrum::UInt32: copy(std::uint32_t{}); break;
    case Spectrum::Float32: copy(float{}); break;
    case Spectrum::Float64: copy(double{}); break;
    default: throw std::invalid_argument("EelsMapper: unknown spectrum encoding.");
    }
    return v;
}

void CheckMaps(const Spectrum::dynamic_spectrum_image_ref& cube, const rectangle<int>& area, const std::vector<image_ref<float>>& maps,
               std::size_t edges)
{
    if (maps.size() != edges)
        throw std::invalid_argument("EelsMapper: one map per edge is needed.");
    // Right and bottom are exclusive, so they may equal the image's size, and a rectangle of no
    // width or height passes as an empty area.
    if (area.left < 0 || area.top < 0 || area.right > cube.width || area.bottom > cube.height || area.left > area.right ||
        area.top > area.bottom)
        throw std::invalid_argument("EelsMapper: the rectangle lies outside the spectrum image.");
    // Maps are written at image coordinates, not relative to the rectangle, so each must reach its
    // right and bottom limits even when the area starts far from the origin.
    for (const auto& m : maps)
        if (!m.data || m.width < area.right || m.height < area.bottom)
            throw std::invalid_argument("EelsMapper: a map is smaller than the rectangle.");
}

} // namespace detail

// Sums the signal channels less the background extended from the pre-edge fit. If that fit fails
// nothing is subtracted and the plain sum of counts is returned. The result can be negative where
// the extended background exceeds the counts.
double NetEdgeIntensity(const double* values, long long channels, const spectrum_info& info, const EelsWindow& window)
{
    double a = 0, r = 0;
    const bool fitted = detail::FitPowerLaw(values, channels, info, window.background, a, r);
    const auto [first, end] = detail::WindowChannels(info, channels, window.signal, "NetEdgeIntensity");
    double net = 0;
    for (long long j = first; j < end; ++j) {
        const double e = detail::ChannelCentre(info, j);
        net += values[j] - (fitted ? a * std::pow(e, -r) : 0.0);
    }
    return net;
}

EelsModelQuantifier::EelsModelQuantifier(const EelsQuantificationSettings& s, const spectrum_info& i, int n)
    : settings(s), info(i), channels(n)
{
    detail::CheckAxis(info, channels, "EelsModelQuantifier");
    const EelsWindow w = EelsWindowsGenerator::CreateModelEelsWindows(settings);
    // The returned channel ranges are discarded; the calls are made for their checks, so that
    // unsuitable windows are reported on construction and not at the first spectrum.
    detail::WindowChannels(info, channels, w.background, "EelsModelQuantifier");
    detail::WindowChannels(info, channels, w.signal, "EelsModelQuantifier");
}

// The channel count stays 0 because it is not known yet: the overload taking a spectrum reference
// builds a second quantifier with that spectrum's own length.
EelsModelQuantifier::EelsModelQuantifier(const EelsQuantificationSettings& s, const spectrum_info& i)
    : settings(s), info(i), channels(0)
{
    if (!(info.dispersion > 0) || !std::isfinite(info.dispersion) || !std::isfinite(info.offset))
        throw std::runtime_error("EelsModelQuantifier: the dispersion must be a positive finite number.");
}

EelsModelResult EelsModelQuantifier::Quantify(const Spectrum::spectrum_ref& spectrum) const
{
    try {
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, spectrum.bin_count));
        const auto values = detail::SpectrumValues(spectrum, spectrum.bin_count, "EelsModelQuantifier");
        // Answered before the inner quantifier is built, since its constructor throws when there
        // are no edges. The result is a zero model and background of the spectrum's length.
        if (settings.edges.empty())
            return {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), {}};
        // Offset and dispersion come from the constructor, not from the spectrum; only the stop
        // energy is recomputed for the actual length. An offset of 400 with 1000 channels of 0.5
        // stops at 900.
        spectrum_info axis = info;
        axis.stop_energy = info.offset + static_cast<double>(n) * info.dispersion;
        const EelsModelQuantifier fit(settings, axis, static_cast<int>(n));
        const Result r = fit.Quantify(std::vector<float>(values.begin(), values.end()));
        return {std::vector<double>(r.ModeledSpectrum.begin(), r.ModeledSpectrum.end()),
                std::vector<double>(r.Background.begin(), r.Background.end()), r.Edges};
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(e.what());
    }
}

// Fits the background first, then the edge shapes to what is left in the signal window, and last
// integrates each edge's own share. All working values are local, so one quantifier can serve
// several threads. Samples beyond the channel count are ignored.
EelsModelQuantifier::Result EelsModelQuantifier::Quantify(const std::vector<float>& spectrum) const
{
    if (spectrum.size() < static_cast<std::size_t>(channels))
        throw std::invalid_argument("EelsModelQuantifier: the spectrum is shorter than its settings say.");
    const auto n = static_cast<std::size_t>(channels);
    std::vector<double> y(spectrum.begin(), spectrum.begin() + static_cast<std::ptrdiff_t>(n));
    const EelsWindow w = EelsWindowsGenerator::CreateModelEelsWindows(settings);
    Result result;
    // Both start at 0 because a failed fit leaves them so: the background is then zero, the
    // reported exponent 0, and the edge shapes are flat steps without decay.
    double a = 0, r = 0;
    const bool fitted = detail::FitPowerLaw(y.data(), channels, info, w.background, a, r);
    result.exponent = r;
    result.Background.assign(n, 0.0f);
    for (std::size_t j = 0; j < n; ++j) {
        const double e = detail::ChannelCentre(info, static_cast<long long>(j));
        result.Background[j] = fitted && e > 0 ? static_cast<float>(a * std::pow(e, -r)) : 0.0f;
    }
    // Edge shapes: a step at the onset decaying as (E / Ek)^−r.
    const auto [first, end] = detail::WindowChannels(info, channels, w.signal, "EelsModelQuantifier");
    const auto k = static_cast<Eigen::Index>(settings.edges.size());
    Eigen::MatrixXd shapes = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), k);
    for (Eigen::Index c = 0; c < k; ++c) {
        const double ek = settings.edges[static_cast<std::size_t>(c)].Energy();
        for (std::size_t j = 0; j < n; ++j) {
            const double lo = info.offset + j * info.dispersion, hi = lo + info.dispersion;
            if (hi <= ek)
                continue;
            const double e = detail::ChannelCentre(info, static_cast<long long>(j));
            // The share of the channel above the onset: for an onset at 500.25 and a channel from
            // 500 to 501 it is 0.75.
            const double covered = std::min(1.0, (hi - std::max(lo, ek)) / info.dispersion);
            // The decay borrows the background's exponent: with r = 3 the shape has fallen to 2^-3
            // = 0.125 at twice the onset. Raising the energy to at least the onset keeps the
            // channel holding the edge from exceeding the step's height when its centre lies below
            // it.
            shapes(static_cast<Eigen::Index>(j), c) = covered * std::pow(std::max(e, ek) / ek, -r);
        }
    }
    const Eigen::Index rows = end - first;
    // Only the signal window's rows enter the solution, while the full shapes are kept so that the
    // model can be evaluated over the whole axis.
    Eigen::MatrixXd design = shapes.middleRows(first, rows);
    Eigen::VectorXd target(rows), weights(rows);
    for (Eigen::Index i = 0; i < rows; ++i) {
        const auto j = static_cast<std::size_t>(first + i);
        target(i) = y[j] - result.Background[j];
        // The variance of a count is taken as the count itself, so 400 counts weigh 1/400. The
        // floor of 1 keeps empty or negative channels from giving infinite or negative weights.
        weights(i) = 1.0 / std::max(1.0, y[j]);
    }
    const detail::LinearFit fit = detail::SolveWeighted(design, target, weights);
    const Eigen::VectorXd model = shapes * fit.coefficients;
    result.ModeledSpectrum.resize(n);
    result.Residual.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        result.ModeledSpectrum[j] = static_cast<float>(result.Background[j] + model(static_cast<Eigen::Index>(j)));
        result.Residual[j] = static_cast<float>(y[j] - result.ModeledSpectrum[j]);
    }
    for (Eigen::Index c = 0; c < k; ++c) {
        IonizationEdge edge = settings.edges[static_cast<std::size_t>(c)];
        // Each edge is integrated from its onset over the settings' integration width, also when
        // windows were supplied. Only its own fitted shape is summed, so overlapping edges are not
        // counted into each other.
        const auto [f, e] = detail::WindowChannels(info, channels, {edge.Energy(), edge.Energy() + settings.integrationWidth},
                                                   "EelsModelQuantifier");
        double area = 0;
        for (long long j = f; j < e; ++j)
            area += fit.coefficients(c) * shapes(j, c);
        edge.SetIntensity(area);
        result.Edges.push_back(edge);
    }
    return result;
}

// The pool may be null, in which case rows run on the calling thread. Only the pointer is stored,
// so the pool has to outlive the mapper's use of it.
EelsMapper::EelsMapper(Thread::ThreadPool* p) : pool(p) {}

// These stored settings serve the map functions that take an image object; those taking a spectrum
// image reference use their own settings argument, which hides the member.
EelsMapper::EelsMapper(Thread::ThreadPool* p, const EelsQuantificationSettings& s) : pool(p), settings(s) {}

void EelsMapper::CalculateNetIntensityMaps(const Spectrum::dynamic_spectrum_image_ref& cube,
                                           const EelsQuantificationSettings& settings, const rectangle<int>& area,
                                           const std::vector<image_ref<float>>& maps) const
{
    detail::CheckMaps(cube, area, maps, settings.edges.size());
    const auto windows = EelsWindowsGenerator::CreateIntEelsWindows(settings);
    // Windows are checked once before any row starts, so an unsuitable one throws on the calling
    // thread with the maps still unwritten.
    for (const auto& w : windows) {
        detail::WindowChannels(cube.info, cube.bin_count, w.background, "EelsMapper");
        detail::WindowChannels(cube.info, cube.bin_count, w.signal, "EelsMapper");
    }
    // Each call writes only the pixels of its own row, so rows can run in parallel without a lock.
    auto row = [&](int y, int) {
        for (int x = area.left; x < area.right; ++x) {
            const auto v = detail::PixelValues(cube, x, y);
            for (std::size_t e = 0; e < windows.size(); ++e)
                maps[e].at(x, y) = static_cast<float>(NetEdgeIntensity(v.data(), cube.bin_count, cube.info, windows[e]));
        }
    };
    if (pool)
        pool->parallel({area.top, area.bottom}, row);
    else
        for (int y = area.top; y < area.bottom; ++y)
            row(y, 0);
}

void EelsMapper::CalculateModeledIntensityMaps(const Spectrum::dynamic_spectrum_image_ref& cube,
                                               const EelsQuantificationSettings& settings, const rectangle<int>& area,
                                               const std::vector<image_ref<float>>& maps) const
{
    detail::CheckMaps(cube, area, maps, settings.edges.size());
    // Built once and shared by all rows. Unlike the net maps, which simply write nothing without
    // edges, this constructor throws when the settings have none.
    const EelsModelQuantifier quantifier(settings, cube.info, cube.bin_count);
    auto row = [&](int y, int) {
        for (int x = area.left; x < area.right; ++x) {
            const auto v = detail::PixelValues(cube, x, y);
            const auto result = quantifier.Quantify(std::vector<float>(v.begin(), v.end()));
            for (std::size_t e = 0; e < result.Edges.size(); ++e)
                maps[e].at(x, y) = static_cast<float>(result.Edges[e].Intensity());
        }
    };
    if (pool)
        pool->parallel({area.top, area.bottom}, row);
    else
        for (int y = area.top; y < area.bottom; ++y)
            row(y, 0);
}

namespace detail {

// Runs `pixel` (x, y, values) over the area's rows on the pool (or the caller's thread), each
// pixel's samples read as doubles; `maps` are checked against the image and the area first.
template <class F>
void ForEachPixel(Thread::ThreadPool* pool, const Spectrum::SpectrumImaging::PixelSpectrumImageBase& image,
                  const rectangle<int>& area, const std::vector<EelsMapRef>& maps, F&& pixel)
{
    const auto size = image.GetSize();
    if (area.left < 0 || area.top < 0 || area.right > size.width || area.bottom > size.height || area.left > area.right ||
        area.top > area.bottom)
        throw std::runtime_error("EelsMapper: the rectangle lies outside the spectrum image.");
    for (const auto& m : maps)
        if (!m.map.data || m.map.width < area.right || m.map.height < area.bottom)
            throw std::runtime_error("EelsMapper: a map is smaller than the rectangle.");
    const long long bins = image.GetBinCount();
    // With a pool, GetPixel and the callback run for several rows at once, so the callback must
    // write nothing shared beyond its own pixel.
    auto row = [&](int y, int) {
        for (int x = area.left; x < area.right; ++x) {
            const Spectrum::StlSpectrum s = image.GetPixel({x, y});
            pixel(x, y, SpectrumValues(s, bins, "EelsMapper"));
        }
    };
    if (pool)
        pool->parallel({area.top, area.bottom}, row);
    else
        for (int y = area.top; y < area.bottom; ++y)
            row(y, 0);
}

// Index of each edge's map in `maps` (-1: no map for its element).
std::vector<int> MapOfEdge(const std::vector<IonizationEdge>& edges, const std::vector<EelsMapRef>& maps)
{
    std::vector<int> index;
    for (const auto& e : edges) {
        // The last map with a matching atomic number wins. Several edges of one element, such as K
        // and L3, get the same index, and their intensities are added in that one map.
        int found = -1;
        for (std::size_t m = 0; m < maps.size(); ++m)
            if (maps[m].atomicNumber == e.AtomicNumber())
                found = static_cast<int>(m);
        index.push_back(found);
    }
    return index;
}

} // namespace detail

void EelsMapper::CalculateNetIntensityMaps(const Spectrum::SpectrumImaging::PixelSpectrumImageBase& image,
                                           const rectangle<int>& area, const std::vector<EelsMapRef>& maps) const
{
    const spectrum_info info = image.GetHeader().info;
    const long long bins = image.GetBinCount();
    const auto windows = EelsWindowsGenerator::CreateIntEelsWindows(settings);
    try {
        // Without edges the axis is not checked and there are no windows, so the call only clears
        // the maps inside the area.
        if (!settings.edges.empty())
            detail::CheckAxis(info, bins, "EelsMapper");
        for (const auto& w : windows) {
            detail::WindowChannels(info, bins, w.background, "EelsMapper");
            detail::WindowChannels(info, bins, w.signal, "EelsMapper");
        }
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(e.what());
    }
    const auto target = detail::MapOfEdge(settings.edges, maps);
    detail::ForEachPixel(pool, image, area, maps, [&](int x, int y, const std::vector<double>& v) {
        // Cleared first because the edges are added with +=; a map that matches no edge therefore
        // reads 0 inside the area. Pixels outside the area keep their contents.
        for (const auto& m : maps)
            m.map.at(x, y) = 0.0f;
        for (std::size_t e = 0; e < windows.size(); ++e)
            if (target[e] >= 0)
                maps[static_cast<std::size_t>(target[e])].map.at(x, y) +=
                    static_cast<float>(NetEdgeIntensity(v.data(), bins, info, windows[e]));
    });
}

void EelsMapper::CalculateModeledIntensityMaps(const Spectrum::SpectrumImaging::PixelSpectrumImageBase& image,
                                               const rectangle<int>& area, const std::vector<EelsMapRef>& maps) const
{
    const spectrum_info info = image.GetHeader().info;
    const long long bins = image.GetBinCount();
    // Left empty when there are no edges, since the constructor would throw; each pixel is then
    // cleared and skipped.
    std::optional<EelsModelQuantifier> quantifier;
    try {
        if (!settings.edges.empty())
            quantifier.emplace(settings, info, static_cast<int>(bins));
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(e.what());
    }
    const auto target = detail::MapOfEdge(settings.edges, maps);
    detail::ForEachPixel(pool, image, area, maps, [&](int x, int y, const std::vector<double>& v) {
        for (const auto& m : maps)
            m.map.at(x, y) = 0.0f;
        if (!quantifier)
            return;
        const auto result = quantifier->Quantify(std::vector<float>(v.begin(), v.end()));
        for (std::size_t e = 0; e < result.Edges.size() && e < target.size(); ++e)
            if (target[e] >= 0)
                maps[static_cast<std::size_t>(target[e])].map.at(x, y) += static_cast<float>(result.Edges[e].Intensity());
    });
}

} // namespace Qyr::Imaging::Brix
