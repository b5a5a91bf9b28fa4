/*
 * Splits a user into supplied and derived values. Subclasses provide the names and the avatar
 * through pure virtual getters and setters, while the full name and initials are non-virtual and
 * read-only as properties.
 */
#pragma once
// The connected user as the UI shows it: first and last name, avatar, and the full name and
// initials derived from them, each with a change signal.

#include "Tabula/TabulaExport.h"

#include <QIcon>
#include <QObject>
#include <QString>

namespace Ynk::Models {

class TABULA_EXPORT UserInterface : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString firstName READ getFirstName WRITE setFirstName NOTIFY firstNameChanged)
    Q_PROPERTY(QString lastName READ getLastName WRITE setLastName NOTIFY lastNameChanged)
    Q_PROPERTY(QString fullName READ getFullName NOTIFY fullNameChanged)
    Q_PROPERTY(QString initials READ getInitials NOTIFY initialsChanged)
    Q_PROPERTY(QIcon avatar READ getAvatar WRITE setAvatar NOTIFY avatarChanged)
public:
    explicit UserInterface(QObject* parent = nullptr);

    virtual const QString& getFirstName() const = 0;
    virtual const QString& getLastName() const = 0;
    virtual const QIcon& getAvatar() const = 0;

    QString getFullName() const;
    QString getInitials() const;

public slots:
    virtual void setFirstName(const QString& firstName) = 0;
    virtual void setLastName(const QString& lastName) = 0;
    virtual void setAvatar(const QIcon& avatar) = 0;
    void setNames(const QString& firstName, const QString& lastName);

signals:
    // The two name signals carry the old and the new value; the other three carry only one.
    void firstNameChanged(QString oldFirstName, QString newFirstName);
    void lastNameChanged(QString oldLastName, QString newLastName);
    void fullNameChanged(QString fullName);
    void initialsChanged(QString initials);
    void avatarChanged(QIcon avatar);
};

} // namespace Ynk::Models

// Lets the pointer travel in a QVariant, as the currentUser property of UserConnectorModel needs.
// The macro specialises a Qt template, so it must stay outside the namespace.
Q_DECLARE_METATYPE(const Ynk::Models::UserInterface*)
