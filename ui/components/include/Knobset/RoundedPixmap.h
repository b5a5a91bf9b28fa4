/*
 * Holds a pixmap and a set of straight-corner flags and draws the one shaped by the other in its
 * paint event; the pixmap is also a Qt property with a change signal.
 */
#pragma once
// A picture painted into the widget's rectangle with rounded corners (chosen corners stay square).

#include "Knobset/KnobsetExport.h"

#include "Inkwell/Helpers.h"

#include <QPixmap>
#include <QWidget>

namespace Ynk::Components {

class KNOBSET_EXPORT RoundedPixmap : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QPixmap roundedPixmap READ roundedPixmap WRITE setPixmap NOTIFY pixmapChanged)
public:
    explicit RoundedPixmap(const QPixmap& pixmap, QWidget* parent = nullptr);
    explicit RoundedPixmap(QWidget* parent = nullptr);

    // Points at the member itself, so it is never null, shows later changes, and must not be used
    // once the widget is gone.
    const QPixmap* getPixmap() const { return &m_pixmap; }
    void setPixmap(const QPixmap& pixmap);
    Ynk::Helpers::StraightCornerFlags getStraightCornerFlags() const { return m_straightCorners; }
    void setStraightCornerFlags(Ynk::Helpers::StraightCornerFlags flags);

    QSize sizeHint() const override;

signals:
    void pixmapChanged(const QPixmap& pixmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap roundedPixmap() const { return m_pixmap; }

    QPixmap m_pixmap;
    Ynk::Helpers::StraightCornerFlags m_straightCorners;
};

} // namespace Ynk::Components
