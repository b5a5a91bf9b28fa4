// The library's icons and cursors as the applied theme finds them (theme folders first), each with
// its name as tool tip; the cursors show their hot spot as a small cross.
#include "GalleryPage.h"

#include "Paletra/ThemeResources.h"

#include <QCursor>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The pixmap is asked for at 32 by 32 and centred in a fixed 36 by 36 label, which leaves two
// pixels on each side. The fixed size keeps the grid even when an icon yields a smaller pixmap.
QLabel* iconCell(const QString& name)
{
    auto* label = new QLabel;
    label->setPixmap(Ynk::ThemeResources::getIcon(name).pixmap(32, 32));
    label->setToolTip(name);
    label->setFixedSize(36, 36);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The cursor's picture is drawn four pixels in from the top left corner, and its hot spot is
// shifted by the same four pixels. A hot spot at (16, 16) is marked at (20, 20), with arms from 18
// to 22.
QLabel* cursorCell(const QString& name)
{
    const QCursor cursor = Ynk::ThemeResources::getCursor(name);
    QPixmap pixmap(40, 40);
    // A new pixmap's pixels are undefined, so they are cleared before the translucent grey is
    // blended over them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(pixmap.rect(), QColor(128, 128, 128, 60));
    painter.drawPixmap(4, 4, cursor.pixmap());
    painter.setPen(Qt::red);
    const QPoint hot = cursor.hotSpot() + QPoint(4, 4);
    painter.drawLine(hot - QPoint(2, 0), hot + QPoint(2, 0));
    painter.drawLine(hot - QPoint(0, 2), hot + QPoint(0, 2));
    // Painting ends before the label takes its copy of the shared pixmap data.
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    label->setToolTip(name);
    return label;
}

QWidget* makeIconsPage()
{
    auto* contents = new QWidget;
    auto* layout = new QVBoxLayout(contents);
    layout->addWidget(new QLabel("Icons"));
    auto* icons = new QGridLayout;
    QStringList names = Ynk::ThemeResources::getIcons(QRegularExpression("\\.svg$"));
    // Sorting makes the order on the page independent of the order in which the names arrive.
    std::sort(names.begin(), names.end());
    constexpr int columns = 26;
    // The grid fills row by row: index 27 lands in row 1, column 1.
    for (int i = 0; i < names.size(); ++i)
        icons->addWidget(iconCell(names[i]), i / columns, i % columns);
    layout->addLayout(icons);
    layout->addWidget(new QLabel("Cursors"));
    auto* cursors = new QHBoxLayout;
    for (const char* name : {"_blank", "action.add", "action.delete", "action.rotate.clockwise", "hand.grab", "hand.pan",
                             "pick.circle", "pick.lasso.plus", "pick.mangicwand", "select.rectangle", "tool.brush",
                             "tool.camera", "tool.eraser", "tool.magnify", "tool.pen", "viewer.interact", "viewer.zoom.z"})
        cursors->addWidget(cursorCell(name));
    cursors->addStretch();
    layout->addLayout(cursors);
    layout->addStretch();
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setWidget(contents);
    return area;
}

const QyrGallery::RegisterPage iconsPageRegistration(100, "icons", makeIconsPage);

} // namespace
