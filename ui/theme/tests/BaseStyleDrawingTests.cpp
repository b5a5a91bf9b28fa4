// The base style's drawing, probed pixel by pixel under the Probe theme: every theme name has its
// own colour there, so the colour at a chosen interior point tells which name painted it.
#include "PaletraTestSupport.h"

#include "Paletra/BaseStyle.h"
#include "Paletra/Theme.h"
#include "Paletra/ThemeResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QToolBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOption>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <functional>
#include <memory>

namespace BaseStyleDrawingTests {

namespace {

using namespace PaletraTest;

// A scroll bar with its own "minimized" property, as the components' minimized scroll bar has.
class DrawingMinimizedScrollBar : public QScrollBar
{
    Q_OBJECT
    Q_PROPERTY(bool minimized READ isMinimizedBar CONSTANT)
public:
    using QScrollBar::QScrollBar;
    // Read through the meta-object as property("minimized"). It is what separates the "minimized
    // scroll thumb" row, expecting ForegroundDisabledBrush, from the ordinary thumb, expecting
    // BackgroundUpLevel2Brush. The Q_OBJECT above is also why this source includes its own .moc at
    // the end.
    bool isMinimizedBar() const { return true; }
};

// Applies the Probe theme once per process and gives each test a fresh style. Tests draw through
// render() and identify the painted theme name with namesAt().
class BaseStyleDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flag stays set for the whole process, so SetUp does not bring Probe back after
        // another theme was applied. A test that switches themes has to restore Probe itself, as
        // the Dusk test does in its last line.
        static bool applied = false;
        if (!applied) {
            Ynk::BaseTheme(themesDir() + "/Probe").apply(&application());
            applied = true;
        }
        // Created after the theme is applied, so the style starts with Probe's values in place.
        style = std::make_unique<Ynk::BaseStyle>();
    }

    // The answer is a list, so checks use contains() and failure messages print all the names
    // found.
    static QStringList namesAt(const QImage& image, QPoint point) { return probeNamesAt(image, point); }

    // Draws on a transparent image of the given size, so whatever the style leaves alone keeps
    // alpha 0 and can be told from painted pixels.
    static QImage render(QSize size, const std::function<void(QPainter*)>& draw)
    {
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage has undefined contents; without the fill, leftover memory could pass for a
        // painted colour.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(&painter);
        return image;
    }

    std::unique_ptr<Ynk::BaseStyle> style;
};

// One row of the probe table: what to draw, where to look and which theme name has to be found
// there.
struct ProbeCase
{
    const char* name;
    // Deferred, so building the table draws nothing; each row is rendered only when the loop
    // reaches it.
    std::function<QImage()> render;
    QPoint point;
    QString expected; // "" means the point stays unpainted
};

// Text, icon and features stay at their defaults, so nothing but the rectangle and the state can
// influence the drawing.
QStyleOptionButton buttonOption(QRect rect, QStyle::State state)
{
    QStyleOptionButton option;
    option.rect = rect;
    option.state = state;
    return option;
}

TEST_F(BaseStyleDrawingTest, ElementsPaintTheirThemeNamesAtProbePoints)
{
    const QStyle::State on = QStyle::State_Enabled;
    // The widgets are never shown. They serve as carriers of the properties and enabled state that
    // the style looks at, and the table keeps plain pointers to them, so they must stay alive
    // until the loop has finished.
    QPushButton outline;
    outline.setProperty("outline", true);
    QCheckBox switchBox;
    switchBox.setProperty("switch", true);
    QListView list;
    // The options for this list still carry State_Enabled. The expected MainSubLevel1BrushDisabled
    // can therefore only come from the widget's own enabled state.
    QListView disabledList;
    disabledList.setEnabled(false);
    QListView hoverList;
    hoverList.setProperty("highlightItemsOnMouseHover", true);
    DrawingMinimizedScrollBar minimizedBar(Qt::Horizontal);
    QSplitter splitter;
    // The splitter is the parent and deletes this widget, so it needs no delete of its own.
    QWidget* smallFilled = new QWidget(&splitter);
    smallFilled->setProperty("small", true);
    smallFilled->setProperty("filled", true);
    QFrame header;
    header.setProperty("CardWidgetBase_Header", true);
    QFrame footer;
    footer.setProperty("CardWidgetBase_Footer", true);
    // QFrame's own property is called frameShape, so "shape" is set here as a dynamic property and
    // does not change the frame itself.
    footer.setProperty("shape", int(QFrame::Box));

    // Wraps a drawPrimitive() call for later. Capturing by value copies the shared pointer, so the
    // option lives as long as its row, and one option can serve several rows. The size has to
    // cover both the option's rectangle and the probe point.
    const auto primitive = [this](QStyle::PrimitiveElement element, std::shared_ptr<QStyleOption> option,
                                  const QWidget* widget, QSize size = QSize(80, 30)) {
        return [=, this]() {
            return render(size, [&](QPainter* p) { style->drawPrimitive(element, option.get(), p, widget); });
        };
    };
    // The same wrapping for drawControl().
    const auto control = [this](QStyle::ControlElement element, std::shared_ptr<QStyleOption> option,
                                const QWidget* widget, QSize size = QSize(80, 30)) {
        return [=, this]() {
            return render(size, [&](QPainter* p) { style->drawControl(element, option.get(), p, widget); });
        };
    };
    const auto button = [](QRect rect, QStyle::State state) {
        return std::make_shared<QStyleOptionButton>(buttonOption(rect, state));
    };
    // No row passes State_HasFocus, so a selected item is expected in the MainSubLevel1 colour,
    // unless the hover colour is drawn over it.
    const auto viewItem = [](QStyle::State state) {
        auto option = std::make_shared<QStyleOptionViewItem>();
        option->rect = QRect(0, 0, 80, 30);
        option->state = state;
        option->showDecorationSelected = true;
        return option;
    };
    // With a width of 201 and a range of 0 to 100, the value 50 puts the end of the filled part at
    // 201 × 50 / 100 = 100.5. The rows probe x = 98 and x = 102, just clear of that edge on either
    // side.
    const auto progress = [](int value) {
        auto option = std::make_shared<QStyleOptionProgressBar>();
        option->rect = QRect(0, 0, 201, 20);
        option->state = QStyle::State_Enabled;
        option->minimum = 0;
        option->maximum = 100;
        option->progress = value;
        return option;
    };
    // The state is taken exactly as given. The row for a disabled tab passes State_MouseOver
    // without State_Enabled, which checks that the disabled colour wins over the hover colour.
    const auto tab = [](QStyle::State state) {
        auto option = std::make_shared<QStyleOptionTab>();
        option->rect = QRect(0, 0, 80, 30);
        option->state = state;
        option->shape = QTabBar::RoundedNorth;
        option->position = QStyleOptionTab::Middle;
        return option;
    };
    // The minimum stays at its default of 0, so a maximum of 0 means there is nothing to scroll
    // and the row expects no thumb. The orientation is given both as a field and as a state flag,
    // which keeps the two consistent.
    const auto scrollSlider = [](int maximum, QStyle::State state) {
        auto option = std::make_shared<QStyleOptionSlider>();
        option->rect = QRect(0, 0, 80, 30);
        option->state = state | QStyle::State_Horizontal;
        option->orientation = Qt::Horizontal;
        option->maximum = maximum;
        return option;
    };
    // Header and footer are told apart by the widget's properties, not by the option, so a bare
    // rectangle and state are enough here.
    const auto card = [](QStyle::State state) {
        auto option = std::make_shared<QStyleOption>();
        option->rect = QRect(0, 0, 80, 30);
        option->state = state;
        return option;
    };
    // A base QStyleOption does not pass qstyleoption_cast to a more specific type. Rows that give
    // it to elements needing such a type expect the point to stay unpainted, while the splitter
    // row uses it as a regular option.
    const auto plain = std::make_shared<QStyleOption>();
    plain->rect = QRect(0, 0, 80, 30);
    plain->state = on;
    auto menuItem = std::make_shared<QStyleOptionMenuItem>();
    menuItem->rect = QRect(0, 0, 80, 30);
    menuItem->state = on | QStyle::State_Selected;
    menuItem->menuItemType = QStyleOptionMenuItem::Normal;
    auto band = std::make_shared<QStyleOptionRubberBand>();
    band->rect = QRect(0, 0, 80, 30);
    band->shape = QRubberBand::Rectangle;
    auto focus = std::make_shared<QStyleOptionFocusRect>();
    focus->rect = QRect(0, 0, 80, 30);
    // State_KeyboardFocusChange is left out on purpose of the row: focus alone must not produce a
    // focus frame.
    focus->state = on | QStyle::State_HasFocus;

    // Probe points follow from the geometry. The switch is 40 wide with its centre at 20, and the
    // knob moves by a quarter of the width, 0.25 × 40 = 10, giving x = 30 when checked, 10 when
    // unchecked and 20 when partly checked.
    const ProbeCase cases[] = {
        {"outline button at rest has no fill", primitive(QStyle::PE_PanelButtonCommand, button({0, 0, 80, 30}, on), &outline),
         {40, 15}, ""},
        {"outline button hovered is filled", primitive(QStyle::PE_PanelButtonCommand,
                                                       button({0, 0, 80, 30}, on | QStyle::State_MouseOver), &outline),
         {40, 15}, "ButtonUncheckedHoverBackgroundBrush"},
        {"plain button fill", primitive(QStyle::PE_PanelButtonCommand, button({0, 0, 80, 30}, on), nullptr), {40, 15},
         "ButtonUncheckedBackgroundBrush"},
        {"unchecked check box", primitive(QStyle::PE_IndicatorCheckBox, button({0, 0, 20, 20}, on), nullptr, {20, 20}),
         {10, 10}, "ControlBackgroundBrush"},
        {"checked check box", primitive(QStyle::PE_IndicatorCheckBox, button({0, 0, 20, 20}, on | QStyle::State_On),
                                        nullptr, {20, 20}),
         {16, 16}, "MainBrush"},
        {"partly checked box mark", primitive(QStyle::PE_IndicatorCheckBox,
                                              button({0, 0, 20, 20}, on | QStyle::State_NoChange), nullptr, {20, 20}),
         {10, 10}, "MainBrush"},
        {"switch knob checked at +0.25", primitive(QStyle::PE_IndicatorCheckBox,
                                                   button({0, 0, 40, 20}, on | QStyle::State_On), &switchBox, {40, 20}),
         {30, 10}, "ForegroundMouseOverBrush"},
        {"switch knob unchecked at -0.25", primitive(QStyle::PE_IndicatorCheckBox, button({0, 0, 40, 20}, on),
                                                     &switchBox, {40, 20}),
         {10, 10}, "BackgroundUpLevel2Brush"},
        {"switch knob partly checked centred", primitive(QStyle::PE_IndicatorCheckBox,
                                                         button({0, 0, 40, 20}, on | QStyle::State_NoChange),
                                                         &switchBox, {40, 20}),
         {20, 10}, "BackgroundUpLevel2Brush"},
        {"radio dot", primitive(QStyle::PE_IndicatorRadioButton, button({0, 0, 21, 21}, on | QStyle::State_On), nullptr,
                                {21, 21}),
         {11, 11}, "ForegroundMouseOverBrush"},
        {"arrow without a widget", primitive(QStyle::PE_IndicatorArrowDown, button({0, 0, 20, 20}, on), nullptr, {20, 20}),
         {10, 10}, ""},
        {"selected item without focus", primitive(QStyle::PE_PanelItemViewItem, viewItem(on | QStyle::State_Selected), &list),
         {40, 15}, "MainSubLevel1Brush"},
        {"hover drawn over the selection",
         primitive(QStyle::PE_PanelItemViewItem, viewItem(on | QStyle::State_Selected | QStyle::State_MouseOver), &hoverList),
         {40, 15}, "MainBrush"},
        {"disabled names chosen by the widget", primitive(QStyle::PE_PanelItemViewItem,
                                                          viewItem(on | QStyle::State_Selected), &disabledList),
         {40, 15}, "MainSubLevel1BrushDisabled"},
        {"item row with a plain option", primitive(QStyle::PE_PanelItemViewRow, plain, &list), {40, 15}, ""},
        {"check box with a plain option", primitive(QStyle::PE_IndicatorCheckBox, plain, nullptr), {10, 10}, ""},
        {"focus rect without keyboard navigation", primitive(QStyle::PE_FrameFocusRect, focus, nullptr), {0, 15}, ""},
        {"card header disabled keeps the enabled colour", primitive(QStyle::PE_Widget, card(QStyle::State_None), &header),
         {40, 15}, "BackgroundUpLevel1Brush"},
        {"card footer", primitive(QStyle::PE_Widget, card(on), &footer), {40, 15}, "BackgroundUpLevel1Brush"},
        {"progress at 50 filled left of 100", control(QStyle::CE_ProgressBarContents, progress(50), nullptr, {201, 20}),
         {98, 10}, "MainBrush"},
        {"progress at 50 empty right of 101", control(QStyle::CE_ProgressBarContents, progress(50), nullptr, {201, 20}),
         {102, 10}, ""},
        {"progress at 50 square right corner", control(QStyle::CE_ProgressBarContents, progress(50), nullptr, {201, 20}),
         {100, 1}, "BackgroundSubLevel2Brush"},
        {"progress at the minimum", control(QStyle::CE_ProgressBarContents, progress(0), nullptr, {201, 20}), {50, 10}, ""},
        {"progress with a plain option", control(QStyle::CE_ProgressBarContents, plain, nullptr), {40, 15}, ""},
        {"selected tab", control(QStyle::CE_TabBarTabShape, tab(on | QStyle::State_Selected), nullptr), {40, 15},
         "TabBackgroundActiveBrush"},
        {"hovered tab", control(QStyle::CE_TabBarTabShape, tab(on | QStyle::State_MouseOver), nullptr), {40, 15},
         "TabBorderMouseOverBrush"},
        {"disabled tab under the pointer", control(QStyle::CE_TabBarTabShape, tab(QStyle::State_MouseOver), nullptr),
         {40, 15}, "TabBorderBrushDisabled"},
        {"scroll thumb without range", control(QStyle::CE_ScrollBarSlider, scrollSlider(0, on), nullptr), {40, 15}, ""},
        {"scroll thumb", control(QStyle::CE_ScrollBarSlider, scrollSlider(10, on), nullptr), {40, 15},
         "BackgroundUpLevel2Brush"},
        {"minimized scroll thumb", control(QStyle::CE_ScrollBarSlider, scrollSlider(10, on), &minimizedBar), {40, 15},
         "ForegroundDisabledBrush"},
        {"hovered scroll thumb", control(QStyle::CE_ScrollBarSlider, scrollSlider(10, on | QStyle::State_MouseOver),
                                         nullptr),
         {40, 15}, "MainColor"},
        {"small filled splitter has no dots", control(QStyle::CE_Splitter, plain, smallFilled), {40, 15},
         "BackgroundSubLevel2Brush"},
        {"selected menu item", control(QStyle::CE_MenuItem, menuItem, nullptr), {2, 2}, "MainColor"},
        {"menu item with a plain option", control(QStyle::CE_MenuItem, plain, nullptr), {2, 2}, ""},
        {"rubber band", control(QStyle::CE_RubberBand, band, nullptr), {40, 15}, "MainColor"},
    };
    for (const ProbeCase& row : cases) {
        const QImage image = row.render();
        // EXPECT lets the remaining rows run after a mismatch, and the row name in the message
        // tells which one failed.
        EXPECT_TRUE(namesAt(image, row.point).contains(row.expected))
            << row.name << ": found " << namesAt(image, row.point).join(", ").toStdString();
    }
}

// Dusk paints its highlighted and primary buttons with gradients: disabled, such a button shows
// the gradient's stops disabled (between the disabled first and last stop at every row), never
// a solid black face. The Probe theme has no gradients, so this is drawn under Dusk.
TEST(BaseStyleDuskDrawing, DisabledGradientButtonsShowTheirStopsDisabled)
{
    // This test does not use the fixture, so no SetUp runs: it applies its theme and creates its
    // style itself, in that order.
    Ynk::BaseTheme(themesDir() + "/Dusk").apply(&application());
    const Ynk::BaseStyle style;
    // The property and its value turn a plain button into the wanted kind; the brush is the
    // enabled theme name from which the expected colours are worked out.
    struct Row {
        const char* name;
        const char* property;
        QVariant value;
        const char* brush;
    };
    const Row rows[] = {
        {"highlighted", "highlighted", true, "ButtonHighlightedUncheckedBackgroundBrush"},
        {"primary", "ButtonType", QStringLiteral("Primary"), "ButtonPrimaryUncheckedBackgroundBrush"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QBrush enabled = Ynk::ThemeResources::getBrush(row.brush);
        // ASSERT rather than EXPECT, because the next line dereferences the gradient.
        ASSERT_NE(enabled.gradient(), nullptr) << "Dusk paints this button with a gradient";
        const QGradientStops stops = enabled.gradient()->stops();
        // The expected ends come from the same helper with the non-foreground factor of 125, so a
        // grey stop of 200 becomes 200 / 1.25 = 160.
        const QColor first = Ynk::ThemeColorHelper::disabled(stops.first().second, false);
        const QColor last = Ynk::ThemeColorHelper::disabled(stops.last().second, false);

        QPushButton button(QStringLiteral(" "));
        button.setProperty(row.property, row.value);
        // Has to precede initFrom(), which copies the widget's enabled state into the option.
        button.setEnabled(false);
        button.resize(120, 40);
        QStyleOptionButton option;
        option.initFrom(&button);
        option.rect = QRect(0, 0, 120, 40);
        QImage image(120, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The painter is destroyed at the end of this block, so drawing is complete before the
            // pixels below are read.
            QPainter painter(&image);
            style.drawControl(QStyle::CE_PushButtonBevel, &option, &painter, &button);
        }
        // Three heights in the middle column, away from the border and the rounded corners of the
        // 120 × 40 button.
        for (const int y : {12, 20, 28}) {
            const QColor at = image.pixelColor(60, y);
            SCOPED_TRACE(y);
            // rgb() ignores alpha, so a pixel that was never painted also counts as black and
            // fails here.
            EXPECT_NE(at.rgb(), QColor(Qt::black).rgb());
            for (const auto& [channel, a, b] : {std::tuple{at.red(), first.red(), last.red()},
                                                std::tuple{at.green(), first.green(), last.green()},
                                                std::tuple{at.blue(), first.blue(), last.blue()}}) {
                // The gradient may run from light to dark or the other way, hence min and max for
                // each channel. The margin of 2 absorbs rounding: ends of 160 and 120 allow 118 to
                // 162.
                EXPECT_GE(channel, std::min(a, b) - 2);
                EXPECT_LE(channel, std::max(a, b) + 2);
            }
        }
    }
    Ynk::BaseTheme(themesDir() + "/Probe").apply(&application());   // the other drawing tests' theme
}

TEST_F(BaseStyleDrawingTest, TranslucentSurfacesUseTheirAlpha)
{
    QFrame header;
    header.setProperty("CardWidgetBase_Header", true);
    // The state is left at its default of State_None, which makes this a disabled header.
    QStyleOption option;
    option.rect = QRect(0, 0, 80, 30);
    const QImage disabled = render({80, 30}, [&](QPainter* p) { style->drawPrimitive(QStyle::PE_Widget, &option, p, &header); });
    // Over a transparent background the pixel keeps the alpha of the paint itself; 153 is 0.6 ×
    // 255.
    EXPECT_EQ(disabled.pixelColor(40, 15).alpha(), 153);

    QStyleOptionRubberBand band;
    band.rect = QRect(0, 0, 80, 30);
    band.shape = QRubberBand::Rectangle;
    const QImage rubber = render({80, 30}, [&](QPainter* p) { style->drawControl(QStyle::CE_RubberBand, &band, p, nullptr); });
    // The conversion cuts off the fraction, so an opacity of 0.5 would be expected as 127, not
    // 128.
    EXPECT_EQ(rubber.pixelColor(40, 15).alpha(), int(Ynk::ThemeResources::getOpacity("RubberBandOpacity") * 255));
}

// Without a slider widget, pressed and hovered come from the option's active handle.
TEST_F(BaseStyleDrawingTest, SliderHandleStateComesFromTheOptionWithoutAWidget)
{
    // The last row is the counterpart of the third: the pointer is over the slider but the handle
    // is not the active part, so the handle keeps its resting colour.
    const struct
    {
        QStyle::State state;
        bool handleActive;
        QString expected;
    } rows[] = {
        {QStyle::State_Enabled, false, "InputForegroundBrush"},
        {QStyle::State_Enabled | QStyle::State_Sunken, true, "ButtonUncheckedBackgroundBrush"},
        {QStyle::State_Enabled | QStyle::State_MouseOver, true, "ButtonUncheckedHoverBackgroundBrush"},
        {QStyle::State_Enabled | QStyle::State_MouseOver, false, "InputForegroundBrush"},
    };
    for (const auto& row : rows) {
        QStyleOptionSlider option;
        option.rect = QRect(0, 0, 200, 30);
        option.state = row.state | QStyle::State_Horizontal;
        option.orientation = Qt::Horizontal;
        option.maximum = 100;
        // Position 50 of 0 to 100 places the handle mid-track, clear of both ends.
        option.sliderPosition = option.sliderValue = 50;
        // Only the handle is requested, so the groove is not part of what this test asks the style
        // to draw.
        option.subControls = QStyle::SC_SliderHandle;
        option.activeSubControls = row.handleActive ? QStyle::SC_SliderHandle : QStyle::SC_None;
        // The handle's place is asked from the style with the same option, so the probe follows
        // the style's geometry instead of repeating it here.
        const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
        const QImage image =
            render({200, 30}, [&](QPainter* p) { style->drawComplexControl(QStyle::CC_Slider, &option, p, nullptr); });
        EXPECT_TRUE(namesAt(image, handle.center()).contains(row.expected))
            << row.expected.toStdString() << ": found " << namesAt(image, handle.center()).join(", ").toStdString();
    }
}

// A non-editable combo box's label without a widget is measured with the option's font metrics.
TEST_F(BaseStyleDrawingTest, ComboBoxLabelWithoutAWidgetDrawsItsText)
{
    QStyleOptionComboBox option;
    option.rect = QRect(0, 0, 160, 30);
    option.state = QStyle::State_Enabled;
    option.currentText = "Bright field";
    option.fontMetrics = QFontMetrics(QApplication::font());
    const QImage image =
        render({160, 30}, [&](QPainter* p) { style->drawControl(QStyle::CE_ComboBoxLabel, &option, p, nullptr); });
    bool painted = false;
    // Where the glyphs land depends on the font in use, so the whole image is searched, stopping
    // at the first pixel that is not transparent.
    for (int x = 0; x < image.width() && !painted; ++x) {
        for (int y = 0; y < image.height() && !painted; ++y)
            painted = image.pixelColor(x, y).alpha() != 0;
    }
    EXPECT_TRUE(painted);
}

// The names of Qt's private classes that the style's rules test with inherits().
TEST_F(BaseStyleDrawingTest, QtPrivateClassNamesStillExist)
{
    // inherits() compares class names as strings, so a class renamed in Qt would still compile and
    // merely stop matching. This test makes such a rename visible.
    QComboBox combo;
    combo.addItems({"a", "b"});
    // Qt's own delegate, before polish replaces it.
    EXPECT_TRUE(combo.itemDelegate()->inherits("QComboBoxDelegate"));
    combo.show();
    combo.showPopup();
    // The popup's container is reached as the parent of the view, since its class has no public
    // header.
    const QWidget* container = combo.view()->parentWidget();
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->inherits("QComboBoxPrivateContainer"));
    EXPECT_TRUE(combo.view()->inherits("QComboBoxListView"));
    combo.hidePopup();

    QLineEdit edit;
    // Enabling the clear button makes the line edit create the child button searched for below.
    edit.setClearButtonEnabled(true);
    bool clearButton = false;
    for (const QObject* child : edit.children())
        clearButton = clearButton || child->inherits("QLineEditIconButton");
    EXPECT_TRUE(clearButton);
    QToolBox box;
    // The tool box takes ownership of the page widget.
    box.addItem(new QWidget, "page");
    bool pageButton = false;
    // findChildren() searches the whole widget tree, whereas children() above lists direct
    // children only.
    for (const QObject* child : box.findChildren<QWidget*>())
        pageButton = pageButton || child->inherits("QToolBoxButton");
    EXPECT_TRUE(pageButton);
}

} // namespace

} // namespace BaseStyleDrawingTests

#include "BaseStyleDrawingTests.moc"
