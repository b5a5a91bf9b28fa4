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
#include <QMessageBox>

namespace Qyr::Oskel::ShellLib {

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
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    box.setFont(font);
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
