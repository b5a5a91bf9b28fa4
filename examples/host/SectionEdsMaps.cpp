// A spectrum image of two phases, iron-rich on the left and copper-rich on the right, rendered as
// thin-film spectra and Poisson-sampled by the simulated EDS source, arrives live at the EDS image
// quantification node. The node maps it by fast mapping and then, from the cube its filter now
// holds, in atomic fractions; the section prints each map's mean inside and outside its element's
// region. Then it draws one rectangle and prints the area's summed spectrum beside the direct sum
// of the spectra of its pixels, counted from the event words that were sent.
#include "DemoSection.h"

#include "EdsImageQuantificationNode.h"
#include "Pipeline/PipelineEnds.h"
#include "Types/Shape.h"

#include "BrixLib/Simulation.h"
#include "MetadataLib/ComTypes.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "conduvia/EdxQuantification.h"
#include "pipelinesim/SimulatedEdsSource.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace MapsBrix = Qyr::Imaging::Brix;
namespace MapsDp = Qyr::Oskel::DataProcessing;

// The scan is 16 x 16 pixels. The phase boundary lies at half the width, so columns 0-7 are the
// iron-rich half and columns 8-15 the copper-rich half, 128 pixels each.
constexpr long g_mapsWidth = 16;
constexpr long g_mapsHeight = 16;
// With 20 eV per channel, 1024 channels reach 20,480 eV, which takes in the K lines of both
// elements (6400 eV falls in channel 320, 8040 eV in channel 402).
constexpr long g_mapsChannels = 1024;
constexpr double g_mapsDispersion = 20.0;

std::string MapsFixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The one energy axis of the section: the simulated spectra, the empty cube and the node's
// calibration are all taken from it. A change made in only one of those places would put counts
// and line windows on different channels.
Qyr::Imaging::Spectrum::spectrum_info MapsAxis()
{
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = g_mapsDispersion;
    info.stop_energy = g_mapsChannels * g_mapsDispersion;
    info.acquisition.high_tension = 200e3;
    // EmptyCube dereferences this optional record without testing it, so it has to be set here.
    // Fields not assigned keep the defaults of their type.
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    edx.electronic_noise = 45.0;
    info.acquisition.edx = edx;
    return info;
}

// An empty cube of the scan with the axis, for the filter to add the live frames into.
ATL::CComPtr<Chromaline::ICompressedSpectrumImage> EmptyCube()
{
    // COM has to be initialised on the calling thread before this runs; EdsMapsRun does so at its
    // start.
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL, __uuidof(Chromaline::ISpectrumImageFactory),
                       reinterpret_cast<void**>(&factory));
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    ::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                       reinterpret_cast<void**>(&size));
    size->put_Width(g_mapsWidth);
    size->put_Height(g_mapsHeight);
    const auto axis = MapsAxis();
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(axis.dispersion);
    info->put_StopEnergy(axis.stop_energy);
    ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
    factory->CreateAcquisitionInfo(VARIANT_TRUE, VARIANT_FALSE, &acquisition);
    acquisition->put_HighTension(axis.acquisition.high_tension);
    // The EDX values sit on a separate interface of the acquisition object. Where the query for it
    // gives nothing, the noise, Fano factor and preset are left as the factory made them.
    if (ATL::CComQIPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx{acquisition}) {
        edx->put_ElectronicNoise(axis.acquisition.edx->electronic_noise);
        edx->put_FanoFactor(axis.acquisition.edx->fano_factor);
        edx->put_DetectorPreset(static_cast<Chromaline::SpectrumEdxDetectorPreset>(axis.acquisition.edx->detector_preset));
    }
    info->put_AcquisitionInfo(acquisition);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    // Size and channel count must agree with the source's frames and the scan area given to the
    // node, which is why all three use the same constants.
    factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, g_mapsChannels, size, info, VARIANT_FALSE, &cube);
    return cube;
}

// A retained-data filter behind one of the node's sources.
struct MapsTap {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    std::shared_ptr<Qyr::Oskel::Pipeline::ImagingPipelineSink> sink;

    // `source` is the index of a node output: 0 and 1 are the iron and copper maps, in the order
    // given to SetOutputFamilies, and an area's index comes from GetIntegrationOutputs.
    MapsTap(MapsDp::EdsImageQuantificationNode& node, std::size_t source)
    {
        ::CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IRetainedDataFilter),
                           reinterpret_cast<void**>(&filter));
        ATL::CComPtr<Flumen::IPipelineInput> input;
        filter->get_Input(&input);
        sink = std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input);
        sink->Connect(*node.GetSource(source));
    }
    // The last map, once it has passed the image-filter chain; other than `before` where that is
    // given (a sink connected to the chain gets the map it holds first: the one of the settings
    // before, until the node's next map has passed).
    std::vector<float> Map(const std::vector<float>& before = {})
    {
        // Polls up to 500 times with 10 ms between tries, so it gives up after 5 s at the least.
        // On giving up it returns what the last try read, which may be empty or still equal to
        // `before`; PrintMeans takes an empty map as zeros, so the checks after it still run.
        std::vector<float> values;
        for (int attempt = 0; attempt < 500; ++attempt) {
            filter->Flush();
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            filter->get_Image(&image);
            // Emptied on every try, so that a try without an image cannot pass off the pixels of
            // an earlier one as its result.
            values.clear();
            PixelbankStandIn::RawImageLayout layout;
            BYTE* pixels = nullptr;
            if (image && SUCCEEDED(PixelbankStandIn::ReadLayout(image, layout, &pixels)))
                for (LONG y = 0; y < layout.height; ++y)
                    for (LONG x = 0; x < layout.width; ++x) {
                        float v = 0;
                        // Pixels are found by the strides, not by the width, because rows may be
                        // padded: pixel x = 3, y = 2 starts at dataOffset + 2 * rowStride + 3 *
                        // pixelStride. Each is taken as a 4-byte float, and memcpy makes no demand
                        // on its alignment.
                        std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 4);
                        values.push_back(v);
                    }
            // The maps are compared as a whole, so one changed pixel is enough to count as a new
            // map.
            if (!values.empty() && (before.empty() || values != before))
                return values;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return values;
    }
    // Reads once and does not poll as Map does, so the caller flushes the node first. An empty
    // result means that no spectrum or no buffer was there.
    std::vector<double> Spectrum()
    {
        filter->Flush();
        ATL::CComPtr<IUnknown> data;
        filter->get_Spectrum(&data);
        std::vector<double> values;
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        if (!spectrum)
            return values;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        LONG bins = 0;
        spectrum->get_BinCount(&bins);
        if (FAILED(spectrum->get_Buffer(&buffer)) || FAILED(buffer->GetData(&samples)))
            return values;
        // Copied out while `buffer` still holds the samples, so the result does not depend on the
        // COM object's lifetime.
        values.assign(static_cast<const double*>(samples), static_cast<const double*>(samples) + bins);
        return values;
    }
};

// Mean of a map inside (columns left of the middle when `left`) and outside the element's region,
// printed and returned (inside, outside).
std::pair<double, double> PrintMeans(const std::string& name, const std::vector<float>& map, bool left)
{
    double inside = 0, outside = 0;
    long in = 0, out = 0;
    for (long y = 0; y < g_mapsHeight; ++y)
        for (long x = 0; x < g_mapsWidth; ++x) {
            // Row by row, the order in which Map fills the vector: x = 3, y = 2 is element 2 * 16
            // + 3 = 35.
            const double v = map.empty() ? 0.0 : map[static_cast<std::size_t>(y * g_mapsWidth + x)];
            // One test serves both elements. For copper `left` is false, so column 10 gives false
            // == false and counts as inside, while column 3 gives true == false and counts as
            // outside.
            if ((x < g_mapsWidth / 2) == left) {
                inside += v;
                ++in;
            } else {
                outside += v;
                ++out;
            }
        }
    QyrHost::Line("  " + name + " map: mean inside its region " + MapsFixed(inside / in, 4) + ", outside " +
                  MapsFixed(outside / out, 4));
    return {inside / in, outside / out};
}

int EdsMapsRun(const QyrHost::Options&)
{
    QyrHost::Heading("EDS maps: live spectrum image, fast mapping, atomic fractions, summed area spectrum");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    {
        // The work has a block of its own so that the node, the source and every COM pointer are
        // released before CoUninitialize; only `check` outlives it.
        const auto axis = MapsAxis();
        const MapsBrix::KfactorDb db{MapsBrix::AtomicInfo()};
        MapsBrix::SimulationParameters p;
        p.lineCounts = 3000;
        p.backgroundCounts = 300;
        const auto ironRich = MapsBrix::SimulateThinFilmSpectrum(db, axis, g_mapsChannels, {{26, 0.75}, {29, 0.25}}, p);
        const auto copperRich = MapsBrix::SimulateThinFilmSpectrum(db, axis, g_mapsChannels, {{26, 0.25}, {29, 0.75}}, p);
        PipelineStandIn::EdsSourceSettings settings;
        settings.width = g_mapsWidth;
        settings.height = g_mapsHeight;
        // The lambda refers to the two spectra by reference; they are declared before `source` and
        // so outlive it. The row is ignored, since the phases differ only by column.
        settings.expected = [&](long x, long) { return x < g_mapsWidth / 2 ? ironRich : copperRich; };
        settings.seed = 7;
        PipelineStandIn::SimulatedEdsSource source(settings);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        source.GetOutput(&output);

        MapsDp::EdsImageQuantificationNode node;
        node.SetEnergyCalibration(axis.offset, axis.dispersion);
        // The order here fixes the output indices used below: iron is source 0, copper source 1.
        node.SetOutputFamilies({{26, MapsBrix::K, true}, {29, MapsBrix::K, true}});
        node.SetSelectedLines({MapsBrix::LineIdentifier(26, 0, 6400.0), MapsBrix::LineIdentifier(29, 0, 8040.0)});
        node.SetScanArea({0.0, 0.0, 1.0, 1.0}, {static_cast<std::uint32_t>(g_mapsWidth), static_cast<std::uint32_t>(g_mapsHeight)});
        node.ApplySettings();
        // The cube is handed over and the live input connected before anything is acquired, so
        // that the frame has somewhere to be added.
        node.GetFilter()->TakeCube(EmptyCube(), nullptr);
        node.GetSink(1)->Connect(*std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(output));
        // Kept outside the next block because the atomic-fraction stage needs these maps to tell
        // its own from the old ones.
        std::vector<float> ironCounts, copperCounts;   // the fast maps

        {
            MapsTap iron(node, 0), copper(node, 1);
            // The only acquisition of the section. The atomic fractions and the area's spectrum
            // below are worked out from the data of this one frame.
            source.Acquire(1);
            node.Flush(false);
            QyrHost::Line("Fast mapping (counts in the K-line windows per pixel):");
            // Each region holds three times the other's share of its element: its window counts
            // are about three times those of the other half (background and overlap lower it).
            ironCounts = iron.Map();
            copperCounts = copper.Map();
            const auto [feIn, feOut] = PrintMeans("Fe", ironCounts, true);
            const auto [cuIn, cuOut] = PrintMeans("Cu", copperCounts, false);
            check.InRange("Fe window counts, iron-rich half over copper-rich half", 2.0, 3.5, feIn / feOut);
            check.InRange("Cu window counts, copper-rich half over iron-rich half", 2.0, 3.5, cuIn / cuOut);
        }

        {
            node.SetQuantificationUnits(MapsDp::AtomicFractions);
            node.ApplySettings();
            MapsTap iron(node, 0), copper(node, 1);
            node.Flush(false);
            // The truth by atoms, from the mass fractions and the atomic weights of Fe and Cu.
            const auto ironAtoms = [](double ironMass) {
                // Mass fractions divided by atomic weights, then normalised. For 0.75 iron by
                // mass: 0.75 / 55.845 = 0.01343 and 0.25 / 63.546 = 0.00393, giving 0.773 by
                // atoms; for 0.25 the result is 0.275.
                const double fe = ironMass / 55.845, cu = (1.0 - ironMass) / 63.546;
                return fe / (fe + cu);
            };
            QyrHost::Line("Atomic fractions (truth: Fe " + MapsFixed(ironAtoms(0.75), 3) + " on the left, " +
                          MapsFixed(ironAtoms(0.25), 3) + " on the right; Cu " + MapsFixed(1.0 - ironAtoms(0.25), 3) +
                          " on the right, " + MapsFixed(1.0 - ironAtoms(0.75), 3) + " on the left):");
            const auto [feIn, feOut] = PrintMeans("Fe", iron.Map(ironCounts), true);
            const auto [cuIn, cuOut] = PrintMeans("Cu", copper.Map(copperCounts), false);
            // The tolerance is absolute and applies to the mean of 128 pixels, in which the
            // Poisson noise of single pixels largely averages out.
            check.Near("Fe atomic fraction, iron-rich half", ironAtoms(0.75), feIn, 0.03);
            check.Near("Fe atomic fraction, copper-rich half", ironAtoms(0.25), feOut, 0.03);
            check.Near("Cu atomic fraction, copper-rich half", 1.0 - ironAtoms(0.25), cuIn, 0.03);
            check.Near("Cu atomic fraction, iron-rich half", 1.0 - ironAtoms(0.75), cuOut, 0.03);
        }

        // One drawn rectangle: columns 4 to 7, rows 4 to 11.
        node.SetSummationAreas({std::make_shared<Qyr::Oskel::Types::RectangleShape>(0.25, 0.25, 0.5, 0.75, 0.0)});
        // The output indices are asked for after the outputs have been recreated, so that they
        // refer to the set that includes the drawn area.
        node.PublishSummationAreas();
        node.RecreateOutputs();
        const auto areaOutput = node.GetIntegrationOutputs();
        if (areaOutput.size() == 1) {
            MapsTap area(node, areaOutput.front());
            node.Flush(false);
            const auto summed = area.Spectrum();
            std::vector<double> direct(static_cast<std::size_t>(g_mapsChannels), 0.0);
            // Counts the pixels finished so far. In the word stream 0xFFFF closes a pixel and any
            // other word is the channel of one event, so 320, 320, 0xFFFF is a pixel with two
            // counts in channel 320, and a pixel without events is a lone 0xFFFF.
            long pixel = 0;
            for (const std::uint16_t word : source.LastWords()) {
                if (word == 0xFFFF) {
                    ++pixel;
                    continue;
                }
                const long x = pixel % g_mapsWidth, y = pixel / g_mapsWidth;
                // The rectangle's fractions times 16 give the half-open ranges 4 to 8 and 4 to 12,
                // 32 pixels in all. The first is pixel 68: 68 % 16 = 4 and 68 / 16 = 4. The last
                // condition keeps the index within `direct`.
                if (x >= 4 && x < 8 && y >= 4 && y < 12 && word < g_mapsChannels)
                    direct[word] += 1.0;
            }
            double summedTotal = 0, directTotal = 0, largest = 0;
            for (std::size_t c = 0; c < direct.size(); ++c) {
                // Channels absent from the summed spectrum count as zero, so a short or empty one
                // shows up as a difference in the checks.
                const double s = c < summed.size() ? summed[c] : 0.0;
                summedTotal += s;
                directTotal += direct[c];
                largest = std::max(largest, std::abs(s - direct[c]));
            }
            QyrHost::Line("Summed spectrum of the area (columns 4-7, rows 4-11): " + MapsFixed(summedTotal, 0) +
                          " counts; direct sum of its pixels: " + MapsFixed(directTotal, 0) +
                          " counts; largest channel difference " + MapsFixed(largest, 0));
            const std::size_t iron = static_cast<std::size_t>(6400.0 / g_mapsDispersion);
            QyrHost::Line("  channel " + std::to_string(iron) + " (Fe K-alpha): summed " +
                          MapsFixed(iron < summed.size() ? summed[iron] : 0.0, 0) + ", direct " + MapsFixed(direct[iron], 0));
            // Equality is exact because both sides are whole counts of the same events. The total
            // alone would miss counts that moved to another channel; the largest channel
            // difference catches those.
            check.Equal("summed counts of the area", directTotal, summedTotal);
            check.Equal("largest channel difference from the direct sum", 0.0, largest);
        } else {
            // Reached only when the number of outputs is not one, so this check always fails here
            // and reports the number found.
            check.Equal("outputs of the drawn area", std::size_t{1}, areaOutput.size());
        }
    }
    ::CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection g_edsMapsSection(69, "eds-maps", EdsMapsRun);

} // namespace
