#pragma once
// Helpers of the spectrum tests: a private scratch folder per test, the lines of a text file
// whose lines end with CR LF, and the header of a spot spectrum.

#include <gtest/gtest.h>

#include "spectrum/SpectrumRecords.h"
#include "win32testing.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SpectrumTestFiles {

// A folder of this test's own (made fresh, removed with everything in it).
struct Folder {
    Win32Testing::ScratchFolder scratch;
    const std::filesystem::path& path = scratch.Path();
    std::string File(const char* name) const { return scratch / name; }
};

// The file's lines without their CR LF ends; a line without one fails the test.
inline std::vector<std::string> CrLfLines(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "no CR LF: " << line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The header of one spectrum of `bins` 16-bit channels.
inline Qyr::Imaging::Spectrum::SpectrumHeader SpotHeader(int bins)
{
    Qyr::Imaging::Spectrum::SpectrumHeader header;
    header.size = {1, 1};
    header.bin_count = bins;
    header.encoding = Qyr::Imaging::Spectrum::UInt16;
    header.dimensionality = 0;
    return header;
}

} // namespace SpectrumTestFiles
