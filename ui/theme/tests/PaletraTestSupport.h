#pragma once
// Shared pieces of the theme library's tests: an application object, scratch theme directories and
// the generated themes and probe table.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <UiTestSupport/UiTestSupport.h>

#include <cstdlib>

namespace PaletraTest {

// One application object per test process.
inline QApplication& application()
{
    return UiTestSupport::Application("Paletra_tests");
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

inline QString themesDir()
{
    return QStringLiteral(PALETRA_THEMES_DIR);
}

// The probe table: theme name -> RGB of its value in the Probe theme.
inline QMap<QString, QColor> probeTable()
{
    return UiTestSupport::ReadProbeTable(QStringLiteral(PALETRA_PROBE_TABLE));
}

// Every theme name whose Probe colour the pixel has; "" for an untouched (transparent) pixel.
// Probe colours lie at least 4 apart per channel, so a difference of 2 (the rounding of a
// translucent pixel) still names one entry.
inline QStringList probeNamesAt(const QImage& image, QPoint point)
{
    const QColor colour = image.pixelColor(point);
    if (colour.alpha() == 0)
        return {QString()};
    static const QMap<QString, QColor> table = probeTable();
    QStringList names;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QColor& c = it.value();
        if (std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2 &&
            std::abs(c.blue() - colour.blue()) <= 2)
            names << it.key();
    }
    if (names.isEmpty())
        names << "unknown " + colour.name(QColor::HexArgb);
    return names;
}

// A small valid config.xml body; pieces can be replaced to make malformed variants.
inline QByteArray minimalConfig(const QByteArray& colours, const QByteArray& brushes = "",
                                const QByteArray& font = "<Family>DejaVu Sans</Family><Weight>Bold</Weight>"
                                                         "<SmallSize>8</SmallSize><BaseSize>9</BaseSize>"
                                                         "<MediumSize>11</MediumSize><LargeSize>14</LargeSize>",
                                const QByteArray& radii = "<SmallSize>2</SmallSize><BaseSize>3</BaseSize>"
                                                          "<MediumSize>4</MediumSize><LargeSize>6</LargeSize>",
                                const QByteArray& opacities = "<Opacity name=\"RubberBandOpacity\">0.3</Opacity>")
{
    return "<Config><Palette><ColorsList>" + colours + "</ColorsList><BrushesList>" + brushes +
           "</BrushesList></Palette><Font>" + font + "</Font><Opacities>" + opacities +
           "</Opacities><CornerRadius>" + radii + "</CornerRadius></Config>";
}

// A theme directory of its own with the given name and files.
struct ScratchTheme
{
    QTemporaryDir root;
    QString path;

    explicit ScratchTheme(const QString& folder = "Scratch") : path(root.path() + "/" + folder) { QDir().mkpath(path); }

    void write(const QString& relative, const QByteArray& content) const { writeFile(path + "/" + relative, content); }
    void writeName(const QByteArray& name) const { write("theme.xml", "<theme><name>" + name + "</name></theme>"); }
};

} // namespace PaletraTest
