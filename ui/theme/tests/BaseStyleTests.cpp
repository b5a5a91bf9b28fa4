// The base style's metrics, sizes, rectangles and hints, the brushes of button-like controls
// (recorded through the Probe theme, whose every brush has its own colour) and the painting
// routines the drawing parts share.
#include "PaletraTestSupport.h"
#include "StyleOptionHelpers.h"

#include "Paletra/BaseStyle.h"
#include "Paletra/Theme.h"
#include "Paletra/ThemeResources.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <win32testing.h>
#include <winuser.h>

#include <cstdint>
#include <memory>

namespace BaseStyleTests {

namespace {

using namespace PaletraTest;

// A scroll bar with its own "minimized" property, as the components' minimized scroll bar has
// (QWidget's read-only "minimized" would answer the window state).
class MinimizedScrollBar : public QScrollBar
{
    Q_OBJECT
    Q_PROPERTY(bool minimized READ isMinimizedBar CONSTANT)
public:
    using QScrollBar::QScrollBar;
    // Qt looks a property name up from the most derived class first, so property("minimized")
    // finds this one, and true is the only answer it gives. Because a Q_OBJECT class is declared
    // in this .cpp, the .moc include at the end is needed for the program to link.
    bool isMinimizedBar() const { return true; }
};

// Applies Probe once per process, before any theme lookup, and makes a style.
class BaseStyleTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so both styles are new each time and a
    // palette set on one cannot leak into the next test. The applied theme belongs to the process
    // and stays.
    void SetUp() override
    {
        // A function-local static outlives the fixture objects, which is what makes the theme
        // apply once and not once per test.
        static bool applied = false;
        if (!applied) {
            // The BaseTheme is a temporary that dies at the end of this statement, so later
            // lookups rely on what apply() left behind and not on this object.
            Ynk::BaseTheme(themesDir() + "/Probe").apply(&application());
            applied = true;
        }
        // Must stay below the theme block, so that a style never exists before Probe is in place.
        style = std::make_unique<Ynk::BaseStyle>();
        // The factory hands ownership to the caller. Tests ask this plain Fusion style for base
        // sizes, so expected values that build on Fusion are computed and not written down as
        // numbers.
        fusion.reset(QStyleFactory::create("fusion"));
    }

    // The theme name whose Probe colour a brush has ("" for NoBrush).
    static QString probeName(const QBrush& brush)
    {
        // A default QBrush still reports black as its colour, so NoBrush has to be caught before
        // the colour search. Rows that expect "" depend on this.
        if (brush.style() == Qt::NoBrush)
            return QString();
        // Built at the first call and shared by later ones. The map also holds plain colours such
        // as BackgroundSubLevel1Color; the suffix test below skips them, so a colour key can never
        // be returned in place of a brush key.
        static const QMap<QString, QColor> table = probeTable();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (it.value().rgb() == brush.color().rgb() && (it.key().endsWith("Brush") || it.key().endsWith("BrushDisabled")))
                return it.key();
        }
        // No expected name begins with "unknown", so an unmatched brush fails the comparison and
        // the message shows its colour, for example "unknown #123456". Alpha plays no part in the
        // match, since rgb() drops it.
        return "unknown " + brush.color().name();
    }

    std::unique_ptr<Ynk::BaseStyle> style;
    std::unique_ptr<QStyle> fusion;
};

// Covers plain widgets, widgets marked by a dynamic property ("switch", "small") and calls with no
// widget at all, since a style may be asked for a metric with a null widget.
TEST_F(BaseStyleTest, PixelMetricsFollowTheTable)
{
    QWidget plain;
    QWidget switched;
    switched.setProperty("switch", true);
    QWidget small;
    small.setProperty("small", true);
    struct Row { const char* name; QStyle::PixelMetric metric; const QWidget* widget; int value; };
    // YNK_PM_ListViewPadding is the style's own enumerator and needs the cast to pass as a QStyle
    // metric. The tab icon size follows the widget's font height, which differs between machines,
    // so that row computes its value; with no widget there is no font to ask and 16 is expected.
    const Row rows[] = {
        {"switch width", QStyle::PM_IndicatorWidth, &switched, 28},
        {"switch height", QStyle::PM_IndicatorHeight, &switched, 15},
        {"indicator width", QStyle::PM_IndicatorWidth, &plain, 14},
        {"indicator without widget", QStyle::PM_IndicatorHeight, nullptr, 14},
        {"list-view padding", QStyle::PixelMetric(Ynk::BaseStyle::YNK_PM_ListViewPadding), nullptr, 5},
        {"list-view padding with widget", QStyle::PixelMetric(Ynk::BaseStyle::YNK_PM_ListViewPadding), &plain, 5},
        {"small splitter", QStyle::PM_SplitterWidth, &small, 1},
        {"splitter", QStyle::PM_SplitterWidth, nullptr, 6},
        {"menu indicator", QStyle::PM_MenuButtonIndicator, nullptr, 12},
        {"scroll bar", QStyle::PM_ScrollBarExtent, nullptr, 16},
        {"tab icon without widget", QStyle::PM_TabBarIconSize, nullptr, 16},
        {"tab icon", QStyle::PM_TabBarIconSize, &plain, plain.fontMetrics().height()},
        {"message icon", QStyle::PM_MessageBoxIconSize, nullptr, 32},
        {"label spacing", QStyle::PM_CheckBoxLabelSpacing, nullptr, 6},
    };
    // EXPECT and not ASSERT lets the remaining rows run after a failure, and the trace tells which
    // row failed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(style->pixelMetric(row.metric, nullptr, row.widget), row.value);
    }
}

// Compares the style with Fusion for the same option, contents and widget, so only the difference
// is fixed here: extra width for a menu arrow and a height rounded up to an even number.
TEST_F(BaseStyleTest, ToolButtonsWithAPlainMenuGrowAndGetAnEvenHeight)
{
    QToolButton button;
    QMenu menu;
    button.setMenu(&menu);
    QToolButton noArrow;
    noArrow.setProperty("no menu arrow", true);
    struct Row { const char* name; QToolButton* widget; QStyleOptionToolButton::ToolButtonFeatures features; int widthGrowth; };
    // The width grows by 12, the same number as the menu indicator metric above, only when HasMenu
    // stands without MenuButtonPopup and the widget lacks the "no menu arrow" property. The
    // features come from the option and not from the button, which is why one button with a menu
    // can also serve the "no menu" row.
    const Row rows[] = {
        {"plain menu", &button, QStyleOptionToolButton::HasMenu, 12},
        {"menu button popup", &button, QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup, 0},
        {"no menu arrow", &noArrow, QStyleOptionToolButton::HasMenu, 0},
        {"no menu", &button, QStyleOptionToolButton::None, 0},
    };
    for (const auto& row : rows) {
        // Two neighbouring heights, so that a base style adding a fixed margin yields one odd and
        // one even result.
        for (const int contentsHeight : {20, 21}) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(contentsHeight));
            QStyleOptionToolButton option;
            option.features = row.features;
            const QSize contents(30, contentsHeight);
            const QSize base = fusion->sizeFromContents(QStyle::CT_ToolButton, &option, contents, row.widget);
            const QSize size = style->sizeFromContents(QStyle::CT_ToolButton, &option, contents, row.widget);
            EXPECT_EQ(size.width(), base.width() + row.widthGrowth);
            // The remainder is 1 for an odd height and 0 for an even one: a base of 25 must become
            // 26, while 26 stays 26.
            EXPECT_EQ(size.height(), base.height() + base.height() % 2);
        }
    }
}

// Checks the size across the tab row: the height for tabs at the top or bottom, the width for tabs
// at the side. Large wins over small when both properties are set, and the properties can sit on
// the application or on the tab bar.
TEST_F(BaseStyleTest, TabSizesComeFromTheApplicationAndTheTabBar)
{
    QTabWidget tabs;
    tabs.addTab(new QWidget, "one");
    QTabBar* bar = tabs.tabBar();
    QStyleOptionTab option;
    // Stays the same for all rows, also for West and East, so the side has to be learned from the
    // bar or its tab widget and not from this field.
    option.shape = QTabBar::RoundedNorth;
    option.text = "one";
    struct Row { const char* name; const char* appProperty; std::vector<const char*> barProperties; QTabWidget::TabPosition position; QSize (*pick)(QSize); int value; };
    // These two blank out the dimension that is not under test. With the other one at 0, width
    // plus height gives the wanted value: at West a width of 39 becomes 39 + 0. Having no
    // captures, they convert to the plain function pointer in Row.
    const auto height = [](QSize s) { return QSize(0, s.height()); };
    const auto width = [](QSize s) { return QSize(s.width(), 0); };
    const Row rows[] = {
        {"plain", nullptr, {}, QTabWidget::North, height, 39},
        {"west", nullptr, {}, QTabWidget::West, width, 39},
        {"large over small", nullptr, {"smallTabSize", "largeTabSize"}, QTabWidget::North, height, 50},
        {"small", nullptr, {"smallTabSize"}, QTabWidget::South, height, 16},
        {"application small", "appSmallTabSize", {}, QTabWidget::North, height, 16},
        {"application large", "appLargeTabSize", {}, QTabWidget::East, width, 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tabs.setTabPosition(row.position);
        if (row.appProperty)
            qApp->setProperty(row.appProperty, true);
        for (const char* p : row.barProperties)
            bar->setProperty(p, true);
        // The contents are 20 high, yet the small rows expect 16, so the tab size is a set value
        // and not a minimum around the contents.
        const QSize size = style->sizeFromContents(QStyle::CT_TabBarTab, &option, QSize(40, 20), bar);
        const QSize picked = row.pick(size);
        EXPECT_EQ(picked.width() + picked.height(), row.value);
        // An invalid QVariant removes a dynamic property. The application outlives this test and
        // the bar is reused by the next row, so both must be cleared. The check above is an EXPECT
        // for the same reason: an ASSERT would return early and leave the property set for later
        // tests.
        if (row.appProperty)
            qApp->setProperty(row.appProperty, QVariant());
        for (const char* p : row.barProperties)
            bar->setProperty(p, QVariant());
    }
}

// Tabs of a "stretched" bar take their width from the parent and not from their contents, which
// are 10 wide here.
TEST_F(BaseStyleTest, StretchedTabsShareTheParentsWidth)
{
    QWidget parent;
    parent.resize(301, 40);
    QTabBar bar(&parent);
    bar.setUsesScrollButtons(false);
    bar.setProperty("stretched", true);
    for (const char* t : {"a", "b", "c"})
        bar.addTab(t);
    struct Row { QStyleOptionTab::TabPosition position; int width; };
    // 301 / 3 is 100 in whole pixels, for the first and middle tab. The last one is expected at 97
    // and not at the 101 left over, so the row adds up to 297 and stays inside the parent.
    for (const Row row : {Row{QStyleOptionTab::Beginning, 100}, Row{QStyleOptionTab::Middle, 100}, Row{QStyleOptionTab::End, 97}}) {
        QStyleOptionTab option;
        option.shape = QTabBar::RoundedNorth;
        option.position = row.position;
        const QSize size = style->sizeFromContents(QStyle::CT_TabBarTab, &option, QSize(10, 10), &bar);
        EXPECT_EQ(size.width(), row.width);
    }
}

TEST_F(BaseStyleTest, OtherSizesFollowTheTable)
{
    // The contents ask for a width of 16, and the "minimized" property brings it down to 5.
    MinimizedScrollBar bar(Qt::Vertical);
    QStyleOptionSlider barOption;
    barOption.orientation = Qt::Vertical;
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_ScrollBar, &barOption, QSize(16, 100), &bar).width(), 5);

    QSlider slider(Qt::Horizontal);
    QStyleOptionSlider sliderOption;
    sliderOption.orientation = Qt::Horizontal;
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_Slider, &sliderOption, QSize(100, 10), &slider).height(), 25);

    QStyleOptionViewItem item;
    // A lower limit: contents 10 high are raised to 26.
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(30, 10), nullptr).height(), 26);
    QStyleOptionViewItem tall;
    // The second half of the rule: an item that is already taller than 26 keeps the height Fusion
    // gives it.
    tall.features = QStyleOptionViewItem::HasDecoration;
    tall.decorationSize = QSize(40, 40);
    const int base = fusion->sizeFromContents(QStyle::CT_ItemViewItem, &tall, QSize(30, 40), nullptr).height();
    // Without this the limit could apply to the tall item as well, and the comparison below would
    // no longer test the untouched case.
    ASSERT_GT(base, 26);
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_ItemViewItem, &tall, QSize(30, 40), nullptr).height(), base);
}

TEST_F(BaseStyleTest, SubRectanglesFollowTheTable)
{
    QStyleOptionSpinBox spin;
    spin.rect = QRect(0, 0, 100, 24);
    // With no buttons the up and down rectangles must be empty and the edit field takes over their
    // room.
    spin.buttonSymbols = QAbstractSpinBox::NoButtons;
    EXPECT_TRUE(style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxUp, nullptr).isEmpty());
    EXPECT_TRUE(style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxDown, nullptr).isEmpty());
    EXPECT_EQ(style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxEditField, nullptr), QRect(1, 1, 100, 22));
    spin.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    // Each button gets half of the height, 24 / 2 = 12. The edit field below starts at x 1 and is
    // 84 wide, so its last pixel is 84 and the buttons begin right after it at 85.
    EXPECT_EQ(style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxUp, nullptr), QRect(85, 0, 14, 12));
    EXPECT_EQ(style->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxEditField, nullptr), QRect(1, 1, 84, 22));

    QStyleOptionButton check;
    check.rect = QRect(0, 0, 100, 30);
    // Centred vertically: (30 - 14) / 2 = 8. For the switch further down, (30 - 15) / 2 is cut to
    // 7. QRect::right() is the last pixel inside, 13 and not 14, so the contents start at 13 + 6 =
    // 19.
    EXPECT_EQ(style->subElementRect(QStyle::SE_CheckBoxIndicator, &check, nullptr), QRect(0, 8, 14, 14));
    EXPECT_EQ(style->subElementRect(QStyle::SE_CheckBoxContents, &check, nullptr), QRect(19, 0, 80, 30)); // right() of the indicator plus the spacing
    QWidget switched;
    switched.setProperty("switch", true);
    EXPECT_EQ(style->subElementRect(QStyle::SE_CheckBoxIndicator, &check, &switched), QRect(0, 7, 28, 15));
    // Right-to-left mirrors the indicator inside the option's rectangle: 100 - 14 = 86, with y
    // unchanged.
    check.direction = Qt::RightToLeft;
    EXPECT_EQ(style->subElementRect(QStyle::SE_CheckBoxIndicator, &check, nullptr), QRect(86, 8, 14, 14));

    QStyleOptionComboBox combo;
    combo.rect = QRect(0, 0, 120, 24);
    combo.editable = false;
    // A QRect made from two points includes both corners, so this one is 107 wide and 24 high. An
    // editable box has its field inset by one pixel at the top, left and bottom, and it ends at
    // 98, short of the arrow at 100.
    EXPECT_EQ(style->subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxEditField, nullptr), QRect(QPoint(2, 0), QPoint(108, 23)));
    combo.editable = true;
    EXPECT_EQ(style->subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxEditField, nullptr), QRect(QPoint(1, 1), QPoint(98, 22)));
    EXPECT_EQ(style->subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxArrow, nullptr).left(), 100);

    MinimizedScrollBar bar(Qt::Horizontal);
    QStyleOptionSlider barOption;
    barOption.rect = QRect(0, 0, 200, 5);
    barOption.orientation = Qt::Horizontal;
    barOption.maximum = 100;
    barOption.pageStep = 10;
    // A minimized bar has no arrows and no page areas; the groove takes the whole rectangle.
    for (const auto sub : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage})
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &barOption, sub, &bar).isEmpty());
    EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &barOption, QStyle::SC_ScrollBarGroove, &bar), barOption.rect);
}

// One style object must answer 0, then 1, then 0 again, so the hint has to follow the system
// setting at each call and cannot be read once in the constructor. The first check relies on cues
// being off at the start.
TEST_F(BaseStyleTest, ShortcutsAreUnderlinedWhenKeyboardCuesAreOn)
{
    Win32Testing::ScopedRegistryRoot registry;
    QStyleOption option;
    EXPECT_EQ(style->styleHint(QStyle::SH_UnderlineShortcut, &option, nullptr), 0);
    // SPI_SETKEYBOARDCUES takes the BOOL in the pointer argument itself and not through an
    // address, hence the cast; the nullptr below therefore means FALSE. The last argument 0 keeps
    // the change out of the user profile and sends no broadcast.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<PVOID>(std::uintptr_t(TRUE)), 0));
    EXPECT_EQ(style->styleHint(QStyle::SH_UnderlineShortcut, &option, nullptr), 1);
    QWidget window;
    EXPECT_EQ(style->styleHint(QStyle::SH_UnderlineShortcut, &option, &window), 1);
    // Turns the cues off again. Only EXPECTs stand between the two calls, so this line is reached
    // even when a hint is wrong.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, nullptr, 0));
    EXPECT_EQ(style->styleHint(QStyle::SH_UnderlineShortcut, &option, &window), 0);

    // Zero means disabled text gets no shifted light copy beneath it, which the last test checks
    // in pixels.
    EXPECT_EQ(style->styleHint(QStyle::SH_EtchDisabledText), 0);
    EXPECT_EQ(style->styleHint(QStyle::SH_ComboBox_Popup), 0);
    QStyleOption enabled;
    enabled.state = QStyle::State_Enabled;
    // A style hint is an int, so the colour arrives packed in it. An opaque colour is negative as
    // an int; the cast to the unsigned QRgb makes the comparison with rgba() valid.
    EXPECT_EQ(QRgb(style->styleHint(QStyle::SH_Table_GridLineColor, &enabled)),
              probeTable().value("BackgroundSubLevel1Color").rgba());
}

// One case for getButtonBrushes(): how to make the widget, how to fill the option, and the three
// brushes expected.
struct BrushRow
{
    const char* name;
    // A factory and not a widget, because widgets cannot be copied; each row builds its own inside
    // the loop.
    std::function<std::unique_ptr<QWidget>()> makeWidget; // may give null
    std::function<void(QStyleOptionButton&)> prepare;
    // Names as probeName() returns them; an empty string demands NoBrush.
    QString background, border, foreground;
};

// A brush name is put together from parts: Button or Input, an optional type word such as Danger
// or Secondary taken from a widget property, Checked or Unchecked, Hover or Pressed, the role, and
// "Disabled" at the end. Danger with State_On and State_MouseOver gives
// ButtonDangerCheckedHoverBackgroundBrush.
TEST_F(BaseStyleTest, ButtonBrushesFollowTheStateAndTypeWords)
{
    const auto button = [](std::function<void(QPushButton&)> set = nullptr) {
        // Captures set by value, since the returned factory is called long after button() has
        // returned.
        return [set]() -> std::unique_ptr<QWidget> {
            auto b = std::make_unique<QPushButton>("b");
            if (set)
                set(*b);
            return b;
        };
    };
    const auto state = [](QStyle::State s, QStyleOptionButton::ButtonFeatures f = QStyleOptionButton::None) {
        // Assigns the whole state and does not add to it, so each row has to name State_Enabled
        // itself; the disabled row leaves it out.
        return [s, f](QStyleOptionButton& o) { o.state = s; o.features = f; };
    };
    const auto E = QStyle::State_Enabled;
    // Less obvious cases: a blinking button follows "blink_checked" and ignores State_On. Default
    // brushes need an active window. Flat buttons hide their border by giving it the background
    // brush. A resting outline button has no foreground brush. A pressed flat highlighted button
    // mixes a pressed background with a hover foreground. Calendar arrows, known by object name,
    // look hovered at rest. Spin boxes mix an Input background with a Button foreground and keep
    // that background when hovered, while a frameless combo box loses only its border.
    const BrushRow rows[] = {
        {"unchecked", button(), state(E), "ButtonUncheckedBackgroundBrush", "ButtonUncheckedBorderBrush", "ButtonUncheckedForegroundBrush"},
        {"hovered", button(), state(E | QStyle::State_MouseOver), "ButtonUncheckedHoverBackgroundBrush", "ButtonUncheckedHoverBorderBrush", "ButtonUncheckedHoverForegroundBrush"},
        {"pressed checked", button(), state(E | QStyle::State_On | QStyle::State_Sunken), "ButtonCheckedPressedBackgroundBrush", "ButtonCheckedPressedBorderBrush", "ButtonCheckedPressedForegroundBrush"},
        {"blinking hovered", button([](QPushButton& b) { b.setProperty("blinking", true); b.setCheckable(true); b.setChecked(true); }),
         state(E | QStyle::State_MouseOver | QStyle::State_On), "ButtonUncheckedHoverBackgroundBrush", "ButtonUncheckedHoverBorderBrush", "ButtonUncheckedHoverForegroundBrush"},
        {"blink checked", button([](QPushButton& b) { b.setProperty("blinking", true); b.setProperty("blink_checked", true); }),
         state(E), "ButtonCheckedBackgroundBrush", "ButtonCheckedBorderBrush", "ButtonCheckedForegroundBrush"},
        {"default active", button(), state(E | QStyle::State_Active, QStyleOptionButton::DefaultButton), "ButtonDefaultBackgroundBrush", "ButtonDefaultBorderBrush", "ButtonDefaultForegroundBrush"},
        {"default inactive", button(), state(E, QStyleOptionButton::DefaultButton), "ButtonUncheckedBackgroundBrush", "ButtonUncheckedBorderBrush", "ButtonUncheckedForegroundBrush"},
        {"flat", button(), state(E, QStyleOptionButton::Flat), "ButtonUncheckedBackgroundBrush", "ButtonUncheckedBackgroundBrush", "ButtonUncheckedForegroundBrush"},
        {"flat highlighted pressed", button([](QPushButton& b) { b.setProperty("highlighted", true); }), state(E | QStyle::State_Sunken, QStyleOptionButton::Flat),
         "ButtonHighlightedUncheckedPressedBackgroundBrush", "ButtonHighlightedUncheckedPressedBackgroundBrush", "ButtonHighlightedUncheckedHoverForegroundBrush"},
        {"outline resting", button([](QPushButton& b) { b.setProperty("outline", true); }), state(E), "ButtonUncheckedBackgroundBrush", "ButtonUncheckedBackgroundBrush", ""},
        {"outline checked hovered", button([](QPushButton& b) { b.setProperty("outline", true); b.setProperty("Status", "Danger"); }),
         state(E | QStyle::State_On | QStyle::State_MouseOver), "ButtonDangerCheckedHoverBackgroundBrush", "ButtonDangerUncheckedHoverBackgroundBrush", "ButtonDangerCheckedHoverForegroundBrush"},
        {"order type word", button([](QPushButton& b) { b.setProperty("Order", "Secondary"); }), state(E), "ButtonSecondaryUncheckedBackgroundBrush", "ButtonSecondaryUncheckedBorderBrush", "ButtonSecondaryUncheckedForegroundBrush"},
        {"disabled widget", button([](QPushButton& b) { b.setEnabled(false); }), state({}), "ButtonUncheckedBackgroundBrushDisabled", "ButtonUncheckedBorderBrushDisabled", "ButtonUncheckedForegroundBrushDisabled"},
        {"calendar button", button([](QPushButton& b) { b.setObjectName("qt_calendar_prevmonth"); }), state(E), "ButtonUncheckedHoverBackgroundBrush", "ButtonUncheckedHoverBorderBrush", "ButtonUncheckedHoverForegroundBrush"},
        {"spin box hovered", [] { return std::unique_ptr<QWidget>(new QSpinBox); }, state(E | QStyle::State_MouseOver), "InputUncheckedBackgroundBrush", "InputUncheckedBackgroundBrush", "ButtonUncheckedHoverForegroundBrush"},
        {"spin box", [] { return std::unique_ptr<QWidget>(new QSpinBox); }, state(E), "InputUncheckedBackgroundBrush", "InputUncheckedBackgroundBrush", "ButtonUncheckedForegroundBrush"},
        {"combo box", [] { return std::unique_ptr<QWidget>(new QComboBox); }, state(E), "InputUncheckedBackgroundBrush", "InputUncheckedBorderBrush", "InputUncheckedForegroundBrush"},
        {"frameless combo box", [] { auto c = std::make_unique<QComboBox>(); c->setFrame(false); return std::unique_ptr<QWidget>(c.release()); }, state(E),
         "InputUncheckedBackgroundBrush", "InputUncheckedBackgroundBrush", "InputUncheckedForegroundBrush"},
        {"no widget", [] { return std::unique_ptr<QWidget>(); }, state(E), "ButtonUncheckedBackgroundBrush", "ButtonUncheckedBorderBrush", "ButtonUncheckedForegroundBrush"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Owned by this iteration, so the widget outlives the call below. It is null in the "no
        // widget" row, which must give the same brushes as a plain unchecked button.
        const auto widget = row.makeWidget();
        // Not initialised from the widget: the state is just what the row sets, and the widget
        // adds its class, object name and properties.
        QStyleOptionButton option;
        row.prepare(option);
        const Ynk::ButtonBrushes brushes = style->getButtonBrushes(&option, widget.get());
        EXPECT_EQ(probeName(brushes.background), row.background);
        EXPECT_EQ(probeName(brushes.border), row.border);
        EXPECT_EQ(probeName(brushes.foreground), row.foreground);
    }
}

// Cases where the surroundings decide: an open popup, a tab bar as parent, or a button group as
// parent.
TEST_F(BaseStyleTest, ButtonBrushesOfContainersAndGroups)
{
    QStyleOptionButton option;
    option.state = QStyle::State_Enabled;

    QComboBox combo;
    combo.addItems({"a", "b"});
    combo.show();
    combo.showPopup();
    // Stops here if the popup did not open, since the closed box has its ordinary border and the
    // next check would fail for a misleading reason.
    ASSERT_TRUE(combo.view()->isVisible());
    EXPECT_EQ(probeName(style->getButtonBrushes(&option, &combo).border), "BackgroundSubLevel2Brush");
    combo.hidePopup();

    QTabBar tabBar;
    // Declared after its parent and so destroyed before it, which keeps the parent from deleting
    // an object on the stack. The buttons of the group below follow the same order.
    QToolButton onTabBar(&tabBar);
    EXPECT_EQ(probeName(style->getButtonBrushes(&option, &onTabBar).border), "BackgroundSubLevel2Brush");

    QWidget group;
    group.setProperty("ButtonGroupWidget_Workflow", true);
    group.setProperty("ButtonGroupWidget_Exclusive", true);
    QPushButton checked(&group);
    checked.setCheckable(true);
    // The option never carries State_On in this test, so the checked look has to come from the
    // button itself.
    checked.setChecked(true);
    QPushButton unchecked(&group);
    unchecked.setCheckable(true);
    auto brushes = style->getButtonBrushes(&option, &checked);
    EXPECT_EQ(probeName(brushes.foreground), "ForegroundBrush");
    EXPECT_EQ(probeName(brushes.border), "ForegroundBrush");
    brushes = style->getButtonBrushes(&option, &unchecked);
    // An unchecked step is drawn in the border's colour; under the mouse both its border and its
    // text change to MainBrush.
    EXPECT_EQ(probeName(brushes.foreground), "ButtonUncheckedBorderBrush");
    option.state |= QStyle::State_MouseOver;
    brushes = style->getButtonBrushes(&option, &unchecked);
    EXPECT_EQ(probeName(brushes.border), "MainBrush");
    EXPECT_EQ(probeName(brushes.foreground), "MainBrush");
}

// The option says Sunken throughout, so only the pointer position can tell a press on the arrow
// from a press on the button. On the arrow the background is the hover one.
TEST_F(BaseStyleTest, PressingTheMenuArrowDoesNotShowThePressedButton)
{
    QToolButton button;
    QMenu menu;
    button.setMenu(&menu);
    button.setPopupMode(QToolButton::MenuButtonPopup);
    button.resize(60, 24);
    // Shown so that the window has a real place on the screen for mapToGlobal().
    button.show();
    QStyleOptionToolButton option;
    option.initFrom(&button);
    option.rect = button.rect();
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
    // Set after initFrom(), which would overwrite the state with the widget's own.
    option.state = QStyle::State_Enabled | QStyle::State_Sunken;
    // The button is 60 wide, so x 56 lies on the arrow at the right edge and x 10, used next, on
    // the button proper. The style reads the pointer during the call, so the cursor must be moved
    // first.
    QCursor::setPos(button.mapToGlobal(QPoint(56, 12)));
    EXPECT_EQ(probeName(style->getButtonBrushes(&option, &button).background), "ButtonUncheckedHoverBackgroundBrush");
    QCursor::setPos(button.mapToGlobal(QPoint(10, 12)));
    EXPECT_EQ(probeName(style->getButtonBrushes(&option, &button).background), "ButtonUncheckedPressedBackgroundBrush");
    // Without a widget the pointer rule does not apply (and does not crash).
    EXPECT_EQ(probeName(style->getButtonBrushes(&option, nullptr).background), "ButtonUncheckedPressedBackgroundBrush");
}

// The helper puts the foreground from getButtonBrushes() into both text roles of the option's
// palette, so drawing code that reads either role gets the same colour.
TEST_F(BaseStyleTest, OptionHelpersCarryTheForegroundIntoThePalette)
{
    QPushButton button;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.state = QStyle::State_Enabled;
    Ynk::applyForegroundToButtonOption(*style, option, &button);
    EXPECT_EQ(probeName(option.palette.brush(QPalette::ButtonText)), "ButtonUncheckedForegroundBrush");
    EXPECT_EQ(probeName(option.palette.brush(QPalette::WindowText)), "ButtonUncheckedForegroundBrush");

    QPushButton outline;
    outline.setProperty("outline", true);
    QStyleOptionButton resting;
    resting.initFrom(&outline);
    resting.state = QStyle::State_Enabled;
    // QPalette shares its data and copies on write, so this keeps the old values even if the
    // helper changes the option. A resting outline button has no foreground brush, and then the
    // palette must stay as it was.
    const QPalette before = resting.palette;
    Ynk::applyForegroundToButtonOption(*style, resting, &outline);
    EXPECT_EQ(resting.palette, before);
}

QImage canvas(int w, int h)
{
    // A new QImage holds undefined pixels, so the fill is needed before any test can read alpha 0
    // as "nothing painted here".
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Paints one button of a button group widget (a parent with the group's properties) into an image.
QImage paintGroupButton(const Ynk::BaseStyle& style, bool workflow, int orientation, int count, int index, QSize size,
                        int radius, const QBrush& painterBrush, const Ynk::ButtonBrushes& brushes)
{
    // The drawing routine finds orientation, workflow flag and count on the button's parent and
    // the index on the button. An index of -1 stands for a hidden button.
    QWidget group;
    group.setProperty("orientation", orientation);
    group.setProperty("ButtonGroupWidget_Workflow", workflow);
    group.setProperty("ButtonGroupWidget_VisibleCount", count);
    QPushButton button(&group);
    button.setProperty("Button_VisibleIndex", index);
    QImage image = canvas(size.width(), size.height());
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    // Fills the shape itself. The workflow test passes NoBrush, so only the connector dots leave
    // pixels behind.
    painter.setBrush(painterBrush);
    QStyleOption option;
    style.drawButtonGroupButtonShape(QRectF(QPointF(0, 0), size), &painter, &option, radius, brushes, &button);
    // The return value is made before the local objects are destroyed, so the painter has to let
    // go of the image first.
    painter.end();
    return image;
}

TEST_F(BaseStyleTest, ButtonGroupShapesRoundOnlyTheOuterCorners)
{
    // The four corner flags run clockwise from the top left, and true means the corner pixel is
    // filled, so the corner is square. The first button of a horizontal row is round on the left
    // only: false, true, true, false.
    struct Row { const char* name; int orientation; int count; int index; bool tl, tr, br, bl; bool drawn; };
    const Row rows[] = {
        {"horizontal first", Qt::Horizontal, 3, 0, false, true, true, false, true},
        {"horizontal middle", Qt::Horizontal, 3, 1, true, true, true, true, true},
        {"horizontal last", Qt::Horizontal, 3, 2, true, false, false, true, true},
        {"vertical first", Qt::Vertical, 3, 0, false, false, true, true, true},
        {"vertical middle", Qt::Vertical, 3, 1, true, true, true, true, true},
        {"vertical last", Qt::Vertical, 3, 2, true, true, false, false, true},
        {"alone", Qt::Horizontal, 1, 0, false, false, false, false, true},
        {"hidden", Qt::Horizontal, 3, -1, false, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With radius 8 the middle of pixel (0, 0) is about 10.6 away from the arc's centre at (8,
        // 8), so a rounded corner leaves it unpainted.
        const QImage image =
            paintGroupButton(*style, false, row.orientation, row.count, row.index, QSize(40, 40), 8, Qt::red, {});
        const auto red = [&](int x, int y) { return image.pixel(x, y) == qRgb(255, 0, 0); };
        EXPECT_EQ(red(0, 0), row.tl);
        EXPECT_EQ(red(39, 0), row.tr);
        EXPECT_EQ(red(39, 39), row.br);
        EXPECT_EQ(red(0, 39), row.bl);
        // The centre tells a rounded button from a hidden one, whose corners are empty too.
        EXPECT_EQ(red(20, 20), row.drawn);
    }
}

// Dots join neighbouring steps: a middle button has one at each end, the first only the trailing
// one, the last only the leading one. A single button counts as the first and keeps its trailing
// dot.
TEST_F(BaseStyleTest, WorkflowGroupsDrawConnectorDots)
{
    struct Row { const char* name; int count; int index; bool leading, trailing; };
    const Row rows[] = {{"first", 3, 0, false, true}, {"middle", 3, 1, true, true}, {"last", 3, 2, true, false},
                        {"only", 1, 0, false, true}, {"hidden", 3, -1, false, false}};
    const QColor border("#10C040");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = paintGroupButton(*style, true, Qt::Horizontal, row.count, row.index, QSize(60, 24), 4,
                                              Qt::NoBrush, {QBrush(), QBrush(border), QBrush()});
        // QColor made from a QRgb ignores alpha, so alpha is tested separately; a half-covered
        // edge pixel does not count as a dot. The sample points 3 and 56 mirror each other in a
        // width of 60, since 59 - 3 = 56.
        const auto dot = [&](int x) { return QColor(image.pixel(x, 12)).rgb() == border.rgb() && qAlpha(image.pixel(x, 12)) == 255; };
        EXPECT_EQ(dot(3), row.leading);
        EXPECT_EQ(dot(56), row.trailing);
    }
}

TEST_F(BaseStyleTest, CheckMarkIndicatorDotAndHandleDots)
{
    QImage tick = canvas(16, 16);
    QPainter painter(&tick);
    style->drawCheckMark(&painter, QRect(0, 0, 16, 16), QBrush(Qt::blue));
    painter.end();
    // A limit of 100 and not 255, because a smoothed line may cover this pixel only in part.
    EXPECT_GT(qAlpha(tick.pixel(8, 13)), 100);  // the bottom of the tick at (w/2, h-3)
    EXPECT_EQ(qAlpha(tick.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(tick.pixel(14, 14)), 0);

    QImage dot = canvas(14, 14);
    QPainter p2(&dot);
    // The centre is at 7, so radius 4 reaches from about 3 to 11 and leaves the pixels at 1 empty.
    style->drawIndicatorDot(&p2, QRect(0, 0, 14, 14), QBrush(Qt::red));
    p2.end();
    EXPECT_EQ(dot.pixel(7, 7), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(dot.pixel(7, 1)), 0); // radius 4
    EXPECT_EQ(qAlpha(dot.pixel(1, 7)), 0);

    QImage dots = canvas(10, 12);
    QPainter p3(&dots);
    // Dots sit at x 4 and start at y 0 with a step of 3, and the end 9 is excluded: 0, 3 and 6,
    // with nothing at 9.
    style->drawHandleDots(&p3, Qt::Vertical, 0, 9, 4, 3, 2);
    p3.end();
    for (const int y : {0, 3, 6}) {
        EXPECT_EQ(qAlpha(dots.pixel(5, y + 1)), 90) << y;   // the light square
        EXPECT_GT(qAlpha(dots.pixel(4, y)), 90) << y;       // the dark dot over it
        EXPECT_LT(qRed(dots.pixel(4, y)), qRed(dots.pixel(5, y + 1))) << y; // darker than the light square
    }
    EXPECT_EQ(qAlpha(dots.pixel(4, 9)), 0);
}

TEST_F(BaseStyleTest, ExtensionIconsArePaintedPixelByPixelInTheTextColours)
{
    // Starts from the style's own palette and changes just two roles, one for the Normal and one
    // for the Selected icon. It must be set before the icons are requested.
    QPalette palette = style->standardPalette();
    palette.setColor(QPalette::Text, QColor("#102030"));
    palette.setColor(QPalette::HighlightedText, QColor("#A0B0C0"));
    style->setPalette(palette);
    struct Row { QStyle::StandardPixmap id; QStringList rows; };
    // A '.' is a painted pixel and a '+' a transparent one. The vertical icon is 5 wide and 8
    // high, the horizontal one 8 wide and 5 high.
    const Row rows[] = {
        {QStyle::SP_ToolBarHorizontalExtensionButton, {"..++..++", "+..++..+", "++..++..", "+..++..+", "..++..++"}},
        {QStyle::SP_ToolBarVerticalExtensionButton, {".+++.", "..+..", "+...+", "++.++", ".+++.", "..+..", "+...+", "++.++"}},
    };
    for (const auto& row : rows) {
        const QIcon icon = style->standardIcon(row.id);
        const QSize size(row.rows.first().size(), row.rows.size());
        for (const auto& [mode, colour] : {std::pair{QIcon::Normal, QColor("#102030")}, std::pair{QIcon::Selected, QColor("#A0B0C0")}}) {
            const QImage image = icon.pixmap(size, mode, QIcon::Off).toImage().convertToFormat(QImage::Format_ARGB32);
            // The loops below index by the expected size, so a pixmap of another size, such as a
            // scaled one, must end the test here.
            ASSERT_EQ(image.size(), size);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    if (row.rows[y][x] == '.')
                        EXPECT_EQ(image.pixel(x, y), colour.rgba()) << x << "," << y;
                    else
                        EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
                }
        }
    }
}

TEST_F(BaseStyleTest, HighlightedIconsTakeTheMainBrush)
{
    QWidget none;
    // SP_CustomBase asks for the icon named by the widget's "highlightedIcon" property; without
    // the property, or without a widget, the icon is null.
    EXPECT_TRUE(style->standardIcon(QStyle::SP_CustomBase, nullptr, &none).isNull());
    EXPECT_TRUE(style->standardIcon(QStyle::SP_CustomBase, nullptr, nullptr).isNull());

    QWidget widget;
    widget.setProperty("highlightedIcon", "status.checked.circular.colored");
    QStyleOption option;
    option.state = QStyle::State_Enabled;
    const QIcon icon = style->standardIcon(QStyle::SP_CustomBase, &option, &widget);
    // Drawn large so that solid areas give many exact matches; smoothed edge pixels have blended
    // colours and are not counted. More than 1000 of the 65536 pixels must be the main colour, and
    // none may still show the highlight colour #F6B436.
    const QImage image = icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb main = probeTable().value("MainBrush").rgb();
    int mainPixels = 0, highlightPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            mainPixels += image.pixel(x, y) == (main | 0xFF000000u);
            highlightPixels += image.pixel(x, y) == QColor("#F6B436").rgba();
        }
    EXPECT_GT(mainPixels, 1000);
    EXPECT_EQ(highlightPixels, 0);

    // Standard icons come from the icon theme.
    EXPECT_FALSE(style->standardIcon(QStyle::SP_TitleBarCloseButton).isNull());
    EXPECT_EQ(style->standardPixmap(QStyle::SP_DialogCloseButton).size(), QSize(16, 16));
}

TEST_F(BaseStyleTest, PaletteChangesAreSignalledOnce)
{
    int signalled = 0;
    QObject::connect(style.get(), &Ynk::BaseStyle::paletteChanged, [&signalled](QPalette) { ++signalled; });
    QPalette palette = style->standardPalette();
    // An equal palette is no change and sends no signal.
    style->setPalette(palette);
    EXPECT_EQ(signalled, 0);
    palette.setColor(QPalette::Window, Qt::red);
    // Written through the Qt property, which must have the same effect as setPalette(), with one
    // signal and not two.
    style->setProperty("palette", palette);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(style->standardPalette().color(QPalette::Window), QColor(Qt::red));
    QPalette polished;
    // polish() must replace the colours of a palette that knows nothing of the style.
    style->polish(polished);
    EXPECT_EQ(polished.color(QPalette::Window), QColor(Qt::red));
}

TEST_F(BaseStyleTest, DisabledItemTextIsDrawnFlatInTheDisabledColour)
{
    QImage image = canvas(60, 20);
    QPainter painter(&image);
    QPalette palette;
    // Active is a new palette's current group, so white pixels would show that the enabled flag,
    // false here, had been ignored.
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor("#FF0000"));
    style->drawItemText(&painter, image.rect(), Qt::AlignCenter, palette, false, "MMMM", QPalette::WindowText);
    painter.end();
    int red = 0, other = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const QRgb p = image.pixel(x, y);
            // Only fully covered pixels are judged, since smoothed glyph edges are partly
            // transparent. Any opaque pixel that is not pure red, such as one from a second,
            // shifted copy of the text, counts as other and fails the test.
            if (qAlpha(p) == 255) {
                (qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0) ? ++red : ++other;
            }
        }
    EXPECT_GT(red, 5);
    EXPECT_EQ(other, 0);
}

} // namespace

} // namespace BaseStyleTests

#include "BaseStyleTests.moc"
