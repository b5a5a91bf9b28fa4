#pragma once
// A scroll bar that shrinks to a thin strip while the pointer is away and takes its full thickness
// while it is hovered. A transient bar also switches its scroll area's policy for its orientation,
// so that it only shows while the pointer is over the area. The base style reads "minimized" to
// draw the thin or full form.

#include "Knobset/KnobsetExport.h"

#include <QPointer>
#include <QScrollBar>

class QAbstractScrollArea;
class QPropertyAnimation;

namespace Ynk::Components {

namespace Detail {
class KnobsetTimer;
}

class KNOBSET_EXPORT MinimizedScrollBar : public QScrollBar
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>MinimizedScrollBar</b> is a thin strip while the pointer is elsewhere and takes its "
                "full thickness 100&nbsp;ms after the pointer enters it; 1&nbsp;s after the pointer leaves it "
                "shrinks again in a short animation.</p>"
                "<ul><li>A <i>transient</i> bar shows only while the pointer is over its scroll area.</li>"
                "<li><b>MinimizedScrollBarHorizontal</b> and <b>MinimizedScrollBarVertical</b> fix the "
                "orientation.</li></ul>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/MinimizedScrollBar.h&gt;<br><br>"
                "auto*&nbsp;list&nbsp;=&nbsp;new&nbsp;QListWidget(parent);<br>"
                "auto*&nbsp;bar&nbsp;=&nbsp;new&nbsp;Ynk::Components::MinimizedScrollBarVertical(list);<br>"
                "bar-&gt;setTransient(true);<br>"
                "list-&gt;setVerticalScrollBar(bar);<br>")
    Q_PROPERTY(bool minimized READ isMinimized NOTIFY minimizedChanged)
    Q_PROPERTY(bool transient READ isTransient WRITE setTransient NOTIFY transientChanged)
    Q_PROPERTY(int animatedSize READ getAnimatedSize WRITE setAnimatedSize DESIGNABLE false)
public:
    explicit MinimizedScrollBar(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Vertical);
    ~MinimizedScrollBar() override;

    bool isTransient() const { return m_transient; }
    int getAnimatedSize() const { return m_animatedSize; }
    bool isMinimized() const { return m_minimized; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setTransient(bool transient);
    void setAnimatedSize(int size);

signals:
    void minimizedChanged(bool minimized);
    void transientChanged(bool transient);

protected slots:
    void setMinimized(bool minimized);
    void updateParentScrollAreaScrollBarPolicy();

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

    int getMinimumSize() const;
    QAbstractScrollArea* getParentScrollArea() const;

private:
    void shrink();
    void watchScrollArea(QAbstractScrollArea* area);

    bool m_minimized = true;
    bool m_transient = false;
    int m_animatedSize = -1;
    Detail::KnobsetTimer* m_minimizeTimer = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    QPointer<QAbstractScrollArea> m_watchedArea;
    // The area's policy for this bar's orientation before the bar first changed it.
    int m_policyBefore = -1;
};

class KNOBSET_EXPORT MinimizedScrollBarHorizontal : public MinimizedScrollBar
{
    Q_OBJECT
public:
    explicit MinimizedScrollBarHorizontal(QWidget* parent = nullptr);
};

class KNOBSET_EXPORT MinimizedScrollBarVertical : public MinimizedScrollBar
{
    Q_OBJECT
public:
    explicit MinimizedScrollBarVertical(QWidget* parent = nullptr);
};

} // namespace Ynk::Components
