#include "ShellConfiguration.h"

#include <QByteArray>

namespace Qyr::Oskel::ShellLib::ShellConfiguration {

namespace detail {
QString valueOrOverride(const char* variable, const char* builtIn)
{
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : QString::fromUtf8(value);
}
} // namespace detail

QString UpdateHost()
{
    return detail::valueOrOverride("QYR_SHELL_UPDATE_HOST", QYR_SHELL_UPDATE_HOST);
}

QString UpdateFolder()
{
    QString folder = detail::valueOrOverride("QYR_SHELL_UPDATE_FOLDER", QYR_SHELL_UPDATE_FOLDER);
    if (!folder.startsWith(QLatin1Char('/')))
        folder.prepend(QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    return folder;
}

QString ApplicationUpdatePage()
{
    return detail::valueOrOverride("QYR_SHELL_UPDATE_PAGE", QYR_SHELL_UPDATE_PAGE);
}

} // namespace Qyr::Oskel::ShellLib::ShellConfiguration
