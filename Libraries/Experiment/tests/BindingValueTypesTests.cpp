// The value types the presenter bindings carry: element settings, quantification options, setting
// descriptions, detector trait values and labels.
#include "presenters/ElementSettings.h"
#include "presenters/Instrument.h"
#include "presenters/Label.h"
#include "presenters/OperationSettings.h"
#include "presenters/QuantificationOptions.h"
#include "presenters/QuantificationSettings.h"

#include "Metadata/Metadata.h"

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <sstream>

namespace BindingValueTypesTests {

using namespace Qyr::Oskel;
namespace Brix = Qyr::Imaging::Brix;

// The settings hold one entry per atomic number and are indexed by it directly, so 97 entries
// cover 0 to 96. What is checked here comes from the atomic table alone, before any element or
// line has been chosen.
TEST(BindingValueTypes, DefaultEdsElementSettingsFromTheAtomicData)
{
    const Types::EdsElementSettings settings{Brix::AtomicInfo()};
    // A fatal check, because the indexing below goes up to 89 and relies on those entries being
    // there.
    ASSERT_EQ(settings.elements.size(), 97u);
    for (int z = 0; z < 4; ++z)
        EXPECT_TRUE(settings.elements[z].lines.empty()) << z;
    // The default for automatic identification switches between 88 and 89: both have an entry, but
    // 89 starts excluded.
    EXPECT_TRUE(settings.elements[88].includedForAutoId);
    EXPECT_FALSE(settings.elements[89].includedForAutoId);
    EXPECT_TRUE(settings.elements[26].useForQuantification);
    EXPECT_TRUE(settings.elements[26].lines.count(Brix::KA1));
    EXPECT_EQ(settings.energyRange.minimum, -1920.0);
    EXPECT_EQ(settings.energyRange.maximum, 80000.0);
    // Available and selected lines are separate: element 26 has KA1 in its table, yet its
    // selection starts empty.
    EXPECT_TRUE(settings.SelectedLines(26).empty());
}

TEST(BindingValueTypes, ElementSetsReplacementAndLineSelection)
{
    // The result maps each element found in just one of the two sets to a flag, true for added and
    // false for dropped. From {1, 2} to {2, 3}, 1 is dropped, 3 is added and the shared 2 is left
    // out.
    EXPECT_TRUE(DataModel::DiffElementSets({1, 2}, {1, 2}).empty());
    EXPECT_EQ(DataModel::DiffElementSets({1, 2}, {2, 3}), (std::map<int, bool>{{1, false}, {3, true}}));

    Types::EdsElementSettings settings{Brix::AtomicInfo()};
    // The returned map compares the old set with the request as given, not with what is stored. 0,
    // 5 and 200 are all reported as added while 5 alone is kept, so a caller that needs the real
    // content must read identifiedElements.
    const auto changes = settings.ReplaceIdentifiedElements({0, 5, 200});
    EXPECT_EQ(settings.identifiedElements, std::set<int>{5});
    EXPECT_EQ(changes, (std::map<int, bool>{{0, true}, {5, true}, {200, true}}));

    // The request is split into lines the element has and lines it lacks, and a missing line does
    // not stop the others. The applied list repeats a duplicate request, so KA1 appears twice
    // there but once in the stored selection.
    const auto [applied, missing] = settings.UpdateSelectedLines(26, {Brix::KA1, Brix::MZ2, Brix::KA1});
    EXPECT_EQ(applied, (std::vector<Brix::EDX_Lines>{Brix::KA1, Brix::KA1}));
    EXPECT_EQ(missing, std::vector<Brix::EDX_Lines>{Brix::MZ2});
    EXPECT_EQ(settings.SelectedLines(26), std::vector<Brix::EDX_Lines>{Brix::KA1});

    // An atomic number without an entry is refused; nothing is read or written.
    for (int z : {-1, 97, 1000})
    {
        // -1 and 97 sit just outside the two ends of the valid range 0 to 96, so an off-by-one in
        // the bounds check shows up here.
        EXPECT_THROW(settings.SelectedLines(z), std::out_of_range) << z;
        EXPECT_THROW(settings.SetDefaultLineSelection(z, true), std::out_of_range) << z;
        EXPECT_THROW(settings.UpdateSelectedLines(z, {Brix::KA1}), std::out_of_range) << z;
    }
}

TEST(BindingValueTypes, QuantificationOptionDefaultsFiltersAndLogNames)
{
    struct Row
    {
        Types::QuantificationSettingsType type;
        Brix::BackgroundMethod::type method;
    };
    // Of the defaults checked, the background method is the one that depends on the settings type;
    // the same expectations for the others hold in all three rows.
    for (const Row& row : {Row{Types::QuantificationSettingsType{0}, Brix::BackgroundMethod::None},
                           Row{Types::QuantificationSettingsType{1}, Brix::BackgroundMethod::MultiPolynomial},
                           Row{Types::QuantificationSettingsType{2}, Brix::BackgroundMethod::None}})
    {
        const Types::QuantificationOptions options(row.type);
        EXPECT_EQ(options.backgroundMethod, row.method);
        EXPECT_EQ(options.multiPolynomialBackgroundOrder, 2);
        EXPECT_EQ(options.ionizationCrossSectionModel, Brix::BrownPowell);
        EXPECT_EQ(options.absorptionCorrection.sampleThickness, 5e-08);
        EXPECT_EQ(options.imageFilter.type, Types::ImageFilter{2});
        EXPECT_TRUE(options.bgMethodModeledUseWindows);
        EXPECT_FALSE(options.userBackgroundWindows.has_value());
    }
    // The message is part of what is checked, so the exception is caught by hand; FAIL is reached
    // when the constructor accepts the unknown type 3.
    try
    {
        Types::QuantificationOptions unknown(Types::QuantificationSettingsType{3});
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Unknown quantificationSettings type");
    }

    struct FilterRow
    {
        Types::SpectralFilterOptions filter;
        const char* text;
    };
    // The text shows just the parameter that the filter type uses. Type 0 prints the second field,
    // 1.5, and ignores 3.0; type 1 prints the third field, 5, and ignores 1.0; type 5 has no name
    // and prints no parameter.
    for (const FilterRow& row : {FilterRow{{Types::SpectralFilter{0}, 1.5, 3.0}, "Gaussian(1.5)"},
                                 FilterRow{{Types::SpectralFilter{1}, 1.0, 5.0}, "Average(5)"},
                                 FilterRow{{Types::SpectralFilter{5}, 1.0, 3.0}, "Unknown()"}})
    {
        std::ostringstream text;
        text << row.filter;
        EXPECT_EQ(text.str(), row.text);
    }

    struct NameRow
    {
        int code;
        const wchar_t* model;
        const wchar_t* order;
        const wchar_t* crossSection;
    };
    // One code is passed to three unrelated vocabularies, so a row need not agree across its
    // columns: 2 names a model and an order but no cross section, and 4 names a cross section
    // alone. Codes without a name, including negative ones, give "Unknown" instead of throwing.
    for (const NameRow& row : {NameRow{0, L"None", L"Flat", L"Bote - Salvat"},
                               NameRow{1, L"Empirical", L"Sloped", L"Brown - Powell"},
                               NameRow{2, L"Multi-polynomial", L"Parabolic", L"Unknown"},
                               NameRow{3, L"Unknown", L"Unknown", L"Unknown"},
                               NameRow{4, L"Unknown", L"Unknown", L"Schreiber - Wims"},
                               NameRow{-1, L"Unknown", L"Unknown", L"Unknown"}})
    {
        EXPECT_EQ(Types::BackgroundModelLogName(row.code), row.model) << row.code;
        EXPECT_EQ(Types::BackgroundOrderLogName(row.code), row.order) << row.code;
        EXPECT_EQ(Types::IonizationCrossSectionLogName(row.code), row.crossSection) << row.code;
    }

    // Sub-record equalities compare every field exactly.
    Types::QuantificationOptions::ImageFilter a, b;
    // Both filters start from the same defaults, so this one field accounts for the inequality.
    b.radialEdge = 0.06;
    EXPECT_FALSE(a == b);
    Types::QuantificationOptions::AbsorptionCorrection x, y;
    // NaN is unequal to itself, so two records with the same NaN thickness still differ. Code that
    // uses this equality to detect changes will see one each time.
    x.sampleThickness = y.sampleThickness = std::nan("");
    EXPECT_FALSE(x == y);

    // The record sets the voltage but no tilt; the conditions then hold 0.0 for both angles rather
    // than refusing the record.
    Qyr::MetadataLib::Metadata record;
    record.Optics.AccelerationVoltage = 300000.0;
    const Types::ExperimentConditions conditions(record);
    EXPECT_EQ(conditions.accelerationVoltage, 300000.0);
    EXPECT_EQ(conditions.tiltAlpha, 0.0);
    EXPECT_EQ(conditions.tiltBeta, 0.0);
}

TEST(BindingValueTypes, SettingDescriptionsAndWindowingModes)
{
    struct Row
    {
        Types::SettingDescription description;
        const char* toolTip;
    };
    // The descriptions with a range get an HTML tooltip with the limits appended, each limit
    // carrying the unit where there is one, as in "1 px to 99 px". The last two have no range and
    // keep plain text.
    const Row rows[] = {
        {Types::SettingDescriptions::EdgeSmoothing(),
         "<html><head/><body>Edge smoothing in percentage<br><b>Range:</b> 0.1 to 100</body></html>"},
        {Types::SettingDescriptions::HighestFrequency(),
         "<html><head/><body>Highest frequency in the filtered image<br><b>Range:</b> 0.01 to 100</body></html>"},
        {Types::SettingDescriptions::KernelSize(),
         "<html><head/><body>Size of the filter's kernel, in pixels<br><b>Range:</b> 1 px to 99 px</body></html>"},
        {Types::SettingDescriptions::BlurSigma(),
         "<html><head/><body>Sigma value used by the filter<br><b>Range:</b> 0 to 12.3</body></html>"},
        {Types::SettingDescriptions::HighPassSigma(),
         "<html><head/><body>Sigma value used by the filter<br><b>Range:</b> 0 to 99</body></html>"},
        {Types::SettingDescriptions::Tapering(), "Tapering"},
        {Types::SettingDescriptions::WindowingMode(), "Windowing mode"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(row.description.toolTip, row.toolTip);
        EXPECT_TRUE(row.description.flag);
    }
    // any_cast needs the exact stored type, so the default must be put in as unsigned int; a plain
    // int would throw here. Starting at 3, a step of 2 keeps the kernel size odd.
    EXPECT_EQ(std::any_cast<unsigned int>(*Types::SettingDescriptions::KernelSize().defaultValue), 3u);
    EXPECT_EQ(Types::SettingDescriptions::KernelSize().step, 2.0);

    // With the three optional arguments empty, the tooltip is the bare "Gain", without markup or a
    // range.
    const Types::SettingDescription scaled("Gain", L"", "", 0.0, 1.0, 1, std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(scaled.displayScale, 1.0);
    EXPECT_EQ(scaled.toolTip, "Gain");

    // The keys have a gap between 2 and 5, so a choice must be identified by its key and not by
    // its position. Mode 6 has a name but is not among the choices offered.
    const auto choices = Types::WindowingModeChoices();
    EXPECT_EQ(choices, (std::map<int, std::string>{{0, "None"}, {1, "Hann"}, {2, "Hamming"}, {5, "BlackmanHarris"}}));
    EXPECT_EQ(Types::WindowingModeName(Types::WindowingMode{6}), "Max");
    // A value on either side of the named modes returns a fixed text instead of throwing, so
    // callers get a printable string.
    for (int value : {7, -1})
        EXPECT_EQ(Types::WindowingModeName(Types::WindowingMode{value}), "WindowingMode name lookup out of range");
}

TEST(BindingValueTypes, DetectorTraitValuesDecideWhatIsAChange)
{
    Presenter::CameraDetectorTraits camera;
    int announced = 0;
    // The counter goes up once per announcement, which makes a Set that is judged to be no change
    // visible as an unchanged count.
    camera.m_magFovSet.Changed().connect([&](const std::any&) { ++announced; });
    camera.m_magFovSet.Set({{1000.0, 1e-6}, {2000.0, 5e-7}});
    EXPECT_EQ(announced, 1);
    // The comparison of these pairs has a tolerance: a field of view one representable step away
    // from 1e-6 counts as the same value, so rounding noise does not reach listeners.
    camera.m_magFovSet.Set({{1000.0, std::nextafter(1e-6, 1.0)}, {2000.0, 5e-7}});   // the last bit only
    EXPECT_EQ(announced, 1);
    // The first two pairs are unchanged, but the extra third one makes the list different and is
    // announced.
    camera.m_magFovSet.Set({{1000.0, 1e-6}, {2000.0, 5e-7}, {4000.0, 2.5e-7}});
    EXPECT_EQ(announced, 2);

    Presenter::EdsDetectorTraits eds;
    int edsAnnounced = 0;
    eds.m_validEdsSettings.Changed().connect([&](const std::any&) { ++edsAnnounced; });
    // A NaN limit makes the settings differ from themselves, so writing back the value just read
    // is announced again. A listener that does so would keep triggering itself.
    Types::ValidEDSSettings withNan;
    withNan.countRateLimits = {std::nan("")};
    eds.m_validEdsSettings.Set(withNan);
    eds.m_validEdsSettings.Set(eds.m_validEdsSettings.Get());   // a NaN never equals
    EXPECT_EQ(edsAnnounced, 2);

}

TEST(BindingValueTypes, LabelEntriesByNameThenKind)
{
    using T = Types::ElementalMapType;
    Types::Label label("Fe", T::EdsElement, {255, 0, 0}, true, true);
    label.SetColor("Cu", T::EdsElement, {1, 2, 3});   // absent: nothing inserted
    EXPECT_EQ(label.Elements().size(), 1u);
    // SetElement inserts or replaces, whereas SetColor changes existing entries alone. Here both
    // the color and the flag of "Fe" are replaced and no second entry appears.
    label.SetElement("Fe", T::EdsElement, {255, 255, 255}, false);   // overwrites
    label.SetElement("Cu", T::EelsElement, {0, 0, 255}, true);
    label.SetElement("Cu", T::EdsElement, {0, 255, 0}, false);
    std::vector<Types::ElementalMapId> keys;
    for (const auto& [key, entry] : label.Elements())
        keys.push_back(key);
    // The order is by name, then by kind, whatever the order of insertion: the EDS entry of "Cu"
    // was added after the EELS one but comes first.
    EXPECT_EQ(keys, (std::vector<Types::ElementalMapId>{{"Cu", T::EdsElement}, {"Cu", T::EelsElement}, {"Fe", T::EdsElement}}));
    EXPECT_EQ(label.Elements().at({"Fe", T::EdsElement}), (Types::Label::Entry{{255, 255, 255}, false}));
    // Removing an absent entry does nothing, so the three entries become two through the second
    // call alone.
    label.RemoveElement("Zn", T::EdsElement);
    label.RemoveElement("Cu", T::EelsElement);
    EXPECT_EQ(label.Elements().size(), 2u);
    // Both remaining entries carry false, yet the label is still visible: its own flag is not
    // derived from theirs.
    EXPECT_TRUE(label.IsVisible());
}

TEST(BindingValueTypes, SIStatisticsCompareByTheCountOnly)
{
    Types::SIStatistics a(120.0);
    Types::SIStatistics b(120.0);
    // Clearing one list makes the warnings differ, which shows that equality ignores them.
    b.warnings.clear();
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.warnings.size(), 2u);
    EXPECT_EQ(a.warnings.front().first, 50.0);
    EXPECT_FALSE(Types::SIStatistics(std::nan("")) == Types::SIStatistics(std::nan("")));
}

TEST(BindingValueTypes, VirtualDetectorPatternsDescribeThemselvesAndCopyAnAbsentPattern)
{
    // The description gives positions and radii divided by 4096: the center (4096, 8192) becomes
    // 1.0 and 2.0, and the radii 409.6 and 2048 become 0.1 and 0.5. Dividing by a power of two
    // loses no bits, so exact comparison works.
    const Types::AnnularShape shape(Qyr::Imaging::coordinate<double>{4096.0, 8192.0}, 409.6, 2048.0,
                                    Qyr::Imaging::rectangle<double>{});
    const Types::VirtualDetectorCircularPattern pattern(shape);
    const auto described = pattern.Describe();
    ASSERT_EQ(described.size(), 5u);
    EXPECT_EQ(described, pattern.GetCustomProperties());
    EXPECT_EQ(described[0].first, "VirtualDetector.ShapeType");
    // std::get throws when the variant holds another type, so these lines check the stored type as
    // well as the value.
    EXPECT_EQ(std::get<std::wstring>(described[0].second), L"Circular");
    EXPECT_EQ(std::get<double>(described[1].second), 1.0);
    EXPECT_EQ(std::get<double>(described[2].second), 2.0);
    EXPECT_EQ(std::get<double>(described[3].second), 0.1);
    EXPECT_EQ(std::get<double>(described[4].second), 0.5);

    // A record of kind 2 whose pattern was moved away copies the absence.
    Types::VirtualDetectorDescriptor record(Types::VirtualDetectorType::CircularPattern, 3, 1, 3, 0.0,
                                            std::unique_ptr<Types::IVirtualDetectorPattern>(pattern.Clone()));
    // The move takes the pattern out of the record, so copying that record afterwards has to cope
    // with a null pattern instead of cloning it.
    Types::VirtualDetectorDescriptor moved(std::move(record));
    const Types::VirtualDetectorDescriptor copy(record);   // NOLINT: copying the moved-from record on purpose
    EXPECT_EQ(copy.m_pattern, nullptr);
    EXPECT_NE(Types::VirtualDetectorDescriptor(moved).m_pattern, nullptr);
}

} // namespace BindingValueTypesTests
