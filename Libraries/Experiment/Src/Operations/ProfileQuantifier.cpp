/*
 * Fills a table of one value per element and point from a spectrum profile, either by quantifying
 * each point's spectrum or by summing counts in fixed channel windows. Constructing either engine
 * clears the caller's table and gives every requested element a row of zeros; the calls that
 * follow fill in ranges of points, so a profile can be worked through in chunks. Both engines keep
 * a reference to that table, which must outlive them, and both run the same check on points and
 * data before they write.
 */
#include "Operations/ProfileQuantifier.h"

#include "BrixLib/AtomicData.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::DataModel {

namespace ProfileQuantifierDetail {

// Refuses points outside the profile and the table before anything is written.
void CheckPoints(const Imaging::Spectrum::spectrum_profile_ref& profile, Imaging::range<int> points, int tableLength)
{
    // An empty range passes before the data is looked at, so it is accepted even for a profile
    // without data.
    if (points.begin > points.end)
        return;
    // The end is included, so it must lie below both lengths: with 100 points, 0 to 99 passes and
    // 0 to 100 throws.
    if (points.begin < 0 || points.end >= profile.spectrum_count || points.end >= tableLength)
        throw std::out_of_range("Profile points " + std::to_string(points.begin) + " to " + std::to_string(points.end) +
                                " lie outside the profile of " + std::to_string(profile.spectrum_count) + " points");
    if (!profile.data || profile.encoding != Imaging::Spectrum::Float32)
        throw std::invalid_argument("The profile holds no float values");
}

void AllocateRows(ProfileResults& results, const std::set<int>& elements, int pointCount)
{
    // Rows from an earlier run are dropped, including those of elements no longer selected. A
    // negative point count gives empty rows; cast directly, it would become a huge size.
    results.clear();
    for (int element : elements)
        results[element] = std::vector<double>(static_cast<std::size_t>(std::max(pointCount, 0)), 0.0);
}

// Half up, as the window bounds are given.
std::size_t RoundChannel(double value)
{
    // Negative values are clamped first, because converting them to an unsigned type is undefined:
    // -3.2 gives 0, 2.4 gives 2 and 2.5 gives 3.
    return static_cast<std::size_t>(std::floor(std::max(0.0, value) + 0.5));
}

} // namespace ProfileQuantifierDetail

// ---- quantifier

ProfileQuantifier::ProfileQuantifier(const Imaging::Brix::EdxQuantifier::Settings& settings,
                                     const Imaging::Spectrum::spectrum_info& info, const Imaging::Fit& fit,
                                     DataProcessing::EdxQuantUnits unit, const std::set<int>& elements, int binCount,
                                     ProfileResults& results, int pointCount)
    : m_results(results), m_checkToContinue([] { return true; }), m_binCount(binCount), m_info(info), m_settings(settings),
      m_fit(fit), m_unit(unit)
{
    // The spectrum info is held by reference like the table, so it must stay alive as long as
    // Quantify is called; settings and fit are copies.
    Allocate(elements, pointCount);
}

void ProfileQuantifier::Allocate(const std::set<int>& elements, int pointCount)
{
    ProfileQuantifierDetail::AllocateRows(m_results, elements, pointCount);
}

void ProfileQuantifier::SetCheckToContinue(std::function<bool()> check)
{
    m_checkToContinue = std::move(check);
}

bool ProfileQuantifier::CheckToContinue() const
{
    return m_checkToContinue ? m_checkToContinue() : true;
}

void ProfileQuantifier::Quantify(const Imaging::Spectrum::spectrum_profile_ref& profile, Imaging::range<int> points)
{
    if (points.begin > points.end)
        return;
    int tableLength = 0;
    for (const auto& [element, row] : m_results)
        tableLength = std::max(tableLength, static_cast<int>(row.size()));
    // An empty table sets no limit of its own, so then the profile's length alone bounds the
    // points.
    ProfileQuantifierDetail::CheckPoints(profile, points, m_results.empty() ? profile.spectrum_count : tableLength);
    if (profile.bin_count != m_binCount)
        throw std::out_of_range("The profile has " + std::to_string(profile.bin_count) + " channels per point, not " +
                                std::to_string(m_binCount));
    // The energy calibration and the background windows go through the same fit, so they stay
    // consistent with each other. The quantifier is built once per call and reused for all its
    // points.
    const auto fittedInfo = m_fit.Apply(m_info);
    auto fittedSettings = m_settings;
    fittedSettings.backgroundWindows = Imaging::ApplyToWindows(m_settings.backgroundWindows, m_fit);
    const Imaging::Brix::EdxQuantifier quantifier(fittedSettings, Imaging::Brix::EdxQuantifier::SpectrumSettings(fittedInfo, m_binCount));
    for (int point = points.begin; point <= points.end; ++point) {
        if (!m_checkToContinue())
            return;
        Imaging::Spectrum::spectrum_ref spectrum;
        // The spectrum is a view into the profile's memory, not a copy. Widening before the
        // multiplication matters for large profiles: 600000 points of 4096 channels exceed the
        // range of a 32-bit int.
        spectrum.data = static_cast<float*>(profile.data) + static_cast<std::ptrdiff_t>(point) * profile.bin_count;
        spectrum.encoding = Imaging::Spectrum::Float32;
        spectrum.bin_count = m_binCount;
        spectrum.info = m_info;
        StoreQuantificationResults(point, quantifier(spectrum, true, 0.0f));
    }
}

void ProfileQuantifier::StoreQuantificationResults(int point, const Imaging::Brix::EdxQuantifier::Results& results)
{
    // An element of the table that the quantifier does not report keeps the value it had, which is
    // 0 after construction.
    for (const auto& constituent : results.composition.elements) {
        const auto row = m_results.find(constituent.atomicNumber);
        if (row == m_results.end() || point < 0 || static_cast<std::size_t>(point) >= row->second.size())
            continue;
        switch (m_unit) {
        case DataProcessing::FastMapping:
        case DataProcessing::NetIntensities: row->second[static_cast<std::size_t>(point)] = constituent.netIntensity; break;
        case DataProcessing::AtomicFractions: row->second[static_cast<std::size_t>(point)] = constituent.atomicFraction; break;
        case DataProcessing::WeightFractions: row->second[static_cast<std::size_t>(point)] = constituent.massFraction; break;
        default: break;
        }
    }
}

// ---- window integrator

ProfileWindowIntegrator::Windows ProfileWindowIntegrator::CalculateIntegrationWindows(
    const std::vector<ProfileLine>& lines, const Imaging::Spectrum::spectrum_info& info, const Imaging::Fit& fit,
    double widthFactor, double beginEnergy)
{
    Windows windows;
    const auto corrected = fit.Unapply(info);
    // A zero (or broken) dispersion puts every energy on one channel: no window can be placed.
    if (!(std::isfinite(corrected.dispersion) && corrected.dispersion != 0.0))
        return windows;
    const Imaging::Brix::EdxSpectrumAcquisitionInfo edx =
        corrected.acquisition.edx ? *corrected.acquisition.edx : Imaging::Brix::EdxSpectrumAcquisitionInfo{};
    for (const auto& line : lines) {
        const double width = Imaging::Brix::Sigma(line.energy, edx, Imaging::Brix::g_electronCreationEnergy_Si) * widthFactor;
        // The comparison is strict and negated, so a window that just touches the begin energy is
        // dropped, as is one whose width is not a number. With a begin energy of 100, a line at
        // 500 with width 400 gets no window.
        if (!(beginEnergy < line.energy - width))
            continue;
        // Taking off half a channel measures from channel centres. With offset 0, dispersion 10, a
        // line at 6400 and width 402, the start is 599.3, rounded to 599, and the end is 679.7,
        // rounded to 680 and raised to 681 because it is excluded.
        const double half = corrected.dispersion / 2.0;
        const std::size_t start = ProfileQuantifierDetail::RoundChannel((line.energy - width - corrected.offset - half) / corrected.dispersion);
        const std::size_t end =
            ProfileQuantifierDetail::RoundChannel((line.energy + width - corrected.offset - half) / corrected.dispersion) + 1;
        // Overlapping windows of one element count their shared channels once per window: [10, 20)
        // and [15, 25) add channels 15 to 19 twice.
        windows[line.atomicNumber].emplace_back(start, end);
    }
    return windows;
}

ProfileWindowIntegrator::ProfileWindowIntegrator(const std::vector<ProfileLine>& lines, const Imaging::Spectrum::spectrum_info& info,
                                                 const Imaging::Fit& fit, const std::set<int>& elements, ProfileResults& results,
                                                 int pointCount, double widthFactor, double beginEnergy)
    : m_results(results), m_elements(elements), m_pointCount(pointCount)
{
    ProfileQuantifierDetail::AllocateRows(m_results, m_elements, pointCount);
    m_windows = CalculateIntegrationWindows(lines, info, fit, widthFactor, beginEnergy);
}

void ProfileWindowIntegrator::Integrate(const Imaging::Spectrum::spectrum_profile_ref& profile, Imaging::range<int> points)
{
    if (points.begin > points.end)
        return;
    // The limit is the point count given at construction, not the present row sizes, so the caller
    // must not remove or shorten rows between construction and this call.
    ProfileQuantifierDetail::CheckPoints(profile, points, m_pointCount);
    const auto bins = static_cast<std::size_t>(std::max(profile.bin_count, 0));
    const auto* values = static_cast<const float*>(profile.data);
    for (int point = points.begin; point <= points.end; ++point) {
        const float* spectrum = values + static_cast<std::size_t>(point) * bins;
        for (int element : m_elements) {
            double sum = 0.0;
            const auto found = m_windows.find(element);
            if (found != m_windows.end())
                for (const auto& [start, end] : found->second) {
                    // A window reaching past the last channel is cut there; one that starts beyond
                    // it adds nothing.
                    const std::size_t stop = std::min(end, bins);
                    std::size_t c = start;
                    double a = 0, b = 0, d = 0, e = 0;
                    // Four partial sums take four channels per step and the next loop takes the
                    // rest. For channels 10 to 20 the steps start at 10 and 14, leaving 18, 19 and
                    // 20. Regrouping the additions can change the last digits of the result.
                    for (; c + 4 <= stop; c += 4) {
                        a += spectrum[c];
                        b += spectrum[c + 1];
                        d += spectrum[c + 2];
                        e += spectrum[c + 3];
                    }
                    for (; c < stop; ++c)
                        a += spectrum[c];
                    sum += (a + b) + (d + e);
                }
            // Stored even without a window, so such an element gets 0, and repeating a range
            // replaces its values instead of adding to them.
            m_results[element][static_cast<std::size_t>(point)] = sum;
        }
    }
}

} // namespace Qyr::Oskel::DataModel
