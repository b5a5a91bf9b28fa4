// The look of the application: the themes found beside the host, Dusk applied, and what the
// theme then answers (the style, the palette, theme values, icons and cursors), each checked
// against the theme's own files read here with a stream reader.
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
#include <QXmlStreamReader>

#include <map>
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

// The values a theme's config.xml gives: "colors/<name>" for each colour, "opacities/<name>" and
// "cornerRadius/<size>", as texts.
std::map<std::string, std::string> themeFileValues(const QString& configFile)
{
    std::map<std::string, std::string> values;
    QFile file(configFile);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader reader(&file);
    QStringList path;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            path << reader.name().toString();
            const QString element = path.last();
            const QString name = reader.attributes().value("name").toString();
            if (element == "Color")
                values["colors/" + name.toStdString()] = reader.readElementText().toLower().toStdString();
            else if (element == "Opacity")
                values["opacities/" + name.toStdString()] = reader.readElementText().toStdString();
            else if (path.size() == 3 && path[1] == "CornerRadius")
                values["cornerRadius/" + element.toStdString()] = reader.readElementText().toStdString();
            if (reader.tokenType() == QXmlStreamReader::EndElement)   // readElementText ended the element
                path.removeLast();
        } else if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        }
    }
    return values;
}

int RunThemeSection(const QyrHost::Options&)
{
    QyrHost::Heading("Theme");
    QyrHost::Checks check;
    std::unique_ptr<QApplication> application;
    if (!check.That("a widget application can be made",
                    QCoreApplication::instance() == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr,
                    "another kind of application object exists"))
        return check.Result();
    static int argc = 1;
    static char name[] = "qyr-host";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        application = std::make_unique<QApplication>(argc, argv);

    auto& factory = Ynk::ThemeFactory::getInstance();
    factory.setThemesRepositoryPath(QCoreApplication::applicationDirPath() + "/themes");
    QyrHost::Line("repository: " + themeText(factory.getThemesRepositoryPath()));
    const QString themes = factory.getAvailableThemes().join(", ");
    QyrHost::Line("themes: " + themeText(themes));
    // The repository holds the two themes the build assembles.
    check.Equal("available themes", std::string("Dusk, Probe"), themeText(themes));
    Ynk::Theme* dusk = factory.getTheme("Dusk");
    if (!check.That("Dusk is in the repository", dusk != nullptr, "no theme named Dusk"))
        return check.Result();
    dusk->apply(qApp);
    QyrHost::Line("applied: " + themeText(dusk->getName()));
    check.Equal("applied theme", std::string("Dusk"), themeText(dusk->getName()));
    // With style sheets set, the application's style is the toolkit's style-sheet style over the theme's.
    const auto styles = qApp->findChildren<Ynk::BaseStyle*>();
    const QStyle* themeStyle = styles.isEmpty() ? QApplication::style() : styles.last();
    QyrHost::Line(std::string("style: ") + themeStyle->metaObject()->className() + " (application style " +
                  QApplication::style()->metaObject()->className() + ")");
    check.Equal("the theme's style", std::string("Ynk::BaseStyle"), std::string(themeStyle->metaObject()->className()));

    // What Dusk's files say, read without the theme readers.
    const auto expected = themeFileValues(factory.getThemesRepositoryPath() + "/Dusk/config.xml");
    const auto fileValue = [&](const std::string& key) {
        const auto found = expected.find(key);
        return found == expected.end() ? std::string("(not in the file)") : found->second;
    };
    // The palette maps the window role to the theme's background colour.
    const std::string window = themeText(QApplication::palette().color(QPalette::Window).name());
    QyrHost::Line("palette window colour: " + window);
    check.Equal("palette window colour (BackgroundColor)", fileValue("colors/BackgroundColor"), window);
    for (const char* key : {"colors/MainColor", "opacities/RubberBandOpacity", "cornerRadius/MediumSize"}) {
        const std::string value = themeText(Ynk::ThemeResources::getThemeVar(key).toString());
        QyrHost::Line(std::string(key) + ": " + value);
        check.Equal(key, fileValue(key), key == std::string("colors/MainColor") ? themeText(QString::fromStdString(value).toLower()) : value);
    }
    // Icons come from the embedded set or the theme's own folder; where is a property of the
    // build, so the check is that each is found.
    for (const char* icon : {"chevron.right", "action.close"}) {
        const QString folder = themeIconFolder(icon);
        QyrHost::Line(std::string(icon) + " found in: " + themeText(folder));
        check.That(std::string(icon) + " is found", folder != "(not found)", themeText(folder));
    }
    // The cursor table places the brush's hot spot at its tip, (1, 22).
    const QPoint hotSpot = Ynk::ThemeResources::getCursor("tool.brush").hotSpot();
    QyrHost::Line("tool.brush hot spot: (" + std::to_string(hotSpot.x()) + ", " + std::to_string(hotSpot.y()) + ")");
    check.Equal("tool.brush hot spot x", 1, hotSpot.x());
    check.Equal("tool.brush hot spot y", 22, hotSpot.y());
    return check.Result();
}

const QyrHost::RegisterSection themeSectionRegistration(60, "theme", RunThemeSection);

} // namespace
