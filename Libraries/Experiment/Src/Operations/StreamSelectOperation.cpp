/*
 * Decides at construction, by asking the spectrum for its data sink, whether spectra are replayed
 * from storage or rendered from a live stream. In replay the output reads from the retrieval node,
 * which runs once Start is called. In live mode it reads from the render node that Connect feeds,
 * and a store node is attached to that same render source when the spectrum announces a sink.
 */
#include "Operations/StreamSelectOperation.h"

#include "DataStorage/ImageRetrievalNode.h"
#include "DataStorage/ImageStoreNode.h"
#include "Spectra/Spectrum.h"
#include "SpectrumStreamNodes.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

StreamSelectOperation::StreamSelectOperation(Experiment& experiment, Threading::BackgroundWorker&, Spectrum* spectrum)
    : Operation(experiment),
      m_renderNode(std::make_unique<DataProcessing::StreamRenderNode>()),
      m_input(std::make_unique<SingleInput<StreamSelectOperation, ISpectrumStreamOutput>>(*this)),
      m_spectrum(spectrum)
{
    // A null spectrum counts as live: the stream is rendered, but with no subscription this
    // operation creates no store node.
    Filters::ISpectrumData* sink = m_spectrum ? m_spectrum->GetSpectrumDataStorageSink() : nullptr;
    if (sink) {
        InitRetrievalNode();
        const auto ids = m_retrievalNode->GetSourceIds();
        if (ids.empty())
            throw std::runtime_error("The spectrum retrieval node has no source");
        m_output = std::make_unique<SpectrumOutput>(experiment, *this, m_retrievalNode->GetSource(ids.front()));
    } else {
        m_output = std::make_unique<SpectrumOutput>(experiment, *this, m_renderNode->GetSource(1));
        ConnectSpectrumStorageSinkChangedSignal();
    }
}

StreamSelectOperation::~StreamSelectOperation()
{
    // The subscription ends before the store node goes, so a late signal cannot create another
    // one. The render node goes last because the store node and the live output use its source.
    m_retrievalNode.reset();
    m_storageSinkConnection.disconnect();
    m_storeNode.reset();
    m_output.reset();
    m_input.reset();
    m_renderNode.reset();
}

void StreamSelectOperation::InitRetrievalNode()
{
    m_retrievalNode = std::make_unique<DataStorage::SpectrumRetrievalNode>();
    m_retrievalNode->SetDataStore(m_spectrum->GetSpectrumDataStorageSink());
}

void StreamSelectOperation::ConnectSpectrumStorageSinkChangedSignal()
{
    if (!m_spectrum)
        return;
    m_storageSinkConnection = m_spectrum->ConnectSpectrumStorageSinkChangedSignal([this] { OnStorageSinkChanged(); });
}

void StreamSelectOperation::OnStorageSinkChanged()
{
    // The subscription exists only for a non-null spectrum, so no check is needed here. A repeated
    // signal replaces the store node, while a null sink leaves the present one working.
    Filters::ISpectrumData* sink = m_spectrum->GetSpectrumDataStorageSink();
    if (!sink)
        return;
    m_storeNode = std::make_unique<DataStorage::ImageStoreNode>();
    m_storeNode->SetSpectrumDataStore(sink);
    m_storeNode->GetSink(0)->Connect(*m_renderNode->GetSource(1));
}

void StreamSelectOperation::Connect(ISpectrumStreamOutput& source)
{
    auto sink = m_renderNode->GetSink(1);
    m_input->ThrowIfConnected();
    m_input->Connect(source, sink);
}

void StreamSelectOperation::Start()
{
    // Live mode renders the stream as it comes: there is nothing to replay.
    if (!m_retrievalNode)
        throw std::logic_error("Only an operation over a stored spectrum can replay it");
    m_retrievalNode->Start();
}

void StreamSelectOperation::Flush(bool)
{
    // At most one of these two nodes exists: the store node comes from the live-mode subscription,
    // the retrieval node from replay.
    if (m_storeNode)
        m_storeNode->Wait();
    if (m_retrievalNode)
        m_retrievalNode->Wait();
    m_renderNode->Wait();
}

ISpectrumOutput& StreamSelectOperation::Output() const
{
    return *m_output;
}

} // namespace Qyr::Oskel::DataModel
