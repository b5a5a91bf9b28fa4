/*
 * Builds display names, initials and avatars for users, and keeps the names consistent when parts
 * are missing. The helpers are static functions that hold the default names and the drawing rules;
 * the user objects read their names through virtual-style getters and pass them to those helpers,
 * so full name and initials are computed on request and never stored. Setters update the stored
 * value first and then emit, which lets listeners read the new state. The connector holds a plain
 * pointer to the current user and follows that object's destruction.
 */
#include "Tabula/User.h"
#include "Tabula/UserConnectorModel.h"
#include "Tabula/UserHelpers.h"
#include "Tabula/UserInterface.h"

#include "Inkwell/Helpers.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace Ynk::Models {

// --- UserHelpers ------------------------------------------------------------------------------

const QIcon& UserHelpers::getDefaultAvatar()
{
    static const QIcon avatar = QIcon::fromTheme(QStringLiteral("action.user.circular.24x"));
    return avatar;
}

const QString& UserHelpers::getDefaultFirstName()
{
    // The text is translated once, on the first call, so a translator has to be installed before
    // then to affect it.
    static const QString name = QCoreApplication::translate("UserHelpers", "Unknown");
    return name;
}

const QString& UserHelpers::getDefaultLastName()
{
    static const QString name = QCoreApplication::translate("UserHelpers", "User");
    return name;
}

const QString UserHelpers::getUserFullName(const QString& firstName, const QString& lastName)
{
    // A stored default counts as missing, just like an empty name: "Unknown" with "Lee" gives
    // "Lee", not "Unknown Lee".
    const bool firstDefault = firstName.isEmpty() || firstName == getDefaultFirstName();
    const bool lastDefault = lastName.isEmpty() || lastName == getDefaultLastName();
    if (firstDefault && lastDefault)
        return QStringLiteral("%1 %2").arg(getDefaultFirstName(), getDefaultLastName());
    if (firstDefault)
        return lastName;
    if (lastDefault)
        return firstName;
    return QStringLiteral("%1 %2").arg(firstName, lastName);
}

const QString UserHelpers::getUserInitials(const QString& firstName, const QString& lastName)
{
    // Unlike the full name, initials treat a default as a real name, so "Unknown" and "Lee" give
    // "UL". Case is kept here: "ann" and "lee" give "al".
    if (!firstName.isEmpty() && !lastName.isEmpty())
        return QStringLiteral("%1%2").arg(firstName.at(0)).arg(lastName.at(0));
    const QString& only = firstName.isEmpty() ? lastName : firstName;
    if (only.isEmpty())
        return QStringLiteral("UU");
    // left() accepts shorter strings, so "Ann" gives "An" and "A" stays "A".
    return only.left(2);
}

QPixmap UserHelpers::getUserAvatarIcon(const QString& firstName, const QString& lastName, int size, QFont font)
{
    const QString initials = getUserInitials(firstName, lastName);
    // Reading the first character is valid because getUserInitials returns at least one character,
    // with "UU" standing in when both names are empty.
    const QColor colour = Ynk::Helpers::getColorFromLetter(initials.at(0));
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content; the fill keeps the corners outside the disc transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (font == QFont())
        font = QGuiApplication::font();
    painter.setFont(font);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.setPen(Ynk::Helpers::getReadableForegroundColor(colour));
    const QString text = initials.toUpper();
    const QRect bounds = QFontMetrics(font).boundingRect(text);
    // Centres the text box on the disc: with size 48 and bounds of 20 by 14, its corner lands at
    // (14, 17).
    const QRectF rect(size * 0.5 - bounds.width() * 0.5, size * 0.5 - bounds.height() * 0.5, bounds.width(),
                      bounds.height());
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.end();
    return pixmap;
}

// --- UserInterface ----------------------------------------------------------------------------

UserInterface::UserInterface(QObject* parent) : QObject(parent) {}

QString UserInterface::getFullName() const
{
    return UserHelpers::getUserFullName(getFirstName(), getLastName());
}

QString UserInterface::getInitials() const
{
    return UserHelpers::getUserInitials(getFirstName(), getLastName());
}

void UserInterface::setNames(const QString& firstName, const QString& lastName)
{
    // Listeners briefly see the new first name with the old last name, because each setter emits
    // its own full set of signals.
    setFirstName(firstName);
    setLastName(lastName);
}

// --- User -------------------------------------------------------------------------------------

User::User(const QString& firstName, const QString& lastName, const QIcon& avatar, QObject* parent)
    : UserInterface(parent),
      m_firstName(firstName.isEmpty() ? UserHelpers::getDefaultFirstName() : firstName),
      m_lastName(lastName.isEmpty() ? UserHelpers::getDefaultLastName() : lastName),
      m_avatar(Ynk::Helpers::getCircularIcon(avatar, Qt::transparent, 24))
{
}

// The copy gets the same parent but none of the signal connections. Its avatar is taken as stored,
// without being made circular again.
User::User(const User& other)
    : UserInterface(other.parent()), m_firstName(other.getFirstName()), m_lastName(other.getLastName()),
      m_avatar(other.getAvatar())
{
}

void User::setFirstName(const QString& firstName)
{
    if (firstName == m_firstName)
        return;
    const QString old = m_firstName;
    m_firstName = firstName.isEmpty() ? UserHelpers::getDefaultFirstName() : firstName;
    emit firstNameChanged(old, m_firstName);
    // Computed after the listeners of the first signal have run, so it reflects the names as they
    // stand at that moment.
    emit fullNameChanged(getFullName());
    emit initialsChanged(getInitials());
}

void User::setLastName(const QString& lastName)
{
    if (lastName == m_lastName)
        return;
    const QString old = m_lastName;
    m_lastName = lastName.isEmpty() ? UserHelpers::getDefaultLastName() : lastName;
    emit lastNameChanged(old, m_lastName);
    emit fullNameChanged(getFullName());
    emit initialsChanged(getInitials());
}

void User::setAvatar(const QIcon& avatar)
{
    m_avatar = Ynk::Helpers::getCircularIcon(avatar, Qt::transparent, 24);
    emit avatarChanged(m_avatar);
}

// --- UserConnectorModel -----------------------------------------------------------------------

UserConnectorModel::UserConnectorModel(QObject* parent) : QObject(parent) {}

void UserConnectorModel::setCurrentUser(const UserInterface* user)
{
    if (user == m_currentUser)
        return;
    const UserInterface* old = m_currentUser;
    // The previous user's watch ends before the new one starts, so its later destruction no longer
    // reaches this model.
    QObject::disconnect(m_userDestroyed);
    m_currentUser = user;
    if (user != nullptr) {
        // A user destroyed while current is dropped; listeners get its pointer as an identity only.
        m_userDestroyed = connect(user, &QObject::destroyed, this, [this, user] {
            if (m_currentUser != user)
                return;
            m_currentUser = nullptr;
            emit currentUserChanged(user, nullptr);
        });
    }
    emit currentUserChanged(old, user);
}

} // namespace Ynk::Models
