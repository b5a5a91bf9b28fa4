#pragma once
// The shift measure: how far a frame has moved against a reference frame. Its candidates (the
// peaks of the correlations), their scores (how well the frame's pixels match the reference's
// moved by each), the decision among them and the sub-pixel refinement of the one chosen; the
// pipeline README ("The shift measure's choice") gives the rule and the measurements behind it.

#include "NumericKernels.h"

#include <array>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace PipelineStandIn::detail::numeric {

// Cross-correlation of a frame against a reference spectrum.
struct CorrelationSettings {
    int function = 1;          // 0 cross-correlation, 1 phase correlation
    double alpha = 0;          // spectral normalisation exponent for function 0
    double tapering = 0.7;     // edge window (Hann taper) of both images
    double lowPass = 0.6;      // cut-off as a fraction of Nyquist (Gaussian roll-off); >= 1 off
    int highPass = 1;          // frequencies within this radius (in frequency steps) removed
    int searchRadius = -1;     // peak search radius in pixels; -1 whole image
};

// The pixels of a frame less their mean.
struct CentredPixels {
    int width = 0;
    int height = 0;
    WorkVector<float> pixels;
    const float* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

struct ShiftExpectation;
namespace camera {
struct Illumination;
}

// The reference of shift measurements: its spectrum prepared for correlation (mean removed, the
// edge window applied), its pixels, on which candidate shifts are scored, its periods (the
// whole-pixel shifts at which it matches itself well: a lattice's vectors, which lead from any
// candidate to those it cannot be told from) and how well it matches itself one pixel on (how
// broad a specimen's match peak is, against which a camera's fixed pattern shows as a spike), and
// the camera's stripes and patterns. These are looked for on a thread of their own while the first
// frame is transformed and correlated, up to its matches, which is when they are needed; Periods(),
// StripesOf() and PatternOf() wait for them, and so does the destructor.
class ShiftReference {
public:
    ShiftReference() = default;
    ShiftReference(const ShiftReference&) = delete;
    ShiftReference& operator=(const ShiftReference&) = delete;
    ~ShiftReference();

    const std::vector<std::pair<int, int>>& Periods() const;
    // A lattice's two shortest vectors (px, between whole pixels), where it is finer than its
    // whole-pixel periods show (a lattice of a few pixels: its whole multiples that fall nearest
    // whole pixels are its periods): the steps to the look-alikes nearest any candidate. Empty for
    // a coarser lattice and a specimen without one.
    const std::vector<std::pair<double, double>>& LatticeVectors() const;
    // How far a climb on the match at whole pixels may misjudge a peak's height on that lattice
    // (0 without one): a peak a few pixels across, sampled a pixel apart.
    double ClimbError() const;
    // How far a match measured between whole pixels may misjudge a peak there: the share of the
    // lattice's power its harmonics beyond the sampling limit fold onto other frequencies, which a
    // shift between whole pixels does not carry (a lattice of under 3 px).
    double SamplingError() const;
    // What a match measured between whole pixels at the shift (x, y) loses to those folded
    // harmonics, as a share of the lattice's match: each folded back by n whole cycles a pixel is
    // turned there by 2 pi n . (x, y) against the frame's, whatever the specimen's true shift (0 at
    // whole pixels; without a lattice finer than its whole-pixel periods, 0).
    double SamplingLoss(double x, double y) const;
    // Whether the specimen is a lattice: it matches itself at its best period by kLattice at least
    // of what it matches itself at zero without the noise (a lattice's look-alikes match alike; a
    // smooth specimen's broad match with itself has periods of a lower match; a noisy lattice
    // matches itself a period on by the specimen's share of its variance).
    static constexpr double kLattice = 0.5;
    static bool LatticeOf(const CentredPixels& pixels, const std::vector<std::pair<int, int>>& periods);
    bool Lattice() const;
    // A camera's pattern of stripes down its columns (offsets constant down each column) or along
    // its rows: it matches itself at every shift along them, a ridge one pixel wide on the
    // specimen's match. Looked for with the periods.
    struct Stripes {
        bool columns = false, rows = false;
    };
    Stripes StripesOf() const;
    // A camera's fixed pattern correlated over a few pixels (gains or offsets in runs along its rows
    // or its columns, or in blocks): it matches itself wherever the specimen is, a bump at zero
    // shift as wide as its runs on the specimen's match, narrower than the specimen's own peak. Its
    // reach (pixels along x and y) and its share of the match at each offset within it (the
    // reference's match with itself there less the specimen's smooth peak fitted around it). Looked
    // for with the periods, on the pixels with the stripes taken out.
    struct Pattern {
        int reachX = 0, reachY = 0;
        std::vector<double> share;   // (2 reachX + 1) x (2 reachY + 1), row by row from (-reachX, -reachY)
        bool faint = false;          // under a lattice, seen only as the pyramid of a pattern in blocks, no single
                                     // match standing out of noise by it: its share is taken out, but a frame within
                                     // its reach is decided as elsewhere
        bool Found() const { return reachX > 0 || reachY > 0; }
        bool Within(int dx, int dy) const { return std::abs(dx) <= reachX && std::abs(dy) <= reachY; }
        double Share(int dx, int dy) const
        {
            return Found() && Within(dx, dy) ? share[static_cast<size_t>((dy + reachY) * (2 * reachX + 1) + dx + reachX)] : 0;
        }
    };
    const Pattern& PatternOf() const;
    // Dust on the camera (a stale gain reference's blobs, a few per cent deep), the same in every
    // frame: on a lattice, the pixels whose gain lies below 1 and their gains (sorted by pixel), by
    // which the reference's pixels matched and every frame's are divided. Looked for with the
    // periods. The reference alone cannot tell it from the specimen's own detail that its lattice
    // does not repeat (vacancies, dark particles): each blob (its pixels' `blob`, their depth below
    // 1 in the gains smoothed over a pixel) is a candidate until the frames tell (SeeDust,
    // ConfirmDust): the camera's where it stays at its pixels in a frame whose specimen has moved
    // off them, the specimen's where a frame no longer shows it there. DustOf() is the dust so far
    // confirmed, which alone is taken out.
    struct Dust {
        std::vector<size_t> at;
        std::vector<float> gain;
        std::vector<int> blob;
        std::vector<float> depth;
        int blobs = 0;
        bool Any() const { return !at.empty(); }
    };
    const Dust& DustOf() const;
    // How far each candidate blob is seen in the frame (its pixels and their mean) at its pixels, as
    // deep as in the reference (1) or not at all (0); a blob seen there by little is the specimen's
    // from then on, one the series' motion (where it has one) has moved the specimen off dust. For
    // ConfirmDust with the frame's shift once it is decided.
    std::vector<float> SeeDust(const CentredPixels& frame, float frameMean, const ShiftExpectation& expected) const;
    void ConfirmDust(const std::vector<float>& seen, double x, double y) const;
    // The pixels frames are matched against: the pixels less their columns' (rows') means where
    // the camera has stripes down its columns (along its rows), as a frame's are taken out too.
    const CentredPixels& Matched() const;
    // How well the reference matches itself at the whole-pixel offset (dx, dy), from -1 to 1
    // (kept: the same few offsets come back frame after frame).
    double SelfMatch(int dx, int dy) const;

    // The spectrum of the part {x0, y0, w, h} of the pixels, less its mean, under ramps of a few
    // pixels, at the top left of a zero frame of {width, height}: what a frame's part at a
    // whole-pixel shift is compared with between whole pixels. The last few are kept (MeasureShift's
    // caller measures one frame at a time, on one thread; a steady series comes back to the same
    // parts).
    struct PartOf {
        std::array<int, 6> bounds{};
        HalfSpectrum spectrum;
        double energy = 0;   // its sum of squares (times its pixel count)
    };
    const PartOf& Part(const std::array<int, 6>& bounds) const;
    // Whether the part is kept, and a part made elsewhere (refining::PartOfPixels of Matched())
    // kept, as Part keeps those it makes.
    bool Kept(const std::array<int, 6>& bounds) const;
    void Keep(PartOf part) const;
    // Whether the periods, stripes, patterns and dust are found (those that wait for them return
    // at once).
    bool Ready() const;
    // The reference summed in blocks of `binning` pixels a side (its pixels matched, with their
    // mean), prepared as a reference of its own when first asked for and kept; none where it
    // cannot be (too small, or its frames divided by their illumination).
    const ShiftReference* Binned(int binning, const CorrelationSettings& settings) const;

    // Whether the scan's rows (columns) lie aside by errors of their own, the same in every frame:
    // matched with itself one of its lattice periods on (on the middle 256 x 256 pixels at most),
    // the reference gains more than noise when each of its lines may move on its own along itself.
    // Neither on a reference without periods.
    struct ScanErrors {
        bool rows = false, columns = false;
        bool Any() const { return rows || columns; }
    };
    const ScanErrors& ScanErrorsOf() const;

    // A camera's line defects (a column or row, or part of one, offset, hot or dead, the same in
    // every frame): found on the reference's pixels before anything else and filled in from the
    // lines beside them, in the reference and in every frame measured against it (FillLines).
    struct Line {
        bool column = true;
        int index = 0;              // the column (row)
        int first = 0, last = 0;    // the rows (columns) [first, last) of it
        // Where the band of adjacent lines it lies in is filled from the specimen's look-alikes
        // fillAcross across the band and fillAlong along it, as chosen once on the reference's
        // pixels for every frame (camera::PlanLineFills, planned true: the camera's lines are the
        // same in every frame, and so is the specimen's repeat across them). Not so chosen (planned
        // false): the pixels filled choose for themselves (the look-alikes or the lines beside it).
        bool planned = false;
        int fillAcross = 0, fillAlong = 0;
    };
    std::vector<Line> lines;
    // A camera's read-out seams: where the pixels of one read-out port meet those of the next, whose
    // gain differs, the same in every frame. The pixels at and beyond `at` (columns or rows) over
    // [first, last) along the seam are divided by `gain` (against those before), in the reference
    // and in every frame measured against it.
    struct Seam {
        bool column = true;
        int at = 0;
        int first = 0, last = 0;
        double gain = 1;
    };
    std::vector<Seam> seams;
    // Whether its frames are divided by their slowly varying illumination (its own is).
    bool flattens = false;
    double leastLight = 0;   // its illumination's least over its mean, where it flattens
    // Its slowly varying illumination as fitted, whether or not its frames are divided by it (none
    // where it could not be fitted): what a frame's own light is compared with.
    std::shared_ptr<const camera::Illumination> light;
    HalfSpectrum spectrum;
    // The spectrum's columns in blocks (correlation::ColumnBlocksOf), which its frames'
    // correlations read.
    WorkVector<Complex> spectrumBlocks;
    CentredPixels pixels;
    float mean = 0;   // of the pixels (before it was taken out of them)

private:
    friend std::unique_ptr<ShiftReference> PrepareShiftReference(const float*, int, int, const CorrelationSettings&);
    struct Found {
        std::vector<std::pair<int, int>> periods;
        std::vector<std::pair<double, double>> vectors;   // LatticeVectors()
        double climbError = 0;                             // ClimbError()
        double samplingError = 0;                          // SamplingError()
        std::vector<std::array<double, 3>> folded;          // SamplingLoss(): n along x, y and the share of the lattice's power
        Stripes stripes;
        Pattern pattern;
        Dust dust;
        CentredPixels dusted;   // the pixels with the dust taken out, where there is any
    };
    static Found Find(const ShiftReference& reference, const CorrelationSettings& settings);
    const Found& Wait() const;
    mutable std::future<Found> m_finding;
    mutable Found m_found;
    mutable CentredPixels m_destriped;
    mutable std::vector<std::pair<std::pair<int, int>, double>> m_selfMatches;
    static constexpr size_t kPartsKept = 32;
    static constexpr size_t kPartsBytes = size_t{64} << 20;
    mutable std::vector<PartOf> m_parts;   // the last used last
    mutable std::optional<ScanErrors> m_scanErrors;
    mutable std::optional<bool> m_lattice;
    mutable std::mutex m_binning;
    mutable std::vector<std::pair<int, std::unique_ptr<ShiftReference>>> m_binned;
    // Each candidate blob of dust: 0 not told yet, 2 not told but once seen faintly (no more dust),
    // 1 the camera's, -1 the specimen's; the dust so far the camera's and the pixels with it taken
    // out (those matched, where there is any).
    mutable std::vector<signed char> m_dustKind;
    mutable Dust m_dustTaken;
    mutable CentredPixels m_dustedNow;
    void DustChanged() const;
};
std::unique_ptr<ShiftReference> PrepareShiftReference(const float* pixels, int width, int height, const CorrelationSettings& settings);
// The camera's line defects of a frame's pixels (ShiftReference::Line), and the pixels with those
// lines filled in from the lines beside them.
std::vector<ShiftReference::Line> FindCameraLines(const float* pixels, int width, int height);
// A camera's read-out seams of a frame's pixels (ShiftReference::Seam), and the pixels with them
// taken out (in place).
std::vector<ShiftReference::Seam> FindSeams(const float* pixels, int width, int height);
void TakeOutSeams(const std::vector<ShiftReference::Seam>& seams, float* pixels, int width, int height);
void FillLines(const std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height, float* out);
// Row y of the pixels with those lines filled in: written into scratch (a row's width of floats)
// where a line holds pixels of it, else the row itself.
const float* FilledRow(const std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height, int y, float* scratch);

// What the series says of the frame to come (the shift measure's caller keeps it, see
// ShiftTracker): the shift its motion predicts and how well (whether it has a motion yet, the
// scatter of its steps, how many frames on), whether nearness to that may decide between
// candidates that match alike (not once a frame could not be decided between them: the specimen
// may have jumped by any lattice vector), and the last decided frame with its shift, against which
// the frame is matched as well as against the reference.
struct ShiftExpectation {
    double x = 0;
    double y = 0;
    bool tracking = true;
    bool moving = false;    // the series has decided a step since its reference: its motion predicts the shift
    double scatter = 0;     // how far its steps lie from the drift per frame (root mean square, px)
    double ahead = 1;       // frames since the last decided one
    double sinceReference = 1;   // frames since the reference (this frame's index from it)
    const CentredPixels* previous = nullptr;   // the last decided frame's pixels less their mean; none
    double previousX = 0, previousY = 0;       // its shift against the reference
    int previousBinning = 1;                   // the blocks (a side) its pixels are summed in (ShiftEstimate::binning)
};

// How the shift was chosen (see MeasureShift).
enum class ShiftChoice {
    Specimen,    // the candidate that matches clearly best: decided on the frame's own evidence
    Nearest,     // of candidates that match alike, the one clearly nearest the predicted shift
    Ambiguous,   // candidates that neither the match nor nearness tells apart: a best guess
    Unmatched,   // no candidate matches well enough to decide anything: a best guess
    Distorted,   // the parts of the frame move against each other (a turn, a distortion): no one
                 // translation explains it; a best guess
    Scanned,     // the scan's lines lie aside by errors of their own and the evidence with them
                 // taken out does not decide the same shift; a best guess, and the tracking is lost
    Patterned,   // within the reach of a camera's fixed pattern correlated over a few pixels, which
                 // cannot be told from the specimen there
    Unconfirmed, // on a specimen with periods, the candidate that matches clearly best leaves the
                 // series' course by more than its drift allows, and the frame measured against the
                 // last decided one does not say so too: a best guess (the tracking holds)
};

struct ShiftEstimate {
    double x = 0;
    double y = 0;
    // How well the frame matches the reference moved by the shift, measured there: the correlation
    // coefficient of their pixels over the part they share (interpolated to the sub-pixel shift),
    // (0, 1]; 0 when the choice is none of Specimen and Nearest.
    double quality = 0;
    bool found = false;
    ShiftChoice choice = ShiftChoice::Unmatched;
    // The frame's pixels less their mean, which its caller may keep as the previous frame.
    CentredPixels pixels;
    // The blocks (pixels a side) the frame and the reference were summed in where it was decided
    // (a frame of few counts, see MeasureShift; its pixels so summed): 1 on the pixels as they are.
    int binning = 1;
    // The match of the candidate chosen (or the best guess), as `quality` but whatever the choice;
    // -1 where there was none.
    double match = -1;
};

// Measures how far the frame is shifted against the reference: frame(x) = reference(x - shift).
// The highest peaks of the correlation of the chosen function, the predicted shift and the
// look-alikes of the best (a period of the reference away) are the candidates; each is scored by
// how well the frame's pixels match the reference's moved by it (and the previous decided frame's,
// where it is given); the best wins when no other comes within the margin its evidence allows (the
// shared part, the noise); of candidates that match alike, the one clearly nearest the predicted
// shift, unless the match says otherwise; otherwise the frame is ambiguous. The shift chosen is then
// refined without the pull of the fixed edge window towards zero shift, on the band-limited
// correlation to a hundredth of a pixel. The correlation image (zero shift at the centre, width ×
// height floats) is written when asked for.
// A frame of few counts (a counting camera's few electrons a pixel, or noise of the same share)
// matches the reference too weakly on its pixels to decide anything: where the frame is unmatched
// and its best match holds less than kFewCounts of the pixels' variance, it is measured again on
// the frame and the reference summed in blocks of 2, then 4 (as long as kLeastBinned pixels a
// side remain): the noise of each pixel so summed stays independent of its neighbours' and its
// share falls by the block's pixel count, while a specimen broader than a pixel keeps most of its
// variance. Decided there by the same rules on the summed frames' evidence, the shift is refined
// on the frame's pixels as they are, low-passed to the blocks' scale; its quality is the summed
// frames' match. Undecided where no block size decides it.
ShiftEstimate MeasureShift(const ShiftReference& reference, const float* frame, int width, int height, const CorrelationSettings& settings,
                           float* correlation, const ShiftExpectation& expected);

// The series of one reference as the measure's evidence: the shifts decided against it, from which
// the next frame's shift is predicted (the last decided shift moved on by the drift per frame: the
// median of the last three steps between decided frames, so that one jump does not carry on), the
// last decided frame, and whether the tracking is lost (after an ambiguous frame, such as one that
// leaves the series' motion by more than its reach: from then on a frame is decided only on its own
// evidence, until a new reference).
class ShiftTracker {
public:
    void Restart();   // a new reference
    ShiftExpectation Expect() const;
    // Takes in the estimate of the next frame (measured or not); keeps a decided frame's pixels.
    void Record(ShiftEstimate& estimate);
    bool Tracking() const { return m_tracking; }

private:
    struct Decided {
        long index;
        double x, y;
    };
    std::vector<Decided> m_decided{{0, 0, 0}};   // the last few; the reference first
    long m_index = 1;                            // of the next frame; the reference's is 0
    bool m_tracking = true;
    CentredPixels m_previous;
    double m_previousX = 0, m_previousY = 0;
    int m_previousBinning = 1;
};

} // namespace PipelineStandIn::detail::numeric
