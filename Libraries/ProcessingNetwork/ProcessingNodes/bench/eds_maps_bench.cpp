// Spectra per second through the EDS image quantification node and its EDX quantification filter
// in fast mapping, over a held 256 x 256 cube of 4096 channels with about 200 counts per pixel,
// 10 elements with 2 windows each (K-alpha and K-beta), against a plain loop summing the same
// windows over the same spectra held dense in memory (16-bit counts), in the same run. Built, not
// run by the tests.
#include "EdsImageQuantificationNode.h"
#include "EdsMapHelpers.h"

#include "MetadataLib/ComTypes.h"
#include "chromaline/Chromaline.h"
#include "conduvia/EdxQuantification.h"

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace EdsMapsBench {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;

constexpr long Side = 256;
constexpr long Channels = 4096;
constexpr double Dispersion = 5.0;
constexpr int CountsPerPixel = 200;

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Ten elements, Ti to Ga: K-alpha and K-beta energies (eV).
const std::vector<std::pair<int, std::pair<double, double>>>& Elements()
{
    static const std::vector<std::pair<int, std::pair<double, double>>> elements = {
        {22, {4510, 4932}}, {23, {4952, 5427}}, {24, {5415, 5947}}, {25, {5899, 6490}}, {26, {6404, 7058}},
        {27, {6930, 7649}}, {28, {7478, 8265}}, {29, {8048, 8905}}, {30, {8639, 9572}}, {31, {9252, 10264}}};
    return elements;
}

std::vector<Brix::LineIdentifier> Lines()
{
    std::vector<Brix::LineIdentifier> lines;
    for (const auto& [z, energies] : Elements()) {
        lines.emplace_back(z, 0, energies.first, 1.0);
        lines.emplace_back(z, 2, energies.second, 0.15);
    }
    return lines;
}

// The events of the whole scan (x, y, channel), each pixel's counts spread over the lines of
// two elements that change across the scan, and a flat background.
struct Scan {
    std::vector<std::uint16_t> xs, ys, channels;
    std::vector<std::uint16_t> dense;   // Side x Side x Channels, pixel after pixel

    Scan()
    {
        std::mt19937 random(5);
        std::normal_distribution<double> width(0.0, 25.0);
        std::uniform_int_distribution<int> background(100, Channels - 1);
        dense.assign(static_cast<std::size_t>(Side) * Side * Channels, 0);
        for (long y = 0; y < Side; ++y)
            for (long x = 0; x < Side; ++x) {
                const auto& a = Elements()[static_cast<std::size_t>(x * 10 / Side)].second;
                const auto& b = Elements()[static_cast<std::size_t>(y * 10 / Side)].second;
                for (int n = 0; n < CountsPerPixel; ++n) {
                    int channel = 0;
                    if (n % 5 == 4)
                        channel = background(random);
                    else {
                        const auto& e = n % 2 ? a : b;
                        const double energy = (n % 3 ? e.first : e.second) + width(random);
                        channel = std::clamp(static_cast<int>(energy / Dispersion), 0, static_cast<int>(Channels - 1));
                    }
                    xs.push_back(static_cast<std::uint16_t>(x));
                    ys.push_back(static_cast<std::uint16_t>(y));
                    channels.push_back(static_cast<std::uint16_t>(channel));
                    ++dense[(static_cast<std::size_t>(y) * Side + static_cast<std::size_t>(x)) * Channels + static_cast<std::size_t>(channel)];
                }
            }
    }
};

const Scan& TheScan()
{
    static const Scan scan;
    return scan;
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> Cube()
{
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL, __uuidof(Chromaline::ISpectrumImageFactory),
                     reinterpret_cast<void**>(&factory));
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                     reinterpret_cast<void**>(&size));
    size->put_Width(Side);
    size->put_Height(Side);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(Dispersion);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, Channels, size, info, VARIANT_FALSE, &cube);
    const auto& scan = TheScan();
    const auto count = static_cast<ULONG>(scan.xs.size());
    SAFEARRAYBOUND bounds[2] = {{count, 0}, {3, 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
    void* raw = nullptr;
    ::SafeArrayAccessData(array, &raw);
    auto* data = static_cast<std::uint16_t*>(raw);
    std::memcpy(data, scan.xs.data(), count * sizeof(std::uint16_t));
    std::memcpy(data + count, scan.ys.data(), count * sizeof(std::uint16_t));
    std::memcpy(data + 2 * count, scan.channels.data(), count * sizeof(std::uint16_t));
    ::SafeArrayUnaccessData(array);
    cube->AddEvents(array, static_cast<LONG>(3 * count));
    ::SafeArrayDestroy(array);
    return cube;
}

Qyr::Imaging::Spectrum::spectrum_info Axis()
{
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = Dispersion;
    info.stop_energy = Dispersion * Channels;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    info.acquisition.edx = edx;
    return info;
}

void NodeFastMapping(benchmark::State& state)
{
    Mta mta;
    DP::EdsImageQuantificationNode node;
    std::vector<Brix::EnabledFamily> families;
    for (const auto& [z, energies] : Elements())
        families.push_back({z, Brix::K, true});
    node.SetEnergyCalibration(0.0, Dispersion);
    node.SetOutputFamilies(families);
    node.SetEnergyLines(Lines());
    node.ApplySettings();
    node.GetFilter()->TakeCube(Cube(), nullptr);
    for (auto _ : state)
        node.Flush(false);
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

void PlainWindowLoop(benchmark::State& state)
{
    const auto& scan = TheScan();
    const auto windows = DP::ComputeFastMappingWindows(Lines(), 5.0, Axis(), Qyr::Imaging::Fit(), 0.0);
    std::vector<std::vector<DP::ChannelWindow>> elements;
    for (const auto& [z, energies] : Elements()) {
        const auto found = windows.find(z);
        elements.push_back(found == windows.end() ? std::vector<DP::ChannelWindow>{} : found->second);
    }
    std::vector<std::vector<float>> maps(elements.size(), std::vector<float>(static_cast<std::size_t>(Side) * Side));
    for (auto _ : state) {
        for (std::size_t p = 0; p < static_cast<std::size_t>(Side) * Side; ++p) {
            const std::uint16_t* spectrum = scan.dense.data() + p * Channels;
            for (std::size_t e = 0; e < elements.size(); ++e) {
                double sum = 0;
                for (const auto& w : elements[e])
                    for (std::int32_t c = w.first; c <= w.last; ++c)
                        sum += spectrum[c];
                maps[e][p] = static_cast<float>(sum);
            }
        }
        benchmark::DoNotOptimize(maps.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Side * Side);
}

BENCHMARK(NodeFastMapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWindowLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace EdsMapsBench

BENCHMARK_MAIN();
