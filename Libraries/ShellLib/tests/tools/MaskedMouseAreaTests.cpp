/*
 * Checks that a MaskedMouseArea takes the mouse only where its mask image is opaque enough. The
 * first two tests call the item directly, without a window: one compares contains() with a small
 * mask of known alphas, the other counts threshold signals. The window fixture then shows the item
 * in a QQuickWindow and sends it synthetic presses and releases, so that hit testing and signals
 * run through Qt Quick's own event delivery. Mask images are written to a temporary folder and
 * handed over as file URLs.
 */
#include "MaskedMouseArea.h"
#include "ToolsTestApp.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MaskedMouseAreaTests {

using Qyr::Oskel::ShellLib::MaskedMouseArea;

// A 4 x 1 mask whose pixels have alpha 0, 1, 255 and 128, saved as PNG.
QUrl WriteMask(const QTemporaryDir& folder, const QString& name, const QImage& image)
{
    const QString path = folder.filePath(name);
    // EXPECT, not ASSERT: the bare return inside ASSERT does not compile in a function that
    // returns a value.
    EXPECT_TRUE(image.save(path, "PNG"));
    return QUrl::fromLocalFile(path);
}

QImage AlphaRow()
{
    // ARGB32 stores the alpha apart from the colours and PNG is lossless, so the item reads back
    // exactly these alphas.
    QImage image(4, 1, QImage::Format_ARGB32);
    const int alphas[] = {0, 1, 255, 128};
    for (int x = 0; x < 4; ++x)
        image.setPixel(x, 0, qRgba(10, 20, 30, alphas[x]));
    return image;
}

TEST(MaskedMouseArea, ContainsFollowsTheMaskAndThreshold)
{
    ToolsTestApp::Instance();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QUrl mask = WriteMask(folder, "mask.png", AlphaRow());
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* what;
        double threshold;
        QPointF point;
        bool inside;
    };
    // The limit is threshold * 255 cut to a whole number, and the alpha must be strictly above it.
    // 0.5 gives 127, so alpha 128 is inside; 0.6 gives 153, so it is outside; 1 gives 255, which
    // no 8-bit alpha exceeds.
    const std::vector<Case> cases = {
        {"threshold 0, transparent", 0.0, {0, 0}, false},
        {"threshold 0, alpha 1", 0.0, {1, 0}, true},
        {"threshold 0, opaque", 0.0, {2, 0}, true},
        {"threshold 0.5, alpha 128 (limit 127)", 0.5, {3, 0}, true},
        {"threshold 0.6, alpha 128 (limit 153)", 0.6, {3, 0}, false},
        {"threshold 1, opaque is not above 255", 1.0, {2, 0}, false},
        {"above 1 behaves as 1", 3.0, {2, 0}, false},
        {"negative behaves as 0", -2.0, {1, 0}, true},
        {"negative keeps transparent outside", -2.0, {0, 0}, false},
        {"NaN counts as 0", nan, {1, 0}, true},
        {"NaN keeps transparent outside", nan, {0, 0}, false},
        {"rounded to the nearest pixel", 0.0, {1.6, 0.4}, true},
        {"inside the item, beyond the mask", 0.0, {5, 0}, false},
        {"inside the item, below the mask", 0.0, {2, 3}, false},
        {"outside the item", 0.0, {-1, 0}, false},
    };
    MaskedMouseArea area;
    // Larger than the 4 x 1 mask, so (5, 0) and (2, 3) lie within the item but have no mask pixel.
    area.setSize(QSizeF(10, 10));
    QSignalSpy sourceChanges(&area, &MaskedMouseArea::maskSourceChanged);
    area.setMaskSource(mask);
    area.setMaskSource(mask);
    // Setting the same URL again is silent.
    EXPECT_EQ(sourceChanges.count(), 1);
    for (const Case& c : cases)
    {
        area.setAlphaThreshold(c.threshold);
        EXPECT_EQ(area.contains(c.point), c.inside) << c.what;
    }

    MaskedMouseArea unmasked;
    unmasked.setSize(QSizeF(10, 10));
    EXPECT_FALSE(unmasked.contains({2, 0}));
    // A mask that cannot be loaded acts like no mask: no point is inside.
    unmasked.setMaskSource(QUrl::fromLocalFile(folder.filePath("missing.png")));
    EXPECT_FALSE(unmasked.contains({2, 0}));
}

TEST(MaskedMouseArea, ThresholdSignalsOnlyOnChange)
{
    ToolsTestApp::Instance();
    MaskedMouseArea area;
    QSignalSpy changes(&area, &MaskedMouseArea::alphaThresholdChanged);
    // Equal to the starting value, so it is silent. The three signals counted below come from the
    // first 0.4 and the two NaNs.
    area.setAlphaThreshold(0.0);
    area.setAlphaThreshold(0.4);
    area.setAlphaThreshold(0.4);
    area.setAlphaThreshold(std::numeric_limits<double>::quiet_NaN());
    area.setAlphaThreshold(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(changes.count(), 3);   // NaN never equals itself, so it is stored each time
}

class MaskedMouseAreaInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt wants the backend chosen before the first QQuickWindow is constructed; the software
        // one needs no graphics hardware.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        ToolsTestApp::Instance();
        ASSERT_TRUE(m_folder.isValid());
        QImage opaque(64, 64, QImage::Format_ARGB32);
        opaque.fill(qRgba(0, 0, 0, 255));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(100, 100);
        m_area = new MaskedMouseArea(m_window->contentItem());
        m_area->setSize(QSizeF(90, 90));   // larger than the mask
        m_area->setMaskSource(WriteMask(m_folder, "opaque.png", opaque));
        m_window->show();
        // Mouse events need an exposed window. When this fails in SetUp, gtest skips the test
        // body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QTemporaryDir m_folder;
    std::unique_ptr<QQuickWindow> m_window;
    MaskedMouseArea* m_area = nullptr;
};

TEST_F(MaskedMouseAreaInWindow, ClicksWithinTheDragDistanceOnly)
{
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    // Keeps the farthest release on the 64 pixel mask, so a missing click can only be due to the
    // distance. With a drag distance of 10 that release is at x = 21.
    ASSERT_LT(10 + distance + 1, 64);
    struct Case {
        int moved;
        int clicks;
    };
    // The limit itself still counts as a click; one pixel more does not, though pressed and
    // released are emitted either way.
    for (const Case& c : {Case{0, 1}, Case{distance, 1}, Case{distance + 1, 0}})
    {
        QSignalSpy pressed(m_area, &MaskedMouseArea::pressed);
        QSignalSpy released(m_area, &MaskedMouseArea::released);
        QSignalSpy clicked(m_area, &MaskedMouseArea::clicked);
        QSignalSpy pressedChanged(m_area, &MaskedMouseArea::pressedChanged);
        QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        EXPECT_TRUE(m_area->isPressed());
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10 + c.moved, 10));
        EXPECT_FALSE(m_area->isPressed());
        EXPECT_EQ(pressed.count(), 1) << c.moved;
        EXPECT_EQ(released.count(), 1) << c.moved;
        EXPECT_EQ(clicked.count(), c.clicks) << c.moved;
        EXPECT_EQ(pressedChanged.count(), 2) << c.moved;
    }
}

TEST_F(MaskedMouseAreaInWindow, PressesOutsideTheMaskDoNotReachTheItem)
{
    QSignalSpy pressed(m_area, &MaskedMouseArea::pressed);
    // (80, 80) is inside the 90 x 90 item but beyond the 64 x 64 mask.
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 80));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 80));
    EXPECT_EQ(pressed.count(), 0);
}

} // namespace MaskedMouseAreaTests
