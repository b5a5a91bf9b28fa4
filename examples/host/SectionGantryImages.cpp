// Gantry's image path: a simulated camera frame is sent with a complete metadata object through
// a pipeline source; an image sink made by the access factory hands it out as a MicroscopeImage
// that addresses the same pixels; the section prints the size, pixel type, a pixel checksum and
// three metadata fields, and checks the record against what was written.
#include "DemoSection.h"

#include "MetadataWriting.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"

#include "conduvia/Conduvia.h"
#include "pipelinesim/SimulatedAcquisition.h"

#include <atlcom.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

namespace HostGantryImages {

template <typename T>
ATL::CComPtr<T> Make(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

std::string Hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// FNV-1a over the pixel bytes, read the way the tasks read them.
uint64_t Checksum(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, int bytesPerPixel)
{
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int b = 0; b < bytesPerPixel; ++b)
                hash = (hash ^ image.PixelAddress(x, y)[b]) * 1099511628211ull;
    return hash;
}

// Bytes above 0x7F (the record keeps the low byte of each character) as \xNN.
std::string Printable(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            text.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            text += escaped;
        }
    }
    return text;
}

int Run(const QyrHost::Options&)
{
    namespace Access = Qyr::Prismo::Infra::KelvoAccess;
    QyrHost::Heading("Gantry images");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    QyrHost::Checks check;
    try {
        // One camera frame of the simulated acquisition, kept by a snapshot.
        PipelineStandIn::SimulationSettings settings;
        settings.kind = PipelineStandIn::SimulationSettings::Kind::Camera;
        settings.width = 128;
        settings.height = 96;
        settings.noise = 2;
        PipelineStandIn::SimulatedAcquisition camera(settings);
        ATL::CComPtr<Flumen::IPipelineSource> cameraOutput;
        camera.GetOutput(0, &cameraOutput.p);
        auto snapshot = Make<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        ATL::CComPtr<Flumen::IPipelineInput> snapshotInput;
        snapshot->get_Input(&snapshotInput.p);
        snapshotInput->Connect(cameraOutput);
        camera.Acquire(1);
        snapshot->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> frame;
        snapshot->get_Image(&frame.p);
        snapshotInput->Disconnect();
        if (!frame)
            throw std::runtime_error("the simulated camera made no frame");

        // The frame again, now with complete metadata, from a pipeline source into the sink.
        auto input = Make<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
        ATL::CComPtr<Flumen::IPipelineSource> source;
        input->get_Output(&source.p);
        auto sink = Access::GetFactory()->CreateImageSink(source);
        const auto written = GantryTestSupport::FullRecord();
        input->put_Metadata(GantryTestSupport::MetadataOf(written));
        input->SendImage(frame);

        const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        std::optional<Qyr::Prismo::Unmanaged::MicroscopeImage> image;
        while (!image) {
            try {
                image = sink->GetImage();
            } catch (const std::invalid_argument&) {
                if (std::chrono::steady_clock::now() > deadline)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(frame, layout, &pixels);
        const auto part = image->GetRawImage();
        const bool samePixels = part.data + part.offset == pixels + layout.dataOffset;
        const auto record = image->GetMetadata();
        const bool sameRecord = record.Core == written.Core && record.Optics == written.Optics &&
                                record.BinaryResult == written.BinaryResult && record.Stage == written.Stage &&
                                record.Detectors.size() == written.Detectors.size();

        QyrHost::Line("size " + std::to_string(image->Width()) + " x " + std::to_string(image->Height()) +
                      ", pixel type " + std::to_string(static_cast<int>(image->GetPixelType())));
        QyrHost::Line("pixel checksum " + Hex(Checksum(*image, 2)));
        QyrHost::Line(std::string("pixels addressed in place: ") + (samePixels ? "yes" : "NO"));
        QyrHost::Line("acceleration voltage " + std::to_string(*record.Optics.AccelerationVoltage));
        QyrHost::Line("pixel size " + std::to_string(record.BinaryResult.PixelSize->X) + " x " +
                      std::to_string(record.BinaryResult.PixelSize->Y));
        QyrHost::Line("manufacturer \"" + Printable(record.Instrument.Manufacturer) + "\"");
        QyrHost::Line(std::to_string(record.Detectors.size()) + " detectors; record " +
                      (sameRecord ? "equals what was written" : "DIFFERS from what was written"));
        // The sink hands out the frame sent, in place, with the record written.
        check.Equal("width", 128, static_cast<int>(image->Width()));
        check.Equal("height", 96, static_cast<int>(image->Height()));
        check.Equal("pixels addressed in place", true, samePixels);
        check.Equal("the record equals what was written", true, sameRecord);
        if (written.Optics.AccelerationVoltage && record.Optics.AccelerationVoltage)
            check.Equal("acceleration voltage", *written.Optics.AccelerationVoltage, *record.Optics.AccelerationVoltage);
        if (written.BinaryResult.PixelSize && record.BinaryResult.PixelSize)
            check.Equal("pixel size x", written.BinaryResult.PixelSize->X, record.BinaryResult.PixelSize->X);
        // The bytes read through the image against the frame's own, row by row from its layout.
        uint64_t direct = 1469598103934665603ull;
        for (int y = 0; y < image->Height(); ++y)
            for (int x = 0; x < image->Width(); ++x)
                for (int b = 0; b < 2; ++b)
                    direct = (direct ^ pixels[layout.dataOffset + y * layout.rowStride + x * layout.pixelStride + b]) * 1099511628211ull;
        check.Equal("pixel checksum against the frame's bytes", Hex(direct), Hex(Checksum(*image, 2)));
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    CoUninitialize();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection gantryImagesSectionRegistration(87, "gantry-images", Run);

} // namespace HostGantryImages
