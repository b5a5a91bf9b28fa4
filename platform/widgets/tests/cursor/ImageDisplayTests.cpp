// What the image display measures and shows: annotations drawn with the mouse keep their points
// in image pixels, whatever the pane's size and aspect, report their lengths in image pixels and
// stay on their pixels when the pane is resized; the greys come from the finite pixels, with a few
// outliers saturated.
#include "Widgets/Annotations.h"
#include "Widgets/Displays.h"

#include "WidgetApp.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <typeindex>
#include <vector>

namespace ImageDisplayTests {

using namespace Qyr::Oskel;

// Where image point p lies in a pane of `pane` showing an image of `image` pixels: the image is
// scaled as large as the pane allows at its own aspect and centred; pixel (i, j) covers
// [i, i + 1) x [j, j + 1) of the image.
QPointF PanePosition(QSizeF image, QSizeF pane, QPointF p)
{
    const double scale = std::min(pane.width() / image.width(), pane.height() / image.height());
    const QPointF corner((pane.width() - image.width() * scale) / 2, (pane.height() - image.height() * scale) / 2);
    return corner + p * scale;
}

void Mouse(QWidget& widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Press at `from`, drag through the middle, release at `to` (pane positions).
void Drag(QWidget& widget, QPointF from, QPointF to)
{
    Mouse(widget, QEvent::MouseButtonPress, from);
    Mouse(widget, QEvent::MouseMove, (from + to) / 2);
    Mouse(widget, QEvent::MouseButtonRelease, to);
}

Widgets::GreyImage Black(int width, int height)
{
    return {width, height, std::vector<double>(static_cast<std::size_t>(width) * height, 0.0)};
}

QImage Render(QWidget& widget)
{
    QImage picture(widget.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// The annotations' pen (255, 214, 0) within a pixel of the pane position, over a black image.
bool PenNear(const QImage& picture, QPointF at)
{
    const int cx = static_cast<int>(std::floor(at.x())), cy = static_cast<int>(std::floor(at.y()));
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            if (picture.valid(x, y) && qRed(picture.pixel(x, y)) > 128 && qGreen(picture.pixel(x, y)) > 96 &&
                qBlue(picture.pixel(x, y)) < 64)
                return true;
    return false;
}

class ImageDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override { WidgetsTest::App(); }
};

// Shapes dragged between known image pixels, on images of three aspects in panes of other sizes
// and aspects: the stored points are those pixels, the distance reads the image-pixel length,
// and after the pane is resized the points are unchanged and drawn over the same pixels.
TEST_F(ImageDisplayTest, AnnotationsKeepTheirImagePixelsAndLengthsInAnyPane)
{
    struct Row {
        QSize image;
        QPointF from, to;   // image points
        QSize pane, resized;
        QPointF away;       // an image point far from both shapes
    };
    const Row rows[] = {
        {{512, 128}, {64, 32}, {448, 96}, {400, 400}, {800, 800}, {160, 80}},
        {{512, 128}, {64, 32}, {448, 96}, {800, 800}, {300, 600}, {160, 80}},
        {{512, 128}, {0, 0}, {512, 128}, {640, 200}, {257, 131}, {384, 32}},
        {{100, 400}, {10, 50}, {90, 350}, {400, 400}, {640, 200}, {30, 275}},
        {{100, 400}, {25.5, 100.25}, {75, 399}, {300, 600}, {400, 401}, {40, 300}},
        {{256, 256}, {0, 128}, {256, 128}, {400, 400}, {640, 200}, {128, 64}},
        {{256, 256}, {32, 200}, {224, 40}, {257, 131}, {800, 800}, {64, 80}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("image %1 x %2 in %3 x %4, resized to %5 x %6")
                         .arg(row.image.width()).arg(row.image.height()).arg(row.pane.width()).arg(row.pane.height())
                         .arg(row.resized.width()).arg(row.resized.height()).toStdString());
        const double truth = std::hypot(row.to.x() - row.from.x(), row.to.y() - row.from.y());
        Widgets::ImageWidget display;
        display.resize(row.pane);
        display.SetImage(Black(row.image.width(), row.image.height()));
        auto distance = Widgets::AnnotationTool::Create<Widgets::DistanceAnnotationOverlay>(static_cast<int>(Types::AnnotationType::Distance));
        auto rectangle = std::make_unique<Widgets::AnnotationTool>(
            std::type_index(typeid(Widgets::RectangleOverlay)),
            [](Widgets::Overlays&) { return std::make_unique<Widgets::RectangleOverlay>(true, QSizeF(0.2, 0.2)); },
            Types::AnnotationType::Rectangle);
        for (auto* tool : {distance.get(), rectangle.get()}) {
            tool->setChecked(true);
            tool->SetMultiInsertMode(true);
            tool->Attach(display);
            Drag(display, PanePosition(row.image, row.pane, row.from), PanePosition(row.image, row.pane, row.to));
            tool->setChecked(false);
        }
        const auto overlays = display.GetOverlays();
        ASSERT_EQ(overlays.size(), 2u);
        auto* line = qobject_cast<Widgets::DistanceAnnotationOverlay*>(overlays[0]);
        auto* box = qobject_cast<Widgets::RectangleOverlay*>(overlays[1]);
        ASSERT_TRUE(line && box);
        for (const Widgets::ShapeOverlay* shape : {static_cast<Widgets::ShapeOverlay*>(line), static_cast<Widgets::ShapeOverlay*>(box)}) {
            ASSERT_EQ(shape->GetPoints().size(), 2u);
            EXPECT_NEAR(shape->GetPoints()[0].x(), row.from.x(), 1e-9);
            EXPECT_NEAR(shape->GetPoints()[0].y(), row.from.y(), 1e-9);
            EXPECT_NEAR(shape->GetPoints()[1].x(), row.to.x(), 1e-9);
            EXPECT_NEAR(shape->GetPoints()[1].y(), row.to.y(), 1e-9);
        }
        EXPECT_NEAR(line->GetLength(), truth, 1e-9);

        // Resized: the same image points, drawn where the new pane shows them.
        display.resize(row.resized);
        EXPECT_NEAR(line->GetPoints()[0].x(), row.from.x(), 1e-9);
        EXPECT_NEAR(line->GetPoints()[1].y(), row.to.y(), 1e-9);
        EXPECT_NEAR(line->GetLength(), truth, 1e-9);
        const QImage picture = Render(display);
        // The line's middle, and the rectangle's two far corners (the line does not pass there).
        EXPECT_TRUE(PenNear(picture, PanePosition(row.image, row.resized, (row.from + row.to) / 2)));
        EXPECT_TRUE(PenNear(picture, PanePosition(row.image, row.resized, {row.from.x(), row.to.y()})));
        EXPECT_TRUE(PenNear(picture, PanePosition(row.image, row.resized, {row.to.x(), row.from.y()})));
        // Away from every shape the image stays black.
        EXPECT_FALSE(PenNear(picture, PanePosition(row.image, row.resized, row.away)));
    }
}

// An angle from its points in image pixels; a shape on a display without an image keeps display
// coordinates.
TEST_F(ImageDisplayTest, AnglesAreThoseOfTheImagePointsAndWithoutAnImagePointsAreThePanes)
{
    Widgets::ImageWidget display;
    display.resize(400, 100);
    display.SetImage(Black(100, 100));
    auto* angle = static_cast<Widgets::AngleAnnotationOverlay*>(
        display.AddOverlay(std::make_unique<Widgets::AngleAnnotationOverlay>(true, true)));
    angle->AddPoint({90, 50});   // image points: arms towards +x and towards the top right
    angle->AddPoint({50, 50});
    angle->AddPoint({70, 30});
    EXPECT_NEAR(angle->GetAngle(), 45.0, 1e-9);   // counter-clockwise on screen, from the first arm

    Widgets::ImageWidget empty;
    empty.resize(200, 200);
    auto tool = Widgets::AnnotationTool::Create<Widgets::SimpleLineAnnotationOverlay>(static_cast<int>(Types::AnnotationType::SimpleLine));
    tool->setChecked(true);
    tool->Attach(empty);
    Drag(empty, {10, 10}, {80, 50});
    ASSERT_EQ(empty.GetOverlays().size(), 1u);
    EXPECT_EQ(qobject_cast<Widgets::ShapeOverlay*>(empty.GetOverlays()[0])->GetPoints(),
              (std::vector<QPointF>{QPointF(10, 10), QPointF(80, 50)}));
}

// The grey of each pixel, read from the display drawn at three times the image's size: the
// image fills the pane, each pixel a 3 x 3 block.
std::vector<int> Greys(const Widgets::GreyImage& image)
{
    Widgets::ImageWidget display;
    display.resize(3 * image.width, 3 * image.height);
    display.SetImage(image);
    const QImage picture = Render(display);
    std::vector<int> greys;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            greys.push_back(qRed(picture.pixel(3 * x + 1, 3 * y + 1)));
    return greys;
}

// The grey of a finite value between black and white levels: linear, rounded, saturated.
int Grey(double v, double black, double white)
{
    return static_cast<int>(std::lround(255.0 * std::clamp((v - black) / (white - black), 0.0, 1.0)));
}

// The pixels whose grey differs from the expected one (the first five reported).
int Mismatches(const std::vector<int>& greys, const std::vector<double>& pixels, const std::function<int(double)>& expected)
{
    int mismatches = 0;
    for (std::size_t i = 0; i < greys.size(); ++i) {
        const int grey = expected(pixels[i]);
        if (greys[i] != grey && ++mismatches <= 5)
            ADD_FAILURE() << "pixel " << i << " (" << pixels[i] << "): grey " << greys[i] << ", expected " << grey;
    }
    return mismatches;
}

Widgets::GreyImage Ramp(int width, int height, double start, double step)
{
    Widgets::GreyImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        image.pixels.push_back(start + step * i);
    return image;
}

// The display range from the finite pixels: the k darkest and brightest of the N finite pixels
// saturate, k = N / 1000 but at least 4 and at most N / 100. The levels of each row are worked out
// by hand from its pixels.
TEST_F(ImageDisplayTest, TheGreysComeFromTheFinitePixelsWithAFewOutliersSaturated)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        Widgets::GreyImage image;
        double black, white;   // the expected levels; equal: every pixel black
    };
    std::vector<Row> rows;
    {
        // 0 to 4095, the first pixel NaN: 4095 finite pixels (1 to 4095), k = 4.
        Widgets::GreyImage image = Ramp(64, 64, 0, 1);
        image.pixels[0] = nan;
        rows.push_back({"one NaN first", image, 5, 4091});
    }
    {
        Widgets::GreyImage image = Ramp(64, 64, 0, 1);
        image.pixels[1000] = inf;   // 4095 finite pixels: 0 to 4095 but 1000
        rows.push_back({"one +inf", image, 4, 4091});
    }
    {
        Widgets::GreyImage image = Ramp(64, 64, 0, 1);
        image.pixels[2000] = -inf;
        rows.push_back({"one -inf", image, 4, 4091});
    }
    {
        // A 16-bit image of 1000 to 1630 (each value 6 or 7 times) with three hot pixels.
        Widgets::GreyImage image{64, 64, {}};
        for (int i = 0; i < 64 * 64; ++i)
            image.pixels.push_back(1000 + i % 631);
        for (int i : {100, 2000, 4000})
            image.pixels[static_cast<std::size_t>(i)] = 65535;
        rows.push_back({"three hot pixels", image, 1000, 1630});
    }
    {
        // 100 pixels (0 to 99), one hot and one dead: k = 1, both saturate.
        Widgets::GreyImage image = Ramp(10, 10, 0, 1);
        image.pixels[55] = 1e6;
        image.pixels[44] = -1e6;
        rows.push_back({"small image with two outliers", image, 0, 99});
    }
    {
        // 64 pixels: under 100, the finite minimum and maximum.
        Widgets::GreyImage image = Ramp(8, 8, -3.5, 0.25);
        image.pixels[9] = nan;
        rows.push_back({"tiny image", image, -3.5, -3.5 + 0.25 * 63});
    }
    rows.push_back({"constant", Widgets::GreyImage{20, 20, std::vector<double>(400, 7.0)}, 7, 7});
    rows.push_back({"one pixel", Widgets::GreyImage{1, 1, {3.0}}, 3, 3});
    rows.push_back({"no finite pixel", Widgets::GreyImage{2, 2, {nan, inf, -inf, nan}}, 0, 0});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<int> greys = Greys(row.image);
        ASSERT_EQ(greys.size(), row.image.pixels.size());
        EXPECT_EQ(Mismatches(greys, row.image.pixels, [&](double v) {
                      return !std::isfinite(v) || row.white <= row.black ? 0 : Grey(v, row.black, row.white);
                  }),
                  0);
        if (row.white > row.black) {
            // The range is used whole: black and white both shown.
            EXPECT_EQ(*std::min_element(greys.begin(), greys.end()), 0);
            EXPECT_EQ(*std::max_element(greys.begin(), greys.end()), 255);
        }
    }
}

} // namespace ImageDisplayTests

namespace ImageDisplayTests {

// The grey of a finite value between black and white worked out in long double, whose range holds
// the span of any two doubles: linear, rounded, saturated.
int WideGrey(double v, double black, double white)
{
    const long double t = (static_cast<long double>(v) - black) / (static_cast<long double>(white) - black);
    return static_cast<int>(std::lround(255.0L * std::clamp(t, 0.0L, 1.0L)));
}

// Double images whose levels span the whole finite range (black and white near -1e308 and 1e308,
// or the largest doubles themselves), beside images near one end, denormals and a mixed image with
// NaN and infinities: every grey against the levels worked out by hand from the pixels (the
// contrast rule above) and the share of the way from black to white taken in long double.
TEST_F(ImageDisplayTest, DoubleImagesOverTheWholeFiniteRangeGetTheGreysOfTheirLevels)
{
    const double most = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        Widgets::GreyImage image;
        double black, white;
    };
    std::vector<Row> rows;
    {
        // 9 pixels (under 100: the finite extremes), a quarter of 1e308 apart.
        Widgets::GreyImage image{3, 3, {}};
        for (int i = 0; i < 9; ++i)
            image.pixels.push_back((i - 4) * 2.5e307);
        rows.push_back({"3 x 3, -1e308 to 1e308", image, -1e308, 1e308});
    }
    {
        // 4096 pixels from -1e308 to 1e308: k = 4.
        Widgets::GreyImage image{64, 64, {}};
        for (int i = 0; i < 4096; ++i) {
            const double t = i / 4095.0;
            image.pixels.push_back(-1e308 * (1 - t) + 1e308 * t);
        }
        rows.push_back({"64 x 64 ramp, -1e308 to 1e308", image, image.pixels[4], image.pixels[4091]});
    }
    {
        // The largest doubles at both ends of a ramp, with a NaN and both infinities: 4093 finite
        // pixels, k = 4.
        Widgets::GreyImage image{64, 64, {}};
        for (int i = 0; i < 4096; ++i) {
            const double t = i / 4095.0;
            image.pixels.push_back(-most * (1 - t) + most * t);
        }
        image.pixels[0] = -most;
        image.pixels[4095] = most;
        image.pixels[17] = nan;
        image.pixels[1800] = inf;
        image.pixels[2900] = -inf;
        std::vector<double> finite;
        for (double v : image.pixels)
            if (std::isfinite(v))
                finite.push_back(v);
        std::sort(finite.begin(), finite.end());
        rows.push_back({"ramp over the largest doubles with NaN and infinities", image, finite[4], finite[finite.size() - 5]});
    }
    {
        // -DBL_MAX and DBL_MAX alone (2 pixels: the extremes).
        rows.push_back({"the two largest doubles", Widgets::GreyImage{2, 1, {-most, most}}, -most, most});
    }
    {
        // Near the top only: 1e308 plus steps of 1e292 (the span fits a double).
        Widgets::GreyImage image{10, 10, {}};
        for (int i = 0; i < 100; ++i)
            image.pixels.push_back(1e308 - 1e306 + i * 1e304);
        rows.push_back({"near 1e308 only", image, image.pixels[1], image.pixels[98]});
    }
    {
        // Denormals: 0 to 99 times the smallest.
        Widgets::GreyImage image{10, 10, {}};
        for (int i = 0; i < 100; ++i)
            image.pixels.push_back(i * std::numeric_limits<double>::denorm_min());
        rows.push_back({"denormals", image, image.pixels[1], image.pixels[98]});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<int> greys = Greys(row.image);
        ASSERT_EQ(greys.size(), row.image.pixels.size());
        EXPECT_EQ(Mismatches(greys, row.image.pixels,
                             [&](double v) { return std::isfinite(v) ? WideGrey(v, row.black, row.white) : 0; }),
                  0);
        EXPECT_EQ(*std::max_element(greys.begin(), greys.end()), 255);
    }
}

// A line and a rectangle drawn on a 512 x 128 image; the image is replaced by a smaller one (256 x 64,
// which the line's end and the rectangle's far corner lie off) and by a larger one (1024 x 256, on
// which both lie), then by none. A shape that lies on the new image keeps its image pixels and its
// length, and is drawn there; one that would run off it is gone, and reads nothing.
TEST_F(ImageDisplayTest, AnnotationsOnAnImageReplacedByAnotherSizeStayWhereTheyLieOnItAndGoWhereNot)
{
    const QSize pane(400, 400);
    struct Row {
        const char* name;
        QSize replacement;
        bool lineStays, boxStays;   // line (64, 32) to (448, 96); box (20, 10) to (200, 60)
    };
    const Row rows[] = {
        {"same size", {512, 128}, true, true},
        {"smaller, 256 x 64: the line's end lies off it, the box on it", {256, 64}, false, true},
        {"smaller, 480 x 50: both lie off it (below)", {480, 50}, false, false},
        {"smaller, 460 x 100: both lie on it", {460, 100}, true, true},
        {"larger, 1024 x 256", {1024, 256}, true, true},
        {"taller and narrower, 450 x 900", {450, 900}, true, true},
        {"no image", {0, 0}, false, false},
    };
    const QPointF lineFrom(64, 32), lineTo(448, 96), boxFrom(20, 10), boxTo(200, 60);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Widgets::ImageWidget display;
        display.resize(pane);
        const QSize first(512, 128);
        display.SetImage(Black(first.width(), first.height()));
        auto distance = Widgets::AnnotationTool::Create<Widgets::DistanceAnnotationOverlay>(static_cast<int>(Types::AnnotationType::Distance));
        auto rectangle = std::make_unique<Widgets::AnnotationTool>(
            std::type_index(typeid(Widgets::RectangleOverlay)),
            [](Widgets::Overlays&) { return std::make_unique<Widgets::RectangleOverlay>(true, QSizeF(0.2, 0.2)); },
            Types::AnnotationType::Rectangle);
        distance->setChecked(true);
        distance->Attach(display);
        Drag(display, PanePosition(first, pane, lineFrom), PanePosition(first, pane, lineTo));
        distance->setChecked(false);
        rectangle->setChecked(true);
        rectangle->Attach(display);
        Drag(display, PanePosition(first, pane, boxFrom), PanePosition(first, pane, boxTo));
        rectangle->setChecked(false);
        ASSERT_EQ(display.GetOverlays().size(), 2u);

        display.SetImage(Black(row.replacement.width(), row.replacement.height()));
        Widgets::DistanceAnnotationOverlay* line = nullptr;
        Widgets::RectangleOverlay* box = nullptr;
        for (Widgets::Overlay* overlay : display.GetOverlays()) {
            if (auto* l = qobject_cast<Widgets::DistanceAnnotationOverlay*>(overlay))
                line = l;
            if (auto* b = qobject_cast<Widgets::RectangleOverlay*>(overlay))
                box = b;
        }
        EXPECT_EQ(line != nullptr, row.lineStays);
        EXPECT_EQ(box != nullptr, row.boxStays);
        EXPECT_EQ(display.GetOverlays().size(), std::size_t(row.lineStays) + std::size_t(row.boxStays));
        const QImage picture = Render(display);
        if (line) {
            EXPECT_EQ(line->GetPoints(), (std::vector<QPointF>{lineFrom, lineTo}));
            EXPECT_NEAR(line->GetLength(), std::hypot(448.0 - 64.0, 96.0 - 32.0), 1e-9);
            EXPECT_TRUE(PenNear(picture, PanePosition(row.replacement, pane, (lineFrom + lineTo) / 2)));
        }
        if (box) {
            EXPECT_EQ(box->GetPoints(), (std::vector<QPointF>{boxFrom, boxTo}));
            if (!row.replacement.isEmpty()) {
                EXPECT_TRUE(PenNear(picture, PanePosition(row.replacement, pane, {boxTo.x(), boxFrom.y()})));
            }
        }
        // Nothing is drawn where a removed shape was.
        if (!line && !row.replacement.isEmpty()) {
            EXPECT_FALSE(PenNear(picture, PanePosition(row.replacement, pane, (lineFrom + lineTo) / 4)));
        }
    }
}

} // namespace ImageDisplayTests
