// The instrument call pattern and the logging facade against their bare baselines, in one run:
//  - Invoke of an empty callable from an STA thread (queued to the pool) and from a pool thread
//    (inline), against a std::promise round trip through a boost.asio io_context on one thread;
//  - records per second through Logging::Write against TextLogWriter::Write of the log-file
//    library with the same file settings (1 MiB, 3 files, default pattern).
#include "Keelson/Logging.h"
#include "Keelson/MultiThreadedApartment.h"

#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"

// The COM headers come before boost.asio, whose system headers define LOCK_WRITE as a macro.
#include <objbase.h>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <filesystem>
#include <future>
#include <thread>

#include <unistd.h>

namespace {

const wchar_t* const kMessage = L">> Qyr::Tem::Kelvo::Base::C2LensAlignments::GetImageDistance";

std::filesystem::path BenchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qyr-keelson-bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    return folder;
}

void BM_InvokeQueuedFromSta(benchmark::State& state)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        auto apartment = MultiThreadedApartment::GetInstance();
        apartment->Invoke([] {});   // the pool's first thread
        for (auto _ : state)
            apartment->Invoke([] {});
    }
    CoUninitialize();
}
BENCHMARK(BM_InvokeQueuedFromSta);

void BM_InvokeInlineOnPoolThread(benchmark::State& state)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        auto apartment = MultiThreadedApartment::GetInstance();
        apartment->Invoke([&] {
            for (auto _ : state)
                apartment->Invoke([] {});
        });
    }
    CoUninitialize();
}
BENCHMARK(BM_InvokeInlineOnPoolThread);

void BM_AsioPromiseRoundTrip(benchmark::State& state)
{
    boost::asio::io_context context;
    auto guard = boost::asio::make_work_guard(context);
    std::thread worker([&] { context.run(); });
    for (auto _ : state) {
        std::promise<void> done;
        auto future = done.get_future();
        boost::asio::post(context, [&done] { done.set_value(); });
        future.get();
    }
    guard.reset();
    worker.join();
}
BENCHMARK(BM_AsioPromiseRoundTrip);

void BM_LoggingFacadeWrite(benchmark::State& state)
{
    namespace Logging = Qyr::Tem::Kelvo::Logging;
    Logging::SetLogFile((BenchFolder() / "facade.log").wstring());
    for (auto _ : state)
        Logging::Write(Logging::Info, 0x4, L"Tem_Kelvo", kMessage);
    Logging::ResetConfiguration();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggingFacadeWrite);

void BM_TextLogWriterDirect(benchmark::State& state)
{
    Qyr::Logging::FileLogWriter::TextLogWriter writer((BenchFolder() / "direct.log").wstring().c_str(), 0x100000, 3, nullptr);
    for (auto _ : state)
        writer.Write(1, 0x4, L"Tem_Kelvo", kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextLogWriterDirect);

} // namespace

BENCHMARK_MAIN();
