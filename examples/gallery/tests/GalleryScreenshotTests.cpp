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

namespace {

QColor duskColour(const QString& name)
{
    QFile file(QStringLiteral(QYR_THEMES_DIR) + "/Dusk/config.xml");
    if (!file.open(QIODevice::ReadOnly))
        return QColor();
    const QRegularExpression pattern("<Color name=\"" + name + "\"[^>]*>([^<]+)</Color>");
    return QColor(pattern.match(QString::fromUtf8(file.readAll())).captured(1));
}

// The probe points the gallery wrote after the widgets' rectangles, by widget name.
QMap<QString, QPoint> readProbePoints(const QString& path)
{
    QMap<QString, QPoint> points;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return points;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList p = in.readLine().split(' ');
        if (p.size() == 7)
            points.insert(p[0], QPoint(p[5].toInt(), p[6].toInt()));
    }
    return points;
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
        if (p.size() >= 5)
            regions.insert(p[0], QRect(p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4].toInt()));
    }
    return regions;
}

bool near(QRgb pixel, const QColor& colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

TEST(GalleryScreenshots, TheStandardPageIsPaintedInTheThemesColours)
{
    QTemporaryDir out;
    QProcess gallery;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gallery.setProcessEnvironment(environment);
    gallery.start(QStringLiteral(QYR_GALLERY), {"--theme-repository", QStringLiteral(QYR_THEMES_DIR), "--theme", "Dusk",
                                                 "--screenshots", out.path()});
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();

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

} // namespace
