#pragma once
// The roots of the operation network for spectroscopic data: EDSInputOperation (the spectrum
// stream of one EDS detector segment, kept stored through an image-store node),
// EELSInputOperation (one EELS spectrum, stored through a spectrum storage sink) and
// EELSImageInputOperation (an EELS spectrum image, with a progress line on standard output per
// completed line of the image).

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/PipelineOutput.h"
#include "Operations/TypedOutputs.h"

#include "DataStorage/ImageStoreNode.h"
#include "Node.h"
#include "Pipeline/PipelineEnds.h"
#include "Types/EdsSegmentType.h"

#include <fastsignals/signal.h>

#include <iosfwd>
#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::Filters {
class ISpectrumStreamData;
}

namespace Qyr::Oskel::DataModel {

class SpectrumStream;
class Spectrum;
class EelsSpectrumImage;

class EXPERIMENT_EXPORT EDSInputOperation : public InputOperation
{
public:
    EDSInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumStream& stream,
                      Types::EdsSegmentType segmentType);
    EDSInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumStream& stream,
                      Types::EdsSegmentType segmentType, std::shared_ptr<Pipeline::ISource> source);
    ~EDSInputOperation() override;

    ISpectrumStreamOutput& Output();
    SpectrumStream& GetSpectrumStream() const { return m_stream; }
    Types::EdsSegmentType GetSegmentType() const { return m_segmentType; }
    // The store node behind the output, null until the stream has a storage.
    DataStorage::ImageStoreNode* GetStorageNode() const { return m_storageNode.get(); }

    void Reconnect(std::shared_ptr<Pipeline::ISource> source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;
    void Flush(bool flag) override;

private:
    void ConnectSpectrumStreamStorageSinkChangedSignal();
    DataProcessing::UniqueNode<DataStorage::ImageStoreNode> CreateConnectedStorageNode(Filters::ISpectrumStreamData* storage,
                                                                                      SpectrumStreamOutput& output);

    SpectrumStream& m_stream;
    std::unique_ptr<SpectrumStreamOutput> m_output;
    DataProcessing::UniqueNode<DataStorage::ImageStoreNode> m_storageNode;
    fastsignals::scoped_connection m_storageChanged;
    PipelineOutputConnection m_connection;
    Types::EdsSegmentType m_segmentType;
};

class EXPERIMENT_EXPORT EELSInputOperation : public InputOperation
{
public:
    EELSInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Spectrum& spectrum);
    EELSInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Spectrum& spectrum,
                       std::shared_ptr<Pipeline::ISource> source);
    ~EELSInputOperation() override;

    ISpectrumOutput& Output();
    Spectrum& GetSpectrum() const { return m_spectrum; }
    // The storage sink behind the output, null until the spectrum has a data storage.
    Pipeline::ISpectrumStorageSink* GetStorageSink() const { return m_storageSink.get(); }

    void Reconnect(std::shared_ptr<Pipeline::ISource> source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

private:
    void ConnectSpectrumDataStorageChangedSignal();
    std::unique_ptr<Pipeline::ISpectrumStorageSink> CreateConnectedStorageNode(Pipeline::ISpectrumDataStorage* storage,
                                                                               SpectrumOutput& output);

    Spectrum& m_spectrum;
    std::unique_ptr<SpectrumOutput> m_output;
    fastsignals::scoped_connection m_storageChanged;
    std::unique_ptr<Pipeline::ISpectrumStorageSink> m_storageSink;
    PipelineOutputConnection m_connection;
};

class EXPERIMENT_EXPORT EELSImageInputOperation : public InputOperation
{
public:
    EELSImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, EelsSpectrumImage& image);
    EELSImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, EelsSpectrumImage& image,
                            std::shared_ptr<Pipeline::ISource> source);
    ~EELSImageInputOperation() override;

    IEelsSpectrumImageOutput& Output();
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

    // Where the line reports go; standard output unless a test redirects them.
    void SetReportStream(std::ostream& stream) { m_report = &stream; }

private:
    std::shared_ptr<Pipeline::ISink> CreateSink();
    void OnBuffer(const Pipeline::Buffer& buffer);

    int m_received = 0;
    int m_line = 0;
    EelsSpectrumImage& m_image;
    std::unique_ptr<EelsSpectrumImageOutput> m_output;
    std::shared_ptr<Pipeline::ISink> m_sink;
    std::ostream* m_report;
};

} // namespace Qyr::Oskel::DataModel
