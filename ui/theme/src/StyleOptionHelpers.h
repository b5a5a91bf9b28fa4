#pragma once
// Carry a theme foreground into a style option before it is drawn: the palette's ButtonText and
// WindowText of the current group and the option's icon take the foreground brush of the control.

#include "Paletra/PaletraExport.h"

class QStyleOptionButton;
class QStyleOptionComboBox;
class QStyleOptionToolButton;
class QWidget;

namespace Ynk {

class BaseStyle;

PALETRA_EXPORT void applyForegroundToButtonOption(const BaseStyle& style, QStyleOptionButton& option,
                                                  const QWidget* widget);
PALETRA_EXPORT void applyForegroundToComboBoxOption(const BaseStyle& style, QStyleOptionComboBox& option,
                                                    const QWidget* widget);
PALETRA_EXPORT void applyForegroundToToolButtonOption(const BaseStyle& style, QStyleOptionToolButton& option,
                                                      const QWidget* widget);

} // namespace Ynk
