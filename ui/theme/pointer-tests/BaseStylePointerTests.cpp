// The base style under the real pointer on the Xvfb display: hover colours, the live recolouring of
// command-link icons and of the line edit's clear button. The executable uses the X platform
// itself and its tests hold the pointer lock, so no parallel test moves the pointer meanwhile.
#include "PaletraTestSupport.h"

#include "Paletra/Theme.h"
#include "Paletra/ThemeResources.h"
#include "PointerTesting/XTestPointer.h"

#include <QCommandLinkButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace BaseStylePointerTests {

namespace {

using namespace PaletraTest;

// A spot of the screen where none of the tests' windows lie.
const QPoint restingPlace(2, 2);
const QPoint windowPlace(100, 100);

// The real X pointer (the shared XTEST utility), made once the application exists.
Qyr::Testing::XTestPointer& pointer()
{
    static Qyr::Testing::XTestPointer instance;
    return instance;
}

namespace UiTesting {

bool movePointer(QPoint global)
{
    return pointer().MoveTo(global);
}

bool movePointerTo(const QWidget* widget, QPoint local)
{
    return widget != nullptr && movePointer(widget->mapToGlobal(local));
}

// Waits until the widget is (or is no longer) under the pointer as Qt sees it.
bool waitUnderMouse(const QWidget* widget, bool under = true)
{
    return widget != nullptr && QTest::qWaitFor([&] { return widget->underMouse() == under; }, 5000);
}

} // namespace UiTesting

class BaseStylePointerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool applied = false;
        if (!applied) {
            Qyr::Testing::XTestPointer::UseXcbPlatform();
            Ynk::BaseTheme(themesDir() + "/Probe").apply(&application());
            applied = true;
        }
        ASSERT_TRUE(pointer().IsAvailable()) << pointer().Error().toStdString();
        ASSERT_TRUE(UiTesting::movePointer(restingPlace));
    }

    // Shows a top-level window at a fixed place (Xvfb has no window manager to place it).
    static void showAt(QWidget& window, QPoint place = windowPlace)
    {
        window.move(place);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The colour of the Probe theme name.
    static QColor probe(const QString& name) { return probeTable().value(name); }

    // Whether the icon's pixmap holds a pixel of the colour.
    static bool iconHolds(const QIcon& icon, const QColor& colour)
    {
        const QImage image = icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255 && std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2 &&
                    std::abs(c.blue() - colour.blue()) <= 2)
                    return true;
            }
        return false;
    }
};

struct HoverRow
{
    const char* name;
    QWidget* widget;        // what the pointer goes over
    QPoint over;            // where, in the widget
    QPoint probe;           // the probed point of the widget's picture
    const char* atRest;     // the name there before the pointer comes
    const char* hovered;    // and while it is over it
};

TEST_F(BaseStylePointerTest, HoveredControlsTakeTheirHoverColours)
{
    QWidget window;
    window.resize(420, 300);
    auto* button = new QPushButton("Button", &window);
    button->setGeometry(10, 10, 120, 32);
    auto* tabs = new QTabBar(&window);
    tabs->addTab("First");
    tabs->addTab("Second");
    tabs->setGeometry(150, 10, 240, 34);
    auto* list = new QListWidget(&window);
    list->addItems({"one", "two", "three"});
    list->setGeometry(10, 60, 200, 120);
    auto* slider = new QSlider(Qt::Horizontal, &window);
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setGeometry(230, 60, 170, 30);
    showAt(window);

    const QRect secondTab = tabs->tabRect(1);
    const QRect row = list->visualItemRect(list->item(1));
    QStyleOptionSlider sliderOption;
    sliderOption.initFrom(slider);
    sliderOption.orientation = slider->orientation();
    sliderOption.minimum = slider->minimum();
    sliderOption.maximum = slider->maximum();
    sliderOption.sliderPosition = sliderOption.sliderValue = slider->value();
    sliderOption.subControls = QStyle::SC_All;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &sliderOption, QStyle::SC_SliderHandle, slider);

    const HoverRow rows[] = {
        {"push button", button, {60, 16}, {5, 16}, "ButtonUncheckedBackgroundBrush", "ButtonUncheckedHoverBackgroundBrush"},
        {"tab", tabs, secondTab.center(), {secondTab.left() + 5, secondTab.center().y()}, "TabBorderBrush", "TabBorderMouseOverBrush"},
        {"item row", list->viewport(), {row.right() - 4, row.center().y()}, list->viewport()->mapTo(list, QPoint(row.right() - 4, row.center().y())),
         "BackgroundSubLevel1Brush", "MainBrush"},
        {"slider handle", slider, handle.center(), handle.center(), "InputForegroundBrush", "ButtonUncheckedHoverBackgroundBrush"},
    };
    for (const HoverRow& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget* painted = r.widget == list->viewport() ? static_cast<QWidget*>(list) : r.widget;
        ASSERT_TRUE(UiTesting::movePointer(restingPlace));
        ASSERT_TRUE(UiTesting::waitUnderMouse(r.widget, false));
        QCoreApplication::processEvents();
        EXPECT_TRUE(probeNamesAt(painted->grab().toImage(), r.probe).contains(r.atRest))
            << "found " << probeNamesAt(painted->grab().toImage(), r.probe).join(", ").toStdString();

        ASSERT_TRUE(UiTesting::movePointerTo(r.widget, r.over));
        ASSERT_TRUE(UiTesting::waitUnderMouse(r.widget));
        QCoreApplication::processEvents();
        const QImage image = painted->grab().toImage();
        EXPECT_TRUE(probeNamesAt(image, r.probe).contains(r.hovered)) << "found " << probeNamesAt(image, r.probe).join(", ").toStdString();
    }
}

TEST_F(BaseStylePointerTest, HoveredMenuItemIsSelected)
{
    QMenu menu;
    menu.addAction("First");
    menu.addAction("Second");
    menu.popup(windowPlace);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QRect second = menu.actionGeometry(menu.actions().at(1));
    const QPoint probePoint(second.right() - 6, second.center().y());
    EXPECT_FALSE(probeNamesAt(menu.grab().toImage(), probePoint).contains("MainColor"));

    // A menu takes the first motion after it opened for the entering of the pointer: move twice.
    ASSERT_TRUE(UiTesting::movePointerTo(&menu, second.center()));
    ASSERT_TRUE(UiTesting::movePointerTo(&menu, second.center() + QPoint(4, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.activeAction() == menu.actions().at(1); }, 5000));
    QCoreApplication::processEvents();
    const QImage image = menu.grab().toImage();
    EXPECT_TRUE(probeNamesAt(image, probePoint).contains("MainColor")) << probeNamesAt(image, probePoint).join(", ").toStdString();
    menu.close();
}

TEST_F(BaseStylePointerTest, CommandLinkIconTakesTheHoverForegroundUnderThePointer)
{
    QWidget window;
    window.resize(300, 120);
    auto* link = new QCommandLinkButton("Acquire", "Start an acquisition", &window);
    link->setGeometry(10, 10, 260, 70);
    link->setIcon(QIcon::fromTheme("action.close"));
    ASSERT_FALSE(link->icon().isNull());
    showAt(window);

    const QColor hover = probe("ButtonUncheckedHoverForegroundBrush");
    ASSERT_TRUE(hover.isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->property("originalIcon").value<QIcon>().isNull() == false; }, 5000));
    EXPECT_FALSE(iconHolds(link->icon(), hover));

    ASSERT_TRUE(UiTesting::movePointerTo(link, QPoint(130, 35)));
    ASSERT_TRUE(UiTesting::waitUnderMouse(link));
    EXPECT_TRUE(QTest::qWaitFor([&] { return iconHolds(link->icon(), hover); }, 5000));

    // Leaving restores the plain foreground, recoloured from the stored original.
    ASSERT_TRUE(UiTesting::movePointer(restingPlace));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !iconHolds(link->icon(), hover); }, 5000));
}

// Counts the paint events of one widget.
class PaintCount : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(BaseStylePointerTest, ClearButtonTurnsMainColourUnderThePointerAndStopsRepainting)
{
    QWidget window;
    window.resize(300, 60);
    auto* edit = new QLineEdit("Some text", &window);
    edit->setClearButtonEnabled(true);
    edit->setGeometry(10, 10, 260, 30);
    showAt(window);
    QToolButton* clear = nullptr;
    for (QToolButton* child : edit->findChildren<QToolButton*>())
        if (child->inherits("QLineEditIconButton"))
            clear = child;
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clear->isVisible(); }, 5000));

    const QColor main = Ynk::ThemeResources::getColor("MainColor");
    EXPECT_FALSE(iconHolds(clear->icon(), main));
    ASSERT_TRUE(UiTesting::movePointerTo(clear, clear->rect().center()));
    ASSERT_TRUE(UiTesting::waitUnderMouse(clear));
    ASSERT_TRUE(QTest::qWaitFor([&] { return iconHolds(clear->icon(), main); }, 5000));

    // Setting the icon in the paint event schedules one more paint; the same brush must not set it again.
    PaintCount counter;
    clear->installEventFilter(&counter);
    QElapsedTimer second;
    second.start();
    while (second.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_LE(counter.paints, 2);
}

} // namespace

} // namespace BaseStylePointerTests
