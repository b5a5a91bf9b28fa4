// The simulation factory and its sink: stored test images from the test configuration beside the
// executable, in number order, with their small metadata record.
#include "Qyr/Prismo/Infra/KelvoAccess/SimulationFactory.h"

#include "ComErrors/HResultException.h"

#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>
#include <win32testing.h>

#include <filesystem>
#include <fstream>

namespace SimulationTests {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Types = Qyr::Tem::Kelvo::Types;
namespace fs = std::filesystem;

// Images 1..n of widths 10 * number are written as raw files and listed in the executable's
// "Prismo.test.config.xml" under "Default".
class Simulation : public testing::Test {
protected:
    Simulation()
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        previous_ = fs::current_path();
    }
    ~Simulation() override
    {
        std::error_code ignored;
        fs::remove(ConfigFile(), ignored);
        fs::current_path(previous_);
        ::CoUninitialize();
    }
    static fs::path ConfigFile() { return fs::read_symlink("/proc/self/exe").parent_path() / "Prismo.test.config.xml"; }

    std::string ImageFile(int number)
    {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        EXPECT_EQ(PixelbankStandIn::CreatePackedImage(10 * number, 4, 16, 0, &image), S_OK);
        const std::string path = folder / ("image" + std::to_string(number) + ".qri");
        EXPECT_EQ(PixelbankStandIn::SaveImageFile(image, path), S_OK);
        return path;
    }
    // `entries`: the inner XML of each ImageId, by number.
    static void WriteConfig(const std::vector<std::pair<int, std::string>>& entries)
    {
        std::ofstream out(ConfigFile(), std::ios::trunc);
        out << "<Prismo><Tasks><Tuning><Task name=\"Default\">";
        for (const auto& [number, inner] : entries)
            out << "<ImageId name=\"" << number << "\">" << inner << "</ImageId>";
        out << "</Task></Tuning></Tasks></Prismo>";
    }
    std::string Entry(int number, const std::string& metadata = "") { return "<FileName>" + ImageFile(number) + "</FileName><MetaData>" + metadata + "</MetaData>"; }
    void WriteImages(int count)
    {
        std::vector<std::pair<int, std::string>> entries;
        for (int n = 1; n <= count; ++n)
            entries.emplace_back(n, Entry(n));
        WriteConfig(entries);
    }
    static int NumberOf(const Qyr::Prismo::Unmanaged::MicroscopeImage& image) { return image.GetRawImage().width / 10; }

    Win32Testing::ScratchFolder folder;
    fs::path previous_;
};

TEST_F(Simulation, ImagesComeInNumberOrderAndStartAgainAfterTheLast)
{
    WriteImages(3);
    Access::SimulationImageSink sink;
    std::vector<int> numbers;
    for (int i = 0; i < 5; ++i)
        numbers.push_back(NumberOf(sink.GetImage()));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 1, 2}));
    EXPECT_EQ(NumberOf(sink.GetImage(7)), 3);   // the argument is not used
    EXPECT_EQ(NumberOf(sink.GetImage()), 1);
}

TEST_F(Simulation, TheRecordCarriesThePixelSizeTheImageSizeAndOneImagingDetector)
{
    WriteConfig({{1, Entry(1, "<PixelSize>2e-10</PixelSize>")}, {2, Entry(2, "<AccelerationVoltage>300000</AccelerationVoltage>")}});
    Access::SimulationImageSink sink;
    const auto first = sink.GetImage().GetMetadata();
    EXPECT_EQ(first.BinaryResult.PixelSize, (Types::Size2D<double>{2e-10, 2e-10}));
    EXPECT_FALSE(first.Optics.AccelerationVoltage);
    EXPECT_EQ(first.BinaryResult.ImageSize, (Types::Size2D<double>{10.0, 4.0}));
    const auto second = sink.GetImage().GetMetadata();
    EXPECT_FALSE(second.BinaryResult.PixelSize);
    EXPECT_EQ(second.Optics.AccelerationVoltage, 300000.0);
    for (const auto* record : {&first, &second}) {
        ASSERT_EQ(record->Detectors.size(), 1u);
        auto detector = std::dynamic_pointer_cast<Types::ImagingDetector>(record->Detectors[0]);
        ASSERT_TRUE(detector);
        EXPECT_EQ(detector->ExposureTime, 4.0);
        EXPECT_EQ(record->BinaryResult.DetectorIndex, 0);
    }
}

TEST_F(Simulation, TheImageIsTheFilesPixelsInPlace)
{
    WriteImages(1);
    Access::SimulationImageSink sink;
    const auto image = sink.GetImage().GetRawImage();
    EXPECT_EQ(image.width, 10);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.pixelType, Qyr::Imaging::PixelType::UInt16);
    EXPECT_NE(image.data, nullptr);
    EXPECT_NE(image.rawImage, nullptr);
}

TEST_F(Simulation, TwoFactoriesShareOneSinkAndItsNumbering)
{
    WriteImages(3);
    auto a = Access::CreateSimulationFactory();
    auto b = Access::CreateSimulationFactory();
    auto sink = a->CreateImageSink(nullptr);
    EXPECT_EQ(sink, b->CreateImageSink(nullptr));
    const int first = NumberOf(a->CreateImageSink(nullptr)->GetImage());
    EXPECT_EQ(NumberOf(b->CreateImageSink(nullptr)->GetImage()), first % 3 + 1);
}

TEST_F(Simulation, AFileThatCannotBeReadLeavesTheNumberWhereItWas)
{
    WriteConfig({{1, Entry(1)}, {2, "<FileName>" + (folder / "missing.qri") + "</FileName><MetaData/>"}});
    Access::SimulationImageSink sink;
    EXPECT_EQ(NumberOf(sink.GetImage()), 1);
    EXPECT_THROW(sink.GetImage(), Qyr::HResultException);
    EXPECT_THROW(sink.GetImage(), Qyr::HResultException);   // still image 2
    WriteConfig({{1, Entry(1)}, {2, Entry(2)}});
    EXPECT_EQ(NumberOf(sink.GetImage()), 2);
}

TEST_F(Simulation, ANumberTheTableLacksIsAnImageWithoutAFileName)
{
    // Numbers 2, 4 and 3: the last number read equals the count, so the reader keeps the table,
    // which lacks number 1. Its entry has no file name, and no file of that name can be opened.
    WriteConfig({{2, Entry(2)}, {4, Entry(4)}, {3, Entry(3)}});
    Access::SimulationImageSink sink;
    EXPECT_THROW(sink.GetImage(), Qyr::HResultException);
}

TEST_F(Simulation, AMissingConfigurationIsTheReadersError)
{
    Access::SimulationImageSink sink;
    try {
        sink.GetImage();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("An error occurred while parsing Prismo.test.config.xml. Details: ", 0), 0u) << e.what();
    }
}

} // namespace SimulationTests
