/*
 * Pins down the fixed texts and tables that other code looks things up in: metadata keys, enum
 * conversions, operator symbols, progress names and units. Most checks read a shared constant
 * directly, so changing a key, a unit or a table entry shows up here first. Conversions are driven
 * by rows of input and expected result, with failed lookups listed beside successful ones. The
 * debug stream is the stateful part: its captured messages must be cleared before use, and text
 * stays pending until a line end or a flush.
 */
#include "ExperimentGlobals.h"
#include "FeatureTitles.h"
#include "LookupTables.h"
#include "MetadataKeys.h"
#include "ProfileUnits.h"
#include "ProgressList.h"
#include "Units/Units.h"

#include <debugapi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ConstantsTests {

namespace {

using namespace Qyr::Oskel;
using Qyr::MetadataLib::CustomPropertyValue;

TEST(MetadataKeys, VariantGetConvertsNumbersAndFlags)
{
    struct Row {
        const char* name;
        CustomPropertyValue value;
        double asDouble;
        bool asBool;
    };
    // Each row puts a different numeric type or value into the variant. The flag is a test against
    // zero and not a truncation to an integer, which is why 0.5 gives true.
    const Row rows[] = {
        {"int 2", std::int32_t(2), 2.0, true},
        {"int 0", std::int32_t(0), 0.0, false},
        {"unsigned", std::uint32_t(7), 7.0, true},
        {"long", Qyr::MetadataLib::Long32(-3), -3.0, true},
        {"unsigned long", Qyr::MetadataLib::ULong32(4u), 4.0, true},
        {"int64", std::int64_t(1) << 40, 1099511627776.0, true},
        {"uint64", std::uint64_t(5), 5.0, true},
        {"float 0.5", 0.5f, 0.5, true},
        {"double 0.0", 0.0, 0.0, false},
        {"bool true", true, 1.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MetadataKeys::VariantGet<double>(row.value), row.asDouble);
        EXPECT_EQ(MetadataKeys::VariantGet<bool>(row.value), row.asBool);
    }
    // NaN is not equal to zero, so it converts to true.
    EXPECT_TRUE(MetadataKeys::VariantGet<bool>(CustomPropertyValue(std::numeric_limits<double>::quiet_NaN())));
    try {
        // Text is refused even when it spells a number; no parsing is attempted.
        MetadataKeys::VariantGet<double>(CustomPropertyValue(std::wstring(L"1")));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported custom property value for VariantGet.");
    }
}

TEST(MetadataKeys, DetectorScopedKeysAndConstants)
{
    // The key is built as "Detectors[", the detector name, "]." and the property, so the name must
    // match the detector's exactly for a lookup to succeed.
    EXPECT_EQ(MetadataKeys::DetectorKey(L"HAADF", MetadataKeys::g_selectedProperty), L"Detectors[HAADF].Selected");
    EXPECT_EQ(MetadataKeys::DetectorKey(L"Ardel", MetadataKeys::g_spectrumBeginEnergyProperty),
              L"Detectors[Ardel].SpectrumBeginEnergy");
    Qyr::MetadataLib::CustomPropertyMap map;
    map[MetadataKeys::g_plotLabelKey] = std::wstring(L"Area #1");
    EXPECT_EQ(map.count(L"lumivo.plot.label"), 0u);
    EXPECT_EQ(MetadataKeys::g_virtualDetectorAnnularKeys[3], L"VirtualDetector.Annular.innerRadius");
}

TEST(StartupTables, ConversionTablesAndSets)
{
    EXPECT_EQ(DataModel::g_cropModeMap.at(Types::CropMode{2}), 2);
    EXPECT_EQ(DataModel::g_mathematicsOperationMap.at(DataModel::MathematicsOperationType::Divide), 3);
    // A value without an entry throws from at() instead of falling back to a default, so a new
    // enumerator needs a table entry before it is converted.
    EXPECT_THROW(DataModel::g_correlationFunctionMap.at(DataModel::CorrelationFunction{2}), std::out_of_range);
    EXPECT_THROW(DataModel::g_quantificationModeMap.at(Types::QuantificationMode{4}), std::out_of_range);
    EXPECT_EQ(DataModel::g_allEdsSegmentTypes.size(), 6u);
    // Type 0 is deliberately absent from the set of all segment types; code that loops over the
    // set does not visit it.
    EXPECT_EQ(DataModel::g_allEdsSegmentTypes.count(Types::EdsSegmentType{0}), 0u);

    struct Row {
        const char* symbol;
        int operation;   // -1: not found
    };
    const Row rows[] = {{"+", 0}, {"-", 1}, {"*", 2}, {"/", 3}, {"", -1}, {"^", -1}};
    for (const Row& row : rows) {
        // A failed find is turned into -1 so that found and unknown symbols fit one table; the
        // empty string is an unknown symbol too.
        const auto it = DataModel::g_mathOperators.find(row.symbol);
        EXPECT_EQ(it == DataModel::g_mathOperators.end() ? -1 : int(it->second), row.operation) << row.symbol;
    }
    EXPECT_EQ(DataModel::g_dpcTypeNames.at(Types::DpcType::Dpc), "DPC");
    EXPECT_EQ(DataModel::g_dpcTypeNames.at(Types::DpcType::AMinusC), "A - C");
    EXPECT_EQ(DataModel::g_dpcTypeNames.count(Types::DpcType::SegmentA), 0u);
    EXPECT_EQ(DataModel::g_spectraFromPrefix.size(), 13u);
}

TEST(StartupTables, ProgressListing)
{
    using Types::ProcessingStep;
    // Four steps go in and two are listed. The value 0.25 identifies the second entry as step 3,
    // so the finished step 2 and step 12 do not follow it.
    const auto busy = DataModel::ListProgress({{ProcessingStep{0}, 0.5}, {ProcessingStep{2}, 1.0},
                                               {ProcessingStep{3}, 0.25}, {ProcessingStep{12}, 0.1}});
    ASSERT_EQ(busy.entries.size(), 2u);
    EXPECT_EQ(busy.entries[0].first, QStringLiteral("FrameCount"));
    EXPECT_EQ(busy.entries[1].first, QStringLiteral("Quantifying"));
    EXPECT_EQ(busy.entries[1].second, 0.25);
    EXPECT_TRUE(busy.busy);

    // One step is still listed although busy is false, so a caller must not infer busy from a
    // non-empty list. The NaN and the 3.0 cover values outside the range 0 to 1.
    const auto idle = DataModel::ListProgress({{ProcessingStep{2}, 1.0}, {ProcessingStep{6}, 0.5},
                                               {ProcessingStep{1}, std::nan("")}, {ProcessingStep{9}, 3.0}});
    ASSERT_EQ(idle.entries.size(), 1u);
    EXPECT_EQ(idle.entries[0].first, QStringLiteral("ScanLinePos"));
    EXPECT_FALSE(idle.busy);
}

TEST(Units, OneVocabulary)
{
    EXPECT_EQ(Units::ElectronPerSquareAngstromSuperscript + L"/s", Units::ElectronPerSquareAngstromPerSecond);
    EXPECT_EQ(Units::ElectronPerSquareAngstromPerSecond.size(), 6u);
    EXPECT_EQ(Units::ElectronPerSquareAngstromPlain, Units::ElectronPerSquareAngstrom);
    // The micro sign and the Greek letter mu look alike but are different characters, so a unit
    // written with one does not match a text written with the other.
    EXPECT_NE(Units::MicroSign, Units::GreekMu);
    EXPECT_EQ(Units::Metre, Units::Meter);
    EXPECT_EQ(DataModel::ProfilePixelUnit, Units::Pixel);
    // The two constants hold equal text but are separate objects, so they must be compared by
    // value and not by address.
    EXPECT_NE(&DataModel::ProfilePixelUnit, &Units::Pixel);
}

TEST(DebugOutput, LongLinesArriveInPieces)
{
    Win32Test::ClearDebugOutput();
    Qyr::dbgout << std::string(300, 'x') << '\n';
    Qyr::dbgout << "pending";
    // The 301 characters with the line end arrive as 255 and 46. "pending" has no line end yet, so
    // it is not among the messages until the flush below.
    auto messages = Win32Test::DebugOutput();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::string(255, 'x'));
    EXPECT_EQ(messages[1], std::string(45, 'x') + "\n");
    Qyr::dbgout << std::flush;
    messages = Win32Test::DebugOutput();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2], "pending");
}

} // namespace

} // namespace ConstantsTests
