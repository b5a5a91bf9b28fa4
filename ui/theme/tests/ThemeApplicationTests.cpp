// Applying a theme: the variable map, the style and its palette, the style sheets, the font, the
// search paths; failures and hostile theme names; the generated themes themselves.
#include "PaletraTestSupport.h"
#include "ThemeReaders.h"

#include "Paletra/BaseStyle.h"
#include "Paletra/Theme.h"
#include "Paletra/ThemeResources.h"

#include <QIcon>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QResource>



namespace ThemeApplicationTests {

namespace {

using namespace PaletraTest;
namespace R = Ynk::ThemeResources;

// The message handler is a plain function pointer and can carry no state, so the captured lines
// live in this function-local static, shared by the handler and the helpers below.
QStringList& capturedDebug()
{
    static QStringList lines;
    return lines;
}

void captureDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Other severities and categories are discarded while this handler is installed, so unrelated
    // Qt messages can't disturb the exact comparisons of message lists.
    if (type == QtDebugMsg && QString::fromLatin1(context.category) == "ynk.paletra")
        capturedDebug().append(message);
}

// The installed base style: the application's style, or the one under the style-sheet style.
Ynk::BaseStyle* installedBaseStyle()
{
    // With a style sheet set, the application's style can be Qt's wrapper around the real one, in
    // which case this cast fails and the search below takes over.
    if (auto* style = qobject_cast<Ynk::BaseStyle*>(QApplication::style()))
        return style;
    // This finds the style only as a child object of the application. With none there it returns
    // null, which the native style test relies on; with several, the last in the list is taken.
    const auto styles = qApp->findChildren<Ynk::BaseStyle*>();
    return styles.isEmpty() ? nullptr : styles.last();
}

void listenToDebug()
{
    // Debug output of the category must be enabled explicitly, or the messages might never reach
    // the handler. The rule stays in force afterwards; only the handler is put back by
    // applyListening().
    QLoggingCategory::setFilterRules("ynk.paletra.debug=true");
    qInstallMessageHandler(captureDebug);
    // Clearing here keeps messages of an earlier run out of the next result.
    capturedDebug().clear();
}

// Applies the theme directory and returns the library's debug messages.
QStringList applyListening(const QString& directory)
{
    listenToDebug();
    // The theme object is a temporary that is gone after this statement; the callers then inspect
    // what it left on the application and in Qt's global settings.
    Ynk::BaseTheme(directory).apply(&application());
    // Null restores Qt's default handler, so later messages are printed again.
    qInstallMessageHandler(nullptr);
    // Returned by value, so a later listenToDebug() that clears the list doesn't change a result
    // already handed out.
    return capturedDebug();
}


TEST(ThemeApplication, PublishesTheSevenGroupsInstallsTheStyleAndFillsTheStyleSheets)
{
    QApplication& app = application();
    Ynk::BaseTheme theme(themesDir() + "/Dusk");
    EXPECT_EQ(theme.getName(), "Dusk");
    theme.apply(&app);

    const QVariantMap variables = app.property("theme_var").toMap();
    // A QVariantMap lists its keys in sorted order, so the expectation is alphabetical and says
    // nothing about the order of publishing.
    EXPECT_EQ(variables.keys(), (QStringList{"brushes", "colors", "cornerRadius", "fonts", "internalBrushes",
                                             "internalColors", "opacities"}));
    EXPECT_EQ(variables.value("opacities").toMap().value("RubberBandOpacity").toDouble(), 0.3);
    EXPECT_EQ(variables.value("cornerRadius").toMap().value("MediumSize").toInt(), 4);

    auto* style = installedBaseStyle();
    // Fatal, because the style is dereferenced just below.
    ASSERT_NE(style, nullptr);
    const QColor window = R::getThemeVar("colors/BackgroundColor").value<QColor>();
    // The colour is followed from the published variable to the style's palette and then to the
    // application's palette; a break in either step shows up separately.
    EXPECT_EQ(style->standardPalette().color(QPalette::Active, QPalette::Window), window);
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Window), window);

    const QString sheet = app.styleSheet();
    // Placeholders in the embedded sheets are written between @ signs, as in @colors/MainColor@,
    // so one left over means a name that wasn't replaced.
    EXPECT_FALSE(sheet.contains('@')) << sheet.toStdString();
    // These two selectors come from different embedded sheets, which shows that both were joined
    // into the application's sheet.
    EXPECT_TRUE(sheet.contains("QHeaderView::section"));
    EXPECT_TRUE(sheet.contains("QFontComboBox QAbstractItemView"));
    EXPECT_TRUE(sheet.contains(R::getThemeVar("colors/BackgroundSubLevel2Color").value<QColor>().name()));

    EXPECT_EQ(QApplication::font().family(), "DejaVu Sans");
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    EXPECT_EQ(QIcon::themeName(), "Dusk");
}

TEST(ThemeApplication, TheDisabledGroupDarkensEveryRoleAndSkipsOnlyTheRoleCount)
{
    QApplication& app = application();
    Ynk::BaseTheme(themesDir() + "/Probe").apply(&app);
    const QPalette palette = installedBaseStyle()->standardPalette();
    // The roles are taken from Qt's meta-object rather than from a list here, so roles of a newer
    // Qt are covered too. Two keys may share one value, in which case that role is checked under
    // both names.
    const QMetaEnum roles = QPalette::staticMetaObject.enumerator(QPalette::staticMetaObject.indexOfEnumerator("ColorRole"));
    int checked = 0;
    for (int i = 0; i < roles.keyCount(); ++i) {
        const QString key = roles.key(i);
        const int value = roles.value(i);
        // NColorRoles is the number of roles, not a role, and must not be used to look up a
        // colour.
        if (value >= QPalette::NColorRoles)
            continue;
        const auto role = QPalette::ColorRole(value);
        // Roles for text and links are darkened more than surfaces. ButtonText gets factor 150,
        // Button 125 and Highlight 125.
        const bool text = key.contains("Text") || key.contains("Foreground") || key.contains("Link") || value == 0;
        SCOPED_TRACE(key.toStdString());
        // darker(150) divides the brightness by 1.5, so a value of 150 becomes 100; darker(125)
        // divides it by 1.25.
        EXPECT_EQ(palette.color(QPalette::Disabled, role), palette.color(QPalette::Active, role).darker(text ? 150 : 125));
        ++checked;
    }
    // Guards against a loop that passes because it found few or no roles.
    EXPECT_GE(checked, 21);
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::PlaceholderText),
              palette.color(QPalette::Active, QPalette::PlaceholderText).darker(150));

    // The Highlight role is the theme colour at alpha 0.6.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // 0.6 * 255 is 153.
    EXPECT_EQ(highlight.alpha(), qRound(0.6 * 255));
    // rgb() ignores the alpha channel, so this compares the colour alone and the translucency is
    // covered by the line above.
    EXPECT_EQ(highlight.rgb(), R::getThemeVar("colors/PaletteHighlightColor").value<QColor>().rgb());
}

TEST(ThemeApplication, SearchPathsOfTwoThemesKeepTheFirstThemeFirst)
{
    QApplication& app = application();
    Ynk::BaseTheme(themesDir() + "/Dusk").apply(&app);
    Ynk::BaseTheme(themesDir() + "/Probe").apply(&app);
    const QString dusk = themesDir() + "/Dusk/Images/Dusk";
    const QString probe = themesDir() + "/Probe/Images/Probe";
    // Each apply appends its folder and then the embedded one, so ":/Icons" appears twice. The
    // exact list holds only if no theme was applied earlier in the process, as search paths are
    // process-wide.
    EXPECT_EQ(QDir::searchPaths("icons"), (QStringList{dusk + "/scalable", ":/Icons", probe + "/scalable", ":/Icons"}));
    EXPECT_EQ(QDir::searchPaths("cursors"), (QStringList{dusk + "/Cursors", ":/Cursors", probe + "/Cursors", ":/Cursors"}));
    EXPECT_EQ(QDir::searchPaths("resources"), (QStringList{dusk + "/theme_resources", probe + "/theme_resources"}));
    // Qt tries search paths in order and takes the first match, so the first theme wins for
    // prefixed names although Probe was applied last.
    EXPECT_EQ(QFileInfo("icons:action.close.svg").absoluteFilePath(), dusk + "/scalable/action.close.svg");
    EXPECT_EQ(QFileInfo("cursors:tool.pen.cur").absoluteFilePath(), dusk + "/Cursors/tool.pen.cur");
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(dusk));
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(probe));
    // Unlike the search paths, the icon theme name is a single value, and the last theme applied
    // sets it.
    EXPECT_EQ(QIcon::themeName(), "Probe");

    QFile about("resources:about.txt");
    ASSERT_TRUE(about.open(QIODevice::ReadOnly));
    EXPECT_TRUE(about.readAll().startsWith("Dusk theme resources"));
    // The lower-case folder is not the embedded ":/Icons", since resource paths are
    // case-sensitive. It appears when a theme's compiled resource file is registered, which the
    // test of hostile names uses as its sign.
    EXPECT_TRUE(QFile::exists(":/icons/action.delete.MainBrush.svg"));
}

TEST(ThemeApplication, NativeStyleKeepsTheToolkitsStyleButInstallsTheRest)
{
    // Set before the application object is requested, so the variable is visible both while that
    // is created and while the theme is applied.
    qputenv("YNK_USE_NATIVE_STYLE", "1");
    QApplication& app = application();
    const QString styleBefore = QApplication::style()->objectName();
    Ynk::BaseTheme(themesDir() + "/Dusk").apply(&app);
    // Removed again because the environment is shared by whatever runs later in this process.
    qunsetenv("YNK_USE_NATIVE_STYLE");
    // Null here means no base style exists even as a child of the application, not merely that
    // another style is active.
    EXPECT_EQ(installedBaseStyle(), nullptr);
    EXPECT_EQ(QApplication::style()->objectName(), styleBefore);
    EXPECT_TRUE(app.styleSheet().isEmpty());
    EXPECT_TRUE(app.property("theme_var").toMap().contains("colors"));
    EXPECT_EQ(QApplication::font().family(), "DejaVu Sans");
    EXPECT_TRUE(QDir::searchPaths("icons").contains(":/Icons"));
}

TEST(ThemeApplication, AnUnreadableThemeFileMakesApplyANoOpWithItsMessage)
{
    QApplication& app = application();
    ScratchTheme theme;
    // The elements are never closed, so the XML ends in a parse error even though a name could be
    // read from it.
    theme.write("theme.xml", "<theme><name>Broken");
    // Comparing the whole list shows that apply stopped at this file: had it gone on, the missing
    // palette and mapping files would have been reported too.
    EXPECT_EQ(applyListening(theme.path), QStringList{"Error reading theme configuration file " + theme.path + "/theme.xml"});
    // An invalid variant means the property was never set, so this needs a process in which no
    // theme was applied before.
    EXPECT_FALSE(app.property("theme_var").isValid());
    EXPECT_TRUE(QDir::searchPaths("icons").isEmpty());
}

TEST(ThemeApplication, MissingFilesAreReportedAndANamelessThemeUsesTheImagesFolderItself)
{
    ScratchTheme theme;
    // Well-formed XML without a name, so this case passes the check that stops a broken file.
    theme.write("theme.xml", "<theme/>");
    const QStringList messages = applyListening(theme.path);
    // Both messages must appear: a missing palette file doesn't keep apply from going on to the
    // mapping file.
    EXPECT_TRUE(messages.contains("Error reading theme palette file: " + theme.path + "/config.xml"));
    EXPECT_TRUE(messages.contains("Error reading theme QPalette mapping file: " + theme.path + "/qpaletteMapping.xml"));
    EXPECT_EQ(QIcon::themeName(), "");
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(theme.path + "/Images/"));
    // The theme's name would stand between the two slashes; without one, the scalable folder is
    // looked for directly under Images.
    EXPECT_EQ(QDir::searchPaths("icons"), (QStringList{theme.path + "/Images//scalable", ":/Icons"}));
}

TEST(ThemeApplication, AHostileThemeNameUsesNoImagesFolder)
{
    QApplication& app = application();
    // The extra folder level leaves room above the theme but inside the temporary directory, so
    // the name "../.." leads to a place the test controls.
    ScratchTheme theme("inner/theme");
    // A compiled resource file outside the theme directory that the name would reach.
    const QString outside = theme.root.path() + "/inner/scalable";
    QDir().mkpath(outside);
    // A real resource file is copied, so if the name were followed, registering it would make the
    // path checked below exist.
    QFile::copy(themesDir() + "/Dusk/Images/Dusk/scalable/Dusk.rcc", outside + "/evil.rcc");
    struct Row { const char* name; QByteArray themeName; };
    // Beyond climbing out, the rows cover both kinds of slash and the two special names that
    // contain none but still don't name a folder of their own.
    const Row rows[] = {{"parent", "../.."}, {"slash", "a/b"}, {"backslash", "a\\b"}, {"dot", "."}, {"dotdot", ".."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        theme.writeName(row.themeName);
        // Taken for each row, because Qt has default theme paths and only a change made by this
        // apply matters.
        const QStringList themePathsBefore = QIcon::themeSearchPaths();
        const QStringList messages = applyListening(theme.path);
        EXPECT_EQ(QIcon::themeSearchPaths(), themePathsBefore);
        EXPECT_FALSE(QFile::exists(":/icons/action.delete.MainBrush.svg"));
        // Only embedded folders may remain under these prefixes. The resources prefix has no
        // embedded fallback, so it must be empty.
        for (const QString& path : QDir::searchPaths("icons") + QDir::searchPaths("cursors"))
            EXPECT_TRUE(path.startsWith(":/")) << path.toStdString();
        EXPECT_TRUE(QDir::searchPaths("resources").isEmpty());
        // One message per apply, although the name would otherwise serve the icons, the cursors
        // and the icon theme.
        EXPECT_EQ(messages.filter("not a folder name").size(), 1);
        EXPECT_TRUE(app.property("theme_var").isValid());
    }
}

TEST(GeneratedThemes, BothLoadCleanlyAndDefineEveryNameOfTheTable)
{
    QFile names(QFileInfo(QStringLiteral(PALETRA_PROBE_TABLE)).absolutePath() + "/theme-names.txt");
    ASSERT_TRUE(names.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList table;
    for (const QByteArray& line : names.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            table.append(QString::fromUtf8(line));
    // Keeps the loops below from passing on an empty or cut-off list.
    ASSERT_GT(table.size(), 700);
    for (const char* themeName : {"Dusk", "Probe"}) {
        SCOPED_TRACE(themeName);
        const QString dir = themesDir() + "/" + themeName;
        const Ynk::ThemeConfigReader config(dir + "/config.xml");
        EXPECT_EQ(config.status(), 0);
        EXPECT_EQ(Ynk::ThemeInfoReader(dir + "/theme.xml").name(), themeName);
        for (const QString& name : table) {
            // The ending of the name decides which map must hold it: names ending in "Color" are
            // looked up among the colours, the rest among the brushes.
            const bool known = name.endsWith("Color") ? config.colors().contains(name) : config.brushes().contains(name);
            EXPECT_TRUE(known) << name.toStdString();
        }
        // These are the colours that the embedded style sheets refer to in their placeholders.
        for (const char* colour : {"BackgroundUpLevel1Color", "BackgroundSubLevel1Color", "BackgroundSubLevel2Color", "MainColor"})
            EXPECT_TRUE(config.colors().contains(colour));
        EXPECT_EQ(config.opacities().keys(), QStringList{"RubberBandOpacity"});
        EXPECT_EQ(config.fonts().getFont(Ynk::ThemeFont::BaseFontId).family(), "DejaVu Sans");
        const Ynk::PaletteMappingReader mapping(dir + "/qpaletteMapping.xml", config.brushes(), config.colors(), QPalette());
        EXPECT_EQ(mapping.status(), 0);
        EXPECT_TRUE(QFile::exists(dir + "/Fonts/DejaVuSans.ttf"));
        // The folder name appears twice because Images/Dusk is the icon search path and Qt then
        // looks for a folder named after the icon theme inside it.
        EXPECT_TRUE(QFile::exists(dir + "/Images/" + themeName + "/" + themeName + "/index.theme"));
    }
}

TEST(GeneratedThemes, TheProbeTableIsOneToOne)
{
    const QMap<QString, QColor> table = probeTable();
    ASSERT_GT(table.size(), 1000);
    const Ynk::ThemeConfigReader config(themesDir() + "/Probe/config.xml");
    ASSERT_EQ(config.status(), 0);
    // Maps each value seen so far to the one identity allowed to have it.
    QMap<QRgb, QString> owner;
    int compared = 0;
    const auto check = [&](const QString& name, const QColor& value) {
        // In a lambda a fatal check leaves only the lambda. A missing name is then not counted, so
        // the total at the end is off as well.
        ASSERT_TRUE(table.contains(name)) << name.toStdString();
        EXPECT_EQ(value.rgb(), table.value(name).rgb()) << name.toStdString();
        // A brush shares its value with the colour made for it, and so do their Disabled entries.
        const bool derived = name.endsWith("Disabled");
        // "Disabled" has 8 characters; removing it gives the name of the entry this one was
        // derived from.
        const QString base = derived ? name.chopped(8) : name;
        QString identity = name;
        // If the colours contain MainBrushColor, then MainBrush is recorded as MainBrushColor and
        // MainBrushDisabled as MainBrushColorDisabled, so sharing their values isn't a clash.
        if (base.endsWith("Brush") && config.colors().contains(base + "Color"))
            identity = base + "Color" + (derived ? "Disabled" : "");
        const QRgb rgb = value.rgb();
        // A value may return only under the same identity; two unrelated names with one colour
        // would make a pixel's origin ambiguous.
        if (owner.contains(rgb)) {
            EXPECT_EQ(owner.value(rgb), identity) << name.toStdString();
        }
        owner.insert(rgb, identity);
        ++compared;
    };
    for (auto it = config.colors().cbegin(); it != config.colors().cend(); ++it)
        check(it.key(), it.value());
    for (auto it = config.brushes().cbegin(); it != config.brushes().cend(); ++it)
        check(it.key(), it.value().color());
    EXPECT_EQ(compared + 1, table.size()); // and the Highlight over the Window
    // The blended highlight must not equal a configured colour either, or a highlighted pixel
    // could be taken for another entry.
    EXPECT_FALSE(owner.contains(table.value("Highlight@Window").rgb()));
}

TEST(GeneratedThemes, EveryIconTheStyleAsksTheIconThemeForResolvesInBothThemes)
{
    QApplication& app = application();
    const QStringList asked{"chevron.up", "chevron.down", "chevron.left", "chevron.right", "chevron.up.small",
                            "chevron.down.small", "chevron.double.up", "chevron.double.down", "chevron.double.left",
                            "chevron.double.right", "view.calendar", "action.close", "action.app.minimize",
                            "action.app.maximize", "status.info.circular.colored", "status.warning.circular.colored",
                            "status.danger.circular.colored", "status.help.circular.colored",
                            "status.checked.circular.colored", "action.delete", "arrow.up.small", "arrow.down.small",
                            "arrow.left.small", "arrow.right.small"};
    for (const char* themeName : {"Dusk", "Probe"}) {
        SCOPED_TRACE(themeName);
        // The second theme is applied on top of the first; its name replaces the earlier one, so
        // each pass asks the theme just applied.
        Ynk::BaseTheme(themesDir() + "/" + themeName).apply(&app);
        for (const QString& name : asked)
            EXPECT_FALSE(QIcon::fromTheme(name).isNull()) << name.toStdString();
        // Shows that an unknown name does give a null icon, without which the checks above would
        // prove nothing.
        EXPECT_TRUE(QIcon::fromTheme("no.such.icon").isNull());
    }
}

} // namespace

} // namespace ThemeApplicationTests
