#pragma once
// A tool button showing the current user of a `UserConnectorModel`: avatar and full name, a menu
// with "Log Out" while logged in, and "Log In" (a click requests it) while logged out. Neither the
// model nor the users are owned; a model or user destroyed while shown counts as none.

#include "Knobset/ToolButton.h"

#include <QMetaObject>
#include <QPointer>

class QAction;
class QMenu;

namespace Ynk::Models {
class UserConnectorModel;
class UserInterface;
} // namespace Ynk::Models

namespace Ynk::Components {

class KNOBSET_EXPORT UserConnector : public ToolButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>UserConnector</b> shows the user connected to a service: the avatar and full name of "
                "the current user of its <b>UserConnectorModel</b>.</p>"
                "<ul><li>Logged out it reads \"Log In\" and a click emits <i>logInRequested</i>.</li>"
                "<li>Logged in it opens a menu whose \"Log Out\" entry emits <i>logOutRequested</i> and clears "
                "the model's current user.</li>"
                "<li><i>minimized</i> shows the avatar only.</li></ul>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/UserConnector.h&gt;<br>"
                "#include&nbsp;&lt;Tabula/UserConnectorModel.h&gt;<br><br>"
                "auto*&nbsp;model&nbsp;=&nbsp;new&nbsp;Ynk::Models::UserConnectorModel(parent);<br>"
                "auto*&nbsp;connector&nbsp;=&nbsp;new&nbsp;Ynk::Components::UserConnector(model,&nbsp;parent);<br>"
                "QObject::connect(connector,&nbsp;&amp;Ynk::Components::UserConnector::logInRequested,&nbsp;"
                "service,&nbsp;&amp;Service::logIn);<br>")
    Q_PROPERTY(bool minimized READ isMinimized WRITE setMinimized NOTIFY minimizedChanged)
public:
    explicit UserConnector(Ynk::Models::UserConnectorModel* model = nullptr, QWidget* parent = nullptr);
    ~UserConnector() override;

    bool isMinimized() const { return m_minimized; }

public slots:
    void setMinimized(bool minimized);
    void setModel(Ynk::Models::UserConnectorModel* model);

signals:
    void minimizedChanged(bool minimized);
    void logInRequested();
    void logOutRequested();

protected slots:
    void updateDisplayedContents();
    void onCurrentUserChanged(const Ynk::Models::UserInterface* oldUser, const Ynk::Models::UserInterface* newUser);

private:
    void followUser(const Ynk::Models::UserInterface* user);

    bool m_minimized = false;
    QPointer<Ynk::Models::UserConnectorModel> m_model;
    QAction* m_logOutAction = nullptr;
    QMenu* m_menu = nullptr;
    QMetaObject::Connection m_modelChanged;
    QMetaObject::Connection m_modelDestroyed;
    QMetaObject::Connection m_firstNameChanged;
    QMetaObject::Connection m_lastNameChanged;
};

} // namespace Ynk::Components
