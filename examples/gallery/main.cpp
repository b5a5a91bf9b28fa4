// qyr-gallery [--theme-repository DIR] [--theme NAME] [--screenshots DIR]
// Shows the gallery's pages in the applied theme (Dusk from the "themes" folder beside the program
// unless the options say otherwise); with --screenshots writes DIR/<page>.png for every page and exits.
#include "GalleryPage.h"
#include "GalleryProbe.h"

#include "Paletra/Theme.h"
#include "Paletra/ThemeFactory.h"
#include "Paletra/ThemeQApplication.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QFile>
#include <QHeaderView>
#include <QTextStream>
#include <QListWidget>
#include <QMainWindow>
#include <QPixmap>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QString optionValue(const QStringList& arguments, const QString& option)
{
    const int at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// Writes "<name> x y width height" for every widget of the page named "gallery..." (and the
// horizontal header of such a view as "<name>.header"), so that a test can probe the screenshot.
void writeRegions(QWidget* page, const QString& file)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream stream(&out);
    const auto write = [&](const QString& name, QWidget* widget) {
        const QRect r(widget->mapTo(page, QPoint(0, 0)), widget->size());
        stream << name << ' ' << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height();
        const QVariantList probe = widget->property("galleryProbe").toList();
        if (probe.size() == 2 && !name.endsWith(".header"))
            stream << ' ' << QyrGallery::probeCoordinate(probe[0], r.x(), r.width()) << ' '
                   << QyrGallery::probeCoordinate(probe[1], r.y(), r.height());
        stream << '\n';
    };
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->objectName().startsWith("gallery") || !widget->isVisible())
            continue;
        write(widget->objectName(), widget);
        for (QHeaderView* header : widget->findChildren<QHeaderView*>())
            if (header->orientation() == Qt::Horizontal && header->isVisible())
                write(widget->objectName() + ".header", header);
    }
}

} // namespace

namespace {

// The page as painted, with the pop-up windows it opened (such as a slider's input pop-up) painted
// in at their places: they are windows of their own, which a grab of the page leaves out.
QPixmap pageWithItsPopups(QWidget* page)
{
    QPixmap picture = page->grab();
    QPainter painter(&picture);
    const QPoint origin = page->mapToGlobal(QPoint(0, 0));
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == page || !window->isVisible() || window->windowType() != Qt::ToolTip)
            continue;
        bool ours = false;
        for (QWidget* up = window->parentWidget(); up != nullptr && !ours; up = up->parentWidget())
            ours = up == page;
        if (ours)
            painter.drawPixmap(window->mapToGlobal(QPoint(0, 0)) - origin, window->grab());
    }
    painter.end();
    return picture;
}

} // namespace

int main(int argc, char** argv)
{
    Ynk::ThemeQApplication app(argc, argv);
    if (app.getCurrentTheme() == nullptr) {
        // Nothing chosen on the command line: Dusk from the repository beside the program.
        if (Ynk::ThemeFactory::getInstance().getThemesRepositoryPath().isEmpty())
            app.initThemesRepository(QCoreApplication::applicationDirPath() + "/themes");
        const QString theme = optionValue(app.arguments(), "--theme");
        app.setTheme(theme.isEmpty() ? QStringLiteral("Dusk") : theme);
    }
    if (app.getCurrentTheme() == nullptr) {
        std::fprintf(stderr, "qyr-gallery: no such theme in %s\n",
                     qPrintable(Ynk::ThemeFactory::getInstance().getThemesRepositoryPath()));
        return 2;
    }

    auto pages = QyrGallery::Pages();
    std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.order < b.order; });

    const QString screenshots = optionValue(app.arguments(), "--screenshots");
    if (!screenshots.isEmpty()) {
        QDir().mkpath(screenshots);
        // The pictures never depend on the pointer: park it outside every page (a no-op offscreen).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            QCursor::setPos(screen->geometry().bottomRight());
        int failures = 0;
        for (const auto& page : pages) {
            QWidget* widget = page.make();
            widget->resize(1100, 760);
            widget->show();
            QCoreApplication::processEvents();
            const QString file = screenshots + "/" + page.name + ".png";
            if (!pageWithItsPopups(widget).save(file)) {
                std::fprintf(stderr, "qyr-gallery: cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
                writeRegions(widget, screenshots + "/" + page.name + ".regions");
            }
            delete widget;
        }
        return failures == 0 ? 0 : 1;
    }

    QMainWindow window;
    window.setWindowTitle("Gallery - " + app.getCurrentTheme()->getName());
    auto* splitter = new QSplitter(&window);
    auto* list = new QListWidget(splitter);
    auto* stack = new QStackedWidget(splitter);
    for (const auto& page : pages) {
        list->addItem(page.name);
        // Pages taller or wider than the window (the Knobset page lays out every section at its full
        // size) scroll instead of stretching the window.
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page.make());
        stack->addWidget(scroll);
    }
    QObject::connect(list, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    list->setCurrentRow(0);
    list->setMaximumWidth(180);
    window.setCentralWidget(splitter);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
