#pragma once
// Probe points of the gallery's pages: a widget named "gallery..." may carry the property
// "galleryProbe", a point inside one of its fills, borders or marks. Each coordinate is an int
// (pixels from the left or top edge; negative: from the right or bottom edge) or a double (that
// fraction of the width or height). With --screenshots the gallery writes each such point, in page
// coordinates, after the widget's rectangle in "<page>.regions"; the gallery's test checks that the
// Probe theme's picture has a theme colour there.

#include <QPoint>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace QyrGallery {

inline void setProbe(QWidget* widget, const QString& name, const QVariant& x, const QVariant& y)
{
    widget->setObjectName("gallery" + name);
    widget->setProperty("galleryProbe", QVariantList{x, y});
}

// One coordinate of a probe point inside [origin, origin + extent).
inline int probeCoordinate(const QVariant& value, int origin, int extent)
{
    if (value.type() == QVariant::Double)
        return origin + int(extent * value.toDouble());
    const int v = value.toInt();
    return v < 0 ? origin + extent + v : origin + v;
}

} // namespace QyrGallery
