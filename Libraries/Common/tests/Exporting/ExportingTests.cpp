// Export types, sizes, normalisation, export file names, text lines and the CSV writer.
#include "Exporting/ExportHelper.h"
#include "Exporting/PlotExport.h"

#include "filefaults.h"
#include "win32save.h"
#include "win32testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// The raw-image export is the one caller of the private normalisation; this stand-in of it lets
// the tests reach the function the same way.
namespace Qyr::Oskel::DataModel {
class Raw {
public:
    static std::vector<float> Normalize(const std::vector<float>& pixels, std::uint64_t width, std::uint64_t height)
    {
        // Only the pointer and the two sizes are passed on, so the vector must hold at least width
        // times height values.
        return Exporting::ExportHelper().NormalizeFloatImage(pixels.data(), width, height);
    }
};
} // namespace Qyr::Oskel::DataModel

namespace ExportingTests {

namespace {

using namespace Qyr::Oskel::Exporting;
using Qyr::Oskel::DataModel::Raw;

// Reads in binary so that CR LF pairs stay visible. A file that cannot be opened gives an empty
// string, so tests that expect no file also ask whether it exists.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the call and returns the text of its exception. A call that does not throw gives a fixed
// text, so a missing exception shows up as a plain mismatch of strings. Exceptions not derived
// from std::exception pass through to the test framework.
std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(ExportHelper, LookUpTables)
{
    // One row ties together all the texts of an export type. The suffix is what follows the star
    // in the description: ".raw + *.rpl" gives "(*.raw + *.rpl)", so for RPL it is not a plain
    // file extension.
    struct Row {
        ExportType type;
        const char* name;
        const char* description;
        const char* suffix;
        bool raw;
    };
    const Row rows[] = {
        {PNG, "PNG", "PNG (*.png)", ".png", false},
        {TIFF16, "TIFF16", "16-bit grayscale TIFF (*.tif)", ".tif", true},
        {TIFF, "TIFF", "16 / 32 bit grayscale TIFF (*.tif)", ".tif", true},
        {MRC, "MRC", "MRC2014 QYR (*.mrc)", ".mrc", true},
        {CSV, "CSV", "CSV (comma delimited) (*.csv)", ".csv", false},
        {RPL, "RPL", "Lispix spectrum format (*.raw + *.rpl)", ".raw + *.rpl", false},
        {ExportTypeCount, "", "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExportHelper::ExportTypeToString(row.type), QString(row.name));
        EXPECT_EQ(ExportHelper::ExportTypeToFileDescription(row.type), QString(row.description));
        EXPECT_EQ(ExportHelper::ExportTypeToFileSuffix(row.type), QString(row.suffix));
        EXPECT_EQ(IsRawImageExportType(row.type), row.raw);
        // ExportTypeCount stands for no type at all. Its texts are empty, so it is checked in the
        // forward direction only.
        if (row.type != ExportTypeCount) {
            EXPECT_EQ(ExportHelper::StringToExportType(row.name), row.type);
            EXPECT_EQ(ExportHelper::FileDescriptionToExportType(row.description), row.type);
        }
    }
    // Names are compared with case: "TIFF" is found above, "tiff" is not, and a failed look-up
    // answers ExportTypeCount.
    EXPECT_EQ(ExportHelper::StringToExportType("tiff"), ExportTypeCount);
    EXPECT_EQ(ExportHelper::FileDescriptionToExportType("Text (*.txt)"), TXT);
    EXPECT_EQ(ExportHelper::FileDescriptionToExportType("Bitmap"), ExportTypeCount);
}

TEST(ExportHelper, AppendSeriesIndexToFileName)
{
    // The index goes in after a space, before the last extension, and backslashes come back as
    // slashes. A leading dot starts no extension, so ".hidden" gets its index at the end, while
    // "trail." counts its final dot as the extension and becomes "trail 4.".
    const struct {
        std::wstring path;
        std::uint32_t index;
        std::wstring expected;
    } rows[] = {
        {L"C:\\data\\img.tif", 3, L"C:/data/img 3.tif"},
        {L"img", 12, L"img 12"},
        {L"/data/run.v2.csv", 0, L"/data/run.v2 0.csv"},
        {L"/data/.hidden", 1, L"/data/.hidden 1"},
        {L"a\\b/trail.", 4, L"a/b/trail 4."},
        {L"..", 5, L".. 5"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ExportHelper::AppendSeriesIndexToFileName(row.path, row.index), row.expected);
}

TEST(ExportHelper, GetScaledSize)
{
    // The expected sizes keep the proportions, with the shorter side raised to 512 and the longer
    // one held to 4096. So 100 x 50 grows by 10.24 to 1024 x 512. The upper limit wins when both
    // apply: 100 x 10000 shrinks to 4096 high, and its width of 40.96 is cut to 40.
    const struct {
        QSize in;
        QSize out;
    } rows[] = {
        {{100, 50}, {1024, 512}},
        {{8000, 2000}, {4096, 1024}},
        {{600, 600}, {600, 600}},
        {{100, 10000}, {40, 4096}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ExportHelper::GetScaledSize(row.in), row.out);
        // The overload for the imaging size type must agree with the QSize one on every row.
        const auto size = ExportHelper::GetScaledSize(Qyr::Imaging::size_2d<int>{row.in.width(), row.in.height()});
        EXPECT_EQ(size.width, row.out.width());
        EXPECT_EQ(size.height, row.out.height());
    }
    // With limits 100 and 150, raising the shorter side would give 100 x 200; the upper limit then
    // brings it down to 75 x 150.
    EXPECT_EQ(ExportHelper::GetScaledSize(QSize(10, 20), 100, 150), QSize(75, 150));
}

TEST(ExportHelper, NormalizeFloatImage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values already between 0 and 1 are left as they are and not stretched to the full range.
    EXPECT_EQ(Raw::Normalize({0.2f, 0.5f}, 2, 1), (std::vector<float>{0.2f, 0.5f}));
    // The range is 2 to 6, so 4 becomes (4 - 2) / 4 = 0.5.
    EXPECT_EQ(Raw::Normalize({2, 4, 6}, 3, 1), (std::vector<float>{0, 0.5f, 1}));
    // A flat image has a range of zero; it comes out as zeros and not as the NaN that 0 / 0 would
    // give.
    EXPECT_EQ(Raw::Normalize({3, 3}, 1, 2), (std::vector<float>{0, 0}));
    EXPECT_TRUE(Raw::Normalize({1, 2}, 0, 2).empty());
    // The NaN stays in its place but does not count for the range, which is -1 to 1 here.
    const auto withNan = Raw::Normalize({-1, nan, 1}, 3, 1);
    ASSERT_EQ(withNan.size(), 3u);
    EXPECT_EQ(withNan[0], 0);
    // NaN is not equal to itself, so the pixels are checked one by one instead of comparing whole
    // vectors.
    EXPECT_TRUE(std::isnan(withNan[1]));
    EXPECT_EQ(withNan[2], 1);
    // A NaN first pixel takes no part in the range either.
    const auto leadingNan = Raw::Normalize({nan, 2, 4}, 3, 1);
    ASSERT_EQ(leadingNan.size(), 3u);
    EXPECT_TRUE(std::isnan(leadingNan[0]));
    EXPECT_EQ(leadingNan[1], 0);
    EXPECT_EQ(leadingNan[2], 1);
}

TEST(PlotExportHelper, GenerateExportFilename)
{
    const PlotExportHelper helper;
    // The parts are joined with hyphens and empty ones are skipped, so no doubled hyphen appears.
    EXPECT_EQ(helper.GenerateExportFilename(L"run", {L"", L"a", L"b"}, CSV), L"run-a-b.csv");
    EXPECT_EQ(helper.GenerateExportFilename(L"", {L"a"}, CSV), L"a.csv");
    // With neither a base nor a name the result is empty, not a bare ".csv".
    EXPECT_EQ(helper.GenerateExportFilename(L"", {}, CSV), L"");
    EXPECT_EQ(MessageOf([&] { helper.GenerateExportFilename(L"run", {}, ExportTypeCount); }), "Unknown file extension.");
    // Names never add folders; the base path stays as given.
    EXPECT_EQ(helper.GenerateExportFilename(L"/out/run", {L"EDS/Si: K", L"a\\b"}, TXT), L"/out/run-EDS_Si_ K-a_b.txt");
}

// Gives each test a scratch folder of its own, as the test framework makes a new fixture object
// for every test.
class ExportFiles : public ::testing::Test {
protected:
    Win32Testing::ScratchFolder folder;
};

TEST_F(ExportFiles, LinesToFileWritesUtf8WithCrLf)
{
    const std::string path = folder / "lines.txt";
    // Turning the path into wide text byte by byte is right only for plain ASCII paths; the other
    // tests here rely on the same.
    PlotExportHelper().LinesToFile(std::wstring(path.begin(), path.end()), {L"size 5 \u00B5m", L"", L"end"});
    // The micro sign U+00B5 is the two bytes C2 B5 in UTF-8. Every line ends with CR LF, the empty
    // one and the last one too.
    EXPECT_EQ(ReadBytes(path), "size 5 \xC2\xB5m\r\n\r\nend\r\n");
}

TEST_F(ExportFiles, LinesToFileFailures)
{
    // The folders on the way do not exist, and the export is expected to fail instead of making
    // them.
    const std::string missing = folder / "no/such/folder.txt";
    EXPECT_EQ(MessageOf([&] { PlotExportHelper().LinesToFile(std::wstring(missing.begin(), missing.end()), {L"x"}); }),
              "Unable to export to file " + missing + ": could not open it: No such file or directory");
    // A device that is full from its first byte, where this user may write it (a plain user's
    // /dev/full is 0644 on some machines: the row is then skipped, saying so).
    if (!std::filesystem::exists("/dev/full") || ::access("/dev/full", W_OK) != 0) {
        std::cout << "[ SKIPPED ROW ] /dev/full may not be written by this user here: the row of a device that is full is skipped"
                  << std::endl;
    } else {
        // 64 lines of 1024 letters make more than 65536 bytes, so the failure is met by a sizeable
        // write and not just a few bytes.
        const std::vector<std::wstring> lines(64, std::wstring(1024, L'x'));
        EXPECT_EQ(MessageOf([&] { PlotExportHelper().LinesToFile(L"/dev/full", lines); }),
                  "Unable to write to file /dev/full: could not write it: No space left on device");
    }
}

// A refusal says its cause and what to do: a file the user may write, in a folder the user may not
// write (a save writes beside the file first), and a new file there; the message names the
// folder, not only the file.
TEST_F(ExportFiles, LinesToFileRefusalsNameTheFolderThatMayNotBeWritten)
{
    const std::filesystem::path shared = folder.Path() / "shared";
    std::filesystem::create_directory(shared);
    struct Row {
        const char* name;
        bool exists;
    };
    for (const Row row : {Row{"writable.txt", true}, Row{"new.txt", false}}) {
        const std::string path = (shared / row.name).string();
        SCOPED_TRACE(path);
        if (row.exists) {
            // The temporary stream is closed at the end of this statement, so the text is on disk
            // before the mode is changed and the export runs.
            std::ofstream(path, std::ios::binary) << "earlier\r\n";
            // Lets everyone write the file itself, so that the refusal below can only come from
            // the folder.
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        }
        // Declared outside the block so that the text outlives the two scoped restrictions, which
        // end before the checks look at the folder.
        std::string message;
        {
            Win32Testing::ScopedReadOnlyFolder readOnly(shared);
            Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
            // If the folder still accepted writes, the export would succeed and the checks on the
            // message would say nothing about refusals.
            ASSERT_TRUE(readOnly.Refuses()) << "the folder could not be made read-only";
            message = MessageOf([&] { PlotExportHelper().LinesToFile(std::wstring(path.begin(), path.end()), {L"later"}); });
        }
        // rfind with position 0 finds the text only at the very start, so this checks how the
        // message begins and leaves its further advice to the lines below.
        EXPECT_EQ(message.rfind("Unable to export to file " + path + ": could not open it: Permission denied", 0), 0u) << message;
        EXPECT_NE(message.find("the folder '" + shared.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("may not write that folder"), std::string::npos) << message;
        // A refused export must leave the earlier bytes alone, and for a new name it must leave no
        // file behind.
        EXPECT_EQ(ReadBytes(path), row.exists ? "earlier\r\n" : "");
        EXPECT_EQ(std::filesystem::exists(path), row.exists);
    }
}

// A share whose disk is full answers the write with an I/O error (as sshfs does): the export says
// that the disk is full and what to do, not only "Input/output error"; the earlier file stays.
TEST_F(ExportFiles, LinesToFileOnAFullShareSaysTheDiskIsFull)
{
    const std::filesystem::path share = folder.Path() / "share";
    std::filesystem::create_directory(share);
    // The round with an earlier file comes first, so "earlier.csv" is still in the share when the
    // new file is tried.
    for (const bool exists : {true, false}) {
        const std::string path = (share / (exists ? "earlier.csv" : "new.csv")).string();
        SCOPED_TRACE(path);
        if (exists)
            std::ofstream(path, std::ios::binary) << "earlier\r\n";
        Win32Test::AnswerAsAShare(share.string(), {.attributesUnsupported = false, .groupChangesRefused = false,
                                                   .refusedAttribute = {}, .full = true});
        const std::string message =
            MessageOf([&] { PlotExportHelper().LinesToFile(std::wstring(path.begin(), path.end()), {L"later"}); });
        Win32Test::AnswerAsAShare("");
        EXPECT_EQ(message.rfind("Unable to write to file " + path + ": could not write it: Input/output error: ", 0), 0u) << message;
        EXPECT_NE(message.find("the disk that holds '" + share.string() + "' is full"), std::string::npos) << message;
        EXPECT_NE(message.find("make room on it"), std::string::npos) << message;
        EXPECT_EQ(std::filesystem::exists(path), exists);
        EXPECT_EQ(ReadBytes(path), exists ? "earlier\r\n" : "");
        // Looks at all that is in the share, not just at the target, so a partly written helper
        // file left by the failed save would be found too.
        for (const auto& entry : std::filesystem::directory_iterator(share))
            EXPECT_EQ(entry.path().filename(), "earlier.csv") << "left in the share";
    }
}

TEST_F(ExportFiles, CsvOfTwoSeries)
{
    PlotExportDataSet data;
    // Each column has three texts, and each of them goes to its own header row, which is why the
    // file starts with three rows.
    data.XColumn = {L"Position", L"Position", L"px"};
    data.Columns = {{L"first", L"Intensity", L"counts"}, {L"second", L"Intensity", L"counts"}};
    // Each series is a list of x values and a list of y values. The rows cover every x of both
    // series, here 1, 2 and 3, and a series without a point at some x leaves its cell empty.
    data.Series = {{{1, 2}, {10, 20}}, {{2, 3}, {5, 6}}};
    const std::string base = folder / "plot";
    SingleFileExport::WriteDataSetToCsv(std::wstring(base.begin(), base.end()), data);
    EXPECT_EQ(ReadBytes(base + ".csv"),
              "\"Position\",\"first\",\"second\"\r\n"
              "\"Position\",\"Intensity\",\"Intensity\"\r\n"
              "\"px\",\"counts\",\"counts\"\r\n"
              "1,1.000000e+01,\r\n"
              "2,2.000000e+01,5.000000e+00\r\n"
              "3,,6.000000e+00\r\n");
}

TEST_F(ExportFiles, CsvXValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows come out sorted by x. Pixel positions are cut towards zero, so 2.7 gives 2 and -1.5
    // gives -1. Those that do not fit 32 bits, such as 5e9, are written in scientific form like
    // other units.
    const struct {
        const char* name;
        std::wstring unit;
        std::vector<double> x;
        std::string rows;
    } cases[] = {
        {"pixel positions truncate", L"px", {2.7, -1.5}, "-1,1.000000e+00\r\n2,0.000000e+00\r\n"},
        {"other units print scientific", L"nm", {2.7}, "2.700000e+00,0.000000e+00\r\n"},
        {"NaN points are left out", L"nm", {nan, 1234.5}, "1.234500e+03,1.000000e+00\r\n"},
        {"pixel positions beyond 32 bits", L"px", {5e9, -3e9}, "-3.000000e+09,1.000000e+00\r\n5.000000e+09,0.000000e+00\r\n"},
        {"repeated x keeps the first point", L"nm", {1, 1}, "1.000000e+00,0.000000e+00\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlotExportDataSet data;
        data.XColumn = {L"x", L"", c.unit};
        data.Columns = {{L"y", L"", L""}};
        std::vector<double> y;
        // Each y is the index of its point, so the file shows which point was kept: 1 after the
        // leading NaN is left out, 0 when x is repeated.
        for (std::size_t i = 0; i < c.x.size(); ++i)
            y.push_back(static_cast<double>(i));
        data.Series = {{c.x, y}};
        // All the cases write to the same name, so each export also has to replace the file of the
        // case before.
        const std::string base = folder / "x";
        SingleFileExport::WriteDataSetToCsv(std::wstring(base.begin(), base.end()), data);
        const std::string header = "\"x\",\"y\"\r\n\"\",\"\"\r\n\"" + std::string(c.unit.begin(), c.unit.end()) + "\",\"\"\r\n";
        EXPECT_EQ(ReadBytes(base + ".csv"), header + c.rows);
    }
}

TEST_F(ExportFiles, CsvHeaderTextsAreQuotedAndDefused)
{
    PlotExportDataSet data;
    // Inner quotes are doubled, and the comma and the line feed stay as they are because the whole
    // cell is quoted.
    data.XColumn = {L"Energy", L"say \"hi\", then\nbye", L"\u00B5m"};
    // These texts start with =, +, -, @, a tab or a carriage return, which a spreadsheet may take
    // as the start of a formula. An apostrophe is put before each one so that it is read as text.
    data.Columns = {{L"=HYPERLINK(\"x\")", L"+1", L"-2"}, {L"@sum", L"\tTab", L"\rCR"}};
    // Two series without points match the two columns, so the file holds the header rows and
    // nothing else.
    data.Series = {{}, {}};
    const std::string base = folder / "header";
    SingleFileExport::WriteDataSetToCsv(std::wstring(base.begin(), base.end()), data);
    EXPECT_EQ(ReadBytes(base + ".csv"),
              "\"Energy\",\"'=HYPERLINK(\"\"x\"\")\",\"'@sum\"\r\n"
              "\"say \"\"hi\"\", then\nbye\",\"'+1\",\"'\tTab\"\r\n"
              "\"\xC2\xB5m\",\"'-2\",\"'\rCR\"\r\n");
}

TEST_F(ExportFiles, CsvRefusesMismatchedSeries)
{
    const std::string base = folder / "bad";
    const std::wstring path(base.begin(), base.end());
    PlotExportDataSet shortY;
    shortY.Columns = {{L"y", L"", L""}};
    // Three x values against one y value: the two lists of a series must be equally long.
    shortY.Series = {{{1, 2, 3}, {1}}};
    PlotExportDataSet moreSeries;
    // One series but no column to describe it: the number of series must match the number of
    // columns.
    moreSeries.Series = {{{1}, {1}}};
    for (const auto* data : {&shortY, &moreSeries}) {
        EXPECT_THROW(SingleFileExport::WriteDataSetToCsv(path, *data), std::invalid_argument);
        // The data is refused before any file is made, so a bad call leaves nothing on disk.
        EXPECT_FALSE(std::filesystem::exists(base + ".csv"));
    }
}

} // namespace

} // namespace ExportingTests
