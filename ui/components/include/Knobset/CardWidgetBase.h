/*
 * A vertical layout stacks the header, contents container and footer container, and the class
 * passes content through to them. Title, subtitle, letter case, inversion, menu and header slots
 * have no field here; the header class keeps that state under matching names. The card itself
 * stores the frame shape and the visibility flags of header and footer. Subclasses reach the parts
 * through protected accessors and can step in where the contents container is replaced.
 */
#pragma once
// A framed container of three stacked parts: a header (CardWidgetBaseHeader), a contents area and
// an optional footer. Cards (checkable) and expanders (collapsible) build on it.

#include "Knobset/KnobsetExport.h"

#include <QWidget>

class QMenu;
class QVBoxLayout;

namespace Ynk::Components {

class CardWidgetBaseHeader;
class RoundedPixmap;

class KNOBSET_EXPORT CardWidgetBase : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString subtitle READ subtitle WRITE setSubtitle NOTIFY subtitleChanged)
    Q_PROPERTY(bool upperCaseTitle READ hasUpperCaseTitle WRITE setUpperCaseTitle NOTIFY upperCaseTitleChanged)
    Q_PROPERTY(bool invertedAppearance READ hasInvertedAppearance WRITE setInvertedAppearance NOTIFY
                   invertedAppearanceChanged)
    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(bool headerVisible READ isHeaderVisible WRITE setHeaderVisible NOTIFY headerVisibleChanged DESIGNABLE false)
    Q_PROPERTY(bool footerVisible READ isFooterVisible WRITE setFooterVisible NOTIFY footerVisibleChanged DESIGNABLE false)
public:
    // Q_ENUM registers the names with the meta-object system, so renaming a value changes the text
    // by which the property can be set.
    enum Shape { NoFrame = 0, Box = 1 };
    Q_ENUM(Shape)

    CardWidgetBase(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    explicit CardWidgetBase(const QString& title, QWidget* parent = nullptr);
    explicit CardWidgetBase(QWidget* parent = nullptr);

    // Returns a reference, and the card has no string of its own to back it. Copy the result if it
    // must survive a later setTitle() or the card.
    const QString& title() const;
    const QString& subtitle() const;
    bool hasUpperCaseTitle() const;
    bool hasInvertedAppearance() const;
    Shape shape() const { return m_shape; }
    // This is the requested state, not QWidget::isVisible(): a card whose window has not been
    // shown still answers true by default.
    bool isHeaderVisible() const { return m_headerVisible; }
    bool isFooterVisible() const { return m_footerVisible; }

    QWidget* getContentsWidget() const;
    // Virtual, as is setFooterWidget(), so a subclass can react when a caller swaps a part. The
    // header slot setters are not.
    virtual void setContentsWidget(QWidget* widget);
    void setContentsImage(const QPixmap& pixmap);
    QWidget* getFooterWidget() const;
    virtual void setFooterWidget(QWidget* widget);

    QWidget* getHeaderRightWidget() const;
    void setHeaderRightWidget(QWidget* widget);
    QWidget* getHeaderBottomWidget() const;
    void setHeaderBottomWidget(QWidget* widget);
    QMenu* getMenu() const;
    void setMenu(QMenu* menu);

    QSize sizeHint() const override;
    // CardWidget overrides this and event() again, so both have to keep working when reached
    // through a subclass's forwarded call.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setUpperCaseTitle(bool upperCase);
    void setInvertedAppearance(bool inverted);
    void setShape(Shape shape);
    void setHeaderVisible(bool visible);
    void setFooterVisible(bool visible);

signals:
    void titleChanged(const QString& title);
    void subtitleChanged(const QString& subtitle);
    void upperCaseTitleChanged(bool upperCase);
    void invertedAppearanceChanged(bool inverted);
    void shapeChanged(Shape shape);
    void headerVisibleChanged(bool visible);
    void footerVisibleChanged(bool visible);

protected:
    bool event(QEvent* event) override;
    // Hook for subclasses that need to follow the container itself, not just the widget inside it.
    // Called from this class's constructor, it would run the base version only.
    virtual void setContentsContainer(QWidget* container);
    void updateContentImageCornerFlags();

    CardWidgetBaseHeader* header() const { return m_header; }
    QWidget* contentsContainer() const { return m_contentsContainer; }
    QWidget* footerContainer() const { return m_footerContainer; }
    QVBoxLayout* cardLayout() const { return m_layout; }

private slots:
    void updateContentsLayoutMargins();

private:
    void watchObjectName(QObject* child, bool contentsContainerHook);

    // The four pointers from here have no default value, so the constructor must set them all
    // before a method or event handler uses them.
    QVBoxLayout* m_layout;
    CardWidgetBaseHeader* m_header;
    QWidget* m_contentsContainer;
    QWidget* m_footerContainer;
    // Null means that no image is shown. A raw pointer is not cleared when the widget is deleted,
    // so replacing the contents must reset it.
    RoundedPixmap* m_contentsImage = nullptr;
    Shape m_shape = Box;
    bool m_headerVisible = true;
    // The footer starts hidden because it is optional, whereas the header starts visible.
    bool m_footerVisible = false;
};

} // namespace Ynk::Components
