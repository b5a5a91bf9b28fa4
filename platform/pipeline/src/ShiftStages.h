#pragma once
// The stages of the shift measure (ShiftMeasure.h) as its sources share them: the candidates
// (ShiftCandidates.cpp: the correlations, their peaks and the matches that score them), the
// reference's look-alikes and a camera's patterns (ShiftLookAlikes.cpp), the decision among the
// candidates (ShiftDecision.cpp), the refinement of the one chosen (ShiftRefinement.cpp) and the
// measure that runs them in turn (ShiftMeasure.cpp). The numbers of each stage are given here, by
// the stage; the pipeline README ("The shift measure's choice") gives the measurements behind them.

#include "ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace PipelineStandIn::detail::numeric {

namespace correlation {

double RowSum(const float* row, int width);
// A frame's row y as the measure reads it: of its pixels, or of its pixels with a camera's line
// defects filled in (FilledRow: written into scratch, a row's width of floats).
using RowOf = std::function<const float*(int y, float* scratch)>;
double MeanOf(const RowOf& rowOf, int width, int height);
// The mean of a width x height image from its rows' RowSum, added in row order (as MeanOf adds them).
double MeanOfRowSums(const std::vector<double>& sums, int width, int height);
void PrepareRow(const float* src, const float* wx, float wy, float mean, int width, float* dst);
// The pixels less the mean, times the edge window, each batch of rows transformed (RowsToHalf)
// into the spectrum's rows; the pixels less the mean alone into `centred`. TransformColumns then
// makes it the half spectrum.
void PreparedRowSpectra(const RowOf& rowOf, int width, int height, const CorrelationSettings& settings, float mean, float* centred,
                        HalfSpectrum& spectrum);
CorrelationSettings Plain(const CorrelationSettings& settings);

// The choice among correlation peaks (see MeasureShift and the pipeline README, where the
// measurements that chose these numbers are given).
constexpr size_t kPeaksTaken = 8;        // the highest peaks taken as candidates
constexpr double kPeakFloor = 0.2;       // and the least share of the highest one's rise they reach
constexpr double kScreen = 0.5;          // matches at a whole pixel within this of the best climb
constexpr double kCompared = 0.1;        // candidates within this of the best may be near the prediction
constexpr int kLookAlikeRounds = 6;     // rounds of look-alikes of a new best
constexpr size_t kMeasured = 6;          // the best so many (and a third as many nearest the prediction) measured between pixels
constexpr double kLeastMatch = 0.05;     // a best match below this decides nothing
constexpr double kChance = 16;           // nor one below kChance / sqrt(pairs of pixels matched)
constexpr double kDecidingShare = 0.35;  // the nearest of near-equals decides within this share of
                                         // its distance to the next one
constexpr double kFollowingShare = 0.12; // and once the series moves, within this share (and the
                                         // scatter of its steps) of the motion's prediction
constexpr double kFollowingReach = 0.5;  // and on a lattice within this many px of it at most
constexpr size_t kPeriodsKept = 8;       // the reference's periods kept
constexpr double kPeriodMatch = 0.3;     // and the least match with itself they reach (half the best's of a noisy one)
constexpr double kPatternLeast = 0.05;   // a camera's fixed pattern is looked for where the reference matches itself this well,
constexpr double kSmoothPeak = 0.5;      // a smooth specimen's peak matching so well on average 5 to 7 px out,
constexpr double kPatternMisfits = 4;    // the pattern standing above the peak fitted there by so many misfits
constexpr double kPatternAbove = 0.01;   // and this; on any specimen above the peak's extrapolation from outside
constexpr double kPatternStep = 0.2;     // by more than noise and this share of the step,
constexpr double kPatternShare = 0.02;   // holding at least this share of the match,
constexpr double kStrongShare = 0.05;    // this much where only the extrapolation from outside finds it,
constexpr double kSmoothMisfit = 0.01;   // a smooth peak's Gaussian fitted to within this
constexpr double kRunRidge = 3;          // a pattern in runs: its ridge this many times the specimen's steps beside
// A camera's line defects (FindCameraLines): a line's mean (over the whole line, its halves or its
// quarters) stands out of what its neighbours or its repeats predict
constexpr double kLineOutlier = 8;       // by this many robust deviations of the lines' misfits
constexpr double kLineFloor = 0.1;       // and by this share of the pixels' deviation;
constexpr double kLineRise = 0.5;        // lines beside them standing out the same way by this share of that: the specimen's rise
constexpr double kLineRepeats = 0.35;    // the lines' means repeat at the lag where they differ by less than this share of their spread
constexpr int kLineShare = 32;           // at most one line in this many is a defect (more: the specimen's own lines)
// A camera's read-out seams (FindSeams): a gain step between the columns' (rows') means either side
constexpr double kSeamOutlier = 8;       // standing out of the steps' robust deviation by this many
constexpr double kSeamLeast = 0.005;     // and by this at least (half a per cent)

// The vertex of the parabola through (-1, l), (0, c), (1, r), within half a step.
inline double ParabolaVertex(double l, double c, double r)
{
    const double d = l - 2 * c + r;
    if (!(d < 0))
        return 0;
    return std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
}

// One row of the phase-correlation product: F conj(R) / (|F| |R|) × gain, for columns from..to.

// The product F conj(R) of the two half spectra, weighted by the low-pass and high-pass gains and
// the spectral normalisation of the correlation function.
HalfSpectrum ProductSpectrum(const HalfSpectrum& reference, const HalfSpectrum& frame, const CorrelationSettings& settings);
// ProductSpectrum's weights (the low-pass gains along each axis, the high-pass radius and the
// spectral normalisation's exponent), and its rows [firstRow, lastRow) between the columns
// [from, to) (of spectra of `columns` values a row).
struct ProductWeights {
    std::vector<float> gainX, gainY;
    int highPass = 0;
    double exponent = 0;
};
ProductWeights WeightsOf(int width, int height, const CorrelationSettings& settings);
// (Where `referenceBlock` is given it holds the reference's columns [from, to), row after row, and
// `reference` is not read: a block of ColumnBlocksOf.)
void ProductRows(const ProductWeights& weights, int firstRow, int lastRow, const Complex* frame, const Complex* reference, Complex* out,
                 size_t columns, int from, int to, const Complex* referenceBlock = nullptr);
// A half spectrum's columns in the blocks of kFourierBatch that CorrelationsOf transforms, block
// after block, each block's rows one after another: a block of the reference's columns is then
// one run of memory, read as it is multiplied (its rows, a row of the spectrum apart, would each
// be read from another page).
WorkVector<Complex> ColumnBlocksOf(const HalfSpectrum& spectrum);
// The correlations of the frame against the reference (InverseHalf of their ProductSpectrum), one
// for each of the settings, of the frame's spectrum with its rows transformed alone
// (RowSpectraAndCentred): each block of its columns is transformed, multiplied and transformed back
// at once, then each batch of rows back to real; the frame's spectrum is used up (its last
// correlation's product is made in its place).
// Each row made is handed to `made` (the correlation's index, the row's), on the band's thread.
using RowMade = std::function<void(size_t correlation, int y, const float* row)>;
// (`referenceBlocks`, where given, is the reference's ColumnBlocksOf, read in its place.)
std::vector<RealImage> CorrelationsOf(const HalfSpectrum& reference, HalfSpectrum& frame, const std::vector<CorrelationSettings>& settings,
                                      const RowMade& made = nullptr, const WorkVector<Complex>* referenceBlocks = nullptr);
std::complex<double> KernelDot(const float* p, const float* kernel, const float* swapped, int columns);
void LocatePeak(const HalfSpectrum& product, double radius, double& x, double& y);

// The sum and sum of squares of a row of the correlation image in eight float lanes (the whole
// groups of eight values); AddRowStatistics adds them and the rest of the row to the image's.
struct RowLanes {
    float sum[8];
    float squares[8];
};

void RowStatistics(const float* row, int width, RowLanes& lanes);
void AddRowStatistics(const float* row, int width, const RowLanes& lanes, double& sum, double& squares);
// Adds the sum and the sum of squares of n values (each times its scale as a float, where scales are
// given) to sum and squares, in double lanes.
void AddSumsInDouble(const float* values, const float* scale, int n, double& sum, double& squares);
float RowHighest(const float* row, int width, float highest);

// The least float f for which v < f holds exactly when double(v) < limit.
inline float FloatBelow(double limit)
{
    float f = static_cast<float>(limit);
    if (static_cast<double>(f) < limit)
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The first x from `from` whose value is not below `below` (a NaN is not below), or width.
int NotBelow(const float* row, int from, int width, float below);

// The columns x in [from, to) of a row, in order, whose value is not below `below` and no higher
// than those two columns either way (from at least 2, to at most the row's width less 2), written
// to out (room for to - from); their count.
int RowPeakCandidates(const float* row, int from, int to, float below, int* out);

// The mean, standard deviation and highest value (within the search radius) of a correlation
// image: each row's lanes and highest value (RowLevels::Row, as each row is made: CorrelationsOf),
// then added in row order (RowLevels::Of). The highest of the rows' highest values is the highest
// of all (a NaN never wins; of equals the first).
struct Levels {
    double mean = 0;
    double deviation = 0;
    float highest = -std::numeric_limits<float>::infinity();
};

// Each row's share of the levels, and whether it holds only numbers (its sum is finite): a row of
// numbers whose highest value within the search lies below a floor holds no peak there
// (HighestPeaks passes over it).
struct RowLevels {
    explicit RowLevels(int height)
        : lanes(static_cast<size_t>(height)), highest(static_cast<size_t>(height), -std::numeric_limits<float>::infinity()),
          numbers(static_cast<size_t>(height), 0)
    {
    }
    template <typename Searched>
    void Row(const float* row, int y, int width, int radius, const Searched& searched)
    {
        RowLanes& l = lanes[static_cast<size_t>(y)];
        RowStatistics(row, width, l);
        double sum = 0, squares = 0;
        AddRowStatistics(row, width, l, sum, squares);
        numbers[static_cast<size_t>(y)] = std::isfinite(sum) && std::isfinite(squares);
        float& h = highest[static_cast<size_t>(y)];
        if (radius < 0) {
            h = RowHighest(row, width, h);
            return;
        }
        for (int x = 0; x < width; ++x)
            if (row[x] > h && searched(x, y))
                h = row[x];
    }
    bool MayHold(int y, double floor) const { return !numbers[static_cast<size_t>(y)] || !(highest[static_cast<size_t>(y)] < floor); }
    Levels Of(const RealImage& corr) const
    {
        Levels levels;
        double sum = 0, squares = 0;
        for (int y = 0; y < corr.height; ++y) {
            AddRowStatistics(corr.row(y), corr.width, lanes[static_cast<size_t>(y)], sum, squares);
            if (highest[static_cast<size_t>(y)] > levels.highest)
                levels.highest = highest[static_cast<size_t>(y)];
        }
        const double n = static_cast<double>(corr.pixels.size());
        levels.mean = sum / n;
        levels.deviation = std::sqrt(std::max(0.0, squares / n - levels.mean * levels.mean));
        return levels;
    }
    std::vector<RowLanes> lanes;
    std::vector<float> highest;
    std::vector<char> numbers;
};

// A point of the correlation image taken as a candidate shift: its shift in whole pixels and its
// height.
struct Peak {
    int x = 0;
    int y = 0;
    double height = 0;
};

// The `count` highest of the points of the correlation image that are the largest within two
// pixels (the ripples beside a peak are not peaks of their own) and not below `floor`, where
// `searched` (column, row) allows; as signed shifts. The rows' levels, where given, pass over the
// rows that hold none (RowLevels::MayHold).
template <typename Searched>
std::vector<Peak> HighestPeaks(const RealImage& corr, double floor, size_t count, const Searched& searched, const RowLevels* rowLevels = nullptr)
{
    const int width = corr.width, height = corr.height;
    auto at = [&](int x, int y) { return static_cast<double>(corr.row((y + height) % height)[(x + width) % width]); };
    // Whether no point within two pixels is higher than c: away from the edges straight from the
    // rows (the point's own row first, where a slope shows at once), at the edges wrapped round.
    const auto highest = [&](int x, int y, double c) {
        if (x >= 2 && x + 2 < width && y >= 2 && y + 2 < height) {
            for (const int dy : {0, -1, 1, -2, 2}) {
                const float* r = corr.row(y + dy) + x;
                for (int dx = -2; dx <= 2; ++dx)
                    if ((dx || dy) && static_cast<double>(r[dx]) > c)
                        return false;
            }
            return true;
        }
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if ((dx || dy) && at(x + dx, y + dy) > c)
                    return false;
        return true;
    };
    // Each row's peaks in bands of rows, then taken in row order. Away from the edges, the columns
    // no higher than their row's neighbours first (RowPeakCandidates), then the other rows.
    std::vector<std::vector<Peak>> rows(static_cast<size_t>(height));
    const float below = FloatBelow(floor);
    ForRowBands(height, width, [&](int first, int last) {
        std::vector<int> columns(static_cast<size_t>(std::max(0, width)));
        for (int y = first; y < last; ++y) {
            if (rowLevels && !rowLevels->MayHold(y, floor))
                continue;
            const float* row = corr.row(y);
            const auto take = [&](int x) {
                const double c = row[x];
                if (!(c < floor) && searched(x, y) && highest(x, y, c))
                    rows[static_cast<size_t>(y)].push_back({frequency::Signed(x, width), frequency::Signed(y, height), c});
            };
            if (y >= 2 && y + 2 < height && width >= 16) {
                take(0);
                take(1);
                const int found = RowPeakCandidates(row, 2, width - 2, below, columns.data());
                for (int k = 0; k < found; ++k)
                    take(columns[static_cast<size_t>(k)]);
                take(width - 2);
                take(width - 1);
                continue;
            }
            for (int x = NotBelow(row, 0, width, below); x < width;) {
                take(x);
                // The next value not below: the next one itself while a run of them lasts.
                x = x + 1 < width && !(row[x + 1] < below) ? x + 1 : NotBelow(row, x + 1, width, below);
            }
        }
    });
    std::vector<Peak> peaks;
    for (const std::vector<Peak>& row : rows)
        peaks.insert(peaks.end(), row.begin(), row.end());
    const auto higher = [](const Peak& a, const Peak& b) { return a.height > b.height; };
    if (peaks.size() > count) {
        std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(count), peaks.end(), higher);
        peaks.resize(count);
    }
    return peaks;
}

} // namespace correlation

namespace camera {

// The values at a low and a high share of their order (the value at index share x (count - 1) of
// them sorted; low below 1/2, high above), of at least one value, which it may reorder.
std::pair<float, float> TailQuantiles(std::vector<float>& values, double lowShare, double highShare);

// A frame's own outliers (FindOutliers): pixels far above the specimen's span (`spans` of it above
// its brightest, the span between the kSpanShare quantiles: kOutlierSpans, on a lattice
// kLatticeSpans, whose outliers are filled from their look-alikes) that are sharp (their least
// neighbour holds less than kSharp of their rise: a hit, a streak, a hot pixel or a cluster's edge,
// a saturated well's spill; the specimen's detail is blurred over a pixel or more), grown over the
// pixels beside them above the specimen's brightest. Sorted indices of the pixels.
constexpr double kSpanShare = 0.005;
constexpr double kOutlierSpans = 1.0;
constexpr double kLatticeSpans = 0.5;
constexpr double kSharp = 0.2;
// Outliers of the reference lined up along a column or a row, kLineRun of its length and kLeastRun
// at least (saturated wells aside), are a camera's line: from its first to its last, a line defect
// (LinedOutliers), filled as the others in every frame.
constexpr double kLineRun = 0.125;
constexpr int kLeastRun = 16;
std::vector<ShiftReference::Line> LinedOutliers(const std::vector<size_t>& flagged, const float* pixels, int width, int height);
// Where rowSums is given, each row's RowSum is written there in the same pass (left empty where
// the frame is too small or too flat to be scanned).
std::vector<size_t> FindOutliers(const float* pixels, int width, int height, double spans, std::vector<double>* rowSums = nullptr);
// Fills the outliers: on a specimen with periods from the good pixels a period on either way, else
// (and where too few of those are good) from the nearest good pixels along their row or their
// column (the shorter gap).
void FillOutliers(const std::vector<size_t>& flagged, float* pixels, int width, int height, const std::vector<std::pair<int, int>>& periods);

// The slowly varying illumination of a frame: a polynomial of degree 4 in x and y fitted through
// the frame smoothed by a Gaussian of 1 / kSmoothing of its shorter side at kGrid x kGrid points
// two deviations in from its edges (a lattice's ripple gone), which the frame's pixels are divided by
// (times its mean), held at kLeastLight of the mean where it falls below that (a dim corner is
// lifted by four at most). A reference's frames are so divided where its own illumination is
// positive over the frame and smooth (its smoothed points, but for a few far off it, within
// kEnvelopeMisfit of its spread: an envelope, not particles or a step between ports), varies over the frame by
// kEnvelopeRange of its mean or more, and the specimen has periods (whose look-alikes an envelope
// fixed to the camera tells apart), however much of the reference's variance it holds (on a
// lattice of a tenth's contrast on its background, half of it).
constexpr int kSmoothing = 16;
constexpr int kGrid = 8;
constexpr double kLeastLight = 0.25;
constexpr double kEnvelopeRange = 0.05;
constexpr double kEnvelopeMisfit = 0.1;
// The fit is made again (up to kRefits times) through the smoothed points that lie within
// kOffDeviations of their robust deviation of it, or within kEnvelopeMisfit of its spread, while
// those left off are no more than kMostOff of them.
constexpr int kRefits = 2;
constexpr double kOffDeviations = 4;
constexpr double kMostOff = 0.25;
struct Illumination {
    bool fitted = false;
    int width = 0, height = 0;
    std::array<double, 15> coefficients{};   // of P_i(u) P_j(v), i + j <= 4, u and v the relative x and y
    double mean = 0;     // of the pixels
    double least = 0;    // the fit's least value over the frame
    double range = 0;    // its largest less its least, over the mean
    double smoothness = 1;   // the smoothed frame's misfit to it over its spread (root mean squares)
    std::vector<double> along;   // P_0 .. P_4 at each column
    double At(double u, double v) const;
    // Row y divided by the illumination, times its mean (out may be in).
    void Row(int y, const float* in, float* out) const;
};
Illumination FitIllumination(const correlation::RowOf& rowOf, int width, int height);

// How far a frame's light moved against the reference's (two fits over frames of one size): the
// whole-pixel shift within kLightReach of the shorter side at which the frame's fit (over its mean)
// best matches the reference's moved by it, at kLightPoints x kLightPoints points of the part both
// fits cover; with the root mean square difference there and at no shift. An envelope that runs
// across the frame moves so; a fit that only follows the specimen's own detail changes little.
constexpr double kLightReach = 0.25;
constexpr int kLightPoints = 16;
struct LightMotion {
    bool measured = false;
    int x = 0, y = 0;
    double atShift = 0, atZero = 0;
};
LightMotion LightMoved(const Illumination& reference, const Illumination& frame);

// Dust on the camera under a lattice (FindDust): the reference over the median of its look-alikes
// (each pair of them a period either way, of the reference's periods, averaged) is its gain where
// the lattice repeats; smoothed over a pixel, dust is where that lies below 1 by kDustDeviations
// of its robust deviation and kDustLeast at least, grown over its shoulders (below by kDustShoulder
// deviations), in blobs of kDustArea pixels or more no deeper than kDustDeepest (a dead spot is
// none), lying below by that over no more than kDustShare of the frame. The gains taken out are the
// pixels' own, measured again kDustRounds times in all on the pixels divided by those found so far;
// on the pixels so divided, the gain must rise as far above 1 over fewer than kDustRises of as many
// pixels as lie below (a lattice with particles: their flanks lie below their look-alikes' median
// too; dust's blobs lower the median a period away, which they no longer do once divided out). The
// pixels must be counts (above 0).
constexpr double kDustDeviations = 6;
constexpr double kDustShoulder = 2;
constexpr double kDustLeast = 0.005;
constexpr int kDustArea = 4;
constexpr double kDustDeepest = 0.5;
constexpr double kDustShare = 0.125;
constexpr double kDustRises = 0.5;
constexpr int kDustPeriod = 32;   // the periods looked along, at most (px)
constexpr int kDustRounds = 3;
ShiftReference::Dust FindDust(const CentredPixels& pixels, float mean, const std::vector<std::pair<int, int>>& periods);
// Divides pixels less their mean by the dust (in place).
void TakeOutDust(const ShiftReference::Dust& dust, CentredPixels& pixels, float mean);

// A raw frame with its outliers filled (a copy of it where it has any; the frame itself else), from
// the specimen's periods where they are given (asked for only where there are outliers).
struct CleanFrame {
    CleanFrame(const float* raw, int width, int height, const std::function<const std::vector<std::pair<int, int>>&()>& periods = {});
    // Fills the outliers again from the raw frame with these periods (a lattice's: its fainter
    // outliers too).
    void Fill(const float* raw, int width, int height, const std::vector<std::pair<int, int>>& periods);
    // Takes the read-out seams out of the pixels (of a copy).
    void TakeOut(const std::vector<ShiftReference::Seam>& seams, int width, int height);
    CleanFrame(const CleanFrame&) = delete;
    CleanFrame& operator=(const CleanFrame&) = delete;
    std::vector<size_t> outliers;
    bool faint = false;   // it has outliers above kLatticeSpans (filled on a lattice)
    WorkVector<float> copy;
    const float* pixels;
    // Each row's RowSum of the raw frame, from the outlier scan (empty where it did not scan);
    // RowSums gives them while the pixels are still the raw frame's (nothing filled or taken out).
    std::vector<double> rowSums;
    const std::vector<double>* RowSums() const { return copy.empty() ? &rowSums : nullptr; }
};

// The rows of a frame as the measure reads them with a camera's line defects filled in (FilledRow).
correlation::RowOf LinesFilled(const std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height);
// Chooses on the pixels (the reference's) which bands of the lines are filled from the specimen's
// look-alikes, and at which offset, and writes it into their lines (ShiftReference::Line::planned):
// LinesFilled then fills those bands of every frame alike (the others as each frame's pixels say).
void PlanLineFills(std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height);

} // namespace camera

namespace matching {

using Centred = CentredPixels;

Centred CentredOfSize(int width, int height);
// The pixels less each column's mean (stripes down the columns) and each row's (along the rows),
// as the stripes say.
void Destripe(Centred& pixels, const ShiftReference::Stripes& stripes);

// The rows a match is taken over: every row of a frame up to 255 rows high, every k-th of a higher
// one, k = height / 128, from row 0 (128 to 255 rows of at least as many pixels: statistically as
// good as every row of the smaller frames, at a fraction of the cost).
inline int MatchedRowStep(int height)
{
    return std::max(1, height / 128);
}

// The part of a width × height frame a match at the whole-pixel shift (sx, sy) is taken over:
// columns [x0, x1) and the matched rows from y0 (a multiple of the row step); rows 0 where the
// frames share too little to be matched (less than a sixteenth of the frame).
struct MatchedPart {
    int x0 = 0, x1 = 0, y0 = 0, rows = 0;
    double Pairs() const { return static_cast<double>(rows) * (x1 - x0); }
};

// A rectangle of a frame's pixels: columns [x0, x1), rows [y0, y1).
struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The same within a region of the frame only (a part of the frame whose own shift is measured):
// what the frames share there, matched when it holds at least a sixteenth of the region.
MatchedPart PartMatched(int width, int height, int sx, int sy, const Region* within = nullptr);
// How well the frame matches the reference moved by each whole-pixel shift (sx, sy), frame(p) =
// reference(p - s): the correlation coefficient of the two over the part they share, from -1 to 1
// (-1 where they share too little or either part is flat). Within a region, only its pixels.
std::vector<double> Matches(const Centred& reference, const Centred& frame, const std::vector<std::pair<int, int>>& shifts,
                            const Region* within = nullptr);

// The match's peak near a whole-pixel shift: climbed to the whole pixel that matches better than
// its four neighbours, then a parabola along each axis gives the sub-pixel position and height.
struct MatchPeak {
    double x = 0, y = 0;
    double value = -1;
    double pairs = 0;   // of pixels the match at its whole pixel is taken over
    bool between = false;   // measured between whole pixels (MatchBetween), not climbed
};

// The match at a whole pixel of a ridge, from its neighbours one and two pixels across it: the
// parabola through them (exact for the top of a broad peak and for its slopes), which a ridge one
// pixel wide stands above.
inline double AcrossRidge(double minus2, double minus1, double plus1, double plus2)
{
    return (4 * (minus1 + plus1) - (minus2 + plus2)) / 6;
}

// A climb's step from (sx, sy) to its neighbour that matches best (l, r, d, u: at x - 1, x + 1, y - 1
// and y + 1; `best` the highest of them).
inline void TowardsBest(int& sx, int& sy, double best, double l, double r, double d)
{
    if (best == l)
        --sx;
    else if (best == r)
        ++sx;
    else if (best == d)
        --sy;
    else
        ++sy;
}

// On a broad peak a climb goes on to the vertex of the parabola along each axis through a, m and b
// (at most 4 pixels on): the whole pixels to it.
inline int JumpOf(double a, double m, double b)
{
    const double k = a - 2 * m + b;
    return k < 0 ? static_cast<int>(std::lround(std::clamp(0.5 * (a - b) / k, -4.0, 4.0))) : 0;
}

class Matcher {
public:
    Matcher(const Centred& reference, const Centred& frame) : m_reference(reference), m_frame(frame) {}

    double At(int sx, int sy)
    {
        const auto key = std::pair{sx, sy};
        const auto it = m_known.find(key);
        if (it != m_known.end())
            return it->second;
        const double value = Matches(m_reference, m_frame, {key}).front();
        m_known.emplace(key, value);
        return value;
    }

    // Matches the shifts not known yet in one pass (Matches); At then finds them.
    void Need(const std::vector<std::pair<int, int>>& shifts)
    {
        std::vector<std::pair<int, int>> wanted;
        for (const auto& shift : shifts)
            if (!m_known.count(shift) && std::find(wanted.begin(), wanted.end(), shift) == wanted.end())
                wanted.push_back(shift);
        if (wanted.empty())
            return;
        const std::vector<double> values = Matches(m_reference, m_frame, wanted);
        for (size_t i = 0; i < wanted.size(); ++i)
            m_known.emplace(wanted[i], values[i]);
    }

    // Replaces the match known at a whole pixel (one a camera's fixed pattern makes).
    void Set(int sx, int sy, double value) { m_known[{sx, sy}] = value; }

    // A whole pixel and its four neighbours, which a climb compares.
    static std::vector<std::pair<int, int>> Neighbourhood(int sx, int sy) { return {{sx, sy}, {sx - 1, sy}, {sx + 1, sy}, {sx, sy - 1}, {sx, sy + 1}}; }

    MatchPeak Climb(int sx, int sy) { return Climbs({{sx, sy}}).front(); }

    // The climbs from each start, side by side: every step's matches of all of them in one pass.
    std::vector<MatchPeak> Climbs(const std::vector<std::pair<int, int>>& starts)
    {
        std::vector<MatchPeak> peaks(starts.size());
        std::vector<std::pair<int, int>> at = starts;
        std::vector<bool> climbing(starts.size(), true);
        for (int step = 0; step < kClimbSteps; ++step) {
            std::vector<std::pair<int, int>> wanted;
            for (size_t i = 0; i < at.size(); ++i)
                if (climbing[i])
                    for (const auto& shift : Neighbourhood(at[i].first, at[i].second))
                        wanted.push_back(shift);
            if (wanted.empty())
                break;
            Need(wanted);
            // (The vertices a step may jump to, matched beforehand too.)
            wanted.clear();
            for (size_t i = 0; i < at.size(); ++i) {
                if (!climbing[i])
                    continue;
                const auto [sx, sy] = at[i];
                const double c = At(sx, sy), l = At(sx - 1, sy), r = At(sx + 1, sy), d = At(sx, sy - 1), u = At(sx, sy + 1);
                const int jx = JumpOf(l, c, r), jy = JumpOf(d, c, u);
                if (std::max({l, r, d, u}) > c && (std::abs(jx) > 1 || std::abs(jy) > 1))
                    wanted.emplace_back(sx + jx, sy + jy);
            }
            Need(wanted);
            for (size_t i = 0; i < at.size(); ++i)
                if (climbing[i])
                    climbing[i] = Step(at[i], peaks[i]);
        }
        return peaks;   // those still climbing: not a peak near the start
    }

private:
    // One step of a climb from `at`: moves it on (true), or gives the peak there (false; none where
    // nothing is matched). The matches it reads are known.
    bool Step(std::pair<int, int>& at, MatchPeak& peak)
    {
        auto& [sx, sy] = at;
        {
            const double c = At(sx, sy), l = At(sx - 1, sy), r = At(sx + 1, sy), d = At(sx, sy - 1), u = At(sx, sy + 1);
            const double best = std::max({l, r, d, u});
            if (best > c) {
                // On a broad peak, to the vertex of the parabola along each axis when that matches
                // better; else to the best neighbour.
                const int jx = JumpOf(l, c, r), jy = JumpOf(d, c, u);
                if ((std::abs(jx) > 1 || std::abs(jy) > 1) && At(sx + jx, sy + jy) > best) {
                    sx += jx;
                    sy += jy;
                    return true;
                }
                TowardsBest(sx, sy, best, l, r, d);
                return true;
            }
            if (c <= -1) {
                peak = {};
                return false;
            }
            // Along each axis the parabola through the logarithms (exact for a Gaussian peak, which
            // the match of blurred atoms or particles is near its top), or through the values where
            // a neighbour is not above 0: its vertex and its rise there, c + (r - l) t / 2 +
            // (l - 2c + r) t^2 / 2 on the scale it was fitted on.
            const auto along = [c](double a, double b, double& rise) {
                const bool logarithmic = a > 0 && b > 0;
                const double fa = logarithmic ? std::log(a) : a, fc = logarithmic ? std::log(c) : c, fb = logarithmic ? std::log(b) : b;
                const double t = correlation::ParabolaVertex(fa, fc, fb);
                const double lifted = fc + (fb - fa) * t / 2 + (fa - 2 * fc + fb) * t * t / 2;
                rise = (logarithmic ? std::exp(lifted) : lifted) - c;
                return t;
            };
            double riseX = 0, riseY = 0;
            const double tx = along(l, r, riseX), ty = along(d, u, riseY);
            peak = {sx + tx, sy + ty, std::min(1.0, c + riseX + riseY), PartMatched(m_frame.width, m_frame.height, sx, sy).Pairs()};
            return false;
        }
    }

    static constexpr int kClimbSteps = 16;
    const Centred& m_reference;
    const Centred& m_frame;
    std::map<std::pair<int, int>, double> m_known;
};

// The spectrum of the pixels prepared for correlation and the pixels less their mean, of the pixels
// with a camera's line defects filled in (FillLines, where there are any).
// With an illumination, each row is divided by it (after the lines are filled in). Returns the mean.
// rowSums, where given for every row, are the pixels' rows' RowSum (CleanFrame::RowSums): the mean
// of pixels without lines or illumination is taken from them.
float SpectrumAndCentred(const float* pixels, int width, int height, const CorrelationSettings& settings, HalfSpectrum& spectrum,
                        Centred& centred, const std::vector<ShiftReference::Line>& lines, const camera::Illumination* light = nullptr,
                        const std::vector<double>* rowSums = nullptr);
// The same with the spectrum's rows transformed alone (what CorrelationsOf takes).
float RowSpectraAndCentred(const float* pixels, int width, int height, const CorrelationSettings& settings, HalfSpectrum& spectrum,
                           Centred& centred, const std::vector<ShiftReference::Line>& lines, const camera::Illumination* light = nullptr,
                           const std::vector<double>* rowSums = nullptr);
// The reference's periods, a camera's stripes and its pattern correlated over a few pixels.
std::vector<std::pair<int, int>> FindPeriods(const ShiftReference& reference, const CorrelationSettings& settings);
// A lattice's two shortest vectors from its spectrum's peaks (ShiftReference::LatticeVectors),
// and how far a climb and a match between whole pixels may misjudge the height of its match's peak
// (ShiftReference::ClimbError, SamplingError).
struct FineLattice {
    std::vector<std::pair<double, double>> vectors;
    double climbError = 0;
    double samplingError = 0;
    std::vector<std::array<double, 3>> folded;   // ShiftReference::SamplingLoss's harmonics
};
FineLattice FindLatticeVectors(const HalfSpectrum& spectrum);
ShiftReference::Stripes FindStripes(const ShiftReference& reference);
// The middle width x height pixels (at most) of a frame's pixels less their mean.
Centred MiddleOf(const Centred& pixels, int largest);

// The symmetric Gaussian log m = c0 + cxx dx^2 + cxy dx dy + cyy dy^2 fitted by least squares to the
// logarithms of matches at offsets; empty where they do not determine it.
struct PeakFit {
    std::array<double, 4> c{};
    double misfit = 0;   // root mean square of the matches less the fit
    bool fitted = false;
    double At(int dx, int dy) const { return std::exp(c[0] + c[1] * dx * dx + c[2] * dx * dy + c[3] * dy * dy); }
};

// Solves the N normal equations a (each row the N coefficients and the right side) by Gaussian
// elimination with partial pivoting into x; false where they do not determine it.
template <size_t N>
bool SolveNormal(double (&a)[N][N + 1], std::array<double, N>& x)
{
    for (size_t col = 0; col < N; ++col) {
        size_t pivot = col;
        for (size_t i = col + 1; i < N; ++i)
            if (std::abs(a[i][col]) > std::abs(a[pivot][col]))
                pivot = i;
        if (!(std::abs(a[pivot][col]) > 1e-9))
            return false;
        std::swap(a[col], a[pivot]);
        for (size_t i = 0; i < N; ++i)
            if (i != col) {
                const double factor = a[i][col] / a[col][col];
                for (size_t j = col; j <= N; ++j)
                    a[i][j] -= factor * a[col][j];
            }
    }
    for (size_t i = 0; i < N; ++i)
        x[i] = a[i][N] / a[i][i];
    return true;
}
PeakFit FitPeak(const std::vector<std::pair<std::pair<int, int>, double>>& matches);
ShiftReference::Pattern FindPattern(const Centred& pixels);
ShiftReference::Pattern FindPatternInRuns(const Centred& pixels);
// (On a lattice finer than its whole-pixel periods, at a multiple of its shortest vectors.)
ShiftReference::Pattern FindPatternOnLattice(const Centred& pixels, const std::vector<std::pair<int, int>>& periods,
                                             const std::vector<std::pair<double, double>>& vectors = {});
// The pixels moved by a fraction of a pixel (fx, fy) through their spectrum: out(p) = in(p - f).
Centred MovedThroughSpectrum(const Centred& pixels, double fx, double fy);

} // namespace matching

namespace refining {

constexpr int kRamp = 8;          // pixels of each ramp of the window of the shared parts
constexpr double kReach = 1.5;    // pixels around the estimate searched
constexpr size_t kPartsKept = 4;  // frame's parts measured between whole pixels kept for the refinement

// What of the part a frame shares with the reference at a whole-pixel shift is transformed between
// whole pixels and for the refinement: all of it, at the frame's size, on frames of up to
// kLargestPart a side; of a larger part its middle kLargestPart, transformed at that size (its
// ramps leave room for the shifts looked at, a pixel or two: the transform's wrap-around finds
// zeros there). Bounds of the frame's part and the size transformed.
constexpr int kLargestPart = 512;
struct SpectralPart {
    int x0 = 0, y0 = 0, w = 0, h = 0;   // of the frame's pixels
    int width = 0, height = 0;          // transformed
};

SpectralPart SpectralPartOf(int x0, int y0, int w, int h, int frameWidth, int frameHeight);
// Of the part a width x height frame shares with the reference at the whole-pixel shift (px, py):
// what is transformed (SpectralPartOf), and the bounds of the reference's part it is compared with
// (ShiftReference::Part); large enough where it is more than 4 ramps a side.
struct SharedPart {
    SpectralPart at;
    std::array<int, 6> reference{};
    bool large = false;
};
SharedPart SharedPartAt(int px, int py, int width, int height);
// The part [x0, x0 + w) × [y0, y0 + h) of the pixels less the part's mean, times the window of
// kRamp-pixel ramps moved by (moveX, moveY), at the top left of a zero frame of width x height.
WorkVector<float> PaddedPart(const CentredPixels& pixels, int x0, int y0, int w, int h, double moveX, double moveY, int width, int height);
// The energy (sum of squares) of a real image from its half spectrum, times its pixel count.
double Energy(const HalfSpectrum& spectrum);

// The correlation coefficients of two windowed parts (their half spectra and energies, the frame's
// second) with the frame's moved back by (x, y) and by a step on along each axis (interpolated
// through the spectra): the plain correlation there over the square root of the product of their
// energies. Each row of the product is summed against the three columns' turns at once (KernelDot),
// the rows then against the three rows' turns.
struct Stencil {
    double centre = -1, left = -1, right = -1, down = -1, up = -1;
};

Stencil MatchesAround(const HalfSpectrum& reference, double referenceEnergy, const HalfSpectrum& frame, double frameEnergy, double x, double y,
                      double step);

// Measures a candidate between whole pixels (see MeasureShift): the frame's part shared at its
// whole pixel, under ramps moved by its fraction, against the reference's part (`referencePart` of
// its bounds, as ShiftReference::Part has them), at the candidate's position and a sixth of a pixel
// on along each axis; the parabola through those gives its position and its match. The part must
// be larger than 4 ramps a side.
using PartProvider = std::function<const ShiftReference::PartOf&(const std::array<int, 6>&)>;
// The frame's part a candidate was measured on between whole pixels: the candidate's position and
// match as measured, the whole pixel, the part (its spectrum and energy).
struct FramePart {
    double x = 0, y = 0, value = -1;
    int px = 0, py = 0;
    ShiftReference::PartOf part;
};
// (The frame's part, where `part` is given, is handed back in it.)
void MatchBetween(const CentredPixels& frame, matching::MatchPeak& c, const PartProvider& referencePart, FramePart* part = nullptr);
// The part of a frame's pixels as ShiftReference::Part makes it of the reference's (bounds as a
// SharedPart has them: x0, y0, w, h, and the size transformed), its ramps moved by (moveX, moveY).
ShiftReference::PartOf PartOfPixels(const CentredPixels& pixels, const std::array<int, 6>& bounds, double moveX = 0, double moveY = 0);
// The bounds of a part as PartOfPixels takes them.
inline std::array<int, 6> BoundsOf(const SpectralPart& at)
{
    return {at.x0, at.y0, at.w, at.h, at.width, at.height};
}

} // namespace refining

namespace parts {

// Whether one translation explains the frame: the shifts measured on the quadrants of the part the
// frame shares with the reference must agree with the whole part's (see Disagreement).
constexpr int kLeastSide = 16;        // pixels a side of a quadrant, at least, for its shift to be measured
constexpr double kAgreement = 0.25;   // px the quadrants' shifts may differ from the whole part's, beyond their noise,
constexpr double kTurn = 0.25 / 32;   // and at most this times their distance from its middle (a turn of 0.45 deg)
constexpr double kDeviations = 4;     // deviations of their noise beyond that
constexpr double kMostApart = 1.5;   // and by no more than this, whatever the noise;
constexpr double kPatterned = 0.5;    // px they may differ by under a camera's fixed pattern
constexpr double kLineMatch = 0.3;    // a row's (column's) shift is measured where it matches at least this well,
constexpr int kLineLength = 256;      // along this many pixels of it at most

// The match peak near a whole-pixel shift over a region of the frame: climbed on the match at whole
// pixels (a few steps at most), its sub-pixel position from a parabola along each axis through the
// logarithms (through the values where a neighbour is not above 0), as the candidates' climb has it;
// and how far noise moves that position (one deviation along each axis).
struct LocalPeak {
    double x = 0, y = 0;
    double spreadX = 0, spreadY = 0;
    bool found = false;
};

LocalPeak PeakIn(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, const matching::Region& region);
// Whether one translation explains the frame at the whole-pixel shift (sx, sy): the largest
// disagreement of its quadrants' shifts with the whole part's beyond the allowance (0 or less:
// explained; none measured: 0).
double Disagreement(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool patterned);
// How far the frame's rows (or its columns) move against the reference's at (sx, sy) (px^2; -1
// where too few are sharp enough).
double LineSpread(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool rows);

// How much the match at the whole-pixel shift (sx, sy) gains when each row of the frame (`rows`;
// each column otherwise) may lie at a shift of its own along the line, within kLineReach pixels,
// beyond the shift all share: what a scan whose lines lie aside by errors of their own gives a
// match that meets unlike lines. Cross-validated, so that fitting the noise gains nothing on
// average: each half of a line is moved by the shift the other half matches best at (the vertex
// of the parabola about its best whole pixel), and its covariance there is read off the parabola
// through the three whole pixels about that shift. The gain is the sum over the lines, and its
// deviation the root of the sum of the lines' squared gains, both as shares of the match's
// variance (one correlation coefficient's units).
struct LineGain {
    double gain = 0, deviation = 0;
};
constexpr int kLineReach = 2;

LineGain LineGainAt(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool rows);
// What a candidate's match gains at its whole pixel with the lines of a scan's errors freed.
double FreedGain(const matching::Centred& reference, const matching::Centred& frame, const matching::MatchPeak& at, const ShiftReference::ScanErrors& freed);

} // namespace parts

namespace deciding {

// The decision among the candidates (see MeasureShift and the pipeline README, where the
// measurements that chose these numbers are given).
constexpr double kClear = 4;        // a candidate is clearly better than another by this many deviations
constexpr double kAlike = 4;        // nearness decides unless another is better than the nearest by this many
constexpr double kFloor = 0.003;        // and by this at least (the parabola between the sixths of a pixel)
constexpr double kClimbError = 0.006;   // and by what a climbed peak's height may be off (a sharp motif's;
                                        // on a lattice finer than its whole-pixel periods, ShiftReference::ClimbError)
constexpr double kScatter = 3;          // deviations of the series' steps a frame may leave its motion by
constexpr double kRowBoost = 0.1;       // a best at one row offset and the next at another within this
constexpr double kRowSpread = 4;        // whose rows move against each other by this many times the best's
constexpr double kRowSpreadFloor = 0.01;   // and this (px^2) more

// How far noise moves the difference of the matches of two candidates a and b, as one deviation.
double Deviation(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best);
// The margin by which a's match must exceed b's for a to be better on the evidence.
double Margin(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best, double deviations);
// Lowers a camera's fixed pattern's spike at zero to the specimen's share of it; whether it did.
bool LowerPatternAtZero(const ShiftReference& reference, matching::Matcher& matcher);
// How far from the predicted shift nearness may decide, for a candidate `separation` from the next.
double NearnessReach(const ShiftReference& reference, const ShiftExpectation& expected, double separation);

// The series as the judge on a specimen with periods: a candidate decided on the frame's own
// evidence that lies further from the series' course (the predicted shift) than the drift between
// frames allows (kCourseReach px, the last step and kScatter times the steps' scatter for each frame
// since the last decided one), or kCourseShare of the shortest period, is taken only where the
// frame measured against the last decided frame says so too: its match there at the step to the
// candidate beats its match at the step the course predicts by a deviation of their noise (Confirmed).
// A frame whose light could not be taken out as the reference's frames' light is (`unlit`: the
// reference's frames are divided by their illumination, and this frame's falls below kLeastLight of
// its mean somewhere, and below the reference's least over its mean: an envelope moved far across
// it) matches the reference and the frame before where both are lit, not where the specimen lies:
// the frame before cannot confirm it, before the series moves it leaves the course by more than
// kCourseShare of the shortest period from the last decided frame's place, and after undecided
// frames it is not taken on the course carried over them (MeasureShift).
constexpr double kCourseReach = 1;
constexpr double kCourseShare = 0.5;
bool LeavesCourse(const ShiftReference& reference, const matching::MatchPeak& chosen, const ShiftExpectation& expected, bool unlit = false);

// The reference's shortest period: of its whole-pixel periods and, on a lattice finer than those,
// its shortest vector (infinite without any).
double ShortestPeriod(const ShiftReference& reference);

// How far a frame's light (`own`, fitted as the reference's) ran across it against the reference's
// (camera::LightMoved, px; 0 where it did not run): both fits are a light's, within kLightMisfit
// of their smoothed frame's spread (an envelope over a lattice with particles 0.10-0.29; a fit that
// follows the particles' own patches, which move with the specimen, 0.5 and more: a lattice with
// three particles a fifth of the frame from a new reference, 1.1), its light changed by
// kLightChange (root mean square over its mean) or more, and moved by that shift explains all but
// kLightExplained of the change. (An envelope half a frame wide moved 8 px: 0.03-0.05, explained
// but 0.12-0.18; a lattice with particles that jumped half its period, no envelope: under 0.001.)
// A run of kCourseShare of the shortest period or more pulls a match to a look-alike (MeasureShift).
constexpr double kLightMisfit = 0.3;
constexpr double kLightChange = 0.01;
constexpr double kLightExplained = 0.5;
double LightRun(const ShiftReference& reference, const camera::Illumination& own);

bool Confirmed(const ShiftReference& reference, const matching::Centred& frame, const matching::MatchPeak& chosen, const ShiftExpectation& expected);

struct Choice {
    ShiftChoice choice = ShiftChoice::Unmatched;
    const matching::MatchPeak* chosen = nullptr;   // none: the best match is the guess
};

// The choice among the candidates (see ShiftDecision.cpp).
Choice Decide(const ShiftReference& reference, const matching::Centred& frame, const std::vector<matching::MatchPeak>& candidates,
              const matching::MatchPeak* best, const ShiftExpectation& expected, const ShiftReference::ScanErrors* freed = nullptr);

// A scan whose lines lie aside by errors of their own, the same in every frame, matches a frame
// best where its lines meet lines of the reference with like errors: a look-alike at a small row
// offset can so match better than the true shift, whose lines meet unlike ones (rows displaced in
// a slow wave over some 20 rows, 0.3 px and more, on a lattice). Where the reference shows such
// errors, the candidates within kScanReach of the best are weighed again with each line free to
// move on its own (FreedGain), and decided on that evidence (Decide). The raw decision holds
// where both decide the same candidate; a candidate only the freed evidence decides is taken only
// as the nearest of a moving series, within the reach nearness has; otherwise the frame is
// `Scanned`: the evidence cannot tell the specimen's shift from the scan's, and the tracking is
// lost as after an ambiguous frame (the frames after it are decided only on their own evidence:
// freed lines let a look-alike gain too, and a series that went on from the frame before would
// take the next frame for the look-alike nearer its stale prediction).
constexpr double kScanReach = 0.12;

// The best of those that count among the candidates given (see MeasureShift); none.
using BestAmong = std::function<const matching::MatchPeak*(const std::vector<matching::MatchPeak>&)>;
Choice WithoutScanErrors(const ShiftReference& reference, const matching::Centred& frame, const std::vector<matching::MatchPeak>& candidates,
                         const matching::MatchPeak* best, const ShiftExpectation& expected, const Choice& raw, const BestAmong& bestIn);

} // namespace deciding

} // namespace PipelineStandIn::detail::numeric
