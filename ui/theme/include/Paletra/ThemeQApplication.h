#pragma once
// A QApplication that picks a theme from its arguments and the command line ("--theme",
// "--theme-repository") and applies it while it is being constructed.

#include "Paletra/PaletraExport.h"

#include <QApplication>

namespace Ynk {

class Theme;

class PALETRA_EXPORT ThemeQApplication : public QApplication
{
    Q_OBJECT
public:
    ThemeQApplication(int& argc, char** argv);
    ThemeQApplication(int& argc, char** argv, const QString& theme, const QString& themesRepository);
    ~ThemeQApplication() override;

    Theme* getCurrentTheme() const;
    QString getThemeRepository();
    void initThemesRepository(const QString& path);
    void setTheme(Theme& theme);
    void setTheme(const QString& name);

private:
    void init(QString theme, QString repository);
    void parseArguments(const QStringList& arguments, QString& theme, QString& repository) const;

    Theme* currentTheme = nullptr; // not owned
};

} // namespace Ynk
