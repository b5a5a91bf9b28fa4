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
#include <string>
#include <thread>
#include <unistd.h>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionWorkers {

using namespace Qyr::Oskel;
using namespace std::chrono_literals;

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Worker threads and the application logger");

    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("qyr-host-" + std::to_string(::getuid()));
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

        // Periodic work: every second, until the handle goes out of scope.
        Threading::ScopedScheduledWork periodic = worker.Every(1s, [&] {
            const int n = ++ticks;
            BOOST_LOG_SEV(logger, Logger::debug) << "periodic tick " << n;
        });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ticks < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        QyrHost::Line("periodic work ran " + std::to_string(ticks.load()) + " times at 1 s intervals");

        // A burst of requests: only the newest one that has not started yet survives.
        std::atomic<int> ran{0}, last{0};
        {
            Threading::Asynchronizer async(worker);
            worker.Post([] { std::this_thread::sleep_for(50ms); });   // keep the worker busy
            for (int i = 1; i <= 5; ++i)
                async.Post([&, i] {
                    ++ran;
                    last = i;
                });
            async.Wait();
        }
        QyrHost::Line("Asynchronizer: 5 requests posted, " + std::to_string(ran.load()) + " ran (request " +
                      std::to_string(last.load()) + ")");
        BOOST_LOG_SEV(logger, Logger::debug) << "asynchronizer ran " << ran.load() << " of 5 requests";
    }
    BOOST_LOG_SEV(logger, Logger::debug) << "worker demonstration ends";
    Logger::Logging::Flush();

    // The debug log of this run.
    for (const auto& entry : std::filesystem::directory_iterator(base / "Log")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("QyrHost_Dbg", 0) != 0 || name.find("_Dbg.1") != std::string::npos)
            continue;
        QyrHost::Line("application log: " + entry.path().string());
        std::ifstream file(entry.path());
        std::string line;
        int shown = 0;
        while (std::getline(file, line) && shown++ < 3)
            QyrHost::Line("  " + line);
    }
    return ticks >= 2 ? 0 : 1;
}

QyrHost::RegisterSection reg(30, "workers", Run);

} // namespace SectionWorkers
