// The user connector over a connector model: logged out and logged in, the log-out order, the
// minimized form, following name changes, replacing the model, and users and models destroyed
// while shown.
#include "KnobsetTestSupport.h"

#include "Knobset/UserConnector.h"

#include "Tabula/User.h"
#include "Tabula/UserConnectorModel.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace KnobsetUserConnectorTests {

using namespace Ynk::Components;
using Ynk::Models::User;
using Ynk::Models::UserConnectorModel;
using Ynk::Models::UserInterface;

namespace {

// GoogleTest builds a new fixture for every test, so each one starts with the Probe theme applied
// again, whatever ran before it.
class UserConnectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because widgets cannot be created without an application object.
        KnobsetTest::application();
        KnobsetTest::applyProbeTheme();
    }
};

// Searches all descendants for the exact text, not the menu, because menu() is null while logged
// out and the action still has to be found. Returns null when no action matches, so a changed
// label shows up as a failed lookup.
QAction* logOutAction(const UserConnector& connector)
{
    const auto actions = connector.findChildren<QAction*>();
    for (QAction* action : actions)
        if (action->text() == "Log Out")
            return action;
    return nullptr;
}

} // namespace

TEST_F(UserConnectorTest, ConstructionSetsTheStylesButtonTypeAndTheLoggedOutState)
{
    // The model is declared before the connector and so is destroyed after it. The other tests
    // that keep both on the stack use the same order.
    UserConnectorModel model;
    UserConnector connector(&model);
    EXPECT_EQ(connector.property("ButtonType").toString(), "UserConnector");
    EXPECT_FALSE(connector.isOutline());
    EXPECT_FALSE(connector.isHighlighted());
    EXPECT_FALSE(connector.isCircular());
    EXPECT_TRUE(connector.isFrameless());
    EXPECT_EQ(connector.iconSize(), QSize(24, 24));
    EXPECT_EQ(connector.popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(connector.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(connector.isMinimized());
    EXPECT_EQ(connector.text(), "Log In");
    EXPECT_EQ(connector.toolTip(), "Log In");
    // With no menu attached, the instant pop-up mode has nothing to open, which is why the click
    // below can arrive as a log-in request.
    EXPECT_EQ(connector.menu(), nullptr);
    ASSERT_NE(logOutAction(connector), nullptr);
    EXPECT_FALSE(logOutAction(connector)->isEnabled());
    // Equal cache keys mean that both icons share the same data, so this is a test of identity and
    // not of similar pixels.
    EXPECT_EQ(connector.icon().cacheKey(), Ynk::Models::UserHelpers::getDefaultAvatar().cacheKey());

    QSignalSpy logIn(&connector, &UserConnector::logInRequested);
    // The connector is never shown or laid out, so it gets a definite size before the click, which
    // lands in its centre.
    connector.resize(120, 30);
    QTest::mouseClick(&connector, Qt::LeftButton);
    EXPECT_EQ(logIn.count(), 1) << "a click requests log-in";
}

// Follows one user through the whole cycle: set on the model, shown by the connector, then logged
// out through the menu action. The model is not touched by the test at log-out, so it is the
// connector that clears the user.
TEST_F(UserConnectorTest, LoggedInItShowsTheUserAndLogsOutThroughItsMenu)
{
    UserConnectorModel model;
    UserConnector connector(&model);
    User user("Ann", "Lee");
    model.setCurrentUser(&user);
    EXPECT_EQ(connector.text(), "Ann Lee");
    EXPECT_EQ(connector.toolTip(), "Ann Lee");
    EXPECT_EQ(connector.icon().cacheKey(), user.getAvatar().cacheKey());
    ASSERT_NE(connector.menu(), nullptr);
    EXPECT_TRUE(logOutAction(connector)->isEnabled());

    // Both signals append to one list, so the comparison checks their order as well as their
    // number.
    QStringList order;
    QObject::connect(&connector, &UserConnector::logOutRequested, [&] { order << "logOutRequested"; });
    QObject::connect(&model, &UserConnectorModel::currentUserChanged,
                     [&](const UserInterface* old, const UserInterface* now) {
                         // The two booleans are written as 1 or 0, so "currentUserChanged 1 1"
                         // means that the old user was this one and the new user is null.
                         order << QString("currentUserChanged %1 %2").arg(old == &user).arg(now == nullptr);
                     });
    // trigger() does nothing on a disabled action, so the enabled check above matters here too.
    // Listeners to logOutRequested run before the model announces that the user is gone.
    logOutAction(connector)->trigger();
    EXPECT_EQ(order, (QStringList{"logOutRequested", "currentUserChanged 1 1"}));
    EXPECT_EQ(connector.text(), "Log In");
    EXPECT_EQ(connector.menu(), nullptr);
}

TEST_F(UserConnectorTest, MinimizedShowsTheIconOnlyAndKeepsTheToolTip)
{
    UserConnectorModel model;
    UserConnector connector(&model);
    QSignalSpy minimized(&connector, &UserConnector::minimizedChanged);
    connector.setMinimized(true);
    // Setting the same value again must not emit a second signal, hence the count of 1 below.
    connector.setMinimized(true);
    EXPECT_EQ(minimized.count(), 1);
    EXPECT_EQ(connector.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(connector.toolTip(), "Log In");
    // Logging in refreshes text and tool tip but must leave the icon-only style alone. The user is
    // declared last, so it is destroyed first, while it is still the model's current user.
    User user("Ann", "Lee");
    model.setCurrentUser(&user);
    EXPECT_EQ(connector.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(connector.toolTip(), "Ann Lee");
    connector.setMinimized(false);
    EXPECT_EQ(connector.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

// Renames the user directly, without going through the model, so the connector has to listen to
// the user object itself.
TEST_F(UserConnectorTest, NameChangesOfTheCurrentUserUpdateTheText)
{
    UserConnectorModel model;
    UserConnector connector(&model);
    User user("Ann", "Lee");
    model.setCurrentUser(&user);
    user.setFirstName("Bea");
    EXPECT_EQ(connector.text(), "Bea Lee");
    user.setLastName("Moss");
    EXPECT_EQ(connector.toolTip(), "Bea Moss");

    // A user that is no longer current no longer changes the text.
    User other("Cy", "Do");
    // Changing the current user must also end the connection to the previous one; otherwise
    // renaming Ann to Zed would still reach the button.
    model.setCurrentUser(&other);
    user.setFirstName("Zed");
    EXPECT_EQ(connector.text(), "Cy Do");
}

// The users are declared first and so outlive both models and the connector. Ann stays current in
// the first model after the switch, so a leftover connection to either the model or the user would
// change the text.
TEST_F(UserConnectorTest, SetModelFollowsTheNewModelsUserAndDropsTheOld)
{
    User ann("Ann", "Lee");
    User bea("Bea", "Moss");
    UserConnectorModel first;
    first.setCurrentUser(&ann);
    UserConnectorModel second;
    second.setCurrentUser(&bea);
    UserConnector connector(&first);
    EXPECT_EQ(connector.text(), "Ann Lee") << "a model that already has a user";
    connector.setModel(&second);
    EXPECT_EQ(connector.text(), "Bea Moss");
    // No currentUserChanged is emitted after setModel() here, so the connector must have connected
    // to Bea during that call.
    bea.setFirstName("Bo");
    EXPECT_EQ(connector.text(), "Bo Moss") << "follows the new model's current user at once";
    ann.setFirstName("Al");
    EXPECT_EQ(connector.text(), "Bo Moss") << "the previous model's user is left";
    first.setCurrentUser(nullptr);
    EXPECT_EQ(connector.text(), "Bo Moss") << "the previous model is left";
    // A null model is accepted and gives the logged-out state.
    connector.setModel(nullptr);
    EXPECT_EQ(connector.text(), "Log In");
}

TEST_F(UserConnectorTest, AUserOrModelDestroyedWhileShownLeavesTheLoggedOutState)
{
    UserConnectorModel model;
    UserConnector connector(&model);
    // Held by a smart pointer so that the user can be destroyed in the middle of the test, while
    // model and connector are still alive.
    auto user = std::make_unique<User>("Ann", "Lee");
    model.setCurrentUser(user.get());
    ASSERT_EQ(connector.text(), "Ann Lee");
    user.reset();
    // The model drops its pointer when the user dies, so nobody is left holding a dangling one.
    EXPECT_EQ(model.getCurrentUser(), nullptr);
    EXPECT_EQ(connector.text(), "Log In");
    EXPECT_EQ(connector.menu(), nullptr);

    auto shortLived = std::make_unique<UserConnectorModel>();
    User bea("Bea", "Moss");
    shortLived->setCurrentUser(&bea);
    connector.setModel(shortLived.get());
    ASSERT_EQ(connector.text(), "Bea Moss");
    // Now the model dies and its user lives on. The connector has to return to logged out and also
    // stop listening to Bea, which the renaming below checks.
    shortLived.reset();
    EXPECT_EQ(connector.text(), "Log In");
    bea.setFirstName("Bo");
    EXPECT_EQ(connector.text(), "Log In");
    QSignalSpy logIn(&connector, &UserConnector::logInRequested);
    connector.resize(120, 30);
    // Log-in must still be requested by a click when the connector's model no longer exists.
    QTest::mouseClick(&connector, Qt::LeftButton);
    EXPECT_EQ(logIn.count(), 1);
}

} // namespace KnobsetUserConnectorTests
