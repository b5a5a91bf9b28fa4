// The base style's widget polish and unpolish (the theme values and properties handed to widgets),
// the disabled look of label pixmaps, the keyboard-cue bookkeeping of its event filter, and the
// combo-box delegate surviving a second theme.
#include "PaletraTestSupport.h"

#include "Paletra/BaseStyle.h"
#include "Paletra/ComboBoxDefaultItemDelegate.h"
#include "Paletra/Theme.h"
#include "Paletra/ThemeResources.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>

#include <win32testing.h>
#include <winuser.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace Ynk::PeriodicTable {
// Stands in for the periodic-table view, which lives outside the system: only its class name matters.
class PeriodicTableView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};
} // namespace Ynk::PeriodicTable

namespace BaseStylePolishTests {

namespace {

using namespace PaletraTest;
using Ynk::ThemeResources::getBrush;
using Ynk::ThemeResources::getColor;
using Ynk::ThemeResources::getFont;

// Base fixture: a theme applied to the whole application, plus a style object of the test's own.
// Tests call that object's polish, unpolish and icon methods directly, so what they observe
// doesn't depend on which style the application currently holds.
class BaseStylePolishTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flag outlives the fixture, so the theme is applied for the first test in the process
        // and reused by the rest, KeyboardCueTest's included. A test that applies another theme
        // must therefore put Probe back before it ends.
        static bool applied = false;
        if (!applied) {
            Ynk::BaseTheme(themesDir() + "/Probe").apply(&application());
            applied = true;
        }
        // A fresh style for each test means that no recorded window or delegate carries over from
        // the test before.
        style = std::make_unique<Ynk::BaseStyle>();
    }

    // Delegates that this style hands to combo boxes are its children and are deleted with it when
    // the fixture goes.
    std::unique_ptr<Ynk::BaseStyle> style;
};

// One case of the polish table: make builds the widget in its state before polishing, and check
// looks at it afterwards.
struct PolishRow
{
    const char* name;
    // A factory rather than a finished widget, so that the widget is created inside the loop and
    // destroyed before the next row starts.
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget&)> check;
};

// Builds a factory for widget type W. The optional set callback runs inside the factory, before
// the widget is polished, so flags such as customItemDelegate are already there when polish looks
// for them. W has to be named at the call because it can't be deduced from a lambda or from the
// default argument.
template <typename W>
std::function<std::unique_ptr<QWidget>()> plain(std::function<void(W&)> set = nullptr)
{
    // The callback is captured by copy because the factory runs long after plain has returned.
    return [set]() -> std::unique_ptr<QWidget> {
        auto widget = std::make_unique<W>();
        if (set)
            set(*widget);
        return widget;
    };
}

// Returns a check for the four item-view properties. A false argument demands that the property is
// absent, not merely false: a dynamic property that was not set reads back as an invalid QVariant.
// For the table view, (true, false, false, true) means hover and hideFocusRect present, the other
// two missing.
std::function<void(QWidget&)> viewProperties(bool hover, bool separators, bool childIndicator, bool hideFocus)
{
    return [=](QWidget& w) {
        EXPECT_EQ(w.property("highlightItemsOnMouseHover").isValid(), hover);
        // Hover highlighting needs mouse tracking, since without it Qt sends move events only
        // while a button is pressed. The two must go on and off together.
        EXPECT_EQ(w.testAttribute(Qt::WA_MouseTracking), hover);
        EXPECT_EQ(w.property("drawItemsSeparators").isValid(), separators);
        EXPECT_EQ(w.property("drawChildIndicatorInListView").isValid(), childIndicator);
        EXPECT_EQ(w.property("hideFocusRect").isValid(), hideFocus);
        for (const char* name : {"highlightItemsOnMouseHover", "drawItemsSeparators", "drawChildIndicatorInListView", "hideFocusRect"}) {
            // Presence alone is not enough: a property that exists but holds false fails here.
            if (w.property(name).isValid()) {
                EXPECT_TRUE(w.property(name).toBool()) << name;
            }
        }
    };
}

void setFlag(QWidget& w, const char* name)
{
    w.setProperty(name, true);
}

TEST_F(BaseStylePolishTest, WidgetsReceiveTheThemeValuesAndPropertiesTheyPaintWith)
{
    const QBrush listBase = getBrush("BackgroundSubLevel1Brush");
    const QBrush listBaseDisabled = getBrush("BackgroundSubLevel1BrushDisabled");
    // If both brushes had the same colour, the Disabled check below would pass even when polish
    // used the enabled brush for every group.
    ASSERT_NE(listBase.color(), listBaseDisabled.color());
    QFont pill = getFont("small");
    // The theme has no separate pill entry in this check: the expected font is the small font with
    // its weight raised to bold.
    pill.setWeight(QFont::Bold);
    QPixmap picture(8, 8);
    picture.fill(Qt::red);

    // Several lambdas capture listBase, pill and picture by reference, so those locals must be
    // declared before the table and live as long as it does.
    const std::vector<PolishRow> rows = {
        {"list view: hover, separators, child indicator", plain<QListView>(), viewProperties(true, true, true, true)},
        {"tree view: no hover highlighting", plain<QTreeView>(), viewProperties(false, true, false, true)},
        {"table view: no separators", plain<QTableView>(), viewProperties(true, false, false, true)},
        {"custom delegate keeps none of the four", plain<QListView>([](QListView& v) { setFlag(v, "customItemDelegate"); }),
         viewProperties(false, false, false, false)},
        {"item view Base brushes",
         plain<QListView>(),
         [&](QWidget& w) {
             EXPECT_EQ(w.palette().brush(QPalette::Active, QPalette::Base), listBase);
             EXPECT_EQ(w.palette().brush(QPalette::Inactive, QPalette::Base), listBase);
             // Active and Inactive share one brush while Disabled has its own, so an unfocused
             // window looks the same as a focused one.
             EXPECT_EQ(w.palette().brush(QPalette::Disabled, QPalette::Base), listBaseDisabled);
         }},
        {"custom item-view palette kept",
         plain<QTableView>([](QTableView& v) {
             QPalette p = v.palette();
             // Without a colour group, setColor changes all groups. The odd colour 1, 2, 3 makes
             // it plain if polish overwrites it.
             p.setColor(QPalette::Base, QColor(1, 2, 3));
             v.setPalette(p);
             setFlag(v, "customItemViewPalette");
         }),
         [](QWidget& w) { EXPECT_EQ(w.palette().color(QPalette::Active, QPalette::Base), QColor(1, 2, 3)); }},
        {"label disabled text",
         plain<QLabel>(),
         [](QWidget& w) {
             EXPECT_EQ(w.palette().brush(QPalette::Disabled, QPalette::WindowText), getBrush("ForegroundBrushDisabled"));
         }},
        {"pill font", plain<QLabel>([](QLabel& l) { setFlag(l, "Pill_Font"); }), [&](QWidget& w) { EXPECT_EQ(w.font().toString(), pill.toString()); }},
        {"status bar at least 34 high", plain<QStatusBar>(), [](QWidget& w) { EXPECT_EQ(w.minimumHeight(), 34); }},
        {"progress bar text bottom to top", plain<QProgressBar>(),
         [](QWidget& w) { EXPECT_EQ(static_cast<QProgressBar&>(w).textDirection(), QProgressBar::BottomToTop); }},
        {"scroll-area viewport in Light", plain<QScrollArea>(),
         [](QWidget& w) { EXPECT_EQ(static_cast<QScrollArea&>(w).viewport()->backgroundRole(), QPalette::Light); }},
        {"tab bar hovers", plain<QTabBar>(), [](QWidget& w) { EXPECT_TRUE(w.testAttribute(Qt::WA_Hover)); }},
        {"group box hovers", plain<QGroupBox>(), [](QWidget& w) { EXPECT_TRUE(w.testAttribute(Qt::WA_Hover)); }},
        {"top-level main window styled background", plain<QMainWindow>(),
         [](QWidget& w) { EXPECT_TRUE(w.testAttribute(Qt::WA_StyledBackground)); }},
        {"card header styled background", plain<QFrame>([](QFrame& f) { setFlag(f, "CardWidgetBase_Header"); }),
         [](QWidget& w) { EXPECT_TRUE(w.testAttribute(Qt::WA_StyledBackground)); }},
        {"card contents styled background", plain<QFrame>([](QFrame& f) { setFlag(f, "CardWidgetBase_Contents"); }),
         [](QWidget& w) { EXPECT_TRUE(w.testAttribute(Qt::WA_StyledBackground)); }},
        {"card footer styled background", plain<QFrame>([](QFrame& f) { setFlag(f, "CardWidgetBase_Footer"); }),
         [](QWidget& w) { EXPECT_TRUE(w.testAttribute(Qt::WA_StyledBackground)); }},
        {"plain frame keeps its background", plain<QFrame>(),
         [](QWidget& w) { EXPECT_FALSE(w.testAttribute(Qt::WA_StyledBackground)); }},
        {"card title font", plain<QLabel>([](QLabel& l) { setFlag(l, "CardWidgetBase_Title"); }),
         [](QWidget& w) { EXPECT_EQ(w.font().toString(), getFont("medium").toString()); }},
        {"card subtitle text",
         plain<QLabel>([](QLabel& l) { setFlag(l, "CardWidgetBase_Subtitle"); }),
         [](QWidget& w) {
             // The subtitle is muted even while enabled, through ForegroundDisabledBrush. Its
             // Disabled group takes a further variant, not the ForegroundBrushDisabled that an
             // ordinary label gets.
             EXPECT_EQ(w.palette().brush(QPalette::Active, QPalette::WindowText), getBrush("ForegroundDisabledBrush"));
             EXPECT_EQ(w.palette().brush(QPalette::Disabled, QPalette::WindowText), getBrush("ForegroundDisabledBrushDisabled"));
         }},
        {"button-group container radius", plain<QFrame>([](QFrame& f) { setFlag(f, "ButtonGroupWidget_Container"); }),
         [](QWidget& w) { EXPECT_EQ(w.property("CornerRadius").toDouble(), Ynk::ThemeResources::getCornerRadius("BaseSize")); }},
        {"colour-button container radius", plain<QFrame>([](QFrame& f) { setFlag(f, "ColorButtonWidget_Container"); }),
         [](QWidget& w) { EXPECT_EQ(w.property("CornerRadius").toDouble(), Ynk::ThemeResources::getCornerRadius("BaseSize")); }},
        {"rounded pixmap border and radius",
         plain<QLabel>([&](QLabel& l) { l.setProperty("roundedPixmap", picture); }),
         [](QWidget& w) {
             // Border and radius travel as dynamic properties on the label. The next row shows the
             // condition: with a null pixmap in roundedPixmap, BorderBrush must not be set.
             EXPECT_EQ(w.property("BorderBrush").value<QBrush>(), getBrush("BackgroundSubLevel1Brush"));
             EXPECT_EQ(w.property("CornerRadius").toDouble(), Ynk::ThemeResources::getCornerRadius("MediumSize"));
         }},
        {"null rounded pixmap untouched", plain<QLabel>([](QLabel& l) { l.setProperty("roundedPixmap", QPixmap()); }),
         [](QWidget& w) { EXPECT_FALSE(w.property("BorderBrush").isValid()); }},
        {"periodic-table view colours",
         plain<Ynk::PeriodicTable::PeriodicTableView>(),
         [](QWidget& w) {
             EXPECT_EQ(w.property("PeriodicTableDelegate_BackgroundColor").value<QColor>(), getColor("StatusConfigColor"));
             EXPECT_EQ(w.property("PeriodicTableDelegate_BorderColor").value<QColor>(), getColor("StatusConfigColor"));
             EXPECT_EQ(w.property("PeriodicTableDelegate_ForegroundColor").value<QColor>(), getColor("ForegroundColor"));
             EXPECT_EQ(w.property("PeriodicTableDelegate_ForegroundSubLevelColor").value<QColor>(),
                       getColor("ForegroundSubLevel1Color"));
             EXPECT_EQ(w.property("PeriodicTableDelegate_ForegroundUpLevelColor").value<QColor>(),
                       getColor("ForegroundUpLevel1Color"));
             const QVariant list = w.property("PeriodicTableDelegate_ColorList");
             // A fatal assertion returns from this lambda only, so a failure here skips the colour
             // checks below it but the remaining rows still run.
             ASSERT_TRUE(list.canConvert<QVariantList>());
             const QList<QColor> colours = list.value<QList<QColor>>();
             // Series01Color to Series11Color gives eleven entries. The size and the two ends are
             // compared, which catches a shifted or shortened list but not a swap in the middle.
             ASSERT_EQ(colours.size(), 11);
             EXPECT_EQ(colours.first(), getColor("Series01Color"));
             EXPECT_EQ(colours.last(), getColor("Series11Color"));
         }},
    };
    for (const auto& row : rows) {
        // Adds the row name to each failure message, as the shared checks would otherwise not tell
        // which widget failed.
        SCOPED_TRACE(row.name);
        auto widget = row.make();
        // The widgets are not shown, so polish is called by hand instead of waiting for Qt to do
        // it on first show.
        style->polish(widget.get());
        row.check(*widget);
    }
}

// Pins down the order of precedence: a widget property beats an application property, large beats
// small and base on the same widget, and medium is used when nothing is set. For example,
// appLargeTabSize with smallTabSize on the widget gives small.
TEST_F(BaseStylePolishTest, TabFontsFollowTheApplicationAndWidgetProperties)
{
    struct Row
    {
        const char* app;    // application property set true, or nullptr
        const char* widget; // widget properties set true, comma-separated
        const char* font;
    };
    const Row rows[] = {
        {nullptr, "", "medium"},
        {"appSmallTabSize", "", "small"},
        {"appBaseTabSize", "", "base"},
        {"appLargeTabSize", "", "large"},
        {"appLargeTabSize", "smallTabSize", "small"},
        {"appSmallTabSize", "baseTabSize", "base"},
        {"appLargeTabSize", "smallTabSize,largeTabSize", "large"},
        {nullptr, "baseTabSize,largeTabSize", "large"},
    };
    // Guards the table: if these two fonts were equal, a wrong choice between them would go
    // unnoticed.
    ASSERT_NE(getFont("small"), getFont("large"));
    for (const Row& row : rows) {
        // A null application name is shown as a dash because a std::string can't be built from a
        // null pointer.
        SCOPED_TRACE(std::string(row.app ? row.app : "-") + " / " + row.widget);
        // All three properties are written for each row, so the one set by the previous row is
        // switched back to false. In the appBaseTabSize row, small and large become false and base
        // true.
        for (const char* name : {"appSmallTabSize", "appBaseTabSize", "appLargeTabSize"})
            application().setProperty(name, row.app != nullptr && qstrcmp(row.app, name) == 0);
        QTabBar bar;
        QTabWidget tabs;
        for (QWidget* w : {static_cast<QWidget*>(&bar), static_cast<QWidget*>(&tabs)}) {
            // Skipping empty parts matters for the rows with an empty string: without it the split
            // would yield one empty name.
            for (const QString& p : QString(row.widget).split(',', Qt::SkipEmptyParts))
                w->setProperty(p.toLatin1().constData(), true);
            style->polish(w);
            EXPECT_EQ(w->font().toString(), getFont(row.font).toString());
            // The chosen font must be stored in this property as well as set on the widget, and
            // the two must agree.
            EXPECT_EQ(w->property("_q_styleSheetWidgetFont").value<QFont>().toString(), getFont(row.font).toString());
        }
    }
    // Setting an invalid QVariant removes a dynamic property altogether, so later tests find the
    // application as it was, not with three false values.
    for (const char* name : {"appSmallTabSize", "appBaseTabSize", "appLargeTabSize"})
        application().setProperty(name, QVariant());
}

TEST_F(BaseStylePolishTest, ToolBoxesGetTallButtonsAndNoMargins)
{
    QToolBox box;
    // Starts from margins and spacing that are not zero, so the zeros expected below can only come
    // from polish.
    box.layout()->setContentsMargins(5, 5, 5, 5);
    box.layout()->setSpacing(7);
    box.addItem(new QLabel("a"), "First");
    QWidget* button = nullptr;
    // The button class is private to Qt, so it is found by its class name. With a single page
    // there is just one match to find.
    for (QWidget* child : box.findChildren<QWidget*>())
        if (child->inherits("QToolBoxButton"))
            button = child;
    ASSERT_NE(button, nullptr) << "Qt's tool box no longer names its page buttons QToolBoxButton";
    // Qt's polish takes one widget per call, so the box and its button are each passed in.
    style->polish(&box);
    style->polish(button);
    EXPECT_EQ(button->minimumHeight(), 42);
    EXPECT_EQ(box.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(box.layout()->spacing(), 0);
}

TEST_F(BaseStylePolishTest, UnpolishSwitchesHoverOffAgain)
{
    QTabBar bar;
    QGroupBox group;
    for (QWidget* w : {static_cast<QWidget*>(&bar), static_cast<QWidget*>(&group)}) {
        style->polish(w);
        // Checked first so that the false after unpolish shows a change and not an attribute that
        // was missing all along.
        ASSERT_TRUE(w->testAttribute(Qt::WA_Hover));
        style->unpolish(w);
        EXPECT_FALSE(w->testAttribute(Qt::WA_Hover));
    }
    // The cast picks the QWidget overload, as a bare nullptr would also match the one for
    // QApplication. These calls pass simply by returning.
    style->polish(static_cast<QWidget*>(nullptr));   // a null widget is ignored
    style->unpolish(static_cast<QWidget*>(nullptr));
}

TEST_F(BaseStylePolishTest, ComboBoxesGetTheThemesDelegateOnlyOverQtsOwn)
{
    QComboBox plainCombo;
    // The swap depends on recognising Qt's delegate, so a renamed class should fail here with a
    // clear message rather than further down.
    ASSERT_TRUE(plainCombo.itemDelegate()->inherits("QComboBoxDelegate"))
        << "Qt's combo box no longer names its default delegate QComboBoxDelegate";
    style->polish(&plainCombo);
    auto* ours = qobject_cast<Ynk::ComboBoxDefaultItemDelegate*>(plainCombo.itemDelegate());
    ASSERT_NE(ours, nullptr);
    // The parent says two things: the style owns the delegate, and which style instance it came
    // from. The last part of this test relies on the second.
    EXPECT_EQ(ours->parent(), style.get());
    style->polish(&plainCombo); // polishing again keeps the delegate of this style
    EXPECT_EQ(plainCombo.itemDelegate(), ours);

    QComboBox custom;
    auto* delegate = new QStyledItemDelegate(&custom);
    // A delegate chosen by the combo box's user must survive polishing, even though it is a plain
    // QStyledItemDelegate.
    custom.setItemDelegate(delegate);
    style->polish(&custom);
    EXPECT_EQ(custom.itemDelegate(), delegate);

    // A delegate of another style instance is replaced by one of this style.
    Ynk::BaseStyle other;
    other.polish(&plainCombo);
    EXPECT_EQ(plainCombo.itemDelegate()->parent(), &other);
}

TEST_F(BaseStylePolishTest, DisabledLabelPixmapsAreRecolouredButOtherIconsAreNot)
{
    // An icon-like pixmap: a shape in the icons' drawing colour on a transparent ground.
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined contents, so it is cleared before the shape is drawn.
    pixmap.fill(Qt::transparent);
    // The temporary painter ends with this statement, leaving the pixmap free to be read. The
    // square covers pixels 4 to 11, with a transparent border 4 wide on each side.
    QPainter(&pixmap).fillRect(4, 4, 8, 8, QColor("#DDE3E8"));
    QLabel label;
    QToolButton tool;
    QStyleOption labelOption;
    // initFrom stores the widget as the option's styleObject, which is how a style can tell a
    // label's option from a tool button's.
    labelOption.initFrom(&label);
    QStyleOption toolOption;
    toolOption.initFrom(&tool);

    const QImage before = pixmap.toImage();
    const QImage disabledLabel = style->generatedIconPixmap(QIcon::Disabled, pixmap, &labelOption).toImage();
    EXPECT_EQ(disabledLabel.size(), QSize(16, 16));
    // QImage treats images of different formats as unequal, so both sides are converted first. The
    // comparison is then about pixels alone.
    EXPECT_NE(disabledLabel.convertToFormat(QImage::Format_ARGB32), before.convertToFormat(QImage::Format_ARGB32));
    // The expected image uses ForegroundBrushDisabled, the same brush polish gives a label's
    // disabled text, so icon and text match.
    const QImage expected = Ynk::ThemeColorHelper::getModifiedIconWithForegroundBrush(QIcon(pixmap), getBrush("ForegroundBrushDisabled"))
                                .pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off)
                                .toImage();
    EXPECT_EQ(disabledLabel.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));

    // A tool button's disabled icon, a label's active one and a pixmap without an option are unchanged.
    EXPECT_EQ(style->generatedIconPixmap(QIcon::Disabled, pixmap, &toolOption).cacheKey(), pixmap.cacheKey());
    // Equal cache keys mean the very same pixmap data came back, which is stricter than comparing
    // pixels.
    EXPECT_EQ(style->generatedIconPixmap(QIcon::Active, pixmap, &labelOption).cacheKey(), pixmap.cacheKey());
    EXPECT_EQ(style->generatedIconPixmap(QIcon::Disabled, pixmap, nullptr).cacheKey(), pixmap.cacheKey());

    // A high-resolution pixmap comes back at its size in device-independent pixels.
    QPixmap sharp(32, 32);
    sharp.fill(Qt::transparent);
    // 32 device pixels at a ratio of 2 are 16 device-independent ones.
    sharp.setDevicePixelRatio(2);
    const QPixmap generated = style->generatedIconPixmap(QIcon::Disabled, sharp, &labelOption);
    // Only the logical size is fixed here: 32 pixels at ratio 2 and 16 pixels at ratio 1 would
    // both pass.
    EXPECT_EQ(generated.size() / generated.devicePixelRatio(), QSize(16, 16));
}

// ---- keyboard cues

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject
{
public:
    // Reading a widget that has not painted gives 0 through value(), without adding an entry.
    QMap<const QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting.
        return false;
    }
};

// Adds a shown window with a visible button, a hidden one and a menu bar, all using the style
// under test, and counts their repaints. Tests call settle, trigger a key event, then look at the
// counts and at the underline hint.
class KeyboardCueTest : public BaseStylePolishTest
{
protected:
    void SetUp() override
    {
        // Must come first: it creates the style that is set on the widgets below.
        BaseStylePolishTest::SetUp();
        owner = std::make_unique<QMainWindow>();
        QMainWindow& window = *owner;
        window.resize(300, 200);
        auto* central = new QWidget(&window);
        button = new QPushButton("&Go", central);
        button->move(10, 10);
        hidden = new QPushButton("&Hidden", central);
        hidden->move(10, 60);
        // Hidden explicitly, so showing the window does not bring it up. It serves to show that an
        // invisible widget gets no repaint.
        hidden->hide();
        window.setCentralWidget(central);
        menuBar = window.menuBar();
        menuBar->addMenu("&File");
        // The widgets answer the underline hint through the style under test, as they would
        // through the application's style.
        window.setStyle(style.get());
        // In Qt a style set on a widget does not pass to its children, so each one needs its own
        // call. setStyle does not take ownership either; the fixture keeps the style.
        for (QWidget* w : window.findChildren<QWidget*>())
            w->setStyle(style.get());
        window.show();
        // A window that is not exposed gets no paint events, and the counts would mean nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(hidden), static_cast<QWidget*>(menuBar)})
            w->installEventFilter(&counter);
    }

    // Waits until the pending repaints are done, then forgets the counts.
    void settle()
    {
        // Until two rounds of event processing in a row paint nothing.
        int quiet = 0;
        // A round that paints resets quiet to 0, so paint, nothing, nothing ends the loop after
        // three rounds. The limit of 50 keeps a widget that repaints constantly from hanging the
        // test.
        for (int round = 0; round < 50 && quiet < 2; ++round) {
            counter.paints.clear();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            quiet = counter.paints.isEmpty() ? quiet + 1 : 0;
        }
        // Needed when the limit was reached, since the last round may then have left counts
        // behind.
        counter.paints.clear();
    }

    // The widget is passed without an option, so the answer, 0 or 1, rests on the widget and on
    // what the style has recorded.
    int hint(const QWidget* w) const { return style->styleHint(QStyle::SH_UnderlineShortcut, nullptr, w); }

    // Hands an Alt event straight to the style's filter, as if it had been sent to the button.
    // This works without installing the filter on the application. The release carries no
    // modifier, because Alt is no longer down by then.
    void key(QEvent::Type type)
    {
        QKeyEvent event(type, Qt::Key_Alt, type == QEvent::KeyPress ? Qt::AltModifier : Qt::NoModifier);
        style->eventFilter(button, &event);
    }

    // Declared in the derived class, so the window and its widgets are destroyed before the base
    // fixture's style, which they still point to.
    std::unique_ptr<QMainWindow> owner;
    QPushButton* button = nullptr;
    QPushButton* hidden = nullptr;
    QMenuBar* menuBar = nullptr;
    PaintCounter counter;
};

TEST_F(KeyboardCueTest, AltRepaintsTheWindowsChildrenAndUnderlinesUntilTheWindowCloses)
{
    Win32Testing::ScopedRegistryRoot registry; // cues off
    settle();
    EXPECT_EQ(hint(button), 0);
    EXPECT_EQ(hint(menuBar), 0);

    key(QEvent::KeyPress);
    // Repaints are scheduled rather than done at once, so the test waits up to 2000 ms for both
    // counts to rise.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints.value(button) > 0 && counter.paints.value(menuBar) > 0; }, 2000));
    EXPECT_EQ(counter.paints.value(hidden), 0);
    EXPECT_EQ(hint(button), 1);
    EXPECT_EQ(hint(menuBar), 1);

    // Clears the repaints caused by the press, so that later counts belong to the release alone.
    settle();
    key(QEvent::KeyRelease);
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints.value(menuBar) > 0; }, 2000));
    EXPECT_EQ(counter.paints.value(button), 0); // only the menu bars repaint on release
    EXPECT_EQ(hint(menuBar), 0);                // the menu bar underlines only while Alt is down
    EXPECT_EQ(hint(button), 1);                 // the window's other widgets keep underlining

    // A second press repaints none of the widgets that already underline.
    settle();
    key(QEvent::KeyPress);
    // The menu bar stopped underlining on release and so must repaint again. Its paint also marks
    // the moment when the button's count can be read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints.value(menuBar) > 0; }, 2000));
    EXPECT_EQ(counter.paints.value(button), 0);
    key(QEvent::KeyRelease);

    // Closing the window forgets it, however often it was recorded.
    QCloseEvent close;
    // The window was recorded by two presses, yet a single close event must be enough to bring the
    // hint back to 0.
    style->eventFilter(owner.get(), &close);
    EXPECT_EQ(hint(button), 0);
}

TEST_F(KeyboardCueTest, TheFilterIsInstalledOnTheApplicationOnlyWhileCuesAreOff)
{
    Win32Testing::ScopedRegistryRoot registry;
    // Cues off: polishing the application installs the filter, and a key sent to the button reaches it.
    style->polish(&application());
    // Unlike the fixture's key helper, QTest delivers the event through the application, so the
    // style sees it only if its filter is installed there.
    QTest::keyPress(button, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(hint(button), 1);
    QTest::keyRelease(button, Qt::Key_Alt);
    style->unpolish(&application());
    QCloseEvent close;
    // Clears the recorded window by calling the filter directly. Otherwise the hint could still be
    // 1 from the first press, and the check below would say nothing about unpolish.
    style->eventFilter(owner.get(), &close);

    // After unpolish the filter is gone.
    QTest::keyPress(button, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(button, Qt::Key_Alt);
    EXPECT_EQ(hint(button), 0);

    // Cues on: no filter is installed.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<PVOID>(std::uintptr_t(TRUE)), 0));
    style->polish(&application());
    // Cues go off again before the keys are sent. What counts is the setting at the time of
    // polish, and a hint of 1 could now come only from an installed filter.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, nullptr, 0));
    QTest::keyPress(button, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(button, Qt::Key_Alt);
    EXPECT_EQ(hint(button), 0);
    style->unpolish(&application());
}

// Applying a second theme replaces the style, and Qt deletes the old style with its children,
// among them the delegates it gave combo boxes: each combo box must hold one of the new style.
TEST(BaseStyleThemeChange, ComboBoxPopupOpensAfterASecondTheme)
{
    Ynk::BaseTheme(themesDir() + "/Dusk").apply(&application());
    QComboBox combo;
    combo.addItems({"a", "b", "c"});
    // The items become a, separator, b, c, so the popup has a separator row to show as well as
    // ordinary ones.
    combo.insertSeparator(1);
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    // A QPointer turns null when its object is deleted, which makes the old delegate's end visible
    // without touching freed memory.
    QPointer<QAbstractItemDelegate> first = combo.itemDelegate();
    ASSERT_TRUE(qobject_cast<Ynk::ComboBoxDefaultItemDelegate*>(first) != nullptr);

    // The combo box stays alive and shown during the change. This also leaves Probe as the current
    // theme, which the fixture's applied-once flag counts on.
    Ynk::BaseTheme(themesDir() + "/Probe").apply(&application());
    QAbstractItemDelegate* now = combo.itemDelegate();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, first.data());
    EXPECT_TRUE(qobject_cast<Ynk::ComboBoxDefaultItemDelegate*>(now) != nullptr);
    EXPECT_TRUE(first.isNull()); // gone with the old style

    combo.showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo.view()->isVisible(); }, 2000));
    QCoreApplication::processEvents();
    // The popup's list view must hold the same delegate as the combo box, or it would be left with
    // a pointer to the deleted one.
    EXPECT_EQ(combo.view()->itemDelegate(), now);
    combo.hidePopup();
}

} // namespace

} // namespace BaseStylePolishTests

#include "BaseStylePolishTests.moc"
