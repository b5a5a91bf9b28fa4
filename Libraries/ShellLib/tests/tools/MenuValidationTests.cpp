/*
 * Pins down, mostly in tables, how the series and image validation behaviours judge a widget. A
 * Scene supplies one widget of each sort with chosen capabilities, and a Target names one of them,
 * so that tables can be written before the widgets exist; Pick turns the name into the pointer
 * within the current Scene. The remaining tests cover the search for the enclosing series frame
 * and the copying of the flag that an image behaviour is constructed with.
 */
#include "MenuValidation.h"
#include "ToolsTestApp.h"

#include "Widgets/Displays.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace MenuValidationTests {

namespace Shell = Qyr::Oskel::ShellLib;
namespace Widgets = Qyr::Oskel::Widgets;
using Qyr::Oskel::Types::DisplayCapability;

// The widgets the behaviours are asked about, built fresh for each case.
struct Scene {
    QWidget plain;
    Widgets::ImageWidget image;
    Widgets::ImageSeriesFrame frame;           // holds a series display
    Widgets::ImageSeriesWidget* series = nullptr;
    Widgets::ImageSeriesFrame strangeFrame;    // holds a plain widget
    Widgets::ImageSeriesFrame emptyFrame;      // holds nothing

    explicit Scene(std::vector<int> capabilities, bool rolling = false)
    {
        // The frame is handed this display and the raw pointer is kept, so tests can compare
        // against the inner widget itself.
        series = new Widgets::ImageSeriesWidget();
        frame.SetInnerWidget(series);
        strangeFrame.SetInnerWidget(new QWidget());
        for (int capability : capabilities)
        {
            // The image and the series display get the same capabilities, so one list describes a
            // case whichever of the two is asked. The plain widget and the other two frames get
            // none.
            image.GetDisplayCapabilities().Add(static_cast<DisplayCapability>(capability));
            series->GetDisplayCapabilities().Add(static_cast<DisplayCapability>(capability));
        }
        series->SetRollingBufferOn(rolling);
    }
};

// Stands for a pointer in the tables. Each case builds its own Scene, so real addresses could not
// be written down beforehand.
enum class Target { Null, Plain, Image, Frame, Series, StrangeFrame, EmptyFrame };

QWidget* Pick(Scene& scene, Target target)
{
    switch (target)
    {
    case Target::Null: return nullptr;
    case Target::Plain: return &scene.plain;
    case Target::Image: return &scene.image;
    case Target::Frame: return &scene.frame;
    case Target::Series: return scene.series;
    case Target::StrangeFrame: return &scene.strangeFrame;
    case Target::EmptyFrame: return &scene.emptyFrame;
    }
    // Reached only by a value outside the enumerators; it also gives the function a return on
    // every path.
    return nullptr;
}

struct CompatibleCase {
    std::vector<int> capabilities;
    bool seriesAnswer;
    bool imageAnswer;
    bool flaggedImageAnswer;
};

// Capability 5 alone decides for the series behaviour. The image behaviour accepts 0, 1 or 7 but
// refuses once 2 or 8 is present, as {0, 2} and {1, 8} show. Constructed with true it wants 8
// instead, and 2 still rules the widget out: {8} passes, {2, 8} does not.
TEST(MenuValidation, IsCompatibleByCapabilities)
{
    ToolsTestApp::Instance();
    const std::vector<CompatibleCase> cases = {
        {{}, false, false, false},
        {{5}, true, false, false},
        {{0}, false, true, false},
        {{1}, false, true, false},
        {{7}, false, true, false},
        {{0, 2}, false, false, false},
        {{1, 8}, false, false, true},
        {{8}, false, false, true},
        {{2, 8}, false, false, false},
        {{5, 7}, true, true, false},
    };
    for (const CompatibleCase& c : cases)
    {
        Scene scene(c.capabilities);
        Shell::SeriesValidationBehavior series;
        Shell::ImageValidationBehavior image;
        Shell::ImageValidationBehavior flagged(true);
        // The index comes from the element's address, which works only because c is a reference
        // into the vector; a copy would give a meaningless number.
        const std::string what = "capabilities case " + std::to_string(&c - cases.data());
        EXPECT_EQ(series.IsCompatible(&scene.image), c.seriesAnswer) << what;
        EXPECT_EQ(image.IsCompatible(&scene.image), c.imageAnswer) << what;
        EXPECT_EQ(flagged.IsCompatible(&scene.image), c.flaggedImageAnswer) << what;
        EXPECT_FALSE(series.IsCompatible(&scene.plain)) << what;
        EXPECT_FALSE(image.IsCompatible(nullptr)) << what;
    }
}

// The flags first and second are passed to Validate in this order, after the widget; series and
// image hold the two expected answers.
struct ValidateCase {
    const char* what;
    std::vector<int> capabilities;
    bool rolling;
    Target target;
    bool first;
    bool second;
    bool series;
    bool image;
};

// Without second, both behaviours refuse. With first set, the image behaviour refuses too, while
// the series behaviour refuses a frame only if its rolling buffer is on. Capability 5 matters to
// the series behaviour only for a frame: the image widget with {0} passes, the frame with {0} does
// not.
TEST(MenuValidation, ValidateTable)
{
    ToolsTestApp::Instance();
    const std::vector<ValidateCase> cases = {
        {"plain image, first and second", {0}, false, Target::Image, true, true, true, false},
        {"plain image, second only", {0}, false, Target::Image, false, true, true, true},
        {"plain image, not second", {0}, false, Target::Image, false, false, false, false},
        {"null widget", {0, 5}, false, Target::Null, false, true, false, false},
        {"plain widget", {0}, false, Target::Plain, false, true, true, false},
        {"frame, series compatible", {5, 0}, false, Target::Frame, false, true, true, true},
        {"frame, rolling buffer, first", {5, 0}, true, Target::Frame, true, true, false, false},
        {"frame, rolling buffer, not first", {5, 0}, true, Target::Frame, false, true, true, true},
        {"frame, series lacks 5", {0}, false, Target::Frame, false, true, false, true},
        {"frame, not second", {5, 0}, false, Target::Frame, false, false, false, false},
        // A frame around something other than a series display validates as false (no null call).
        {"frame around a plain widget", {5, 0}, false, Target::StrangeFrame, false, true, false, false},
        {"frame around a plain widget, first", {5, 0}, false, Target::StrangeFrame, true, true, false, false},
        {"empty frame", {5, 0}, false, Target::EmptyFrame, true, true, false, false},
    };
    for (const ValidateCase& c : cases)
    {
        Scene scene(c.capabilities, c.rolling);
        QWidget* widget = Pick(scene, c.target);
        EXPECT_EQ(Shell::SeriesValidationBehavior().Validate(widget, c.first, c.second), c.series) << c.what;
        EXPECT_EQ(Shell::ImageValidationBehavior().Validate(widget, c.first, c.second), c.image) << c.what;
    }
}

struct WidgetCase {
    Target given;
    Target seriesActive, seriesInput, imageActive, imageInput;
};

// For the series behaviour the active widget is the given one, and an input exists only for a
// frame that holds a series display. The image behaviour also takes an image or a bare series
// display as input, and has no active widget for a plain QWidget.
TEST(MenuValidation, ActiveAndInputWidgets)
{
    ToolsTestApp::Instance();
    const std::vector<WidgetCase> cases = {
        {Target::Image, Target::Image, Target::Null, Target::Image, Target::Image},
        {Target::Frame, Target::Frame, Target::Series, Target::Frame, Target::Series},
        {Target::Series, Target::Series, Target::Null, Target::Series, Target::Series},
        {Target::Plain, Target::Plain, Target::Null, Target::Null, Target::Null},
        {Target::StrangeFrame, Target::StrangeFrame, Target::Null, Target::StrangeFrame, Target::Null},
        {Target::Null, Target::Null, Target::Null, Target::Null, Target::Null},
    };
    for (const WidgetCase& c : cases)
    {
        Scene scene({0});
        QWidget* widget = Pick(scene, c.given);
        const std::string what = "given case " + std::to_string(&c - cases.data());
        Shell::SeriesValidationBehavior series;
        Shell::ImageValidationBehavior image;
        // The expected target is looked up in the same Scene as the given widget; a pointer from
        // another Scene would never match.
        EXPECT_EQ(series.RetrieveActiveWidget(widget), Pick(scene, c.seriesActive)) << what;
        EXPECT_EQ(series.CheckInputCompatibility(widget), Pick(scene, c.seriesInput)) << what;
        EXPECT_EQ(image.RetrieveActiveWidget(widget), Pick(scene, c.imageActive)) << what;
        EXPECT_EQ(image.CheckInputCompatibility(widget), Pick(scene, c.imageInput)) << what;
    }
}

// The search starts at the widget itself, so a frame finds itself, and climbs through the parents,
// so a display two levels down is found as well. Without a frame on the way up, or for null, the
// result is null.
TEST(MenuValidation, FindImageSeriesFrame)
{
    ToolsTestApp::Instance();
    Scene scene(std::vector<int>{});
    // Deeper nesting: frame > holder > series.
    Widgets::ImageSeriesFrame outer;
    auto* holder = new QWidget();
    outer.SetInnerWidget(holder);
    // Its parent is the holder, not the frame, so looking at the direct parent alone would miss
    // the frame.
    auto* nested = new Widgets::ImageSeriesWidget(holder);
    Widgets::ImageSeriesWidget loose;

    EXPECT_EQ(Shell::FindImageSeriesFrame(scene.series), &scene.frame);
    EXPECT_EQ(Shell::FindImageSeriesFrame(nested), &outer);
    EXPECT_EQ(Shell::FindImageSeriesFrame(&loose), nullptr);
    EXPECT_EQ(Shell::FindImageSeriesFrame(&scene.frame), &scene.frame);
    EXPECT_EQ(Shell::FindImageSeriesFrame(&scene.image), nullptr);
    EXPECT_EQ(Shell::FindImageSeriesFrame(nullptr), nullptr);
}

TEST(MenuValidation, BehavioursCopyTheirFlag)
{
    ToolsTestApp::Instance();
    Scene scene({8});
    Shell::ImageValidationBehavior flagged(true);
    Shell::ImageValidationBehavior copy(flagged);
    Shell::ImageValidationBehavior assigned;
    // Shows that the default is unflagged, so the later true must come from the assignment.
    EXPECT_FALSE(assigned.IsCompatible(&scene.image));
    assigned = flagged;
    EXPECT_TRUE(copy.IsCompatible(&scene.image));
    EXPECT_TRUE(assigned.IsCompatible(&scene.image));
}

} // namespace MenuValidationTests
