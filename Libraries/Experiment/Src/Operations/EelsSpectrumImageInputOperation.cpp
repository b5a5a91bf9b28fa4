/*
 * Fills an EELS spectrum image pixel by pixel from incoming spectra, or replays a stored image
 * through a retrieval node. Each constructor first builds the outputs, the data-access filter and
 * its event sink; one then waits for direct calls, one listens to a live source, and one starts
 * the replay. Live data goes from the filter's event to OnSpectrumDataChanged and on to
 * ReceiveSpectrum, which writes at a running pixel position. The replay path shares only the image
 * output with this and depends on a ready flag that tells whether the retrieval node has its data
 * store.
 */
#include "Operations/EelsSpectrumImageInputOperation.h"

#include "CheckedCoCreateInstance.h"
#include "DataStorage/ImageRetrievalNode.h"
#include "Image/Image.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Spectra/ComSpectrumRef.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "ComErrors/HResultException.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

// Ties the event sink to its owner, which it keeps by reference, so it must not outlive the
// operation.
struct EelsSpectrumImageInputOperation::Events {
    explicit Events(EelsSpectrumImageInputOperation& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<EelsSpectrumImageInputOperation, Pipeline::ConduviaLibrary,
                                                 Conduvia::IDataAccessFilterEvents>
        sink;
};

// Shared first step of the constructors; it has to precede Play and RegisterHandler, which use the
// image output and the sink made here.
void EelsSpectrumImageInputOperation::Construct()
{
    const auto size = m_image->GetSize();
    // Rejecting an empty image before anything is created means no event registration has to be
    // undone.
    if (size.width <= 0 || size.height <= 0)
        throw std::invalid_argument("An EELS spectrum image of size 0 can not receive spectra");
    m_output = std::make_unique<EelsSpectrumImageOutput>(*this, m_image);
    m_imageOutput = std::make_unique<ImageOutput>(*this);
    m_filter = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    m_events = std::make_unique<Events>(*this);
    m_events->sink.Advise(m_filter);
}

EelsSpectrumImageInputOperation::EelsSpectrumImageInputOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                                 EelsSpectrumImage& image)
    : InputOperation(experiment), m_image(&image)
{
    Construct();
    m_image->SetMetadataToSpectrumInfo();
}

EelsSpectrumImageInputOperation::EelsSpectrumImageInputOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                                 EelsSpectrumImage& image,
                                                                 std::shared_ptr<Pipeline::ISource> source)
    : InputOperation(experiment), m_image(&image)
{
    Construct();
    // The handler is registered before the source is connected, so data arriving on connection
    // already finds it. A null source is accepted and leaves the filter's input unconnected.
    m_events->sink.RegisterHandler(9, &EelsSpectrumImageInputOperation::OnSpectrumDataChanged);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input));
    if (source)
        Pipeline::ImagingPipelineSink(input).Connect(*source);
}

EelsSpectrumImageInputOperation::EelsSpectrumImageInputOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                                 EelsSpectrumImage& image, Image& stored)
    : InputOperation(experiment), m_image(&image), m_stored(&stored)
{
    Construct();
    Play();
    m_image->SetMetadataToSpectrumInfo();
}

EelsSpectrumImageInputOperation::~EelsSpectrumImageInputOperation()
{
    // An exception leaving a destructor would end the process, so failures of Stop are swallowed
    // and the teardown goes on.
    try {
        Stop();
    } catch (...) {
    }
    if (m_events) {
        try {
            m_events->sink.Unadvise();
        } catch (...) {
            // A failing release of the registration is ignored: the filter goes anyway.
        }
    }
    // The sink goes before the filter it was advised on, and the outputs go last.
    m_events.reset();
    m_filter.Release();
    m_retrievalNode.reset();
    m_imageOutput.reset();
    m_output.reset();
}

IEelsSpectrumImageOutput& EelsSpectrumImageInputOperation::Output() const
{
    return *m_output;
}

IImageOutput& EelsSpectrumImageInputOperation::GetImageOutput() const
{
    return *m_imageOutput;
}

void EelsSpectrumImageInputOperation::Disconnect()
{
    ResetRetrievalNode();
}

void EelsSpectrumImageInputOperation::Flush(bool)
{
    // Without a replay there may be no node, and then there is nothing to wait for.
    if (m_retrievalNode)
        m_retrievalNode->Wait();
}

void EelsSpectrumImageInputOperation::Play()
{
    InitRetrievalNodeIfNeeded();
    // The source is handed over on each Play, because Disconnect may have replaced the node, and
    // before playing starts, so the output is already attached.
    ConnectOperationOutput(m_retrievalNode->GetSource(1));
    m_retrievalNode->Play();
}

void EelsSpectrumImageInputOperation::Stop()
{
    // The flag also guards the pointer: it is set only once a node exists. A fresh node left by
    // Disconnect is not stopped.
    if (m_retrievalReady)
        m_retrievalNode->Stop();
}

void EelsSpectrumImageInputOperation::InitRetrievalNodeIfNeeded()
{
    if (m_retrievalReady)
        return;
    if (!m_retrievalNode)
        m_retrievalNode = std::make_unique<DataStorage::ImageRetrievalNode>();
    // Throws for an operation built without a stored image, so Play works only with the replay
    // constructor. The flag stays false in that case.
    if (!m_stored)
        throw std::logic_error("There is no stored image to replay");
    m_retrievalNode->SetDataStore(m_stored->GetImageDataStorageContainer().at(0));
    m_retrievalReady = true;
}

void EelsSpectrumImageInputOperation::ResetRetrievalNode()
{
    // The new node has no data store yet; clearing the flag makes the next Play supply it again.
    m_retrievalNode = std::make_unique<DataStorage::ImageRetrievalNode>();
    m_retrievalReady = false;
}

void EelsSpectrumImageInputOperation::ConnectOperationOutput(std::shared_ptr<Pipeline::ISource> source)
{
    static_cast<IPipelineOutput&>(*m_imageOutput).SetSource(std::move(source));
}

void EelsSpectrumImageInputOperation::ReceiveSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum)
{
    const auto size = m_image->GetSize();
    if (size.width <= 0 || size.height <= 0)
        throw std::invalid_argument("An EELS spectrum image of size 0 can not receive spectra");
    // Throws "spectrum::get_spectrum_data(): invalid typecast" for values other than floats.
    const auto data = spectrum.get_spectrum_data<float>();
    // The position moves on only after the spectrum was added, so an exception leaves it at the
    // same pixel for the next one.
    m_image->AddSpectrum(data, spectrum.info, m_nextPixel);
    // The image's metadata is taken from the spectrum at the origin, and again each time the
    // position has wrapped back there.
    if (m_nextPixel.x == 0 && m_nextPixel.y == 0)
        m_image->SetSpectrumInfoToMetadata(spectrum.info);
    // Advances row by row. In an image 3 wide and 2 high, (2,0) is followed by (0,1), and (2,1) by
    // (0,0), so further spectra start over at the first pixel.
    if (++m_nextPixel.x >= size.width) {
        m_nextPixel.x = 0;
        if (++m_nextPixel.y >= size.height)
            m_nextPixel.y = 0;
    }
}

void EelsSpectrumImageInputOperation::OnSpectrumDataChanged(ULONG, VARIANT_BOOL last)
{
    // An event with this flag set is ignored, and the filter's data is not fetched for it.
    if (last != VARIANT_FALSE)
        return;
    ATL::CComPtr<IUnknown> data;
    ThrowIfFailed(m_filter->GetData(&data));
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    if (!spectrum)
        throw HResultException(E_NOINTERFACE, "The data-access filter's data is no spectrum");
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    ThrowIfFailed(spectrum->get_Buffer(&buffer));
    // The holder lives until ReceiveSpectrum has returned, so the spectrum reference stays valid
    // throughout the call.
    const ComSpectrumRef holder(spectrum, buffer);
    ReceiveSpectrum(holder);
}

} // namespace Qyr::Oskel::DataModel
