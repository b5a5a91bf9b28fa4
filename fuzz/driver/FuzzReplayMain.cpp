// The regression pass of a fuzz target without libFuzzer: runs LLVMFuzzerTestOneInput once on
// every file below the folders (or files) named on the command line, in name order, and fails on
// a finding. A crash or sanitizer report ends the process as it would under libFuzzer; an input
// that takes longer than the hang limit (1 s, QYR_FUZZ_HANG_MS to change) counts as a finding.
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

} // namespace FuzzReplay

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    long hangMs = 1000;
    if (const char* text = std::getenv("QYR_FUZZ_HANG_MS"))
        hangMs = std::strtol(text, nullptr, 10);

    std::size_t replayed = 0;
    int slow = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : FuzzReplay::InputsBelow(argv[i])) {
            std::vector<std::uint8_t> bytes = FuzzReplay::ReadWhole(file);
            // An input of its own allocation, so that a read past its end is caught.
            std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), copy.get());
            const auto start = std::chrono::steady_clock::now();
            LLVMFuzzerTestOneInput(copy.get(), bytes.size());
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (ms > hangMs) {
                std::cerr << "finding: " << file.string() << " took " << ms << " ms (limit " << hangMs << " ms)\n";
                ++slow;
            }
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::cerr << "no inputs found\n";
        return 2;
    }
    std::cout << "replayed " << replayed << " inputs, " << slow << " over the time limit\n";
    return slow == 0 ? 0 : 1;
}
