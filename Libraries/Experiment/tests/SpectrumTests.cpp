/*
 * Checks Spectrum objects and the views that present COM spectra and spectrum images of the
 * Chromaline library as native data. Helpers build small library objects and metadata records with
 * known values, which the tests pass through a store or a view and compare on the other side. An
 * EDS spectrum is read from a sink of COM frames and takes its calibration from the metadata,
 * while an EELS spectrum comes from a storage buffer and completes its metadata. The image views
 * either use the library's native view or copy a region, and both ways must give equal data. COM
 * objects need an apartment on the calling thread, and live object counts reveal references that
 * were not released.
 */
#include "Spectra/ComSpectrumImageView.h"
#include "Spectra/ComSpectrumRef.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/Spectrum.h"
#include "TestExperiment.h"

#include "CheckedCoCreateInstance.h"
#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "Pipeline/ComValueConversions.h"
#include "Pipeline/PipelineEnds.h"
#include "thread/ThreadPool.h"

#include <atlsafe.h>
#include "chromaline/Chromaline.h"
#include "filters/SpectrumData.h"

#include <Qyr/EnumCast.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace SpectrumObjectTesting {

using namespace Qyr::Oskel::DataModel;
using ATL::CComPtr;
using Qyr::MetadataLib::AnalyticalDetector;
using Qyr::MetadataLib::Metadata;

// Must outlive the COM pointers of a test, hence it is declared before them: releasing an object
// after CoUninitialize is not allowed.
struct Apartment {
    Apartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Apartment() { ::CoUninitialize(); }
};

// An empty optional leaves that value unset in the record, which the tests use to make detectors
// with incomplete calibration.
std::unique_ptr<AnalyticalDetector> Detector(const std::string& name, std::optional<double> dispersion,
                                             std::optional<double> offset)
{
    auto detector = std::make_unique<AnalyticalDetector>();
    detector->DetectorName = name;
    detector->Dispersion = dispersion;
    detector->OffsetEnergy = offset;
    return detector;
}

CComPtr<Chromaline::ISpectrumImageFactory> Factory()
{
    return Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
}

// A 16-bit spectrum of the library whose channel i holds 3 i + 1, with its own calibration and an
// acquisition info with an EDX part.
CComPtr<Chromaline::ISpectrum> LibrarySpectrum(int bins)
{
    auto factory = Factory();
    CComPtr<Chromaline::ISpectrumInfo> info;
    Qyr::ThrowIfFailed(factory->CreateSpectrumInfo(&info));
    // Unusual values on purpose: if 99 or -7 turns up in a spectrum, its calibration came from the
    // library object and not from the metadata.
    info->put_Dispersion(99.0);
    info->put_Offset(-7.0);
    CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
    // The two flags ask for an EDX part and no EELS part, which the reference test later reads
    // back as initialized and not initialized.
    Qyr::ThrowIfFailed(factory->CreateAcquisitionInfo(VARIANT_TRUE, VARIANT_FALSE, &acquisition));
    acquisition->put_HighTension(300000.0);
    info->put_AcquisitionInfo(acquisition);
    CComPtr<Chromaline::ISpectrum> spectrum;
    Qyr::ThrowIfFailed(factory->CreateSpectrum(Chromaline::SpectrumEncoding_UInt16, bins, info, &spectrum));
    CComPtr<Chromaline::ISpectrumBuffer> buffer;
    spectrum->get_Buffer(&buffer);
    // The samples are written straight into the library's memory. The 16-bit element type must
    // match the encoding passed to CreateSpectrum, and the loop must stay within bins.
    void* data = nullptr;
    buffer->GetData(&data);
    for (int i = 0; i < bins; ++i)
        static_cast<std::uint16_t*>(data)[i] = static_cast<std::uint16_t>(3 * i + 1);
    return spectrum;
}

CComPtr<MetadataLib::IMetadata> ComRecord(const Metadata& record)
{
    auto object = Qyr::CheckedCoCreateInstance<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    // The conversion fills an existing COM object, so the object has to be created first.
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, object);
    return object;
}

// An EELS spectrum storage holding one float spectrum and a record.
struct FakeStorage : Qyr::Oskel::Pipeline::ISpectrumDataStorage {
    void Reserved() override {}
    // Derived from the buffer, so the channel count follows whatever StoreBuffer put in last.
    int GetChannelCount() const override { return static_cast<int>(buffer.count); }
    void ReadBuffer(Qyr::Oskel::Pipeline::Buffer& out) const override { out = buffer; }
    void StoreBuffer(const Qyr::Oskel::Pipeline::Buffer& in) override { buffer = in; }
    void ReadMetadata(Metadata& out) const override { out = record; }
    void StoreMetadata(const Metadata& in) override { record = in; }

    Qyr::Oskel::Pipeline::Buffer buffer;
    Metadata record;
};

FakeStorage EelsStorage(Metadata record)
{
    const std::vector<float> samples{1.5f, 2.5f, 4.0f};
    Qyr::Oskel::Pipeline::SpectrumBufferDescription calibration;
    // This calibration travels with the buffer, not with the record. For three channels it gives a
    // stop energy of 3 * 0.25 - 50 = -49.25.
    calibration.dispersion = 0.25;
    calibration.offset = -50.0;
    FakeStorage storage;
    storage.buffer = Qyr::Oskel::Pipeline::Buffer(Qyr::Oskel::Pipeline::Float32, 3, samples.data(), calibration);
    storage.record = std::move(record);
    return storage;
}

TEST(Spectrum, EmptyAndSizedSpectraHoldFloatChannels)
{
    Testing::TestExperiment experiment;
    // The experiment owns this spectrum, whereas the sized one below lives on the stack and only
    // refers to the experiment.
    Spectrum* empty = experiment.CreateSpectrum();
    EXPECT_EQ(empty->GetData().bin_count, 0);
    EXPECT_EQ(empty->GetData().encoding, Qyr::Imaging::Spectrum::Float32);
    Spectrum sized(experiment, 7);
    EXPECT_EQ(sized.GetData().bin_count, 7);
    EXPECT_EQ(sized.GetData().encoding, Qyr::Imaging::Spectrum::Float32);
    // Fatal on failure, because the loop below writes through this pointer.
    ASSERT_NE(sized.GetData().data, nullptr);
    // Writing all 4 x 7 bytes stays inside the spectrum's own buffer (ASan checks).
    auto values = sized.GetData().get_spectrum_data<float>();
    for (auto& value : values)
        value = 1.0f;
    EXPECT_EQ(values.bin_count, 7);
}

TEST(Spectrum, LinksFireTheirSignalsEvenWhenUnchanged)
{
    Testing::TestExperiment experiment;
    Spectrum spectrum(experiment);
    int sinkFired = 0, storageFired = 0;
    // A marker address that is never dereferenced. It differs from null, so the later check can
    // tell a signal that delivered null from one that never fired.
    ISpectrumOutput* announced = reinterpret_cast<ISpectrumOutput*>(0x1);
    auto a = spectrum.ConnectSpectrumStorageSinkChangedSignal([&] { ++sinkFired; });
    auto b = spectrum.ConnectSpectrumDataStorageChangedSignal([&] { ++storageFired; });
    auto c = spectrum.ConnectSpectrumDataChangedSignal([&](ISpectrumOutput* const& output) { announced = output; });
    FakeStorage storage;
    spectrum.SetSpectrumDataStorage(&storage);
    // Setting the same storage again still fires, so listeners may be told about a change when
    // nothing changed.
    spectrum.SetSpectrumDataStorage(&storage);
    EXPECT_EQ(storageFired, 2);
    EXPECT_EQ(spectrum.GetSpectrumDataStorage(), &storage);
    spectrum.SetSpectrumDataStorageSink(nullptr);
    EXPECT_EQ(sinkFired, 1);
    spectrum.NotifySpectrumDataChanged(nullptr);
    EXPECT_EQ(announced, nullptr);
    // Info and metadata replace silently.
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = 5.0;
    spectrum.SetInfo(info);
    EXPECT_EQ(spectrum.GetData().info.dispersion, 5.0);
    // Still two storage signals and one sink signal: neither SetInfo nor the data notification has
    // added to them.
    EXPECT_EQ(sinkFired + storageFired, 3);
}

TEST(Spectrum, EdsSpectrumTakesTheCalibrationOfTheFirstCompleteDetector)
{
    Apartment apartment;
    struct Row {
        const char* name;
        std::vector<std::tuple<std::optional<double>, std::optional<double>>> detectors;
        double dispersion, offset;
    };
    // A detector counts as complete when both dispersion and offset are set. In the last row the
    // first one lacks an offset, so the second wins, and the complete third one is ignored.
    const Row rows[] = {
        {"no analytical detector", {}, 0.0, 0.0},
        {"none complete", {{10.0, std::nullopt}, {std::nullopt, 3.0}}, 0.0, 0.0},
        {"the second is the first complete", {{10.0, std::nullopt}, {20.0, -100.0}, {30.0, 1.0}}, 20.0, -100.0},
    };
    for (const auto& row : rows) {
        Metadata record;
        for (const auto& [dispersion, offset] : row.detectors)
            record.Detectors.push_back(Detector("EDS", dispersion, offset));
        Qyr::Oskel::Filters::MemorySpectrumData sink(4);
        // The frame pairs a spectrum with its record. The record carries the calibration under
        // test, the spectrum carries a different one that must not come through.
        sink.Append({LibrarySpectrum(4), ComRecord(record)});

        Testing::TestExperiment experiment;
        Spectrum* spectrum = experiment.CreateSpectrum(&sink);
        const auto& data = spectrum->GetData();
        EXPECT_EQ(data.info.dispersion, row.dispersion) << row.name;
        EXPECT_EQ(data.info.offset, row.offset) << row.name;
        // Stop energy is channels times dispersion plus offset. The last row gives 4 * 20 - 100 =
        // -20, and without a complete detector it is 0.
        EXPECT_EQ(data.info.stop_energy, 4 * row.dispersion + row.offset) << row.name;
        // The library's own calibration and acquisition info are not taken.
        EXPECT_FALSE(data.info.acquisition.edx.initialized) << row.name;
        EXPECT_EQ(data.info.acquisition.high_tension, 0.0) << row.name;
        EXPECT_EQ(spectrum->GetMetadata().Detectors.size(), row.detectors.size()) << row.name;
        EXPECT_EQ(spectrum->GetSpectrumDataStorageSink(), &sink);
        // Fatal on failure, since the typed access below is only meaningful for 16-bit data.
        ASSERT_EQ(data.encoding, Qyr::Imaging::Spectrum::UInt16) << row.name;
        const auto values = data.get_spectrum_data<std::uint16_t>();
        ASSERT_EQ(values.bin_count, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], 3 * i + 1) << row.name;
    }
}

TEST(Spectrum, EdsReadFailuresLeaveNoSpectrum)
{
    Apartment apartment;
    Qyr::Oskel::Filters::MemorySpectrumData empty(4);
    Testing::TestExperiment experiment;
    // A sink without any frame cannot supply a spectrum, and the constructor throws instead of
    // making an empty one.
    EXPECT_THROW(Spectrum(experiment, &empty), std::runtime_error);

    Qyr::Oskel::Filters::MemorySpectrumData sink(4);
    sink.Append({LibrarySpectrum(4), ComRecord(Metadata())});
    // Armed just before the construction, so that the failing call is the one made while the
    // spectrum reads its info.
    ChromalineTest::FailNext(L"ISpectrumInfo.get_AcquisitionInfo", E_ACCESSDENIED, L"denied");
    try {
        Spectrum spectrum(experiment, &sink);
        ADD_FAILURE() << "a failing COM call must end the construction";
    } catch (const Qyr::HResultException& e) {
        // The exception keeps the HRESULT of the failed call, so callers can tell causes apart.
        EXPECT_EQ(e.hresult, E_ACCESSDENIED);
    }
}

TEST(Spectrum, StoreRefusesFramesItCannotHold)
{
    Apartment apartment;
    Qyr::Oskel::Filters::MemorySpectrumData sink(4);
    // The store was made for 4 channels, so 5 are refused. The next two calls show that both
    // halves of a frame are required.
    EXPECT_THROW(sink.Append({LibrarySpectrum(5), ComRecord(Metadata())}), std::invalid_argument);
    EXPECT_THROW(sink.Append({LibrarySpectrum(4), nullptr}), std::invalid_argument);
    EXPECT_THROW(sink.Append({nullptr, ComRecord(Metadata())}), std::invalid_argument);
    EXPECT_EQ(sink.GetSpectrumCount(), 0u);
    // The first accepted frame gets 1 back, so the three refused ones left nothing behind.
    EXPECT_EQ(sink.Append({LibrarySpectrum(4), ComRecord(Metadata())}), 1u);
}

TEST(Spectrum, ComReferenceReadsTheLibrarysCalibration)
{
    Apartment apartment;
    auto spectrum = LibrarySpectrum(6);
    CComPtr<Chromaline::ISpectrumBuffer> buffer;
    ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    // The reference takes the spectrum together with its buffer. In contrast to the EDS spectrum,
    // it reports the library's own dispersion, offset and acquisition info.
    const ComSpectrumRef reference(spectrum, buffer);
    EXPECT_EQ(reference.bin_count, 6);
    EXPECT_EQ(reference.encoding, Qyr::Imaging::Spectrum::UInt16);
    EXPECT_EQ(reference.info.dispersion, 99.0);
    EXPECT_EQ(reference.info.offset, -7.0);
    EXPECT_EQ(reference.info.acquisition.high_tension, 300000.0);
    ASSERT_TRUE(reference.info.acquisition.edx.initialized);
    EXPECT_FALSE(reference.info.acquisition.eels.initialized);
    // Channel 5 holds 3 * 5 + 1 = 16, the last of the six samples.
    EXPECT_EQ(reference.get_spectrum_data<std::uint16_t>()[5], 16);
}

TEST(Spectrum, EncodingCastRefusesCodesOutsideItsRange)
{
    struct Row {
        std::int32_t code;
        bool accepted;
    };
    // Both ends of the valid range 0 to 4 are tested together with their outer neighbours.
    for (const Row row : {Row{-1, false}, Row{0, true}, Row{4, true}, Row{5, false}}) {
        const auto code = static_cast<Chromaline::SpectrumEncoding>(row.code);
        if (row.accepted) {
            EXPECT_EQ(Qyr::enum_cast<Qyr::Imaging::Spectrum::SpectrumEncoding>(code), row.code);
            continue;
        }
        try {
            Qyr::enum_cast<Qyr::Imaging::Spectrum::SpectrumEncoding>(code);
            ADD_FAILURE() << row.code;
        } catch (const Qyr::enum_cast_exception<Chromaline::SpectrumEncoding, Qyr::Imaging::Spectrum::SpectrumEncoding>& e) {
            // The exception carries the refused number, and its text names the target type, the
            // source type and the value, ending in "(-1))" for the first row.
            EXPECT_EQ(e.Value(), row.code);
            EXPECT_EQ(std::string(e.what()), "bad_enum_cast: enum_cast<enum Qyr::Imaging::Spectrum::SpectrumEncoding>(enum "
                                             "Chromaline::SpectrumEncoding(" + std::to_string(row.code) + "))");
        }
    }
}

TEST(Spectrum, EelsSpectrumCompletesItsMetadata)
{
    Metadata record;
    record.Optics.BeamCurrent = 2e-9;
    // The name must match exactly: the longer one is passed over, the first exact match gets the
    // collection angle, and the duplicate after it stays without one.
    record.Detectors.push_back(Detector("GatanEelsX", std::nullopt, std::nullopt));
    record.Detectors.push_back(Detector("GatanEels", std::nullopt, std::nullopt));
    record.Detectors.push_back(Detector("GatanEels", std::nullopt, std::nullopt));
    FakeStorage storage = EelsStorage(std::move(record));

    Testing::TestExperiment experiment;
    Spectrum* spectrum = experiment.CreateSpectrum(&storage);
    const Metadata& completed = spectrum->GetMetadata();
    // Missing values are filled in, with 200000 as the acceleration voltage and 0 for convergence
    // and tilts, while a value already in the record is kept.
    EXPECT_EQ(completed.Optics.AccelerationVoltage, 200000.0);
    EXPECT_EQ(completed.Optics.BeamCurrent, 2e-9);   // kept
    EXPECT_EQ(completed.Optics.BeamConvergence, 0.0);
    EXPECT_EQ(completed.Stage.TiltAlpha, 0.0);
    EXPECT_EQ(completed.Stage.TiltBeta, 0.0);
    // The cast to a reference throws std::bad_cast if the entry is not an analytical detector, so
    // a wrong type ends the test instead of reading a null pointer.
    auto angle = [&](int i) { return dynamic_cast<const AnalyticalDetector&>(*completed.Detectors[i]).CollectionAngle; };
    EXPECT_FALSE(angle(0).has_value());
    EXPECT_EQ(angle(1), 0.05);
    EXPECT_FALSE(angle(2).has_value());

    const auto& data = spectrum->GetData();
    EXPECT_EQ(data.bin_count, 3);
    EXPECT_EQ(data.info.dispersion, 0.25);
    EXPECT_EQ(data.info.offset, -50.0);
    EXPECT_EQ(data.info.stop_energy, 3 * 0.25 - 50.0);
    // The high tension agrees with the voltage filled into the metadata, although the storage's
    // record had none.
    EXPECT_EQ(data.info.acquisition.high_tension, 200000.0);
    EXPECT_EQ(data.get_spectrum_data<float>()[2], 4.0f);
    EXPECT_EQ(spectrum->GetSpectrumDataStorage(), &storage);
    // Storage and sink are separate links: building from a storage leaves the sink null.
    EXPECT_EQ(spectrum->GetSpectrumDataStorageSink(), nullptr);
}


// ---- COM-backed spectrum-image views

CComPtr<QyrComTypesLib::ISize2DInt> ComSize(int width, int height)
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// A 16-bit compressed image of the library with counts at a few pixels and channels.
CComPtr<Chromaline::ICompressedSpectrumImage> LibraryCube(int width, int height, int bins,
                                                          const std::vector<std::uint16_t>& xyBin)
{
    // The events come as a flat list of x, y, bin triples, so its length must be a multiple of 3.
    // A pixel and bin may be repeated to count more than once.
    auto factory = Factory();
    CComPtr<Chromaline::ISpectrumInfo> info;
    Qyr::ThrowIfFailed(factory->CreateSpectrumInfo(&info));
    info->put_Dispersion(5.0);
    CComPtr<Chromaline::ICompressedSpectrumImage> image;
    Qyr::ThrowIfFailed(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, bins,
                                                              ComSize(width, height), info, VARIANT_FALSE, &image));
    // An empty list skips the array and leaves an image without counts.
    if (!xyBin.empty()) {
        // An n x 3 array, column after column: every x, every y, every bin.
        const std::size_t n = xyBin.size() / 3;
        Qyr::SafeArray events(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(n), 0}, SAFEARRAYBOUND{3, 0}});
        auto* words = static_cast<std::uint16_t*>(events.get()->pvData);
        // Turns triples into columns. With four events, the x of event 2 moves from position 6 to
        // position 2 and its bin from position 8 to position 10.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                words[c * n + i] = xyBin[3 * i + c];
        // The second argument is the number of array elements, three for each event, and not the
        // number of events.
        Qyr::ThrowIfFailed(image->AddEvents(events.get(), static_cast<LONG>(3 * n)));
    }
    return image;
}

// Flattens a slice with the bin running fastest, then x, then y, so a value stands at (y * width +
// x) * bins + bin. The slice must hold 16-bit data.
std::vector<double> SliceValues(const Qyr::Imaging::Spectrum::dynamic_spectrum_image_ref& ref)
{
    std::vector<double> out;
    const auto d = ref.get_spectrum_image_data<std::uint16_t>();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int b = 0; b < d.bin_count; ++b)
                out.push_back(d.at(x, y, b));
    return out;
}

TEST(ComSpectrumViews, NativeAndRegionPathsGiveTheSameData)
{
    Apartment apartment;
    using Qyr::Imaging::Brix::ComCompressedSpectrumImageView;
    const std::vector<std::uint16_t> events{0, 0, 1, 2, 1, 3, 2, 1, 3, 1, 1, 0};
    // Taken before the first library object is made; the end of the test must come back to exactly
    // this number.
    const long before = ChromalineTest::LiveObjectCount();
    std::vector<double> native;
    {
        ComCompressedSpectrumImageView view;
        auto image = LibraryCube(3, 2, 4, events);
        view.Attach(image);
        ASSERT_TRUE(view.HasNativeView());
        EXPECT_EQ(view.GetSize(), (Qyr::Imaging::size_2d<int>{3, 2}));
        EXPECT_EQ(view.GetBinCount(), 4);
        EXPECT_EQ(view.GetEncoding(), Qyr::Imaging::Spectrum::UInt16);
        EXPECT_EQ(view.GetSpectrumInfo().dispersion, 5.0);
        native = SliceValues(view.GetSlice({0, 0, 3, 2}, {0, 4}, nullptr));
        // The pooled read goes to the library's native view and behaves exactly as it does.
        CComPtr<Chromaline::INativeSpectrumImageView> nativeView;
        ASSERT_EQ(image->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView),
                                        reinterpret_cast<void**>(&nativeView)),
                  S_OK);
        Qyr::Imaging::Spectrum::SpectrumImageView* own = nullptr;
        ASSERT_EQ(nativeView->GetNativeView(&own), S_OK);
        EXPECT_EQ(SliceValues(own->GetSlice({0, 0, 3, 2}, {0, 4}, nullptr)), native);
        Qyr::Imaging::Thread::SingleThreadedPool pool;
        // Turns either result, the number of values or the error text, into a string. The view can
        // then be compared with the library's own view even where that one throws.
        const auto outcome = [&](Qyr::Imaging::Spectrum::SpectrumImageView& source) {
            try {
                return std::string("values ") + std::to_string(SliceValues(source.GetSlice(pool, {0, 0, 3, 2}, {0, 4}, nullptr)).size());
            } catch (const std::exception& e) {
                return std::string("error ") + e.what();
            }
        };
        EXPECT_EQ(outcome(view), outcome(*own));
        // Writing through this view is refused, even with an empty slice.
        EXPECT_THROW(view.SetSlice({0, 0, 1, 1}, {0, 1}, {}), std::runtime_error);
    }
    // Has to be switched off before the image is created, so that Attach finds no native view and
    // falls back to copying regions.
    ChromalineTest::SetNativeViewOffered(false);
    Qyr::Imaging::Spectrum::dynamic_spectrum_image_ref outlived;
    {
        ComCompressedSpectrumImageView view;
        view.Attach(LibraryCube(3, 2, 4, events));
        // Restored at once, so the switch does not carry over to later tests. The attached view
        // stays on the region path all the same.
        ChromalineTest::SetNativeViewOffered(true);
        ASSERT_FALSE(view.HasNativeView());
        EXPECT_EQ(view.GetSize(), (Qyr::Imaging::size_2d<int>{3, 2}));
        EXPECT_EQ(view.GetBinCount(), 4);
        EXPECT_EQ(SliceValues(view.GetSlice({0, 0, 3, 2}, {0, 4}, nullptr)), native);
        Qyr::Imaging::Thread::SingleThreadedPool pool;
        // Reading with a pool works only through a native view; the region path reports this with
        // a fixed message.
        try {
            view.GetSlice(pool, {0, 0, 3, 2}, {0, 4}, nullptr);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "non-native access not implemented");
        }
        // Rectangles and ranges are given as begin and end: x 1 to 3, y 1 to 2 and bins 1 to 4
        // make 2 x 1 pixels of 3 bins, six values.
        outlived = view.GetSlice({1, 1, 3, 2}, {1, 4}, nullptr);
    }
    // The region reference keeps its region and buffer after the view and the image are gone.
    EXPECT_EQ(SliceValues(outlived), (std::vector<double>{0, 0, 0, 0, 0, 2}));
    // The count is still raised because the reference holds library objects. Assigning an empty
    // one drops them.
    EXPECT_GT(ChromalineTest::LiveObjectCount(), before);
    outlived = {};
    EXPECT_EQ(ChromalineTest::LiveObjectCount(), before);
    // Position 23, the pixel (2, 1) with its two equal events in bin 3, which shows that repeated
    // events add up.
    EXPECT_EQ(native[(1 * 3 + 2) * 4 + 3], 2.0);
    EXPECT_EQ(native[(0 * 3 + 0) * 4 + 1], 1.0);
}

TEST(ComSpectrumViews, FailuresLeakNothing)
{
    Apartment apartment;
    using Qyr::Imaging::Brix::ComCompressedSpectrumImageView;
    const long before = ChromalineTest::LiveObjectCount();
    {
        // The switch matters while the image is created: it is on again before Attach, yet the
        // reads below still go through CopyRegion.
        ChromalineTest::SetNativeViewOffered(false);
        auto image = LibraryCube(2, 2, 3, {1, 1, 2});
        ChromalineTest::SetNativeViewOffered(true);
        ComCompressedSpectrumImageView view;
        view.Attach(image);
        ChromalineTest::FailNext(L"ICompressedSpectrumImage.CopyRegion", E_OUTOFMEMORY, L"no room");
        EXPECT_THROW(view.GetSlice({0, 0, 2, 2}, {0, 3}, nullptr), Qyr::HResultException);
        // A failure at another step, while the spectrum info is read, so a second way out of
        // GetSlice is checked for references left behind.
        ChromalineTest::FailNext(L"ISpectrumInfo.get_AcquisitionInfo", E_ACCESSDENIED, L"denied");
        EXPECT_THROW(view.GetSlice({0, 0, 2, 2}, {0, 3}, nullptr), Qyr::HResultException);
    }
    // Compared after the inner scope, once the image and the view have released their own
    // references.
    EXPECT_EQ(ChromalineTest::LiveObjectCount(), before);
}

TEST(ComSpectrumViews, RowStrideIsComputedIn64Bits)
{
    Apartment apartment;
    {
        auto image = LibraryCube(512, 256, 2048, {});
        CComPtr<Chromaline::ISpectrumImage> region;
        // Copies just the first row with its full range of 2048 bins, which is enough to lay out
        // the header.
        ASSERT_EQ(image->CopyRegion(Qyr::Oskel::Pipeline::ToComRectangleInt({0, 0, 512, 1}),
                                    Qyr::Oskel::Pipeline::ToComSize2DInt({0, 2048}), 0, &region),
                  S_OK);
        const auto layout = Qyr::Imaging::Brix::ConvertSpectrumHeader(region);
        EXPECT_EQ(layout.width, 512);
        EXPECT_EQ(layout.height, 1);
        EXPECT_EQ(layout.reserved_bins, 0);
        // One pixel takes 2048 bins * 2 bytes = 4096 bytes, and a row of 512 pixels takes 512 *
        // 4096 = 2097152 bytes.
        EXPECT_EQ(layout.stride_x, 4096);
        EXPECT_EQ(layout.stride_y, 2097152);
    }
}

TEST(ComSpectrumViews, LibraryObjectCreationFailure)
{
    // On a thread outside any apartment the library's class cannot be created.
    std::string text;
    // This test declares no Apartment, because a multithreaded apartment held elsewhere in the
    // process would take in the new thread too. The exception is caught inside the thread, since
    // one that left it would end the process.
    std::thread([&] {
        try {
            Qyr::Imaging::Brix::ComCompressedSpectrumImageView view;
        } catch (const Qyr::HResultException& e) {
            text = e.what();
        }
    }).join();
    // Read after join, so the thread has finished writing the text. If nothing was thrown, the
    // text is empty and the search fails.
    EXPECT_NE(text.find("CoCreateInstance({2B6E1B4C-B1D1-435E-B7CB-C1760069684E})"), std::string::npos) << text;
}

TEST(ComSpectrumViews, FromSafeArray)
{
    // A null array counts as no values and not as an error.
    EXPECT_TRUE(SpectrumCube::FromSafeArray(nullptr).empty());
    CComSafeArray<double> vector(3);
    for (LONG i = 0; i < 3; ++i)
        vector.SetAt(i, 1.5 * i);
    EXPECT_EQ(SpectrumCube::FromSafeArray(vector.m_psa), (std::vector<double>{0.0, 1.5, 3.0}));
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    // Holds doubles like the vector above, so the two dimensions alone are the reason for the
    // refusal. This raw array has no owner object and is destroyed by hand after the catch block.
    SAFEARRAY* square = ::SafeArrayCreate(VT_R8, 2, bounds);
    try {
        SpectrumCube::FromSafeArray(square);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "SafeArray dimension mismatch");
    }
    ::SafeArrayDestroy(square);
}
} // namespace SpectrumObjectTesting
