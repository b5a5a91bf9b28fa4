// The pipeline ends: wrong-kind casts, the signal/slot sink's attachment, the storage sink, the
// buffer-metadata joiner's emissions and its readers on another thread, buffers and their encodings,
// spectra made from buffers, and the sinks of a pin collection.
#include "Pipeline/BufferSpectrum.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "flumen/Flumen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace PipelineEndsTests {

using namespace Qyr::Oskel::Pipeline;

// The test record differs from others only in ComputerName, which NameOf reads back, so metadata
// can be compared as one string.
Metadata Named(const std::string& name)
{
    Metadata metadata;
    metadata.Instrument.ComputerName = name;
    return metadata;
}

std::string NameOf(const Metadata& metadata)
{
    return metadata.Instrument.ComputerName;
}

// The vector is a by-value parameter that dies on return, so the buffer has to hold its samples in
// its own storage. Its count is the number of values: {1, 2, 3} gives a count of 3, which the
// tests use to tell buffers apart.
Buffer Samples(std::vector<std::uint16_t> values)
{
    return Buffer(UInt16, std::int64_t(values.size()), values.data());
}

TEST(PipelineEnds, SinksRefuseSourcesOfTheOtherKind)
{
    ImagingPipelineSink imagingSink(nullptr);
    SignalSlotSource signalSource;
    EXPECT_THROW(imagingSink.Connect(signalSource), InvalidPipelineSourceCastException);

    // A signal/slot sink that was attached is detached after a refused connect.
    SignalSlotSink sink;
    int buffers = 0;
    auto counting = sink.ConnectBufferSignal([&](const Buffer&) { ++buffers; });
    sink.Connect(signalSource);
    signalSource.EmitBuffer(Samples({1}));
    ImagingPipelineSource imagingSource(nullptr);
    EXPECT_THROW(sink.Connect(imagingSource), InvalidPipelineSourceCastException);
    // The first buffer was counted before the refused Connect. This one must go unheard, so the
    // total stays 1: a refusal leaves the sink with no source instead of its old one.
    signalSource.EmitBuffer(Samples({2}));
    EXPECT_EQ(buffers, 1);
}

TEST(PipelineEnds, ASignalSlotSinkHearsOnlyItsLastSource)
{
    SignalSlotSource first, second;
    SignalSlotSink sink;
    std::vector<std::string> received;
    auto buffers = sink.ConnectBufferSignal([&](const Buffer& b) { received.push_back("buffer " + std::to_string(b.count)); });
    auto metadata = sink.ConnectMetadataSignal([&](const Metadata& m) { received.push_back("metadata " + NameOf(m)); });
    sink.Connect(first);
    sink.Connect(second);
    // Connecting to second replaced first, so this buffer of 2 samples must not show up in the
    // list.
    first.EmitBuffer(Samples({1, 2}));
    second.EmitBuffer(Samples({1, 2, 3}));
    second.EmitMetadata(Named("second"));
    sink.Disconnect();
    second.EmitBuffer(Samples({4}));
    EXPECT_EQ(received, (std::vector<std::string>{"buffer 3", "metadata second"}));
}

// Buffers and metadata go into one list, so a test can check their order relative to each other.
// The read methods leave their arguments as they were.
struct RecordingStorage : ISpectrumDataStorage {
    void Reserved() override {}
    int GetChannelCount() const override { return 0; }
    void ReadBuffer(Buffer&) const override {}
    void StoreBuffer(const Buffer& buffer) override { stored.push_back("buffer " + std::to_string(buffer.count)); }
    void ReadMetadata(Metadata&) const override {}
    void StoreMetadata(const Metadata& metadata) override { stored.push_back("metadata " + NameOf(metadata)); }
    std::vector<std::string> stored;
};

TEST(PipelineEnds, TheStorageSinkStoresOnlyWithAStorage)
{
    SignalSlotSource source;
    SpectrumStorageSink storageSink;
    storageSink.GetSink()->Connect(source);
    // The exception comes out of EmitBuffer itself: the sink runs inside the emitting call, and
    // its failure reaches whoever emits.
    EXPECT_THROW(source.EmitBuffer(Samples({1})), NoSpectrumDataStoreException);

    RecordingStorage storage;
    // The sink gets a plain pointer to a local, so the storage must be alive for each later
    // emission.
    storageSink.SetSpectrumDataStorage(&storage);
    source.EmitBuffer(Samples({1, 2}));
    source.EmitMetadata(Named("m"));
    source.EmitBuffer(Samples({3}));
    // The buffer refused earlier is not stored afterwards; the list begins with the first one
    // emitted once the storage was set.
    EXPECT_EQ(storage.stored, (std::vector<std::string>{"buffer 2", "metadata m", "buffer 1"}));
}

TEST(PipelineEnds, TheJoinerEmitsOnceBothHaveArrived)
{
    auto source = std::make_shared<SignalSlotSource>();
    BufferMetadataJoiner joiner;
    joiner.Connect(source);
    EXPECT_EQ(NameOf(joiner.GetMetadata()), "");   // before any metadata: an empty record
    std::vector<std::string> joined;
    auto connection = joiner.ConnectJoinedSignal([&](const Buffer& b, const Metadata& m) {
        joined.push_back(std::to_string(b.count) + " " + NameOf(m));
    });
    // The steps share one joiner and run in order, each building on what the earlier ones left.
    // The list is cleared before each, so expected holds only what that step emits.
    struct Step {
        const char* name;
        std::function<void()> fire;
        std::vector<std::string> expected;
    };
    // Metadata alone emits nothing, and an empty buffer does not count as arrived. After that
    // either half triggers an emission with the latest other half: metadata "b" is paired with the
    // kept 2-sample buffer as "2 b", then the 3-sample buffer with the kept metadata as "3 b".
    const Step steps[] = {
        {"metadata first", [&] { source->EmitMetadata(Named("a")); }, {}},
        {"an empty buffer", [&] { source->EmitBuffer(Buffer()); }, {}},
        {"a buffer", [&] { source->EmitBuffer(Samples({1, 2})); }, {"2 a"}},
        {"new metadata", [&] { source->EmitMetadata(Named("b")); }, {"2 b"}},
        {"a newer buffer", [&] { source->EmitBuffer(Samples({5, 6, 7})); }, {"3 b"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        joined.clear();
        step.fire();
        EXPECT_EQ(joined, step.expected);
    }
    const Buffer latest = joiner.GetBuffer();
    ASSERT_EQ(latest.count, 3);
    EXPECT_EQ(static_cast<const std::uint16_t*>(latest.data)[2], 7);
    EXPECT_EQ(NameOf(joiner.GetMetadata()), "b");
}

TEST(PipelineEnds, JoinerReadersOnAnotherThreadGetWholeValues)
{
    auto source = std::make_shared<SignalSlotSource>();
    BufferMetadataJoiner joiner;
    joiner.Connect(source);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // The writer emits n samples of value n, so the reader can check a buffer against its own
    // count. A buffer of 6 samples holding a 5 would count as torn. The empty buffer before the
    // first emission passes, as the loop runs zero times.
    std::thread reader([&] {
        while (!stop) {
            // The local copy has its own samples, so they stay in place while being compared, even
            // when a newer buffer arrives.
            const Buffer buffer = joiner.GetBuffer();
            const auto* values = static_cast<const std::uint16_t*>(buffer.data);
            for (std::int64_t i = 0; i < buffer.count; ++i)
                if (values[i] != buffer.count)
                    ++torn;
            joiner.GetMetadata();
        }
    });
    for (std::uint16_t n = 1; n < 200; ++n) {
        source->EmitBuffer(Samples(std::vector<std::uint16_t>(n, n)));
        source->EmitMetadata(Named(std::to_string(n)));
    }
    // The flag must be set before the join, or the reader would loop on and the join would never
    // return. The torn count is final only after the join.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(PipelineEnds, BuffersAndTheirEncodings)
{
    struct Row {
        int encoding;
        std::size_t size;
    };
    // Encodings 2 and 3 have the same size of 4 bytes, so the size alone does not identify an
    // encoding.
    const Row rows[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 8}};
    for (const Row& row : rows) {
        EXPECT_EQ(BufferEncodingSize(row.encoding), row.size);
        EXPECT_EQ(ToSpectrumEncoding(row.encoding), row.encoding);
    }
    // These are the nearest values on either side of the accepted range 0 to 4.
    for (int bad : {-1, 5}) {
        try {
            BufferEncodingSize(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "BufferEncodingConverter: BufferEncoding is not supported");
        }
    }

    SpectrumBufferDescription description;
    description.dispersion = 5.0;
    description.offset = -20.0;
    const float values[] = {1.5f, 2.5f};
    const Buffer original(Float32, 2, values, description);
    Buffer copy = original;
    // A copy has to point at its own storage. Copying the pointer as it stands would leave it
    // aimed at the original's samples, dangling once the original is gone.
    EXPECT_NE(copy.data, original.data);
    EXPECT_EQ(copy.data, copy.storage.data());
    EXPECT_EQ(std::get<SpectrumBufferDescription>(copy.description).offset, -20.0);

    const Buffer empty;
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.encoding, 0);
    EXPECT_EQ(std::get<SpectrumBufferDescription>(empty.description).dispersion, 1.0);
}

TEST(PipelineEnds, SpectraFromBuffersOwnTheirSamples)
{
    const std::uint32_t values[] = {10, 20, 30};
    Buffer buffer(UInt32, 3, values);
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = 10.0;
    const auto spectrum = MakeStlSpectrum(buffer, info);
    // Zeroing the buffer after the spectrum was made separates a copy from a view: the third
    // sample must still read 30.
    buffer.storage.assign(buffer.storage.size(), 0);
    EXPECT_EQ(spectrum.encoding, 2);
    EXPECT_EQ(spectrum.bin_count, 3);
    EXPECT_EQ(spectrum.info.dispersion, 10.0);
    EXPECT_EQ(spectrum.get_spectrum_data<std::uint32_t>()[2], 30u);

    // The buffer has no samples, yet encoding 5 is refused: the encoding is checked even when
    // there is nothing to convert.
    Buffer unsupported;
    unsupported.encoding = 5;
    try {
        MakeStlSpectrum(unsupported, info);
        FAIL() << "encoding 5 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BufferEncodingConverter: BufferEncoding is not supported");
    }
}

} // namespace PipelineEndsTests
