/*
 * Looks up the colours, brushes, fonts, opacities, corner radii, icons and cursors of a theme by
 * name. The values live in one nested map in the application object's "theme_var" property, which
 * has to be filled before the first value getter runs. Single-value getters answer from per-group
 * copies, while the reverse lookups, path lookups and style sheet substitution read the property
 * on each call and so see a later change of it. Image files are found through QDir search paths.
 * ThemeColorHelper uses the reverse brush lookup to find or make an icon in a brush's colour, and
 * caches the result.
 */
#include "Paletra/ThemeResources.h"

#include "Inkwell/Helpers.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QDir>
#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>

namespace Ynk {

namespace ThemeResources {

// The function-local static is built on first use, so the returned reference stays valid and does
// not depend on the order in which other translation units initialise their globals.
#define PALETRA_NAME_FUNCTION(function, text)                                                                  \
    const QString& function()                                                                                  \
    {                                                                                                          \
        static const QString name(QStringLiteral(text));                                                       \
        return name;                                                                                           \
    }

// The first seven texts are group keys in the theme variable map, so the code that fills the map
// must use the same spelling. "icons" and "cursors" are QDir search path prefixes.
PALETRA_NAME_FUNCTION(getColorsVarPrefix, "colors")
PALETRA_NAME_FUNCTION(getInternalColorsVarPrefix, "internalColors")
PALETRA_NAME_FUNCTION(getBrushesVarPrefix, "brushes")
PALETRA_NAME_FUNCTION(getInternalBrushesVarPrefix, "internalBrushes")
PALETRA_NAME_FUNCTION(getFontsVarPrefix, "fonts")
PALETRA_NAME_FUNCTION(getOpacitiesVarPrefix, "opacities")
PALETRA_NAME_FUNCTION(getCornerRadiusVarPrefix, "cornerRadius")
PALETRA_NAME_FUNCTION(iconsPrefix, "icons")
PALETRA_NAME_FUNCTION(cursorsPrefix, "cursors")
PALETRA_NAME_FUNCTION(themeResourcesPrefix, "resources")

#undef PALETRA_NAME_FUNCTION

namespace {

QVariantMap themeVariables()
{
    return qApp != nullptr ? qApp->property("theme_var").toMap() : QVariantMap();
}

QVariantMap themeGroup(const QString& group)
{
    // A missing group, or an entry that is not a map, converts to an empty map, so later lookups
    // simply find nothing.
    return themeVariables().value(group).toMap();
}

// The getter's value of a name from its cached group: the stored value, a conversion of it, or the
// default for an unknown name.
template <typename T>
T valueOfGroup(const QVariantMap& group, const QString& name, const T& unknown)
{
    // An unknown name gives an invalid variant, which the isValid() test below turns into the
    // default.
    const QVariant value = group.value(name);
    if (value.canConvert<T>() && value.isValid()) {
        if (value.userType() == qMetaTypeId<T>())
            return value.value<T>();
        // convert() changes the variant in place, hence the copy. canConvert() only says that the
        // two types are convertible, while convert() also reports whether this value was: the
        // string "abc" passes the first for double and fails the second, which ends in the
        // default.
        QVariant converted = value;
        if (converted.convert(qMetaTypeId<T>()))
            return converted.value<T>();
    }
    return unknown;
}

// Each getter's cache is taken on its first call with an application object and never refreshed.
#define PALETRA_GROUP_CACHE(function, prefix)                                                                  \
    const QVariantMap& function()                                                                              \
    {                                                                                                          \
        static const QVariantMap cache = themeGroup(prefix());                                                 \
        return cache;                                                                                          \
    }

PALETRA_GROUP_CACHE(colorCache, getColorsVarPrefix)
PALETRA_GROUP_CACHE(brushCache, getBrushesVarPrefix)
PALETRA_GROUP_CACHE(fontCache, getFontsVarPrefix)
PALETRA_GROUP_CACHE(opacityCache, getOpacitiesVarPrefix)
PALETRA_GROUP_CACHE(cornerRadiusCache, getCornerRadiusVarPrefix)

#undef PALETRA_GROUP_CACHE

QString keyOfValue(const QString& group, const QVariant& value)
{
    if (qApp == nullptr)
        return QString();
    // Reads the live map, not the getters' copies. Several names may hold an equal value, so all
    // matches are gathered before one is chosen.
    const QVariantMap map = themeGroup(group);
    QStringList names;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == value)
            names.append(it.key());
    }
    // Names come in key order. With ControlBrush and MainBrush holding the same value the answer
    // is MainBrush, although ControlBrush sorts first; without a preferred prefix the first match
    // wins, and no match gives an empty string.
    for (const QString& name : names) {
        if (name.startsWith("Foreground") || name.startsWith("Main"))
            return name;
    }
    return names.value(0);
}

// Follows a path one map level per part: "colors/MainColor" takes the "colors" group and then its
// MainColor entry. The walk ends at the first value that is not a map, which includes the invalid
// value of an unknown name.
QVariant walkThemeVariables(const QVariantMap& variables, const QString& path)
{
    // Keeping empty parts guarantees at least one element, so parts.first() is valid even for an
    // empty path.
    const QStringList parts = path.split('/', Qt::KeepEmptyParts);
    QVariant value = variables.value(parts.first());
    for (int i = 1; i < parts.size(); ++i) {
        if (value.userType() != QMetaType::QVariantMap)
            break;
        value = value.toMap().value(parts[i]);
    }
    return value;
}

// The name as given wins; only then is each suffix appended, so "edit" can find "edit.svg".
QString findFileWithImageSuffix(const QString& base, const QList<QByteArray>& suffixes)
{
    if (QFileInfo::exists(base))
        return base;
    for (const QByteArray& suffix : suffixes) {
        const QString candidate = base + '.' + QString::fromLatin1(suffix);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

QString findFileInPaths(const QString& name, const QStringList& directories, const QList<QByteArray>& suffixes)
{
    // An empty name would leave just the directory path, which exists and would be returned as if
    // it were the file.
    if (name.isEmpty())
        return QString();
    // Directory order decides first: a suffixed match in an earlier directory beats an exact name
    // in a later one.
    for (const QString& directory : directories) {
        QString base = QDir::fromNativeSeparators(directory);
        if (!base.endsWith('/') && !name.startsWith('/'))
            base += '/';
        base += QDir::fromNativeSeparators(name);
        const QString candidate = findFileWithImageSuffix(base, suffixes);
        if (!candidate.isEmpty())
            return candidate;
    }
    return QString();
}

QString findIconFile(const QString& name)
{
    return findFileInPaths(name, QDir::searchPaths(iconsPrefix()), QImageReader::supportedImageFormats());
}

} // namespace

namespace {

// A single-value getter: the default for a missing application object, else the cached group's value.
template <typename T>
T cachedValue(const QVariantMap& (*cache)(), const QString& name, const T& withoutApplication, const T& unknown)
{
    // The cache is passed as a function and called only after this check. Calling it earlier would
    // fix an empty map in its static for the rest of the process.
    if (qApp == nullptr)
        return withoutApplication;
    return valueOfGroup(cache(), name, unknown);
}

} // namespace

QColor getColor(const QString& name)
{
    return cachedValue(colorCache, name, QColor(), QColor());
}

QBrush getBrush(const QString& name)
{
    return cachedValue(brushCache, name, QBrush(), QBrush());
}

QFont getFont(const QString& name)
{
    return cachedValue(fontCache, name, QFont(), QFont());
}

double getOpacity(const QString& name)
{
    // The two defaults differ: 1.0 (opaque) without an application object, 0.0 (fully transparent)
    // for a name the theme does not have.
    return cachedValue(opacityCache, name, 1.0, 0.0);
}

double getCornerRadius(const QString& name)
{
    return cachedValue(cornerRadiusCache, name, 0.0, 0.0);
}

QString getColorKey(const QColor& colour)
{
    return keyOfValue(getColorsVarPrefix(), QVariant::fromValue(colour));
}

QString getBrushKey(const QBrush& brush)
{
    return keyOfValue(getBrushesVarPrefix(), QVariant::fromValue(brush));
}

QStringList getColors(const QRegularExpression& pattern)
{
    QStringList names;
    const QVariantMap colours = getThemeVar(getColorsVarPrefix()).toMap();
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        // An unanchored pattern matches anywhere in the name, so "Main" also selects names that
        // merely contain it.
        if (pattern.match(it.key()).hasMatch())
            names.append(it.key());
    }
    return names;
}

QVariant getThemeVar(const QString& path, const QVariant& defaultValue)
{
    // Without an application object there is no map: the default answers.
    if (qApp == nullptr)
        return defaultValue;
    const QVariant value = walkThemeVariables(themeVariables(), path);
    return value.isValid() ? value : defaultValue;
}

QString customizeStyleSheet(const QString& styleSheet)
{
    if (qApp == nullptr)
        return styleSheet;
    const QVariantMap variables = themeVariables();
    QString result = styleSheet;
    // Matches a variable written as @path@, where the path consists of word characters and
    // slashes, for example @colors/MainColor@. Group 2 is the path without its markers.
    static const QRegularExpression variable(QStringLiteral("(@)([\\w%1]+)(@)").arg(QStringLiteral("/")));
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch match = variable.match(result, from);
        if (!match.hasMatch())
            break;
        const QVariant value = walkThemeVariables(variables, match.captured(2));
        if (value.isValid()) {
            const QString text = value.toString();
            result.replace(match.capturedStart(0), match.capturedLength(0), text);
            // The search resumes behind the inserted text, so a value that itself contains @...@
            // is not expanded again and the loop cannot run forever.
            from = match.capturedStart(0) + text.size();
        } else {
            // An unknown variable stays in the text as it is; moving past it keeps the loop from
            // finding it again.
            from = match.capturedEnd(3);
        }
    }
    return result;
}

QIcon getIcon(const QString& name)
{
    const QString file = findIconFile(name);
    return file.isEmpty() ? QIcon() : QIcon(file);
}

QStringList getIcons(const QRegularExpression& pattern)
{
    QStringList names;
    for (const QString& directory : QDir::searchPaths(iconsPrefix())) {
        const QFileInfoList files = QDir(directory).entryInfoList(QDir::Files, QDir::Unsorted);
        for (const QFileInfo& file : files) {
            const QString fileName = file.fileName();
            // The pattern sees the whole file name with its suffix, while the list gets the name
            // without the last suffix. Files ending in "Brush.svg" are left out; the recoloured
            // variants looked up by makeModifiedIconWithForegroundBrush end that way.
            if (!pattern.match(fileName).hasMatch() || fileName.contains("Brush.svg"))
                continue;
            const QString baseName = file.completeBaseName();
            // The same icon may be present in several directories or formats and is listed once.
            if (!names.contains(baseName))
                names.append(baseName);
        }
    }
    return names;
}

QPixmap getPixmap(const QString& name, const QSize& size)
{
    const QString file = findIconFile(name);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QPixmap();
    QImageReader reader(file);
    // Set before reading, so that the image is decoded at the requested size; an invalid size
    // leaves it unscaled.
    reader.setScaledSize(size);
    return QPixmap::fromImageReader(&reader);
}

QCursor getCursor(const QString& name)
{
    const QString file =
        findFileInPaths(name, QDir::searchPaths(cursorsPrefix()), QImageReader::supportedImageFormats());
    const QPixmap pixmap(file);
    // QCursor takes a negative hot spot as the centre of the pixmap.
    QPoint hotSpot(-1, -1);
    if (QFileInfo(file).suffix() == QLatin1String("cur")) {
        hotSpot = QPoint(0, 0);
        QFile cursorFile(file);
        if (cursorFile.open(QIODevice::ReadOnly)) {
            // Type at bytes 2-3 (2 = cursor), first image's hot spot at bytes 10-13; a file too short
            // to hold them keeps (0, 0).
            const QByteArray header = cursorFile.read(14);
            // Little-endian 16-bit read: bytes 5 and 1 give 5 + 1 × 256 = 261. The quint8 casts
            // keep bytes above 127 from turning negative.
            const auto word = [&header](int at) {
                return int(quint8(header[at])) | (int(quint8(header[at + 1])) << 8);
            };
            // The size test must come first, since word() indexes the header unchecked.
            if (header.size() >= 14 && word(2) == 2)
                hotSpot = QPoint(word(10), word(12));
        }
    }
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

} // namespace ThemeResources

namespace ThemeColorHelper {

QColor disabled(const QColor& colour, bool foreground)
{
    // A factor of 150 divides the brightness by 1.5 and 125 by 1.25, so a brightness of 150
    // becomes 100 for a foreground and 120 otherwise.
    return colour.darker(foreground ? 150 : 125);
}

namespace {

// Prefers a ready-made icon over recolouring: first the icon theme, then the built-in resource,
// and only then the helper.
QIcon makeModifiedIconWithForegroundBrush(const QIcon& icon, const QBrush& brush)
{
    QString key = ThemeResources::getBrushKey(brush);
    // Icon names put the state before "Brush": the key MainBrushDisabled becomes
    // MainDisabledBrush, so an icon named edit is looked up as edit.MainDisabledBrush.
    key.replace("BrushDisabled", "DisabledBrush");
    const QString name = icon.name() + '.' + key;
    QIcon result = QIcon::fromTheme(name);
    const QString resourceFile = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    if (result.isNull() && QFile::exists(resourceFile))
        result = QIcon(resourceFile);
    if (result.isNull())
        return Helpers::getModifiedIconWithForegroundBrush(icon, QBrush(QColor("#DDE3E8")), brush,
                                                           key.contains("Disabled"));
    return result;
}

} // namespace

// The style recolours icons on nearly every draw; finding the brush's name scans the theme's
// brushes and recolouring renders 256 × 256 pixmaps, so the results are kept by icon, icon theme
// and brush colour. Painting happens on the GUI thread only.
QIcon getModifiedIconWithForegroundBrush(QIcon icon, QBrush brush)
{
    // Null icons bypass the cache, as they have no identity of their own to key on.
    if (icon.isNull())
        return makeModifiedIconWithForegroundBrush(icon, brush);
    // An icon without a name is told apart by its cacheKey() instead.
    const QString identity = icon.name().isEmpty() ? QString::number(icon.cacheKey()) : icon.name();
    // An icon named edit under the icon theme Dusk with a solid opaque red brush gives
    // "edit|Dusk|ffff0000|1".
    const QString cacheKey = QStringLiteral("%1|%2|%3|%4")
                                 .arg(identity, QIcon::themeName(), QString::number(brush.color().rgba(), 16))
                                 .arg(int(brush.style()));
    // Each entry has the default cost of 1, so up to 256 icons are held and the least recently
    // used are dropped first.
    static QCache<QString, QIcon> cache(256);
    if (const QIcon* cached = cache.object(cacheKey))
        return *cached;
    const QIcon result = makeModifiedIconWithForegroundBrush(icon, brush);
    // The cache owns the inserted object and may delete it at a later insertion, so callers
    // receive a copy.
    cache.insert(cacheKey, new QIcon(result));
    return result;
}

} // namespace ThemeColorHelper

} // namespace Ynk
