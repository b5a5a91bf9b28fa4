/*
 * Turns a theme's three XML files into values the application can use: its name, its colours,
 * brushes, fonts and sizes, and a palette. Each file passes a limit check and a streaming pass
 * before the DOM parser builds a document, from which the readers fill their maps. Colours are
 * read before brushes, and both before the palette mapping, because the later steps refer to
 * earlier entries by name. Errors end up in a status, 1 for a file that cannot be opened and 2 for
 * bad content, while entries read before the error are kept.
 */
#include "ThemeReaders.h"

#include "Paletra/ThemeResources.h"
#include "PaletraLogging.h"

#include <QFile>
#include <QLinearGradient>
#include <QMetaEnum>
#include <QPointF>
#include <QStringList>
#include <QXmlStreamReader>

#include <XmlLimits/QtXmlLimits.h>

namespace Ynk {

namespace {

// What a theme file may hold. The largest real one, a theme's config.xml, has 1,655 elements and
// 2,452 attributes (4,108 nodes with its declaration), at most 3 attributes on an element, and
// nests 5 levels; 50,000 nodes take the three readers about 0.3 s under the sanitizers. A theme
// file needs no document type declaration: its entities are where the DOM parser's time goes
// (quadratic in a chain of them), so one is refused before any parser sees the file.
Qyr::XmlLimits::Limits themeLimits()
{
    Qyr::XmlLimits::Limits limits = Qyr::XmlLimits::QtReaderLimits();
    limits.maxNodes = 50000;
    return limits;
}

// Whether the text is well-formed XML within the limits, read by Qt's stream reader; a text past
// a limit gets the reason in `refused`, a malformed one leaves it empty. The stream reader keeps
// its open elements in a list rather than on the call stack, but it is quadratic in the
// attributes of one element, so it reads only texts whose decoded characters passed the limits'
// scan; it then counts what it sees itself. The DOM parser recurses per level (and slows down
// with the depth long before), so it gets only texts this reader has read to the end.
bool readableWithin(const QByteArray& text, const Qyr::XmlLimits::Limits& limits, QString& refused)
{
    // This scan comes before the stream reader is even created, so an oversized element never
    // reaches it.
    refused = QString::fromStdString(Qyr::XmlLimits::QtViolation(text, limits));
    if (!refused.isEmpty())
        return false;
    QXmlStreamReader reader(text);
    int depth = 0;
    std::size_t nodes = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            refused = QStringLiteral("the document has a document type declaration (<!DOCTYPE ...>), which this file does not take");
            return false;
        case QXmlStreamReader::StartElement:
            // The document element is level 1, and a depth equal to the limit still passes.
            if (++depth > limits.maxDepth) {
                refused = QStringLiteral("elements are nested deeper than %1 levels").arg(limits.maxDepth);
                return false;
            }
            if (static_cast<std::size_t>(reader.attributes().size()) > limits.maxAttributes) {
                refused = QStringLiteral("an element has more than %1 attributes").arg(limits.maxAttributes);
                return false;
            }
            // An element costs one node plus one for each attribute: <a x="1"><b/></a> counts 2 +
            // 1 = 3. Text falls to the default case and costs nothing.
            nodes += 1 + static_cast<std::size_t>(reader.attributes().size());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            ++nodes;
            break;
        default:
            break;
        }
        // Checked after each token, so reading stops at the first one past the limit: 50,000 nodes
        // pass, 50,001 do not.
        if (nodes > limits.maxNodes) {
            refused = QStringLiteral("the document has more than %1 nodes (elements, attributes, comments and other markup)")
                          .arg(limits.maxNodes);
            return false;
        }
    }
    // The loop also ends on a syntax error, so only this test tells a complete document from a
    // malformed one.
    return !reader.hasError();
}

// Fills the document only when the text passes both checks. Status becomes 1 when the file cannot
// be opened and 2 when it is refused or malformed; on success it is left untouched, so the
// caller's initial value stands.
bool readDocument(const QString& path, QDomDocument& document, int& status)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        status = 1;
        return false;
    }
    const Qyr::XmlLimits::Limits limits = themeLimits();
    // Reading one byte more than the limit lets the check see that a file is too long, instead of
    // taking its cut-off start for the whole, without loading all of it.
    const QByteArray text = file.read(static_cast<qint64>(limits.maxBytes) + 1);
    QString refused;
    const bool readable = readableWithin(text, limits, refused);
    if (!refused.isEmpty())
        qCWarning(paletraLog).noquote() << "Theme file " + path + " is refused: " + refused;
    // The order matters: setContent() runs only on text that the stream reader has read to its
    // end.
    if (!readable || !document.setContent(text)) {
        status = 2;
        return false;
    }
    return true;
}

// Maps a weight word to Qt's 0 to 99 scale. The match is exact, so "Bold" gives 75, while "bold",
// an unknown word or a missing element gives the normal 50.
int weightFromWord(const QString& word)
{
    static const QMap<QString, int> weights{
        {"Thin", 0},  {"ExtraLight", 12}, {"Light", 25},     {"Normal", 50}, {"Medium", 57},
        {"DemiBold", 63}, {"Bold", 75},   {"ExtraBold", 81}, {"Black", 87},
    };
    return weights.value(word, 50);
}

QMetaEnum paletteEnum(const char* name)
{
    return QPalette::staticMetaObject.enumerator(QPalette::staticMetaObject.indexOfEnumerator(name));
}

// Wraps each value in a QVariant of its own type under the same key, so colours stay colours and
// numbers stay numbers.
template <typename Value>
QVariantMap toVariantGroup(const QMap<QString, Value>& map)
{
    QVariantMap group;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        group.insert(it.key(), QVariant::fromValue(it.value()));
    return group;
}

} // namespace

// ---- theme.xml

ThemeInfoReader::ThemeInfoReader(const QString& path)
{
    if (!readDocument(path, document, readStatus))
        return;
    root = document.firstChildElement("theme");
}

QString ThemeInfoReader::name() const
{
    // A missing element gives a null one, whose text is empty, so an unread file or one without a
    // name yields an empty string.
    return root.firstChildElement("name").text();
}

// ---- config.xml

ThemeConfigReader::ThemeConfigReader(const QString& path)
{
    QDomDocument document;
    if (!readDocument(path, document, readStatus))
        return;
    const QDomElement root = document.firstChildElement("Config");
    const QDomElement palette = root.firstChildElement("Palette");
    // Both lists are read before either result is tested, so a bad colour does not keep the
    // brushes from being read. Colours come first because brushes look up their names in colorMap.
    const bool coloursRead = readColorsList(palette.firstChildElement("ColorsList"));
    const bool brushesRead = readBrushesList(palette.firstChildElement("BrushesList"));
    if (!coloursRead || !brushesRead)
        readStatus = 2;
    // A failed section only marks the status; the sections after it are still read.
    if (!readFont(root.firstChildElement("Font")))
        readStatus = 2;
    if (!readOpacities(root.firstChildElement("Opacities")))
        readStatus = 2;
    if (!readCornerRadius(root.firstChildElement("CornerRadius")))
        readStatus = 2;
}

// Stops at the first entry with no name, an invalid colour or a name already taken, and keeps
// those before it. Generated names count as taken: after "Accent", an entry "AccentDisabled" is
// refused. A missing list is no error and adds nothing.
bool ThemeConfigReader::readColorsList(const QDomElement& list)
{
    for (QDomElement e = list.firstChildElement("Color"); !e.isNull(); e = e.nextSiblingElement("Color")) {
        const QString name = e.attribute("name");
        const QColor colour(e.text());
        if (name.isEmpty() || !colour.isValid() || colorMap.contains(name))
            return false;
        colorMap.insert(name, colour);
        if (e.attribute("internal") == QLatin1String("true"))
            internalColorMap.insert(name, colour);
        // The name decides how the colour is disabled: one containing "Foreground" gets the
        // treatment for text.
        const QColor disabledColour = ThemeColorHelper::disabled(colour, name.contains("Foreground"));
        colorMap.insert(name + "Disabled", disabledColour);
        // The disabled form goes into the internal map even when the colour itself is not marked
        // internal.
        internalColorMap.insert(name + "Disabled", disabledColour);
    }
    return true;
}

namespace ThemeReadersDetail {

// The disabled form of a brush: a gradient keeps its geometry with each stop's colour disabled (a
// gradient brush's own colour is black); any other brush becomes its colour disabled.
QBrush DisabledBrush(const QBrush& brush, bool foreground)
{
    if (const QGradient* gradient = brush.gradient()) {
        // The copy through the base class loses nothing, since QGradient itself holds the type,
        // the points and the coordinate mode.
        QGradient disabled = *gradient;
        QGradientStops stops = disabled.stops();
        for (QGradientStop& stop : stops)
            stop.second = ThemeColorHelper::disabled(stop.second, foreground);
        // stops() returned a copy, so the changed list has to be set back.
        disabled.setStops(stops);
        return QBrush(disabled);
    }
    return QBrush(ThemeColorHelper::disabled(brush.color(), foreground));
}

} // namespace ThemeReadersDetail

// The tag name picks the reader for each child element. An unknown tag, a failed read, or an empty
// or repeated name ends the list there, with the earlier brushes kept.
bool ThemeConfigReader::readBrushesList(const QDomElement& list)
{
    const auto& readers = brushReaders();
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const auto reader = readers.find(e.tagName());
        if (reader == readers.end())
            return false;
        bool ok = false;
        // The reader returns a brush even when it fails, so ok must be tested before the brush is
        // stored.
        const QBrush brush = reader->second->read(e, colorMap, ok);
        const QString name = e.attribute("name");
        if (!ok || name.isEmpty() || brushMap.contains(name))
            return false;
        brushMap.insert(name, brush);
        if (e.attribute("internal") == QLatin1String("true"))
            internalBrushMap.insert(name, brush);
        const QBrush disabledBrush = ThemeReadersDetail::DisabledBrush(brush, name.contains("Foreground"));
        brushMap.insert(name + "Disabled", disabledBrush);
        internalBrushMap.insert(name + "Disabled", disabledBrush);
    }
    return true;
}

bool ThemeConfigReader::readFont(const QDomElement& font)
{
    const QDomElement family = font.firstChildElement("Family");
    if (family.isNull())
        return false;
    // The chain stops at the first size that fails: with a bad MediumSize, small and base are set
    // while medium and large keep their default fonts.
    return readFontSize(font, family.text(), "SmallSize", ThemeFont::SmallFontId) &&
           readFontSize(font, family.text(), "BaseSize", ThemeFont::BaseFontId) &&
           readFontSize(font, family.text(), "MediumSize", ThemeFont::MediumFontId) &&
           readFontSize(font, family.text(), "LargeSize", ThemeFont::LargeFontId);
}

bool ThemeConfigReader::readFontSize(const QDomElement& font, const QString& family, const char* sizeElement,
                                     ThemeFont::ThemeFontId id)
{
    bool ok = false;
    // A missing element has empty text, which is no integer, so it fails like a malformed size.
    const int size = font.firstChildElement(sizeElement).text().toInt(&ok);
    if (!ok)
        return false;
    const int weight = weightFromWord(font.firstChildElement("Weight").text());
    themeFonts.setFont(id, QFont(family, size, weight, false));
    return true;
}

// A missing section counts as read, with no opacities. An empty or repeated name ends the reading,
// and the entries before it stay.
bool ThemeConfigReader::readOpacities(const QDomElement& opacities)
{
    for (QDomElement e = opacities.firstChildElement("Opacity"); !e.isNull(); e = e.nextSiblingElement("Opacity")) {
        const QString name = e.attribute("name");
        if (name.isEmpty() || opacityMap.contains(name))
            return false;
        opacityMap.insert(name, e.text().toDouble());
    }
    return true;
}

// All four sizes are required, unlike the opacities, and each is stored under its element name,
// such as "BaseSize".
bool ThemeConfigReader::readCornerRadius(const QDomElement& radii)
{
    for (const char* element : {"SmallSize", "BaseSize", "MediumSize", "LargeSize"}) {
        const QDomElement e = radii.firstChildElement(element);
        if (e.isNull())
            return false;
        cornerRadiusMap.insert(element, e.text().toInt());
    }
    return true;
}

// Builds a map of maps: the outer key is a group's prefix and the inner key is the entry's name.
// BaseTheme::apply() stores the result as the application's theme_var property.
QVariantMap ThemeConfigReader::toThemeVariables() const
{
    QVariantMap variables;
    variables.insert(ThemeResources::getColorsVarPrefix(), toVariantGroup(colorMap));
    variables.insert(ThemeResources::getInternalColorsVarPrefix(), toVariantGroup(internalColorMap));
    variables.insert(ThemeResources::getBrushesVarPrefix(), toVariantGroup(brushMap));
    variables.insert(ThemeResources::getInternalBrushesVarPrefix(), toVariantGroup(internalBrushMap));
    variables.insert(ThemeResources::getOpacitiesVarPrefix(), toVariantGroup(opacityMap));
    variables.insert(ThemeResources::getCornerRadiusVarPrefix(), toVariantGroup(cornerRadiusMap));
    variables.insert(ThemeResources::getFontsVarPrefix(), QVariantMap(themeFonts.toVariantMap()));
    return variables;
}

// ---- brushes

bool LinearGradientBrushReader::parsePoint(const QString& text, QPointF& point)
{
    // Empty parts are kept so that a stray comma counts: "0,1" gives (0, 1), while "0,,1" has
    // three parts and fails, and "0," fails on its empty second number. A failed parse leaves the
    // point at (0, 0).
    const QStringList parts = text.split(',', Qt::KeepEmptyParts);
    point = QPointF(0, 0);
    if (parts.size() != 2)
        return false;
    bool okX = false, okY = false;
    const double x = parts[0].toDouble(&okX);
    const double y = parts[1].toDouble(&okY);
    if (!okX || !okY)
        return false;
    point = QPointF(x, y);
    return true;
}

BrushReader::~BrushReader() = default;

QBrush SolidBrushReader::read(const QDomElement& element, const QMap<QString, QColor>& colours, bool& ok)
{
    const QColor colour = colours.value(element.text());
    // A name missing from the map yields an invalid colour, which is how an unknown reference is
    // noticed.
    ok = colour.isValid();
    return QBrush(colour);
}

QBrush LinearGradientBrushReader::read(const QDomElement& element, const QMap<QString, QColor>& colours, bool& ok)
{
    // Starts as true and is only ever cleared, so one bad point or stop fails the brush even
    // though the remaining stops are still read.
    ok = true;
    QPointF start, end;
    if (!parsePoint(element.attribute("startPoint"), start))
        ok = false;
    if (!parsePoint(element.attribute("endPoint"), end))
        ok = false;
    QLinearGradient gradient(start, end);
    // The points are fractions of the painted shape, not pixels: from (0,0) to (0,1) runs from its
    // top to its bottom at any size.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    QGradientStops stops;
    for (QDomElement stop = element.firstChildElement("GradientStop"); !stop.isNull();
         stop = stop.nextSiblingElement("GradientStop")) {
        bool offsetOk = false;
        const double offset = stop.attribute("offset").toDouble(&offsetOk);
        const QColor colour = colours.value(stop.text());
        if (!colour.isValid() || !offsetOk)
            ok = false;
        stops.append({offset, colour});
    }
    gradient.setStops(stops);
    return QBrush(gradient);
}

const std::map<QString, std::unique_ptr<BrushReader>>& brushReaders()
{
    // Built once, on the first call. The entries are added one by one because an initializer list
    // would have to copy the unique_ptr values. A new kind of brush has to be registered here
    // under its tag name.
    static const auto readers = [] {
        std::map<QString, std::unique_ptr<BrushReader>> map;
        map.emplace("SolidBrush", std::make_unique<SolidBrushReader>());
        map.emplace("LinearGradientBrush", std::make_unique<LinearGradientBrushReader>());
        return map;
    }();
    return readers;
}

// ---- qpaletteMapping.xml

PaletteMappingReader::PaletteMappingReader(const QString& path, const QMap<QString, QBrush>& brushes,
                                           const QMap<QString, QColor>& colours, const QPalette& basePalette)
    : mappedPalette(basePalette)
{
    QDomDocument document;
    // On failure the palette stays the copy of the base palette made above.
    if (!readDocument(path, document, readStatus))
        return;
    const QDomElement root = document.firstChildElement("QPalette");
    bool allRead = true;
    for (QDomElement e = root.firstChildElement("ColorRole"); !e.isNull(); e = e.nextSiblingElement("ColorRole")) {
        // A bad role is noted but does not stop the loop, so the roles after it are still mapped.
        if (!readColorRole(e, brushes, colours, basePalette))
            allRead = false;
    }
    if (!allRead)
        readStatus = 2;
}

// Sets one role's brush in each listed colour group. It returns at the first bad group, and the
// groups before it stay changed. Groups that are not listed keep the base palette's brush.
bool PaletteMappingReader::readColorRole(const QDomElement& roleElement, const QMap<QString, QBrush>& brushes,
                                         const QMap<QString, QColor>& colours, const QPalette& basePalette)
{
    static const QMetaEnum roles = paletteEnum("ColorRole");
    static const QMetaEnum groups = paletteEnum("ColorGroup");
    bool known = false;
    const int roleValue = roles.keyToValue(roleElement.attribute("role").toLatin1().constData(), &known);
    // The count of roles is an enumerator too, but no role: it would address a brush past the end.
    if (!known || roleValue < 0 || roleValue >= QPalette::NColorRoles)
        return false;
    const auto role = QPalette::ColorRole(roleValue);
    for (QDomElement g = roleElement.firstChildElement("ColorGroup"); !g.isNull();
         g = g.nextSiblingElement("ColorGroup")) {
        const int groupValue = groups.keyToValue(g.attribute("group").toLatin1().constData(), &known);
        // The count of groups is also an enumerator but names no group, so it is refused like an
        // unknown word.
        if (!known || groupValue == QPalette::NColorGroups)
            return false;
        const auto group = QPalette::ColorGroup(groupValue);
        const QString text = g.text();
        QBrush brush = basePalette.brush(group, role);
        // Text starting with "@" refers to a theme entry, so "@Accent" looks up Accent; any other
        // text, such as "#ff0000", must be a colour in itself.
        if (!text.startsWith('@')) {
            const QColor colour(text);
            if (!colour.isValid())
                return false;
            brush = QBrush(colour);
        } else {
            const QString key = text.mid(1);
            // Brushes are searched before colours, so a brush wins when both maps hold the name.
            if (brushes.contains(key))
                brush = brushes.value(key);
            else if (colours.contains(key))
                brush = QBrush(colours.value(key));
            else
                return false;
        }
        if (role == QPalette::Highlight) {
            QColor colour = brush.color();
            // Replaces whatever alpha the colour had, making the highlight colour 60% opaque, 153
            // of 255.
            colour.setAlphaF(0.6);
            brush.setColor(colour);
        }
        mappedPalette.setBrush(group, role, brush);
    }
    return true;
}

} // namespace Ynk
