// The shift measure's decision (ShiftStages.h): the margin between candidates, the rule among
// them, the series' nearness, a scan's line errors and whether one translation explains the frame.
#include "ShiftStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <system_error>
#include <tuple>

namespace PipelineStandIn::detail::numeric {

namespace parts {

LocalPeak PeakIn(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, const matching::Region& region)
{
    std::map<std::pair<int, int>, double> known;
    const auto at = [&](int x, int y) {
        const auto it = known.find({x, y});
        return it == known.end() ? -1.0 : it->second;
    };
    LocalPeak peak;
    for (int step = 0; step < 4; ++step) {
        std::vector<std::pair<int, int>> wanted;
        for (const auto& shift : matching::Matcher::Neighbourhood(sx, sy))
            if (!known.count(shift))
                wanted.push_back(shift);
        const std::vector<double> values = matching::Matches(reference, frame, wanted, &region);
        for (size_t i = 0; i < wanted.size(); ++i)
            known.emplace(wanted[i], values[i]);
        const double c = at(sx, sy), l = at(sx - 1, sy), r = at(sx + 1, sy), d = at(sx, sy - 1), u = at(sx, sy + 1);
        if (!(c > 0))
            return peak;
        const double best = std::max({l, r, d, u});
        if (best > c) {
            matching::TowardsBest(sx, sy, best, l, r, d);
            continue;
        }
        const matching::MatchedPart part = matching::PartMatched(frame.width, frame.height, sx, sy, &region);
        // One deviation of the difference of two matches over the part, and what it moves the vertex by.
        const double noise = std::sqrt(std::max(1e-12, 2 * (1 - c) / std::max(1.0, part.Pairs())));
        const auto along = [&](double a, double b, double& spread) {
            const bool logarithmic = a > 0 && b > 0;
            const double fa = logarithmic ? std::log(a) : a, fc = logarithmic ? std::log(c) : c, fb = logarithmic ? std::log(b) : b;
            const double curvature = fa - 2 * fc + fb;
            spread = curvature < 0 ? (logarithmic ? noise / c : noise) / (std::sqrt(2.0) * -curvature) : 1.0;
            return correlation::ParabolaVertex(fa, fc, fb);
        };
        peak.x = sx + along(l, r, peak.spreadX);
        peak.y = sy + along(d, u, peak.spreadY);
        peak.found = true;
        return peak;
    }
    // Still climbing: its peak lies several pixels away.
    peak.x = sx;
    peak.y = sy;
    peak.found = true;
    return peak;
}

// Whether one translation explains the frame at the whole-pixel shift (sx, sy): the part the frame
// shares with the reference is cut into quadrants, and each quadrant's shift (PeakIn) must agree with
// the whole part's, measured the same way, within kAgreement (kTurn times its distance on a small
// part) and kDeviations of their noise, and never by more than kMostApart (under a camera's fixed
// pattern correlated over a few pixels, within kPatterned whatever the noise). A
// turning specimen moves its quadrants against each other by the angle times their distance; a
// corner that matches a look-alike (where the turn is locally a translation) so shows its turn too.
// A quadrant without a match peak of its own near the shift (no specimen there) is not weighed.
// Returns the largest disagreement beyond the allowance (0 or less: explained; none measured: 0).
double Disagreement(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool patterned)
{
    const int width = frame.width, height = frame.height;
    const matching::Region shared{std::max(0, sx), std::max(0, sy), std::min(width, width + sx), std::min(height, height + sy)};
    const LocalPeak whole = PeakIn(reference, frame, sx, sy, shared);
    if (!whole.found)
        return 0;
    if (shared.x1 - shared.x0 < 2 * kLeastSide || shared.y1 - shared.y0 < 2 * kLeastSide)
        return 0;
    const int xm = (shared.x0 + shared.x1) / 2, ym = (shared.y0 + shared.y1) / 2;
    double worst = -std::numeric_limits<double>::infinity();
    int weighed = 0;
    for (const matching::Region& q : {matching::Region{shared.x0, shared.y0, xm, ym}, matching::Region{xm, shared.y0, shared.x1, ym},
                                      matching::Region{shared.x0, ym, xm, shared.y1}, matching::Region{xm, ym, shared.x1, shared.y1}}) {
        const LocalPeak part = PeakIn(reference, frame, static_cast<int>(std::lround(whole.x)), static_cast<int>(std::lround(whole.y)), q);
        if (!part.found)
            continue;
        ++weighed;
        // A turn moves a quadrant across the axis it lies along: along x by its distance in y.
        const double allowedX = std::min(kAgreement, kTurn * (shared.y1 - shared.y0) / 4.0);
        const double allowedY = std::min(kAgreement, kTurn * (shared.x1 - shared.x0) / 4.0);
        // Under a camera's fixed pattern its chance match with the specimen, no white noise, moves
        // a broad peak: there the quadrants must agree within kPatterned whatever the noise.
        // Never more than kMostApart: quadrants a pixel apart leave the frame's shift unknown to a pixel.
        const double beyondX = patterned ? std::abs(part.x - whole.x) - std::max(allowedX, kPatterned)
                                         : std::abs(part.x - whole.x) - std::min(kMostApart, allowedX + kDeviations * std::hypot(part.spreadX, whole.spreadX));
        const double beyondY = patterned ? std::abs(part.y - whole.y) - std::max(allowedY, kPatterned)
                                         : std::abs(part.y - whole.y) - std::min(kMostApart, allowedY + kDeviations * std::hypot(part.spreadY, whole.spreadY));
        worst = std::max({worst, beyondX, beyondY});
    }
    return weighed >= 2 ? worst : 0;
}

// How far the frame's rows (or its columns) move against the reference's at the whole-pixel shift
// (sx, sy): each matched row's own shift along x (each column's along y), the vertex of its match
// one pixel either side, weighed by how sharply it matches, spread about their mean (px^2; -1 where
// too few are sharp enough). A scan whose rows lie aside by the same amounts in every frame moves
// each row by the difference of the two rows' errors, and leaves them where the frame's rows meet
// the same rows of the reference (no row offset); it moves no column along y.
double LineSpread(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool rows)
{
    const int width = frame.width, height = frame.height;
    // Along the line: x (rows) or y (columns); across: the lines measured.
    const int along = rows ? width : height, across = rows ? height : width, shiftAlong = rows ? sx : sy, shiftAcross = rows ? sy : sx;
    const int step = matching::MatchedRowStep(across);
    // Along the middle kLineLength of each line at most (row errors run through the whole frame).
    int a0 = std::max(0, shiftAlong + 1), a1 = std::min(along, along + shiftAlong - 1);
    if (a1 - a0 > kLineLength) {
        a0 += (a1 - a0 - kLineLength) / 2;
        a1 = a0 + kLineLength;
    }
    const int c0 = std::max(0, shiftAcross), c1 = std::min(across, across + shiftAcross);
    const int n = a1 - a0;
    if (n < 4 * kLeastSide || c1 - c0 < 2 * kLeastSide)
        return -1;
    const auto value = [&](const matching::Centred& image, int line, int position) {
        return rows ? image.row(line)[position] : image.row(position)[line];
    };
    // The lines measured in bands (each line's arithmetic the same whichever band measures it),
    // gathered in their order below.
    const int firstLine = (c0 + step - 1) / step * step;
    const int lines = c1 > firstLine ? (c1 - firstLine + step - 1) / step : 0;
    std::vector<std::pair<double, double>> measured(static_cast<size_t>(lines));   // (shift, weight); weight 0: not sharp enough
    ForRowBands(lines, 3.0 * 5 * n, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const int c = firstLine + k * step;
            double r[3];
            bool flat = false;
            for (int j = -1; j <= 1 && !flat; ++j) {
                double ab = 0, sa = 0, aa = 0, sb = 0, bb = 0;
                for (int i = a0; i < a1; ++i) {
                    const double a = value(frame, c, i), b = value(reference, c - shiftAcross, i - (shiftAlong + j));
                    ab += a * b;
                    sa += a;
                    aa += a * a;
                    sb += b;
                    bb += b * b;
                }
                const double va = aa - sa * sa / n, vb = bb - sb * sb / n;
                flat = !(va > 0 && vb > 0);
                r[j + 1] = flat ? 0 : (ab - sa * sb / n) / std::sqrt(va * vb);
            }
            const double curvature = r[0] - 2 * r[1] + r[2];
            if (flat || !(r[1] > kLineMatch) || !(curvature < 0))
                continue;
            measured[static_cast<size_t>(k)] = {correlation::ParabolaVertex(r[0], r[1], r[2]), -curvature};
        }
    });
    std::vector<std::pair<double, double>> shifts;   // (shift, weight) of each line measured
    for (const auto& line : measured)
        if (line.second > 0)
            shifts.push_back(line);
    double weights = 0, sum = 0, squares = 0;
    for (const auto& [t, w] : shifts) {
        weights += w;
        sum += w * t;
        squares += w * t * t;
    }
    if (shifts.size() < kLeastSide || !(weights > 0))
        return -1;
    const double mean = sum / weights;
    return std::max(0.0, squares / weights - mean * mean);
}

LineGain LineGainAt(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool rows)
{
    constexpr int J = kLineReach, N = 2 * J + 1;
    using Offsets = std::array<double, N>;
    const int width = frame.width, height = frame.height, step = matching::MatchedRowStep(height);
    const int jx = rows ? J : 0, jy = rows ? 0 : J;
    const int x0 = std::max(0, sx + jx), x1 = std::min(width, width + sx - jx);
    const int y1 = std::min(height, height + sy - jy);
    const int y0 = (std::max(0, sy + jy) + step - 1) / step * step;
    if (x1 - x0 < 2 * kLeastSide || y1 - y0 < 2 * kLeastSide)
        return {};
    const int matchedRows = (y1 - y0 + step - 1) / step;
    const size_t lines = static_cast<size_t>(rows ? matchedRows : x1 - x0);
    // Per half (the left and right halves of a row, the upper and lower of a column) and line: the
    // sums of a b at each offset, of b at each offset, of a, and the pixels.
    struct Half {
        std::vector<Offsets> ab, b;
        std::vector<double> a, count;
    };
    Half halves[2];
    for (Half& h : halves) {
        h.ab.assign(lines, Offsets{});
        h.b.assign(lines, Offsets{});
        h.a.assign(lines, 0.0);
        h.count.assign(lines, 0.0);
    }
    double saa = 0, sbb = 0, sa = 0, sb = 0, total = 0;
    const int xMiddle = (x0 + x1) / 2;
    int row = 0;
    for (int y = y0; y < y1; y += step, ++row) {
        const float* a = frame.row(y);
        for (int j = -J; j <= J; ++j) {
            const float* b = reference.row(y - sy - (rows ? 0 : j)) - sx - (rows ? j : 0);
            for (int x = x0; x < x1; ++x) {
                const size_t line = static_cast<size_t>(rows ? row : x - x0);
                Half& h = halves[rows ? (x >= xMiddle) : (2 * row >= matchedRows)];
                h.ab[line][static_cast<size_t>(j + J)] += static_cast<double>(a[x]) * b[x];
                h.b[line][static_cast<size_t>(j + J)] += b[x];
                if (j == 0) {
                    h.a[line] += a[x];
                    h.count[line] += 1;
                    saa += static_cast<double>(a[x]) * a[x];
                    sbb += static_cast<double>(b[x]) * b[x];
                    sa += a[x];
                    sb += b[x];
                    total += 1;
                }
            }
        }
    }
    const double ma = sa / total, mb = sb / total;
    const double va = saa - sa * ma, vb = sbb - sb * mb;
    if (!(va > 0 && vb > 0))
        return {};
    // A half's covariance at the offset t, and the offset it peaks at.
    const auto at = [](const Offsets& c, double t) {
        const int k = std::clamp(static_cast<int>(std::lround(t)), -J + 1, J - 1);
        const double l = c[static_cast<size_t>(k - 1 + J)], m = c[static_cast<size_t>(k + J)], r = c[static_cast<size_t>(k + 1 + J)], u = t - k;
        return m + (r - l) * u / 2 + (l - 2 * m + r) * u * u / 2;
    };
    const auto peak = [](const Offsets& c) {
        int k = -J + 1;
        for (int j = -J + 1; j <= J - 1; ++j)
            if (c[static_cast<size_t>(j + J)] > c[static_cast<size_t>(k + J)])
                k = j;
        return k + correlation::ParabolaVertex(c[static_cast<size_t>(k - 1 + J)], c[static_cast<size_t>(k + J)], c[static_cast<size_t>(k + 1 + J)]);
    };
    std::vector<Offsets> covariance[2];
    Offsets sum{};
    for (int e = 0; e < 2; ++e) {
        const Half& h = halves[e];
        covariance[e].resize(lines);
        for (size_t l = 0; l < lines; ++l)
            for (size_t j = 0; j < N; ++j) {
                covariance[e][l][j] = h.ab[l][j] - ma * h.b[l][j] - mb * h.a[l] + h.count[l] * ma * mb;
                sum[j] += covariance[e][l][j];
            }
    }
    const double common = peak(sum);
    double gain = 0, squares = 0;
    for (size_t l = 0; l < lines; ++l) {
        const Offsets &first = covariance[0][l], &second = covariance[1][l];
        const double g = at(second, peak(first)) - at(second, common) + at(first, peak(second)) - at(first, common);
        gain += g;
        squares += g * g;
    }
    const double scale = std::sqrt(va * vb);
    return {gain / scale, std::sqrt(squares) / scale};
}

// What a candidate's match gains at its whole pixel with the lines of a scan's errors freed.
double FreedGain(const matching::Centred& reference, const matching::Centred& frame, const matching::MatchPeak& at, const ShiftReference::ScanErrors& freed)
{
    const int sx = static_cast<int>(std::lround(at.x)), sy = static_cast<int>(std::lround(at.y));
    return (freed.rows ? LineGainAt(reference, frame, sx, sy, true).gain : 0) + (freed.columns ? LineGainAt(reference, frame, sx, sy, false).gain : 0);
}

} // namespace parts

namespace deciding {

namespace {

// How far noise moves the difference of the matches of two candidates a and b, as one deviation.
// With a share q of the variance of the frame and of the reference noise (1 - the best match), the
// difference over n pairs of pixels varies by 2 / n (2 q (1 - q) (1 - rho) + q^2), where rho is how
// alike the specimen is to itself at the offset between them (the reference's match with itself
// there less its noise) over the part both share: a lattice's look-alikes differ by the noise of the
// pixels alone, two unlike shifts by the specimen's as well. (Here with the specimen's match with
// itself at the offset between the two given: `self`.)
double DeviationWith(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best, double self)
{
    const int width = reference.pixels.width, height = reference.pixels.height;
    const double q = std::clamp(1 - best, 0.0, 1.0);
    const int ax = static_cast<int>(std::lround(a.x)), ay = static_cast<int>(std::lround(a.y));
    const int bx = static_cast<int>(std::lround(b.x)), by = static_cast<int>(std::lround(b.y));
    const double rho = std::clamp(self / std::max(1 - q, 1e-3), 0.0, 1.0);
    // The share of the pixels the two shared parts have in common.
    const auto span = [](int size, int s) { return std::pair{std::max(0, s), std::min(size, size + s)}; };
    const auto [ax0, ax1] = span(width, ax);
    const auto [bx0, bx1] = span(width, bx);
    const auto [ay0, ay1] = span(height, ay);
    const auto [by0, by1] = span(height, by);
    const double common = std::max(0, std::min(ax1, bx1) - std::max(ax0, bx0)) * static_cast<double>(std::max(0, std::min(ay1, by1) - std::max(ay0, by0)));
    const double larger = std::max(static_cast<double>(ax1 - ax0) * (ay1 - ay0), static_cast<double>(bx1 - bx0) * (by1 - by0));
    const double shared = larger > 0 ? common / larger : 0;
    const double n = std::max(1.0, std::min(a.pairs, b.pairs));
    return std::sqrt(2 / n * (2 * q * (1 - q) * (1 - rho * shared) + q * q));
}

double MarginWith(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best, double deviations, double self)
{
    const double climbError = std::max(kClimbError, reference.ClimbError());
    return deviations * DeviationWith(reference, a, b, best, self) + kFloor + (a.between ? 0 : climbError) + (b.between ? 0 : climbError) +
           reference.SamplingError();
}

// A lattice whose rows of atoms lie this far apart at least (along either of its two shortest
// vectors: its cell's area over the longer) is matched with itself between whole pixels below: on
// a square one of 2.5 px or a hexagonal one of 3 px (rows 2.6 px apart) the look-alikes' matches
// between pixels differ by up to 0.01 more than their noise (what the spectrum's shift does to a
// lattice so near the sampling limit), which the margins with its whole pixels' match with itself
// alone cover.
constexpr double kLeastRowsBetween = 2.75;

// How well the reference matches itself at the offset between two candidates: at their whole
// pixels' offset; on a lattice finer than its whole-pixel periods, at the offset itself measured
// between whole pixels (the peak of its match with itself there), since on a lattice of a few
// pixels the whole pixels' offset between two look-alikes lies a fraction of a pixel off their
// vector, where the lattice matches itself far less (on a 3 px lattice 0.2 px off: 0.87 where its
// vector has 0.97, and 0.45 for a whole pixel 0.8 px off). That widened the margins between
// look-alikes that a specimen's detail on the lattice (particles) tells apart, so that nearness
// decided them: a first frame drifted 0.65-1 of the spacing was taken at the look-alike the other
// way though the frame matched its true shift clearly better.
double SelfMatchBetween(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b)
{
    const int dx = static_cast<int>(std::lround(a.x)) - static_cast<int>(std::lround(b.x));
    const int dy = static_cast<int>(std::lround(a.y)) - static_cast<int>(std::lround(b.y));
    const double atWhole = reference.SelfMatch(dx, dy);
    const auto& v = reference.LatticeVectors();
    if (v.size() != 2)
        return atWhole;
    const double area = std::abs(v[0].first * v[1].second - v[0].second * v[1].first);
    if (!(area / std::max(std::hypot(v[0].first, v[0].second), std::hypot(v[1].first, v[1].second)) >= kLeastRowsBetween))
        return atWhole;
    const CentredPixels& pixels = reference.Matched();
    matching::MatchPeak offset;
    offset.x = a.x - b.x;
    offset.y = a.y - b.y;
    if (!refining::SharedPartAt(static_cast<int>(std::lround(offset.x)), static_cast<int>(std::lround(offset.y)), pixels.width, pixels.height).large)
        return atWhole;
    refining::MatchBetween(pixels, offset, [&](const std::array<int, 6>& bounds) -> const ShiftReference::PartOf& { return reference.Part(bounds); });
    // (Within the fraction's reach of the offset: a peak farther off is another's.)
    if (!(std::abs(offset.x - (a.x - b.x)) <= 0.5 && std::abs(offset.y - (a.y - b.y)) <= 0.5))
        return atWhole;
    return std::max(atWhole, offset.value);
}

} // namespace

double Deviation(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best)
{
    const int ax = static_cast<int>(std::lround(a.x)), ay = static_cast<int>(std::lround(a.y));
    const int bx = static_cast<int>(std::lround(b.x)), by = static_cast<int>(std::lround(b.y));
    return DeviationWith(reference, a, b, best, reference.SelfMatch(ax - bx, ay - by));
}

// The margin by which a's match must exceed b's for a to be better on the evidence.
double Margin(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best, double deviations)
{
    const double climbError = std::max(kClimbError, reference.ClimbError());
    return deviations * Deviation(reference, a, b, best) + kFloor + (a.between ? 0 : climbError) + (b.between ? 0 : climbError) +
           reference.SamplingError();
}

// A camera's fixed pattern matches itself at zero shift wherever the specimen is: a spike one
// pixel wide on the specimen's match, whose peak is as broad as the reference's match with itself
// (its fall from one pixel to two tells how much it falls from zero to one, the top of a Gaussian).
// A match at zero higher than its neighbours allow for a peak that broad is the pattern's: it is
// lowered to the specimen's share of it (as its neighbours' mean has it: the specimen's peak where
// it lies at zero, and no peak of its own where the specimen's lies on). Returns whether it was.
bool LowerPatternAtZero(const ShiftReference& reference, matching::Matcher& matcher)
{
    const int width = reference.pixels.width, height = reference.pixels.height;
    matcher.Need(matching::Matcher::Neighbourhood(0, 0));
    const double s1 = (reference.SelfMatch(1, 0) + reference.SelfMatch(0, 1)) / 2, s2 = (reference.SelfMatch(2, 0) + reference.SelfMatch(0, 2)) / 2;
    const double zero = matcher.At(0, 0);
    const double highest = std::max({matcher.At(-1, 0), matcher.At(1, 0), matcher.At(0, -1), matcher.At(0, 1)});
    const double mean = (matcher.At(-1, 0) + matcher.At(1, 0) + matcher.At(0, -1) + matcher.At(0, 1)) / 4;
    const matching::MatchedPart part = matching::PartMatched(width, height, 0, 0);
    if (!(s1 > 0 && s2 > 0 && s2 < s1 && zero > 0 && part.rows > 0))
        return false;
    const double fall = std::clamp(std::cbrt(s2 / s1), 0.3, 1.0);
    const double allowed = std::max(highest, 0.0) / fall;
    if (!(zero > allowed + kClear * std::sqrt((1 - zero * zero) / part.Pairs()) + kFloor))
        return false;
    matcher.Set(0, 0, std::max(mean, 0.0) / fall);
    return true;
}

// How far from the predicted shift nearness may decide, for a candidate `separation` from the next:
// within kDecidingShare of the separation while the series has no motion yet (the first frame
// after a new reference); once it has, within kFollowingShare of it, on a lattice kFollowingReach
// px at most, and the steps' scatter, for each frame since the last decided one (at most
// kDecidingShare). (A drift's step changes by pixels, whatever the specimen's spacing: on a
// lattice of 8 px a step 0.1 of the spacing off the motion, 0.8 px, may as well be a jump of 0.9
// of it on, and on a pure lattice or under a thickness ramp nothing in the frames tells the two
// apart.)
double NearnessReach(const ShiftReference& reference, const ShiftExpectation& expected, double separation)
{
    const double following = reference.Lattice() ? std::min(correlation::kFollowingShare * separation, correlation::kFollowingReach)
                                                 : correlation::kFollowingShare * separation;
    return expected.moving ? std::min(correlation::kDecidingShare * separation, (following + kScatter * expected.scatter) * expected.ahead)
                           : correlation::kDecidingShare * separation;
}

constexpr double kLeastFolded = 2.75;
constexpr double kMostFolded = 3.95;

// The choice among the candidates (matched against the reference; `best` the best of those above
// chance, or none). Those that match as well as the best within the margin of their evidence are
// alike; they are matched against the previous decided frame too, where there is one, and its
// evidence is added to the reference's. The best wins when none is alike, or when it comes clear
// with the previous frame's evidence; of alike ones, the one nearest the predicted shift when the
// tracking holds, when it lies within reach of it (kDecidingShare of its distance to the next for
// the first frame after a new reference, kFollowingShare of it per frame once the series moves)
// and no other matches better by kAlike deviations (the match says the specimen has not moved as
// predicted); otherwise the frame is ambiguous. With `freed` lines (a scan's errors taken out of the
// evidence, see WithoutScanErrors) the candidates' matches are those with their lines freed, the
// previous frame's are freed alike, and the rows' test below, which that replaces, is not made.
Choice Decide(const ShiftReference& reference, const matching::Centred& frame, const std::vector<matching::MatchPeak>& candidates,
              const matching::MatchPeak* best, const ShiftExpectation& expected, const ShiftReference::ScanErrors* freed)
{
    Choice choice;
    if (!best || !(best->value >= correlation::kLeastMatch))
        return choice;
    std::vector<const matching::MatchPeak*> alike{best};
    // A candidate measured between whole pixels is weighed with what its match lost there to a fine
    // lattice's harmonics folded back (ShiftReference::SamplingLoss, as a share of the best's match):
    // a sharp lattice of 3 px matched at a shift between pixels falls short of its look-alike a
    // whole pixel from zero by up to 0.08, far more than a few particles tell them apart by, and
    // the look-alike was taken (climbed candidates carry the whole pixels' matches, which lose nothing).
    // (On a lattice whose shortest vector is kLeastFolded px at least: finer, its folded harmonics
    // stand as high as its first orders, and the lattice found among them may be one of twice its
    // cell, whose folds are none of the specimen's. And whose rows lie under kMostFolded px apart
    // (its cell's area over its longer vector), so that its second orders fold (rows measured within
    // a few hundredths of 4 px put their second orders at the sampling limit, folded nowhere: a
    // 4 x 6 px cell turned 20 deg under a faint pattern in blocks, its rows measured just under 4 px,
    // had two frames taken a vector off at 0.88 by phase correlation): a coarser one folds
    // only its weak higher orders, and on its dense lattice of frequencies a peak of other origin,
    // such as a scan's row errors, falls near a folded point by chance.)
    const auto& v = reference.LatticeVectors();
    double lattice = 0;
    if (v.size() == 2) {
        const double shortest = std::min(std::hypot(v[0].first, v[0].second), std::hypot(v[1].first, v[1].second));
        const double rows = std::abs(v[0].first * v[1].second - v[0].second * v[1].first) /
                            std::max(std::hypot(v[0].first, v[0].second), std::hypot(v[1].first, v[1].second));
        if (shortest >= kLeastFolded && rows < kMostFolded)
            lattice = std::clamp(best->value, 0.0, 1.0);
    }
    const auto weighed = [&](const matching::MatchPeak& c) { return c.value + (c.between && lattice > 0 ? lattice * reference.SamplingLoss(c.x, c.y) : 0); };
    // (Whether or not their own match could be chance: near the chance bound a look-alike of the
    // best falls below it as easily as the best rises above it.)
    for (const matching::MatchPeak& c : candidates)
        if (&c != best && weighed(*best) - weighed(c) <= Margin(reference, *best, c, best->value, kClear))
            alike.push_back(&c);
    // A scan's rows lying aside by the same amounts in every frame match themselves where the frame's
    // rows meet the same rows of the reference (and nearly so at a small row offset): a best supported
    // by that alone is no evidence. Where the next best at another row offset (within kRowBoost) has
    // its rows move against each other by far more than the best's and than its own columns
    // (kRowSpread), it is alike the best, which can neither win by its match nor speak against
    // nearness.
    const matching::MatchPeak* boosted = nullptr;
    {
        const auto row = [](const matching::MatchPeak& c) { return static_cast<int>(std::lround(c.y)); };
        const matching::MatchPeak* other = nullptr;
        for (const matching::MatchPeak& c : candidates)
            if (&c != best && row(c) != row(*best) && best->value - c.value <= kRowBoost && (!other || c.value > other->value))
                other = &c;
        if (other && !freed) {
            // (Its columns must not move alike: a turn, a moire or a look-alike that is none moves both.)
            const int bx = static_cast<int>(std::lround(best->x)), ox = static_cast<int>(std::lround(other->x));
            const double at = parts::LineSpread(reference.Matched(), frame, bx, row(*best), true);
            const double beside = parts::LineSpread(reference.Matched(), frame, ox, row(*other), true);
            // (Where the best's rows move as well, far more than its columns, the rows' errors move
            // both, and the best is such a look-alike by the chance of the errors.)
            const bool alsoBest =
                at > kRowSpreadFloor && at > kRowSpread * std::max(0.0, parts::LineSpread(reference.Matched(), frame, bx, row(*best), false)) + kRowSpreadFloor;
            const double columns = at >= 0 && (beside > kRowSpread * at + kRowSpreadFloor || (alsoBest && beside > kRowSpreadFloor))
                                       ? parts::LineSpread(reference.Matched(), frame, ox, row(*other), false)
                                       : -1;
            // (And its rows must lie aside alike along their length: a scan's row errors move a
            // whole row by one amount, found on one half of the row and holding on the other, where
            // two lattices a few degrees apart move each row by what its stretch of their moire
            // holds, which changes along it.)
            if (columns >= 0 && beside > kRowSpread * columns + kRowSpreadFloor &&
                parts::LineGainAt(reference.Matched(), frame, ox, row(*other), true).gain > 0) {
                boosted = best;
                if (std::find(alike.begin(), alike.end(), other) == alike.end())
                    alike.push_back(other);
            }
        }
    }
    if (alike.size() == 1)
        return {ShiftChoice::Specimen, best};
    // The previous decided frame's evidence: each alike candidate's match with it at the shift
    // between the two.
    std::vector<matching::MatchPeak> previous;
    double previousBest = -1;
    if (expected.previous && expected.previous->width == frame.width && expected.previous->height == frame.height) {
        matching::Matcher matcher(*expected.previous, frame);
        for (const matching::MatchPeak* c : alike) {
            previous.push_back(matcher.Climb(static_cast<int>(std::lround(c->x - expected.previousX)),
                                             static_cast<int>(std::lround(c->y - expected.previousY))));
            if (freed && previous.back().value > -1)
                previous.back().value += parts::FreedGain(*expected.previous, frame, previous.back(), *freed);
            previousBest = std::max(previousBest, previous.back().value);
            if (!(previous.back().value > -1)) {
                previous.clear();   // a candidate it cannot weigh: the reference's evidence alone
                break;
            }
        }
    }
    // Where some are measured between whole pixels, only those may win or speak against nearness
    // (the others may only keep the best from being clear).
    const bool measured = std::any_of(alike.begin(), alike.end(), [](const matching::MatchPeak* c) { return c->between; });
    const auto counts = [&](size_t i) { return !measured || alike[i]->between; };
    const auto total = [&](size_t i) { return weighed(*alike[i]) + (previous.empty() ? 0 : previous[i].value); };
    size_t top = 0;
    for (size_t i = 1; i < alike.size(); ++i)
        if (counts(i) && (!counts(top) || total(i) > total(top)))
            top = i;
    const double level = alike[top]->value;   // the best match that counts: its noise sets the margins
    // (The specimen's match with itself between each pair, measured once.)
    std::map<std::pair<size_t, size_t>, double> selves;
    const auto self = [&](size_t i, size_t j) {
        const std::pair<size_t, size_t> key{std::min(i, j), std::max(i, j)};
        const auto it = selves.find(key);
        return it != selves.end() ? it->second : selves.emplace(key, SelfMatchBetween(reference, *alike[key.first], *alike[key.second])).first->second;
    };
    const auto margin = [&](size_t i, size_t j, double deviations) {
        return MarginWith(reference, *alike[i], *alike[j], level, deviations, self(i, j)) +
               (previous.empty() ? 0 : Margin(reference, previous[i], previous[j], previousBest, deviations));
    };
    bool clear = alike[top] != boosted;
    for (size_t j = 0; j < alike.size() && clear; ++j)
        clear = j == top || total(top) - total(j) > margin(top, j, kClear);
    if (clear)
        return {ShiftChoice::Specimen, alike[top]};
    const auto fromExpected = [&](size_t i) { return std::hypot(alike[i]->x - expected.x, alike[i]->y - expected.y); };
    std::vector<size_t> order(alike.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fromExpected(a) < fromExpected(b); });
    const size_t nearest = order[0];
    choice.chosen = alike[nearest];
    choice.choice = ShiftChoice::Ambiguous;
    if (!expected.tracking)
        return choice;
    const double separation = std::hypot(alike[order[1]]->x - alike[nearest]->x, alike[order[1]]->y - alike[nearest]->y);
    bool contradicted = false;
    for (size_t j = 0; j < alike.size() && !contradicted; ++j)
        contradicted = j != nearest && counts(j) && alike[j] != boosted && total(j) - total(nearest) > margin(j, nearest, kAlike);
    // How near (NearnessReach): a frame that leaves the motion by more has jumped, by a share of a
    // look-alike's distance or by the rest of it the other way, which the match did not tell apart.
    const double reach = NearnessReach(reference, expected, separation);
    if (fromExpected(nearest) <= reach && !contradicted)
        choice.choice = ShiftChoice::Nearest;
    return choice;
}

double ShortestPeriod(const ShiftReference& reference)
{
    double shortest = std::numeric_limits<double>::infinity();
    for (const auto& [px, py] : reference.Periods())
        shortest = std::min(shortest, std::hypot(px, py));
    // (A lattice finer than its whole-pixel periods: its shortest vector.)
    for (const auto& [vx, vy] : reference.LatticeVectors())
        shortest = std::min(shortest, std::hypot(vx, vy));
    return shortest;
}

double LightRun(const ShiftReference& reference, const camera::Illumination& own)
{
    if (!reference.light || !(reference.light->smoothness <= kLightMisfit && own.smoothness <= kLightMisfit))
        return 0;
    const camera::LightMotion moved = camera::LightMoved(*reference.light, own);
    return moved.measured && moved.atZero >= kLightChange && moved.atShift <= kLightExplained * moved.atZero ? std::hypot(moved.x, moved.y) : 0;
}

bool LeavesCourse(const ShiftReference& reference, const matching::MatchPeak& chosen, const ShiftExpectation& expected, bool unlit)
{
    // (Whether or not the series still tracks: after a frame that could not be decided between
    // look-alikes the course the series had before it is still the drift's best prediction, and a
    // frame far from it needs evidence of its own as after an unconfirmed one.)
    if (!reference.Lattice() || (!expected.moving && !unlit))
        return false;
    const double shortest = ShortestPeriod(reference);
    // (A frame whose light is apart from the reference's before the series moves: the drift is not
    // known yet, and the place of the last decided frame is the course within half a period.)
    if (!expected.moving)
        return std::hypot(chosen.x - expected.x, chosen.y - expected.y) > kCourseShare * shortest;
    const double step = std::hypot(expected.x - expected.previousX, expected.y - expected.previousY);
    const double allowed = std::min(kCourseShare * shortest, kCourseReach + step + kScatter * expected.scatter * expected.ahead);
    return std::hypot(chosen.x - expected.x, chosen.y - expected.y) > allowed;
}

constexpr double kConfirmingPart = 0.5;

bool Confirmed(const ShiftReference& reference, const matching::Centred& frame, const matching::MatchPeak& chosen, const ShiftExpectation& expected)
{
    if (!expected.previous || expected.previous->width != frame.width || expected.previous->height != frame.height)
        return false;
    // Only the frame just before says so: what the camera adds to both frames in place (an
    // envelope, dust, a line left) favours the shorter step, which is the course's between
    // neighbours; after frames left undecided the course's step is long, and a look-alike's may be
    // the one favoured.
    if (expected.ahead > 1)
        return false;
    // A step that leaves the two frames less than kConfirmingPart of a frame to share is no
    // evidence: under light that moves across a lattice, the lit corners of two frames match at a
    // far look-alike's step better than the whole frames at the drift's.
    const int stepX = static_cast<int>(std::lround(chosen.x - expected.previousX)), stepY = static_cast<int>(std::lround(chosen.y - expected.previousY));
    const double sharedShare = static_cast<double>(std::max(0, frame.width - std::abs(stepX))) * std::max(0, frame.height - std::abs(stepY)) /
                               (static_cast<double>(frame.width) * frame.height);
    if (sharedShare < kConfirmingPart)
        return false;
    matching::Matcher matcher(*expected.previous, frame);
    const std::vector<matching::MatchPeak> steps =
        matcher.Climbs({{static_cast<int>(std::lround(chosen.x - expected.previousX)), static_cast<int>(std::lround(chosen.y - expected.previousY))},
                        {static_cast<int>(std::lround(expected.x - expected.previousX)), static_cast<int>(std::lround(expected.y - expected.previousY))}});
    matching::MatchPeak to = steps[0], course = steps[1];
    if (!(to.value > -1))
        return false;
    // Both climb to the one peak: the course has no look-alike of its own there.
    if (std::abs(to.x - course.x) < 1 && std::abs(to.y - course.y) < 1)
        return true;
    // Climbs that may be off by as much as they differ are measured between whole pixels (on a
    // lattice without noise both climb to a match of 1).
    if (std::abs(to.value - course.value) <= std::max(kClimbError, reference.ClimbError()) && course.value > -1) {
        ShiftReference::PartOf part;
        const refining::PartProvider previousPart = [&](const std::array<int, 6>& bounds) -> const ShiftReference::PartOf& {
            part = refining::PartOfPixels(*expected.previous, bounds);
            return part;
        };
        for (matching::MatchPeak* c : {&to, &course}) {
            const auto px = static_cast<int>(std::lround(c->x)), py = static_cast<int>(std::lround(c->y));
            if (!refining::SharedPartAt(px, py, frame.width, frame.height).large)
                return false;
            refining::MatchBetween(frame, *c, previousPart);
        }
    }
    // (Both climbed alike: it says so where its match prefers the candidate's step by a deviation of
    // their noise.)
    return to.value - course.value > Deviation(reference, to, course, std::max(to.value, course.value)) + reference.SamplingError();
}

Choice WithoutScanErrors(const ShiftReference& reference, const matching::Centred& frame, const std::vector<matching::MatchPeak>& candidates,
                         const matching::MatchPeak* best, const ShiftExpectation& expected, const Choice& raw, const BestAmong& bestIn)
{
    const ShiftReference::ScanErrors& lines = reference.ScanErrorsOf();
    if (!best || !lines.Any())
        return raw;
    std::vector<matching::MatchPeak> freed = candidates;
    for (matching::MatchPeak& c : freed)
        if (best->value - c.value <= kScanReach)
            c.value += parts::FreedGain(reference.Matched(), frame, c, lines);
    const Choice corrected = Decide(reference, frame, freed, bestIn(freed), expected, &lines);
    const auto decided = [](const Choice& c) { return c.chosen && (c.choice == ShiftChoice::Specimen || c.choice == ShiftChoice::Nearest); };
    const matching::MatchPeak* chosen = corrected.chosen ? &candidates[static_cast<size_t>(corrected.chosen - freed.data())] : nullptr;
    if (decided(corrected) && !(decided(raw) && raw.chosen == chosen)) {
        double separation = std::numeric_limits<double>::infinity();
        for (const matching::MatchPeak& c : candidates)
            if (&c != chosen)
                separation = std::min(separation, std::hypot(c.x - chosen->x, c.y - chosen->y));
        if (expected.tracking && expected.moving && std::hypot(chosen->x - expected.x, chosen->y - expected.y) <= NearnessReach(reference, expected, separation))
            return {ShiftChoice::Nearest, chosen};
        return decided(raw) ? Choice{ShiftChoice::Scanned, raw.chosen} : raw;
    }
    if (decided(raw) && !decided(corrected))
        return {ShiftChoice::Scanned, raw.chosen};
    return raw;
}

} // namespace deciding

} // namespace PipelineStandIn::detail::numeric
