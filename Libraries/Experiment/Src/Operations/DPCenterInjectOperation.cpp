/*
 * Reacts to event 6 of a data-access filter by copying the filter's current image and pushing the
 * copy, with a newly built metadata object, into an image node that feeds the output. Connect only
 * links the source to the filter's input sink; the images themselves arrive through the event
 * handler. For ZIV diffraction images the handler first stores a float version of the pattern,
 * from which the centre is found and the calibration offset computed. That stored image is the
 * link between the two steps, so it has to be refreshed before each injection.
 */
#include "Operations/DPCenterInjectOperation.h"

#include "CheckedCoCreateInstance.h"
#include "Imaging/DiffractionPatternCenter.h"
#include "Imaging/RawImages.h"
#include "InputNodes.h"
#include "Operations/CopyImage.h"
#include "Pipeline/ComValueConversions.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "strainexin/Strainexin.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

DPCenterInjectOperation::DPCenterInjectOperation(Experiment& experiment, Threading::BackgroundWorker&)
    : Operation(experiment), m_input(std::make_unique<SingleInput<DPCenterInjectOperation, IImageOutput>>(*this)),
      m_output(std::make_unique<ImageOutput>(*this)), m_node(DataProcessing::MakeUniqueNode<DataProcessing::ImageInputNode>())
{
    m_filter = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IDataAccessFilter::get_Input");
    m_inputSink = std::make_shared<Pipeline::ImagingPipelineSink>(input);
    // The handler is registered before Advise, so that no event can arrive from the filter without
    // one in place.
    m_events.RegisterHandler(6, &DPCenterInjectOperation::OnImageRegionEvent);
    m_events.Advise(m_filter);
    static_cast<IImageOutput&>(*m_output).SetSource(m_node->GetSource(1));
}

DPCenterInjectOperation::~DPCenterInjectOperation()
{
    // Events are cut off first, because the handler works with the filter, the node and the input,
    // which the next steps release.
    m_events.Unadvise();
    m_inputSink.reset();
    m_filter.Release();
    m_node.reset();
    m_output.reset();
    m_patternImage = {};
    m_input.reset();
}

void DPCenterInjectOperation::Connect(IImageOutput& source)
{
    // Checked before anything is linked, so a refused second Connect leaves the existing
    // connection as it is.
    m_input->ThrowIfConnected();
    m_input->Connect(source, m_inputSink);
}

void DPCenterInjectOperation::Disconnect()
{
    m_input->Disconnect();
}

IImageOutput& DPCenterInjectOperation::Source() const
{
    return m_input->GetSource();
}

IImageOutput& DPCenterInjectOperation::Output() const
{
    return *m_output;
}

void DPCenterInjectOperation::OnEventSinkError(const std::string& text)
{
    TriggerError(text);
}

void DPCenterInjectOperation::OnImageRegionEvent(LONG frame, IDispatch* region, VARIANT_BOOL endOfFrame,
                                                 VARIANT_BOOL repeated)
{
    ATL::CComQIPtr<QyrComTypesLib::IRectangleInt> rectangle(region);
    // A null region, or one that does not offer IRectangleInt, gives an empty rectangle instead of
    // an error. OnImageDataChanged ignores the region and the flags, so the whole image is handled
    // either way.
    const Imaging::rectangle<int> area = rectangle ? Pipeline::FromComRectangleInt(rectangle) : Imaging::rectangle<int>{};
    OnImageDataChanged(frame, area, endOfFrame != VARIANT_FALSE, repeated != VARIANT_FALSE);
}

void DPCenterInjectOperation::OnImageDataChanged(long, const Imaging::rectangle<int>&, bool, bool)
{
    using Qyr::MetadataLib::OpticsOperatingMode;
    using Qyr::MetadataLib::OpticsProjectorMode;
    // An event that arrives while no source is connected is dropped here.
    if (!m_input->IsConnected())
        return;
    ATL::CComPtr<IUnknown> metadataObject;
    ThrowIfFailed(m_filter->get_Metadata(&metadataObject), "IDataAccessFilter::get_Metadata");
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ThrowIfFailed(m_filter->get_Image(&image), "IDataAccessFilter::get_Image");
    if (!image)
        throw std::invalid_argument("null IRawImage2");
    // The record is read from the frame's object; the frame's own object is never changed.
    Qyr::MetadataLib::Metadata record;
    // An image without a metadata object is still passed on, with the default record. An object
    // that lacks the IMetadata interface leaves the smart pointer null and ends the handler with
    // E_NOINTERFACE.
    if (metadataObject) {
        ATL::CComQIPtr<::MetadataLib::IMetadata> metadata(metadataObject);
        if (!metadata)
            throw HResultException(E_NOINTERFACE, "IMetadata");
        record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
    }
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    ThrowIfFailed(image->LockRead(0, -1.0, &data), "IRawImage2::LockRead");
    const Imaging::raw_image source = DataProcessing::FromComRawImage(image, data);
    if (record.Optics.ProjectorMode == OpticsProjectorMode::Diffraction &&
        record.Optics.OperatingMode == OpticsOperatingMode::ZIV) {
        // InjectDPCenterMetadata takes the pattern from this member, not from a parameter, so the
        // assignment must come before the call. Images of other modes leave the member as it was.
        m_patternImage = ToFloatImage(ViewOf(source));
        InjectDPCenterMetadata(record);
    }
    // The copy has the source's width, height and pixel type, so the pixels are carried over
    // without conversion.
    Imaging::raw_image copy = DataProcessing::CreateRawImage({source.width, source.height}, source.pixel_type);
    Imaging::CopyImage(ViewOf(source), ViewOf(copy), Imaging::CopyHeightWording::Spaced);
    // Takes its own reference to the COM image, which keeps it alive when the copy is emptied
    // below.
    ATL::CComPtr<Pixelbank::IRawImage2> pushed = copy.com_image;
    // The copy's write lock ends here: readers downstream lock the image for reading.
    copy = {};
    auto metadata = CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    // The output is as still as the input: the image of an opened file, or of an acquisition that
    // has stopped, is the last one, and what is linked to the output later takes it too.
    m_node->SetStill(InputIsStill());
    m_node->PushImage(pushed, metadata);
}

bool DPCenterInjectOperation::InputIsStill() const
{
    // The data-access filter has passed the image on before it reported it: its output end says
    // whether the image's source sends another.
    ATL::CComPtr<Flumen::IPipelineSource> passed;
    bool still = false;
    // IsStill is asked only when the filter returned an output. If the query fails, the flag is
    // reset, since the call may have written to it; every failure therefore counts as not still.
    if (SUCCEEDED(m_filter->get_Output(&passed)) && passed && FAILED(PipelineStandIn::IsStill(passed, &still)))
        still = false;
    return still;
}

void DPCenterInjectOperation::InjectDPCenterMetadata(Qyr::MetadataLib::Metadata& metadata)
{
    const Imaging::coordinate<float> centre = Imaging::FindDiffractionPatternCenter(m_patternImage.View(), 10, 0.8f);
    const std::pair<double, double> pixelSize = metadata.BinaryResult.PixelSize.value_or(std::pair<double, double>{0.0, 0.0});
    // Adding this offset to pixel times pixel size gives 0 at the centre. With the centre at x =
    // 512.5 and a pixel size of 0.01 the offset is -5.125, and 512.5 * 0.01 - 5.125 = 0. An offset
    // already in the record is overwritten, even when the pixel size is missing and the result is
    // zero.
    metadata.BinaryResult.Offset = Qyr::MetadataLib::Vector2<double>{-double(centre.x) * pixelSize.first,
                                                                     -double(centre.y) * pixelSize.second};
}

} // namespace Qyr::Oskel::DataModel
