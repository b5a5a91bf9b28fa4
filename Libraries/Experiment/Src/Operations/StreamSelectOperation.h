#pragma once
// StreamSelectOperation: turns the event stream of one EDS detector segment into a spectrum. Live
// (the spectrum has no stored data yet): the stream-render node renders the connected stream and
// is the output's source, and once the spectrum gets its storage the rendered spectra are stored
// there too. Replay (the spectrum has stored data): a spectrum-retrieval node reads it back as the
// output's source; Start() begins the replay. The mode is fixed at construction.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::DataProcessing {
class StreamRenderNode;
}

namespace Qyr::Oskel::DataStorage {
class ImageStoreNode;
class SpectrumRetrievalNode;
} // namespace Qyr::Oskel::DataStorage

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Spectrum;

class EXPERIMENT_EXPORT StreamSelectOperation : public Operation
{
public:
    StreamSelectOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Spectrum* spectrum);
    ~StreamSelectOperation() override;
    StreamSelectOperation(const StreamSelectOperation&) = delete;
    StreamSelectOperation& operator=(const StreamSelectOperation&) = delete;

    // std::logic_error "Connecting to an already connected input is not allowed."
    void Connect(ISpectrumStreamOutput& source);
    // Starts the replay. std::logic_error in live mode, which has nothing to replay.
    void Start();
    // The input stays connected: it is released when its source or this operation goes.
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    void Flush(bool flag) override;

    ISpectrumOutput& Output() const;
    Spectrum* GetSpectrum() const { return m_spectrum; }
    bool IsReplaying() const { return m_retrievalNode != nullptr; }
    bool IsStoring() const { return m_storeNode != nullptr; }

private:
    void InitRetrievalNode();
    void ConnectSpectrumStorageSinkChangedSignal();
    void OnStorageSinkChanged();

    std::unique_ptr<DataProcessing::StreamRenderNode> m_renderNode;
    std::unique_ptr<SingleInput<StreamSelectOperation, ISpectrumStreamOutput>> m_input;
    std::unique_ptr<SpectrumOutput> m_output;
    Spectrum* m_spectrum;
    std::unique_ptr<DataStorage::ImageStoreNode> m_storeNode;
    fastsignals::scoped_connection m_storageSinkConnection;
    std::unique_ptr<DataStorage::SpectrumRetrievalNode> m_retrievalNode;
};

} // namespace Qyr::Oskel::DataModel
