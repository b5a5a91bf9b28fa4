#pragma once
// Holds the user currently connected. The user is not owned; one destroyed while current is
// dropped, with `currentUserChanged` (departing user, none) where the departing pointer is an
// identity only.

#include "Tabula/UserInterface.h"

namespace Ynk::Models {

class TABULA_EXPORT UserConnectorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(const Ynk::Models::UserInterface* currentUser READ getCurrentUser WRITE setCurrentUser NOTIFY
                   currentUserChanged)
public:
    explicit UserConnectorModel(QObject* parent = nullptr);

    const UserInterface* getCurrentUser() const { return m_currentUser; }

public slots:
    void setCurrentUser(const Ynk::Models::UserInterface* user);

signals:
    void currentUserChanged(const Ynk::Models::UserInterface* oldUser, const Ynk::Models::UserInterface* newUser);

private:
    const UserInterface* m_currentUser = nullptr;
    QMetaObject::Connection m_userDestroyed;
};

} // namespace Ynk::Models
