// The spectrum-data filter seen from the pipeline: each data-changed call delivers one spectrum
// frame with the buffer's values at that moment and a copy of the held metadata, numbered from
// the attach position; misuse is refused.
#include "PipelineTestSupport.h"

#include "chromaline/Chromaline.h"

#include <comutil.h>

namespace SpectrumDataFilterTests {

using namespace PipelineTests;

// The helpers work as a pair: NewSpectrum makes the 16-bit spectrum that a test hands to the
// filter, and Samples opens its values, or those of a delivered spectrum, for direct access.
class SpectrumDataFilter : public ::testing::Test {
protected:
    MtaScope mta;

    // The info is filled in before the spectrum is created from it. The dispersion of 5.0 is a
    // marker that a test can look for in the delivered frame. Failures are reported with
    // EXPECT_EQ, since a function with a result cannot use ASSERT_EQ.
    ATL::CComPtr<Chromaline::ISpectrum> NewSpectrum(LONG bins)
    {
        auto factory = Create<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        EXPECT_EQ(factory->CreateSpectrumInfo(&info), S_OK);
        EXPECT_EQ(info->put_Dispersion(5.0), S_OK);
        ATL::CComPtr<Chromaline::ISpectrum> spectrum;
        EXPECT_EQ(factory->CreateSpectrum(Chromaline::SpectrumEncoding_UInt16, bins, info, &spectrum), S_OK);
        return spectrum;
    }

    // The pointer is borrowed: the buffer reference taken here is released on return, so the
    // spectrum must stay alive while the values are used. The cast fits only spectra of the UInt16
    // encoding, and nothing checks an index against the bin count.
    static std::uint16_t* Samples(Chromaline::ISpectrum* spectrum)
    {
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        EXPECT_EQ(spectrum->get_Buffer(&buffer), S_OK);
        EXPECT_EQ(buffer->GetData(&data), S_OK);
        return static_cast<std::uint16_t*>(data);
    }
};

TEST_F(SpectrumDataFilter, EachChangeDeliversTheBufferAsItWasWithTheMetadata)
{
    Feeder feeder;
    auto filter = Create<Conduvia::ISpectrumDataFilter>(Conduvia::CLSID_SpectrumDataFilter);
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(access.p, feeder.source);
    Advised events(access, __uuidof(Conduvia::IDataAccessFilterEvents));

    auto spectrum = NewSpectrum(4);
    ASSERT_EQ(filter->SetSpectrum(spectrum), S_OK);
    // 5 is the number the first delivered frame must carry.
    ASSERT_EQ(filter->Attach(feeder.sink, 5), S_OK);

    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    ATL::CComPtr<MetadataLib::ICustomProperties> custom;
    ASSERT_EQ(metadata->get_CustomProperties(&custom), S_OK);
    ATL::CComPtr<MetadataLib::ICustomProperty> item;
    ASSERT_EQ(custom->Add(_bstr_t(L"Label"), _variant_t(L"first"), &item), S_OK);
    // The metadata side is a second interface of the same filter object, so it is queried and not
    // created. The label is added before CopyFrom and is therefore part of what the filter holds.
    ATL::CComQIPtr<Conduvia::ISpectrumDataFilterMetadata> metadataSide(filter);
    ASSERT_TRUE(metadataSide);
    ASSERT_EQ(metadataSide->CopyFrom(metadata), S_OK);

    // Writing to the buffer sends nothing by itself; DataChanged is what delivers the values.
    Samples(spectrum)[2] = 7;
    ASSERT_EQ(filter->DataChanged(), S_OK);
    ASSERT_EQ(access->Flush(), S_OK);
    // Keeps the first delivered spectrum alive, so it can be read again after the second has
    // arrived.
    ATL::CComPtr<IUnknown> first;
    ASSERT_EQ(access->GetData(&first), S_OK);
    LONG number = -1;
    ASSERT_EQ(access->get_FrameNumber(&number), S_OK);
    EXPECT_EQ(number, 5);

    // A second write into the same buffer does not change the spectrum delivered before.
    Samples(spectrum)[2] = 9;
    // Bin 2 goes from 7 to 9 and bin 3 from 0 to 1. Had the first frame shared the buffer, it
    // would now read 9 and 1 instead of 7 and 0.
    Samples(spectrum)[3] = 1;
    ASSERT_EQ(filter->DataChanged(), S_OK);
    ASSERT_EQ(access->Flush(), S_OK);
    ATL::CComPtr<IUnknown> second;
    ASSERT_EQ(access->GetData(&second), S_OK);

    EXPECT_EQ(events.sink->Calls(9).size(), 2u);
    ATL::CComQIPtr<Chromaline::ISpectrum> firstSpectrum(first), secondSpectrum(second);
    // Guards the reads below, since a failed interface query leaves a null pointer.
    ASSERT_TRUE(firstSpectrum && secondSpectrum);
    EXPECT_EQ(Samples(firstSpectrum)[2], 7);
    EXPECT_EQ(Samples(firstSpectrum)[3], 0);
    EXPECT_EQ(Samples(secondSpectrum)[2], 9);
    EXPECT_EQ(Samples(secondSpectrum)[3], 1);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    ASSERT_EQ(secondSpectrum->get_SpectrumInfo(&info), S_OK);
    double dispersion = 0;
    ASSERT_EQ(info->get_Dispersion(&dispersion), S_OK);
    EXPECT_EQ(dispersion, 5.0);

    // This is the metadata of the latest frame, the second. CopyFrom ran only once, so finding the
    // label here shows that the held metadata also goes with later frames.
    ATL::CComPtr<IUnknown> deliveredUnknown;
    ASSERT_EQ(access->get_Metadata(&deliveredUnknown), S_OK);
    ATL::CComQIPtr<MetadataLib::IMetadata> delivered(deliveredUnknown);
    ASSERT_TRUE(delivered);
    ATL::CComPtr<MetadataLib::ICustomProperties> deliveredCustom;
    ASSERT_EQ(delivered->get_CustomProperties(&deliveredCustom), S_OK);
    _variant_t label;
    ASSERT_EQ(deliveredCustom->Lookup(_bstr_t(L"Label"), &label), S_OK);
    EXPECT_EQ(std::wstring(label.bstrVal), L"first");
    LONG sent = 0;
    ASSERT_EQ(filter->get_SentFrames(&sent), S_OK);
    EXPECT_EQ(sent, 2);
}

TEST_F(SpectrumDataFilter, MisuseIsRefused)
{
    Feeder feeder;
    auto filter = Create<Conduvia::ISpectrumDataFilter>(Conduvia::CLSID_SpectrumDataFilter);
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    EXPECT_EQ(filter->DataChanged(), E_UNEXPECTED);   // no buffer
    ASSERT_EQ(filter->SetSpectrum(NewSpectrum(2)), S_OK);
    EXPECT_EQ(filter->DataChanged(), E_UNEXPECTED);   // not attached
    // The metadata is a valid COM object of the wrong kind. The refusal must leave the two-bin
    // spectrum in place, because DataChanged succeeds further down without another SetSpectrum.
    EXPECT_EQ(filter->SetSpectrum(metadata), E_NOINTERFACE);
    // Each refusal has a single cause: here -1 is an accepted position and only the object is
    // wrong, while on the next line the sink is right and -2 is out of range.
    EXPECT_EQ(filter->Attach(metadata, -1), E_NOINTERFACE);
    EXPECT_EQ(filter->Attach(feeder.sink, -2), E_INVALIDARG);
    ASSERT_EQ(filter->Attach(feeder.sink, -1), S_OK);
    EXPECT_EQ(filter->DataChanged(), S_OK);
    // Attaching null detaches and counts as success. The spectrum is still held, so the refusal
    // that follows comes from the lost sink alone.
    ASSERT_EQ(filter->Attach(nullptr, -1), S_OK);
    EXPECT_EQ(filter->DataChanged(), E_UNEXPECTED);
}

} // namespace SpectrumDataFilterTests
