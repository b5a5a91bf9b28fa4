// The metadata injection node's change detection and writes, and the image and profile input
// nodes: numbered frames, pushes without metadata, a profile read back through the pattern read
// view.
#include "NodeTestSupport.h"

#include "InputNodes.h"
#include "MetadataInjectionNode.h"
#include "Pipeline/PatternAcquisitionBuffer.h"

#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "motifset/Motifset.h"

#include <oleauto.h>

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <variant>
#include <string>
#include <vector>

namespace InjectionAndInputNodeTests {

using namespace Qyr::Oskel::DataProcessing;
using NodeTestSupport::Image16;
using NodeTestSupport::MtaTest;
using Qyr::MetadataLib::CustomPropertyValue;

using InjectionNodes = MtaTest;
using InputNodes = MtaTest;

// The custom properties a frame passing the node carries.
Qyr::MetadataLib::CustomPropertyMap Stamped(MetadataInjectionNode& node, ImageInputNode& input)
{
    // A new reader for each call starts its count at zero, so waiting for one frame is right
    // however often the function runs. Its destructor unlinks it from the node, ready for the next
    // call.
    NodeTestSupport::Reader reader(*node.GetSource(1));
    input.PushImage(Image16(4, 4, 0), NodeTestSupport::NewMetadata());
    // A check that does not stop the function, since the stopping kind cannot be used where a
    // value is returned. A missing frame then shows up as missing metadata below, and the caller
    // gets an empty map.
    EXPECT_TRUE(reader.WaitReceived(1));
    auto metadata = reader.Metadata();
    if (!metadata)
        return {};
    return Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata).CustomProperties;
}

TEST_F(InjectionNodes, PropertiesAreStampedOnPassingFrames)
{
    ImageInputNode input;
    MetadataInjectionNode node;
    EXPECT_EQ(node.GetSinkIds(), std::vector<std::size_t>{1});
    EXPECT_EQ(node.GetSourceIds(), std::vector<std::size_t>{1});
    EXPECT_TRUE(node.GetSettings().properties.empty());
    node.GetSink(1)->Connect(*input.GetSource(1));

    // GetSettings gives the node's own record, which is edited in place and then passed back to
    // SetSettings. The node therefore cannot find changes by comparing the argument with that
    // record: the two are the same object.
    node.GetSettings().properties[L"Label"] = std::wstring(L"Area 1");
    node.GetSettings().properties[L"IntegratedFrameCount"] = std::int32_t{3};
    node.SetSettings(node.GetSettings());
    auto stamped = Stamped(node, input);
    // The count is asserted first because operator[] on the map would insert an empty entry for a
    // missing name and hide the failure.
    ASSERT_EQ(stamped.count(L"Label"), 1u);
    EXPECT_EQ(std::get<std::wstring>(stamped[L"Label"]), L"Area 1");
    ASSERT_EQ(stamped.count(L"IntegratedFrameCount"), 1u);
    // Compares the number, not the type it is stored as, since the round trip through COM may
    // bring back another numeric alternative than the 32-bit integer put in. Text becomes -1 and
    // so cannot match 3; the remaining alternatives are converted through a 64-bit integer.
    EXPECT_EQ(std::visit([](const auto& v) -> double {
                  if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>)
                      return static_cast<double>(v);
                  else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::wstring>)
                      return -1.0;
                  else
                      return static_cast<double>(static_cast<std::int64_t>(v));
              },
                         stamped[L"IntegratedFrameCount"]),
              3.0);

    // A name taken out of the record stays in the metadata.
    node.GetSettings().properties.erase(L"Label");
    // Leaving a name out is not a delete request: SetSettings adds and updates properties but does
    // not remove the ones it wrote before.
    node.SetSettings(node.GetSettings());
    stamped = Stamped(node, input);
    EXPECT_EQ(stamped.count(L"Label"), 1u);
    node.GetSink(1)->Disconnect();
}

// No pipeline is linked here, so the writes being detected are made by SetSettings itself and not
// when a frame passes.
TEST_F(InjectionNodes, OnlyChangedPropertiesAreWritten)
{
    // Every write goes through ICustomProperties.Add: a failure planted there shows whether the
    // node wrote at all.
    auto writes = [](MetadataInjectionNode& node, const IMetadataInjectionNode::Settings& settings) {
        // Planted just before the call, so the first property written fails with a code that the
        // handler can recognise. A call that finds nothing changed never meets it and returns
        // normally.
        MetadataComTest::FailNext(L"ICustomProperties.Add", E_ACCESSDENIED);
        try {
            node.SetSettings(settings);
        } catch (const Qyr::HResultException& e) {
            return e.hresult == E_ACCESSDENIED;
        }
        // Left in place, it would strike the first SetSettings of the next row, which is meant to
        // succeed.
        MetadataComTest::FailNext(L"ICustomProperties.Add", S_OK);   // take the unused failure back
        return false;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        CustomPropertyValue first;
        CustomPropertyValue second;
        bool written;
    };
    // Each row sets P twice and tells whether the second value must be written. NaN is unequal
    // even to itself, so it counts as changed every time. The integer 4 and the double 4.0 are
    // equal as numbers but differ in type, which is a change too.
    const Row rows[] = {
        {"the same value", std::int32_t{4}, std::int32_t{4}, false},
        {"another value", std::int32_t{4}, std::int32_t{5}, true},
        {"a NaN", nan, nan, true},
        {"an integer becomes a double", std::int32_t{4}, 4.0, true},
        {"the same text", std::wstring(L"a"), std::wstring(L"a"), false},
        {"a longer text", std::wstring(L"a"), std::wstring(L"ab"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new node for each row has no earlier properties, so the first SetSettings lays down
        // the starting value and only the second call is measured.
        MetadataInjectionNode node;
        IMetadataInjectionNode::Settings settings;
        settings.properties[L"P"] = row.first;
        node.SetSettings(settings);
        settings.properties[L"P"] = row.second;
        EXPECT_EQ(writes(node, settings), row.written);
    }
}

TEST_F(InjectionNodes, AFailedWriteIsRetriedOnTheNextCall)
{
    ImageInputNode input;
    MetadataInjectionNode node;
    node.GetSink(1)->Connect(*input.GetSource(1));
    IMetadataInjectionNode::Settings settings;
    settings.properties[L"A"] = std::int32_t{1};
    settings.properties[L"B"] = std::int32_t{2};
    // One failure is planted for two properties, so the first of them to be written fails,
    // whichever that is.
    MetadataComTest::FailNext(L"ICustomProperties.Add", E_FAIL);
    EXPECT_THROW(node.SetSettings(settings), Qyr::HResultException);
    // The settings are the same as in the failed call. Had the node noted them as written before
    // the write succeeded, it would see no change now and a property would be missing from the
    // frame below.
    node.SetSettings(settings);
    const auto stamped = Stamped(node, input);
    EXPECT_EQ(stamped.count(L"A"), 1u);
    EXPECT_EQ(stamped.count(L"B"), 1u);
    node.GetSink(1)->Disconnect();
}

// A settings type that belongs to no node, used to check refusals. It holds no state, so a clone
// is simply a new object.
class ForeignSettings : public ISettings {
public:
    std::unique_ptr<ISettings> Clone() const override { return std::make_unique<ForeignSettings>(); }
};

TEST_F(InjectionNodes, AnotherNodesSettingsAreRefused)
{
    MetadataInjectionNode node;
    // The node converts the general settings reference to its own type, and a record of another
    // type ends in bad_cast. The image input node refuses the same object with NotFoundException
    // instead.
    EXPECT_THROW(node.SetSettings(ForeignSettings{}), std::bad_cast);
    // A clone is a record of its own.
    IMetadataInjectionNode::Settings settings;
    settings.properties[L"X"] = true;
    const auto clone = settings.Clone();
    // The clone comes back as the base type; the reference cast throws if it is not really a
    // settings record of this node, so the line checks both type and content.
    EXPECT_EQ(dynamic_cast<IMetadataInjectionNode::Settings&>(*clone).properties.size(), 1u);
}

TEST_F(InputNodes, ImagesBecomeFramesNumberedFromZero)
{
    ImageInputNode input;
    EXPECT_TRUE(input.GetSinkIds().empty());
    // Must come after the empty check above: looking up an absent id returns null but also leaves
    // an entry, so GetSinkIds lists 0 from then on.
    EXPECT_EQ(input.GetSink(0), nullptr);
    EXPECT_EQ(input.GetSinkIds(), std::vector<std::size_t>{0});   // the lookup made an empty entry
    EXPECT_EQ(input.GetSourceIds(), std::vector<std::size_t>{1});
    NodeTestSupport::Reader reader(*input.GetSource(1));
    input.PushImage(Image16(4, 4, 5), NodeTestSupport::NewMetadata());
    // Zero proves that a frame arrived, since FrameNumber starts from -1. The number counts from
    // zero while Received counts frames, so after the second push they read 1 and 2.
    EXPECT_EQ(reader.FrameNumber(), 0);
    EXPECT_TRUE(reader.Metadata());
    // Without metadata the push still makes a frame.
    input.PushImage(Image16(4, 4, 6), nullptr);
    EXPECT_EQ(reader.FrameNumber(), 1);
    EXPECT_EQ(reader.Received(), 2);
    // Pixel (0, 0) of Image16 equals its seed, so 6 identifies the second image as the one held.
    EXPECT_EQ(reader.FirstPixelOfLast(), 6);
    EXPECT_THROW(input.SetSettings(ForeignSettings{}), NotFoundException);
}

// Builds a profile buffer in three steps: a list with one position per value, a definition made
// from that list, and a buffer the factory creates for the definition. The number of values thus
// fixes the size of the buffer.
ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> FloatProfile(const std::vector<float>& values)
{
    ATL::CComPtr<Motifset::IPositionsList> positions;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PositionsList, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPositionsList),
                               reinterpret_cast<void**>(&positions)),
              S_OK);
    positions->put_Count(static_cast<LONG>(values.size()));
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PatternDefinition, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPatternDefinition),
                               reinterpret_cast<void**>(&definition)),
              S_OK);
    definition->SetPositions(positions, 0, 0, 0, 1);
    ATL::CComPtr<Motifset::IPatternFactory> factory;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PatternFactory, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPatternFactory),
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    // The 2 and the 32 are what the test later reads back through Kind and Bits.
    EXPECT_EQ(factory->CreateBuffer(2, 32, definition, &buffer), S_OK);
    // Written through the read view, as the profile code fills its buffers.
    auto view = CreatePatternAcquisitionBuffer(buffer);
    // Checked before the loop below, which writes values.size() floats through the view and relies
    // on the buffer having that many places.
    EXPECT_EQ(view->Count(), static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        view->Data<float>()[i] = values[i];
    // The view wrote into the buffer's own memory, so the values stay with the buffer after the
    // view is gone.
    return buffer;
}

TEST_F(InputNodes, APushedProfileIsReadBackThroughThePatternView)
{
    ProfileInputNode input;
    EXPECT_EQ(input.GetSink(1), nullptr);
    NodeTestSupport::Reader reader(*input.GetSource(1));
    const std::vector<float> values{1.5f, -2.0f, 8.25f};
    // The two profiles differ in length, 3 values and then 1, so a count of 1 with the value 7
    // shows that the second replaced the first completely. The second also shows that a profile
    // needs no metadata.
    input.PushProfile(FloatProfile(values), NodeTestSupport::NewMetadata());
    input.PushProfile(FloatProfile({7.0f}), nullptr);
    EXPECT_TRUE(reader.WaitReceived(2));
    auto data = reader.Data();
    ASSERT_TRUE(data);
    // The reader hands back a plain IUnknown, and the view has to find the buffer interface on it.
    // Null, or an object of another kind such as metadata, makes the creation throw, as the last
    // two checks show.
    auto view = CreatePatternAcquisitionBuffer(data);
    EXPECT_EQ(view->Kind(), 2);
    EXPECT_EQ(view->Bits(), 32);
    EXPECT_EQ(view->FormatCode(), 544);
    ASSERT_EQ(view->Count(), 1);
    EXPECT_EQ(view->Data<float>()[0], 7.0f);
    EXPECT_TRUE(view->DataObject());

    EXPECT_THROW(CreatePatternAcquisitionBuffer(nullptr), Qyr::HResultException);
    EXPECT_THROW(CreatePatternAcquisitionBuffer(NodeTestSupport::NewMetadata()), Qyr::HResultException);
}

} // namespace InjectionAndInputNodeTests
