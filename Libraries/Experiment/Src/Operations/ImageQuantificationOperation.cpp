/*
 * Drives the quantification of a spectrum image into one map per selected element. Changes in the
 * settings model arrive as signals, become QuantNodeChange objects and run directly or through a
 * throttle on the worker: the change is written to the node, ApplySettings sends it, and the
 * outputs are rebuilt and connected again. The node's metadata, progress and counts per pixel
 * travel back to the settings model and the outputs. An operation made from loaded maps shows
 * those first and postpones the element settings until a change or a new cube calls Restore.
 * Connect supplies the source; SetCube handles each later cube.
 */
#include "Operations/ImageQuantificationOperation.h"

#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Features/ColorMixProfileFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Image/Image.h"
#include "Markers/Markers.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/FFTOperation.h"
#include "Operations/FormatQuantificationSettings.h"
#include "Operations/ImageStorage.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/SumMaskOperation.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/MultiImageModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Strings/StringConversion.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"

#include "BrixDatabase/BrixDatabase.h"
#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "QyrClock/Clock.h"
#include "conduvia/Conduvia.h"

#include <boost/log/sources/record_ostream.hpp>

#include <chrono>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ImageQuantificationOperationDetail {

// Looks a key up without inserting: operator[] would add an empty entry for an unknown element,
// this throws std::out_of_range instead. The result is a reference into the map, so it ends with
// the entry.
template <class Map>
auto& At(Map& map, int key)
{
    auto it = map.find(key);
    if (it == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

// 100 ns ticks of the system clock since 1 January 1970.
std::int64_t SystemTicks()
{
    // One tick is 100 ns, so the nanosecond count is divided by 100 and the remainder dropped: 1 s
    // is 1,000,000,000 ns or 10,000,000 ticks. The interval below is counted in the same unit.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::SystemNow().time_since_epoch()).count() / 100;
}

constexpr std::int64_t countsPerPixelInterval = 20'000'000; // 2 s

// Keys into m_progress. This operation writes the quantifying step itself; the pre-filtering step
// is only read here and comes with the map given to UpdateProgress.
constexpr auto quantifyingStep = Types::ProcessingStep{3};
constexpr auto preFilteringStep = Types::ProcessingStep{2};

// Brings the spectra waiting in a node's decoupling queue into its filter (nothing for a node
// without a queue). The call keeps its own reference to the queue: it stays sound after the node
// is gone.
std::function<void()> DeliverQueuedSpectra(ATL::CComPtr<Conduvia::IDecouplingQueueFilter> queue)
{
    if (!queue)
        return {};
    return [queue] { Qyr::ThrowIfFailed(queue->FlushQueue(VARIANT_FALSE)); };
}

} // namespace ImageQuantificationOperationDetail

// Looked up with at(), so a mode outside 0 to 3 throws std::out_of_range before any unit reaches
// the node. A new mode needs an entry here as well as in SetQuantificationEnabled.
const std::map<Types::QuantificationMode, DataProcessing::EdxQuantUnits> ImageQuantificationOperation::s_modeMapping{
    {Types::QuantificationMode{0}, DataProcessing::EdxQuantUnits{0}},
    {Types::QuantificationMode{1}, DataProcessing::EdxQuantUnits{1}},
    {Types::QuantificationMode{2}, DataProcessing::EdxQuantUnits{2}},
    {Types::QuantificationMode{3}, DataProcessing::EdxQuantUnits{3}},
};

// A change waiting on its group's asynchronizer with the settings lines taken when it arrived.
struct ImageQuantificationOperation::PendingRun
{
    // Not owned. The throttles keep such runs, which is why the destructor drops the throttles
    // before it takes anything else apart.
    ImageQuantificationOperation* operation;
    QuantNodeChange change;
    std::vector<std::wstring> lines;
    void operator()() const { operation->RunQuantNodeChange(change, lines); }
};

ImageQuantificationOperation::ImageQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                           ImageQuantificationSettingsModel& settings,
                                                           std::unique_ptr<QuantNode> node)
    : Operation(experiment),
      m_worker(worker),
      m_input(std::make_unique<SingleInput<ImageQuantificationOperation, ISpectrumImageOutput>>(*this)),
      m_spectrumImageOutput(std::make_unique<DataModel::SpectrumImageOutput>(*this)),
      m_settingsModel(settings),
      m_node(std::move(node)),
      m_livePipeline(true)
{
    // A node passed in is taken over as it is; without one the operation makes its own. Initialize
    // uses m_node without a check, so this has to come first.
    if (!m_node)
        CreateQuantificationNode();
    Initialize();
}

ImageQuantificationOperation::ImageQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                           ImageQuantificationSettingsModel& settings,
                                                           Images& loadedMaps, std::unique_ptr<QuantNode> node)
    : Operation(experiment),
      m_worker(worker),
      m_input(std::make_unique<SingleInput<ImageQuantificationOperation, ISpectrumImageOutput>>(*this)),
      m_spectrumImageOutput(std::make_unique<DataModel::SpectrumImageOutput>(*this)),
      m_settingsModel(settings),
      m_node(std::move(node)),
      m_livePipeline(false)
{
    if (!m_node)
        CreateQuantificationNode();
    // The value 1 means that no selected element lacks a loaded map. Only then does m_restoreState
    // become 1, which postpones the element settings until Restore; 2 means that nothing is
    // postponed. Both are set before Initialize connects the handlers that lead to code reading
    // them.
    m_loadedMapsAvailable = CheckElementMapsOnLoad(loadedMaps) ? 1 : 0;
    m_restoreState = m_loadedMapsAvailable == 1 ? 1 : 2;
    Initialize();
    HandleUpdateCountsPerPixel(0.0);
}

ImageQuantificationOperation::~ImageQuantificationOperation()
{
    // The order matters. The throttles and the settings connections go first so that no further
    // change is started, then the node's and the cube's signals, then the work already scheduled
    // on the worker, since all of these call back with a captured this. Only after that are the
    // cube access and the node let go.
    m_throttles.clear();
    m_settingsConnections.clear();
    m_outputsChangedConnection.disconnect();
    m_metadataConnection.disconnect();
    m_progressConnection.disconnect();
    m_countsPerPixelConnection.disconnect();
    m_cubeChangedConnection.disconnect();
    m_storageSinkConnection.disconnect();
    m_metadataWork.Cancel();
    m_counterWork.Cancel();
    m_countsPerPixelWork.Cancel();
    m_progress.clear();
    m_cubeAccess.Release();
    m_node.reset();
    m_elementImages.clear();
    m_loadedElementImages.clear();
    m_loadedMapSources.clear();
    // The stores were built on the sources of the elemental outputs, so they and their error
    // connections go before the outputs do. The input, through which GetCube reaches the source,
    // is last.
    m_storeErrorConnections.clear();
    m_imageStores.clear();
    m_elementalOutputs.clear();
    m_spectrumImageOutput.reset();
    m_input.reset();
}

void ImageQuantificationOperation::CreateQuantificationNode()
{
    m_node = std::make_unique<DataProcessing::EdsImageQuantificationNode>(Brix::BrixDatabase::Instance().GetBrix(),
                                                                          &m_worker);
}

bool ImageQuantificationOperation::CheckElementMapsOnLoad(Images& loadedMaps)
{
    // All or nothing: with elements 8 and 26 selected and a map for 8 only, the first loop returns
    // false and m_loadedElementImages stays untouched. The copy starts once the whole selection
    // has been checked. An empty selection counts as complete and gives true.
    const auto& selected = m_settingsModel.GetPeriodicTableModel().GetSelectedElements();
    for (const int element : selected)
        if (loadedMaps.count(element) == 0)
            return false;
    for (const int element : selected)
        m_loadedElementImages[element] = loadedMaps.at(element);
    return true;
}

ImageQuantificationSettingsModel& ImageQuantificationOperation::ImageSettings() const
{
    // The cast holds because both constructors accept only an ImageQuantificationSettingsModel for
    // this reference; a new constructor has to keep to that.
    return static_cast<ImageQuantificationSettingsModel&>(m_settingsModel);
}

DataProcessing::IInternalNode& ImageQuantificationOperation::InternalNode() const
{
    // The node is held through a type that does not offer its sinks and sources directly, so the
    // other interface is asked for at run time. A node passed to the constructor that does not
    // implement it is noticed here, at first use, and not at construction.
    auto* internal = dynamic_cast<DataProcessing::IInternalNode*>(m_node.get());
    if (!internal)
        throw std::logic_error("The image quantification node has no inputs and outputs.");
    return *internal;
}

void ImageQuantificationOperation::Initialize()
{
    PeriodicTableModel& table = m_settingsModel.GetPeriodicTableModel();
    EdsElementSettingsModel& eds = m_settingsModel.GetEdsElementSettingsModel();
    QuantificationOptionsModel& options = m_settingsModel.GetQuantificationOptionsModel();
    MultiImageModel& multiImage = m_settingsModel.GetMultiImageModel();

    // The signals connected below report later changes only, so the outputs for the elements
    // already selected are made here by calling the same handler directly.
    const std::set<int> selected = table.GetSelectedElements();
    for (const int element : selected)
        HandleElementSelectionChanged(element, true);

    // Makes a slot that ignores whatever arguments its signal sends and marks the experiment as
    // modified. The reason is kept as a bare pointer, so it must be a string literal or something
    // else that outlives the connection.
    auto modified = [this](const char* reason) {
        return [this, reason](auto&&...) { SetModified(reason); };
    };
    auto& connections = m_settingsConnections;
    connections.emplace_back(m_settingsModel.ConnectCancelRequestedSignal([this] { Cancel(); }));
    connections.emplace_back(
        table.ConnectSelectedElementsReplacedSignal(modified("ImageQuantificationOperation::SelectedElementsReplaced")));
    // This handler creates or removes the element's output. The second handler for the same
    // signal, in ConnectSettingsSignals, posts the change that brings the node into line.
    connections.emplace_back(table.ConnectElementSelectedChangedSignal(
        [this](const int& element, const bool& selected) { HandleElementSelectionChanged(element, selected); }));
    connections.emplace_back(
        eds.ConnectIdentifiedElementsReplacedSignal(modified("ImageQuantificationOperation::IdentifiedElementsReplaced")));
    connections.emplace_back(
        eds.ConnectUseElementForAutoIdChangedSignal(modified("ImageQuantificationOperation::UseElementForAutoIdChanged")));
    connections.emplace_back(
        eds.ConnectQuantificationFamilyChangedSignal(modified("ImageQuantificationOperation::QuantificationFamilyChanged")));
    connections.emplace_back(
        eds.ConnectUseForQuantificationChangedSignal(modified("ImageQuantificationOperation::UseForQuantificationChanged")));
    connections.emplace_back(
        eds.ConnectDefaultLineSelectionChangedSignal(modified("ImageQuantificationOperation::DefaultLineSelectionChanged")));
    connections.emplace_back(options.ConnectQuantificationModeChangedSignal([this](const Types::QuantificationMode& mode) {
        HandleModeChanged(mode);
        SetModified("ImageQuantificationOperation::QuantificationModeChanged");
    }));
    connections.emplace_back(options.ConnectBgMethodModeledSet(modified("ImageQuantificationOperation::BgMethodModeledSet")));
    connections.emplace_back(
        options.ConnectBgMethodMultiPolynomialSet(modified("ImageQuantificationOperation::BgMethodMultiPolynomialSet")));
    connections.emplace_back(options.ConnectUsingUserBackgroundWindowsChanged(
        modified("ImageQuantificationOperation::UsingUserBackgroundWindows")));
    connections.emplace_back(options.ConnectAbsorptionCorrectionSettingsChanged(
        modified("ImageQuantificationOperation::AbsorptionCorrectionSettingsChanged")));
    connections.emplace_back(
        options.ConnectIonizationCrossSectionModel(modified("ImageQuantificationOperation::IonizationCrossSectionModel")));
    connections.emplace_back(
        options.ConnectUsingImageFilterChanged(modified("ImageQuantificationOperation::UsingKernelFilterChanged")));
    connections.emplace_back(options.ConnectImageFilterChanged(modified("ImageQuantificationOperation::KernelFilterChanged")));
    connections.emplace_back(multiImage.ConnectColorChangedSignal(modified("ImageQuantificationOperation::ColorChanged")));
    connections.emplace_back(multiImage.ConnectMixStateChangedSignal(modified("ImageQuantificationOperation::MixStateChanged")));

    // The metadata comes on the filter's event thread: the record moves to the worker, a newer one
    // replacing a pending one.
    m_metadataConnection = m_node->ConnectMetadataChanged([this](const MetadataLib::Metadata& metadata) {
        m_metadataWork = m_worker.Schedule([this, record = metadata] {
            // Without a live pipeline the metadata in the settings comes from the cube, through
            // SetSettingsMetadata and SetCube, so the node's record is dropped. The flag is fixed
            // at construction and can be read here on the worker.
            if (m_livePipeline)
                m_settingsModel.SetMetadata(record);
        });
    });
    m_progressConnection = m_node->ConnectQuantificationProgress([this](double progress) { HandleNodeProgress(progress); });

    // The node starts with the current values of these two options; the handlers connected next
    // pass on changes only.
    m_node->UseImageFilter(options.IsImageFilterUsed());
    m_node->SetFit(options.Fit());

    ConnectSettingsSignals();

    m_countsPerPixelConnection =
        m_node->ConnectCountsPerPixelChanged([this](double countsPerPixel) { HandleUpdateCountsPerPixel(countsPerPixel); });
}

// ---- connection to the source -------------------------------------------------------------------

void ImageQuantificationOperation::SetSettingsMetadata(SpectrumCube& cube)
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata = cube.GetMetadata();
    if (metadata) {
        // The settings model takes the converted record while the node receives the COM object
        // itself. A cube without metadata clears the model, so that it does not go on showing the
        // record of an earlier cube.
        m_settingsModel.SetMetadata(MetadataLib::Com::Conversion::FromComMetadata(metadata));
        m_node->SetSpectrumMetadata(metadata);
    } else {
        m_settingsModel.ResetMetadata();
    }
}

void ImageQuantificationOperation::Connect(ISpectrumImageOutput& source)
{
    // Comes before any wiring, so a refused second Connect leaves the current source and its
    // connections as they were.
    m_input->ThrowIfConnected();
    m_input->Connect(source);
    // In a live pipeline the source also feeds the node's sinks 1 and 2 directly; an id for which
    // the node has no sink is skipped. A stored spectrum image gets no such link and is read
    // through the access taken below.
    if (m_livePipeline)
        for (const std::size_t id : {std::size_t{1}, std::size_t{2}})
            if (auto sink = InternalNode().GetSink(id))
                m_input->Connect(source, sink);

    if (SpectrumCube* cube = source.GetSpectrumCube()) {
        // The live access is released straight after it is obtained. The access to a stored cube
        // is kept in m_cubeAccess instead, until another cube arrives, the input is disconnected
        // or the operation ends.
        if (m_livePipeline)
            cube->GetAcquisitionAccess(m_node->GetQuantificationFilter(),
                                       ImageQuantificationOperationDetail::DeliverQueuedSpectra(m_node->GetDecouplingQueue()))
                .Release();
        else
            m_cubeAccess = cube->GetQuantificationAccess(m_node->GetQuantificationFilter());
        SetSettingsMetadata(*cube);
        m_spectrumImageOutput->SetSpectrumCube(cube);
        if (Filters::ISpectrumImageData* sink = cube->GetSpectrumImageDataStorageSink())
            m_node->SetSpectrumImageData(sink);
        // The cube is asked for again on each event and not captured, because SetCube may have put
        // another one in its place by then. No connected input or no cube gives the node a null
        // sink.
        m_storageSinkConnection = cube->ConnectSpectrumImageStorageSinkChangedSignal([this] {
            SpectrumCube* current = GetCube();
            m_node->SetSpectrumImageData(current ? current->GetSpectrumImageDataStorageSink() : nullptr);
        });
    } else {
        m_settingsModel.ResetMetadata();
    }
    // Connected after the present cube has been dealt with, so that one takes the path above and
    // only later cubes go through SetCube.
    m_cubeChangedConnection = source.ConnectSpectrumCubeChanged([this](SpectrumCube* cube) { SetCube(cube); });
}

SpectrumCube* ImageQuantificationOperation::GetCube() const
{
    // The input is asked for its source only while it is connected; otherwise the answer is null,
    // just as for a source that has no cube yet.
    return m_input->IsConnected() ? m_input->GetSource().GetSpectrumCube() : nullptr;
}

void ImageQuantificationOperation::SetCube(SpectrumCube* cube)
{
    // The access to the previous cube is given back first, whether a new cube follows or not.
    m_cubeAccess.Release();
    if (cube) {
        // The colour mix profiles draw on the elemental outputs, whose sources are about to
        // change. They are taken off before the rebuild and put back after Reconnect, using the
        // same list both times.
        const auto profiles = GetExperiment().GetFeatureNetwork().GetFeaturesOfType<ColorMixProfileFeature>();
        for (auto* profile : profiles)
            profile->Disconnect();
        // In quantification mode the progress starts at 0.0, which makes the state Busy until the
        // node reports more. Otherwise the step is removed, and a missing step counts as finished.
        if (ImageSettings().InQuantificationMode())
            UpdateQuantificationProgress(0.0);
        else
            EraseQuantificationProgress();
        // Settings postponed in favour of loaded maps have to reach the node before ApplySettings.
        // Restore also ends the display of the loaded maps; without it the Reconnect below would
        // return early and leave them on the outputs.
        if (m_restoreState == 1)
            Restore();
        m_node->ApplySettings();
        m_node->RecreateOutputs();
        // Taken once the settings are applied and the outputs rebuilt, so the filter that gets
        // access to the new cube is already set up for it.
        m_cubeAccess = cube->GetQuantificationAccess(m_node->GetQuantificationFilter());
        ATL::CComPtr<::MetadataLib::IMetadata> metadata = cube->GetMetadata();
        if (metadata)
            m_settingsModel.SetMetadata(MetadataLib::Com::Conversion::FromComMetadata(metadata));
        else
            m_settingsModel.ResetMetadata();
        m_node->SetSpectrumImageData(cube->GetSpectrumImageDataStorageSink());
        Reconnect();
        for (auto* profile : profiles)
            profile->Connect();
    } else {
        m_node->SetSpectrumImageData(nullptr);
        m_settingsModel.ResetMetadata();
    }
    m_spectrumImageOutput->SetSpectrumCube(cube);
}

void ImageQuantificationOperation::Disconnect()
{
    // Makes a repeated Disconnect harmless: without a connected input nothing is reset, neither
    // the metadata nor the node's image data.
    if (!m_input->IsConnected())
        return;
    m_storeErrorConnections.clear();
    m_imageStores.clear();
    m_cubeChangedConnection.disconnect();
    m_cubeAccess.Release();
    m_node->SetSpectrumImageData(nullptr);
    m_settingsModel.ResetMetadata();
    m_spectrumImageOutput->SetSpectrumCube(nullptr);
    m_storageSinkConnection.disconnect();
    m_input->Disconnect();
}

void ImageQuantificationOperation::Flush(bool wait)
{
    // The two cases exclude each other. With wait set the call only waits for the node and flushes
    // nothing; without it, a stopped quantification is resumed if need be and the flush is started
    // without waiting for its end.
    if (wait) {
        dynamic_cast<DataProcessing::INode&>(InternalNode()).Wait();
        return;
    }
    ResumeStoppedQuantification();
    m_node->FlushFilters(false);
}

void ImageQuantificationOperation::ResumeStoppedQuantification()
{
    // A full quantification stopped before the flush (the node is stopped when a spectral filter
    // run starts before the quantification ended, and a run that ends without a filtered cube
    // brings no new cube to apply the settings with) leaves the filter without a quantifier: the
    // flush sends the settings first, and the outputs, whose pins the filter made anew, are rebuilt
    // and connected again.
    if (m_node->GetQuantUnits() == DataProcessing::FastMapping || !m_node->FullQuantificationPending())
        return;
    // Same order as in RunQuantNodeChange: the settings first, then the outputs, then their
    // connections. No handler is involved, so the quantification counter does not move here.
    m_node->ApplySettings();
    m_node->RecreateOutputs();
    ConnectQuantNodeOutputs();
}

// ---- element outputs and stores -----------------------------------------------------------------

void ImageQuantificationOperation::Reconnect()
{
    // While loaded maps are on the outputs they keep their retrieval sources, and no store is
    // built that would write node results into the element images.
    if (ShowLoadedMapsIfAvailable()) {
        BOOST_LOG_SEV(ExperimentLogger(), Logger::trace)
            << "ImageQuantificationOperation::Reconnect while showing loaded maps";
        return;
    }
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace)
        << "ImageQuantificationOperation::Reconnect " << m_elementalOutputs.size() << " maps.";
    // Outputs and node sources are paired by position, not by element: the first entry of
    // m_elementalOutputs takes ids[0], the next ids[1]. For elements 8 and 26 with ids 4 and 5,
    // element 8 gets source 4 and element 26 source 5. Both lists must therefore follow the same
    // element order, or maps end up under the wrong element.
    const std::vector<std::size_t> ids = m_node->GetElementalOutputIds();
    // Each store is bound to the source its output had when the store was made. They are all
    // dropped here and built again below on the new sources, after their error connections have
    // gone.
    m_storeErrorConnections.clear();
    m_imageStores.clear();
    std::size_t i = 0;
    for (auto& [element, output] : m_elementalOutputs) {
        IPipelineOutput& pipeline = *output;
        // Cleared in any case, so an output left without an id, such as the second of two when the
        // node offers one, ends up with no source and not with an outdated one.
        pipeline.SetSource({});
        if (i < ids.size()) {
            pipeline.SetSource(InternalNode().GetSource(ids[i]));
            // Only elements with an image registered through AddElement are stored; the others are
            // still shown through their output.
            auto image = m_elementImages.find(element);
            if (image != m_elementImages.end()) {
                m_imageStores[element] =
                    std::make_unique<ImageStoreBlocklet>(GetExperiment(), image->second, pipeline.GetSource(), true);
                m_storeErrorConnections[element] = m_imageStores[element]->ConnectErrorSignal(
                    [this](const std::string& message) { TriggerError(message); });
            }
            ++i;
        }
    }
}

bool ImageQuantificationOperation::ShowLoadedMapsIfAvailable()
{
    // m_loadedMapsState is 0 before the maps are shown, 1 while they are on the outputs and 2 once
    // Restore has given them up. The first suitable call does the work below; a later one returns
    // true in state 1 without building anything again, and false in state 2, which sends Reconnect
    // on to the node's sources.
    if (m_loadedMapsAvailable != 1 || m_loadedMapsState != 0)
        return m_loadedMapsState == 1;
    for (auto& [element, output] : m_elementalOutputs) {
        IPipelineOutput& pipeline = *output;
        pipeline.SetSource({});
        // An output whose element has no loaded image ends this with std::out_of_range. The state
        // is then still 0, because it is set only after the loop.
        Image* image = ImageQuantificationOperationDetail::At(m_loadedElementImages, element);
        // The retrieval source is kept in m_loadedMapSources, since the output is only given what
        // GetSource returns. Assigning a new one replaces any earlier source of the same element.
        auto& source = m_loadedMapSources[element];
        source = std::make_unique<ImageRetrievalSource>(GetExperiment(), image);
        pipeline.SetSource(source->GetSource());
    }
    m_loadedMapsState = 1;
    for (auto* profile : GetExperiment().GetFeatureNetwork().GetFeaturesOfType<ColorMixProfileFeature>())
        profile->Reconnect();
    m_node->ConnectOutputSinks();
    return true;
}

void ImageQuantificationOperation::ConnectQuantNodeOutputs()
{
    FeatureNetwork& network = GetExperiment().GetFeatureNetwork();
    // Collected once, so exactly the profiles taken off here are connected again after Reconnect
    // has changed the sources beneath them.
    const auto profiles = network.GetFeaturesOfType<ColorMixProfileFeature>();
    for (auto* profile : profiles)
        profile->Disconnect();
    Reconnect();
    for (auto* profile : profiles)
        profile->Connect();
    const auto spectra = network.GetFeaturesOfType<IntegratedSpectraFeature>();
    // Only the first integrated spectra feature is linked to the node; with none in the network
    // the step is left out.
    if (!spectra.empty())
        spectra.front()->ConnectImageQuantification(m_node.get());
    m_node->ConnectOutputSinks();
}

IImageOutput& ImageQuantificationOperation::CreateElementalOutput(int element) const
{
    // Finds or creates: repeated calls for an element return the same output, so views may ask for
    // a map before or after the element is selected. The output sits behind a unique_ptr, so the
    // reference stays good until RemoveElementalOutput erases the entry. The cast is needed
    // because ImageOutput takes a non-const operation while this method is const.
    auto it = m_elementalOutputs.find(element);
    if (it == m_elementalOutputs.end()) {
        auto& self = const_cast<ImageQuantificationOperation&>(*this);
        auto output = std::make_unique<ImageOutput>(self);
        output->AssignOutputId(element);
        it = m_elementalOutputs.emplace(element, std::move(output)).first;
    }
    return *it->second;
}

IImageOutput& ImageQuantificationOperation::ElementalMapOutput(int element) const
{
    return CreateElementalOutput(element);
}

void ImageQuantificationOperation::HandleElementSelectionChanged(int element, bool selected)
{
    if (selected)
        CreateElementalOutput(element);
    else
        RemoveElementalOutput(element);
    SetModified("Qyr::Oskel::DataModel::ImageQuantificationOperation::HandleElementSelectionChanged");
}

void ImageQuantificationOperation::RemoveElementalOutput(int element)
{
    // An element without an output throws std::out_of_range here, before any progress or
    // connection is changed.
    auto& output = ImageQuantificationOperationDetail::At(m_elementalOutputs, element);
    // Progress is forwarded by walking over the outputs, so the finish is reported while the last
    // one is still in the map; after the erase nobody would receive it.
    if (m_elementalOutputs.size() == 1)
        UpdateQuantificationProgress(1.0);
    // Only the four kinds of operation tested here are detached, and this has to happen before the
    // erase destroys the output they are connected to.
    for (Operation* operation : output->GetConnectedOperations()) {
        if (dynamic_cast<DisplayLevelsOperation*>(operation) || dynamic_cast<IntensityProfileOperation*>(operation) ||
            dynamic_cast<SumMaskOperation*>(operation) || dynamic_cast<FFTOperation*>(operation))
            operation->Disconnect();
    }
    m_elementalOutputs.erase(element);
}

void ImageQuantificationOperation::AddElement(int element, Image* target, IImageOutput* output)
{
    // The output must also be an IPipelineOutput, otherwise the reference cast throws
    // std::bad_cast and nothing has been registered.
    auto store = std::make_unique<ImageStoreBlocklet>(GetExperiment(), target,
                                                      dynamic_cast<IPipelineOutput&>(*output).GetSource(), false);
    auto& kept = m_imageStores.emplace(element, std::move(store)).first->second;
    m_storeErrorConnections[element] =
        kept->ConnectErrorSignal([this](const std::string& message) { TriggerError(message); });
    // Remembered so that Reconnect can build a new store for this image when the output's source
    // changes. The image is not owned.
    m_elementImages[element] = target;
}

void ImageQuantificationOperation::RemoveElement(int element)
{
    // Takes away the storing only: the element's output stays until the element is deselected, and
    // without the entry in m_elementImages a later Reconnect makes no new store.
    m_imageStores.erase(element);
    m_elementImages.erase(element);
    m_storeErrorConnections.erase(element);
}

void ImageQuantificationOperation::SetElementImageOnLoad(int element, Image* image)
{
    // Records the image for ShowLoadedMapsIfAvailable, but does not repeat the completeness check
    // made at construction: m_loadedMapsAvailable keeps its value.
    m_loadedElementImages[element] = image;
}

ImageQuantificationOperation::QuantNode::ElementStores
ImageQuantificationOperation::TransformImageContainerToImageDataSinkContainer(const ImageContainer& container) const
{
    QuantNode::ElementStores stores;
    for (const auto& [mode, images] : container)
        for (const auto& [element, image] : images) {
            // Keeps the mode and element keys and takes the first storage of each image. An image
            // without storage throws, so the node never receives a partly filled result.
            const auto& storages = image->GetImageDataStorageContainer();
            if (storages.empty())
                throw std::out_of_range("invalid vector subscript");
            stores[mode][element] = storages.front();
        }
    return stores;
}

void ImageQuantificationOperation::SetElementMapImageContainer(const ImageContainer& container)
{
    // An empty container is ignored and does not clear the node's element maps; the outputs are
    // left alone too.
    if (container.empty())
        return;
    m_node->SetElementMapImageContainer(TransformImageContainerToImageDataSinkContainer(container));
    m_node->RecreateOutputs();
    Reconnect();
}

ISpectrumImageOutput& ImageQuantificationOperation::SpectrumImageOutput() const
{
    return *m_spectrumImageOutput;
}

Image* ImageQuantificationOperation::GetElementImage(int element) const
{
    auto it = m_elementImages.find(element);
    return it == m_elementImages.end() ? nullptr : it->second;
}

std::vector<int> ImageQuantificationOperation::GetElements() const
{
    std::vector<int> elements;
    // Lists the elements that have an output, whether or not an image is registered for them.
    for (const auto& entry : m_elementalOutputs)
        elements.push_back(entry.first);
    return elements;
}

// ---- settings and runs --------------------------------------------------------------------------

void ImageQuantificationOperation::ConnectSettingsSignals()
{
    PeriodicTableModel& table = m_settingsModel.GetPeriodicTableModel();
    EdsElementSettingsModel& eds = m_settingsModel.GetEdsElementSettingsModel();
    QuantificationOptionsModel& options = m_settingsModel.GetQuantificationOptionsModel();
    auto& connections = m_settingsConnections;
    // Bundles a change for HandleQuantNodeChange: a name for the log, whether the outputs must be
    // rebuilt, the throttle group (0 runs at once) and the step that writes the new value to the
    // node. The slots capture their values by copy, because a throttled step runs after the
    // signal's arguments are gone.
    auto change = [this](std::string name, bool recreate, int group, std::function<void()> apply) {
        HandleQuantNodeChange(QuantNodeChange{std::move(name), recreate, group, std::move(apply)});
    };

    connections.emplace_back(m_settingsModel.ConnectCancelRequestedSignal([this] { CancelQuantification(); }));
    connections.emplace_back(table.ConnectElementSelectedChangedSignal(
        [this, change](const int&, const bool&) { change("ElementSelection", true, 1, [this] { UpdateElementSelection(); }); }));
    // A change of family or of the elements used leaves the outputs in place, so the recreate flag
    // is false, whereas a change in the element selection above sets it.
    connections.emplace_back(eds.ConnectQuantificationFamilyChangedSignal([this, change](const int&, const auto&) {
        change("QuantificationFamily", false, 0, [this] { UpdateQuantificationFamily(); });
    }));
    connections.emplace_back(eds.ConnectUseForQuantificationChangedSignal([this, change](const int&, const bool&) {
        change("UseForQuantification", false, 0, [this] { UpdateOutputFamilies(); });
    }));
    // Line changes have a group of their own, so they wait on a different asynchronizer than the
    // element selection does and neither displaces the other.
    connections.emplace_back(eds.ConnectSelectedLinesReplacedSignal(
        [this, change](const int&, const auto&) { change("SelectedLines", false, 2, [this] { UpdateEnergyLines(); }); }));
    connections.emplace_back(options.ConnectQuantificationModeChangedSignal([this, change](const Types::QuantificationMode& mode) {
        change("QuantificationMode", true, 0, [this, mode] { ChangeQuantificationMode(mode); });
    }));
    connections.emplace_back(options.ConnectUsingImageFilterChanged([this, change](const bool& used) {
        change("UseImageFilter", false, 4, [this, used] { UpdateUseImageFilter(used); });
    }));
    connections.emplace_back(options.ConnectImageFilterChanged(
        [this, change](const Types::QuantificationOptions::ImageFilter& filter) {
            change("ConfigImageFilter", true, 5, [this, filter] { UpdateImageFilter(filter); });
        }));
    connections.emplace_back(options.ConnectIonizationCrossSectionModel(
        [this, change](const Imaging::Brix::EDX_IonizationCrossSectionMethods& method) {
            change("IonizationCrossSectionModel", true, 0, [this, method] { UpdateIonizationCrossSectionMethod(method); });
        }));
    connections.emplace_back(options.ConnectAbsorptionCorrectionSettingsChanged(
        [this, change](const DataProcessing::AbsorptionCorrectionSettings& settings) {
            change("AbsorptionCorrection", true, 0, [this, settings] { UpdateAbsorptionCorrection(settings); });
        }));
    connections.emplace_back(options.ConnectBackgroundCorrectionChanged(
        [this, change](const Imaging::Brix::BackgroundMethod::type& method, const bool& useWindows,
                       const std::vector<Imaging::Brix::EnergyWindow>& windows, const int& order) {
            change("BackgroundCorrection", true, 0, [this, method, useWindows, windows, order] {
                UpdateBackgroundCorrection(method, useWindows, windows, order);
            });
        }));
    connections.emplace_back(options.ConnectQuantificationSettingsUpdated([this, change] {
        change("QuantificationSettings", true, 0, [this] { QuantificationSettingsUpdated(); });
    }));
    connections.emplace_back(options.ConnectSpectrumCalibrationChanged(
        [this, change](const Imaging::Fit& fit) { change("Fit Changed", false, 0, [this, fit] { UpdateFit(fit); }); }));
}

void ImageQuantificationOperation::HandleQuantNodeChange(QuantNodeChange change)
{
    DataProcessing::CheckMtaApartment();
    std::vector<std::wstring> lines;
    if (m_debugLogging)
        lines = FormatQuantificationSettings(m_settingsModel);
    PendingRun run{this, std::move(change), std::move(lines)};
    // The test reads run.change because the parameter has been moved from by now. Group 0 runs in
    // the caller's thread, and its exceptions go to whoever raised the signal.
    if (run.change.throttleGroup == 0) {
        run();
        return;
    }
    // One asynchronizer per group, made at its first use and then reused. The signals above use
    // groups 1, 2, 4 and 5.
    auto& throttle = m_throttles[run.change.throttleGroup];
    if (!throttle)
        throttle = std::make_unique<Threading::Asynchronizer>(m_worker);
    // A failure of a throttled run would leave the worker's loop: it goes to the experiment's
    // error handler instead, like a store failure.
    throttle->Post([this, run = std::move(run)] {
        try {
            run();
        } catch (const std::exception& e) {
            BOOST_LOG_SEV(ExperimentLogger(), Logger::trace)
                << "ImageQuantificationOperation::QuantNodeChange = " << run.change.name << " failed: " << e.what();
            TriggerError(e.what());
        }
    });
}

void ImageQuantificationOperation::RunQuantNodeChange(const QuantNodeChange& change,
                                                      const std::vector<std::wstring>& lines)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "ImageQuantificationOperation::QuantNodeChange = " << change.name
                                                     << (change.throttleGroup != 0 ? " (throttled)" : "");
    for (const auto& line : lines)
        BOOST_LOG_SEV(ExperimentLogger(), Logger::debug) << Conversion::String::ToUtf8(line);
    // Writes the new value to the node; it takes effect with ApplySettings below. A trigger brings
    // an empty step and so simply repeats the run with the current settings.
    if (change.apply)
        change.apply();
    // Noted before Restore, which sets the state to 2: the outputs must be rebuilt when the node
    // takes over from the loaded maps, even for a change that does not ask for it. A change of
    // image filter already restores inside its own step, and it asks for the rebuild itself.
    const bool restoring = m_restoreState == 1;
    if (restoring)
        Restore();
    m_node->ApplySettings();
    if (change.recreateOutputs || restoring)
        m_node->RecreateOutputs();
    ConnectQuantNodeOutputs();
    // A stored spectrum image has no acquisition that drives its node: the filter quantifies the
    // cube it holds with the settings just applied, so a loaded experiment is re-quantified from
    // its own cube.
    if (!m_livePipeline && GetCube())
        m_node->FlushFilters(false);
    // Counts each run that got this far; an exception in a step above skips it. HandleNodeProgress
    // counts once more when the node reports its end.
    m_settingsModel.IncrementQuantificationCounter();
}

void ImageQuantificationOperation::Restore()
{
    // Writes the postponed settings to the node but does not apply them: the callers go on to
    // ApplySettings and RecreateOutputs. State 2 makes the next Reconnect use the node's sources
    // in place of the loaded maps.
    SetupElementQuantification();
    m_loadedMapsState = 2;
    // The constructor sets m_restoreState to 1 only together with available maps, so callers that
    // test for 1 first do not get here.
    if (m_loadedMapsAvailable != 1)
        throw std::runtime_error("Cannot restore when no maps available");
    m_restoreState = 2;
}

void ImageQuantificationOperation::SetupElementQuantification()
{
    // Covers what depends on the elements and the correction models. Units, energy calibration and
    // image filter are not part of it; SetupQuantNode sets those even when this part is postponed.
    const QuantificationOptionsModel& options = m_settingsModel.GetQuantificationOptionsModel();
    m_node->SetIonizationCrossSectionMethod(static_cast<std::int32_t>(options.IonizationCrossSectionModel()));
    m_node->SetAbsorptionCorrection(options.GetAbsorptionCorrectionSettings());
    m_node->SetBackgroundCorrection(static_cast<std::int32_t>(options.BackgroundMethod()),
                                    options.BgMethodModeledUseWindows(), options.GetBackgroundWindows(),
                                    options.BgMethodMultiPolyBackgroundOrder());
    UpdateOutputFamilies();
    UpdateEnergyLines();
    UpdatePeakIds();
}

void ImageQuantificationOperation::SetupQuantNode(double offset, double dispersion)
{
    const QuantificationOptionsModel& options = m_settingsModel.GetQuantificationOptionsModel();
    m_node->SetEnergyCalibration(offset, dispersion);
    m_node->SetQuantificationUnits(s_modeMapping.at(options.GetQuantificationMode()));
    m_node->SetImageFilter(options.ImageFilter());
    // With loaded maps to show, the element settings wait for Restore and the Reconnect below puts
    // the loaded maps on the outputs. In the other case the node gets the full settings at once.
    if (m_loadedMapsAvailable != 0 && m_restoreState == 1) {
        if (m_loadedMapsAvailable != 1)
            throw std::runtime_error("Cannot postpone when no maps available");
    } else {
        SetupElementQuantification();
    }
    m_node->ApplySettings();
    m_node->RecreateOutputs();
    Reconnect();
    // One connection, replaced by each call: a second set-up must not rebuild twice per event.
    m_outputsChangedConnection = m_node->ConnectOutputsChanged([this] {
        m_node->RecreateOutputs();
        ConnectQuantNodeOutputs();
    });
}

void ImageQuantificationOperation::TriggerQuantification()
{
    // Group 0, so it runs before this call returns. If loaded maps are being shown, the run
    // restores the postponed settings and the node's results replace those maps.
    HandleQuantNodeChange(QuantNodeChange{"Trigger", true, 0, [] {}});
}

void ImageQuantificationOperation::SetNextQuantificationMode(Types::QuantificationMode mode) const
{
    // Written to the options and not to the node; the handler of the mode signal passes it on.
    // That is also why a const method can do it.
    m_settingsModel.GetQuantificationOptionsModel().SetQuantificationMode(mode);
}

void ImageQuantificationOperation::SetQuantificationEnabled(bool enabled)
{
    QuantificationOptionsModel& options = m_settingsModel.GetQuantificationOptionsModel();
    if (enabled) {
        options.SetAvailableQuantificationModes({Types::QuantificationMode{0}, Types::QuantificationMode{1},
                                                 Types::QuantificationMode{2}, Types::QuantificationMode{3}});
    } else {
        // The mode goes back to 0 before the list shrinks, so the current mode is still among the
        // available ones at each step.
        options.SetQuantificationMode(Types::QuantificationMode{0});
        options.SetAvailableQuantificationModes({Types::QuantificationMode{0}});
    }
}

void ImageQuantificationOperation::UpdateSettings()
{
    // Sends nothing to the filter; it only carries out a pending restore and otherwise does
    // nothing.
    if (m_restoreState == 1)
        Restore();
}

void ImageQuantificationOperation::HandleModeChanged(Types::QuantificationMode mode)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace)
        << "ImageQuantificationOperation::HandleModeChanged, mode= " << static_cast<std::uint32_t>(mode);
    // Mode 0 has no quantifying step to wait for. With the entry gone the step counts as 1.0, so
    // it no longer holds the state at Busy.
    if (static_cast<int>(mode) == 0)
        EraseQuantificationProgress();
}

void ImageQuantificationOperation::ChangeQuantificationMode(Types::QuantificationMode mode)
{
    m_node->SetQuantificationUnits(s_modeMapping.at(mode));
}

void ImageQuantificationOperation::UpdateAbsorptionCorrection(const DataProcessing::AbsorptionCorrectionSettings& settings)
{
    m_node->SetAbsorptionCorrection(settings);
}

void ImageQuantificationOperation::UpdateBackgroundCorrection(Imaging::Brix::BackgroundMethod::type method,
                                                              bool useWindows,
                                                              const std::vector<Imaging::Brix::EnergyWindow>& windows,
                                                              int order)
{
    m_node->SetBackgroundCorrection(static_cast<std::int32_t>(method), useWindows, windows, order);
}

void ImageQuantificationOperation::UpdateIonizationCrossSectionMethod(Imaging::Brix::EDX_IonizationCrossSectionMethods method)
{
    m_node->SetIonizationCrossSectionMethod(static_cast<std::int32_t>(method));
}

void ImageQuantificationOperation::UpdateFit(const Imaging::Fit& fit)
{
    m_node->SetFit(fit);
}

void ImageQuantificationOperation::UpdateUseImageFilter(bool used)
{
    m_node->UseImageFilter(used);
}

void ImageQuantificationOperation::UpdateImageFilter(const Types::QuantificationOptions::ImageFilter& filter)
{
    // Each type reads its own fields: type 1 takes the sigma, type 2 the kernel size, type 3 the
    // radial frequency and edge. Another type throws before the node is changed. Because this
    // change runs in a throttle group, the exception ends in TriggerError.
    switch (static_cast<int>(filter.type)) {
    case 1:
        m_node->SetKernelFilter(1, filter.kernelSigma);
        break;
    case 2:
        m_node->SetKernelFilter(2, filter.kernelSize);
        break;
    case 3:
        m_node->SetRadialWienerFilter(filter.radialFrequency, filter.radialEdge);
        break;
    default:
        throw std::runtime_error("Non supported type for post filtering");
    }
    // Carries out a pending restore already within this step, so RunQuantNodeChange no longer
    // finds one.
    UpdateSettings();
}

void ImageQuantificationOperation::UpdateOutputFamilies()
{
    m_node->SetOutputFamilies(m_settingsModel.GetEdsElementSettingsModel().GetOutputFamiliesOfSelectedElements());
}

void ImageQuantificationOperation::UpdateEnergyLines()
{
    const EdsElementSettingsModel& eds = m_settingsModel.GetEdsElementSettingsModel();
    // Selected lines and deconvolution lines are sent together, so the node does not combine a new
    // selection with the deconvolution lines of the old one.
    m_node->SetSelectedLines(eds.GetSelectedLineIdentifiers());
    m_node->SetDeconvolutionLines(eds.GetAllDeconvolutionLinesOfSelectedElements());
}

void ImageQuantificationOperation::UpdatePeakIds()
{
    m_node->SetDeconvolutionLines(m_settingsModel.GetEdsElementSettingsModel().GetAllDeconvolutionLinesOfSelectedElements());
}

void ImageQuantificationOperation::UpdateElementSelection()
{
    UpdateOutputFamilies();
    UpdatePeakIds();
    UpdateEnergyLines();
}

void ImageQuantificationOperation::UpdateQuantificationFamily()
{
    UpdateOutputFamilies();
    UpdatePeakIds();
}

void ImageQuantificationOperation::QuantificationSettingsUpdated()
{
    m_node->MarkSettingsUpdated();
}

void ImageQuantificationOperation::ApplyQuantNodeSettings()
{
    m_node->ApplySettings();
}

void ImageQuantificationOperation::RecreateQuantNodeOutputs()
{
    m_node->RecreateOutputs();
}

void ImageQuantificationOperation::ApplySettings() const
{
    // Applies and rebuilds only. Unlike RunQuantNodeChange it neither connects the new outputs nor
    // moves the counter, so a caller who needs the maps shown has to see to the connection as
    // well.
    m_node->ApplySettings();
    m_node->RecreateOutputs();
}

void ImageQuantificationOperation::CancelQuantification()
{
    m_node->StopQuantification();
}

// ---- progress and counts per pixel --------------------------------------------------------------

double ImageQuantificationOperation::GetQuantificationProgres() const
{
    auto it = m_progress.find(ImageQuantificationOperationDetail::quantifyingStep);
    // A missing step counts as finished, the same convention as in ComputeQuantificationState.
    // Before the first run the answer is therefore 1.0 and not 0.0.
    return it == m_progress.end() ? 1.0 : it->second;
}

void ImageQuantificationOperation::UpdateProgress(const ProgressMap& progress)
{
    // The incoming map replaces the whole of m_progress, so the operation's own step is saved and
    // written back. With 0.4 stored and a map holding step 2 at 0.7, the result is step 2 at 0.7
    // and step 3 at 0.4. A missing own step comes back as 1.0.
    const double quantifying = GetQuantificationProgres();
    m_progress = progress;
    m_progress[ImageQuantificationOperationDetail::quantifyingStep] = quantifying;
    ForwardProgress();
}

void ImageQuantificationOperation::UpdateQuantificationProgress(double progress)
{
    // NaN is the node's sign for a stopped run. It is tested first because it compares unequal to
    // everything and would otherwise be stored as a progress value.
    if (std::isnan(progress)) {
        BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Quantification stopped";
        m_progress.erase(ImageQuantificationOperationDetail::quantifyingStep);
    } else {
        // Exact comparison is meant: only the end values 0.0 and 1.0 are logged, and 0.5 is stored
        // without a message.
        if (progress == 0.0)
            BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Quantification started ";
        else if (progress == 1.0)
            BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Quantification finished";
        m_progress[ImageQuantificationOperationDetail::quantifyingStep] = progress;
    }
    ForwardProgress();
}

void ImageQuantificationOperation::HandleNodeProgress(double progress)
{
    UpdateQuantificationProgress(progress);
    // The settings model is changed on the worker and not in the node's progress callback.
    // Assigning m_counterWork keeps a handle the destructor can cancel.
    if (progress == 1.0)
        m_counterWork = m_worker.Schedule([this] { m_settingsModel.IncrementQuantificationCounter(); });
}

void ImageQuantificationOperation::EraseQuantificationProgress()
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Quantification finished";
    m_progress.erase(ImageQuantificationOperationDetail::quantifyingStep);
    ForwardProgress();
}

void ImageQuantificationOperation::ForwardProgress()
{
    // With read-only options neither the state nor the outputs hear of the progress; m_progress
    // itself has already been updated by the caller.
    if (m_settingsModel.GetQuantificationOptionsModel().IsReadOnly())
        return;
    // A cancelled state is cleared first, then the state computed from the present steps is set,
    // so the next progress report ends the cancelled display.
    if (m_settingsModel.GetQuantificationState() == Types::QuantificationState::Cancelled)
        m_settingsModel.ResetQuantificationState();
    m_settingsModel.SetQuantificationState(ComputeQuantificationState());
    for (auto& [element, output] : m_elementalOutputs)
        static_cast<IOutput&>(*output).UpdateProgress(m_progress);
}

Types::QuantificationState ImageQuantificationOperation::ComputeQuantificationState()
{
    auto value = [this](Types::ProcessingStep step) {
        auto it = m_progress.find(step);
        return it == m_progress.end() ? 1.0 : it->second;
    };
    // With quantifying at 0.3 and pre-filtering at 0.5 the node is stopped and the state is Busy.
    // With quantifying at 1.0 and pre-filtering at 0.5 it is Busy without a stop, and with both at
    // 1.0 it is Idle. So this is more than a query: it runs on each forwarded progress and can end
    // a quantification whose input is still being filtered.
    const double pre = value(ImageQuantificationOperationDetail::preFilteringStep);
    const double quant = value(ImageQuantificationOperationDetail::quantifyingStep);
    if (quant < 1.0) {
        if (pre < 1.0)
            m_node->StopQuantification();
        return Types::QuantificationState::Busy;
    }
    return pre < 1.0 ? Types::QuantificationState::Busy : Types::QuantificationState::Idle;
}

void ImageQuantificationOperation::HandleUpdateCountsPerPixel(double countsPerPixel)
{
    const double previous = m_countsPerPixel.load();
    // Written as a negated equality, so NaN counts as a change each time, even after another NaN.
    if (!(countsPerPixel == previous)) {
        m_countsPerPixel.store(countsPerPixel);
        const std::int64_t now = ImageQuantificationOperationDetail::SystemTicks();
        // The latest value is kept in m_countsPerPixel at once, but the model gets one at most
        // every 2 s. After an update at 10.0 s, a value at 11.5 s is only stored and one at 12.1 s
        // is passed on. LogUpdateCountsPerPixel later delivers the last value regardless of the
        // interval.
        if (now - m_lastCountsPerPixelUpdate.load() >= ImageQuantificationOperationDetail::countsPerPixelInterval) {
            // The model lives on the worker: the value goes there, a newer one replacing a pending
            // one.
            m_countsPerPixelWork =
                m_worker.Schedule([this, countsPerPixel] { m_settingsModel.SetCountsPerPixel(countsPerPixel); });
            m_lastCountsPerPixelUpdate.store(ImageQuantificationOperationDetail::SystemTicks());
        }
    }
    if (!m_livePipeline)
        BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "SpectrumImage CountsPerPixel=" << m_countsPerPixel.load();
}

void ImageQuantificationOperation::LogUpdateCountsPerPixel() const
{
    const double countsPerPixel = m_countsPerPixel.load();
    const Types::SIStatistics statistics(countsPerPixel);
    // The node reports NaN for a spectrum without counts: advised like no counts at all.
    const double counted = std::isnan(countsPerPixel) ? 0.0 : countsPerPixel;
    std::wstring text = L"Spectrum Image: ";
    // Picks the first warning whose threshold lies above the count, which needs the thresholds in
    // ascending order. If they were 10 and 50, a count of 20 would skip the first and take the
    // message of the second.
    for (const auto& [threshold, message] : statistics.warnings)
        if (threshold > counted) {
            text += Conversion::String::FromUtf8(message);
            break;
        }
    // The last threshold is the highest, so a count that reaches it gets no log text at all. A
    // count exactly on a threshold is no longer below it.
    if (!statistics.warnings.empty() && statistics.warnings.back().first > counted) {
        text += L". " + Conversion::String::FromUtf8(statistics.GetFilterRecommendation()) + L"<br>";
        GetExperiment().GetLogText().Append(text);
    }
    // The model gets the value as the node reported it, NaN included; the replacement by 0.0
    // serves only the choice of the advice.
    m_settingsModel.SetCountsPerPixel(countsPerPixel);
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "SpectrumImage CountsPerPixel=" << countsPerPixel;
}

} // namespace Qyr::Oskel::DataModel
