// The Knobset page under Probe: every probe point of the page shows a colour of the probe table,
// so that each pixel there names the theme value that painted it.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

QMap<QString, QRect> knobsetRegions(const QString& path)
{
    QMap<QString, QRect> regions;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return regions;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList p = in.readLine().split(' ');
        if (p.size() == 5)
            regions.insert(p[0], QRect(p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4].toInt()));
    }
    return regions;
}

QList<QColor> probeColours()
{
    QList<QColor> colours;
    QFile file(QStringLiteral(QYR_PROBE_TABLE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return colours;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(' ');
        if (parts.size() >= 2 && !parts[0].startsWith('#'))
            colours << QColor(parts[1]);
    }
    return colours;
}

bool inTable(QRgb pixel, const QList<QColor>& table)
{
    for (const QColor& c : table)
        if (std::abs(qRed(pixel) - c.red()) <= 2 && std::abs(qGreen(pixel) - c.green()) <= 2 &&
            std::abs(qBlue(pixel) - c.blue()) <= 2)
            return true;
    return false;
}

} // namespace

TEST(GalleryKnobsetPage, EveryProbePointShowsAColourOfTheProbeTable)
{
    QTemporaryDir out;
    QProcess gallery;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gallery.setProcessEnvironment(environment);
    gallery.start(QStringLiteral(QYR_GALLERY), {"--theme-repository", QStringLiteral(QYR_THEMES_DIR), "--theme", "Probe",
                                                 "--screenshots", out.path()});
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
    const QImage page = QImage(out.path() + "/Knobset.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    const auto regions = knobsetRegions(out.path() + "/Knobset.regions");
    const QList<QColor> table = probeColours();
    ASSERT_FALSE(table.isEmpty());

    // Probe points: away from text and edges, on the surfaces the style paints.
    struct Point
    {
        const char* region;
        QPoint offset; // from the region's top-left; negative values count from the right or bottom
    };
    const Point points[] = {
        {"galleryKnobsetPressedButton", {4, 0}},   // the pressed background, left of the text
        {"galleryKnobsetHoveredHeader", {-4, 2}},  // beside the header
        {"galleryKnobsetCheckable2", {-6, 3}},     // an unchecked card's header surface
        {"galleryKnobsetPopUpBar", {-3, 0}},       // the tool bar behind the pop-up buttons
        {"galleryKnobsetFlow", {1, 1}},            // the page behind the flow layout
    };
    for (const Point& point : points) {
        SCOPED_TRACE(point.region);
        ASSERT_TRUE(regions.contains(point.region));
        const QRect r = regions.value(point.region);
        const int x = point.offset.x() >= 0 ? r.x() + point.offset.x() : r.right() + point.offset.x();
        const int y = point.offset.y() == 0 ? r.center().y() : (point.offset.y() > 0 ? r.y() + point.offset.y()
                                                                                       : r.bottom() + point.offset.y());
        const QRgb pixel = page.pixel(x, y);
        EXPECT_TRUE(inTable(pixel, table)) << "(" << x << ", " << y << ") " << QColor(pixel).name().toStdString();
    }
}
