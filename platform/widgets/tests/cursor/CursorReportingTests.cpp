// What the image and plot displays report about the mouse cursor through the installed reporter.
#include "Widgets/CursorReporting.h"
#include "Widgets/Displays.h"
#include "Widgets/PlotDisplays.h"

#include "WidgetApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cmath>
#include <optional>
#include <vector>

namespace CursorReportingTests {

using namespace Qyr::Oskel;

using WidgetsTest::App;

void Move(QWidget& widget, QPointF at)
{
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

void Leave(QWidget& widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

// Records every report; installed for one test and removed after it.
class CursorReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        Widgets::SetCursorReporter({[this](const UiMessages::ImageMouseCursorInfoMessage& m) { images.push_back(m); },
                                    [this](const UiMessages::PlotMouseCursorInfoMessage& m) { plots.push_back(m); },
                                    [this](const UiMessages::MouseCursorExitMessage&) { ++exits; }});
    }
    void TearDown() override { Widgets::SetCursorReporter({}); }

    std::vector<UiMessages::ImageMouseCursorInfoMessage> images;
    std::vector<UiMessages::PlotMouseCursorInfoMessage> plots;
    int exits = 0;
};

TEST_F(CursorReportTest, TheImageDisplayReportsThePixelUnderTheCursorAndItsValue)
{
    Widgets::ImageSeriesWidget display;   // a series display reports as any image display
    display.resize(100, 80);
    Move(display, {35, 47});
    EXPECT_TRUE(images.empty());
    EXPECT_EQ(exits, 1);   // nothing shown: nothing under the cursor

    Widgets::GreyImage image{10, 8, {}};
    for (int i = 0; i < 80; ++i)
        image.pixels.push_back(i);
    display.SetImage(image);
    struct Row {
        QPointF at;
        double x, y;
        std::optional<double> intensity;
    };
    const Row rows[] = {
        {{35, 47}, 3.5, 4.7, 43.0},
        {{0, 0}, 0.0, 0.0, 0.0},
        {{99.9, 79.9}, 9.99, 7.99, 79.0},
        {{100, 40}, 10.0, 4.0, std::nullopt},   // past the last column
        {{-5, 40}, -0.5, 4.0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at.x());
        images.clear();
        Move(display, row.at);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_NEAR(images[0].x, row.x, 1e-9);
        EXPECT_NEAR(images[0].y, row.y, 1e-9);
        EXPECT_EQ(images[0].imageSize, QSize(10, 8));
        EXPECT_EQ(images[0].unit, "px");
        EXPECT_EQ(images[0].intensity, row.intensity);
    }
    Leave(display);
    EXPECT_EQ(exits, 2);
}

// A square image in a wide pane is drawn square and centred, with the pane's background beside
// it, and the cursor read-out follows the drawn image, not the pane.
TEST_F(CursorReportTest, AnImageKeepsItsAspectRatioInAPaneOfAnotherShape)
{
    Widgets::ImageWidget display;
    display.resize(200, 100);
    Widgets::GreyImage image{10, 10, {}};
    for (int i = 0; i < 100; ++i)
        image.pixels.push_back(i % 10 < 5 ? 0.0 : 1.0);   // left half black, right half white
    display.SetImage(image);
    EXPECT_EQ(display.ImageArea(), QRectF(50, 0, 100, 100));

    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);   // where the display draws nothing, the fill shows through
    display.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // Beside the image: not the image's black or white; within it: black left, white right.
    for (const int x : {10, 190})
        EXPECT_NE(qGray(picture.pixel(x, 50)), 0) << x;
    EXPECT_NE(picture.pixel(10, 50), qRgb(255, 255, 255));
    EXPECT_NE(picture.pixel(190, 50), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(60, 50), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(140, 50), qRgb(255, 255, 255));

    images.clear();
    Move(display, {75, 35});   // a quarter into the drawn image, 35 % down
    ASSERT_EQ(images.size(), 1u);
    EXPECT_NEAR(images[0].x, 2.5, 1e-9);
    EXPECT_NEAR(images[0].y, 3.5, 1e-9);
    EXPECT_EQ(images[0].intensity, std::optional<double>(0.0));
    images.clear();
    Move(display, {25, 50});   // left of the drawn image: no pixel under the cursor
    ASSERT_EQ(images.size(), 1u);
    EXPECT_NEAR(images[0].x, -2.5, 1e-9);
    EXPECT_EQ(images[0].intensity, std::nullopt);

    display.resize(100, 300);   // a tall pane: the image is centred vertically
    EXPECT_EQ(display.ImageArea(), QRectF(0, 100, 100, 100));
}

TEST_F(CursorReportTest, ThePlotDisplayReportsItsDataCoordinates)
{
    Widgets::PlotDisplay plot;
    plot.resize(200, 100);
    Move(plot, {100, 50});   // the default range is 0 to 1 on both axes
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].first, QStringLiteral("0.5"));
    EXPECT_EQ(plots[0].second, QStringLiteral("0.5"));
    EXPECT_TRUE(plots[0].third.isEmpty());

    plot.SetVisibleRange(QRectF(-10, 100, 20, 1000));
    plot.SetAxisUnits(QStringLiteral("keV"), QStringLiteral("counts"));
    EXPECT_EQ(plot.ToData({0, 100}), QPointF(-10, 100));     // bottom left
    EXPECT_EQ(plot.ToData({200, 0}), QPointF(10, 1100));     // top right
    Move(plot, {150, 25});
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[1].first, QStringLiteral("5 keV"));
    EXPECT_EQ(plots[1].second, QStringLiteral("850 counts"));
    Leave(plot);
    EXPECT_EQ(exits, 1);
}

TEST_F(CursorReportTest, AReporterReplacesTheLastAndNoneReportsNothing)
{
    Widgets::CursorReporter previous = Widgets::SetCursorReporter({});
    EXPECT_TRUE(previous.image && previous.plot && previous.exit);
    Widgets::PlotDisplay plot;
    plot.resize(10, 10);
    Move(plot, {5, 5});
    Leave(plot);
    EXPECT_TRUE(plots.empty());
    EXPECT_EQ(exits, 0);

    // Only the exit installed: moves report nothing, leaving reports.
    int ownExits = 0;
    Widgets::SetCursorReporter({{}, {}, [&](const UiMessages::MouseCursorExitMessage&) { ++ownExits; }});
    Move(plot, {5, 5});
    Leave(plot);
    EXPECT_EQ(ownExits, 1);
    EXPECT_TRUE(plots.empty());
    Widgets::SetCursorReporter({});   // before the counter goes
}

} // namespace CursorReportingTests
