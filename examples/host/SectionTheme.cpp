// The look of the application: the themes found beside the host, Dusk applied, and what the
// theme then answers (the style, the palette, theme values, icons and cursors).
#include "DemoSection.h"

#include "Paletra/BaseStyle.h"
#include "Paletra/Theme.h"
#include "Paletra/ThemeFactory.h"
#include "Paletra/ThemeResources.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QIcon>
#include <QStyle>

#include <memory>

namespace {

std::string themeText(const QString& value)
{
    return value.toStdString();
}

// Where the icon search finds a name: the first "icons" folder holding it.
QString themeIconFolder(const QString& name)
{
    for (const QString& folder : QDir::searchPaths(Ynk::ThemeResources::iconsPrefix())) {
        if (QFile::exists(folder + "/" + name + ".svg"))
            return folder;
    }
    return "(not found)";
}

int RunThemeSection(const QyrHost::Options&)
{
    QyrHost::Heading("Theme");
    std::unique_ptr<QApplication> application;
    if (QCoreApplication::instance() != nullptr && qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        QyrHost::Line("another kind of application object exists; skipped");
        return 0;
    }
    static int argc = 1;
    static char name[] = "qyr-host";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        application = std::make_unique<QApplication>(argc, argv);

    auto& factory = Ynk::ThemeFactory::getInstance();
    factory.setThemesRepositoryPath(QCoreApplication::applicationDirPath() + "/themes");
    QyrHost::Line("repository: " + themeText(factory.getThemesRepositoryPath()));
    QyrHost::Line("themes: " + themeText(factory.getAvailableThemes().join(", ")));
    Ynk::Theme* dusk = factory.getTheme("Dusk");
    if (dusk == nullptr) {
        QyrHost::Line("Dusk is not in the repository");
        return 1;
    }
    dusk->apply(qApp);
    QyrHost::Line("applied: " + themeText(dusk->getName()));
    // With style sheets set, the application's style is the toolkit's style-sheet style over the theme's.
    const auto styles = qApp->findChildren<Ynk::BaseStyle*>();
    const QStyle* themeStyle = styles.isEmpty() ? QApplication::style() : styles.last();
    QyrHost::Line(std::string("style: ") + themeStyle->metaObject()->className() + " (application style " +
                  QApplication::style()->metaObject()->className() + ")");
    QyrHost::Line("palette window colour: " + themeText(QApplication::palette().color(QPalette::Window).name()));
    QyrHost::Line("colors/MainColor: " + themeText(Ynk::ThemeResources::getThemeVar("colors/MainColor").toString()));
    QyrHost::Line("opacities/RubberBandOpacity: " +
                  themeText(Ynk::ThemeResources::getThemeVar("opacities/RubberBandOpacity").toString()));
    QyrHost::Line("cornerRadius/MediumSize: " + themeText(Ynk::ThemeResources::getThemeVar("cornerRadius/MediumSize").toString()));
    QyrHost::Line("chevron.right found in: " + themeText(themeIconFolder("chevron.right")));
    QyrHost::Line("action.close found in: " + themeText(themeIconFolder("action.close")));
    const QPoint hotSpot = Ynk::ThemeResources::getCursor("tool.brush").hotSpot();
    QyrHost::Line("tool.brush hot spot: (" + std::to_string(hotSpot.x()) + ", " + std::to_string(hotSpot.y()) + ")");
    return 0;
}

const QyrHost::RegisterSection themeSectionRegistration(60, "theme", RunThemeSection);

} // namespace
