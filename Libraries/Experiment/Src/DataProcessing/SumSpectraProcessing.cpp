/*
 * Keeps the inputs of a summed-spectra quantification on one processing worker and recomputes the
 * results when they change. A setter copies its value into a job for that worker and, unless noted
 * at the setter, requests a run. The run sums the spectra, takes the lines from the identification
 * or from the selection, completes the quantifier settings and schedules the signals, with copies
 * of the results, on the owner's worker. The jobs and the run share their members without locks,
 * so new code must touch these on the processing worker. The constructor taking a model feeds its
 * values through the same setters and then follows its signals.
 */
#include "DataProcessing/SumSpectraProcessing.h"

#include "DataProcessing/SpectrumProcessing.h"
#include "ExperimentLogger.h"

#include <boost/log/sources/record_ostream.hpp>
#include "Settings/QuantificationSettingsModel.h"
#include "SpectralHelpers.h"

#include "thread/ThreadPool.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

namespace Brix = Imaging::Brix;

// m_processing is built on *m_processingWorker, and members are initialised in declaration order,
// so the worker has to be declared before it.
SumSpectraProcessing::SumSpectraProcessing(Threading::BackgroundWorker& worker, const Brix::KfactorDb& kfactorDb)
    : m_owner(worker)
    , m_processingWorker(std::make_unique<Threading::BackgroundWorker>("SumSpectrumProcessingThread",
                                                                       Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                                       Threading::BackgroundWorker::NO_COM_INITIALIZATION))
    , m_pool(std::make_unique<Imaging::Thread::MultiThreadedPool>(0, nullptr))
    , m_processing(std::make_unique<Threading::Asynchronizer>(*m_processingWorker))
{
    m_pool->SetPriority(-1);
    // Written directly instead of through PostJob, because no job has been posted yet that could
    // read the settings.
    m_quantifierSettings.kfactorDb = kfactorDb;
    m_quantifierSettings.backgroundMethod = Brix::BackgroundMethod::MultiPolynomial;
    m_quantifierSettings.multiPolyOrder = 2;
    m_quantifierSettings.multiPolyParameter = 1;
    // No setter changes these four values; they go with the settings into each run.
    m_quantifierSettings.remeasureOffsetRange = 0;
    m_quantifierSettings.remeasureDispersionRange = 0;
    m_quantifierSettings.remeasureSignificance = 0;
    m_quantifierSettings.remeasureNoise = 0;
}

// The delegated constructor has finished before this body runs, so the worker already exists when
// the first setters post to it. The model's values are posted before the connections are made, so
// a later change from a signal is posted after them.
SumSpectraProcessing::SumSpectraProcessing(Threading::BackgroundWorker& worker,
                                           const DataModel::SpectrumQuantificationSettingsModel& model)
    : SumSpectraProcessing(worker, model.GetKFactorDb())
{
    InitQuantificationSettings(model);
    SetupConnections(model);
}

// Tears down from the sources of work to the threads: first the signals that call the setters,
// then the run requests, then the scheduled deliveries, and last the pool and the worker.
SumSpectraProcessing::~SumSpectraProcessing()
{
    // The slots capture this and post to m_processingWorker, so they have to go before anything
    // they use.
    m_connections.clear();
    m_processing.reset();
    // Both deliveries capture this and emit one of its signals on the owner's worker; they must
    // not run once the object is gone.
    m_resultsDelivery.Cancel();
    m_metadataDelivery.Cancel();
    m_pool.reset();
    m_processingWorker.reset();
}

void SumSpectraProcessing::PostJob(std::function<void()> job)
{
    m_processingWorker->Post(job);
}

// m_processing works on the same worker as PostJob, so a run reads the members on the thread on
// which the jobs change them. A setter therefore posts its job first and requests the run second.
void SumSpectraProcessing::ProcessSumSpectra()
{
    m_processing->Post([this] { Process(); });
}

// A known id is replaced in place and a new one is appended, so an update keeps the order of the
// list. The order matters because the first spectrum supplies the metadata, the begin energy, the
// calibration and the channel count of the sum. With ids 7 and 9, updating 7 leaves it first;
// removing it makes 9 the reference.
void SumSpectraProcessing::AddUpdateSpectra(std::uint64_t id, const std::vector<float>& counts,
                                            const Imaging::Spectrum::spectrum_info& info,
                                            const MetadataLib::Metadata& metadata)
{
    PostJob([this, spectrum = IntegratedSpectra{id, counts, info, metadata}] {
        const auto existing = std::find_if(m_spectra.begin(), m_spectra.end(),
                                           [&](const IntegratedSpectra& s) { return s.id == spectrum.id; });
        if (existing != m_spectra.end())
            *existing = spectrum;
        else
            m_spectra.push_back(spectrum);
    });
    ProcessSumSpectra();
}

// An unknown id leaves the list as it is, but the run is requested all the same.
void SumSpectraProcessing::RemoveSpectra(std::uint64_t id)
{
    PostJob([this, id] {
        m_spectra.erase(std::remove_if(m_spectra.begin(), m_spectra.end(),
                                       [&](const IntegratedSpectra& s) { return s.id == id; }),
                        m_spectra.end());
    });
    ProcessSumSpectra();
}

// The flag is held twice. m_autoIdCaller changes at once, so the line setters called next can
// decide whether to request a run; m_autoIdWorker changes in a job, in step with the other inputs.
// Switching off requests no run here: the lines set afterwards do, as they then find
// m_autoIdCaller false.
void SumSpectraProcessing::SetAutoIDEnabled(bool enabled)
{
    m_autoIdCaller = enabled;
    PostJob([this, enabled] { m_autoIdWorker = enabled; });
    if (enabled)
        ProcessSumSpectra();
}

// While the automatic identification is on, the run uses the identified lines, so the selection is
// stored for later without a new run.
void SumSpectraProcessing::SetSelectedLines(const LineIdentifiers& lines)
{
    PostJob([this, lines] { m_selectedLines = lines; });
    if (!m_autoIdCaller)
        ProcessSumSpectra();
}

// A run with automatic identification overwrites this member, so the lines have to be set again
// after switching it off; UpdateSelectedLines does that.
void SumSpectraProcessing::SetSelectedDeconvolutionLines(const LineIdentifiers& lines)
{
    PostJob([this, lines] { m_selectedDeconvolutionLines = lines; });
    if (!m_autoIdCaller)
        ProcessSumSpectra();
}

void SumSpectraProcessing::SetOutputFamilies(const Families& families)
{
    PostJob([this, families] { m_outputFamilies = families; });
    ProcessSumSpectra();
}

// Requests no run: the table, indexed by atomic number, is read only when a run identifies
// elements, and takes effect with the next such run.
void SumSpectraProcessing::SetDeconvolutionLines(const std::vector<LineIdentifiers>& lines)
{
    PostJob([this, lines] { m_deconvolutionLines = lines; });
}

// To be called inside a job, since it reads m_outputFamilies. The pointer is valid until the table
// is replaced, so use it at once. With a table of 97 entries, 0 to 96 return an entry, while -1
// and 97 log a warning and return null.
SumSpectraProcessing::Families::value_type* SumSpectraProcessing::FamilyEntry(int atomicNumber, const char* setter)
{
    if (atomicNumber >= 0 && static_cast<std::size_t>(atomicNumber) < m_outputFamilies.size())
        return &m_outputFamilies[static_cast<std::size_t>(atomicNumber)];
    BOOST_LOG_SEV(DataModel::ExperimentLogger(), Logger::warning)
        << "SumSpectraProcessing::" << setter << ": no output family for atomic number " << atomicNumber
        << "; nothing changed";
    return nullptr;
}

void SumSpectraProcessing::SetQuantificationFamily(int atomicNumber, Brix::AtomicShellFamily family)
{
    // The entry is looked up when the job runs, not when it is posted, so that a table set by an
    // earlier job is the one changed.
    PostJob([this, atomicNumber, family] {
        if (auto* entry = FamilyEntry(atomicNumber, "SetQuantificationFamily"))
            entry->family = family;
    });
    ProcessSumSpectra();
}

void SumSpectraProcessing::SetUseForQuantification(int atomicNumber, bool use)
{
    PostJob([this, atomicNumber, use] {
        if (auto* entry = FamilyEntry(atomicNumber, "SetUseForQuantification"))
            entry->useForQuantification = use;
    });
    ProcessSumSpectra();
}

void SumSpectraProcessing::SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings)
{
    PostJob([this, settings] { m_absorptionCorrection = settings; });
    ProcessSumSpectra();
}

void SumSpectraProcessing::SetIonizationCrossSectionMethod(Brix::EDX_IonizationCrossSectionMethods method)
{
    PostJob([this, method] { m_quantifierSettings.crossSectionMethod = method; });
    ProcessSumSpectra();
}

// The windows flag counts only for the modelled background; it keeps its value while another
// method is chosen.
void SumSpectraProcessing::SetBackgroundMethodModelled(bool useWindows)
{
    PostJob([this, useWindows] {
        m_quantifierSettings.backgroundMethod = Brix::BackgroundMethod::Empirical;
        m_modelledBackgroundUsesWindows = useWindows;
    });
    ProcessSumSpectra();
}

void SumSpectraProcessing::SetBackgroundMethodMultiPoly(int order)
{
    PostJob([this, order] {
        m_quantifierSettings.backgroundMethod = Brix::BackgroundMethod::MultiPolynomial;
        m_quantifierSettings.multiPolyOrder = order;
    });
    ProcessSumSpectra();
}

// The windows are kept whichever method is active; GetActiveBackgroundWindows decides in each run
// whether they are used.
void SumSpectraProcessing::SetBackgroundWindows(const Windows& windows)
{
    PostJob([this, windows] { m_userBackgroundWindows = windows; });
    ProcessSumSpectra();
}

void SumSpectraProcessing::UseOptimizedCalibration(bool use)
{
    PostJob([this, use] { m_useOptimizedCalibration = use; });
    ProcessSumSpectra();
}

// Stored even while the optimized calibration is off; the run then delivers a default Fit in its
// place.
void SumSpectraProcessing::SetFit(const Imaging::Fit& fit)
{
    PostJob([this, fit] { m_fit = fit; });
    ProcessSumSpectra();
}

// Runs on the worker because it reads the spectra and settings there, and blocks the caller until
// the fit is returned. The settings are those the last run left, including its begin energy and
// lines. The result is not stored: it takes effect only through SetFit together with
// UseOptimizedCalibration.
Imaging::Fit SumSpectraProcessing::ComputeFit() const
{
    return m_processingWorker->Call<Imaging::Fit>(
        [this] { return ComputeOptimizedFit(m_spectra, m_quantifierSettings); });
}

// Covers the processing worker only. The signals are emitted on the owner's worker, so subscribers
// may not have been called yet when this returns.
void SumSpectraProcessing::Wait()
{
    m_processingWorker->Wait();
}

fastsignals::connection SumSpectraProcessing::ConnectMetadataChanged(MetadataChangedSlot slot)
{
    return m_metadataChanged.connect(std::move(slot));
}

// The slot is called on the owner's worker, where Process schedules the emission, and receives
// copies it can keep.
fastsignals::connection SumSpectraProcessing::ConnectSumSpectraProcessed(SumSpectraProcessedSlot slot)
{
    return m_sumSpectraProcessed.connect(std::move(slot));
}

bool SumSpectraProcessing::IsUsingBackgroundWindows() const
{
    switch (m_quantifierSettings.backgroundMethod) {
    case Brix::BackgroundMethod::None:
        return false;
    case Brix::BackgroundMethod::Empirical:
        return m_modelledBackgroundUsesWindows;
    // The multi-polynomial method is fitted through the windows, so it needs them.
    default:
        return true;
    }
}

SumSpectraProcessing::Windows SumSpectraProcessing::GetActiveBackgroundWindows() const
{
    return IsUsingBackgroundWindows() ? m_userBackgroundWindows : Windows();
}

// One complete run, on the processing worker. An exception from any step ends it with a warning
// and no results signal, but members already changed keep their new values and the metadata signal
// may already be scheduled.
void SumSpectraProcessing::Process()
{
    try {
        const std::vector<float> sum = ComputeSumSpectra(m_spectra);
        // Also guards front() below, which is undefined for an empty list. Removing the last
        // spectrum thus ends here, without a signal.
        if (sum.empty())
            return;
        // Must come before the copies for the two signals are taken, so that both carry the
        // thickness and density now set.
        SetAbsorptionCorrectionSettings(m_spectra, m_absorptionCorrection);
        const IntegratedSpectra& first = m_spectra.front();
        // Set ahead of the identification, which fits its background from this energy.
        m_quantifierSettings.beginEnergy = GetSpectrumBeginEnergy(first.metadata);
        m_metadataDelivery = m_owner.Schedule([this, metadata = first.metadata] { m_metadataChanged(metadata); });
        // What the identification could not decide goes with the settings into the composition,
        // and the elements it names as possibly present to the quantifier, which holds their lines
        // where the record puts them while it measures the axis (as a single spectrum's
        // quantification does); elements chosen by hand the quantifier reports on itself.
        std::vector<std::string> undecided;
        std::set<int> possible;
        // Without automatic identification this is skipped: the deconvolution lines stay as they
        // were set, and m_identifiedLines keeps what the last automatic run found.
        if (m_autoIdWorker) {
            m_identifiedLines = ComputeIdentifiedLines(sum, first.info, m_quantifierSettings, m_pool.get(), m_outputFamilies,
                                                       &undecided, &possible);
            // If the identified lines belong to elements 8 and 26, this collects the lines of
            // entries 8 and 26 of the table. An element beyond the table throws, which ends the
            // run.
            m_selectedDeconvolutionLines = ComputeSelectedDeconvolutionLines(m_identifiedLines, m_deconvolutionLines);
        }
        // Assigned in every run, also when empty, because m_quantifierSettings lives on between
        // runs and would otherwise keep the notes and elements of an earlier identification.
        m_quantifierSettings.spectrumNotes = std::move(undecided);
        m_quantifierSettings.possiblyPresent = std::move(possible);
        // Each spectrum is quantified on its measured energy axis; an element the identification
        // proposed that the fit then gives no counts is nobody's choice and is left out unnamed.
        m_quantifierSettings.measureEnergyAxis = true;
        m_quantifierSettings.reportNotDetected = !m_autoIdWorker;
        // The result replaces the settings it was made from, so the fields set above are carried
        // over and the windows, correction, families and lines are renewed. The cast passes on the
        // bare number, so both types must number their corrections alike.
        m_quantifierSettings = CreateQuantifierSettings(
            m_quantifierSettings, GetActiveBackgroundWindows(),
            static_cast<Brix::MatrixCorrection::type>(m_absorptionCorrection.type), m_outputFamilies,
            m_selectedDeconvolutionLines);
        // The fit is not applied to the spectra here; it is only handed on with the results.
        const Imaging::Fit fit = m_useOptimizedCalibration ? m_fit : Imaging::Fit();
        const LineIdentifiers& lines = m_autoIdWorker ? m_identifiedLines : m_selectedLines;
        std::set<int> elements = ConvertToElementSet(m_identifiedLines);
        Windows windows = ComputeSuggestedBackgroundWindows(sum, first.info, lines);
        // Captures copies, also of lines, which is a reference to a member: the worker may change
        // its members again before the owner's worker gets to the delivery.
        m_resultsDelivery = m_owner.Schedule([this, spectra = m_spectra, settings = m_quantifierSettings, lines,
                                              fit, identified = m_identifiedLines, elements = std::move(elements),
                                              windows = std::move(windows)] {
            m_sumSpectraProcessed(spectra, settings, lines, fit, identified, elements, windows);
        });
    } catch (const std::exception& error) {
        BOOST_LOG_SEV(DataModel::ExperimentLogger(), Logger::warning)
            << "SumSpectraProcessing: processing ended without results: " << error.what();
    }
}

void SumSpectraProcessing::AddConnection(fastsignals::connection connection)
{
    m_connections.emplace_back(std::move(connection));
}

// Reads the model on the calling thread and posts only copies. Both lists change in one job, so no
// run can combine new lines with old deconvolution lines, and one run serves both.
void SumSpectraProcessing::UpdateSelectedLines(const DataModel::EdsElementSettingsModel& model)
{
    PostJob([this, lines = model.GetSelectedLineIdentifiers(),
             deconvolution = model.GetAllDeconvolutionLinesOfSelectedElements()] {
        m_selectedLines = lines;
        m_selectedDeconvolutionLines = deconvolution;
    });
    if (!m_autoIdCaller)
        ProcessSumSpectra();
}

// The runs requested here end early as long as no spectrum has been added.
void SumSpectraProcessing::InitQuantificationSettings(const DataModel::SpectrumQuantificationSettingsModel& model)
{
    const auto& table = model.GetPeriodicTableModel();
    const auto& elements = model.GetEdsElementSettingsModel();
    const auto& options = model.GetQuantificationOptionsModel();
    // Comes first because the line setters below consult the flag it sets.
    SetAutoIDEnabled(table.AutoIDEnabled());
    SetSelectedLines(elements.GetSelectedLineIdentifiers());
    SetSelectedDeconvolutionLines(elements.GetAllDeconvolutionLinesOfSelectedElements());
    SetOutputFamilies(elements.GetOutputFamilies());
    SetDeconvolutionLines(elements.GetAllDeconvolutionLines());
    SetAbsorptionCorrection(options.GetAbsorptionCorrectionSettings());
    SetIonizationCrossSectionMethod(options.IonizationCrossSectionModel());
    UseOptimizedCalibration(options.IsUsingOptimizedCalibration());
    SetFit(options.OptimizedFit());
    SetBackgroundWindows(options.GetBackgroundWindows());
    if (options.BackgroundMethod() == Brix::BackgroundMethod::Empirical)
        SetBackgroundMethodModelled(options.BgMethodModeledUseWindows());
    else if (options.BackgroundMethod() == Brix::BackgroundMethod::MultiPolynomial)
        SetBackgroundMethodMultiPoly(options.BgMethodMultiPolyBackgroundOrder());
}

// Several slots hold a reference to the model's element settings, so the model must outlive these
// connections, which the destructor drops first.
void SumSpectraProcessing::SetupConnections(const DataModel::SpectrumQuantificationSettingsModel& model)
{
    auto& table = model.GetPeriodicTableModel();
    auto& elements = model.GetEdsElementSettingsModel();
    auto& options = model.GetQuantificationOptionsModel();
    AddConnection(table.ConnectAutoIDChangedSignal([this, &elements](const bool& enabled) {
        // The order matters: once the flag is off, UpdateSelectedLines requests the run and puts
        // back the deconvolution lines that automatic runs had overwritten.
        SetAutoIDEnabled(enabled);
        if (!enabled)
            UpdateSelectedLines(elements);
    }));
    // The arguments are ignored because the whole selection is read again from the model.
    AddConnection(table.ConnectElementSelectedChangedSignal(
        [this, &elements](const int&, const bool&) { UpdateSelectedLines(elements); }));
    AddConnection(elements.ConnectSelectedLinesReplacedSignal(
        [this, &elements](const int&, const DataModel::EdsElementSettingsModel::Lines&) { UpdateSelectedLines(elements); }));
    AddConnection(elements.ConnectQuantificationFamilyChangedSignal(
        [this](const int& z, const Brix::AtomicShellFamily& family) { SetQuantificationFamily(z, family); }));
    AddConnection(elements.ConnectUseForQuantificationChangedSignal(
        [this](const int& z, const bool& use) { SetUseForQuantification(z, use); }));
    AddConnection(options.ConnectBgMethodModeledSet([this](const bool& useWindows) { SetBackgroundMethodModelled(useWindows); }));
    AddConnection(options.ConnectBgMethodMultiPolynomialSet([this](const int& order) { SetBackgroundMethodMultiPoly(order); }));
    AddConnection(options.ConnectAbsorptionCorrectionSettingsChanged(
        [this](const AbsorptionCorrectionSettings& settings) { SetAbsorptionCorrection(settings); }));
    AddConnection(options.ConnectIonizationCrossSectionModel(
        [this](const Brix::EDX_IonizationCrossSectionMethods& method) { SetIonizationCrossSectionMethod(method); }));
    AddConnection(options.ConnectActiveBackgroundWindowsChanged([this](const Windows& windows) { SetBackgroundWindows(windows); }));
    AddConnection(options.ConnectUseOptimizedCalibrationChanged([this](const bool& use) { UseOptimizedCalibration(use); }));
    AddConnection(options.ConnectCalibratedFitChanged([this](const Imaging::Fit& fit) { SetFit(fit); }));
}

} // namespace Qyr::Oskel::DataProcessing
