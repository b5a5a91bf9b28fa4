/*
 * Sets up the theme while the application object is constructed. Both constructors pass through
 * init(), which lets the command line override the given names, then points the shared theme
 * factory at the repository and applies the theme. The current theme is only referenced here, so
 * it must outlive its use.
 */
#include "Paletra/ThemeQApplication.h"

#include "Paletra/Theme.h"
#include "Paletra/ThemeFactory.h"

#include <QDir>

namespace Ynk {

ThemeQApplication::ThemeQApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    init(QString(), QString());
}

ThemeQApplication::ThemeQApplication(int& argc, char** argv, const QString& theme, const QString& themesRepository)
    : QApplication(argc, argv)
{
    init(theme, themesRepository);
}

ThemeQApplication::~ThemeQApplication() = default;

Theme* ThemeQApplication::getCurrentTheme() const
{
    return currentTheme;
}

QString ThemeQApplication::getThemeRepository()
{
    return ThemeFactory::getInstance().getThemesRepositoryPath();
}

void ThemeQApplication::initThemesRepository(const QString& path)
{
    // The Themes folder beside the executable is used only when a caller passes an empty path;
    // init() does not call this with one.
    const QString chosen =
        path.isEmpty() ? QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("Themes") : path;
    ThemeFactory::getInstance().setThemesRepositoryPath(chosen);
}

void ThemeQApplication::setTheme(Theme& theme)
{
    theme.apply(this);
    currentTheme = &theme;
}

void ThemeQApplication::setTheme(const QString& name)
{
    if (Theme* theme = ThemeFactory::getInstance().getTheme(name))
        setTheme(*theme);
}

void ThemeQApplication::init(QString theme, QString repository)
{
    parseArguments(arguments(), theme, repository);
    // The repository comes before the theme, whose name is looked up in it.
    if (!repository.isEmpty())
        initThemesRepository(repository);
    if (!theme.isEmpty())
        setTheme(theme);
}

void ThemeQApplication::parseArguments(const QStringList& arguments, QString& theme, QString& repository) const
{
    static const QString themeOption = QStringLiteral("--theme");
    static const QString repositoryOption = QStringLiteral("--theme-repository");
    const auto valueAfter = [&arguments](const QString& option, QString& value) {
        const int at = arguments.indexOf(option);
        // An option given last has no value and leaves the default: "--theme Dark" yields "Dark",
        // a bare "--theme" changes nothing. Arguments are compared whole, so "--theme" does not
        // match "--theme-repository".
        if (at >= 0 && at + 1 < arguments.size())
            value = arguments.at(at + 1);
    };
    valueAfter(themeOption, theme);
    valueAfter(repositoryOption, repository);
}

} // namespace Ynk
