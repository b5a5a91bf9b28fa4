// The Lispix export of the experiment's spectrum image: the writer each type chooses, the binned
// export's magnification from the cube's field of view, the log lines of what it cannot export,
// and the cube's read lock given back.

#include "ExperimentLogCapture.h"
#include "ExportSupport.h"

#include "Export/LispixExport.h"
#include "Features/SIFeature.h"
#include "Spectra/SpectrumCube.h"

#include "ComErrors/HResultException.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "chromaline/Chromaline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace LispixExportTests {

using namespace ExportSupport;
namespace fs = std::filesystem;

// Reaches the constructor over one cube.
class CubeSIFeature : public SIFeature
{
public:
    CubeSIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
        : SIFeature(experiment, worker, cube)
    {
    }
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of a "key<tab>value" line of the header.
std::string HeaderValue(const std::string& header, const std::string& key)
{
    const auto at = header.find(key + "\t");
    if (at == std::string::npos)
        return "(none)";
    const auto start = at + key.size() + 1;
    return header.substr(start, header.find_first_of("\r\n", start) - start);
}

// How often the line was logged (the function's trace lines aside).
int Count(const std::vector<std::string>& messages, const std::string& line)
{
    return static_cast<int>(std::count(messages.begin(), messages.end(), line));
}

class LispixExport : public ::testing::Test
{
protected:
    LispixExport()
    {
        std::string pattern = (fs::temp_directory_path() / "qyr-lispix-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        worker.Call([] { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
    }
    ~LispixExport() override
    {
        worker.Call([this] {
            experiment.GetFeatureNetwork().Clear();
            ::CoUninitialize();
        });
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // A 4 x 3 cube of 64 channels of 10 eV, with the field of view given (none: not in the
    // metadata), shown by a spectrum-imaging feature.
    void AddSpectrumImage(std::optional<double> fieldWidth)
    {
        worker.Call([&] {
            Qyr::MetadataLib::Metadata record;
            if (fieldWidth)
                record.Optics.FullScanFieldOfView = Qyr::MetadataLib::Vector2<double>{*fieldWidth, *fieldWidth};
            const auto metadata = NewMetadata();
            Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
            ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
            ::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                               reinterpret_cast<void**>(&size));
            size->put_Width(4);
            size->put_Height(3);
            ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
            ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                               __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
            ATL::CComPtr<Chromaline::ISpectrumInfo> info;
            factory->CreateSpectrumInfo(&info);
            info->put_Offset(0.0);
            info->put_Dispersion(10.0);
            info->put_StopEnergy(640.0);
            cube = experiment.CreateSpectrumCube(nullptr, false);
            cube->Create(size, 64, Chromaline::SpectrumEncoding_UInt16, info, metadata);
            AddFeature<CubeSIFeature>(experiment, worker, *cube);
        });
    }
    // Runs the export on the worker; the text of what it raised, empty when nothing.
    std::string Export(LispixExportType type, const fs::path& base)
    {
        std::string error;
        worker.Call([&] {
            try {
                ExportExperimentSpectrumImageAsLispix(experiment, base.wstring(), type);
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        return error;
    }
    bool CubeIsFree()
    {
        bool free = false;
        worker.Call([&] {
            try {
                cube->GetWriteAccess().Release();
                free = true;
            } catch (const std::exception&) {
            }
        });
        return free;
    }

    ComApartment apartment;
    Testing::TestExperiment experiment;
    Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    fs::path folder;
    SpectrumCube* cube = nullptr;
};

TEST_F(LispixExport, WithoutASpectrumImagingFeatureOneLineAndNoFile)
{
    Testing::LogCapture log;
    EXPECT_EQ(Export(0, folder / "Run 7"), "");
    EXPECT_EQ(Count(log.Messages(), "The exported file Run 7 has no SIFeature. Export aborted."), 1);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(LispixExport, EachTypeChoosesItsWriterAndAnUnknownOneOnlyLogs)
{
    AddSpectrumImage(2e-6);
    struct Row {
        LispixExportType type;
        const char* recordBy;
        const char* magnification;
    };
    const Row rows[] = {{0, "vector", "(none)"}, {1, "image", "(none)"}, {2, "image", "50000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const fs::path base = folder / ("t" + std::to_string(row.type));
        EXPECT_EQ(Export(row.type, base), "");
        const std::string header = ReadText(fs::path(base).replace_extension(".rpl"));
        EXPECT_EQ(HeaderValue(header, "record-by"), row.recordBy);
        EXPECT_EQ(HeaderValue(header, "width"), "4");
        EXPECT_EQ(HeaderValue(header, "velk-magnification"), row.magnification);
        EXPECT_TRUE(fs::exists(fs::path(base).replace_extension(".raw")));
    }
    // The binned export reads the width from the field of view (metres, shown in micrometres).
    EXPECT_EQ(HeaderValue(ReadText(folder / "t2.rpl"), "velk-image-width-microns"), "2");

    Testing::LogCapture log;
    EXPECT_EQ(Export(3, folder / "t3"), "");
    EXPECT_EQ(Count(log.Messages(), "While exporting to Lispix standard, an unknown LispixExportType was provided."), 1);
    EXPECT_FALSE(fs::exists(folder / "t3.rpl"));
    EXPECT_TRUE(CubeIsFree());
}

// Without a field of view, and with one of width 0, the binned export gets magnification 0.
TEST_F(LispixExport, TheBinnedExportWithoutAFieldWidthHasMagnificationZero)
{
    for (const std::optional<double> width : {std::optional<double>(), std::optional<double>(0.0)}) {
        SCOPED_TRACE(width ? "width 0" : "no field of view");
        worker.Call([&] { experiment.GetFeatureNetwork().Clear(); });
        AddSpectrumImage(width);
        const fs::path base = folder / (width ? "zero" : "none");
        EXPECT_EQ(Export(2, base), "");
        const std::string header = ReadText(fs::path(base).replace_extension(".rpl"));
        EXPECT_EQ(HeaderValue(header, "velk-magnification"), "0");
        EXPECT_EQ(HeaderValue(header, "velk-image-width-microns"), "0");
    }
}

// The read lock goes back before the files are written: a writer that fails leaves the cube free.
TEST_F(LispixExport, AWriterFailureLeavesTheCubeUnlocked)
{
    AddSpectrumImage(1e-6);
    EXPECT_NE(Export(0, folder / "missing" / "Run 7"), "");
    EXPECT_TRUE(CubeIsFree());
}

} // namespace LispixExportTests
