// The simulation factory and its image sink (see SimulationFactory.h).
#include "Qyr/Prismo/Infra/KelvoAccess/SimulationFactory.h"

#include "AccessFactory.h"
#include "TestConfigurationReader.h"

#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include "ComErrors/ComCallHelpers.h"

#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>

#include <atlbase.h>
#include <oleauto.h>

#include <mutex>
#include <stdexcept>

namespace Qyr::Prismo::Infra::KelvoAccess {

namespace SimulationDetail {

// The one simulation sink of the process, shared by every simulation factory.
struct SharedSink {
    // Guards the check and the creation of the sink in CreateImageSink.
    std::mutex mutex;
    // Null until the first request; afterwards this reference keeps the sink alive even when the
    // factories that handed it out are gone.
    std::shared_ptr<IImageSink> sink;
};

SharedSink& Shared()
{
    // A function-local static is built on the first call, and the language makes that thread-safe,
    // so the mutex exists before anyone locks it.
    static SharedSink shared;
    return shared;
}

// The image file's image, its pixels addressed in place.
Qyr::Prismo::Unmanaged::RawImage LoadTestImage(const std::wstring& fileName)
{
    ATL::CComBSTR name(static_cast<int>(fileName.size()), fileName.c_str());
    ATL::CComPtr<Pixelbank::IImageFileFactory> files =
        Qyr::CheckedCoCreateInstance<Pixelbank::IImageFileFactory>(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL);
    ATL::CComPtr<Pixelbank::IImageFile> file;
    Qyr::Tem::Kelvo::CallComMethod(files.p, &Pixelbank::IImageFileFactory::Open, static_cast<BSTR>(name), 0L, &file.p);
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    if (file)
        file->QueryInterface(__uuidof(Pixelbank::IRawImage2), reinterpret_cast<void**>(&image.p));
    // One check covers two cases: no file was delivered, or the file does not offer the raw image
    // interface, in which case QueryInterface leaves the pointer null.
    if (!image)
        throw std::invalid_argument("null IRawImage2");
    // The local COM pointers are released on return; the part keeps its own references to image
    // and buffer, so its pixels stay available.
    return Qyr::Prismo::Unmanaged::FromRawImage(image);
}

} // namespace SimulationDetail

std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> SimulationFactory::GetInstrumentControl()
{
    // Logging is configured before the instrument control is requested, on each call.
    ConfigurePlatformLogging();
    return Qyr::Tem::Kelvo::IInstrumentControl::GetInstance();
}

std::shared_ptr<IImageSink> SimulationFactory::CreateImageSink(Flumen::IPipelineSource*)
{
    // The pipeline source is ignored. The lock spans test and creation, so two threads cannot
    // create two sinks, and callers share one position in the image sequence.
    auto& shared = SimulationDetail::Shared();
    std::lock_guard lock(shared.mutex);
    if (!shared.sink)
        shared.sink = std::make_shared<SimulationImageSink>();
    return shared.sink;
}

Qyr::Prismo::Unmanaged::MicroscopeImage SimulationImageSink::GetImage()
{
    // The configuration is read anew for each image, so an edited file takes effect on the next
    // call. A reading error throws before m_next moves.
    const Qyr::Prismo::Infra::Utilities::TestConfigurationReader reader;
    Qyr::Prismo::Infra::Utilities::TestImages images = reader.GetDefaultTaskImages();
    // A number the table lacks (a gap) gets an entry without a file name.
    const Qyr::Prismo::Infra::Utilities::TestImage& entry = images[static_cast<int>(m_next)];
    Qyr::Prismo::Unmanaged::RawImage part = SimulationDetail::LoadTestImage(entry.FileName);

    Qyr::Prismo::Unmanaged::ImageMetadata metadata;
    // The single configured value serves both axes; without one, the metadata keeps its default.
    if (entry.PixelSize)
        metadata.BinaryResult.PixelSize = Qyr::Tem::Kelvo::Types::Size2D<double>{*entry.PixelSize, *entry.PixelSize};
    if (entry.AccelerationVoltage)
        metadata.Optics.AccelerationVoltage = *entry.AccelerationVoltage;
    metadata.BinaryResult.ImageSize =
        Qyr::Tem::Kelvo::Types::Size2D<double>{static_cast<double>(part.width), static_cast<double>(part.height)};
    auto detector = std::make_shared<Qyr::Tem::Kelvo::Types::ImagingDetector>();
    detector->ExposureTime = 4.0;
    metadata.BinaryResult.DetectorIndex = 0;
    metadata.Detectors.push_back(detector);

    // The position advances only after a successful load, so a failed image is tried again. With
    // three images the numbers run 1, 2, 3, and then 4 exceeds the size and wraps to 1.
    ++m_next;
    if (m_next > images.size())
        m_next = 1;
    return Qyr::Prismo::Unmanaged::MicroscopeImage(part, metadata);
}

Qyr::Prismo::Unmanaged::MicroscopeImage SimulationImageSink::GetImage(int)
{
    // The argument is ignored; both overloads advance the same sequence.
    return GetImage();
}

std::shared_ptr<IFactory> CreateSimulationFactory()
{
    return std::make_shared<SimulationFactory>();
}

} // namespace Qyr::Prismo::Infra::KelvoAccess
