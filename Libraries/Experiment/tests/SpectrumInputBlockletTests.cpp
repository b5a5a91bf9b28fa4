// The spectrum input blocklet: what it writes arrives behind its source with the values, the
// header (read back exactly) and the metadata; later writes reuse the buffer and are bounded by
// it; a failed first write leaves nothing half made.
#include "Operations/SpectrumInputBlocklet.h"

#include "Pipeline/PipelineEnds.h"
#include "Spectra/ComSpectrumRef.h"

#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"

#include <Qyr/EnumCast.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectrumInputBlockletTests {

using namespace Qyr::Oskel::DataModel;
namespace S = Qyr::Imaging::Spectrum;

// Declared first in each test, so the blocklet, the tap and the COM pointers are gone before
// CoUninitialize runs.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// A data-access filter behind the blocklet's source: what a spectrum output reads.
struct Tap {
    ATL::CComPtr<Conduvia::IDataAccessFilter> access;

    // Creates the filter and connects its input to the blocklet's source, which exists before any
    // write. Frames written before the connection are not counted: a tap made after one write
    // reports 1 after the next.
    explicit Tap(SpectrumInputBlocklet& blocklet)
    {
        EXPECT_EQ(::CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL,
                                     __uuidof(Conduvia::IDataAccessFilter), reinterpret_cast<void**>(&access)),
                  S_OK);
        auto source = std::dynamic_pointer_cast<Qyr::Oskel::Pipeline::ImagingPipelineSource>(blocklet.GetSource());
        EXPECT_TRUE(source);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(access->get_Input(&input), S_OK);
        EXPECT_EQ(input->Connect(source->GetPipelineSource()), S_OK);
    }

    // Counts the frames since the tap was connected, not since the last call, so two writes give 1
    // and then 2. The flush comes first so that the count is read after pending work is through.
    LONG Received()
    {
        EXPECT_EQ(access->Flush(), S_OK);
        LONG frames = 0;
        EXPECT_EQ(access->get_ReceivedFrames(&frames), S_OK);
        return frames;
    }

    // Null when the received data is not an ISpectrum. Returning the raw pointer makes a new
    // CComPtr that adds its own reference before the temporary one is released.
    ATL::CComPtr<Chromaline::ISpectrum> Spectrum()
    {
        EXPECT_EQ(access->Flush(), S_OK);
        ATL::CComPtr<IUnknown> data;
        EXPECT_EQ(access->GetData(&data), S_OK);
        return ATL::CComQIPtr<Chromaline::ISpectrum>(data).p;
    }

    // Reads the metadata of the latest frame without flushing; call Received or Spectrum first, as
    // those flush.
    Qyr::MetadataLib::Metadata Metadata()
    {
        ATL::CComPtr<IUnknown> object;
        EXPECT_EQ(access->get_Metadata(&object), S_OK);
        ATL::CComQIPtr<MetadataLib::IMetadata> metadata(object);
        EXPECT_TRUE(metadata);
        return Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
    }
};

// The stop energy is that of 4096 channels of 10 from -50: 40960 - 50 = 40910. Far fewer values
// are written with it, since the header is carried as given and not recomputed from the data.
S::spectrum_info EdsHeader()
{
    S::spectrum_info info;
    info.dispersion = 10;
    info.offset = -50;
    info.stop_energy = 40910;
    info.acquisition.high_tension = 200000;
    info.acquisition.emission_current = 1e-9;
    info.acquisition.thickness = 5e-8;
    info.acquisition.density = 2.5;
    info.acquisition.alpha_tilt = 0.1;
    info.acquisition.beta_tilt = -0.2;
    info.acquisition.sample_holder = S::SampleHolder::DoubleTilt;
    auto& edx = info.acquisition.edx.Engage();
    edx.real_time = 12;
    edx.live_time = 10;
    edx.input_counts = 4000;
    edx.output_counts = 3900;
    edx.shaping_time = 1e-6;
    edx.pulse_pair_resolution_time = 2e-7;
    // The two entries differ in their second and fifth numbers, so a mixed-up or repeated entry
    // would fail the comparison.
    edx.detectors = {{0.3, 0.5, 0.1, 0.012, 0.2}, {0.3, 2.1, 0.1, 0.012, 0.25}};
    edx.detector_size = {4.0, 3.0};
    edx.detector_radius = 2.5;
    edx.electronic_noise = 31;
    edx.detector_preset = S::EdxDetectorPreset::Amptek;
    return info;
}

// Only the EELS part is filled; the stop energy is 100 + 2048 x 0.25 = 612.
S::spectrum_info EelsHeader()
{
    S::spectrum_info info;
    info.dispersion = 0.25;
    info.offset = 100;
    info.stop_energy = 612;
    info.acquisition.high_tension = 300000;
    info.acquisition.sample_holder = S::SampleHolder::Peakor;
    auto& eels = info.acquisition.eels.Engage();
    eels.detector_type = S::Parallel;
    eels.collection_angle = 0.03;
    eels.extra_angle = 0.01;
    eels.integration_time = 0.5;
    return info;
}

// Neither the EDS nor the EELS part is engaged. Serves as the neutral header where a test is about
// something else.
S::spectrum_info PlainHeader()
{
    S::spectrum_info info;
    info.dispersion = 1;
    info.stop_energy = 16;
    info.acquisition.emission_current = 2e-9;
    return info;
}

TEST(SpectrumInputBlocklet, HeadersReadBackAsWritten)
{
    ComApartment apartment;
    struct Row {
        const char* name;
        S::spectrum_info info;
    };
    const Row rows[] = {{"EDS", EdsHeader()}, {"EELS", EelsHeader()}, {"plain", PlainHeader()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Straight through the conversion and the reader.
        auto com = SpectrumInputBlocklet::ToComSpectrumInfo(row.info);
        EXPECT_EQ(Qyr::Imaging::Brix::ConvertSpectrumInfo(com), row.info);

        // And through the pipeline, as the spectrum output receives it.
        SpectrumInputBlocklet blocklet;
        Tap tap(blocklet);
        std::vector<float> values{1.5f, 0, 3};
        // The spectrum refers to the values by pointer, so they must live until WriteData returns.
        S::spectrum_ref spectrum{values.data(), S::Float32, 3, row.info};
        blocklet.WriteData(spectrum, {});
        auto received = tap.Spectrum();
        ASSERT_TRUE(received);
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        ASSERT_EQ(received->get_Buffer(&buffer), S_OK);
        const ComSpectrumRef read(received, buffer);
        EXPECT_EQ(read.info, row.info);
        EXPECT_EQ(read.bin_count, 3);
        EXPECT_EQ(read.encoding, S::Float32);
        // The samples are copied out while received and buffer still hold the COM objects behind
        // the pointer.
        const auto* samples = static_cast<const float*>(read.data);
        EXPECT_EQ(std::vector<float>(samples, samples + 3), values);
    }
}

TEST(SpectrumInputBlocklet, UnmappedHeaderValuesAreRefused)
{
    ComApartment apartment;
    for (int preset : {4, 5, 7}) {
        SCOPED_TRACE(preset);
        auto info = EdsHeader();
        // The rest of the header stays valid, so the exception can only come from the preset.
        info.acquisition.edx.Engage().detector_preset = static_cast<S::EdxDetectorPreset::type>(preset);
        try {
            SpectrumInputBlocklet::ToComSpectrumInfo(info);
            ADD_FAILURE() << "no exception";
        } catch (const Qyr::bad_enum_cast& e) {
            // rfind from position 0 is a prefix test: the message must start this way, and what
            // follows is left open.
            EXPECT_EQ(std::string(e.what()).rfind("bad_enum_cast: enum_cast<", 0), 0u) << e.what();
        }
    }
    auto holder = PlainHeader();
    holder.acquisition.sample_holder = static_cast<S::SampleHolder::type>(3);
    EXPECT_THROW(SpectrumInputBlocklet::ToComSpectrumInfo(holder), Qyr::bad_enum_cast);
}

TEST(SpectrumInputBlocklet, EveryEncodingIsCopiedByteForByte)
{
    ComApartment apartment;
    // Values such as 255, 60000, 4000000000 and 1e300 would change if they passed through a signed
    // or narrower type.
    const std::vector<std::uint8_t> u8{1, 2, 255};
    const std::vector<std::uint16_t> u16{1, 60000, 3};
    const std::vector<std::uint32_t> u32{4000000000u, 0, 7};
    const std::vector<float> f32{0.5f, -1, 2};
    const std::vector<double> f64{1e300, -0.25, 3};
    struct Row {
        int encoding;
        const void* values;
        std::size_t bytes;
    };
    const Row rows[] = {{S::UInt8, u8.data(), 3}, {S::UInt16, u16.data(), 6}, {S::UInt32, u32.data(), 12},
                        {S::Float32, f32.data(), 12}, {S::Float64, f64.data(), 24}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.encoding);
        // A new blocklet for each row, because the first write sets up the buffer that later
        // writes must fit into.
        SpectrumInputBlocklet blocklet;
        Tap tap(blocklet);
        blocklet.WriteData({const_cast<void*>(row.values), row.encoding, 3, PlainHeader()}, {});
        auto received = tap.Spectrum();
        ASSERT_TRUE(received);
        Chromaline::SpectrumEncoding encoding{};
        ASSERT_EQ(received->get_Encoding(&encoding), S_OK);
        EXPECT_EQ(encoding, row.encoding);
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        ASSERT_EQ(received->get_Buffer(&buffer), S_OK);
        ASSERT_EQ(buffer->GetData(&data), S_OK);
        EXPECT_EQ(std::memcmp(data, row.values, row.bytes), 0);
    }
    // On a first write an unknown encoding is an out_of_range; on a later one, as the buffer test
    // shows, it is a runtime_error. Neither type derives from the other, so a handler for one
    // misses the other.
    SpectrumInputBlocklet blocklet;
    std::uint8_t sample = 0;
    EXPECT_THROW(blocklet.WriteData({&sample, 5, 1, PlainHeader()}, {}), std::out_of_range);
}

TEST(SpectrumInputBlocklet, TwoWritesDeliverTwoSpectraWithTheirMetadata)
{
    ComApartment apartment;
    SpectrumInputBlocklet blocklet;
    Tap tap(blocklet);
    Qyr::MetadataLib::Metadata metadata;
    metadata.CustomProperties.emplace(L"Lumivo.Plot.Label", std::wstring(L"P1"));
    std::vector<float> first{1, 2, 3, 4};
    blocklet.WriteData({first.data(), S::Float32, 4, PlainHeader()}, metadata);
    EXPECT_EQ(tap.Received(), 1);
    // Kept across the second write to show that it does not alter a spectrum already delivered.
    auto firstReceived = tap.Spectrum();

    // The second spectrum is shorter; its own header is not written again.
    std::vector<float> second{9, 8};
    // Assignment and not emplace, which would leave the existing P1 in place.
    metadata.CustomProperties[L"Lumivo.Plot.Label"] = std::wstring(L"P2");
    blocklet.WriteData({second.data(), S::Float32, 2, EelsHeader()}, metadata);
    EXPECT_EQ(tap.Received(), 2);
    auto secondReceived = tap.Spectrum();
    ATL::CComPtr<Chromaline::ISpectrumBuffer> firstBuffer, secondBuffer;
    ASSERT_EQ(firstReceived->get_Buffer(&firstBuffer), S_OK);
    ASSERT_EQ(secondReceived->get_Buffer(&secondBuffer), S_OK);
    const ComSpectrumRef a(firstReceived, firstBuffer), b(secondReceived, secondBuffer);
    const auto* as = static_cast<const float*>(a.data);
    const auto* bs = static_cast<const float*>(b.data);
    EXPECT_EQ(std::vector<float>(as, as + 4), first);
    // Four values are read although two were written: 9 and 8 replace the first two, and 3 and 4
    // remain from the first write.
    EXPECT_EQ(std::vector<float>(bs, bs + 4), (std::vector<float>{9, 8, 3, 4}));
    EXPECT_EQ(b.info, PlainHeader());
    // Unlike the header, the metadata is that of the latest write.
    const auto label = tap.Metadata().CustomProperties.at(L"Lumivo.Plot.Label");
    EXPECT_EQ(std::get<std::wstring>(label), L"P2");
}

TEST(SpectrumInputBlocklet, ALaterWriteBeyondTheBufferIsRefused)
{
    ComApartment apartment;
    SpectrumInputBlocklet blocklet;
    Tap tap(blocklet);
    std::vector<float> values{1, 2};
    blocklet.WriteData({values.data(), S::Float32, 2, PlainHeader()}, {});
    std::vector<float> longer{1, 2, 3};
    std::vector<double> wider{1, 2};
    // The first write of two floats set the limit at 8 bytes. Three floats need 12 and two doubles
    // 16, so both are too large.
    EXPECT_THROW(blocklet.WriteData({longer.data(), S::Float32, 3, PlainHeader()}, {}), std::invalid_argument);
    EXPECT_THROW(blocklet.WriteData({wider.data(), S::Float64, 2, PlainHeader()}, {}), std::invalid_argument);
    EXPECT_THROW(blocklet.WriteData({values.data(), 7, 2, PlainHeader()}, {}), std::runtime_error);
    // Still the one frame of the first write: a refused write sends nothing.
    EXPECT_EQ(tap.Received(), 1);
}

TEST(SpectrumInputBlocklet, AFailedFirstWriteIsRepeatedWhole)
{
    ComApartment apartment;
    SpectrumInputBlocklet blocklet;
    Tap tap(blocklet);
    auto bad = PlainHeader();
    // An unmapped holder makes the header conversion throw during the first write.
    bad.acquisition.sample_holder = static_cast<S::SampleHolder::type>(9);
    std::vector<std::uint16_t> values{5, 6};
    EXPECT_THROW(blocklet.WriteData({values.data(), S::UInt16, 2, bad}, {}), Qyr::bad_enum_cast);
    EXPECT_EQ(tap.Received(), 0);
    // The next write sets everything up again, with its own encoding and header.
    std::vector<float> floats{1, 2, 3};
    // Encoding, length and header all differ from the failed write, so anything left over from it
    // would show. In a leftover buffer of two 16-bit values, three floats would not even fit.
    blocklet.WriteData({floats.data(), S::Float32, 3, EelsHeader()}, {});
    auto received = tap.Spectrum();
    ASSERT_TRUE(received);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    ASSERT_EQ(received->get_Buffer(&buffer), S_OK);
    const ComSpectrumRef read(received, buffer);
    EXPECT_EQ(read.bin_count, 3);
    EXPECT_EQ(read.info, EelsHeader());
}

TEST(SpectrumInputBlocklet, AMovedFromBlockletHoldsNothing)
{
    ComApartment apartment;
    SpectrumInputBlocklet first;
    std::vector<float> values{1};
    first.WriteData({values.data(), S::Float32, 1, PlainHeader()}, {});
    // Moved after a write, so a buffer and source already in use change hands, not just an empty
    // object.
    SpectrumInputBlocklet second(std::move(first));
    Tap tap(second);
    second.WriteData({values.data(), S::Float32, 1, PlainHeader()}, {});
    EXPECT_EQ(tap.Received(), 1);
    SpectrumInputBlocklet third;
    // The tap was connected through second, yet it receives the frame written by third: the source
    // moves along with its connection.
    third = std::move(second);
    third.WriteData({values.data(), S::Float32, 1, PlainHeader()}, {});
    EXPECT_EQ(tap.Received(), 2);
}

} // namespace SpectrumInputBlockletTests
