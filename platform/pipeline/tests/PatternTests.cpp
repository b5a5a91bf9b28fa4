// Pattern buffers: positions list, definition and factory as a profile is built, the read view's
// accessors, and a pattern frame through the pipeline.
#include "PipelineTestSupport.h"

#include "motifset/Motifset.h"

namespace PipelineTests {

class Patterns : public ::testing::Test {
protected:
    MtaScope mta;
};

TEST_F(Patterns, AProfileBufferHoldsItsFloatsWithKindTwoAndThirtyTwoBits)
{
    auto buffer = ProfileBuffer({1.5f, 2.5f, -3.0f});
    LONG count = 0, kind = -1, bits = 0;
    buffer->get_SampleCount(&count);
    buffer->get_SampleKind(&kind);
    buffer->get_BitsPerSample(&bits);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(kind * 256 + bits, 2 * 256 + 32);   // the read view's format code
    void* samples = nullptr;
    buffer->GetSamples(&samples);
    EXPECT_EQ(static_cast<float*>(samples)[2], -3.0f);

    auto factory = Create<Motifset::IPatternFactory>(Motifset::CLSID_PatternFactory);
    auto definition = Create<Motifset::IPatternDefinition>(Motifset::CLSID_PatternDefinition);
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> refused;
    EXPECT_EQ(factory->CreateBuffer(2, 16, definition, &refused), E_INVALIDARG);
    EXPECT_EQ(factory->CreateBuffer(2, 32, nullptr, &refused), E_POINTER);
    auto positions = Create<Motifset::IPositionsList>(Motifset::CLSID_PositionsList);
    EXPECT_EQ(definition->SetPositions(positions, 0, 0, 2, 1), E_INVALIDARG);
    ATL::CComPtr<Motifset::IPositionEntries> entries;
    positions->get_Entries(&entries);
    BYTE *b = nullptr, *e = nullptr;
    EXPECT_EQ(entries->GetRange(0, 1, &b, &e), E_INVALIDARG);   // the list is empty
}

TEST_F(Patterns, APatternFrameWithMetadataTravelsAsOneFrame)
{
    Feeder feeder;
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(access.p, feeder.source);
    Advised events(access, __uuidof(Conduvia::IDataAccessFilterEvents));
    auto buffer = ProfileBuffer({1, 2, 3, 4});
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);

    // As a profile input pushes: mode 0, a pattern frame, the buffer, hand-off with -1, metadata.
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    auto frame = Create<Strainexin::IPatternFrame>(Strainexin::CLSID_PatternFrame);
    ATL::CComQIPtr<Strainexin::IPatternFrameSetup> setup(frame);
    ASSERT_EQ(setup->SetPattern(buffer), S_OK);
    ASSERT_EQ(feeder.sink->PushFrame(frame, -1), S_OK);
    ATL::CComQIPtr<Strainexin::IFrameMetadata> holderOwner(frame);
    ATL::CComPtr<Strainexin::IMetadataHolder> holder;
    ASSERT_EQ(holderOwner->get_MetadataHolder(&holder), S_OK);
    ASSERT_EQ(holder->SetMetadata(metadata), S_OK);
    // A push without metadata is passed on by the next push.
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    auto second = Create<Strainexin::IPatternFrame>(Strainexin::CLSID_PatternFrame);
    ATL::CComQIPtr<Strainexin::IPatternFrameSetup>(second)->SetPattern(buffer);
    ASSERT_EQ(feeder.sink->PushFrame(second, -1), S_OK);
    ASSERT_EQ(feeder.sink->Flush(), S_OK);
    ASSERT_EQ(access->Flush(), S_OK);

    const auto calls = events.sink->Calls(7);
    ASSERT_EQ(calls.size(), 2u);
    ATL::CComQIPtr<QyrComTypesLib::IRangeInt> range(calls[0].args[1].pdispVal);
    LONG first = -1, samples = 0;
    range->get_Begin(&first);
    range->get_End(&samples);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(events.sink->Calls(8).size(), 1u);   // the first frame brought metadata
    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(access->GetData(&data), S_OK);
    EXPECT_TRUE(ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer>(data));
}

} // namespace PipelineTests
