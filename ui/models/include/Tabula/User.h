/*
 * Stores the values that UserInterface leaves abstract, while the full name and initials come from
 * that base class.
 */
#pragma once
// A plain user: names (the defaults when empty) and a circular avatar.

#include "Tabula/UserHelpers.h"
#include "Tabula/UserInterface.h"

namespace Ynk::Models {

class TABULA_EXPORT User : public UserInterface
{
    Q_OBJECT
public:
    explicit User(const QString& firstName = UserHelpers::getDefaultFirstName(),
                  const QString& lastName = UserHelpers::getDefaultLastName(),
                  const QIcon& avatar = UserHelpers::getDefaultAvatar(), QObject* parent = nullptr);
    // Has to be declared by hand, because QObject cannot be copied and the implicit copy
    // constructor would be deleted.
    User(const User& other);

    // The getters return references to the members, so a kept reference must not outlive the user.
    const QString& getFirstName() const override { return m_firstName; }
    const QString& getLastName() const override { return m_lastName; }
    const QIcon& getAvatar() const override { return m_avatar; }

public slots:
    void setFirstName(const QString& firstName) override;
    void setLastName(const QString& lastName) override;
    void setAvatar(const QIcon& avatar) override;

private:
    QString m_firstName;
    QString m_lastName;
    QIcon m_avatar;
};

} // namespace Ynk::Models
