#pragma once
// The measurement of a spectrum's energy axis against the lines of the elements it holds, shared
// by the identification and the quantifier. Internal to the library.

#include "BrixLib/EnergyAxis.h"
#include "BrixLib/Kfactors.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Imaging::Brix::detail {

// One family's lines: energies (eV) and weights relative to each other, the element's. A fixed
// family (no element's) stays where the record's axis puts it, of the width `sigma`. `shell` is
// the family's (the atomic data give K lines' shapes better than L and M lines'); a family whose
// width does not follow the fitted one keeps the width it starts from.
struct AxisFamily {
    int z = 0;
    std::vector<std::pair<double, double>> lines;   // energy, weight
    bool fixed = false;
    double sigma = 0;
    AtomicShellFamily shell = K;
    bool widthFollows = true;
};

// The two fixed families that take the upper flank of lines at or below the detector's lower limit
// (4.5 noise widths): Gaussians at the limit and one width below it, as the identification fits.
// How far either way of the record the offset is searched before it is fitted (eV).
constexpr double kAxisSearchRange = 100.0;

// What a measurement searches and fits beyond the offset's and the dispersion's fits from the
// record: the offset over `offsetRange` (eV) either way, the dispersion over `gainRange` (relative)
// either way where the lines span enough to tell it, and the lines' width beside the axis.
// `relative`: the record is an axis measured on the same lines (a map's, for one of its parts), so
// the atomic data's placement of the lines is common to both and the errors are the counting
// errors alone (scaled by the misfit).
struct AxisSearch {
    double offsetRange = kAxisSearchRange;
    double gainRange = 0.01;
    bool width = true;
    bool relative = false;
    // Whether the channels about the lines of fixed families take part (they do where the fixed
    // families are the floor's or elements named possibly present).
    bool fixedRows = true;
};

// The counting errors alone of a measurement (scaled by its misfit), without the atomic data's
// placement of the lines: what tells two measurements of spectra of the same lines apart; and the
// axis the lines measure (the true energy of the first channel's lower edge and a channel's
// width, eV), taken or not (`fitted` where the lines place it at all).
struct AxisCountingErrors {
    double shift = 0;   // eV, at the measurement's energy
    double gain = 0;    // relative
    bool fitted = false;
    double offset = 0, dispersion = 0;
};

std::vector<AxisFamily> FloorFamilies(const EdxSpectrumAcquisitionInfo& record);

// The axis that puts the families' lines (each family's intensity free) where the net counts hold
// them, by weighted least squares (weights from the counts each channel expects): the offset, and
// the dispersion too where it stands off the record's (by five errors, and by a quarter of a
// channel across the lines' span). Channels from `lowest` to `highest` (eV on the record's axis)
// take part, lines that lie three widths above `lowest` or more. NotMeasured when the lines hold too few counts to measure it to a quarter of a
// channel; OnRecord within a tenth of a channel or three errors; else Corrected, the measured axis
// in `axis`. The offset is searched `searchRange` (eV) either way of the record before it is
// fitted, so that the fit starts in the deepest minimum of the misfit. The note is the caller's to write.
EnergyAxisMeasurement MeasureEnergyAxis(const std::vector<double>& net, const std::vector<double>& expected,
                                        const spectrum_info& info, long long channels, const EdxSpectrumAcquisitionInfo& record,
                                        double lowest, double highest, const std::vector<AxisFamily>& families,
                                        const AxisSearch& search = {}, AxisCountingErrors* counting = nullptr);

// The axes the lines measure with some of their families held where `info` puts them (their
// intensities still free, their lines not moved), each against `info` as MeasureEnergyAxis gives
// it, with the index of the family it concerns beside it:
// - EachHeld: each family of an element held in turn, the others measuring the axis they need
//   where that one's lines are another element's;
// - EachKAlone: each K family measuring the axis over its own lines, the others held (the atomic
//   data give a K family's lines and their ratios well enough that its own span measures a
//   dispersion; an L or M family's ratios are known to 10-30 %);
// - KTogether: the K families together, the others held (one measurement, of the first K family).
// Where families are held, the channels about their lines take no part (their misfit on an axis the
// measured families do not share would scale the measured families' errors).
// With `only`, the measurement of that family alone.
enum class HeldFamilies { EachHeld, EachKAlone, KTogether };
std::vector<std::pair<std::size_t, EnergyAxisMeasurement>> MeasureWithFamiliesHeld(
    const std::vector<double>& net, const std::vector<double>& expected, const spectrum_info& info, long long channels,
    const EdxSpectrumAcquisitionInfo& record, double lowest, double highest, const std::vector<AxisFamily>& families,
    HeldFamilies held, AxisSearch search = {}, std::optional<std::size_t> only = std::nullopt);

// How far line ratios off their model move such a measurement (of the family `k`, `measured`):
// the measurement again with the lines other than each family's strongest weighed `share` more
// than the model gives them, once over the families measured and once over the elements' families
// held, the two moves combined. A spectrum's ratios lie 15-30 % off the model's (its K-beta
// against its K-alpha, its L-beta lines against its L-alpha): over one family's span a dispersion
// measured on lines so weighed is no evidence of the axis (barium's L lines 15 % stronger than
// their model under titanium's K lines measured titanium's dispersion 3.4 % off on a calibrated
// axis, molybdenum's K-beta lines 15 % stronger its dispersion 0.6 % off, its zero 110 eV).
// Against `info`: the shift at the measurement's energy (eV), the dispersion (relative) and the
// zero (eV).
struct AxisRatioSpread {
    double shift = 0, gain = 0, zero = 0;
};
AxisRatioSpread RatioSpread(const std::vector<double>& net, const std::vector<double>& expected, const spectrum_info& info,
                            long long channels, const EdxSpectrumAcquisitionInfo& record, double lowest, double highest,
                            const std::vector<AxisFamily>& families, HeldFamilies held, std::size_t k,
                            const EnergyAxisMeasurement& measured, const AxisSearch& search, double share);

// The families of the elements with their lines in [lowest, highest] (eV), weighted by their yields
// (vacancy creation by the high tension, fluorescence, radiative share, detector efficiency).
std::vector<AxisFamily> AxisFamiliesOf(const KfactorDb& db, const std::set<int>& elements, double highTension,
                                       const EdxSpectrumAcquisitionInfo& record, double lowest, double highest);

// The same, each element's families as one (weighted by their yields against its strongest line),
// held where the record puts them: an element named possibly present, whose families stand or fall
// together. Fitted free of each other, the L family of a trace named by its K line takes the counts
// beside the major's L lines it lies two widths from (vanadium's L lines beside titanium's in Ti with
// 0.5 % of V at 10^4 counts, titanium's L lines then measured 59 eV high).
std::vector<AxisFamily> ElementFamiliesOf(const KfactorDb& db, const std::set<int>& elements, double highTension,
                                          const EdxSpectrumAcquisitionInfo& record, double lowest, double highest);

// Each channel's values smoothed over half a peak width, on one side of the detector's lower limit.
std::vector<double> SmoothedOverHalfAWidth(const std::vector<double>& values, const spectrum_info& info,
                                           const EdxSpectrumAcquisitionInfo& record, int channels, long long floorChannel);
// The counts each channel expects, from which the identification's and the axis's counting errors
// are taken: the counts smoothed over half a peak width (on one side of the detector's lower
// limit, the channel `floorChannel`), at least the background and a hundredth of a count.
std::vector<double> ExpectedCounts(const std::vector<float>& spectrum, const std::vector<float>& background,
                                   const spectrum_info& info, const EdxSpectrumAcquisitionInfo& record, int channels,
                                   long long floorChannel);

// The counts each channel expects beside fitted lines (`lines`: their counts per channel): the
// counts expected (`expected`, ExpectedCounts) less what the same smoothing adds to the lines,
// which on a line's flanks stands 2-4 times its own counts; at least the background and a
// hundredth of a count.
std::vector<double> ExpectedBesideLines(const std::vector<double>& expected, const std::vector<double>& lines,
                                        const std::vector<float>& background, const spectrum_info& info,
                                        const EdxSpectrumAcquisitionInfo& record, int channels, long long floorChannel);

// What a detector's energy axis moves: its zero by tens of electronvolts, its dispersion by about
// a per cent (relative).
struct DetectorReach {
    double zero = 35.0;
    double dispersion = 0.01;
};

// Where a measured axis records a line of no energy, less nothing (eV), and that shift's error: the
// shift measured at its energy carried to zero by the measured dispersion (the record's where the
// dispersion was not measured, the shift then being the zero's), both errors combined.
std::pair<double, double> ZeroShift(const EnergyAxisMeasurement& measurement);

// Whether the lines fit only on an axis beyond the detector's reach: a dispersion measured beyond
// it by three of its errors; measured with its dispersion, a zero beyond it; over lines that measure
// the dispersion on the record's, a shift beyond the zero's reach; over lines that cannot tell a
// zero from a dispersion, a shift at the lines' energy larger than any zero and dispersion within
// reach give there (by three of its errors where the lines place the axis too loosely to measure
// it). Lines placed loosely (to more than 5 eV: their elements fit them badly) are held to the
// zero's reach at their energy. A zero 30 eV off with the dispersion 1 % off lies within reach
// although iron's K-alpha line then lies 94 eV off; a zero 80 eV off does not.
bool BeyondReach(const EnergyAxisMeasurement& measurement, const DetectorReach& reach);

// The sentence for the readers of a composition: where the lines are recorded, what was measured
// on which elements and what is done about it (`action`: "the elements are identified and fitted
// on the measured axis."). Empty for a measurement on the record or none.
// Where the lines' width was measured off the record's, the note says so too, and the action's
// "on the measured axis." becomes "on the measured axis and width." (or "on the measured width.").
std::string AxisNote(const EnergyAxisMeasurement& measurement, const AtomicInfo& atomic, const std::string& action);

// The sentence where the elements identified on a measured axis (or width) explain the spectrum no
// better than those identified on the record's, which is kept.
std::string NotAcceptedNote(const EnergyAxisMeasurement& measurement, const AtomicInfo& atomic);

// The sentence where a dispersion measured off the record rests on the counts of elements named
// possibly present (`beside`): with their lines fitted beside, the lines lie on the record's axis,
// which is kept.
std::string NotAcceptedBesideNote(const EnergyAxisMeasurement& measurement, const AtomicInfo& atomic, const std::vector<int>& beside);

} // namespace Qyr::Imaging::Brix::detail
