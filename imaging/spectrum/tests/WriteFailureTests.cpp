// Writers on the portable archive when the disk refuses bytes: whatever byte the disk fills at
// (before the archive starts, inside it, after it), the failure is an exception the caller can
// catch, the caller's stream stays an ordinary failed stream, and nothing ends the process. Each
// group runs in a child process, so that a writer that ends the process shows as a failed test.
// (The table of every writer against every fault is WriteFaults in the experiment export tests.)

#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/FileSupport.h"
#include "spectrum/SpectrumFileIo.h"
#include "spectrum/SpectrumFiles.h"
#include "spectrum/SpectrumRecords.h"

#include "filefaults.h"
#include "win32testing.h"

#include <boost/archive/archive_exception.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace WriteFailureTests {

using namespace Qyr::Imaging::Spectrum;
namespace fs = std::filesystem;

SpectrumHeader CubeHeader()
{
    SpectrumHeader header;
    header.size = {6, 4};
    header.bin_count = 32;
    header.encoding = UInt16;
    header.info.dispersion = 10.0;
    InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage());
    return header;
}

// The limits to try: every byte of the first `dense` bytes, then every `step`-th up to `size`.
std::vector<std::uint64_t> Limits(std::uint64_t dense, std::uint64_t step, std::uint64_t size)
{
    std::vector<std::uint64_t> limits;
    for (std::uint64_t n = 0; n < dense && n < size; ++n)
        limits.push_back(n);
    for (std::uint64_t n = dense; n < size; n += step)
        limits.push_back(n);
    limits.push_back(size - 1);
    return limits;
}

// The header of a cube after the 16 bytes of signature and length, as WriteCubeHeader writes it:
// an archive that meets a full disk at any byte raises, and the stream it wrote to then fails its
// next write as a stream does (badbit), instead of throwing std::bad_cast.
void ArchiveOnAFileThatFills()
{
    Win32Testing::ScratchFolder folder;
    const SpectrumHeader header = CubeHeader();
    const std::uint64_t size = 16 + WriteSpectrumHeader(header);
    for (const std::uint64_t limit : Limits(40, 7, size)) {
        const std::string file = folder / ("header-" + std::to_string(limit));
        Win32Testing::ScopedFileSizeLimit fills(limit);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write("0123456789abcdef", 16);
        std::string raised;
        try {
            WriteSpectrumHeader(out, header);
            out.flush();
        } catch (const boost::archive::archive_exception& e) {
            raised = e.what();
        } catch (const std::ios_base::failure& e) {
            raised = e.what();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "limit %llu: the archive raised %s (%s)\n", static_cast<unsigned long long>(limit),
                         typeid(e).name(), e.what());
            std::exit(1);
        }
        if (raised.empty() && out.good()) {
            std::fprintf(stderr, "limit %llu: the header was reported written\n", static_cast<unsigned long long>(limit));
            std::exit(1);
        }
        try {
            out.clear();
            out.write("x", 1);
            out.flush();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "limit %llu: the stream's next write raised %s (%s)\n",
                         static_cast<unsigned long long>(limit), typeid(e).name(), e.what());
            std::exit(1);
        }
    }
    std::exit(0);
}

// Both cube files, closed by the caller and by the destructor, on a disk full from the start and
// on one that fills at every byte of the cube's head and then further on: Close raises an error
// naming the file and removes what it wrote; the destructor reports and lets nothing out.
void CubesOnAFileThatFills()
{
    Win32Testing::ScratchFolder folder;
    const SpectrumHeader header = CubeHeader();
    std::vector<std::uint16_t> values(6 * 4 * 32);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(i % 5 == 0 ? 0 : 7 * i + 1);
    const dynamic_spectrum_image_ref source(values.data(), UInt16, 32, {6, 4, 64, 6 * 64}, header.info);
    std::vector<std::string> reports;
    const auto previous = SetFinishFailureHandler(
        [&](const std::string& file, const std::string& what) { reports.push_back(file + ": " + what); });
    for (const char* extension : {"ccube", "scube"}) {
        const std::string whole = folder / (std::string("whole.") + extension);
        CreateFileIo(whole, header, nullptr)->SetSlice({0, 0, 6, 4}, {0, 32}, source);
        const std::uint64_t size = fs::file_size(whole);
        // A disk full from its first byte, where this user may write /dev/full (a plain user's is
        // 0644 on some machines: that row is then skipped, saying so).
        std::vector<std::string> targets;
        if (::access("/dev/full", W_OK) == 0)
            targets.push_back(Win32Testing::FullDiskName(folder.Path(), std::string("full.") + extension));
        else
            std::cout << "[ SKIPPED ROW ] /dev/full may not be written by this user here" << std::endl;
        for (const std::uint64_t limit : Limits(60, 97, size))
            targets.push_back(std::to_string(limit));
        for (const std::string& target : targets) {
            const bool fullDisk = target.find("full.") != std::string::npos;
            const std::uint64_t limit = fullDisk ? size : std::stoull(target);
            const std::string file = fullDisk ? target : folder / (target + "." + extension);
            for (const bool closedByCaller : {true, false}) {
                reports.clear();
                {
                    Win32Testing::ScopedFileSizeLimit fills(limit);
                    auto writer = CreateFileIo(file, header, nullptr);
                    writer->SetSlice({0, 0, 6, 4}, {0, 32}, source);
                    if (closedByCaller) {
                        try {
                            dynamic_cast<FileIoCompressedSpectrum&>(*writer).Close();
                            std::fprintf(stderr, "%s: Close reported the cube written\n", file.c_str());
                            std::exit(1);
                        } catch (const std::ios_base::failure& e) {
                            if (std::string(e.what()).find("could not write '" + file + "'") == std::string::npos) {
                                std::fprintf(stderr, "%s: Close raised '%s'\n", file.c_str(), e.what());
                                std::exit(1);
                            }
                        }
                    }
                }
                if (reports.empty() || reports.front().find(file) == std::string::npos) {
                    std::fprintf(stderr, "%s: the destructor reported %zu failures\n", file.c_str(), reports.size());
                    std::exit(1);
                }
                if (!fullDisk && fs::exists(file)) {
                    std::fprintf(stderr, "%s: a part of the cube was left\n", file.c_str());
                    std::exit(1);
                }
            }
        }
    }
    SetFinishFailureHandler(previous);
    std::exit(0);
}

TEST(WriteFailures, AnArchiveThatMeetsAFullDiskRaisesAtEveryByte)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ArchiveOnAFileThatFills(), ::testing::ExitedWithCode(0), "");
}

TEST(WriteFailures, CubeFilesOnAFullDiskFailWithTheirNameAndLeaveNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CubesOnAFileThatFills(), ::testing::ExitedWithCode(0), "");
}

} // namespace WriteFailureTests
