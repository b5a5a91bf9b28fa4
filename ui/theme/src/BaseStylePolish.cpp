// Widget polish and the event filter of the base style. Only the palette polish is the style's own
// so far: the rest passes to the base.
#include "Paletra/BaseStyle.h"

namespace Ynk {

bool BaseStyle::eventFilter(QObject* watched, QEvent* event)
{
    return QProxyStyle::eventFilter(watched, event);
}

// The toolkit resolves the platform theme's palette over the style's standard palette; giving the
// style's palette here is what lets the theme's palette reach the application.
void BaseStyle::polish(QPalette& pal)
{
    pal = palette;
}

void BaseStyle::polish(QApplication* application)
{
    QProxyStyle::polish(application);
}

void BaseStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
}

void BaseStyle::unpolish(QApplication* application)
{
    QProxyStyle::unpolish(application);
}

void BaseStyle::unpolish(QWidget* widget)
{
    QProxyStyle::unpolish(widget);
}

QPixmap BaseStyle::generatedIconPixmap(QIcon::Mode iconMode, const QPixmap& pixmap, const QStyleOption* option) const
{
    return QProxyStyle::generatedIconPixmap(iconMode, pixmap, option);
}

} // namespace Ynk
