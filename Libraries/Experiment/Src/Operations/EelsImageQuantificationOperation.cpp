/*
 * Computes one map per selected element from a spectrum image and pushes the maps through input
 * nodes to the image outputs. Changes of data, mode or selected element lead to
 * TriggerQuantification, which cancels the current run and posts a new one. Run allocates the maps
 * and derives the energy windows; QuantifyMaps then fills rows on the pool while finished slices
 * are already pushed. A run reads the node and output tables, so StopRun has to come before they
 * change. Loaded maps can be shown instead, until a settings change switches the outputs back to
 * their nodes.
 */
#include "Operations/EelsImageQuantificationOperation.h"

#include "CheckedCoCreateInstance.h"
#include "ExperimentLogger.h"
#include "Imaging/RawImages.h"
#include "InputNodes.h"
#include "Operations/ImageStorage.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "MetadataLib/MetadataLib.h"
#include "pixelbank/Pixelbank.h"
#include "thread/ThreadPool.h"

#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Qyr::Oskel::DataModel {

namespace EelsImageQuantificationDetail {

// Throws for an absent element instead of inserting an empty entry as operator[] would.
template <class Map>
auto& At(Map& map, int key)
{
    auto it = map.find(key);
    if (it == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

// The cast cuts fractions off: 1999 ns count as 1 microsecond.
std::int64_t Microseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
}

} // namespace EelsImageQuantificationDetail

// Leaves `start` as it is, so it can be read repeatedly. The steady clock keeps changes of the
// system time out of the result.
std::int64_t EELSPerformanceData::Elapsed() const
{
    return EelsImageQuantificationDetail::Microseconds(std::chrono::steady_clock::now() - start);
}

std::vector<std::string> EELSPerformanceData::Lines() const
{
    // Without elements there is no average to give, and the divisions below would divide by zero.
    if (elementCount == 0)
        return {};
    // The averages use integer division: 1000 microseconds over 3 elements print as 333.
    const auto count = static_cast<std::int64_t>(elementCount);
    std::vector<std::string> lines;
    auto line = [&lines](auto&&... parts) {
        std::ostringstream text;
        (text << ... << parts);
        lines.push_back(text.str());
    };
    // The 10 repeats the slice count that QuantifyMaps passes to GetBlockHeight; the two have to
    // change together.
    line("EELS Elements ", elementCount, " Slices ", 10, " Mode ", mode == 1 ? "NET" : "INT");
    line("EELS ImageSize Height ", height, " Width ", width, " pixels");
    line("EELS AllocationTime ", allocationTime, " Microsecond, Avg per element ", allocationTime / count, " Microsecond");
    // Times are kept in microseconds, so 2500000 prints as 2.5 seconds.
    line("EELS ComputationTime ", static_cast<double>(computationTime) / 1000000, " Seconds, Avg per element ",
         computationTime / count, " Microsecond");
    line("EELS PushImageTime ", static_cast<double>(pushTime) / 1000000, " Seconds, Avg per element ", pushTime / count,
         " Microsecond");
    line("EELS Total time = ", static_cast<double>(allocationTime + computationTime + pushTime) / 1000000, " Seconds");
    return lines;
}

EelsImageQuantificationOperation::EelsImageQuantificationOperation(Experiment& experiment,
                                                                   Threading::BackgroundWorker& experimentWorker,
                                                                   ImageQuantificationSettingsModel& settings)
    : Operation(experiment),
      m_input(std::make_unique<SingleInput<EelsImageQuantificationOperation, IEelsSpectrumImageOutput>>(*this)),
      m_pool(std::make_unique<Imaging::Thread::MultiThreadedPool>(0)),
      m_settings(settings),
      m_experimentWorker(experimentWorker),
      m_ownWorker(std::make_unique<Threading::BackgroundWorker>("EelsImageQuantificationThread",
                                                                Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                                Threading::BackgroundWorker::NO_COM_INITIALIZATION)),
      m_asynchronizer(std::make_unique<Threading::Asynchronizer>(*m_ownWorker))
{
    // Also creates the outputs of elements already selected, so they can be used before a source
    // is connected.
    AddQuantificationSettingsConnection();
}

EelsImageQuantificationOperation::EelsImageQuantificationOperation(Experiment& experiment,
                                                                   Threading::BackgroundWorker& experimentWorker,
                                                                   ImageQuantificationSettingsModel& settings,
                                                                   const Images& loadedImages)
    : Operation(experiment),
      m_input(std::make_unique<SingleInput<EelsImageQuantificationOperation, IEelsSpectrumImageOutput>>(*this)),
      m_loadedImages(loadedImages),
      m_pool(std::make_unique<Imaging::Thread::MultiThreadedPool>(0)),
      m_settings(settings),
      m_experimentWorker(experimentWorker),
      m_ownWorker(std::make_unique<Threading::BackgroundWorker>("EelsImageQuantificationThread",
                                                                Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                                Threading::BackgroundWorker::NO_COM_INITIALIZATION)),
      m_asynchronizer(std::make_unique<Threading::Asynchronizer>(*m_ownWorker))
{
    // Must precede the settings connection, which skips elements that already have an output. In
    // the other order, a selection without a full set of loaded images would be added twice and
    // throw.
    InitializeDataOnLoading();
    AddQuantificationSettingsConnection();
}

EelsImageQuantificationOperation::~EelsImageQuantificationOperation()
{
    // The run has to end first, since it uses the pool, the nodes and the map references released
    // below.
    StopRun();
    m_dataChangedConnection.disconnect();
    m_asynchronizer.reset();
    m_ownWorker.reset();
    m_settingsConnections.clear();
    m_mapReferences.clear();
    m_pool.reset();
    m_inputNodes.clear();
    m_loadedImageSources.clear();
    m_storeBlocklets.clear();
    m_storedImages.clear();
    m_imagesOnLoad.clear();
    m_loadedImages.clear();
    m_elementalOutputs.clear();
    m_input.reset();
}

// QuantifyMaps looks at the flag before its first row and after each pushed slice, so a
// computation under way ends at a slice boundary and not at once.
void EelsImageQuantificationOperation::StopRun()
{
    m_cancel.store(true);
    m_asynchronizer->Wait();
}

// Unlike StopRun, leaves the cancel flag alone and lets the posted run reach its end.
void EelsImageQuantificationOperation::Wait()
{
    m_asynchronizer->Wait();
}

void EelsImageQuantificationOperation::AddQuantificationSettingsConnection()
{
    StopRun();
    PeriodicTableModel& table = m_settings.GetPeriodicTableModel();
    m_settingsConnections.emplace_back(table.ConnectSelectedElementsReplacedSignal([this](const std::set<int>&) {
        CheckIfConnectedToLoadedMaps();
        SetModified("EelsImageQuantificationOperation::SelectedElementsReplaced");
    }));
    // Loaded maps are left first, because TriggerQuantification does nothing while they are shown.
    m_settingsConnections.emplace_back(table.ConnectElementSelectedChangedSignal([this](const int& z, const bool& selected) {
        CheckIfConnectedToLoadedMaps();
        HandleElementSelectionChanged(z, selected);
    }));
    // A mode change keeps the same elements, so the outputs stay and only the maps are computed
    // again.
    m_settingsConnections.emplace_back(m_settings.GetQuantificationOptionsModel().ConnectQuantificationModeChangedSignal(
        [this](const Types::QuantificationMode&) {
            CheckIfConnectedToLoadedMaps();
            TriggerQuantification();
        }));
    m_settingsConnections.emplace_back(m_settings.ConnectCancelRequestedSignal([this] { StopRun(); }));
    // Elements that loading has already given an output are skipped, as adding one twice throws.
    for (int z : table.GetSelectedElements())
        if (m_elementalOutputs.count(z) == 0)
            HandleElementSelectionChanged(z, true);
}

// The node comes first because the output takes the node's source 1 as its own; images pushed into
// the node then reach the output's subscribers.
void EelsImageQuantificationOperation::CreateElementalOutput(int z)
{
    m_inputNodes.emplace(z, DataProcessing::MakeUniqueNode<DataProcessing::ImageInputNode>());
    auto& output = m_elementalOutputs.emplace(z, std::make_unique<ImageOutput>(*this)).first->second;
    static_cast<IPipelineOutput&>(*output).SetSource(m_inputNodes.at(z)->GetSource(1));
}

void EelsImageQuantificationOperation::HandleElementSelectionChanged(int z, bool selected)
{
    // A run reads the node and output tables: it stops before they change.
    StopRun();
    // Adding an element that is present, or removing one that is absent, throws before either
    // table changes.
    if (selected) {
        if (m_elementalOutputs.count(z) != 0)
            throw std::runtime_error("Element already present is being added");
        CreateElementalOutput(z);
    } else {
        if (m_elementalOutputs.count(z) == 0)
            throw std::runtime_error("Element not present for removal");
        m_inputNodes.erase(z);
        RemoveElementalOutput(z);
    }
    // The new run covers the whole selection, not just this element, because Run computes all maps
    // from one set of windows.
    if (m_spectrumImage)
        TriggerQuantification();
    SetModified("Qyr::Oskel::DataModel::EelsImageQuantificationOperation::HandleElementSelectionChanged");
}

void EelsImageQuantificationOperation::RemoveElementalOutput(int z)
{
    StopRun();
    auto& output = EelsImageQuantificationDetail::At(m_elementalOutputs, z);
    // The connected operations are cut off while the output still exists; erasing it first would
    // leave them tied to a destroyed object.
    for (Operation* operation : output->GetConnectedOperations())
        operation->Disconnect();
    m_elementalOutputs.erase(z);
}

IImageOutput& EelsImageQuantificationOperation::GetElementalOutput(int z)
{
    auto it = m_elementalOutputs.find(z);
    if (it == m_elementalOutputs.end())
        throw std::runtime_error("No output for eels element present");
    return *it->second;
}

// The pointers remain owned by the table and are good until their element is removed.
std::vector<IImageOutput*> EelsImageQuantificationOperation::GetImageOutputs() const
{
    std::vector<IImageOutput*> outputs;
    for (const auto& [z, output] : m_elementalOutputs)
        outputs.push_back(output.get());
    return outputs;
}

void EelsImageQuantificationOperation::Connect(IEelsSpectrumImageOutput& source)
{
    StopRun();
    // Throws before any member changes, so a refused second source leaves the first one connected.
    m_input->ThrowIfConnected();
    m_input->Connect(source);
    m_spectrumImage = &source.GetEelsSpectrumImage();
    // The changed rectangle is ignored: a change in any part of the image starts a full run.
    m_dataChangedConnection = m_spectrumImage->ConnectSpectrumImageDataChangedSignal(
        [this](const Imaging::rectangle<int>&) { TriggerQuantification(); });
    TriggerQuantification();
}

void EelsImageQuantificationOperation::Disconnect()
{
    StopRun();
    m_input->Disconnect();
}

// Mode 0 needs a detector entry. Mode 1, which Run treats as the modelled maps, also needs an
// acceleration voltage above 1000.0, so a missing value or exactly 1000 is refused. Other mode
// values are refused.
bool EelsImageQuantificationOperation::IsQuantificationAllowed(const MetadataLib::Metadata& metadata,
                                                               Types::QuantificationMode mode)
{
    switch (static_cast<int>(mode)) {
    case 0: return !metadata.Detectors.empty();
    case 1:
        return !metadata.Detectors.empty() && metadata.Optics.AccelerationVoltage &&
               *metadata.Optics.AccelerationVoltage > 1000.0;
    default: return false;
    }
}

// Gives the rows per slice, rounded down to a multiple of the thread count but at least one row
// per thread. Height 512 with 10 slices and 8 threads: 51 becomes 48, which makes 11 slices.
// Height 20 gives 2, raised to 8. The result can exceed a small height, so the caller cuts the
// last slice.
int EelsImageQuantificationOperation::GetBlockHeight(int height, int slices, int threads)
{
    // The inner max prevents a division by zero. The outer one keeps the block at 1 or more; with
    // 0 the slice loop in QuantifyMaps would not advance.
    int block = std::max(1, height / std::max(1, slices));
    if (threads > 0 && block % threads != 0)
        block = threads * std::max(1, block / threads);
    return block;
}

void EelsImageQuantificationOperation::TriggerQuantification()
{
    if (m_showingLoadedMaps || !m_spectrumImage)
        return;
    const MetadataLib::Metadata metadata = m_spectrumImage->GetMetadata();
    const Types::QuantificationMode mode = m_settings.GetQuantificationOptionsModel().GetQuantificationMode();
    // Tested before the cancel, so a trigger that is refused leaves a run in progress alone.
    if (!IsQuantificationAllowed(metadata, mode))
        return;
    // Only sets the flag and does not wait, so the caller is not held up while the old run winds
    // down.
    m_cancel.store(true);
    const Imaging::size_2d<int> size = m_spectrumImage->GetSize();
    const std::set<int> elements = m_settings.GetPeriodicTableModel().GetSelectedElements();
    // Elements, size and mode are captured by value, so a settings change after this point does
    // not alter the run's parameters.
    m_asynchronizer->Post([this, elements, size, mode] { Run(elements, size, mode); });
}

void EelsImageQuantificationOperation::Run(const std::set<int>& elements, const Imaging::size_2d<int>& size,
                                           Types::QuantificationMode mode)
{
    namespace Brix = Imaging::Brix;
    // Cleared here and not in TriggerQuantification, where the run being cancelled could miss the
    // request. Runs follow each other on the one worker, so the previous one has ended by now.
    m_cancel.store(false);
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "EELS Quantification started";
    // A run that ended with an exception skips the clearing at the end, so references may be left
    // over.
    m_mapReferences.clear();
    EELSPerformanceData performance;
    performance.width = size.width;
    performance.height = size.height;
    performance.elementCount = elements.size();
    performance.mode = static_cast<int>(mode);
    std::vector<int> list;
    for (int z : elements) {
        performance.Start();
        auto image = std::make_shared<Imaging::raw_image>(DataProcessing::CreateRawImage(size, 8));
        // m_runImages owns the pixels while the map references only point into them; the image
        // must stay in the table as long as its reference is used.
        m_runImages[z] = image;
        m_mapReferences.push_back(
            {z, {image->width, image->height, static_cast<float*>(image->first_pixel()), static_cast<std::ptrdiff_t>(image->pixel_stride),
                 static_cast<std::ptrdiff_t>(image->row_stride)}});
        list.push_back(z);
        performance.allocationTime += performance.Elapsed();
    }
    const auto edges = Brix::MajorIonizationEdges(list);
    // The windows must suit the method: mode 1 pairs model windows with the modelled maps, other
    // modes pair integration windows with the net intensity maps.
    if (static_cast<int>(mode) == 1)
        QuantifyNetMaps(Brix::EelsQuantificationSettings(CalculateNetWindows(edges), 1, 1), performance);
    else
        QuantifyIntMaps(Brix::EelsQuantificationSettings(CalculateIntWindows(edges), 0), performance);
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "EELS Quantification finished";
    // Timings of a cancelled run would cover only part of the rows, so they are not logged.
    if (!m_cancel.load())
        for (const auto& line : performance.Lines())
            BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << line;
    // The references go before the images they point into.
    m_mapReferences.clear();
    m_runImages.clear();
}

// Builds a spectrum that has an axis but no counts; the window generators are given it in place of
// a real pixel spectrum.
Imaging::Spectrum::spectrum_ref EelsImageQuantificationOperation::ReferenceSpectrum() const
{
    Imaging::Spectrum::spectrum_info info;
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    info.acquisition.edx = edx;
    const MetadataLib::Metadata metadata = GetMetadata();
    // Later detectors override earlier ones, and offset and dispersion may come from different
    // detectors. A value that no analytical detector gives keeps the default of spectrum_info.
    for (const auto& detector : metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        if (!analytical)
            continue;
        if (analytical->OffsetEnergy)
            info.offset = *analytical->OffsetEnergy;
        if (analytical->Dispersion)
            info.dispersion = *analytical->Dispersion;
    }
    const int n = GetBinCount();
    // Follows the loop because it needs the final offset and dispersion: 2048 bins of 0.5 from
    // offset 100 end at 1124.
    info.stop_energy = n * info.dispersion + info.offset;
    Imaging::Spectrum::spectrum_ref reference;
    // With no data behind the reference, only its bin count and info may be used.
    reference.data = nullptr;
    reference.encoding = Imaging::Spectrum::Float64;
    reference.bin_count = n;
    reference.info = info;
    return reference;
}

Imaging::Brix::EelsWindows
EelsImageQuantificationOperation::CalculateIntWindows(const std::vector<Imaging::Brix::IonizationEdge>& edges) const
{
    // One set of windows serves the whole image, since all its pixels share the energy axis.
    return Imaging::Brix::EelsWindowsGenerator::CreateIntEelsWindows(edges, ReferenceSpectrum());
}

Imaging::Brix::EelsWindows
EelsImageQuantificationOperation::CalculateNetWindows(const std::vector<Imaging::Brix::IonizationEdge>& edges) const
{
    return Imaging::Brix::EelsWindowsGenerator::CreateModelEelsWindows(edges, ReferenceSpectrum());
}

// Without an image the count is 0, and the reference spectrum's axis then ends at its own offset.
int EelsImageQuantificationOperation::GetBinCount() const
{
    return m_spectrumImage ? m_spectrumImage->GetEnergyAxis().BinCount() : 0;
}

MetadataLib::Metadata EelsImageQuantificationOperation::GetMetadata() const
{
    return m_spectrumImage ? m_spectrumImage->GetMetadata() : MetadataLib::Metadata{};
}

Imaging::size_2d<int> EelsImageQuantificationOperation::GetSpectrumImageSize() const
{
    return m_spectrumImage ? m_spectrumImage->GetSize() : Imaging::size_2d<int>{};
}

void EelsImageQuantificationOperation::QuantifyIntMaps(const Imaging::Brix::EelsQuantificationSettings& settings,
                                                       EELSPerformanceData& performance)
{
    QuantifyMaps(settings, performance, false);
}

void EelsImageQuantificationOperation::QuantifyNetMaps(const Imaging::Brix::EelsQuantificationSettings& settings,
                                                       EELSPerformanceData& performance)
{
    QuantifyMaps(settings, performance, true);
}

namespace EelsImageQuantificationDetail {

// Which rows of a run are done: rows finish in any order, and the slices wait for every row above
// their bottom. The job's end (with or without an error) ends every wait.
class RowProgress
{
public:
    // A negative row count is taken as 0, as it would otherwise turn into a huge vector size.
    explicit RowProgress(int rows) : m_done(static_cast<std::size_t>(std::max(0, rows)), false) {}

    void Done(int row)
    {
        std::lock_guard lock(m_mutex);
        // vector<bool> packs several rows into one byte, so even writes for different rows need
        // the lock. The row must lie within the count given at construction.
        m_done[static_cast<std::size_t>(row)] = true;
        const int before = m_prefix;
        // m_prefix counts the rows done from the top without a gap. With rows 0 and 2 done it is
        // 1; when row 1 arrives it moves on to 3.
        while (m_prefix < static_cast<int>(m_done.size()) && m_done[static_cast<std::size_t>(m_prefix)])
            ++m_prefix;
        // Waiting threads test only the prefix and the end of the job, so a row that leaves a gap
        // above it wakes nobody.
        if (m_prefix != before)
            m_changed.notify_all();
    }
    // A null error means the job ended normally. Without m_finished, a row lost to an exception
    // would leave WaitFor blocked for good.
    void Finish(std::exception_ptr error)
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_error = std::move(error);
        m_changed.notify_all();
    }
    // True once every row above `bottom` is done; false when the job ended without them.
    bool WaitFor(int bottom)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_prefix >= bottom || m_finished; });
        // The prefix is tested again because the wait may have ended through Finish; a job that
        // ended with these rows done still counts as success.
        return m_prefix >= bottom;
    }
    // Carries the exception from the row thread over to the thread that calls this.
    void RethrowIfFailed()
    {
        std::lock_guard lock(m_mutex);
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_done;
    // Rows 0 to m_prefix - 1 are done.
    int m_prefix = 0;
    bool m_finished = false;
    std::exception_ptr m_error;
};

} // namespace EelsImageQuantificationDetail

// Three parties work together: a helper thread runs the pool job, the pool's workers compute
// single rows, and the calling thread waits for slices and pushes them. The maps therefore fill
// from the top while lower rows are still being computed.
void EelsImageQuantificationOperation::QuantifyMaps(const Imaging::Brix::EelsQuantificationSettings& settings,
                                                    EELSPerformanceData& performance, bool modelled)
{
    const Imaging::size_2d<int> size = GetSpectrumImageSize();
    if (size.height <= 0 || m_cancel.load())
        return;
    const int block = GetBlockHeight(size.height, 10, m_pool->GetNumberOfThreads());
    const Imaging::Brix::EelsMapper mapper(m_pool.get(), settings);
    auto& data = m_spectrumImage->GetData();
    auto compute = [&](const Imaging::rectangle<int>& area) {
        if (modelled)
            mapper.CalculateModeledIntensityMaps(data, area, m_mapReferences);
        else
            mapper.CalculateNetIntensityMaps(data, area, m_mapReferences);
    };
    // The mapper's checks of the settings, the spectrum axis and the maps, here as before the
    // first slice: an area without rows computes nothing.
    performance.Start();
    compute({0, 0, size.width, 0});
    performance.computationTime += performance.Elapsed();
    // Each row is computed by one of the pool's workers (the mapper runs inline there); rows below
    // `stopRow` are passed over once a cancel ended the pushes.
    EelsImageQuantificationDetail::RowProgress progress(size.height);
    // Atomic because the workers read it while this thread may lower it. Starting at the height,
    // it lets all rows through.
    std::atomic<int> stopRow{size.height};
    // The job gets a thread of its own so that this one stays free to push finished slices.
    std::thread rows([&] {
        std::exception_ptr error;
        try {
            m_pool->parallel({0, size.height}, [&](int y, int) {
                if (y < stopRow.load())
                    compute({0, y, size.width, y + 1});
                // Rows passed over are reported as well, so the prefix can still reach the bottom
                // of the image.
                progress.Done(y);
            });
        } catch (...) {
            // An exception leaving a std::thread's function would terminate the program, so it is
            // stored and handed over through Finish.
            error = std::current_exception();
        }
        progress.Finish(std::move(error));
    });
    try {
        for (int row = 0; row < size.height; row += block) {
            // The last slice may be shorter: height 512 with blocks of 48 gives bottoms at 48, 96
            // and so on to 480, then 512 with 32 rows.
            const int bottom = std::min(size.height, row + block);
            performance.Start();
            // Only the waiting counts as computation time. Rows finished during a push make the
            // next wait shorter and do not show up separately.
            const bool computed = progress.WaitFor(bottom);
            performance.computationTime += performance.Elapsed();
            // The job ended early; its error is raised after the join below.
            if (!computed)
                break;
            performance.Start();
            PushImagesToOutput(m_spectrumImage->GetMetadata(), size, bottom);
            performance.pushTime += performance.Elapsed();
            // Tested after the push, so the slice just finished is still shown when the run is
            // cancelled.
            if (m_cancel.load()) {
                // All rows above `bottom` are done already, so this skips just the ones below.
                stopRow = bottom;
                break;
            }
        }
    } catch (...) {
        // A push that failed ends the run: the rows still to do are passed over.
        stopRow = 0;
        // The thread uses progress and stopRow by reference, so it must end before they go out of
        // scope; destroying a std::thread that is not joined would also terminate the program.
        rows.join();
        throw;
    }
    rows.join();
    progress.RethrowIfFailed();
}

void EelsImageQuantificationOperation::PushImagesToOutput()
{
    PushImagesToOutput(GetMetadata(), GetSpectrumImageSize());
}

void EelsImageQuantificationOperation::PushImagesToOutput(const MetadataLib::Metadata& metadata,
                                                          const Imaging::size_2d<int>& size, int computedRows)
{
    // A negative count stands for the whole image, and one beyond the height is cut to it.
    const int rows = computedRows < 0 ? size.height : std::min(size.height, computedRows);
    auto comMetadata = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(metadata, comMetadata);
    for (const auto& reference : m_mapReferences) {
        // Each push fills a new image, so one handed out for an earlier slice is not overwritten.
        ATL::CComPtr<Pixelbank::IRawImage2> image = DataProcessing::CreateComFloatImage(size);
        {
            // The write buffer is released at the end of this block, before the image goes to the
            // node.
            ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
            ThrowIfFailed(image->LockWrite(0, -1.0, &data), "IRawImage2::LockWrite");
            const Imaging::raw_image pixels = DataProcessing::FromComRawImage(image, data);
            for (int y = 0; y < size.height; ++y) {
                // The strides count bytes, hence the unsigned char pointer: with a pixel stride of
                // 4, x = 10 lies 40 bytes into the row.
                auto* row = reinterpret_cast<unsigned char*>(pixels.first_pixel()) + y * pixels.row_stride;
                for (int x = 0; x < size.width; ++x) {
                    // Rows from `rows` on are set to 0 without reading the map, because workers
                    // may still be writing there.
                    const float v = y < rows ? reference.map.at(x, y) : 0.0f;
                    // Negative values and NaN are shown as 0.
                    *reinterpret_cast<float*>(row + x * pixels.pixel_stride) = v > 0 ? v : 0.0f;
                }
            }
        }
        // A map whose element has no node is dropped.
        auto node = m_inputNodes.find(reference.atomicNumber);
        if (node != m_inputNodes.end())
            node->second->PushImage(image, comMetadata);
    }
}

void EelsImageQuantificationOperation::AddElement(int z, Image* image, IImageOutput* output)
{
    // A blocklet already present for the element is kept. For a new element the output must not be
    // null, as its source is taken here.
    if (m_storeBlocklets.count(z) == 0)
        m_storeBlocklets.emplace(z, std::make_unique<ImageStoreBlocklet>(GetExperiment(), image,
                                                                         static_cast<IPipelineOutput&>(*output).GetSource(), false));
    m_storedImages[z] = image;
}

void EelsImageQuantificationOperation::RemoveElement(int z)
{
    m_storeBlocklets.erase(z);
    m_storedImages.erase(z);
}

void EelsImageQuantificationOperation::SetElementImageOnLoad(int z, Image* image)
{
    m_imagesOnLoad[z] = image;
}

void EelsImageQuantificationOperation::InitializeDataOnLoading()
{
    const std::set<int> selected = m_settings.GetPeriodicTableModel().GetSelectedElements();
    // All or nothing: if one selected element lacks a loaded image, no loaded map is shown and the
    // elements are added in the ordinary way.
    if (!CheckElementImageMapOnLoad()) {
        for (int z : selected)
            HandleElementSelectionChanged(z, true);
        return;
    }
    // The outputs must exist before ShowLoadedElementImages, which only swaps their sources.
    for (int z : selected)
        CreateElementalOutput(z);
    ShowLoadedElementImages();
    // While this is set TriggerQuantification returns at once, so connecting a source does not
    // replace the loaded maps.
    m_showingLoadedMaps = true;
}

bool EelsImageQuantificationOperation::CheckElementImageMapOnLoad()
{
    const std::set<int> selected = m_settings.GetPeriodicTableModel().GetSelectedElements();
    for (int z : selected) {
        auto it = m_loadedImages.find(z);
        // A null image counts as missing. An empty selection skips the loop and passes.
        if (it == m_loadedImages.end() || !it->second)
            return false;
    }
    // Filled only after all selected elements have passed, so a failed check adds nothing to the
    // table.
    for (int z : selected)
        m_imagesOnLoad[z] = m_loadedImages.at(z);
    return true;
}

void EelsImageQuantificationOperation::ShowLoadedElementImages()
{
    for (auto& [z, output] : m_elementalOutputs) {
        static_cast<IPipelineOutput&>(*output).ResetSource();
        Image* image = EelsImageQuantificationDetail::At(m_imagesOnLoad, z);
        // The table keeps the retrieval source alive while the output refers to what it supplies.
        m_loadedImageSources[z] = std::make_unique<ImageRetrievalSource>(GetExperiment(), image);
        static_cast<IPipelineOutput&>(*output).SetSource(m_loadedImageSources[z]->GetSource());
    }
}

// Reverses ShowLoadedElementImages: the outputs return to source 1 of their nodes, as
// CreateElementalOutput had set them. The flag makes further calls do nothing.
void EelsImageQuantificationOperation::CheckIfConnectedToLoadedMaps()
{
    if (!m_showingLoadedMaps)
        return;
    m_showingLoadedMaps = false;
    for (auto& [z, output] : m_elementalOutputs) {
        static_cast<IPipelineOutput&>(*output).ResetSource();
        static_cast<IPipelineOutput&>(*output).SetSource(EelsImageQuantificationDetail::At(m_inputNodes, z)->GetSource(1));
    }
}

} // namespace Qyr::Oskel::DataModel
