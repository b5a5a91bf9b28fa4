#pragma once
// Static drawing and colour helpers shared by the UI libraries: rounded shapes with chosen square
// corners, the status flag of an input field, derived icons, colour arithmetic, model depth and the
// ordering of theme variable names by level.

#include "Inkwell/InkwellExport.h"

#include <QFlags>
#include <QList>
#include <QStringList>

class QAbstractItemModel;
class QBrush;
class QChar;
class QColor;
class QFontMetrics;
class QIcon;
class QModelIndex;
class QPainter;
class QRectF;

namespace Ynk {

class INKWELL_EXPORT Helpers
{
public:
    // One bit per corner that stays square, clockwise from the top-left; bits above these four are
    // ignored (0x10 keeps every corner round).
    enum StraightCornerFlag {
        StraightTopLeft = 0x1,
        StraightTopRight = 0x2,
        StraightBottomRight = 0x4,
        StraightBottomLeft = 0x8,
    };
    Q_DECLARE_FLAGS(StraightCornerFlags, StraightCornerFlag)

    Helpers() = default;
    Helpers(const Helpers&) = default;
    Helpers& operator=(const Helpers&) { return *this; }
    Helpers& operator=(Helpers&&) noexcept { return *this; }

    static void drawRoundedRectShape(const QRectF& rectangle, int radius, StraightCornerFlags squareCorners,
                                     QPainter* painter);
    static void drawInputStatusIndicator(const QRectF& rectangle, int radius, const QColor& colour,
                                         QPainter* painter);
    static QIcon getCircularIcon(const QIcon& icon, const QColor& background, int size);
    static QIcon getModifiedIconWithForegroundBrush(QIcon icon, QBrush colourToReplace, QBrush replacement,
                                                    bool darken);
    static QColor getColorFromLetter(QChar letter);
    static int getPerceivedBrightness(const QColor& colour);
    static QColor getReadableForegroundColor(const QColor& background);
    static QList<QColor> shades(const QColor& colour, double steps);
    static QList<QColor> tints(const QColor& colour, double steps);
    static int getFontMetricsWidth(const QFontMetrics& metrics, const QString& text);
    static int getModelMaxDepth(const QAbstractItemModel* model);
    static QStringList sortColorsListByColorLevel(QStringList names);
    static QStringList sortBrushesListByBrushLevel(QStringList names);

protected:
    static int getModelIndexDepth(const QModelIndex& index, int depth, int maximumSoFar);
    static QStringList sortListByLevel(QStringList names, QString word);
};

} // namespace Ynk

Q_DECLARE_OPERATORS_FOR_FLAGS(Ynk::Helpers::StraightCornerFlags)
