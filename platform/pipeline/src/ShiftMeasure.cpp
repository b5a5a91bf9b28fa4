// The shift measure (ShiftMeasure.h): the stages (ShiftStages.h) in turn, and the series it keeps.
#include "ShiftStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <system_error>

namespace PipelineStandIn::detail::numeric {

namespace {

// The measure on the frame's pixels as they are (see MeasureShift). (`chance`: the least match
// times the root of its pairs of pixels that decides, correlation::kChance on the pixels as they are.)
ShiftEstimate MeasureOnPixels(const ShiftReference& reference, const float* frame, int width, int height, const CorrelationSettings& settings,
                              float* correlationOut, const ShiftExpectation& expected, double chance = correlation::kChance)
{
    ShiftEstimate estimate;
    if (reference.spectrum.width != width || reference.spectrum.height != height || width < 2 || height < 2)
        return estimate;
    // The reference's part that a frame at the expected shift is measured on between whole pixels
    // and refined on (a steady series comes to it), made beside this frame's matches once the
    // reference's periods are found (the frame's transforms take every core before); kept before
    // any part is asked for.
    std::optional<ShiftReference::PartOf> ahead;
    std::optional<Beside> makingAhead;
    const auto makeAhead = [&] {
        if (!std::isfinite(expected.x) || !std::isfinite(expected.y) || std::abs(expected.x) >= width || std::abs(expected.y) >= height)
            return;
        const refining::SharedPart shared =
            refining::SharedPartAt(static_cast<int>(std::lround(expected.x)), static_cast<int>(std::lround(expected.y)), width, height);
        if (shared.large && reference.Ready() && !reference.Kept(shared.reference)) {
            const CentredPixels& matched = reference.Matched();
            makingAhead.emplace([&ahead, &matched, bounds = shared.reference] { ahead = refining::PartOfPixels(matched, bounds); });
        }
    };
    const auto partOf = [&](const std::array<int, 6>& bounds) -> const ShiftReference::PartOf& {
        if (makingAhead) {
            makingAhead->Finish();
            makingAhead.reset();
            if (ahead)
                reference.Keep(std::move(*ahead));
        }
        return reference.Part(bounds);
    };
    // The frame's spectrum, and its pixels less their mean for the matches below: its own outliers
    // filled from the good pixels beside them, the camera's line defects filled in as in the
    // reference, and divided by its own illumination where the reference's is (held at a quarter of
    // its mean where it is dimmer).
    HalfSpectrum frameSpectrum;
    matching::Centred centred;
    static const std::vector<std::pair<int, int>> none;
    camera::CleanFrame clean(frame, width, height,
                             [&]() -> const std::vector<std::pair<int, int>>& { return reference.Lattice() ? reference.Periods() : none; });
    clean.TakeOut(reference.seams, width, height);
    camera::Illumination light;
    if (reference.flattens)
        light = camera::FitIllumination(camera::LinesFilled(reference.lines, clean.pixels, width, height), width, height);
    const float frameMean = matching::RowSpectraAndCentred(clean.pixels, width, height, settings, frameSpectrum, centred, reference.lines,
                                                           light.fitted ? &light : nullptr, clean.RowSums());
    // Of a whitened correlation (phase correlation, alpha above 0) the plain cross-correlation too
    // (its peaks are candidates below): both transformed back at once.
    const bool whitened = settings.function == 1 || settings.alpha != 0;
    const CorrelationSettings plain = correlation::Plain(settings);
    // The search around zero shift within the search radius.
    const int radius = settings.searchRadius;
    const bool wholeWidth = radius < 0 || 2 * radius + 1 >= width;
    auto searched = [&](int x, int y) {
        if (radius < 0)
            return true;
        return std::abs(frequency::Signed(y, height)) <= radius && (wholeWidth || std::abs(frequency::Signed(x, width)) <= radius);
    };
    // The correlations, and each one's rows' levels as the rows are made.
    RealImage corr, plainCorr;
    correlation::RowLevels rowLevels(height), plainRowLevels(whitened ? height : 0);
    {
        std::vector<CorrelationSettings> wanted{settings};
        if (whitened)
            wanted.push_back(plain);
        std::vector<RealImage> made = correlation::CorrelationsOf(reference.spectrum, frameSpectrum, wanted, [&](size_t k, int y, const float* row) {
            (k == 0 ? rowLevels : plainRowLevels).Row(row, y, width, radius, searched);
        }, &reference.spectrumBlocks);
        corr = std::move(made[0]);
        if (whitened)
            plainCorr = std::move(made[1]);
    }
    if (correlationOut) {
        // Zero shift to the centre: two block moves per row.
        const int right = width - width / 2;   // columns 0 .. right - 1 go to width / 2 ...
        ForRowBands(height, width, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const float* from = corr.row(y);
                float* to = correlationOut + static_cast<size_t>(UnfoldedY(y, height)) * width;
                std::memcpy(to + width / 2, from, static_cast<size_t>(right) * sizeof(float));
                std::memcpy(to, from + right, static_cast<size_t>(width / 2) * sizeof(float));
            }
        });
    }
    // Peak search.
    const correlation::Levels levels = rowLevels.Of(corr);
    if (!std::isfinite(levels.highest) || !(levels.deviation > 0))
        return estimate;
    // The candidates: the kPeaksTaken highest peaks of the correlation that rise above its mean by at
    // least kPeakFloor of the highest one's rise, and (below) the expected shift itself: the correlation
    // function's own heights need not favour the true shift (the edge window and, in phase
    // correlation, the whitening favour shifts near zero).
    std::vector<correlation::Peak> peaks = correlation::HighestPeaks(corr, levels.mean + correlation::kPeakFloor * (levels.highest - levels.mean),
                                                                     correlation::kPeaksTaken, searched, &rowLevels);
    // Of a whitened correlation the plain cross-correlation's peaks too: the whitening lowers what
    // particles and other large features add to the true shift's peak, where a lattice's peaks
    // near zero stay high.
    if (whitened) {
        const correlation::Levels plainLevels = plainRowLevels.Of(plainCorr);
        if (std::isfinite(plainLevels.highest) && plainLevels.deviation > 0)
            for (const correlation::Peak& peak :
                 correlation::HighestPeaks(plainCorr, plainLevels.mean + correlation::kPeakFloor * (plainLevels.highest - plainLevels.mean),
                                           correlation::kPeaksTaken, searched, &plainRowLevels))
                peaks.push_back(peak);
    }

    // Each candidate is scored by how well the frame matches the reference moved by it, on the
    // pixels themselves: a measure that favours no shift. Each is first matched at its whole pixel;
    // those within kScreen of the best so matched climb to their match peak (a peak is at most
    // half a pixel from its whole pixel along each axis, which lowers a match by less than that).
    // Candidates that climb to the same match peak count once.
    // A camera's dust and stripes are taken out of the frame as they are out of the reference's
    // pixels matched (ShiftReference::Matched), and its spike at zero is lowered (LowerPatternAtZero).
    // (The dust is told from the specimen's own detail on the frames: SeeDust before the reference's
    // pixels matched are used, ConfirmDust once the frame is decided.)
    const std::vector<float> dustSeen = reference.SeeDust(centred, frameMean, expected);
    makeAhead();
    camera::TakeOutDust(reference.DustOf(), centred, frameMean);
    matching::Destripe(centred, reference.StripesOf());
    matching::Matcher matcher(reference.Matched(), centred);
    // A pattern correlated over a few pixels is taken out of the matches within its reach (its share
    // of the reference's match with itself there).
    const ShiftReference::Pattern& pattern = reference.PatternOf();
    if (pattern.Found()) {
        std::vector<std::pair<int, int>> within;
        for (int dy = -pattern.reachY; dy <= pattern.reachY; ++dy)
            for (int dx = -pattern.reachX; dx <= pattern.reachX; ++dx)
                within.emplace_back(dx, dy);
        matcher.Need(within);
        for (const auto& [dx, dy] : within)
            if (matcher.At(dx, dy) > -1)
                matcher.Set(dx, dy, matcher.At(dx, dy) - pattern.Share(dx, dy));
    }
    const bool patternAtZero = deciding::LowerPatternAtZero(reference, matcher);
    // Near the pattern's zero the parts' spectra would see the pattern a fraction of a pixel away.
    const auto nearPattern = [&](double x, double y) {
        if (pattern.Found())
            return std::abs(x) < pattern.reachX + 2.5 && std::abs(y) < pattern.reachY + 2.5;
        return patternAtZero && std::abs(x) < 2.5 && std::abs(y) < 2.5;
    };
    std::vector<matching::MatchPeak> candidates;
    const auto known = [&](double x, double y, double within) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](const matching::MatchPeak& c) { return std::abs(c.x - x) <= within && std::abs(c.y - y) <= within; });
    };
    // Within the search radius (and half a pixel, which a peak on its edge may climb).
    const auto inRadius = [&](double x, double y) {
        return radius < 0 || (std::abs(y) <= radius + 0.5 && (wholeWidth || std::abs(x) <= radius + 0.5));
    };
    // The climbs from several starts in turn, each skipped where it would climb to a candidate
    // found (one within a pixel of its start) or lies outside the search (their steps are matched
    // side by side).
    const auto climb = [&](const std::vector<std::pair<int, int>>& starts) {
        std::vector<std::pair<int, int>> climbed;
        for (const auto& [x, y] : starts)
            if (!known(x, y, 1) && inRadius(x, y))
                climbed.emplace_back(x, y);
        const std::vector<matching::MatchPeak> peaks = matcher.Climbs(climbed);
        for (size_t i = 0; i < climbed.size(); ++i) {
            const matching::MatchPeak& m = peaks[i];
            if (!known(climbed[i].first, climbed[i].second, 1) && m.value > -1 && !known(m.x, m.y, 0.99) && inRadius(m.x, m.y))
                candidates.push_back(m);
        }
    };
    {
        double screenedBest = -1;
        std::vector<std::pair<int, int>> screened;
        for (const correlation::Peak& peak : peaks)
            if (inRadius(peak.x, peak.y))
                screened.emplace_back(peak.x, peak.y);
        matcher.Need(screened);
        for (const correlation::Peak& peak : peaks)
            if (inRadius(peak.x, peak.y))
                screenedBest = std::max(screenedBest, matcher.At(peak.x, peak.y));
        std::vector<std::pair<int, int>> starts;
        for (const correlation::Peak& peak : peaks)
            if (inRadius(peak.x, peak.y) && matcher.At(peak.x, peak.y) >= std::max(screenedBest - correlation::kScreen, -0.99))
                starts.emplace_back(peak.x, peak.y);
        // The expected shift climbs whatever its whole pixel matches: it may lie a drift of a frame
        // away from a sharp match peak.
        starts.emplace_back(static_cast<int>(std::lround(expected.x)), static_cast<int>(std::lround(expected.y)));
        climb(starts);
    }
    if (candidates.empty())
        return estimate;
    // Whatever a candidate cannot be told from lies a period of the reference away from it: around
    // the best, around the one nearest the predicted shift and (below) around every candidate that
    // matches as well as the best.
    const auto better = [](const matching::MatchPeak& a, const matching::MatchPeak& b) { return a.value < b.value; };
    const auto fromExpected = [&](const matching::MatchPeak& c) { return std::hypot(c.x - expected.x, c.y - expected.y); };
    std::vector<std::pair<int, int>> expanded;   // the whole pixels whose look-alikes were climbed
    // On a lattice finer than its whole-pixel periods, also a shortest vector (and the sum and the
    // difference of the two) on from the candidate between whole pixels.
    std::vector<std::pair<double, double>> steps;
    if (const auto& v = reference.LatticeVectors(); v.size() == 2)
        steps = {v[0], v[1], {v[0].first + v[1].first, v[0].second + v[1].second}, {v[0].first - v[1].first, v[0].second - v[1].second}};
    const auto lookAlikes = [&](const std::vector<matching::MatchPeak>& around) {
        // (Each whole pixel's look-alikes screened against its own candidate's match.)
        std::vector<std::pair<int, int>> periodic, from, stepped;
        std::vector<double> fromMatch;
        for (const matching::MatchPeak& c : around) {
            const std::pair<int, int> at{static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))};
            if (std::find(expanded.begin(), expanded.end(), at) != expanded.end())
                continue;
            expanded.push_back(at);
            from.push_back(at);
            fromMatch.push_back(c.value);
            for (const auto& [px, py] : reference.Periods())
                periodic.emplace_back(at.first + px, at.second + py);
            for (const auto& [sx, sy] : steps)
                for (const int sign : {1, -1})
                    stepped.emplace_back(static_cast<int>(std::lround(c.x + sign * sx)), static_cast<int>(std::lround(c.y + sign * sy)));
        }
        matcher.Need(periodic);
        std::vector<std::pair<int, int>> starts;
        for (size_t k = 0; k < from.size(); ++k)
            for (const auto& [px, py] : reference.Periods()) {
                const int x = from[k].first + px, y = from[k].second + py;
                if (matcher.At(x, y) >= fromMatch[k] - correlation::kScreen)
                    starts.emplace_back(x, y);
            }
        // (Those whatever their whole pixel matches: a whole pixel half a pixel from a fine lattice's
        // peak may lie near the bottom of its match.)
        starts.insert(starts.end(), stepped.begin(), stepped.end());
        climb(starts);
    };
    lookAlikes({*std::max_element(candidates.begin(), candidates.end(), better),
                *std::min_element(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) { return fromExpected(a) < fromExpected(b); })});
    // The best match of all is the guess of a frame nothing decides. Only a candidate whose match
    // is not within chance decides: two images that have nothing in common (a frame without the
    // specimen) match over n pairs of pixels by about 1 / sqrt(n), a few times that for noise smooth
    // over a pixel or two, and the search takes the best of many, which on a small shared part of
    // small frames reaches 0.2.
    const auto weighed = [&](const matching::MatchPeak& c) { return c.value * std::sqrt(c.pairs) >= chance; };
    // Of those measured between whole pixels, where there are any: a climb on a small shared part
    // overshoots (0.998 where the measured peaks were 0.986).
    const auto bestIn = [&](const std::vector<matching::MatchPeak>& among) -> const matching::MatchPeak* {
        const bool measured = std::any_of(among.begin(), among.end(), [&](const auto& c) { return weighed(c) && c.between; });
        const matching::MatchPeak* best = nullptr;
        for (const matching::MatchPeak& c : among)
            if (weighed(c) && (!measured || c.between) && (!best || c.value > best->value))
                best = &c;
        return best;
    };
    const auto bestOf = [&] { return bestIn(candidates); };
    const matching::MatchPeak* best = bestOf();
    // The candidates that may match as well as the best are measured between whole pixels: the
    // frame's part at the candidate's whole pixel, under ramps moved by its fraction, against the
    // reference's, correlated through their spectra (a shift there keeps the specimen's detail and
    // the noise's variance as they are), at the climbed position and a sixth of a pixel on along
    // each axis, a parabola through those giving the peak. Climbed peaks are exact for a Gaussian
    // peak only: a motif of sharp atoms put two look-alikes 0.006 apart, and a half pixel's
    // interpolation in space lowers the noise (a noisy frame would favour half pixels).
    // The frame's parts so measured are kept, the kPartsKept best: the refinement below starts
    // from the chosen candidate's.
    const refining::PartProvider referencePart = partOf;
    std::vector<refining::FramePart> partsKept;
    const auto between = [&](matching::MatchPeak& c) {
        const auto px = static_cast<int>(std::lround(c.x)), py = static_cast<int>(std::lround(c.y));
        if (c.between || !refining::SharedPartAt(px, py, width, height).large || nearPattern(c.x, c.y))
            return;
        refining::FramePart part;
        refining::MatchBetween(centred, c, referencePart, &part);
        partsKept.push_back(std::move(part));
        if (partsKept.size() > refining::kPartsKept)
            partsKept.erase(std::min_element(partsKept.begin(), partsKept.end(),
                                             [](const refining::FramePart& a, const refining::FramePart& b) { return a.value < b.value; }));
    };
    // Those within the widest margin of the best: the kMeasured best and the kMeasured / 3 nearest
    // the predicted shift (the others keep their climb, whose margin is wider).
    const auto measureNear = [&] {
        for (int round = 0; round < 2 && best; ++round) {
        std::vector<size_t> near;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (!candidates[i].between &&
                best->value - candidates[i].value <= deciding::Margin(reference, *best, candidates[i], best->value, deciding::kClear))
                near.push_back(i);
        std::vector<size_t> chosen;
        std::sort(near.begin(), near.end(), [&](size_t a, size_t b) { return candidates[a].value > candidates[b].value; });
        chosen.assign(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(std::min(near.size(), correlation::kMeasured)));
        std::sort(near.begin(), near.end(), [&](size_t a, size_t b) { return fromExpected(candidates[a]) < fromExpected(candidates[b]); });
        chosen.insert(chosen.end(), near.begin(), near.begin() + static_cast<std::ptrdiff_t>(std::min(near.size(), correlation::kMeasured / 3)));
        // Nothing to compare: the best's climb decides. Else once more against the measured best.
        if (chosen.empty() || (round == 0 && chosen.size() < 2))
            return;
        if (round == 0 && !best->between)
            between(const_cast<matching::MatchPeak&>(*best));
        for (const size_t i : chosen)
            between(candidates[i]);
        best = bestOf();
        }
    };
    measureNear();
    // The look-alikes of the best and of the one nearest the prediction, once they are measured, and
    // so on while a new best turns up among them: a jump of several lattice vectors from every
    // candidate (a fifth of the frame on a lattice with particles) is several periods away.
    for (int round = 0; round < correlation::kLookAlikeRounds && best; ++round) {
        const matching::MatchPeak* nearest = nullptr;
        for (const matching::MatchPeak& c : candidates)
            if (weighed(c) && best->value - c.value <= correlation::kCompared && (!nearest || fromExpected(c) < fromExpected(*nearest)))
                nearest = &c;
        std::vector<matching::MatchPeak> around{*best};
        if (nearest)
            around.push_back(*nearest);
        const size_t before = candidates.size();
        lookAlikes(around);
        if (candidates.size() == before)
            break;
        best = bestOf();
        measureNear();
    }
    const deciding::Choice choice =
        deciding::WithoutScanErrors(reference, centred, candidates, best, expected, deciding::Decide(reference, centred, candidates, best, expected), bestIn);
    const matching::MatchPeak* chosen = choice.chosen ? choice.chosen : &*std::max_element(candidates.begin(), candidates.end(), better);
    estimate.choice = choice.choice;
    // On a specimen with periods the series is the judge: a shift decided on the frame's own
    // evidence far from its course needs the frame against the last decided one to say so too
    // (which a frame whose light was not taken out as the reference's frames' was cannot).
    const bool unlit = reference.flattens && (!light.fitted || light.least < std::min(camera::kLeastLight, reference.leastLight) * light.mean);
    // How far the frame's own light, not divided out (the reference's frames are not), ran across
    // the frame against the reference's (fitted once, where a rule below asks; none: 0): its match
    // with the reference follows the light as much as the specimen, to the look-alike along the
    // light's motion, and so does its match with the frame before where the light ran as far
    // between the two (its run since the reference shared evenly among the frames since).
    std::optional<double> ran;
    const auto lightRan = [&] {
        if (!ran)
            ran = !reference.flattens && reference.light
                      ? deciding::LightRun(reference, camera::FitIllumination(camera::LinesFilled(reference.lines, clean.pixels, width, height), width, height))
                      : 0.0;
        return *ran;
    };
    const double halfPeriod = deciding::kCourseShare * deciding::ShortestPeriod(reference);
    if (estimate.choice == ShiftChoice::Specimen && deciding::LeavesCourse(reference, *chosen, expected, unlit) &&
        (unlit || (expected.moving && lightRan() * expected.ahead / std::max(1.0, expected.sinceReference) >= halfPeriod) ||
         !deciding::Confirmed(reference, centred, *chosen, expected)))
        estimate.choice = ShiftChoice::Unconfirmed;
    // Nor is such a frame taken on a course carried over undecided frames: its lit parts' match
    // cannot be told from the specimen's where the course itself is a guess. (Only where the
    // reference itself is lit everywhere: where its own fit falls below a quarter of its mean, the
    // fit follows the specimen's own dark parts as much as the light, and the frames' fits fall
    // below the reference's as the specimen moves. A scan of 64 x 64 pixels drifting a pixel a
    // frame, whose fit's least was an eighth of its mean, left every frame after one blanked frame
    // undecided, on its course.)
    if (estimate.choice == ShiftChoice::Specimen && unlit && reference.leastLight >= camera::kLeastLight && reference.Lattice() && expected.moving &&
        expected.ahead > 1)
        estimate.choice = ShiftChoice::Unconfirmed;
    // Nor before the series moves where the frame's own light, not divided out (the reference's
    // frames are not), has run across the frame by as far: its match with the reference follows
    // the light as much as the specimen, to the look-alike along the light's motion (a hexagonal
    // 9 px lattice with four particles under an envelope half a frame wide moving 8 px a frame had
    // its first frame taken so at 0.98, and the series followed).
    if (estimate.choice == ShiftChoice::Specimen && reference.Lattice() && !expected.moving && deciding::LeavesCourse(reference, *chosen, expected, true) &&
        lightRan() >= halfPeriod)
        estimate.choice = ShiftChoice::Unconfirmed;
    estimate.x = chosen->x;
    estimate.y = chosen->y;
    bool decided = estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest;
    estimate.found = true;
    // The quality is the match at the chosen shift, measured there: on the whole pixel (below the
    // refinement's least shared part), else on the refinement's parts interpolated to the shift.
    double measured = matcher.At(static_cast<int>(std::lround(estimate.x)), static_cast<int>(std::lround(estimate.y)));
    // The shift is refined on the part of the frame and of the reference that the whole-pixel shift
    // makes them share: the two parts differ by the fraction alone, so a window of short ramps does
    // (where the edge window of the correlation above would leave a quarter of the pixels to weigh
    // and pull the peak towards zero). The frame's window is moved by the fraction as it is known,
    // which makes the frame's windowed part the reference's moved by the fraction up to the small
    // residual; its peak is then found on the band-limited plain cross-correlation near the estimate.
    // A candidate measured between whole pixels is refined on the part it was measured on, whose
    // window that measure's start moved (within a sixth of a pixel of the fraction it found).
    // Near a fixed pattern's zero the whole pixels' climb is all there is: the parts correlated
    // through their spectra see the pattern a fraction of a pixel away.
    if (nearPattern(estimate.x, estimate.y))
        measured = chosen->value;
    const auto px = static_cast<int>(std::lround(estimate.x)), py = static_cast<int>(std::lround(estimate.y));
    const refining::SharedPart shared = refining::SharedPartAt(px, py, width, height);
    // One translation must explain the frame (below): measured at the whole-pixel shift, beside the
    // refinement.
    const CentredPixels& matched = reference.Matched();
    const auto disagreementOf = [&] { return parts::Disagreement(matched, centred, px, py, pattern.Found()); };
    double disagreement = 0;
    bool judged = false;
    if (shared.large && !nearPattern(estimate.x, estimate.y)) {
        std::optional<Beside> judging;
        if (decided)
            judging.emplace([&] { disagreement = disagreementOf(); });
        double rx = estimate.x - px, ry = estimate.y - py;
        const refining::SpectralPart& at = shared.at;
        const auto kept = std::find_if(partsKept.begin(), partsKept.end(), [&](const refining::FramePart& part) {
            return part.x == chosen->x && part.y == chosen->y && part.px == px && part.py == py;
        });
        ShiftReference::PartOf made;
        if (kept == partsKept.end())
            made = refining::PartOfPixels(centred, refining::BoundsOf(at), rx, ry);
        const ShiftReference::PartOf& framePart = kept == partsKept.end() ? made : kept->part;
        const ShiftReference::PartOf& referencePart = partOf(shared.reference);
        const HalfSpectrum product = correlation::ProductSpectrum(referencePart.spectrum, framePart.spectrum, plain);
        correlation::LocatePeak(product, refining::kReach, rx, ry);
        estimate.x = px + rx;
        estimate.y = py + ry;
        if (decided)
            measured = refining::MatchesAround(referencePart.spectrum, referencePart.energy, framePart.spectrum, framePart.energy, rx, ry, 0).centre;
        if (judging) {
            judging->Finish();
            judged = true;
        }
    }
    // Within the reach of a pattern correlated over a few pixels nothing is decided: what is left of
    // it after its share is taken out still moves a smooth peak by a pixel. (A faint pattern under a
    // lattice leaves the look-alikes' sharp peaks where they are once its share is out.)
    if (decided && pattern.Found() && !pattern.faint && nearPattern(estimate.x, estimate.y)) {
        estimate.choice = ShiftChoice::Patterned;
        decided = false;
    }
    // One translation must explain the frame: its quadrants' shifts agree with the whole's.
    if (decided && !nearPattern(estimate.x, estimate.y) && (judged ? disagreement : disagreementOf()) > 0) {
        estimate.choice = ShiftChoice::Distorted;
        decided = false;
    }
    estimate.quality = decided ? std::clamp(measured, 1e-6, 1.0) : 0;
    estimate.match = measured;
    if (decided)
        reference.ConfirmDust(dustSeen, estimate.x, estimate.y);
    estimate.pixels = std::move(centred);
    return estimate;
}

// A frame of few counts (see MeasureShift): undecided, its best match holding less than this share
// of the pixels' variance, it is measured again summed in blocks, down to so many pixels a side.
constexpr double kFewCounts = 0.5;
constexpr int kLeastBinned = 24;
constexpr int kMostBinning = 4;
// On frames so summed, whose noise is that of independent pixels and holds most of their variance,
// two frames with nothing in common match by about 1 / sqrt(n) over n pairs of pixels, and the best
// of a whole frame's shifts by some 4.5 times that: a match decides from twice that.
constexpr double kSummedChance = 9;
constexpr double kLeastPeriod = 4;
constexpr double kSummedCourse = 2;

// How far (px) noise may leave the shift of a frame of few counts from its truth, but once in a
// hundred, at most: kSpread deviations (DeviationOf) of a normal error, two-sided 0.99; and how far
// the shifts of a frame decided on its pixels, refined at each scale, may lie apart (MeasureShift).
constexpr double kWithin = 1;
constexpr double kSpread = 2.576;
constexpr double kScalesAgree = 0.5;

// The shift refined from (x, y) on the part `at` of the frame (its bounds in the frame) and the
// reference's part the whole-pixel shift (px, py) makes them share, on the correlation of
// `settings`. The frame's window is moved by the fraction as it is known, which pulls the peak
// towards it where the fraction is not yet right (the two windows match there, a pull that grows
// as the specimen's match weakens against the noise's): it is refined again with the window moved
// by the fraction found, until it moves by less than a fiftieth of a pixel (kRefinements at most).
constexpr int kRefinements = 4;
void RefineOnPart(const ShiftReference& reference, const CentredPixels& frame, const refining::SpectralPart& at, int px, int py,
                  const CorrelationSettings& settings, double& x, double& y, double reach = refining::kReach)
{
    const std::array<int, 6> referenceBounds{at.x0 - px, at.y0 - py, at.w, at.h, at.width, at.height};
    const HalfSpectrum& referenceSpectrum = reference.Part(referenceBounds).spectrum;
    for (int pass = 0; pass < kRefinements; ++pass) {
        double rx = x - px, ry = y - py;
        const ShiftReference::PartOf framePart = refining::PartOfPixels(frame, refining::BoundsOf(at), rx, ry);
        const HalfSpectrum product = correlation::ProductSpectrum(referenceSpectrum, framePart.spectrum, settings);
        correlation::LocatePeak(product, reach, rx, ry);
        const double moved = std::max(std::abs(px + rx - x), std::abs(py + ry - y));
        x = px + rx;
        y = py + ry;
        if (moved < 0.02 || std::abs(rx) > reach + 1 || std::abs(ry) > reach + 1)
            break;
    }
}

// How far from its truth a shift refined at (x, y) on the frame's pixels (their matched pixels) may
// lie by noise along the worse axis (px), but once in a hundred: the part the whole-pixel shift
// makes them share is cut in a grid of parts (2 to kMostParts along each axis, each kLeastPart
// pixels at least), each refined alike from there on its own pixels, whose noise is its own, and
// searched within kPartReach (a part of noise finds its best anywhere in its search: a reach of a
// pixel and a half bounded how far such parts scatter). Their scatter about the whole's shift
// along each axis, times the weight of a part's pixels against the whole's (each less the ramps'
// share of its window), is the whole's variance; over n parts it is told to n - 1 degrees of
// freedom only, so the deviation is taken Student's t quantile of those degrees (two-sided, 0.99)
// times (two halves' difference, one degree, says noise is small on two frames in five where it
// is not). Negative where the part cannot be cut in two along each axis (too small to tell).
constexpr int kLeastPart = 36;
constexpr double kPartReach = 4;
constexpr int kMostParts = 4;
double WithinOf(const ShiftReference& reference, const CentredPixels& frame, double x, double y, const CorrelationSettings& settings,
                double reach = kPartReach)
{
    const int width = frame.width, height = frame.height;
    const int qx = static_cast<int>(std::lround(x)), qy = static_cast<int>(std::lround(y));
    const refining::SharedPart near = refining::SharedPartAt(qx, qy, width, height);
    const refining::SpectralPart& n = near.at;
    const int nx = std::min(kMostParts, n.w / kLeastPart), ny = std::min(kMostParts, n.h / kLeastPart);
    if (!near.large || nx < 2 || ny < 2)
        return -1;
    std::vector<double> xs, ys;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int x0 = n.x0 + n.w * i / nx, x1 = n.x0 + n.w * (i + 1) / nx, y0 = n.y0 + n.h * j / ny, y1 = n.y0 + n.h * (j + 1) / ny;
            double px = x, py = y;
            RefineOnPart(reference, frame, refining::SpectralPartOf(x0, y0, x1 - x0, y1 - y0, width, height), qx, qy, settings, px, py, reach);
            xs.push_back(px);
            ys.push_back(py);
        }
    // (About the whole's shift, not their mean: a whole that a peak of the noise took away from
    // where its parts lie is no better than they are.)
    const auto variance = [](const std::vector<double>& v, double whole) {
        double squares = 0;
        for (const double a : v)
            squares += (a - whole) * (a - whole);
        return squares / static_cast<double>(v.size() - 1);
    };
    // (A window of ramps of r pixels a side weighs a length w by about w - 1.25 r.)
    const auto weight = [](double w, double h) { return (w - 1.25 * refining::kRamp) * (h - 1.25 * refining::kRamp); };
    const double share = weight(static_cast<double>(n.w) / nx, static_cast<double>(n.h) / ny) / weight(n.w, n.h);
    // Student's t, two-sided 0.99, of 3 to 15 degrees of freedom.
    static constexpr std::array<double, 13> kT{5.841, 4.604, 4.032, 3.707, 3.499, 3.355, 3.250, 3.169, 3.106, 3.055, 3.012, 2.977, 2.947};
    const size_t degrees = xs.size() - 1;
    return kT[std::min(degrees, size_t{15}) - 3] * std::sqrt(std::max(variance(xs, x), variance(ys, y)) * share);
}

// How far from its truth noise may leave a shift refined at (x, y) on the frame's pixels (their
// matched pixels) along the worse axis (one deviation, px), from the whole part the whole-pixel
// shift makes frame and reference share: the peak of their correlation (`settings`' gains) lies
// where its slope is zero, and noise moves it by the noise's slope there over the peak's
// curvature. The curvature is measured on the correlation itself (the noise adds nothing to it on
// average); the slope's variance from each frequency's share of it: the specimen's power there
// times the noise of both, and the two noises' product. The noise's power is read off what is
// left of the frame less the reference moved to the shift and scaled to it, averaged over rings
// of frequency (that leaves the specimen's mismatch in); split evenly between the two, which makes
// their product no smaller than it is. Negative where the shared part is too small to tell; infinite
// where the peak is no maximum or the frame holds nothing of the reference.
double DeviationOf(const ShiftReference& reference, const CentredPixels& frame, double x, double y, const CorrelationSettings& settings)
{
    const int qx = static_cast<int>(std::lround(x)), qy = static_cast<int>(std::lround(y));
    const refining::SharedPart near = refining::SharedPartAt(qx, qy, frame.width, frame.height);
    if (!near.large)
        return -1;
    const double fx = x - qx, fy = y - qy;
    const ShiftReference::PartOf framePart = refining::PartOfPixels(frame, refining::BoundsOf(near.at), fx, fy);
    const HalfSpectrum& r = reference.Part(near.reference).spectrum;
    const HalfSpectrum& f = framePart.spectrum;
    const int width = f.width, height = f.height, columns = f.columns();
    const correlation::ProductWeights gains = correlation::WeightsOf(width, height, settings);
    const double twoPi = 2 * std::numbers::pi;
    constexpr int kRings = 24;
    const auto ringOf = [&](double kx, double ky) {
        return std::min(kRings - 1, static_cast<int>(std::hypot(kx, ky) / std::numbers::pi * kRings / std::numbers::sqrt2));
    };
    // The frame moved back by the fraction, each frequency's gain, and the fit of the frame to the
    // reference over the gains.
    std::vector<std::complex<double>> moved(static_cast<size_t>(height) * columns);
    std::vector<double> gain(moved.size());
    double fit = 0, power = 0;
    double hxx = 0, hyy = 0, hxy = 0;
    for (int v = 0; v < height; ++v) {
        const int sv = frequency::Signed(v, height);
        const double ky = twoPi * sv / height;
        for (int u = 0; u < columns; ++u) {
            const size_t i = static_cast<size_t>(v) * columns + u;
            const bool cut = gains.highPass > 0 && u * u + sv * sv <= gains.highPass * gains.highPass;
            gain[i] = cut ? 0.0 : static_cast<double>(gains.gainX[static_cast<size_t>(u)]) * gains.gainY[static_cast<size_t>(v)];
            const double kx = twoPi * u / width;
            const std::complex<double> fr = f.row(v)[u], rr = r.row(v)[u];
            moved[i] = fr * std::polar(1.0, kx * fx + ky * fy);
            const double w = frequency::HalfWeight(u, width) * gain[i];
            const double c = (std::conj(rr) * moved[i]).real();
            fit += w * c;
            power += w * std::norm(rr);
            hxx -= w * kx * kx * c;
            hyy -= w * ky * ky * c;
            hxy -= w * kx * ky * c;
        }
    }
    if (!(power > 0) || !(fit > 0))
        return std::numeric_limits<double>::infinity();
    const double scale = fit / power;
    std::array<double, kRings> ringNoise{}, counted{};
    for (int v = 0; v < height; ++v) {
        const double ky = twoPi * frequency::Signed(v, height) / height;
        for (int u = 0; u < columns; ++u) {
            const size_t i = static_cast<size_t>(v) * columns + u;
            const auto ring = static_cast<size_t>(ringOf(twoPi * u / width, ky));
            const double w = frequency::HalfWeight(u, width);
            ringNoise[ring] += w * std::norm(moved[i] - scale * std::complex<double>(r.row(v)[u]));
            counted[ring] += w;
        }
    }
    for (size_t ring = 0; ring < ringNoise.size(); ++ring)
        ringNoise[ring] = counted[ring] > 0 ? ringNoise[ring] / counted[ring] : 0;
    double sxx = 0, syy = 0, sxy = 0;
    for (int v = 0; v < height; ++v) {
        const double ky = twoPi * frequency::Signed(v, height) / height;
        for (int u = 0; u < columns; ++u) {
            const size_t i = static_cast<size_t>(v) * columns + u;
            if (gain[i] == 0)
                continue;
            const double kx = twoPi * u / width;
            const auto ring = static_cast<size_t>(ringOf(kx, ky));
            const double noise = ringNoise[ring];
            // The specimen's power there: the mean of the reference's and the frame's scaled, less
            // their noise.
            const double specimen =
                std::max(0.0, (std::norm(std::complex<double>(r.row(v)[u])) + std::norm(moved[i]) / (scale * scale) - noise / (scale * scale)) / 2);
            const double slope = frequency::HalfWeight(u, width) * gain[i] * gain[i] * noise * (specimen + noise / (4 * scale * scale));
            sxx += kx * kx * slope;
            syy += ky * ky * slope;
            sxy += kx * ky * slope;
        }
    }
    // Cov = H^-1 S H^-1 of the peak's curvature H (negative at a maximum) and the slope's covariance S.
    const double det = hxx * hyy - hxy * hxy;
    if (!(hxx < 0 && hyy < 0 && det > 0))
        return std::numeric_limits<double>::infinity();
    const double ixx = hyy / det, iyy = hxx / det, ixy = -hxy / det;
    const double vx = ixx * ixx * sxx + 2 * ixx * ixy * sxy + ixy * ixy * syy;
    const double vy = ixy * ixy * sxx + 2 * ixy * iyy * sxy + iyy * iyy * syy;
    return std::sqrt(std::max(vx, vy));
}

// How far from its truth noise may leave a shift refined at (x, y) (px, but once in a hundred):
// within kWithin where either the whole shared part's curvature (kSpread deviations) or its grid
// of parts says so (the grid's parts follow a change of the light across the frame, which the
// whole part counts as noise); else the nearer. Negative where the shared part is too small to
// tell.
double WithinEither(const ShiftReference& reference, const CentredPixels& frame, double x, double y, const CorrelationSettings& settings,
                    double reach = kPartReach)
{
    const double deviation = DeviationOf(reference, frame, x, y, settings);
    if (deviation < 0)
        return -1;
    const double whole = kSpread * deviation;
    if (whole <= kWithin)
        return whole;
    const double parts = WithinOf(reference, frame, x, y, settings, reach);
    return parts >= 0 ? std::min(whole, parts) : whole;
}

// The pixels summed in blocks of `binning` a side (the last columns and rows that fill no block left out).
std::vector<float> SummedInBlocks(const float* pixels, int width, int height, int binning)
{
    const int w = width / binning, h = height / binning;
    std::vector<float> summed(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    for (int y = 0; y < h * binning; ++y) {
        const float* from = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        float* to = summed.data() + static_cast<size_t>(y / binning) * static_cast<size_t>(w);
        for (int x = 0; x < w * binning; ++x)
            to[x / binning] += from[x];
    }
    return summed;
}

} // namespace

const ShiftReference* ShiftReference::Binned(int binning, const CorrelationSettings& settings) const
{
    if (binning < 2 || flattens || pixels.width / binning < kLeastBinned || pixels.height / binning < kLeastBinned)
        return nullptr;
    std::lock_guard lock(m_binning);
    for (const auto& [b, made] : m_binned)
        if (b == binning)
            return made.get();
    // Its pixels matched (the camera's outliers, lines and seams taken out) with their mean.
    std::vector<float> restored(pixels.pixels.size());
    for (size_t i = 0; i < restored.size(); ++i)
        restored[i] = pixels.pixels[i] + mean;
    const std::vector<float> summed = SummedInBlocks(restored.data(), pixels.width, pixels.height, binning);
    m_binned.emplace_back(binning, PrepareShiftReference(summed.data(), pixels.width / binning, pixels.height / binning, settings));
    return m_binned.back().second.get();
}

ShiftEstimate MeasureShift(const ShiftReference& reference, const float* frame, int width, int height, const CorrelationSettings& settings,
                           float* correlationOut, const ShiftExpectation& expected)
{
    ShiftExpectation onPixels = expected;
    if (expected.previousBinning != 1)
        onPixels.previous = nullptr;
    ShiftEstimate estimate = MeasureOnPixels(reference, frame, width, height, settings, correlationOut, onPixels);
    const auto decided = [](const ShiftEstimate& e) { return e.found && (e.choice == ShiftChoice::Specimen || e.choice == ShiftChoice::Nearest); };
    if (decided(estimate) && estimate.match < kFewCounts) {
        // Decided on its pixels with few counts: refined again on the plain correlation and on it
        // low-passed to the scale of blocks of 2 and 4 pixels (as a frame summed in blocks, below),
        // taken at the finest scale where noise leaves its shift within kWithin and where the
        // other scales put it within kScalesAgree (a peak of the noise at the finer scales lies
        // elsewhere at the coarser); else it is measured summed.
        // (On a lattice, as a lattice summed, only scales that keep kLeastPeriod of them a period,
        // and the grid's parts searched within half a period: beyond lie its look-alikes.)
        double period = std::numeric_limits<double>::infinity();
        for (const auto& [vx, vy] : reference.Periods())
            period = std::min(period, std::hypot(vx, vy));
        for (const auto& [vx, vy] : reference.LatticeVectors())
            period = std::min(period, std::hypot(vx, vy));
        const double reach = std::min(kPartReach, std::max(refining::kReach, period / 2 - 0.5));
        std::vector<std::array<double, 3>> scales;   // x, y, within
        const auto px = static_cast<int>(std::lround(estimate.x)), py = static_cast<int>(std::lround(estimate.y));
        const refining::SharedPart shared = refining::SharedPartAt(px, py, width, height);
        for (int scale = 1; scale <= kMostBinning && shared.large && (scale == 1 || period >= kLeastPeriod * scale); scale *= 2) {
            CorrelationSettings lowPassed = correlation::Plain(settings);
            lowPassed.lowPass = std::min(lowPassed.lowPass, 1.0) / scale;
            double x = estimate.x, y = estimate.y;
            RefineOnPart(reference, estimate.pixels, shared.at, px, py, lowPassed, x, y);
            scales.push_back({x, y, WithinEither(reference, estimate.pixels, x, y, lowPassed, reach)});
        }
        const auto agree = [&](const std::array<double, 3>& one) {
            return std::all_of(scales.begin(), scales.end(), [&](const std::array<double, 3>& other) {
                return std::abs(one[0] - other[0]) <= kScalesAgree && std::abs(one[1] - other[1]) <= kScalesAgree;
            });
        };
        const auto taken = std::find_if(scales.begin(), scales.end(), [&](const std::array<double, 3>& one) { return one[2] >= 0 && one[2] <= kWithin && agree(one); });
        // (A frame whose shared part is too small to refine on keeps its decision on its own
        // evidence as it is: its precision is not told.)
        const bool told = !scales.empty() && scales.front()[2] >= 0;
        if (told && taken != scales.end()) {
            estimate.x = (*taken)[0];
            estimate.y = (*taken)[1];
        } else if (told) {
            estimate.choice = ShiftChoice::Unmatched;
            estimate.quality = 0;
        }
    }
    if (decided(estimate) || estimate.choice != ShiftChoice::Unmatched || estimate.match >= kFewCounts)
        return estimate;
    // Too few counts: the frame as the reference's pixels are matched (seams and lines taken out),
    // summed in blocks.
    std::vector<float> cleaned;
    const float* source = frame;
    if (!reference.seams.empty() || !reference.lines.empty()) {
        std::vector<float> unseamed(frame, frame + static_cast<size_t>(width) * static_cast<size_t>(height));
        TakeOutSeams(reference.seams, unseamed.data(), width, height);
        cleaned.resize(unseamed.size());
        FillLines(reference.lines, unseamed.data(), width, height, cleaned.data());
        source = cleaned.data();
    }
    // The shortest period (px) of the reference and of those summed so far: a lattice summed in
    // blocks keeps kLeastPeriod binned pixels a period at least (below, its look-alikes alias).
    double shortest = std::numeric_limits<double>::infinity();
    const auto shortestOf = [&](const ShiftReference& r, double b) {
        for (const auto& [px, py] : r.Periods())
            shortest = std::min(shortest, b * std::hypot(px, py));
    };
    shortestOf(reference, 1);
    for (int binning = 2; binning <= kMostBinning; binning *= 2) {
        if (shortest < kLeastPeriod * binning)
            break;
        const ShiftReference* binned = reference.Binned(binning, settings);
        if (!binned)
            break;
        shortestOf(*binned, binning);
        if (shortest < kLeastPeriod * binning)
            break;
        const double b = binning;
        ShiftExpectation within = expected;
        within.x /= b;
        within.y /= b;
        within.scatter /= b;
        within.previousX /= b;
        within.previousY /= b;
        if (expected.previousBinning != binning)
            within.previous = nullptr;
        CorrelationSettings summedSettings = settings;
        if (settings.searchRadius >= 0)
            summedSettings.searchRadius = (settings.searchRadius + binning - 1) / binning;
        const std::vector<float> summed = SummedInBlocks(source, width, height, binning);
        ShiftEstimate again =
            MeasureOnPixels(*binned, summed.data(), width / binning, height / binning, summedSettings, nullptr, within, kSummedChance);
        if (!decided(again))
            continue;
        again.x *= b;
        again.y *= b;
        // The summed frames' evidence is weak: once the series moves, a shift further from its
        // course than kSummedCourse blocks (and its steps' scatter for each frame since the last
        // decided one) is not taken (a lattice's look-alike, or the noise's best).
        if (expected.moving &&
            std::hypot(again.x - expected.x, again.y - expected.y) > kSummedCourse * b + deciding::kScatter * expected.scatter * expected.ahead)
            continue;
        // On a specimen with look-alikes (a lattice's periods) the summed frames' margins cannot
        // tell its look-alikes apart: there a shift is taken only on the series' course.
        if (!expected.moving && std::isfinite(shortest))
            continue;
        again.binning = binning;
        // Its position is then refined on the frame's pixels as they are (the blocks' sums alias the
        // specimen's detail), on the plain correlation low-passed to the blocks' scale: near the
        // estimate, on the part the whole-pixel shift makes them share; within half a block of it.
        // It is decided only where noise leaves it within kWithin of its truth (WithinEither).
        const auto px = static_cast<int>(std::lround(again.x)), py = static_cast<int>(std::lround(again.y));
        const refining::SharedPart shared = refining::SharedPartAt(px, py, width, height);
        const refining::SpectralPart& at = shared.at;
        if (!shared.large || estimate.pixels.pixels.empty() || at.w / 2 <= 4 * refining::kRamp || at.h / 2 <= 4 * refining::kRamp)
            continue;
        CorrelationSettings lowPassed = correlation::Plain(settings);
        lowPassed.lowPass = std::min(lowPassed.lowPass, 1.0) / b;
        double x = again.x, y = again.y;
        RefineOnPart(reference, estimate.pixels, at, px, py, lowPassed, x, y);
        if (!(std::abs(x - again.x) <= b / 2 && std::abs(y - again.y) <= b / 2))
            continue;
        const double noise = WithinEither(reference, estimate.pixels, x, y, lowPassed);
        if (!(noise >= 0 && noise <= kWithin))
            continue;
        again.x = x;
        again.y = y;
        // Its quality is the match of the frame's pixels as they are with the reference's there
        // (as a frame's decided on them: the specimen's share of their variance against the noise).
        {
            const int qx = static_cast<int>(std::lround(x)), qy = static_cast<int>(std::lround(y));
            const refining::SharedPart near = refining::SharedPartAt(qx, qy, width, height);
            const double fx = x - qx, fy = y - qy;
            const ShiftReference::PartOf framePart = refining::PartOfPixels(estimate.pixels, refining::BoundsOf(near.at), fx, fy);
            const ShiftReference::PartOf& referencePart = reference.Part(near.reference);
            again.quality = std::clamp(
                refining::MatchesAround(referencePart.spectrum, referencePart.energy, framePart.spectrum, framePart.energy, fx, fy, 0).centre, 1e-6, 1.0);
            again.match = again.quality;
        }
        return again;
    }
    return estimate;
}


void ShiftTracker::Restart()
{
    m_decided.assign(1, {0, 0, 0});   // the reference itself
    m_index = 1;
    m_tracking = true;
    m_previous = {};
    m_previousBinning = 1;
}

ShiftExpectation ShiftTracker::Expect() const
{
    ShiftExpectation expected;
    expected.tracking = m_tracking;
    expected.sinceReference = static_cast<double>(m_index);
    if (m_decided.empty())
        return expected;
    const Decided& last = m_decided.back();
    // The drift per frame: the median of the last three steps between decided frames, of two the
    // shorter (a jump is one step: the drift goes on after it as before).
    std::vector<std::pair<double, double>> steps;
    for (size_t i = m_decided.size() > 3 ? m_decided.size() - 3 : 1; i < m_decided.size(); ++i) {
        const double frames = static_cast<double>(m_decided[i].index - m_decided[i - 1].index);
        steps.emplace_back((m_decided[i].x - m_decided[i - 1].x) / frames, (m_decided[i].y - m_decided[i - 1].y) / frames);
    }
    double vx = 0, vy = 0;
    if (steps.size() == 1 || steps.size() == 2) {
        const auto& shorter = *std::min_element(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
            return std::hypot(a.first, a.second) < std::hypot(b.first, b.second);
        });
        vx = shorter.first;
        vy = shorter.second;
    } else if (steps.size() == 3) {
        const auto median = [](double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
        vx = median(steps[0].first, steps[1].first, steps[2].first);
        vy = median(steps[0].second, steps[1].second, steps[2].second);
    }
    expected.moving = !steps.empty();
    if (steps.size() > 1) {
        double squares = 0;
        for (const auto& [sx, sy] : steps)
            squares += (sx - vx) * (sx - vx) + (sy - vy) * (sy - vy);
        expected.scatter = std::sqrt(squares / static_cast<double>(steps.size() - 1));
    }
    const double ahead = static_cast<double>(m_index - last.index);
    expected.ahead = ahead;
    expected.x = last.x + vx * ahead;
    expected.y = last.y + vy * ahead;
    if (!m_previous.pixels.empty()) {
        expected.previous = &m_previous;
        expected.previousX = m_previousX;
        expected.previousY = m_previousY;
        expected.previousBinning = m_previousBinning;
    }
    return expected;
}

void ShiftTracker::Record(ShiftEstimate& estimate)
{
    const long index = m_index++;
    if (!estimate.found)
        return;
    if (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) {
        m_decided.push_back({index, estimate.x, estimate.y});
        if (m_decided.size() > 4)
            m_decided.erase(m_decided.begin());
        m_previous = std::move(estimate.pixels);
        m_previousX = estimate.x;
        m_previousY = estimate.y;
        m_previousBinning = estimate.binning;
    } else if (estimate.choice == ShiftChoice::Ambiguous || estimate.choice == ShiftChoice::Scanned) {
        // (A scan's errors mislead the match: what its series predicts next is no evidence either.)
        m_tracking = false;
    }
}

} // namespace PipelineStandIn::detail::numeric
