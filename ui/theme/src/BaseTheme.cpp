// Reading a theme directory and applying it to the running application.
#include "Paletra/Theme.h"

#include "Paletra/BaseStyle.h"
#include "Paletra/ThemeResources.h"
#include "PaletraLogging.h"
#include "ThemeReaders.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QMetaEnum>
#include <QResource>
#include <QToolTip>

namespace Ynk {

namespace {

// The images folder is built from the theme's name: only a name that is one path component keeps
// it inside the theme directory.
bool isSafeThemeName(const QString& name)
{
    // Both kinds of slash are refused on every platform, and the dot names only as whole names:
    // "Dark.2" passes, "../Dark" fails on its slash.
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains('/') && !name.contains('\\');
}

// The Disabled group of the palette: every colour role darkened from its current-group colour,
// text-like roles by 150, the others by 125. The count of roles is skipped by name: it is no role.
void deriveDisabledGroup(QPalette& palette)
{
    const QMetaObject& meta = QPalette::staticMetaObject;
    const QMetaEnum roles = meta.enumerator(meta.indexOfEnumerator("ColorRole"));
    for (int i = 0; i < roles.keyCount(); ++i) {
        const QString key = QString::fromLatin1(roles.key(i));
        const int value = roles.value(i);
        // Values outside the range must be dropped too, since setBrush() would address a brush the
        // palette does not have.
        if (key == QLatin1String("NColorRoles") || value < 0 || value >= QPalette::NColorRoles)
            continue;
        const auto role = QPalette::ColorRole(value);
        const bool foreground =
            key.contains("Text") || key.contains("Foreground") || key.contains("Link") || value == 0;
        // The source is the palette's current group and the target is Disabled, so an alias key
        // that repeats a value starts from the same colour again instead of darkening it twice.
        palette.setBrush(QPalette::Disabled, role,
                         QBrush(ThemeColorHelper::disabled(palette.brush(role).color(), foreground)));
    }
}

QString readEmbeddedStyleSheets()
{
    QString text;
    QDirIterator it(QStringLiteral(":/Ynk/Paletra/stylesheets"), {QStringLiteral("*.qss")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qCDebug(paletraLog).noquote() << "Error reading stylesheet: " + file.errorString();
            // One unreadable sheet is left out; the others still load.
            continue;
        }
        // The sheets are joined with no separator, in the order the iterator finds them, so no
        // rule can count on a given file coming first.
        text += QString::fromUtf8(file.readAll());
    }
    return text;
}

} // namespace

Theme::~Theme() = default;

// Reads theme.xml at once, so getName() works before apply(). The other theme files wait until
// apply(), which also checks the status this read left behind.
BaseTheme::BaseTheme(const QString& directoryPath)
    : directoryPath(directoryPath)
    , infoReader(std::make_unique<ThemeInfoReader>(directoryPath + "/theme.xml"))
{
}

BaseTheme::~BaseTheme() = default;

QString BaseTheme::getName()
{
    return infoReader->name();
}

void BaseTheme::apply(QApplication* application)
{
    // Without a readable theme.xml the application stays as it was. Later read errors are only
    // logged, and the theme goes on with whatever was read.
    if (infoReader->status() != 0) {
        qCDebug(paletraLog).noquote() << "Error reading theme configuration file " + directoryPath + "/theme.xml";
        return;
    }

    // The fonts are registered before the application font is set, so config.xml can name a family
    // that only the theme ships.
    const QDir fonts(directoryPath + "/Fonts");
    for (const QFileInfo& font : fonts.entryInfoList({QStringLiteral("*.ttf")}, QDir::NoFilter, QDir::Unsorted))
        QFontDatabase::addApplicationFont(font.absoluteFilePath());

    const QString configPath = directoryPath + "/config.xml";
    const ThemeConfigReader config(configPath);
    if (config.status() != 0)
        qCDebug(paletraLog).noquote() << "Error reading theme palette file: " + configPath;

    const QString mappingPath = directoryPath + "/qpaletteMapping.xml";
    const PaletteMappingReader mapping(mappingPath, config.brushes(), config.colors(), application->palette());

    application->setProperty("theme_var", config.toThemeVariables());

    // The variable's presence counts, not its value. When it is set, the palette, tooltip palette
    // and stylesheets are skipped, while fonts, icons and search paths still follow the theme.
    if (!qEnvironmentVariableIsSet("YNK_USE_NATIVE_STYLE")) {
        auto* style = new BaseStyle();
        if (mapping.status() != 0)
            qCDebug(paletraLog).noquote() << "Error reading theme QPalette mapping file: " + mappingPath;
        QPalette palette = mapping.palette();
        // Runs after the mapping, because it derives from the mapped colours; it replaces any
        // Disabled brush that the mapping file gave.
        deriveDisabledGroup(palette);
        style->setPalette(palette);
        // The application takes ownership of the style and deletes the one set before.
        QApplication::setStyle(style);
        QToolTip::setPalette(palette);
        application->setStyleSheet(ThemeResources::customizeStyleSheet(readEmbeddedStyleSheets()));
    }

    application->setFont(config.fonts().getFont(ThemeFont::BaseFontId));

    const QString name = getName();
    const bool hasImages = isSafeThemeName(name);
    const QString images = directoryPath + "/Images/" + name;
    if (hasImages) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << images);
        QIcon::setThemeName(name);
        const QDir scalable(images + "/scalable");
        for (const QString& entry : scalable.entryList(QDir::NoFilter, QDir::Unsorted)) {
            if (entry.endsWith(QLatin1String(".rcc")))
                QResource::registerResource(scalable.filePath(entry));
        }
    } else {
        qCDebug(paletraLog).noquote() << "Theme name is not a folder name, the theme's images are not used: " + name;
    }

    // Qt tries the paths of a prefix in the order they were added. The theme's folder goes first,
    // so its icon wins over a built-in one of the same name.
    if (hasImages)
        QDir::addSearchPath(ThemeResources::iconsPrefix(), images + "/scalable");
    QDir::addSearchPath(ThemeResources::iconsPrefix(), QStringLiteral(":/Icons"));
    if (hasImages)
        QDir::addSearchPath(ThemeResources::cursorsPrefix(), images + "/Cursors");
    QDir::addSearchPath(ThemeResources::cursorsPrefix(), QStringLiteral(":/Cursors"));
    if (hasImages)
        QDir::addSearchPath(ThemeResources::themeResourcesPrefix(), images + "/theme_resources");
}

} // namespace Ynk
