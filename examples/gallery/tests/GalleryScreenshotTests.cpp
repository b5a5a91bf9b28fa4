// Runs the gallery with --screenshots under Dusk and probes the picture: the status bar is the
// style's first sub-level background and the table header shows the style sheet's gradient.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

QColor duskColour(const QString& name)
{
    QFile file(QStringLiteral(QYR_THEMES_DIR) + "/Dusk/config.xml");
    if (!file.open(QIODevice::ReadOnly))
        return QColor();
    const QRegularExpression pattern("<Color name=\"" + name + "\"[^>]*>([^<]+)</Color>");
    return QColor(pattern.match(QString::fromUtf8(file.readAll())).captured(1));
}

QMap<QString, QRect> readRegions(const QString& path)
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
