// Worker threads and the application logger: a BackgroundWorker runs posted, called and periodic
// work; an Asynchronizer keeps only the newest of a burst of requests; every step is logged through
// the application logger into the debug log file, whose place is printed at the end.

#include "DemoSection.h"

#include "Diagnostics/Logger.h"
#include "Diagnostics/Logging.h"
#include "Diagnostics/ScopedLogger.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"

#include <boost/log/sources/record_ostream.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionWorkers {

using namespace Qyr::Oskel;
using namespace std::chrono_literals;

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Worker threads and the application logger");
    QyrHost::Checks check;

    const std::filesystem::path base = QyrHost::ScratchFolder();
    Logger::Logging logging(base, L"QyrHost");
    logging.Initialize();
    auto logger = Logger::CreateLogger("Workers");
    BOOST_LOG_SEV(logger, Logger::debug) << "worker demonstration starts";

    std::atomic<int> ticks{0};
    {
        Threading::BackgroundWorker worker("DemoWorker");
        worker.Post([&] { BOOST_LOG_SEV(logger, Logger::debug) << "posted work runs on the worker"; });
        const int answer = worker.Call<int>([] { return 6 * 7; });
        QyrHost::Line("Call on the worker returned " + std::to_string(answer));
        check.Equal("what the call returned", 42, answer);

        // Periodic work: every second, until the handle goes out of scope.
        std::mutex tickMutex;
        std::vector<std::chrono::steady_clock::time_point> tickTimes;
        const auto scheduled = std::chrono::steady_clock::now();
        Threading::ScopedScheduledWork periodic = worker.Every(1s, [&] {
            {
                std::lock_guard lock(tickMutex);
                tickTimes.push_back(std::chrono::steady_clock::now());
            }
            const int n = ++ticks;
            BOOST_LOG_SEV(logger, Logger::debug) << "periodic tick " << n;
        });
        const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        while (ticks < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        QyrHost::Line("periodic work ran " + std::to_string(ticks.load()) + " times at 1 s intervals");
        check.That("the periodic work runs twice (waited for)", ticks >= 2, std::to_string(ticks.load()) + " runs");
        {
            // A timing cannot be known on a loaded machine, only that no run comes early.
            std::lock_guard lock(tickMutex);
            if (tickTimes.size() >= 2) {
                check.InRange("first run after scheduling (s)", 0.95, 1e9,
                              std::chrono::duration<double>(tickTimes[0] - scheduled).count());
                check.InRange("second run after the first (s)", 0.95, 1e9,
                              std::chrono::duration<double>(tickTimes[1] - tickTimes[0]).count());
            }
        }

        // A burst of requests while the worker is busy: only the newest survives. The worker is
        // held until the whole burst is posted (with a deadline), so none starts early.
        std::atomic<int> ran{0}, last{0};
        {
            Threading::Asynchronizer async(worker);
            std::promise<void> posted;
            std::shared_future<void> release = posted.get_future().share();
            worker.Post([release] { release.wait_for(30s); });   // keep the worker busy
            for (int i = 1; i <= 5; ++i)
                async.Post([&, i] {
                    ++ran;
                    last = i;
                });
            posted.set_value();
            async.Wait();
        }
        QyrHost::Line("Asynchronizer: 5 requests posted, " + std::to_string(ran.load()) + " ran (request " +
                      std::to_string(last.load()) + ")");
        check.Equal("requests of the burst that ran", 1, ran.load());
        check.Equal("the request that ran", 5, last.load());
        BOOST_LOG_SEV(logger, Logger::debug) << "asynchronizer ran " << ran.load() << " of 5 requests";
    }
    BOOST_LOG_SEV(logger, Logger::debug) << "worker demonstration ends";
    Logger::Logging::Flush();

    // The debug log of this run.
    std::string logged;
    for (const auto& entry : std::filesystem::directory_iterator(base / "Log")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("QyrHost_Dbg", 0) != 0 || name.find("_Dbg.1") != std::string::npos)
            continue;
        QyrHost::Line("application log: " + entry.path().string());
        std::ifstream file(entry.path());
        std::string line;
        int shown = 0;
        while (std::getline(file, line)) {
            if (shown++ < 3)
                QyrHost::Line("  " + line);
            logged += line + '\n';
        }
    }
    // Every step went through the logger into the debug log, in order.
    std::size_t at = 0;
    for (const char* step : {"worker demonstration starts", "posted work runs on the worker", "periodic tick 1",
                             "periodic tick 2", "asynchronizer ran 1 of 5 requests", "worker demonstration ends"}) {
        const std::size_t found = logged.find(std::string("qyr-host.Workers ") + step, at);
        check.That(std::string("the debug log has \"") + step + "\" after the steps before it", found != std::string::npos,
                   "not found");
        if (found != std::string::npos)
            at = found;
    }
    return check.Result();
}

QyrHost::RegisterSection reg(30, "workers", Run);

} // namespace SectionWorkers
