/*
 * Fits an edge model to each connected spectrum and announces the result on that source's output.
 * A pipeline source comes in through a joiner that pairs buffer and metadata, other sources
 * through their spectrum and its data-changed signal; both routes meet in the
 * UpdateQuantifiedSpectrum overload that takes a spectrum. Signals post their work through
 * PostTask, which holds m_tables while it runs, whereas Connect makes the first fit directly under
 * the same lock. The id given to Connect is the key shared by the output, joiner, curve and
 * quantified spectrum tables.
 */
#include "Operations/EELSSpectrumQuantificationOperation.h"

#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/SpectroscopyFeatures.h"
#include "Pipeline/BufferSpectrum.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/EelsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "SharedSpectrum.h"
#include "SpectralHelpers.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "Spectra/Spectrum.h"
#include "Spectra/SpectrumColor.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"

#include "BrixDatabase/BrixDatabase.h"
#include "BrixLib/Eels.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace Qyr::Oskel::DataModel {

namespace EelsSpectrumQuantificationDetail {

// Separate from At so that GetQuantifiedEelsSpectrum can raise the same error for an output that
// yields no spectrum.
[[noreturn]] void ThrowInvalidKey()
{
    throw std::out_of_range("invalid map<K, T> key");
}

// Unlike operator[], a lookup here never inserts: an unknown id throws and leaves the table
// unchanged. The result refers into the map and is good until that entry is erased.
template <class Map, class Key>
auto& At(Map& map, const Key& key)
{
    auto it = map.find(key);
    if (it == map.end())
        ThrowInvalidKey();
    return it->second;
}

// The spectrum information of a joined pipeline buffer.
Imaging::Spectrum::spectrum_info BufferInfo(const Pipeline::Buffer& buffer, const MetadataLib::Metadata& metadata)
{
    // std::get throws when the buffer describes something other than a spectrum; the joined-signal
    // handler catches that along with missing metadata.
    const auto& description = std::get<Pipeline::SpectrumBufferDescription>(buffer.description);
    return DataProcessing::GetSpectrumInfo(metadata, static_cast<int>(buffer.count), description.dispersion,
                                           description.offset, description.spectrumInfoValue);
}

// The spectrum of an output, or null when it carries none.
Spectrum* SpectrumOf(ISpectrumOutput& output)
{
    try {
        return output.GetSpectrum();
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

// Wraps `values` without copying. The vector must outlive the use of the reference and must not be
// resized meanwhile, which is why callers pass curves kept in m_derived, not local vectors.
Imaging::Spectrum::spectrum_ref DoubleSpectrum(std::vector<double>& values, const Imaging::Spectrum::spectrum_info& info)
{
    Imaging::Spectrum::spectrum_ref ref;
    ref.data = values.data();
    ref.encoding = Imaging::Spectrum::Float64;
    ref.bin_count = static_cast<std::int64_t>(values.size());
    ref.info = info;
    return ref;
}

} // namespace EelsSpectrumQuantificationDetail

EELSSpectrumQuantificationOperation::EELSSpectrumQuantificationOperation(Experiment& experiment,
                                                                         Threading::BackgroundWorker& experimentWorker,
                                                                         SpectrumQuantificationSettingsModel& settings)
    : Operation(experiment),
      m_experimentWorker(experimentWorker),
      m_ownWorker(std::make_unique<Threading::BackgroundWorker>("QuantificationWorkerThread",
                                                                Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                                Threading::BackgroundWorker::NO_COM_INITIALIZATION)),
      m_asynchronizer(std::make_unique<Threading::Asynchronizer>(*m_ownWorker)),
      m_settings(settings),
      m_kfactorDb(Brix::BrixDatabase::Instance().GetKfactorDb()),
      m_sources(*this),
      m_outputBus(std::make_unique<QuantifiedSpectraOutput>())
{
    // Connect relies on this handler: it never writes m_outputs itself, so the subscription must
    // exist before the first AddOutput. The table does not own the outputs.
    m_busConnections.emplace_back(m_outputBus->ConnectOutputAdded([this](int id, QuantifiedSpectrumOutput& output) {
        m_outputs.emplace(id, &output);
    }));
    m_busConnections.emplace_back(
        m_outputBus->ConnectOutputRemoved([this](int id, QuantifiedSpectrumOutput&) { m_outputs.erase(id); }));
    // A source that goes away (destroyed while connected) takes its id's subscriptions with it, so
    // no task reaches it afterwards.
    m_sources.SetRemovedHandler([this](ISpectrumOutput& source) {
        // Disconnect and the destructor already hold m_tables when they remove sources and so
        // reach this handler; the mutex is recursive to allow it.
        std::lock_guard lock(m_tables);
        auto entry = m_sourceIds.find(&source);
        if (entry == m_sourceIds.end())
            return;
        // The id entry supplies the key, so the subscription is erased before the entry.
        m_dataChangedConnections.erase(entry->second);
        m_sourceIds.erase(entry);
    });
    ConnectToPeriodicTableSettingModel();
}

EELSSpectrumQuantificationOperation::~EELSSpectrumQuantificationOperation()
{
    // Nothing new is posted from here on: the pipeline and data-changed handlers go first.
    m_closing = true;
    m_settingsConnections.clear();
    {
        // A running task may be reading the joiners.
        std::lock_guard lock(m_tables);
        m_dataChangedConnections.clear();
        m_joiners.clear();
    }
    // Waits without holding m_tables: a running task needs that lock to finish, so waiting under
    // it would deadlock. Tasks still queued see m_closing and skip their work.
    m_asynchronizer->Wait();
    {
        std::lock_guard lock(m_tables);
        // RemoveOutput fires the removed signal, whose handler erases from m_outputs. The pointers
        // are collected first so that no loop runs over the map while it shrinks.
        std::vector<QuantifiedSpectrumOutput*> outputs;
        for (auto& [id, output] : m_outputs)
            outputs.push_back(dynamic_cast<QuantifiedSpectrumOutput*>(output));
        for (auto* output : outputs)
            if (output)
                m_outputBus->RemoveOutput(*output);
        m_derived.clear();
        m_busConnections.clear();
        m_outputBus.reset();
        m_quantifiedSpectra.clear();
        m_sourceIds.clear();
        m_outputs.clear();
        m_sources.RemoveAll();
    }
    // The asynchronizer was built on the worker, so it goes before it.
    m_asynchronizer.reset();
    m_ownWorker.reset();
}

// The handlers ignore the signals' arguments and refit all sources. The selection is read when the
// task runs, so after several quick changes the last task works with the newest one.
void EELSSpectrumQuantificationOperation::ConnectToPeriodicTableSettingModel()
{
    EelsElementSettingsModel* eels = m_settings.GetEelsElementSettingsModel();
    PeriodicTableModel& table = m_settings.GetPeriodicTableModel();
    m_settingsConnections.emplace_back(table.ConnectSelectedElementsReplacedSignal([this](const std::set<int>&) {
        UpdateOutputs();
        SetModified("EELSQuantificationOperation::SelectedElementsReplaced");
    }));
    m_settingsConnections.emplace_back(table.ConnectElementSelectedChangedSignal([this](const int&, const bool&) {
        UpdateOutputs();
        SetModified("EELSQuantificationOperation::ElementSelectedChanged");
    }));
    // Without this model there are no edges to follow, and UpdateSelectedEdges then produces an
    // empty list.
    if (eels)
        m_settingsConnections.emplace_back(eels->ConnectSelectedEdgesReplacedSignal(
            [this](const int&, const EelsElementSettingsModel::Edges&) {
                UpdateOutputs();
                SetModified("EELSQuantificationOperation::SelectedEdgesReplaced");
            }));
}

void EELSSpectrumQuantificationOperation::Connect(ISpectrumOutput& output, int id)
{
    std::lock_guard lock(m_tables);
    if (m_sources.Contains(output))
        throw std::runtime_error("Unable to connect, source is already connected");
    m_sourceIds[&output] = id;
    m_sources.Add(output);
    // The quantified spectrum and the bus output must both exist before the first fit, which looks
    // them up by id. emplace keeps a spectrum already stored under the id.
    m_quantifiedSpectra.emplace(id, std::make_unique<QuantifiedSpectrum>(GetExperiment(), m_experimentWorker,
                                                                         m_kfactorDb.Atomic()));
    m_outputBus->AddOutput(*this, id);
    // A pipeline source is fitted when its joiner first delivers; an output without one may
    // already hold data and is fitted at once.
    if (auto source = output.GetSource()) {
        ConnectPipelineSource(source, id);
    } else {
        // The first quantification runs here, under the table lock, so it never overlaps a task.
        UpdateQuantifiedSpectrum(output, id);
        ConnectSpectrumOutput(output, id);
    }
}

void EELSSpectrumQuantificationOperation::ConnectPipelineSource(const std::shared_ptr<Pipeline::ISource>& source, int id)
{
    // The cast serves only as a type check; the joiner is connected to the source as it came.
    if (!std::dynamic_pointer_cast<Pipeline::SignalSlotSource>(source))
        throw std::runtime_error("Unable to connect, source is not a SignalSlotSource");
    auto& joiner = m_joiners.emplace(id, std::make_unique<Pipeline::BufferMetadataJoiner>()).first->second;
    joiner->Connect(source);
    // Never scoped here: the joiner owns its signal and goes with the table.
    joiner->ConnectJoinedSignal([this, id](const Pipeline::Buffer& buffer, const MetadataLib::Metadata& metadata) {
        Imaging::Spectrum::StlSpectrum spectrum;
        try {
            spectrum = Pipeline::MakeStlSpectrum(buffer, EelsSpectrumQuantificationDetail::BufferInfo(buffer, metadata));
        } catch (const std::exception& error) {
            // Missing voltage, current or convergence: the pipeline thread is not the place for
            // it; the experiment hears of it and nothing is quantified for this buffer.
            ReportError(error.what());
            return;
        }
        // The task owns its spectrum, metadata and id, because the references passed to this
        // handler need not outlive the call.
        PostTask([this, spectrum = std::move(spectrum), metadata, id] { UpdateQuantifiedSpectrum(spectrum, id, metadata); });
    });
}

void EELSSpectrumQuantificationOperation::ConnectSpectrumOutput(ISpectrumOutput& output, int id)
{
    Spectrum* spectrum = EelsSpectrumQuantificationDetail::SpectrumOf(output);
    if (!spectrum)
        return;
    // Assigning to the slot ends an earlier subscription under the same id.
    m_dataChangedConnections[id] = spectrum->ConnectSpectrumDataChangedSignal([this, id](ISpectrumOutput* const& changed) {
        if (!changed)
            return;
        // Only the pointer is captured, so the task fits the data the spectrum holds when it runs,
        // not the data at the time of the signal.
        PostTask([this, changed, id] { UpdateQuantifiedSpectrum(*changed, id); });
    });
}

void EELSSpectrumQuantificationOperation::UpdateOutputs()
{
    if (m_sources.Empty())
        return;
    // One task covers the sources under a single hold of the lock. It walks the table as it stands
    // when the task runs, so a source disconnected in between is left out.
    PostTask([this] {
        for (const auto& [output, id] : m_sourceIds)
            UpdateQuantifiedSpectrum(*output, id);
    });
}

void EELSSpectrumQuantificationOperation::PostTask(std::function<void()> work)
{
    if (m_closing)
        return;
    m_asynchronizer->Post([this, work = std::move(work)] {
        const auto start = Clock::now();
        // Tested again because the task may have been queued before destruction began.
        if (!m_closing) {
            try {
                // The lock ends with the try block, so neither the error report nor the pause
                // below holds it, and Connect or Disconnect can get in between tasks.
                std::lock_guard lock(m_tables);
                work();
            } catch (const std::exception& error) {
                ReportError(error.what());
            }
        }
        // Counted from the start of the task: a fit of 3 ms is followed by a pause of about 7 ms,
        // one of 25 ms by none.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
    });
}

void EELSSpectrumQuantificationOperation::ReportError(const std::string& message)
{
    // The experiment hands the message to its error signal on its own worker.
    TriggerError(message);
}

// Goes through m_outputs and not straight to m_quantifiedSpectra, so an id whose output Disconnect
// has dropped throws although its spectrum is still stored.
QuantifiedSpectrum& EELSSpectrumQuantificationOperation::GetQuantifiedEelsSpectrum(int id)
{
    const auto spectra = EelsSpectrumQuantificationDetail::At(m_outputs, id)->GetSpectra(id);
    if (spectra.empty() || !spectra.front())
        EelsSpectrumQuantificationDetail::ThrowInvalidKey();
    return *spectra.front();
}

void EELSSpectrumQuantificationOperation::UpdateQuantifiedSpectrum(ISpectrumOutput& output, int id)
{
    if (output.GetSource()) {
        auto& joiner = EelsSpectrumQuantificationDetail::At(m_joiners, id);
        // Before the first joined pair there is nothing to fit; the joined signal posts the fit
        // when the pair arrives.
        if (!joiner->HasMetadata())
            return;
        const Pipeline::Buffer buffer = joiner->GetBuffer();
        const MetadataLib::Metadata metadata = joiner->GetMetadata();
        const auto spectrum =
            Pipeline::MakeStlSpectrum(buffer, EelsSpectrumQuantificationDetail::BufferInfo(buffer, metadata));
        UpdateQuantifiedSpectrum(spectrum, id, metadata);
        return;
    }
    Spectrum* spectrum = EelsSpectrumQuantificationDetail::SpectrumOf(output);
    if (!spectrum)
        return;
    UpdateQuantifiedSpectrum(spectrum->GetData(), id, spectrum->GetMetadata());
}

// Callers must hold m_tables, since m_derived and the quantified spectrum change here. Both
// Connect and PostTask do.
void EELSSpectrumQuantificationOperation::UpdateQuantifiedSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum, int id,
                                                                   const MetadataLib::Metadata& metadata)
{
    namespace Brix = Imaging::Brix;
    // The correction goes into a copy. The quantifier and the derived curves use it, while the
    // edge selection and the windows read the spectrum's own info.
    Imaging::Spectrum::spectrum_info info = spectrum.info;
    CorrectEelsSpectrumInfoForMissingMetadata(metadata, info);
    QuantifiedSpectrum& quantified = GetQuantifiedEelsSpectrum(id);
    quantified.SetSpectrum(DataProcessing::SharedSpectrum(spectrum), metadata);
    UpdateSelectedEdges(spectrum, quantified);
    // The windows are built from the edges that UpdateSelectedEdges has just stored; in the other
    // order the fit would use the previous selection.
    const Brix::EelsWindows windows = Brix::EelsWindowsGenerator::CreateModelEelsWindows(quantified.GetEdgeIdentifiers(), spectrum);
    const Brix::EelsQuantificationSettings settings(windows, 1, 1);
    auto& curves = m_derived[id];
    try {
        const Brix::EelsModelQuantifier quantifier(settings, info);
        const Brix::EelsModelResult result = quantifier.Quantify(spectrum);
        curves = {result.ModeledSpectrum(), result.Background(), result.Residual(spectrum)};
        // The curves are stored as model, background, residual, but SetDerived takes the
        // background first, hence the indices 1, 0, 2.
        quantified.SetDerived(EelsSpectrumQuantificationDetail::DoubleSpectrum(curves[1], info),
                              EelsSpectrumQuantificationDetail::DoubleSpectrum(curves[0], info),
                              EelsSpectrumQuantificationDetail::DoubleSpectrum(curves[2], info));
    } catch (const std::runtime_error& error) {
        std::cerr << "error: EELSSpectrumQuantificationOperation::UpdateQuantifiedSpectrum: " << error.what() << "\n";
        // A failed fit replaces the curves with zeros of the spectrum's length, so 2048 bins give
        // three vectors of 2048 zeros and no curve of an earlier fit stays. The max keeps a
        // negative bin count from becoming a huge size. Exceptions other than std::runtime_error
        // pass on to the caller.
        const std::vector<double> zeros(static_cast<std::size_t>(std::max<std::int64_t>(0, spectrum.bin_count)), 0.0);
        curves = {zeros, zeros, zeros};
        quantified.SetDerived(EelsSpectrumQuantificationDetail::DoubleSpectrum(curves[0], info),
                              EelsSpectrumQuantificationDetail::DoubleSpectrum(curves[1], info),
                              EelsSpectrumQuantificationDetail::DoubleSpectrum(curves[2], info));
    }
    // Reached after a failed fit too, so subscribers also see the zero curves.
    UpdateSpectrumOnDisplay(id);
}

void EELSSpectrumQuantificationOperation::UpdateSelectedEdges(const Imaging::Spectrum::spectrum_ref& spectrum,
                                                              QuantifiedSpectrum& quantified) const
{
    const double d = spectrum.info.dispersion;
    const double o = spectrum.info.offset;
    const auto n = static_cast<double>(spectrum.bin_count);
    const std::vector<double> counts = Imaging::Spectrum::SpectrumToDoubleVector(spectrum);
    std::vector<Imaging::Brix::IonizationEdge> edges;
    if (const EelsElementSettingsModel* eels = m_settings.GetEelsElementSettingsModel()) {
        const Types::EelsElementSettings settings = eels->GetElementSettings();
        const std::set<int> selected = m_settings.GetPeriodicTableModel().GetSelectedElements();
        const EelsEdgeSet edgeSet(settings);
        for (int z : selected) {
            for (const auto& selectedEdge : edgeSet.GetEdges(z)) {
                Imaging::Brix::IonizationEdge edge(z, selectedEdge.Subshell);
                const double energy = edge.Energy();
                // The axis runs from o to n * d + o. Offset 100, dispersion 0.5 and 1000 channels
                // give 100 to 600, so edges at 99 or 601 are skipped.
                if (energy < o || energy > n * d + o)
                    continue;
                // On that axis an energy of 110.3 gives (10.3 - 0.25) / 0.5 = 20.1, plus 0.5 is
                // 20.6, so channel 20. The max holds energies in the first half channel at channel
                // 0.
                const auto channel = static_cast<std::size_t>(std::floor(std::max(0.0, (energy - o - 0.5 * d) / d) + 0.5));
                // An edge exactly at the upper end passes the range test but lands one past the
                // last channel: 600 gives channel 1000 of 1000.
                if (channel >= counts.size())
                    continue;
                edge.SetIntensity(counts[channel]);
                edges.push_back(edge);
            }
        }
    }
    // Also called with an empty list, so that a cleared selection reaches the quantified spectrum.
    quantified.SetEdgeIdentifiers(spectrum.info, edges);
}

void EELSSpectrumQuantificationOperation::UpdateSpectrumOnDisplay(int id)
{
    // The table holds the interface type, while emitting needs the concrete output; an output of
    // another type is passed over.
    auto* output = dynamic_cast<QuantifiedSpectrumOutput*>(EelsSpectrumQuantificationDetail::At(m_outputs, id));
    if (output)
        output->EmitSpectrumChanged(*EelsSpectrumQuantificationDetail::At(m_quantifiedSpectra, id));
}

void EELSSpectrumQuantificationOperation::Disconnect(ISpectrumOutput& output)
{
    if (!m_sources.Contains(output))
        return;
    // Comes before the lock, because the tasks waited for need m_tables themselves.
    m_asynchronizer->Wait();
    std::lock_guard lock(m_tables);
    auto idEntry = m_sourceIds.find(&output);
    const bool known = idEntry != m_sourceIds.end();
    // The id is copied before the removal below, which erases this entry and leaves the iterator
    // invalid.
    const int id = known ? idEntry->second : 0;
    // Removing the source also drops its id entry and data-changed subscription (removed handler).
    m_sources.Remove(output);
    if (!known)
        return;
    auto outputEntry = m_outputs.find(id);
    if (outputEntry != m_outputs.end()) {
        auto* bus = dynamic_cast<QuantifiedSpectrumOutput*>(outputEntry->second);
        for (QuantifiedSpectrum* spectrum : outputEntry->second->GetSpectra(id)) {
            // The colour goes back to the first spectroscopy feature's manager before subscribers
            // hear of the removal. Without such a feature there is nothing to give it back to.
            const auto features = GetExperiment().GetFeatureNetwork().GetFeaturesOfType<SIFeature>();
            if (!features.empty())
                features.front()->GetSpectrumColorManager()->ReleaseColor(spectrum->GetSpectrumColor().IndexInColorManager());
            if (bus)
                bus->EmitSpectrumRemoved(*spectrum);
        }
    }
    m_derived.erase(id);
    m_outputs.erase(id);
}

// Drops the sources but keeps outputs and quantified spectra, so Output and GetSpectra still
// answer for the ids they held.
void EELSSpectrumQuantificationOperation::Disconnect()
{
    if (!m_sources.Empty()) {
        m_asynchronizer->Wait();
        std::lock_guard lock(m_tables);
        m_sources.RemoveAll();
    }
    std::lock_guard lock(m_tables);
    m_sourceIds.clear();
    m_dataChangedConnections.clear();
}

IQuantifiedSpectrumOutput& EELSSpectrumQuantificationOperation::Output(int id) const
{
    return *EelsSpectrumQuantificationDetail::At(m_outputs, id);
}

IQuantifiedSpectraOutput& EELSSpectrumQuantificationOperation::OutputBus()
{
    return *m_outputBus;
}

// The table keeps ownership of the spectrum behind the returned pointer.
std::vector<QuantifiedSpectrum*> EELSSpectrumQuantificationOperation::GetSpectra(int id)
{
    return {EelsSpectrumQuantificationDetail::At(m_quantifiedSpectra, id).get()};
}

void EELSSpectrumQuantificationOperation::Wait()
{
    m_ownWorker->Wait();
}

} // namespace Qyr::Oskel::DataModel
