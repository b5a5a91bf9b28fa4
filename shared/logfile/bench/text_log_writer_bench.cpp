// Records per second of TextLogWriter::Write against spdlog's own rotating file sink with a flush
// per record: the same line text, file size and rotation count, 1 and 4 threads.
#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"

#include <benchmark/benchmark.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// One mebibyte, 1,048,576 bytes. A spdlog line carries 88 bytes of text plus "\r\n" before its
// prefix, so a file fills in under 11,651 records and the timed loops include rotations.
constexpr std::size_t kFileSize = 1 << 20;
constexpr std::size_t kRotationCount = 3;
const wchar_t* const kMessage = L"Energy shift set to 12.5 eV after the steepest rise was found";

// Shared by the benchmark threads without a lock: assigned only in SetUp and TearDown, which run
// before and after all benchmarks.
std::filesystem::path g_folder;
std::unique_ptr<Qyr::Logging::FileLogWriter::TextLogWriter> g_writer;
std::shared_ptr<spdlog::logger> g_spdlog;
std::string g_spdlogText;

void SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qyr-logfile-bench-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a mutable string.
    g_folder = mkdtemp(pattern.data());
    std::wstring file = (g_folder / "ledgerly.log").wstring();
    g_writer = std::make_unique<Qyr::Logging::FileLogWriter::TextLogWriter>(file.c_str(), kFileSize, kRotationCount, nullptr);

    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((g_folder / "spdlog.log").string(), kFileSize,
                                                                       kRotationCount);
    g_spdlog = std::make_shared<spdlog::logger>("bench-raw", sink);
    g_spdlog->set_formatter(std::make_unique<spdlog::pattern_formatter>(Qyr::Logging::FileLogWriter::kDefaultPattern,
                                                                       spdlog::pattern_time_type::local, "\r\n"));
    // Every benchmark record is logged at info, so each one triggers a flush.
    g_spdlog->flush_on(spdlog::level::info);
    // The same text part as the writer's line: category names, source, message.
    g_spdlogText = std::string("Developer specific 2\tBench\t") + Qyr::Logging::FileLogWriter::ToUtf8(kMessage);
}

void TearDown()
{
    // Both loggers go before the folder, so that their files are closed when it is removed.
    g_writer.reset();
    g_spdlog.reset();
    std::filesystem::remove_all(g_folder);
}

void TextLogWriterWrite(benchmark::State& state)
{
    for (auto _ : state)
        g_writer->Write(1, 0x2000000, L"Bench", kMessage);
    // Each thread reports its own iterations; the library adds them up, so the rate with 4 threads
    // is the combined one.
    state.SetItemsProcessed(state.iterations());
}

void SpdlogRotatingFileSink(benchmark::State& state)
{
    for (auto _ : state)
        g_spdlog->info(g_spdlogText);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Wall-clock time counts the waiting of threads blocked on a lock or on the disk, which CPU time
// would leave out.
BENCHMARK(TextLogWriterWrite)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);
BENCHMARK(SpdlogRotatingFileSink)->Threads(1)->Threads(4)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SetUp();
    benchmark::RunSpecifiedBenchmarks();
    TearDown();
    benchmark::Shutdown();
    return 0;
}
