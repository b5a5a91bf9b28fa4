// Runs the gallery with --screenshots under Dusk and probes the picture: the status bar is the
// style's first sub-level background and the table header shows the style sheet's gradient.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <optional>

namespace {

QColor duskColour(const QString& name)
{
    QFile file(QStringLiteral(QYR_THEMES_DIR) + "/Dusk/config.xml");
    if (!file.open(QIODevice::ReadOnly))
        return QColor();
    const QRegularExpression pattern("<Color name=\"" + name + "\"[^>]*>([^<]+)</Color>");
    return QColor(pattern.match(QString::fromUtf8(file.readAll())).captured(1));
}

// A page's ".regions" file: "<name> x y width height [probe-x probe-y]" per widget.
struct Region
{
    QRect rect;
    std::optional<QPoint> probe;
};

QMap<QString, Region> readRegionFile(const QString& path)
{
    QMap<QString, Region> regions;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return regions;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList p = in.readLine().split(' ');
        if (p.size() < 5)
            continue;
        Region region{QRect(p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4].toInt()), std::nullopt};
        if (p.size() == 7)
            region.probe = QPoint(p[5].toInt(), p[6].toInt());
        regions.insert(p[0], region);
    }
    return regions;
}

QMap<QString, QRect> readRegions(const QString& path)
{
    QMap<QString, QRect> rects;
    const auto regions = readRegionFile(path);
    for (auto it = regions.cbegin(); it != regions.cend(); ++it)
        rects.insert(it.key(), it->rect);
    return rects;
}

// The probe points the gallery wrote after the widgets' rectangles, by widget name.
QMap<QString, QPoint> readProbePoints(const QString& path)
{
    QMap<QString, QPoint> points;
    const auto regions = readRegionFile(path);
    for (auto it = regions.cbegin(); it != regions.cend(); ++it)
        if (it->probe)
            points.insert(it.key(), *it->probe);
    return points;
}

bool near(QRgb pixel, const QColor& colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Runs the gallery offscreen under Dusk, writing every page's screenshot into the folder.
void writeDuskScreenshots(const QString& folder)
{
    QProcess gallery;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gallery.setProcessEnvironment(environment);
    gallery.start(QStringLiteral(QYR_GALLERY), {"--theme-repository", QStringLiteral(QYR_THEMES_DIR), "--theme", "Dusk",
                                                 "--screenshots", folder});
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
}

TEST(GalleryScreenshots, TheStandardPageIsPaintedInTheThemesColours)
{
    QTemporaryDir out;
    ASSERT_NO_FATAL_FAILURE(writeDuskScreenshots(out.path()));

    const QImage page = QImage(out.path() + "/standard.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    const auto regions = readRegions(out.path() + "/standard.regions");
    ASSERT_TRUE(regions.contains("galleryStatus"));
    ASSERT_TRUE(regions.contains("galleryTable.header"));

    // The style fills the status bar with "BackgroundSubLevel1Brush", solid in Dusk.
    const QColor statusFill = duskColour("BackgroundSubLevel1Color");
    ASSERT_TRUE(statusFill.isValid());
    const QRect status = regions.value("galleryStatus");
    EXPECT_EQ(QColor(page.pixel(status.center().x(), status.center().y())).rgb(), statusFill.rgb());

    // The header section: the gradient from the first sub-level colour at the top to the second at
    // the bottom, with the raised colour as the right border of the first section.
    const QRect header = regions.value("galleryTable.header");
    const QColor top = duskColour("BackgroundSubLevel1Color");
    const QColor bottom = duskColour("BackgroundSubLevel2Color");
    const int x = header.x() + 30;
    EXPECT_TRUE(near(page.pixel(x, header.y() + 1), top, 3)) << QColor(page.pixel(x, header.y() + 1)).name().toStdString();
    EXPECT_TRUE(near(page.pixel(x, header.bottom() - 2), bottom, 3))
        << QColor(page.pixel(x, header.bottom() - 2)).name().toStdString();
    EXPECT_EQ(QColor(page.pixel(x, header.bottom())).rgb(), bottom.rgb()); // the bottom border
}

// Under Probe every colour and brush of the theme has a colour of its own: every probe point of
// every page (inside fills, borders and marks) must show one of them, never a colour the theme
// does not have (an unthemed fallback).
TEST(GalleryScreenshots, EveryProbePointOfEveryPageShowsAProbeThemeColour)
{
    QMap<QString, QColor> table;
    QFile tableFile(QStringLiteral(QYR_PROBE_TABLE));
    ASSERT_TRUE(tableFile.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream tableIn(&tableFile);
    while (!tableIn.atEnd()) {
        const QStringList parts = tableIn.readLine().split(' ');
        if (parts.size() == 2 && !parts[0].startsWith('#'))
            table.insert(parts[0], QColor(parts[1]));
    }
    ASSERT_FALSE(table.isEmpty());

    QTemporaryDir out;
    QProcess gallery;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gallery.setProcessEnvironment(environment);
    gallery.start(QStringLiteral(QYR_GALLERY), {"--theme-repository", QStringLiteral(QYR_THEMES_DIR), "--theme", "Probe",
                                                 "--screenshots", out.path()});
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();

    int probed = 0;
    for (const QString& page : QDir(out.path()).entryList({"*.png"})) {
        const QString base = out.path() + "/" + QFileInfo(page).completeBaseName();
        const QImage image = QImage(base + ".png").convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull()) << page.toStdString();
        const auto points = readProbePoints(base + ".regions");
        for (auto it = points.cbegin(); it != points.cend(); ++it) {
            ++probed;
            const QRgb pixel = image.pixel(it.value());
            QStringList names;
            for (auto entry = table.cbegin(); entry != table.cend(); ++entry)
                if (near(pixel, entry.value(), 2))
                    names << entry.key();
            EXPECT_FALSE(names.isEmpty()) << page.toStdString() << " " << it.key().toStdString() << " at "
                                          << it.value().x() << "," << it.value().y() << ": "
                                          << QColor(pixel).name().toStdString() << " is no Probe theme colour";
        }
    }
    EXPECT_GT(probed, 40); // the state and property pages carry most of them
}

TEST(GalleryScreenshots, TheDockingPagesShowTheirDropBandInTheMainColour)
{
    QTemporaryDir out;
    ASSERT_NO_FATAL_FAILURE(writeDuskScreenshots(out.path()));
    const QColor main = duskColour("MainColor");
    ASSERT_TRUE(main.isValid());
    struct Row {
        const char* page;
        bool line; // the line band of a side, or the rectangle of an area
    };
    for (const Row& row : {Row{"Docking", true}, Row{"DockingDrop", false}}) {
        SCOPED_TRACE(row.page);
        const QImage page = QImage(out.path() + "/" + row.page + ".png").convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(page.isNull());
        const QRect band = readRegions(out.path() + "/" + row.page + ".regions").value("galleryDropBand");
        ASSERT_FALSE(band.isEmpty());
        EXPECT_EQ(band.width() < band.height() / 4, row.line) << band.width() << "x" << band.height();
        // The band's edges, away from the corners, carry the main colour.
        for (int i = 1; i < 4; ++i) {
            const int x = band.x() + band.width() * i / 4;
            const int y = band.y() + band.height() * i / 4;
            for (QPoint edge : {QPoint(x, band.top()), QPoint(x, band.bottom()), QPoint(band.left(), y),
                                QPoint(band.right(), y)}) {
                EXPECT_TRUE(near(page.pixel(edge), main, 8))
                    << edge.x() << "," << edge.y() << " " << QColor(page.pixel(edge)).name().toStdString();
            }
        }
    }
}

} // namespace
