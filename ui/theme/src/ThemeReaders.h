#pragma once
// Readers of a theme directory's three XML files. Each reads in its constructor and reports only
// through its status: 0 read, 1 the file could not be opened, 2 the XML did not parse, passes a
// limit (larger than 8 MiB, nested deeper than 64 levels, more than 64 attributes on an element,
// more than 50,000 nodes, a document type declaration; each logged as a warning with its reason
// on "ynk.paletra"), or an entry was rejected (what was read before the rejected part is kept).

#include "Paletra/PaletraExport.h"
#include "Paletra/ThemeFont.h"

#include <QBrush>
#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QPalette>
#include <QPointF>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>

namespace Ynk {

class PALETRA_EXPORT ThemeInfoReader
{
public:
    explicit ThemeInfoReader(const QString& path);
    int status() const { return readStatus; }
    QString name() const;

private:
    QDomDocument document;
    QDomElement root;
    int readStatus = 0;
};

class PALETRA_EXPORT ThemeConfigReader
{
public:
    explicit ThemeConfigReader(const QString& path);
    int status() const { return readStatus; }
    const QMap<QString, QColor>& colors() const { return colorMap; }
    const QMap<QString, QColor>& internalColors() const { return internalColorMap; }
    const QMap<QString, QBrush>& brushes() const { return brushMap; }
    const QMap<QString, QBrush>& internalBrushes() const { return internalBrushMap; }
    const QMap<QString, double>& opacities() const { return opacityMap; }
    const QMap<QString, int>& cornerRadius() const { return cornerRadiusMap; }
    const ThemeFont& fonts() const { return themeFonts; }

    // The theme variable map of what was read: the seven groups under the names of ThemeResources.
    QVariantMap toThemeVariables() const;

private:
    bool readColorsList(const QDomElement& list);
    bool readBrushesList(const QDomElement& list);
    bool readFont(const QDomElement& font);
    bool readFontSize(const QDomElement& font, const QString& family, const char* sizeElement, ThemeFont::ThemeFontId id);
    bool readOpacities(const QDomElement& opacities);
    bool readCornerRadius(const QDomElement& radii);

    int readStatus = 0;
    QMap<QString, QColor> colorMap;
    QMap<QString, QColor> internalColorMap;
    QMap<QString, QBrush> brushMap;
    QMap<QString, QBrush> internalBrushMap;
    QMap<QString, double> opacityMap;
    QMap<QString, int> cornerRadiusMap;
    ThemeFont themeFonts;
};

class PALETRA_EXPORT PaletteMappingReader
{
public:
    PaletteMappingReader(const QString& path, const QMap<QString, QBrush>& brushes,
                         const QMap<QString, QColor>& colours, const QPalette& basePalette);
    int status() const { return readStatus; }
    QPalette palette() const { return mappedPalette; }

private:
    bool readColorRole(const QDomElement& roleElement, const QMap<QString, QBrush>& brushes,
                       const QMap<QString, QColor>& colours, const QPalette& basePalette);

    int readStatus = 0;
    QPalette mappedPalette;
};

// Reader of one brush element of the BrushesList.
class BrushReader
{
public:
    virtual ~BrushReader();
    virtual QBrush read(const QDomElement& element, const QMap<QString, QColor>& colours, bool& ok) = 0;
};

class SolidBrushReader : public BrushReader
{
public:
    QBrush read(const QDomElement& element, const QMap<QString, QColor>& colours, bool& ok) override;
};

class LinearGradientBrushReader : public BrushReader
{
public:
    QBrush read(const QDomElement& element, const QMap<QString, QColor>& colours, bool& ok) override;

private:
    // "x,y": two decimal numbers; anything else gives (0, 0) and false.
    static bool parsePoint(const QString& text, QPointF& point);
};

// Element name -> reader, made once and kept for the whole process.
const std::map<QString, std::unique_ptr<BrushReader>>& brushReaders();

} // namespace Ynk
