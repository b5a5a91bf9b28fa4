/*
 * Creates one retained-data COM filter, feeds it from a pipeline source and reads back what it
 * last held. Connect joins a source to the filter's input; the getters then ask the filter afresh
 * on each call, so an image and its metadata come from two separate calls and can belong to
 * different moments if data passes in between. Failed HRESULTs become exceptions through
 * ThrowIfFailed. A null object is passed on by the COM getters, while GetImage and GetSpectrum
 * throw on it.
 */
#include "Operations/SnapshotWrapper.h"

#include "CheckedCoCreateInstance.h"
#include "Imaging/RawImages.h"
#include "Pipeline/PipelineEnds.h"
#include "Spectra/ComSpectrumRef.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "pixelbank/Pixelbank.h"

#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SnapshotWrapperDetail {

// Bytes per value: encodings 0 to 4 give 1, 2, 4, 4 and 8, and other numbers throw.
std::size_t ValueSize(std::int32_t encoding)
{
    switch (encoding)
    {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case 3: return 4;
    case 4: return 8;
    default: throw std::runtime_error("SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
}

} // namespace SnapshotWrapperDetail

SnapshotWrapper::SnapshotWrapper()
    : m_filter(std::make_unique<ATL::CComPtr<Conduvia::IRetainedDataFilter>>(
          CheckedCoCreateInstance<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter)))
{
}

SnapshotWrapper::~SnapshotWrapper()
{
    // Releases the COM reference and nulls the smart pointer, so destroying m_filter afterwards
    // does not release it a second time.
    m_filter->Release();
}

Conduvia::IRetainedDataFilter* SnapshotWrapper::GetFilter() const
{
    // A borrowed pointer without AddRef: a caller that outlives this wrapper must take its own
    // reference.
    return m_filter->p;
}

std::shared_ptr<Pipeline::ISink> SnapshotWrapper::Input() const
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed((*m_filter)->get_Input(&input), "IRetainedDataFilter::get_Input");
    // A new sink object per call, so two results differ as pointers (and as map keys) though they
    // lead to the same filter.
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

void SnapshotWrapper::Connect(std::shared_ptr<Pipeline::ISource> source) const
{
    if (!source)
        throw std::invalid_argument("SnapshotWrapper::Connect: null source");
    Input()->Connect(*source);
}

ATL::CComPtr<Pixelbank::IRawImage2> SnapshotWrapper::GetComImage() const
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ThrowIfFailed((*m_filter)->get_Image(&image), "IRetainedDataFilter::get_Image");
    return image;
}

ATL::CComPtr<::MetadataLib::IMetadata> SnapshotWrapper::GetComImageMetadata() const
{
    // Metadata arrives as IUnknown: null skips the query and returns an empty pointer, while an
    // object without IMetadata throws.
    ATL::CComPtr<IUnknown> object;
    ThrowIfFailed((*m_filter)->get_Metadata(&object), "IRetainedDataFilter::get_Metadata");
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    if (object)
        ThrowIfFailed(object->QueryInterface(__uuidof(::MetadataLib::IMetadata), reinterpret_cast<void**>(&metadata)),
                      "IMetadata");
    return metadata;
}

Qyr::Imaging::raw_image SnapshotWrapper::GetImage() const
{
    auto image = GetComImage();
    if (!image)
        throw std::invalid_argument("null IRawImage2");
    // This local holds the locked buffer until the conversion below has returned.
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    ThrowIfFailed(image->LockRead(0, -1.0, &data), "IRawImage2::LockRead");
    return DataProcessing::FromComRawImage(image, data);
}

Qyr::MetadataLib::Metadata SnapshotWrapper::GetImageMetadata() const
{
    return Qyr::MetadataLib::Com::Conversion::FromComMetadata(GetComImageMetadata());
}

Qyr::Imaging::Spectrum::StlSpectrum SnapshotWrapper::GetSpectrum() const
{
    ATL::CComPtr<IUnknown> object;
    ThrowIfFailed((*m_filter)->get_Spectrum(&object), "IRetainedDataFilter::get_Spectrum");
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    if (object)
        ThrowIfFailed(object->QueryInterface(__uuidof(Chromaline::ISpectrum), reinterpret_cast<void**>(&spectrum)),
                      "ISpectrum");
    if (!spectrum)
        throw std::invalid_argument("null ISpectrum");
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    ThrowIfFailed(spectrum->get_Buffer(&buffer), "ISpectrum::get_Buffer");
    const ComSpectrumRef source(spectrum, buffer);
    // Called for its throw alone; the size is not used. An encoding without a known size stops
    // here, before the result is built.
    SnapshotWrapperDetail::ValueSize(source.encoding);
    Qyr::Imaging::Spectrum::StlSpectrum result(source.encoding, source.bin_count, source.info);
    const auto values = source.get_spectrum_data<std::uint16_t>();
    // Two bytes per bin, so 1024 bins copy 2048 bytes. The factor belongs to the uint16_t access
    // above, and the two must change together.
    std::memcpy(result.data, values.data, static_cast<std::size_t>(source.bin_count) * 2);
    return result;
}

} // namespace Qyr::Oskel::DataModel
