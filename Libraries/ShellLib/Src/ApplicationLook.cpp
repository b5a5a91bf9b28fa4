// The application's look and its start-up dialogs: theme, appended style sheets, help, version,
// debugger break and the stand-alone error box.
#include "AboutDialogBase.h"
#include "Application.h"

#include <Paletra/Theme.h>
#include <Paletra/ThemeFactory.h>
#include <Paletra/ThemeResources.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QStringList>

namespace Qyr::Oskel::ShellLib {

namespace ApplicationLookDetail {

// "Consolas", fixed pitch. Where that family is missing and the system's substitute for it is
// proportional (fontconfig without an alias for it), the first fixed-pitch family installed
// follows it in the family list, so the usage text still lines up.
QFont HelpFont()
{
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (QFontInfo(font).fixedPitch())
        return font;
    const QFontDatabase fonts;
    QStringList families{font.family()};
    const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    if (fonts.isFixedPitch(system))
        families << system;
    for (const QString& family : fonts.families()) {
        if (families.size() > 1)
            break;
        if (fonts.isFixedPitch(family))
            families << family;
    }
    font.setFamilies(families);
    return font;
}

} // namespace ApplicationLookDetail

void Application::ApplyThemeToApplication(const QString& themeName)
{
    Ynk::ThemeFactory& factory = Ynk::ThemeFactory::getInstance();
    factory.setThemesRepositoryPath(QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("themes"));
    Ynk::Theme* theme = factory.getTheme(themeName);
    setProperty("appCurrentTabBold", true);
    if (theme != nullptr)
        theme->apply(this);
}

void Application::LoadStyleSheet(const QString& fileName)
{
    // A missing or unreadable resource contributes nothing.
    QString text;
    QFile resource(QStringLiteral(":/qss/") + fileName);
    if (resource.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(resource.readAll());
    setStyleSheet(styleSheet() + Ynk::ThemeResources::customizeStyleSheet(text));
}

void Application::CheckDebugOptions()
{
    if (!m_options.Pause)
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Break"), QStringLiteral("Press Ok to continue"));
    box.exec();
}

void Application::DisplayHelp(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Usage information"), text, QMessageBox::Ok);
    box.setFont(ApplicationLookDetail::HelpFont());
    box.exec();
}

void Application::DisplayVersion()
{
    if (!m_aboutDialog)
        m_aboutDialog = std::make_shared<AboutDialogBase>(nullptr);
    m_aboutDialog->exec();
}

void Application::RunUnhandledCommandLineOption()
{
    switch (m_commandLineParseResult) {
    case ICommandLineParser::Error:
    case ICommandLineParser::HelpRequested:
        DisplayHelp(m_helpText);
        break;
    case ICommandLineParser::VersionRequested:
        DisplayVersion();
        break;
    case ICommandLineParser::Ok:
        break;
    }
}

void Application::ShowErrorDialog(const QString& message, const QString& details)
{
    const QString text = details.isEmpty() ? message : message + QStringLiteral("\n\n") + details;
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Close);
    box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    box.exec();
}

} // namespace Qyr::Oskel::ShellLib
