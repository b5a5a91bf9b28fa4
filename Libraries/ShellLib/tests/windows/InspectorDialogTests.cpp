// The UI inspector: what it shows for the widget under the mouse, freezing, and the red frame.
#include "QtInspectorDialog.h"
#include "SelectorQueries.h"
#include "WindowsTestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace InspectorDialogTests {

using Qyr::Oskel::ShellLib::QtInspectorDialog;

void MoveOver(QWidget* widget) {
    const QPoint local(widget->width() / 2, widget->height() / 2);
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

QString Text(QtInspectorDialog& dialog, const char* name) {
    if (auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name))) {
        return label->text();
    }
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
}

TEST(QtInspectorDialogTest, ShowsTheWidgetUnderTheMouseUntilFrozen) {
    WindowsTest::Application();
    QWidget host;
    host.setObjectName(QStringLiteral("host"));
    host.setGeometry(100, 100, 300, 200);
    auto* target = new QLabel(QStringLiteral("target"), &host);
    target->setObjectName(QStringLiteral("target"));
    target->setGeometry(10, 20, 80, 30);
    target->setAutoFillBackground(true);
    auto* other = new QLabel(QStringLiteral("other"), &host);
    other->setGeometry(150, 20, 80, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    auto* dialog = new QtInspectorDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QtInspectorDialog> alive = dialog;
    EXPECT_EQ(dialog->objectName(), QStringLiteral("QtInspectorDialog"));

    MoveOver(target);
    EXPECT_EQ(dialog->GetInspectedWidget(), target);
    EXPECT_EQ(Text(*dialog, "localMouseLabel"), QStringLiteral("x: 40 ; y: 15"));
    EXPECT_EQ(Text(*dialog, "globalMouseLabel"), QStringLiteral("x: 150 ; y: 135"));
    EXPECT_EQ(Text(*dialog, "classNameLabel"), QStringLiteral("QLabel"));
    EXPECT_EQ(Text(*dialog, "objectNameLabel"), QStringLiteral("target"));
    EXPECT_EQ(Text(*dialog, "parentClassNameLabel"), QStringLiteral("QWidget"));
    EXPECT_EQ(Text(*dialog, "parentObjectNameLabel"), QStringLiteral("host"));
    EXPECT_EQ(Text(*dialog, "widgetPositionLabel"), QStringLiteral("x: 10 ; y: 20"));
    EXPECT_EQ(Text(*dialog, "widgetSizeLabel"), QStringLiteral("w: 80 ; h: 30"));
    EXPECT_EQ(Text(*dialog, "shortPath"), Qyr::Oskel::Utils::GetShortestSelector(target));
    EXPECT_EQ(Text(*dialog, "longPath"), QStringLiteral("#host>#target"));

    // The inspected widget paints itself, then gets its red frame.
    const QImage picture = target->grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(picture.pixel(target->width() - 1, target->height() - 1)), QColor(Qt::red));
    EXPECT_NE(QColor(picture.pixel(target->width() / 2, target->height() / 2)), QColor(Qt::red));

    // G freezes the following; the next release of G thaws it. (Sent to the window: a key that a
    // child leaves unhandled goes on to its parent, and the filter sees it there once more.)
    QKeyEvent g(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QCoreApplication::sendEvent(&host, &g);
    EXPECT_TRUE(dialog->IsFrozen());
    MoveOver(other);
    EXPECT_EQ(dialog->GetInspectedWidget(), target);
    QCoreApplication::sendEvent(&host, &g);
    MoveOver(other);
    EXPECT_EQ(dialog->GetInspectedWidget(), other);
    EXPECT_EQ(Text(*dialog, "objectNameLabel"), QString());

    // A widget without a parent.
    MoveOver(&host);
    EXPECT_EQ(Text(*dialog, "parentClassNameLabel"), QStringLiteral("NULL"));
    EXPECT_EQ(Text(*dialog, "parentObjectNameLabel"), QStringLiteral("NULL"));

    // The inspected widget may go at any time.
    MoveOver(other);
    delete other;
    EXPECT_EQ(dialog->GetInspectedWidget(), nullptr);

    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

} // namespace InspectorDialogTests
