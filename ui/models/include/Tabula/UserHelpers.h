#pragma once
// Defaults and derived values of users: default names and avatar, full name, initials and an
// avatar drawn from the initials.

#include "Tabula/TabulaExport.h"

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Ynk::Models {

class TABULA_EXPORT UserHelpers
{
public:
    UserHelpers() = default;
    UserHelpers(const UserHelpers&) = default;
    UserHelpers& operator=(const UserHelpers&) { return *this; }

    static const QIcon& getDefaultAvatar();
    static const QString& getDefaultFirstName();
    static const QString& getDefaultLastName();
    static const QString getUserFullName(const QString& firstName, const QString& lastName);
    static const QString getUserInitials(const QString& firstName, const QString& lastName);
    static QPixmap getUserAvatarIcon(const QString& firstName, const QString& lastName, int size = 24,
                                     QFont font = QFont());
};

} // namespace Ynk::Models
