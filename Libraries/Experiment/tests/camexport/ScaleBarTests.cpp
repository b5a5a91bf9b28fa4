// The scale bar of an exported figure, measured in the rendered pixels: for images of known pixel
// sizes, the bar is as many pixels long as its label says over the pixel size, and the label is
// the length typed in here (1, 2 or 5 times a power of ten near a fifth of the figure's width),
// told by its glyphs: the label's pixels are those of the typed text drawn in the same font, and
// not those of its neighbours in the series. The data bar's voltage is told the same way.

#include "CamExportSupport.h"

#include "Features/ImageExportFeature.h"
#include "Operations/ExportRenderOperation.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <numbers>
#include <optional>
#include <objbase.h>
#include <string>
#include <vector>

namespace ScaleBarTests {

using namespace CamExportSupport;

// The rendered image, as a Qt image of its rows.
QImage RenderedImage(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* data = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &data)))
        return QImage();
    QImage picture(layout.width, layout.height, QImage::Format_RGB888);
    for (LONG y = 0; y < layout.height; ++y)
        std::memcpy(picture.scanLine(y), data + layout.dataOffset + y * layout.rowStride, std::size_t(layout.width) * 3);
    return picture;
}

bool White(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

// The scale bar: the longest run of white pixels in any row (a filled bar is longer than any
// stroke of its label's glyphs), held by at least two rows one under the other.
struct Bar {
    int left = -1;
    int length = 0;
    int top = -1;
    int rows = 0;
};

Bar FindBar(const QImage& image)
{
    Bar bar;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width();) {
            if (!White(image, x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < image.width() && White(image, end, y))
                ++end;
            if (end - x > bar.length)
                bar = {x, end - x, y, 1};
            else if (end - x == bar.length && x == bar.left && y == bar.top + bar.rows)
                ++bar.rows;
            x = end;
        }
    return bar;
}

// The part of the image above `bottom` that is not black, cut to its bounding box.
QImage Ink(const QImage& image, int bottom)
{
    int left = image.width(), right = -1, top = image.height(), lowest = -1;
    for (int y = 0; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                lowest = std::max(lowest, y);
            }
    if (right < 0)
        return QImage();
    return image.copy(left, top, right - left + 1, lowest - top + 1);
}

// The text drawn in white on black in the figure's font (its size follows the figure's height).
QImage TextInk(const QString& text, const QSize& figure)
{
    QImage canvas(figure.width() * 2, figure.height(), QImage::Format_RGB888);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QFont font = painter.font();
    font.setPixelSize(std::max(8, figure.height() / 24));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPoint(4, figure.height() / 2), text);
    painter.end();
    return Ink(canvas, canvas.height());
}

// The label above the bar reads the typed length, and none of its neighbours.
void ExpectLabel(const QImage& figure, const Bar& bar, const char* typed, const std::vector<const char*>& neighbours)
{
    const QImage label = Ink(figure, bar.top);
    ASSERT_FALSE(label.isNull()) << "no label";
    EXPECT_TRUE(label == TextInk(QString::fromUtf8(typed), figure.size()))
        << "the label is not " << typed << " (" << label.width() << " x " << label.height() << " px of ink)";
    for (const char* other : neighbours)
        EXPECT_FALSE(label == TextInk(QString::fromUtf8(other), figure.size())) << "the label reads " << other;
}

ATL::CComPtr<::MetadataLib::IMetadata> PixelSizeMetadata(double metres)
{
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = std::make_pair(metres, metres);
    return MetadataObject(record);
}

class ScaleBar : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        experiment.reset();
        CoUninitialize();
    }

    // The figure of a black image of the size with the metadata, exported with the settings.
    QImage Figure(int width, int height, ATL::CComPtr<::MetadataLib::IMetadata> metadata,
                  const ImageExportSettings& settings, std::optional<double> turn = std::nullopt)
    {
        auto* source = experiment->GetOperationNetwork().CreateOperation<PushOperation>();
        source->Push(ByteImage(width, height, std::vector<int>(std::size_t(width) * height, 0)), metadata);
        ExportableImageSource s;
        s.imageOutput = &source->Output();
        s.displayGroupSettings.levels.autoLevels = false;
        s.displayGroupSettings.levels.manualLevels = Qyr::Imaging::range<double>{0, 255};
        if (turn)
            s.displayGroupSettings.rotation = RotationSettings{*turn, Types::CropMode{1}, 0.0};
        ExportableImageDescriptor descriptor;
        descriptor.kind = 1;
        descriptor.label = L"figure";
        descriptor.sources = {s};
        auto feature = std::make_unique<ImageExportFeature>(*experiment, experiment->GetBackgroundWorker(), descriptor, settings);
        feature->Export();
        QImage figure = RenderedImage(feature->GetRenderOperation()->GetRenderedImage());
        feature.reset();
        experiment->RemoveOperation(source);
        return figure;
    }

    OffscreenResources offscreen;
    std::unique_ptr<Testing::TestExperiment> experiment = [this] {
        auto made = std::make_unique<Testing::TestExperiment>();
        made->SetOffscreenRenderingInfrastructure(offscreen.Infrastructure());
        return made;
    }();
};

TEST_F(ScaleBar, IsAsLongAsItsLabelSaysInTheRenderedPixels)
{
    struct Row {
        const char* name;
        int width, height;
        double pixelSize;      // m
        double turn;           // radians, the whole turned image kept
        const char* label;     // the length near a fifth of the rendered width
        double labelMetres;
        std::vector<const char*> neighbours;   // the lengths next to it in the series
    };
    const Row rows[] = {
        {"200 px of 1 nm", 200, 120, 1e-9, 0.0, "20 nm", 20e-9, {"10 nm", "50 nm", "40 nm"}},
        {"300 px of 0.25 nm", 300, 120, 0.25e-9, 0.0, "10 nm", 10e-9, {"20 nm", "5 nm"}},
        {"256 px of 0.4 um", 256, 160, 0.4e-6, 0.0, "20 \u00b5m", 20e-6, {"10 \u00b5m", "50 \u00b5m", "20 nm"}},
        {"160 px of 6.25 pm", 160, 120, 6.25e-12, 0.0, "200 pm", 200e-12, {"100 pm", "500 pm", "200 nm"}},
        {"250 px of 2 um", 250, 100, 2e-6, 0.0, "100 \u00b5m", 100e-6, {"50 \u00b5m", "200 \u00b5m", "100 nm"}},
        {"100 px of 50 um", 100, 100, 50e-6, 0.0, "1 mm", 1e-3, {"2 mm", "500 \u00b5m", "1 m"}},
        {"180 px of 1.25 nm", 180, 120, 1.25e-9, 0.0, "20 nm", 20e-9, {"50 nm", "10 nm"}},
        // 120 x 80 turned by 30 degrees: 144 px wide (120 cos 30° + 80 sin 30°), each still 1 nm.
        {"120 x 80 px of 1 nm turned 30 degrees", 120, 80, 1e-9, std::numbers::pi / 6, "20 nm", 20e-9, {"50 nm", "10 nm"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageExportSettings settings;
        settings.exportScaleBar = 1;
        const QImage figure = Figure(row.width, row.height, PixelSizeMetadata(row.pixelSize), settings,
                                     row.turn != 0.0 ? std::optional<double>(row.turn) : std::nullopt);
        ASSERT_FALSE(figure.isNull());
        if (row.turn == 0.0) {
            EXPECT_EQ(figure.width(), row.width);
        }

        const Bar bar = FindBar(figure);
        ASSERT_GT(bar.length, 0) << "no bar drawn";
        EXPECT_GE(bar.rows, 2) << "a bar, not a stroke";
        // The bar's length in the figure's pixels is the label's length over the pixel size.
        EXPECT_NEAR(bar.length, row.labelMetres / row.pixelSize, 0.5) << "label " << row.label;
        ExpectLabel(figure, bar, row.label, row.neighbours);
    }
}

// The bar in the image's own unit, along the figure's x axis: the pixel's width after the turn
// (a quarter turn brings the image's y side onto x), a size recorded in nm or 1/nm read as such,
// reciprocal lengths in their reciprocal units, and pixels where the image has no calibration.
// Each bar's length is worked by hand: a figure W pixels wide of x-side p spans W p, its bar is 1,
// 2 or 5 times a power of ten near a fifth of that, as many pixels long as the bar over p.
TEST_F(ScaleBar, IsDrawnInTheImagesOwnUnitAlongTheFiguresXAxis)
{
    struct Row {
        const char* name;
        int width, height;
        std::optional<std::pair<double, double>> pixelSize;
        std::optional<std::string> unit;   // of both sides
        double turn;                       // radians, the whole turned image kept
        int figureWidth;
        const char* label;
        int barPixels;
        std::vector<const char*> neighbours;
    };
    const double quarter = std::numbers::pi / 2;
    const Row rows[] = {
        // 1 x 2 nm turned: 120 px of 2 nm across, 240 nm; a fifth 48 nm: 20 nm, 10 px.
        {"1 x 2 nm turned 90", 200, 120, std::pair{1e-9, 2e-9}, "m", quarter, 120, "20 nm", 10, {"10 nm", "50 nm"}},
        // 2 x 1 nm turned: 120 px of 1 nm, 120 nm; a fifth 24 nm: 20 nm, 20 px.
        {"2 x 1 nm turned 90", 200, 120, std::pair{2e-9, 1e-9}, "m", quarter, 120, "20 nm", 20, {"10 nm", "50 nm"}},
        {"2 x 1 nm turned -90", 200, 120, std::pair{2e-9, 1e-9}, "m", -quarter, 120, "20 nm", 20, {"10 nm", "50 nm"}},
        // Unturned 1 x 2 nm: 200 px of 1 nm, 200 nm: 20 nm, 20 px (the x side, not the y side).
        {"1 x 2 nm unturned", 200, 120, std::pair{1e-9, 2e-9}, "m", 0.0, 200, "20 nm", 20, {"10 nm", "50 nm", "40 nm"}},
        // Turned by 30 degrees, 1 x 2 nm pixels are resampled to 1 nm: the 200 x 240 nm frame turned
        // is 200 cos 30 + 240 sin 30 = 293 px wide, 293 nm; a fifth 58.6 nm: 50 nm, 50 px.
        {"1 x 2 nm turned 30", 200, 120, std::pair{1e-9, 2e-9}, "m", std::numbers::pi / 6, 293, "50 nm", 50, {"20 nm", "100 nm"}},
        // A size recorded in nanometres: 200 px of 1 nm.
        {"1 x 1 recorded in nm", 200, 120, std::pair{1.0, 1.0}, "nm", 0.0, 200, "20 nm", 20, {"20 m", "10 nm", "50 nm"}},
        // 64 px of 1.5625e7 1/m: 1e9 1/m; a fifth 2e8 1/m = 200 per micrometre, 12.8 px.
        {"64 x 64 of 1.5625e7 1/m", 64, 64, std::pair{1.5625e7, 1.5625e7}, "1/m", 0.0, 64, "200 1/\u00b5m", 13,
         {"2e+08 m", "200 \u00b5m", "0.2 1/nm"}},
        {"64 x 64 of 0.015625 1/nm", 64, 64, std::pair{0.015625, 0.015625}, "1/nm", 0.0, 64, "200 1/\u00b5m", 13,
         {"2e+08 m", "200 \u00b5m", "0.002 m"}},
        // Without a pixel size: 200 px; a fifth 40: 20 px.
        {"no calibration", 200, 120, std::nullopt, std::nullopt, 0.0, 200, "20 px", 20, {"20 nm", "50 px", "10 px"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::MetadataLib::Metadata record;
        record.BinaryResult.PixelSize = row.pixelSize;
        record.BinaryResult.PixelSizeXUnit = row.unit;
        record.BinaryResult.PixelSizeYUnit = row.unit;
        ImageExportSettings settings;
        settings.exportScaleBar = 1;
        const QImage figure = Figure(row.width, row.height, MetadataObject(record), settings,
                                     row.turn != 0.0 ? std::optional<double>(row.turn) : std::nullopt);
        ASSERT_FALSE(figure.isNull());
        EXPECT_EQ(figure.width(), row.figureWidth);
        const Bar bar = FindBar(figure);
        ASSERT_GT(bar.length, 0) << "no bar drawn";
        EXPECT_GE(bar.rows, 2) << "a bar, not a stroke";
        EXPECT_EQ(bar.length, row.barPixels) << "label " << row.label;
        ExpectLabel(figure, bar, row.label, row.neighbours);
    }
}

// The data bar reads the detector and the acceleration voltage in kilovolts.
TEST_F(ScaleBar, TheDataBarGivesTheAccelerationVoltageInKilovolts)
{
    struct Row {
        double volts;
        const char* text;
        std::vector<const char*> others;
    };
    const Row rows[] = {
        {300e3, "HAADF  300 kV", {"HAADF  3000 kV", "HAADF  30 kV", "HAADF  300 V"}},
        {80e3, "HAADF  80 kV", {"HAADF  800 kV", "HAADF  8 kV"}},
        {200e3, "HAADF  200 kV", {"HAADF  300 kV", "HAADF  20 kV"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Qyr::MetadataLib::Metadata record;
        record.BinaryResult.Detector = "HAADF";
        record.Optics.AccelerationVoltage = row.volts;
        ImageExportSettings settings;
        settings.exportDataBar = true;
        const QImage figure = Figure(240, 120, MetadataObject(record), settings);
        ASSERT_FALSE(figure.isNull());
        const QImage text = Ink(figure, figure.height());
        ASSERT_FALSE(text.isNull()) << "no data bar text";
        EXPECT_TRUE(text == TextInk(QString::fromUtf8(row.text), figure.size())) << "the data bar is not " << row.text;
        for (const char* other : row.others)
            EXPECT_FALSE(text == TextInk(QString::fromUtf8(other), figure.size())) << "the data bar reads " << other;
    }
}

} // namespace ScaleBarTests
