/*
 * Simulates the spectrum of a thin film as float counts per channel. Lines and continuum are first
 * built in relative units, then each is normalised by its own total and scaled to the requested
 * line or background counts. Pile-up works on expected counts, so it has to come after both totals
 * are known; its events and a zero peak are added on top. A non-zero seed finally replaces each
 * positive channel mean by a Poisson draw.
 */
#include "BrixLib/Simulation.h"

#include "DetectorResponse.h"
#include "Physics.h"
#include "SpectrumAxis.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace Qyr::Imaging::Brix {

std::vector<float> SimulateThinFilmSpectrum(const KfactorDb& db, const spectrum_info& info, int channels,
                                            const std::map<int, double>& massFractions, const SimulationParameters& p)
{
    detail::CheckAxis(info, channels, "SimulateThinFilmSpectrum");
    const double e0 = info.acquisition.high_tension;
    if (!(e0 > 0))
        throw std::invalid_argument("SimulateThinFilmSpectrum: the acceleration voltage must be positive.");
    const AtomicInfo& atomic = db.Atomic();
    const EdxSpectrumAcquisitionInfo record = detail::EdxRecordOf(info);
    const double rhoT = info.acquisition.density * info.acquisition.thickness * 100.0;
    const double toa = detail::TakeOffAngle(info.acquisition, record);
    // A take-off angle that is not positive leaves this at 0, which turns the absorption
    // correction off below.
    const double cosec = toa > 0 ? 1.0 / std::sin(toa) : 0.0;
    // The beam cannot excite lines above its own energy. A line centred beyond the end of the axis
    // is left out as a whole, including any flank that would reach back into it.
    const double top = std::min(e0, info.offset + channels * info.dispersion);

    // What ice on the window passes.
    auto ice = [&](double e) { return p.iceThickness > 0 ? std::exp(-p.iceThickness * detail::IceOpticalDepth(atomic, e)) : 1.0; };
    std::vector<double> lines(static_cast<std::size_t>(channels), 0.0);
    double lineTotal = 0;
    std::vector<float> scratch(static_cast<std::size_t>(channels));
    const detail::LineResponse response(atomic, record, p.response);
    std::vector<detail::CountedLine> rendered;   // every line above the begin energy, for the sum peaks
    for (const auto& [z, c] : massFractions) {
        const double a = atomic.AtomicWeight(z);
        if (!(a > 0) || !(c > 0))
            continue;
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(z, line);
            // With flanksBelowBegin a line below the begin energy is taken too, because its upper
            // flank can reach the kept channels; the channels below that energy are then masked
            // when the line is added. The test e > 0 drops entries without an energy.
            if (!((e >= p.beginEnergy || (p.flanksBelowBegin && e > 0)) && e <= top))
                continue;
            // Dividing the mass fraction by the atomic weight gives a relative number of atoms,
            // which is what the yield per atom has to be multiplied with.
            double counts = c / a * detail::LineYield(db, z, line, e0, record, p.crossSectionMethod) * ice(e);
            if (rhoT > 0 && cosec > 0)
                counts /= detail::AbsorptionFactor(db.MixtureAttenuation(massFractions, e) * cosec * rhoT);
            if (!(counts > 0))
                continue;
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            response.Render(scratch.data(), channels, info.offset, info.dispersion, e, 1.0);
            for (int j = 0; j < channels; ++j)
                if (!p.flanksBelowBegin || detail::ChannelCentre(info, j) >= p.beginEnergy)
                    lines[static_cast<std::size_t>(j)] += counts * scratch[static_cast<std::size_t>(j)];
            // The full strength enters the total even where part of the peak is masked or falls
            // off the axis, so the channels together can hold less than lineCounts.
            lineTotal += counts;
            rendered.push_back({e, counts});
        }
    }
    double zMean = 0;
    // This is a common scale factor that cancels when the continuum is divided by its total; it
    // only matters that it is not zero, since then there is no background.
    for (const auto& [z, c] : massFractions)
        zMean += z * c;
    std::vector<double> continuum(static_cast<std::size_t>(channels), 0.0);
    double continuumTotal = 0;
    for (int j = 0; j < channels; ++j) {
        const double e = detail::ChannelCentre(info, j);
        // From e0 upwards the factor (e0 - e) / e would be zero or negative. Below, it falls with
        // energy: for a 200 keV beam it is 19 at 10 keV and 1 at 100 keV.
        if (e < p.beginEnergy || e >= e0)
            continue;
        continuum[static_cast<std::size_t>(j)] = zMean * (e0 - e) / e * db.DetectorEfficiency(e, record) * ice(e);
        continuumTotal += continuum[static_cast<std::size_t>(j)];
    }
    std::vector<float> zeroPeak(static_cast<std::size_t>(channels), 0.0f);
    // The peak is given by its height, so the wanted area is converted: 1000 counts at 10 eV per
    // channel and a noise of 30 eV need a height of about 133.
    if (p.zeroPeakCounts > 0 && record.electronic_noise > 0)
        render_peak(atomic, zeroPeak.data(), channels, info.offset, info.dispersion,
                    {0.0, p.zeroPeakCounts * info.dispersion / (PeakParameters::sq_2pi * record.electronic_noise),
                     record.electronic_noise},
                    record, false);
    // The events that piled up: the sum peaks of the lines, each line with the continuum and the
    // continuum with itself, in place of the two photons each (the channels below the begin energy
    // keep nothing), as a detector's pulse processor records every pair it cannot tell apart.
    const double pileUp = response.Values().pileUp;
    std::vector<float> piled(static_cast<std::size_t>(channels), 0.0f);
    if (pileUp > 0 && lineTotal > 0) {
        const double photons = p.lineCounts + (continuumTotal > 0 ? p.backgroundCounts : 0.0);
        std::vector<float> expectedContinuum(static_cast<std::size_t>(channels), 0.0f);
        for (std::size_t i = 0; i < expectedContinuum.size(); ++i)
            expectedContinuum[i] = static_cast<float>(continuumTotal > 0 ? continuum[i] / continuumTotal * p.backgroundCounts : 0.0);
        // Rescaled in place from relative strengths to expected counts, the same scale as
        // expectedContinuum: strengths 3 and 1 with lineCounts of 8000 become 6000 and 2000.
        for (auto& l : rendered)
            l.counts *= p.lineCounts / lineTotal;
        detail::RenderPileUp(piled.data(), channels, info.offset, info.dispersion, rendered, photons, pileUp, record,
                             expectedContinuum.data());
        for (int j = 0; j < channels; ++j)
            if (detail::ChannelCentre(info, j) < p.beginEnergy)
                piled[static_cast<std::size_t>(j)] = 0.0f;
    }
    // Each piled-up event takes two photons out of lines and continuum, so a pileUp of 0.01 keeps
    // 0.98 of them. The zero peak is not reduced.
    const double kept = pileUp > 0 ? 1.0 - 2.0 * pileUp : 1.0;
    std::vector<float> out(static_cast<std::size_t>(channels));
    // One generator serves the channels in order, so equal inputs and seed repeat the same
    // spectrum with the same standard library.
    std::mt19937_64 random(p.seed);
    for (int j = 0; j < channels; ++j) {
        const auto i = static_cast<std::size_t>(j);
        double mean = kept * ((lineTotal > 0 ? lines[i] / lineTotal * p.lineCounts : 0.0) +
                              (continuumTotal > 0 ? continuum[i] / continuumTotal * p.backgroundCounts : 0.0)) +
                      piled[i] + zeroPeak[i];
        // Seed 0 returns the expected means without noise. The distribution requires a positive
        // mean, so other channels pass through undrawn.
        if (p.seed != 0 && mean > 0)
            mean = static_cast<double>(std::poisson_distribution<long long>(mean)(random));
        out[i] = static_cast<float>(mean);
    }
    return out;
}

} // namespace Qyr::Imaging::Brix
