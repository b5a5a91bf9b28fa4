/*
 * Provides the steps of an EDS quantification as free functions that keep no state between calls:
 * summing spectra, fitting a background, identifying lines, re-measuring the energy calibration
 * and assembling the quantifier's settings. The numerical work is done in Imaging::Brix; the code
 * here prepares the input, picks the method and filters the result. ComputeIdentifiedLines fits a
 * continuum and passes it to ComputeIdentifyLines, and ComputeOptimizedFit chains summing and
 * re-measuring. Line lists are reduced to sets of atomic numbers, which then index tables with one
 * entry per element.
 */
#include "DataProcessing/SpectrumProcessing.h"

#include "ExperimentLogger.h"

#include <boost/log/sources/record_ostream.hpp>

#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Identification.h"
#include "thread/ThreadPool.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::DataProcessing {

namespace SpectrumProcessingDetail {

namespace Brix = Imaging::Brix;

// Builds a view, not a copy: the vector must outlive the reference and must not be resized
// meanwhile. The field is a pointer to non-const, hence the cast; writing through it would alter
// the caller's const data.
Imaging::Spectrum::spectrum_ref Reference(const std::vector<float>& spectrum, const Imaging::Spectrum::spectrum_info& info)
{
    Imaging::Spectrum::spectrum_ref reference;
    reference.data = const_cast<float*>(spectrum.data());
    reference.encoding = Imaging::Spectrum::Float32;
    reference.bin_count = static_cast<std::int64_t>(spectrum.size());
    reference.info = info;
    return reference;
}

std::vector<float> Background(Brix::BackgroundFitter* created, const std::vector<float>& spectrum)
{
    // Takes ownership of the raw pointer at once, so the fitter is deleted even when the fit
    // throws.
    const std::unique_ptr<Brix::BackgroundFitter> fitter(created);
    const float* values = fitter->Background(spectrum.data());
    // The values are copied out before the fitter goes at the return. The fit must deliver at
    // least one value per channel of the spectrum.
    return std::vector<float>(values, values + spectrum.size());
}

// Does not test for an empty spectrum; both callers rule that out first.
std::vector<float> ModeledBackground(const std::vector<float>& spectrum, const Imaging::Spectrum::spectrum_info& info,
                                     const Brix::EdxQuantifier::Settings& settings, const EnergyWindows& windows)
{
    return Background(Brix::CreateBackgroundModeled(info, static_cast<int>(spectrum.size()), settings.atomicInfo,
                                                    settings.beginEnergy, windows, settings.modeledBackgroundTerms,
                                                    nullptr),
                      spectrum);
}

// The entry of an element in a table indexed by atomic number.
template <class T>
const T& Entry(const std::vector<T>& table, int atomicNumber)
{
    // A table of 97 entries serves the numbers 0 to 96; both -1 and 97 throw instead of reading
    // outside the table.
    if (atomicNumber < 0 || static_cast<std::size_t>(atomicNumber) >= table.size())
        throw std::out_of_range("invalid vector subscript");
    return table[static_cast<std::size_t>(atomicNumber)];
}

} // namespace SpectrumProcessingDetail

std::vector<float> ComputeSumSpectra(const std::vector<ISumSpectraProcessing::IntegratedSpectra>& spectra)
{
    if (spectra.empty())
        return {};
    // The first spectrum sets the number of channels of the sum.
    std::vector<float> sum(spectra.front().counts.size(), 0.0f);
    for (const auto& spectrum : spectra) {
        // Counts are added by channel index, without regard to each spectrum's energy calibration.
        // With a first spectrum of 4 channels, one of 3 leaves the last channel of the sum
        // unchanged and is logged, while one of 6 loses its last two channels without a log entry.
        const std::size_t channels = std::min(sum.size(), spectrum.counts.size());
        if (channels < sum.size())
            BOOST_LOG_SEV(DataModel::ExperimentLogger(), Logger::debug)
                << "ComputeSumSpectra: spectrum " << spectrum.id << " has " << spectrum.counts.size()
                << " channels, the sum " << sum.size() << "; only its channels are added";
        for (std::size_t i = 0; i < channels; ++i)
            sum[i] += spectrum.counts[i];
    }
    return sum;
}

std::vector<float> ComputeBackground(const std::vector<float>& spectrum, const Imaging::Spectrum::spectrum_info& info,
                                     const Imaging::Brix::EdxQuantifier::Settings& settings,
                                     const EnergyWindows& windows)
{
    using namespace SpectrumProcessingDetail;
    // Tested before the method is looked at, so an empty spectrum gives an empty result even with
    // an unknown method.
    if (spectrum.empty())
        return {};
    switch (settings.backgroundMethod) {
    case Brix::BackgroundMethod::MultiPolynomial:
        return Background(Brix::CreateBackgroundMultiPoly(info, static_cast<int>(spectrum.size()), windows,
                                                          settings.multiPolyOrder, settings.multiPolyParameter),
                          spectrum);
    case Brix::BackgroundMethod::Empirical:
        return ModeledBackground(spectrum, info, settings, windows);
    // Zeros of the spectrum's length rather than an empty vector: a non-empty spectrum gets one
    // background value per channel with this method too.
    case Brix::BackgroundMethod::None:
        return std::vector<float>(spectrum.size(), 0.0f);
    default:
        throw std::invalid_argument("ComputeBackground: unknown background method " +
                                    std::to_string(settings.backgroundMethod));
    }
}

LineIdentifiers ComputeIdentifyLines(const std::vector<float>& spectrum, const Imaging::Spectrum::spectrum_info& info,
                                     const std::vector<float>& background, const Imaging::Brix::AtomicInfo& atomicInfo,
                                     Imaging::Thread::MultiThreadedPool* pool,
                                     const std::vector<Imaging::Brix::EnabledFamily>& families,
                                     std::vector<std::string>* notes, std::set<int>* possible)
{
    namespace Brix = Imaging::Brix;
    // The optional outputs are cleared before the early return, so a caller that reuses them never
    // sees the results of an earlier call.
    if (notes)
        notes->clear();
    if (possible)
        possible->clear();
    if (spectrum.empty())
        return {};
    const auto classifier = std::make_unique<Brix::PeakIdClassifier>(
        pool, atomicInfo, info, static_cast<int>(spectrum.size()), std::set<int>{85, 86, 87, 88, 89},
        Brix::PeakIdClassifier::preBgFilter_default);
    Brix::PeakIdClassifier::Parameters parameters;
    // Only families switched on for quantification become preferences, and entries without a
    // positive atomic number are passed over. If two entries share a number, the later one wins.
    for (const auto& family : families)
        if (family.useForQuantification && family.atomicNumber > 0)
            parameters.preferredFamilies[family.atomicNumber] = family.family;
    Brix::PeakIdFindings findings;
    LineIdentifiers lines = classifier->eval(spectrum, background, parameters, findings);
    if (notes)
        *notes = findings.notes;
    // Only the atomic numbers are handed on; several undecided findings for one element collapse
    // into one entry.
    if (possible)
        for (const auto& undecided : findings.undecided)
            possible->insert(undecided.atomicNumber);
    // Element 96 stays and 97 goes; the remaining lines keep their order.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const Brix::LineIdentifier& line) { return line.atomicNumber > 96; }),
                lines.end());
    return lines;
}

LineIdentifiers ComputeIdentifiedLines(const std::vector<float>& spectrum, const Imaging::Spectrum::spectrum_info& info,
                                       const Imaging::Brix::EdxQuantifier::Settings& settings,
                                       Imaging::Thread::MultiThreadedPool* pool,
                                       const std::vector<Imaging::Brix::EnabledFamily>& families,
                                       std::vector<std::string>* notes, std::set<int>* possible)
{
    // The identification looks at nothing below the detector's lower limit (4.5 noise widths),
    // where the detector records nothing; a continuum fitted to those empty channels too (a begin
    // energy below the limit, as for a spectrum without detector metadata) lies low at the limit
    // and leaves counts there that look like an unidentified line.
    Imaging::Brix::EdxQuantifier::Settings continuum = settings;
    // Only the copy is changed, and the limit can only be raised: with a noise of 10, a begin
    // energy of 20 becomes 45, while 100 stays 100. Without EDX metadata the begin energy is used
    // as given.
    if (info.acquisition.edx)
        continuum.beginEnergy = std::max(settings.beginEnergy, 4.5 * info.acquisition.edx->electronic_noise);
    // The continuum is fitted with an empty list of energy windows. An empty spectrum skips the
    // fit but still reaches ComputeIdentifyLines, which clears the optional outputs.
    const std::vector<float> background =
        spectrum.empty() ? std::vector<float>() : SpectrumProcessingDetail::ModeledBackground(spectrum, info, continuum, {});
    return ComputeIdentifyLines(spectrum, info, background, settings.atomicInfo, pool, families, notes, possible);
}

Imaging::Spectrum::spectrum_info ComputeOptimizeSpectrumInfo(const std::vector<float>& spectrum,
                                                             const Imaging::Spectrum::spectrum_info& info,
                                                             const Imaging::Brix::EdxQuantifier::Settings& settings)
{
    namespace Brix = Imaging::Brix;
    const auto reference = SpectrumProcessingDetail::Reference(spectrum, info);
    // The search limits for the re-measurement are fixed here on a copy, so whatever the caller's
    // settings hold for these four fields has no influence.
    Brix::EdxQuantifier::Settings remeasure = settings;
    remeasure.remeasureOffsetRange = 20.0;
    remeasure.remeasureDispersionRange = 0.03;
    remeasure.remeasureSignificance = 4.0;
    remeasure.remeasureNoise = 0.0;
    const int channels = static_cast<int>(spectrum.size());
    const Brix::EdxQuantifier::SpectrumSettings spectrumSettings(info, channels);
    const auto quantifier = std::make_unique<Brix::EdxQuantifier>(remeasure, spectrumSettings);
    // Runs the whole quantifier but keeps only the spectrum info from its result.
    Imaging::Spectrum::spectrum_info result = (*quantifier)(reference, true, 0.0f).info;
    // The end energy follows from the other two values and has to be renewed with them: 2048
    // channels at a dispersion of 10 and an offset of -20 end at 20460.
    result.stop_energy = channels * result.dispersion + result.offset;
    std::ostringstream record;
    record << "Re-measured energy calibration:" << "  dispersion=" << result.dispersion << "  offset=" << result.offset;
    record << "  dnoise=" << (*result.acquisition.edx).electronic_noise;
    BOOST_LOG_SEV(DataModel::ExperimentLogger(), Logger::debug) << record.str();
    return result;
}

Imaging::Fit ComputeOptimizedFit(std::vector<ISumSpectraProcessing::IntegratedSpectra> spectra,
                                 const Imaging::Brix::EdxQuantifier::Settings& settings)
{
    // An empty sum covers both no spectra and a first spectrum without channels, so front() below
    // is valid.
    const std::vector<float> sum = ComputeSumSpectra(spectra);
    if (sum.empty())
        return {};
    // The calibration of the first spectrum stands for the whole sum, just as its length sets the
    // channel count in ComputeSumSpectra.
    const Imaging::Spectrum::spectrum_info& acquired = spectra.front().info;
    return Imaging::CalculateOptimizedFit(acquired, ComputeOptimizeSpectrumInfo(sum, acquired, settings));
}

// The set drops repeats and sorts ascending: lines of elements 29, 26 and 26 give 26, 29. Callers
// that loop over it therefore produce their output in order of atomic number.
std::set<int> ConvertToElementSet(const LineIdentifiers& lines)
{
    std::set<int> elements;
    for (const auto& line : lines)
        elements.insert(line.atomicNumber);
    return elements;
}

LineIdentifiers ComputeSelectedDeconvolutionLines(const LineIdentifiers& lines,
                                                  const std::vector<LineIdentifiers>& deconvolutionLines)
{
    LineIdentifiers selected;
    for (const int z : ConvertToElementSet(lines)) {
        // Each element is looked up once, however many of its lines were found. Lines of other
        // elements in its table entry are skipped. A table too short for the element throws
        // std::out_of_range.
        for (const auto& line : SpectrumProcessingDetail::Entry(deconvolutionLines, z))
            if (line.atomicNumber == z)
                selected.push_back(line);
    }
    return selected;
}

EnergyWindows ComputeSuggestedBackgroundWindows(const std::vector<float>& spectrum,
                                                const Imaging::Spectrum::spectrum_info& info,
                                                const LineIdentifiers& lines)
{
    const auto windows = Imaging::Brix::SuggestBackgroundWindows2(SpectrumProcessingDetail::Reference(spectrum, info),
                                                                  Imaging::Brix::BackgroundScoreParameters(), lines);
    // Snapping uses the spectrum's own offset and dispersion, so info must be the calibration that
    // belongs to these counts.
    return Imaging::Brix::SnapEnergyWindows(windows, info.offset, info.dispersion);
}

Imaging::Brix::EdxQuantifier::Settings CreateQuantifierSettings(const Imaging::Brix::EdxQuantifier::Settings& settings,
                                                                const EnergyWindows& windows,
                                                                Imaging::Brix::MatrixCorrection::type matrixCorrection,
                                                                const std::vector<Imaging::Brix::EnabledFamily>& families,
                                                                const LineIdentifiers& lines)
{
    // Works on a copy: four fields are replaced below, and the rest pass through from the given
    // settings.
    Imaging::Brix::EdxQuantifier::Settings result = settings;
    result.backgroundWindows = windows;
    result.matrixCorrection = matrixCorrection;
    result.lineIdentifiers = lines;
    // The copied settings may already carry families; without clearing, those would remain beside
    // the ones chosen here.
    result.enabledFamilies.clear();
    // The families table is indexed by atomic number and must reach the heaviest element in the
    // lines. An element whose family is switched off adds no family, but its lines remain in
    // lineIdentifiers.
    for (const int z : ConvertToElementSet(lines)) {
        const auto& family = SpectrumProcessingDetail::Entry(families, z);
        if (family.useForQuantification)
            result.enabledFamilies.push_back(family);
    }
    return result;
}

// The record's integer that follows the sample density is the holder kind, which the metadata
// decides (GetEdsSpectrumInfo); it is not a flag of the absorption correction and stays as read.
void SetAbsorptionCorrectionSettings(std::vector<ISumSpectraProcessing::IntegratedSpectra>& spectra,
                                     const AbsorptionCorrectionSettings& settings)
{
    // Overwrites the values in place, so every spectrum in the list ends up with the same
    // thickness and density, whatever its metadata said before.
    for (auto& spectrum : spectra) {
        spectrum.info.acquisition.thickness = settings.sampleThickness;
        spectrum.info.acquisition.density = settings.sampleDensity;
    }
}

} // namespace Qyr::Oskel::DataProcessing
