/*
 * Builds a filled Metadata record by expanding the field lists of MetadataFields.inc with a macro
 * as visitor. Each section block of FullRecord binds the name record and expands its list with
 * QYR_TEST_FILL, which hands the fields to one Filler; the overload for the field's type picks the
 * value and advances the shared counter. Collection entries go to QYR_TEST_SKIP, which expands to
 * nothing, so apertures, gases, detectors and shutters are added by hand. Tests expand the same
 * lists with QYR_TEST_EQUAL over two records named a and b, so a field new to a list is filled and
 * compared alike.
 */
#pragma once
// Test support: a metadata record whose every field holds a value of its own (for the round-trip
// tests and the conversion benchmark), and the field table that drives it.

#include "Metadata/Metadata.h"

#include <chrono>
#include <memory>
#include <string>

#include "../src/MetadataFields.inc"

namespace MetadataTesting {

using namespace Qyr::MetadataLib;

// Gives every field a value of its own: numbers count up, texts carry the counter.
struct Filler {
    // Starts at 1 so that the first number already differs from zero. One Filler has to serve the
    // whole record, because a second would start over and repeat values.
    int next = 1;
    void operator()(std::string& v) { v = "text-" + std::to_string(next++) + "-\xC3\x85"; }
    void operator()(std::optional<std::string>& v) { v.emplace(); (*this)(*v); }
    void operator()(double& v) { v = next++ + 0.5; }
    void operator()(std::optional<double>& v) { v.emplace(); (*this)(*v); }
    void operator()(std::int32_t& v) { v = next++; }
    void operator()(std::optional<std::int32_t>& v) { v.emplace(); (*this)(*v); }
    void operator()(std::optional<bool>& v) { v = (next++ % 2) == 0; }
    // The base is 2020-01-01 12:00 UTC in seconds since 1970. Whole seconds matter: the way
    // through COM drops fractions, and an equality check would then fail.
    void operator()(TimePoint& v) { v = TimePoint(std::chrono::seconds(1577880000 + next++)); }
    void operator()(std::optional<TimePoint>& v) { v.emplace(); (*this)(*v); }
    void operator()(Uuid& v) { v.bytes.fill(static_cast<std::uint8_t>(next++)); }
    void operator()(std::optional<Uuid>& v) { v.emplace(); (*this)(*v); }
    void operator()(std::optional<Vector2<double>>& v) { v = Vector2<double>{next + 0.25, next + 0.75}; ++next; }
    void operator()(std::optional<std::pair<double, double>>& v) { v = std::pair{next + 0.1, next + 0.2}; ++next; }
    void operator()(std::optional<Range<double>>& v) { v = Range<double>{next + 0.1, next + 0.9}; ++next; }
    void operator()(std::optional<Rectangle<double>>& v) { v = Rectangle<double>{next + 1.0, next + 2.0, next + 3.0, next + 4.0}; ++next; }
    void operator()(std::optional<TransformMatrix>& v) { v = TransformMatrix{{1.0 * next, 2.0, 3.0, 4.0, 5.0, 6.0}}; ++next; }
    void operator()(Size2D<int>& v) { v = {next, next + 1}; ++next; }
    void operator()(Rectangle<int>& v) { v = {next, next + 1, next + 2, next + 3}; ++next; }
    void operator()(Vector3<double>& v) { v = {next + 0.5, next + 1.5, next + 2.5}; ++next; }
    // The remainder is taken before the addition, so the value is 1 or 2 and never 0: counter 4
    // gives 1, counter 5 gives 2. An enum filled here needs both values to be legal, as the
    // readers refuse illegal ones.
    template <typename E>
        requires std::is_enum_v<E>
    void operator()(E& v) { v = static_cast<E>(1 + next++ % 2); }
};

#define QYR_TEST_FILL(I, N, kind, idx) fill(record.N);
#define QYR_TEST_SKIP(I, N, Coll, Item)
#define QYR_TEST_EQUAL(I, N, kind, idx) EXPECT_TRUE(a.N == b.N) << #I "." #N;

template <typename T>
inline void FillItem(T& record, Filler& fill);
inline void FillItem(Aperture& record, Filler& fill) { QYR_METADATA_FIELDS_Aperture(QYR_TEST_FILL, QYR_TEST_SKIP) }
inline void FillItem(Gas& record, Filler& fill) { QYR_METADATA_FIELDS_Gas(QYR_TEST_FILL, QYR_TEST_SKIP) }

inline Metadata FullRecord()
{
    Filler fill;
    Metadata m;
    {
        auto& record = m.Core;
        QYR_METADATA_FIELDS_Core(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.Instrument;
        QYR_METADATA_FIELDS_Instrument(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.Acquisition;
        QYR_METADATA_FIELDS_Acquisition(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.Optics;
        QYR_METADATA_FIELDS_Optics(QYR_TEST_FILL, QYR_TEST_SKIP)
        record.Apertures.resize(2);
        for (auto& a : record.Apertures)
            FillItem(a, fill);
    }
    {
        auto& record = m.EnergyFilter;
        QYR_METADATA_FIELDS_EnergyFilter(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.Stage;
        QYR_METADATA_FIELDS_Stage(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.Scan;
        QYR_METADATA_FIELDS_Scan(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.Vacuum;
        QYR_METADATA_FIELDS_Vacuum(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.BinaryResult;
        QYR_METADATA_FIELDS_BinaryResult(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto& record = m.Sample;
        QYR_METADATA_FIELDS_Sample(QYR_TEST_FILL, QYR_TEST_SKIP)
    }
    {
        auto imaging = std::make_unique<ImagingDetector>();
        auto& record = *imaging;
        QYR_METADATA_FIELDS_Detector(QYR_TEST_FILL, QYR_TEST_SKIP)
        QYR_METADATA_FIELDS_ImagingDetector(QYR_TEST_FILL, QYR_TEST_SKIP)
        record.Shutters = {{"Pre", "Open"}, {"Post", "Closed"}};
        // Moved in one by one, since a unique_ptr cannot be copied out of an initializer list. The
        // round-trip test relies on the order imaging, analytical, scanning.
        m.Detectors.push_back(std::move(imaging));
    }
    {
        auto analytical = std::make_unique<AnalyticalDetector>();
        auto& record = *analytical;
        QYR_METADATA_FIELDS_Detector(QYR_TEST_FILL, QYR_TEST_SKIP)
        QYR_METADATA_FIELDS_AnalyticalDetector(QYR_TEST_FILL, QYR_TEST_SKIP)
        record.BeginEnergy = 150;
        m.Detectors.push_back(std::move(analytical));
    }
    {
        auto scanning = std::make_unique<ScanningDetector>();
        auto& record = *scanning;
        QYR_METADATA_FIELDS_Detector(QYR_TEST_FILL, QYR_TEST_SKIP)
        QYR_METADATA_FIELDS_ScanningDetector(QYR_TEST_FILL, QYR_TEST_SKIP)
        m.Detectors.push_back(std::move(scanning));
    }
    {
        GasInjectionSystem system;
        auto& record = system;
        QYR_METADATA_FIELDS_GasInjectionSystem(QYR_TEST_FILL, QYR_TEST_SKIP)
        system.Gases.resize(2);
        for (auto& g : system.Gases)
            FillItem(g, fill);
        // The second system stays default-made, so the record also carries an entry without filled
        // fields.
        m.GasInjectionSystems = {system, GasInjectionSystem{}};
    }
    // One entry for each type a custom property can hold. The 64-bit values are shifted past 32
    // bits, so a conversion that narrows them would change them: -5 shifted by 40 is
    // -5497558138880.
    m.CustomProperties = {
        {L"int", std::int32_t(-1)},     {L"uint", std::uint32_t(2)},        {L"long", Long32(-3)},
        {L"ulong", ULong32(4)},         {L"int64", std::int64_t(-5) << 40}, {L"uint64", std::uint64_t(6) << 60},
        {L"float", 7.5f},               {L"double", 8.25},                  {L"text", std::wstring(L"nine \u00C5")},
        {L"bool", true},
    };
    return m;
}

} // namespace MetadataTesting
