#pragma once
// The read side of the applied theme: values by name from the theme variable map, style-sheet
// variables, icons, pixmaps and cursors through the search paths a theme registers.

#include "Paletra/PaletraExport.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QBrush;
class QColor;
class QCursor;
class QFont;
class QIcon;
class QPixmap;
class QRegularExpression;
class QSize;

namespace Ynk {

namespace ThemeResources {

// Each single-value getter caches its group of the map on its first call made while an
// application object exists, and never refreshes it.
PALETRA_EXPORT QColor getColor(const QString& name);
PALETRA_EXPORT QBrush getBrush(const QString& name);
PALETRA_EXPORT QFont getFont(const QString& name);
PALETRA_EXPORT double getOpacity(const QString& name);
PALETRA_EXPORT double getCornerRadius(const QString& name);

PALETRA_EXPORT QString getColorKey(const QColor& colour);
PALETRA_EXPORT QString getBrushKey(const QBrush& brush);
PALETRA_EXPORT QStringList getColors(const QRegularExpression& pattern);
PALETRA_EXPORT QVariant getThemeVar(const QString& path, const QVariant& defaultValue = QVariant());
PALETRA_EXPORT QString customizeStyleSheet(const QString& styleSheet);

PALETRA_EXPORT QIcon getIcon(const QString& name);
PALETRA_EXPORT QStringList getIcons(const QRegularExpression& pattern);
PALETRA_EXPORT QPixmap getPixmap(const QString& name, const QSize& size);
PALETRA_EXPORT QCursor getCursor(const QString& name);

PALETRA_EXPORT const QString& getColorsVarPrefix();
PALETRA_EXPORT const QString& getInternalColorsVarPrefix();
PALETRA_EXPORT const QString& getBrushesVarPrefix();
PALETRA_EXPORT const QString& getInternalBrushesVarPrefix();
PALETRA_EXPORT const QString& getFontsVarPrefix();
PALETRA_EXPORT const QString& getOpacitiesVarPrefix();
PALETRA_EXPORT const QString& getCornerRadiusVarPrefix();
PALETRA_EXPORT const QString& iconsPrefix();
PALETRA_EXPORT const QString& cursorsPrefix();
PALETRA_EXPORT const QString& themeResourcesPrefix();

} // namespace ThemeResources

namespace ThemeColorHelper {

// The colour of the disabled look: darker by 150 for a foreground, by 125 otherwise.
PALETRA_EXPORT QColor disabled(const QColor& colour, bool foreground);
// The icon recoloured for a theme brush: a pre-coloured theme icon when there is one, else the
// icon's drawing colour "#DDE3E8" replaced by the brush (darkened for a disabled brush).
PALETRA_EXPORT QIcon getModifiedIconWithForegroundBrush(QIcon icon, QBrush brush);

} // namespace ThemeColorHelper

} // namespace Ynk
