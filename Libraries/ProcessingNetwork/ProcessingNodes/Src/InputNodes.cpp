/*
 * Turns images and pattern buffers handed over by the caller into frames on a pipeline source that
 * each node creates for itself and offers as source 1. A push remembers its data and metadata,
 * readies the source's frame sink, creates a new COM frame, fills it through its setup interface
 * and pushes it. The two nodes complete a frame differently: the image node calls UpdateRegion
 * over the whole image after the push, the profile node flushes the sink.
 */
#include "InputNodes.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/PipelineSource.h"

#include "ComErrors/HResultException.h"
#include "MetadataLib/ComTypes.h"
#include "motifset/Motifset.h"
#include "pixelbank/Pixelbank.h"
#include "strainexin/Strainexin.h"

namespace Qyr::Oskel::DataProcessing {

IImageInputNode::~IImageInputNode() = default;
IProfileInputNode::~IProfileInputNode() = default;

namespace InputNodeDetail {

ATL::CComPtr<Flumen::IPipelineSource> NewPipelineSource()
{
    auto created = Qyr::Imaging::Pipeline::CreatePipelineSource(0, nullptr);
    ATL::CComPtr<Flumen::IPipelineSource> source;
    // QueryInterface returns a reference that is already counted; the empty CComPtr takes it over
    // and releases it.
    ThrowIfFailed(created.first->QueryInterface(__uuidof(Flumen::IPipelineSource), reinterpret_cast<void**>(&source)),
                  "IPipelineSource");
    return source;
}

// The frame sink of the source, with its mode set to 0 for the next frame.
ATL::CComPtr<Strainexin::IFrameSink> ReadyFrameSink(Flumen::IPipelineSource* source)
{
    ATL::CComPtr<Strainexin::IInternalSource> internal;
    ThrowIfFailed(source->QueryInterface(__uuidof(Strainexin::IInternalSource), reinterpret_cast<void**>(&internal)),
                  "IInternalSource");
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    ThrowIfFailed(internal->GetFrameSink(&sink), "IInternalSource::GetFrameSink");
    // A call that succeeds can still leave the pointer null, and the next line would dereference
    // it.
    if (!sink)
        throw HResultException(E_POINTER, "IInternalSource::GetFrameSink");
    ThrowIfFailed(sink->put_Mode(0), "IFrameSink::put_Mode");
    return sink;
}

// Walks from the frame to its metadata holder and sets the metadata there. It takes a plain
// IUnknown so that image and pattern frames can share it; an object without IFrameMetadata ends in
// an exception that names the interface.
void AttachMetadata(IUnknown* frame, ::MetadataLib::IMetadata* metadata)
{
    ATL::CComPtr<Strainexin::IFrameMetadata> owner;
    ThrowIfFailed(frame->QueryInterface(__uuidof(Strainexin::IFrameMetadata), reinterpret_cast<void**>(&owner)),
                  "IFrameMetadata");
    ATL::CComPtr<Strainexin::IMetadataHolder> holder;
    ThrowIfFailed(owner->get_MetadataHolder(&holder), "IFrameMetadata::get_MetadataHolder");
    if (!holder)
        throw HResultException(E_POINTER, "IFrameMetadata::get_MetadataHolder");
    ThrowIfFailed(holder->SetMetadata(metadata), "IMetadataHolder::SetMetadata");
}

} // namespace InputNodeDetail

// ---- ImageInputNode -----------------------------------------------------------------------------

ImageInputNode::ImageInputNode() : Node(true, true)
{
    m_source = InputNodeDetail::NewPipelineSource();
    CheckMtaApartment();
    // The wrapper and m_source refer to the same COM source, so what PushImage sends through
    // m_source comes out at the port that other nodes are linked to.
    SetSource(1, std::make_shared<Pipeline::ImagingPipelineSource>(m_source));
}

// Drops the COM references by hand, the source last, before the Node base class empties its port
// tables. The apartment check only writes a debug line, so the releases go ahead in any apartment.
ImageInputNode::~ImageInputNode()
{
    CheckMtaApartment();
    m_metadata.Release();
    m_image.Release();
    m_frame.Release();
    m_source.Release();
}

// The constructor declares inputs but registers none, so a lookup here returns an empty pointer
// instead of throwing NotFoundException, and the id asked for is then listed by GetSinkIds.
std::shared_ptr<Pipeline::ISink> ImageInputNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> ImageInputNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    return GetOutput(id);
}

// Fetches the frame sink directly instead of through ReadyFrameSink, which would also set the
// sink's mode to 0.
void ImageInputNode::SetStill(bool still)
{
    ATL::CComPtr<Strainexin::IInternalSource> internal;
    ThrowIfFailed(m_source->QueryInterface(__uuidof(Strainexin::IInternalSource), reinterpret_cast<void**>(&internal)),
                  "IInternalSource");
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    ThrowIfFailed(internal->GetFrameSink(&sink), "IInternalSource::GetFrameSink");
    ThrowIfFailed(PipelineStandIn::SetStill(sink, still), "PipelineStandIn::SetStill");
}

void ImageInputNode::PushImage(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata)
{
    // Compares object identity, not pixels. Pushing the same image object again merely skips the
    // reassignment; a new frame is still created for it below.
    if (m_image != image)
        m_image = image;
    if (m_metadata != metadata)
        m_metadata = metadata;
    // The old frame has to go before &m_frame is passed to QueryInterface: CComPtr's address
    // operator expects an empty pointer, and overwriting a held one would leak its reference.
    m_frame.Release();

    ATL::CComPtr<Strainexin::IFrameSink> sink = InputNodeDetail::ReadyFrameSink(m_source);
    auto frame = CheckedCoCreateInstance<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ThrowIfFailed(frame->QueryInterface(__uuidof(Strainexin::IImageFrameSetup), reinterpret_cast<void**>(&m_frame)),
                  "IImageFrameSetup");
    ThrowIfFailed(m_frame->SetImage(m_image), "IImageFrameSetup::SetImage");
    ThrowIfFailed(sink->PushFrame(frame, -1), "IFrameSink::PushFrame");
    // Attached before UpdateRegion, the call that completes an image frame, so that the metadata
    // is in place by then.
    if (m_metadata)
        InputNodeDetail::AttachMetadata(m_frame, m_metadata);

    if (!m_image)
        throw HResultException(E_POINTER, "null IRawImage2");
    ATL::CComPtr<IUnknown> sizeObject;
    ThrowIfFailed(m_image->get_Size(&sizeObject), "IRawImage2::get_Size");
    // The size arrives as a bare IUnknown. CComQIPtr queries it for ISize2DInt and stays empty
    // when that fails, so the test is on the pointer and not on an HRESULT.
    ATL::CComQIPtr<QyrComTypesLib::ISize2DInt> size(sizeObject);
    if (!size)
        throw HResultException(E_NOINTERFACE, "ISize2DInt");
    LONG width = 0;
    LONG height = 0;
    ThrowIfFailed(size->get_Width(&width), "get_Width");
    ThrowIfFailed(size->get_Height(&height), "get_Height");
    // The region starts at (0, 0) and spans the full width and height, so one call covers the
    // image. The counter moves only after success: if the push that would be frame 2 throws here,
    // the next push uses 2 again.
    ThrowIfFailed(m_frame->UpdateRegion(0, 0, width, height, m_frameCounter, -1, VARIANT_FALSE), "IImageFrameSetup::UpdateRegion");
    ++m_frameCounter;
}

// ---- ProfileInputNode ---------------------------------------------------------------------------

ProfileInputNode::ProfileInputNode() : Node(true, true)
{
    m_source = InputNodeDetail::NewPipelineSource();
    CheckMtaApartment();
    // PushProfile feeds this same COM source, so its frames leave through port 1.
    SetSource(1, std::make_shared<Pipeline::ImagingPipelineSource>(m_source));
}

// Same order as in ImageInputNode: data and frame first, the source last, all before the base
// class clears the ports.
ProfileInputNode::~ProfileInputNode()
{
    CheckMtaApartment();
    m_metadata.Release();
    m_profile.Release();
    m_frame.Release();
    m_source.Release();
}

std::shared_ptr<Pipeline::ISink> ProfileInputNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> ProfileInputNode::GetSource(std::size_t id)
{
    CheckMtaApartment();
    return GetOutput(id);
}

void ProfileInputNode::PushProfile(ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> profile,
                                   ATL::CComPtr<::MetadataLib::IMetadata> metadata)
{
    if (m_profile != profile)
        m_profile = profile;
    if (m_metadata != metadata)
        m_metadata = metadata;

    ATL::CComPtr<Strainexin::IFrameSink> sink = InputNodeDetail::ReadyFrameSink(m_source);
    auto frame = CheckedCoCreateInstance<Strainexin::IPatternFrame>(Strainexin::CLSID_PatternFrame);
    // Emptied first for the same reason as in PushImage: the address of m_frame is handed out on
    // the next line.
    m_frame.Release();
    ThrowIfFailed(frame->QueryInterface(__uuidof(Strainexin::IPatternFrameSetup), reinterpret_cast<void**>(&m_frame)),
                  "IPatternFrameSetup");
    ThrowIfFailed(m_frame->SetPattern(m_profile), "IPatternFrameSetup::SetPattern");
    // Pattern and metadata are both set before PushFrame, because the flush that follows it
    // completes the frame and leaves no later step to add them.
    if (m_metadata)
        InputNodeDetail::AttachMetadata(m_frame, m_metadata);
    ThrowIfFailed(sink->PushFrame(frame, -1), "IFrameSink::PushFrame");
    // A pattern frame has no region call that completes it: without this it would wait, open,
    // for the next push, and the last profile would never arrive.
    ThrowIfFailed(sink->Flush(), "IFrameSink::Flush");
}

} // namespace Qyr::Oskel::DataProcessing
