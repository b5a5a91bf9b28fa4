#include "ImageTools.h"
#include "ToolsTestApp.h"

#include "Widgets/Displays.h"
#include "Widgets/Shortcuts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace ImageToolsTests {

namespace Shell = Qyr::Oskel::ShellLib;
namespace Widgets = Qyr::Oskel::Widgets;
namespace Types = Qyr::Oskel::Types;

QString ToolTip(const char* title, const char* description)
{
    return QString("<html><head/><body><p><span style=\" font-weight:600;\">%1<br/><br/></span>%2</p></body></html>")
        .arg(title, description);
}

TEST(ImageTools, TextsAndTypes)
{
    ToolsTestApp::Instance();
    struct Case {
        std::function<std::unique_ptr<QAction>()> make;
        const char* name;
        const char* text;
        const char* title;
        const char* description;
        int type;
    };
    const std::vector<Case> cases = {
        {[] { return std::make_unique<Shell::FftTool>(); }, "FFT", "&FFT", "FFT", "Fast Fourier Transform of the image", 1},
        {[] { return std::make_unique<Shell::FftFromSelectionTool>(); }, "FFT from selection", "FFT from &selection",
         "FFT from selection", "Fast Fourier Transform on a selection of the image", 2},
        {[] { return std::make_unique<Shell::GaussianBlurFilterTool>(); }, "Gaussian blur", "&Gaussian blur", "Gaussian Blur",
         "Gaussian blur is a low-pass filter, attenuating high frequency signals.", 1},
        {[] { return std::make_unique<Shell::AverageFilterTool>(); }, "Average", "&Average", "Average",
         "Average or Mean is a low-pass filter, with a flat kernel for smoothing.", 2},
        {[] { return std::make_unique<Shell::RadialWienerFilterTool>(); }, "Radial Wiener", "&Radial Wiener", "Radial Wiener",
         "Smooths the image by subtraction of the noise background. Best for images with periodic structures.", 3},
        {[] { return std::make_unique<Shell::HighPassFilterTool>(); }, "High-pass", "&High-pass", "High-pass",
         "This filter is used to emphasize fine details in the image.", 4},
        {[] { return std::make_unique<Shell::BandPassFilterTool>(); }, "Band-pass", "&Band-pass", "Band-pass",
         "Filters both low and high frequencies from an image. It can be used to highlight a certain (atomic) spacing.", 5},
    };
    for (const Case& c : cases)
    {
        const std::unique_ptr<QAction> tool = c.make();
        EXPECT_EQ(tool->objectName(), c.name);
        EXPECT_EQ(tool->text(), c.text) << c.name;
        EXPECT_EQ(tool->toolTip(), ToolTip(c.title, c.description)) << c.name;
        EXPECT_EQ(tool->parent(), nullptr) << c.name;
        int type = 0;
        if (auto* fft = dynamic_cast<Shell::IFftTool*>(tool.get()))
            type = static_cast<int>(fft->GetType());
        else if (auto* filter = dynamic_cast<Shell::IFilterTool*>(tool.get()))
            type = static_cast<int>(filter->GetType());
        EXPECT_EQ(type, c.type) << c.name;
    }
    Shell::FftTool fft;
    Shell::FftFromSelectionTool selection;
    EXPECT_EQ(fft.shortcut(), Widgets::Shortcuts::FFT());
    EXPECT_FALSE(fft.icon().isNull());
    EXPECT_FALSE(selection.icon().isNull());
    EXPECT_TRUE(selection.shortcut().isEmpty());
    EXPECT_EQ(Shell::BandPassFilterTool::GetMenuActionText(), Shell::BandPassFilterTool().text());
}

TEST(ImageTools, FftToolAnswersToTheToolbar)
{
    ToolsTestApp::Instance();
    Shell::FftTool tool;
    Widgets::ImageWidget display;
    EXPECT_THROW((void)tool.GetToolCursor(), std::runtime_error);
    EXPECT_THROW(tool.MakeOverlay(display), std::runtime_error);
    EXPECT_EQ(tool.GetOverlay(display), nullptr);
    EXPECT_EQ(tool.GetOrCreateOverlay(display), nullptr);
    EXPECT_FALSE(tool.IsShared());
    EXPECT_FALSE(tool.IsVisible());
    EXPECT_FALSE(tool.IsMovable());
    EXPECT_TRUE(tool.IsCompatible(nullptr));
    EXPECT_TRUE(tool.IsAllowed());
    EXPECT_FALSE(tool.KeepChecked());
    EXPECT_FALSE(tool.isCheckable());
    tool.trigger();   // reaches OnActionTriggered, which does nothing
}

// A 32 x 32 image with a cosine of 4 periods along x.
Widgets::GreyImage Periodic()
{
    Widgets::GreyImage image{32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.pixels.push_back(std::cos(2 * std::numbers::pi * 4 * x / 32.0));
    return image;
}

QPoint Peak(const Widgets::GreyImage& image, QPoint skip)
{
    QPoint best(-1, -1);
    double top = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (QPoint(x, y) != skip && image.At(x, y) > top)
            {
                top = image.At(x, y);
                best = QPoint(x, y);
            }
    return best;
}

TEST(ImageTools, FftOfAPeriodicImagePeaksAtItsFrequency)
{
    ToolsTestApp::Instance();
    Widgets::ImageWidget display;
    display.SetImage(Periodic());
    Shell::FftTool().CreateFftImage(&display);
    ASSERT_EQ(display.GetResultKind(), Widgets::ImageResultKind::FftMagnitude);
    const Widgets::GreyImage& spectrum = display.GetResult();
    ASSERT_EQ(spectrum.width, 32);
    // Centred spectrum: the two peaks lie 4 pixels either side of the centre (16, 16).
    EXPECT_NEAR(spectrum.At(12, 16), 512.0, 1e-6);
    EXPECT_NEAR(spectrum.At(20, 16), 512.0, 1e-6);
    EXPECT_NEAR(spectrum.At(16, 16), 0.0, 1e-6);
    const QPoint first = Peak(spectrum, {-1, -1});
    EXPECT_TRUE(first == QPoint(12, 16) || first == QPoint(20, 16));

    display.SetSelection(QRect(0, 0, 16, 16));
    Shell::FftFromSelectionTool().CreateFftImage(&display);
    ASSERT_EQ(display.GetResultKind(), Widgets::ImageResultKind::FftOfSelectionMagnitude);
    EXPECT_EQ(display.GetResult().width, 16);
    EXPECT_NEAR(display.GetResult().At(8 + 2, 8), 128.0, 1e-6);   // 2 periods over 16 pixels
}

// Records what the tools ask of the display.
class RecordingImageWidget : public Widgets::ImageWidget {
public:
    std::vector<std::string> calls;
    void CreateFft(Types::WindowingMode mode, double tapering) override
    {
        calls.push_back("fft " + std::to_string(static_cast<int>(mode)) + " " + std::to_string(tapering));
    }
    void CreateFftFromSelection(Types::WindowingMode mode, double tapering) override
    {
        calls.push_back("selection " + std::to_string(static_cast<int>(mode)) + " " + std::to_string(tapering));
    }
    void CreateFilteredImage(Types::ImageFilter filter) override
    {
        calls.push_back("filter " + std::to_string(static_cast<int>(filter)));
    }
    void CreateInverseFFT() override { calls.push_back("inverse"); }
};

// A Gaussian tool that answers another type: its request follows GetType.
class RetypedGaussian : public Shell::GaussianBlurFilterTool {
public:
    Types::ImageFilter GetType() const override { return Types::ImageFilter::Average; }
};
class RetypedHighPass : public Shell::HighPassFilterTool {
public:
    Types::ImageFilter GetType() const override { return Types::ImageFilter::Average; }
};

TEST(ImageTools, EachToolAsksForItsOperation)
{
    ToolsTestApp::Instance();
    RecordingImageWidget display;
    Shell::FftTool().CreateFftImage(&display);
    Shell::FftFromSelectionTool().CreateFftImage(&display);
    Shell::GaussianBlurFilterTool().CreateFilteredImage(&display);
    Shell::AverageFilterTool().CreateFilteredImage(&display);
    Shell::RadialWienerFilterTool().CreateFilteredImage(&display);
    Shell::HighPassFilterTool().CreateFilteredImage(&display);
    Shell::BandPassFilterTool().CreateFilteredImage(&display);
    RetypedGaussian().CreateFilteredImage(&display);
    RetypedHighPass().CreateFilteredImage(&display);
    const std::vector<std::string> expected = {"fft 0 1.000000", "selection 0 1.000000", "filter 1", "filter 2",
                                               "filter 3", "filter 4", "inverse", "filter 2", "filter 4"};
    EXPECT_EQ(display.calls, expected);
}

// Every tool given no display does nothing and does not throw; the same call with a display asks
// that display for exactly one operation, so each row is a path that would act on one.
TEST(ImageTools, NullDisplaysAreIgnored)
{
    ToolsTestApp::Instance();
    struct Row {
        const char* name;
        std::function<void(Widgets::ImageWidget*)> apply;
    };
    const Row rows[] = {
        {"FFT", [](Widgets::ImageWidget* d) { Shell::FftTool().CreateFftImage(d); }},
        {"FFT from selection", [](Widgets::ImageWidget* d) { Shell::FftFromSelectionTool().CreateFftImage(d); }},
        {"Gaussian blur", [](Widgets::ImageWidget* d) { Shell::GaussianBlurFilterTool().CreateFilteredImage(d); }},
        {"Average", [](Widgets::ImageWidget* d) { Shell::AverageFilterTool().CreateFilteredImage(d); }},
        {"Radial Wiener", [](Widgets::ImageWidget* d) { Shell::RadialWienerFilterTool().CreateFilteredImage(d); }},
        {"High-pass", [](Widgets::ImageWidget* d) { Shell::HighPassFilterTool().CreateFilteredImage(d); }},
        {"Band-pass", [](Widgets::ImageWidget* d) { Shell::BandPassFilterTool().CreateFilteredImage(d); }},
    };
    for (const Row& row : rows) {
        EXPECT_NO_THROW(row.apply(nullptr)) << row.name;
        RecordingImageWidget display;
        row.apply(&display);
        EXPECT_EQ(display.calls.size(), 1u) << row.name;
    }
}

TEST(ImageTools, FiltersComputeRealImages)
{
    ToolsTestApp::Instance();
    // A constant image with one bright pixel.
    Widgets::GreyImage spot{16, 16, std::vector<double>(256, 1.0)};
    spot.pixels[8 * 16 + 8] = 10.0;
    Widgets::ImageWidget display;
    display.SetImage(spot);

    Shell::AverageFilterTool().CreateFilteredImage(&display);
    ASSERT_EQ(display.GetResultKind(), Widgets::ImageResultKind::Filtered);
    EXPECT_NEAR(display.GetResult().At(8, 8), 2.0, 1e-9);   // (8 * 1 + 10) / 9
    EXPECT_NEAR(display.GetResult().At(7, 7), 2.0, 1e-9);
    EXPECT_NEAR(display.GetResult().At(0, 0), 1.0, 1e-9);

    Shell::GaussianBlurFilterTool().CreateFilteredImage(&display);
    const Widgets::GreyImage& blurred = display.GetResult();
    EXPECT_LT(blurred.At(8, 8), 10.0);
    EXPECT_GT(blurred.At(8, 8), blurred.At(9, 8));
    EXPECT_GT(blurred.At(9, 8), blurred.At(12, 8));

    Shell::HighPassFilterTool().CreateFilteredImage(&display);
    const Widgets::GreyImage& sharp = display.GetResult();
    EXPECT_NEAR(sharp.At(0, 0), 0.0, 0.2);   // the constant background goes
    EXPECT_GT(sharp.At(8, 8), 5.0);

    Shell::BandPassFilterTool().CreateFilteredImage(&display);
    EXPECT_EQ(display.GetResultKind(), Widgets::ImageResultKind::InverseFft);
    double mean = 0;
    for (double value : display.GetResult().pixels)
        mean += value / 256.0;
    EXPECT_NEAR(mean, 0.0, 1e-9);   // the band excludes frequency zero
}

} // namespace ImageToolsTests
