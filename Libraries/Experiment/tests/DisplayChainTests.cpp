// The display chain: display levels, complex-image rendering, rotation, the colour mix, display
// groups, and the off-screen export render drawn by the export display.
#include "ExperimentLogCapture.h"
#include "ImageTestSupport.h"
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Annotations/Annotation.h"
#include "Displays/ImageDisplay.h"
#include "Image/Image.h"
#include "Layout/IDisplayLayout.h"
#include "ImageNode.h"
#include "InputNodes.h"
#include "Operations/CropOperation.h"
#include "Operations/DisplayComplexImageOperation.h"
#include "Operations/DisplayGroup.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/ExportRenderOperation.h"
#include "Operations/MixOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/LabelOverlay.h"
#include "Overlays/Overlay.h"

#include "conduvia/Conduvia.h"
#include "filters/ImageData.h"
#include "filters/OpenGlFilter.h"
#include "pixelbank/Pixelbank.h"
#include "strainex/Strainex.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <objbase.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace DisplayChainTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Range = Qyr::Imaging::range<double>;

// The modification reasons the log has seen since the capture began, in order.
std::vector<std::string> Reasons(const Testing::LogCapture& capture)
{
    static const std::string prefix = "Experiment modified from ";
    std::vector<std::string> reasons;
    for (const std::string& message : capture.Messages()) {
        // Searches the whole message, so text in front of the prefix is allowed; the reason is
        // what follows it.
        const auto at = message.find(prefix);
        if (at != std::string::npos)
            reasons.push_back(message.substr(at + prefix.size()));
    }
    return reasons;
}

// An 8- or 16-bit image of the values, row by row.
ATL::CComPtr<Pixelbank::IRawImage2> MakeImage(LONG width, LONG height, LONG bits, const std::vector<int>& values)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    // A function that returns a value cannot use the ASSERT macros, so a failure is recorded here
    // and the function goes on.
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, 0, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            // The list has to hold width x height values, since the index runs over all of them:
            // in a 3-wide image, pixel (1, 2) is value 7.
            const int v = values[std::size_t(y * width + x)];
            if (bits == 8)
                pixels[y * layout.rowStride + x] = static_cast<BYTE>(v);
            else {
                // Rows are addressed in bytes, so a 16-bit pixel lies at x * 2 and is copied
                // bytewise, which makes no demand on alignment.
                const auto u = static_cast<std::uint16_t>(v);
                std::memcpy(pixels + y * layout.rowStride + x * 2, &u, 2);
            }
        }
    return image;
}

using ProfileTestSupport::MetadataObject;

// An operation whose image output sends what is pushed into its input node.
class PushOperation : public Operation
{
public:
    // The network supplies both arguments when it creates the operation, which is why
    // Make<PushOperation>() is called without any.
    PushOperation(Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment), m_output(std::make_unique<ImageOutput>(*this, m_node.GetSource(1)))
    {
    }
    // There is nothing to undo, because this operation has no input; it only stands at the start
    // of a chain.
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    IImageOutput& Output() { return *m_output; }
    // Metadata is optional: without it, a null pointer goes to the node along with the image.
    void Push(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata = nullptr)
    {
        m_node.PushImage(image, metadata);
    }

private:
    // Has to stay in front of m_output, whose initializer asks this node for its source. Members
    // are built in the order they are declared.
    DataProcessing::ImageInputNode m_node;
    std::unique_ptr<ImageOutput> m_output;
};

// An operation with a texture output whose display root is a presenter of its own.
class TextureOperation : public Operation
{
public:
    TextureOperation(Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment), m_output(std::make_unique<TextureOutput>(*this))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ITextureOutput& Output() { return *m_output; }
    // Public, so that a test can compare it with the children a mix hands to its view.
    std::shared_ptr<Presenter::GL> root = std::make_shared<Presenter::GL>();

protected:
    // The mix receives this presenter as the child for the operation, whichever output is asked
    // about.
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput&) override { return root; }

private:
    std::unique_ptr<TextureOutput> m_output;
};

// Writes the calls down as text in the order they arrive, so one comparison checks both values and
// order. std::to_string gives six decimals, hence texts such as "rotation 90.000000".
class RotationView : public QObject, public View::IRotation
{
public:
    void SetChild(std::shared_ptr<Threading::BasePresenter>) override { calls.push_back("child"); }
    void ClearChild() override { calls.push_back("clear"); }
    void SetRotation(double angle) override { calls.push_back("rotation " + std::to_string(angle)); }
    void SetMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
    void SetParentRotation(double angle) override { calls.push_back("parent " + std::to_string(angle)); }
    std::vector<std::string> calls;
};

// Keeps each kind of call in a list of its own. A removed child stays in `children` and appears in
// `removed` as well, so the lists are histories and not the present state.
class MixView : public QObject, public View::IColorMix
{
public:
    void AddChild(std::shared_ptr<Threading::BasePresenter> child) override { children.push_back(child); }
    // Left out of the record: no test here compares the order of the layers.
    void SetChildOrder(std::shared_ptr<Threading::BasePresenter>, int) override {}
    void RemoveChild(std::shared_ptr<Threading::BasePresenter> child) override { removed.push_back(child); }
    void SetChildColor(std::shared_ptr<Threading::BasePresenter>, const Types::MixColor& color) override
    {
        // Only the alpha is kept, as it is where the blend factor ends up.
        alphas.push_back(color.a);
    }
    void SetBlendMode(int mode) override { modes.push_back(mode); }
    std::vector<std::shared_ptr<Threading::BasePresenter>> children;
    std::vector<std::shared_ptr<Threading::BasePresenter>> removed;
    std::vector<int> alphas;
    std::vector<int> modes;
};

// Gives each test an experiment of its own and COM on the test's thread, with short helpers that
// create operations and displays in it.
class DisplayChain : public ::testing::Test
{
protected:
    // A thread that has COM already gets S_FALSE, which is not negative and so passes; either
    // success has to be paired with one CoUninitialize.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }

    // The operation belongs to the experiment's network. The pointer is only borrowed: it is not
    // to be deleted and is no longer usable after RemoveOperation.
    template <class T, class... Args>
    T* Make(Args&&... args)
    {
        return experiment->GetOperationNetwork().CreateOperation<T>(std::forward<Args>(args)...);
    }
    // The fixed label "shown" is what the group tests later expect to read back.
    ImageDisplay* MakeDisplay(std::set<Types::DisplayCapability> capabilities = {}, Image* image = nullptr)
    {
        ImageDisplayContext context;
        context.label = L"shown";
        context.capabilities = std::move(capabilities);
        context.image = image;
        return experiment->CreateImageDisplay(context);
    }

    // Frames behind images of the experiment: they outlive it.
    std::list<Filters::MemoryImageData> frameStore;
    // Declared after frameStore, so it is destroyed first and the images lose their experiment
    // before their frames. The store is a list, whose elements keep their addresses when more are
    // added.
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
};

// ---- display levels ----------------------------------------------------------------------

TEST_F(DisplayChain, SwitchingToManualKeepsTheAutomaticLevelsWithTheReasonsInOrder)
{
    DisplayLevelsSettings settings;
    settings.levels = Range{12, 3400};
    auto* levels = Make<DisplayLevelsOperation>(settings);
    EXPECT_EQ(levels->manualLevels.Get(), (Range{12, 3400}));   // empty manual levels take `levels`
    // A manual range set while the automatic mode is on does not last: switching the mode off
    // overwrites it with the levels last in use.
    levels->manualLevels.Set(Range{1, 2});
    {
        Testing::LogCapture capture;
        levels->autoLevels.Set(false);
        EXPECT_EQ(levels->manualLevels.Get(), (Range{12, 3400}));
        // The mode's own reason comes first and the copied levels second, so the copy happens in
        // reaction to the change of mode.
        EXPECT_EQ(Reasons(capture), (std::vector<std::string>{"Auto Levels Changed", "Manual levels changed"}));
    }

    // Through the settings: step 1 stores L, step 2's handler copies it, steps 3 and 4 set M.
    auto* second = Make<DisplayLevelsOperation>(DisplayLevelsSettings{});
    DisplayLevelsSettings manual;
    manual.autoLevels = false;
    manual.levels = Range{12, 3400};
    manual.manualLevels = Range{5, 50};
    Testing::LogCapture capture;
    // Manual levels are reported twice: first when leaving the automatic mode copies 12 to 3400,
    // then when the given 5 to 50 replaces them. Applying the settings in another order would
    // leave the copied range in place.
    second->SetDisplayLevelsSettings(manual);
    EXPECT_EQ(Reasons(capture), (std::vector<std::string>{"Auto Levels Changed", "Manual levels changed", "Manual levels changed"}));
    EXPECT_EQ(second->manualLevels.Get(), (Range{5, 50}));
    // In manual mode the levels in use follow the manual ones, so the 12 to 3400 given in the same
    // settings is gone.
    EXPECT_EQ(second->levels.Get(), (Range{5, 50}));

    // Every other handler with its text.
    auto* third = Make<DisplayLevelsOperation>(DisplayLevelsSettings{});
    Testing::LogCapture handlers;
    third->autoWhiteMode.Set(true);
    third->gamma.Set(0.5);
    third->inverted.Set(true);
    third->colorLut.Set(Types::ColorLUT(Types::ColorLutType::Fire));
    // This and the two settings after it are stored without a reason, so seven changes give only
    // four entries in the log.
    third->outlierFraction.Set(0.2);
    third->suppressFlickering.Set(true);
    third->defaultGamma.Set(0.25);
    EXPECT_EQ(Reasons(handlers), (std::vector<std::string>{"Auto levels Mode Changed", "Gamma Changed", "Inverted Changed",
                                                           "ColorLut Changed"}));
}

// Applying settings that match the current state must be silent on each property's signal and in
// the log, since listeners could otherwise take it for a change by the user.
TEST_F(DisplayChain, LevelSettingsEqualToTheCurrentOnesEmitNothing)
{
    DisplayLevelsSettings settings;
    // manualLevels is left empty, so it takes the range 3 to 9 from `levels`, as the expected
    // settings at the end show.
    settings.autoLevels = false;
    settings.levels = Range{3, 9};
    settings.gamma = 0.7;
    settings.inverted = true;
    settings.colorLut = Types::ColorLUT(Types::ColorLutType::Cubehelix);
    settings.outlierFraction = 0.01;
    settings.suppressFlickering = true;
    auto* levels = Make<DisplayLevelsOperation>(settings);
    int emitted = 0;
    // Declared after the counter its handlers refer to, so the connections end before the counter
    // does.
    std::vector<fastsignals::scoped_connection> connections;
    for (auto* changed : {&levels->autoLevels.Changed(), &levels->autoWhiteMode.Changed(), &levels->gamma.Changed(),
                          &levels->inverted.Changed(), &levels->suppressFlickering.Changed()})
        connections.emplace_back(changed->connect([&](const std::any&) { ++emitted; }));
    for (auto* changed : {&levels->manualLevels.Changed(), &levels->levels.Changed()})
        connections.emplace_back(changed->connect([&](const std::any&) { ++emitted; }));
    connections.emplace_back(levels->colorLut.Changed().connect([&](const std::any&) { ++emitted; }));
    connections.emplace_back(levels->outlierFraction.Changed().connect([&](const std::any&) { ++emitted; }));
    Testing::LogCapture capture;
    // The same object that built the operation is applied again, with the listeners and the
    // capture now in place.
    levels->SetDisplayLevelsSettings(settings);
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(Reasons(capture).empty());
    EXPECT_EQ(levels->GetDisplayLevelsSettings(), (DisplayLevelsSettings{false, false, Range{3, 9}, Range{3, 9}, 0.7, true, false,
                                                                         settings.colorLut, 0.01, true}));
}

// Manual levels set during the automatic mode are not what gets read back: both fields of the
// settings carry the levels in use.
TEST_F(DisplayChain, InAutomaticModeBothLevelFieldsHoldTheAutomaticLevels)
{
    auto* levels = Make<DisplayLevelsOperation>(DisplayLevelsSettings{});
    levels->levels.Set(Range{3, 9});   // as the view writes the levels it computed
    levels->manualLevels.Set(Range{1, 2});
    // The stored manual range is 1 to 2 at this point, yet the settings return 3 to 9 twice.
    // Somebody who applies them with the automatic mode off therefore starts from the picture as
    // shown.
    const DisplayLevelsSettings read = levels->GetDisplayLevelsSettings();
    ASSERT_TRUE(read.manualLevels);
    EXPECT_EQ(*read.manualLevels, (Range{3, 9}));
    EXPECT_EQ(read.levels, (Range{3, 9}));
    EXPECT_TRUE(read.autoLevels);
    EXPECT_FALSE(read.reserved);
}

// Follows the presenter that is the operation's child through connecting, a refused second
// connection and disconnecting.
TEST_F(DisplayChain, LevelsConnectionsScopeAndDisconnect)
{
    auto* source = Make<PushOperation>();
    auto* levels = Make<DisplayLevelsOperation>(DisplayLevelsSettings{});
    try {
        // The scope takes its data from the connected source, so connecting it first is refused
        // with this exact message.
        levels->ConnectScope();
        ADD_FAILURE() << "ConnectScope without a source";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not return the source of an unconnected input.");
    }
    levels->Connect(source->Output());
    const auto nodePresenter = levels->GetImageNode().GetPresenter();
    // For an image output the child is the presenter of the operation's own image node.
    EXPECT_EQ(levels->child.Get(), nodePresenter);
    auto* other = Make<PushOperation>();
    // One input takes one source. The refusal has to come before the child is touched, which the
    // next check confirms.
    EXPECT_THROW(levels->Connect(other->Output()), std::logic_error);
    EXPECT_EQ(levels->child.Get(), nodePresenter);
    levels->ConnectScope();
    EXPECT_EQ(levels->GetScopePresenter(), levels->GetImageNode().GetScopePresenter());

    // The image path keeps its child; the texture path empties it.
    auto* textured = Make<DisplayLevelsOperation>(DisplayLevelsSettings{});
    // The levels' output is a texture and not an image, so the child is the presenter of the
    // operation in front.
    textured->Connect(levels->Output());
    EXPECT_EQ(textured->child.Get(), levels->Presenter());
    levels->Disconnect();
    EXPECT_EQ(levels->child.Get(), nodePresenter);
    textured->Disconnect();
    EXPECT_EQ(textured->child.Get(), nullptr);
    levels->Connect(other->Output());   // disconnected: connects again
}

// ---- complex image ---------------------------------------------------------------------------

TEST_F(DisplayChain, RenderingModeGoesToTheNodeSettingAndTheFilterCode)
{
    // The mode is applied to the image node in two numberings, one in its settings and one in its
    // filter.
    auto* source = Make<PushOperation>();
    auto* complex = Make<DisplayComplexImageOperation>(Types::ComplexRenderingMode{0});
    complex->Connect(source->Output());
    struct Case {
        int mode;
        int setting;
        int filterCode;
    };
    // Mode 1 gives setting 2 and filter code 0, mode 2 gives 0 and 1, mode 0 gives 1 and 2. The
    // operation starts in mode 0, and this order makes each step a real change.
    for (const Case& c : {Case{1, 2, 0}, Case{2, 0, 1}, Case{0, 1, 2}}) {
        complex->SetComplexMode(Types::ComplexRenderingMode{c.mode});
        // Casting to a reference throws std::bad_cast if the settings are of another type, so a
        // wrong type cannot go unnoticed.
        const auto& settings = dynamic_cast<const ProcessingNetwork::ImageNodeSettings&>(complex->GetImageNode()->GetSettings());
        EXPECT_EQ(settings.GetComplexMode(), c.setting) << "mode " << c.mode;
        EXPECT_EQ(complex->GetImageNode()->GetFilter().GetComplexConversion(), c.filterCode) << "mode " << c.mode;
    }
    try {
        // The value 3 has no entry in the mapping and is refused with an exception instead of
        // falling back to another mode.
        complex->SetComplexMode(Types::ComplexRenderingMode{3});
        ADD_FAILURE() << "an unsupported mode was applied";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DisplayComplexImageOperation::ApplyComplexModeToImageNode : unsupported complex mode");
    }
}

// A refused connection must not replace the node, move the child or register with the second
// source.
TEST_F(DisplayChain, ARefusedSecondComplexConnectKeepsTheFirstNode)
{
    auto* first = Make<PushOperation>();
    auto* second = Make<PushOperation>();
    // The mode is chosen before there is a node. The first connection makes the node and applies
    // the mode to it, so mode 2 is found as filter code 1.
    auto* complex = Make<DisplayComplexImageOperation>(Types::ComplexRenderingMode{2});
    complex->Connect(first->Output());
    auto* node = complex->GetImageNode();
    EXPECT_EQ(node->GetFilter().GetComplexConversion(), 1);
    EXPECT_THROW(complex->Connect(second->Output()), std::logic_error);
    EXPECT_EQ(complex->GetImageNode(), node);
    EXPECT_EQ(complex->m_child.Get(), node->GetPresenter());
    // The first source still lists this operation as its only listener.
    EXPECT_EQ(first->Output().GetConnectedOperations(), (std::vector<Operation*>{complex}));

    complex->Disconnect();
    complex->Connect(second->Output());   // a new node, and the child follows it
    EXPECT_EQ(complex->m_child.Get(), complex->GetImageNode()->GetPresenter());
}

// The link to a display carries mode changes until the display says that it is closing; the
// operation itself can go on changing.
TEST_F(DisplayChain, AfterTheDisplayClosesModeChangesStopReachingIt)
{
    auto* complex = Make<DisplayComplexImageOperation>(Types::ComplexRenderingMode{1});
    ImageDisplay* display = MakeDisplay();
    std::vector<int> told;
    fastsignals::scoped_connection connection =
        display->ConnectToComplexRenderingModeChanged([&](const Types::ComplexRenderingMode& mode) { told.push_back(int(mode)); });
    // Passes on the current mode at once, so the display's listeners hear of mode 1 before
    // anything is changed.
    complex->ConnectToAssociatedDisplay(*display);
    complex->SetComplexMode(Types::ComplexRenderingMode{2});
    // Only announces the end. The display object still exists, so its last mode can be read below.
    display->NotifyClosing();
    complex->SetComplexMode(Types::ComplexRenderingMode{0});
    // Mode 1 came from making the link and mode 2 from the change; mode 0 was set after the
    // closing and is missing.
    EXPECT_EQ(told, (std::vector<int>{1, 2}));
    EXPECT_EQ(int(display->GetComplexRenderingMode().value()), 2);
}

// ---- rotation --------------------------------------------------------------------------------

TEST_F(DisplayChain, TheViewHasTheAngleBeforeTheMarkAndTheSignal)
{
    // The three arguments are the angle, the crop mode and the rotation of the parent, which show
    // up in that order in the view's first calls.
    auto* rotation = Make<RotationOperation>(0.0, Types::CropMode{0}, 0.25);
    Testing::LogCapture capture;
    std::vector<std::string> seenAtSignal;
    std::vector<std::string> reasonsAtSignal;
    int emissions = 0;
    // Everything is looked at from inside the signal, since the order of view, log and signal can
    // no longer be told after SetRotation has returned.
    fastsignals::scoped_connection connection = rotation->ConnectRotationChanged([&](const double&) {
        ++emissions;
        reasonsAtSignal = Reasons(capture);
        RotationView view;   // replays what was sent so far
        rotation->Presenter()->GetViewSource().AttachView(view);
        seenAtSignal = view.calls;
        // The view is local to the handler and must be detached before it goes out of scope.
        rotation->Presenter()->GetViewSource().DetachView(view);
    });
    rotation->SetRotation(90.0);
    // The first three entries come from construction. The fourth is the new angle, already sent
    // when listeners are told.
    EXPECT_EQ(seenAtSignal, (std::vector<std::string>{"rotation 0.000000", "mode 0", "parent 0.250000", "rotation 90.000000"}));
    // The experiment is marked before the signal too, so a listener that asks about its state gets
    // the new answer.
    EXPECT_EQ(reasonsAtSignal, (std::vector<std::string>{"Qyr::Oskel::DataModel::RotationOperation::SetRotation"}));
    rotation->SetRotation(90.0);   // the same angle: nothing
    EXPECT_EQ(emissions, 1);
    EXPECT_EQ(Reasons(capture).size(), 1u);
    rotation->SetRotation(std::nan(""));   // NaN always differs
    EXPECT_EQ(emissions, 2);
}

// The rotation of the parent belongs to the chain above, so applying settings must not overwrite
// it.
TEST_F(DisplayChain, RotationSettingsLeaveTheParentRotation)
{
    auto* rotation = Make<RotationOperation>(0.0, Types::CropMode{0}, 0.25);
    rotation->SetRotationSettings(RotationSettings{1.5, Types::CropMode{2}, 3.0});
    // Angle and crop mode are taken over, while the 3.0 given for the parent is ignored and 0.25
    // stays.
    EXPECT_EQ(rotation->GetRotationSettings(), (RotationSettings{1.5, Types::CropMode{2}, 0.25}));
    rotation->SetParentRotation(0.75);
    EXPECT_EQ(rotation->GetParentRotation(), 0.75);
}

// Listeners get the angle and the crop mode together; the display uses them to keep its auxiliary
// values in step with the group.
TEST_F(DisplayChain, TheCropModeSignalCarriesTheRotation)
{
    ImageDisplay* display = MakeDisplay();
    RotatableDisplayGroup group(*experiment, *display, 0.5, Types::CropMode{0}, 0.25);
    RotationOperation* rotation = group.GetRotationOperation();
    std::vector<double> angles;
    fastsignals::scoped_connection connection = rotation->ConnectCropModeChanged(
        [&](const double& angle, const Types::CropMode&) { angles.push_back(angle); });
    rotation->SetMode(Types::CropMode{1});
    // Only the mode was changed, yet the signal brings the current angle of 0.5 along.
    EXPECT_EQ(angles, (std::vector<double>{0.5}));
    EXPECT_EQ(display->GetAuxiliaryRotation(), 0.5);
    EXPECT_EQ(int(display->GetAuxiliaryCropMode()), 1);
    rotation->SetRotation(1.25);
    // A change of the angle alone reaches the display as well, through the rotation's own signal.
    EXPECT_EQ(display->GetAuxiliaryRotation(), 1.25);
}

// A rotation that takes an image directly owns a node for it, and this node lives from Connect to
// Disconnect.
TEST_F(DisplayChain, RotationKeepsItsNodeUntilDisconnect)
{
    auto* source = Make<PushOperation>();
    auto* rotation = Make<RotationOperation>(0.0, Types::CropMode{0}, 0.0);
    rotation->Connect(source->Output());
    auto* node = rotation->GetImageNode();
    ASSERT_NE(node, nullptr);
    // Even the source that is already connected is refused; the input has to be disconnected
    // first.
    EXPECT_THROW(rotation->Connect(source->Output()), std::logic_error);
    rotation->Disconnect();
    EXPECT_EQ(rotation->GetImageNode(), nullptr);
    rotation->Connect(source->Output());
    EXPECT_NE(rotation->GetImageNode(), nullptr);
}

// ---- colour mix ------------------------------------------------------------------------------

TEST_F(DisplayChain, MixIndicesAreReusedAndColoursCarryTheFactor)
{
    auto* mix = Make<MixOperation>();
    std::vector<TextureOperation*> sources;
    for (int i = 0; i < 4; ++i)
        sources.push_back(Make<TextureOperation>());
    mix->Connect(sources[0]->Output(), BlendMode{0}, 0.0);
    mix->Connect(sources[1]->Output(), BlendMode{1}, 0.5);
    mix->Connect(sources[2]->Output(), BlendMode{2}, 1.0);
    // Indices are handed out in the order of connecting, starting at 0, across both blend nodes.
    EXPECT_EQ(mix->GetIndex(sources[1]->Output()), 1);
    EXPECT_EQ(mix->GetIndex(sources[2]->Output()), 2);
    mix->Disconnect(sources[1]->Output());
    mix->Connect(sources[3]->Output(), BlendMode{1}, 0.0);
    // Disconnecting freed index 1. The new source takes this lowest gap and not 3, and the others
    // keep their numbers.
    EXPECT_EQ(mix->GetIndex(sources[3]->Output()), 1);
    try {
        mix->Connect(sources[3]->Output(), BlendMode{1}, 0.0);
        ADD_FAILURE() << "the same source twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not connect the same source twice");
    }
    // A source that is not connected is an error when disconnecting, but asking for its options
    // only gives the defaults.
    EXPECT_THROW(mix->Disconnect(sources[1]->Output()), std::out_of_range);
    EXPECT_EQ(mix->GetBlendOptions(sources[1]->Output()), MixOperation::GetDefaultBlendOptions());

    // Mode 1 went to the additive node, 0 and 2 to the alpha node, with alpha trunc(f × 255).
    MixView additive;
    mix->GetAddMix().Presenter()->GetViewSource().AttachView(additive);
    MixView alpha;
    mix->GetAlphaMix().Presenter()->GetViewSource().AttachView(alpha);
    // One blend mode was sent to each of the two nodes, not one for each source.
    EXPECT_EQ(additive.modes, (std::vector<int>{1}));
    EXPECT_EQ(alpha.modes, (std::vector<int>{0}));
    EXPECT_EQ(additive.children, (std::vector<std::shared_ptr<Threading::BasePresenter>>{sources[1]->root, sources[3]->root}));
    EXPECT_EQ(additive.removed, (std::vector<std::shared_ptr<Threading::BasePresenter>>{sources[1]->root}));
    // 0.5 x 255 is 127.5 and is cut off to 127, not rounded; the 0 belongs to the fourth source.
    EXPECT_EQ(additive.alphas, (std::vector<int>{127, 0}));
    EXPECT_EQ(alpha.children, (std::vector<std::shared_ptr<Threading::BasePresenter>>{sources[0]->root, sources[2]->root}));
    EXPECT_EQ(alpha.alphas, (std::vector<int>{0, 255}));
    // The views are local, so they are detached while the presenters can still reach them.
    mix->GetAddMix().Presenter()->GetViewSource().DetachView(additive);
    mix->GetAlphaMix().Presenter()->GetViewSource().DetachView(alpha);

    // Among the connected sources only the third has a factor above 0. Once it drops to 0, nothing
    // of the mix can be seen.
    EXPECT_TRUE(mix->IsDataVisible());
    mix->SetBlendFactor(sources[2]->Output(), 0.0);
    EXPECT_FALSE(mix->IsDataVisible());
}

// Removing an operation has to clean up after itself in the mix, without the caller disconnecting
// it first.
TEST_F(DisplayChain, ADestroyedSourceLeavesNoRecordAndNoLayer)
{
    auto* mix = Make<MixOperation>();
    auto* kept = Make<TextureOperation>();
    auto* going = Make<TextureOperation>();
    mix->Connect(kept->Output(), BlendMode{0}, 0.0);
    mix->Connect(going->Output(), BlendMode{0}, 0.8);
    // Holding the presenter keeps it alive past the removal, so its address can still be compared
    // with what the view received.
    const auto goingRoot = going->root;
    EXPECT_TRUE(mix->IsDataVisible());
    experiment->RemoveOperation(going);
    EXPECT_EQ(mix->GetSourceCount(), 1u);
    // The source that is left was connected with factor 0, so visibility came from the removed one
    // alone.
    EXPECT_FALSE(mix->IsDataVisible());
    MixView alpha;
    mix->GetAlphaMix().Presenter()->GetViewSource().AttachView(alpha);
    EXPECT_EQ(alpha.removed, (std::vector<std::shared_ptr<Threading::BasePresenter>>{goingRoot}));
    mix->GetAlphaMix().Presenter()->GetViewSource().DetachView(alpha);
    // Its index is free again.
    auto* next = Make<TextureOperation>();
    mix->Connect(next->Output(), BlendMode{0}, 0.1);
    EXPECT_EQ(mix->GetIndex(next->Output()), 1);
}

// ---- display groups --------------------------------------------------------------------------

TEST_F(DisplayChain, ProjectorModesSetGammaOutlierFractionAndAutoWhite)
{
    DisplayGroup group(*experiment, *MakeDisplay(), DisplayLevelsSettings{});
    // Mode 2 is where a group starts before any mode has been set.
    EXPECT_EQ(int(group.GetProjectorMode()), 2);
    EXPECT_EQ(group.GetLabel(), L"shown");
    std::vector<int> emitted;
    fastsignals::scoped_connection connection =
        group.ConnectProjectorModeChanged([&](const Types::ProjectorMode& mode) { emitted.push_back(int(mode)); });
    auto* levels = group.GetLevelsOperation();
    // Turned off by hand, so the first case shows that choosing a projector mode switches the
    // automatic levels on again.
    levels->autoLevels.Set(false);
    struct Case {
        int mode;
        double gamma;
        double outliers;
        bool autoWhite;
    };
    // Mode 1 has values of its own. Mode 0 and the otherwise unlisted mode 5 both lead to gamma 1
    // and an outlier fraction of 0.001.
    for (const Case& c : {Case{1, 0.5, 0.0001, true}, Case{0, 1.0, 0.001, false}, Case{5, 1.0, 0.001, false}}) {
        group.SetProjectorMode(Types::ProjectorMode{c.mode});
        EXPECT_EQ(levels->gamma.Get(), c.gamma) << c.mode;
        // Both gammas are set: the one in use and the default one.
        EXPECT_EQ(levels->defaultGamma.Get(), c.gamma) << c.mode;
        EXPECT_EQ(levels->outlierFraction.Get(), c.outliers) << c.mode;
        EXPECT_EQ(levels->autoWhiteMode.Get(), c.autoWhite) << c.mode;
        EXPECT_TRUE(levels->autoLevels.Get()) << c.mode;
    }
    EXPECT_EQ(emitted, (std::vector<int>{1, 0, 5}));
    // Replaces the default that mode 0 had in the table above, and takes effect when that mode is
    // next set.
    group.SetAutoWhiteModeDefault(0, true);
    group.SetProjectorMode(Types::ProjectorMode{0});
    EXPECT_TRUE(levels->autoWhiteMode.Get());
}

// Capability 19 sets the outlier fraction to 0 and capability 20 turns flicker suppression on,
// each independent of the other.
TEST_F(DisplayChain, CapabilitiesSetOutlierFractionAndFlickerSuppression)
{
    struct Case {
        std::set<Types::DisplayCapability> capabilities;
        double outliers;
        bool flicker;
    };
    const std::vector<Case> cases{{{}, 0.001, false},
                                  {{Types::DisplayCapability{19}}, 0.0, false},
                                  {{Types::DisplayCapability{20}}, 0.001, true},
                                  {{Types::DisplayCapability{19}, Types::DisplayCapability{20}}, 0.0, true}};
    for (const Case& c : cases) {
        DisplayLevelsSettings settings;
        // The group overwrites this 0.3 in all four cases, with 0.001 or 0, so the capabilities
        // win over the settings passed in.
        settings.outlierFraction = 0.3;
        DisplayGroup group(*experiment, *MakeDisplay(c.capabilities), settings);
        EXPECT_EQ(group.GetLevelsOperation()->outlierFraction.Get(), c.outliers);
        EXPECT_EQ(group.GetLevelsOperation()->suppressFlickering.Get(), c.flicker);
        EXPECT_EQ(int(group.GetProjectorMode()), 2);
    }
}

// Reading the mode from the metadata changes the defaults but leaves the gamma in use alone,
// unlike SetProjectorMode, which sets both.
TEST_F(DisplayChain, UpdateFromImageMetadataFollowsModesOneAndTwoOnly)
{
    struct Case {
        int projector;
        int mode;
        double defaultGamma;
        double outliers;
    };
    // The metadata record holds projector modes 0 to 2 only: 0 stands for every other value.
    for (const Case& c : {Case{1, 1, 0.5, 0.0001}, Case{2, 0, 1.0, 0.001}, Case{0, 2, 0.75, 0.3}}) {
        // Kept in the fixture's store and not in this loop, because the image made from it stays
        // in the experiment after the pass ends.
        Filters::MemoryImageData& frames = frameStore.emplace_back();
        Qyr::MetadataLib::Metadata record;
        record.Optics.ProjectorMode = static_cast<Qyr::MetadataLib::OpticsProjectorMode>(c.projector);
        frames.Append(MakeImage(2, 2, 16, {1, 2, 3, 4}), MetadataObject(record), std::chrono::milliseconds(0));
        Image* image = experiment->CreateImageSeries({&frames});
        DisplayGroup group(*experiment, *MakeDisplay({}, image), DisplayLevelsSettings{});
        auto* levels = group.GetLevelsOperation();
        // Values that no mode would set, so it is plain which of them were left alone. The third
        // case keeps both 0.75 and 0.3.
        levels->defaultGamma.Set(0.75);
        levels->outlierFraction.Set(0.3);
        levels->gamma.Set(0.9);
        group.UpdateFromImageMetadata();
        EXPECT_EQ(int(group.GetProjectorMode()), c.mode) << c.projector;
        EXPECT_EQ(levels->defaultGamma.Get(), c.defaultGamma) << c.projector;
        EXPECT_EQ(levels->outlierFraction.Get(), c.outliers) << c.projector;
        EXPECT_EQ(levels->gamma.Get(), 0.9) << c.projector;
    }
}

// A constructor that throws runs no destructor of its own class, so the group has to remove what
// it made so far, including the display it was given.
TEST_F(DisplayChain, UnknownRotationSettingsRemoveWhatWasMade)
{
    const auto operations = experiment->GetOperations().size();
    ImageDisplay* display = MakeDisplay();
    // Counted after the display was made, so the expected number afterwards is one less: the
    // display goes along with the failed group.
    const auto displays = experiment->GetDisplayLayout().GetDisplays().size();
    try {
        RotatableDisplayGroup group(*experiment, *display, DisplayGroupSettings{});
        ADD_FAILURE() << "a group without rotation settings";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Rotation settings are unknown.");
    }
    EXPECT_EQ(experiment->GetOperations().size(), operations);
    EXPECT_EQ(experiment->GetDisplayLayout().GetDisplays().size(), displays - 1);

    DisplayGroupSettings settings;
    settings.rotation = RotationSettings{0.5, Types::CropMode{1}, 0.0};
    ImageDisplay* rotated = MakeDisplay();
    RotatableDisplayGroup group(*experiment, *rotated, settings);
    // The display was made without capabilities, so the group itself added number 12.
    EXPECT_TRUE(rotated->HasCapability(Types::DisplayCapability{12}));
    // The settings are read back from the display and not from the group, so the display has to
    // reach its group's state.
    const DisplayGroupSettings read = rotated->GetDisplayGroupSettings().value();
    ASSERT_TRUE(read.rotation);
    EXPECT_EQ(*read.rotation, settings.rotation);
    ASSERT_TRUE(read.display);
    EXPECT_EQ(read.display->label, L"shown");
}

// A group owns its display and operations but not the source, which must survive with no listener
// left.
TEST_F(DisplayChain, DestroyingAGroupRemovesItsDisplayAndOperations)
{
    auto* source = Make<PushOperation>();
    const auto operations = experiment->GetOperations().size();
    const auto displays = experiment->GetDisplayLayout().GetDisplays().size();
    {
        // Capability 8 makes the group put a complex-image operation at the head of its chain.
        ImageDisplay* display = MakeDisplay({Types::DisplayCapability{8}});
        RotatableDisplayGroup group(*experiment, *display, 0.25, Types::CropMode{0}, 0.0);
        group.Connect(source->Output());
        EXPECT_NE(group.GetComplexOperation(), nullptr);
        // Three operations come with the group: complex-image rendering, levels and rotation.
        EXPECT_EQ(experiment->GetOperations().size(), operations + 3);
        // The display draws the rotation's texture, while its raw output stays the untouched
        // source.
        EXPECT_EQ(display->GetTextureOutput(), &group.GetRotationOperation()->Output());
        EXPECT_EQ(display->GetRawOutput(), &source->Output());
        EXPECT_EQ(display->GetAuxiliaryRotation(), 0.25);
        // value_or stands in if the display has no mode, so in this check an absent mode passes
        // like mode 0.
        EXPECT_EQ(int(display->GetComplexRenderingMode().value_or(Types::ComplexRenderingMode{0})), 0);
    }
    // The braces above ended the group's life, so these counts are taken after its destructor has
    // run.
    EXPECT_EQ(experiment->GetOperations().size(), operations);
    EXPECT_EQ(experiment->GetDisplayLayout().GetDisplays().size(), displays);
    EXPECT_TRUE(source->Output().GetConnectedOperations().empty());

    // A plain group: the levels take the image itself, and the scope reaches the display.
    ImageDisplay* plain = MakeDisplay();
    DisplayGroup group(*experiment, *plain, DisplayLevelsSettings{});
    group.Connect(source->Output());
    group.ConnectScope();
    // The scope lands at the levels, the operation that takes the image in a plain group.
    EXPECT_EQ(plain->GetScope(), group.GetLevelsOperation()->GetScopePresenter());
    EXPECT_EQ(plain->GetTextureOutput(), &group.GetLevelsOperation()->Output());
    EXPECT_EQ(group.GetComplexOperation(), nullptr);
    // The levels, and the four operations of the auxiliary FFT view that the raw image brings.
    EXPECT_EQ(experiment->GetOperations().size(), operations + 1 + 4);
}

// ---- export render ---------------------------------------------------------------------------

// The rendered image's pixels as (r, g, b) triples, row by row.
std::vector<std::array<int, 3>> Pixels(Pixelbank::IRawImage2* image, int* width = nullptr, int* height = nullptr)
{
    std::vector<std::array<int, 3>> pixels;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* data = nullptr;
    // A missing or unreadable image gives an empty list and leaves width and height as the caller
    // set them.
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &data)))
        return pixels;
    if (width)
        *width = layout.width;
    if (height)
        *height = layout.height;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            // Each pixel takes three bytes. A row can be longer than width x 3, so rows are
            // stepped by the stride.
            const BYTE* p = data + layout.dataOffset + y * layout.rowStride + x * 3;
            pixels.push_back({p[0], p[1], p[2]});
        }
    return pixels;
}

// A grey pixel has three equal channels; expected values are easier to read this way.
std::array<int, 3> Grey(int v)
{
    return {v, v, v};
}

// Adds the end of the chain, an export that draws off screen, so tests can compare finished pixels
// instead of calls to a view.
class ExportRender : public DisplayChain
{
protected:
    ExportRenderOperation* MakeExport(ITextureOutput& chain)
    {
        auto* render = Make<ExportRenderOperation>(OffscreenRenderingInfrastructure{});
        render->Connect(chain);
        // Takes the nearest pixel with no blending between neighbours, which the exact comparisons
        // depend on.
        render->SetInterpolationMode(Types::InterpolationMode::Nearest);
        return render;
    }
    // Levels from 0 to `top`, set by hand, over the source's frames.
    DisplayLevelsOperation* LevelsOver(PushOperation& source, double top)
    {
        // Automatic levels would follow each image's own values, and the expected greys could not
        // be worked out from `top` alone.
        DisplayLevelsSettings settings;
        settings.autoLevels = false;
        settings.manualLevels = Range{0, top};
        auto* levels = Make<DisplayLevelsOperation>(settings);
        levels->Connect(source.Output());
        return levels;
    }
    // A source shown through levels 0 to 255 and a turn by the angle, drawn by an export.
    struct TurnedChain {
        // All four belong to the experiment's network, so the struct can be copied and dropped
        // freely.
        PushOperation* source;
        DisplayLevelsOperation* levels;
        RotationOperation* rotation;
        ExportRenderOperation* render;
    };
    TurnedChain MakeTurnedChain(double angle, Types::CropMode mode)
    {
        // The frame passes source, levels, rotation and export in this order. The image node a
        // test has to wait for is that of the levels.
        auto* source = Make<PushOperation>();
        auto* levels = LevelsOver(*source, 255);
        auto* rotation = Make<RotationOperation>(angle, mode, 0.0);
        rotation->Connect(levels->Output());
        return {source, levels, rotation, MakeExport(rotation->Output())};
    }
    // Pushes the frame and waits until the chain's node has it.
    void Show(PushOperation& source, ProcessingNetwork::ImageNode& node, ATL::CComPtr<Pixelbank::IRawImage2> image,
              const Qyr::MetadataLib::Metadata& record = {})
    {
        source.Push(image, MetadataObject(record));
        // Frames arrive on their way through a pipeline; without this wait an export could run
        // before the new one is there.
        node.Flush();
    }
};

// One image is exported again after each change of a setting, so an export has to pick up the
// state of the moment and not that of the first one.
TEST_F(ExportRender, AKnownImageIsDrawnWithItsLevelsGammaInversionAndColourTable)
{
    auto* source = Make<PushOperation>();
    auto* levels = LevelsOver(*source, 100);
    auto* render = MakeExport(levels->Output());
    // With a top of 100, the value 25 gives 0.25 x 255 = 63.75, so 64, and 400 lies above the
    // range and is held at 255.
    Show(*source, levels->GetImageNode(), MakeImage(2, 2, 16, {0, 25, 100, 400}));

    render->Export();
    // t = v / 100 clamped; the grey level is round(t × 255).
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(0), Grey(64), Grey(255), Grey(255)}));

    levels->gamma.Set(0.5);   // sqrt(0.25) = 0.5
    render->Export();
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(0), Grey(128), Grey(255), Grey(255)}));

    // The inversion follows the gamma: 1 - sqrt(0.25) = 0.5, so 128. The other way round,
    // sqrt(0.75) would give 221.
    levels->inverted.Set(true);
    render->Export();
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(255), Grey(128), Grey(0), Grey(0)}));

    levels->gamma.Set(1.0);
    levels->inverted.Set(false);
    const Types::ColorLUT red(Qyr::Imaging::rgb_type<unsigned char>{255, 0, 0});
    levels->colorLut.Set(red);
    render->Export();
    const auto palette = red.GetPalette();
    // The grey level is the index into the table, so the pixel that was 64 before takes entry 64.
    auto entry = [&](int i) { return std::array<int, 3>{palette[i].r, palette[i].g, palette[i].b}; };
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{entry(0), entry(64), entry(255), entry(255)}));
    EXPECT_EQ(entry(255), (std::array<int, 3>{255, 0, 0}));

    // Automatic levels span the image.
    levels->colorLut.Set(Types::ColorLUT());
    // With no outliers cut off, the darkest and the brightest pixel set the range.
    levels->outlierFraction.Set(0.0);
    levels->autoLevels.Set(true);
    render->Export();
    // The range is now 0 to 400: 25 gives 15.9, so 16, and 100 gives 63.75, so 64.
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(0), Grey(16), Grey(64), Grey(255)}));
}

// Two by two pixels with four different values make any wrong direction or mirroring visible.
TEST_F(ExportRender, ARightAngleRotationMovesTheRightColumnToTheTop)
{
    const auto chain = MakeTurnedChain(std::numbers::pi / 2, Types::CropMode{0});
    auto* rotation = chain.rotation;
    auto* render = chain.render;
    Show(*chain.source, chain.levels->GetImageNode(), MakeImage(2, 2, 8, {10, 20, 30, 40}));
    render->Export();
    // [a b; c d] counter-clockwise on screen: [b d; a c].
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(20), Grey(40), Grey(10), Grey(30)}));

    // The other crop mode grows the frame to hold the whole turned image, but a square turned by a
    // right angle needs no growth.
    rotation->SetMode(Types::CropMode{1});   // a right angle fits in the same size
    render->Export();
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(20), Grey(40), Grey(10), Grey(30)}));
}

// What a user sees turned and what the pipeline turns agree: a figure of a display turned by an
// angle, and the pipeline's turn by that angle (which the filtered, combined and cropped images of
// a turned display take), move a mark in the image's top left corner to one place, the place a
// turn counter-clockwise on screen (y down) brings it to. Whole turned frames (crop mode 1).
TEST_F(ExportRender, ThePipelinesTurnMovesAMarkWhereTheFiguresTurnDoes)
{
    // Different odd lengths, so that swapped sides or a wrong centre cannot go unnoticed.
    const LONG W = 9, H = 5;
    std::vector<int> values(W * H, 0);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 2; ++x)
            values[std::size_t(y * W + x)] = 255;
    // The mark's centre from the frame's centre, in pixels; y down.
    const double mx = 1.0 - W / 2.0, my = 1.0 - H / 2.0;
    // The centre of the bright pixels from the image's centre.
    const auto markOf = [](const std::vector<int>& grey, int width, int height) {
        // Averages the centres of the bright pixels, hence the half added to each index. Measuring
        // from the centre makes frames of different size comparable.
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (grey[std::size_t(y * width + x)] > 127) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
        // Reports a missing mark; the division by n is then skipped and the centre returned
        // instead.
        EXPECT_GT(n, 0) << "no mark";
        return std::pair{n ? sx / n - width / 2.0 : 0.0, n ? sy / n - height / 2.0 : 0.0};
    };
    for (const double angle : {std::numbers::pi / 2, -std::numbers::pi / 2, std::numbers::pi, std::numbers::pi / 6}) {
        SCOPED_TRACE(testing::Message() << "turned by " << angle);
        const double c = std::cos(angle), s = std::sin(angle);
        // Counter-clockwise on screen: (x, y) goes to (x cos + y sin, -x sin + y cos).
        const double ex = c * mx + s * my, ey = -s * mx + c * my;

        const auto chain = MakeTurnedChain(angle, Types::CropMode{1});
        auto* render = chain.render;
        Show(*chain.source, chain.levels->GetImageNode(), MakeImage(W, H, 8, values));
        render->Export();
        int fw = 0, fh = 0;
        std::vector<int> figure;
        // The frame is grey, so one channel is enough.
        for (const auto& rgb : Pixels(render->GetRenderedImage(), &fw, &fh))
            figure.push_back(rgb[0]);
        const auto shown = markOf(figure, fw, fh);
        // A tolerance of one pixel leaves room for the turn by 30 degrees, where the mark falls
        // between whole pixels.
        EXPECT_NEAR(shown.first, ex, 1.0) << "the figure";
        EXPECT_NEAR(shown.second, ey, 1.0) << "the figure";

        // The same turn again without any display: input filter, rotation filter and a filter that
        // keeps the last result.
        ATL::CComPtr<Conduvia::IInputFilter> input;
        ATL::CComPtr<Strainex::IRotationFilter> turn;
        ATL::CComPtr<Conduvia::IRetainedDataFilter> result;
        ASSERT_EQ(input.CoCreateInstance(Conduvia::CLSID_InputFilter), S_OK);
        ASSERT_EQ(turn.CoCreateInstance(Strainex::CLSID_RotationFilter), S_OK);
        ASSERT_EQ(result.CoCreateInstance(Conduvia::CLSID_RetainedDataFilter), S_OK);
        ASSERT_EQ(turn->put_Angle(angle), S_OK);
        // Both ways need the same crop mode, or the two results would be measured in different
        // frames.
        ASSERT_EQ(turn->put_CropMode(1), S_OK);
        ASSERT_EQ(turn->put_Interpolate(0), S_OK);
        ATL::CComPtr<Flumen::IPipelineSource> from;
        ATL::CComPtr<Flumen::IPipelineInput> to;
        input->get_Output(&from);
        turn->get_Input(&to);
        ASSERT_EQ(to->Connect(from), S_OK);
        // Both pointers are used again for the next link. Taking the address of a CComPtr that
        // still holds something would lose that reference.
        from.Release();
        to.Release();
        turn->get_Output(&from);
        result->get_Input(&to);
        ASSERT_EQ(to->Connect(from), S_OK);
        ASSERT_EQ(input->SendImage(MakeImage(W, H, 8, values)), S_OK);
        // Flushed in the direction of the data: the turn has to be finished before waiting for its
        // result makes sense.
        turn->Flush();
        result->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> turned;
        ASSERT_EQ(result->get_Image(&turned), S_OK);
        ASSERT_TRUE(turned);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* data = nullptr;
        ASSERT_EQ(PixelbankStandIn::ReadLayout(turned, layout, &data), S_OK);
        std::vector<int> grey;
        // Uses the layout's own pixel stride, so the image may have more than one byte per pixel.
        for (LONG y = 0; y < layout.height; ++y)
            for (LONG x = 0; x < layout.width; ++x)
                grey.push_back(data[layout.dataOffset + y * layout.rowStride + x * layout.pixelStride]);
        const auto piped = markOf(grey, layout.width, layout.height);
        EXPECT_NEAR(piped.first, ex, 1.0) << "the pipeline";
        EXPECT_NEAR(piped.second, ey, 1.0) << "the pipeline";
    }
}

// A figure's metadata places its first pixel as the turn did: the turn keeps the image's centre,
// and the figure's coordinates are the image's turned about it. 6 x 4 pixels of 1 x 2 nm from
// (100, 50) nm have their centre at (103, 54); turned by a right angle the figure is 4 x 6 of
// 2 x 1 nm, from (103 - 4, 54 - 3) = (99, 51). Of 1 x 1 nm the centre is (103, 52); turned by 30
// degrees whole, the figure is round(6 cos 30 + 4 sin 30) = 7 by round(6 sin 30 + 4 cos 30) = 6
// pixels, from (103 - 3.5, 52 - 3) = (99.5, 49).
TEST_F(ExportRender, ATurnedFiguresOffsetIsItsFirstPixelsPlace)
{
    struct Row {
        const char* name;
        double px, py, angle;
        int width, height;
        double x, y;
    };
    const Row rows[] = {
        {"1 x 2 nm by a right angle", 1, 2, std::numbers::pi / 2, 4, 6, 99, 51},
        {"1 x 1 nm by 30 degrees", 1, 1, std::numbers::pi / 6, 7, 6, 99.5, 49},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto chain = MakeTurnedChain(row.angle, Types::CropMode{1});
        auto* render = chain.render;
        Qyr::MetadataLib::Metadata record;
        // The two sizes differ in the first row, so that the right-angle turn also has to swap
        // them.
        record.BinaryResult.PixelSize = std::pair{row.px, row.py};
        record.BinaryResult.PixelSizeXUnit = "nm";
        record.BinaryResult.PixelSizeYUnit = "nm";
        record.BinaryResult.Offset = Qyr::MetadataLib::Vector2<double>{100, 50};
        // One even grey is enough, as only the size and the metadata are looked at.
        Show(*chain.source, chain.levels->GetImageNode(), MakeImage(6, 4, 8, std::vector<int>(24, 100)), record);
        render->Export();
        int width = 0, height = 0;
        // Called for the size alone; the pixels are dropped.
        Pixels(render->GetRenderedImage(), &width, &height);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
        const auto& result = render->GetMetadata().BinaryResult;
        // Ends the test if the offset is missing, before it is read below.
        ASSERT_TRUE(result.Offset);
        EXPECT_NEAR(result.Offset->X, row.x, 1e-9);
        EXPECT_NEAR(result.Offset->Y, row.y, 1e-9);
    }
}

// The factor is applied after the levels, through an alpha of 8 bits, and the layers are then
// added.
TEST_F(ExportRender, AnAdditiveMixSumsTheLayersWithTheirFactors)
{
    auto* mix = Make<MixOperation>();
    std::vector<DisplayLevelsOperation*> layers;
    std::vector<PushOperation*> sources;
    // One pixel for each layer, so the sum can be followed by hand.
    for (int value : {100, 60}) {
        auto* source = Make<PushOperation>();
        auto* levels = LevelsOver(*source, 255);
        Show(*source, levels->GetImageNode(), MakeImage(1, 1, 8, {value}));
        layers.push_back(levels);
        sources.push_back(source);
    }
    mix->Connect(layers[0]->Output(), BlendMode{1}, 1.0);
    // The factor 0.5 becomes alpha 127 and not 127.5, which is why the expected sum is 129.9 and
    // not exactly 130.
    mix->Connect(layers[1]->Output(), BlendMode{1}, 0.5);
    auto* render = MakeExport(mix->Output());
    render->Export();
    // 100 × 255/255 + 60 × 127/255 = 129.9.
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(130)}));
    // A factor of 0 takes the second layer out of the sum although it stays connected.
    mix->SetBlendFactor(layers[1]->Output(), 0.0);
    render->Export();
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(100)}));
}

// Repeating an export gives the same result in the same image object, while a frame of another
// size must change the export's size with it.
TEST_F(ExportRender, ExportsRepeatAfterASizeChangeAndCarryTheMetadata)
{
    auto* source = Make<PushOperation>();
    auto* levels = LevelsOver(*source, 255);
    auto* render = MakeExport(levels->Output());
    Qyr::MetadataLib::Metadata record;
    record.Optics.ProjectorMode = Qyr::MetadataLib::OpticsProjectorMode::Imaging;
    Show(*source, levels->GetImageNode(), MakeImage(3, 1, 8, {1, 2, 3}), record);
    render->Export();
    const auto first = Pixels(render->GetRenderedImage());
    // Only compared as an address; no reference is held through it.
    Pixelbank::IRawImage2* kept = render->GetRenderedImage();
    render->Export();
    EXPECT_EQ(render->GetRenderedImage().p, kept);
    EXPECT_EQ(Pixels(render->GetRenderedImage()), first);
    EXPECT_EQ(render->GetMetadata().Optics.ProjectorMode, Qyr::MetadataLib::OpticsProjectorMode::Imaging);

    Show(*source, levels->GetImageNode(), MakeImage(1, 2, 8, {7, 9}), record);
    render->Export();
    int width = 0;
    int height = 0;
    // The frame went from 3 x 1 to 1 x 2. A size kept from the first export would give another
    // number of pixels.
    EXPECT_EQ(Pixels(render->GetRenderedImage(), &width, &height), (std::vector<std::array<int, 3>>{Grey(7), Grey(9)}));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 2);
}

// The order is turned round here: the frame passes the levels first and the export joins later,
// with no further push.
TEST_F(ExportRender, AnExportConnectedAfterTheFrameArrivedDrawsIt)
{
    auto* source = Make<PushOperation>();
    auto* levels = LevelsOver(*source, 255);
    Show(*source, levels->GetImageNode(), MakeImage(2, 1, 8, {40, 80}));
    // The export therefore has to draw what the levels' node holds, and cannot rely on seeing each
    // frame go by.
    auto* render = MakeExport(levels->Output());
    render->Export();
    EXPECT_EQ(Pixels(render->GetRenderedImage()), (std::vector<std::array<int, 3>>{Grey(40), Grey(80)}));
}

// A black frame leaves only the annotations to be seen, so single pixels can be checked by their
// position.
TEST_F(ExportRender, AnnotationShapesAreDrawnInImagePixelsWithTheirColours)
{
    auto* source = Make<PushOperation>();
    auto* levels = LevelsOver(*source, 255);
    auto* render = MakeExport(levels->Output());
    Show(*source, levels->GetImageNode(), MakeImage(20, 20, 8, std::vector<int>(400, 0)));
    Types::Annotation box;
    // Corners at (4, 4) and (15, 15) in image pixels; the last argument is the angle of the
    // rectangle.
    box.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(4, 4, 15, 15, 0));
    box.color = Qyr::Imaging::rgba_type<unsigned char>{255, 0, 0, 255};
    Types::Annotation line;
    line.shape = polymorphic_value<Types::Shape>(
        Types::LineShape(Qyr::Imaging::coordinate<double>{0, 18}, Qyr::Imaging::coordinate<double>{19, 18}));
    // Each annotation goes to the export as an overlay with a model of its own.
    for (const auto& value : {box, line})
        render->AddAnnotationOverlay(std::make_shared<AnnotationOverlay>(*experiment, experiment->GetBackgroundWorker(),
                                                                       experiment->CreateAnnotationModel(value)));
    render->Export();
    int width = 0;
    const auto pixels = Pixels(render->GetRenderedImage(), &width);
    // Checked before `at` uses the width to find a pixel; with a wrong width the index could leave
    // the list.
    ASSERT_EQ(width, 20);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; };
    EXPECT_EQ(at(4, 10), (std::array<int, 3>{255, 0, 0}));    // the box's left edge
    EXPECT_EQ(at(10, 4), (std::array<int, 3>{255, 0, 0}));    // its top edge
    EXPECT_EQ(at(10, 10), Grey(0));                           // inside: not filled
    EXPECT_EQ(at(2, 10), Grey(0));                            // outside
    EXPECT_EQ(at(7, 18), (std::array<int, 3>{0, 255, 0}));    // the line, in the annotations' default green
    // One row above the line is still black, so the line is no more than one pixel thick upwards.
    EXPECT_EQ(at(7, 17), Grey(0));
}

// An export with all its decorations is written, parsed and removed while the chain it draws stays
// in use.
TEST_F(ExportRender, TheNetworkGoesBeforeTheDisplayAndTheSvgIsXml)
{
    auto* source = Make<PushOperation>();
    auto* levels = Make<DisplayLevelsOperation>(DisplayLevelsSettings{});
    levels->Connect(source->Output());
    // The number of owners before the export exists. It has to be the same again after removal, or
    // the export would keep part of the display alive.
    const long before = levels->Presenter().use_count();
    auto* render = MakeExport(levels->Output());
    Show(*source, levels->GetImageNode(), MakeImage(4, 4, 8, std::vector<int>(16, 9)));
    Qyr::MetadataLib::Metadata record;
    render->AddScaleBar(Types::ScaleBarAlignment::Default);
    render->AddDataBar();
    auto annotationModel = experiment->CreateAnnotationModel(Types::Annotation{});
    auto overlay = std::make_shared<AnnotationOverlay>(*experiment, experiment->GetBackgroundWorker(), annotationModel);
    render->AddAnnotationOverlay(overlay);
    render->AddLabelOverlay(std::make_shared<LabelOverlay>(*experiment, experiment->GetBackgroundWorker(), Types::Label{}));
    // Overlays have a kind. One for annotations offered as a label is refused, although both are
    // accepted by their own methods.
    EXPECT_THROW(render->AddLabelOverlay(overlay), std::invalid_argument);
    render->SetName(L"exported");
    EXPECT_GT(levels->Presenter().use_count(), before);   // the export's network holds the root

    // The folder and the file in it are deleted when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath("chain.svg");
    render->ExportSvg(path.toStdWString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    bool sawSvg = false;
    // The reader finds errors only as it advances, so the file is read to its end; an error also
    // ends this loop and is checked below.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("svg"))
            sawSvg = true;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(sawSvg);

    // The export goes while the levels still exist, which is the order that lets it release their
    // presenter properly.
    experiment->RemoveOperation(render);
    EXPECT_EQ(levels->Presenter().use_count(), before);
}

// ---- colour frames and frames no display can show ----------------------------------------------

// A colour frame of the encoding (3 RGB, 4 RGBA, 5 BGR, 13 BGRA) whose pixel (x, y) has the colour
// `colour(x, y)` (red, green, blue); alpha bytes hold 99.
ATL::CComPtr<Pixelbank::IRawImage2> ColourFrame(LONG width, LONG height, LONG encoding,
                                                const std::function<std::array<int, 3>(LONG, LONG)>& colour)
{
    // Encodings 4 and 13 have a fourth byte, and 5 and 13 start with blue. Green is in the middle
    // in all four.
    const bool four = encoding == 4 || encoding == 13;
    const bool blueFirst = encoding == 5 || encoding == 13;
    return ImageTestSupport::PackedImage(width, height, four ? 32 : 24, encoding, [&](LONG x, LONG y, BYTE* p) {
        const auto c = colour(x, y);
        // Pure red (255, 0, 0) is written as 255, 0, 0 when red comes first, and as 0, 0, 255 when
        // blue does.
        p[0] = BYTE(blueFirst ? c[2] : c[0]);
        p[1] = BYTE(c[1]);
        p[2] = BYTE(blueFirst ? c[0] : c[2]);
        if (four)
            p[3] = 99;
    });
}

// Adds a record of the errors the experiment reports, and waits with a deadline for results that
// come from other threads.
class ShownFrames : public ExportRender
{
protected:
    void SetUp() override
    {
        // COM has to be ready first, and the base class does that.
        ExportRender::SetUp();
        // The connection is made on the worker, and the handler shares the list with the test's
        // thread, hence the lock around each access.
        experiment->GetBackgroundWorker().Call([this] {
            errorConnection = experiment->ConnectOnError([this](const std::string& message) {
                std::lock_guard lock(mutex);
                errors.push_back(message);
            });
        });
    }
    void TearDown() override
    {
        // The handler refers to this fixture, so it is cut off before the rest is taken down.
        errorConnection.disconnect();
        ExportRender::TearDown();
    }
    // Waits until the node's buffer holds a whole frame of the size (the pipeline before it may
    // take its time), within a deadline.
    static bool WaitShown(ProcessingNetwork::ImageNode& node, unsigned int width, unsigned int height)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            node.Flush();
            // The buffer is checked before the deadline, so at least one look is taken however
            // slow the machine is. A buffer of another size, such as one from an earlier frame,
            // does not count.
            const auto [buffer, region] = node.GetShownBuffer();
            if (buffer && region.right == width && region.bottom == height)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The errors the experiment reported so far, once the worker has delivered what it holds.
    std::vector<std::string> Errors()
    {
        // An empty call that waits its turn: when it returns, the errors queued before it have
        // been delivered.
        experiment->GetBackgroundWorker().Call([] {});
        std::lock_guard lock(mutex);
        return errors;
    }
    bool WaitForError()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each check goes through Errors() and so lets the worker finish first; after twenty
        // seconds without an error it gives up.
        while (Errors().empty())
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }

    // Guards `errors`, which is written by the signal handler and read and cleared by the tests.
    std::mutex mutex;
    std::vector<std::string> errors;
    fastsignals::advanced_connection errorConnection;
};

// The image display a user gets for a colour image (its display group: the levels, or the
// complex-image rendering, rotation and levels of a display that takes complex images) draws it
// in its colours, whatever its levels, gamma, inversion or colour table (they map one value to a
// colour; a colour pixel has three): RGB and BGR as they come, RGBA and BGRA without the alpha.
TEST_F(ShownFrames, AColourFrameIsDrawnInItsColoursByTheDisplaysAUserGets)
{
    const auto colour = [](LONG x, LONG y) {
        // The four colours differ in each channel's role, so exchanged red and blue or a
        // conversion to grey would show.
        const std::array<std::array<int, 3>, 4> colours{{{255, 0, 0}, {10, 20, 30}, {255, 255, 255}, {0, 128, 255}}};
        return colours[std::size_t(y * 2 + x)];
    };
    const std::vector<std::array<int, 3>> expected{colour(0, 0), colour(1, 0), colour(0, 1), colour(1, 1)};
    struct Row {
        const char* name;
        LONG encoding;
    };
    for (const Row row : {Row{"RGB", 3}, Row{"RGBA", 4}, Row{"BGR", 5}, Row{"BGRA", 13}}) {
        // Both kinds of display are tried with each encoding, since the image enters their chains
        // at different operations.
        for (const bool complexCapable : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (complexCapable ? ", a display that takes complex images" : ""));
            // A function called on the spot: a failed ASSERT leaves only this function, so the
            // remaining rows still run.
            [&] {
            auto* source = Make<PushOperation>();
            ImageDisplay* display = MakeDisplay(complexCapable ? std::set<Types::DisplayCapability>{Types::DisplayCapability{8}}
                                                               : std::set<Types::DisplayCapability>{});
            // Declared in here so that the group, its display and its operations are gone before
            // the next row starts.
            std::unique_ptr<DisplayGroup> group;
            if (complexCapable)
                group = std::make_unique<RotatableDisplayGroup>(*experiment, *display, 0.0, Types::CropMode{0}, 0.0);
            else
                group = std::make_unique<DisplayGroup>(*experiment, *display, DisplayLevelsSettings{});
            group->Connect(source->Output());
            // Inversion and a gamma of 0.5 would change any grey image, so unchanged colours show
            // that neither was applied.
            group->GetLevelsOperation()->inverted.Set(true);
            group->GetLevelsOperation()->gamma.Set(0.5);
            // The node to wait for is the one that takes the image: at the complex-image operation
            // if there is one, otherwise at the levels.
            ProcessingNetwork::ImageNode& node =
                complexCapable ? *group->GetComplexOperation()->GetImageNode() : group->GetLevelsOperation()->GetImageNode();
            source->Push(ColourFrame(2, 2, row.encoding, colour));
            ASSERT_TRUE(WaitShown(node, 2, 2));
            // Drawn from the output the display itself uses, so the export sees what a user would.
            auto* render = MakeExport(*display->GetTextureOutput());
            render->Export();
            EXPECT_EQ(Pixels(render->GetRenderedImage()), expected);
            EXPECT_TRUE(Errors().empty());
            // Removed before the group goes at the end of this function, as the export is
            // connected to one of the group's outputs.
            experiment->RemoveOperation(render);
            }();
        }
    }
}

// A crop of a colour image is shown in the image's colours: cut straight, its pixels are the
// image's; turned by 0.30 rad inside a frame of one colour, every pixel has that colour.
TEST_F(ShownFrames, ACropOfAColourImageIsDrawnInItsColours)
{
    struct Row {
        const char* name;
        double angle;
        LONG encoding;
    };
    for (const Row row : {Row{"RGB, cut straight", 0.0, 3}, Row{"BGRA, cut straight", 0.0, 13}, Row{"RGB, turned by 0.30 rad", 0.30, 3},
                          Row{"RGBA, turned by 0.30 rad", 0.30, 4}}) {
        SCOPED_TRACE(row.name);
        [&] {
        // A single switch for the row: it chooses the size of the frame, its colours and the
        // checks at the end.
        const bool turned = row.angle != 0.0;
        // 8 x 4 pixels of colour (10 x, 20 y, 200); turned, 16 x 12 of one colour (200, 40, 10),
        // so that every point the turned crop reads lies between four of its pixels.
        const LONG width = turned ? 16 : 8, height = turned ? 12 : 4;
        const auto colour = [turned](LONG x, LONG y) {
            // In the straight case each pixel has its own colour, so a crop that is shifted by one
            // pixel cannot pass.
            return turned ? std::array<int, 3>{200, 40, 10} : std::array<int, 3>{int(10 * x), int(20 * y), 200};
        };
        auto* source = Make<PushOperation>();
        auto area = std::make_shared<Annotation>(*experiment, experiment->GetBackgroundWorker());
        // The corners are fractions of the image: 0.25 x 8 = 2 and 0.75 x 8 = 6, so four columns,
        // and 0.25 x 4 = 1 to 3, so two rows.
        area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.25, 0.25, 0.75, 0.75, row.angle)));
        auto* crop = Make<CropOperation>(area.get());
        crop->Connect(source->Output());
        ImageDisplay* display = MakeDisplay();
        DisplayGroup group(*experiment, *display, DisplayLevelsSettings{});
        // The group is fed with the crop's image and not the source's, so colour has to survive
        // the crop as well as the display.
        group.Connect(crop->GetImageOutput());
        source->Push(ColourFrame(width, height, row.encoding, colour));
        ProcessingNetwork::ImageNode& node = group.GetLevelsOperation()->GetImageNode();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for any buffer and not for one of a given size, because the size of the turned
        // crop is not worked out here.
        while (!node.GetShownBuffer().first && std::chrono::steady_clock::now() < deadline) {
            node.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(node.GetShownBuffer().first) << "the crop is shown";
        node.Flush();
        auto* render = MakeExport(*display->GetTextureOutput());
        render->Export();
        int shownWidth = 0, shownHeight = 0;
        const auto pixels = Pixels(render->GetRenderedImage(), &shownWidth, &shownHeight);
        // An empty list would let the loop over the turned pixels pass without checking anything.
        ASSERT_FALSE(pixels.empty());
        if (!turned) {
            // The middle half of 8 x 4: columns 2 to 5, rows 1 and 2.
            ASSERT_EQ(shownWidth, 4);
            ASSERT_EQ(shownHeight, 2);
            for (int y = 0; y < shownHeight; ++y)
                for (int x = 0; x < shownWidth; ++x)
                    EXPECT_EQ(pixels[std::size_t(y * shownWidth + x)], colour(x + 2, y + 1)) << x << ", " << y;
        } else {
            for (const auto& pixel : pixels)
                EXPECT_EQ(pixel, colour(0, 0));
        }
        EXPECT_TRUE(Errors().empty());
        experiment->RemoveOperation(render);
        }();
    }
}

// A frame no display can show (complex pixels of the encodings 12 and 17, whose number format
// nothing here knows) leaves no silent empty pane: every operation that ends a display chain in an
// image node (the levels, the complex-image rendering, a rotation of an image) tells the user why
// on the experiment's error signal, naming the pixels; nothing is drawn.
TEST_F(ShownFrames, AFrameNoDisplayCanShowTellsTheUserWhy)
{
    // The three operations at which a display chain can take an image; each has to report for
    // itself.
    enum class End { Levels, ComplexRendering, Rotation };
    struct Row {
        const char* name;
        End end;
        LONG encoding, bits;
        const char* named;
    };
    // Encoding 12 appears with two depths, so the message has to name the number of bits as well
    // as the encoding.
    const Row rows[] = {
        {"levels, encoding 12 (64 bits)", End::Levels, 12, 64, "complex pixels of encoding 12 (64 bits)"},
        {"complex rendering, encoding 17 (128 bits)", End::ComplexRendering, 17, 128, "complex pixels of encoding 17 (128 bits)"},
        {"rotation, encoding 12 (128 bits)", End::Rotation, 12, 128, "complex pixels of encoding 12 (128 bits)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        [&] {
        {
            // The lock gets a block of its own, because Errors() takes the same mutex later and
            // would otherwise wait for itself.
            std::lock_guard lock(mutex);
            errors.clear();
        }
        auto* source = Make<PushOperation>();
        // Set by whichever branch runs, as each operation offers its image node in its own way.
        ProcessingNetwork::ImageNode* node = nullptr;
        if (row.end == End::Levels) {
            auto* levels = Make<DisplayLevelsOperation>(DisplayLevelsSettings{});
            levels->Connect(source->Output());
            node = &levels->GetImageNode();
        } else if (row.end == End::ComplexRendering) {
            auto* complex = Make<DisplayComplexImageOperation>(Types::ComplexRenderingMode{0});
            complex->Connect(source->Output());
            node = complex->GetImageNode();
        } else {
            auto* rotation = Make<RotationOperation>(0.3, Types::CropMode{0}, 0.0);
            rotation->Connect(source->Output());
            node = rotation->GetImageNode();
        }
        ASSERT_NE(node, nullptr);
        // Only the first byte of each pixel is given a value; the refusal depends on the encoding
        // and not on the content.
        source->Push(ImageTestSupport::PackedImage(4, 2, row.bits, row.encoding, [](LONG x, LONG y, BYTE* p) { p[0] = BYTE(x + y); }));
        ASSERT_TRUE(WaitForError()) << "the user is told why";
        const auto told = Errors();
        // One frame gives one message. Ending the test here also protects the access to the first
        // entry below.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(row.named), std::string::npos) << told[0];
        node->Flush();
        // Checked after a flush, so an empty buffer means that the frame was turned down and not
        // that it is still on its way.
        EXPECT_FALSE(node->GetShownBuffer().first) << "nothing is drawn";
        }();
    }
}

} // namespace DisplayChainTests
