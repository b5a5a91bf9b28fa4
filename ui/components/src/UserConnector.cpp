/*
 * Shows the current user of a model on a tool button and offers to log in or out. Without a user
 * the button has no menu and a click asks for a log-in; with a user it gets a menu holding the
 * log-out action. Changes of model, user or user name all lead to one refresh that reads the model
 * again. Connections are kept as handles, so they can be dropped without touching a model or user
 * that may already be gone.
 */
#include "Knobset/UserConnector.h"

#include "Tabula/UserConnectorModel.h"
#include "Tabula/UserHelpers.h"

#include <QAction>
#include <QMenu>

namespace Ynk::Components {

UserConnector::UserConnector(Ynk::Models::UserConnectorModel* model, QWidget* parent)
    : ToolButton(parent, false, false, false, true)
{
    // The flag, the action and the menu have to be set before setModel at the end of the
    // constructor, because the refresh it triggers uses all three.
    m_minimized = false;
    m_logOutAction = new QAction(QIcon::fromTheme(QStringLiteral("action.exit.right")), tr("Log Out"), this);
    m_menu = new QMenu(this);
    setText(tr("UserConnector"));
    setProperty("ButtonType", QStringLiteral("UserConnector"));
    setIconSize(QSize(24, 24));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // While a user is set, a mouse press opens the menu instead, so this click serves the
    // logged-out state.
    connect(this, &QToolButton::clicked, this, &UserConnector::logInRequested);
    m_menu->addAction(m_logOutAction);
    connect(m_logOutAction, &QAction::triggered, this, [this] {
        // Emitted before the user is cleared, so a directly connected slot can still read from the
        // model who is logging out.
        emit logOutRequested();
        if (m_model)
            m_model->setCurrentUser(nullptr);
    });
    m_logOutAction->setEnabled(false);
    setModel(model);
}

UserConnector::~UserConnector()
{
    QObject::disconnect(m_modelChanged);
    QObject::disconnect(m_modelDestroyed);
    QObject::disconnect(m_firstNameChanged);
    QObject::disconnect(m_lastNameChanged);
}

void UserConnector::setModel(Ynk::Models::UserConnectorModel* model)
{
    // Dropping the old handles first means that setting the same model twice leaves one
    // connection. Disconnecting an empty handle does nothing.
    QObject::disconnect(m_modelChanged);
    QObject::disconnect(m_modelDestroyed);
    m_model = model;
    if (model != nullptr) {
        m_modelChanged = connect(model, &Ynk::Models::UserConnectorModel::currentUserChanged, this,
                                 &UserConnector::onCurrentUserChanged);
        // A model destroyed while shown counts as no model.
        m_modelDestroyed = connect(model, &QObject::destroyed, this, [this] {
            // m_model is not reset here; the refresh relies on it testing false once the model is
            // gone.
            followUser(nullptr);
            updateDisplayedContents();
        });
    }
    // Follow the name changes of the new model's current user, and no longer those of the old one.
    followUser(model != nullptr ? model->getCurrentUser() : nullptr);
    updateDisplayedContents();
}

// A null user just ends the following of the previous one.
void UserConnector::followUser(const Ynk::Models::UserInterface* user)
{
    QObject::disconnect(m_firstNameChanged);
    QObject::disconnect(m_lastNameChanged);
    if (user != nullptr) {
        m_firstNameChanged = connect(user, &Ynk::Models::UserInterface::firstNameChanged, this,
                                     &UserConnector::updateDisplayedContents);
        m_lastNameChanged = connect(user, &Ynk::Models::UserInterface::lastNameChanged, this,
                                    &UserConnector::updateDisplayedContents);
    }
}

void UserConnector::onCurrentUserChanged(const Ynk::Models::UserInterface*, const Ynk::Models::UserInterface* newUser)
{
    // The old user is an identity only (it may be on its way out): its connections are dropped
    // through their handles, never through the pointer.
    followUser(newUser);
    // The refresh asks the model for its user and does not use newUser, so the model must already
    // hold the new user when it emits.
    updateDisplayedContents();
}

void UserConnector::updateDisplayedContents()
{
    const Ynk::Models::UserInterface* user = m_model ? m_model->getCurrentUser() : nullptr;
    if (user != nullptr) {
        setIcon(user->getAvatar());
        setText(user->getFullName());
    } else {
        setIcon(Ynk::Models::UserHelpers::getDefaultAvatar());
        setText(tr("Log In"));
    }
    // The tool tip repeats the text because a minimized button shows just its icon.
    setToolTip(text());
    setToolButtonStyle(m_minimized ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    m_logOutAction->setEnabled(user != nullptr);
    // Taking the menu away is what lets a click reach logInRequested again.
    setMenu(user != nullptr ? m_menu : nullptr);
}

void UserConnector::setMinimized(bool minimized)
{
    if (minimized == m_minimized)
        return;
    // Stored before the refresh, which picks the button style from it.
    m_minimized = minimized;
    updateDisplayedContents();
    emit minimizedChanged(minimized);
}

} // namespace Ynk::Components
