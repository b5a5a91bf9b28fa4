// Events per second through the application's guarded dispatch (Application::notify, without
// profiling) against QApplication::notify called directly on the same object, with the same
// receiver and the same mix of events. items_per_second is events per second; the guard's target
// is at least 0.8 of the direct rate. Run with QT_QPA_PLATFORM=offscreen.

#include <Application.h>

#include <QChildEvent>
#include <QDynamicPropertyChangeEvent>
#include <QTimerEvent>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

// Counts what it receives, so the dispatch cannot be optimised away.
class Receiver : public QObject {
public:
    long long received = 0;
    bool event(QEvent* e) override
    {
        ++received;
        return QObject::event(e);
    }
};

struct Fixture {
    int argc = 1;
    char name[16] = "notify_bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<Qyr::Oskel::ShellLib::Application> app;
    Receiver receiver;
    QEvent user{QEvent::User};
    QTimerEvent timer{1};
    QDynamicPropertyChangeEvent property{"p"};
    QEvent meta{static_cast<QEvent::Type>(QEvent::User + 1)};
    std::array<QEvent*, 4> mix{&user, &timer, &property, &meta};
    Fixture() : app(std::make_unique<Qyr::Oskel::ShellLib::Application>(argc, argv, std::vector<Qyr::Oskel::ShellLib::ICommandLineParser::CommandLineOptionId>{})) {}
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void GuardedNotify(benchmark::State& state)
{
    Fixture& f = Shared();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.app->notify(&f.receiver, f.mix[i++ & 3]));
    }
    state.SetItemsProcessed(state.iterations());
}

void DirectNotify(benchmark::State& state)
{
    Fixture& f = Shared();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.app->QApplication::notify(&f.receiver, f.mix[i++ & 3]));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(DirectNotify);
BENCHMARK(GuardedNotify);
BENCHMARK(DirectNotify);
BENCHMARK(GuardedNotify);

} // namespace

BENCHMARK_MAIN();
