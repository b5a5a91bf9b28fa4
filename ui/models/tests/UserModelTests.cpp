// The user models: full names and initials, the defaults, the order of the name signals, the
// initials avatar's pixels and the connector model's current user, including one destroyed while
// current.
#include "Tabula/User.h"
#include "Tabula/UserConnectorModel.h"
#include "Tabula/UserHelpers.h"

#include "Inkwell/Helpers.h"

#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace TabulaUserModelTests {

using namespace Ynk::Models;

namespace {

// Makes the application on the first call and returns the same one afterwards. The arguments are
// static because QGuiApplication keeps references to them, and the object is deliberately left
// undeleted until the process ends.
QGuiApplication& guiApplication()
{
    static int argc = 1;
    static char name[] = "Tabula_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

class UserModelTest : public ::testing::Test
{
protected:
    // Pixmaps and fonts need a QGuiApplication, so each test makes sure that it exists before its
    // body runs.
    void SetUp() override { guiApplication(); }
};

} // namespace

TEST_F(UserModelTest, FullNamesAndInitialsFollowTheTable)
{
    struct Row
    {
        QString first, last, fullName;
    };
    // Covers both ways a name can be missing: empty, or equal to its default. "Ann" with "User"
    // therefore gives just "Ann".
    const Row names[] = {
        {"", "", "Unknown User"}, {"Ann", "", "Ann"}, {"", "Lee", "Lee"}, {"Unknown", "Lee", "Lee"},
        {"Ann", "User", "Ann"},   {"Ann", "Lee", "Ann Lee"},
    };
    for (const Row& row : names)
        EXPECT_EQ(UserHelpers::getUserFullName(row.first, row.last), row.fullName)
            << row.first.toStdString() << "/" << row.last.toStdString();
    // The row type is reused here, with its third field holding the expected initials.
    const Row initials[] = {{"ann", "lee", "al"}, {"Ann", "", "An"}, {"A", "", "A"}, {"", "", "UU"}, {"", "Lee", "Le"}};
    for (const Row& row : initials)
        EXPECT_EQ(UserHelpers::getUserInitials(row.first, row.last), row.fullName)
            << row.first.toStdString() << "/" << row.last.toStdString();
    EXPECT_EQ(UserHelpers::getDefaultFirstName(), "Unknown");
    EXPECT_EQ(UserHelpers::getDefaultLastName(), "User");
}

TEST_F(UserModelTest, AUserBuiltWithEmptyNamesReportsTheDefaultsAndEmitsNothing)
{
    User user("", "Lee");
    QSignalSpy first(&user, &UserInterface::firstNameChanged);
    EXPECT_EQ(user.getFirstName(), "Unknown");
    EXPECT_EQ(user.getLastName(), "Lee");
    EXPECT_EQ(user.getFullName(), "Lee");
    // The constructor stored "Unknown" for the empty first name, and initials use stored defaults,
    // hence the U. The full name leaves the default out and is just "Lee".
    EXPECT_EQ(user.getInitials(), "UL");
    // The spy was attached after construction, so this shows that reading the names emits nothing.
    EXPECT_EQ(first.count(), 0);
    User plain;
    EXPECT_EQ(plain.getFullName(), "Unknown User");
    User copy(user);
    EXPECT_EQ(copy.getFullName(), "Lee");
}

TEST_F(UserModelTest, SettingANameSignalsOldAndNewThenFullNameThenInitials)
{
    User user("Ann", "Lee");
    // One shared log records the order across the different signals, which separate spies would
    // not show.
    QStringList log;
    QObject::connect(&user, &UserInterface::firstNameChanged,
                     [&](QString o, QString n) { log << "first " + o + ">" + n; });
    QObject::connect(&user, &UserInterface::lastNameChanged, [&](QString o, QString n) { log << "last " + o + ">" + n; });
    QObject::connect(&user, &UserInterface::fullNameChanged, [&](QString n) { log << "full " + n; });
    QObject::connect(&user, &UserInterface::initialsChanged, [&](QString n) { log << "initials " + n; });
    user.setFirstName("Bea");
    EXPECT_EQ(log, (QStringList{"first Ann>Bea", "full Bea Lee", "initials BL"}));
    log.clear();
    user.setFirstName("Bea");
    EXPECT_TRUE(log.isEmpty()) << "an unchanged name emits nothing";
    user.setNames("Cy", "Do");
    // Each setter finishes its three signals before the other begins, so "Cy Lee" and "CL" appear
    // in between.
    EXPECT_EQ(log, (QStringList{"first Bea>Cy", "full Cy Lee", "initials CL", "last Lee>Do", "full Cy Do",
                                "initials CD"}));
    // An empty name over the default still emits, with unchanged values (the comparison comes first).
    User unknown;
    log.clear();
    QObject::connect(&unknown, &UserInterface::firstNameChanged,
                     [&](QString o, QString n) { log << "first " + o + ">" + n; });
    unknown.setFirstName("");
    EXPECT_EQ(log, (QStringList{"first Unknown>Unknown"}));
    QSignalSpy avatar(&user, &UserInterface::avatarChanged);
    user.setAvatar(QIcon());
    // Avatars are not compared with the stored one, so setting the same empty icon again still
    // signals.
    user.setAvatar(QIcon());
    EXPECT_EQ(avatar.count(), 2) << "every time";
}

TEST_F(UserModelTest, TheInitialsAvatarIsAReadableDiscInTheFirstInitialsColour)
{
    const QPixmap avatar = UserHelpers::getUserAvatarIcon("Ann", "Lee", 48);
    ASSERT_EQ(avatar.size(), QSize(48, 48));
    // A fixed format makes the pixel checks independent of how the platform stores pixmaps.
    const QImage image = avatar.toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor disc = Ynk::Helpers::getColorFromLetter('A');
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent outside the disc";
    // The disc has its centre at 24 and a radius of 24, so this point is about 20 from the centre:
    // inside the disc, and above the rows searched for text below.
    EXPECT_EQ(QColor(image.pixel(24, 4)).rgb(), disc.rgb()) << "the disc near its top";
    // The initials are drawn in the readable colour somewhere in the middle.
    const QColor text = Ynk::Helpers::getReadableForegroundColor(disc);
    int textPixels = 0;
    for (int y = 12; y < 36; ++y)
        for (int x = 8; x < 40; ++x)
            if (QColor(image.pixel(x, y)).rgb() == text.rgb())
                ++textPixels;
    // Smoothed glyph edges blend with the disc and do not match exactly, so only a small number of
    // pure text pixels is required, whatever the font.
    EXPECT_GT(textPixels, 5);
    EXPECT_EQ(UserHelpers::getUserAvatarIcon("Ann", "Lee").size(), QSize(24, 24)) << "24 by default";
}

TEST_F(UserModelTest, TheConnectorModelSignalsChangesAndDropsADestroyedUser)
{
    UserConnectorModel model;
    auto user = std::make_unique<User>("Ann", "Lee");
    QSignalSpy changes(&model, &UserConnectorModel::currentUserChanged);
    model.setCurrentUser(user.get());
    model.setCurrentUser(user.get());
    // The second call passes the same pointer and is ignored, so only one change is recorded.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<const UserInterface*>(), nullptr);
    EXPECT_EQ(changes.at(0).at(1).value<const UserInterface*>(), user.get());

    // Kept only to compare addresses once the user is gone; it is never dereferenced after the
    // reset.
    const UserInterface* departing = user.get();
    user.reset();
    EXPECT_EQ(model.getCurrentUser(), nullptr);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(1).at(0).value<const UserInterface*>(), departing);
    EXPECT_EQ(changes.at(1).at(1).value<const UserInterface*>(), nullptr);

    // A user that is no longer current is no longer watched.
    auto first = std::make_unique<User>("A");
    User second("B");
    model.setCurrentUser(first.get());
    model.setCurrentUser(&second);
    // Counted after the switch to the second user, so any further signal could come only from
    // destroying the first.
    const int before = changes.count();
    first.reset();
    EXPECT_EQ(changes.count(), before);
    EXPECT_EQ(model.getCurrentUser(), &second);
}

} // namespace TabulaUserModelTests
