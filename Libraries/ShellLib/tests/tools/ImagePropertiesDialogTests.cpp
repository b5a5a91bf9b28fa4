#include "ClipboardText.h"
#include "ImagePropertiesDialog.h"
#include "ToolsTestApp.h"

#include "Widgets/SmallWidgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace ImagePropertiesDialogTests {

using Qyr::Oskel::ShellLib::ImagePropertiesDialog;

const QString Metadata = "<body><table width=\"100%\">\n<tr><th align=\"left\" colspan=\"2\">Optics</th></tr>\n"
                         "<tr><td>Mode</td><td>ZIV</td></tr>\n<tr><td>Spot size</td><td>3</td></tr>\n</table>\n</body>";

class PropertiesDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ToolsTestApp::Instance();
        m_dialog = std::make_unique<ImagePropertiesDialog>();
        // The model side's calls, through the presenter.
        m_dialog->Presenter()->GetViewSource().ImagePropertiesUpdated(Metadata);
        QCoreApplication::processEvents();
        QGuiApplication::clipboard()->clear();
    }

    QTextEdit* Text() const { return m_dialog->findChild<QTextEdit*>("textMetadata"); }
    QTabBar* TabBar() const { return m_dialog->findChild<Qyr::Oskel::Widgets::TabWidget*>("tabWidget")->tabBar(); }
    static const QMimeData* Clipboard() { return QGuiApplication::clipboard()->mimeData(); }

    std::unique_ptr<ImagePropertiesDialog> m_dialog;
};

TEST_F(PropertiesDialog, FormAsBuilt)
{
    EXPECT_EQ(m_dialog->objectName(), "ImagePropertiesDialog");
    EXPECT_EQ(m_dialog->windowTitle(), "Image Properties");
    EXPECT_EQ(m_dialog->windowModality(), Qt::NonModal);
    EXPECT_TRUE(m_dialog->windowFlags() & Qt::Popup);
    EXPECT_EQ(m_dialog->size(), QSize(447, 412));
    EXPECT_FALSE(m_dialog->windowIcon().isNull());
    EXPECT_EQ(TabBar()->tabText(0), "Metadata");
    EXPECT_TRUE(Text()->isReadOnly());
    EXPECT_EQ(m_dialog->focusProxy(), Text());
    EXPECT_TRUE(Text()->toPlainText().contains("Spot size"));
}

TEST_F(PropertiesDialog, CopiesEverythingOrTheSelection)
{
    QTest::keyClick(Text(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_NE(Clipboard(), nullptr);
    EXPECT_TRUE(Clipboard()->hasHtml());
    EXPECT_TRUE(Clipboard()->text().contains("Mode\tZIV\n")) << Clipboard()->text().toStdString();
    EXPECT_TRUE(Clipboard()->text().contains("Spot size\t3\n"));

    QTextCursor cursor = Text()->document()->find("Spot size");
    ASSERT_FALSE(cursor.isNull());
    Text()->setTextCursor(cursor);
    QTest::keyClick(Text(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(Clipboard()->text().contains("Spot size"));
    EXPECT_FALSE(Clipboard()->text().contains("Mode"));
    EXPECT_EQ(Clipboard()->text(), Qyr::Oskel::Utils::HtmlToPlainText(Clipboard()->html()));
}

TEST_F(PropertiesDialog, ShowPlacesItAndFocusOutClosesIt)
{
    m_dialog->Presenter()->GetViewSource().Show(QPoint(-5000, -5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_dialog->isVisible());
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(Text(), &focusOut);
    EXPECT_FALSE(m_dialog->isVisible());
    // Shown again: the text is kept.
    m_dialog->Show(QPoint());
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_TRUE(Text()->toPlainText().contains("Spot size"));
}

TEST_F(PropertiesDialog, EmptyHtmlEmptiesTheText)
{
    m_dialog->ImagePropertiesUpdated(QString());
    EXPECT_TRUE(Text()->toPlainText().isEmpty());
}

TEST_F(PropertiesDialog, DragsByTheTabBar)
{
    m_dialog->move(100, 100);
    m_dialog->show();
    QCoreApplication::processEvents();
    const QPoint start = m_dialog->pos();
    const QPoint grip(5, 5);
    QTest::mousePress(TabBar(), Qt::LeftButton, Qt::NoModifier, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)), TabBar()->mapToGlobal(grip + QPoint(30, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(TabBar(), &move);
    EXPECT_EQ(m_dialog->pos(), start + QPoint(30, 20));
    QTest::mouseRelease(TabBar(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(30, 20));
    // After the release a move no longer drags.
    QMouseEvent later(QEvent::MouseMove, QPointF(grip), TabBar()->mapToGlobal(grip), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(TabBar(), &later);
    EXPECT_EQ(m_dialog->pos(), start + QPoint(30, 20));
}

TEST_F(PropertiesDialog, WheelTurnsAreSwallowed)
{
    for (QWidget* target : {static_cast<QWidget*>(TabBar()), static_cast<QWidget*>(Text())})
    {
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.ignore();
        EXPECT_TRUE(QCoreApplication::sendEvent(target, &wheel));
        EXPECT_TRUE(wheel.isAccepted());
    }
    EXPECT_EQ(TabBar()->currentIndex(), 0);
}

} // namespace ImagePropertiesDialogTests
