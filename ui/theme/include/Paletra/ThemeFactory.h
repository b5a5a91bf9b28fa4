#pragma once
// The process-wide registry of themes found in a themes repository.

#include "Paletra/PaletraExport.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace Ynk {

class Theme;

class PALETRA_EXPORT ThemeFactory
{
public:
    static ThemeFactory& getInstance();

    ThemeFactory(const ThemeFactory&) = delete;
    ThemeFactory& operator=(const ThemeFactory&) = delete;

    void setThemesRepositoryPath(const QString& path);
    QString getThemesRepositoryPath() const;
    QStringList getAvailableThemes() const;
    // The theme kept under that name, or one read now; null for a name that is not listed.
    Theme* getTheme(const QString& name);

private:
    ThemeFactory();
    ~ThemeFactory();
    Theme* readTheme(const QString& directory);

    QString themesRepositoryPath;
    QMap<QString, QString> availableThemes;
    QMap<QString, Theme*> themes; // owned
};

} // namespace Ynk
