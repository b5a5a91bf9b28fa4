// Values, keys and style-sheet variables of the applied theme; icons, pixmaps and cursors through
// the search paths. Every test stands alone: the getters cache their group once per process.
#include "PaletraTestSupport.h"

#include "Paletra/Theme.h"
#include "Paletra/ThemeResources.h"

#include <QBrush>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>

#include <cstring>

namespace ThemeResourcesTests {

namespace {

using namespace PaletraTest;
namespace R = Ynk::ThemeResources;

// The theme object is gone when this returns. The tests therefore see only what applying it left
// behind in the application and the search paths.
void applyTheme(const QString& name)
{
    Ynk::BaseTheme theme(themesDir() + "/" + name);
    theme.apply(&application());
}

// Icons have no comparison of their own, so they are compared by their pixels. One fixed size and
// one pixel format make images from different sources comparable.
QImage rendered(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Stands in for an applied theme, with one nested map per group, so the path "colors/MainColor"
// means group, then name. Two pairs of colours share a value on purpose, #202020 and #777777, to
// make the search from a value back to its name ambiguous.
QVariantMap handMadeVariables()
{
    QVariantMap colours{{"BackgroundColor", QColor("#202020")}, {"MainColor", QColor("#202020")},
                        {"AlphaColor", QColor("#777777")}, {"BetaColor", QColor("#777777")},
                        {"ForegroundColor", QColor("#EEEEEE")}};
    QVariantMap brushes{{"MainBrush", QBrush(QColor("#3080F0"))}};
    QVariantMap opacities{{"RubberBandOpacity", 0.3}};
    QVariantMap radii{{"BaseSize", 3}};
    QVariantMap fonts{{"base", QFont("DejaVu Sans", 9)}};
    return {{"colors", colours}, {"brushes", brushes}, {"opacities", opacities}, {"cornerRadius", radii}, {"fonts", fonts}};
}

TEST(ThemeResources, GettersWithoutAnApplicationAnswerTheirDefaults)
{
    // The check must come before anything that calls application(). When another test has already
    // created the object in this process, the situation can no longer be produced and the test is
    // skipped.
    if (qApp != nullptr)
        GTEST_SKIP() << "needs a process without an application object";
    EXPECT_FALSE(R::getColor("MainColor").isValid());
    EXPECT_EQ(R::getBrush("MainBrush").style(), Qt::NoBrush);
    EXPECT_EQ(R::getFont("base"), QFont());
    // Without an application the opacity is 1.0, fully opaque. That differs from the 0.0 given
    // below for an unknown name in a map that exists.
    EXPECT_EQ(R::getOpacity("RubberBandOpacity"), 1.0);
    EXPECT_EQ(R::getCornerRadius("BaseSize"), 0.0);
    EXPECT_EQ(R::getColorKey(QColor("#202020")), "");
    EXPECT_EQ(R::getBrushKey(QBrush(Qt::red)), "");
    EXPECT_EQ(R::getThemeVar("colors/MainColor", 42).toInt(), 42);
    EXPECT_EQ(R::customizeStyleSheet("a { color: @colors/MainColor@; }"), "a { color: @colors/MainColor@; }");
}

TEST(ThemeResources, GettersReadTheMapAndAnswerDefaultsForUnknownNames)
{
    // The property has to be set before the first getter runs, since a group that is read too
    // early stays empty for the rest of the process.
    application().setProperty("theme_var", handMadeVariables());
    EXPECT_EQ(R::getColor("MainColor"), QColor("#202020"));
    EXPECT_FALSE(R::getColor("NoSuchColor").isValid());
    EXPECT_EQ(R::getBrush("MainBrush").color(), QColor("#3080F0"));
    EXPECT_EQ(R::getBrush("NoSuchBrush").style(), Qt::NoBrush);
    EXPECT_EQ(R::getOpacity("RubberBandOpacity"), 0.3);
    EXPECT_EQ(R::getOpacity("NoSuchOpacity"), 0.0);
    EXPECT_EQ(R::getCornerRadius("BaseSize"), 3.0);
    EXPECT_EQ(R::getFont("base").pointSize(), 9);
    // A path that continues behind a value stops there: MainColor is a colour and not a map, so
    // the "x" is ignored and the colour itself is returned. A path that ends at a group returns
    // the whole map.
    EXPECT_EQ(R::getThemeVar("colors/MainColor/x").value<QColor>(), QColor("#202020"));
    EXPECT_EQ(R::getThemeVar("colors").toMap().size(), 5);
    EXPECT_EQ(R::getThemeVar("colors/Nothing", "d").toString(), "d");
    EXPECT_EQ(R::getColors(QRegularExpression("^(Alpha|Beta)")), (QStringList{"AlphaColor", "BetaColor"}));
}

TEST(ThemeResources, ColorKeyPrefersMainAndForegroundNames)
{
    application().setProperty("theme_var", handMadeVariables());
    // BackgroundColor has the same value and sorts before MainColor, so a plain first match would
    // return the wrong name. For #777777 neither name is preferred, and the first in alphabetical
    // order is returned.
    EXPECT_EQ(R::getColorKey(QColor("#202020")), "MainColor");
    EXPECT_EQ(R::getColorKey(QColor("#777777")), "AlphaColor");
    EXPECT_EQ(R::getColorKey(QColor("#EEEEEE")), "ForegroundColor");
    EXPECT_EQ(R::getColorKey(QColor("#010101")), "");
    EXPECT_EQ(R::getBrushKey(QBrush(QColor("#3080F0"))), "MainBrush");
}

TEST(ThemeResources, AGetterCalledBeforeTheFirstThemeKeepsItsEmptyGroup)
{
    application();
    // This call is the point of the test: it makes the getter remember an empty colour group,
    // which applying a theme afterwards does not refresh.
    EXPECT_FALSE(R::getColor("MainColor").isValid());
    applyTheme("Dusk");
    EXPECT_FALSE(R::getColor("MainColor").isValid());
    // getThemeVar looks at the current property and sees the new theme. The brushes are cached
    // apart from the colours and are first asked for after the theme is applied, so getBrush on
    // the next line has them.
    EXPECT_TRUE(R::getThemeVar("colors/MainColor").value<QColor>().isValid());
    EXPECT_EQ(R::getBrush("MainBrush").color(), R::getThemeVar("colors/MainColor").value<QColor>());
}

TEST(ThemeResources, StyleSheetVariablesAreFilledWhereTheyHaveAText)
{
    application().setProperty("theme_var", handMadeVariables());
    struct Row { const char* name; QString in; QString out; };
    // A variable with an unknown path stays as written, while a known one whose value has no text
    // form, such as a brush, is replaced by nothing. With "@@" the first sign remains as text and
    // the second opens the variable. The last row checks that an unknown variable does not disturb
    // the pairing of the signs after it.
    const Row rows[] = {
        {"twice", "a{color:@colors/MainColor@;b:@colors/MainColor@}", "a{color:#202020;b:#202020}"},
        {"brush", "a{background:@brushes/MainBrush@;}", "a{background:;}"},
        {"doubled at", "a{color:@@colors/MainColor@;}", "a{color:@#202020;}"},
        {"unknown path", "a{color:@colors/Nothing@;}", "a{color:@colors/Nothing@;}"},
        {"number", "a{r:@cornerRadius/BaseSize@px}", "a{r:3px}"},
        {"unknown then known", "@x/y@ @colors/MainColor@", "@x/y@ #202020"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(R::customizeStyleSheet(row.in), row.out);
    }
}

TEST(ThemeResources, IconsAreFoundInTheThemeBeforeTheLibrary)
{
    applyTheme("Dusk");
    const QString scalable = themesDir() + "/Dusk/Images/Dusk/scalable/";
    const QImage theme = rendered(QIcon(scalable + "action.close.svg"));
    const QImage library = rendered(QIcon(":/Icons/action.close.svg"));
    // The same icon must look different in the theme and in the library, otherwise the comparisons
    // below would pass whichever one was found.
    ASSERT_NE(theme, library);
    EXPECT_EQ(rendered(R::getIcon("action.close")), theme);
    EXPECT_EQ(rendered(R::getIcon("action.close.svg")), theme);
    // This icon matches the library's file, which shows the fallback for names the theme does not
    // supply.
    EXPECT_EQ(rendered(R::getIcon("chevron.right")), rendered(QIcon(":/Icons/chevron.right.svg")));
    EXPECT_TRUE(R::getIcon("no.such.icon").isNull());
    EXPECT_TRUE(R::getIcon("").isNull());
    const QPixmap pixmap = R::getPixmap("chevron.right", QSize(40, 40));
    EXPECT_EQ(pixmap.size(), QSize(40, 40));
    EXPECT_TRUE(R::getPixmap("no.such.icon", QSize(10, 10)).isNull());

    const QStringList names = R::getIcons(QRegularExpression("."));
    // action.close exists in the theme and in the library, yet it is listed once. Variants such as
    // action.close.MainBrush are left out of the list, which the next line checks.
    EXPECT_EQ(names.count("action.close"), 1);
    EXPECT_EQ(names.filter("MainBrush").size(), 0);
    EXPECT_TRUE(names.contains("viewer.zoom.plus"));
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

TEST(ThemeResources, PrecolouredIconsComeFromTheThemeAndItsCompiledResources)
{
    applyTheme("Dusk");
    const QBrush main(R::getThemeVar("brushes/MainBrush").value<QBrush>());
    // The key found for the brush is the part of the file name that marks a pre-coloured icon, as
    // in action.close.MainBrush.svg, so the lookups below depend on it.
    ASSERT_EQ(R::getBrushKey(main), "MainBrush");
    const QIcon fromTheme = Ynk::ThemeColorHelper::getModifiedIconWithForegroundBrush(QIcon::fromTheme("action.close"), main);
    EXPECT_EQ(rendered(fromTheme), rendered(QIcon(themesDir() + "/Dusk/Images/Dusk/scalable/action.close.MainBrush.svg")));
    // If the resource were absent, the expected image would be empty and the comparison below
    // would say nothing.
    ASSERT_TRUE(QFile::exists(":/icons/action.delete.MainBrush.svg"));
    const QIcon fromRcc = Ynk::ThemeColorHelper::getModifiedIconWithForegroundBrush(QIcon::fromTheme("action.delete"), main);
    EXPECT_EQ(rendered(fromRcc), rendered(QIcon(":/icons/action.delete.MainBrush.svg")));

    // Without a pre-coloured icon the drawing colour is replaced by the brush.
    const QIcon recoloured = Ynk::ThemeColorHelper::getModifiedIconWithForegroundBrush(QIcon::fromTheme("chevron.right"), main);
    // Edge pixels are blended with the background, so only a fully covered pixel has exactly the
    // colour of the brush. Drawing at 256 by 256 leaves plenty of those, and the search ends at
    // the first.
    const QImage image = recoloured.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
    bool sawBrush = false;
    for (int y = 0; y < image.height() && !sawBrush; ++y)
        for (int x = 0; x < image.width() && !sawBrush; ++x)
            sawBrush = image.pixel(x, y) == main.color().rgba();
    EXPECT_TRUE(sawBrush);
}

// A real cursor file of the library with its type and hot spot rewritten, cut to length when given.
QByteArray cursorBytes(int type, int hotX, int hotY, int length = -1)
{
    QFile source(":/Cursors/tool.brush.cur");
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray data = source.readAll();
    // Cursor files store their numbers as 16 bits with the low byte first, so 200 is written as C8
    // 00. The type is at offset 2, and the hot spot of the first image is at 10 and 12.
    const auto put = [&data](int at, int value) {
        data[at] = char(value & 0xFF);
        data[at + 1] = char((value >> 8) & 0xFF);
    };
    put(2, type);
    put(10, hotX);
    put(12, hotY);
    return length >= 0 ? data.left(length) : data;
}

TEST(ThemeResources, CursorHotSpotsComeFromTheFile)
{
    applyTheme("Dusk");
    ScratchTheme scratch("cursors");
    // The scratch directory is added to the existing paths, so its cursors are found next to those
    // of the theme and the library.
    QDir::addSearchPath(R::cursorsPrefix(), scratch.path);
    // In a file of type 1, an icon, the same two fields do not hold a hot spot, so the 5 and 5
    // written here must be ignored and (0, 0) returned.
    scratch.write("icon.type.cur", cursorBytes(1, 5, 5));
    // Both coordinates are above 127. Read as signed bytes they would turn into -56 and -126.
    scratch.write("far.cur", cursorBytes(2, 200, 130));
    // Twelve bytes end just before the vertical coordinate, so the hot spot is incomplete and must
    // not be taken from the file in part.
    scratch.write("short.cur", cursorBytes(2, 5, 5, 12));
    QImage png(20, 20, QImage::Format_ARGB32);
    png.fill(Qt::red);
    png.save(scratch.path + "/plain.png");

    struct Row { const char* name; QPoint hotSpot; };
    const Row rows[] = {
        {"tool.brush", QPoint(1, 22)},          // the library's cursor
        {"tool.pen", QPoint(3, 20)},            // the theme's own, found first
        {"hand.grab", QPoint(9, 10)},
        {"icon.type", QPoint(0, 0)},
        {"far", QPoint(200, 130)},
        {"short", QPoint(0, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(R::getCursor(row.name).hotSpot(), row.hotSpot);
    }
    const QCursor plain = R::getCursor("plain");
    EXPECT_EQ(plain.pixmap().size(), QSize(20, 20));
    EXPECT_EQ(plain.hotSpot(), QPoint(10, 10)); // the toolkit's default: the centre
    EXPECT_FALSE(R::getCursor("tool.brush").pixmap().isNull());
    EXPECT_TRUE(R::getCursor("no.such.cursor").pixmap().isNull());
}

} // namespace

} // namespace ThemeResourcesTests
