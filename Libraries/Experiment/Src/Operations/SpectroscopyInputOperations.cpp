#include "SpectroscopyInputOperations.h"

#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/Spectrum.h"
#include "Spectra/SpectrumStream.h"

#include <iostream>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace SpectroscopyInputOperationsLocal {

std::shared_ptr<Pipeline::ISink> FirstInputSink(DataStorage::ImageStoreNode& node)
{
    const auto ids = node.GetInputIds();
    if (ids.empty())
        throw DataProcessing::NotFoundException("Node has no inputs.");
    return node.GetSink(ids.front());
}

} // namespace SpectroscopyInputOperationsLocal

// ---- EDS ----------------------------------------------------------------------------------------

EDSInputOperation::EDSInputOperation(Experiment& experiment, Threading::BackgroundWorker&, SpectrumStream& stream,
                                     Types::EdsSegmentType segmentType)
    : InputOperation(experiment)
    , m_stream(stream)
    , m_output(std::make_unique<SpectrumStreamOutput>(*this, &stream))
    , m_segmentType(segmentType)
{
}

EDSInputOperation::EDSInputOperation(Experiment& experiment, Threading::BackgroundWorker&, SpectrumStream& stream,
                                     Types::EdsSegmentType segmentType, std::shared_ptr<Pipeline::ISource> source)
    : InputOperation(experiment)
    , m_stream(stream)
    , m_output(std::make_unique<SpectrumStreamOutput>(*this, std::move(source), &stream))
    , m_segmentType(segmentType)
{
    ConnectSpectrumStreamStorageSinkChangedSignal();
}

EDSInputOperation::~EDSInputOperation()
{
    m_connection = PipelineOutputConnection();
    m_storageChanged.disconnect();
    m_storageNode.reset();
    m_output.reset();
}

ISpectrumStreamOutput& EDSInputOperation::Output()
{
    return *m_output;
}

void EDSInputOperation::ConnectSpectrumStreamStorageSinkChangedSignal()
{
    m_storageChanged = m_stream.ConnectSpectrumStreamStorageSinkChangedSignal([this] {
        Filters::ISpectrumStreamData* storage = m_stream.GetSpectrumStreamDataStorageSink();
        if (!storage)
            return;
        auto node = CreateConnectedStorageNode(storage, *m_output);
        std::swap(m_storageNode, node);
    });
}

DataProcessing::UniqueNode<DataStorage::ImageStoreNode>
EDSInputOperation::CreateConnectedStorageNode(Filters::ISpectrumStreamData* storage, SpectrumStreamOutput& output)
{
    auto node = DataProcessing::MakeUniqueNode<DataStorage::ImageStoreNode>();
    node->SetSpectrumStreamDataStore(storage);
    m_connection = static_cast<IPipelineOutput&>(output).Connect(SpectroscopyInputOperationsLocal::FirstInputSink(*node));
    return node;
}

void EDSInputOperation::Reconnect(std::shared_ptr<Pipeline::ISource> source)
{
    IPipelineOutput& output = *m_output;
    output.SetSource(std::move(source));
    if (m_storageNode)
        m_connection = output.Connect(SpectroscopyInputOperationsLocal::FirstInputSink(*m_storageNode));
}

void EDSInputOperation::Disconnect()
{
    m_connection.Disconnect();
    static_cast<IPipelineOutput&>(*m_output).ResetSource();
}

void EDSInputOperation::UpdateProgress(const ProgressMap&) {}

void EDSInputOperation::Flush(bool)
{
    if (m_storageNode)
        m_storageNode->Wait();
}

// ---- EELS spectrum -------------------------------------------------------------------------------

EELSInputOperation::EELSInputOperation(Experiment& experiment, Threading::BackgroundWorker&, Spectrum& spectrum)
    : InputOperation(experiment)
    , m_spectrum(spectrum)
    , m_output(std::make_unique<SpectrumOutput>(experiment, *this, &spectrum))
{
}

EELSInputOperation::EELSInputOperation(Experiment& experiment, Threading::BackgroundWorker&, Spectrum& spectrum,
                                       std::shared_ptr<Pipeline::ISource> source)
    : InputOperation(experiment)
    , m_spectrum(spectrum)
    , m_output(std::make_unique<SpectrumOutput>(experiment, *this, std::move(source), &spectrum))
{
    ConnectSpectrumDataStorageChangedSignal();
}

EELSInputOperation::~EELSInputOperation()
{
    m_connection = PipelineOutputConnection();
    m_storageSink.reset();
    m_storageChanged.disconnect();
    m_output.reset();
}

ISpectrumOutput& EELSInputOperation::Output()
{
    return *m_output;
}

void EELSInputOperation::ConnectSpectrumDataStorageChangedSignal()
{
    m_storageChanged = m_spectrum.ConnectSpectrumDataStorageChangedSignal([this] {
        Pipeline::ISpectrumDataStorage* storage = m_spectrum.GetSpectrumDataStorage();
        if (!storage)
            return;
        m_storageSink = CreateConnectedStorageNode(storage, *m_output);
    });
}

std::unique_ptr<Pipeline::ISpectrumStorageSink>
EELSInputOperation::CreateConnectedStorageNode(Pipeline::ISpectrumDataStorage* storage, SpectrumOutput& output)
{
    auto sink = std::make_unique<Pipeline::SpectrumStorageSink>();
    sink->SetSpectrumDataStorage(storage);
    m_connection = static_cast<IPipelineOutput&>(output).Connect(sink->GetSink());
    return sink;
}

void EELSInputOperation::Reconnect(std::shared_ptr<Pipeline::ISource> source)
{
    IPipelineOutput& output = *m_output;
    output.SetSource(std::move(source));
    if (m_storageSink)
        m_connection = output.Connect(m_storageSink->GetSink());
}

void EELSInputOperation::Disconnect()
{
    m_connection.Disconnect();
    static_cast<IPipelineOutput&>(*m_output).ResetSource();
}

void EELSInputOperation::UpdateProgress(const ProgressMap&) {}

// ---- EELS spectrum image -------------------------------------------------------------------------

EELSImageInputOperation::EELSImageInputOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                 EelsSpectrumImage& image)
    : InputOperation(experiment)
    , m_image(image)
    , m_output(std::make_unique<EelsSpectrumImageOutput>(*this, &image))
    , m_report(&std::cout)
{
}

EELSImageInputOperation::EELSImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 EelsSpectrumImage& image, std::shared_ptr<Pipeline::ISource> source)
    : EELSImageInputOperation(experiment, worker, image)
{
    m_sink = CreateSink();
    if (source)
        m_sink->Connect(*source);
}

EELSImageInputOperation::~EELSImageInputOperation()
{
    m_sink.reset();
    m_output.reset();
}

IEelsSpectrumImageOutput& EELSImageInputOperation::Output()
{
    return *m_output;
}

std::shared_ptr<Pipeline::ISink> EELSImageInputOperation::CreateSink()
{
    auto sink = std::make_shared<Pipeline::SignalSlotSink>();
    // The connection lives as long as the sink, which this operation owns.
    sink->ConnectBufferSignal([this](const Pipeline::Buffer& buffer) { OnBuffer(buffer); });
    return sink;
}

void EELSImageInputOperation::OnBuffer(const Pipeline::Buffer& buffer)
{
    const auto size = m_image.GetSize();
    const auto& description = std::get<Pipeline::SpectrumBufferDescription>(buffer.description);
    ++m_received;
    if (m_received != size.width)
        return;
    *m_report << "EELSImageInputOperation - Received Spectrum Line: " << m_line << std::endl;
    *m_report << "EELS Metadata : Dispersion: " << description.dispersion << ",   OffSet: " << description.offset
              << std::endl;
    ++m_line;
    if (m_line == size.height)
        m_line = 0;
    m_received = 0;
}

void EELSImageInputOperation::Disconnect()
{
    if (m_sink)
        m_sink->Disconnect();
}

void EELSImageInputOperation::UpdateProgress(const ProgressMap&) {}

} // namespace Qyr::Oskel::DataModel
