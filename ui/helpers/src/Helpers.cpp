/*
 * Paints rounded shapes and status flags, builds round and recoloured icons, derives colours,
 * measures model depth and orders colour and brush names by level. A shape goes from its rectangle
 * through a table of corners to an outline, which the caller's pen and brush then draw.
 * Recolouring takes pixmaps out of an icon, paints on them and puts them in a new one. Between
 * calls only a per-thread cache of outlines and a few constant tables, filled on first use, are
 * kept.
 */
#include "Inkwell/Helpers.h"

#include <QAbstractItemModel>
#include <QBitmap>
#include <QBrush>
#include <QCache>
#include <QColor>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace Ynk {

namespace {

// Bits above these four are masked off before the comparison, so 0x1F counts as four square
// corners and 0x10 as none.
constexpr int helpersCornerMask = 0xF;

// The corners in flag order, each with the square that fills it and the edge line drawn along it.
struct HelpersCorner
{
    Helpers::StraightCornerFlag flag;
    QRectF square;
    QLineF edge;
};

// Edges run along the top or bottom side only. For (5, 5, 30, 30) and radius 8 the bottom-right
// square is (27, 27, 8, 8) and its edge goes from (27, 35) to (35, 35).
QList<HelpersCorner> helpersCorners(const QRectF& r, qreal radius)
{
    const qreal left = r.left(), top = r.top(), right = r.x() + r.width(), bottom = r.y() + r.height();
    return {
        {Helpers::StraightTopLeft, QRectF(left, top, radius, radius), QLineF(left, top, left + radius, top)},
        {Helpers::StraightTopRight, QRectF(right - radius, top, radius, radius),
         QLineF(right - radius, top, right, top)},
        {Helpers::StraightBottomRight, QRectF(right - radius, bottom - radius, radius, radius),
         QLineF(right - radius, bottom, right, bottom)},
        {Helpers::StraightBottomLeft, QRectF(left, bottom - radius, radius, radius),
         QLineF(left, bottom, left + radius, bottom)},
    };
}

// The outline of a rounded rectangle with the flagged corners square. Simplifying the path is the
// costly part of drawing the shape and styles draw the same few shapes over and over, so the
// outline is kept per size, fractional position, radius and corners, and moved into place by whole
// pixels (which moves every point exactly).
QPainterPath helpersShapePath(const QRectF& rectangle, int radius, Helpers::StraightCornerFlags squareCorners)
{
    // Floor leaves a remainder from 0 up to 1 for negative positions too: -0.5 splits into -1 and
    // 0.5. Rectangles at x = 5.5 and x = 12.5 share one outline, with local x = 0.5.
    const QPointF whole(std::floor(rectangle.x()), std::floor(rectangle.y()));
    const QRectF local = rectangle.translated(-whole);
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6")
                            .arg(local.x())
                            .arg(local.y())
                            .arg(local.width())
                            .arg(local.height())
                            .arg(radius)
                            .arg(int(squareCorners));
    // One cache per thread needs no lock. Entries have the default cost of 1, so 512 outlines fit
    // before the least recently used are dropped.
    thread_local QCache<QString, QPainterPath> outlines(512);
    if (const QPainterPath* cached = outlines.object(key))
        return cached->translated(whole);
    QPainterPath path;
    // The corner squares overlap the rounded body. The winding rule keeps the overlap filled,
    // where the odd-even default would cut it out, and simplifying then removes the inner seams a
    // pen would stroke.
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(local, radius, radius, Qt::AbsoluteSize);
    for (const auto& corner : helpersCorners(local, radius)) {
        if (squareCorners.testFlag(corner.flag))
            path.addRect(corner.square);
    }
    auto* outline = new QPainterPath(path.simplified());
    // The copy is taken before the insert, because the cache owns the outline from then on and may
    // delete it.
    const QPainterPath placed = outline->translated(whole);
    outlines.insert(key, outline);
    return placed;
}

} // namespace

void Helpers::drawRoundedRectShape(const QRectF& rectangle, int radius, StraightCornerFlags squareCorners,
                                   QPainter* painter)
{
    // Returns before any hint is touched, so a plain rectangle is drawn with the caller's own
    // antialiasing setting.
    if (radius == 0) {
        painter->drawRect(rectangle);
        return;
    }
    const auto corners = helpersCorners(rectangle, radius);
    painter->save();
    // With four square corners there is no curve to smooth, and antialiasing would only blur the
    // straight sides.
    painter->setRenderHint(QPainter::Antialiasing, (int(squareCorners) & helpersCornerMask) != helpersCornerMask);
    painter->drawPath(helpersShapePath(rectangle, radius, squareCorners));
    // The edge lines of square corners are drawn aliased over the outline to stay crisp; restore()
    // gives the caller its hint back.
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const auto& corner : corners) {
        if (squareCorners.testFlag(corner.flag))
            painter->drawLine(corner.edge);
    }
    painter->restore();
}

// The flag hangs in the top right corner. For (0, 10, 100, 20) and radius 4 it runs (100, 14),
// (100, 20), (90, 10), (96, 10) and back along the corner's arc; with radius 0 it is the triangle
// (100, 10), (100, 16), (94, 10).
void Helpers::drawInputStatusIndicator(const QRectF& rectangle, int radius, const QColor& colour, QPainter* painter)
{
    constexpr qreal leg = 6;
    const qreal right = rectangle.topRight().x();
    const qreal top = rectangle.topRight().y();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    if (radius > 0) {
        path.moveTo(right, top + radius);
        path.lineTo(right, top + radius + leg);
        path.lineTo(right - radius - leg, top);
        path.lineTo(right - radius, top);
        // Starts at the top of the corner circle, where the last line ended, and turns 90 degrees
        // clockwise (a negative sweep) to the first point.
        path.arcTo(QRectF(right - 2 * radius, top, 2 * radius, 2 * radius), 90, -90);
    } else {
        path.moveTo(right, top);
        path.lineTo(right, top + leg);
        path.lineTo(right - leg, top);
        path.lineTo(right, top);
    }
    path.closeSubpath();
    painter->fillPath(path, QBrush(colour));
    painter->restore();
}

QIcon Helpers::getCircularIcon(const QIcon& icon, const QColor& background, int size)
{
    QPixmap pixmap(size, size);
    // The background fills the whole square, corners included, since the clip is set later and
    // limits only the icon.
    pixmap.fill(background);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath clip;
        clip.addEllipse(QRectF(0, 0, size, size));
        painter.setClipPath(clip, Qt::ReplaceClip);
        icon.paint(&painter, QRect(0, 0, size, size), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
    return QIcon(pixmap);
}

// Works on the On and Off pixmaps in Normal mode; the result has no pixmaps of its own for other
// modes. Darkening ignores both brushes.
QIcon Helpers::getModifiedIconWithForegroundBrush(QIcon icon, QBrush colourToReplace, QBrush replacement, bool darken)
{
    QIcon result;
    for (const QIcon::State state : {QIcon::On, QIcon::Off}) {
        QPixmap pixmap = icon.pixmap(QSize(256, 256), QIcon::Normal, state);
        // pixmap.rect() counts device pixels but the painter uses logical ones; a ratio of 1 makes
        // them agree.
        pixmap.setDevicePixelRatio(1);
        if (!pixmap.isNull()) {
            QPainter painter(&pixmap);
            if (!darken) {
                // MaskOutColor sets the bits of pixels that match the colour exactly, and drawing
                // a bitmap paints its set bits in the pen colour. A pixel one step off in one
                // channel stays as it is.
                const QBitmap mask = pixmap.createMaskFromColor(colourToReplace.color(), Qt::MaskOutColor);
                painter.setPen(replacement.color());
                painter.drawPixmap(pixmap.rect(), mask, mask.rect());
            } else {
                const QBitmap mask = pixmap.mask();
                // Black stays black when lightened, so at opacity 0.3 each covered channel keeps
                // about 70 percent: 221 becomes about 155. The mask leaves transparent pixels out.
                painter.setPen(QColor(Qt::black).lighter(150));
                painter.setOpacity(0.3);
                if (!mask.isNull())
                    painter.drawPixmap(pixmap.rect(), mask, mask.rect());
            }
        }
        result.addPixmap(pixmap, QIcon::Normal, state);
    }
    return result;
}

QColor Helpers::getColorFromLetter(QChar letter)
{
    static QList<QChar> letters;
    if (letters.isEmpty()) {
        for (char c = 'a'; c <= 'z'; ++c)
            letters.append(QChar(c));
    }
    // Anything outside a to z gives index -1, hence a negative hue, for which fromHsvF returns an
    // invalid colour. For j the index 9 gives 373.85 degrees, which wraps to 13.85.
    const int index = letters.indexOf(letter.toLower());
    return QColor::fromHsvF(std::fmod(index * 41.53846153846154, 360) / 360, 0.5, 0.7, 1.0);
}

int Helpers::getPerceivedBrightness(const QColor& colour)
{
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    // The weights add up to 1, so a grey comes out near its own value. The root is cut, not
    // rounded: pure red gives sqrt(19442.5) = 139.4, so 139.
    const double sum = double(r * r) * 0.299 + double(g * g) * 0.587 + double(b * b) * 0.114;
    return int(std::sqrt(sum));
}

QColor Helpers::getReadableForegroundColor(const QColor& background)
{
    static const QColor dark(49, 49, 49);
    static const QColor light(226, 226, 226);
    // The limit itself counts as dark: brightness 130 gets the light text, 131 the dark one.
    return getPerceivedBrightness(background) > 130 ? dark : light;
}

// Runs from the lightest shade down to black. Steps 4 gives the factors 0.75, 0.5, 0.25, 0; steps
// 2.5 gives 0.4, 0; steps 0 or less gives an empty list. Each shade starts as a new colour, so the
// source's alpha is not carried over.
QList<QColor> Helpers::shades(const QColor& colour, double steps)
{
    QList<QColor> result;
    const int n = int(steps - 1);
    for (int k = n; k >= 0; --k) {
        const double factor = k / steps;
        QColor shade;
        shade.setRedF(colour.redF() * factor);
        shade.setGreenF(colour.greenF() * factor);
        shade.setBlueF(colour.blueF() * factor);
        result.append(shade);
    }
    return result;
}

// Starts with the source colour itself, made opaque, and moves towards white without reaching it:
// steps 2.5 gives the factors 0, 0.4, 0.8.
QList<QColor> Helpers::tints(const QColor& colour, double steps)
{
    QList<QColor> result;
    for (int k = 0; k < steps; ++k) {
        const double factor = k / steps;
        QColor tint;
        tint.setRedF(colour.redF() + factor * (1 - colour.redF()));
        tint.setGreenF(colour.greenF() + factor * (1 - colour.greenF()));
        tint.setBlueF(colour.blueF() + factor * (1 - colour.blueF()));
        result.append(tint);
    }
    return result;
}

int Helpers::getFontMetricsWidth(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text);
}

// The depth passed in is that of the parent, so a valid index counts one more. An invalid index
// returns the maximum unchanged.
int Helpers::getModelIndexDepth(const QModelIndex& index, int depth, int maximumSoFar)
{
    if (!index.isValid())
        return maximumSoFar;
    const int d = depth + 1;
    int result = std::max(maximumSoFar, d);
    const QAbstractItemModel* model = index.model();
    for (int row = 0; row < model->rowCount(index); ++row)
        result = std::max(result, getModelIndexDepth(model->index(row, 0, index), d, result));
    return result;
}

int Helpers::getModelMaxDepth(const QAbstractItemModel* model)
{
    if (model == nullptr || model->rowCount() <= 0)
        return 0;
    int deepest = 0;
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex top = model->index(i, 0);
        int level = 0;
        if (top.isValid()) {
            level = 1;
            // The top row is level 1 and is passed as the parent depth, so its children count as
            // level 2. Only column 0 is followed.
            for (int row = 0; row < model->rowCount(top); ++row)
                level = std::max(level, getModelIndexDepth(model->index(row, 0, top), 1, level));
        }
        deepest = std::max(deepest, level);
    }
    return deepest;
}

// Strips the word from each name, takes what has no level in it as a base, then looks up each base
// with each level. A name whose base is not in the list is dropped: ForegroundUpLevel1Color needs
// ForegroundColor beside it.
QStringList Helpers::sortListByLevel(QStringList names, QString word)
{
    static QStringList levels;
    if (levels.isEmpty())
        levels = QStringList{"SubLevel3", "SubLevel2", "SubLevel1", "", "UpLevel1", "UpLevel2", "UpLevel3"};
    QStringList bases;
    for (QString name : names) {
        name.remove(word, Qt::CaseSensitive);
        if (!name.contains("SubLevel", Qt::CaseSensitive) && !name.contains("UpLevel", Qt::CaseSensitive))
            bases.append(name);
    }
    QStringList result;
    for (const QString& base : bases) {
        for (const QString& level : levels) {
            const QString candidate = base + level + word;
            // This lookup also drops names of another kind: with the word Brush, MainColor becomes
            // a base, but MainColorBrush is not in the list.
            if (names.contains(candidate, Qt::CaseSensitive))
                result.append(candidate);
        }
    }
    return result;
}

QStringList Helpers::sortColorsListByColorLevel(QStringList names)
{
    return sortListByLevel(std::move(names), QStringLiteral("Color"));
}

QStringList Helpers::sortBrushesListByBrushLevel(QStringList names)
{
    return sortListByLevel(std::move(names), QStringLiteral("Brush"));
}

} // namespace Ynk
