/*
 * Finds themes by folder name in a repository directory and builds each on first request. Setting
 * the path must come first, as it fills the list of names that lookups use. Built themes are kept
 * in a cache that the singleton owns, so callers must not delete them.
 */
#include "Paletra/ThemeFactory.h"

#include "Paletra/Theme.h"

#include <QDir>

namespace Ynk {

ThemeFactory& ThemeFactory::getInstance()
{
    static ThemeFactory factory;
    return factory;
}

ThemeFactory::ThemeFactory() = default;

ThemeFactory::~ThemeFactory()
{
    qDeleteAll(themes);
}

void ThemeFactory::setThemesRepositoryPath(const QString& path)
{
    themesRepositoryPath = path;
    availableThemes.clear();
    const QDir repository(path);
    const QStringList names = repository.entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names)
        availableThemes.insert(name, repository.absolutePath() + "/" + name);
}

QString ThemeFactory::getThemesRepositoryPath() const
{
    return themesRepositoryPath;
}

QStringList ThemeFactory::getAvailableThemes() const
{
    return availableThemes.keys();
}

Theme* ThemeFactory::getTheme(const QString& name)
{
    if (Theme* kept = themes.value(name, nullptr))
        return kept;
    const QString directory = availableThemes.value(name);
    // An unknown name is not cached, so a repository set later can still supply it.
    if (directory.isEmpty())
        return nullptr;
    Theme* theme = readTheme(directory);
    themes.insert(name, theme);
    return theme;
}

Theme* ThemeFactory::readTheme(const QString& directory)
{
    return new BaseTheme(directory);
}

} // namespace Ynk
