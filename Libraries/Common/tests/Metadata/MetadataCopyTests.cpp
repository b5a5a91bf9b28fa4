/*
 * Checks that copying a metadata record yields separate detectors of the same kinds, while moving
 * hands the very same objects over. One builder makes a record with three specialised detectors, a
 * null entry and a plain one, and a shared comparison walks two records slot by slot; pointer
 * identity then tells a clone from a transfer. Further tests cover the lookup of the binary
 * result's detector by name, nil and random identifiers, and the order and variant indexes of
 * custom properties. Each test builds its own records, so no order between them is needed.
 */
#include "Metadata/Metadata.h"

#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

namespace MetadataCopyTests {

namespace {

using namespace Qyr::MetadataLib;

// A detector kind the record does not know: cloned as a plain Detector.
class OtherDetector : public Detector {
public:
    // Has no place in a plain Detector, so it is lost when the object is cloned.
    int Extra = 7;
};
// Derives from a known kind without adding to it; its clone falls back to ImagingDetector, not to
// Detector.
class SpecialImagingDetector : public ImagingDetector {
};

// Takes ownership, sets the name and gives the same object back. The dynamic type is kept, so an
// ImagingDetector passed in is still one behind the base pointer.
std::unique_ptr<Detector> MakeNamed(std::unique_ptr<Detector> detector, const std::string& name)
{
    detector->DetectorName = name;
    return detector;
}

// Slots 0 to 4 hold imaging, null, analytical, scanning and plain. Tests rely on these positions,
// for example on slot 0 being named "Vemra" and slot 1 being null, so new detectors belong at the
// end.
Metadata FiveDetectors()
{
    Metadata m;
    auto imaging = std::make_unique<ImagingDetector>();
    imaging->DetectorName = "Vemra";
    imaging->ExposureTime = 0.25;
    imaging->Shutters = {{"Pre", "Open"}, {"Post", "Closed"}};
    imaging->Binning = {2, 4};
    m.Detectors.push_back(std::move(imaging));
    m.Detectors.push_back(nullptr);
    auto analytical = std::make_unique<AnalyticalDetector>();
    analytical->DetectorName = "Ardel";
    analytical->BeginEnergy = 120;
    analytical->ShutterState = AnalyticalDetectorShutterState::Opened;
    m.Detectors.push_back(std::move(analytical));
    auto scanning = std::make_unique<ScanningDetector>();
    scanning->DetectorName = "HAADF";
    scanning->CollectionAngleRange = Range<double>{0.05, 0.2};
    m.Detectors.push_back(std::move(scanning));
    m.Detectors.push_back(MakeNamed(std::make_unique<Detector>(), "Plain"));
    m.Core.FileName = "a.emd";
    m.GasInjectionSystems.push_back({1, "Port", true, false, GasInjectionSystemNeedleState::Inserted, 40.0, {{20.0, "W"}}});
    m.CustomProperties[L"Lumivo.Plot.Label"] = std::wstring(L"x");
    return m;
}

// The ASSERT lines leave this helper only, not the calling test, so a caller goes on after a size
// mismatch.
void ExpectSameDetectors(const Metadata& a, const Metadata& b)
{
    ASSERT_EQ(a.Detectors.size(), b.Detectors.size());
    for (std::size_t i = 0; i < a.Detectors.size(); ++i) {
        SCOPED_TRACE(i);
        const Detector* x = a.Detectors[i].get();
        const Detector* y = b.Detectors[i].get();
        // Both slots must be null or neither: a copy that dropped or filled a null would shift or
        // change the list.
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (!x)
            continue;
        // Different addresses prove a clone. The null case has to be left before this point, since
        // typeid on a dereferenced null pointer throws.
        EXPECT_NE(x, y);
        EXPECT_EQ(typeid(*x), typeid(*y));
        EXPECT_EQ(x->DetectorName, y->DetectorName);
    }
}

TEST(MetadataCopy, CopyClonesEveryDetectorByKindAndKeepsNulls)
{
    const Metadata source = FiveDetectors();
    Metadata copy(source);
    ExpectSameDetectors(source, copy);
    const auto* imaging = dynamic_cast<const ImagingDetector*>(copy.Detectors[0].get());
    ASSERT_NE(imaging, nullptr);
    EXPECT_EQ(imaging->Shutters.size(), 2u);
    EXPECT_EQ(imaging->Binning.Height, 4);
    EXPECT_EQ(dynamic_cast<const AnalyticalDetector*>(copy.Detectors[2].get())->BeginEnergy, 120);
    EXPECT_EQ(copy.GasInjectionSystems, source.GasInjectionSystems);
    EXPECT_EQ(copy.CustomProperties, source.CustomProperties);
    EXPECT_EQ(copy.Core.FileName, source.Core.FileName);

    // Writes through the copy and looks at the source, which shows that the two records share no
    // detector.
    copy.Detectors[0]->DetectorName = "Changed";
    EXPECT_EQ(source.Detectors[0]->DetectorName, "Vemra");
}

TEST(MetadataCopy, CloneKeepsTheKnownKindsOnly)
{
    // Lives on the stack, so cloning must neither take ownership of its argument nor free it.
    SpecialImagingDetector special;
    special.ExposureMode = "Fast";
    const auto a = CloneDetector(&special);
    // typeid compares the exact dynamic type; a dynamic_cast to ImagingDetector would also accept
    // a SpecialImagingDetector and prove nothing.
    EXPECT_EQ(typeid(*a), typeid(ImagingDetector));
    EXPECT_EQ(static_cast<ImagingDetector&>(*a).ExposureMode, "Fast");

    OtherDetector other;
    other.DetectorName = "Other";
    other.Enabled = true;
    const auto b = CloneDetector(&other);
    EXPECT_EQ(typeid(*b), typeid(Detector));
    EXPECT_EQ(b->DetectorName, "Other");
    EXPECT_EQ(b->Enabled, true);

    EXPECT_EQ(CloneDetector(nullptr), nullptr);
}

TEST(MetadataCopy, AssignmentReplacesDetectorsAndSelfAssignmentKeepsThem)
{
    Metadata target = FiveDetectors();
    Metadata source;
    // Three detectors replace five, so leftovers of the longer list would show up as a size
    // mismatch.
    for (const char* name : {"A", "B", "C"})
        source.Detectors.push_back(MakeNamed(std::make_unique<ScanningDetector>(), name));
    target = source;
    ExpectSameDetectors(source, target);
    // The target held "a.emd" and one gas system before. Assignment overwrites with the source's
    // empty values too and does not merge.
    EXPECT_FALSE(target.Core.FileName.has_value());
    EXPECT_TRUE(target.GasInjectionSystems.empty());

    Metadata self = FiveDetectors();
    const Detector* first = self.Detectors[0].get();
    Metadata& alias = self;
    // Both sides are the same object. An assignment that cleared its own list before cloning from
    // the source would end with nothing; the unchanged address of slot 0 also shows that nothing
    // was cloned again.
    self = alias;
    ASSERT_EQ(self.Detectors.size(), 5u);
    EXPECT_EQ(self.Detectors[0].get(), first);
    EXPECT_EQ(self.Detectors[1], nullptr);
}

TEST(MetadataCopy, MoveTakesTheDetectorsOver)
{
    Metadata source = FiveDetectors();
    const Detector* first = source.Detectors[0].get();
    Metadata moved(std::move(source));
    // The moved-from record is still inspected, so its empty list is part of what the move has to
    // deliver.
    EXPECT_TRUE(source.Detectors.empty());
    EXPECT_EQ(moved.Detectors[0].get(), first);

    Metadata target = FiveDetectors();
    target = std::move(moved);
    EXPECT_EQ(target.Detectors[0].get(), first);
    EXPECT_TRUE(moved.Detectors.empty());
    Metadata& alias = target;
    // A self-move must leave the five detectors in place, not empty the list.
    target = std::move(alias);
    EXPECT_EQ(target.Detectors.size(), 5u);
}

TEST(MetadataCopy, BinaryResultDetectorIsTheFirstExactNameMatch)
{
    // One lookup: the wanted name, the detector names in list order and the expected position
    // within those names.
    struct Row {
        const char* name;
        std::optional<std::string> key;
        std::vector<std::string> names;
        int expected;   // index, or -1 for none
    };
    const Row rows[] = {
        {"second of two equal", "HAADF", {"DF4-A", "HAADF", "HAADF"}, 1},
        {"case differs", "haadf", {"DF4-A", "HAADF"}, -1},
        {"absent key finds empty name", std::nullopt, {"DF4-A", "", "x"}, 1},
        {"absent key, no empty name", std::nullopt, {"DF4-A"}, -1},
        {"empty list", "HAADF", {}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Metadata m;
        m.BinaryResult.Detector = row.key;
        // Puts a null in front, so the lookup has to step over it. It also shifts the positions by
        // one: expected 1 in the first row means m.Detectors[2], the first of the two "HAADF"
        // entries.
        m.Detectors.push_back(nullptr);
        for (const auto& name : row.names)
            m.Detectors.push_back(MakeNamed(std::make_unique<ImagingDetector>(), name));
        const Detector* found = m.GetBinaryResultDetector();
        if (row.expected < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, m.Detectors[row.expected + 1].get());
    }
}

TEST(MetadataUuid, NilAndRandomIdentifiers)
{
    EXPECT_TRUE(Uuid().IsNil());
    // Sets one byte at a time, so a nil test that skipped one of the 16 would fail at that index.
    for (std::size_t i = 0; i < 16; ++i) {
        Uuid one;
        one.bytes[i] = 1;
        EXPECT_FALSE(one.IsNil()) << i;
    }
    std::set<std::array<std::uint8_t, 16>> seen;
    for (int i = 0; i < 2000; ++i) {
        const Uuid id = NewRandomUuid();
        // The high half of byte 6 carries the version, 4 for random identifiers, and the top two
        // bits of byte 8 are binary 10, so that byte lies between 0x80 and 0xBF.
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] >> 6, 2);
        EXPECT_TRUE(seen.insert(id.bytes).second) << "repeated identifier after " << i;
    }
}

TEST(MetadataCustomProperties, NamesOrderByUtf16CodeUnits)
{
    // U+FF01 is one UTF-16 unit above the lead surrogate of U+1F600, so it sorts after it.
    CustomPropertyMap map;
    // As 32-bit wide characters 0xFF01 would sort before 0x1F600. In UTF-16 the latter starts with
    // D83D, which is below FF01, so the order turns round. The keys go in exactly against the
    // expected order.
    map[std::wstring(1, wchar_t(0xFF01))] = 1;
    map[std::wstring(1, wchar_t(0x1F600))] = 2;
    map[L"ab"] = 3;
    map[L"a"] = 4;
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : map)
        keys.push_back(key);
    const std::vector<std::wstring> expected{L"a", L"ab", std::wstring(1, wchar_t(0x1F600)), std::wstring(1, wchar_t(0xFF01))};
    EXPECT_EQ(keys, expected);

    // The long alternatives are distinct from the int ones.
    CustomPropertyValue asLong = Long32(5);
    CustomPropertyValue asInt = std::int32_t(5);
    // Long32 has index 2 and std::int32_t index 0, so the kind survives although both hold a
    // 32-bit signed number.
    EXPECT_EQ(asLong.index(), 2u);
    EXPECT_EQ(asInt.index(), 0u);
    EXPECT_EQ(CustomPropertyValue(ULong32(5u)).index(), 3u);
}

} // namespace

} // namespace MetadataCopyTests
