/*
 * Supplies shared key and mouse bindings: the platform's own copy keys, left or middle button for
 * panning, and Ctrl+Shift+F.
 */
#include "Widgets/Shortcuts.h"

namespace Qyr::Oskel::Widgets::Shortcuts {

QList<QKeySequence> Copy()
{
    return QKeySequence::keyBindings(QKeySequence::Copy);
}

Qt::MouseButtons NavigationPanning()
{
    return Qt::LeftButton | Qt::MiddleButton;
}

QKeySequence FFT()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
}

} // namespace Qyr::Oskel::Widgets::Shortcuts
