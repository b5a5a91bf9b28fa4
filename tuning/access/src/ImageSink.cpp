// The image sink on a snapshot filter of the acquisition pipeline.
#include "Qyr/Prismo/Infra/KelvoAccess/ImageSink.h"
#include "Qyr/Prismo/Infra/KelvoAccess/MetadataConversion.h"

#include "ComErrors/ComCallHelpers.h"
#include "ComErrors/HResultException.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>

#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>

#include <atlbase.h>
#include <oleauto.h>

#include <exception>
#include <sstream>

namespace Qyr::Prismo::Infra::KelvoAccess {

namespace ImageSinkState {
// Set while the library starts.
const std::wstring kLogSource = L"Gantry.ImageSink";
} // namespace ImageSinkState

const std::wstring& ImageSinkLogSource()
{
    return ImageSinkState::kLogSource;
}

IImageSink::~IImageSink() = default;

ImageSink::ImageSink(Flumen::IPipelineSource* source)
{
    using Qyr::Tem::Kelvo::CallComMethod;
    auto logger = Logging::Logger::GetInstance();
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    ATL::CComPtr<Flumen::IPipelineInput> input;
    try {
        logger->WriteInfo(ImageSinkLogSource(), std::wstring(L"Creating SnapshotFilter"));
        Qyr::CheckedCoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL, filter);
        logger->WriteInfo(ImageSinkLogSource(), std::wstring(L"Get Input from SnapshotFilter"));
        CallComMethod(filter.p, &Conduvia::IRetainedDataFilter::get_Input, &input.p);
        logger->WriteInfo(ImageSinkLogSource(), std::wstring(L"Connecting to SnapshotFilter"));
        CallComMethod(input.p, &Flumen::IPipelineInput::Connect, source);
    } catch (const std::exception& error) {
        std::wostringstream text;
        text << L"Failed connecting with the image sink: " << error.what();
        logger->WriteError(ImageSinkLogSource(), text.str());
        throw;
    }
    m_filter = filter.Detach();
    m_input = input.Detach();
}

ImageSink::~ImageSink()
{
    const HRESULT hr = m_input->Disconnect();
    if (FAILED(hr)) {
        try {
            std::wostringstream text;
            text << L"Failed disconnecting with the image sink: " << hr;
            Logging::Logger::GetInstance()->WriteError(ImageSinkLogSource(), text.str());
        } catch (...) {
            // A destructor throws nothing; the line is lost when the logger cannot write it.
        }
    }
    m_input->Release();
    m_filter->Release();
}

Qyr::Prismo::Unmanaged::MicroscopeImage ImageSink::GetImage()
{
    using Qyr::Tem::Kelvo::CallComMethod;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    CallComMethod(m_filter, &Conduvia::IRetainedDataFilter::get_Image, &image.p);
    const auto part = Qyr::Prismo::Unmanaged::FromRawImage(image);
    const auto metadata = ReadMetadata();
    return Qyr::Prismo::Unmanaged::MicroscopeImage(part, metadata);
}

Qyr::Prismo::Unmanaged::MicroscopeImage ImageSink::GetImage(int which)
{
    using Qyr::Tem::Kelvo::CallComMethod;
    ATL::CComPtr<Conduvia::IRetainedImage> holder;
    CallComMethod(m_filter, &Conduvia::IRetainedDataFilter::GetRetainedImage, static_cast<LONG>(which), &holder.p);
    ATL::CComVariant value;
    CallComMethod(holder.p, &Conduvia::IRetainedImage::get_Image, static_cast<VARIANT*>(&value));
    Qyr::Prismo::Unmanaged::RawImage part;
    {
        auto image = Qyr::VariantToInterface<Pixelbank::IRawImage2>(value);
        part = Qyr::Prismo::Unmanaged::FromRawImage(image);
    }
    const auto metadata = ReadMetadata();
    return Qyr::Prismo::Unmanaged::MicroscopeImage(part, metadata);
}

Qyr::Prismo::Unmanaged::ImageMetadata ImageSink::ReadMetadata()
{
    using Qyr::Tem::Kelvo::CallComMethod;
    ATL::CComPtr<IUnknown> metadata;
    CallComMethod(m_filter, &Conduvia::IRetainedDataFilter::get_Metadata, &metadata.p);
    return ReadImageMetadata(metadata);
}

} // namespace Qyr::Prismo::Infra::KelvoAccess
