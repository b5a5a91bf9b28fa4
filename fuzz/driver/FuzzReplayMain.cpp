// The regression pass of a fuzz target without libFuzzer: runs LLVMFuzzerTestOneInput once on
// every file below the folders (or files) named on the command line, in name order, and fails on
// a finding. A crash or sanitizer report ends the process as it would under libFuzzer. An input
// also counts as a finding when it takes longer than the hang limit (wall clock, 1 s,
// QYR_FUZZ_HANG_MS to change), more processor time than the time bound (all threads of the
// process, 1 s, QYR_FUZZ_CPU_MS), or more memory than the memory bound (the growth of the
// process's resident high-water mark over its resident size when the input starts, 256 MiB,
// QYR_FUZZ_RSS_MB; under AddressSanitizer this counts what the input allocated, freed or not, up
// to the quarantine's size). The slowest and the largest input are named at the end.
// A folder that does not exist is skipped; no input at all is an error.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <ctime>
#include <sys/resource.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace FuzzReplay {

std::vector<std::filesystem::path> InputsBelow(const std::filesystem::path& place)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    if (fs::is_regular_file(place)) {
        inputs.push_back(place);
    } else if (fs::is_directory(place)) {
        for (const auto& entry : fs::recursive_directory_iterator(place)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long EnvironmentNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text ? std::strtol(text, nullptr, 10) : fallback;
}

// The process's processor time, all threads, in milliseconds.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Sets the resident high-water mark to the present resident size; false where the kernel does not
// allow it (the peak of the whole run, getrusage's, is then all there is).
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

long PeakKiB()
{
    const long hwm = StatusKiB("VmHWM");
    if (hwm >= 0)
        return hwm;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace FuzzReplay

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    const long hangMs = FuzzReplay::EnvironmentNumber("QYR_FUZZ_HANG_MS", 1000);
    const long cpuMs = FuzzReplay::EnvironmentNumber("QYR_FUZZ_CPU_MS", 1000);
    const long rssMiB = FuzzReplay::EnvironmentNumber("QYR_FUZZ_RSS_MB", 256);

    std::size_t replayed = 0;
    int findings = 0;
    double slowestMs = -1, largestMiB = -1;
    std::string slowest, largest;
    bool peakPerInput = true;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : FuzzReplay::InputsBelow(argv[i])) {
            std::vector<std::uint8_t> bytes = FuzzReplay::ReadWhole(file);
            // An input of its own allocation, so that a read past its end is caught.
            std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), copy.get());
            peakPerInput = FuzzReplay::ResetPeak() && peakPerInput;
            const long startKiB = peakPerInput ? FuzzReplay::StatusKiB("VmRSS") : FuzzReplay::PeakKiB();
            const double startCpu = FuzzReplay::CpuMs();
            const auto start = std::chrono::steady_clock::now();
            LLVMFuzzerTestOneInput(copy.get(), bytes.size());
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            const double cpu = FuzzReplay::CpuMs() - startCpu;
            const double grownMiB = static_cast<double>(std::max(0L, FuzzReplay::PeakKiB() - startKiB)) / 1024.0;
            const std::string name = file.string();
            if (ms > hangMs) {
                std::cerr << "finding: " << name << " took " << ms << " ms (limit " << hangMs << " ms)\n";
                ++findings;
            }
            if (cpu > static_cast<double>(cpuMs)) {
                std::cerr << "finding: " << name << " took " << static_cast<long>(cpu) << " ms of processor time (bound "
                          << cpuMs << " ms)\n";
                ++findings;
            }
            if (grownMiB > static_cast<double>(rssMiB)) {
                std::cerr << "finding: " << name << " took " << static_cast<long>(grownMiB) << " MiB (bound " << rssMiB << " MiB)\n";
                ++findings;
            }
            if (cpu > slowestMs) {
                slowestMs = cpu;
                slowest = name;
            }
            if (grownMiB > largestMiB) {
                largestMiB = grownMiB;
                largest = name;
            }
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::cerr << "no inputs found\n";
        return 2;
    }
    std::cout << "replayed " << replayed << " inputs, " << findings << " over a limit (" << hangMs << " ms, " << cpuMs
              << " ms of processor time, " << rssMiB << " MiB" << (peakPerInput ? "" : " of the whole run's peak") << ")\n"
              << "slowest: " << slowest << " (" << static_cast<long>(slowestMs) << " ms of processor time)\n"
              << "largest: " << largest << " (" << static_cast<long>(largestMiB) << " MiB)\n";
    return findings == 0 ? 0 : 1;
}
