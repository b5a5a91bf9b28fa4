// Repaints per second of the gallery's standard-widget page (1100 × 760, offscreen): first under
// Qt's plain fusion style, then with the theme Dusk applied (the base style, its palette and its
// style sheets), in one run. The ratio of the two rates is what matters; the base style aims at no
// less than half of fusion's rate.
#include "GalleryPage.h"

#include "Paletra/Theme.h"

#include <QApplication>
#include <QImage>
#include <QStyleFactory>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace PaletraBench {

QApplication& benchApplication()
{
    static int argc = 1;
    static char name[] = "paletra_repaint_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::unique_ptr<QWidget> standardPage()
{
    for (const auto& page : QyrGallery::Pages()) {
        if (page.name == QLatin1String("standard")) {
            std::unique_ptr<QWidget> widget(page.make());
            widget->resize(1100, 760);
            widget->show();
            QCoreApplication::processEvents();
            return widget;
        }
    }
    return nullptr;
}

void repaintPage(benchmark::State& state)
{
    const auto page = standardPage();
    if (page == nullptr) {
        state.SkipWithError("the gallery has no standard page");
        return;
    }
    // Rendering into an image paints the whole page and every child through the style, whether
    // or not the platform exposed the window.
    QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        page->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

void FusionStyle(benchmark::State& state)
{
    QApplication& app = benchApplication();
    QApplication::setStyle(QStyleFactory::create("fusion"));
    app.setStyleSheet(QString());
    repaintPage(state);
}

void BaseStyleDusk(benchmark::State& state)
{
    QApplication& app = benchApplication();
    static bool applied = false;
    if (!applied) {
        Ynk::BaseTheme(QStringLiteral(PALETRA_THEMES_DIR) + "/Dusk").apply(&app);
        applied = true;
    }
    repaintPage(state);
}

// Fusion first: a theme, once applied, stays for the process.
BENCHMARK(FusionStyle)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BaseStyleDusk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace PaletraBench

BENCHMARK_MAIN();
