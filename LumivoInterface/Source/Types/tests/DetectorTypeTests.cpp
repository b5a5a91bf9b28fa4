/*
 * Checks the detector type registry and the values it hands out: lookup by name, creation of
 * numbered virtual detectors on demand, equality, ordering and the segment tables. The registry
 * outlives each test, and entries added by one test stay for the next, so counts are compared with
 * an earlier reading or a lower bound. Most tests walk a table of rows and name the failing row in
 * the message.
 */
#include "Types/DetectorType.h"

#include "Diagnostics/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace DetectorTypeTests {

namespace {

using namespace Qyr::Oskel::Types;

// For names that must already be registered; the message carries the name that was not found.
const DetectorType& Named(const std::string& name)
{
    const DetectorType* type = DetectorType::FindByName(name);
    EXPECT_NE(type, nullptr) << name;
    return *type;
}

TEST(DetectorTypeRegistry, BuiltInLookups)
{
    struct Row {
        const char* name;
        DetectorKind kind;
        // The index of the descriptor's active variant alternative: 0 holds a
        // StemDetectorSelection, 1 an AnalyticalDetector.
        std::size_t alternative;
    };
    const Row rows[] = {
        {"HAADF", DetectorKind::Stem, 0},       {"DF4-A", DetectorKind::Stem, 0},
        {"DFS B - D", DetectorKind::Stem, 0},   {"DriftDetector", DetectorKind::Virtual, 3},
        {"Vemra", DetectorKind::Camera, 2},     {"KestroService", DetectorKind::Camera, 2},
        {"GatanEels", DetectorKind::Analytical, 1}, {"ArdelG23", DetectorKind::Analytical, 1},
        {"Peakor6", DetectorKind::Analytical, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DetectorType* type = DetectorType::FromName(row.name);
        // An assertion, not an expectation, because the pointer is dereferenced next.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetKind(), row.kind);
        EXPECT_EQ(type->GetDescriptor().index(), row.alternative);
    }
    // KestroService is an alias: it leads to the entry that calls itself Vemra. Matching is exact,
    // so another case or a trailing space finds nothing.
    EXPECT_EQ(DetectorType::FindByName("KestroService")->GetName(), "Vemra");
    EXPECT_EQ(DetectorType::FindByName("kestroservice"), nullptr);
    EXPECT_EQ(DetectorType::FindByName("KestroService "), nullptr);
    // Index 0 is a real value, so a detector without an index is told apart by m_hasIndex and not
    // by a zero.
    EXPECT_EQ(std::get<AnalyticalDetector>(Named("GatanEels").GetDescriptor()).m_index, 0);
    EXPECT_EQ(std::get<AnalyticalDetector>(Named("Peakor1").GetDescriptor()).m_index, 1);
    EXPECT_FALSE(std::get<AnalyticalDetector>(Named("Lonar").GetDescriptor()).m_hasIndex);
    const auto& dfsBD = std::get<StemDetectorSelection>(Named("DFS B - D").GetDescriptor());
    EXPECT_EQ(dfsBD.m_segments, (std::set<DetectorSegment>{{1, 0}, {3, 1}, {5, 0}, {7, 1}}));
    // A lower bound, because other tests may already have added entries.
    EXPECT_GE(DetectorType::RegisteredCount(), 55u);
}

TEST(DetectorTypeRegistry, FromNameFailures)
{
    struct Row {
        const char* name;
        const char* message;
    };
    // Lower-case vd is just an unknown name, while VD sends the rest of the text to number
    // parsing. The last row parses as -2147483648, which fits an int, but the index is the number
    // less one and would overflow.
    const Row rows[] = {
        {"NoSuchDetector", "Detector display name not found."},
        {"vd-3", "Detector display name not found."},
        {"VD", "invalid stoi argument"},
        {"VD-", "invalid stoi argument"},
        {"VD-x", "invalid stoi argument"},
        {"VD-99999999999", "stoi argument out of range"},
        {"VD--2147483648", "stoi argument out of range"},
    };
    const std::size_t before = DetectorType::RegisteredCount();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            DetectorType::FromName(row.name);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    // A failed request must leave no entry behind.
    EXPECT_EQ(DetectorType::RegisteredCount(), before);
}

TEST(DetectorTypeRegistry, VirtualDetectorsAreCreatedOnceByNumber)
{
    struct Row {
        const char* request;
        const char* name;
        int index;
    };
    // The character after VD is skipped whatever it is, then leading blanks and trailing letters
    // are tolerated: "VDx7" becomes VD-7 and "VD- 8" becomes VD-8. The index is the number less
    // one, so VD-3 has 2 and VD-0 has -1.
    const Row rows[] = {
        {"VD-3", "VD-3", 2}, {"VD-5x", "VD-5", 4}, {"VD-0", "VD-0", -1}, {"VD--1", "VD--1", -2},
        {"VDx7", "VD-7", 6}, {"VD- 8", "VD-8", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        const DetectorType* first = DetectorType::FromName(row.request);
        // Read after the first request, which may itself add the entry; only the repeated requests
        // must leave it unchanged.
        const std::size_t count = DetectorType::RegisteredCount();
        EXPECT_EQ(first->GetName(), row.name);
        EXPECT_EQ(first->GetKind(), DetectorKind::Virtual);
        const auto& descriptor = std::get<VirtualDetectorDescriptor>(first->GetDescriptor());
        EXPECT_EQ(descriptor.m_index, row.index);
        EXPECT_EQ(descriptor.m_type, VirtualDetectorType::CircularPattern);
        EXPECT_EQ(descriptor.m_parameterA, 1);
        EXPECT_EQ(descriptor.m_parameterB, 3);
        // NaN never equals itself, so EXPECT_EQ could not check it.
        EXPECT_TRUE(std::isnan(descriptor.m_value));
        EXPECT_NE(descriptor.m_pattern, nullptr);
        // Asking again, even with the same misspelling, finds the entry instead of adding one.
        EXPECT_EQ(DetectorType::FromName(row.request), first);
        EXPECT_EQ(DetectorType::FromName(row.name), first);
        EXPECT_EQ(DetectorType::RegisteredCount(), count);
    }
}

TEST(DetectorTypeRegistry, RegisteringATemporaryKeepsACopy)
{
    const std::size_t before = DetectorType::RegisteredCount();
    {
        DetectorType temporary("TemporaryStem", StemDetectorType::DF2, {{1, 0}});
    }
    // Constructing a named type registers it. With the one in the block above, four constructions
    // under one name add a single entry.
    for (int i = 0; i < 3; ++i)
        DetectorType("TemporaryStem", StemDetectorType::DF2, {{1, 0}});
    EXPECT_EQ(DetectorType::RegisteredCount(), before + 1);
    const DetectorType* found = DetectorType::FindByName("TemporaryStem");
    ASSERT_NE(found, nullptr);   // the temporaries are gone; the registry's copy is read here
    EXPECT_EQ(found->GetName(), "TemporaryStem");
    EXPECT_EQ(std::get<StemDetectorSelection>(found->GetDescriptor()).m_detector, StemDetectorType::DF2);

    const VirtualDetectorCircularPattern pattern(AnnularShape({2048, 1024}, 512, 1024, {}));
    { DetectorType virtualTemporary(VirtualDetectorType::CircularPattern, 40, 1, 3, 0.5, pattern); }
    // Index 40 belongs to the name VD-41. The value 0.5 below shows that the registered entry was
    // found, since one created on demand would hold NaN.
    const DetectorType* vd = DetectorType::FromName("VD-41");
    const auto& descriptor = std::get<VirtualDetectorDescriptor>(vd->GetDescriptor());
    EXPECT_EQ(descriptor.m_value, 0.5);
    ASSERT_NE(descriptor.m_pattern, nullptr);
    const auto properties = descriptor.m_pattern->GetCustomProperties();
    ASSERT_EQ(properties.size(), 5u);
    EXPECT_EQ(properties[0].first, "VirtualDetector.ShapeType");
    EXPECT_EQ(std::get<std::wstring>(properties[0].second), L"Circular");
    // The pattern's numbers divided by 4096: 2048, 1024, 512 and 1024 give 0.5, 0.25, 0.125 and
    // 0.25.
    const double expected[] = {0.5, 0.25, 0.125, 0.25};
    // Offset by one because the shape type is the first property.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::get<double>(properties[i + 1].second), expected[i]) << i;
}

TEST(DetectorTypeValues, EqualityAndOrderIgnoreTheName)
{
    const DetectorType eels{EelsTag{}};
    EXPECT_EQ(eels.GetName(), "EELS");
    EXPECT_TRUE(eels == Named("GatanEels"));

    // A copy equals its source and neither sorts before the other, as ordered containers need.
    DetectorType renamed = Named("DF4-A");
    EXPECT_TRUE(renamed == Named("DF4-A"));
    EXPECT_FALSE(renamed < Named("DF4-A"));
    EXPECT_FALSE(Named("DF4-A") < renamed);

    // Kind first, then alternative, then the alternative's own order.
    EXPECT_TRUE(Named("DF4") < Named("DF4-A"));        // proper prefix of the segment set
    EXPECT_TRUE(Named("HAADF") < Named("Lonar"));      // Stem before Analytical
    EXPECT_TRUE(Named("Ardel") < Named("ArdelG11"));   // type 5 before 6
    EXPECT_TRUE(Named("ArdelG1") < Named("ArdelG11")); // no index before index
    EXPECT_TRUE(Named("Vemra") < Named("DriftDetector"));
    EXPECT_FALSE(Named("DF4-A") == Named("DF-A"));

    const DetectorType defaultValue;
    EXPECT_EQ(defaultValue.GetKind(), DetectorKind::None);
    // Copying has to cope with a descriptor that has no pattern.
    const DetectorType copy = defaultValue;
    EXPECT_EQ(std::get<VirtualDetectorDescriptor>(copy.GetDescriptor()).m_pattern, nullptr);
    const DetectorType* vd = DetectorType::FromName("VD-12");
    const DetectorType vdCopy = *vd;
    const auto& original = std::get<VirtualDetectorDescriptor>(vd->GetDescriptor());
    const auto& copied = std::get<VirtualDetectorDescriptor>(vdCopy.GetDescriptor());
    ASSERT_NE(copied.m_pattern, nullptr);
    // The copy owns a pattern of its own, so the two addresses must differ.
    EXPECT_NE(copied.m_pattern.get(), original.m_pattern.get());
}

TEST(DetectorTypeTables, SegmentNumbersDifferencesAndEdsSegments)
{
    struct IdRow {
        const char* name;
        int id;
    };
    // Whole detectors, sums and cameras give 0, single segments count from A as 1 to D as 4, and
    // the differences A - C and B - D give 5 and 6.
    const IdRow ids[] = {{"HAADF", 0}, {"DF4 SUM", 0}, {"Vemra", 0}, {"DF4-A", 1}, {"DF-D", 4},
                         {"A - C", 5}, {"DFS B - D", 6}};
    for (const IdRow& row : ids)
        EXPECT_EQ(DetectorType::ToId(Named(row.name)), row.id) << row.name;

    const std::vector<DetectorType> list{Named("HAADF"), Named("DF4-C"), Named("DF-C")};
    // The result points into the caller's list, so it is valid only as long as that list. DF4-C
    // stands before DF-C and is the one expected.
    EXPECT_EQ(DetectorType::FromId(list, 3), &list[1]);
    EXPECT_EQ(DetectorType::FromId(list, 6), nullptr);

    const auto pair = DetectorType::GetSubstractedDetectorTypes(Named("DFS A - C"));
    EXPECT_EQ(pair.first.GetName(), "DF-A");
    EXPECT_EQ(pair.second.GetName(), "DF-C");
    // A single segment is not a difference, so there is no pair to return.
    try {
        DetectorType::GetSubstractedDetectorTypes(Named("DF4-A"));
        ADD_FAILURE();
    } catch (const Qyr::Oskel::Exception::Error& e) {
        EXPECT_STREQ(e.what(), "Not found detector type");
    }

    struct EdsRow {
        int segment;
        const char* name;
    };
    const EdsRow eds[] = {{0, "Ardel"}, {3, "ArdelG23"}, {4, "ArdelG24"}, {5, "Peakor5"}, {6, "Peakor6"}};
    for (const EdsRow& row : eds)
        EXPECT_EQ(DetectorType(EdsSegmentType{row.segment}).GetName(), row.name) << row.segment;
    // The values just outside the accepted range of 0 to 6.
    for (int bad : {-1, 7}) {
        try {
            DetectorType(EdsSegmentType{bad});
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Cannot find key");
        }
    }
    for (int value = 1; value <= 6; ++value)
        EXPECT_EQ(DetectorType::KindFromValue(EdsSegmentType{value}), value);
    // Narrower than the constructor above: segment 0 names a detector there but has no kind value
    // here.
    EXPECT_THROW(DetectorType::KindFromValue(EdsSegmentType{0}), std::out_of_range);
    EXPECT_THROW(DetectorType::KindFromValue(EdsSegmentType{7}), std::out_of_range);
}

} // namespace

} // namespace DetectorTypeTests
