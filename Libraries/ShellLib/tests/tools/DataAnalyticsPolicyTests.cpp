#include "DataAnalyticsPolicyWidget.h"
#include "ToolsTestApp.h"

#include "Messages/LoggingOptions.h"
#include "StartupTables/StartupTables.h"
#include "Threading/Broadcasting.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace DataAnalyticsPolicyTests {

using Qyr::Oskel::ShellLib::DataAnalyticsPolicyWidget;
namespace Keys = Qyr::Oskel::SettingsKeys;
namespace Broadcasting = Qyr::Oskel::Broadcasting;
using Qyr::Oskel::UiMessages::LoggingOptions;

class ConsentDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ToolsTestApp::Instance();
        ASSERT_TRUE(m_folder.isValid());
        QCoreApplication::setOrganizationName("Consent Test Org");
        QCoreApplication::setApplicationName("consent_tests");
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
        m_listener = Broadcasting::Transmitter<LoggingOptions>::Listen([this](const LoggingOptions& message) {
            m_messages.push_back(message.enabled);
        });
        m_dialog = std::make_unique<DataAnalyticsPolicyWidget>();
        // Terms long enough to need scrolling whatever the built-in text is.
        QString terms;
        for (int line = 0; line < 400; ++line)
            terms += QString("Term %1 of the usage-log agreement.\n").arg(line);
        Browser()->setPlainText(terms);
        m_dialog->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        m_dialog.reset();
        QObject::disconnect(m_listener);
    }

    QTextBrowser* Browser() const { return m_dialog->findChild<QTextBrowser*>("m_textBrowser"); }
    QRadioButton* Accept() const { return m_dialog->findChild<QRadioButton*>("m_acceptButton"); }
    QRadioButton* Decline() const { return m_dialog->findChild<QRadioButton*>("m_declineButton"); }
    QPushButton* Button(QDialogButtonBox::StandardButton which) const
    {
        return m_dialog->findChild<QDialogButtonBox*>("m_buttonBox")->button(which);
    }
    void ScrollToEnd() const
    {
        QScrollBar* bar = Browser()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
    }
    static QVariant Stored(const QString& key) { return QSettings().value(key); }

    QTemporaryDir m_folder;
    QMetaObject::Connection m_listener;
    std::vector<bool> m_messages;
    std::unique_ptr<DataAnalyticsPolicyWidget> m_dialog;
};

TEST_F(ConsentDialog, FormAsBuilt)
{
    EXPECT_EQ(m_dialog->objectName(), "EULADialog");
    EXPECT_EQ(m_dialog->windowTitle(), "End User License Agreement");
    EXPECT_EQ(m_dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(Accept()->text(), "I accept the license");
    EXPECT_EQ(Decline()->text(), "I don't accept the license");
    EXPECT_TRUE(Decline()->isChecked());
    EXPECT_EQ(Button(QDialogButtonBox::Cancel)->text(), "Exit");
    EXPECT_FALSE(Button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(Button(QDialogButtonBox::Cancel)->isEnabled());
}

TEST_F(ConsentDialog, ScrollingToTheEndGatesTheChoices)
{
    QScrollBar* bar = Browser()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    EXPECT_FALSE(Accept()->isEnabled());
    EXPECT_FALSE(Decline()->isEnabled());
    ScrollToEnd();
    EXPECT_TRUE(Accept()->isEnabled());
    EXPECT_TRUE(Decline()->isEnabled());
    bar->setValue(0);
    EXPECT_TRUE(Accept()->isEnabled());

    Accept()->setChecked(true);
    EXPECT_TRUE(Button(QDialogButtonBox::Ok)->isEnabled());
    Decline()->setChecked(true);
    EXPECT_FALSE(Button(QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(ConsentDialog, OkWritesBothKeysAndBroadcastsOnce)
{
    ScrollToEnd();
    Accept()->setChecked(true);
    QTest::mouseClick(Button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(Stored(Keys::DataAnalyticsPolicyShow), QVariant(false));
    EXPECT_EQ(Stored(Keys::DataAnalyticsUserLogAuthorization), QVariant(true));
    EXPECT_EQ(m_messages, std::vector<bool>{true});
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(ConsentDialog, ExitWritesOnlyTheShowKey)
{
    QTest::mouseClick(Button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(Stored(Keys::DataAnalyticsPolicyShow), QVariant(true));
    EXPECT_FALSE(Stored(Keys::DataAnalyticsUserLogAuthorization).isValid());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ConsentDialog, EscapeWritesNothing)
{
    ScrollToEnd();
    Accept()->setChecked(true);
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(Stored(Keys::DataAnalyticsPolicyShow).isValid());
    EXPECT_FALSE(Stored(Keys::DataAnalyticsUserLogAuthorization).isValid());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST(ConsentDialogTerms, ShowsTheBuiltInTerms)
{
    ToolsTestApp::Instance();
    DataAnalyticsPolicyWidget dialog;
    EXPECT_FALSE(dialog.findChild<QTextBrowser*>("m_textBrowser")->toPlainText().trimmed().isEmpty());
}

} // namespace DataAnalyticsPolicyTests
