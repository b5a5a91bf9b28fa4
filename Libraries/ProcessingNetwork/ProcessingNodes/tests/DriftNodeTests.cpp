// The drift measure node with its cross-correlation parameters file, and the frame integration
// node, over the pipeline's real shift-measure and frame-integration filters.
#include "FilterTestSupport.h"
#include "NodeTestSupport.h"

#include "DriftMeasureNode.h"
#include "FrameIntegrationNode.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "strainex/NumericFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace DriftNodeTests {

using namespace Qyr::Oskel::DataProcessing;
using NodeTestSupport::MtaTest;
using NodeTestSupport::Reader;
using FilterTestSupport::Feeder;

// Points XDG_CONFIG_HOME at a folder of its own and captures the standard output.
class ParametersFile : public MtaTest {
protected:
    void SetUp() override
    {
        MtaTest::SetUp();
        // getenv returns a pointer into the environment, which a later setenv may invalidate, so
        // the value is copied. An empty optional means the variable was not set, which differs
        // from set but empty.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's folder.
        m_folder = std::filesystem::temp_directory_path() /
                   ("drift-node-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An output stream creates the file but not its folder, so the QYR folder must exist
        // before Write is used.
        std::filesystem::create_directories(m_folder / "QYR");
        ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_old)
            ::setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // With an error code the removal cannot throw, so a folder that cannot be deleted does not
        // fail the test or skip the base class's teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        MtaTest::TearDown();
    }
    void Write(const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the read. It replaces the earlier content, and binary mode keeps the line ends as
        // written.
        std::ofstream(m_folder / "QYR" / "CCParameters.txt", std::ios::binary) << text;
    }
    // Removing a file that does not exist is not an error here, so this may be called before
    // anything was written.
    void Remove() { std::filesystem::remove(m_folder / "QYR" / "CCParameters.txt"); }
    // Reads the file with the standard output captured.
    CrossCorrelationParameters Read(std::string& printed)
    {
        ::testing::internal::CaptureStdout();
        CrossCorrelationParameters parameters;
        try {
            parameters = ReadCrossCorrelationParameters();
        } catch (...) {
            // The capture has to end on this path too: googletest allows only one at a time, and
            // the next Read would abort the run. The caller gets the text printed before the
            // exception.
            printed = ::testing::internal::GetCapturedStdout();
            throw;
        }
        printed = ::testing::internal::GetCapturedStdout();
        return parameters;
    }

    std::filesystem::path m_folder;
    std::optional<std::string> m_old;
};

// Expected once per read whenever the file exists, even if no line in it is usable.
const std::string kHeader = "\n\nReading the CCParameters file to extract Cross Correlation parameters: \n";
// Expected once per refused value. The field then keeps what it had: the default, or the value of
// an earlier line.
const std::string kParse = "Unable to fully parse an entry......\n";

TEST_F(ParametersFile, LinesSetTheirFieldsAndEveryProblemIsPrintedAndSkipped)
{
    struct Row {
        const char* name;
        const char* file;   // null: no file
        float alpha, tapering, lowPass;
        int highPass;
        std::string printed;
    };
    // The defaults are alpha 0, tapering 0.7, low pass 0.6 and high pass 1. A row expects them
    // wherever its file sets nothing valid: the row with four values out of range prints four
    // parse messages and changes no field. The file's keys end in "Filter", while the printed
    // names end in "Radius".
    const Row rows[] = {
        {"no file: the defaults, nothing printed", nullptr, 0.0f, 0.7f, 0.6f, 1, ""},
        {"all four", "Alpha=0.25\nTapering=0.5\nLowPassFilter=0.8\nHighPassFilter=3\n", 0.25f, 0.5f, 0.8f, 3,
         kHeader + "Cross Correlation setting: Alpha is set to: 0.25\n"
                   "Cross Correlation setting: Tapering is set to: 0.5\n"
                   "Cross Correlation setting: LowPassRadius is set to: 0.8\n"
                   "Cross Correlation setting: HighPassRadius is set to: 3\n"},
        {"blanks around the separator are part of the key", "Alpha = 0.3\n", 0.0f, 0.7f, 0.6f, 1,
         kHeader + "The value: Alpha  is unsupported in the Cross Correlation file....\n"},
        {"a value without digits, then a good line", "HighPassFilter=abc\nAlpha=1.5\n", 1.5f, 0.7f, 0.6f, 1,
         kHeader + kParse + "Cross Correlation setting: Alpha is set to: 1.5\n"},
        {"the value ends at a second separator", "Tapering=0.5=7\n", 0.0f, 0.5f, 0.6f, 1,
         kHeader + "Cross Correlation setting: Tapering is set to: 0.5\n"},
        {"a later key wins", "LowPassFilter=0.3\nLowPassFilter=0.9", 0.0f, 0.7f, 0.9f, 1,
         kHeader + "Cross Correlation setting: LowPassRadius is set to: 0.3\n"
                   "Cross Correlation setting: LowPassRadius is set to: 0.9\n"},
        {"NaN is refused", "Tapering=nan\n", 0.0f, 0.7f, 0.6f, 1, kHeader + kParse},
        {"outside the filter's range is refused", "Tapering=5\nAlpha=3\nLowPassFilter=0\nHighPassFilter=-2\n", 0.0f,
         0.7f, 0.6f, 1, kHeader + kParse + kParse + kParse + kParse},
        {"infinite and too large are refused", "LowPassFilter=inf\nHighPassFilter=99999999999\n", 0.0f, 0.7f, 0.6f, 1,
         kHeader + kParse + kParse},
        {"an empty line and case count", "\nalpha=1\n", 0.0f, 0.7f, 0.6f, 1,
         kHeader + "The value:  is unsupported in the Cross Correlation file....\n"
                   "The value: alpha is unsupported in the Cross Correlation file....\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row replaces or removes the file, so nothing carries over from the row before.
        if (row.file)
            Write(row.file);
        else
            Remove();
        std::string printed;
        const CrossCorrelationParameters p = Read(printed);
        EXPECT_FLOAT_EQ(p.alpha, row.alpha);
        EXPECT_FLOAT_EQ(p.tapering, row.tapering);
        EXPECT_FLOAT_EQ(p.lowPass, row.lowPass);
        EXPECT_EQ(p.highPass, row.highPass);
        // The whole output is compared, so a missing, extra or reordered message fails the row.
        EXPECT_EQ(printed, row.printed);
    }
}

TEST_F(ParametersFile, WithoutAUserProfileTheReadAndTheNodeFail)
{
    const char* home = std::getenv("HOME");
    // Copied before HOME is unset, because the pointer from getenv is not valid afterwards.
    const std::string keptHome = home ? home : "";
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::unsetenv("HOME");
    std::string printed;
    try {
        Read(printed);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to get to users AppData/Roaming path");
    }
    // The node reads the parameters in its constructor, so the same failure prevents it from being
    // built.
    EXPECT_THROW(DriftMeasureNode node, std::runtime_error);
    // The fixture's teardown restores only XDG_CONFIG_HOME, so HOME is put back here. If it was
    // not set before, it stays unset.
    if (home)
        ::setenv("HOME", keptHome.c_str(), 1);
}

TEST_F(ParametersFile, TheFileReachesTheFilterAndAValueItWouldRefuseDoesNotStopTheNode)
{
    // A tapering the filter refuses would make the node unbuildable: it is skipped instead.
    Write("Tapering=nan\nAlpha=0.5\n");
    ::testing::internal::CaptureStdout();
    // The messages about the file go to the capture started above, not into the test's log.
    EXPECT_NO_THROW(DriftMeasureNode node);
    ::testing::internal::GetCapturedStdout();
}

using ImageTestSupport::Specimen;

// The side of the square test frames, also given to the specimen.
constexpr LONG kSize = 64;

ATL::CComPtr<Pixelbank::IRawImage2> Shifted(const Specimen& specimen, double sx, double sy)
{
    // Reading the specimen at x - sx moves its content by +sx: what lies at x = 10 appears at 12.5
    // for a shift of 2.5. The specimen is evaluated at fractional positions, so part-pixel shifts
    // need no resampling.
    return FilterTestSupport::FloatImage(kSize, kSize, [&](LONG x, LONG y) { return specimen(x - sx, y - sy); });
}

class DriftNode : public ParametersFile {
protected:
    void SetUp() override
    {
        ParametersFile::SetUp();
        // Must follow the base class's setup, which sets the folder. Without a parameters file the
        // node runs on the defaults, whatever the user's own configuration holds.
        Remove();
    }
};

TEST_F(DriftNode, ItsEndsAndSettingsAreThoseOfTheFilter)
{
    DriftMeasureNode node;
    EXPECT_EQ(node.GetSinkIds(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(dynamic_cast<const IDriftMeasureNode::Settings&>(node.GetSettings()).correlation, 1);
    EXPECT_NE(node.GetSink(1), node.GetSink(1));   // a new wrapper each time
    EXPECT_TRUE(node.GetSource(2));
    // The two nodes have separate settings types, and the wrong one is refused with an exception.
    EXPECT_THROW(node.SetSettings(IFrameIntegrationNode::Settings{}), std::invalid_argument);
}

TEST_F(DriftNode, CorrelationTwoIsStoredRefusedAndNothingReachesTheFilter)
{
    DriftMeasureNode node;
    Feeder feeder;
    node.GetSink(1)->Connect(*feeder.source);
    std::vector<DriftMeasureResult> results;
    std::mutex mutex;
    auto connection = node.ConnectDriftMeasured([&](const DriftMeasureResult& r) {
        std::lock_guard lock(mutex);
        results.push_back(r);
    });
    std::vector<std::string> errors;
    auto errorConnection = node.ConnectErrorSignal([&](const std::string& message) {
        std::lock_guard lock(mutex);
        errors.push_back(message);
    });
    IDriftMeasureNode::Settings settings;
    // Function 0 is set first and accepted, so the measurement below can show that the refused 2
    // left it in place. The default is 1.
    settings.correlation = 0;
    node.SetSettings(settings);
    settings.correlation = 2;
    try {
        node.SetSettings(settings);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Cannot find key");
    }
    // The settings are stored before the function is looked up, so they read back as 2 although
    // the call threw and the filter was not changed.
    EXPECT_EQ(dynamic_cast<const IDriftMeasureNode::Settings&>(node.GetSettings()).correlation, 2);

    // The filter still correlates with function 0 (cross-correlation): a real measurement.
    const Specimen specimen(kSize);
    // The first frame becomes the reference, reported with status 1. The second is measured
    // against it.
    feeder.Send(Shifted(specimen, 0, 0));
    feeder.Send(Shifted(specimen, 2.5, -1.5));
    // Both frames must be through the filter before the results are read.
    node.GetFilter()->Flush();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    // Stops the test if a result is missing, since the lines below index both.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, 1);   // the reference
    EXPECT_EQ(results[1].status, 0);
    EXPECT_NEAR(results[1].shiftX, 2.5, 0.1);
    EXPECT_NEAR(results[1].shiftY, -1.5, 0.1);
    EXPECT_EQ(results[1].frameNumber, results[0].frameNumber + 1);
    // The quality: the frame's match with the reference at the shift, 1 for the reference itself;
    // the noise-free shifted copy matches it almost wholly.
    EXPECT_EQ(results[0].thirdValue, 1);
    EXPECT_GT(results[1].thirdValue, 0.99);
    EXPECT_LE(results[1].thirdValue, 1);
    const std::uint8_t zeros[8] = {};
    EXPECT_EQ(std::memcmp(results[1].reserved, zeros, 8), 0);
    // The filter's own record of the frame agrees field by field.
    ATL::CComPtr<Strainex::IShiftResult> kept;
    ASSERT_EQ(node.GetFilter()->GetShift(results[1].frameNumber, &kept), S_OK);
    float x = 0, y = 0, q = 0;
    kept->get_ShiftX(&x);
    kept->get_ShiftY(&y);
    kept->get_Quality(&q);
    // Exact equality is right here: the node passes the filter's floats on and does not compute
    // them again.
    EXPECT_EQ(results[1].shiftX, x);
    EXPECT_EQ(results[1].shiftY, y);
    EXPECT_EQ(results[1].thirdValue, q);
    // The record's layout, 28 bytes: shift x at byte 0, shift y at 4, eight zero bytes, the frame
    // number at 16, the status at 20 and the quality at 24. The delivered record read that way
    // carries the filter's values.
    ASSERT_EQ(sizeof(DriftMeasureResult), 28u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&results[1]);
    // The second argument only selects the type to read: its value is overwritten by the bytes at
    // the offset.
    const auto at = [bytes](std::size_t offset, auto value) {
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };
    EXPECT_EQ(at(0, 0.0f), x);
    EXPECT_EQ(at(4, 0.0f), y);
    EXPECT_EQ(std::memcmp(bytes + 8, zeros, 8), 0);
    EXPECT_EQ(at(16, std::int32_t{}), results[0].frameNumber + 1);
    EXPECT_EQ(at(20, std::int32_t{}), 0);
    EXPECT_EQ(at(24, 0.0f), q);
}

TEST_F(DriftNode, TheIntegrationNodeAddsFramesMovedBackByTheirMeasuredShifts)
{
    DriftMeasureNode drift;
    FrameIntegrationNode integration;
    EXPECT_EQ(integration.GetSinkIds(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(integration.GetSourceIds(), (std::vector<std::size_t>{0}));
    const auto& initial = dynamic_cast<const IFrameIntegrationNode::Settings&>(integration.GetSettings());
    EXPECT_EQ(initial.frameCount, 0u);
    EXPECT_EQ(initial.filterParameter, 0.5);
    EXPECT_NE(integration.GetSink(0), integration.GetSink(7));

    IFrameIntegrationNode::Settings settings;
    // 2147483647 is the largest signed 32-bit number and so the largest count the filter takes.
    settings.frameCount = 2147483647u;
    integration.SetSettings(settings);
    EXPECT_EQ(dynamic_cast<const IFrameIntegrationNode::Settings&>(integration.GetSettings()).frameCount, 2147483647u);
    // Above the signed range the filter refuses the count; the record keeps it all the same.
    settings.frameCount = 4000000000u;
    EXPECT_THROW(integration.SetSettings(settings), Qyr::HResultException);
    // Needed because the settings still hold the refused 4000000000.
    settings.frameCount = 0;
    integration.SetSettings(settings);

    Feeder feeder;
    drift.GetSink(1)->Connect(*feeder.source);
    // The frames pass through the drift node on their way to the integration, and the call below
    // links the two nodes so that the measured shifts can be applied.
    integration.GetSink(0)->Connect(*drift.GetSource(0));
    integration.ConnectPipeline(drift);
    Reader reader(*integration.GetSource(0));
    const Specimen specimen(kSize);
    // The first frame, unshifted, is the reference. The others move in both directions, one of
    // them by a part of a pixel.
    const double shifts[][2] = {{0, 0}, {1.5, -2}, {-3, 1}};
    FilterTestSupport::Floats last;
    for (const auto& s : shifts)
        last = FilterTestSupport::RunThrough(feeder, reader, Shifted(specimen, s[0], s[1]));
    LONG frames = 0;
    ATL::CComPtr<Strainex::IFrameIntegrationFilter> filter;
    // Every frame moved back onto the reference: the integral is the unshifted specimen inside.
    double worst = 0;
    // A margin of 8 pixels is left out: frames moved back by up to 3 pixels have no data at some
    // edges.
    for (LONG y = 8; y < kSize - 8; ++y)
        for (LONG x = 8; x < kSize - 8; ++x)
            worst = std::max(worst, std::abs(last.at(x, y) - specimen(x, y)));
    // The largest single error is tested, not the mean. The integral is compared with the specimen
    // itself, so after three frames it is expected on the scale of one frame, not three times as
    // bright.
    EXPECT_LT(worst, 0.5);
    (void)frames;
    // Undone while the drift node still exists.
    integration.DisconnectPipeline();
}

} // namespace DriftNodeTests
