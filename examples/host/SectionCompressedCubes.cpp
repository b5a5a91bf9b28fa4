// Compressed spectrum cubes: a synthetic two-frame EDS event stream (a few events per pixel around
// two peaks on a 64 x 48 scan of 1024 channels) is decoded into scan positions and channels and
// accumulated in a CompressedSpectrumImage. The image is written as a ccube file through the
// spectrum-file factory and read back with ReadSpectrumCube; every channel slice of the file is
// compared with a dense histogram kept while the stream was made. The same events then go into
// compressed images of the spectral library, read once through their native view and once
// through region copies (an image made while the library offers no native view).
#include "DemoSection.h"

#include "Spectra/ComSpectrumImageView.h"
#include "Spectra/EdsEventStream.h"
#include "Spectra/SafeArray.h"

#include "chromaline/Chromaline.h"
#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/CompressedSpectrumImage.h"
#include "spectrum/SparseSpectrumImageBase.h"
#include "spectrum/SpectrumFileIo.h"
#include "thread/ThreadPool.h"

#include "MetadataLib/ComTypes.h"

#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace CompressedCubesSection {

namespace Spectrum = Qyr::Imaging::Spectrum;

constexpr int scanWidth = 64;
constexpr int scanHeight = 48;
constexpr int channelCount = 1024;

struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr)) {
        std::ostringstream text;
        text << what << " failed (0x" << std::hex << static_cast<unsigned long>(hr) << ")";
        throw std::runtime_error(text.str());
    }
}

// The counts of one image in pixel-major order (bins of a pixel adjacent), from one slice.
std::vector<std::uint32_t> Counts(const Spectrum::dynamic_spectrum_image_ref& slice)
{
    const auto data = slice.get_spectrum_image_data<std::uint16_t>();
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(data.width) * data.height * data.bin_count);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            for (int b = 0; b < data.bin_count; ++b)
                out.push_back(data.at(x, y, b));
    return out;
}

std::uint64_t Total(const std::vector<std::uint32_t>& counts)
{
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

// A 16-bit compressed image of the spectral library holding the events.
ATL::CComPtr<Chromaline::ICompressedSpectrumImage> LibraryCube(const std::vector<Spectrum::Event>& events)
{
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    Check(::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                             __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory)),
          "creating the spectral library's factory");
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    Check(::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                             reinterpret_cast<void**>(&size)),
          "creating a size object");
    size->put_Width(scanWidth);
    size->put_Height(scanHeight);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    Check(factory->CreateSpectrumInfo(&info), "CreateSpectrumInfo");
    info->put_Dispersion(10.0);
    info->put_StopEnergy(10.0 * channelCount);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image;
    Check(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, channelCount, size, info,
                                                 VARIANT_FALSE, &image),
          "CreateCompressedSpectrumImage");
    // An n x 3 array, column after column: every x, every y, every channel.
    const std::size_t n = events.size();
    Qyr::SafeArray array(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(n), 0}, SAFEARRAYBOUND{3, 0}});
    auto* words = static_cast<std::uint16_t*>(array.get()->pvData);
    for (std::size_t i = 0; i < n; ++i) {
        words[i] = events[i].x;
        words[n + i] = events[i].y;
        words[2 * n + i] = events[i].bin;
    }
    Check(image->AddEvents(array.get(), static_cast<LONG>(3 * n)), "ICompressedSpectrumImage::AddEvents");
    return image;
}

// Reads the whole image through the view: the counts, and how the view got them.
std::vector<std::uint32_t> ReadThroughView(Chromaline::ICompressedSpectrumImage* image, std::string& path)
{
    Qyr::Imaging::Brix::ComCompressedSpectrumImageView view;
    view.Attach(image);
    path = view.HasNativeView() ? "native view" : "region copy";
    const auto size = view.GetSize();
    return Counts(view.GetSlice({0, 0, size.width, size.height}, {0, view.GetBinCount()}, nullptr));
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Compressed cubes: event stream, ccube file, spectral library views");
    ComApartment apartment;
    QyrHost::Checks check;
    // Prints what was found and records it as a check: `good` is what must hold, `bad` what was
    // found instead.
    const auto report = [&](bool ok, const std::string& good, const std::string& bad) {
        QyrHost::Line(ok ? good : bad);
        check.That(good, ok, bad);
    };

    // The event stream of two frames, and beside it the dense histogram of the same events.
    std::mt19937 random(55);
    std::poisson_distribution<int> eventsPerPixel(2.5);
    std::normal_distribution<double> lowPeak(180.0, 6.0), highPeak(690.0, 9.0);
    std::vector<std::uint16_t> words;
    std::vector<std::uint32_t> dense(static_cast<std::size_t>(scanWidth) * scanHeight * channelCount, 0);
    for (int frame = 0; frame < 2; ++frame) {
        for (int pixel = 0; pixel < scanWidth * scanHeight; ++pixel) {
            for (int n = eventsPerPixel(random); n > 0; --n) {
                const double energy = (pixel + n) % 4 == 0 ? highPeak(random) : lowPeak(random);
                const auto bin = static_cast<std::uint16_t>(std::clamp(static_cast<int>(energy), 0, channelCount - 1));
                words.push_back(bin);
                ++dense[static_cast<std::size_t>(pixel) * channelCount + bin];
            }
            words.push_back(0xFFFF);
        }
    }
    std::vector<Qyr::Oskel::SpectrumStream::EdsEventStreamIterator::xyBin> decoded;
    Qyr::Oskel::SpectrumStream::XYBinSpectrumStream(words, {scanWidth, scanHeight}, decoded);
    std::vector<Spectrum::Event> events;
    events.reserve(decoded.size());
    for (const auto& e : decoded)
        events.push_back({e.x, e.y, e.bin});
    QyrHost::Line("stream of " + std::to_string(words.size()) + " words over 2 frames of " + std::to_string(scanWidth) +
                  " x " + std::to_string(scanHeight) + " pixels: " + std::to_string(events.size()) + " events decoded");
    report(events.size() == Total(dense), "the decoder found every event of the stream",
           "the decoder found " + std::to_string(events.size()) + " events, the stream holds " +
               std::to_string(Total(dense)));

    Spectrum::spectrum_info info;
    info.dispersion = 10.0;
    info.stop_energy = 10.0 * channelCount;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    Spectrum::CompressedSpectrumImage image(pool, Spectrum::UInt16, channelCount, {scanWidth, scanHeight}, info, nullptr);
    image.AddEvents(events.data(), events.size());

    // Written as a ccube through the file factory, read back by the cube reader.
    const std::string file = (QyrHost::ScratchFolder() / "events.ccube").string();
    Spectrum::SpectrumHeader header;
    header.size = {scanWidth, scanHeight};
    header.bin_count = channelCount;
    header.encoding = Spectrum::UInt16;
    header.info = info;
    header.dimensionality = 2;
    {
        auto writer = Spectrum::CreateFileIo(file, header, nullptr);
        writer->SetSlice({0, 0, scanWidth, scanHeight}, {0, channelCount},
                         image.GetSlice(pool, {0, 0, scanWidth, scanHeight}, {0, channelCount}, nullptr));
        auto* cube = dynamic_cast<Spectrum::FileIoCompressedSpectrum*>(writer.get());
        if (!cube)
            throw std::logic_error("the file factory gave no compressed cube writer for a .ccube name");
        cube->Close();   // a failed write reaches us here rather than at destruction
    }
    const auto fileSize = std::filesystem::file_size(file);
    const auto denseBytes = dense.size() * sizeof(std::uint16_t);
    std::ifstream in(file, std::ios::binary);
    const auto reread = Spectrum::ReadSpectrumCube(in);
    std::ostringstream ratio;
    ratio.precision(1);
    ratio << std::fixed << static_cast<double>(denseBytes) / static_cast<double>(fileSize);
    QyrHost::Line(file + ": " + std::to_string(fileSize) + " bytes, the dense cube " + std::to_string(denseBytes) +
                  " bytes: compression ratio " + ratio.str() + " : 1");

    int differing = 0;
    for (int b = 0; b < channelCount; ++b) {
        const auto slice = reread->GetSlice(pool, {0, 0, scanWidth, scanHeight}, {b, b + 1}, nullptr);
        const auto values = slice.get_spectrum_image_data<std::uint16_t>();
        bool equal = true;
        for (int y = 0; y < scanHeight && equal; ++y)
            for (int x = 0; x < scanWidth && equal; ++x)
                equal = values.at(x, y, 0) == dense[(static_cast<std::size_t>(y) * scanWidth + x) * channelCount + b];
        differing += equal ? 0 : 1;
    }
    report(differing == 0 && reread->GetSize() == header.size && reread->GetBinCount() == channelCount,
           "read back: all " + std::to_string(channelCount) + " channel slices equal the dense accumulation",
           "read back: " + std::to_string(differing) + " of " + std::to_string(channelCount) +
               " channel slices DIFFER from the dense accumulation");

    // The spectral library: one image read through its native view, one made while the library
    // offers none, read through region copies.
    std::string nativePath, regionPath;
    const auto native = ReadThroughView(LibraryCube(events), nativePath);
    ChromalineTest::SetNativeViewOffered(false);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> plain;
    try {
        plain = LibraryCube(events);
    } catch (...) {
        ChromalineTest::SetNativeViewOffered(true);
        throw;
    }
    ChromalineTest::SetNativeViewOffered(true);
    const auto region = ReadThroughView(plain, regionPath);
    QyrHost::Line("spectral library, " + nativePath + ": " + std::to_string(Total(native)) + " counts; " + regionPath +
                  ": " + std::to_string(Total(region)) + " counts; events added: " + std::to_string(events.size()));
    report(nativePath == "native view" && regionPath == "region copy",
           "the two images took the native path and the region path",
           "the images took the " + nativePath + " and the " + regionPath + " path, not one each");
    report(native == region && native == dense,
           "both paths give the dense accumulation pixel by pixel, channel by channel",
           "the library's paths DIFFER from each other or from the dense accumulation");
    return check.Result();
}

const QyrHost::RegisterSection g_compressedCubesSection(67, "compressed-cubes", Run);

} // namespace CompressedCubesSection
