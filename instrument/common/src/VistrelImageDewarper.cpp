// Dewarping of screen-camera frames through the imaging library's dewarp component.
#include "Keelson/VistrelDewarp.h"
#include "Keelson/Exceptions.h"
#include "Keelson/Logging.h"

#include "ComErrors/ComHelpers.h"
#include "ComErrors/HResultException.h"

#include <pixelbank/Dewarp.h>
#include <pixelbank/Pixelbank.h>
#include <pixelbank/PixelTypes.h>

#include <oleauto.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo {

namespace DewarpPixelTypes {

// The pixel-type table is the raw-image library's (pixelbank/PixelTypes.h); these names only
// forward to it, with its texts.
int PixelTypeFromEncoding(std::int32_t encoding, std::int32_t bits)
{
    if (const auto code = PixelbankStandIn::PixelTypes::FromEncodingBits(encoding, bits))
        return *code;
    throw std::invalid_argument("Unsupported RawImage encoding/bits");
}

int GetRawImageBits(int pixelType)
{
    return ::GetRawImageBits(pixelType);
}

int EncodingOfPixelType(int pixelType)
{
    return ::GetRawImageEncoding(pixelType);
}

} // namespace DewarpPixelTypes

namespace DewarperDetail {

// The image description the output format is built from.
struct ImageDescription {
    std::int32_t width;
    std::int32_t height;
    std::int64_t zero;
    std::int64_t bytesPerPixel;
    std::int64_t bytesPerLine;
    std::int32_t pixelType;
};

std::wstring CreationContext(const CLSID& clsid)
{
    return L"CoCreateInstance(" + Qyr::GuidToWString(clsid) + L")";
}

template <class I>
ATL::CComPtr<I> Create(const CLSID& clsid)
{
    ATL::CComPtr<I> object;
    Qyr::ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&object)),
                       CreationContext(clsid));
    return object;
}

ATL::CComPtr<Pixelbank::IRawImageFormat> GetRawImageEncoding(const ImageDescription& description)
{
    const int bits = DewarpPixelTypes::GetRawImageBits(description.pixelType);   // checks the type first
    auto format = Create<Pixelbank::IRawImageFormat>(Pixelbank::CLSID_RawImageFormat);
    Qyr::ThrowIfFailed(format->put_Width(description.width));
    Qyr::ThrowIfFailed(format->put_Height(description.height));
    Qyr::ThrowIfFailed(format->put_BitsPerPixel(bits));
    Qyr::ThrowIfFailed(format->put_Encoding(DewarpPixelTypes::EncodingOfPixelType(description.pixelType)));
    Qyr::ThrowIfFailed(format->put_DataOffset(static_cast<LONG>(description.zero & 0xFFFFFFFF)));
    Qyr::ThrowIfFailed(format->put_PixelStride(static_cast<LONG>(description.bytesPerPixel)));
    Qyr::ThrowIfFailed(format->put_RowStride(static_cast<LONG>(description.bytesPerLine)));
    return format;
}

ATL::CComPtr<Pixelbank::IDewarpPoint> MakePoint(double x, double y)
{
    auto point = Create<Pixelbank::IDewarpPoint>(Pixelbank::CLSID_DewarpPoint);
    Qyr::ThrowIfFailed(point->put_X(x));
    Qyr::ThrowIfFailed(point->put_Y(y));
    return point;
}

} // namespace DewarperDetail

void VistrelImageDewarper::CheckInputValidity(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image,
                                              VistrelDewarpParameters& parameters, std::int32_t width, std::int32_t height)
{
    if (!image.Get())
        throw DewarpArgumentException("no value for Image defined.");
    if (width == 0 || height == 0)
        throw DewarpArgumentException("zero-sized image supplied.");
    if (!parameters.NumericallyValid({width, height}))
        throw DewarpArgumentException("Illegal dewarp parameters, could lead to division by zeros.");
}

Qyr::MtaComPtr<Pixelbank::IRawImage2> VistrelImageDewarper::DewarpVistrelImage(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image,
                                                                                VistrelDewarpParameters& parameters)
{
    using namespace DewarperDetail;
    return image.Apartment()->Invoke([&]() -> Qyr::MtaComPtr<Pixelbank::IRawImage2> {
        if (!image.Get())
            throw DewarpArgumentException("no value for Image defined.");
        ATL::CComPtr<Pixelbank::IRawImageFormat> input;
        Qyr::ThrowIfFailed(image->get_Format(&input));
        LONG w = 0, h = 0, bits = 0, encoding = 0;
        Qyr::ThrowIfFailed(input->get_Width(&w));
        Qyr::ThrowIfFailed(input->get_Height(&h));
        Qyr::ThrowIfFailed(input->get_BitsPerPixel(&bits));
        Qyr::ThrowIfFailed(input->get_Encoding(&encoding));
        CheckInputValidity(image, parameters, w, h);
        try {
            auto component = Create<Pixelbank::IDewarpComponent>(Pixelbank::CLSID_DewarpComponent);
            ATL::CComPtr<Pixelbank::IDewarpOperation> operation;
            Qyr::ThrowIfFailed(component->get_Operation(&operation));
            const int n = parameters.MaximumSquareImageSize({w, h}).width;
            const double width = w;
            const auto offsetIn = parameters.GetOffsetIn();
            const auto offsetOut = parameters.GetOffsetOut();
            const double half = n / (2.0 * parameters.GetScaling());
            auto inputCentre = MakePoint(offsetIn.x * width, offsetIn.y * width);
            auto outputCentre = MakePoint(half + offsetOut.x * width, half + offsetOut.y * width);
            auto size = Create<Pixelbank::IDewarpSize>(Pixelbank::CLSID_DewarpSize);
            Qyr::ThrowIfFailed(size->put_Width(n));
            Qyr::ThrowIfFailed(size->put_Height(n));
            Qyr::MtaComPtr<Pixelbank::IRawImage2> result;
            const int type = DewarpPixelTypes::PixelTypeFromEncoding(encoding, bits);
            const std::int64_t p = (DewarpPixelTypes::GetRawImageBits(type) + 7) / 8;
            auto format = GetRawImageEncoding({n, n, 0, p, p * n, type});
            Qyr::ThrowIfFailed(format->put_BitsPerPixel(bits));
            auto factory = Create<Pixelbank::IRawImageFactory>(Pixelbank::CLSID_RawImageFactory);
            ATL::CComPtr<Pixelbank::IRawImage2> output;
            Qyr::ThrowIfFailed(factory->CreateImage(format, 1, &output));
            VARIANT interpolation;
            VariantInit(&interpolation);
            interpolation.vt = VT_I4;
            interpolation.lVal = 0;
            ATL::CComPtr<Pixelbank::IRawImage2> dewarped;
            const HRESULT hr = operation->Dewarp(image.Get(), parameters.GetA() * width, parameters.GetB() * width, inputCentre,
                                                 parameters.GetRotateIn(), outputCentre, parameters.GetRotateOut(),
                                                 parameters.GetScaling(), size, interpolation, output, &dewarped);
            VariantClear(&interpolation);
            Qyr::ThrowIfFailed(hr);
            result = dewarped.p;
            return result;
        } catch (const std::exception& e) {
            Logging::Logger::GetInstance()->WriteError(L"VistrelImageDewarper", std::string(e.what()));
            throw;
        }
    });
}

} // namespace Qyr::Tem::Kelvo
