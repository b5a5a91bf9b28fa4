// Profile plots: the pattern presenter's conversion by format, the profile exporter's gap filling,
// CSV and text forms and refusals, and the plot display node's defaults, calibration and exports,
// all over the pipeline stand-in's pattern buffers, input node and filters.
#include "InputNodes.h"
#include "NodeTestSupport.h"
#include "PatternDataPresenter.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "PlotDisplayNode.h"
#include "ProfileExporter.h"

#include "Exporting/PlotExport.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "Widgets/PlotSeries.h"
#include "conduvia/Conduvia.h"
#include "motifset/Motifset.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include <unistd.h>

namespace ProfilePlotTests {

using namespace Qyr::Oskel;
using DataProcessing::PatternAcquisitionBuffer;
using DataProcessing::PatternDataPresenter;
using DataProcessing::PlotDisplayNode;
using DataProcessing::ProfileExporter;
using DataProcessing::ProfileInputNode;

// The process id in the name keeps test processes running at the same time apart. Within one
// process all instances share the same path, and destroying one removes it with its contents, so
// only one may be alive at a time.
struct Folder {
    Folder() : path(std::filesystem::temp_directory_path() / ("profile-plot-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Dropping a trailing carriage return makes files with either kind of line end compare
        // equal. A file that cannot be opened gives an empty list, not an error.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A pattern buffer of the kind and bits holding the values (converted to the sample type).
ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> Pattern(int kind, int bits, const std::vector<double>& values)
{
    ATL::CComPtr<Motifset::IPositionsList> positions;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PositionsList, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPositionsList),
                               reinterpret_cast<void**>(&positions)),
              S_OK);
    // The count matches the number of values, since the loop below writes that many samples into
    // the buffer made from this definition.
    positions->put_Count(static_cast<LONG>(values.size()));
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PatternDefinition, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPatternDefinition),
                               reinterpret_cast<void**>(&definition)),
              S_OK);
    definition->SetPositions(positions, 0, 0, 0, 1);
    ATL::CComPtr<Motifset::IPatternFactory> factory;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PatternFactory, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPatternFactory),
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    EXPECT_EQ(factory->CreateBuffer(kind, bits, definition, &buffer), S_OK);
    auto view = DataProcessing::CreatePatternAcquisitionBuffer(buffer);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Only the kind selects the sample type: 2 is written as float, any other as 16-bit
        // unsigned. The caller therefore has to pass bits that fit, 32 with kind 2 and 16
        // otherwise. NaN may be used with kind 2 only, as converting it to an integer is
        // undefined.
        if (kind == 2)
            view->Data<float>()[i] = static_cast<float>(values[i]);
        else
            view->Data<std::uint16_t>()[i] = static_cast<std::uint16_t>(values[i]);
    }
    return buffer;
}

ATL::CComPtr<::MetadataLib::IMetadata> MetadataObject(const Qyr::MetadataLib::Metadata& record)
{
    auto metadata = NodeTestSupport::NewMetadata();
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

// A profile input node whose frames reach a retained-data filter.
struct Feed {
    ProfileInputNode input;
    // The reader is built from the input's source, so the input must be declared before it. The
    // reverse order of destruction then takes the reader down first.
    NodeTestSupport::Reader reader{*input.GetSource(1)};
    LONG sent = 0;
    void Push(ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer)
    {
        input.PushProfile(buffer, NodeTestSupport::NewMetadata());
        // The wait is for the total since the feed was made, not for one more frame, hence the
        // running count. Once it is over, an exporter on the filter finds this profile.
        ASSERT_TRUE(reader.WaitReceived(++sent));
    }
};

class ProfileExport : public NodeTestSupport::MtaTest
{
protected:
    void SetUp() override
    {
        MtaTest::SetUp();
        // The feed is made after the base SetUp and dropped before the base TearDown, so its COM
        // objects live entirely within what the base class sets up.
        feed = std::make_unique<Feed>();
    }
    void TearDown() override
    {
        feed.reset();
        MtaTest::TearDown();
    }
    std::vector<std::string> Export(int kind, int bits, const std::vector<double>& values, Exporting::ExportType type,
                                    const Exporting::PlotExportLabels& labels, double calibration = 1.0)
    {
        // Push returns after the filter has received the profile, so the exporter reads this one
        // and not an earlier one. The file name depends only on the type, so repeated exports go
        // to the same file, and each has to replace the content of the last.
        feed->Push(Pattern(kind, bits, values));
        ProfileExporter exporter(feed->reader.filter);
        exporter.SetCalibration(calibration);
        const auto file = folder.path / (type == Exporting::CSV ? "p.csv" : "p.txt");
        exporter.Export(file.wstring(), type, labels);
        return ReadLines(file);
    }
    // The y texts of a text export in pixels.
    std::vector<std::string> Values(int kind, int bits, const std::vector<double>& values)
    {
        // A line has the form x;y, and the part after the first semicolon is kept. The text form
        // has no header lines: the expected lists have exactly one entry for each sample.
        std::vector<std::string> ys;
        for (const auto& line : Export(kind, bits, values, Exporting::TXT, labels))
            ys.push_back(line.substr(line.find(';') + 1));
        return ys;
    }

    Folder folder;
    std::unique_ptr<Feed> feed;
    // The order is data set label, x label, x unit, y label, y unit, as the CSV header test shows.
    // The unit px matters: with it, positions are written as sample indices.
    Exporting::PlotExportLabels labels{L"Profile", L"Position", L"px", L"Intensity", L"Counts"};
};

TEST_F(ProfileExport, MissingSamplesAreBridgedAndTheEndsWrittenAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int kind, bits;
        std::vector<double> values;
        std::vector<std::string> expected;
    };
    // A gap is filled from the samples on both sides with a constant step. For 10, three missing,
    // 21 the step is (21 - 10) / 4 = 2 in integers, giving 12, 14, 16 and then 21. For 32766, one
    // missing, 2 it is -32764 / 2 = -16382, giving 16384. Among floats, NaN and 1.8e38 are
    // missing; among 16-bit samples 0x7FFF, 0x8000 and 0xFFFF are, but 0x7FFE is not. A gap at
    // either end has a neighbour on one side only and becomes 0.
    const Case cases[] = {
        {"float gap", 2, 32, {1, nan, nan, 4},
         {"1.000000e+00", "2.000000e+00", "3.000000e+00", "4.000000e+00"}},
        {"float too large", 2, 32, {2, 1.8e38, 6}, {"2.000000e+00", "4.000000e+00", "6.000000e+00"}},
        {"16-bit gap, integer step", 1, 16, {10, 0x7FFF, 0x7FFF, 0x7FFF, 21}, {"10", "12", "14", "16", "21"}},
        {"16-bit 0x7FFE is a sample", 1, 16, {0x7FFE, 0xFFFF, 2}, {"32766", "16384", "2"}},
        {"leading and trailing gaps", 1, 16, {0x8000, 5, 7, 0x7FFF}, {"0", "5", "7", "0"}},
        {"float leading and trailing gaps", 2, 32, {nan, 3, nan}, {"0.000000e+00", "3.000000e+00", "0.000000e+00"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Values(c.kind, c.bits, c.values), c.expected) << c.name;
}

TEST_F(ProfileExport, CsvHeaderAndPositions)
{
    // The calibration of 0.5 has no effect while the x unit is px: the positions are the indices
    // 0, 1 and 2.
    auto lines = Export(1, 16, {3, 4, 5}, Exporting::CSV, labels, 0.5);
    EXPECT_EQ(lines, (std::vector<std::string>{"\"Profile\"", "\"Position\",\"Intensity\"", "\"px\",\"Counts\"", "0,3",
                                               "1,4", "2,5"}));
    // A quote inside a text is doubled, so the file stays well formed.
    auto quoted = labels;
    quoted.DataSetLabel = L"Fe \"K\" line";
    // With a unit other than px the calibration applies and positions take the exponent form:
    // index 1 becomes 1 * 0.5 = 5.000000e-01. The 16-bit values stay integers.
    quoted.XAxisUnit = L"nm";
    lines = Export(1, 16, {3, 4, 5}, Exporting::CSV, quoted, 0.5);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "\"Fe \"\"K\"\" line\"");
    EXPECT_EQ(lines[2], "\"nm\",\"Counts\"");
    EXPECT_EQ(lines[3], "0.000000e+00,3");
    EXPECT_EQ(lines[4], "5.000000e-01,4");
    EXPECT_EQ(lines[5], "1.000000e+00,5");
}

TEST_F(ProfileExport, RefusedTypesAndKindsWriteNothing)
{
    // This one profile of kind 0 serves both cases. The png case fails with the message about the
    // export format, so the type is judged before the samples are.
    feed->Push(Pattern(0, 16, {1, 2}));
    ProfileExporter exporter(feed->reader.filter);
    const auto file = folder.path / "refused.txt";
    struct Case {
        const char* name;
        Exporting::ExportType type;
        const char* message;
    };
    const Case cases[] = {
        {"png", Exporting::PNG, "Unsupported export format."},
        {"signed samples", Exporting::TXT, "Unsupported data format."},
    };
    for (const auto& c : cases) {
        try {
            exporter.Export(file.wstring(), c.type, labels);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
        // A refusal must come before the file is created, or an empty one would be left behind.
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
    }
    Exporting::PlotExportDataSet dataSet;
    EXPECT_THROW(exporter.ExportToSingleFile(Exporting::TXT, labels, dataSet), std::runtime_error);
    // The caller's data set collects columns from several exports, so a refused export must not
    // leave a partial column in it.
    EXPECT_TRUE(dataSet.Columns.empty());

    // Nothing retained yet.
    Feed empty;
    // This filter has never received a frame. The type is a valid one, so the error is about the
    // missing profile.
    try {
        ProfileExporter(empty.reader.filter).Export(file.wstring(), Exporting::CSV, labels);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Could not export profile. Unable to retrieve a valid profile from the pipeline.");
    }
}

TEST_F(ProfileExport, SingleFileTakesOneColumnWithoutGapFilling)
{
    // The value 1e-9 comes out as exactly 0.0, and so does the NaN. The file export would have
    // bridged the NaN with the mean of its neighbours, about 2; here it is not interpolated.
    feed->Push(Pattern(2, 32, {1e-9, std::numeric_limits<double>::quiet_NaN(), 4}));
    ProfileExporter exporter(feed->reader.filter);
    exporter.SetCalibration(2.0);
    Exporting::PlotExportDataSet dataSet;
    auto nm = labels;
    nm.XAxisUnit = L"nm";
    exporter.ExportToSingleFile(Exporting::CSV, nm, dataSet);
    ASSERT_EQ(dataSet.Columns.size(), 1u);
    ASSERT_EQ(dataSet.Series.size(), 1u);
    EXPECT_EQ(dataSet.Columns[0].Name, L"Profile");
    EXPECT_EQ(dataSet.Columns[0].Quantity, L"Intensity");
    EXPECT_EQ(dataSet.Columns[0].Unit, L"Counts");
    // Positions are index times calibration, 0, 1 and 2 times 2.0, because the unit was changed
    // from px to nm.
    EXPECT_EQ(dataSet.Series[0].X, (std::vector<double>{0.0, 2.0, 4.0}));
    EXPECT_EQ(dataSet.Series[0].Y, (std::vector<double>{0.0, 0.0, 4.0}));
}

class PlotNode : public NodeTestSupport::MtaTest
{
protected:
    void SetUp() override
    {
        MtaTest::SetUp();
        input = std::make_unique<ProfileInputNode>();
        node = std::make_unique<PlotDisplayNode>(worker);
        // Both sinks hang on the same source, so one pushed profile reaches the retained-data
        // filter and the data-access filter, each with its own count.
        node->GetSink(1)->Connect(*input->GetSource(1));
        node->GetSink(2)->Connect(*input->GetSource(1));
    }
    void TearDown() override
    {
        // The order matters: the links are cut first, so no new profile reaches the node, then an
        // empty job goes through the worker, and only then is the node destroyed, before the input
        // that fed it.
        node->GetSink(1)->Disconnect();
        node->GetSink(2)->Disconnect();
        worker.Call([] {});
        node.reset();
        input.reset();
        worker.Wait();
        MtaTest::TearDown();
    }
    // Sends the values as a float profile with the metadata; waits until both filters have it.
    void Send(const std::vector<double>& values, const std::optional<Qyr::MetadataLib::Metadata>& record)
    {
        // No record means that a null metadata object is pushed, which is a different case from a
        // record whose fields are empty.
        input->PushProfile(Pattern(2, 32, values), record ? MetadataObject(*record) : nullptr);
        ++sent;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            LONG retained = 0, accessed = 0;
            node->GetRetainedDataFilter()->Flush();
            node->GetRetainedDataFilter()->get_ReceivedFrames(&retained);
            node->GetDataAccessFilter()->Flush();
            node->GetDataAccessFilter()->get_ReceivedFrames(&accessed);
            // The two filters receive independently, so one may be ahead of the other. Tests read
            // from both, and Send returns only when each has had all profiles sent so far.
            if (retained >= sent && accessed >= sent)
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<double> Plot0()
    {
        // The values are copied out while the access object is alive; callers get a vector of
        // their own and hold no access.
        const auto access = node->GetPlotPresenter()->Access();
        return access->Plot().GetDisplayPlot(0)->Y();
    }

    // The node is built over this worker, so the worker is declared before it and outlives it.
    Threading::BackgroundWorker worker{"ProfilePlot"};
    std::unique_ptr<ProfileInputNode> input;
    std::unique_ptr<PlotDisplayNode> node;
    LONG sent = 0;
};

TEST_F(PlotNode, ANewNodeShowsItsDefaults)
{
    EXPECT_EQ(node->GetPlotLabel(), L"Profile");
    EXPECT_EQ(node->GetYScale(), std::make_pair(std::wstring(L"Intensity"), std::wstring(L"Counts")));
    EXPECT_EQ(node->GetXScale(), std::make_pair(std::wstring(L"Position"), std::wstring(L"px")));
    EXPECT_EQ(node->GetXAxisLabel(), L"Position");
    node->SetXScale(L"Distance", L"nm");
    EXPECT_EQ(node->GetXAxisLabel(), L"Distance");
    // An empty label does not blank the axis: the default name comes back. The unit is not used
    // for it.
    node->SetXScale(L"", L"nm");
    EXPECT_EQ(node->GetXAxisLabel(), L"Position");
    {
        // The braces end the access to the plot before the node is used again.
        const auto access = node->GetPlotPresenter()->Access();
        const auto plots = access->Plot().Plots();
        ASSERT_EQ(plots.size(), 1u);
        EXPECT_EQ(plots[0].kind, 0);
        EXPECT_EQ(plots[0].colorA, QColor(0, 0, 0, 255));
    }
    EXPECT_EQ(node->GetInputIds(), (std::vector<std::size_t>{1, 2}));
    try {
        node->GetSource(1);
        ADD_FAILURE() << "no error";
    } catch (const DataProcessing::NotFoundException& error) {
        EXPECT_STREQ(error.what(), "Node has no outputs.");
    }
    node->Wait();   // returns at once
}

TEST_F(PlotNode, CalibrationFromTheRetainedMetadata)
{
    struct Case {
        const char* name;
        std::optional<double> pixelSize;
        std::optional<std::string> unit;
        bool metadata;
        bool calibrated;
        double size;
        std::wstring expectedUnit;
    };
    // Only a size above zero calibrates. The number is taken as it stands, whatever the unit text:
    // 2e-9 with "nm" stays 2e-9. Zero and negative sizes fall back to 1.0 but keep the unit, which
    // is m when there is no text. Without any size the unit is px.
    const Case cases[] = {
        {"a profile without metadata object", std::nullopt, std::nullopt, false, false, 1.0, L"px"},
        {"2e-9 in nm", 2e-9, "nm", true, true, 2e-9, L"nm"},
        {"no unit text", 3e-6, std::nullopt, true, true, 3e-6, L"m"},
        {"zero", 0.0, std::nullopt, true, false, 1.0, L"m"},
        {"negative with unit", -1.0, "nm", true, false, 1.0, L"nm"},
        {"no pixel size", std::nullopt, std::nullopt, true, false, 1.0, L"px"},
    };
    // Before any profile: the defaults.
    EXPECT_FALSE(node->IsCalibrated());
    EXPECT_EQ(node->GetPixelSize(), 1.0);
    EXPECT_EQ(node->GetPixelUnit(), L"px");
    for (const auto& c : cases) {
        Qyr::MetadataLib::Metadata record;
        if (c.pixelSize)
            record.BinaryResult.PixelSize = std::make_pair(*c.pixelSize, *c.pixelSize);
        record.BinaryResult.PixelSizeXUnit = c.unit;
        // The node is the same for all cases, so each answer must come from the latest profile,
        // with nothing left over from the case before. Send has waited for it, so the getters can
        // be checked at once.
        Send({1, 2}, c.metadata ? std::optional(std::move(record)) : std::nullopt);
        EXPECT_EQ(node->IsCalibrated(), c.calibrated) << c.name;
        EXPECT_DOUBLE_EQ(node->GetPixelSize(), c.size) << c.name;
        EXPECT_EQ(node->GetPixelUnit(), c.expectedUnit) << c.name;
    }
}

TEST_F(PlotNode, NewProfilesReachThePlotWithGapsFilled)
{
    Send({1, std::numeric_limits<double>::quiet_NaN(), 5}, std::nullopt);
    // The event reaches the presenter on the filter's thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Send waits for the filters' counts only; the plot is updated by an event that may come
    // later, hence the polling. If time runs out the loop just ends, and the comparison below
    // reports the failure. The gap between 1 and 5 is filled with (1 + 5) / 2 = 3.
    while (Plot0().size() != 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Plot0(), (std::vector<double>{1, 3, 5}));

    // Success without a data object: nothing changes, nothing breaks.
    PlotDisplayNode fresh(worker);
    fresh.OnNewData(0, nullptr, VARIANT_TRUE, VARIANT_TRUE);
    const auto access = fresh.GetPlotPresenter()->Access();
    EXPECT_TRUE(access->Plot().GetDisplayPlot(0)->Y().empty());
}

TEST_F(PlotNode, PresenterFormats)
{
    auto presenter = std::dynamic_pointer_cast<PatternDataPresenter>(node->GetPlotPresenter());
    ASSERT_TRUE(presenter);
    std::vector<float> floats{2.0f, 4.0f};
    // The raw form takes the samples, their count, the kind and the bits: 2 samples, kind 2, 32
    // bits.
    presenter->Update(PatternAcquisitionBuffer(nullptr, floats.data(), 2, 2, 32, nullptr));
    EXPECT_EQ(Plot0(), (std::vector<double>{2, 4}));
    // Format 792 is accepted and leaves the values.
    std::vector<std::uint8_t> other(6, 0xAB);
    presenter->Update(PatternAcquisitionBuffer(nullptr, other.data(), 2, 3, 24, nullptr));
    EXPECT_EQ(Plot0(), (std::vector<double>{2, 4}));
    // Update shows 0x8000 as the plain value 32768, whereas the file export takes the same sample
    // as missing.
    std::vector<std::uint16_t> shorts{7, 0x8000, 9};
    presenter->Update(PatternAcquisitionBuffer(nullptr, shorts.data(), 3, 1, 16, nullptr));
    EXPECT_EQ(Plot0(), (std::vector<double>{7, 32768, 9}));
    try {
        presenter->Update(PatternAcquisitionBuffer(nullptr, other.data(), 2, 4, 8, nullptr));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SWITCH_PATTERNFORMAT: Format not supported");
    }
    // The refused format must leave the plot as it was, so the format is checked before the shown
    // values are replaced.
    EXPECT_EQ(Plot0(), (std::vector<double>{7, 32768, 9}));
}

TEST_F(PlotNode, ExportsCalibratedPositions)
{
    Folder folder;
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = std::make_pair(0.5, 0.5);
    record.BinaryResult.PixelSizeXUnit = "nm";
    Send({3, 4}, record);
    node->SetXScale(L"Position", L"nm");
    node->SetSeriesLabel(L"Fe");
    // The node appends the series label, the plot label and the extension to this base, so "line"
    // becomes line-Fe-Profile.csv.
    const std::wstring base = (folder.path / "line").wstring();
    // The step written is the 0.5 of the retained metadata; the 99.0 passed here does not show in
    // the positions. The same goes for the 7.0 in the export to a data set below.
    node->Export(base, Exporting::CSV, 99.0);
    const auto lines = ReadLines(folder.path / "line-Fe-Profile.csv");
    EXPECT_EQ(lines, (std::vector<std::string>{"\"Profile\"", "\"Position\",\"Intensity\"", "\"nm\",\"Counts\"",
                                               "0.000000e+00,3.000000e+00", "5.000000e-01,4.000000e+00"}));
    Exporting::PlotExportDataSet dataSet;
    node->ExportToSingleFile(Exporting::CSV, {}, 7.0, &dataSet);
    ASSERT_EQ(dataSet.Series.size(), 1u);
    EXPECT_EQ(dataSet.Series[0].X, (std::vector<double>{0.0, 0.5}));
    EXPECT_THROW(node->ExportToSingleFile(Exporting::CSV, {}, 1.0, nullptr), std::invalid_argument);
}

// Exports while profiles of two calibrations arrive one after the other (3 samples of 2 nm, 5 of
// 0.5 nm, on an axis in nm; each pushed once the last one was retained): every export writes the
// samples of one profile at that profile's own step, never one profile's samples at the step of
// the one before it. The exports go on until each kind was written 200 times (and 3000 exports
// were made), within 30 s.
TEST_F(PlotNode, AnExportAsProfilesArriveWritesEachAtItsOwnStep)
{
    DataProcessing::PlotAxis axis;
    axis.pixels = false;
    axis.unit = L"nm";
    // With a factor of 1.0 the expected steps equal the pixel sizes in the records, 2.0 and 0.5.
    axis.factor = 1.0;
    axis.uncalibratedStep = 1.0;
    node->SetXScale(L"Position", L"nm");
    node->SetAxis(axis);
    const auto record = [](double size) {
        Qyr::MetadataLib::Metadata metadata;
        metadata.BinaryResult.PixelSize = std::make_pair(size, size);
        metadata.BinaryResult.PixelSizeXUnit = "nm";
        return metadata;
    };
    // One profile is retained before the exports begin, because an export that finds none throws,
    // and nothing in the loop below catches that.
    Send({1, 2, 3}, record(2.0));
    std::atomic<bool> stop{false};
    std::atomic<bool> pushFailed{false};
    std::thread pushing([&] {
        // COM is initialised per thread, so this one needs its own call. A failure is passed on
        // through the flag and checked after the join.
        if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) < 0) {
            pushFailed = true;
            return;
        }
        const ATL::CComPtr<Conduvia::IRetainedDataFilter> retained = node->GetRetainedDataFilter();
        // The filter counts all frames since it was made, so the thread goes on from the number
        // already sent. The main thread does not call Send while this one runs.
        LONG pushed = sent;
        for (int i = 0; !stop; ++i) {
            // Five samples come first because the profile already retained has three; the two
            // kinds then strictly alternate, and each new profile changes both length and step.
            if (i % 2 == 0)
                input->PushProfile(Pattern(2, 32, {1, 2, 3, 4, 5}), MetadataObject(record(0.5)));
            else
                input->PushProfile(Pattern(2, 32, {1, 2, 3}), MetadataObject(record(2.0)));
            ++pushed;
            // Waiting until the filter has the profile keeps pushes from piling up. The wait
            // checks stop as well, so that the join cannot hang on a frame that has not arrived.
            for (LONG received = 0; !stop && received < pushed;) {
                retained->get_ReceivedFrames(&received);
                std::this_thread::yield();
            }
        }
        CoUninitialize();
    });
    int exports = 0, wrong = 0, three = 0, five = 0;
    std::string first;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Enough exports in total are not sufficient: both kinds must have been met often. When the
    // deadline ends the loop early, the minimum counts at the end fail the test.
    while ((exports < 3000 || three < 200 || five < 200) && std::chrono::steady_clock::now() < deadline) {
        Exporting::PlotExportDataSet dataSet;
        node->ExportToSingleFile(Exporting::CSV, {}, 1.0, &dataSet);
        ++exports;
        const auto& x = dataSet.Series.at(0).X;
        (x.size() == 3 ? three : five) += 1;
        // The number of samples tells which profile was written, and so which step belongs to it.
        // The second position is 1 * step, and 2.0 and 0.5 are exact in binary, so comparing with
        // != is sound. Three samples at 0.5 would be one profile at the other's step.
        const double own = x.size() == 3 ? 2.0 : 0.5;
        if (x.size() < 2 || x[1] != own) {
            // The counter goes up for each mismatch, but the text is taken only when it was still
            // zero, so the first one is reported.
            if (!wrong++)
                first = std::to_string(x.size()) + " samples at " + (x.size() < 2 ? "?" : std::to_string(x[1]));
        }
    }
    stop = true;
    pushing.join();
    EXPECT_FALSE(pushFailed);
    EXPECT_EQ(wrong, 0) << "of " << exports << " exports, the first: " << first;
    EXPECT_GE(three, 200);
    EXPECT_GE(five, 200);
}

// Exports asked for while a node's first profile (3 samples of 2e-9 m, on an axis in m of factor
// 1e-9) is on its way, 200 times with a new node and input each: the export that first finds the
// profile writes it at its own step, 2e-9 m, never at the step of no calibration (the axis'
// 1e-9) read before the profile came. The exports before it find none and write nothing.
TEST_F(PlotNode, TheFirstExportOfAProfileOnItsWayWritesItAtItsOwnStep)
{
    DataProcessing::PlotAxis axis;
    axis.pixels = false;
    axis.unit = L"m";
    axis.factor = 1e-9;
    axis.uncalibratedStep = 1e-9;
    Qyr::MetadataLib::Metadata record;
    // No unit text is set. As in the calibration cases such a size is in m, which is the unit of
    // the axis here.
    record.BinaryResult.PixelSize = std::make_pair(2e-9, 2e-9);
    int wrong = 0, early = 0;
    std::string first;
    for (int round = 0; round < 200; ++round) {
        // A new node has nothing retained, so the change from no profile to the first one happens
        // once in each round.
        auto source = std::make_unique<ProfileInputNode>();
        auto plot = std::make_unique<PlotDisplayNode>(worker);
        plot->GetSink(1)->Connect(*source->GetSource(1));
        plot->GetSink(2)->Connect(*source->GetSource(1));
        plot->SetXScale(L"Position", L"m");
        plot->SetAxis(axis);
        // Unlike Send, this does not wait for the filters, so the exports below compete with the
        // arriving profile.
        source->PushProfile(Pattern(2, 32, {10, 20, 30}), MetadataObject(record));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The data set is declared outside the retry loop, so a column added by a failed export
        // would still be there for the check and would spoil the count of one series.
        Exporting::PlotExportDataSet dataSet;
        for (;;) {
            try {
                plot->ExportToSingleFile(Exporting::CSV, {}, 1.0, &dataSet);
                break;
            } catch (const std::runtime_error&) {
                ++early;
                EXPECT_TRUE(dataSet.Series.empty()) << "an export without a profile added a column";
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the profile never came";
        }
        ASSERT_EQ(dataSet.Series.size(), 1u);
        const auto& x = dataSet.Series[0].X;
        // The second position is 1 * step, so it must be exactly 2e-9; a step read before the
        // profile came would give 1e-9. The message multiplies by 1e9 because std::to_string
        // prints six decimals and would show 0.000000.
        if (x.size() != 3 || x[1] != 2e-9) {
            if (!wrong++)
                first = std::to_string(x.size()) + " samples, the second at " + (x.size() > 1 ? std::to_string(x[1] * 1e9) : "?") + " nm";
        }
        // The order is that of the fixture's TearDown: cut the links, pass an empty job through
        // the worker, then destroy the node before its source. The worker is shared by all rounds.
        plot->GetSink(1)->Disconnect();
        plot->GetSink(2)->Disconnect();
        worker.Call([] {});
        plot.reset();
        source.reset();
    }
    EXPECT_EQ(wrong, 0) << "of 200 first exports (after " << early << " without a profile), the first wrong: " << first;
}

} // namespace ProfilePlotTests
