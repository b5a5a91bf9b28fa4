#pragma once
// EelsImageQuantificationOperation: one element map per selected element from an EELS spectrum
// image. The maps are computed on the operation's own worker ("EelsImageQuantificationThread")
// by the library's EELS mapper over a thread pool, in horizontal slices of about a tenth of the
// image; after every slice each element's map is pushed into the element's image-input node,
// whose source feeds the element's ImageOutput, so the maps grow on the displays. The pool works
// through the rows of the whole image at once (a helper thread waits for it), and a slice is
// pushed as soon as its rows and those above it are done, while the pool goes on below: the pushes
// are those of slice after slice, without the pool waiting at the end of every slice. Mode 0 gives
// integrated (net) intensities in integration windows, mode 1 modelled intensities of a fit.
// Maps saved with an experiment can be shown instead until the first settings change.
//
// Threads: settings handlers, Connect, Disconnect and the element operations run on the
// experiment's worker. Everything that changes the element tables first stops the run (cancel
// flag) and waits for the asynchronizer, so a run never reads a table that is being changed.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "BrixLib/Eels.h"
#include "Metadata/Metadata.h"
#include "Node.h"
#include "Types/QuantificationMode.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Qyr::Imaging {
struct raw_image;
}
namespace Qyr::Imaging::Thread {
class MultiThreadedPool;
}
namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class Asynchronizer;
} // namespace Qyr::Oskel::Threading
namespace Qyr::Oskel::DataProcessing {
class ImageInputNode;
}

namespace Qyr::Oskel::DataModel {

class EelsSpectrumImage;
class Image;
class ImageQuantificationSettingsModel;
class ImageRetrievalSource;
class ImageStoreBlocklet;

// The timing record of one run (microseconds).
struct EXPERIMENT_EXPORT EELSPerformanceData {
    int width = 0;
    int height = 0;
    std::uint64_t elementCount = 0;
    std::int64_t computationTime = 0;
    std::int64_t pushTime = 0;
    std::int64_t allocationTime = 0;
    int mode = 0;
    std::chrono::steady_clock::time_point start;

    // Notes the clock for a step.
    void Start() { start = std::chrono::steady_clock::now(); }
    // Microseconds since Start.
    std::int64_t Elapsed() const;
    // The six lines of the performance log (none for a run without elements).
    std::vector<std::string> Lines() const;
};

class EXPERIMENT_EXPORT EelsImageQuantificationOperation : public Operation
{
public:
    using Images = std::map<int, Image*>;

    EelsImageQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& experimentWorker,
                                     ImageQuantificationSettingsModel& settings);
    // Shows the loaded maps when every selected element has one; otherwise builds the outputs as
    // for a new operation.
    EelsImageQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& experimentWorker,
                                     ImageQuantificationSettingsModel& settings, const Images& loadedImages);
    ~EelsImageQuantificationOperation() override;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected;
    // std::runtime_error "EelsSpectrumImage is not set" for a source without spectrum image.
    void Connect(IEelsSpectrumImageOutput& source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}

    // std::runtime_error "No output for eels element present" for an element without output.
    IImageOutput& GetElementalOutput(int atomicNumber);
    std::vector<IImageOutput*> GetImageOutputs() const;
    // "Element already present is being added" / "Element not present for removal".
    void HandleElementSelectionChanged(int atomicNumber, bool selected);
    void AddElement(int atomicNumber, Image* image, IImageOutput* output);
    void RemoveElement(int atomicNumber);
    void RemoveElementalOutput(int atomicNumber);
    void SetElementImageOnLoad(int atomicNumber, Image* image);
    bool IsShowingLoadedMaps() const { return m_showingLoadedMaps; }
    // Waits for the run posted last.
    void Wait();

    // Mode 0: the metadata lists detectors; mode 1: it lists detectors and the acceleration
    // voltage is above 1000 V; other modes: never.
    static bool IsQuantificationAllowed(const MetadataLib::Metadata& metadata, Types::QuantificationMode mode);
    // Rows per slice for `height` rows, `slices` slices wanted and `threads` pool threads: a
    // tenth of the height (at least 1), rounded down to a multiple of the thread count (at least
    // one row per thread).
    static int GetBlockHeight(int height, int slices, int threads);

private:
    void AddQuantificationSettingsConnection();
    Imaging::Brix::EelsWindows CalculateIntWindows(const std::vector<Imaging::Brix::IonizationEdge>& edges) const;
    Imaging::Brix::EelsWindows CalculateNetWindows(const std::vector<Imaging::Brix::IonizationEdge>& edges) const;
    bool CheckElementImageMapOnLoad();
    void CheckIfConnectedToLoadedMaps();
    int GetBinCount() const;
    MetadataLib::Metadata GetMetadata() const;
    Imaging::size_2d<int> GetSpectrumImageSize() const;
    void InitializeDataOnLoading();
    // Pushes every map's rows above `computedRows` (all rows when negative); the rows below are
    // pushed as 0, as the fresh maps hold them before they are computed.
    void PushImagesToOutput(const MetadataLib::Metadata& metadata, const Imaging::size_2d<int>& size, int computedRows = -1);
    void PushImagesToOutput();
    void QuantifyIntMaps(const Imaging::Brix::EelsQuantificationSettings& settings, EELSPerformanceData& performance);
    void QuantifyNetMaps(const Imaging::Brix::EelsQuantificationSettings& settings, EELSPerformanceData& performance);
    void QuantifyMaps(const Imaging::Brix::EelsQuantificationSettings& settings, EELSPerformanceData& performance,
                      bool modelled);
    void ShowLoadedElementImages();
    void TriggerQuantification();
    void Run(const std::set<int>& elements, const Imaging::size_2d<int>& size, Types::QuantificationMode mode);
    void CreateElementalOutput(int atomicNumber);
    void StopRun();
    Imaging::Spectrum::spectrum_ref ReferenceSpectrum() const;

    std::unique_ptr<SingleInput<EelsImageQuantificationOperation, IEelsSpectrumImageOutput>> m_input;
    std::map<int, std::unique_ptr<ImageOutput>> m_elementalOutputs;
    Images m_loadedImages;
    Images m_imagesOnLoad;
    Images m_storedImages;
    std::map<int, std::unique_ptr<ImageStoreBlocklet>> m_storeBlocklets;
    std::map<int, std::unique_ptr<ImageRetrievalSource>> m_loadedImageSources;
    std::atomic<bool> m_cancel{false};
    std::map<int, DataProcessing::UniqueNode<DataProcessing::ImageInputNode>> m_inputNodes;
    std::unique_ptr<Imaging::Thread::MultiThreadedPool> m_pool;
    std::vector<Imaging::Brix::EelsMapRef> m_mapReferences;
    std::map<int, std::shared_ptr<Imaging::raw_image>> m_runImages;
    ImageQuantificationSettingsModel& m_settings;
    std::vector<fastsignals::scoped_connection> m_settingsConnections;
    EelsSpectrumImage* m_spectrumImage = nullptr;
    bool m_showingLoadedMaps = false;
    Threading::BackgroundWorker& m_experimentWorker;
    std::unique_ptr<Threading::BackgroundWorker> m_ownWorker;
    std::unique_ptr<Threading::Asynchronizer> m_asynchronizer;
    fastsignals::scoped_connection m_dataChangedConnection;
};

} // namespace Qyr::Oskel::DataModel
