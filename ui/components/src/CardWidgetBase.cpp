#include "Knobset/CardWidgetBase.h"

#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/RoundedPixmap.h"

#include <QVariant>
#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Ynk::Components {

CardWidgetBase::CardWidgetBase(const QString& title, const QString& subtitle, QWidget* parent)
    : CardWidgetBase(parent)
{
    m_header->setTitle(title);
    m_header->setSubtitle(subtitle);
}

CardWidgetBase::CardWidgetBase(const QString& title, QWidget* parent) : CardWidgetBase(parent)
{
    m_header->setTitle(title);
}

CardWidgetBase::CardWidgetBase(QWidget* parent)
    : QWidget(parent),
      m_layout(new QVBoxLayout),
      m_header(new CardWidgetBaseHeader(this)),
      m_contentsContainer(new QWidget(this)),
      m_footerContainer(new QWidget(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_header->setUpperCaseTitle(true);
    setLayout(m_layout);
    m_layout->addWidget(m_header);
    m_layout->addWidget(m_contentsContainer);
    m_layout->addWidget(m_footerContainer);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_contentsContainer->hide();
    m_footerContainer->hide();

    m_header->setProperty("CardWidgetBase_Header", true);
    m_header->setProperty("shape", static_cast<int>(m_shape));
    m_contentsContainer->setProperty("CardWidgetBase_Contents", true);
    m_contentsContainer->setProperty("shape", static_cast<int>(m_shape));
    m_contentsContainer->setProperty("headerVisible", m_headerVisible);
    m_contentsContainer->setProperty("footerVisible", m_footerVisible);
    m_footerContainer->setProperty("CardWidgetBase_Footer", true);
    m_footerContainer->setProperty("shape", static_cast<int>(m_shape));

    connect(m_header, &CardWidgetBaseHeader::titleChanged, this, &CardWidgetBase::setTitle);
    connect(m_header, &CardWidgetBaseHeader::subtitleChanged, this, &CardWidgetBase::setSubtitle);
    connect(m_header, &CardWidgetBaseHeader::upperCaseTitleChanged, this, &CardWidgetBase::setUpperCaseTitle);
    connect(m_header, &CardWidgetBaseHeader::invertedAppearanceChanged, this, &CardWidgetBase::setInvertedAppearance);
    connect(m_header, &CardWidgetBaseHeader::titleChanged, this, &CardWidgetBase::titleChanged);
    connect(m_header, &CardWidgetBaseHeader::subtitleChanged, this, &CardWidgetBase::subtitleChanged);
    connect(m_header, &CardWidgetBaseHeader::upperCaseTitleChanged, this, &CardWidgetBase::upperCaseTitleChanged);
    connect(m_header, &CardWidgetBaseHeader::invertedAppearanceChanged, this,
            &CardWidgetBase::invertedAppearanceChanged);
}

const QString& CardWidgetBase::title() const
{
    return m_header->title();
}

const QString& CardWidgetBase::subtitle() const
{
    return m_header->subtitle();
}

bool CardWidgetBase::hasUpperCaseTitle() const
{
    return m_header->hasUpperCaseTitle();
}

bool CardWidgetBase::hasInvertedAppearance() const
{
    return m_header->hasInvertedAppearance();
}

void CardWidgetBase::setTitle(const QString& title)
{
    m_header->setTitle(title);
}

void CardWidgetBase::setSubtitle(const QString& subtitle)
{
    m_header->setSubtitle(subtitle);
}

void CardWidgetBase::setUpperCaseTitle(bool upperCase)
{
    m_header->setUpperCaseTitle(upperCase);
}

void CardWidgetBase::setInvertedAppearance(bool inverted)
{
    m_header->setInvertedAppearance(inverted);
    m_layout->removeWidget(m_header);
    m_layout->removeWidget(m_contentsContainer);
    m_layout->removeWidget(m_footerContainer);
    const bool headerInverted = m_header->hasInvertedAppearance();
    if (headerInverted) {
        m_layout->addWidget(m_footerContainer);
        m_layout->addWidget(m_contentsContainer);
        m_layout->addWidget(m_header);
    } else {
        m_layout->addWidget(m_header);
        m_layout->addWidget(m_contentsContainer);
        m_layout->addWidget(m_footerContainer);
    }
    for (QWidget* part : {static_cast<QWidget*>(m_header), m_contentsContainer, m_footerContainer})
        part->setProperty("invertedAppearance", headerInverted);
    updateContentsLayoutMargins();
    updateContentImageCornerFlags();
    update();
}

void CardWidgetBase::setShape(Shape shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    for (QWidget* part : {static_cast<QWidget*>(m_header), m_contentsContainer, m_footerContainer})
        part->setProperty("shape", static_cast<int>(shape));
    update();
    emit shapeChanged(shape);
}

void CardWidgetBase::setHeaderVisible(bool visible)
{
    if (visible == m_headerVisible)
        return;
    m_headerVisible = visible;
    m_header->setVisible(visible);
    m_contentsContainer->setProperty("headerVisible", visible);
    updateContentsLayoutMargins();
    updateContentImageCornerFlags();
    update();
    emit headerVisibleChanged(visible);
}

void CardWidgetBase::setFooterVisible(bool visible)
{
    if (visible == m_footerVisible)
        return;
    m_footerVisible = visible;
    m_footerContainer->setVisible(visible);
    m_contentsContainer->setProperty("footerVisible", visible);
    updateContentsLayoutMargins();
    updateContentImageCornerFlags();
    update();
    emit footerVisibleChanged(visible);
}

// The margin next to a visible header is 0, all others 1.
void CardWidgetBase::updateContentsLayoutMargins()
{
    QLayout* layout = m_contentsContainer->layout();
    if (layout == nullptr)
        return;
    const bool inverted = m_header->hasInvertedAppearance();
    const int top = m_headerVisible && !inverted ? 0 : 1;
    const int bottom = m_headerVisible && inverted ? 0 : 1;
    layout->setContentsMargins(1, top, 1, bottom);
}

// The corners of the picture that touch a visible header or footer are square.
void CardWidgetBase::updateContentImageCornerFlags()
{
    if (m_contentsImage == nullptr)
        return;
    using H = Ynk::Helpers;
    const bool inverted = m_header->hasInvertedAppearance();
    const H::StraightCornerFlags top = H::StraightTopLeft | H::StraightTopRight;
    const H::StraightCornerFlags bottom = H::StraightBottomRight | H::StraightBottomLeft;
    H::StraightCornerFlags flags;
    if (m_headerVisible && m_footerVisible)
        flags = top | bottom;
    else if (!m_headerVisible && !m_footerVisible)
        flags = H::StraightCornerFlags(0x10);
    else if (m_headerVisible)
        flags = inverted ? bottom : top;
    else
        flags = inverted ? top : bottom;
    m_contentsImage->setStraightCornerFlags(flags);
}

namespace {
QWidget* knobsetFirstWidgetChild(const QWidget* container)
{
    for (QObject* child : container->children())
        if (child->isWidgetType())
            return static_cast<QWidget*>(child);
    return nullptr;
}
} // namespace

QWidget* CardWidgetBase::getContentsWidget() const
{
    return knobsetFirstWidgetChild(m_contentsContainer);
}

QWidget* CardWidgetBase::getFooterWidget() const
{
    return knobsetFirstWidgetChild(m_footerContainer);
}

void CardWidgetBase::setContentsWidget(QWidget* widget)
{
    QWidget* old = getContentsWidget();
    if (old != nullptr && !old->objectName().startsWith(QStringLiteral("contentsWidget"))) {
        if (m_contentsContainer->layout() != nullptr)
            m_contentsContainer->layout()->removeWidget(old);
        old->setParent(nullptr);
    }
    if (widget != nullptr) {
        widget->setParent(m_contentsContainer);
        if (m_contentsContainer->layout() == nullptr) {
            new QHBoxLayout(m_contentsContainer);
            updateContentsLayoutMargins();
        }
        m_contentsContainer->layout()->addWidget(widget);
        m_contentsContainer->setSizePolicy(widget->sizePolicy());
        if (auto* image = qobject_cast<RoundedPixmap*>(widget)) {
            if (m_contentsImage != nullptr && m_contentsImage != image)
                m_contentsImage->deleteLater();
            m_contentsImage = image;
            updateContentImageCornerFlags();
        }
    }
    m_contentsContainer->setVisible(widget != nullptr);
    update();
}

// Settled: a second picture replaces the one shown.
void CardWidgetBase::setContentsImage(const QPixmap& pixmap)
{
    if (m_contentsImage == nullptr)
        m_contentsImage = new RoundedPixmap(pixmap, this);
    else
        m_contentsImage->setPixmap(pixmap);
    setContentsWidget(m_contentsImage);
    updateContentImageCornerFlags();
}

void CardWidgetBase::setFooterWidget(QWidget* widget)
{
    if (QWidget* old = getFooterWidget()) {
        if (m_footerContainer->layout() != nullptr)
            m_footerContainer->layout()->removeWidget(old);
        old->setParent(nullptr);
    }
    if (widget != nullptr) {
        widget->setParent(m_footerContainer);
        if (m_footerContainer->layout() == nullptr)
            new QHBoxLayout(m_footerContainer);
        m_footerContainer->layout()->addWidget(widget);
    }
    setFooterVisible(widget != nullptr);
    update();
}

void CardWidgetBase::setContentsContainer(QWidget* container)
{
    if (container == nullptr || container == m_contentsContainer)
        return;
    m_layout->removeWidget(m_contentsContainer);
    m_contentsContainer->deleteLater();
    m_contentsContainer = container;
    container->setParent(this);
    container->setProperty("CardWidgetBase_Contents", true);
    container->setProperty("shape", static_cast<int>(m_shape));
    setInvertedAppearance(m_header->hasInvertedAppearance());
}

QWidget* CardWidgetBase::getHeaderRightWidget() const
{
    return m_header->getHeaderRightWidget();
}

void CardWidgetBase::setHeaderRightWidget(QWidget* widget)
{
    m_header->setHeaderRightWidget(widget);
}

QWidget* CardWidgetBase::getHeaderBottomWidget() const
{
    return m_header->getHeaderBottomWidget();
}

void CardWidgetBase::setHeaderBottomWidget(QWidget* widget)
{
    m_header->setHeaderBottomWidget(widget);
}

QMenu* CardWidgetBase::getMenu() const
{
    return m_header->getMenu();
}

void CardWidgetBase::setMenu(QMenu* menu)
{
    m_header->setMenu(menu);
}

// The parts stacked: each part's hint, never less than a minimum size set on the part (such as the
// room a checkable card keeps for its check mark).
QSize CardWidgetBase::sizeHint() const
{
    const auto hintOf = [](const QWidget* part) { return part->sizeHint().expandedTo(part->minimumSize()); };
    const QMargins margins = m_layout->contentsMargins();
    const int spacing = m_layout->spacing();
    const int width = std::max({hintOf(m_header).width(), hintOf(m_contentsContainer).width(),
                                hintOf(m_footerContainer).width()}) +
                      margins.left() + margins.right();
    int height = margins.top() + margins.bottom();
    if (m_header->isVisible())
        height += hintOf(m_header).height();
    if (m_contentsContainer->isVisible())
        height += spacing + hintOf(m_contentsContainer).height();
    if (m_footerContainer->isVisible())
        height += spacing + hintOf(m_footerContainer).height();
    return QSize(width, height);
}

// Form-designer hook: a child named "contentsContainer…" becomes the contents container, and the
// first child of that container named "contentsWidget…" becomes the contents widget.
void CardWidgetBase::watchObjectName(QObject* child, bool contentsContainerHook)
{
    connect(
        child, &QObject::objectNameChanged, this,
        [this, child, contentsContainerHook](const QString& name) {
            if (!child->isWidgetType())
                return;
            auto* widget = static_cast<QWidget*>(child);
            if (contentsContainerHook && name.startsWith(QStringLiteral("contentsContainer"))) {
                setContentsContainer(widget);
                widget->installEventFilter(this);
            } else if (!contentsContainerHook && name.startsWith(QStringLiteral("contentsWidget"))) {
                setContentsWidget(widget);
            }
        },
        Qt::DirectConnection);
}

bool CardWidgetBase::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::ChildAdded)
        watchObjectName(static_cast<QChildEvent*>(event)->child(), true);
    return result;
}

bool CardWidgetBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        watchObjectName(static_cast<QChildEvent*>(event)->child(), false);
        m_contentsContainer->removeEventFilter(this);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Ynk::Components
