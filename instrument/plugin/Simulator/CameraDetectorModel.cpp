// The drawn viewing-screen camera image and its raw image.
#include "Simulator/DetectorModels.h"
#include "Simulator/Models/RawImageAccess.h"
#include "Simulator/Models/ScreenImage.h"

#include "Base/ScanConversions.h"
#include "Core/CallPattern.h"
#include "Kelvo/Cameras.h"

#include <Keelson/Exceptions.h>
#include <Keelson/MultiThreadedApartment.h>
#include <Keelson/ScopedLog.h>
#include <pixelbank/Pixelbank.h>

namespace Qyr::Tem::Kelvo::Simulator {

// The instrument and configuration are kept by the base class; the methods here read the
// instrument from there.
CameraDetectorModel::CameraDetectorModel(IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : ModelBase(instrument, std::move(configuration))
{
}

// Passes an empty task name on, so both overloads share one path and the same handling of
// failures.
Qyr::MtaComPtr<Pixelbank::IRawImage2> CameraDetectorModel::GetSimulatedImage() { return GetSimulatedImage(std::wstring()); }

// Two layers of handling: the inner one turns a std::exception from simulating or drawing into an
// empty result, the outer one reports anything else and lets it through. Callers must therefore
// expect both an empty pointer and an exception.
Qyr::MtaComPtr<Pixelbank::IRawImage2> CameraDetectorModel::GetSimulatedImage(const std::wstring& taskName)
{
    constexpr const wchar_t* name = L"Qyr::Tem::Kelvo::Simulator::CameraDetectorModel::GetSimulatedImage";
    try {
        ScopedLog log(name);
        try {
            BeamModel model = SimulateMicroscope(taskName);
            // The settings give the size in unbinned pixels, so it is reduced here, once, after
            // the simulation. A 4096 x 4096 image with binning 4 x 2 is drawn as 1024 x 2048.
            model.imageSize.x /= model.binning.x;
            model.imageSize.y /= model.binning.y;
            return DrawImage(model);
        } catch (const std::exception&) {
            // The empty pointer stands for "no image"; the reason for the failure is not passed
            // on.
            return Qyr::MtaComPtr<Pixelbank::IRawImage2>();
        }
    } catch (...) {
        // Reports first, then rethrows the same exception object with its type intact.
        HandleException(name, true);
        throw;
    }
}

MicroscopeState CameraDetectorModel::SetDetectorProperties(const SimulatorSettings& settings, MicroscopeState state)
{
    // The base class goes first, because the pixel size it leaves in the state is scaled below.
    state = ModelBase::SetDetectorProperties(settings, state);
    // The context is created just to read its binning and is dropped on return, so the value is
    // that of a new context, not of one a caller has configured.
    auto context = m_instrument->GetDetectors().GetCameraDetectors()->GetVistrelDetector().CreateContext();
    const auto binning = context->GetPixelBinning();
    state.binning = {static_cast<double>(binning.width), static_cast<double>(binning.height)};
    // A binned pixel covers several sensor pixels: with binning 4 it is 4 times as wide.
    // GetSimulatedImage divides the pixel count by the same 4, so the field of view stays the
    // same.
    state.pixelSize = {state.pixelSize.x * state.binning.x, state.pixelSize.y * state.binning.y};
    // Left unbinned on purpose of the later division in GetSimulatedImage; dividing here as well
    // would apply the binning twice.
    state.imageSize = settings.imageSize;
    return state;
}

// The size test is a negated "at least 1", so it also refuses NaN and sizes that binning pushes
// below one pixel: a width of 2 with binning 4 does not pass.
Qyr::MtaComPtr<Pixelbank::IRawImage2> CameraDetectorModel::DrawImage(const BeamModel& model)
{
    return Base::RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorModel::DrawImage", [&] {
        // A settings file without a SampleImage element gives a 0 x 0 image: no image at all.
        if (!(model.imageSize.x >= 1 && model.imageSize.y >= 1))
            throw KelvoException("The simulated image is empty (SampleImage missing).");
        // The drawing is plain computation and runs on the calling thread; just the creation and
        // filling of the COM image go to the apartment.
        const SimulatorImage image = DrawBeamImage(model);
        // The temporary smart pointer from ToRawImage lives until the end of the expression, so
        // its raw pointer is still valid while the returned pointer is built from it.
        return MultiThreadedApartment::GetInstance()->Invoke(
            [&] { return Qyr::MtaComPtr<Pixelbank::IRawImage2>(ToRawImage(image.View()).p); });
    });
}

// Describes the pixel layout, has the factory create an image of that layout, then copies the view
// into it. Each COM call is checked, so a failure raises instead of leaving a half-filled image.
// DrawImage calls this inside the apartment.
ATL::CComPtr<Pixelbank::IRawImage2> ToRawImage(const ImageView& view)
{
    auto factory = Base::CreateComInstance<Pixelbank::IRawImageFactory>(Pixelbank::CLSID_RawImageFactory);
    auto format = Base::CreateComInstance<Pixelbank::IRawImageFormat>(Pixelbank::CLSID_RawImageFormat);
    Qyr::ThrowIfFailed(format->put_Width(view.width));
    Qyr::ThrowIfFailed(format->put_Height(view.height));
    // Bit depth and strides must agree: 16 bits are 2 bytes per pixel, which the pixel stride, the
    // row stride and the 16-bit view used for copying all rely on.
    Qyr::ThrowIfFailed(format->put_BitsPerPixel(16));
    Qyr::ThrowIfFailed(format->put_Encoding(0));
    Qyr::ThrowIfFailed(format->put_DataOffset(0));
    Qyr::ThrowIfFailed(format->put_PixelStride(2));
    // In bytes, with no padding between rows: a width of 1024 gives 2048.
    Qyr::ThrowIfFailed(format->put_RowStride(2 * view.width));
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    Qyr::ThrowIfFailed(factory->CreateImage(format, 2, &image));
    // Covers a call that reports success but delivers no image, before the pointer is used.
    if (!image)
        throw std::invalid_argument("null IRawImage2");
    {
        // The inner block ends this access object's life as soon as the pixels are copied, before
        // the image is queried and returned.
        RawImageAccess access(image, true);
        CopyImage(view, access.View16());
    }
    ATL::CComPtr<Pixelbank::IRawImage2> result;
    // The query gives the result its own reference, so the image survives when the local pointer
    // releases its reference on return.
    Qyr::ThrowIfFailed(image->QueryInterface(__uuidof(Pixelbank::IRawImage2), reinterpret_cast<void**>(&result)));
    return result;
}

} // namespace Qyr::Tem::Kelvo::Simulator
