#pragma once
// The computations of the summed-spectra processing: the sum of a list of spectra, its
// background, the automatic line identification, the deconvolution lines of the identified
// elements, the quantifier settings of a run, the suggested background windows, and the
// re-measured energy calibration with the calibration fit it gives. Stateless; any thread.

#include "AbsorptionCorrectionSettings.h"
#include "DataProcessing/ISumSpectraProcessing.h"
#include "ExperimentExport.h"
#include "Fit.h"

#include "BrixLib/Quantifier.h"

#include <set>
#include <string>
#include <vector>

namespace Qyr::Imaging::Thread {
class MultiThreadedPool;
}

namespace Qyr::Oskel::DataProcessing {

using LineIdentifiers = std::vector<Imaging::Brix::LineIdentifier>;
using EnergyWindows = std::vector<Imaging::Brix::EnergyWindow>;

// The channel-by-channel sum (float arithmetic) of the spectra, as many channels as the first;
// empty for no spectra. A shorter spectrum adds the channels it has (a debug record says so);
// channels of a longer one beyond the first's count are not added.
EXPERIMENT_EXPORT std::vector<float>
ComputeSumSpectra(const std::vector<ISumSpectraProcessing::IntegratedSpectra>& spectra);

// The background of the spectrum by the settings' method: 2 the multi-polynomial through the
// windows, 1 the modelled background (from the windows, or from all channels above the begin
// energy without windows), 0 none (all zero). Empty for an empty spectrum; another method raises
// std::invalid_argument naming it.
EXPERIMENT_EXPORT std::vector<float> ComputeBackground(const std::vector<float>& spectrum,
                                                       const Imaging::Spectrum::spectrum_info& info,
                                                       const Imaging::Brix::EdxQuantifier::Settings& settings,
                                                       const EnergyWindows& windows);

// The lines of the elements identified in the spectrum over its modelled background (no
// windows, fitted from the begin energy or the detector's lower limit, 4.5 noise widths, whichever
// is higher); empty for an empty spectrum. An element of `families` that is used for quantification
// is reported with the lines of its family there (see ComputeIdentifyLines). `notes` (may be null)
// receives what the identification could not decide, one sentence each, and `possible` (may be
// null) the elements it names as possibly present (see ComputeIdentifyLines).
EXPERIMENT_EXPORT LineIdentifiers ComputeIdentifiedLines(const std::vector<float>& spectrum,
                                                         const Imaging::Spectrum::spectrum_info& info,
                                                         const Imaging::Brix::EdxQuantifier::Settings& settings,
                                                         Imaging::Thread::MultiThreadedPool* pool,
                                                         const std::vector<Imaging::Brix::EnabledFamily>& families = {},
                                                         std::vector<std::string>* notes = nullptr,
                                                         std::set<int>* possible = nullptr);

// The lines of the elements that the library's peak classifier identifies over the background;
// elements 85 to 89 are never proposed and lines of elements above 96 are dropped. An identified
// element that `families` quantifies by a family (useForQuantification) is reported with that
// family's lines when they all show counts, so the lines carry the family its result comes from.
// `notes` (may be null) receives the classifier's findings, one sentence each: counts at the
// detector's lower limit that no identified element accounts for (a light element whose line lies
// there may be missing); empty when there is nothing to say. `possible` (may be null) receives the
// elements the classifier names as possibly present (its undecided elements), which a quantifier
// of the spectrum holds where the record puts them while it measures the axis
// (`EdxQuantifier::Settings::possiblyPresent`).
EXPERIMENT_EXPORT LineIdentifiers ComputeIdentifyLines(const std::vector<float>& spectrum,
                                                       const Imaging::Spectrum::spectrum_info& info,
                                                       const std::vector<float>& background,
                                                       const Imaging::Brix::AtomicInfo& atomicInfo,
                                                       Imaging::Thread::MultiThreadedPool* pool,
                                                       const std::vector<Imaging::Brix::EnabledFamily>& families = {},
                                                       std::vector<std::string>* notes = nullptr,
                                                       std::set<int>* possible = nullptr);

// The energy calibration re-measured from the spectrum's peaks by the quantifier, its end energy
// on the spectrum's channels; logged at debug level. std::runtime_error "Dereferenced empty
// optional value" when the result has no EDX record.
EXPERIMENT_EXPORT Imaging::Spectrum::spectrum_info
ComputeOptimizeSpectrumInfo(const std::vector<float>& spectrum, const Imaging::Spectrum::spectrum_info& info,
                            const Imaging::Brix::EdxQuantifier::Settings& settings);

// The fit from the first spectrum's calibration to the one re-measured from the sum; the
// identity fit for an empty sum. Passes on the refusals of CalculateOptimizedFit.
EXPERIMENT_EXPORT Imaging::Fit ComputeOptimizedFit(std::vector<ISumSpectraProcessing::IntegratedSpectra> spectra,
                                                   const Imaging::Brix::EdxQuantifier::Settings& settings);

// For each element of the lines, ascending, the lines of that element in its table entry.
// std::out_of_range "invalid vector subscript" for an element without entry.
EXPERIMENT_EXPORT LineIdentifiers
ComputeSelectedDeconvolutionLines(const LineIdentifiers& lines, const std::vector<LineIdentifiers>& deconvolutionLines);

// Background windows clear of the lines, snapped to the spectrum's channel boundaries.
EXPERIMENT_EXPORT EnergyWindows ComputeSuggestedBackgroundWindows(const std::vector<float>& spectrum,
                                                                  const Imaging::Spectrum::spectrum_info& info,
                                                                  const LineIdentifiers& lines);

// The atomic numbers of the lines.
EXPERIMENT_EXPORT std::set<int> ConvertToElementSet(const LineIdentifiers& lines);

// A copy of the settings with the windows, the matrix correction and the lines, and the families
// (indexed by atomic number) of the lines' elements that are used for quantification.
// std::out_of_range "invalid vector subscript" for an element without family entry.
EXPERIMENT_EXPORT Imaging::Brix::EdxQuantifier::Settings
CreateQuantifierSettings(const Imaging::Brix::EdxQuantifier::Settings& settings, const EnergyWindows& windows,
                         Imaging::Brix::MatrixCorrection::type matrixCorrection,
                         const std::vector<Imaging::Brix::EnabledFamily>& families, const LineIdentifiers& lines);

// Every spectrum's record gets the sample thickness and density of the settings.
EXPERIMENT_EXPORT void SetAbsorptionCorrectionSettings(std::vector<ISumSpectraProcessing::IntegratedSpectra>& spectra,
                                                       const AbsorptionCorrectionSettings& settings);

} // namespace Qyr::Oskel::DataProcessing
