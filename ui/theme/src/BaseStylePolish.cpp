// Polish and unpolish of the base style (palette, application, widgets), its event filter
// (keyboard cues for the Alt key, live recolouring of the line-edit clear button and of
// command-link icons) and the disabled look of label pixmaps.
#include "Paletra/BaseStyle.h"

#include "Paletra/ComboBoxDefaultItemDelegate.h"
#include "Paletra/ThemeResources.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QDockWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>

namespace Ynk {

namespace polishdetail {

// The object must not be null. A property that was never set gives an invalid variant, and
// toBool() turns that into false, so a widget without the mark counts the same as one marked
// false.
bool hasTrueProperty(const QObject* object, const char* name)
{
    return object->property(name).toBool();
}

// The brush and the icon the event filter last gave a button: the icon is set again only when the
// brush changed or someone else replaced the icon, so that setting it (which schedules a repaint)
// never repaints the button for ever.
constexpr const char* appliedBrushProperty = "_ynk_appliedIconBrush";
constexpr const char* appliedIconProperty = "_ynk_appliedIconKey";

// Called from the Paint branch of eventFilter. A changed brush sets a new icon, which schedules
// one more paint; that second paint finds both remembered values unchanged and leaves at the early
// return, so the chain ends after one extra repaint. The original must be the uncoloured icon, not
// the result of an earlier call.
void setRecolouredIcon(QAbstractButton* button, const QIcon& original, const QBrush& brush)
{
    // On the first paint both properties are unset, so the variants are invalid and the icon is
    // made. Later both have to match: a hover change alters the brush, and a setIcon() from
    // elsewhere alters the cache key.
    const QVariant lastBrush = button->property(appliedBrushProperty);
    const QVariant lastIcon = button->property(appliedIconProperty);
    if (lastBrush.isValid() && lastBrush.value<QBrush>() == brush && lastIcon.isValid() &&
        lastIcon.toLongLong() == button->icon().cacheKey())
        return;
    const QIcon icon = ThemeColorHelper::getModifiedIconWithForegroundBrush(original, brush);
    button->setIcon(icon);
    button->setProperty(appliedBrushProperty, QVariant::fromValue(brush));
    // The key is read back from the button after setIcon(), because the next call compares against
    // button->icon() and not against the local icon.
    button->setProperty(appliedIconProperty, QVariant::fromValue<qint64>(button->icon().cacheKey()));
}

// A palette copy whose role has the brush in every group and its "Disabled" variant in the Disabled group.
QPalette withThemeRole(QPalette palette, QPalette::ColorRole role, const QString& name)
{
    // The call without a group writes the role in every colour group, Disabled included, so the
    // Disabled brush has to be set after it or it would be overwritten.
    palette.setBrush(role, ThemeResources::getBrush(name));
    palette.setBrush(QPalette::Disabled, role, ThemeResources::getBrush(name + "Disabled"));
    return palette;
}

// The suffix is added to the property name and to the theme name alike. With "BorderBrush" and
// "ListBorderBrush" the widget gets BorderBrush from ListBorderBrush and BorderBrushDisabled from
// ListBorderBrushDisabled.
void setBrushPair(QWidget* widget, const char* property, const QString& name)
{
    widget->setProperty(property, ThemeResources::getBrush(name));
    // The temporary byte array lives until the end of the full statement, so the pointer from
    // constData() stays valid for the whole setProperty() call.
    widget->setProperty(QByteArray(property).append("Disabled").constData(), ThemeResources::getBrush(name + "Disabled"));
}

// Picks the theme font for tabs in three layers: "medium" by default, then the application's
// properties, then the widget's own. An application with appLargeTabSize and a tab bar with
// smallTabSize gives "small" for that bar and "large" for the others.
QString tabFontLabel(const QWidget* widget)
{
    QString label = QStringLiteral("medium");
    // Without an application object the application-wide layer is skipped and the default stands.
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        if (hasTrueProperty(app, "appSmallTabSize"))
            label = QStringLiteral("small");
        else if (hasTrueProperty(app, "appBaseTabSize"))
            label = QStringLiteral("base");
        else if (hasTrueProperty(app, "appLargeTabSize"))
            label = QStringLiteral("large");
    }
    // If the widget sets none of its size properties, the label chosen from the application is
    // kept.
    if (hasTrueProperty(widget, "smallTabSize"))
        label = QStringLiteral("small");
    else if (hasTrueProperty(widget, "baseTabSize"))
        label = QStringLiteral("base");
    // This test stands apart from the chain above, so it is also reached when a smaller size
    // matched: a widget with both smallTabSize and largeTabSize ends up "large".
    if (hasTrueProperty(widget, "largeTabSize"))
        label = QStringLiteral("large");
    return label;
}

// Returns a null pixmap for an unset property, for a value of another type and for a stored null
// pixmap, so the caller needs only isNull() to cover all three.
QPixmap roundedPixmapOf(const QWidget* widget)
{
    const QVariant value = widget->property("roundedPixmap");
    if (!value.isValid())
        return QPixmap();
    if (value.canConvert<QPixmap>())
        return value.value<QPixmap>();
    return QPixmap();
}

} // namespace polishdetail

// The toolkit resolves the platform theme's palette over the style's standard palette; giving the
// style's palette here is what lets the theme's palette reach the application.
void BaseStyle::polish(QPalette& pal)
{
    pal = palette;
}

// A filter on the application sees the events of every object in its thread, not just those of
// polished widgets, which is why eventFilter checks what it was given before it casts.
void BaseStyle::polish(QApplication* application)
{
    QProxyStyle::polish(application);
    // With the keyboard cues always shown nothing needs tracking the Alt key.
    if (application != nullptr && proxy()->styleHint(SH_UnderlineShortcut, nullptr, nullptr) == 0)
        application->installEventFilter(this);
}

// Removing a filter that was never installed does nothing, so the style hint that decided the
// installation need not be asked again.
void BaseStyle::unpolish(QApplication* application)
{
    QProxyStyle::unpolish(application);
    if (application != nullptr)
        application->removeEventFilter(this);
}

// The numbered steps are independent tests, not a chain, so one widget can pass through several: a
// tab bar gets hover in step 4 and its font in step 5. Classes are often matched by name through
// inherits(), which also accepts subclasses and needs no header for the class.
void BaseStyle::polish(QWidget* widget)
{
    using namespace polishdetail;
    if (widget == nullptr)
        return;
    // The base goes first, so that whatever it sets on the widget can still be replaced by the
    // steps below.
    QProxyStyle::polish(widget);

    // 1. Progress bars.
    if (auto* progress = qobject_cast<QProgressBar*>(widget))
        progress->setTextDirection(QProgressBar::BottomToTop);

    // 2. Item views: the list background and the row looks the drawing reads.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        // The item drawing in drawPrimitive reads the same property: a view that keeps its own
        // palette also gets no theme background painted behind its plain items.
        if (!hasTrueProperty(view, "customItemViewPalette"))
            view->setPalette(withThemeRole(view->palette(), QPalette::Base, QStringLiteral("BackgroundSubLevel1Brush")));
        // With a custom delegate none of the drawing properties below are set, and the drawing
        // code reads an unset property as false. Otherwise the view type decides: lists get hover
        // highlight and separators, tables only the highlight, trees only the separators.
        if (!hasTrueProperty(view, "customItemDelegate")) {
            if (!view->inherits("QTreeView")) {
                view->setProperty("highlightItemsOnMouseHover", true);
                view->setAttribute(Qt::WA_MouseTracking);
            }
            if (!view->inherits("QTableView"))
                view->setProperty("drawItemsSeparators", true);
            if (view->inherits("QListView"))
                view->setProperty("drawChildIndicatorInListView", true);
            view->setProperty("hideFocusRect", true);
        }
    }

    // 3. Labels: the disabled text colour.
    if (widget->inherits("QLabel")) {
        // Only the Disabled group is changed, so the label keeps its normal text colour.
        // generatedIconPixmap uses the same theme brush, which makes a disabled label's pixmap
        // match its text.
        QPalette pal = widget->palette();
        pal.setBrush(QPalette::Disabled, QPalette::WindowText, ThemeResources::getBrush(QStringLiteral("ForegroundBrushDisabled")));
        widget->setPalette(pal);
    }

    // 4. Hover for tab bars and group boxes.
    if (qobject_cast<QTabBar*>(widget) != nullptr || widget->inherits("QGroupBox"))
        widget->setAttribute(Qt::WA_Hover, true);

    // 5. Tab fonts.
    if (widget->inherits("QTabWidget") || widget->inherits("QTabBar")) {
        const QFont font = ThemeResources::getFont(tabFontLabel(widget));
        widget->setProperty("_q_styleSheetWidgetFont", font);
        widget->setFont(font);
    }

    // 6. Status bars.
    if (widget->inherits("QStatusBar"))
        widget->setMinimumHeight(34);

    // 7. Scroll areas.
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (QWidget* viewport = area->viewport())
            viewport->setBackgroundRole(QPalette::Light);
    }

    // 8. Backgrounds painted by PE_Widget.
    if ((qobject_cast<QMainWindow*>(widget) != nullptr && widget->isWindow()) ||
        qobject_cast<QDockWidget*>(widget) != nullptr || hasTrueProperty(widget, "CardWidgetBase_Header") ||
        hasTrueProperty(widget, "CardWidgetBase_Contents") || hasTrueProperty(widget, "CardWidgetBase_Footer"))
        widget->setAttribute(Qt::WA_StyledBackground, true);

    // 9, 10. Card titles and subtitles.
    if (hasTrueProperty(widget, "CardWidgetBase_Title"))
        widget->setFont(ThemeResources::getFont(QStringLiteral("medium")));
    if (hasTrueProperty(widget, "CardWidgetBase_Subtitle"))
        widget->setPalette(withThemeRole(widget->palette(), QPalette::WindowText, QStringLiteral("ForegroundDisabledBrush")));

    // 11. Cards.
    if (widget->inherits("Ynk::Components::CardWidget")) {
        widget->setProperty("BackgroundBrush", ThemeResources::getBrush(QStringLiteral("ForegroundBrush")));
        widget->setProperty("BackgroundBrushDisabled", ThemeResources::getBrush(QStringLiteral("ForegroundBrushDisabled")));
    }

    // 12. Combo boxes: separators drawn by the theme's delegate. A delegate of an earlier style
    // (deleted with that style) is replaced too, so every combo box holds one of this style.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QAbstractItemDelegate* delegate = combo->itemDelegate();
        // Null when the current delegate is of another class. An application's own delegate
        // therefore fails all three tests below and stays in place.
        const auto* ours = qobject_cast<ComboBoxDefaultItemDelegate*>(delegate);
        // A view left without a delegate (its earlier style's one already gone) gets one as well.
        if (delegate == nullptr || delegate->inherits("QComboBoxDelegate") || (ours != nullptr && ours->parent() != this)) {
            auto* themed = new ComboBoxDefaultItemDelegate(this, combo);
            combo->setItemDelegate(themed);
            // The style owns the delegate; it goes with its combo box rather than piling up.
            connect(combo, &QObject::destroyed, themed, &QObject::deleteLater);
        }
    }

    // 13. Button-group and colour-button containers.
    if (hasTrueProperty(widget, "ButtonGroupWidget_Container") || hasTrueProperty(widget, "ColorButtonWidget_Container"))
        widget->setProperty("CornerRadius", ThemeResources::getCornerRadius(QStringLiteral("BaseSize")));

    // 14. Button groups.
    if (widget->inherits("Ynk::Components::ButtonGroupWidget")) {
        // Each call sets two properties, the named one and its "Disabled" twin, so the group can
        // be drawn in either state without asking the theme again.
        setBrushPair(widget, "BackgroundBrush", QStringLiteral("ListBackgroundBrush"));
        setBrushPair(widget, "BorderBrush", QStringLiteral("ListBorderBrush"));
        setBrushPair(widget, "WorkflowLinkBrush", QStringLiteral("PrioritySecondaryUpLevel1Brush"));
    }

    // 15. Rounded pixmaps.
    if (!roundedPixmapOf(widget).isNull()) {
        widget->setProperty("BorderBrush", ThemeResources::getBrush(QStringLiteral("BackgroundSubLevel1Brush")));
        widget->setProperty("CornerRadius", ThemeResources::getCornerRadius(QStringLiteral("MediumSize")));
    }

    // 16. Pill labels.
    if (hasTrueProperty(widget, "Pill_Font")) {
        // This is a local copy, so making it bold leaves the theme's "small" font unchanged for
        // its other users.
        QFont font = ThemeResources::getFont(QStringLiteral("small"));
        font.setWeight(QFont::Bold);
        widget->setFont(font);
    }

    // 17. The periodic-table view.
    if (widget->inherits("Ynk::PeriodicTable::PeriodicTableView")) {
        widget->setProperty("PeriodicTableDelegate_BackgroundColor", ThemeResources::getColor(QStringLiteral("StatusConfigColor")));
        widget->setProperty("PeriodicTableDelegate_BorderColor", ThemeResources::getColor(QStringLiteral("StatusConfigColor")));
        widget->setProperty("PeriodicTableDelegate_ForegroundColor", ThemeResources::getColor(QStringLiteral("ForegroundColor")));
        widget->setProperty("PeriodicTableDelegate_ForegroundSubLevelColor",
                            ThemeResources::getColor(QStringLiteral("ForegroundSubLevel1Color")));
        widget->setProperty("PeriodicTableDelegate_ForegroundUpLevelColor",
                            ThemeResources::getColor(QStringLiteral("ForegroundUpLevel1Color")));
        // The number is padded to two digits: 1 asks for Series01Color and 11 for Series11Color.
        // The order of the list follows the numbers, so position 0 holds series 01.
        QList<QColor> series;
        for (int i = 1; i <= 11; ++i)
            series << ThemeResources::getColor(QStringLiteral("Series%1Color").arg(i, 2, 10, QLatin1Char('0')));
        widget->setProperty("PeriodicTableDelegate_ColorList", QVariant::fromValue(series));
    }

    // 18. Range sliders.
    if (widget->inherits("Ynk::Components::RangeSlider")) {
        // Setting by name calls the setter if the class declares such a property, and otherwise
        // stores a dynamic property on the widget.
        widget->setProperty("orientation", int(Qt::Horizontal));
        widget->setProperty("invertedAppearance", false);
        widget->setProperty("invertedControls", false);
        widget->setProperty("tracking", true);
        widget->setProperty("tickPosition", 0);
        widget->setProperty("SunkenBrush", ThemeResources::getBrush(QStringLiteral("ButtonUncheckedBackgroundBrush")));
        widget->setProperty("SunkenBrushDisabled",
                            ThemeResources::getBrush(QStringLiteral("ButtonUncheckedBackgroundBrushDisabled")));
        widget->setProperty("HoverBrush", ThemeResources::getBrush(QStringLiteral("ButtonUncheckedHoverBackgroundBrush")));
        widget->setProperty("HoverBrushDisabled",
                            ThemeResources::getBrush(QStringLiteral("ButtonUncheckedHoverBackgroundBrushDisabled")));
        setBrushPair(widget, "DefaultBrush", QStringLiteral("InputForegroundBrush"));
        setBrushPair(widget, "BackgroundBrush", QStringLiteral("InputBackgroundBrush"));
        setBrushPair(widget, "BorderBrush", QStringLiteral("InputBorderBrush"));
        setBrushPair(widget, "RangeBrush", QStringLiteral("MainBrush"));
        widget->setProperty("CornerRadius", ThemeResources::getCornerRadius(QStringLiteral("BaseSize")));
    }

    // 19. Command-link buttons: live icon recolouring.
    if (qobject_cast<QCommandLinkButton*>(widget) != nullptr)
        widget->installEventFilter(this);

    // 20. Every widget.
    widget->setWindowFlag(Qt::NoDropShadowWindowHint, false);

    // 21. Tool boxes.
    if (widget->inherits("QToolBoxButton"))
        widget->setMinimumHeight(42);
    // A tool box without a layout is left alone, since both calls below dereference it.
    if (widget->inherits("QToolBox") && widget->layout() != nullptr) {
        widget->layout()->setContentsMargins(0, 0, 0, 0);
        widget->layout()->setSpacing(0);
    }

    // 22. The line edit's clear button: live icon recolouring.
    if (widget->inherits("QLineEditIconButton"))
        widget->installEventFilter(this);
}

// Takes back the hover attribute from step 4 of polish; the class test has to stay the same in
// both places, or a widget would keep hover tracking after the style is gone.
void BaseStyle::unpolish(QWidget* widget)
{
    if (widget == nullptr)
        return;
    QProxyStyle::unpolish(widget);
    if (qobject_cast<QTabBar*>(widget) != nullptr || widget->inherits("QGroupBox"))
        widget->setAttribute(Qt::WA_Hover, false);
}

// No branch consumes an event: each ends in the base call, which returns false, so the widget
// still handles the event itself. The filter runs before the widget does, so an icon set during
// Paint is already in place when the button draws.
bool BaseStyle::eventFilter(QObject* watched, QEvent* event)
{
    using namespace polishdetail;
    // The application-wide filter also receives events for objects that are not widgets, so this
    // test is what makes the static cast below valid.
    if (watched == nullptr || !watched->isWidgetType() || event == nullptr)
        return QObject::eventFilter(watched, event);
    auto* w = static_cast<QWidget*>(watched);

    switch (event->type()) {
    case QEvent::Paint:
        // The clear button's class is private to Qt, hence the test by class name next to the cast
        // to its public base.
        if (auto* clear = qobject_cast<QToolButton*>(w); clear != nullptr && w->inherits("QLineEditIconButton")) {
            QBrush brush(w->palette().color(QPalette::WindowText));
            if (w->testAttribute(Qt::WA_UnderMouse) && w->isEnabled())
                brush = QBrush(ThemeResources::getColor(QStringLiteral("MainColor")));
            // The icon is fetched from the icon theme by name each time, so recolouring starts
            // from the original and not from an already coloured copy.
            setRecolouredIcon(clear, QIcon::fromTheme(QStringLiteral("action.close")), brush);
        } else if (auto* link = qobject_cast<QCommandLinkButton*>(w); link != nullptr && !link->icon().isNull()) {
            // The first paint stores the icon the button came with. From then on link->icon() is
            // the recoloured one, and using that as the source would colour a coloured icon.
            QIcon original = link->property("originalIcon").value<QIcon>();
            if (original.isNull()) {
                original = link->icon();
                link->setProperty("originalIcon", original);
            }
            QBrush brush = link->palette().brush(QPalette::ButtonText);
            // A pressed or checked link keeps its palette text colour even under the mouse; only a
            // resting, enabled one takes the hover brush.
            if (!link->isChecked() && !link->isDown() && link->testAttribute(Qt::WA_UnderMouse) && link->isEnabled())
                brush = getThemeBrush(QStringLiteral("ButtonUncheckedHoverForegroundBrush"), link->isEnabled());
            setRecolouredIcon(link, original, brush);
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            QWidget* window = w->window();
            QList<QWidget*> repaint;
            for (QWidget* child : window->findChildren<QWidget*>()) {
                // Left out are child windows, hidden widgets and widgets whose style reports that
                // it underlines shortcuts already, as pressing Alt changes nothing for them.
                if (child->isWindow() || !child->isVisible() ||
                    child->style()->styleHint(SH_UnderlineShortcut, nullptr, child) != 0)
                    continue;
                repaint << child;
            }
            // The style hints of all children are asked before the window is recorded and altDown
            // is set, so the answers describe the state before this key press. The repaints are
            // requested only once the new state is in place.
            altSeenList.append(window);
            altDown = true;
            for (QWidget* child : repaint)
                child->update();
        }
        break;
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            // Releasing Alt clears the flag and repaints the menu bars, but the window stays in
            // altSeenList until a Close event removes it.
            altDown = false;
            for (QMenuBar* bar : w->window()->findChildren<QMenuBar*>())
                bar->update();
        }
        break;
    case QEvent::Close:
        // A key press appends the window without looking for an earlier entry, so every copy has
        // to go and not just the first. Removing a value that is not in the list does nothing.
        altSeenList.removeAll(w);
        altSeenList.removeAll(w->window());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Only a disabled pixmap drawn for a QLabel is recoloured. Any other mode, a missing option or
// another kind of style object gets the pixmap back unchanged; a null style object is covered too,
// since the cast then gives null.
QPixmap BaseStyle::generatedIconPixmap(QIcon::Mode iconMode, const QPixmap& pixmap, const QStyleOption* option) const
{
    if (iconMode != QIcon::Disabled || option == nullptr || qobject_cast<QLabel*>(option->styleObject) == nullptr)
        return pixmap;
    const QIcon icon = ThemeColorHelper::getModifiedIconWithForegroundBrush(
        QIcon(pixmap), ThemeResources::getBrush(QStringLiteral("ForegroundBrushDisabled")));
    // QIcon::pixmap() takes a size in device-independent pixels. A pixmap of 32 by 32 pixels with
    // a ratio of 2 is therefore asked for as 16 by 16; passing 32 would double its size on the
    // label.
    const qreal ratio = pixmap.devicePixelRatio();
    // Normal mode is asked for because the colour is already the disabled one; Disabled would have
    // the icon produce a disabled variant of it again.
    return icon.pixmap(QSize(int(pixmap.width() / ratio), int(pixmap.height() / ratio)), QIcon::Normal, QIcon::Off);
}

} // namespace Ynk
